// A mail-client transport on a computer without a mail command: the program says so as it
// opens, and a user who takes SMTP instead is asked for the outgoing server and then sends
// through it.

#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>

#include "app/dialogs/smtp_props.h"
#include "tests/app/scenario/scenario_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class MailTransportRoad : public ScenarioTest {};

TEST_F(MailTransportRoad, TakingSmtpAsksForTheServerAndInvitationsGoThroughIt)
{
    TMainSettings settings = LoadMainSettings(*store);
    settings.MailTransport = mtMapi;
    settings.Smtp.Server.clear();
    SaveMainSettings(settings, *store);
    store->Flush();
    mailCommandInstalled = [] { return false; };
    boxes.answers.push_back(idYes);
    modals.Answer<TfrmSMTPProps>([](TfrmSMTPProps &dialog) {
        QTest::keyClicks(dialog.eSMTPServer, "127.0.0.1");
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    });
    StartProgram();
    EXPECT_TRUE(modals.Done()) << "the SMTP settings dialog was shown";
    ASSERT_EQ(boxes.shown.size(), 1u) << boxes.All();
    EXPECT_THAT(boxes.shown[0].text, HasSubstr("no local mail transport (/usr/sbin/sendmail)"));
    EXPECT_EQ(LoadMainSettings(*store).MailTransport, mtSmtp) << "kept at once";

    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    SendFromEditor(editor, "amy@example.org");
    std::vector<std::string> reached;
    for (const SmtpPeer::Message &m : smtp->Messages())
        reached.insert(reached.end(), m.recipients.begin(), m.recipients.end());
    EXPECT_THAT(reached, ElementsAre("amy@example.org")) << smtp->Log();
}

}  // namespace
