#include "app/dialogs/smtp_settings_form.h"

#include <algorithm>
#include <initializer_list>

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
#include "platform/qt/qt_strings.h"

namespace {

QLineEdit *Box(const char *name, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    return box;
}

QRadioButton *Radio(const char *caption, const char *name, QWidget *parent)
{
    auto *button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    return button;
}

QLabel *Caption(const char *text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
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

} // namespace

SmtpSettingsForm::SmtpSettingsForm(Arrangement arrangement, QWidget *parent)
    : QWidget(parent),
      chooseFile([](QWidget *p, const QString &title, const QString &start, const QString &filter) {
          return QFileDialog::getOpenFileName(p, title, start, filter);
      }),
      m_arrangement(arrangement)
{
    setObjectName("SmtpSettingsForm");
    MakeFields();
    switch (m_arrangement) {
    case Arrangement::Sections:
        ArrangeInSections();
        break;
    case Arrangement::WizardPage:
        ArrangeAsWizardPage();
        break;
    }
    connect(cbAuthentication, &QCheckBox::toggled, this, [this] { UpdateAuthControls(); });
    connect(btnBrowseCaFile, &QPushButton::clicked, this, &SmtpSettingsForm::btnBrowseCaFileClick);
    Fill(SmtpSettings{});
}

void SmtpSettingsForm::MakeFields()
{
    eSMTPFullName = Box("eSMTPFullName", this);
    eSMTPEmailAddress = Box("eSMTPEmailAddress", this);
    eSMTPEmailAddress->setPlaceholderText("e.g. jane@example.com");
    eSMTPServer = Box("eSMTPServer", this);
    eSMTPPort = Box("eSMTPPort", this);
    eSMTPPort->setMaxLength(5);
    cbAuthentication = new QCheckBox("My server requires &authentication", this);
    cbAuthentication->setObjectName("cbAuthentication");
    eSMTPAccountName = Box("eSMTPAccountName", this);
    eSMTPPassword = Box("eSMTPPassword", this);
    eSMTPPassword->setEchoMode(QLineEdit::Password);
    rbNone = Radio("None", "rbNone", this);
    rbTLS = Radio("TLS", "rbTLS", this);
    rbSSL = Radio("SSL", "rbSSL", this);
    eSMTPCaFile = Box("eSMTPCaFile", this);
    eSMTPCaFile->setPlaceholderText("only the system's");
    btnBrowseCaFile = new QPushButton("Bro&wse...", this);
    btnBrowseCaFile->setObjectName("btnBrowseCaFile");
    btnBrowseCaFile->setAutoDefault(false);
}

void SmtpSettingsForm::ArrangeInSections()
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);

    AddSection(v, "E-mail Sender", this);
    auto *sender = new QFormLayout;
    // Wide enough for the whole example.
    eSMTPEmailAddress->setMinimumWidth(
        eSMTPEmailAddress->fontMetrics().horizontalAdvance(eSMTPEmailAddress->placeholderText() + "MMM"));
    sender->addRow(Caption("Your &Name:", eSMTPFullName), eSMTPFullName);
    sender->addRow(Caption("&Your E-mail address:", eSMTPEmailAddress), eSMTPEmailAddress);
    v->addLayout(sender);

    AddSection(v, "Server Address", this);
    auto *server = new QFormLayout;
    server->addRow(Caption("O&utgoing server:", eSMTPServer), eSMTPServer);
    server->addRow(Caption("Po&rt:", eSMTPPort), eSMTPPort);
    v->addLayout(server);

    AddSection(v, "Authentication", this);
    v->addWidget(cbAuthentication);
    auto *auth = new QFormLayout;
    lblSMTPAccountName = Caption("A&ccount name:", eSMTPAccountName);
    lblSMTPPassword = Caption("&Password:", eSMTPPassword);
    auth->addRow(lblSMTPAccountName, eSMTPAccountName);
    auth->addRow(lblSMTPPassword, eSMTPPassword);
    v->addLayout(auth);

    auto *secure = new QHBoxLayout;
    secure->addWidget(Caption("&Secure Connection:", rbNone));
    secure->addWidget(rbNone);
    secure->addWidget(rbTLS);
    secure->addWidget(rbSSL);
    secure->addStretch();
    v->addLayout(secure);

    auto *trust = new QHBoxLayout;
    eSMTPCaFile->setMinimumWidth(180);
    trust->addWidget(Caption("Trusted C&A file:", eSMTPCaFile));
    trust->addWidget(eSMTPCaFile, 1);
    trust->addWidget(btnBrowseCaFile);
    v->addLayout(trust);

    lblSMTPAccountName->setObjectName("lblSMTPAccountName");
    lblSMTPPassword->setObjectName("lblSMTPPassword");
    ShowInTabOrder({eSMTPFullName, eSMTPEmailAddress, eSMTPServer, eSMTPPort, cbAuthentication, eSMTPAccountName,
                    eSMTPPassword, rbNone, rbTLS, rbSSL, eSMTPCaFile, btnBrowseCaFile});
}

void SmtpSettingsForm::ArrangeAsWizardPage()
{
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(Caption("O&utgoing server:", eSMTPServer), eSMTPServer);
    form->addRow(cbAuthentication);
    lblSMTPAccountName = Caption("&Account name:", eSMTPAccountName);
    form->addRow(lblSMTPAccountName, eSMTPAccountName);
    lblSMTPPassword = Caption("&Password:", eSMTPPassword);
    form->addRow(lblSMTPPassword, eSMTPPassword);
    form->addRow(Caption("&Your E-mail address:", eSMTPEmailAddress), eSMTPEmailAddress);
    form->addRow(Caption("Po&rt:", eSMTPPort), eSMTPPort);
    form->addRow(Caption("Your &Name:", eSMTPFullName), eSMTPFullName);

    rbNone->setObjectName("rbNoSSL");
    auto *secure = new QHBoxLayout;
    secure->addWidget(rbNone);
    secure->addWidget(rbTLS);
    secure->addWidget(rbSSL);
    secure->addStretch();
    form->addRow(Caption("&Secure Connection:", rbNone), secure);

    lblSMTPAccountName->setObjectName("lblSMTPAccountName");
    lblSMTPPassword->setObjectName("lblSMTPPassword");
    // The wizard asks only for what sending needs; the CA file is set in the Options.
    ShowInTabOrder({eSMTPServer, cbAuthentication, eSMTPAccountName, eSMTPPassword, eSMTPEmailAddress, eSMTPPort,
                    eSMTPFullName, rbNone, rbTLS, rbSSL});
}

void SmtpSettingsForm::Fill(const SmtpSettings &smtp)
{
    eSMTPFullName->setText(QStringFromUtf8(smtp.FullName));
    eSMTPEmailAddress->setText(QStringFromUtf8(smtp.EmailAddress));
    eSMTPServer->setText(QStringFromUtf8(smtp.Server));
    eSMTPPort->setText(QString::number(smtp.Port));
    // Radio buttons in one group cannot all be unchecked while one of them is exclusive.
    for (QRadioButton *rb : {rbNone, rbTLS, rbSSL})
        rb->setAutoExclusive(false);
    rbNone->setChecked(smtp.SslMode == smNone);
    rbTLS->setChecked(smtp.SslMode == smStartTls);
    rbSSL->setChecked(smtp.SslMode == smTls);
    for (QRadioButton *rb : {rbNone, rbTLS, rbSSL})
        rb->setAutoExclusive(true);
    cbAuthentication->setChecked(smtp.AuthRequired);
    eSMTPAccountName->setText(QStringFromUtf8(smtp.AccountName));
    eSMTPPassword->setText(QStringFromUtf8(smtp.Password));
    eSMTPCaFile->setText(QStringFromUtf8(smtp.CaFile));
    UpdateAuthControls();
}

int SmtpSettingsForm::CheckedSslButton() const
{
    if (rbNone->isChecked())
        return smNone;
    if (rbTLS->isChecked())
        return smStartTls;
    if (rbSSL->isChecked())
        return smTls;
    return -1;
}

void SmtpSettingsForm::ShowInTabOrder(std::initializer_list<QWidget *> fields)
{
    m_shown.assign(fields.begin(), fields.end());
    QWidget *previous = nullptr;
    for (QWidget *field : fields) {
        if (previous != nullptr)
            QWidget::setTabOrder(previous, field);
        previous = field;
    }
    // A field no layout holds would otherwise sit over the others in the form's corner.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if ((qobject_cast<QLineEdit *>(child) || qobject_cast<QAbstractButton *>(child)) && !Shows(child))
            child->hide();
}

bool SmtpSettingsForm::Shows(const QWidget *field) const
{
    return std::find(m_shown.begin(), m_shown.end(), field) != m_shown.end();
}

void SmtpSettingsForm::Take(SmtpSettings &smtp) const
{
    // Only what the arrangement shows is read: a field it does not show keeps what was there,
    // never the default its unseen box holds.
    auto text = [this](const QLineEdit *box, std::string &value) {
        if (Shows(box))
            value = Utf8FromQString(box->text());
    };
    text(eSMTPFullName, smtp.FullName);
    text(eSMTPEmailAddress, smtp.EmailAddress);
    text(eSMTPServer, smtp.Server);
    if (Shows(eSMTPPort))
        smtp.Port = SmtpPortFromText(Utf8FromQString(eSMTPPort->text()));
    if (Shows(rbNone))
        smtp.SslMode = SmtpSslModeFromButtons(CheckedSslButton(), smtp.SslMode);
    if (Shows(cbAuthentication))
        smtp.AuthRequired = cbAuthentication->isChecked();
    text(eSMTPAccountName, smtp.AccountName);
    text(eSMTPPassword, smtp.Password);
    if (Shows(eSMTPCaFile))
        smtp.CaFile = Utf8FromQString(eSMTPCaFile->text().trimmed());
}

void SmtpSettingsForm::UpdateAuthControls()
{
    // The log-in is used only with authentication; boxes that looked unused yet took typing
    // would tell the eye one thing and the keyboard and the screen reader another.
    const bool auth = cbAuthentication->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{lblSMTPAccountName, lblSMTPPassword, eSMTPAccountName,
                                                       eSMTPPassword})
        w->setEnabled(auth);
}

void SmtpSettingsForm::btnBrowseCaFileClick()
{
    const QString file = chooseFile(this, "Select the CA Certificate File", eSMTPCaFile->text(),
                                    "Certificates (*.pem *.crt *.cer);;All Files (*)");
    if (!file.isEmpty())
        eSMTPCaFile->setText(file);
}
