/*
 * Tests RenderQuestions end to end against the real stylesheet in the source tree. A survey is
 * built through the model or read from XML, a selection document names the top-level ids to
 * render, and the output string is searched for exact markup. The cases cover output charsets,
 * edit links and the names a screen reader gives them, earlier answers filled back into fields,
 * document settings and languages, choices in columns, and how stylesheet loading, failed
 * transformations and the file cache behave.
 */
#include "questionnaire/question_render.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "foundation/exceptions.h"
#include "foundation/utf8.h"
#include "questionnaire/survey.h"
#include "tests/questionnaire/page_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using page_fixture::MakeQuestion;

// Builds the selection document: {4, 15} gives "<qsel><id>4</id><id>15</id></qsel>", and an empty
// list gives "<qsel></qsel>".
std::string Selection(std::initializer_list<int> ids)
{
    std::string sel = "<qsel>";
    for (int id : ids)
        sel += "<id>" + std::to_string(id) + "</id>";
    return sel + "</qsel>";
}

// Loads a new stylesheet object from the source tree on each call, so an output encoding set on
// one sheet does not carry over to sheets loaded later.
std::shared_ptr<TZqQuestionStylesheet> Sheet()
{
    return TZqQuestionStylesheet::LoadFromFile(page_fixture::StylesheetPath());
}

// A document read from XML, for settings the model has no setter for.
std::unique_ptr<TZqSurvey4> SurveyFromXml(const std::string &body)
{
    // Body is wrapped in a zqsurvey root and loaded through SetXML after DecodeUTF8, so any
    // setting can be written out as stored XML.
    auto survey = TZqSurvey4::CreateNew();
    survey->SetXML(DecodeUTF8("<zqsurvey id=\"\" version=\"4.0\">" + body + "</zqsurvey>"));
    return survey;
}

// Values are wrapped in an r root; if loading fails, that is recorded as a test failure and the
// document is still returned.
XmlDocumentPtr Results(const std::string &values)
{
    XmlDocumentPtr doc = CreateDOMDocument();
    EXPECT_TRUE(doc->LoadXML("<r>" + values + "</r>"));
    return doc;
}

bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Even with a survey full of questions, an empty selection must produce an empty string.
TEST(QuestionRender, EmptySelectionRendersNothing)
{
    auto survey = TZqSurvey4::CreateNew();
    page_fixture::AddEveryStyle(*survey);
    EXPECT_EQ(RenderQuestions(*survey, "<qsel></qsel>", "eng", *Sheet(), nullptr, false), "");
}

// The rendered questions must be in the page's own code page, whatever that is.
TEST(QuestionRender, OutputFollowsThePageCharset)
{
    // Each case pairs an output charset with the exact bytes the header text must come out as,
    // entities included where the case lists them.
    struct Case {
        const char *charset;
        std::string expected;
    } cases[] = {
        {"iso-8859-1", "caf\xE9 &euro;"},
        {"utf-8", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"iso-8859-15", "caf\xE9 \xA4"},
        {"shift_jis", "caf&eacute; &euro;"},
    };
    auto survey = TZqSurvey4::CreateNew();
    // One header question serves every case; only the stylesheet's output encoding changes between
    // them.
    survey->GetQuestions()->Add(*MakeQuestion(qsHtmlHeader, "caf\xC3\xA9 \xE2\x82\xAC"));
    auto sheet = Sheet();
    for (const Case &c : cases) {
        // The same sheet object is reused, so each case replaces the encoding left by the one
        // before.
        sheet->SetOutputEncoding(c.charset);
        EXPECT_TRUE(Contains(RenderQuestions(*survey, Selection({0}), "eng", *sheet, nullptr, false), c.expected))
            << c.charset;
    }
}

TEST(QuestionRender, EditLinksOnlyWithEditControls)
{
    auto survey = TZqSurvey4::CreateNew();
    page_fixture::AddEveryStyle(*survey);
    auto sheet = Sheet();
    // With the last argument false, no tavlo-edit link may appear anywhere.
    const std::string plain = RenderQuestions(*survey, Selection({4, 15}), "eng", *sheet, nullptr, false);
    EXPECT_FALSE(Contains(plain, "tavlo-edit:"));

    const std::string edit = RenderQuestions(*survey, Selection({4, 15}), "eng", *sheet, nullptr, true);
    // With edit controls on, each selected top-level question gets a link per command, shaped as
    // tavlo-edit:\Command\Id; for example, question 15 gives href="tavlo-edit:\Edit\15".
    for (const char *command : {"Edit", "Delete", "MoveUp", "MoveDown", "Copy", "Paste"}) {
        // The backslashes must survive serialisation untouched.
        EXPECT_TRUE(Contains(edit, std::string("href=\"tavlo-edit:\\") + command + "\\4\"")) << command;
        EXPECT_TRUE(Contains(edit, std::string("href=\"tavlo-edit:\\") + command + "\\15\"")) << command;
    }
    // Container members are edited through their container only.
    EXPECT_FALSE(Contains(edit, "\\Edit\\0\""));
}

// A screen reader lists a page's links apart from the page: each one says which question it
// acts on. A number from the file that is not a number never reaches the markup.
TEST(QuestionRender, EditLinksNameTheirQuestion)
{
    auto survey = TZqSurvey4::CreateNew();
    page_fixture::AddEveryStyle(*survey);
    survey->GetQuestions()->Add(*MakeQuestion(qsPageBreak, ""));  // 16
    // Display ids are assigned before rendering, so numbered questions are named by display
    // number: id 0 is spoken as "question 1" and id 4 as "question 5".
    survey->AssignDisplayIDs();
    // Question 6 gets a display id that is not a number and carries markup; its case expects
    // "unnumbered question", and the markup must not reach the output.
    survey->GetQuestions()->GetQuestion(6)->SetValue("@dispid", "\"><b>7", false, false);
    // The expected subject for each id: numbered questions by display number, and hidden
    // questions, headings and page breaks by their kind.
    const struct {
        int id;
        std::string subject;
    } cases[] = {
        {0, "question 1"},  {4, "question 5"}, {6, "unnumbered question"},
        {8, "hidden question"}, {9, "heading"}, {16, "page break"},
    };
    for (const auto &c : cases) {
        const std::string html = RenderQuestions(*survey, Selection({c.id}), "eng", *Sheet(), nullptr, true);
        const std::string id = std::to_string(c.id);
        for (const auto &[command, caption] : {std::pair{"Edit", "Edit"}, std::pair{"MoveUp", "Move up"},
                                               std::pair{"Paste", "Paste"}}) {
            // The whole link must match, with an aria-label of caption plus subject and the
            // caption as link text; for id 4 and MoveUp, that is aria-label="Move up question 5".
            const std::string link = std::string("href=\"tavlo-edit:\\") + command + "\\" + id +
                                     "\" aria-label=\"" + caption + " " + c.subject + "\">" + caption + "</a>";
            EXPECT_TRUE(Contains(html, link)) << link << "\n" << html;
        }
        EXPECT_FALSE(Contains(html, "<b>7")) << c.id;
    }
}

// Earlier answers come back into the fields; respondents' text is escaped on the way.
TEST(QuestionRender, EarlierAnswersFillTheFields)
{
    auto survey = TZqSurvey4::CreateNew();
    page_fixture::AddEveryStyle(*survey);
    // Earlier answers, keyed by field name: zqb4 holds a quote and escaped markup, zqb0 picks
    // response 1, zqb3_2 ticks checkbox r2 of question 3, zqb2 chooses other with its text in
    // zqb2Other, and zqb14_1 sets rank slot 1 to option 2.
    const XmlDocumentPtr results = Results("<v n=\"zqb4\">12\"&lt;b&gt;</v><v n=\"zqb0\">1</v>"
                                           "<v n=\"zqb3_2\">Y</v><v n=\"zqb2\">other</v>"
                                           "<v n=\"zqb2Other\">Mine</v><v n=\"zqb14_1\">2</v>");
    const std::string html =
        RenderQuestions(*survey, Selection({0, 2, 3, 4, 14}), "eng", *Sheet(), results, false);
    // The value is written in single quotes, so the double quote stays as it is while the angle
    // brackets stay entities.
    EXPECT_TRUE(Contains(html, "name=\"zqb4\" id=\"zqi4\" value='12\"&lt;b&gt;'"));
    // Only the answered radio is checked; response 0 of the same question must not be.
    EXPECT_TRUE(Contains(html, "name=\"zqb0\" id=\"zqi0r1\" value=\"1\" checked"));
    EXPECT_FALSE(Contains(html, "id=\"zqi0r0\" value=\"0\" checked"));
    EXPECT_TRUE(Contains(html, "name=\"zqb3_2\" id=\"zqi3r2\" value=\"Y\" checked"));
    // On the pull-down question, a stored "other" selects the option whose value is "Other".
    EXPECT_TRUE(Contains(html, "<option value=\"Other\" selected>"));
    EXPECT_TRUE(Contains(html, "name=\"zqb2Other\" id=\"zqi2ot\" size=\"30\" value=\"Mine\""));
    EXPECT_TRUE(Contains(html, "<select name=\"zqb14_1\" id=\"zqi14n1\" aria-required=\"true\"><option value=\"\">"
                               "</option><option value=\"0\">Alpha</option><option value=\"1\">Beta</option>"
                               "<option value=\"2\" selected>"));
}

// Two stored questions: a pull-down single select with English and French text but an English-only
// response, and a date question, with display ids 1 and 2.
const char *const kSettingsQuestions =
    "<question_items last_id=\"1\">"
    "<question id=\"0\" style=\"qsSingleSelect\" dispid=\"1\"><layout>qlPullDown</layout>"
    "<language_items><language id=\"eng\"><html_text>Colour</html_text></language>"
    "<language id=\"fra\"><html_text>Couleur</html_text></language></language_items>"
    "<response_items last_id=\"0\"><response id=\"0\"><language_items><language id=\"eng\">"
    "<html_text>Red</html_text></language></language_items></response></response_items></question>"
    "<question id=\"1\" style=\"qsDate\" dispid=\"2\"><language_items><language id=\"eng\">"
    "<html_text>Day</html_text></language></language_items></question>"
    "</question_items>";

// Display settings and language texts that only the page shows.
TEST(QuestionRender, DocumentSettingsShapeThePage)
{
    // Document-level English texts for the select-one prompt and the date hint; no other language
    // gets any.
    const std::string eng = "<language id=\"eng\"><select_one>Choose</select_one>"
                            "<enter_date>Like 2024-12-31</enter_date></language>";
    // Present and absent parts are searched for in the whole output; in the French case, "Red"
    // must still appear although its response has English text only, while "Colour" must not.
    struct Case {
        const char *name;
        std::string settings;
        const char *language;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"defaults", "", "eng",
         {"<span class=\"zqnum\">1.</span> Colour", "<option value=\"\"></option>", "Like 2024-12-31"},
         {"<b>", "Choose"}},
        {"no numbers", "<suppress_question_numbers>1</suppress_question_numbers>", "eng", {"Colour"}, {"zqnum"}},
        {"bold", "<bold_questions>1</bold_questions>", "eng", {"<b>Colour</b>"}, {}},
        {"select-one text", "<insert_selectone_text>1</insert_selectone_text>", "eng",
         {"<option value=\"\">Choose</option>"}, {}},
        {"other language", "", "fra", {"Couleur", "Red"}, {"Colour"}},
    };
    // Each case reads a new document with its one setting added, renders both questions in the
    // case's language and checks what must and must not appear.
    for (const Case &c : cases) {
        auto survey = SurveyFromXml("<language_items>" + eng + "</language_items>" + c.settings + kSettingsQuestions);
        const std::string html = RenderQuestions(*survey, Selection({0, 1}), c.language, *Sheet(), nullptr, false);
        for (const std::string &part : c.present)
            EXPECT_TRUE(Contains(html, part)) << c.name << ": " << part << "\n" << html;
        for (const std::string &part : c.absent)
            EXPECT_FALSE(Contains(html, part)) << c.name << ": " << part;
    }
}

// Every box has a name a screen reader can say, and the required mark speaks the page's
// language, even where the document leaves a text empty.
TEST(QuestionRender, BoxesAreNamedInThePageLanguage)
{
    // Texts empties document strings by index to test the fallback captions; a language other than
    // "eng" replaces the language list with Entry, a name plus its encoding.
    struct Case {
        const char *name;
        const char *language;
        const char *entry;
        std::vector<std::pair<int, const char *>> texts;
        std::vector<std::string> present;
    } cases[] = {
        {"document texts", "eng", "English[enc=iso-8859-1]", {},
         {"<label for=\"zqi0ot\" class=\"zqsr\">If you selected other, please specify</label>",
          "<label for=\"zqi0c\">Additional comments</label>", "(required)"}},
        {"no if-other text", "eng", "English[enc=iso-8859-1]", {{spIfOther, ""}},
         {"<label for=\"zqi0ot\" class=\"zqsr\">Other (please specify)</label>"}},
        {"no other texts at all", "eng", "English[enc=iso-8859-1]",
         {{spIfOther, ""}, {spOtherSpecify, ""}, {spOther, ""}},
         {"<label for=\"zqi0o\">Other</label>", "<label for=\"zqi0ot\" class=\"zqsr\">Other</label>"}},
        {"no comment caption", "eng", "English[enc=iso-8859-1]", {{spComments, ""}},
         {"<label for=\"zqi0c\" class=\"zqsr\">Colour</label>"}},
        {"French", "fre", "French[enc=iso-8859-1]", {}, {"(obligatoire)"}},
        {"Japanese by its name", "jp", "Japanese[enc=utf-8]", {}, {"(\xE5\xBF\x85\xE9\xA0\x88)"}},
        {"a language without a word of its own", "xx", "Elvish[enc=iso-8859-1]", {}, {"(required)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto survey = TZqSurvey4::CreateNew();
        auto q = MakeQuestion(qsSingleSelect, "Colour", {"Red", "Blue"});
        q->SetBoolean(qpAnswerRequired, true);
        q->SetBoolean(qpIncludeOther, true);
        q->SetBoolean(qpIncludeComment, true);
        survey->GetQuestions()->Add(*q);
        // An empty string stands for a text the document leaves blank; for example, with
        // spComments empty, the comment box is labelled with the question text "Colour".
        for (const auto &[index, text] : c.texts)
            survey->SetLanguageString(index, text);
        // The list is cleared to the single entry, which is made current, so the required mark
        // comes from that language alone; "xx", with an unknown name, falls back to "(required)".
        if (std::string(c.language) != "eng") {
            survey->LanguageList()->Clear();
            survey->LanguageList()->SetValue(c.language, c.entry);
            survey->SetLanguage(c.language);
        }
        auto sheet = Sheet();
        // Output encoding follows the charset the document gives for the language, as a page in
        // that language would use.
        sheet->SetOutputEncoding(survey->GetLanguageCharset(c.language));
        const std::string html = RenderQuestions(*survey, Selection({0}), c.language, *sheet, nullptr, false);
        for (const std::string &part : c.present)
            EXPECT_TRUE(Contains(html, part)) << part << "\n" << html;
        // No label may be empty, which would show as an opening tag closed straight by its end
        // tag.
        EXPECT_FALSE(Contains(html, "\"></label>")) << html;
    }
}

TEST(QuestionRender, ChoicesLaidOutInColumns)
{
    auto survey = TZqSurvey4::CreateNew();
    auto q = MakeQuestion(qsMultipleSelect, "Many", {"A", "B", "C", "D", "E"});
    // Three columns over five choices give two rows, with the row break falling after zqi0r2, the
    // third choice.
    q->SetInteger(qpColumnCount, 3);
    survey->GetQuestions()->Add(*q);
    const std::string html = RenderQuestions(*survey, Selection({0}), "eng", *Sheet(), nullptr, false);
    // Two rows: A B C, then D E.
    EXPECT_TRUE(Contains(html, "<label for=\"zqi0r2\">C</label></td></tr><tr><td><input type=\"checkbox\" "
                               "name=\"zqb0_3\""));
}

// A file that is absent, one that is truncated XML and one that is well-formed but not a
// stylesheet must each throw Exception with the same message; a normal return is a failure.
TEST(QuestionRender, StylesheetLoadFailures)
{
    TempDir dir;
    WriteFileBytes(dir.file("broken.xslt"), "<xsl:stylesheet");
    WriteFileBytes(dir.file("notxslt.xslt"), "<html/>");
    for (const std::string &path : {dir.file("missing.xslt"), dir.file("broken.xslt"), dir.file("notxslt.xslt")}) {
        try {
            TZqQuestionStylesheet::LoadFromFile(path);
            ADD_FAILURE() << path;
        } catch (const Exception &e) {
            EXPECT_STREQ(e.what(), "Error loading template") << path;
        }
    }
}

TEST(QuestionRender, FailedTransformationIsReported)
{
    // The only template stops the transformation with a terminating xsl:message, so
    // RenderQuestions must throw a message starting "Unknown transformation failure".
    auto sheet = TZqQuestionStylesheet::LoadFromText(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message></xsl:template>"
        "</xsl:stylesheet>");
    auto survey = TZqSurvey4::CreateNew();
    try {
        RenderQuestions(*survey, Selection({}), "eng", *sheet, nullptr, false);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unknown transformation failure", 0), 0u) << e.what();
    }
}

TEST(QuestionRender, CachedStylesheetIsCompiledOnceUntilTheFileChanges)
{
    TempDir dir;
    const std::string path = dir.file("q.xslt");
    const std::string sheet = ReadFileBytes(page_fixture::StylesheetPath());
    WriteFileBytes(path, sheet);
    // While the file is unchanged, Cached hands back the same shared object, so the sheet is not
    // compiled a second time.
    auto first = TZqQuestionStylesheet::Cached(path);
    EXPECT_EQ(TZqQuestionStylesheet::Cached(path), first);

    WriteFileBytes(path, sheet + "\n<!-- changed -->\n");
    // The modification time is moved two seconds ahead, because a rewrite within the file system's
    // time resolution could leave the stamp unchanged and hide the edit from the cache.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    EXPECT_NE(TZqQuestionStylesheet::Cached(path), first);
}

} // namespace
