/*
 * Puts one SmtpSettingsForm, laid out in sections, above an OK and a Cancel button. The public
 * field pointers are copied from the form's widgets, and chooseFile is a reference to the form's
 * own chooser, so callers and tests reach the form through the dialog. Clicking the authentication
 * box or any of the three security buttons, and each showing of the window, makes the form enable
 * or grey out the log-in boxes again.
 */
#include "app/dialogs/smtp_props.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// smtpForm is declared before the aliases, so it is built first and the later initializers can
// read its widgets.
TfrmSMTPProps::TfrmSMTPProps(QWidget *parent)
    : QDialog(parent), smtpForm(new SmtpSettingsForm(SmtpSettingsForm::Arrangement::Sections, this)),
      eSMTPFullName(smtpForm->eSMTPFullName), eSMTPEmailAddress(smtpForm->eSMTPEmailAddress),
      eSMTPServer(smtpForm->eSMTPServer), eSMTPPort(smtpForm->eSMTPPort),
      cbAuthentication(smtpForm->cbAuthentication), lblSMTPAccountName(smtpForm->lblSMTPAccountName),
      eSMTPAccountName(smtpForm->eSMTPAccountName), lblSMTPPassword(smtpForm->lblSMTPPassword),
      eSMTPPassword(smtpForm->eSMTPPassword), rbNone(smtpForm->rbNone), rbTLS(smtpForm->rbTLS),
      rbSSL(smtpForm->rbSSL), eSMTPCaFile(smtpForm->eSMTPCaFile), btnBrowseCaFile(smtpForm->btnBrowseCaFile),
      chooseFile(smtpForm->chooseFile)
{
    setObjectName("frmSMTPProps");
    setWindowTitle("SMTP Settings");
    // Gives a title bar with only a close button, without minimize, maximize or help buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto *v = new QVBoxLayout(this);
    v->addWidget(smtpForm);

    auto *buttons = new QHBoxLayout;
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    // Fixes the window at its layout's preferred size, so the user cannot resize it.
    v->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOK, &QPushButton::clicked, this, &TfrmSMTPProps::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSMTPProps::reject);
    // Every click on these four buttons leads to UpdateAuthControls.
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(cbAuthentication),
                               static_cast<QAbstractButton *>(rbNone),
                               static_cast<QAbstractButton *>(rbTLS),
                               static_cast<QAbstractButton *>(rbSSL)})
        connect(b, &QAbstractButton::clicked, this, &TfrmSMTPProps::cbAuthenticationClick);
}

void TfrmSMTPProps::UpdateAuthControls()
{
    smtpForm->UpdateAuthControls();
}

void TfrmSMTPProps::cbAuthenticationClick()
{
    UpdateAuthControls();
}

void TfrmSMTPProps::FormActivate()
{
    UpdateAuthControls();
}

void TfrmSMTPProps::showEvent(QShowEvent *event)
{
    // Runs after the base class's handler, so the enabling matches whatever the opener set after
    // construction and before the window appeared.
    QDialog::showEvent(event);
    FormActivate();
}
