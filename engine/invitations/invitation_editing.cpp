/*
 * Holds the invitation logic that needs no window: the print header, printing with the editor's
 * state restored, and spell checks of stored texts. SpellCheckHtml decodes a stored UTF-8 text,
 * lets the check callback correct it in place and encodes it back. CheckProperty stores the result
 * only when it differs. SpellCheckQuestions walks each question and its choices through
 * CheckProperty, and RunQuestionnaireSpelling adds the title check and preview refreshes. Each
 * correction is stored as soon as it is made, so a run that stops partway keeps the earlier ones.
 */
#include "engine/invitations/invitation_editing.h"

#include "foundation/utf8.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

namespace {

std::u16string Escaped(const std::u16string &text)
{
    // HTMLEncode works on UTF-8 bytes, so the text passes through UTF-8 and back.
    return DecodeUTF8(HTMLEncode(EncodeUTF8(text)));
}

// Stores the checked text of one property when the check changed it; true when it did.
bool CheckProperty(TZqXMLObject &object, int property, int &words, const TSpellCheckText &check)
{
    const std::string stored = object.GetLanguageString(property);
    const std::string corrected = SpellCheckHtml(stored, words, check);
    // An unchanged text is neither written back nor reported, so the preview refreshes only for
    // questions that actually changed.
    if (corrected == stored)
        return false;
    object.SetLanguageString(property, corrected);
    return true;
}

}  // namespace

std::string DefaultInvitationFile(const std::string &templatesFolder)
{
    return templatesFolder + "/defaultinvite.html";
}

std::u16string InvitationPrintHeader(const std::u16string &title, const std::u16string &addresses,
                                     const std::u16string &subject)
{
    return u"<H3>" + title +
           u"</h3><hr><table><tr><td valign=\"top\"><b>To:</b></td><td width=\"100%\">" +
           Escaped(addresses) + u"</td></tr>" +
           u"<tr><td valign=\"top\"><b>Subject:</b></td><td>" + Escaped(subject) +
           u"</td></tr></table><br><br>";
}

void PrintInvitation(IInvitationPrintTarget &editor, const std::u16string &header)
{
    // The changed flag, caret and text are captured before the header is inserted, because the
    // insertion alters the document; restore puts all of them back.
    const bool modified = editor.Modified();
    editor.SetUpdatesEnabled(false);
    const int caret = editor.CaretPosition();
    const std::u16string source = editor.DocumentHtml();
    // Runs on both the success and the failure path; after a failure the exception is raised again
    // so the caller still sees it.
    auto restore = [&] {
        editor.SetDocumentHtml(source);
        editor.SetCaretPosition(caret);
        editor.SetUpdatesEnabled(true);
        editor.SetModified(modified);
    };
    try {
        // The caret moves to 0 so the header lands at the top of the document.
        editor.SetCaretPosition(0);
        editor.InsertHtml(header);
        editor.Print();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

std::string SpellCheckHtml(const std::string &stored, int &words, const TSpellCheckText &check)
{
    std::u16string text = DecodeUTF8(stored);
    bool cancelled = false;
    // The words are added before the cancel test, so a cancelled check still counts its words, but
    // its corrected text is never returned or stored.
    words += check(text, cancelled);
    if (cancelled)
        throw ESpellCheckCancelled("Cancelled spell check");
    return EncodeUTF8(text);
}

int SpellCheckQuestions(TZqSurvey4 &survey, const TSpellCheckText &check,
                        const std::function<void(int questionId)> &changed)
{
    int words = 0;
    TZqQuestionList4 *questions = survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i) {
        TZqQuestion4 *question = questions->GetQuestion(i);
        // Testing `changed` allows an empty callback. One question can be reported several times:
        // once for its text and once for each choice that changed.
        if (CheckProperty(*question, qpHtmlText, words, check) && changed)
            changed(question->GetID());
        TZqResponseList4 *responses = question->GetResponses();
        for (int r = 0; r < responses->GetCount(); ++r) {
            if (CheckProperty(*responses->GetResponse(r), rpHtmlText, words, check) && changed)
                changed(question->GetID());
        }
    }
    return words;
}

const char *const kSpellCheckCancelledText = "Spell check cancelled.";

std::string RunQuestionnaireSpelling(TZqSurvey4 &survey, const TSpellCheckText &check,
                                     const TSpellingHooks &hooks)
{
    try {
        // An empty refreshPreview anchor regenerates the preview without scrolling.
        int words = hooks.checkTitle ? hooks.checkTitle() : 0;
        if (hooks.refreshPreview)
            hooks.refreshPreview("");
        words += SpellCheckQuestions(survey, check, [&](int questionId) {
            if (hooks.refreshPreview)
                hooks.refreshPreview("Question" + std::to_string(questionId));
        });
        // A title with 5 words and questions with 40 give "Spell check complete. Check 45 words".
        return "Spell check complete. Check " + std::to_string(words) + " words";
    } catch (const std::exception &) {
        return kSpellCheckCancelledText;
    }
}
