/*
 * Turns a questionnaire template into a new questionnaire: it lists the templates, reads their
 * descriptions, collects their placeholders and fills them in. Placeholders are found without
 * regard to case, using Unicode folding. ApplyQuestionnaireTemplate deletes earlier files at the
 * target stem and fills one-line fields in the invitation with HTML escaping. It then fills the
 * questionnaire XML with escaping that suits each spot, reloads the XML as the document, replaces
 * the answer choices of questions that name a list field, and saves again.
 * WriteQuestionnairePreview renders the document into "<stem>preview.htm".
 */
#include "engine/questionnaires/questionnaire_template.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "engine/htmlfiles/editor_html_files.h"
#include "engine/questionnaires/local_files.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "foundation/xml_dom.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/html_page.h"
#include "questionnaire/question.h"
#include "questionnaire/question_render.h"
#include "questionnaire/survey.h"

namespace fs = std::filesystem;

const char16_t *const kLineFieldOpen = u"$!";
const char16_t *const kLineFieldClose = u"!$";
const char16_t *const kListFieldOpen = u"$R!";
const char16_t *const kListFieldClose = u"!R$";

namespace {

// ---- text without regard to case ------------------------------------------------------------

// Placeholder names are what people typed, so their letters fold as Unicode folds them
// (FoldCase, TCaseFolding::Unicode).

bool LessNoCase(const std::u16string &a, const std::u16string &b)
{
    return FoldCase(a) < FoldCase(b);
}

bool SameNoCase(const std::u16string &a, const std::u16string &b)
{
    return a.size() == b.size() && FoldCase(a) == FoldCase(b);
}

// Whether `what` (already folded) stands at `pos` of the folded text.
bool MatchesAt(const std::u16string &foldedText, size_t pos, const std::u16string &foldedWhat)
{
    // pos follows a found opener, so it never passes the end; a tail shorter than the name just
    // compares unequal.
    return foldedText.compare(pos, foldedWhat.size(), foldedWhat) == 0;
}

bool HasName(const std::vector<std::u16string> &names, const std::u16string &name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::u16string &n) { return SameNoCase(n, name); });
}

std::string Lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// ---- filling one-line fields --------------------------------------------------------------------

// How a value is written where its placeholder stood; `pos` is the placeholder's position.
using ValueEscaper = std::u16string (*)(const std::u16string &text, size_t pos,
                                        const std::u16string &value);

// One left-to-right pass: a value that itself looks like a placeholder is never filled in again.
std::u16string FillLineFields(const std::u16string &text, const std::vector<TReplaceListItem> &items,
                              ValueEscaper escape)
{
    const std::u16string open = kLineFieldOpen;
    const std::u16string close = kLineFieldClose;
    // Openers are searched in the folded copy so any casing matches, while the output is copied
    // from the original text.
    const std::u16string folded = FoldCase(text);
    std::u16string out;
    size_t from = 0;
    for (size_t hit; (hit = folded.find(open, from)) != std::u16string::npos;) {
        out.append(text, from, hit - from);
        const TReplaceListItem *found = nullptr;
        // The first matching item wins when names repeat. The closer is part of the match, so the
        // name "City" does not fill "$!Cities!$".
        for (const TReplaceListItem &item : items) {
            if (item.Kind == rkLine && !item.Name.empty() &&
                MatchesAt(folded, hit + open.size(), FoldCase(item.Name + close))) {
                found = &item;
                break;
            }
        }
        if (found) {
            out += escape(text, hit, found->Value);
            // Skips the whole placeholder: "$!City!$" advances 2 + 4 + 2 = 8 units.
            from = hit + open.size() + found->Name.size() + close.size();
        } else {
            // An unknown placeholder keeps only its '$' and scanning resumes one unit later, so
            // the rest stays as literal text.
            out += text[hit];
            from = hit + 1;
        }
    }
    return out.append(text, from, std::u16string::npos);
}

std::u16string HtmlEscaped(const std::u16string &, size_t, const std::u16string &value)
{
    // The value goes through UTF-8 because HTMLEncode works on byte strings.
    return DecodeUTF8(HTMLEncode(EncodeUTF8(value)));
}

// Start of the CDATA section of the XML text that `pos` lies in; npos outside one.
size_t CDataStartAt(const std::u16string &xml, size_t pos)
{
    // Takes the last "<![CDATA[" at or before pos and reports it only while its "]]>" does not
    // come before pos. In "<a><![CDATA[x]]></a>", the x at 12 gives 3.
    const size_t start = xml.rfind(u"<![CDATA[", pos);
    if (start == std::u16string::npos)
        return std::u16string::npos;
    const size_t end = xml.find(u"]]>", start);
    return end == std::u16string::npos || end >= pos ? start : std::u16string::npos;
}

// Whether the text at `pos` of the document is the content of an element whose text is HTML:
// question and answer-choice texts, the opening and closing texts and the page's other pieces
// of markup. Titles, captions and attributes are plain text.
bool HoldsHtml(const std::u16string &xml, size_t pos)
{
    static const std::u16string kHtmlElements[] = {u"html_text",         u"opening_text", u"closing_text",
                                                   u"progress_bar_html", u"enter_email",  u"landing_page_text"};
    // For a CDATA position the caller passes the section's start, so the nearest '<' before it is
    // the enclosing element's tag.
    const size_t tag = pos == 0 ? std::u16string::npos : xml.rfind(u'<', pos - 1);
    if (tag == std::u16string::npos)
        return false;
    const size_t tagEnd = xml.find(u'>', tag);
    if (tagEnd == std::u16string::npos || tagEnd > pos)
        return false;  // inside the tag itself: an attribute
    const size_t nameEnd = xml.find_first_of(u" \t\r\n/>", tag + 1);
    // The name ends at whitespace, '/' or '>': "<html_text lang="en">" gives "html_text"; a
    // closing tag gives an empty name.
    const std::u16string name = xml.substr(tag + 1, nameEnd - tag - 1);
    return std::find(std::begin(kHtmlElements), std::end(kHtmlElements), name) != std::end(kHtmlElements);
}

std::u16string XmlEscaped(const std::u16string &xml, size_t pos, const std::u16string &value)
{
    // Characters XML cannot carry at all are dropped, as everywhere values enter a document.
    std::string text = ZqStripInvalidXMLCharacters(EncodeUTF8(value));
    const size_t cdata = CDataStartAt(xml, pos);
    // What the user typed is text: where the element holds HTML, its "<" and "&" are escaped for
    // HTML before they are escaped for XML, so they read as typed and never become markup.
    if (HoldsHtml(xml, cdata == std::u16string::npos ? pos : cdata))
        text = HTMLEncode(text);
    // Inside CDATA the value is not XML-escaped; only "]]>" is split across two sections so it
    // cannot end the section early.
    if (cdata != std::u16string::npos)
        return ReplaceAllIgnoringCase(DecodeUTF8(text), u"]]>", u"]]]]><![CDATA[>", TCaseFolding::Unicode);
    // Outside CDATA, HTMLEncode serves as the XML escaping, so in an HTML element "<" is written
    // as "&amp;lt;" and reads back as "&lt;".
    return DecodeUTF8(HTMLEncode(text));
}

// ---- list fields ------------------------------------------------------------------------------

std::vector<std::string> NonEmptyLines(const std::u16string &value)
{
    std::vector<std::string> lines;
    std::u16string line;
    auto flush = [&] {
        if (!line.empty())
            lines.push_back(EncodeUTF8(line));
        line.clear();
    };
    // CR and LF each end a line and empty lines are dropped: "a\r\n\r\nb" gives "a" and "b".
    for (char16_t c : value) {
        if (c == u'\r' || c == u'\n')
            flush();
        else
            line += c;
    }
    flush();
    return lines;
}

void ReplaceResponses(TZqSurvey4 &document, TZqQuestion4 &question, const std::vector<std::string> &lines)
{
    TZqResponseList4 *responses = question.GetResponses();
    // Every existing choice goes first, so a list value with no lines leaves the question with no
    // choices.
    responses->Clear();
    for (const std::string &line : lines) {
        auto prototype = TZqResponse4::CreateNew();
        prototype->SetLanguage(document.GetLanguage());
        // An answer choice's text is HTML; the line is text as the user typed it.
        prototype->SetLanguageString(rpHtmlText, HTMLEncode(line));
        responses->Add(*prototype);
    }
}

void RemoveIfExists(const std::string &fileName)
{
    // fs::remove reports a missing file without setting ec, so only a real failure to delete
    // throws.
    std::error_code ec;
    fs::remove(fileName, ec);
    if (ec)
        throw EFileError("Cannot delete file \"" + fileName + "\". " + ec.message());
}

} // namespace

// ---- the template list --------------------------------------------------------------------------

std::vector<std::string> LoadTemplateList(const std::string &templatesFolder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // An error opening or advancing the folder ends the listing quietly; a missing Questionnaires
    // folder gives an empty list.
    for (fs::directory_iterator it(fs::path(templatesFolder) / "Questionnaires", ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // The extension test ignores ASCII case, and the listed name drops it: "Event.ZQX" lists
        // as "Event".
        if (file.size() > 4 && Lower(file.substr(file.size() - 4)) == ".zqx" &&
            it->is_regular_file(ec))
            names.push_back(file.substr(0, file.size() - 4));
    }
    // Sorted by Unicode-folded name.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return LessNoCase(DecodeUTF8(a), DecodeUTF8(b));
    });
    return names;
}

std::string TemplateBasePath(const std::string &templatesFolder, const std::string &name)
{
    return (fs::path(templatesFolder) / "Questionnaires" / name).string();
}

std::u16string ReadTemplateTextFile(const std::string &fileName)
{
    // Template text files are decoded as the editor's files are, by their byte-order mark.
    return DecodeEditorHtmlFile(ReadFileToString(fileName));
}

std::u16string ReadTemplateDescription(const std::string &templateBase)
{
    const std::string file = templateBase + ".txt";
    std::error_code ec;
    // A missing description, or one that fails to read, gives empty text instead of an error.
    if (!fs::is_regular_file(file, ec))
        return std::u16string();
    try {
        return ReadTemplateTextFile(file);
    } catch (const Exception &) {
        return std::u16string();
    }
}

// ---- placeholders -------------------------------------------------------------------------------

void ScanPlaceholders(std::u16string text, const std::u16string &open, const std::u16string &close,
                      std::vector<std::u16string> &names)
{
    if (open.empty() || close.empty())
        return;
    const std::u16string foldedOpen = FoldCase(open);
    const std::u16string foldedClose = FoldCase(close);
    for (;;) {
        // The text is folded again on each pass because the replacement below changes it.
        const std::u16string folded = FoldCase(text);
        const size_t b = folded.find(foldedOpen);
        const size_t c = folded.find(foldedClose);
        // Only the first opener and the first closer are paired; when that closer starts before
        // the name could, the scan ends there.
        if (b == std::u16string::npos || c == std::u16string::npos || c < b + open.size())
            return;
        // "Hi $!First!$" gives "First" as written; later spellings of the same name in other cases
        // are not added again.
        const std::u16string name = text.substr(b + open.size(), c - b - open.size());
        if (!name.empty() && !HasName(names, name))
            names.push_back(name);
        // Every spelling of this field goes, so each pass removes at least the one just found
        // and the scan always ends.
        text = ReplaceAllIgnoringCase(text, open + name + close, name, TCaseFolding::Unicode);
    }
}

std::vector<std::u16string> CollectPlaceholders(const std::string &templatePath,
                                                const std::u16string &open,
                                                const std::u16string &close)
{
    std::vector<std::u16string> names;
    // Both files feed one list, so a name used in the questionnaire and the invitation appears
    // once.
    ScanPlaceholders(LoadXMLFileAsText(ChangeFileExt(templatePath, ".zqx")), open, close, names);
    ScanPlaceholders(ReadTemplateTextFile(ChangeFileExt(templatePath, ".htm")), open, close, names);
    std::stable_sort(names.begin(), names.end(), LessNoCase);
    return names;
}

// ---- filling in ---------------------------------------------------------------------------------

std::u16string FillHtmlFields(const std::u16string &html, const std::vector<TReplaceListItem> &items)
{
    return FillLineFields(html, items, HtmlEscaped);
}

std::u16string FillXmlFields(const std::u16string &xml, const std::vector<TReplaceListItem> &items)
{
    return FillLineFields(xml, items, XmlEscaped);
}

void FillListFields(TZqSurvey4 &document, const std::vector<TReplaceListItem> &items)
{
    TZqQuestionList4 *questions = document.GetQuestions();
    for (const TReplaceListItem &item : items) {
        if (item.Kind != rkList || item.Name.empty())
            continue;
        const std::u16string name = FoldCase(item.Name);
        const std::vector<std::string> lines = NonEmptyLines(item.Value);
        for (int i = 0; i < questions->GetCount(); ++i) {
            TZqQuestion4 *question = questions->GetQuestion(i);
            TZqResponseList4 *responses = question->GetResponses();
            if (responses->GetCount() == 0)
                continue;
            const std::u16string first = DecodeUTF8(responses->GetResponse(0)->GetLanguageString(rpHtmlText));
            if (FoldCase(first).find(name) != std::u16string::npos)
                ReplaceResponses(document, *question, lines);
        }
    }
}

void ApplyQuestionnaireTemplate(const std::string &templateBase, const std::string &surveyStem,
                                const std::vector<TReplaceListItem> &items, TZqSurvey4 &document)
{
    // surveyStem carries no extension; both target files are derived from it.
    const std::string invitation = surveyStem + ".htm";
    const std::string questionnaire = surveyStem + ".zqx";
    // A failed delete throws before anything new is written.
    RemoveIfExists(invitation);
    RemoveIfExists(questionnaire);

    const std::u16string html = FillHtmlFields(ReadTemplateTextFile(templateBase + ".htm"), items);
    SaveFileAtomically(invitation, EncodeEditorHtmlFile(html));

    const std::u16string xml = LoadXMLFileAsText(templateBase + ".zqx");
    // An empty text stands for a missing or unreadable template and stops the fill before the
    // questionnaire is written.
    if (xml.empty())
        throw Exception("The questionnaire template " + templateBase + ".zqx is missing or not a valid document.");
    // One-line fields are filled in the raw XML before parsing, so values reach titles, attributes
    // and CDATA alike, each escaped for its spot.
    SaveXMLTextToFile(questionnaire, FillXmlFields(xml, items));
    document.LoadFromFile(questionnaire);

    // List fields need the parsed questions, so they run after the reload and the file is saved a
    // second time.
    FillListFields(document, items);
    document.SaveToFile(questionnaire);
}

std::string WriteQuestionnairePreview(TZqSurvey4 &document, const std::string &templatesFolder,
                                      const std::string &surveyStem)
{
    // The display folder is passed with a trailing "/".
    const std::string folder = (fs::path(templatesFolder) / "Display").string() + "/";
    auto stylesheet = TZqQuestionStylesheet::Cached((fs::path(templatesFolder) / "QuestionRendering.xslt").string());
    const std::string page = GenerateHTML(document, true, folder, false, stylesheet.get(), "", 0,
                                          XmlDocumentPtr(), true, false);
    // The preview sits beside the questionnaire: stem ".../Survey" gives ".../Surveypreview.htm".
    const std::string fileName = surveyStem + "preview.htm";
    SaveFileAtomically(fileName, page);
    return fileName;
}
