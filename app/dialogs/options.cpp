/*
 * Builds the Options dialog's four tabs once, in the constructor, and keeps their controls as
 * public members. The opener fills these members before showing the dialog and reads them back
 * after OK. Each showing goes back to the first tab, recomputes the derived labels through
 * UpdateDisplay and fixes the window to the size of its tallest tab. UpdateDisplay also runs after
 * every toggle on the e-mail tab, after an add-in change and after the account window closes. This
 * keeps the labels, the BCC box and the add-in button in step with Account and the add-in state.
 * The add-in is reached only through IOutlookAddInControl, and the account window only through the
 * factory given at construction.
 */
#include "app/dialogs/options.h"

#include <algorithm>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "engine/mailclient/outlook_addin.h"
#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/registration.h"
#include "app/dialogs/smtp_props.h"
#include "engine/settings/main_settings.h"
#include "platform/qt/form_position.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/settings.h"

namespace {

// A bold label for the section headings; it has no parent until a layout adopts it.
QLabel *Bold(const char *text)
{
    auto *label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QLabel *Wrapped(const char *text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// Sets the object name and returns the same pointer, so creating, naming and storing a control fit
// in one expression.
template <class T>
T *Named(T *widget, const char *name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace

// ---- MachineOutlookAddIn ----------------------------------------------------------------------

bool MachineOutlookAddIn::IsOutlookInstalled() const
{
    // The leading :: calls the free function of the same name; without it the call would resolve
    // to this member and recurse.
    return ::IsOutlookInstalled(m_machine);
}

bool MachineOutlookAddIn::IsAddInRegistered() const
{
    return IsOutlookAddInRegistered(m_machine);
}

// Only the direction is passed, not the machine store; any failure is left to reach the caller,
// which shows it through RunShowingError.
void MachineOutlookAddIn::RegisterAddIn(bool doRegister)
{
    RegisterOutlookAddIn(doRegister);
}

// ---- TfrmOptions ------------------------------------------------------------------------------

TfrmOptions::TfrmOptions(SettingsStore &settings, IOutlookAddInControl &addIn,
                         RegisterWindowFactory registerWindow, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_addIn(addIn),
      m_registerWindow(std::move(registerWindow))
{
    setObjectName("frmOptions");
    setWindowTitle("tavlo Options");
    auto *v = new QVBoxLayout(this);
    // The tab order fixes the indices: the account tab is index 0, the one FormActivate returns
    // to.
    pcOptions = Named(new QTabWidget(this), "pcOptions");
    pcOptions->setAccessibleName("Options Pages");
    pcOptions->addTab(BuildAccountTab(), "Account Details");
    pcOptions->addTab(BuildEmailTab(), "E-mail Options");
    pcOptions->addTab(BuildOutlookTab(), "Outlook Integration");
    pcOptions->addTab(BuildAdvancedTab(), "Advanced");
    v->addWidget(pcOptions);

    auto *buttons = new QHBoxLayout;
    btnOK = Named(new QPushButton("OK", this), "btnOK");
    btnOK->setDefault(true);
    btnCancel = Named(new QPushButton("Cancel", this), "btnCancel");
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    // OK only closes with Accepted; nothing is saved here, and the opener reads the controls
    // afterwards.
    connect(btnOK, &QPushButton::clicked, this, &TfrmOptions::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmOptions::reject);

    // The size is fixed once all four tabs exist, and the stored placement is then applied to the
    // finished window.
    FitToTabs();
    LoadFormPosition(*this, kOptionsPlacement, kTavloSettingsKey, m_settings);
}

TfrmOptions::~TfrmOptions()
{
    // An exception leaving a destructor would end the program, so failures to save the placement
    // or to flush are swallowed.
    try {
        SaveFormPosition(*this, kOptionsPlacement, kTavloSettingsKey, m_settings);
        m_settings.Flush();
    } catch (const std::exception &) {
        // Losing the placement is not worth a box while the program shuts down.
    }
}

// Every tab's title on show and one size for all tabs: the tallest page decides the height,
// so the window does not jump as the user moves from tab to tab.
void TfrmOptions::FitToTabs()
{
    // Without scroll buttons the tab bar asks for room for every title, so the measured width
    // covers them all.
    pcOptions->setUsesScrollButtons(false);
    QLayout *v = layout();
    const int current = pcOptions->currentIndex();
    // Lifts the fixed size set by an earlier call, so a later measurement is not held to the old
    // size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The width is measured once, with the current tab, and then used for every tab's height.
    const int width = std::max(v->sizeHint().width(), v->minimumSize().width());
    int height = 0;
    // Each tab is made current in turn, and the layout is invalidated and activated before it is
    // measured; the largest need or minimum height is kept, so tabs needing 300, 420, 250 and 380
    // pixels give 420.
    for (int i = 0; i < pcOptions->count(); ++i) {
        pcOptions->setCurrentIndex(i);
        v->invalidate();
        v->activate();
        // Word-wrapped labels make a page's height depend on its width, so the height for the
        // chosen width is used when the layout supports it.
        const int needed = v->hasHeightForWidth() ? v->totalHeightForWidth(width) : v->totalSizeHint().height();
        height = std::max({height, needed, v->totalMinimumSize().height()});
    }
    // Puts back the tab that was current before measuring.
    pcOptions->setCurrentIndex(current);
    // With a fixed size the user cannot resize the window.
    setFixedSize(width, height);
}

QWidget *TfrmOptions::BuildAccountTab()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    v->addWidget(Bold("Your current settings:"));
    auto *form = new QFormLayout;
    lblName = Named(new QLabel(tab), "lblName");
    lblEmail = Named(new QLabel(tab), "lblEmail");
    // Account names come from the service: shown as typed, never as markup.
    lblName->setTextFormat(Qt::PlainText);
    lblEmail->setTextFormat(Qt::PlainText);
    form->addRow("Name:", lblName);
    form->addRow("Email:", lblEmail);
    v->addLayout(form);
    lblRegistration = Named(new DialogLinkLabel("Click here to reset your account details", tab),
                            "lblRegistration");
    lblRegistration->setToolTip("Open the registration window");
    // With no factory the link is greyed out; lblRegistrationClick checks again.
    lblRegistration->setEnabled(static_cast<bool>(m_registerWindow));
    v->addWidget(lblRegistration);
    v->addStretch();
    connect(lblRegistration, &DialogLinkLabel::clicked, this, &TfrmOptions::lblRegistrationClick);
    return tab;
}

QWidget *TfrmOptions::BuildEmailTab()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    v->addWidget(Bold("How would you like to send out invitations?"));
    // SetMailSessionAvailable edits the captions of this button and the next one, appending and
    // stripping a note.
    rbOutlook = Named(new QRadioButton("Through tavlo's address book and the system's mail command, leaving "
                                       "&out names it cannot find",
                                       tab),
                      "rbOutlook");
    rbMAPI = Named(new QRadioButton("Through tavlo's address book and the system's &mail command, asking "
                                    "when a name cannot be found",
                                    tab),
                   "rbMAPI");
    rbSMTP = Named(new QRadioButton("Through a direct &SMTP connection", tab), "rbSMTP");
    btnSMTP = Named(new QPushButton("Se&ttings...", tab), "btnSMTP");
    rbManually = Named(new QRadioButton("&I will send them manually", tab), "rbManually");
    v->addWidget(rbOutlook);
    v->addWidget(rbMAPI);
    auto *smtpRow = new QHBoxLayout;
    smtpRow->addWidget(rbSMTP);
    smtpRow->addWidget(btnSMTP);
    smtpRow->addStretch();
    v->addLayout(smtpRow);
    v->addWidget(rbManually);
    cbSendIndividually = Named(
        new QCheckBox("S&end each questionnaire notification out as a separate message", tab),
        "cbSendIndividually");
    cbSendAsBCC = Named(new QCheckBox("When sending out as one message use the &BCC field", tab),
                        "cbSendAsBCC");
    v->addWidget(cbSendIndividually);
    v->addWidget(cbSendAsBCC);
    v->addStretch();
    // Every toggle here reruns UpdateDisplay, which enables the BCC box only while
    // cbSendIndividually is clear. The radio buttons share a parent and are exclusive, so picking
    // one while another was checked sends two toggles and runs it twice.
    for (QAbstractButton *b :
         {static_cast<QAbstractButton *>(rbOutlook), static_cast<QAbstractButton *>(rbMAPI),
          static_cast<QAbstractButton *>(rbSMTP), static_cast<QAbstractButton *>(rbManually),
          static_cast<QAbstractButton *>(cbSendIndividually),
          static_cast<QAbstractButton *>(cbSendAsBCC)})
        connect(b, &QAbstractButton::toggled, this, &TfrmOptions::rbOutlookClick);
    connect(btnSMTP, &QPushButton::clicked, this, &TfrmOptions::btnSMTPClick);
    return tab;
}

QWidget *TfrmOptions::BuildOutlookTab()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    auto *status = new QHBoxLayout;
    status->addWidget(Bold("Microsoft Outlook is"));
    lblMSOutlookStatus = Named(new QLabel(tab), "lblMSOutlookStatus");
    status->addWidget(lblMSOutlookStatus);
    status->addStretch();
    v->addLayout(status);
    v->addWidget(Wrapped("You can add tavlo to Microsoft Outlook so that it appears as a toolbar "
                         "in Outlook. Just click the button below to either add or remove it."));
    auto *addIn = new QHBoxLayout;
    addIn->addWidget(new QLabel("tavlo is"));
    lbltavlostatus = Named(new QLabel(tab), "lbltavlostatus");
    addIn->addWidget(lbltavlostatus);
    addIn->addStretch();
    v->addLayout(addIn);
    // UpdateDisplay sets its caption to match the add-in state.
    btnAddtavlo = Named(new QPushButton(tab), "btnAddtavlo");
    v->addWidget(btnAddtavlo, 0, Qt::AlignLeft);
    v->addWidget(Wrapped("NOTE: You must restart Outlook for this change to take affect"));
    v->addStretch();
    connect(btnAddtavlo, &QPushButton::clicked, this, &TfrmOptions::btnAddtavloClick);
    return tab;
}

QWidget *TfrmOptions::BuildAdvancedTab()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    v->addWidget(Bold("Proxy Details"));
    auto *form = new QFormLayout;
    // Makes one labelled box; the buddy lets the caption's mnemonic focus the box, and a secret
    // setting is shown masked.
    auto addBox = [&](const char *caption, const char *name, bool masked) {
        auto *box = Named(new QLineEdit(tab), name);
        if (masked)
            box->setEchoMode(QLineEdit::Password);
        auto *label = new QLabel(caption);
        label->setBuddy(box);
        form->addRow(label, box);
        return box;
    };
    // One box per setting, in the same order, so proxyBoxes[i] belongs to ProxyTextSettings()[i];
    // FillProxy and TakeProxy index both lists by that.
    for (const ProxyTextSetting &setting : ProxyTextSettings())
        proxyBoxes.push_back(addBox(setting.Caption, setting.BoxName, setting.Secret));
    v->addLayout(form);
    // With the boxes empty the web transfers use the proxy the desktop session puts in the
    // environment (http_proxy, https_proxy, no_proxy) and connect directly when it names none;
    // a proxy given here wins for every host.
    // The note names the variables: a desktop whose proxy dialog does not export them has no
    // say here.
    v->addWidget(Wrapped("Leave these boxes empty to use the proxy in the http_proxy and https_proxy "
                         "environment variables, except for the hosts in no_proxy (or a direct "
                         "connection when there are none).  Your network administrator may provide "
                         "these values for you if you have connection problems."));
    auto *agent = new QFormLayout;
    auto *agentLabel = new QLabel("Agent &String:");
    eProxyAgent = Named(new QLineEdit(tab), "eProxyAgent");
    agentLabel->setBuddy(eProxyAgent);
    agent->addRow(agentLabel, eProxyAgent);
    v->addLayout(agent);
    v->addWidget(Wrapped("Some firewalls and proxies only allow specific browser strings to pass "
                         "through."));
    v->addStretch();
    return tab;
}

// ---- display ----------------------------------------------------------------------------------

void TfrmOptions::FillProxy(const ProxyDetails &proxy)
{
    // Field is a pointer to a string member of the server details, so each box shows the member
    // its setting names; proxyBoxes holds one box per setting from construction.
    const std::span<const ProxyTextSetting> settings = ProxyTextSettings();
    for (size_t i = 0; i < settings.size(); ++i)
        proxyBoxes[i]->setText(QStringFromUtf8(proxy.Server.*settings[i].Field));
    eProxyAgent->setText(QStringFromUtf8(proxy.Agent));
}

void TfrmOptions::TakeProxy(ProxyDetails &proxy) const
{
    const std::span<const ProxyTextSetting> settings = ProxyTextSettings();
    // Only the members named by the settings list are overwritten; the rest of proxy.Server stays
    // as it was.
    for (size_t i = 0; i < settings.size(); ++i)
        proxy.Server.*settings[i].Field = Utf8FromQString(proxyBoxes[i]->text());
    proxy.Agent = Utf8FromQString(eProxyAgent->text());
}

void TfrmOptions::UpdateDisplay()
{
    lblEmail->setText(QStringFromUtf8(Account.Email));
    // First and last name are joined by one space, so an empty account shows a lone space.
    lblName->setText(QStringFromUtf8(Account.FirstName + " " + Account.LastName));
    // BCC matters only when invitations go out as one message; disabling the box keeps its checked
    // state.
    cbSendAsBCC->setEnabled(!cbSendIndividually->isChecked());
    lblMSOutlookStatus->setText(m_addIn.IsOutlookInstalled() ? "installed." : "not installed.");
    // The tag records what the button will do next: 0 removes and 1 adds; btnAddtavloClick passes
    // tag != 0 as the register flag.
    if (m_addIn.IsAddInRegistered()) {
        lbltavlostatus->setText("currently added into Outlook");
        btnAddtavlo->setText("Remove tavlo from &Outlook");
        m_addInButtonTag = 0;
    } else {
        lbltavlostatus->setText("not added into Outlook");
        btnAddtavlo->setText("Add tavlo into &Outlook");
        m_addInButtonTag = 1;
    }
}

void TfrmOptions::FormActivate()
{
    // Every showing starts on the account tab.
    pcOptions->setCurrentIndex(0);
    UpdateDisplay();
}

void TfrmOptions::showEvent(QShowEvent *event)
{
    // Qt calls this on every show, so the display is refreshed from Account and the add-in state
    // each time.
    QDialog::showEvent(event);
    FormActivate();
    // The account shown may be longer than the last one.
    FitToTabs();
}

void TfrmOptions::rbOutlookClick()
{
    UpdateDisplay();
}

// ---- commands ---------------------------------------------------------------------------------

void TfrmOptions::btnAddtavloClick()
{
    // After a failure the labels keep showing the state before the attempt.
    if (!RunShowingError([this] { m_addIn.RegisterAddIn(m_addInButtonTag != 0); }))
        return;
    // On success the add-in state is read again, so the status label and the button caption flip.
    UpdateDisplay();
}

void TfrmOptions::lblRegistrationClick()
{
    // Guards direct calls; without a factory only the link itself is disabled.
    if (!m_registerWindow)
        return;
    RunShowingError([this] {
        // The window is owned here and destroyed when the lambda ends; RunShowingError shows
        // anything the factory or the window throws.
        std::unique_ptr<TfrmRegister> form = m_registerWindow(this);
        // Starts on the login page with the stored address and password filled in.
        form->SetPageIndex(rpLogin);
        form->eLoginEmail->setText(QStringFromUtf8(Account.Email));
        form->eLoginPassword->setText(QStringFromUtf8(Account.Password));
        // The window starts from the current account, and its results are copied back only on
        // Accepted, so Cancel leaves Account and QuestionLimit as they were.
        form->Account = Account;
        form->QuestionLimit = QuestionLimit;
        if (form->exec() == QDialog::Accepted) {
            Account = form->Account;
            QuestionLimit = form->QuestionLimit;
        }
    });
    // Runs whether the window was accepted, cancelled or failed.
    UpdateDisplay();
}

void TfrmOptions::SetMailSessionAvailable(bool available)
{
    for (QRadioButton *rb : {rbOutlook, rbMAPI}) {
        // The note is removed first, so repeated calls never stack it: two calls with false leave
        // one note, and a later call with true strips it.
        QString caption = rb->text();
        const QString note = " (not installed: /usr/sbin/sendmail)";
        caption.remove(note);
        rb->setText(available ? caption : caption + note);
        // A stored choice stays visible as chosen; it just cannot be picked anew.
        rb->setEnabled(available || rb->isChecked());
    }
}

void TfrmOptions::btnSMTPClick()
{
    // The flag EditSmtpSettings returns is not needed here.
    EditSmtpSettings();
}

bool TfrmOptions::EditSmtpSettings()
{
    // The dialog lives on the stack and shows Smtp; Smtp is overwritten only when the dialog
    // closes with Accepted.
    TfrmSMTPProps dialog(this);
    dialog.smtpForm->Fill(Smtp);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.smtpForm->Take(Smtp);
    return true;
}
