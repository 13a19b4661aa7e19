/*
 * Tests GenerateHTML, which builds an answer page from a document, a display folder of templates
 * and a question stylesheet. The HtmlPage fixture creates a fresh document and a temporary display
 * folder in SetUp. Generate passes its arguments through with that folder and the loaded
 * stylesheet, and each test then searches the returned text for fixed markup with Contains and
 * Count. Cases cover page breaks, the built-in page against templates read from a file or from the
 * document, template names, character sets, escaping, the progress bar, checks, language and
 * viewport, the logo path, piping and reported errors.
 */
#include "questionnaire/html_page.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "questionnaire/question_render.h"
#include "questionnaire/survey.h"
#include "tests/questionnaire/page_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using page_fixture::MakeQuestion;

// An empty part always counts as found, because find returns position 0 for it.
bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Counts matches that do not overlap by restarting the search just past each match; for example,
// "aa" is counted once in "aaa".
size_t Count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++n;
    return n;
}

// A document, a display folder of our own and the stylesheet; Generate() makes the first page
// from the built-in page unless told otherwise.
class HtmlPage : public ::testing::Test {
protected:
    // The display path ends in a slash because template files are named by appending to it, as in
    // display + "bar.zqg". The folder must exist before any test writes a template into it.
    void SetUp() override
    {
        survey = TZqSurvey4::CreateNew();
        sheet = TZqQuestionStylesheet::LoadFromFile(page_fixture::StylesheetPath());
        display = dir.file("Display") + "/";
        std::filesystem::create_directory(display);
    }

    // The defaults produce the first page: no earlier pages, start index 0, checks on, the action
    // left as a placeholder, and the template chosen by file name. The trailing null and false are
    // the results used for piping and the edit-control switch; the tests that need these call
    // GenerateHTML directly.
    std::string Generate(const std::string &previousPages = "", int startIndex = 0, bool noValidation = false,
                         bool previewAction = false, bool fromDocument = false)
    {
        return GenerateHTML(*survey, previewAction, display, fromDocument, sheet.get(), previousPages, startIndex,
                            nullptr, noValidation, false);
    }

    // Appends a text question of length 20. Its required flag is what brings the empty-field check
    // into the page script, as ChecksOnlyWhenWanted shows.
    void AddText(const std::string &text, bool required = false)
    {
        auto q = MakeQuestion(qsText, text);
        q->SetInteger(qpLength, 20);
        q->SetBoolean(qpAnswerRequired, required);
        survey->GetQuestions()->Add(*q);
    }

    void AddPageBreak() { survey->GetQuestions()->Add(*MakeQuestion(qsPageBreak, "")); }

    // The entry for language "eng" carries the encoding in brackets, as in
    // "English[enc=iso-8859-1]", and the page's charset declaration follows it.
    void SetCharset(const std::string &entry) { survey->LanguageList()->SetValue("eng", entry); }

    // A display template with the progress bar placeholder.
    void UseProgressTemplate()
    {
        // The file is stored as bar.zqg but the setting holds just "bar", so a template file is
        // always the stored name plus .zqg. The template holds the placeholders the page fills.
        WriteFileBytes(display + "bar.zqg", "<html><head></head><body><FORM METHOD=\"POST\">"
                                            "<!--ZQBINTRO--><!--ZQBPROGRESSBAR--><!--ZQBQUESTIONS--><!--ZQBCLOSE-->"
                                            "<!--ZQBPREVIOUSBUTTON--><!--ZQBSUBMITBUTTON--></form></body></html>");
        survey->SetLanguageString(spDisplayTemplateFilename, "bar");
        survey->SetBoolean(spIncludeProgressBar, true);
    }

    TempDir dir;
    std::string display;
    std::unique_ptr<TZqSurvey4> survey;
    std::shared_ptr<TZqQuestionStylesheet> sheet;
};

// With no template named, the built-in page is used. It starts with the doctype, declares
// iso-8859-1 by default and posts to the action placeholder. It also carries the hidden surveyid,
// which is -1 for a new document, and pqip, which lists the start indexes of the pages shown so
// far ("0,").
TEST_F(HtmlPage, EmptyDocumentOnTheBuiltInPage)
{
    survey->SetLanguageString(spTitle, "Poll");
    survey->SetLanguageString(spClosingText, "Thanks");
    const std::string page = Generate();

    EXPECT_EQ(page.rfind("<!DOCTYPE HTML PUBLIC", 0), 0u);
    EXPECT_TRUE(Contains(page, "<TITLE>Poll</TITLE>"));
    EXPECT_TRUE(Contains(page, "<H2>Poll</H2>"));
    EXPECT_TRUE(Contains(page, "<META http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"));
    EXPECT_TRUE(Contains(page, "<FORM METHOD=\"POST\" NAME=\"MainForm\" onSubmit=\"return ValidateSurvey( "
                               "document.MainForm );\" ACTION=\"<!--ZQBFORMACTION-->\">"));
    EXPECT_TRUE(Contains(page, "<INPUT TYPE=\"HIDDEN\" NAME=\"surveyid\" VALUE=\"-1\">"));
    EXPECT_TRUE(Contains(page, "<INPUT TYPE=\"HIDDEN\" NAME=\"pqip\" VALUE=\"0,\">"));
    EXPECT_TRUE(Contains(page, "<input type=\"Submit\" name=\"SubmitBtn\" value=\"Submit Survey\">"));
    EXPECT_TRUE(Contains(page, "Helvetica\" size=\"-1\">Thanks</font>"));
    EXPECT_TRUE(Contains(page, "<HR>\r\n\r\n<HR>")); // empty question area
    EXPECT_TRUE(Contains(page, "powered by Talquist."));
    EXPECT_TRUE(Contains(page, "<META NAME=\"ROBOTS\" CONTENT=\"NOINDEX,NOFOLLOW\">\r\n</head>"));
    EXPECT_TRUE(Contains(page, "<!-- Created using Talquist "));
    EXPECT_FALSE(Contains(page, "ppbtn"));
    // Nothing asks for checks: the skeleton stays, empty.
    EXPECT_TRUE(Contains(page, "function ValidateSurvey(aForm)"));
    EXPECT_FALSE(Contains(page, "function IsFieldEmpty"));
    EXPECT_FALSE(Contains(page, "<p>&nbsp;<p>&nbsp;"));
}

// With a page break at index 1, the first page holds only question 0. It shows Next instead of
// Previous, the opening text and "(1 of 2)", and leaves the closing placeholder unfilled. The
// second page is requested with earlier pages "0," and start index 2: pqip gains "2,", a Previous
// button is written by script, and the page shows the closing text, Submit and question 2 only.
TEST_F(HtmlPage, PagesFollowEachOther)
{
    UseProgressTemplate();
    survey->SetLanguageString(spOpeningText, "Hello");
    survey->SetLanguageString(spClosingText, "Bye");
    AddText("First");
    AddPageBreak();
    AddText("Second");

    const std::string first = Generate();
    EXPECT_TRUE(Contains(first, "name=\"nextpagebtn\" value=\"Next Page\""));
    EXPECT_FALSE(Contains(first, "ppbtn"));
    EXPECT_TRUE(Contains(first, "Hello</font>"));
    EXPECT_TRUE(Contains(first, "<!--ZQBCLOSE-->"));
    EXPECT_TRUE(Contains(first, "(1 of 2)"));
    EXPECT_FALSE(Contains(first, "name=\"zqb2\""));

    const std::string second = Generate("0,", 2);
    EXPECT_TRUE(Contains(second, "NAME=\"pqip\" VALUE=\"0,2,\""));
    EXPECT_TRUE(Contains(second, "<input type=\"hidden\" name=\"previouspagebtn\" value=\"\">\r\n<script>document."
                                 "write('<input type=\"button\" name=\"ppbtn\" value=\"Previous Page\" onClick=\""
                                 "GoPreviousPage(document.MainForm);\">&nbsp;')</script>"));
    EXPECT_TRUE(Contains(second, "<!--ZQBINTRO-->"));
    EXPECT_TRUE(Contains(second, "Bye</font>"));
    EXPECT_TRUE(Contains(second, "name=\"SubmitBtn\""));
    EXPECT_TRUE(Contains(second, "(2 of 2)"));
    EXPECT_TRUE(Contains(second, "name=\"zqb2\""));
    EXPECT_FALSE(Contains(second, "name=\"zqb0\""));
}

TEST_F(HtmlPage, PageBreakEndsThePageUnlessDisabled)
{
    AddText("One");
    AddPageBreak();
    EXPECT_TRUE(Contains(Generate(), "name=\"nextpagebtn\""));

    // A disabled page break no longer splits the document, so questions 0 and 2 share one page
    // ending in Submit.
    survey->GetQuestions()->GetQuestion(1)->SetBoolean(qpDisabled, true);
    AddText("Two");
    const std::string page = Generate();
    EXPECT_TRUE(Contains(page, "name=\"SubmitBtn\""));
    EXPECT_TRUE(Contains(page, "name=\"zqb2\""));
}

// The shipped templates: lower-case form tag, every placeholder, no charset of their own.
TEST_F(HtmlPage, DisplayTemplatesFromTheTemplatesFolder)
{
    // These templates come from the installed templates folder rather than the fixture's, and
    // previewAction is true, so the form posts to the preview address written in the expectation.
    // Each page must declare its content type exactly once, replace every placeholder and contain
    // the width:100% style.
    survey->SetBoolean(spIncludeProgressBar, true);
    AddText("Only");
    for (const char *name : {"white", "overlap_blue"}) {
        survey->SetLanguageString(spDisplayTemplateFilename, name);
        const std::string page = GenerateHTML(*survey, true, page_fixture::TemplatesDir() + "Display/", false,
                                              sheet.get(), "", 0, nullptr, false, false);
        EXPECT_TRUE(Contains(page, "<FORM METHOD=\"POST\" NAME=\"MainForm\" onSubmit=\"return ValidateSurvey( "
                                   "document.MainForm );\" action=\"http://www.tavlo.example/preview.asp\">"))
            << name;
        EXPECT_EQ(Count(page, "Content-Type"), 1u) << name;
        EXPECT_TRUE(Contains(page, "name=\"zqb0\"")) << name;
        EXPECT_TRUE(Contains(page, "width:100%")) << name;
        EXPECT_FALSE(Contains(page, "<!--ZQBQUESTIONS-->")) << name;
        EXPECT_FALSE(Contains(page, "<!--ZQBPERCENTTOGO-->")) << name;
    }
}

TEST_F(HtmlPage, TemplateFromTheDocument)
{
    survey->SetLanguageString(spDisplayTemplate,
                              "<html><head><meta http-equiv=\"content-type\" content=\"text/html\"></head><body>"
                              "<FORM METHOD=\"POST\"><!--ZQBQUESTIONS--><!--ZQBSUBMITBUTTON--></form></body></html>");
    // With fromDocument true the template is taken from spDisplayTemplate. Its own lower-case
    // content-type meta is kept and no second one is added; searching for "ontent-type" catches
    // either case of the first letter.
    const std::string page = Generate("", 0, false, false, true);
    EXPECT_EQ(Count(page, "ontent-type"), 1u);
    EXPECT_TRUE(Contains(page, "name=\"SubmitBtn\""));
}

// Only the plain name of a file inside the display folder is used. A parent reference with either
// slash, a subfolder, an empty name or a missing file falls back to the built-in page, recognised
// by its BLOCKQUOTE. The text of the file outside the folder never appears.
TEST_F(HtmlPage, TemplateNameCannotLeaveTheDisplayFolder)
{
    WriteFileBytes(dir.file("secret.zqg"), "<html>SECRET<!--ZQBQUESTIONS--></html>");
    WriteFileBytes(display + "mine.zqg", "<html>MINE<!--ZQBQUESTIONS--></html>");
    struct Case {
        const char *name;
        const char *marker;
    } cases[] = {{"mine", "MINE"}, {"../secret", "<BLOCKQUOTE>"}, {"sub/mine", "<BLOCKQUOTE>"},
                 {"..\\secret", "<BLOCKQUOTE>"}, {"", "<BLOCKQUOTE>"}, {"absent", "<BLOCKQUOTE>"}};
    for (const Case &c : cases) {
        survey->SetLanguageString(spDisplayTemplateFilename, c.name);
        const std::string page = Generate();
        EXPECT_TRUE(Contains(page, c.marker)) << c.name;
        EXPECT_FALSE(Contains(page, "SECRET")) << c.name;
    }
}

// Title, opening text and closing text may use character references; captions cannot.
TEST_F(HtmlPage, PageCharsetDecidesTheBytes)
{
    struct Case {
        const char *entry;
        const char *charset;
        const char *title;
        const char *caption;
    } cases[] = {
        {"English[enc=iso-8859-1]", "iso-8859-1", "caf\xE9 &euro;", "caf\xE9 ?"},
        {"Unicode[enc=utf-8]", "utf-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    // The same text is set as the title, the Submit caption and a header question. Each row gives
    // the bytes expected under its charset, and the header's div must match the title's form, so
    // question text is converted the same way the title is.
    survey->SetLanguageString(spTitle, "caf\xC3\xA9 \xE2\x82\xAC");
    survey->SetLanguageString(spSubmitSurvey, "caf\xC3\xA9 \xE2\x82\xAC");
    survey->GetQuestions()->Add(*MakeQuestion(qsHtmlHeader, "caf\xC3\xA9 \xE2\x82\xAC"));
    for (const Case &c : cases) {
        SetCharset(c.entry);
        const std::string page = Generate();
        EXPECT_TRUE(Contains(page, std::string("charset=") + c.charset + "\">")) << c.charset;
        EXPECT_TRUE(Contains(page, std::string("<TITLE>") + c.title + "</TITLE>")) << c.charset;
        EXPECT_TRUE(Contains(page, std::string("name=\"SubmitBtn\" value=\"") + c.caption + "\"")) << c.charset;
        EXPECT_TRUE(Contains(page, std::string("<div class=\"zqheader\">") + c.title + "</div>")) << c.charset;
    }
}

// Plain-text items must not break the markup or the script they are placed in.
TEST_F(HtmlPage, PlainTextItemsAreEscaped)
{
    // The title and button captions are plain text and are HTML-escaped, while the opening text is
    // HTML and is inserted unchanged.
    survey->SetLanguageString(spTitle, "<b>Fish & \"Chips\"</b>");
    survey->SetLanguageString(spPreviousPage, "Back 'one'\n\"page\" </script>\\");
    survey->SetLanguageString(spGotoNext, "Go \"on\"");
    survey->SetLanguageString(spOpeningText, "<i>Welcome</i>");
    AddText("A");
    AddPageBreak();
    const std::string page = Generate("", 0);
    EXPECT_TRUE(Contains(page, "<TITLE>&lt;b&gt;Fish &amp; &quot;Chips&quot;&lt;/b&gt;</TITLE>"));
    EXPECT_TRUE(Contains(page, "<i>Welcome</i>")); // HTML stays HTML
    EXPECT_TRUE(Contains(page, "name=\"nextpagebtn\" value=\"Go &quot;on&quot;\""));
    const std::string second = Generate("0,", 2);
    // The Previous caption sits in a quoted script string inside document.write. Quotes, line
    // breaks and backslashes are therefore escaped for the script first, and the result is then
    // HTML-escaped, which turns the closing script tag into plain text.
    EXPECT_TRUE(Contains(second, "value=\"Back \\'one\\'\\n&quot;page&quot; &lt;/script&gt;\\\\\" onClick"));
}

TEST_F(HtmlPage, ProgressNumbers)
{
    // The rows show that halves are rounded to the even neighbour: 1 of 8 is 12.5 and gives 12,
    // while 3 of 8 is 37.5 and gives 38. Thirds round to the nearest whole number, and a total of
    // zero gives 100.
    EXPECT_EQ(PercentComplete(1, 8), 12);
    EXPECT_EQ(PercentComplete(3, 8), 38);
    EXPECT_EQ(PercentComplete(5, 8), 62);
    EXPECT_EQ(PercentComplete(7, 8), 88);
    EXPECT_EQ(PercentComplete(1, 3), 33);
    EXPECT_EQ(PercentComplete(2, 3), 67);
    EXPECT_EQ(PercentComplete(1, 0), 100);

    // A stored page count of 0 reads as 1 (no division by zero, no negative "to go").
    survey->SetBoolean(spChContent, true);
    survey->SetLanguageString(spProgressBarHtml,
                              "<!--ZQBPAGENUMBER-->/<!--ZQBTOTALPAGES--> <!--ZQBPERCENTCOMPLETE-->"
                              "+<!--ZQBPERCENTTOGO-->");
    UseProgressTemplate();
    // With spChContent set, the page count stored on the document node is read instead of being
    // counted. A stored 0 must still come out as page 1 of 1, 100 complete and 0 to go.
    survey->GetNode().SetAttribute("totalpages", "0");
    EXPECT_TRUE(Contains(Generate(), "1/1 100+0"));
}

// Of these rows, only the exact setting SKIPSURVEYADVERT=1 removes the advert link. The lower-case
// key with "yes" leaves it, and so does an empty setting.
TEST_F(HtmlPage, AdvertUnlessSwitchedOff)
{
    struct Case {
        const char *setting;
        bool advert;
    } cases[] = {{"", true}, {"SKIPSURVEYADVERT=1", false}, {"skipsurveyadvert=yes", true}};
    for (const Case &c : cases) {
        survey->SetString(spAdvancedSettings, c.setting);
        EXPECT_EQ(Contains(Generate(), "online-survey.asp?ref=survey"), c.advert) << c.setting;
    }
}

// A required text question and spOneResponsePerEmail each add a check, and the email option also
// adds its labelled box. With checks on, the script gains IsFieldEmpty and the page ends with 25
// empty paragraphs before "</body>". With noValidation true, the ValidateSurvey skeleton stays,
// but every check, the validation placeholders and the padding are gone.
TEST_F(HtmlPage, ChecksOnlyWhenWanted)
{
    AddText("Name", true);
    survey->SetBoolean(spOneResponsePerEmail, true);

    const std::string checked = Generate();
    EXPECT_TRUE(Contains(checked, "function IsFieldEmpty( aField )"));
    EXPECT_TRUE(Contains(checked, "IsFieldEmpty( aForm.zqb0 )"));
    EXPECT_TRUE(Contains(checked, "IsFieldEmpty( aForm.zqbemailaddress )"));
    // The box keeps its name; the label names it for screen readers.
    EXPECT_TRUE(Contains(checked, "<a name=\"ZqEmailAddress\"></a><label for=\"zqbemailaddress\">Please enter your "
                                  "email address:</label> <input type=text name=\"zqbemailaddress\" "
                                  "id=\"zqbemailaddress\" size=\"40\" maxlength=\"250\" autocomplete=\"email\"><p>"));
    EXPECT_TRUE(Contains(checked, RepeatString("<p>&nbsp;", 25) + "</body>"));

    const std::string unchecked = Generate("", 0, true);
    EXPECT_TRUE(Contains(unchecked, "function ValidateSurvey(aForm)"));
    EXPECT_FALSE(Contains(unchecked, "IsFieldEmpty"));
    EXPECT_FALSE(Contains(unchecked, "<!--ZQBVALIDATION"));
    EXPECT_FALSE(Contains(unchecked, "<p>&nbsp;<p>&nbsp;"));
}

// Screen readers pick their voice by the page's language, and phones lay the page out for their
// own width only when it declares a viewport; a template that has either keeps its own.
TEST_F(HtmlPage, PageDeclaresItsLanguageAndViewport)
{
    const std::string viewport = "<META name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    struct Case {
        const char *name;
        const char *language;
        const char *entry;
        const char *head; // template's start, up to "</head>"; "" for the built-in page
        const char *html; // the html tag expected
        size_t viewports;
    } cases[] = {
        {"built-in page", "eng", "English[enc=iso-8859-1]", "", "<HTML lang=\"en\">", 1},
        {"French", "fre", "French[enc=iso-8859-1]", "<html><head>", "<html lang=\"fr\">", 1},
        {"Japanese", "jpn", "Japanese[enc=utf-8]", "<html\r\nclass=\"x\"><head>", "<html lang=\"ja\"\r\nclass=\"x\">", 1},
        {"template's own language", "fre", "French", "<html lang=\"fr-CA\"><head>", "<html lang=\"fr-CA\">", 1},
        {"unknown language", "zz1", "Custom", "<html><head>", "<html>", 1},
        {"template's own viewport", "eng", "English",
         "<html><head><meta name=\"viewport\" content=\"width=600\">", "<html lang=\"en\">", 0},
    };
    // Each row starts from a fresh document whose language list holds only its own entry. The rows
    // map eng to "en", fre to "fr" and jpn to "ja", while an unknown code adds no lang. A template
    // that already has a lang or a viewport keeps it and gets none added. The attribute is
    // inserted straight after the tag name, even when a line break follows the name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        survey = TZqSurvey4::CreateNew();
        survey->LanguageList()->Clear();
        survey->LanguageList()->SetValue(c.language, c.entry);
        survey->SetLanguage(c.language);
        if (*c.head) {
            WriteFileBytes(display + "own.zqg", std::string(c.head) + "</head><body><FORM METHOD=\"POST\">"
                                                "<!--ZQBQUESTIONS--></form></body></html>");
            survey->SetLanguageString(spDisplayTemplateFilename, "own");
        }
        const std::string page = Generate();
        EXPECT_TRUE(Contains(page, c.html)) << page;
        EXPECT_EQ(Count(page, viewport), c.viewports);
        // Expects exactly one lang attribute when the expected tag has one and none otherwise, by
        // subtracting 1 when the expected html tag lacks lang.
        EXPECT_EQ(Count(page, " lang="), 1u - (std::string(c.html).find("lang") == std::string::npos));
    }
}

// The image path is images/users/ plus the sub-account id plus the logo name. Its prefix depends
// on spSurveyUrl: a URL containing /zqb.dll/ gives the folder in front of that part ("/x/"), an
// empty URL gives "../", and any other URL gives a relative path. Center alignment wraps the image
// in a center tag, right alignment floats it, and an empty alignment adds nothing.
TEST_F(HtmlPage, LogoAddress)
{
    struct Case {
        const char *surveyUrl;
        const char *align;
        const char *expected;
    } cases[] = {
        {"http://host/x/zqb.dll/12/f.htm", "center",
         "<center><img src=\"/x/images/users/77/l.png\" alt=\"\" title=\"\" border=\"0\" /></center>"},
        {"", "right", "<img src=\"../images/users/77/l.png\" alt=\"\" title=\"\" border=\"0\" style=\"float:right\"/>"},
        {"https://host/other/page.htm", "", "<img src=\"images/users/77/l.png\" alt=\"\" title=\"\" border=\"0\"/>"},
    };
    WriteFileBytes(display + "logo.zqg", "<html><head></head><body><!--ZQBTEMPLATELOGO--></body></html>");
    survey->SetLanguageString(spDisplayTemplateFilename, "logo");
    survey->SetString(spSubAccountId, "77");
    survey->SetLanguageString(spDisplayTemplateLogo, "l.png");
    for (const Case &c : cases) {
        survey->SetString(spSurveyUrl, c.surveyUrl);
        survey->SetLanguageString(spDisplayTemplateLogoAlign, c.align);
        EXPECT_TRUE(Contains(Generate(), c.expected)) << c.surveyUrl;
    }
}

TEST_F(HtmlPage, EarlierAnswersArePipedIntoThePage)
{
    AddText("You said <!--zqbr0-->");
    XmlDocumentPtr results = CreateDOMDocument();
    ASSERT_TRUE(results->LoadXML("<r><v n=\"zqb0\">a&lt;b</v></r>"));
    // Results passed in the piping argument replace the marker in the question text and also fill
    // in the answer box, both with the escaped value.
    const std::string page =
        GenerateHTML(*survey, false, display, false, sheet.get(), "", 0, results, true, false);
    EXPECT_TRUE(Contains(page, "You said a&lt;b"));
    EXPECT_TRUE(Contains(page, "value=\"a&lt;b\""));
}

// A question id that is not numeric makes rendering throw an Exception whose message begins with
// the question's index and id. ADD_FAILURE marks the case where no exception is thrown.
TEST_F(HtmlPage, QuestionWithoutNumericIdIsReported)
{
    AddText("A");
    survey->GetQuestions()->GetQuestion(0)->GetNode().SetAttribute("id", "q1");
    try {
        Generate();
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error rendering XSL question - Index: 0 ID: q1\r\n\r\n", 0), 0u)
            << e.what();
    }
}

TEST_F(HtmlPage, MissingStylesheetIsReported)
{
    // The test runs only when no stylesheet is installed in the templates folder. A null
    // stylesheet must then make generation throw with the loading message.
    if (std::filesystem::exists(TemplatesFolder() + "QuestionRendering.xslt"))
        GTEST_SKIP() << "an installed stylesheet is present";
    try {
        GenerateHTML(*survey, false, display, false, nullptr, "", 0, nullptr, false, false);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_STREQ(e.what(), "Error loading template");
    }
}

// What the answer page must show of a question of each style: its own text, and the start of
// the first control it is answered through ("" where it asks nothing).
struct StyleOnPage {
    bool showsText;
    const char *control;
};

// The question is the only one in its document, so its field is zqb0. Styles answered per choice
// or per part name their first field instead, zqb0_0.
StyleOnPage OnPage(TZqQStyle style)
{
    switch (style) {
    case qsSingleSelect: return {true, "<input type=\"radio\" name=\"zqb0\""};
    case qsMultipleSelect: return {true, "<input type=\"checkbox\" name=\"zqb0_0\""};
    case qsText:
    case qsDate:
    case qsNumeric: return {true, "<input type=\"text\" name=\"zqb0\""};
    case qsHidden: return {false, "<input type=\"hidden\" name=\"zqb0\""};
    case qsHtmlHeader: return {true, ""};
    case qsMatrix: return {true, "<input type=\"radio\" name=\"zqb0_0\""};
    case qsDataBlock:
    case qsContainer: return {true, "<input type=\"text\" name=\"zqb0_0\""};
    case qsRankOrder: return {true, "<select name=\"zqb0_0\""};
    case qsPageBreak: return {false, ""};
    }
    return {true, "a control"}; // not reached: the switch names every style
}

// A style the stylesheet has no branch for would render an empty block: every style, taken from
// the enumeration itself, is put on a page of its own with the parts any style may use (choices,
// a length, one text part as a row, a field or a member).
TEST_F(HtmlPage, EveryStyleShowsItsTextAndControls)
{
    // The identifier list is indexed by style value, so casting each index gives the matching
    // style.
    const std::vector<std::string> &styles = QStyleTypeInfo().Identifiers;
    for (size_t index = 0; index < styles.size(); ++index) {
        const auto style = static_cast<TZqQStyle>(index);
        SCOPED_TRACE(styles[index]);
        const std::string text = "Question text of " + styles[index];
        auto q = MakeQuestion(style, text, {"Alpha", "Beta"});
        q->SetInteger(qpLength, 2);
        auto part = MakeQuestion(qsText, "A part");
        part->SetInteger(qpLength, 20);
        q->GetSubQuestions()->Add(*part);
        // A fresh document for each style keeps the question at index 0, which is what OnPage's
        // field names assume.
        survey = TZqSurvey4::CreateNew();
        survey->GetQuestions()->Add(*q);

        const std::string page = Generate();
        const StyleOnPage expected = OnPage(style);
        EXPECT_EQ(Contains(page, text), expected.showsText) << text;
        if (*expected.control)
            EXPECT_TRUE(Contains(page, expected.control)) << expected.control;
        else
            EXPECT_FALSE(Contains(page, "name=\"zqb0")) << "a control where the style asks nothing";
    }
}

TEST_F(HtmlPage, EditControlsReachTheStylesheet)
{
    AddText("A");
    // With the last argument true, the stylesheet adds an edit link for each question. The link
    // names index 0, while its label counts from 1.
    const std::string page = GenerateHTML(*survey, true, display, false, sheet.get(), "", 0, nullptr, true, true);
    EXPECT_TRUE(Contains(page, "<a href=\"tavlo-edit:\\Edit\\0\" aria-label=\"Edit question 1\">"));
}

} // namespace
