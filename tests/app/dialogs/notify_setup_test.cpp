// The notification set-up wizard: page flow, buttons and help links.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <tuple>

#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/notify_setup.h"
#include "tests/support/accessibility_checks.h"
#include "tests/support/qt_app.h"

namespace {

class NotifySetupTest : public ::testing::Test {
protected:
    NotifySetupTest()
    {
        // Replaces the wizard's link opener with a recorder, so no browser starts and each test
        // reads the targets from `opened`.
        wizard.OpenLink = [this](const std::string &target) { opened.push_back(target); };
        // Records each page asked for and answers with a path under /usr/share/tavlo/help only
        // while `delivered` is true; otherwise it returns an empty string, which the wizard takes
        // as no installed help, so it falls back to the web address.
        wizard.FindHelpPage = [this](const std::string &page) {
            asked.push_back(page);
            return delivered ? "/usr/share/tavlo/help/" + page : std::string();
        };
        wizard.show();
    }

    // Members are initialised in declaration order, so this line must stay above `wizard` for the
    // application to exist when the wizard is built.
    QApplication &app = TestApplication(); // before any widget
    TfrmNotifySetup wizard;
    std::vector<std::string> opened;
    std::vector<std::string> asked;
    bool delivered = false;  // whether the help pages are installed
};

// The first page starts with Back and Next off, and a direct btnNextClick, as a Return on the
// default button would make, must not move on until a transport is chosen.
TEST_F(NotifySetupTest, NextNeedsATransportChoice)
{
    EXPECT_EQ(wizard.PageName(), "FirstPage");
    EXPECT_FALSE(wizard.btnBack->isEnabled());
    EXPECT_FALSE(wizard.btnNext->isEnabled());
    EXPECT_EQ(wizard.btnClose->text(), "Close");
    wizard.btnNextClick(); // a default-button press without a choice
    EXPECT_EQ(wizard.PageName(), "FirstPage");

    // Any transport choice turns Next on.
    wizard.rbMapi->click();
    EXPECT_TRUE(wizard.btnNext->isEnabled());
}

// The set-up goes to its end with Return alone: each page gets the focus, and on the last one
// Finish is the default button and has the focus.
TEST_F(NotifySetupTest, ReturnGoesToTheEndAndFinishes)
{
    // Key clicks go to the focus widget, so the window must be active before focus can be
    // asserted.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    // Two runs: the manual choice, where only focus inside the wizard is required (nullptr), and
    // SMTP, where the server box must take the focus.
    for (const auto &[choice, page, focused] :
         {std::tuple<QRadioButton *, const char *, QWidget *>{wizard.rbManually, "NoNotifications", nullptr},
          std::tuple<QRadioButton *, const char *, QWidget *>{wizard.rbSMTP, "SMTP", wizard.eSMTPServer}}) {
        // Two Back presses bring the second run home from the Finish page the first run left; on
        // the first run the wizard is already on FirstPage and must stay there, which the assert
        // checks.
        wizard.btnBackClick();
        wizard.btnBackClick();
        ASSERT_EQ(wizard.PageName(), "FirstPage");
        choice->setFocus();
        // Space on the focused radio checks it as a user would, and that also turns Next on.
        QTest::keyClick(choice, Qt::Key_Space);
        ASSERT_TRUE(choice->isChecked());
        // Return sent to the focused radio reaches the default button, Next here.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(wizard.PageName(), page);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        if (focused) {
            EXPECT_EQ(QApplication::focusWidget(), focused) << QApplication::focusWidget()->objectName().toStdString();
        }
        EXPECT_TRUE(wizard.isAncestorOf(QApplication::focusWidget()));
        // A second Return, sent from the control the page focused, moves on to Finish.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(wizard.PageName(), "Finish");
        EXPECT_EQ(QApplication::focusWidget(), wizard.btnClose);
        EXPECT_TRUE(wizard.btnClose->isDefault());
        EXPECT_FALSE(wizard.btnNext->isDefault());
    }
    // After the last run the focus is on Finish, so this Return accepts the dialog and hides it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_FALSE(wizard.isVisible());
}

// Every control of every page has a name.
TEST_F(NotifySetupTest, EveryControlHasAName)
{
    // Choosing SMTP makes the walk pass through the SMTP page, whose controls are checked too.
    wizard.rbSMTP->click();
    for (const char *page : {"FirstPage", "SMTP", "Finish"}) {
        // The first pass is already on FirstPage; each later pass moves on one page.
        if (wizard.PageName() != page)
            wizard.btnNextClick();
        ASSERT_EQ(wizard.PageName(), page);
        EXPECT_EQ(UnnamedControls(&wizard), QStringList()) << page;
    }
}

// The mail-session choices say what they do on this system, and without /usr/sbin/sendmail
// they cannot be chosen: the wizard says so and offers SMTP.
TEST_F(NotifySetupTest, MailSessionChoicesNameWhatTheyDoAndNeedSendmail)
{
    // These labels describe the sendmail route instead of naming the Windows mail programs.
    for (QRadioButton *rb : {wizard.rbOutlook, wizard.rbOutlookExpress, wizard.rbMapi}) {
        EXPECT_EQ(rb->text().indexOf("Outlook"), -1) << rb->text().toStdString();
        EXPECT_EQ(rb->text().indexOf("MAPI"), -1) << rb->text().toStdString();
        EXPECT_NE(rb->text().indexOf("sendmail"), -1) << rb->text().toStdString();
    }
    wizard.show();
    // With sendmail present the warning stays hidden and SMTP is not forced on.
    wizard.SetMailSessionAvailable(true);
    EXPECT_TRUE(wizard.lblNoSendmail->isHidden());
    EXPECT_FALSE(wizard.rbSMTP->isChecked());

    // MAPI is chosen first so the test sees an unavailable choice replaced by SMTP when sendmail
    // goes missing.
    wizard.rbMapi->click();
    wizard.SetMailSessionAvailable(false);
    EXPECT_FALSE(wizard.lblNoSendmail->isHidden());
    EXPECT_NE(wizard.lblNoSendmail->text().indexOf("/usr/sbin/sendmail is not installed"), -1);
    EXPECT_FALSE(wizard.rbOutlook->isEnabled());
    EXPECT_FALSE(wizard.rbMapi->isEnabled());
    EXPECT_TRUE(wizard.rbSMTP->isChecked());
    // Next then leads to the SMTP page, so the forced choice also drives the page flow.
    wizard.btnNext->click();
    EXPECT_EQ(wizard.PageName(), "SMTP");
}

TEST_F(NotifySetupTest, EachChoiceLeadsToItsPageThenFinishAndBack)
{
    // Each radio against the page it must open.
    const std::pair<QRadioButton *, const char *> cases[] = {
        {wizard.rbOutlook, "Outlook"},
        {wizard.rbOutlookExpress, "Outlook Express"},
        {wizard.rbMapi, "SimpleMapi"},
        {wizard.rbSMTP, "SMTP"},
        {wizard.rbManually, "NoNotifications"},
    };
    for (const auto &[radio, page] : cases) {
        SCOPED_TRACE(page);
        // Each run starts on FirstPage because the run before it ends with two Back presses.
        radio->click();
        wizard.btnNext->click();
        EXPECT_EQ(wizard.PageName(), page);
        EXPECT_TRUE(wizard.btnBack->isEnabled());
        EXPECT_EQ(wizard.btnClose->text(), "Close");

        // From any choice's page Next leads to Finish, where Next turns off and the last button
        // reads Finish.
        wizard.btnNext->click();
        EXPECT_EQ(wizard.PageName(), "Finish");
        EXPECT_FALSE(wizard.btnNext->isEnabled());
        EXPECT_EQ(wizard.btnClose->text(), "Finish");

        wizard.btnBack->click();
        EXPECT_EQ(wizard.PageName(), page);
        wizard.btnBack->click();
        EXPECT_EQ(wizard.PageName(), "FirstPage");
    }
}

TEST_F(NotifySetupTest, LastButtonGivesOkOnlyOnFinish)
{
    wizard.rbSMTP->click();
    wizard.btnNext->click();
    // Closing from the SMTP page, before Finish, rejects the dialog.
    wizard.btnClose->click();
    EXPECT_EQ(wizard.result(), QDialog::Rejected);

    // Showing the wizard again starts it on FirstPage, and the SMTP choice is kept, so two Next
    // presses reach Finish.
    wizard.show();
    EXPECT_EQ(wizard.PageName(), "FirstPage");
    wizard.btnNext->click();
    wizard.btnNext->click();
    wizard.btnClose->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_TRUE(wizard.rbSMTP->isChecked());
}

TEST_F(NotifySetupTest, SmtpPageStartsWithDefaultsAndAuthenticationGatesAccountBoxes)
{
    EXPECT_EQ(wizard.eSMTPPort->text(), "25");
    EXPECT_TRUE(wizard.rbNoSSL->isChecked());
    EXPECT_EQ(wizard.eSMTPPassword->echoMode(), QLineEdit::Password);
    for (QWidget *w : {static_cast<QWidget *>(wizard.lblSMTPAccountName),
                       static_cast<QWidget *>(wizard.eSMTPAccountName),
                       static_cast<QWidget *>(wizard.lblSMTPPassword),
                       static_cast<QWidget *>(wizard.eSMTPPassword)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The base colour of the disabled box is kept so the test can check that enabling changes it
    // and disabling brings it back.
    const QColor greyed = wizard.eSMTPAccountName->palette().color(QPalette::Base);

    wizard.cbAuthentication->click();
    EXPECT_TRUE(wizard.eSMTPAccountName->isEnabled());
    EXPECT_TRUE(wizard.lblSMTPPassword->isEnabled());
    EXPECT_NE(wizard.eSMTPAccountName->palette().color(QPalette::Base), greyed);

    wizard.cbAuthentication->click();
    EXPECT_FALSE(wizard.eSMTPPassword->isEnabled());
    EXPECT_EQ(wizard.eSMTPPassword->palette().color(QPalette::Base), greyed);
}

TEST_F(NotifySetupTest, HelpLinksOpenTheirTopics)
{
    const std::pair<DialogLinkLabel *, const char *> cases[] = {
        {wizard.lbl3, "Email"},           {wizard.lbl9, "Outlook"},
        {wizard.lbl12, "OutlookExpress"}, {wizard.lbl15, "SimpleMapi"},
        {wizard.lbl21, "SMTP"},           {wizard.lbl24, "ManualNotifications"},
    };
    for (const auto &[link, topic] : cases) {
        // Without help pages: the web site's page, which is also the link's hint.
        delivered = false;
        opened.clear();
        wizard.lblFAQLinkClick(link);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], FaqLinkAddress(topic));
        EXPECT_EQ(link->toolTip().toStdString(), FaqLinkAddress(topic));
        // The web address carries the topic as its h= query value, e.g. Email gives
        // /faqdirect.aspx?h=Email.
        EXPECT_NE(opened[0].find("/faqdirect.aspx?h=" + std::string(topic)), std::string::npos);

        // With help pages: the delivered page that describes this choice.
        delivered = true;
        opened.clear();
        asked.clear();
        wizard.lblFAQLinkClick(link);
        // With help installed the wizard asks for this topic's page exactly once and opens the
        // path the fixture returned.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], FaqHelpPage(topic));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], "/usr/share/tavlo/help/" + FaqHelpPage(topic));
    }
}

} // namespace
