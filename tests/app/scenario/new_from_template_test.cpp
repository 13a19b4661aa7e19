// New → each delivered template → its fields filled in → Finish: the editor opens on the filled-in
// questionnaire and invitation, and the draft is listed in the main window.

#include <map>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>

#include <gmock/gmock.h>

#include "app/wizard/getting_started.h"
#include "platform/qt/html_editor.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"
#include "tests/app/scenario/scenario_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct TemplateCase {
    const char *name;
    std::map<std::string, std::string> fields;  // field name → what the user types (lists: lines)
    const char *title;                          // the questionnaire's title afterwards
    const char *listQuestion;                   // the question the list field fills
    std::vector<std::string> choices;           // its choices afterwards
    const char *inInvitation;                   // a filled-in text the invitation shows
};

const TemplateCase kTemplates[] = {
    {"Customer Satisfaction",
     {{"Company Name", "Acme Tools"}, {"Product Name", "Rotary Saw"}, {"Improvement Areas", "Price\nDelivery\nSupport"}},
     "Acme Tools Customer Survey",
     "improve",
     {"Price", "Delivery", "Support"},
     "Acme Tools"},
    {"Event Feedback",
     {{"Event Name", "Harvest Fair"}, {"Organizer", "Town Hall"}, {"Sessions", "Opening talk\nWorkshop"}},
     "Harvest Fair Feedback",
     "sessions",
     {"Opening talk", "Workshop"},
     "Harvest Fair"},
    {"Meeting Date",
     {{"Meeting Topic", "Budget review"}, {"Your Name", "Ann"}, {"Possible Dates", "2025-03-03\n2025-03-10"}},
     "Budget review: choosing a date",
     "date",
     {"2025-03-03", "2025-03-10"},
     "Budget review"},
};

// Plain text of the responses of the first question whose text holds `part`.
std::vector<std::string> ChoicesOf(TZqSurvey4 &survey, const std::string &part)
{
    TZqQuestionList4 *questions = survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i) {
        TZqQuestion4 *q = questions->GetQuestion(i);
        if (q->GetLanguageString(qpHtmlText).find(part) == std::string::npos)
            continue;
        std::vector<std::string> out;
        TZqResponseList4 *responses = q->GetResponses();
        for (int r = 0; responses && r < responses->GetCount(); ++r)
            out.push_back(responses->GetResponse(r)->GetLanguageString(rpHtmlText));
        return out;
    }
    return {};
}

class TemplateRoad : public ScenarioTest {};

TEST_F(TemplateRoad, EditorShowsTheFilledInQuestionnaire)
{
    StartProgram();
    for (const TemplateCase &c : kTemplates) {
        SCOPED_TRACE(c.name);
        TfrmSurveyEditor *editor = NewFromTemplate(c.name, c.fields);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->eFormTitle->text().toStdString(), c.title);
        EXPECT_EQ(ChoicesOf(editor->Survey(), c.listQuestion), c.choices);
        auto *preview = editor->findChild<HtmlView *>("wbPreview");
        ASSERT_NE(preview, nullptr);
        const std::string page = ShownText(*preview, c.title);
        EXPECT_THAT(page, HasSubstr(c.title));
        EXPECT_THAT(page, HasSubstr(c.choices.back()));
        EXPECT_THAT(page, Not(HasSubstr("$!")));
        EXPECT_THAT(page, Not(HasSubstr("$R!")));
        ASSERT_NE(editor->profEditor, nullptr);
        const std::string invitation = editor->profEditor->toPlainText().toStdString();
        EXPECT_THAT(invitation, HasSubstr(c.inInvitation));
        EXPECT_THAT(invitation, Not(HasSubstr("$!")));

        // The new draft is listed, and nothing went wrong on the way.
        EXPECT_THAT(Titles(*Main().DraftsList()), ::testing::Contains(std::string(c.title)));
        EXPECT_TRUE(boxes.shown.empty()) << boxes.All();

        QTest::keyClick(editor, Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
        EXPECT_TRUE(Main().OpenEditors.empty());
    }
}

}  // namespace
