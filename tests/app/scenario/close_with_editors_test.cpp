// Closing the main window while two editors are open, one of them with unsaved changes: the user
// is asked about that one only, both editors close, the program ends, and the answer decides what
// the draft holds afterwards.

#include <QLineEdit>

#include <gmock/gmock.h>

#include "questionnaire/survey.h"
#include "tests/app/scenario/scenario_fixture.h"

using ::testing::HasSubstr;

namespace {

std::string TitleOnDisk(const std::string &fileName)
{
    auto survey = TZqSurvey4::CreateNew();
    survey->LoadFromFile(fileName);
    return survey->GetLanguageString(spTitle);
}

class CloseRoad : public ScenarioTest {};

TEST_F(CloseRoad, UnsavedEditorIsOfferedForSavingAndEveryEditorCloses)
{
    struct Case {
        int answer;             // to "Would you like to save the changes"
        const char *titleAfter; // the changed draft's title on disk afterwards
    };
    const Case cases[] = {{idYes, "Renamed fair"}, {idNo, "Fair Feedback"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer == idYes ? "Yes" : "No");
        StartProgram();
        TfrmSurveyEditor *clean = NewFromTemplate("Customer Satisfaction", {{"Company Name", "Acme"}});
        TfrmSurveyEditor *changed = NewFromTemplate("Event Feedback", {{"Event Name", "Fair"}});
        ASSERT_TRUE(clean && changed);
        const std::string cleanFile = clean->SurveyFileName();
        const std::string changedFile = changed->SurveyFileName();
        ASSERT_EQ(Main().OpenEditors.size(), 2u);

        // A new title typed into one of them, and the program closed at once.
        Activate(changed);
        changed->eFormTitle->selectAll();
        QTest::keyClicks(changed->eFormTitle, "Renamed fair");
        boxes.shown.clear();
        boxes.answers = {c.answer};
        Main().aClose->trigger();

        ASSERT_EQ(boxes.shown.size(), 1u) << boxes.All();
        EXPECT_EQ(boxes.shown[0].caption, "Confirm changes");
        EXPECT_THAT(boxes.shown[0].text, HasSubstr("Renamed fair"));
        ASSERT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
        EXPECT_TRUE(Main().OpenEditors.empty());
        EXPECT_FALSE(Main().isVisible());
        EXPECT_EQ(terminateRequests, 1) << "the program ends";
        EXPECT_EQ(TitleOnDisk(changedFile), c.titleAfter);
        EXPECT_EQ(TitleOnDisk(cleanFile), "Acme Customer Survey");

        EndProgram();
        terminateRequests = 0;
    }
}

// An editor sending a questionnaire again is closed with the program like any other, its
// unsaved changes offered for saving first.
TEST_F(CloseRoad, ResendEditorClosesWithTheProgram)
{
    StartProgram();
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Fair"}});
    ASSERT_NE(editor, nullptr);
    SendFromEditor(editor, "amy@example.org");
    ASSERT_TRUE(Select(*Main().SentList(), "Fair Feedback"));
    Main().aResendInvite->trigger();
    TfrmSurveyEditor *resend = OnlyEditor();
    ASSERT_NE(resend, nullptr);
    Activate(resend);
    resend->pcMain->setCurrentWidget(resend->tsInvitation);
    resend->eSubject->selectAll();
    QTest::keyClicks(resend->eSubject, "Reminder: the fair");

    boxes.shown.clear();
    boxes.answers = {idYes};
    Main().aClose->trigger();
    ASSERT_EQ(boxes.shown.size(), 1u) << boxes.All();
    EXPECT_EQ(boxes.shown[0].caption, "Confirm changes");
    ASSERT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
    EXPECT_EQ(terminateRequests, 1);
}

}  // namespace
