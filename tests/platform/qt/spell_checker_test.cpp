/*
 * Exercises the spell checker against an installed en_US dictionary, and each test is skipped when
 * no such dictionary is found. The checker walks a string or a Qt edit control word by word. For
 * each unknown word it asks an ISpellPrompt what to do. The scripted prompt answers from a queue
 * and records what it was asked, so each test states both the corrections made and the words
 * offered. The last test drives the real dialog prompt through a zero-delay timer that runs once
 * the dialog is up.
 */
#include "platform/qt/spell_checker.h"
#include "tests/support/accessibility_checks.h"
#include "tests/support/qt_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTextCursor>
#include <QTextEdit>

#include <deque>

namespace {

// Answers the checker from a script and records which words it was asked about.
class ScriptedPrompt : public ISpellPrompt {
public:
    // Takes the next scripted answer; once the queue is empty every word is ignored, so tests
    // script only the words they mean to change.
    SpellDecision Ask(const std::u16string &word, const std::u16string &, const std::vector<std::u16string> &) override
    {
        asked.push_back(word);
        if (answers.empty()) return {SpellDecision::Ignore, {}};
        SpellDecision d = answers.front();
        answers.pop_front();
        return d;
    }
    std::deque<SpellDecision> answers;
    std::vector<std::u16string> asked;
};

class SpellCheckerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }
    void SetUp() override
    {
        std::string dictionary = SpellChecker::FindDictionary("en_US");
        // GTEST_SKIP in SetUp skips the test body too, so no test runs without a checker.
        if (dictionary.empty()) GTEST_SKIP() << "no en_US dictionary installed";
        checker = std::make_unique<SpellChecker>(dictionary);
        checker->SetPrompt(&prompt);
    }
    std::unique_ptr<SpellChecker> checker;
    ScriptedPrompt prompt;
};

}  // namespace

TEST_F(SpellCheckerTest, StringCheckSkipsMarkupAddressesAndNumbers)
{
    // Only Teh is offered: the class attribute, the entities, the mail and web addresses and the
    // ordinal are never offered, even where misspelled.
    std::u16string text = u"<p class=\"qxyzzy\">Teh &nbsp; cat &amp; mail bob@exampel.com at www.exampel.com 3rd</p>";
    prompt.answers = {{SpellDecision::Change, u"The"}};
    SpellCheckResult r = checker->CheckString(text);
    EXPECT_THAT(prompt.asked, ::testing::ElementsAre(u"Teh"));
    EXPECT_EQ(text, u"<p class=\"qxyzzy\">The &nbsp; cat &amp; mail bob@exampel.com at www.exampel.com 3rd</p>");
    EXPECT_EQ(r.wordsChecked, 4);  // Teh, cat, mail, at
    EXPECT_FALSE(r.cancelled);
}

TEST_F(SpellCheckerTest, AccentedWordsAreOfferedAsWritten)
{
    std::u16string text = u"the gr\u00fcnblatt tree";
    checker->CheckString(text);
    EXPECT_THAT(prompt.asked, ::testing::ElementsAre(u"gr\u00fcnblatt"));  // one word, not split at the ü
}

TEST_F(SpellCheckerTest, SessionListsApplyUntilCleared)
{
    // ChangeAll answers the first wrod and IgnoreAll the first zorg; the repeats are handled from
    // those answers without asking, hence two questions for four words.
    std::u16string text = u"wrod wrod zorg zorg";
    prompt.answers = {{SpellDecision::ChangeAll, u"word"}, {SpellDecision::IgnoreAll, {}}};
    checker->CheckString(text);
    EXPECT_EQ(text, u"word word zorg zorg");
    EXPECT_EQ(prompt.asked.size(), 2u);

    std::u16string again = u"wrod zorg";
    checker->CheckString(again);
    EXPECT_EQ(again, u"word zorg");  // remembered for the session
    checker->ClearSessionLists();
    prompt.asked.clear();
    // again was already rewritten to "word zorg" by the check above, so now that the ignore list
    // is cleared only zorg can be asked about.
    checker->CheckString(again);
    EXPECT_EQ(prompt.asked.size(), 1u);  // zorg is asked about again
}

TEST_F(SpellCheckerTest, CancelStopsButKeepsEarlierCorrections)
{
    std::u16string text = u"wrod one zorg two";
    // The second answer cancels at zorg; the change already made to wrod stays in the text.
    prompt.answers = {{SpellDecision::Change, u"word"}, {SpellDecision::Cancel, {}}};
    SpellCheckResult r = checker->CheckString(text);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(text, u"word one zorg two");
    EXPECT_FALSE(checker->Checking());
}

TEST_F(SpellCheckerTest, ControlsAreCorrectedInPlaceKeepingFormat)
{
    QLineEdit edit;
    edit.setText("A tset title");
    prompt.answers = {{SpellDecision::Change, u"test"}};
    EXPECT_EQ(checker->CheckLineEdit(edit).wordsChecked, 3);
    EXPECT_EQ(edit.text(), "A test title");

    QTextEdit rich;
    rich.setHtml("<p>plain <b>bolld</b> end</p>");
    prompt.answers = {{SpellDecision::Change, u"bold"}};
    checker->CheckTextEdit(rich);
    EXPECT_EQ(rich.toPlainText(), "plain bold end");
    QTextCursor c(rich.document());
    // "plain " takes positions 0 to 5 and bold takes 6 to 9; the format at position 8 is that of
    // the character before it, inside the replaced word, so the replacement kept the bold.
    c.setPosition(8);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
}

TEST(SpellCheckerSetup, MissingDictionaryRaises)
{
    EXPECT_THROW(SpellChecker("/nonexistent/xx_XX"), ESpellCheckError);
}

namespace {

TEST(SpellDialog, ShowsItsTextsAndAnswersTheChosenButton)
{
    TestApplication();

    // unnamed starts non-empty, so the final check fails if the timer never ran.
    QStringList labels, unnamed{"not looked at"};
    QString buddyOfChangeTo;
    // A zero-delay timer fires from the dialog's own event loop, once Ask below has shown the
    // dialog modally.
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        // An ASSERT in the lambda ends only the lambda, but the test is still marked failed.
        ASSERT_NE(dialog, nullptr);
        unnamed = UnnamedControls(dialog);
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            labels << label->text();
            if (label->buddy())
                buddyOfChangeTo = static_cast<QLineEdit *>(label->buddy())->text();
        }
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == "&Change")
                button->click();
    });
    SpellDialogPrompt prompt(nullptr);
    const SpellDecision d = prompt.Ask(u"teh", u"teh cat", {u"the", u"tea"});
    EXPECT_EQ(d.kind, SpellDecision::Change);
    // The dialog fills the box with the first suggestion, so clicking Change without typing
    // returns it.
    EXPECT_EQ(d.replacement, u"the");
    EXPECT_TRUE(labels.contains("Change &to:"));
    // Its "&" marks the shortcut to the box, so the label shows "Change to:".
    EXPECT_EQ(buddyOfChangeTo, "the");
    // A screen reader hears a name for every control, the list of suggestions too.
    EXPECT_EQ(unnamed, QStringList());
}

}  // namespace
