// Send from the editor by SMTP: the questionnaire is published, the invitations reach the mail
// server, the user is told what happened, and the questionnaire moves from Drafts to Sent.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <gmock/gmock.h>

#include "platform/qt/html_editor.h"
#include "questionnaire/survey.h"
#include "tests/app/scenario/scenario_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

class SendRoad : public ScenarioTest {};

TEST_F(SendRoad, ThreeRecipientsOneRefusedByTheServer)
{
    SmtpPeer::Options options;
    options.rejectRecipients = {"bob@example.org"};
    StartSmtp(options);
    StartProgram();
    const std::string title = "Harvest Fair Feedback";
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);

    // The recipients and a subject on the invitation page, then Send.
    SendFromEditor(editor, "amy@example.org; bob@example.org; cy@example.org", "Tell us about the fair");

    // Published to the service with the editor's questions.
    const std::vector<int> published = service.PublishedIds();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_THAT(service.PublishedXml(published[0]), HasSubstr(title));

    // The two accepted addresses each got their own invitation with their own answer link.
    const std::vector<SmtpPeer::Message> mails = smtp->Messages();
    std::vector<std::string> reached;
    for (const SmtpPeer::Message &m : mails) {
        ASSERT_EQ(m.recipients.size(), 1u);
        reached.push_back(m.recipients[0]);
        EXPECT_THAT(m.data, HasSubstr("Subject: Tell us about the fair"));
        EXPECT_THAT(m.data, HasSubstr("?id=3D" + m.recipients[0])) << "quoted-printable \"?id=\"";
        EXPECT_EQ(m.mailFrom, kEmail);
    }
    EXPECT_THAT(reached, ElementsAre("amy@example.org", "cy@example.org")) << smtp->Log();

    // One summary names the address the server refused.
    ASSERT_EQ(boxes.shown.size(), 1u) << boxes.All();
    EXPECT_EQ(boxes.shown[0].caption, "Information");
    EXPECT_THAT(boxes.shown[0].text, HasSubstr("2 messages containing the invitation have been sent out"));
    EXPECT_THAT(boxes.shown[0].text, HasSubstr("Notifications to the following people were not sent:\r\nbob@example.org"));

    // Moved from Drafts to Sent.
    EXPECT_THAT(Titles(*Main().DraftsList()), Not(Contains(title)));
    EXPECT_THAT(Titles(*Main().SentList()), Contains(title));

    // Sending it again starts from the address that was not reached.
    ASSERT_TRUE(Select(*Main().SentList(), title));
    Main().aResendInvite->trigger();
    TfrmSurveyEditor *resend = OnlyEditor();
    ASSERT_NE(resend, nullptr);
    const std::string left = resend->memAddresses->toPlainText().toStdString();
    EXPECT_THAT(left, HasSubstr("bob@example.org"));
    EXPECT_THAT(left, Not(HasSubstr("amy@")));
    EXPECT_THAT(left, Not(HasSubstr("cy@")));
}

// After a Refresh the Sent list shows what the service lists for the questionnaire: its title
// and the address of its page, the same as the local file holds.
TEST_F(SendRoad, SentEntryKeepsItsTitleAndAddressAfterARefresh)
{
    StartProgram();
    const std::string title = "Harvest Fair Feedback";
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    SendFromEditor(editor, "amy@example.org");
    ASSERT_EQ(service.PublishedIds().size(), 1u);
    const int id = service.PublishedIds()[0];

    service.ClearRequests();
    Main().aRefreshLiveView->trigger();
    const auto listed = [this] {
        for (const ServiceDouble::Request &r : service.Requests()) {
            if (r.SoapAction.find("/ZqAccountList") != std::string::npos)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return listed() && Main().sbMainText->text() == " Ready"; }));

    const TSurveyListBox &sent = *Main().SentList();
    ASSERT_EQ(sent.count(), 1);
    const TLocalLumSurvey &entry = *sent.Entry(0);
    EXPECT_EQ(entry.SurveyId, id);
    auto local = TZqSurvey4::CreateNew();
    local->LoadFromFile(entry.FileName);
    EXPECT_EQ(entry.Title, title);
    EXPECT_EQ(entry.SurveyUrl, local->GetString(spSurveyUrl));
    EXPECT_THAT(entry.SurveyUrl, StartsWith(service.BaseUrl() + "zqb.dll/"));
}

}  // namespace
