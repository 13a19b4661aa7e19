// An account whose question limit a questionnaire has reached: Add Question is greyed out and the
// editor says why; when the service changes the limit, the open editor follows it at the next
// refresh of the main window, without the user touching the questionnaire.

#include <QPushButton>

#include <gmock/gmock.h>

#include "questionnaire/survey.h"
#include "tests/app/scenario/scenario_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class QuestionLimitRoad : public ScenarioTest {};

TEST_F(QuestionLimitRoad, AddQuestionSaysWhyItIsGreyAndFollowsTheAccountsLimit)
{
    // The template makes four questions; this account may have four.
    service.SetQuestionLimit(kEmail, 4);
    StartProgram();
    TfrmSurveyEditor *editor = NewFromTemplate("Customer Satisfaction", {{"Company Name", "Acme"}});
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->Survey().GetQuestions()->GetCount(), 4);
    const std::string why = "You have reached the maximum number of questions for this form";

    struct Step {
        int limit;     // what the service gives the account before the refresh
        bool canAdd;   // Add Question afterwards
    };
    const Step steps[] = {{4, false}, {25, true}, {4, false}};
    bool first = true;
    for (const Step &s : steps) {
        SCOPED_TRACE("limit " + std::to_string(s.limit));
        if (!first) {
            service.SetQuestionLimit(kEmail, s.limit);
            Main().aRefreshLiveView->trigger();
            ASSERT_TRUE(WaitFor([this] { return Main().sbMainText->text() == " Ready"; }));
        }
        first = false;
        EXPECT_EQ(editor->btnAddQuestion->isEnabled(), s.canAdd);
        EXPECT_EQ(editor->aAddQuestion->isEnabled(), s.canAdd);
        const std::string tip = editor->btnAddQuestion->toolTip().toStdString();
        const std::string status = editor->sbMainText->text().toStdString();
        if (s.canAdd) {
            EXPECT_THAT(tip, Not(HasSubstr(why)));
            EXPECT_EQ(status, " Ready");
        } else {
            EXPECT_THAT(tip, HasSubstr(why));
            EXPECT_THAT(tip, HasSubstr("allows 4"));
            EXPECT_THAT(status, HasSubstr(why));
        }
    }
    EXPECT_FALSE(editor->HasChanges()) << "the questionnaire was never touched";
    EXPECT_TRUE(boxes.shown.empty()) << boxes.All();
}

}  // namespace
