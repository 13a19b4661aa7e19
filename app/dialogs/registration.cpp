/*
 * Runs the account window, which has four pages in a stacked widget: logging in, signing up,
 * asking for a password hint and asking for the confirmation e-mail again. A bottom strip holds
 * progress, Stop, OK and Cancel. OK dispatches on the page showing, and the sign-up page is
 * checked locally first. Each page's request goes through RunRequest, which locks the pages and
 * Cancel, marks the window busy and pumps events until the request returns. A successful log-in or
 * sign-up copies the returned person into Account and QuestionLimit and accepts the dialog; a sent
 * hint or confirmation returns to the login page.
 */
#include "app/dialogs/registration.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "engine/service/data_module.h"
#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/status_strip.h"
#include "foundation/sys_utils.h"
#include "foundation/text_utils.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/shell.h"

namespace {

// The box's text as UTF-8, the form every request takes.
std::string Text(const QLineEdit *box)
{
    return Utf8FromQString(box->text());
}

// The product name as the pages show it: bold, in two colours.
const char *const kProductNameHtml = "<b>tav<span style=\"color:#c00000\">lo</span></b>";

// A bold heading, four points above the label's font at the time it is made.
QLabel *Heading(const char *text, QWidget *parent)
{
    auto *label = new QLabel(QStringFromUtf8(text), parent);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    label->setFont(f);
    return label;
}

// A named box; a null hint leaves the tooltip unset, and masked hides what is typed.
QLineEdit *Box(const char *name, const char *hint, QWidget *parent, bool masked = false)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QStringFromUtf8(name));
    if (hint != nullptr)
        box->setToolTip(QStringFromUtf8(hint));
    if (masked)
        box->setEchoMode(QLineEdit::Password);
    return box;
}

// For the Terms of Service link the tooltip is also the target, since its click opens the
// tooltip's text.
DialogLinkLabel *Link(const char *name, const char *text, const char *hint, QWidget *parent)
{
    auto *link = new DialogLinkLabel(QStringFromUtf8(text), parent);
    link->setObjectName(QStringFromUtf8(name));
    if (hint != nullptr)
        link->setToolTip(QStringFromUtf8(hint));
    return link;
}

// A labelled row whose label's "&" mnemonic focuses the box.
void AddRow(QFormLayout *form, const char *caption, QWidget *box)
{
    auto *label = new QLabel(QStringFromUtf8(caption));
    label->setBuddy(box);
    form->addRow(label, box);
}

// "Question?" followed by its link, on one line.
QWidget *LinkLine(const char *question, DialogLinkLabel *link)
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringFromUtf8(question)));
    row->addWidget(link);
    row->addStretch();
    return line;
}

} // namespace

// OpenLink starts as OpenWithShell; the data module may be null, and Stop then does nothing.
TfrmRegister::TfrmRegister(TavloSvcSettings settings, TdmMain *dataModule,
                           RegistrationProxyFactory factory, QWidget *parent)
    : QDialog(parent), OpenLink(OpenWithShell), m_settings(std::move(settings)),
      m_dataModule(dataModule), m_factory(std::move(factory))
{
    setObjectName("frmRegister");
    setWindowTitle("Registration");
    // The desktop's own dialog font and size, so a user who reads larger text gets it here too.
    setFont(DialogFont());
    // Filling the background is what makes the white window colour paint behind the pages.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto *outer = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    // A plain coloured strip, 24 pixels wide, down the left of the pages.
    auto *picture = new QLabel(this);
    picture->setObjectName("imgSide");
    picture->setFixedWidth(24);
    picture->setStyleSheet("background-color: #c00000;");
    body->addWidget(picture);
    nbMain = new QStackedWidget(this);
    nbMain->setObjectName("nbMain");
    body->addWidget(nbMain, 1);
    outer->addLayout(body, 1);

    // Pages are added in this order, so their indices in nbMain run 0 to 3. SetPageIndex and
    // btnOKClick compare these indices with the rp constants, so this order must stay in step with
    // them.
    BuildLoginPage();
    BuildRegisterPage();
    BuildSendHintPage();
    BuildResendPage();
    BuildBottomPanel();
    // btnOK exists only after BuildBottomPanel; its parent is the bottom panel added here.
    outer->addWidget(btnOK->parentWidget());
    // The window takes its layout's size and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TfrmRegister::~TfrmRegister() = default;

void TfrmRegister::BuildLoginPage()
{
    auto *page = new QWidget;
    page->setObjectName("Login");
    auto *v = new QVBoxLayout(page);
    v->addWidget(Heading("Login", page));
    v->addWidget(new QLabel(QString("Please enter your %1 registration information below")
                                .arg(kProductNameHtml)));
    auto *form = new QFormLayout;
    eLoginEmail = Box("eLoginEmail", nullptr, page);
    eLoginPassword = Box("eLoginPassword", nullptr, page, true);
    AddRow(form, "Email &Address:", eLoginEmail);
    AddRow(form, "&Password:", eLoginPassword);
    v->addLayout(form);

    lblRegister = Link("lblRegister", "Click here to get a free account",
                       "Complete a simple registration form", page);
    lblSendHint = Link("lblSendHint", "Click here to get your password hint",
                       "We will send your password hint to your email address", page);
    lblSendConfirmation = Link("lblSendConfirmation",
                               "Click here to get your confirmation resent to you",
                               "We will send another confirmation e-mail to you", page);
    v->addWidget(LinkLine("Haven't registered with tavlo yet?", lblRegister));
    v->addWidget(LinkLine("Forgot your password?", lblSendHint));
    v->addWidget(LinkLine("Haven't confirmed yet?", lblSendConfirmation));
    v->addStretch();
    connect(lblRegister, &DialogLinkLabel::clicked, this, &TfrmRegister::lblRegisterClick);
    connect(lblSendHint, &DialogLinkLabel::clicked, this, &TfrmRegister::lblSendHintClick);
    connect(lblSendConfirmation, &DialogLinkLabel::clicked, this,
            &TfrmRegister::lblSendConfirmationClick);
    nbMain->addWidget(page);
}

void TfrmRegister::BuildRegisterPage()
{
    auto *page = new QWidget;
    page->setObjectName("Register");
    auto *v = new QVBoxLayout(page);
    v->addWidget(Heading("Register", page));
    v->addWidget(new QLabel(QString("Registration for %1 is free and easy. Just complete this "
                                    "information:")
                                .arg(kProductNameHtml)));
    auto *form = new QFormLayout;
    eRegFirstName = Box("eRegFirstName", "Your first name / given name", page);
    eRegLastName = Box("eRegLastName", "Your last name / family name", page);
    eRegEmail = Box("eRegEmail", "Your complete email address (for example: jane@example.com)",
                    page);
    eRegPassword = Box("eRegPassword", "The password you would like to use for TAVLo", page, true);
    eRegConfirmPassword = Box("eRegConfirmPassword",
                              "Reenter the password to confirm you entered it correctly", page,
                              true);
    eRegPasswordHint = Box("eRegPasswordHint",
                           "A hint that can be sent to you in email that will remind you what "
                           "your password is",
                           page);
    AddRow(form, "&First Name:", eRegFirstName);
    AddRow(form, "&Last Name:", eRegLastName);
    AddRow(form, "&Email Address:", eRegEmail);
    AddRow(form, "&Password:", eRegPassword);
    AddRow(form, "&Confirm Password:", eRegConfirmPassword);
    AddRow(form, "Password &Hint:", eRegPasswordHint);
    v->addLayout(form);

    auto *terms = new QHBoxLayout;
    cbReadTerms = new QCheckBox("I am over age 13 and have &read and agree to the", page);
    cbReadTerms->setObjectName("cbReadTerms");
    cbReadTerms->setToolTip("You must agree to the Terms of Service before registering");
    lblTermsOfService = Link("lblTermsOfService", "Terms of Service",
                             (std::string(kTavloWebSite) + "/termsofservice.aspx").c_str(), page);
    terms->addWidget(cbReadTerms);
    terms->addWidget(lblTermsOfService);
    terms->addStretch();
    v->addLayout(terms);

    lblLogin = Link("lblLogin", "Click here to log in", "Enter your login information", page);
    v->addWidget(LinkLine("Already have an account?", lblLogin));
    v->addStretch();
    connect(lblTermsOfService, &DialogLinkLabel::clicked, this,
            &TfrmRegister::lblTermsOfServiceClick);
    connect(lblLogin, &DialogLinkLabel::clicked, this, &TfrmRegister::lblLoginClick);
    nbMain->addWidget(page);
}

DialogLinkLabel *TfrmRegister::AddFreeAccountLink(QWidget *page)
{
    // The link is made unnamed and callers name it. The page must already have its layout, and the
    // call comes before the stretch so the line sits above it.
    auto *link = Link("", "Click here to get a free account", "Complete a simple registration form",
                      page);
    page->layout()->addWidget(LinkLine("Haven't registered with tavlo yet?", link));
    connect(link, &DialogLinkLabel::clicked, this, &TfrmRegister::lblRegisterClick);
    return link;
}

void TfrmRegister::BuildSendHintPage()
{
    auto *page = new QWidget;
    page->setObjectName("SendHint");
    auto *v = new QVBoxLayout(page);
    v->addWidget(Heading("Send Password Hint", page));
    auto *text = new QLabel("Forgot your password? Enter your Email address below and we will "
                            "send you your password hint via email.");
    text->setWordWrap(true);
    v->addWidget(text);
    auto *form = new QFormLayout;
    eSendHintEmailAddress = Box("eSendHintEmailAddress", nullptr, page);
    AddRow(form, "&Email Address:", eSendHintEmailAddress);
    v->addLayout(form);
    AddFreeAccountLink(page)->setObjectName("lblSendHintRegister");
    v->addStretch();
    nbMain->addWidget(page);
}

void TfrmRegister::BuildResendPage()
{
    auto *page = new QWidget;
    page->setObjectName("ResendConfirmationEmail");
    auto *v = new QVBoxLayout(page);
    v->addWidget(Heading("Resend Confirmation E-mail", page));
    auto *text = new QLabel("Never received your confirmation e-mail?  Enter your e-mail address "
                            "below and we will resend it to you.");
    text->setWordWrap(true);
    v->addWidget(text);
    auto *form = new QFormLayout;
    eResendEmail = Box("eResendEmail", nullptr, page);
    AddRow(form, "&Email Address:", eResendEmail);
    v->addLayout(form);
    AddFreeAccountLink(page)->setObjectName("lblResendRegister");
    v->addStretch();
    nbMain->addWidget(page);
}

void TfrmRegister::BuildBottomPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName("pnlBottom");
    auto *row = new QHBoxLayout(panel);
    // The strip without its state text: the dialog's pages say what is going on.
    auto *strip = new TStatusStrip("btnStop", "Stop", 0, panel);
    strip->setSizeGripEnabled(false);
    strip->StateText()->hide();
    imgSecure = strip->Padlock();
    pbMain = strip->ProgressBar();
    btnStop = strip->StopButton();
    btnOK = new QPushButton("OK", panel);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel", panel);
    btnCancel->setObjectName("btnCancel");
    row->addWidget(strip, 1);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    // Cancel goes through the overridden reject, which refuses while a request runs.
    connect(btnOK, &QPushButton::clicked, this, &TfrmRegister::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmRegister::reject);
    connect(btnStop, &QPushButton::clicked, this, &TfrmRegister::btnStopClick);
}

void TfrmRegister::SetPageIndex(int index)
{
    // An index outside the four pages is left to QStackedWidget, which ignores it.
    nbMain->setCurrentIndex(index);
}

int TfrmRegister::PageIndex() const
{
    return nbMain->currentIndex();
}

// ---- navigation -------------------------------------------------------------------------------

void TfrmRegister::lblRegisterClick()
{
    SetPageIndex(rpRegister);
    // Each navigation link switches the page and puts the focus in that page's first box.
    eRegFirstName->setFocus();
}

void TfrmRegister::lblLoginClick()
{
    SetPageIndex(rpLogin);
    eLoginEmail->setFocus();
}

void TfrmRegister::lblSendHintClick()
{
    SetPageIndex(rpSendHint);
    eSendHintEmailAddress->setFocus();
}

void TfrmRegister::lblSendConfirmationClick()
{
    // The resend page starts with the address typed on the login page.
    eResendEmail->setText(eLoginEmail->text());
    SetPageIndex(rpResendConfirmationEmail);
    eResendEmail->setFocus();
}

void TfrmRegister::lblTermsOfServiceClick()
{
    // An empty OpenLink makes the link do nothing.
    if (OpenLink)
        OpenLink(Utf8FromQString(lblTermsOfService->toolTip()));
}

void TfrmRegister::btnStopClick()
{
    // Without a data module Stop has no effect.
    if (m_dataModule != nullptr)
        m_dataModule->CancelTransfer();
}

// ---- closing ----------------------------------------------------------------------------------

void TfrmRegister::reject()
{
    // A request in flight still writes into this window; it closes once the request returns.
    if (m_busy)
        return;
    QDialog::reject();
}

void TfrmRegister::closeEvent(QCloseEvent *event)
{
    // Closing from the title bar is refused in the same way while a request runs.
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---- OK ---------------------------------------------------------------------------------------

void TfrmRegister::btnOKClick()
{
    // RunRequest pumps events, so with OK still enabled a second click could start another request
    // inside this one.
    btnOK->setEnabled(false);
    bool done = false;
    // RunRequest shows the service's own errors itself; anything else thrown by the page's work
    // reaches RunShowingError here.
    RunShowingError([&] {
        // OK is usable again before an error is shown, however the page's work ends.
        const QScopeGuard enableOK([this] { btnOK->setEnabled(true); });
        // Any other index does nothing.
        switch (PageIndex()) {
        case rpLogin:
            done = LoginAccount();
            break;
        case rpRegister:
            // A form that fails the checks sends no request.
            done = ValidateSignUp() && RegisterAccount();
            break;
        case rpSendHint:
        case rpResendConfirmationEmail:
            // A sent hint or confirmation goes back to the login page but leaves the window open,
            // because done stays false.
            if (PageIndex() == rpSendHint ? RequestPasswordHint() : RequestConfirmationEmail())
                SetPageIndex(rpLogin);
            break;
        }
    });
    // The window closes with Accepted only after a log-in or sign-up that returned a person.
    if (done)
        accept();
}

bool TfrmRegister::ValidateSignUp()
{
    // Shows the message, moves the focus and returns false, so each check can end in one return.
    auto fail = [](const char *message, QWidget *focus) {
        ShowError(message);
        focus->setFocus();
        return false;
    };
    // The checks run in order (terms, names, address, password, match) and stop at the first
    // failure.
    if (!cbReadTerms->isChecked())
        return fail("You must agree to the terms of service", cbReadTerms);
    // Names made only of blanks count as empty, though RegisterAccount sends the untrimmed text.
    if (TrimBlanks(Text(eRegFirstName)).empty() || TrimBlanks(Text(eRegLastName)).empty())
        return fail("You must complete both the First and Last name fields", eRegFirstName);
    if (!IsValidEmail(Text(eRegEmail))) {
        fail("You have not entered a valid e-mail address", eRegEmail);
        // The bad address is selected after the focus moves, so typing replaces it.
        eRegEmail->selectAll();
        return false;
    }
    if (TrimBlanks(Text(eRegPassword)).empty())
        return fail("You must enter a password and confirm it in order to register", eRegPassword);
    // The raw texts are compared, so a difference in blanks counts; on a mismatch both boxes are
    // emptied for retyping.
    if (eRegPassword->text() != eRegConfirmPassword->text()) {
        eRegPassword->clear();
        eRegConfirmPassword->clear();
        return fail("Your password must be the same as your confirmation password", eRegPassword);
    }
    return true;
}

// ---- requests ---------------------------------------------------------------------------------

std::unique_ptr<TavloSvcSoap> TfrmRegister::MakeProxy(const std::string &user,
                                                      const std::string &password)
{
    // Called inside a request, so m_settings then carries RunRequest's progress and event pump; a
    // given factory replaces the default proxy creation.
    return m_factory ? m_factory(user, password, m_settings)
                     : CreateTavloSvcProxy(user, password, m_settings);
}

template <class Request>
bool TfrmRegister::RunRequest(Request &&request)
{
    // The display and progress objects live only for this call; m_settings.Progress points at
    // progress, and Restore clears it before they are destroyed.
    ProgressBarDisplay display(*pbMain, *imgSecure);
    WebServiceProgress progress(&display);
    m_settings.Progress = &progress;
    // Pumping events keeps the window painting and lets a Stop click reach btnStopClick while the
    // request waits.
    m_settings.Pump = [] { QCoreApplication::processEvents(); };
    // m_busy makes reject and closeEvent refuse until the request ends.
    m_busy = true;
    nbMain->setEnabled(false);
    btnCancel->setEnabled(false);
    btnStop->show();
    pbMain->show();
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);

    // Restore undoes every step above in its destructor, so the window comes back on success, on a
    // server error and on any other throw, which then passes on to the caller.
    struct Restore {
        TfrmRegister *form;
        ~Restore()
        {
            QGuiApplication::restoreOverrideCursor();
            form->btnStop->hide();
            form->pbMain->hide();
            form->btnCancel->setEnabled(true);
            form->nbMain->setEnabled(true);
            form->m_busy = false;
            form->m_settings.Progress = nullptr;
            form->m_settings.Pump = nullptr;
        }
    };
    std::string failure;
    {
        // Declared after display and progress and inside an inner block, so it runs before they
        // are destroyed and before the error is shown.
        Restore restore{this};
        try {
            request();
            // Restore runs as this return leaves the block.
            return true;
        } catch (const ETavloServerException &e) {
            // Only the service's own exception is caught; its message is kept so it can be shown
            // once the block closes.
            failure = e.Message();
        }
    }
    // Shown after the window is usable again, so the box does not sit over a busy cursor.
    ShowError(failure);
    return false;
}

void TfrmRegister::TakeAccount(const ZqPerson &person)
{
    // A new value, so that nothing of the previous account stays: an account without a
    // sub-account keeping the previous one's would have questionnaires published into it.
    Account = AccountSettings{};
    Account.Email = person.PersonId;
    Account.Password = person.Password;
    Account.FirstName = person.FirstName;
    Account.LastName = person.LastName;
    // Only the first sub-account is taken; an empty list leaves both fields at the defaults of the
    // fresh value.
    if (!person.SubAccountList.empty()) {
        Account.SubAccount = person.SubAccountList.front().SubAccountId;
        Account.SubAccountIdent = person.SubAccountList.front().SAIdent;
    }
    QuestionLimit = person.TavloQuestionLimit;
}

bool TfrmRegister::LoginAccount()
{
    // The texts are read before the request; the lambdas capture them by reference and run within
    // this call.
    const std::string user = Text(eLoginEmail);
    const std::string password = Text(eLoginPassword);
    return RunRequest([&] {
        // RunTavloSvcCall is told which call this is and returns what the lambda returns, here the
        // person with its account list.
        const ZqPerson person = RunTavloSvcCall(TavloSvcCaller::Login, [&] {
            return MakeProxy(user, password)->ZqAccountList();
        });
        TakeAccount(person);
    });
}

bool TfrmRegister::RegisterAccount()
{
    const std::string email = Text(eRegEmail);
    const std::string first = Text(eRegFirstName);
    const std::string last = Text(eRegLastName);
    const std::string password = Text(eRegPassword);
    const std::string hint = Text(eRegPasswordHint);
    const bool done = RunRequest([&] {
        const ZqPerson person = RunTavloSvcCall(TavloSvcCaller::SignUp, [&] {
            // Sign-up and the two mail requests make a proxy with empty credentials.
            return MakeProxy("", "")->ZqRegisterTavloUser(email, first, last, password, hint);
        });
        TakeAccount(person);
    });
    // The success box appears after RunRequest has restored the window.
    if (done)
        ShowInformation("Your registration information has been recorded.\r\n\r\nA confirmation "
                        "e-mail has been sent to your email address.\r\nYou must follow the "
                        "directions in that email in order to\r\nbegin using TAVLo.  We hope you "
                        "enjoy using this application.");
    return done;
}

bool TfrmRegister::RequestPasswordHint()
{
    const std::string address = Text(eSendHintEmailAddress);
    const bool done = RunRequest([&] {
        // The call's result is not used; success means only that nothing was thrown.
        RunTavloSvcCall(TavloSvcCaller::PasswordHint,
                        [&] { MakeProxy("", "")->ZqSendPasswordHint(address); });
    });
    if (done)
        ShowInformation("Your hint has been e-mailed to " + address);
    return done;
}

bool TfrmRegister::RequestConfirmationEmail()
{
    const std::string address = Text(eResendEmail);
    const bool done = RunRequest([&] {
        RunTavloSvcCall(TavloSvcCaller::ConfirmationResend,
                        [&] { MakeProxy("", "")->ZqResendConfirmationEmail(address); });
    });
    if (done)
        ShowInformation("Your confirmation has been e-mailed to " + address);
    return done;
}
