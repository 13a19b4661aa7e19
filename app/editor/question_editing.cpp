/*
 * Converts between a questionnaire's question objects and the flat TQuestionDialogData that the
 * question dialog is filled from and read back into. It also carries the editor's other question
 * work that needs no window. EditQuestionDialogData or NewQuestionDialogData fill the data. After
 * OK, ApplyQuestionDialog or AddQuestionFromDialog write it back: they strip the fixed HTML
 * wrapper that was wrapped around the text, and they turn the choices text into one response per
 * line. Preview link parsing, moving, copying and pasting all act on the survey's question list,
 * and the address and preview file helpers fix line ends on the way to and from disk.
 */
#include "app/editor/question_editing.h"

#include <algorithm>
#include <vector>

#include "engine/htmlfiles/editor_html_files.h"
#include "engine/questionnaires/preview_commands.h"
#include "engine/questionnaires/question_count.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "foundation/xml_dom.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

// Wrapping and stripping use this text verbatim and match it without regard to letter case. A
// document whose opening differs from it in any other way keeps its wrapper through
// StripQuestionWrapper.
const char16_t *const kQuestionWrapperOpening =
    u"<html><body leftmargin=\"5\" topmargin=\"0\" rightmargin=\"0\" bottommargin=\"0\" "
    u"style=\"font: 9pt Verdana\">";
const char16_t *const kQuestionWrapperClosing = u"</body></html>";
const char16_t *const kResponsesPlaceholder =
    u"Enter your response options here with each option on it's own line";

namespace {

// Only A to Z are lowered, one char16_t for one, so a lowered string keeps every index of its
// source. RemoveAllNoCase depends on this to cut the original text at positions it found in the
// lowered copy.
char16_t LowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

std::u16string LowerAscii(std::u16string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](char16_t c) { return LowerAscii(c); });
    return s;
}

// Removes every occurrence of `what` from `text`, comparing without regard to letter case.
std::u16string RemoveAllNoCase(const std::u16string &text, const std::u16string &what)
{
    // An empty pattern would match at every position without ever advancing, so the text is
    // returned as it is.
    if (what.empty())
        return text;
    const std::u16string lowerText = LowerAscii(text);
    const std::u16string lowerWhat = LowerAscii(what);
    std::u16string out;
    size_t pos = 0;
    for (;;) {
        // The search resumes after each removed match, so matches never overlap: removing "aa"
        // from "aaa" leaves "a".
        const size_t hit = lowerText.find(lowerWhat, pos);
        if (hit == std::u16string::npos)
            break;
        // Trace: removing "<b>" from "x<B>y<b>z" appends "x", then "y", then the tail "z", giving
        // "xyz". The kept pieces come from the original text, so their letter case is unchanged.
        out.append(text, pos, hit - pos);
        pos = hit + what.size();
    }
    out.append(text, pos, std::u16string::npos);
    return out;
}

bool IsBlank(char16_t c)
{
    // Anything at or below a space counts as blank, which takes in tab, CR, LF and NUL alike.
    return c <= u' ';
}

// Trims control characters and spaces at both ends, as the whole-text trim of a memo does.
std::u16string TrimText(const std::u16string &s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Lines of a memo's text; a CR before the LF belongs to the line end.
std::vector<std::u16string> SplitLines(const std::u16string &text)
{
    std::vector<std::u16string> lines;
    if (text.empty())
        return lines;
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find(u'\n', start);
        std::u16string line = text.substr(start, lf == std::u16string::npos ? std::u16string::npos
                                                                             : lf - start);
        // Trace: "a\r\n\nb\n" gives "a", "", "b". The CR goes with its line end, an empty inner
        // line stays a line, and the final LF adds no line.
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        lines.push_back(line);
        if (lf == std::u16string::npos)
            break;
        start = lf + 1;
        if (start == text.size())
            break;  // a final line end does not start another line
    }
    return lines;
}

void AddResponses(TZqQuestion4 &question, const std::u16string &text)
{
    TZqResponseList4 *responses = question.GetResponses();
    // The whole text is trimmed first, so blank lines at the start and end make no responses, but
    // a blank line between two choices becomes an empty response. Empty text adds no responses.
    for (const std::u16string &line : SplitLines(TrimText(text))) {
        auto proto = TZqResponse4::CreateNew();
        proto->SetLanguage(question.GetLanguage());
        // Each choice is stored as its line's UTF-8 in the question's language under rpHtmlText,
        // the same key that EditQuestionDialogData reads back.
        proto->SetLanguageString(rpHtmlText, EncodeUTF8(line));
        responses->Add(*proto);
    }
}

}  // namespace

std::u16string StripQuestionWrapper(const std::u16string &html)
{
    // Removes the opening first and then the closing, each wherever it occurs in the text, not
    // only at the ends.
    return RemoveAllNoCase(RemoveAllNoCase(html, kQuestionWrapperOpening), kQuestionWrapperClosing);
}

std::u16string WrapQuestionHtml(const std::u16string &text)
{
    return std::u16string(kQuestionWrapperOpening) + text + kQuestionWrapperClosing;
}

TQuestionDialogData NewQuestionDialogData()
{
    TQuestionDialogData data;
    data.HtmlDocument = WrapQuestionHtml(u"");
    data.TextLimit = u"40";
    data.Responses = kResponsesPlaceholder;
    data.TypeIndex = qtiSelectOne;
    return data;
}

int QuestionTypeIndex(TZqQuestion4 &question)
{
    // Single selection is split by layout. Every style without a dialog type of its own falls back
    // to Formatted text, so applying the dialog unchanged to such a question stores it with the
    // qsHtmlHeader style.
    switch (question.GetStyle()) {
    case qsSingleSelect:
        return question.GetLayout() == qlPullDown ? qtiPullDown : qtiSelectOne;
    case qsMultipleSelect:
        return qtiSelectAll;
    case qsText:
        return qtiTextEntry;
    case qsDate:
    case qsNumeric:
    case qsHidden:
    case qsHtmlHeader:
    case qsMatrix:
    case qsDataBlock:
    case qsRankOrder:
    case qsPageBreak:
    case qsContainer:
        return qtiFormattedText;
    }
    return qtiFormattedText;  // not reached: a question has one of the styles above
}

TQuestionDialogData EditQuestionDialogData(TZqQuestion4 &question)
{
    TQuestionDialogData data;
    data.TextLimit = u"40";
    data.TypeIndex = QuestionTypeIndex(question);
    // Only a text entry shows its stored length; every other type shows the default of 40. For
    // example, a qpLength of 120 shows as "120" only for qsText.
    if (data.TypeIndex == qtiTextEntry)
        data.TextLimit = DecodeUTF8(std::to_string(question.GetInteger(qpLength)));
    const std::u16string text = DecodeUTF8(question.GetLanguageString(qpHtmlText));
    data.HtmlDocument = WrapQuestionHtml(text);
    data.QuestionHtml = text;
    data.SourceText = text;
    TZqResponseList4 *responses = question.GetResponses();
    // Choices are joined with LF and no line end after the last, which is the shape that
    // SplitLines reads back into the same lines.
    for (int i = 0; i < responses->GetCount(); ++i) {
        if (i > 0)
            data.Responses += u"\n";
        data.Responses += DecodeUTF8(responses->GetResponse(i)->GetLanguageString(rpHtmlText));
    }
    return data;
}

int TextLimitValue(const std::u16string &text)
{
    int value = 0;
    // No range is applied here: "0" gives 0 and "abc" gives 40. CheckTextLimit is what holds the
    // range on OK.
    if (TryStrToInt(TrimBlanks(EncodeUTF8(text)), value))
        return value;
    return 40;
}

std::string CheckTextLimit(const std::u16string &text)
{
    int value = 0;
    const std::string utf8 = EncodeUTF8(text);
    if (!TryStrToInt(TrimBlanks(utf8), value))
        return "'" + utf8 + "' is not a valid integer value";
    // Accepts 1 to 250 inclusive: "0" and "251" fail here, while "250" passes.
    if (value < 1 || value > 250)
        return "You must enter a value between 1 and 250 for the text size";
    return "";
}

// The text of a single plain paragraph; anything else unchanged.
static std::u16string InlineSingleParagraph(const std::u16string &html)
{
    std::u16string text = html;
    // Trailing newlines and spaces are dropped only for the test; the original html is returned
    // whenever the test fails.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
        text.pop_back();
    const std::u16string open = u"<p>", close = u"</p>";
    // The tags must be exactly lowercase "<p>" and "</p>" at the two ends. "<p>Hi</p>\n" gives
    // "Hi", but "<P>Hi</P>" and "<p class=x>Hi</p>" are returned as they are.
    if (text.size() < open.size() + close.size() || text.compare(0, open.size(), open) != 0 ||
        text.compare(text.size() - close.size(), close.size(), close) != 0)
        return html;
    const std::u16string inner = text.substr(open.size(), text.size() - open.size() - close.size());
    // Another paragraph inside means several paragraphs: those keep their breaks.
    const std::u16string lower = LowerAscii(inner);
    // Trace: "<p>a</p><p>b</p>" has the inner text "a</p><p>b", which contains "</p", so the whole
    // html is returned.
    if (lower.find(u"<p") != std::u16string::npos || lower.find(u"</p") != std::u16string::npos)
        return html;
    return inner;
}

void ApplyQuestionDialog(TZqQuestion4 &question, const TQuestionDialogData &data)
{
    // The editor writes even one line as a paragraph; stored so, the page would show the
    // question's number on a line of its own.
    const std::u16string text = data.NormalView ? InlineSingleParagraph(StripQuestionWrapper(data.HtmlDocument))
                                                : data.SourceText;
    // The source view's memo is taken verbatim and keeps any paragraph tags; only the HTML
    // control's document is unwrapped and collapsed.
    question.SetLanguageString(qpHtmlText, EncodeUTF8(text));
    question.SetLayout(data.TypeIndex == qtiPullDown ? qlPullDown : qlVertical);
    // The choices are cleared for every type, so turning a choice question into a text entry or
    // formatted text drops its choices.
    question.GetResponses()->Clear();
    switch (static_cast<TQuestionTypeIndex>(data.TypeIndex)) {
    case qtiSelectOne:
    case qtiPullDown:
    case qtiSelectAll:
        // Pull-down and Select one both become qsSingleSelect; the layout set above is what tells
        // them apart.
        AddResponses(question, data.Responses);
        question.SetStyle(data.TypeIndex == qtiSelectAll ? qsMultipleSelect : qsSingleSelect);
        return;
    case qtiTextEntry:
        question.SetStyle(qsText);
        // TextLimitValue turns a limit that is not a number into 40 and applies no range of its
        // own.
        question.SetInteger(qpLength, TextLimitValue(data.TextLimit));
        return;
    case qtiFormattedText:
        break;
    }
    // Formatted text, and an index the type list does not have (nothing chosen).
    question.SetStyle(qsHtmlHeader);
}

int AddQuestionFromDialog(TZqSurvey4 &survey, const TQuestionDialogData &data)
{
    auto proto = TZqQuestion4::CreateNew();
    proto->SetLanguage(survey.GetLanguage());
    // A new question's text always comes from the HTML control.
    TQuestionDialogData normal = data;
    normal.NormalView = true;
    ApplyQuestionDialog(*proto, normal);
    TZqQuestionList4 *questions = survey.GetQuestions();
    // The id is read from the list's entry at the index that Add returns, not from proto.
    const int index = questions->Add(*proto);
    return questions->GetQuestion(index)->GetID();
}

TPreviewCommand ParsePreviewUrl(const std::string &url, int &id)
{
    // A URL containing preview.asp anywhere wins before any edit command is tried, and id is left
    // untouched for it.
    if (url.find("preview.asp") != std::string::npos)
        return TPreviewCommand::SubmitPreview;
    static const struct {
        const char *name;
        TPreviewCommand command;
    } kCommands[] = {
        {"Edit", TPreviewCommand::Edit},     {"Delete", TPreviewCommand::Delete},
        {"MoveUp", TPreviewCommand::MoveUp}, {"MoveDown", TPreviewCommand::MoveDown},
        {"Copy", TPreviewCommand::Copy},     {"Paste", TPreviewCommand::Paste},
    };
    // Commands are tried in table order and the first that ParseEditorCommand accepts wins; that
    // call is what sets id.
    for (const auto &c : kCommands) {
        if (ParseEditorCommand(c.name, url, id))
            return c.command;
    }
    return TPreviewCommand::None;
}

bool MoveQuestion(TZqSurvey4 &survey, int index, int delta)
{
    TZqQuestionList4 *questions = survey.GetQuestions();
    const int target = index + delta;
    // Trace: index 0 with delta -1 gives target -1, so the function returns false and leaves the
    // list untouched. The last index with delta +1 does the same.
    if (target < 0 || target >= questions->GetCount())
        return false;
    questions->Move(index, target);
    return true;
}

void CopyQuestionToClipboard(TZqSurvey4 &clipboard, TZqQuestion4 &question)
{
    TZqQuestionList4 *questions = clipboard.GetQuestions();
    // Deleting from the end keeps each remaining index valid while the list shrinks.
    for (int i = questions->GetCount() - 1; i >= 0; --i)
        questions->Delete(i);
    questions->Add(question);
}

const char *const kQuestionLimitReached = "You have reached the maximum number of questions for this form";

std::string QuestionLimitReason(int limit)
{
    // Trace: a limit of 25 gives the constant message followed by ": your account allows 25.".
    return std::string(kQuestionLimitReached) + ": your account allows " + std::to_string(limit) + ".";
}

TPasteResult PasteClipboard(TZqSurvey4 &survey, TZqSurvey4 &clipboard, int limit)
{
    TPasteResult result;
    TZqQuestionList4 *source = clipboard.GetQuestions();
    TZqQuestionList4 *target = survey.GetQuestions();
    int lastIndex = 0;
    // The clipboard is walked from its last question to its first, and the limit is checked before
    // each append. A survey already at the limit therefore gets no questions and has LimitReached
    // set.
    for (int i = source->GetCount() - 1; i >= 0; --i) {
        if (CountQuestions(survey) >= limit) {
            result.LimitReached = true;
            break;
        }
        lastIndex = target->Add(*source->GetQuestion(i));
        ++result.Appended;
    }
    // lastIndex stays 0 when nothing was appended. AnchorId then names the survey's first
    // question, or stays -1 when the survey is empty.
    if (lastIndex < target->GetCount())
        result.AnchorId = target->GetQuestion(lastIndex)->GetID();
    return result;
}

void SetNewEditorDefaults(TZqSurvey4 &survey)
{
    // Every value is fixed: the display template, the submit caption, empty comments, the advanced
    // setting and a UTF-8 entry for the survey's own language in its language list.
    survey.SetLanguageString(spDisplayTemplateFilename, "overlap_blue");
    survey.SetBoolean(spOneResponsePerUniqueId, false);
    survey.SetString(spAdvancedSettings, "SKIPSURVEYADVERT=1");
    survey.SetModified(false);
    survey.SetBoolean(spSuppressQuestionNumbers, true);
    survey.SetBoolean(spBoldQuestions, false);
    survey.SetBoolean(spDisablePersistance, true);
    survey.SetLanguageString(spSubmitSurvey, "Submit Form");
    survey.SetLanguageString(spComments, "");
    survey.LanguageList()->SetValue(survey.GetLanguage(), "Unicode[enc=utf-8]");
}

void SaveAddressFile(const std::string &fileName, const std::u16string &text)
{
    SaveFileAtomically(fileName, EncodeEditorHtmlFile(text));
}

std::u16string LoadAddressFile(const std::string &fileName)
{
    std::u16string text = DecodeEditorHtmlFile(ReadFileToString(fileName));
    // The memo keeps LF line ends; CR LF is only the file's form.
    std::u16string out;
    out.reserve(text.size());
    // Only a CR directly followed by LF is dropped; a lone CR stays in the text. Trace:
    // "a\r\nb\r\n" becomes "a\nb\n" here, and then "a\nb" below.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        out += text[i];
    }
    // Every line is stored with its own line end; the last one is not an empty line of the box.
    if (!out.empty() && out.back() == u'\n')
        out.pop_back();
    return out;
}

std::string PreviewFileBytes(const std::string &page)
{
    std::string out;
    // The reserve is only an estimate of the added CRs; the string grows past it when it needs to.
    out.reserve(page.size() + page.size() / 32);
    // Trace: "a\nb\r\nc\rd" becomes "a\r\nb\r\nc\r\nd". A lone CR, a lone LF and a CR LF pair each
    // produce exactly one CR LF.
    for (size_t i = 0; i < page.size(); ++i) {
        const char c = page[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < page.size() && page[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}
