#pragma once
// Questionnaire templates for the getting-started wizard: a template is a ".zqx" document and a
// ".htm" invitation (with an optional ".txt" description) in the templates folder's
// "Questionnaires" subfolder, whose texts hold placeholder fields. One-line fields are written
// "$!" + name + "!$"; list fields "$R!" + name + "!R$" stand as the text of a question's first
// response and are filled with one response per line.

#include <string>
#include <vector>

class TZqSurvey4;

// Delimiters of the two kinds of placeholder fields (matched without regard to case).
extern const char16_t *const kLineFieldOpen;   // "$!"
extern const char16_t *const kLineFieldClose;  // "!$"
extern const char16_t *const kListFieldOpen;   // "$R!"
extern const char16_t *const kListFieldClose;  // "!R$"

// Kinds of TReplaceListItem.
enum TReplaceKind : int {
    rkLine = 1,  // one-line field
    rkList = 2,  // list field, one response per line
};

// One placeholder field as the user filled it in.
struct TReplaceListItem {
    std::u16string Name;   // the placeholder name
    std::u16string Value;  // the text entered; for a list field every line followed by CR LF
    int Kind = rkLine;
};

// Base names of the templates in templatesFolder + "/Questionnaires" (every "*.zqx", extension
// matched without regard to case), sorted without regard to case. Empty when there are none.
std::vector<std::string> LoadTemplateList(const std::string &templatesFolder);
// The template's path without extension: templatesFolder + "/Questionnaires/" + name.
std::string TemplateBasePath(const std::string &templatesFolder, const std::string &name);
// Text of the template's ".txt" description; empty when it has none or it cannot be read.
std::u16string ReadTemplateDescription(const std::string &templateBase);

// A text file read like a list of lines: a UTF-16 or UTF-8 byte-order mark is honoured, unmarked
// text is read as UTF-8 (or Latin-1 when it is not valid UTF-8); every line ends with CR LF.
// Raises EFileError when the file cannot be read.
std::u16string ReadTemplateTextFile(const std::string &fileName);

// Adds to `names` every placeholder name of `text` between `open` and `close` that it does not
// hold yet (names differing only in letter case count once; the first spelling stays). The scan
// stops at the first closing delimiter that stands before the next opening one.
void ScanPlaceholders(std::u16string text, const std::u16string &open, const std::u16string &close,
                      std::vector<std::u16string> &names);
// The distinct placeholder names of a template's ".zqx" text and then its ".htm" text, sorted
// without regard to case. `templatePath` is the template's path with any extension; an unreadable
// ".zqx" gives no names, an unreadable ".htm" raises EFileError.
std::vector<std::u16string> CollectPlaceholders(const std::string &templatePath,
                                                const std::u16string &open,
                                                const std::u16string &close);

// HTML text with every one-line field of `items` replaced by its value, HTML-escaped so that the
// text entered appears as typed. List fields stay as they are.
std::u16string FillHtmlFields(const std::u16string &html, const std::vector<TReplaceListItem> &items);
// XML text with every one-line field replaced by its value, escaped for where it stands (element
// text or attribute, or inside a CDATA section), so the document stays well-formed. In the
// elements whose text is HTML (questions, answer choices, opening and closing texts) the value is
// escaped as HTML first, so it stays the text the user typed.
std::u16string FillXmlFields(const std::u16string &xml, const std::vector<TReplaceListItem> &items);
// For every list field: each top-level question whose first response's text contains the field's
// name (without regard to case) gets one response per non-empty line of the value instead of its
// responses, each line HTML-escaped so it reads as typed.
void FillListFields(TZqSurvey4 &document, const std::vector<TReplaceListItem> &items);

// Writes the filled-in template: surveyStem + ".htm" (the invitation, UTF-16LE with a byte-order
// mark) and surveyStem + ".zqx" (the questionnaire), after deleting both. The values of `items`
// are the text as entered and go in as text, escaped wherever they enter HTML; `document` ends up
// holding the questionnaire, saved. `templateBase` is the template's path without extension.
// Raises Exception when a template file is missing or a file cannot be written; files written
// before the failure stay.
void ApplyQuestionnaireTemplate(const std::string &templateBase, const std::string &surveyStem,
                                const std::vector<TReplaceListItem> &items, TZqSurvey4 &document);

// Renders the document as a preview page (with the display templates and the question
// stylesheet of `templatesFolder`) into surveyStem + "preview.htm" and returns that path.
std::string WriteQuestionnairePreview(TZqSurvey4 &document, const std::string &templatesFolder,
                                      const std::string &surveyStem);
