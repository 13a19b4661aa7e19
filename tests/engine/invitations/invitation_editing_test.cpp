// Invitation work without a window: printing with a header leaves the editor as it was, and
// spell checking of stored texts and of the document's questions.

#include "engine/invitations/invitation_editing.h"
#include "foundation/utf8.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <gtest/gtest.h>

namespace {

// An editor that keeps its text as a string and records the redraw and print steps.
class FakePrintEditor : public IInvitationPrintTarget {
public:
    std::u16string DocumentHtml() const override { return html; }
    void SetDocumentHtml(const std::u16string &h) override { html = h; }
    bool Modified() const override { return modified; }
    void SetModified(bool m) override { modified = m; }
    void SetUpdatesEnabled(bool e) override { updates = e; }
    int CaretPosition() const override { return caret; }
    void SetCaretPosition(int p) override { caret = p; }
    void InsertHtml(const std::u16string &h) override
    {
        // Inserts at the caret offset and marks the text changed.
        html.insert(static_cast<std::size_t>(caret), h);
        modified = true;
    }
    // The text is recorded before the throw, so a test can see what was printed even when printing
    // fails.
    void Print() override
    {
        printed.push_back(html);
        if (failPrint)
            throw Exception("printer offline");
    }

    std::u16string html = u"<p>Dear friend</p>";
    bool modified = false;
    bool updates = true;
    int caret = 7;
    bool failPrint = false;
    std::vector<std::u16string> printed;
};

TEST(InvitationPrint, HeaderPrintedAndEditorRestored)
{
    // Both outcomes, a print that succeeds and one that throws, must leave the text, caret,
    // modified flag and redraw state as they were.
    for (bool fail : {false, true}) {
        FakePrintEditor editor;
        editor.failPrint = fail;
        const std::u16string header =
            InvitationPrintHeader(u"tavlo", u"Ann <ann@example.org>", u"Q & A");
        if (fail)
            EXPECT_THROW(PrintInvitation(editor, header), Exception);
        else
            PrintInvitation(editor, header);
        ASSERT_EQ(editor.printed.size(), 1u);
        // The header is printed before the whole body, not at the caret's offset of 7.
        EXPECT_EQ(editor.printed[0], header + u"<p>Dear friend</p>");
        EXPECT_EQ(editor.html, u"<p>Dear friend</p>");
        EXPECT_EQ(editor.caret, 7);
        EXPECT_FALSE(editor.modified);
        EXPECT_TRUE(editor.updates);
    }
}

TEST(InvitationPrint, HeaderEscapesAddressesAndSubject)
{
    const std::u16string header = InvitationPrintHeader(u"tavlo", u"Ann <ann@x.org>", u"Q & A");
    EXPECT_EQ(header.rfind(u"<H3>tavlo</h3><hr><table>", 0), 0u);
    // The sender and subject are HTML-escaped in the header.
    EXPECT_NE(header.find(u"<td width=\"100%\">Ann &lt;ann@x.org&gt;</td>"), std::u16string::npos);
    EXPECT_NE(header.find(u"<td>Q &amp; A</td></tr></table><br><br>"), std::u16string::npos);
}

// A checker that replaces "teh" by "the", counts words and cancels on "STOP".
int FakeCheck(std::u16string &text, bool &cancelled)
{
    // A word is a run of characters above space other than angle brackets.
    int words = 0;
    bool inWord = false;
    for (char16_t c : text) {
        const bool letter = c > u' ' && c != u'<' && c != u'>';
        if (letter && !inWord)
            ++words;
        inWord = letter;
    }
    // Each pass searches again from the start, so every occurrence is replaced.
    for (std::size_t p; (p = text.find(u"teh")) != std::u16string::npos;)
        text.replace(p, 3, u"the");
    cancelled = text.find(u"STOP") != std::u16string::npos;
    return words;
}

TEST(InvitationSpelling, StoredTextIsDecodedCheckedAndEncoded)
{
    // words starts at 2 and ends at 4: SpellCheckHtml adds the checker's count of 2 to the total
    // passed in.
    int words = 2;
    // The checker sees "é" as one character, not as its two UTF-8 bytes.
    std::u16string seen;
    const std::string result = SpellCheckHtml(
        "caf\xc3\xa9 teh", words, [&](std::u16string &text, bool &cancelled) {
            seen = text;
            return FakeCheck(text, cancelled);
        });
    EXPECT_EQ(seen, u"caf\u00e9 teh");
    EXPECT_EQ(result, "caf\xc3\xa9 the");
    EXPECT_EQ(words, 4);
    // A cancel from the checker surfaces as ESpellCheckCancelled.
    EXPECT_THROW(SpellCheckHtml("STOP", words, FakeCheck), ESpellCheckCancelled);
}

TEST(InvitationSpelling, QuestionsAndChoicesInDocumentOrder)
{
    auto survey = TZqSurvey4::CreateNew();
    auto q = TZqQuestion4::CreateNew();
    q->SetLanguageString(qpHtmlText, "teh first");
    survey->GetQuestions()->Add(*q);
    q->SetLanguageString(qpHtmlText, "fine");
    survey->GetQuestions()->Add(*q);
    TZqQuestion4 *second = survey->GetQuestions()->GetQuestion(1);
    auto r = TZqResponse4::CreateNew();
    r->SetLanguageString(rpHtmlText, "yes teh");
    second->GetResponses()->Add(*r);

    std::vector<int> changed;
    // The callback gets the ID of each question whose own text or whose choices changed.
    const int words = SpellCheckQuestions(*survey, FakeCheck, [&](int id) { changed.push_back(id); });
    // 2 words in "teh first", 1 in "fine" and 2 in "yes teh" make 5.
    EXPECT_EQ(words, 5);
    EXPECT_EQ(survey->GetQuestions()->GetQuestion(0)->GetLanguageString(qpHtmlText), "the first");
    EXPECT_EQ(second->GetResponses()->GetResponse(0)->GetLanguageString(rpHtmlText), "yes the");
    // IDs come in document order; the second question is reported because its choice held "teh".
    EXPECT_EQ(changed, (std::vector<int>{survey->GetQuestions()->GetQuestion(0)->GetID(),
                                         second->GetID()}));
}

}  // namespace

namespace {

TEST(InvitationSpelling, WholeQuestionnaireReportsWordsOrCancel)
{
    auto survey = TZqSurvey4::CreateNew();
    auto q = TZqQuestion4::CreateNew();
    q->SetLanguageString(qpHtmlText, "teh one");
    survey->GetQuestions()->Add(*q);
    q->SetLanguageString(qpHtmlText, "STOP here");
    survey->GetQuestions()->Add(*q);
    const int firstId = survey->GetQuestions()->GetQuestion(0)->GetID();

    std::vector<std::string> refreshes;
    TSpellingHooks hooks;
    // The title check is stubbed out and counts 3 words.
    hooks.checkTitle = [] { return 3; };
    hooks.refreshPreview = [&](const std::string &anchor) { refreshes.push_back(anchor); };
    // The second question holds STOP, so the run stops there and returns the cancel message.
    EXPECT_EQ(RunQuestionnaireSpelling(*survey, FakeCheck, hooks), "Spell check cancelled.");
    // What was corrected before the cancel stays.
    EXPECT_EQ(survey->GetQuestions()->GetQuestion(0)->GetLanguageString(qpHtmlText), "the one");
    // The preview is refreshed with an empty anchor and then at the corrected first question;
    // nothing is refreshed for the question where the check was cancelled.
    EXPECT_EQ(refreshes, (std::vector<std::string>{"", "Question" + std::to_string(firstId)}));

    survey->GetQuestions()->GetQuestion(1)->SetLanguageString(qpHtmlText, "fine");
    // With no cancel, 3 title words plus 2 in "the one" and 1 in "fine" make 6.
    EXPECT_EQ(RunQuestionnaireSpelling(*survey, FakeCheck, hooks),
              "Spell check complete. Check 6 words");
}

}  // namespace
