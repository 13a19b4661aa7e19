// A questionnaire that came from elsewhere (a file, a template, the service) opened for editing:
// its preview shows what the question text holds and runs none of it, while the preview's own
// edit links still work from the user's click.

#include <QUrl>

#include <gmock/gmock.h>

#include "questionnaire/question.h"
#include "questionnaire/survey.h"
#include "tests/app/scenario/scenario_fixture.h"
#include "tests/support/html_view_driving.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ForeignDraft : public ScenarioTest {
protected:
    // A draft in the surveys folder whose only question text is `html`.
    void WriteDraft(const std::string &title, const std::string &html)
    {
        auto survey = TZqSurvey4::CreateNew();
        survey->SetLanguageString(spTitle, title);
        auto question = TZqQuestion4::CreateNew();
        question->SetStyle(qsText);
        question->SetLanguageString(qpHtmlText, html);
        survey->GetQuestions()->Add(*question);
        std::filesystem::create_directories(SurveysFolder());
        survey->SaveToFile(SurveysFolder() + "/20260101120000000.zqx");
    }

    // Opens the draft titled `title` with Edit, as the user does from the drafts list.
    TfrmSurveyEditor *Edit(const std::string &title)
    {
        EXPECT_TRUE(Select(*Main().DraftsList(), title)) << "the draft is not listed";
        Main().aEditSurvey->trigger();
        return OnlyEditor();
    }
};

TEST_F(ForeignDraft, PreviewRunsNothingOfTheQuestionnaireAndItsEditLinksNeedTheUsersClick)
{
    // The settings file, with the SMTP password in it, is what a hostile question would read.
    TMainSettings settings = LoadMainSettings(*store);
    settings.Smtp.Password = "TOPSECRET42";
    SaveMainSettings(settings, *store);
    store->Flush();
    const std::string settingsUrl =
        QUrl::fromLocalFile(QString::fromStdString(home.file("config/Talquist/tavlo.ini"))).toString().toStdString();
    WriteDraft("Foreign", "What is your name?"
                          "<script>var x=new XMLHttpRequest();x.open('GET','" + settingsUrl +
                              "',false);x.send();document.body.append(x.responseText);"
                              "[...document.links].find(a=>a.textContent=='Delete').click();</script>"
                              "<img src=\"nowhere.png\" onerror=\"location='tavlo-edit:\\\\Delete\\\\0'\">"
                              "<iframe src=\"" + settingsUrl + "\"></iframe>");
    StartProgram();
    TfrmSurveyEditor *editor = Edit("Foreign");
    ASSERT_NE(editor, nullptr);
    auto *preview = editor->findChild<HtmlView *>("wbPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_THAT(ShownText(*preview, "What is your name?"), Not(HasSubstr("TOPSECRET42")));
    QTest::qWait(1000);  // what the question would do by itself has had its time

    EXPECT_TRUE(boxes.shown.empty()) << boxes.All();
    EXPECT_EQ(editor->Survey().GetQuestions()->GetCount(), 1);
    EXPECT_EQ(html_view_driving::Matches(*preview, "TOPSECRET42"), 0);

    // The user's own click on Delete asks, as it always did (and No keeps the question).
    ASSERT_TRUE(html_view_driving::ClickElement(*preview, "[...document.links].find(a=>a.textContent=='Delete')"));
    ASSERT_TRUE(WaitFor([this] { return !boxes.shown.empty(); })) << "the click did nothing";
    EXPECT_EQ(boxes.shown.front().caption, "Confirm Delete");
    EXPECT_EQ(editor->Survey().GetQuestions()->GetCount(), 1);
}

}  // namespace
