// A generated page in a real browser engine: submitting it with a required answer empty must be
// stopped by the page's own check, and a filled-in form must go through.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "questionnaire/html_page.h"
#include "questionnaire/question_render.h"
#include "tests/questionnaire/model_fixture.h"
#include "tests/questionnaire/page_fixture.h"
#include "tests/support/wait_for.h"

namespace {

const char *const kAction = "http://127.0.0.1:9/preview";

QGuiApplication &App()
{
    static int argc = 1;
    static char name[] = "page_browser_test";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// Records the alerts the page shows and the forms it sends; sends nothing anywhere.
class RecordingPage : public QWebEnginePage {
public:
    std::vector<std::string> alerts;
    std::vector<std::string> submissions;

protected:
    void javaScriptAlert(const QUrl &, const QString &msg) override { alerts.push_back(msg.toStdString()); }
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeFormSubmitted) {
            submissions.push_back(url.toString().toStdString());
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
};

class PageInBrowser : public ModelTest {
protected:
    std::string Generate()
    {
        m_survey->SetString(spPreviewAddress, kAction);
        auto sheet = TZqQuestionStylesheet::Cached(page_fixture::StylesheetPath());
        return GenerateHTML(*m_survey, true, page_fixture::TemplatesDir() + "Display/", false, sheet.get(),
                            "", 0, nullptr, false, false);
    }

    // Loads the page, runs Script in it and lets the engine settle.
    void LoadAndRun(RecordingPage &page, const std::string &html, const std::string &script)
    {
        bool loaded = false, ok = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool result) {
            loaded = true;
            ok = result;
        });
        page.setHtml(QString::fromLatin1(html.data(), static_cast<int>(html.size())),
                     QUrl("http://127.0.0.1:9/page.html"));
        ASSERT_TRUE(WaitFor([&] { return loaded; })) << "page did not load";
        ASSERT_TRUE(ok);
        bool ran = false;
        page.runJavaScript(QString::fromStdString(script), [&](const QVariant &) { ran = true; });
        ASSERT_TRUE(WaitFor([&] { return ran; }));
        // A submission, if any, is a navigation request that follows the click; a script that
        // stops it makes none, so this wait ends by its time.
        (void)QTest::qWaitFor([&] { return !page.submissions.empty(); }, 1500);
    }
};

TEST_F(PageInBrowser, RequiredAnswersStopTheSubmitUntilGiven)
{
    App();
    auto text = page_fixture::MakeQuestion(qsText, "Your name");
    text->SetBoolean(qpAnswerRequired, true);
    Questions()->Add(*text);
    // A choice of one is a lone radio button in the page, not a group with a length.
    auto single = page_fixture::MakeQuestion(qsSingleSelect, "Agree?", {"Yes"});
    single->SetBoolean(qpAnswerRequired, true);
    Questions()->Add(*single);
    const std::string html = Generate();

    struct Case {
        const char *name;
        const char *script;
        const char *alert; // "" when the form must go
    };
    const Case cases[] = {
        {"nothing answered", "", "1) You must enter a value in the following field"},
        {"choice missing", "document.MainForm.zqb0.value = 'Ada';",
         "2) You must select at least one of the following options"},
        {"all answered", "document.MainForm.zqb0.value = 'Ada'; document.MainForm.zqb1.checked = true;", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPage page;
        LoadAndRun(page, html, std::string(c.script) + "document.MainForm.SubmitBtn.click();");
        if (*c.alert) {
            ASSERT_EQ(page.alerts.size(), 1u);
            EXPECT_EQ(page.alerts[0], c.alert);
            EXPECT_TRUE(page.submissions.empty());
        } else {
            EXPECT_TRUE(page.alerts.empty());
            ASSERT_EQ(page.submissions.size(), 1u);
            EXPECT_EQ(page.submissions[0], kAction);
        }
    }
}

} // namespace
