/*
 * Builds the SMTP fields once and then lays out either all of them in titled sections or a subset
 * as a wizard page. MakeFields creates every widget and pairs captions with fields. The chosen
 * arrangement records each field it lays out through Place, and ShowOnlyPlaced then sets the tab
 * order in that order and hides the rest. Fill writes an SmtpSettings into every box. Take writes
 * back only the fields that are shown, so a hidden field keeps the value the caller already had.
 */
#include "app/dialogs/smtp_settings_form.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <stdexcept>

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

// Each widget gets an object name so it can be found by name.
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

// The order matters. The fields must exist before an arrangement places them, ShowOnlyPlaced reads
// what was placed, and Fill with default settings comes last so the boxes and the enabling start
// from defaults. By default chooseFile is QFileDialog's own open-file dialog, and it can be
// replaced.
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
    ShowOnlyPlaced();
    // toggled also fires when setChecked changes the box from code, so loading values keeps the
    // enabling in step.
    connect(cbAuthentication, &QCheckBox::toggled, this, [this] { UpdateAuthControls(); });
    connect(btnBrowseCaFile, &QPushButton::clicked, this, &SmtpSettingsForm::btnBrowseCaFileClick);
    Fill(SmtpSettings{});
}

void SmtpSettingsForm::MakeFields()
{
    // Box i belongs to setting i. TextBox, Fill and Take all rely on this index match.
    for (const SmtpTextSetting &setting : SmtpTextSettings()) {
        QLineEdit *box = Box(setting.BoxName, this);
        if (setting.Secret)
            box->setEchoMode(QLineEdit::Password);
        m_textBoxes.push_back(box);
        MakeCaption(setting.Caption, box);
    }
    eSMTPFullName = TextBox(&SmtpSettings::FullName);
    eSMTPEmailAddress = TextBox(&SmtpSettings::EmailAddress);
    eSMTPEmailAddress->setPlaceholderText("e.g. jane@example.com");
    eSMTPServer = TextBox(&SmtpSettings::Server);
    // The port is not among the text settings, so it is built here. Five characters are enough for
    // the largest port, 65535.
    eSMTPPort = Box("eSMTPPort", this);
    eSMTPPort->setMaxLength(5);
    MakeCaption("Po&rt:", eSMTPPort);
    cbAuthentication = new QCheckBox("My server requires &authentication", this);
    cbAuthentication->setObjectName("cbAuthentication");
    eSMTPAccountName = TextBox(&SmtpSettings::AccountName);
    // The caption was made inside TextBox by MakeCaption, so it can only be looked up after that
    // call.
    lblSMTPAccountName = CaptionOf(eSMTPAccountName);
    lblSMTPAccountName->setObjectName("lblSMTPAccountName");
    eSMTPPassword = TextBox(&SmtpSettings::Password);
    lblSMTPPassword = CaptionOf(eSMTPPassword);
    lblSMTPPassword->setObjectName("lblSMTPPassword");
    rbNone = Radio("None", "rbNone", this);
    rbTLS = Radio("TLS", "rbTLS", this);
    rbSSL = Radio("SSL", "rbSSL", this);
    // One caption serves the whole radio group. It is keyed on rbNone, and both arrangements look
    // it up through rbNone.
    MakeCaption("&Secure Connection:", rbNone);
    eSMTPCaFile = TextBox(&SmtpSettings::CaFile);
    eSMTPCaFile->setPlaceholderText("only the system's");
    btnBrowseCaFile = new QPushButton("Bro&wse...", this);
    btnBrowseCaFile->setObjectName("btnBrowseCaFile");
    btnBrowseCaFile->setAutoDefault(false);
}

void SmtpSettingsForm::MakeCaption(const char *text, QWidget *field)
{
    auto *label = new QLabel(text, this);
    label->setBuddy(field);
    m_captions.emplace_back(field, label);
}

// A linear search. It returns nullptr for a widget with no caption, such as cbAuthentication or
// btnBrowseCaFile.
QLabel *SmtpSettingsForm::CaptionOf(const QWidget *field) const
{
    for (const auto &[captioned, label] : m_captions)
        if (captioned == field)
            return label;
    return nullptr;
}

// Finds the box by matching the member pointer against SmtpTextSettings() and using the same index
// into m_textBoxes.
QLineEdit *SmtpSettingsForm::TextBox(std::string SmtpSettings::*field) const
{
    const std::span<const SmtpTextSetting> settings = SmtpTextSettings();
    for (size_t i = 0; i < settings.size(); ++i)
        if (settings[i].Field == field)
            return m_textBoxes[i];
    // A slip in this file, which every test that builds the form shows at once.
    throw std::logic_error("The SMTP settings form has no box for a field SmtpTextSettings() does not list.");
}

// Places every field. The order of the Place calls becomes the tab order: sender, server, port,
// authentication, log-in, security, CA file, Browse.
void SmtpSettingsForm::ArrangeInSections()
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);

    AddSection(v, "E-mail Sender", this);
    auto *sender = new QFormLayout;
    // Wide enough for the whole example.
    eSMTPEmailAddress->setMinimumWidth(
        eSMTPEmailAddress->fontMetrics().horizontalAdvance(eSMTPEmailAddress->placeholderText() + "MMM"));
    AddRow(sender, eSMTPFullName);
    AddRow(sender, eSMTPEmailAddress);
    v->addLayout(sender);

    AddSection(v, "Server Address", this);
    auto *server = new QFormLayout;
    AddRow(server, eSMTPServer);
    AddRow(server, eSMTPPort);
    v->addLayout(server);

    AddSection(v, "Authentication", this);
    v->addWidget(cbAuthentication);
    // The checkbox goes straight into the layout and not through AddRow, so it has to be recorded
    // by hand.
    Place(cbAuthentication);
    auto *auth = new QFormLayout;
    AddRow(auth, eSMTPAccountName);
    AddRow(auth, eSMTPPassword);
    v->addLayout(auth);

    auto *secure = new QHBoxLayout;
    secure->addWidget(CaptionOf(rbNone));
    for (QRadioButton *rb : {rbNone, rbTLS, rbSSL}) {
        secure->addWidget(rb);
        Place(rb);
    }
    secure->addStretch();
    v->addLayout(secure);

    auto *trust = new QHBoxLayout;
    eSMTPCaFile->setMinimumWidth(180);
    trust->addWidget(CaptionOf(eSMTPCaFile));
    trust->addWidget(eSMTPCaFile, 1);
    Place(eSMTPCaFile);
    trust->addWidget(btnBrowseCaFile);
    Place(btnBrowseCaFile);
    v->addLayout(trust);
}

// eSMTPCaFile and btnBrowseCaFile are never placed here. ShowOnlyPlaced hides them, and Take
// leaves CaFile unchanged.
void SmtpSettingsForm::ArrangeAsWizardPage()
{
    // The wizard asks only for what sending needs; the CA file is set in the Options.
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    AddRow(form, eSMTPServer);
    form->addRow(cbAuthentication);
    Place(cbAuthentication);
    AddRow(form, eSMTPAccountName);
    AddRow(form, eSMTPPassword);
    AddRow(form, eSMTPEmailAddress);
    AddRow(form, eSMTPPort);
    AddRow(form, eSMTPFullName);

    // In this arrangement, a lookup by object name must use rbNoSSL.
    rbNone->setObjectName("rbNoSSL");
    auto *secure = new QHBoxLayout;
    for (QRadioButton *rb : {rbNone, rbTLS, rbSSL}) {
        secure->addWidget(rb);
        Place(rb);
    }
    secure->addStretch();
    form->addRow(CaptionOf(rbNone), secure);
}

// Lays out a captioned field and records it as shown, in that order.
void SmtpSettingsForm::AddRow(QFormLayout *form, QWidget *field)
{
    form->addRow(CaptionOf(field), field);
    Place(field);
}

void SmtpSettingsForm::Place(QWidget *field)
{
    m_shown.push_back(field);
}

// With n placed widgets, n-1 calls chain the tab order in placement order.
void SmtpSettingsForm::ShowOnlyPlaced()
{
    for (size_t i = 1; i < m_shown.size(); ++i)
        QWidget::setTabOrder(m_shown[i - 1], m_shown[i]);
    // A field or caption no layout holds would otherwise sit over the others in the form's corner.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if ((qobject_cast<QLineEdit *>(child) || qobject_cast<QAbstractButton *>(child)) && !Shows(child))
            child->hide();
    // Captions are hidden through their fields. Section headings and lines are neither edits nor
    // buttons, so they stay visible.
    for (const auto &[field, label] : m_captions)
        if (!Shows(field))
            label->hide();
}

// A widget counts as shown only if an arrangement called Place on it.
bool SmtpSettingsForm::Shows(const QWidget *field) const
{
    return std::find(m_shown.begin(), m_shown.end(), field) != m_shown.end();
}

void SmtpSettingsForm::Fill(const SmtpSettings &smtp)
{
    const std::span<const SmtpTextSetting> settings = SmtpTextSettings();
    for (size_t i = 0; i < settings.size(); ++i)
        m_textBoxes[i]->setText(QStringFromUtf8(smtp.*settings[i].Field));
    eSMTPPort->setText(QString::number(smtp.Port));
    // For an SslMode outside the three cases, secure stays null and no button ends up checked.
    QRadioButton *secure = nullptr;
    switch (smtp.SslMode) {
    case smNone:
        secure = rbNone;
        break;
    case smStartTls:
        secure = rbTLS;
        break;
    case smTls:
        secure = rbSSL;
        break;
    }
    // Radio buttons in one group cannot all be unchecked while one of them is exclusive.
    for (QRadioButton *rb : {rbNone, rbTLS, rbSSL})
        rb->setAutoExclusive(false);
    for (QRadioButton *rb : {rbNone, rbTLS, rbSSL})
        rb->setChecked(rb == secure);
    for (QRadioButton *rb : {rbNone, rbTLS, rbSSL})
        rb->setAutoExclusive(true);
    cbAuthentication->setChecked(smtp.AuthRequired);
    // Called directly because setChecked emits toggled only when the state changes.
    UpdateAuthControls();
}

// Returns -1 when no button is checked. Take passes that to SmtpSslModeFromButtons along with the
// current mode.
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

void SmtpSettingsForm::Take(SmtpSettings &smtp) const
{
    // Only what the arrangement shows is read: a field it does not show keeps what was there,
    // never the default its unseen box holds.
    const std::span<const SmtpTextSetting> settings = SmtpTextSettings();
    for (size_t i = 0; i < settings.size(); ++i) {
        const QLineEdit *box = m_textBoxes[i];
        if (!Shows(box))
            continue;
        // A file name typed with a stray blank would name no file.
        const QString text = box == eSMTPCaFile ? box->text().trimmed() : box->text();
        smtp.*settings[i].Field = Utf8FromQString(text);
    }
    if (Shows(eSMTPPort))
        smtp.Port = SmtpPortFromText(Utf8FromQString(eSMTPPort->text()));
    // The radio group counts as shown when rbNone is shown.
    if (Shows(rbNone))
        smtp.SslMode = SmtpSslModeFromButtons(CheckedSslButton(), smtp.SslMode);
    if (Shows(cbAuthentication))
        smtp.AuthRequired = cbAuthentication->isChecked();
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

// The dialog opens at the box's current text. A cancelled choice returns an empty string and
// leaves the box as it was.
void SmtpSettingsForm::btnBrowseCaFileClick()
{
    const QString file = chooseFile(this, "Select the CA Certificate File", eSMTPCaFile->text(),
                                    "Certificates (*.pem *.crt *.cer);;All Files (*)");
    if (!file.isEmpty())
        eSMTPCaFile->setText(file);
}
