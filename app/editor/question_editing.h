#pragma once
// The question operations of the questionnaire editor, without any window: what the question
// dialog is filled with and what its answers make of a question, the preview's edit links,
// moving, copying and pasting questions, the defaults of a new document and the recipients file.

#include <string>

class QWidget;
class TZqQuestion4;
class TZqSurvey4;

// Opening and closing the question dialog's HTML control always wraps around the question text.
extern const char16_t *const kQuestionWrapperOpening;
extern const char16_t *const kQuestionWrapperClosing;
// What the answer choices box holds until the user types choices.
extern const char16_t *const kResponsesPlaceholder;

// Items of the dialog's type list, by index.
enum TQuestionTypeIndex : int {
    qtiSelectOne = 0,
    qtiPullDown = 1,
    qtiSelectAll = 2,
    qtiTextEntry = 3,
    qtiFormattedText = 4,
};

// The question dialog's controls as the editor fills and reads them.
struct TQuestionDialogData {
    int TypeIndex = qtiSelectOne;
    std::u16string TextLimit = u"40";
    std::u16string Responses;        // answer choices, one per line
    std::u16string HtmlDocument;     // the HTML control's document: wrapper + text + closing
    std::u16string QuestionHtml;     // the text as it was before editing (no wrapper)
    bool NormalView = true;          // false: the source view was on when OK was pressed
    std::u16string SourceText;       // the source memo (no wrapper)
};

// Shows the question dialog modally over `data`; true on OK with the controls read back.
class IQuestionDialog {
public:
    virtual ~IQuestionDialog() = default;
    virtual bool Execute(TQuestionDialogData &data) = 0;
    // The window the next Execute belongs to: the dialog stays with it, in front of it.
    virtual void SetOwnerWindow(QWidget *owner) { (void)owner; }
};

// `html` with every occurrence of the wrapper's opening and closing removed (any letter case).
std::u16string StripQuestionWrapper(const std::u16string &html);
// Opening + `text` + closing.
std::u16string WrapQuestionHtml(const std::u16string &text);

// The dialog's contents for a new question.
TQuestionDialogData NewQuestionDialogData();
// The dialog's contents for editing `question`.
TQuestionDialogData EditQuestionDialogData(TZqQuestion4 &question);
// The type index a question is shown with (styles the dialog cannot edit give Formatted text).
int QuestionTypeIndex(TZqQuestion4 &question);
// Writes the dialog's answers into `question`: text, layout, style, length and answer choices
// (any earlier choices are removed first).
void ApplyQuestionDialog(TZqQuestion4 &question, const TQuestionDialogData &data);
// The text limit for a text entry: the trimmed number, 40 when it is not one.
int TextLimitValue(const std::u16string &text);
// Checks the dialog's text limit on OK; returns the error text ("" when it is acceptable).
std::string CheckTextLimit(const std::u16string &text);

// Appends a question built from the dialog to the document; returns its id.
int AddQuestionFromDialog(TZqSurvey4 &survey, const TQuestionDialogData &data);

// The command a preview link runs.
enum class TPreviewCommand { None, SubmitPreview, Edit, Delete, MoveUp, MoveDown, Copy, Paste };
// Reads a URL the preview is about to open; `id` is set for the question commands.
TPreviewCommand ParsePreviewUrl(const std::string &url, int &id);

// Moves the question with index `index` one place; false when it is already first / last.
bool MoveQuestion(TZqSurvey4 &survey, int index, int delta);
// Leaves exactly a copy of `question` in the clipboard.
void CopyQuestionToClipboard(TZqSurvey4 &clipboard, TZqQuestion4 &question);

// Result of pasting the clipboard.
struct TPasteResult {
    int Appended = 0;          // questions appended
    bool LimitReached = false; // stopped by the question limit
    int AnchorId = -1;         // id of the last question appended, else of the first question
};
// Appends the clipboard's questions to the end of `survey` until `limit` counted questions.
TPasteResult PasteClipboard(TZqSurvey4 &survey, TZqSurvey4 &clipboard, int limit);

// Said when a questionnaire holds as many questions as the account allows.
extern const char *const kQuestionLimitReached;
// Why Add Question is greyed out at the account's limit of `limit` questions.
std::string QuestionLimitReason(int limit);

// Sets the defaults every new editor document starts with.
void SetNewEditorDefaults(TZqSurvey4 &survey);

// Writes the recipients text as UTF-16LE with a byte-order mark and CR LF line ends.
void SaveAddressFile(const std::string &fileName, const std::u16string &text);
// Reads a recipients file (UTF-16LE/BE or UTF-8 by their marks, else plain 8-bit text).
std::u16string LoadAddressFile(const std::string &fileName);

// The preview page file as written: every line ended by CR LF.
std::string PreviewFileBytes(const std::string &page);
