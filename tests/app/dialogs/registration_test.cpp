// The account window: sign-up checks, the four requests, their failures and the result fields.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "app/dialogs/registration.h"
#include "tests/app/dialogs/dialogs_fakes.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/qt_app.h"

namespace {

// Turns the UTF-16 text the prompter recorded into UTF-8 through QString, so it can be compared
// with the narrow literals in the case tables.
std::string Utf8(const std::u16string &text)
{
    return QString::fromStdU16String(text).toStdString();
}

// The person every fake service call returns. Its password differs from every typed one, so tests
// can tell which password the form kept. Its two sub-accounts let tests see that the result takes
// the first entry (ann-main, 41) and not the second.
ZqPerson SamplePerson()
{
    ZqPerson p;
    p.PersonId = "ann@example.com";
    p.Password = "server-secret";
    p.FirstName = "Ann";
    p.LastName = "Lee";
    // Checked as the form's QuestionLimit after a successful sign-up.
    p.TavloQuestionLimit = 25;
    ZqSubAccount first;
    first.SubAccountId = "ann-main";
    first.SAIdent = 41;
    ZqSubAccount second;
    second.SubAccountId = "ann-other";
    second.SAIdent = 42;
    p.SubAccountList = {first, second};
    return p;
}

// Each test gets a new form built from stored settings and the fake service's factory, and it is
// shown before the test starts. Link openings are recorded in opened rather than sent anywhere.
// The tests read prompter.calls for the message boxes the form showed and service.calls and
// service.proxies for what reached the service.
class RegisterTest : public ::testing::Test {
protected:
    RegisterTest()
    {
        // A Qt application must exist before any widget is built, so this runs before the form is
        // created.
        TestApplication();
        // Set before any request, so every call the form makes returns this person.
        service.person = SamplePerson();
        TavloSvcSettings settings;
        // The stored credentials differ from every address and password the tests type, so a test
        // can tell which pair the service received.
        settings.Account.Email = "stored@example.com";
        settings.Account.Password = "stored-pw";
        form = std::make_unique<TfrmRegister>(settings, nullptr, service.Factory());
        // Captures this, so a recorded target lands in the fixture's vector for the current test.
        form->OpenLink = [this](const std::string &target) { opened.push_back(target); };
        // Shown so that focusWidget() and isVisible() report real state.
        form->show();
    }

    // Switches to the sign-up page and fills every box. The hint is always "my cat", which shows
    // up as the last field of the recorded registration call. terms defaults to agreed, so only
    // rows that test the terms box turn it off.
    void FillSignUp(const std::string &first, const std::string &last, const std::string &email,
                    const std::string &password, const std::string &confirm, bool terms = true)
    {
        form->SetPageIndex(rpRegister);
        form->eRegFirstName->setText(QString::fromStdString(first));
        form->eRegLastName->setText(QString::fromStdString(last));
        form->eRegEmail->setText(QString::fromStdString(email));
        form->eRegPassword->setText(QString::fromStdString(password));
        form->eRegConfirmPassword->setText(QString::fromStdString(confirm));
        form->eRegPasswordHint->setText("my cat");
        form->cbReadTerms->setChecked(terms);
    }

    FakePrompter prompter;
    FakeTavloService service;
    std::unique_ptr<TfrmRegister> form;
    std::vector<std::string> opened;
};

// One row per failing sign-up check. focus is the objectName of the widget expected to hold the
// keyboard after the message, and passwordsCleared says whether both password boxes end empty.
struct SignUpCase {
    const char *what;
    bool terms;
    const char *first, *last, *email, *password, *confirm;
    const char *message;
    const char *focus;
    bool passwordsCleared;
};

// Each row breaks the earliest check it reaches. For example, "both names blank" also has the
// invalid address "bad" and empty passwords, yet only the name message appears, so the checks stop
// at the first failure.
TEST_F(RegisterTest, SignUpChecksStopAtFirstFailureWithoutCallingService)
{
    const SignUpCase cases[] = {
        {"terms not agreed", false, "Ann", "Lee", "ann@example.com", "pw", "pw",
         "You must agree to the terms of service", "cbReadTerms", false},
        {"both names blank", true, "  ", "", "bad", "", "",
         "You must complete both the First and Last name fields", "eRegFirstName", false},
        {"last name blank", true, "Ann", " ", "ann@example.com", "pw", "pw",
         "You must complete both the First and Last name fields", "eRegFirstName", false},
        {"invalid address", true, "Ann", "Lee", "ann@", "pw", "pw",
         "You have not entered a valid e-mail address", "eRegEmail", false},
        {"password only blanks", true, "Ann", "Lee", "ann@example.com", "   ", "   ",
         "You must enter a password and confirm it in order to register", "eRegPassword", false},
        {"confirmation differs in case", true, "Ann", "Lee", "ann@example.com", "Secret",
         "secret", "Your password must be the same as your confirmation password", "eRegPassword",
         true},
    };
    for (const SignUpCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per row, so a size of 1 means exactly one message for this row alone.
        prompter.calls.clear();
        FillSignUp(c.first, c.last, c.email, c.password, c.confirm, c.terms);
        form->btnOKClick();
        ASSERT_EQ(prompter.calls.size(), 1u);
        EXPECT_EQ(Utf8(prompter.calls[0].text), c.message);
        EXPECT_EQ(prompter.calls[0].caption, u"Error");
        ASSERT_NE(form->focusWidget(), nullptr);
        EXPECT_EQ(form->focusWidget()->objectName().toStdString(), c.focus);
        // Only the mismatch row empties the boxes. "Secret" against "secret" counts as a mismatch,
        // so the comparison is case-sensitive, and both boxes end as "".
        EXPECT_EQ(form->eRegPassword->text().toStdString(), c.passwordsCleared ? "" : c.password);
        EXPECT_EQ(form->eRegConfirmPassword->text().toStdString(),
                  c.passwordsCleared ? "" : c.confirm);
        // A refused sign-up leaves OK usable and the dialog without a result, so the user can
        // correct the form and try again.
        EXPECT_TRUE(form->btnOK->isEnabled());
        EXPECT_EQ(form->result(), 0);
    }
    // Checked once after all rows: no check failure reached the service.
    EXPECT_TRUE(service.calls.empty());
}

// The form sends the boxes as typed: " Ann", "Lee " and "  pw" reach the call unchanged, in the
// order address, first name, last name, password, hint.
TEST_F(RegisterTest, SignUpSendsTypedTextsUntrimmedAndTakesTheAccount)
{
    FillSignUp(" Ann", "Lee ", "ann@example.com", "  pw", "  pw");
    form->btnOKClick();

    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0], "ZqRegisterTavloUser|ann@example.com| Ann|Lee |  pw|my cat");
    // The stored account goes into the header, not the new one.
    ASSERT_EQ(service.proxies.size(), 1u);
    // An empty user name in the proxy shows that the typed sign-up address was not used as the
    // login.
    EXPECT_EQ(service.proxies[0].user, "");
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"Information");
    EXPECT_NE(Utf8(prompter.calls[0].text).find("Your registration information has been recorded."),
              std::string::npos);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // The result comes from the person the service returned: the password is "server-secret", not
    // the typed "  pw", and the sub-account is the list's first entry.
    EXPECT_EQ(form->Account.Email, "ann@example.com");
    EXPECT_EQ(form->Account.Password, "server-secret");
    EXPECT_EQ(form->Account.SubAccount, "ann-main");
    EXPECT_EQ(form->Account.SubAccountIdent, 41);
    EXPECT_EQ(form->QuestionLimit, 25);
}

// A login proxy carries the typed address and password. After success the account takes the
// returned password and names, and the form shows no message.
TEST_F(RegisterTest, LoginUsesTypedCredentialsAndKeepsTheReturnedPassword)
{
    form->SetPageIndex(rpLogin);
    form->eLoginEmail->setText("ann@example.com");
    form->eLoginPassword->setText("typed-pw");
    form->btnOKClick();

    ASSERT_EQ(service.proxies.size(), 1u);
    EXPECT_EQ(service.proxies[0].user, "ann@example.com");
    EXPECT_EQ(service.proxies[0].password, "typed-pw");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->Account.Password, "server-secret");
    EXPECT_EQ(form->Account.FirstName, "Ann");
    EXPECT_EQ(form->Account.LastName, "Lee");
    EXPECT_TRUE(prompter.calls.empty());
    // The progress bar and Stop button are hidden again once the request has returned.
    EXPECT_TRUE(form->pbMain->isHidden());
    EXPECT_TRUE(form->btnStop->isHidden());
}

// A returned person with no sub-accounts empties the sub-account fields rather than leaving the
// values set before the login.
TEST_F(RegisterTest, LoginToAccountWithoutSubAccountClearsThePresetSubAccount)
{
    service.person.SubAccountList.clear();
    form->Account.SubAccount = "old-account";
    form->Account.SubAccountIdent = 7;
    form->SetPageIndex(rpLogin);
    form->btnOKClick();

    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->Account.SubAccount, "");
    EXPECT_EQ(form->Account.SubAccountIdent, 0);
}

// fault chooses the exception the fake throws: ERemotableException when true, ESOAPHTTPException
// when false.
struct FailureCase {
    int page;
    bool fault;
    const char *text;
};

// Covers all four pages with both kinds of failure. Each message is a page-specific sentence, a
// blank line made by \r\n\r\n, then the exception's own text.
TEST_F(RegisterTest, FailuresShowTheirTextAndLeaveThePageAsTyped)
{
    const FailureCase cases[] = {
        {rpLogin, true, "Login failed. The following information was returned:\r\n\r\nboom"},
        {rpLogin, false,
         "A network connection is required to verify tavlo login information.\r\n\r\nboom"},
        {rpRegister, true,
         "Registration failed. The following information was returned:\r\n\r\nboom"},
        {rpRegister, false, "A network connection is required to register to use tavlo.\r\n\r\nboom"},
        {rpSendHint, true, "Request password Hint failed:\r\n\r\nboom"},
        {rpSendHint, false,
         "A network connection is required to request a tavlo password hint.\r\n\r\nboom"},
        {rpResendConfirmationEmail, true, "Request confirmation message failed:\r\n\r\nboom"},
        {rpResendConfirmationEmail, false,
         "A network connection is required to request a tavlo confirmation message.\r\n\r\nboom"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        prompter.calls.clear();
        // Captures fault by value, because the stored function outlives the loop variable c.
        service.failure = [fault = c.fault] {
            if (fault)
                throw ERemotableException("boom");
            throw ESOAPHTTPException("boom");
        };
        // Every page gets valid input, including the hint address, so the checks pass and the
        // request is made whichever page c.page selects.
        FillSignUp("Ann", "Lee", "ann@example.com", "pw", "pw");
        form->eSendHintEmailAddress->setText("ann@example.com");
        form->SetPageIndex(c.page);
        form->btnOKClick();

        ASSERT_EQ(prompter.calls.size(), 1u);
        EXPECT_EQ(Utf8(prompter.calls[0].text), c.text);
        // After a failure the form stays on the same page with its input kept, both buttons usable
        // again and no account taken.
        EXPECT_EQ(form->PageIndex(), c.page);
        EXPECT_EQ(form->result(), 0);
        EXPECT_TRUE(form->btnOK->isEnabled());
        EXPECT_TRUE(form->btnCancel->isEnabled());
        EXPECT_EQ(form->eRegPassword->text(), "pw");
        EXPECT_TRUE(form->Account.Email.empty());
    }
}

// Any other exception type is shown with only its own text. The form then leaves the busy state
// and stays open.
TEST_F(RegisterTest, UnexpectedErrorIsShownAndOkEnabledAgain)
{
    service.failure = [] { throw ESOAPResponseError("Unreadable reply"); };
    form->SetPageIndex(rpLogin);
    form->btnOKClick();

    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(Utf8(prompter.calls[0].text), "Unreadable reply");
    EXPECT_TRUE(form->btnOK->isEnabled());
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->isVisible());
}

// The hint link opens its page with an empty address box. The confirmation link copies the login
// address into its box. After each successful request the form returns to the login page without
// closing, and the login address stays as typed.
TEST_F(RegisterTest, HintAndConfirmationReturnToLoginPage)
{
    form->eLoginEmail->setText("typed@example.com");

    form->lblSendHintClick();
    EXPECT_EQ(form->PageIndex(), rpSendHint);
    EXPECT_EQ(form->eSendHintEmailAddress->text(), "");
    form->eSendHintEmailAddress->setText("ann@example.com");
    form->btnOKClick();
    EXPECT_EQ(form->PageIndex(), rpLogin);

    form->lblSendConfirmationClick();
    EXPECT_EQ(form->PageIndex(), rpResendConfirmationEmail);
    EXPECT_EQ(form->eResendEmail->text(), "typed@example.com");
    form->btnOKClick();
    EXPECT_EQ(form->PageIndex(), rpLogin);

    EXPECT_EQ(service.calls, (std::vector<std::string>{"ZqSendPasswordHint|ann@example.com",
                                                       "ZqResendConfirmationEmail|typed@example.com"}));
    ASSERT_EQ(prompter.calls.size(), 2u);
    EXPECT_EQ(Utf8(prompter.calls[0].text), "Your hint has been e-mailed to ann@example.com");
    EXPECT_EQ(Utf8(prompter.calls[1].text),
              "Your confirmation has been e-mailed to typed@example.com");
    EXPECT_EQ(form->eLoginEmail->text(), "typed@example.com");
    EXPECT_EQ(form->result(), 0);
}

// The copy happens even when the login box is empty, so an older address in the confirmation box
// is replaced by "".
TEST_F(RegisterTest, ConfirmationLinkCopiesAnEmptyLoginAddressToo)
{
    form->eResendEmail->setText("old@example.com");
    form->lblSendConfirmationClick();
    EXPECT_EQ(form->eResendEmail->text(), "");
}

// duringCall runs while the login request is in flight. The form is busy with Cancel disabled, and
// reject() at that point changes nothing, so the dialog still ends Accepted with the returned
// account.
TEST_F(RegisterTest, CancelDuringRequestIsRefusedUntilTheRequestReturns)
{
    service.duringCall = [this] {
        EXPECT_TRUE(form->Busy());
        EXPECT_FALSE(form->btnCancel->isEnabled());
        form->reject();
    };
    form->SetPageIndex(rpLogin);
    form->btnOKClick();

    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->Account.Email, "ann@example.com");
}

// Cancel makes no service call and leaves every preset result field as it was.
TEST_F(RegisterTest, CancelKeepsPresetResults)
{
    form->Account.SubAccount = "preset";
    form->Account.SubAccountIdent = 3;
    form->QuestionLimit = 9;
    form->btnCancel->click();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(form->Account.SubAccount, "preset");
    EXPECT_EQ(form->Account.SubAccountIdent, 3);
    EXPECT_EQ(form->QuestionLimit, 9);
    EXPECT_TRUE(form->Account.Email.empty());
    EXPECT_TRUE(service.calls.empty());
}

// Each navigation link switches the page and puts the keyboard in its first box. The terms link
// passes the terms page to OpenLink.
TEST_F(RegisterTest, NavigationLinksSwitchPagesAndTermsOpenTheSite)
{
    form->lblRegisterClick();
    EXPECT_EQ(form->PageIndex(), rpRegister);
    EXPECT_EQ(form->focusWidget(), form->eRegFirstName);
    form->lblLoginClick();
    EXPECT_EQ(form->PageIndex(), rpLogin);
    EXPECT_EQ(form->focusWidget(), form->eLoginEmail);

    form->lblTermsOfServiceClick();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("/termsofservice.aspx"), std::string::npos);
}

// The message streamed after the check names the failing box.
TEST_F(RegisterTest, PasswordBoxesAreMasked)
{
    for (QLineEdit *box : {form->eLoginPassword, form->eRegPassword, form->eRegConfirmPassword})
        EXPECT_EQ(box->echoMode(), QLineEdit::Password) << box->objectName().toStdString();
}

} // namespace
