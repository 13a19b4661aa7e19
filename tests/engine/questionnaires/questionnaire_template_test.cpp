// Questionnaire templates: finding placeholder fields, filling them in, and writing the new
// questionnaire and invitation.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/answers/results_export.h"
#include "engine/htmlfiles/editor_html_files.h"
#include "engine/questionnaires/questionnaire_template.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "foundation/xml_dom.h"
#include "questionnaire/question.h"
#include "questionnaire/sources.h"
#include "questionnaire/survey.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Tests write UTF-8; the template code takes and returns UTF-16.
std::string U8(const std::u16string &s) { return EncodeUTF8(s); }
std::u16string U16(const std::string &s) { return DecodeUTF8(s); }

// Runs the scan with the given marks and returns the names found, in order, as UTF-8.
std::vector<std::string> Scan(const std::string &text, const std::u16string &open, const std::u16string &close)
{
    std::vector<std::u16string> names;
    ScanPlaceholders(U16(text), open, close, names);
    std::vector<std::string> out;
    for (const auto &n : names)
        out.push_back(U8(n));
    return out;
}

// A line field is replaced by its value as text.
TReplaceListItem Line(const std::string &name, const std::string &value)
{
    return {U16(name), U16(value), rkLine};
}

// A list field's value is split into lines that become a question's responses, as the apply test
// shows.
TReplaceListItem List(const std::string &name, const std::string &value)
{
    return {U16(name), U16(value), rkList};
}

// A questionnaire text: a title, a question whose first response is a list field, a second
// question whose first response merely mentions the list's name, and a third left alone.
const char *const kTemplateXml =
    "<?xml version=\"1.0\"?>"
    "<zqsurvey version=\"4.0\"><language_items><language id=\"eng\">"
    "<title>$!Event!$ feedback</title>"
    "<opening_text><![CDATA[<b>Welcome to $!event!$</b>]]></opening_text>"
    "</language></language_items>"
    "<language_list><language>eng=English[enc=iso-8859-1]</language></language_list>"
    "<question_items last_id=\"2\">"
    "<question id=\"0\" style=\"qsSingleSelect\"><language_items><language id=\"eng\"><html_text>Q0</html_text></language></language_items>"
    "<response_items last_id=\"0\"><response id=\"0\"><language_items><language id=\"eng\"><html_text>$R!Sessions!R$</html_text></language></language_items></response></response_items></question>"
    "<question id=\"1\" style=\"qsSingleSelect\"><language_items><language id=\"eng\"><html_text>Q1</html_text></language></language_items>"
    "<response_items last_id=\"1\"><response id=\"0\"><language_items><language id=\"eng\"><html_text>All SESSIONS</html_text></language></language_items></response>"
    "<response id=\"1\"><language_items><language id=\"eng\"><html_text>None</html_text></language></language_items></response></response_items></question>"
    "<question id=\"2\" style=\"qsSingleSelect\"><language_items><language id=\"eng\"><html_text>How was $!Event!$?</html_text></language></language_items>"
    "<response_items last_id=\"1\"><response id=\"0\"><language_items><language id=\"eng\"><html_text>Yes</html_text></language></language_items></response>"
    "<response id=\"1\"><language_items><language id=\"eng\"><html_text>No</html_text></language></language_items></response></response_items></question>"
    "</question_items></zqsurvey>";

// "$!EVENT!$" repeats the document's field in other letter case, and "$!Host!$" appears only here,
// so collecting needs both files.
const char *const kTemplateHtml = "<p>Come to $!EVENT!$, by $!Host!$. Sessions: $R!Sessions!R$</p>";

// The HTML texts of one question's responses, in their order.
std::vector<std::string> ResponseTexts(TZqSurvey4 &doc, int question)
{
    std::vector<std::string> out;
    TZqResponseList4 *list = doc.GetQuestions()->GetQuestion(question)->GetResponses();
    for (int i = 0; i < list->GetCount(); ++i)
        out.push_back(list->GetResponse(i)->GetLanguageString(rpHtmlText));
    return out;
}

// A templates folder holding one template "Party" and a surveys folder for the results.
class TemplateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_dir.path() / "Templates" / "Questionnaires");
        fs::create_directories(m_dir.path() / "Surveys");
        WriteFileBytes(Base() + ".zqx", kTemplateXml);
        WriteFileBytes(Base() + ".htm", kTemplateHtml);
    }

    std::string Templates() const { return m_dir.file("Templates"); }
    std::string Base() const { return TemplateBasePath(Templates(), "Party"); }
    // The path without extension; applying writes Stem().htm and Stem().zqx.
    std::string Stem() const { return m_dir.file("Surveys/20240305140709000"); }

    ScopedModelSources m_sources{EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0), "tavlo_1.0"};
    TempDir m_dir;
    // Receives the applied document.
    std::unique_ptr<TZqSurvey4> m_doc = TZqSurvey4::CreateNew();
};

} // namespace

TEST(ScanPlaceholders, FindsDistinctNamesAndAlwaysEnds)
{
    struct Case {
        const char *text;
        std::vector<std::string> names;
    } cases[] = {
        {"a $!One!$ b $!Two!$ c $!One!$", {"One", "Two"}},
        {"$!Name!$ and $!NAME!$", {"Name"}},            // letter case does not make a second field
        {"!$ then $!Late!$", {}},                        // a closing mark first ends the scan
        {"$!$ $!X!$", {}},                               // overlapping marks are not a field
        {"$!!$ $!X!$", {"X"}},                           // an empty name is no field
        {"no fields here", {}},
    };
    // Every case uses the line-field marks.
    for (const Case &c : cases)
        EXPECT_EQ(Scan(c.text, kLineFieldOpen, kLineFieldClose), c.names) << c.text;
}

TEST(ScanPlaceholders, ListMarksInAnyLetterCase)
{
    // The marks are found whatever their case; the scan must still remove what it found.
    EXPECT_EQ(Scan("$r!Dates!r$ and $R!Dates!R$ and $R!Food!r$", kListFieldOpen, kListFieldClose),
              (std::vector<std::string>{"Dates", "Food"}));
}

TEST_F(TemplateFixture, CollectsFromBothFilesSortedOnce)
{
    // "Event" is spelled as the .zqx first has it, "EVENT" from the invitation adds nothing, and
    // the names come sorted.
    EXPECT_THAT(CollectPlaceholders(Base() + ".zqx", kLineFieldOpen, kLineFieldClose),
                ElementsAre(u"Event", u"Host"));
    // "Sessions" is in both files and is listed once.
    EXPECT_THAT(CollectPlaceholders(Base() + ".zqx", kListFieldOpen, kListFieldClose),
                ElementsAre(u"Sessions"));
}

TEST_F(TemplateFixture, CollectWithoutDocumentOrInvitation)
{
    fs::remove(Base() + ".zqx");
    // With only the invitation left, its spelling "EVENT" is the one kept.
    EXPECT_THAT(CollectPlaceholders(Base() + ".zqx", kLineFieldOpen, kLineFieldClose),
                ElementsAre(u"EVENT", u"Host"));
    fs::remove(Base() + ".htm");
    // With neither file there, collecting throws EFileError.
    EXPECT_THROW(CollectPlaceholders(Base() + ".zqx", kLineFieldOpen, kLineFieldClose), EFileError);
}

TEST(FillHtmlFields, EscapesValuesAndLeavesListsAlone)
{
    const std::vector<TReplaceListItem> items = {Line("Event", "<b>Tom & Jerry</b>"),
                                                 Line("Host", "$!Event!$"), List("Sessions", "x")};
    // Names match in any case, and the value is HTML-escaped. Host's value looks like a field but
    // is not filled again, so the fill takes one pass. The list field and the unknown field stay
    // as they are.
    EXPECT_EQ(U8(FillHtmlFields(U16("$!event!$|$!HOST!$|$R!Sessions!R$|$!Unknown!$"), items)),
              "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;|$!Event!$|$R!Sessions!R$|$!Unknown!$");
}

TEST(FillXmlFields, KeepsTheDocumentWellFormed)
{
    // Holds every XML special plus "]]>", which would end a CDATA section written as is.
    const std::string value = "A & B <c> \"d\" ]]> e";
    const std::u16string xml = FillXmlFields(
        U16("<r a=\"$!V!$\"><t>$!V!$</t><c><![CDATA[<i>$!V!$</i>]]></c></r>"), {Line("v", value)});
    XmlDocumentPtr doc = CreateDOMDocument();
    ASSERT_TRUE(doc->LoadXML(xml)) << U8(xml);
    EXPECT_EQ(GetDocumentXMLValue(doc, "@a", ""), value);
    EXPECT_EQ(GetDocumentXMLValue(doc, "t", ""), value);
    // Inside CDATA the surrounding markup stays markup, and only the value is carried as text.
    EXPECT_EQ(GetDocumentXMLValue(doc, "c", ""), "<i>" + value + "</i>");
}

TEST_F(TemplateFixture, ApplyWritesInvitationAndQuestionnaire)
{
    const std::vector<TReplaceListItem> items = {Line("Event", "Fish & Chips <Night>"), Line("Host", "Ann"),
                                                 List("Sessions", "Morning\r\n\r\nEvening\r\n")};
    ApplyQuestionnaireTemplate(Base(), Stem(), items, *m_doc);

    const std::string invitation = ReadFileBytes(Stem() + ".htm");
    // The invitation is written as UTF-16 with the little-endian byte order mark FF FE.
    ASSERT_EQ(invitation.substr(0, 2), "\xFF\xFE");
    // The line fields are escaped for HTML, the list field is left, and a CRLF ends the file.
    EXPECT_EQ(U8(DecodeEditorHtmlFile(invitation)),
              "<p>Come to Fish &amp; Chips &lt;Night&gt;, by Ann. Sessions: $R!Sessions!R$</p>\r\n");

    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(Stem() + ".zqx");
    // The title is plain text and holds the value unescaped, whereas the HTML opening text is
    // escaped.
    EXPECT_EQ(saved->GetLanguageString(spTitle), "Fish & Chips <Night> feedback");
    EXPECT_EQ(saved->GetLanguageString(spOpeningText), "<b>Welcome to Fish &amp; Chips &lt;Night&gt;</b>");
    // Empty lines give no response; a question merely mentioning the name is filled as well.
    EXPECT_THAT(ResponseTexts(*saved, 0), ElementsAre("Morning", "Evening"));
    // Question 1's "All SESSIONS" matched in other case, and its whole response list, "None"
    // included, was replaced by the list lines.
    EXPECT_THAT(ResponseTexts(*saved, 1), ElementsAre("Morning", "Evening"));
    // A question that never names the list keeps its responses.
    EXPECT_THAT(ResponseTexts(*saved, 2), ElementsAre("Yes", "No"));
    // The caller's document matches what was saved.
    EXPECT_EQ(m_doc->GetLanguageString(spTitle), "Fish & Chips <Night> feedback");
}

// What the user types into a field is text: in a question, an answer choice or the opening text
// (all HTML) it reads exactly as typed, in the page, the report and the export's column titles;
// the title, which is plain text, holds it unchanged.
TEST_F(TemplateFixture, FieldValuesReadAsTyped)
{
    // Accents in UTF-8, markup, text that already looks like an entity, and a script tag.
    for (const std::string value : {"Journ\xC3\xA9" "es d'\xC3\xA9t\xC3\xA9 & <Name> Fest", "<b>bold</b> & &amp;",
                                    "5 > 3 < 4", "<script>alert(1)</script>"}) {
        SCOPED_TRACE(value);
        // The same one-line value fills the list, so question 0 gets exactly one response.
        ApplyQuestionnaireTemplate(Base(), Stem(), {Line("Event", value), List("Sessions", value)}, *m_doc);
        auto saved = TZqSurvey4::CreateNew();
        saved->LoadFromFile(Stem() + ".zqx");
        EXPECT_EQ(saved->GetLanguageString(spTitle), value + " feedback");
        // Reading the HTML back as plain text gives the value as typed, so "&amp;" was escaped
        // once and not decoded.
        EXPECT_EQ(HtmlToPlainText(saved->GetLanguageString(spOpeningText)), "Welcome to " + value);
        const std::string question = saved->GetQuestions()->GetQuestion(2)->GetLanguageString(qpHtmlText);
        EXPECT_EQ(HtmlToPlainText(question), "How was " + value + "?");
        ASSERT_EQ(ResponseTexts(*saved, 0).size(), 1u);
        EXPECT_EQ(HtmlToPlainText(ResponseTexts(*saved, 0)[0]), value);
        // The export's column title for question 2 shows the value as typed.
        EXPECT_THAT(BuildResultsHeaderLine(*saved, ","), ::testing::HasSubstr("How was " + value + "?"));
    }
}

TEST_F(TemplateFixture, ApplyAgainStartsFromTheTemplate)
{
    ApplyQuestionnaireTemplate(Base(), Stem(), {Line("Event", "First")}, *m_doc);
    // The second apply reads the template again instead of the first output, so "First" leaves no
    // trace.
    ApplyQuestionnaireTemplate(Base(), Stem(), {Line("Event", "Second")}, *m_doc);
    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(Stem() + ".zqx");
    EXPECT_EQ(saved->GetLanguageString(spTitle), "Second feedback");
    EXPECT_THAT(U8(DecodeEditorHtmlFile(ReadFileBytes(Stem() + ".htm"))), ::testing::HasSubstr("Come to Second,"));
}

TEST_F(TemplateFixture, ApplyFailsOnMissingTemplateFiles)
{
    fs::remove(Base() + ".zqx");
    // With the document missing, apply throws after the invitation was written.
    EXPECT_THROW(ApplyQuestionnaireTemplate(Base(), Stem(), {}, *m_doc), Exception);
    EXPECT_TRUE(fs::exists(Stem() + ".htm"));  // written before the failure; the caller cleans up
    EXPECT_FALSE(fs::exists(Stem() + ".zqx"));

    fs::remove(Base() + ".htm");
    // With both template files missing, no invitation is left at the stem.
    EXPECT_THROW(ApplyQuestionnaireTemplate(Base(), Stem(), {}, *m_doc), Exception);
    EXPECT_FALSE(fs::exists(Stem() + ".htm"));
}

TEST_F(TemplateFixture, TemplateListAndDescription)
{
    // A template is found by its .zqx extension in any letter case; a lone .txt does not make one.
    WriteFileBytes(TemplateBasePath(Templates(), "apple") + ".ZQX", kTemplateXml);
    WriteFileBytes(TemplateBasePath(Templates(), "Notes") + ".txt", "x");
    // A UTF-8 byte order mark and LF line ends.
    WriteFileBytes(Base() + ".txt", "\xEF\xBB\xBFOne\nTwo");
    // Sorted without regard to case, so "apple" comes before "Party".
    EXPECT_THAT(LoadTemplateList(Templates()), ElementsAre("apple", "Party"));
    // The mark is dropped and each line ends in CRLF, the last one included.
    EXPECT_EQ(U8(ReadTemplateDescription(Base())), "One\r\nTwo\r\n");
    // A template without a .txt has an empty description.
    EXPECT_THAT(ReadTemplateDescription(TemplateBasePath(Templates(), "apple")), IsEmpty());
    // A missing folder lists nothing rather than throwing.
    EXPECT_THAT(LoadTemplateList(m_dir.file("nowhere")), IsEmpty());
}

// The templates delivered with the program: every one has fields and fills in completely.
TEST(ShippedTemplates, FillInCompletely)
{
    // The source tree comes from this environment variable, and the test stops at once when it is
    // unset.
    const char *source = std::getenv("TAVLO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string templates = std::string(source) + "/Templates";
    const std::vector<std::string> names = LoadTemplateList(templates);
    ASSERT_FALSE(names.empty());
    TempDir out;
    ScopedModelSources sources{EncodeDate(2024, 3, 5), "tavlo_1.0"};
    for (const std::string &name : names) {
        const std::string base = TemplateBasePath(templates, name);
        std::vector<TReplaceListItem> items;
        // Every line field gets "Value", and every list field below gets two lines.
        for (const auto &n : CollectPlaceholders(base + ".zqx", kLineFieldOpen, kLineFieldClose))
            items.push_back({n, u"Value", rkLine});
        for (const auto &n : CollectPlaceholders(base + ".zqx", kListFieldOpen, kListFieldClose))
            items.push_back({n, u"One\r\nTwo\r\n", rkList});
        EXPECT_FALSE(items.empty()) << name;
        EXPECT_FALSE(ReadTemplateDescription(base).empty()) << name;

        auto doc = TZqSurvey4::CreateNew();
        const std::string stem = out.file(name);
        ApplyQuestionnaireTemplate(base, stem, items, *doc);
        const std::string xml = ReadFileBytes(stem + ".zqx");
        const std::string html = U8(DecodeEditorHtmlFile(ReadFileBytes(stem + ".htm")));
        // No field mark of either kind may remain in the saved document or the invitation.
        EXPECT_EQ(xml.find("$!"), std::string::npos) << name;
        EXPECT_EQ(xml.find("$R!"), std::string::npos) << name;
        EXPECT_EQ(html.find("$!"), std::string::npos) << name;
        // The invitation keeps this text after filling.
        EXPECT_NE(html.find("FEEDBACK FORM URL"), std::string::npos) << name;
        // The invitation's subject starts empty, so the editor offers one made from the title
        // instead of a stock text the user might send unnoticed.
        auto made = TZqSurvey4::CreateNew();
        made->LoadFromFile(stem + ".zqx");
        EXPECT_EQ(made->GetLanguageString(spComments), "") << name;
    }
}

TEST_F(TemplateFixture, PreviewPageShowsTheFilledInQuestionnaire)
{
    const char *source = std::getenv("TAVLO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    ApplyQuestionnaireTemplate(Base(), Stem(), {Line("Event", "Harvest Fair")}, *m_doc);
    // The page is written beside the stem as Stem() + "preview.htm", and its path is returned.
    const std::string page = WriteQuestionnairePreview(*m_doc, std::string(source) + "/Templates", Stem());
    EXPECT_EQ(page, Stem() + "preview.htm");
    // The page shows the title filled in from the template.
    EXPECT_THAT(ReadFileBytes(page), ::testing::HasSubstr("Harvest Fair feedback"));
}
