#pragma once
// SpellChecker: spelling over hunspell with the system's dictionaries. Checks plain strings (HTML
// tags and character references are stepped over) and edit controls interactively, asking an
// ISpellPrompt about each unknown word: a dialog in the program, a script in tests.

#include <memory>
#include <set>
#include <map>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

class Hunspell;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

// The dictionary cannot be found or opened.
class ESpellCheckError : public Exception {
public:
    using Exception::Exception;
};

// What the user decided about one unknown word.
struct SpellDecision {
    enum Kind { Ignore, IgnoreAll, Change, ChangeAll, Add, Cancel };
    Kind kind = Ignore;
    std::u16string replacement;  // for Change and ChangeAll
};

// Asks the user about an unknown word; `context` is the text around it.
class ISpellPrompt {
public:
    virtual ~ISpellPrompt() = default;
    virtual SpellDecision Ask(const std::u16string &word, const std::u16string &context,
                              const std::vector<std::u16string> &suggestions) = 0;
};

// Outcome of one check: words looked at, and whether the user cancelled part-way (corrections
// made before the cancel stay).
struct SpellCheckResult {
    int wordsChecked = 0;
    bool cancelled = false;
};

class SpellChecker {
public:
    // Opens the dictionary "<base>.aff" / "<base>.dic". Raises ESpellCheckError when missing.
    explicit SpellChecker(const std::string &dictionaryBase);
    ~SpellChecker();

    // The folders the system's dictionaries are installed in, in the order they are searched.
    static std::vector<std::string> DictionaryFolders();
    // The base path of the dictionary for `language` ("en_US") in the first of `folders` that
    // holds both its files, empty when none does.
    static std::string FindDictionary(const std::string &language = "en_US",
                                      const std::vector<std::string> &folders = DictionaryFolders());

    // The prompt asked about unknown words; the checker does not own it.
    void SetPrompt(ISpellPrompt *prompt) { m_prompt = prompt; }
    // Words added with "Add" are appended to this file and loaded from it (optional).
    void SetPersonalWordsFile(const std::string &fileName);

    bool IsCorrect(const std::u16string &word) const;
    std::vector<std::u16string> Suggest(const std::u16string &word) const;

    // Forgets the session's "Ignore All" and "Change All" lists.
    void ClearSessionLists();
    // True while an interactive check runs (a second one must not start then).
    bool Checking() const { return m_checking; }

    // Checks `text` in place, stepping over HTML tags and character references.
    SpellCheckResult CheckString(std::u16string &text);
    // Interactive checks of controls: each unknown word is selected before the prompt is asked.
    SpellCheckResult CheckLineEdit(QLineEdit &edit);
    SpellCheckResult CheckPlainTextEdit(QPlainTextEdit &edit);
    // Also the HTML editor (it is a QTextEdit); formatting around a corrected word is kept.
    SpellCheckResult CheckTextEdit(QTextEdit &edit);

    // Access to the text being checked, so strings and controls share one loop.
    struct CheckTarget;

private:
    SpellCheckResult Run(const CheckTarget &target);
    // Decides about one word; false when the user cancelled. `replacement` is set on a change.
    bool Decide(const std::u16string &word, const std::u16string &context, std::u16string &replacement,
                bool &replace);
    std::string ToDictionary(const std::u16string &word) const;
    std::u16string FromDictionary(const std::string &word) const;

    std::unique_ptr<Hunspell> m_hunspell;
    std::string m_encoding;
    std::string m_personalFile;
    ISpellPrompt *m_prompt = nullptr;
    std::set<std::u16string> m_ignoreAll;
    std::map<std::u16string, std::u16string> m_changeAll;
    bool m_checking = false;
};

// The spelling dialog: the unknown word in its context, suggestions, and the buttons Ignore,
// Ignore All, Change, Change All, Add and Cancel.
class SpellDialogPrompt : public ISpellPrompt {
public:
    explicit SpellDialogPrompt(QWidget *parent) : m_parent(parent) {}
    SpellDecision Ask(const std::u16string &word, const std::u16string &context,
                      const std::vector<std::u16string> &suggestions) override;

private:
    QWidget *m_parent;
};
