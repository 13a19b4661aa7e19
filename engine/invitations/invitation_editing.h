#pragma once
// Invitation work around the HTML editor that needs no window: the shared default invitation,
// printing the invitation with its header, and spell checking of the stored question texts.

#include <functional>
#include <string>

#include "foundation/exceptions.h"

class TZqSurvey4;

// The default invitation every new questionnaire starts from: templatesFolder + "/defaultinvite.html".
std::string DefaultInvitationFile(const std::string &templatesFolder);

// The block printed above the invitation: the program's title, the address box and the subject
// (escaped, so an address written as "Name <address>" prints whole).
std::u16string InvitationPrintHeader(const std::u16string &title, const std::u16string &addresses,
                                     const std::u16string &subject);

// What printing the invitation needs of the HTML editor.
class IInvitationPrintTarget {
public:
    virtual ~IInvitationPrintTarget() = default;
    virtual std::u16string DocumentHtml() const = 0;
    virtual void SetDocumentHtml(const std::u16string &html) = 0;
    virtual bool Modified() const = 0;
    virtual void SetModified(bool modified) = 0;
    virtual void SetUpdatesEnabled(bool enabled) = 0;  // suspend / resume redraw
    virtual int CaretPosition() const = 0;             // character offset
    virtual void SetCaretPosition(int position) = 0;
    virtual void InsertHtml(const std::u16string &html) = 0;  // at the caret
    virtual void Print() = 0;
};

// Prints the invitation with `header` above it and puts the editor back as it was: its text,
// caret and changed flag (also when printing fails; the failure is passed on).
void PrintInvitation(IInvitationPrintTarget &editor, const std::u16string &header);

// The closing message of a spell check the user cancelled, or that failed on the way.
extern const char *const kSpellCheckCancelledText;

// Raised when the user cancels a spell check.
class ESpellCheckCancelled : public Exception {
public:
    using Exception::Exception;
};

// Checks a text in place: returns the number of words checked and sets `cancelled` when the user
// cancelled. Wraps the spell checker's string check.
using TSpellCheckText = std::function<int(std::u16string &text, bool &cancelled)>;

// Spell checks a stored UTF-8 text: adds the words checked to `words` and returns the corrected
// text in UTF-8. Raises ESpellCheckCancelled("Cancelled spell check") when the user cancelled.
std::string SpellCheckHtml(const std::string &stored, int &words, const TSpellCheckText &check);

// Spell checks every question text and every answer choice of the document, in document order,
// storing what changed; `changed` gets the id of the question whose text or choice changed (for
// the preview). Returns the words checked; raises whatever the check raises.
int SpellCheckQuestions(TZqSurvey4 &survey, const TSpellCheckText &check,
                        const std::function<void(int questionId)> &changed);

// What the questionnaire spell check needs of the editor window.
struct TSpellingHooks {
    // Checks the title box interactively; returns the words checked, raises on cancel.
    std::function<int()> checkTitle;
    // Regenerates the preview, scrolled to the anchor when one is given ("Question" + id).
    std::function<void(const std::string &anchor)> refreshPreview;
};

// The questionnaire's spell check: the title, then every question and choice (the preview
// following each change). Returns the closing message: the words checked, or "Spell check
// cancelled." when the user cancelled or anything failed (corrections made so far stay).
std::string RunQuestionnaireSpelling(TZqSurvey4 &survey, const TSpellCheckText &check,
                                     const TSpellingHooks &hooks);
