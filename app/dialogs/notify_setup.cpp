/*
 * Builds a notification-setup wizard as a QStackedWidget of pages, which are found by their object
 * names. The first page offers radio buttons for how mail is sent. Next goes from there to the
 * page named by TransportPageName, and then to Finish; Back reverses those steps. Every page
 * change and every toggle runs UpdateButtons, which enables Back and Next and turns Close into
 * Finish. The SMTP page embeds a SmtpSettingsForm and keeps pointers to its widgets. Each help
 * link holds a help topic as a property and a web address as its tooltip.
 */
#include "app/dialogs/notify_setup.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/smtp_settings_form.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/shell.h"

namespace {

const char *const kFirstPage = "FirstPage";
const char *const kFinishPage = "Finish";

QLabel *Heading(const char *text)
{
    auto *label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

QLabel *Wrapped(const char *text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// The picture at the side of the first and last pages.
QLabel *Picture()
{
    auto *picture = new QLabel;
    picture->setFixedWidth(24);
    picture->setStyleSheet("background-color: #c00000;");
    return picture;
}

QWidget *Page(const char *name)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    return page;
}

} // namespace

// The pages below are built in this same order. ShowPage finds a page by object name, so
// TransportPageName's results must match these names exactly.
const char *const TfrmNotifySetup::kPageNames[7] = {
    "FirstPage", "Outlook", "Outlook Express", "SimpleMapi", "SMTP", "NoNotifications", "Finish",
};

TfrmNotifySetup::TfrmNotifySetup(QWidget *parent)
    : QDialog(parent), OpenLink(OpenWithShell), FindHelpPage(HelpPagePath)
{
    setObjectName("frmNotifySetup");
    setWindowTitle("Notification Setup");
    auto *v = new QVBoxLayout(this);
    nbMain = new QStackedWidget(this);
    nbMain->setObjectName("nbMain");
    // The first page must be added first, because index 0 is treated as the choice page by
    // PageIndex checks, FormActivate and btnBackClick.
    nbMain->addWidget(BuildFirstPage());
    nbMain->addWidget(BuildOutlookPage());
    nbMain->addWidget(BuildInfoPage(
        "Outlook Express", "Your e-mail notifications will now be sent out through the system's mail command!",
        "Names are looked up in tavlo's address book; when one cannot be found, tavlo asks before "
        "sending. A copy of every message is kept in tavlo's Sent folder.",
        lbl12, "Click here for help on using Outlook Express with tavlo", "OutlookExpress"));
    nbMain->addWidget(BuildInfoPage(
        "SimpleMapi", "Your e-mail notifications will now be sent out through the system's mail command!",
        "Names are looked up in tavlo's address book; when one cannot be found, tavlo asks before "
        "sending. A copy of every message is kept in tavlo's Sent folder.",
        lbl15, "Click here for help on using MAPI clients with tavlo", "SimpleMapi"));
    nbMain->addWidget(BuildSmtpPage());
    nbMain->addWidget(BuildInfoPage(
        "NoNotifications", "tavlo will not send out notifications",
        "When you send a questionnaire, tavlo will show you its address so that you can paste it "
        "into a message of your own mail program.",
        lbl24, "Click here for help on sending out notifications manually", "ManualNotifications"));
    nbMain->addWidget(BuildFinishPage());
    // BuildInfoPage fills these pointers through its reference parameter, so they can only be
    // named after it has returned.
    lbl12->setObjectName("lbl12");
    lbl15->setObjectName("lbl15");
    lbl24->setObjectName("lbl24");
    v->addWidget(nbMain, 1);

    auto *buttons = new QHBoxLayout;
    btnBack = new QPushButton("Back", this);
    btnBack->setObjectName("btnBack");
    btnNext = new QPushButton("Next", this);
    btnNext->setObjectName("btnNext");
    btnNext->setDefault(true);
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    buttons->addStretch();
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);
    v->addLayout(buttons);

    connect(btnBack, &QPushButton::clicked, this, &TfrmNotifySetup::btnBackClick);
    connect(btnNext, &QPushButton::clicked, this, &TfrmNotifySetup::btnNextClick);
    // The last button's result follows the page: Finish gives OK, Close gives Cancel.
    connect(btnClose, &QPushButton::clicked, this, [this] {
        if (PageName() == kFinishPage)
            accept();
        else
            reject();
    });
    // Every toggle, including those of the check boxes inside the SMTP form, runs UpdateButtons,
    // so Next and the authentication fields follow the current choice.
    for (QAbstractButton *b :
         {static_cast<QAbstractButton *>(rbOutlook), static_cast<QAbstractButton *>(rbOutlookExpress),
          static_cast<QAbstractButton *>(rbMapi), static_cast<QAbstractButton *>(rbSMTP),
          static_cast<QAbstractButton *>(rbManually), static_cast<QAbstractButton *>(cbAddToOutlook),
          static_cast<QAbstractButton *>(cbAuthentication)})
        connect(b, &QAbstractButton::toggled, this, &TfrmNotifySetup::rbOutlookClick);
    // The links exist by now because the Build functions above created them; each lambda passes
    // its own label so one handler serves all six.
    for (DialogLinkLabel *link : {lbl3, lbl9, lbl12, lbl15, lbl21, lbl24})
        connect(link, &DialogLinkLabel::clicked, this, [this, link] { lblFAQLinkClick(link); });
    // Called here because UpdateButtons uses smtpForm, which only exists once BuildSmtpPage has
    // run.
    UpdateButtons();
}

DialogLinkLabel *TfrmNotifySetup::MakeFaqLink(const char *text, const char *topic)
{
    auto *link = new DialogLinkLabel(text);
    // The tooltip holds the web address as a fallback, and the property holds the topic that
    // lblFAQLinkClick maps to an installed help page.
    link->setToolTip(QStringFromUtf8(FaqLinkAddress(topic)));
    link->setProperty(kHelpTopicProperty, QStringFromUtf8(topic));
    return link;
}

QWidget *TfrmNotifySetup::BuildFirstPage()
{
    QWidget *page = Page(kFirstPage);
    auto *row = new QHBoxLayout(page);
    row->addWidget(Picture());
    auto *v = new QVBoxLayout;
    row->addLayout(v, 1);
    v->addWidget(Heading("E-mail Notification Setup"));
    v->addWidget(Wrapped("Which e-mail client software would you like to use for sending "
                         "invitations?"));
    auto radio = [&](const char *name, const char *caption) {
        auto *button = new QRadioButton(caption, page);
        button->setObjectName(name);
        v->addWidget(button);
        return button;
    };
    rbOutlook = radio("rbOutlook", "tavlo's address book and the system's mail command (sendmail); "
                                   "names it cannot find are left out and listed");
    rbOutlookExpress = radio("rbOutlookExpress", "tavlo's address book and the system's mail command "
                                                 "(sendmail), asking me when a name cannot be found");
    rbMapi = radio("rbMapi", "tavlo's address book and the system's mail command (sendmail), asking me "
                             "when a name cannot be found");
    // Both stand for the same thing here; one choice is enough.
    rbOutlookExpress->hide();
    rbSMTP = radio("rbSMTP", "I want to send my e-mails out directly through an SMTP server");
    rbManually = radio("rbManually",
                       "I use web mail (Yahoo, Hotmail, etc), don't send notifications for me");
    lblNoSendmail = Wrapped("/usr/sbin/sendmail is not installed on this computer, so tavlo cannot hand "
                            "mail to the system. Choose SMTP and enter your mail server's details.");
    lblNoSendmail->setObjectName("lblNoSendmail");
    // Hidden until SetMailSessionAvailable(false) reports that mail cannot be handed to the
    // system.
    lblNoSendmail->hide();
    v->addWidget(lblNoSendmail);
    v->addWidget(new QLabel("Not sure what to select?"));
    lbl3 = MakeFaqLink("Click here for help on setting up notifications", "Email");
    lbl3->setObjectName("lbl3");
    v->addWidget(lbl3);
    v->addStretch();
    return page;
}

QWidget *TfrmNotifySetup::BuildOutlookPage()
{
    QWidget *page = Page("Outlook");
    auto *v = new QVBoxLayout(page);
    v->addWidget(Heading("Your e-mail notifications will now be sent out through tavlo's address "
                         "book and the system's mail command!"));
    v->addWidget(Wrapped("tavlo can also add a toolbar to Outlook, so that you can start a new "
                         "questionnaire or open tavlo from inside Outlook."));
    cbAddToOutlook = new QCheckBox("&Add tavlo to Outlook's toolbar", page);
    cbAddToOutlook->setObjectName("cbAddToOutlook");
    v->addWidget(cbAddToOutlook);
    v->addWidget(Wrapped("NOTE: You must restart Outlook before the toolbar appears."));
    lbl9 = MakeFaqLink("Click here for more information on integrating tavlo into Microsoft "
                       "Outlook",
                       "Outlook");
    lbl9->setObjectName("lbl9");
    v->addWidget(lbl9);
    v->addStretch();
    return page;
}

QWidget *TfrmNotifySetup::BuildInfoPage(const char *name, const char *heading, const char *text,
                                        DialogLinkLabel *&link, const char *linkText,
                                        const char *topic)
{
    QWidget *page = Page(name);
    auto *v = new QVBoxLayout(page);
    v->addWidget(Heading(heading));
    v->addWidget(Wrapped(text));
    link = MakeFaqLink(linkText, topic);
    v->addWidget(link);
    v->addStretch();
    return page;
}

QWidget *TfrmNotifySetup::BuildSmtpPage()
{
    QWidget *page = Page("SMTP");
    auto *v = new QVBoxLayout(page);
    v->addWidget(Heading("Your e-mail notifications will be sent out using a direct SMTP "
                         "connection!"));
    v->addWidget(Wrapped("Please complete the form below in order to complete this set up."));
    lbl21 = MakeFaqLink("Click here for help on SMTP settings", "SMTP");
    lbl21->setObjectName("lbl21");
    v->addWidget(lbl21);

    auto *group = new QGroupBox(" SMTP Settings ", page);
    smtpForm = new SmtpSettingsForm(SmtpSettingsForm::Arrangement::WizardPage, group);
    (new QVBoxLayout(group))->addWidget(smtpForm);
    // These aliases point at widgets the form owns; the wizard uses them but does not own or
    // delete them.
    eSMTPServer = smtpForm->eSMTPServer;
    cbAuthentication = smtpForm->cbAuthentication;
    lblSMTPAccountName = smtpForm->lblSMTPAccountName;
    eSMTPAccountName = smtpForm->eSMTPAccountName;
    lblSMTPPassword = smtpForm->lblSMTPPassword;
    eSMTPPassword = smtpForm->eSMTPPassword;
    eSMTPEmailAddress = smtpForm->eSMTPEmailAddress;
    eSMTPPort = smtpForm->eSMTPPort;
    eSMTPFullName = smtpForm->eSMTPFullName;
    rbNoSSL = smtpForm->rbNone;
    rbTLS = smtpForm->rbTLS;
    rbSSL = smtpForm->rbSSL;
    v->addWidget(group);
    v->addStretch();
    return page;
}

QWidget *TfrmNotifySetup::BuildFinishPage()
{
    QWidget *page = Page(kFinishPage);
    auto *row = new QHBoxLayout(page);
    row->addWidget(Picture());
    auto *v = new QVBoxLayout;
    row->addLayout(v, 1);
    v->addWidget(Heading("E-Mail Setup is complete!"));
    v->addWidget(Wrapped("Click the Finish button below to start using tavlo!"));
    v->addStretch();
    return page;
}

// ---- pages ------------------------------------------------------------------------------------

std::string TfrmNotifySetup::PageName() const
{
    return Utf8FromQString(nbMain->currentWidget()->objectName());
}

int TfrmNotifySetup::PageIndex() const
{
    return nbMain->currentIndex();
}

void TfrmNotifySetup::ShowPage(const std::string &name)
{
    // The loop does not stop at the first match, so with duplicate names the last page of that
    // name would be shown; an unknown name leaves the current page as it is.
    for (int i = 0; i < nbMain->count(); ++i)
        if (Utf8FromQString(nbMain->widget(i)->objectName()) == name)
            nbMain->setCurrentIndex(i);
}

std::string TfrmNotifySetup::TransportPageName() const
{
    // The checks run in a fixed order and the manual choice is the fallback, so with nothing
    // checked the result is "NoNotifications". btnNextClick's guard keeps that case from being
    // reached from the first page.
    if (rbOutlook->isChecked())
        return "Outlook";
    if (rbOutlookExpress->isChecked())
        return "Outlook Express";
    if (rbMapi->isChecked())
        return "SimpleMapi";
    if (rbSMTP->isChecked())
        return "SMTP";
    return "NoNotifications";
}

bool TfrmNotifySetup::TransportChosen() const
{
    return rbOutlook->isChecked() || rbOutlookExpress->isChecked() || rbMapi->isChecked() ||
           rbSMTP->isChecked() || rbManually->isChecked();
}

void TfrmNotifySetup::UpdateButtons()
{
    const bool finish = PageName() == kFinishPage;
    btnBack->setEnabled(PageIndex() != 0);
    // On the first page Next needs a choice; on any transport page one is already made, so Next
    // stays enabled until Finish.
    btnNext->setEnabled(!finish && TransportChosen());
    btnClose->setText(finish ? "Finish" : "Close");
    // Return goes forward: Next, and on the last page Finish.
    btnNext->setDefault(!finish);
    btnClose->setDefault(finish);
    smtpForm->UpdateAuthControls();
}

void TfrmNotifySetup::FocusPage()
{
    // The button that turned the page may now be disabled, and the focus would be nowhere: it goes
    // to the page's first field (not a help link), or on a page without one to the button Return
    // presses there (a focused button takes Return for itself): Next, and Finish at the end.
    QWidget *page = nbMain->currentWidget();
    // The walk follows the tab order from the page and stops when it comes back to the page or the
    // chain ends. Only the page's own visible, enabled, tab-focusable widgets can take focus.
    for (QWidget *w = page->nextInFocusChain(); w != nullptr && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !qobject_cast<DialogLinkLabel *>(w)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    (btnNext->isEnabled() ? btnNext : btnClose)->setFocus(Qt::TabFocusReason);
}

// ---- handlers ---------------------------------------------------------------------------------

void TfrmNotifySetup::FormActivate()
{
    // Runs on every show, so an opened dialog always starts at the choice page while the earlier
    // radio and field values stay as they were.
    nbMain->setCurrentIndex(0);
    UpdateButtons();
}

void TfrmNotifySetup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TfrmNotifySetup::btnNextClick()
{
    // Next is disabled without a choice, but a default-button press must not skip the choice.
    if (!TransportChosen() && PageIndex() == 0)
        return;
    // From the first page it jumps to the chosen transport's page; from any other page it goes
    // straight to Finish.
    ShowPage(PageIndex() == 0 ? TransportPageName() : kFinishPage);
    UpdateButtons();
    FocusPage();
}

void TfrmNotifySetup::btnBackClick()
{
    // From Finish, Back returns to the current transport's page; from a transport page it returns
    // to the first page.
    if (PageName() == kFinishPage)
        ShowPage(TransportPageName());
    else
        nbMain->setCurrentIndex(0);
    UpdateButtons();
    FocusPage();
}

void TfrmNotifySetup::rbOutlookClick()
{
    UpdateButtons();
}

void TfrmNotifySetup::SetMailSessionAvailable(bool available)
{
    // A checked mail-command choice is moved to SMTP before its button is disabled, so the user is
    // never left with a choice they cannot change.
    for (QRadioButton *rb : {rbOutlook, rbOutlookExpress, rbMapi}) {
        if (!available && rb->isChecked())
            rbSMTP->setChecked(true);
        rb->setEnabled(available);
    }
    lblNoSendmail->setVisible(!available);
    // When nothing was chosen, SMTP is preselected so the wizard can move forward on the only
    // transport left.
    if (!available && !TransportChosen())
        rbSMTP->setChecked(true);
    UpdateButtons();
}

void TfrmNotifySetup::lblFAQLinkClick(DialogLinkLabel *label)
{
    if (!OpenLink || label == nullptr)
        return;
    // The delivered page describes the choice as this program carries it out; the web site's
    // page, the link's hint, is the fallback when no help is installed.
    const std::string topic = Utf8FromQString(label->property(kHelpTopicProperty).toString());
    // An empty topic, or no page found, falls back to the tooltip. For lbl21 the topic "SMTP"
    // becomes "setupsmtp.htm"; if FindHelpPage returns an empty string for it,
    // FaqLinkAddress("SMTP") is opened instead.
    const std::string page = FindHelpPage && !topic.empty() ? FindHelpPage(FaqHelpPage(topic)) : "";
    OpenLink(page.empty() ? Utf8FromQString(label->toolTip()) : page);
}
