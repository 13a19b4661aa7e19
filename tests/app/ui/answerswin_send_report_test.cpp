// The report e-mail window: what it refuses to send, what it sends through the mail session,
// and reverting to the generated report.

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "app/answerswin/send_report.h"
#include "app/core/common_routines.h"
#include "app/core/main_settings.h"
#include "platform/qt/html_editor.h"
#include "tests/foundation/ui/fake_prompter.h"
#include "tests/questionnaire/model_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Built on first call and never deleted, so every test here shares one QApplication. argc and argv
// are static because QApplication keeps using them for its whole life.
QApplication &App()
{
    static int argc = 1;
    static char name[] = "answerswin_send_report_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// Person builds a recipient already marked as resolved, with the same text in both address fields.
MailRecipient Person(const std::string &name, const std::string &address)
{
    MailRecipient r;
    r.displayName = name;
    r.emailAddress = r.smtpAddress = address;
    r.resolved = true;
    return r;
}

class SendReportTest : public ModelTest {
protected:
    FakePrompter prompter;
    TempDir dir;
    // The mail session knows one person, Ann Smith. Only her name can resolve in the MAPI test.
    MemoryMailSession session{{Person("Ann Smith", "ann@example.org")}};
    std::string report, edited;

    void SetUp() override
    {
        App();
        m_survey->SetLanguageString(spTitle, "Lunch");
        // The questionnaire is saved first so that FileName() gives the path the companion report
        // names are built from.
        m_survey->SaveToFile(dir.file("quiz.zqx"));
        report = CompanionFileName(m_survey->FileName(), "rpt.htm");
        edited = CompanionFileName(m_survey->FileName(), "erpt.htm");
        std::ofstream(report) << "<html><body><p>Generated</p></body></html>";
    }

    std::unique_ptr<TfrmSendReport> Open(int transport)
    {
        TSendReportDeps deps;
        deps.mailTransport = transport;
        deps.session = &session;
        // The add-recipients question gets a fixed answer, so no dialog opens during a send.
        deps.askAddRecipients = [](QWidget *) { return 2; };
        auto w = std::make_unique<TfrmSendReport>(deps);
        w->RptFileName = report;
        w->ErptFileName = edited;
        w->Survey = m_survey.get();
        w->LoadReport();
        w->FormActivate();
        return w;
    }

    // LastBox returns an empty string when no message box was shown.
    std::u16string LastBox() const { return prompter.calls.empty() ? u"" : prompter.calls.back().text; }
};

TEST_F(SendReportTest, SubjectAndInvitationRecipientsOfferedOnce)
{
    // The .adr file beside the questionnaire lists the invitation recipients. They are offered in
    // CC, while To stays empty.
    std::ofstream(ChangeFileExt(m_survey->FileName(), ".adr")) << "ann@example.org\nbob@example.org";
    auto w = Open(mtSmtp);
    EXPECT_EQ(w->eSubject->text(), "Results from Lunch");
    EXPECT_EQ(w->memCCList->toPlainText().trimmed(), "ann@example.org\nbob@example.org");
    EXPECT_TRUE(w->memToList->toPlainText().isEmpty());
    EXPECT_NE(w->profEditor->toPlainText().indexOf("Generated"), -1);
}

TEST_F(SendReportTest, InvalidSmtpAddressesStopBeforeAnythingIsSaved)
{
    auto w = Open(mtSmtp);
    w->memToList->setPlainText("one; two");
    w->aSendExecute();
    // Both addresses in "one; two" are rejected, listed last first. The edited report is not
    // written.
    EXPECT_EQ(LastBox(), u"The following error was returned: \r\ntwo is not a valid e-mail address.\r\n"
                         u"one is not a valid e-mail address.\r\n");
    EXPECT_FALSE(std::filesystem::exists(edited));

    w->memToList->setPlainText("");
    w->aSendExecute();
    EXPECT_EQ(LastBox(), u"You do not have any recipients for this report!");
    // With the list emptied, the validation passes, so the report is saved before the missing
    // recipients stop the send.
    EXPECT_TRUE(std::filesystem::exists(edited));  // saved before the count is checked
}

TEST_F(SendReportTest, MapiSendNamesWhoWasLeftOut)
{
    // The session logs on before the window opens, so MapiReady is true.
    session.Logon();
    auto w = Open(mtOutlook);
    ASSERT_TRUE(w->MapiReady());
    // Ann Smith resolves through the session and Nobody Known does not. The one message is still
    // sent, and the unresolved name is reported.
    w->memToList->setPlainText("Ann Smith; Nobody Known");
    w->aSendExecute();
    ASSERT_EQ(session.sent.size(), 1u);
    EXPECT_EQ(session.sent[0].subject, "Results from Lunch");
    EXPECT_NE(session.sent[0].htmlBody.find("Generated"), std::string::npos);
    EXPECT_EQ(LastBox(), u"The report was not sent to the following people:\r\n\r\n Nobody Known\r\n");
}

TEST_F(SendReportTest, RevertDropsTheEditedReportAndItsAddressFile)
{
    std::ofstream(edited) << "<html><body><p>Edited</p></body></html>";
    const std::string adr = ChangeFileExt(edited, ".adr");
    std::ofstream(adr) << "x";
    auto w = Open(mtSmtp);
    EXPECT_NE(w->profEditor->toPlainText().indexOf("Edited"), -1);
    // This answers the revert confirmation with Yes.
    prompter.answer = idYes;
    w->aRevertToOriginalExecute();
    EXPECT_FALSE(std::filesystem::exists(edited));
    EXPECT_FALSE(std::filesystem::exists(adr));
    EXPECT_NE(w->profEditor->toPlainText().indexOf("Generated"), -1);
}

TEST_F(SendReportTest, AFailedMailSessionKeepsTheWindowFromShowing)
{
    // The session's logon fails, so building the window with mtMapi already shows the error, as a
    // single message.
    session.failLogon = "no profile";
    TSendReportDeps deps;
    deps.mailTransport = mtMapi;
    deps.session = &session;
    TfrmSendReport w(deps);
    EXPECT_FALSE(w.MapiReady());
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].text.rfind(u"The following error was returned while initializing the MAPI", 0), 0u);
}

}  // namespace
