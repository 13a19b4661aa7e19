/*
 * Exercises HtmlEditor, a Qt text editor that exchanges its document as UTF-16 HTML. The tests
 * cover the attribute-only HTML it emits, tables styled from a style sheet, the page background
 * kept on body, formatting commands on the selection, caret moves around a temporary insertion,
 * Enter producing a line break, and the HtmlEditorDocument adapter. Two helpers convert between
 * QString and std::u16string so the tests can write literal HTML. Several tests load the emitted
 * HTML into a second editor and expect the same result, which shows that the output reads back.
 */
#include "platform/qt/html_editor.h"
#include "tests/support/qt_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The conversion passes the string's length explicitly, so it does not depend on a terminator.
QString Html(const HtmlEditor &e)
{
    std::u16string s = e.DocumentHtml();
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

void SetHtml(HtmlEditor &e, const QString &html)
{
    // QString stores UTF-16 code units, so they are taken as char16_t and the length counts code
    // units, not characters.
    e.SetDocumentHtml(std::u16string(reinterpret_cast<const char16_t *>(html.utf16()), size_t(html.size())));
}

class HtmlEditorTest : public ::testing::Test {
protected:
    // The application is made once for the whole suite, before the first test's fixture and its
    // editor are constructed.
    static void SetUpTestSuite() { TestApplication(); }
    void SelectText(const QString &text)
    {
        // The tests rely on FindNext leaving the match selected, so the commands that follow act
        // on that text.
        ASSERT_TRUE(editor.FindNext(text));
    }
    HtmlEditor editor;
};

}  // namespace

// Formatting comes out as attributes (align, face, size, color), never as style. The & in a link
// stays escaped, and each list item sits on its own line. Loading alone must not mark the editor
// as modified.
TEST_F(HtmlEditorTest, EmitsCleanHtmlThatReadsBackTheSame)
{
    SetHtml(editor, "<p align=\"center\">Hello <b>bold</b> <i>it</i> <u>un</u> "
                    "<font face=\"Arial\" size=\"5\" color=\"#ff0000\">red</font> "
                    "<a href=\"http://example.com/?a=1&amp;b=2\">link</a> &lt;x&gt;</p>"
                    "<ul><li>one</li><li>two</li></ul><ol><li>first</li></ol><hr><p>end<br>line</p>");
    QString html = Html(editor);
    for (const char *part : {"<p align=\"center\">Hello <b>bold</b>", "<i>it</i>", "<u>un</u>",
                             "<font face=\"Arial\" size=\"5\" color=\"#ff0000\">red</font>",
                             "<a href=\"http://example.com/?a=1&amp;b=2\">link</a>", "&lt;x&gt;",
                             "<ul>\n<li>one</li>\n<li>two</li>\n</ul>", "<ol>\n<li>first</li>\n</ol>", "<hr>",
                             "<p>end<br>line</p>"})
        EXPECT_THAT(html.toStdString(), HasSubstr(part));
    EXPECT_THAT(html.toStdString(), Not(HasSubstr("style")));
    EXPECT_FALSE(editor.Modified());

    HtmlEditor copy;
    SetHtml(copy, html);
    // Loading the output into another editor and writing it out again must give identical text, so
    // the format is stable.
    EXPECT_EQ(Html(copy), html);
}

// A summary report styles its header cells from a style sheet; mail readers get the cells'
// colours and alignment as attributes, and the table survives a round trip through the editor.
TEST_F(HtmlEditorTest, TablesKeepTheirCellsColoursAndAlignment)
{
    // Here the formatting comes only from the head's style sheet. Header cells come out as td with
    // bgcolor, a white font colour and bold. The th.right class adds align="right". The 9pt font
    // family becomes size 2. The empty spanning cell gains &nbsp;.
    SetHtml(editor, "<html><head><style>td { font-family: Verdana, Arial, sans-serif; font-size: 9pt; }"
                    " th { background-color: Gray; color: White; text-align: left; }"
                    " th.right { background-color: Gray; color: White; text-align: right; }</style></head><body>"
                    "<p>Before</p><table border=1><tr><th>Question<br><small>(Select one)</small></th>"
                    "<th>Total<br>Count</th></tr><tr><td>Yes</td><td align=\"right\">3</td></tr>"
                    "<tr><td colspan=\"2\"></td></tr><tr><th>Total</th><th class=\"right\">3</th></tr>"
                    "</table><p>After</p></body></html>");
    const std::string html = Html(editor).toStdString();
    HtmlEditor copy;
    SetHtml(copy, Html(editor));
    const std::string again = Html(copy).toStdString();
    // Both the first output and the output after one reload are checked, so the conversion from
    // the style sheet does not drift on later saves.
    for (const std::string &text : {html, again}) {
        for (const char *part : {"<p>Before</p>\n<table border=\"1\"", "<tr><td bgcolor=\"#808080\">",
                                 "<font color=\"#ffffff\"><b>Question",
                                 // the whole family list, and 9pt as the nearer-or-larger HTML size
                                 "<td align=\"right\"><font face=\"Verdana, Arial, sans-serif\" size=\"2\">3</font></td>",
                                 "<td colspan=\"2\">&nbsp;</td>", "<td bgcolor=\"#808080\" align=\"right\">",
                                 "</tr>\n</table>\n<p>After</p>"})
            EXPECT_THAT(text, HasSubstr(part)) << text;
        // Cell text must stay directly in the cell and not be wrapped in a paragraph.
        EXPECT_THAT(text, Not(HasSubstr("<p>Yes</p>")));
    }
}

TEST_F(HtmlEditorTest, PageBackgroundIsReadKeptAndWrittenBack)
{
    struct Case {
        const char *body;
        const char *color;    // expected BackgroundColor().name(), "" for none
        const char *picture;  // expected BackgroundPicture()
    };
    // The cases cover the tag and attribute names in any case, unquoted and single-quoted values,
    // a named colour, &amp; decoded in a picture path, and a text attribute that must not be taken
    // for a background.
    const Case cases[] = {{"<body>", "", ""},
                          {"<body bgcolor=\"#ffcc00\">", "#ffcc00", ""},
                          {"<BODY BGCOLOR=red background='/tmp/a b&amp;c.jpg'>", "#ff0000", "/tmp/a b&c.jpg"},
                          {"<body text=\"#000000\" background=pic.gif>", "", "pic.gif"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        SetHtml(editor, QString("<html>") + c.body + "<p>Text</p></body></html>");
        // An invalid colour is compared as an empty string, to match "" in the table for no
        // background.
        EXPECT_EQ(editor.BackgroundColor().isValid() ? editor.BackgroundColor().name() : QString(), c.color);
        EXPECT_EQ(editor.BackgroundPicture(), c.picture);
        EXPECT_FALSE(editor.Modified());
        // Written back, and the copy reads the same page again.
        HtmlEditor copy;
        SetHtml(copy, Html(editor));
        EXPECT_EQ(copy.BackgroundColor(), editor.BackgroundColor());
        EXPECT_EQ(copy.BackgroundPicture(), editor.BackgroundPicture());
        // The body's attributes must not leak into the text. The copy holds only the paragraph.
        EXPECT_EQ(copy.toPlainText(), "Text");
    }

    SetHtml(editor, "<p>Plain</p>");
    // With no background set, body is written with no attributes.
    EXPECT_THAT(Html(editor).toStdString(), HasSubstr("<html><body>\n"));
    editor.SetBackgroundColor(QColor("#336699"));
    EXPECT_TRUE(editor.Modified());
    editor.SetBackgroundPicture("/pics/x&y.jpg");
    // The & in the picture path is escaped again when written.
    EXPECT_THAT(Html(editor).toStdString(),
                HasSubstr("<body bgcolor=\"#336699\" background=\"/pics/x&amp;y.jpg\">"));
    // Undoing text edits leaves the page background alone.
    editor.Execute(HtmlCommand::Undo);
    EXPECT_EQ(editor.BackgroundColor(), QColor("#336699"));
}

// Each command acts on the selection "words". The output shows the nesting that results: the link
// outermost, then font size 6, then bold, with right alignment on the paragraph and reported as
// Justification 3.
TEST_F(HtmlEditorTest, CommandsChangeTheSelectionAndReportState)
{
    SetHtml(editor, "<p>some words here</p>");
    SelectText("words");
    editor.Execute(HtmlCommand::Bold);
    EXPECT_TRUE(editor.CommandChecked(HtmlCommand::Bold));
    editor.SetHtmlFontSize(6);
    EXPECT_EQ(editor.HtmlFontSize(), 6);
    editor.Execute(HtmlCommand::AlignRight);
    EXPECT_EQ(editor.Justification(), 3);
    editor.SetLink("http://example.com");
    EXPECT_EQ(editor.LinkAtSelection(), "http://example.com");
    EXPECT_TRUE(editor.CommandChecked(HtmlCommand::Hyperlink));
    EXPECT_TRUE(editor.Modified());
    QString html = Html(editor);
    EXPECT_THAT(html.toStdString(), HasSubstr("<p align=\"right\">some <a href=\"http://example.com\"><font size=\"6\"><b>words</b></font></a> here</p>"));

    // Bullets is a toggle. A second run removes the list it made.
    editor.Execute(HtmlCommand::Bullets);
    EXPECT_TRUE(editor.CommandChecked(HtmlCommand::Bullets));
    editor.Execute(HtmlCommand::Bullets);
    EXPECT_FALSE(editor.CommandChecked(HtmlCommand::Bullets));
    EXPECT_TRUE(editor.CommandEnabled(HtmlCommand::Undo));
}

TEST_F(HtmlEditorTest, InsertAtCaretAndRestoreLeavesDocumentUnchanged)
{
    // What printing with a header does: insert at the start, then put everything back.
    SetHtml(editor, "<p>Dear reader</p>");
    // Offsets count characters in the plain text, so 5 falls inside "Dear reader".
    editor.SetCaretOffset(5);
    std::u16string before = editor.DocumentHtml();
    int caret = editor.CaretOffset();
    editor.SuspendRedraw();
    editor.SetCaretOffset(0);
    editor.InsertHtml("<h3>tavlo</h3><hr>");
    EXPECT_THAT(Html(editor).toStdString(), HasSubstr("tavlo"));
    // The document is put back from the saved HTML rather than by undo. It must equal the saved
    // string exactly, and the caret must return to 5.
    editor.SetDocumentHtml(before);
    editor.SetCaretOffset(caret);
    editor.ResumeRedraw();
    EXPECT_EQ(editor.DocumentHtml(), before);
    EXPECT_EQ(editor.CaretOffset(), 5);
    // A QTextDocument counts a final paragraph separator in characterCount, so the last valid
    // caret position is characterCount() - 1.
    editor.SetCaretOffset(10000);  // past the end is clamped, not a crash
    EXPECT_LE(editor.CaretOffset(), editor.document()->characterCount() - 1);
}

TEST_F(HtmlEditorTest, EnterMakesLineBreakWhenAsked)
{
    // With this set, Return breaks the line inside the current paragraph instead of starting a new
    // paragraph.
    editor.SetBrOnEnter(true);
    SetHtml(editor, "<p>ab</p>");
    editor.SetCaretOffset(1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&editor, &enter);
    EXPECT_THAT(Html(editor).toStdString(), HasSubstr("<p>a<br>b</p>"));
}

// HtmlEditorDocument implements whatever interface it is given as a template argument. The local
// Document has three pure virtual members, so the adapter can only be instantiated if it overrides
// all three and forwards them to the editor.
TEST_F(HtmlEditorTest, AdapterForwardsToTheEditor)
{
    struct Document {
        virtual ~Document() = default;
        virtual std::u16string DocumentHtml() const = 0;
        virtual void SetDocumentHtml(const std::u16string &html) = 0;
        virtual void SetModified(bool modified) = 0;
    };
    HtmlEditorDocument<Document> adapter(editor);
    adapter.SetDocumentHtml(u"<p>x</p>");
    adapter.SetModified(true);
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(adapter.DocumentHtml(), editor.DocumentHtml());
}
