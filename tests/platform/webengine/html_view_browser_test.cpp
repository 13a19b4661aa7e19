// HtmlView in a real browser engine; runs under a virtual display.
#include "platform/webengine/html_view.h"

#include "engine/answers/summary_report.h"
#include "engine/answers/tallies.h"
#include "engine/questionnaires/preview_commands.h"
#include "questionnaire/html_page.h"
#include "questionnaire/question_render.h"
#include "questionnaire/survey.h"
#include "tests/engine/answers/answers_fixture.h"
#include "tests/questionnaire/page_fixture.h"
#include "tests/support/html_view_driving.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <filesystem>
#include <vector>

namespace {

using html_view_driving::ClickElement;
using html_view_driving::Matches;

bool LoadAndWait(HtmlView &view, const std::string &file)
{
    bool loaded = false;
    const QMetaObject::Connection c = QObject::connect(&view, &HtmlView::LoadFinished, [&](bool) { loaded = true; });
    view.LoadFile(file);
    const bool ok = WaitFor([&] { return loaded; });
    QObject::disconnect(c);
    return ok;
}

}  // namespace

TEST(HtmlViewBrowser, EditLinksReachTheFilterAndAreCancelled)
{
    TempDir dir;
    std::string page = dir.file("preview.html");
    WriteFileBytes(page, "<html><body><a id=\"del\" href=\"tavlo-edit:\\Delete\\12\">Delete</a>"
                         "<form id=\"f\" action=\"http://example.invalid/preview.asp\">"
                         "<input id=\"send\" type=\"submit\" value=\"Send\"></form>"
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

    // Scrolled to the anchor after the load.
    bool scrolled = false;
    view.WebView()->page()->runJavaScript("window.scrollY", QWebEngineScript::ApplicationWorld,
                                          [&](const QVariant &v) { scrolled = v.toDouble() > 1000; });
    EXPECT_TRUE(WaitFor([&] { return scrolled; }));

    asked.clear();
    ASSERT_TRUE(ClickElement(view, "document.getElementById('del')"));
    ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
    EXPECT_EQ(asked.front(), "tavlo-edit:\\Delete\\12");

    asked.clear();
    ASSERT_TRUE(ClickElement(view, "document.getElementById('send')"));
    ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
    EXPECT_NE(asked.front().find("preview.asp"), std::string::npos);
    QTest::qWait(500);
    EXPECT_EQ(view.CurrentUrl().toLocalFile().toStdString(), page);  // still on the preview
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
        ASSERT_TRUE(ClickElement(view, std::string("[...document.links].find(a=>a.textContent=='") +
                                           link.caption + "')"))
            << "no link captioned " << link.caption;
        ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
        EXPECT_EQ(asked.front(), PreviewCommandLink(link.command, id));
    }
}

// A page that came from elsewhere (a questionnaire's question text) is shown, never run: its
// scripts, event handlers and refreshes do nothing, and nothing in it shows or reads another local
// file such as the settings.
TEST(HtmlViewBrowser, ContentRunsNoScriptAndReadsNoLocalFile)
{
    TempDir dir;
    const std::string secret = dir.file("tavlo.ini");
    WriteFileBytes(secret, "[Data]\nSmtpPassword=TOPSECRET42\n");
    const std::string secretUrl = QUrl::fromLocalFile(QString::fromStdString(secret)).toString().toStdString();
    struct Case {
        const char *name;
        std::string content;
    };
    const Case cases[] = {
        {"script reading a file",
         "<script>document.body.append('SCRIPT' + 'RAN');var x=new XMLHttpRequest();x.open('GET','" + secretUrl +
             "',false);x.send();document.body.append(x.responseText)</script>"},
        {"script fetching a file",
         "<script>fetch('" + secretUrl + "').then(r=>r.text()).then(t=>document.body.append(t))</script>"},
        {"event handler", "<img src=\"nowhere.png\" onerror=\"document.body.append('SCRIPT' + 'RAN')\">"},
        {"script address", "<iframe src=\"javascript:parent.document.body.append('SCRIPT' + 'RAN')\"></iframe>"},
        {"frame", "<iframe src=\"" + secretUrl + "\"></iframe>"},
        {"object", "<object data=\"" + secretUrl + "\" type=\"text/plain\"></object>"},
        {"refresh", "<meta http-equiv=\"refresh\" content=\"0;url=" + secretUrl + "\">"},
    };
    HtmlView view;
    view.resize(600, 400);
    view.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = dir.file(std::string(c.name) + ".html");
        WriteFileBytes(page, "<html><body><p>Question one</p>" + c.content + "</body></html>");
        ASSERT_TRUE(LoadAndWait(view, page));
        QTest::qWait(700);  // what the page would do by itself has had its time
        EXPECT_EQ(view.CurrentUrl().toLocalFile().toStdString(), page);
        EXPECT_EQ(Matches(view, "Question one"), 1);
        EXPECT_EQ(Matches(view, "TOPSECRET42"), 0);
        EXPECT_EQ(Matches(view, "SCRIPTRAN"), 0);
    }
}

// The program's commands in a page (links of its own scheme) reach the owner only from the user's
// own click in the page: never from the page's scripts, refreshes or frames. A click on a link to
// another local file opens nothing.
TEST(HtmlViewBrowser, CommandLinksActOnlyOnTheUsersClick)
{
    TempDir dir;
    const std::string other = dir.file("other.txt");
    WriteFileBytes(other, "OTHERFILE");
    const std::string page = dir.file("preview.html");
    WriteFileBytes(page, "<html><head><meta http-equiv=\"refresh\" content=\"0;url=tavlo-edit:\\Delete\\15\"></head>"
                         "<body><a id=\"del\" href=\"tavlo-edit:\\Delete\\12\">Delete</a> "
                         "<a id=\"file\" href=\"" +
                             QUrl::fromLocalFile(QString::fromStdString(other)).toString().toStdString() +
                             "\">Other file</a>"
                             "<script>document.getElementById('del').click();location.href='tavlo-edit:\\\\Delete\\\\13';"
                             "</script><img src=\"nowhere.png\" onerror=\"location='tavlo-edit:\\\\Delete\\\\14'\">"
                             "<iframe src=\"tavlo-edit:\\Delete\\16\"></iframe></body></html>");
    HtmlView view;
    view.resize(600, 400);
    view.show();
    std::vector<std::string> commands;
    view.SetNavigationFilter([&](const std::string &url) {
        if (url.rfind("tavlo-edit:", 0) != 0)
            return true;
        commands.push_back(url);
        return false;
    });
    ASSERT_TRUE(LoadAndWait(view, page));
    // A script of the page's own world clicking the link, as a page's script would.
    view.WebView()->page()->runJavaScript("document.getElementById('del').click();");
    QTest::qWait(700);
    EXPECT_TRUE(commands.empty()) << commands.front();

    ASSERT_TRUE(ClickElement(view, "document.getElementById('del')"));
    ASSERT_TRUE(WaitFor([&] { return !commands.empty(); }));
    EXPECT_EQ(commands, std::vector<std::string>{"tavlo-edit:\\Delete\\12"});

    ASSERT_TRUE(ClickElement(view, "document.getElementById('file')"));
    QTest::qWait(700);
    EXPECT_EQ(view.CurrentUrl().toLocalFile().toStdString(), page);
    EXPECT_EQ(Matches(view, "OTHERFILE"), 0);
}

// The id of the element of the page that has the focus; "" when none has (or the engine did not
// answer).
std::string ActiveElementId(HtmlView &view)
{
    std::string id;
    bool answered = false;
    view.WebView()->page()->runJavaScript("document.activeElement ? document.activeElement.id : ''",
                                          QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
                                              id = v.toString().toStdString();
                                              answered = true;
                                          });
    WaitFor([&] { return answered; });
    return id;
}

// A page without a title of its own is given the name the view was given, which a screen reader
// reads as the document's name; a page's own title stays.
TEST(HtmlViewBrowser, AnUntitledPageIsNamedAsTheView)
{
    TempDir dir;
    const struct {
        const char *page;
        const char *title;
    } cases[] = {
        {"<html><head><style>p{}</style></head><body><p>Counts</p></body></html>", "Summary Results"},
        {"<html><body><p>No head at all</p></body></html>", "Summary Results"},
        {"<html><head><title>Lunch survey</title></head><body><p>Counts</p></body></html>", "Lunch survey"},
    };
    HtmlView view;
    view.SetDocumentName("Summary Results");
    view.resize(400, 300);
    view.show();
    for (const auto &c : cases) {
        const std::string page = dir.file("report.htm");
        WriteFileBytes(page, c.page);
        ASSERT_TRUE(LoadAndWait(view, page));
        EXPECT_TRUE(WaitFor([&] { return view.WebView()->page()->title() == c.title; }))
            << c.page << ": " << view.WebView()->page()->title().toStdString();
    }
}

// The focus asked for a link goes into the page and onto the link, once the page being loaded is
// shown, and again onto a link that had it before; the view's frame never keeps it.
TEST(HtmlViewBrowser, FocusLinkPutsTheKeyboardOnTheLink)
{
    TempDir dir;
    const std::string page = dir.file("preview.html");
    WriteFileBytes(page, "<html><body><input id=\"box\"><a id=\"e1\" href=\"tavlo-edit:\\Edit\\1\">Edit</a> "
                         "<a id=\"e2\" href=\"tavlo-edit:\\Edit\\2\">Edit</a></body></html>");
    QWidget window;
    auto *before = new QPushButton("Before", &window);
    auto *view = new HtmlView(&window);
    view->setGeometry(0, 40, 400, 300);
    window.resize(400, 340);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();

    view->LoadFile(page);
    view->FocusLink("tavlo-edit:\\Edit\\2");
    EXPECT_TRUE(WaitFor([&] { return ActiveElementId(*view) == "e2"; })) << ActiveElementId(*view);
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
    EXPECT_NE(QApplication::focusWidget(), view);

    before->setFocus();
    view->FocusLink("tavlo-edit:\\Edit\\2");
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
    QTest::qWait(200);
    EXPECT_EQ(ActiveElementId(*view), "e2");

    view->FocusLink("tavlo-edit:\\Edit\\1");
    EXPECT_TRUE(WaitFor([&] { return ActiveElementId(*view) == "e1"; })) << ActiveElementId(*view);
}

// A summary report whose answer is one long unbroken word: printed, the word wraps inside its
// cell and runs on over the pages, instead of running off the page's right edge in one line.
class ReportPrintTest : public AnswersTest {};

TEST_F(ReportPrintTest, ALongUnbrokenAnswerWrapsOntoThePage)
{
    TZqQuestion4 *text = AddQuestion(Questions(), qsText);
    text->SetString(qpAnalysisText, "Remarks");
    MakeTable();
    AddRow({{"uniqueid", "amy@example.org"}, {Field(text), std::string(40000, 'W')}});
    RecountTallies(m_table, *m_survey, nullptr);
    const std::string report = BuildSummaryReport(m_table, *m_survey, false);

    HtmlView view;
    view.resize(500, 400);
    view.show();
    ASSERT_TRUE(LoadAndWait(view, report));
    TempDir out;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(out.file("report.pdf")));
    ASSERT_TRUE(view.PrintTo(printer));
    const std::string pdf = ReadFileBytes(out.file("report.pdf"));
    size_t pages = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        pages += pdf.compare(at, 12, "/Type /Pages") != 0;
    EXPECT_GT(pages, 3u) << "the answer ran off the page in one line";
}

// Printed, a text table keeps every address of the Recipient column on one line beside long
// answers; only a word wider than its column breaks. The printed page is laid out by the rules
// printing adds, so they are read here at the printed page's width.
TEST_F(ReportPrintTest, ShortWordsStayWholeAndOnlyOverlongOnesBreak)
{
    TZqQuestion4 *text = AddQuestion(Questions(), qsText);
    text->SetString(qpAnalysisText, "Remarks");
    MakeTable();
    std::string sentence;
    for (int i = 0; i < 60; ++i)
        sentence += "the stalls were lovely and the music was loud ";
    const std::vector<std::string> recipients = {"amy.archer@example.org", "bob.brown@mail.example.com",
                                                 "carol@example.net"};
    AddRow({{"uniqueid", recipients[0]}, {Field(text), sentence}});
    AddRow({{"uniqueid", recipients[1]}, {Field(text), std::string(3000, 'W')}});
    AddRow({{"uniqueid", recipients[2]}, {Field(text), "Fine"}});
    RecountTallies(m_table, *m_survey, nullptr);
    const std::string report = BuildSummaryReport(m_table, *m_survey, false);

    TempDir out;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(out.file("report.pdf")));
    const int pageWidth = qRound(printer.pageLayout().paintRect(QPageLayout::Point).width() * 96.0 / 72.0);
    HtmlView view;
    view.resize(pageWidth, 600);
    view.show();
    ASSERT_TRUE(LoadAndWait(view, report));
    ASSERT_TRUE(view.PrintTo(printer));

    // Each recipient cell's text with the number of lines it takes; then whether the page is
    // wider than the paper.
    const QString measure =
        "(function(){var s=document.getElementById('tavlo-print-fit');if(!s)return 'no print rules';"
        "s.media='all';var out=[];"
        "document.querySelectorAll('tr').forEach(function(tr){var c=tr.cells;"
        "if(c.length!=2||c[0].tagName!='TD')return;var r=document.createRange();r.selectNodeContents(c[0]);"
        "var tops={};Array.from(r.getClientRects()).forEach(function(x){tops[Math.round(x.top)]=1;});"
        "out.push(c[0].textContent+'='+Object.keys(tops).length);});"
        "return out.join(' ')+(document.documentElement.scrollWidth>window.innerWidth?' too wide':'');})()";
    QString lines;
    ASSERT_TRUE(WaitFor([&] {
        bool done = false;
        view.WebView()->page()->runJavaScript(measure, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
            lines = v.toString();
            done = true;
        });
        WaitFor([&] { return done; });
        return lines.contains("=");
    }));
    EXPECT_EQ(lines.toStdString(), recipients[0] + "=1 " + recipients[1] + "=1 " + recipients[2] + "=1");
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
