// The Options window and the SMTP settings dialog.

#include <gtest/gtest.h>
#include <QAccessible>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest/QTest>

#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/options.h"
#include "app/dialogs/registration.h"
#include "app/dialogs/smtp_props.h"
#include "engine/settings/main_settings.h"
#include "foundation/exceptions.h"
#include "platform/settings.h"
#include "tests/app/dialogs/dialogs_fakes.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/accessibility_checks.h"
#include "tests/support/qt_app.h"

namespace {

// An add-in whose registration state lives in a flag; registration may be made to fail.
class FakeAddIn : public IOutlookAddInControl {
public:
    bool IsOutlookInstalled() const override { return outlookInstalled; }
    bool IsAddInRegistered() const override { return registered; }
    // The request is recorded before the failure check, so a failed call still shows in
    // `requests`, and `registered` stays unchanged when it throws.
    void RegisterAddIn(bool doRegister) override
    {
        requests.push_back(doRegister);
        if (fail)
            throw Exception("Could not load libtavloOutlookAddIn.so");
        registered = doRegister;
    }
    // Defaults: Outlook present, add-in not registered, registration succeeds.
    bool outlookInstalled = true;
    bool registered = false;
    bool fail = false;
    std::vector<bool> requests;
};

// Each test gets TfrmOptions over an in-memory settings store and the fake add-in; the Account
// link's factory builds TfrmRegister dialogs whose service proxies come from `service`, so log-ins
// land in the fake.
class OptionsTest : public ::testing::Test {
protected:
    OptionsTest()
    {
        TestApplication();
        // The factory is given the parent and builds a new TfrmRegister each time, with default
        // service settings.
        form = std::make_unique<TfrmOptions>(settings, addIn, [this](QWidget *parent) {
            TavloSvcSettings s;
            return std::make_unique<TfrmRegister>(s, nullptr, service.Factory(), parent);
        });
    }

    FakePrompter prompter;
    // `form` is declared last and so is destroyed first, while the settings, add-in and service it
    // refers to still exist; storing its placement on destruction relies on this.
    MemorySettingsStore settings;
    FakeAddIn addIn;
    FakeTavloService service;
    std::unique_ptr<TfrmOptions> form;
};

// Showing the form returns it to the first tab, even after a jump to tab 3, and joins first and
// last name with a space, shown as plain text so the markup appears literally.
TEST_F(OptionsTest, OpensOnAccountTabWithAccountShown)
{
    form->Account.Email = "ann@example.com";
    form->Account.FirstName = "<b>Ann";
    form->Account.LastName = "Lee";
    form->pcOptions->setCurrentIndex(3);
    form->show();
    EXPECT_EQ(form->pcOptions->currentIndex(), 0);
    EXPECT_EQ(form->lblEmail->text(), "ann@example.com");
    EXPECT_EQ(form->lblName->text(), "<b>Ann Lee");
    EXPECT_EQ(form->lblName->textFormat(), Qt::PlainText);
}

// BCC can be set only while sending individually is off, before showing and after each click.
TEST_F(OptionsTest, BccFollowsSendIndividually)
{
    form->cbSendIndividually->setChecked(true);
    form->show();
    EXPECT_FALSE(form->cbSendAsBCC->isEnabled());
    form->cbSendIndividually->click();
    EXPECT_TRUE(form->cbSendAsBCC->isEnabled());
    form->cbSendIndividually->click();
    EXPECT_FALSE(form->cbSendAsBCC->isEnabled());
}

// Without Outlook the add-in can still be added and removed; each click sends one request, flips
// the status label and button text, and shows no prompt on success.
TEST_F(OptionsTest, AddInButtonAlternatesWithRegistryState)
{
    addIn.outlookInstalled = false;
    form->show();
    EXPECT_EQ(form->lblMSOutlookStatus->text(), "not installed.");
    EXPECT_EQ(form->lbltavlostatus->text(), "not added into Outlook");
    EXPECT_EQ(form->btnAddtavlo->text(), "Add tavlo into &Outlook");

    form->btnAddtavlo->click();
    EXPECT_TRUE(addIn.registered);
    EXPECT_EQ(form->lbltavlostatus->text(), "currently added into Outlook");
    EXPECT_EQ(form->btnAddtavlo->text(), "Remove tavlo from &Outlook");

    form->btnAddtavlo->click();
    EXPECT_FALSE(addIn.registered);
    EXPECT_EQ(form->btnAddtavlo->text(), "Add tavlo into &Outlook");
    EXPECT_EQ(addIn.requests, (std::vector<bool>{true, false}));
    EXPECT_TRUE(prompter.calls.empty());
}

// A failed registration shows the exception's text under the caption Error, and the status label
// keeps its earlier text.
TEST_F(OptionsTest, FailedRegistrationShowsErrorAndKeepsLabels)
{
    form->show();
    addIn.fail = true;
    addIn.registered = true; // what the labels would wrongly show if refreshed
    form->btnAddtavlo->click();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"Error");
    EXPECT_EQ(prompter.calls[0].text, u"Could not load libtavloOutlookAddIn.so");
    EXPECT_EQ(form->lbltavlostatus->text(), "not added into Outlook");
}

TEST_F(OptionsTest, SmtpDialogRoundTripsAndMendsValues)
{
    // Each case gives the stored SSL mode, the radio expected checked on opening, the port typed,
    // and the SSL mode and port expected after OK.
    struct Case {
        int sslMode;
        const char *checked; // radio checked on opening, or ""
        const char *portTyped;
        int sslAfterOk;
        int portAfterOk;
    };
    // E.g. mode 5 checks no radio, so checkedOnOpen ends as ""; after OK the mode is 2, and 70000
    // is above 65535, so the port falls back to 25.
    const Case cases[] = {
        {0, "rbNone", "587", 0, 587},
        {1, "rbTLS", "abc", 1, 25},
        {2, "rbSSL", "", 2, 25},
        {5, "", "70000", 2, 25},
        {0, "rbNone", "0", 0, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sslMode);
        form->Smtp.SslMode = static_cast<TSmtpSslMode>(c.sslMode);
        // Port, server and log-in are set again on each run, so the dialog always opens with 2525
        // and nothing typed in an earlier run carries over.
        form->Smtp.Port = 2525;
        form->Smtp.Server = "mail.example.com";
        form->Smtp.AuthRequired = true;
        form->Smtp.Password = "smtp-pw";
        // "?" survives only if the answer never ran, so the later check fails visibly instead of
        // passing on a default.
        std::string checkedOnOpen = "?";
        // The answer must be armed before btnSMTPClick, which blocks in the dialog's event loop;
        // the zero timer fires inside that loop.
        WhenModalShown([&](QWidget *modal) {
            auto *dialog = qobject_cast<TfrmSMTPProps *>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->eSMTPServer->text(), "mail.example.com");
            EXPECT_EQ(dialog->eSMTPPort->text(), "2525");
            EXPECT_TRUE(dialog->cbAuthentication->isChecked());
            EXPECT_EQ(dialog->eSMTPPassword->echoMode(), QLineEdit::Password);
            checkedOnOpen = "";
            for (QRadioButton *rb : {dialog->rbNone, dialog->rbTLS, dialog->rbSSL})
                if (rb->isChecked())
                    checkedOnOpen = rb->objectName().toStdString();
            dialog->eSMTPPort->setText(c.portTyped);
            dialog->eSMTPServer->setText("smtp.example.org");
            dialog->btnOK->click();
        });
        form->btnSMTPClick();
        EXPECT_EQ(checkedOnOpen, c.checked);
        EXPECT_EQ(form->Smtp.SslMode, c.sslAfterOk);
        EXPECT_EQ(form->Smtp.Port, c.portAfterOk);
        EXPECT_EQ(form->Smtp.Server, "smtp.example.org");
        // The password, untouched in the dialog, must survive the round trip.
        EXPECT_EQ(form->Smtp.Password, "smtp-pw");
    }
}

// Cancel discards typed changes and leaves even the out-of-range SSL mode 5 as it was.
TEST_F(OptionsTest, SmtpDialogCancelChangesNothing)
{
    form->Smtp.Server = "mail.example.com";
    form->Smtp.SslMode = static_cast<TSmtpSslMode>(5);
    WhenModalShown([](QWidget *modal) {
        auto *dialog = qobject_cast<TfrmSMTPProps *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->eSMTPServer->setText("other");
        dialog->btnCancel->click();
    });
    form->btnSMTPClick();
    EXPECT_EQ(form->Smtp.Server, "mail.example.com");
    EXPECT_EQ(form->Smtp.SslMode, 5);
}

// The log-in proxy is made with the current e-mail and password, and after OK the account,
// question limit and name label take the service's answer.
TEST_F(OptionsTest, AccountLinkLogsInWithCurrentAccountAndTakesResults)
{
    service.person.PersonId = "new@example.com";
    service.person.Password = "new-pw";
    service.person.FirstName = "New";
    service.person.LastName = "Person";
    service.person.TavloQuestionLimit = 40;
    // The first sub-account supplies both the sub-account name and its ident.
    service.person.SubAccountList.push_back(ZqSubAccount{});
    service.person.SubAccountList.back().SubAccountId = "new-sub";
    service.person.SubAccountList.back().SAIdent = 8;
    form->Account.Email = "old@example.com";
    form->Account.Password = "old-pw";
    form->show();

    // The dialog must open on its log-in page; OK then calls the fake, which answers with
    // `service.person`.
    WhenModalShown([](QWidget *modal) {
        auto *dialog = qobject_cast<TfrmRegister *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->PageIndex(), rpLogin);
        dialog->btnOK->click();
    });
    form->lblRegistrationClick();

    ASSERT_EQ(service.proxies.size(), 1u);
    EXPECT_EQ(service.proxies[0].user, "old@example.com");
    EXPECT_EQ(service.proxies[0].password, "old-pw");
    EXPECT_EQ(form->Account.Email, "new@example.com");
    EXPECT_EQ(form->Account.Password, "new-pw");
    EXPECT_EQ(form->Account.SubAccount, "new-sub");
    EXPECT_EQ(form->Account.SubAccountIdent, 8);
    EXPECT_EQ(form->QuestionLimit, 40);
    EXPECT_EQ(form->lblName->text(), "New Person");
}

// Rejecting at once makes no service call and keeps the account as it was.
TEST_F(OptionsTest, AccountLinkCancelKeepsAccount)
{
    form->Account.Email = "old@example.com";
    form->Account.SubAccount = "old-sub";
    WhenModalShown([](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
    form->lblRegistrationClick();
    EXPECT_EQ(form->Account.Email, "old@example.com");
    EXPECT_EQ(form->Account.SubAccount, "old-sub");
    EXPECT_TRUE(service.calls.empty());
}

TEST_F(OptionsTest, PlacementIsStoredWhenTheWindowGoes)
{
    // Destroying the form writes its placement; the Top value under the Options key shows it was
    // stored.
    form.reset();
    EXPECT_TRUE(settings.ValueExists("\\Software\\Talquist\\tavlo\\Options", "Top"));
}

// A private CA's file is chosen in the SMTP settings, browsing from the one already there.
TEST_F(OptionsTest, SmtpDialogTakesTheChosenCaFile)
{
    // The dialog's file chooser is replaced, so the test sees where browsing starts and picks the
    // file without a window.
    form->Smtp.CaFile = "/etc/old-ca.pem";
    QString browsedFrom;
    WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<TfrmSMTPProps *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->eSMTPCaFile->text(), "/etc/old-ca.pem");
        dialog->chooseFile = [&](QWidget *, const QString &, const QString &start, const QString &) {
            browsedFrom = start;
            return QString("/home/ann/company-ca.pem");
        };
        dialog->btnBrowseCaFile->click();
        dialog->btnOK->click();
    });
    form->btnSMTPClick();
    EXPECT_EQ(browsedFrom, "/etc/old-ca.pem");
    EXPECT_EQ(form->Smtp.CaFile, "/home/ann/company-ca.pem");
}

TEST_F(OptionsTest, MailSessionChoicesNameWhatTheyDoAndNeedSendmail)
{
    // The Options form's own mail-session labels must not name the Windows programs either.
    for (QRadioButton *rb : {form->rbOutlook, form->rbMAPI}) {
        EXPECT_EQ(rb->text().indexOf("Outlook"), -1) << rb->text().toStdString();
        EXPECT_EQ(rb->text().indexOf("MAPI"), -1) << rb->text().toStdString();
    }
    form->rbMAPI->setChecked(true);
    // Without sendmail rbOutlook turns off and gains a note naming the missing program; making it
    // available again removes the note.
    form->SetMailSessionAvailable(false);
    EXPECT_FALSE(form->rbOutlook->isEnabled());
    EXPECT_TRUE(form->rbMAPI->isEnabled());  // the stored choice stays selectable as it is
    EXPECT_NE(form->rbOutlook->text().indexOf("not installed: /usr/sbin/sendmail"), -1);
    form->SetMailSessionAvailable(true);
    EXPECT_TRUE(form->rbOutlook->isEnabled());
    EXPECT_EQ(form->rbOutlook->text().indexOf("not installed"), -1);
}

// With the proxy boxes empty the environment's proxy is used; the note under the boxes names the
// variables read, since a desktop's proxy dialog that does not set them has no effect, and must
// not promise a direct connection.
TEST_F(OptionsTest, ProxyNoteNamesTheEnvironmentVariablesEmptyBoxesMean)
{
    form->show();
    QString note;
    // The note is found by its opening words; if no label matches, `note` stays empty and every
    // contains check below fails.
    for (QLabel *label : form->findChildren<QLabel *>()) {
        if (label->text().startsWith("Leave these boxes empty"))
            note = label->text();
    }
    for (const char *variable : {"http_proxy", "https_proxy", "no_proxy"})
        EXPECT_TRUE(note.contains(variable)) << note.toStdString();
    EXPECT_FALSE(note.contains("desktop's proxy settings")) << note.toStdString();
    EXPECT_TRUE(note.contains("a direct connection when there are none")) << note.toStdString();
    EXPECT_FALSE(note.contains("empty to connect directly")) << note.toStdString();
}

// Every control of every tab has a name, and so has every control of the SMTP settings.
TEST_F(OptionsTest, EveryControlHasAName)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto *tabs = form->findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    // Each tab is made current in turn and checked on its own.
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        EXPECT_EQ(UnnamedControls(form.get()), QStringList()) << tabs->tabText(i).toStdString();
    }
    TfrmSMTPProps smtp;
    smtp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&smtp));
    // Authentication is turned on so the account boxes are enabled when the SMTP dialog is
    // checked.
    smtp.cbAuthentication->setChecked(true);
    EXPECT_EQ(UnnamedControls(&smtp), QStringList());
}

// The proxy details go into their boxes and come back whole; what the boxes do not show (the
// separate port) stays as it was.
TEST_F(OptionsTest, ProxyDetailsGoInAndComeBack)
{
    ProxyDetails shown;
    shown.Server.host = "proxy.example.com:3128";
    shown.Server.user = "bob";
    // A password with a multi-byte UTF-8 sequence, which must come back byte for byte.
    shown.Server.password = "pr\xC3\xB6xy";
    shown.Agent = "Mozilla/5.0";
    form->FillProxy(shown);
    EXPECT_EQ(form->findChild<QLineEdit *>("eProxyAddress")->text(), "proxy.example.com:3128");

    // `taken` starts with only port 8080; TakeProxy fills what the boxes show and leaves the port,
    // so the result equals `shown` with that port.
    ProxyDetails taken;
    taken.Server.port = 8080;
    form->TakeProxy(taken);
    ProxyDetails expected = shown;
    expected.Server.port = 8080;
    EXPECT_EQ(taken, expected);

    // A value typed into a box is what the next TakeProxy returns.
    form->findChild<QLineEdit *>("eProxyUserName")->setText("carol");
    form->TakeProxy(taken);
    EXPECT_EQ(taken.Server.user, "carol");
}

// The browser string is no secret: it is shown and read out as typed; the proxy's password stays
// masked.
TEST_F(OptionsTest, AgentStringIsShownAsTyped)
{
    form->show();
    form->eProxyAgent->setText("Mozilla/5.0");
    QAccessibleInterface *agent = QAccessible::queryAccessibleInterface(form->eProxyAgent);
    ASSERT_NE(agent, nullptr);
    // The agent box is a plain edit whose value a screen reader can read, unlike the masked proxy
    // password.
    EXPECT_EQ(form->eProxyAgent->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(agent->state().passwordEdit);
    EXPECT_EQ(agent->text(QAccessible::Value), "Mozilla/5.0");
    const auto *password = form->findChild<QLineEdit *>("eProxyPassword");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

// The log-in looks as usable as it is: off without authentication (no typing reaches it, and a
// screen reader hears it unavailable), on with it.
TEST(SmtpPropsTest, AuthenticationSwitchesTheLogInOnAndOff)
{
    TestApplication();
    TfrmSMTPProps dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Authentication goes off, on, off; each time the four log-in controls must match it, the
    // box's disabled state must reach accessibility, and typing must land only while it is on.
    for (const bool auth : {false, true, false}) {
        if (dialog.cbAuthentication->isChecked() != auth)
            dialog.cbAuthentication->click();
        for (QWidget *w : std::initializer_list<QWidget *>{dialog.lblSMTPAccountName, dialog.lblSMTPPassword,
                                                           dialog.eSMTPAccountName, dialog.eSMTPPassword})
            EXPECT_EQ(w->isEnabled(), auth) << w->objectName().toStdString() << " auth " << auth;
        QAccessibleInterface *box = QAccessible::queryAccessibleInterface(dialog.eSMTPAccountName);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(bool(box->state().disabled), !auth);
        // The box is cleared each pass so the typed text is judged alone.
        dialog.eSMTPAccountName->clear();
        QTest::keyClicks(dialog.eSMTPAccountName, "jane");
        EXPECT_EQ(dialog.eSMTPAccountName->text(), auth ? "jane" : "");
    }
}

TEST(SmtpPortTest, OnlyUsablePortNumbersAreKept)
{
    // Only whole numbers from 1 to 65535 written with nothing else are kept; empty, letters, zero,
    // a sign, a leading space or a value past 65535 all give 25, e.g. "65536" and " 587" both give
    // 25.
    const std::pair<const char *, int> cases[] = {
        {"25", 25},  {"587", 587}, {"65535", 65535}, {"1", 1},      {"", 25},     {"abc", 25},
        {"0", 25},   {"65536", 25}, {"-1", 25},      {" 587", 25},  {"123456", 25},
    };
    for (const auto &[text, port] : cases)
        EXPECT_EQ(SmtpPortFromText(text), port) << text;
}

} // namespace
