#include "app/dialogs/smtp_props.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/dialogs/dialog_helpers.h"

namespace {

QLineEdit *Box(const char *name, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    return box;
}

// A section heading followed by a horizontal line.
void AddSection(QVBoxLayout *v, const char *caption, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(caption, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(label);
    row->addWidget(line, 1);
    v->addLayout(row);
}

QLabel *Caption(const char *text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TfrmSMTPProps::TfrmSMTPProps(QWidget *parent)
    : QDialog(parent),
      chooseFile([](QWidget *p, const QString &title, const QString &start, const QString &filter) {
          return QFileDialog::getOpenFileName(p, title, start, filter);
      })
{
    setObjectName("frmSMTPProps");
    setWindowTitle("SMTP Settings");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto *v = new QVBoxLayout(this);

    AddSection(v, "E-mail Sender", this);
    auto *sender = new QFormLayout;
    eSMTPFullName = Box("eSMTPFullName", this);
    eSMTPEmailAddress = Box("eSMTPEmailAddress", this);
    eSMTPEmailAddress->setPlaceholderText("e.g. jane@example.com");
    // Wide enough for the whole example.
    eSMTPEmailAddress->setMinimumWidth(
        eSMTPEmailAddress->fontMetrics().horizontalAdvance(eSMTPEmailAddress->placeholderText() + "MMM"));
    sender->addRow(Caption("Your &Name:", eSMTPFullName), eSMTPFullName);
    sender->addRow(Caption("&Your E-mail address:", eSMTPEmailAddress), eSMTPEmailAddress);
    v->addLayout(sender);

    AddSection(v, "Server Address", this);
    auto *server = new QFormLayout;
    eSMTPServer = Box("eSMTPServer", this);
    eSMTPPort = Box("eSMTPPort", this);
    eSMTPPort->setMaxLength(5);
    server->addRow(Caption("O&utgoing server:", eSMTPServer), eSMTPServer);
    server->addRow(Caption("Po&rt:", eSMTPPort), eSMTPPort);
    v->addLayout(server);

    AddSection(v, "Authentication", this);
    cbAuthentication = new QCheckBox("My server requires &authentication", this);
    cbAuthentication->setObjectName("cbAuthentication");
    v->addWidget(cbAuthentication);
    auto *auth = new QFormLayout;
    eSMTPAccountName = Box("eSMTPAccountName", this);
    eSMTPPassword = Box("eSMTPPassword", this);
    eSMTPPassword->setEchoMode(QLineEdit::Password);
    lblSMTPAccountName = Caption("A&ccount name:", eSMTPAccountName);
    lblSMTPAccountName->setObjectName("lblSMTPAccountName");
    lblSMTPPassword = Caption("&Password:", eSMTPPassword);
    lblSMTPPassword->setObjectName("lblSMTPPassword");
    auth->addRow(lblSMTPAccountName, eSMTPAccountName);
    auth->addRow(lblSMTPPassword, eSMTPPassword);
    v->addLayout(auth);

    auto *secure = new QHBoxLayout;
    rbNone = new QRadioButton("None", this);
    rbNone->setObjectName("rbNone");
    rbTLS = new QRadioButton("TLS", this);
    rbTLS->setObjectName("rbTLS");
    rbSSL = new QRadioButton("SSL", this);
    rbSSL->setObjectName("rbSSL");
    secure->addWidget(Caption("&Secure Connection:", rbNone));
    secure->addWidget(rbNone);
    secure->addWidget(rbTLS);
    secure->addWidget(rbSSL);
    secure->addStretch();
    v->addLayout(secure);

    auto *trust = new QHBoxLayout;
    eSMTPCaFile = Box("eSMTPCaFile", this);
    eSMTPCaFile->setPlaceholderText("only the system's");
    eSMTPCaFile->setMinimumWidth(180);
    btnBrowseCaFile = new QPushButton("Bro&wse...", this);
    btnBrowseCaFile->setObjectName("btnBrowseCaFile");
    btnBrowseCaFile->setAutoDefault(false);
    trust->addWidget(Caption("Trusted C&A file:", eSMTPCaFile));
    trust->addWidget(eSMTPCaFile, 1);
    trust->addWidget(btnBrowseCaFile);
    v->addLayout(trust);
    connect(btnBrowseCaFile, &QPushButton::clicked, this, &TfrmSMTPProps::btnBrowseCaFileClick);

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
    v->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOK, &QPushButton::clicked, this, &TfrmSMTPProps::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSMTPProps::reject);
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(cbAuthentication),
                               static_cast<QAbstractButton *>(rbNone),
                               static_cast<QAbstractButton *>(rbTLS),
                               static_cast<QAbstractButton *>(rbSSL)})
        connect(b, &QAbstractButton::clicked, this, &TfrmSMTPProps::cbAuthenticationClick);
    UpdateAuthControls();
}

void TfrmSMTPProps::btnBrowseCaFileClick()
{
    const QString file = chooseFile(this, "Select the CA Certificate File", eSMTPCaFile->text(),
                                    "Certificates (*.pem *.crt *.cer);;All Files (*)");
    if (!file.isEmpty())
        eSMTPCaFile->setText(file);
}

void TfrmSMTPProps::UpdateAuthControls()
{
    const bool auth = cbAuthentication->isChecked();
    lblSMTPAccountName->setEnabled(auth);
    lblSMTPPassword->setEnabled(auth);
    SetBoxActiveColour(*eSMTPAccountName, auth);
    SetBoxActiveColour(*eSMTPPassword, auth);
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
    QDialog::showEvent(event);
    FormActivate();
}
