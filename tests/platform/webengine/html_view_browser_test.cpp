// HtmlView in a real browser engine; runs under a virtual display.
#include "platform/webengine/html_view.h"

#include "questionnaire/html_page.h"
#include "questionnaire/question_render.h"
#include "questionnaire/survey.h"
#include "tests/questionnaire/page_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <filesystem>
#include <vector>

namespace {

bool WaitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

}  // namespace

TEST(HtmlViewBrowser, EditLinksReachTheFilterAndAreCancelled)
{
    TempDir dir;
    std::string page = dir.file("preview.html");
    WriteFileBytes(page, "<html><body><a id=\"del\" href=\"tavlo-edit:\\Delete\\12\">Delete</a>"
                         "<form id=\"f\" action=\"http://example.invalid/preview.asp\"></form>"
                         "<p id=\"Question7\" style=\"margin-top:3000px\">seven</p></body></html>");
    HtmlView view;
    view.resize(400, 300);
    view.show();
    std::vector<std::string> asked;
    view.SetNavigationFilter([&](const std::string &url) {
        asked.push_back(url);
        return url.find("tavlo-edit:") != 0 && url.find("preview.asp") == std::string::npos;
    });
    bool loaded = false;
    QObject::connect(&view, &HtmlView::LoadFinished, [&](bool ok) { loaded = ok; });
    view.LoadFile(page, "Question7");
    EXPECT_TRUE(view.Busy());
    ASSERT_TRUE(WaitFor([&] { return loaded; }));
    EXPECT_FALSE(view.Busy());

    asked.clear();
    view.WebView()->page()->runJavaScript("document.getElementById('del').click();");
    ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
    EXPECT_EQ(asked.front(), "tavlo-edit:\\Delete\\12");

    asked.clear();
    view.WebView()->page()->runJavaScript("document.getElementById('f').submit();");
    ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
    EXPECT_NE(asked.front().find("preview.asp"), std::string::npos);
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(view.CurrentUrl().toLocalFile().toStdString(), page);  // still on the preview

    // Scrolled to the anchor after the load.
    bool scrolled = false;
    view.WebView()->page()->runJavaScript("window.scrollY", [&](const QVariant &v) { scrolled = v.toDouble() > 1000; });
    EXPECT_TRUE(WaitFor([&] { return scrolled; }, 3000));
}

// The preview's own edit links, as the question stylesheet writes them, reach the navigation
// filter with their exact text: the editor tells its commands apart by it.
TEST(HtmlViewBrowser, GeneratedEditLinksReachTheFilterExactly)
{
    TempDir dir;
    auto survey = TZqSurvey4::CreateNew();
    auto question = page_fixture::MakeQuestion(qsText, "Your name");
    survey->GetQuestions()->Add(*question);
    const int id = survey->GetQuestions()->GetQuestion(0)->GetID();
    auto sheet = TZqQuestionStylesheet::Cached(page_fixture::StylesheetPath());
    const std::string html = GenerateHTML(*survey, true, page_fixture::TemplatesDir() + "Display/", false,
                                          sheet.get(), "", 0, nullptr, true, true);
    const std::string page = dir.file("preview.html");
    WriteFileBytes(page, html);

    HtmlView view;
    view.resize(600, 400);
    view.show();
    std::vector<std::string> asked;
    view.SetNavigationFilter([&](const std::string &url) {
        asked.push_back(url);
        return url.find("tavlo-edit:") != 0;
    });
    bool loaded = false;
    QObject::connect(&view, &HtmlView::LoadFinished, [&](bool ok) { loaded = ok; });
    view.LoadFile(page, "");
    ASSERT_TRUE(WaitFor([&] { return loaded; }));

    struct Link {
        const char *command;
        const char *caption;
    };
    for (const Link link : {Link{"Edit", "Edit"}, Link{"MoveDown", "Move down"}, Link{"Paste", "Paste"}}) {
        SCOPED_TRACE(link.command);
        asked.clear();
        const std::string script = std::string("(function(){var a=document.querySelectorAll('a');"
                                               "for(var i=0;i<a.length;i++)if(a[i].textContent=='") +
                                   link.caption + "'){a[i].click();return true;}return false;})()";
        bool clicked = false;
        view.WebView()->page()->runJavaScript(QString::fromStdString(script),
                                              [&](const QVariant &v) { clicked = v.toBool(); });
        ASSERT_TRUE(WaitFor([&] { return clicked; }, 5000)) << "no link captioned " << link.caption;
        ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
        EXPECT_EQ(asked.front(), std::string("tavlo-edit:\\") + link.command + "\\" + std::to_string(id));
    }
}

// Own main(): the scheme must be known before the application object exists.
int main(int argc, char **argv)
{
    if (const char *runtime = getenv("XDG_RUNTIME_DIR")) std::filesystem::create_directories(runtime);
    RegisterHtmlViewSchemes();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A report printed to a PDF file keeps its words as text, so the file can be searched and
// copied from; the view's own printing would give pictures of the pages.
TEST(HtmlViewBrowser, PdfFileKeepsTheTextOfThePage)
{
    TempDir dir;
    const std::string page = dir.file("report.html");
    WriteFileBytes(page, "<html><body><h1>Summary report</h1><table border=1><tr><td>Searchable</td>"
                         "<td>42</td></tr></table></body></html>");
    HtmlView view;
    view.resize(600, 400);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &HtmlView::LoadFinished, [&](bool ok) { loaded = ok; });
    view.LoadFile(page);
    ASSERT_TRUE(WaitFor([&] { return loaded; }));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir.file("report.pdf")));
    ASSERT_TRUE(view.PrintTo(printer));
    const std::string pdf = ReadFileBytes(dir.file("report.pdf"));
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    EXPECT_NE(pdf.find("/Font"), std::string::npos) << "the words are text, not a picture";
}
