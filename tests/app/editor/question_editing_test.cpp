/*
 * Exercises the question editor's free functions on real survey documents. It covers wrapping and
 * stripping the HTML around a question, mapping a question's style and layout to the dialog's type
 * index and back, building and applying TQuestionDialogData, parsing preview-page links, moving,
 * copying and pasting questions, defaults for a new document, and the address and preview file
 * formats. The helpers at the top build surveys of titled questions and read texts and choices
 * back, so each test checks the document rather than a dialog. The dialog tests follow one order:
 * NewQuestionDialogData or EditQuestionDialogData fills the data, the test changes fields, then
 * AddQuestionFromDialog or ApplyQuestionDialog writes them into the question.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/editor/question_editing.h"
#include "foundation/utf8.h"
#include "questionnaire/survey.h"
#include "tests/support/temp_dir.h"

namespace {

// A document with questions of the given styles, each titled "Q<n>".
std::unique_ptr<TZqSurvey4> SurveyWith(std::initializer_list<TZqQStyle> styles)
{
    auto survey = TZqSurvey4::CreateNew();
    // Titles are numbered from 0 in the order the styles are given, so SurveyWith({a, b}) gives Q0
    // then Q1; tests use these titles to see where a question ended up after a move, copy or
    // paste.
    int n = 0;
    for (TZqQStyle style : styles) {
        auto q = TZqQuestion4::CreateNew();
        q->SetStyle(style);
        q->SetLanguageString(qpHtmlText, "Q" + std::to_string(n++));
        survey->GetQuestions()->Add(*q);
    }
    return survey;
}

std::string TextAt(TZqSurvey4 &survey, int index)
{
    // Reads the qpHtmlText string of the question at a list index, which for SurveyWith's
    // questions is the "Q<n>" title.
    return survey.GetQuestions()->GetQuestion(index)->GetLanguageString(qpHtmlText);
}

std::vector<std::string> Choices(TZqQuestion4 &q)
{
    // Collects each response's rpHtmlText in list order, so tests compare both the choice texts
    // and their order, empty choices included.
    std::vector<std::string> out;
    for (int i = 0; i < q.GetResponses()->GetCount(); ++i)
        out.push_back(q.GetResponses()->GetResponse(i)->GetLanguageString(rpHtmlText));
    return out;
}

TEST(EditorWrapper, StripsWrapperInAnyCase)
{
    const std::u16string upper =
        u"<HTML><BODY LEFTMARGIN=\"5\" TOPMARGIN=\"0\" RIGHTMARGIN=\"0\" BOTTOMMARGIN=\"0\" "
        u"STYLE=\"FONT: 9PT VERDANA\">Hi <b>there</b></BODY></HTML>";
    // Upper-case tags and attribute names are still recognised as the wrapper, so only the inner
    // markup "Hi <b>there</b>" is left.
    EXPECT_EQ(StripQuestionWrapper(upper), u"Hi <b>there</b>");
    // Wrapping and then stripping plain text gives it back unchanged, which is what lets the
    // dialog tests below compare the stored question text with the bare "Colour?".
    EXPECT_EQ(StripQuestionWrapper(WrapQuestionHtml(u"x")), u"x");
}

TEST(EditorQuestionDialog, TypeIndexFollowsStyleAndLayout)
{
    // Each row pairs a stored style and layout with the type index the dialog shows. Layout
    // matters only for single select: pull-down gives qtiPullDown, while vertical and horizontal
    // both give qtiSelectOne. Multiple select gives qtiSelectAll even with a pull-down layout, and
    // matrix, date and header questions all map to qtiFormattedText.
    struct Case {
        TZqQStyle style;
        TZqQLayout layout;
        int index;
    } cases[] = {
        {qsSingleSelect, qlVertical, qtiSelectOne},   {qsSingleSelect, qlPullDown, qtiPullDown},
        {qsSingleSelect, qlHorizontal, qtiSelectOne}, {qsMultipleSelect, qlPullDown, qtiSelectAll},
        {qsText, qlVertical, qtiTextEntry},           {qsMatrix, qlVertical, qtiFormattedText},
        {qsDate, qlVertical, qtiFormattedText},       {qsHtmlHeader, qlVertical, qtiFormattedText},
    };
    for (const Case &c : cases) {
        auto q = TZqQuestion4::CreateNew();
        q->SetStyle(c.style);
        q->SetLayout(c.layout);
        // The style and layout are streamed after a failure so the failing row can be told apart.
        EXPECT_EQ(QuestionTypeIndex(*q), c.index) << c.style << "/" << c.layout;
    }
}

TEST(EditorQuestionDialog, AddWritesStyleLayoutAndChoices)
{
    // The reverse mapping: each type index the dialog offers becomes one style and layout. Only
    // the three choice types turn the Responses text into choices; text entry and formatted text
    // get none even though Responses is filled here.
    struct Case {
        int index;
        TZqQStyle style;
        TZqQLayout layout;
        size_t choices;
    } cases[] = {
        {qtiSelectOne, qsSingleSelect, qlVertical, 3},  {qtiPullDown, qsSingleSelect, qlPullDown, 3},
        {qtiSelectAll, qsMultipleSelect, qlVertical, 3}, {qtiTextEntry, qsText, qlVertical, 0},
        {qtiFormattedText, qsHtmlHeader, qlVertical, 0},
    };
    for (const Case &c : cases) {
        auto survey = TZqSurvey4::CreateNew();
        TQuestionDialogData data = NewQuestionDialogData();
        data.TypeIndex = c.index;
        data.HtmlDocument = WrapQuestionHtml(u"Colour?");
        // Trimmed as a whole; the inner empty line stays a choice.
        data.Responses = u"\n Red\n\nBlue\n";
        // AddQuestionFromDialog returns the new question's ID, which FindByID looks up; a null
        // result ends this row through ASSERT before any field is read.
        const int id = AddQuestionFromDialog(*survey, data);
        TZqQuestion4 *q = survey->GetQuestions()->FindByID(id);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->GetStyle(), c.style) << c.index;
        EXPECT_EQ(q->GetLayout(), c.layout) << c.index;
        EXPECT_EQ(q->GetLanguageString(qpHtmlText), "Colour?");
        // Worked example for the choice types: "\n Red\n\nBlue\n" loses its outer newlines and the
        // blank before Red, then splits at the three newlines left into Red, an empty choice and
        // Blue.
        if (c.choices)
            EXPECT_EQ(Choices(*q), (std::vector<std::string>{"Red", "", "Blue"}));
        else
            EXPECT_TRUE(Choices(*q).empty()) << c.index;
    }
}

TEST(EditorQuestionDialog, TextLimitFallsBackTo40)
{
    // TextLimitValue trims surrounding blanks before reading the number, so " 120 " gives 120;
    // text that is not a number gives 40.
    EXPECT_EQ(TextLimitValue(u" 120 "), 120);
    EXPECT_EQ(TextLimitValue(u"abc"), 40);
    EXPECT_EQ(TextLimitValue(u""), 40);

    // The same fallback reaches the document: a text-entry question added with "abc" as its limit
    // stores 40 under qpLength.
    auto survey = TZqSurvey4::CreateNew();
    TQuestionDialogData data = NewQuestionDialogData();
    data.TypeIndex = qtiTextEntry;
    data.TextLimit = u"abc";
    const int id = AddQuestionFromDialog(*survey, data);
    EXPECT_EQ(survey->GetQuestions()->FindByID(id)->GetInteger(qpLength), 40);
}

TEST(EditorQuestionDialog, CheckTextLimitRange)
{
    // CheckTextLimit returns an empty message when the text is acceptable. The boundary rows show
    // the accepted range is 1 to 250 inclusive, with 0 and 251 just outside; text that is not a
    // number is refused here rather than falling back to 40 as TextLimitValue does.
    struct Case {
        const char16_t *text;
        bool ok;
    } cases[] = {{u"0", false}, {u"251", false}, {u"abc", false}, {u"", false},
                 {u"1", true},  {u"250", true},  {u"40", true}};
    for (const Case &c : cases)
        EXPECT_EQ(CheckTextLimit(c.text).empty(), c.ok) << EncodeUTF8(c.text);
    // The refusal text is compared word for word, so any change to its wording fails here.
    EXPECT_EQ(CheckTextLimit(u"0"), "You must enter a value between 1 and 250 for the text size");
}

TEST(EditorQuestionDialog, EditRoundTripKeepsIdAndReplacesChoices)
{
    auto survey = SurveyWith({qsSingleSelect});
    TZqQuestion4 *q = survey->GetQuestions()->GetQuestion(0);
    for (const char *text : {"a", "b", "c"}) {
        auto r = TZqResponse4::CreateNew();
        r->SetLanguageString(rpHtmlText, text);
        q->GetResponses()->Add(*r);
    }
    // The ID is read before editing so the check after ApplyQuestionDialog shows the question was
    // changed in place and kept its identity.
    const int id = q->GetID();
    // EditQuestionDialogData fills the dialog from the question: single select shows as
    // qtiSelectOne, the choices are joined by newlines with none after the last, and the question
    // text appears bare in QuestionHtml and wrapped in HtmlDocument.
    TQuestionDialogData data = EditQuestionDialogData(*q);
    EXPECT_EQ(data.TypeIndex, qtiSelectOne);
    EXPECT_EQ(data.Responses, u"a\nb\nc");
    EXPECT_EQ(data.QuestionHtml, u"Q0");
    EXPECT_EQ(StripQuestionWrapper(data.HtmlDocument), u"Q0");

    // Changing the type to select-all and giving two choices replaces the three old ones outright;
    // none of a, b or c survive.
    data.TypeIndex = qtiSelectAll;
    data.Responses = u"x\ny";
    data.NormalView = false;  // OK in the source view takes the source text as it is
    data.SourceText = u"<i>New</i>";
    ApplyQuestionDialog(*q, data);
    EXPECT_EQ(q->GetID(), id);
    EXPECT_EQ(q->GetStyle(), qsMultipleSelect);
    EXPECT_EQ(q->GetLanguageString(qpHtmlText), "<i>New</i>");
    EXPECT_EQ(Choices(*q), (std::vector<std::string>{"x", "y"}));
}

TEST(EditorQuestionDialog, EditingMatrixTurnsItIntoFormattedText)
{
    auto survey = SurveyWith({qsMatrix});
    TZqQuestion4 *q = survey->GetQuestions()->GetQuestion(0);
    auto r = TZqResponse4::CreateNew();
    q->GetResponses()->Add(*r);
    TQuestionDialogData data = EditQuestionDialogData(*q);
    // A matrix question opens as qtiFormattedText, so applying the dialog unchanged rewrites it as
    // an HTML header and drops its one response, as formatted text carries no choices.
    ApplyQuestionDialog(*q, data);
    EXPECT_EQ(q->GetStyle(), qsHtmlHeader);
    EXPECT_EQ(q->GetResponses()->GetCount(), 0);
}

TEST(EditorPreviewLinks, CommandsAndOrdinaryLinks)
{
    // Command links have the form tavlo-edit:\Cmd\<verb>\<id> with backslashes as separators; the
    // second row shows "Cmd" and the verb match in any letter case. The number after the verb is
    // returned through the id argument.
    struct Case {
        const char *url;
        TPreviewCommand command;
        int id;
    } cases[] = {
        {"tavlo-edit:\\Cmd\\Delete\\12", TPreviewCommand::Delete, 12},
        {"tavlo-edit:\\cmd\\edit\\3", TPreviewCommand::Edit, 3},
        {"tavlo-edit:\\Cmd\\MoveUp\\0", TPreviewCommand::MoveUp, 0},
        {"tavlo-edit:\\Cmd\\MoveDown\\7", TPreviewCommand::MoveDown, 7},
        {"tavlo-edit:\\Cmd\\Copy\\4", TPreviewCommand::Copy, 4},
        {"tavlo-edit:\\Cmd\\Paste\\4", TPreviewCommand::Paste, 4},
        {"http://x/\\Edit\\abc", TPreviewCommand::None, -1},
        {"http://www.example.com/", TPreviewCommand::None, -1},
        {"http://server/preview.asp?x=1", TPreviewCommand::SubmitPreview, -1},
        {"http://server/PREVIEW.ASP", TPreviewCommand::None, -1},
    };
    for (const Case &c : cases) {
        // id starts at -1 and is compared only for the command rows; what ParsePreviewUrl leaves
        // in it for other links is not checked.
        int id = -1;
        EXPECT_EQ(ParsePreviewUrl(c.url, id), c.command) << c.url;
        if (c.id >= 0) {
            EXPECT_EQ(id, c.id) << c.url;
        }
    }
}

TEST(EditorQuestionOps, MoveStopsAtTheEnds)
{
    auto survey = SurveyWith({qsText, qsText, qsText});
    // The direction is -1 or +1. Moving the first question up or the last one down returns false,
    // and a permitted move swaps neighbours, so Q0 and Q1 trade places.
    EXPECT_FALSE(MoveQuestion(*survey, 0, -1));
    EXPECT_FALSE(MoveQuestion(*survey, 2, +1));
    EXPECT_TRUE(MoveQuestion(*survey, 0, +1));
    EXPECT_EQ(TextAt(*survey, 0), "Q1");
    EXPECT_EQ(TextAt(*survey, 1), "Q0");
}

TEST(EditorQuestionOps, CopyLeavesExactlyOneQuestion)
{
    auto survey = SurveyWith({qsText, qsSingleSelect});
    // The clipboard already holds two questions. Copying replaces them, leaving one question whose
    // title Q1 shows it came from index 1 of the source.
    auto clipboard = SurveyWith({qsText, qsText});
    CopyQuestionToClipboard(*clipboard, *survey->GetQuestions()->GetQuestion(1));
    ASSERT_EQ(clipboard->GetQuestions()->GetCount(), 1);
    EXPECT_EQ(TextAt(*clipboard, 0), "Q1");
}

TEST(EditorQuestionOps, PasteAppendsUntilTheLimit)
{
    struct Case {
        int counted;  // questions already counting against the limit
        int appended;
        bool limit;
    } cases[] = {{4, 1, false}, {5, 0, true}};
    // The limit passed is 5. The header at index 0 does not count, so with four counted questions
    // one paste fits, and with five nothing is appended and LimitReached is set.
    for (const Case &c : cases) {
        auto survey = SurveyWith({qsHtmlHeader});  // headers never count
        for (int i = 0; i < c.counted; ++i) {
            // Plain new questions are added only to raise the count against the limit.
            auto q = TZqQuestion4::CreateNew();
            survey->GetQuestions()->Add(*q);
        }
        auto clipboard = SurveyWith({qsText});
        const TPasteResult r = PasteClipboard(*survey, *clipboard, 5);
        EXPECT_EQ(r.Appended, c.appended) << c.counted;
        EXPECT_EQ(r.LimitReached, c.limit) << c.counted;
        TZqQuestionList4 *questions = survey->GetQuestions();
        // AnchorId is the ID of the appended copy, the last question, when one was added, and
        // otherwise of the first question, the header.
        if (c.appended) {
            EXPECT_EQ(TextAt(*survey, questions->GetCount() - 1), "Q0");
            EXPECT_EQ(r.AnchorId, questions->GetQuestion(questions->GetCount() - 1)->GetID());
        } else {
            EXPECT_EQ(r.AnchorId, questions->GetQuestion(0)->GetID());
        }
    }
}

TEST(EditorNewDocument, DefaultsAndUtf8Language)
{
    auto survey = TZqSurvey4::CreateNew();
    // SetNewEditorDefaults writes the display template, the advanced settings string, the
    // question-number, persistence and bold flags and the submit text checked below, and sets the
    // charset of the eng language to utf-8.
    SetNewEditorDefaults(*survey);
    EXPECT_EQ(survey->GetLanguageString(spDisplayTemplateFilename), "overlap_blue");
    EXPECT_EQ(survey->GetString(spAdvancedSettings), "SKIPSURVEYADVERT=1");
    EXPECT_TRUE(survey->GetBoolean(spSuppressQuestionNumbers));
    EXPECT_TRUE(survey->GetBoolean(spDisablePersistance));
    EXPECT_FALSE(survey->GetBoolean(spBoldQuestions));
    EXPECT_EQ(survey->GetLanguageString(spSubmitSurvey), "Submit Form");
    EXPECT_EQ(survey->GetLanguageCharset("eng"), "utf-8");
}

TEST(EditorFiles, AddressFileRoundTrip)
{
    TempDir dir;
    const std::string file = dir.file("a.adr");
    // SaveAddressFile writes UTF-16 little-endian behind the FF FE byte order mark and turns each
    // newline into CR LF, which in that encoding is the four bytes \r\0\n\0.
    SaveAddressFile(file, u"Ann <ann@example.com>\nBj\u00f6rn");
    const std::string bytes = ReadFileBytes(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(bytes.find(std::string("\r\0\n\0", 4)), std::string::npos);
    // Loading reverses both, so the text comes back with bare newlines.
    EXPECT_EQ(LoadAddressFile(file), u"Ann <ann@example.com>\nBj\u00f6rn");

    // Files written in UTF-8 load too: the EF BB BF mark is dropped, CR LF becomes a newline and
    // the C3 A9 pair arrives as U+00E9.
    WriteFileBytes(file, "\xEF\xBB\xBFx@y.z\r\nB\xC3\xA9");
    EXPECT_EQ(LoadAddressFile(file), u"x@y.z\nB\u00e9");
}

TEST(EditorFiles, PreviewLinesEndInCrLf)
{
    // Each line ending, whether LF, CR LF or a lone CR, becomes CR LF, and an existing CR LF is
    // not doubled.
    EXPECT_EQ(PreviewFileBytes("a\nb\r\nc\rd"), "a\r\nb\r\nc\r\nd");
}

}  // namespace
