/*
 * Spell-checks text with hunspell, one word at a time. CheckString, CheckLineEdit and
 * DocumentTarget each fill a CheckTarget with callbacks to read, select and replace the text, and
 * Run drives all of them through one loop. NextWord finds each word, and HasDigit and InAddress
 * filter some out. Decide settles each remaining word: first the session's Ignore All and Change
 * All lists, then the dictionary, then the prompt. Words reach hunspell in the dictionary's own
 * encoding through ToDictionary and FromDictionary.
 */
#include "platform/qt/spell_checker.h"

#include "platform/qt/qt_strings.h"

#include <hunspell.hxx>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

bool IsApostrophe(char16_t c)
{
    // Accepts both the straight quote and U+2019, so "don't" and "don’t" are each read as one
    // word.
    return c == u'\'' || c == u'\u2019';
}

bool IsWordChar(char16_t c)
{
    QChar q(c);
    return q.isLetter() || q.isMark() || q.isDigit();
}

// Part of an internet address or a file name: these are not words to check.
bool InAddress(const std::u16string &text, size_t start, size_t end)
{
    size_t b = start, e = end;
    while (b > 0 && !QChar(text[b - 1]).isSpace() && text[b - 1] != u'<' && text[b - 1] != u'>') --b;
    while (e < text.size() && !QChar(text[e]).isSpace() && text[e] != u'<' && text[e] != u'>') ++e;
    std::u16string chunk = text.substr(b, e - b);
    return chunk.find(u'@') != std::u16string::npos || chunk.find(u"://") != std::u16string::npos ||
           chunk.rfind(u"www.", 0) == 0;
}

// Finds the next word at or after `pos`: [start, end). With `skipMarkup`, tags and character
// references are stepped over.
bool NextWord(const std::u16string &text, size_t &pos, size_t &start, size_t &end, bool skipMarkup)
{
    while (pos < text.size()) {
        char16_t c = text[pos];
        if (skipMarkup && c == u'<') {
            size_t close = text.find(u'>', pos);
            // A '<' with no closing '>' skips the rest of the text.
            pos = close == std::u16string::npos ? text.size() : close + 1;
            continue;
        }
        if (skipMarkup && c == u'&') {
            // Treats '&', then 1 to 11 letters, digits or '#', then ';' as a character reference.
            // For "&nbsp;" the ';' sits at pos+5, so scanning resumes at pos+6. Any other '&' is
            // stepped over as a single non-word character.
            size_t semi = pos + 1;
            while (semi < text.size() && semi - pos < 12 && (QChar(text[semi]).isLetterOrNumber() || text[semi] == u'#'))
                ++semi;
            if (semi < text.size() && text[semi] == u';' && semi > pos + 1) {
                pos = semi + 1;
                continue;
            }
        }
        if (!IsWordChar(c)) {
            ++pos;
            continue;
        }
        start = pos;
        // An apostrophe joins the word only when a word character follows it: "don't" stays whole,
        // while "dogs'" ends before the quote.
        while (pos < text.size() &&
               (IsWordChar(text[pos]) || (IsApostrophe(text[pos]) && pos + 1 < text.size() && IsWordChar(text[pos + 1]))))
            ++pos;
        end = pos;
        return true;
    }
    return false;
}

bool HasDigit(const std::u16string &word)
{
    for (char16_t c : word)
        if (QChar(c).isDigit()) return true;
    return false;
}

// The words around a position, for the prompt.
std::u16string ContextOf(const std::u16string &text, size_t start, size_t end)
{
    // Takes up to 40 characters on each side of the word. Line and paragraph breaks become spaces,
    // so the prompt receives the context as one run of text.
    size_t b = start > 40 ? start - 40 : 0;
    size_t e = std::min(text.size(), end + 40);
    std::u16string s = text.substr(b, e - b);
    for (char16_t &c : s)
        if (c == u'\n' || c == u'\r' || c == u'\u2029' || c == u'\u2028') c = u' ';
    return s;
}


}  // namespace

// Access to the text being checked, so strings and controls share one loop.
struct SpellChecker::CheckTarget {
    std::function<std::u16string()> text;
    std::function<void(size_t, size_t)> select;
    std::function<void(size_t, size_t, const std::u16string &)> replace;
    bool skipMarkup = false;
};

SpellChecker::SpellChecker(const std::string &dictionaryBase)
{
    std::string aff = dictionaryBase + ".aff", dic = dictionaryBase + ".dic";
    // Both files are checked before Hunspell is built, so a missing half raises ESpellCheckError
    // here.
    if (dictionaryBase.empty() || !std::filesystem::exists(aff) || !std::filesystem::exists(dic))
        throw ESpellCheckError("The spelling dictionary \"" + dictionaryBase + "\" could not be found.");
    m_hunspell = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
    // Remembered so that words can be converted to and from this encoding on every later call.
    m_encoding = m_hunspell->get_dict_encoding();
}

SpellChecker::~SpellChecker() = default;

std::vector<std::string> SpellChecker::DictionaryFolders()
{
    return {"/usr/share/hunspell", "/usr/share/myspell/dicts", "/usr/share/myspell"};
}

std::string SpellChecker::FindDictionary(const std::string &language, const std::vector<std::string> &folders)
{
    for (const std::string &folder : folders) {
        std::string base = folder + "/" + language;
        if (std::filesystem::exists(base + ".aff") && std::filesystem::exists(base + ".dic")) return base;
    }
    return {};
}

void SpellChecker::SetPersonalWordsFile(const std::string &fileName)
{
    m_personalFile = fileName;
    // An unreadable or missing file adds nothing. Each non-empty line is loaded as one word, in
    // the same form that Decide's Add appends.
    std::ifstream in(fileName);
    std::string word;
    while (std::getline(in, word))
        if (!word.empty()) m_hunspell->add(word);
}

std::string SpellChecker::ToDictionary(const std::u16string &word) const
{
    // ISO-8859-1 dictionaries receive Latin-1 bytes; every other encoding receives UTF-8.
    if (m_encoding.find("8859-1") != std::string::npos) return QStringFromUtf16(word).toLatin1().toStdString();
    return Utf8FromQString(QStringFromUtf16(word));
}

std::u16string SpellChecker::FromDictionary(const std::string &word) const
{
    if (m_encoding.find("8859-1") != std::string::npos) return Utf16FromQString(QString::fromLatin1(word.c_str()));
    return Utf16FromQString(QStringFromUtf8(word.c_str()));
}

bool SpellChecker::IsCorrect(const std::u16string &word) const
{
    return m_hunspell->spell(ToDictionary(word));
}

std::vector<std::u16string> SpellChecker::Suggest(const std::u16string &word) const
{
    std::vector<std::u16string> out;
    for (const std::string &s : m_hunspell->suggest(ToDictionary(word))) out.push_back(FromDictionary(s));
    return out;
}

void SpellChecker::ClearSessionLists()
{
    m_ignoreAll.clear();
    m_changeAll.clear();
}

bool SpellChecker::Decide(const std::u16string &word, const std::u16string &context, std::u16string &replacement,
                          bool &replace)
{
    replace = false;
    // The session lists are consulted before the dictionary, so an Ignore All or Change All choice
    // is never asked about again until ClearSessionLists.
    if (m_ignoreAll.count(word)) return true;
    auto changed = m_changeAll.find(word);
    if (changed != m_changeAll.end()) {
        replacement = changed->second;
        replace = true;
        return true;
    }
    if (IsCorrect(word)) return true;
    if (!m_prompt) return false;  // nobody to ask: treat as a cancel rather than pass it silently
    SpellDecision d = m_prompt->Ask(word, context, Suggest(word));
    switch (d.kind) {
    case SpellDecision::Cancel:
        return false;
    case SpellDecision::IgnoreAll:
        m_ignoreAll.insert(word);
        break;
    case SpellDecision::ChangeAll:
        // The choice is recorded for later words, then applied to this one as a plain Change.
        m_changeAll[word] = d.replacement;
        [[fallthrough]];
    case SpellDecision::Change:
        replacement = d.replacement;
        // When the user keeps the word unchanged, nothing is replaced, and Run leaves the text
        // alone.
        replace = replacement != word;
        break;
    case SpellDecision::Add:
        // The word is added to the running dictionary and, when a personal file is set, appended
        // to it. It is therefore still known in the next session.
        m_hunspell->add(ToDictionary(word));
        if (!m_personalFile.empty()) {
            std::ofstream out(m_personalFile, std::ios::app);
            out << ToDictionary(word) << '\n';
        }
        break;
    case SpellDecision::Ignore:
        break;
    }
    return true;
}

namespace {

// Keeps Checking() true for the length of one check, also when it ends by an exception.
class CheckingGuard {
public:
    // The destructor clears the flag on every exit from Run, including an exception thrown by the
    // prompt or a callback.
    explicit CheckingGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~CheckingGuard() { m_flag = false; }

private:
    bool &m_flag;
};

}  // namespace

SpellCheckResult SpellChecker::Run(const CheckTarget &target)
{
    SpellCheckResult result;
    CheckingGuard guard(m_checking);
    size_t pos = 0, start = 0, end = 0;
    // The text is read once here and read again only after a replacement, because the callbacks
    // may change it.
    std::u16string text = target.text();
    while (NextWord(text, pos, start, end, target.skipMarkup)) {
        std::u16string word = text.substr(start, end - start);
        // These words are not counted in wordsChecked and are never shown to the prompt.
        if (HasDigit(word) || InAddress(text, start, end)) continue;
        ++result.wordsChecked;
        // Show the word in its place before the prompt asks about it.
        if (target.select && !m_ignoreAll.count(word) && !IsCorrect(word)) target.select(start, end - start);
        std::u16string replacement;
        bool replace = false;
        if (!Decide(word, ContextOf(text, start, end), replacement, replace)) {
            result.cancelled = true;
            break;
        }
        if (replace) {
            // The text is re-read and scanning resumes just after the inserted text, so the
            // replacement itself is not checked again. For "teh cat" corrected to "the", pos
            // becomes 0 + 3 = 3.
            target.replace(start, end - start, replacement);
            text = target.text();
            pos = start + replacement.size();
        }
    }
    return result;
}

SpellCheckResult SpellChecker::CheckString(std::u16string &value)
{
    CheckTarget target;
    // Both lambdas refer to the caller's string; `text` returns a fresh copy after each
    // replacement. No select is set, because a string has nothing to show.
    target.text = [&] { return value; };
    target.replace = [&](size_t s, size_t n, const std::u16string &r) { value.replace(s, n, r); };
    target.skipMarkup = true;
    return Run(target);
}

SpellCheckResult SpellChecker::CheckLineEdit(QLineEdit &edit)
{
    CheckTarget target;
    target.text = [&] { return Utf16FromQString(edit.text()); };
    target.select = [&](size_t s, size_t n) { edit.setSelection(int(s), int(n)); };
    target.replace = [&](size_t s, size_t n, const std::u16string &r) {
        // Selecting first makes insert overwrite exactly the word's characters.
        edit.setSelection(int(s), int(n));
        edit.insert(QStringFromUtf16(r));
    };
    return Run(target);
}

namespace {

template <typename Edit>
void DocumentTarget(Edit &edit, SpellChecker::CheckTarget &target)
{
    // Offsets found in this raw text are used directly as cursor positions by select and replace
    // below.
    target.text = [&edit] { return Utf16FromQString(edit.document()->toRawText()); };
    target.select = [&edit](size_t s, size_t n) {
        QTextCursor c(edit.document());
        c.setPosition(int(s));
        // KeepAnchor extends the selection from s to s + n, covering exactly the word.
        c.setPosition(int(s + n), QTextCursor::KeepAnchor);
        edit.setTextCursor(c);
        // Scrolls the selected word into view before the prompt opens.
        edit.ensureCursorVisible();
    };
    target.replace = [&edit](size_t s, size_t n, const std::u16string &r) {
        QTextCursor c(edit.document());
        c.setPosition(int(s));
        c.setPosition(int(s + n), QTextCursor::KeepAnchor);
        c.insertText(QStringFromUtf16(r));  // takes the format of the word it replaces
    };
}

}  // namespace

SpellCheckResult SpellChecker::CheckPlainTextEdit(QPlainTextEdit &edit)
{
    CheckTarget target;
    DocumentTarget(edit, target);
    return Run(target);
}

SpellCheckResult SpellChecker::CheckTextEdit(QTextEdit &edit)
{
    CheckTarget target;
    DocumentTarget(edit, target);
    return Run(target);
}

// ---- the dialog ---------------------------------------------------------------------------------

SpellDecision SpellDialogPrompt::Ask(const std::u16string &word, const std::u16string &context,
                                     const std::vector<std::u16string> &suggestions)
{
    // A modal dialog built on the stack; every widget is parented to it, so all are freed when Ask
    // returns.
    QDialog dialog(m_parent);
    dialog.setWindowTitle(QObject::tr("Spelling"));
    auto *layout = new QGridLayout(&dialog);
    auto *contextLabel = new QLabel(&dialog);
    // Plain text, so tags inside checked HTML are shown as written rather than rendered.
    contextLabel->setTextFormat(Qt::PlainText);
    contextLabel->setText(QStringFromUtf16(context));
    contextLabel->setWordWrap(true);
    layout->addWidget(new QLabel(QObject::tr("Not in dictionary: %1").arg(QStringFromUtf16(word)), &dialog), 0, 0,
                      1, 2);
    layout->addWidget(contextLabel, 1, 0, 1, 2);
    auto *changeTo = new QLineEdit(&dialog);
    // Starts with the first suggestion. With no suggestions it holds the word itself, and then
    // Change replaces nothing (see Decide).
    changeTo->setText(suggestions.empty() ? QStringFromUtf16(word) : QStringFromUtf16(suggestions.front()));
    // The label's "&" marks Alt+T for the box; without its buddy it would show as a character.
    auto *changeToLabel = new QLabel(QObject::tr("Change &to:"), &dialog);
    changeToLabel->setBuddy(changeTo);
    layout->addWidget(changeToLabel, 2, 0);
    layout->addWidget(changeTo, 2, 1);
    auto *list = new QListWidget(&dialog);
    list->setAccessibleName(QObject::tr("Suggestions"));
    for (const std::u16string &s : suggestions) list->addItem(QStringFromUtf16(s));
    // Choosing a suggestion in the list copies it into the box, where it can still be edited.
    QObject::connect(list, &QListWidget::currentTextChanged, changeTo, &QLineEdit::setText);
    layout->addWidget(list, 3, 0, 1, 2);

    auto *buttons = new QDialogButtonBox(Qt::Vertical, &dialog);
    // Stays Cancel unless an action button sets it; the Cancel button and closing the window both
    // reject the dialog.
    SpellDecision::Kind chosen = SpellDecision::Cancel;
    auto add = [&](const QString &text, SpellDecision::Kind kind) {
        QPushButton *b = buttons->addButton(text, QDialogButtonBox::ActionRole);
        // Capturing `chosen` and `dialog` by reference is sound because exec runs, and ends,
        // within this call.
        QObject::connect(b, &QPushButton::clicked, &dialog, [&, kind] {
            chosen = kind;
            dialog.accept();
        });
        return b;
    };
    add(QObject::tr("&Ignore"), SpellDecision::Ignore);
    add(QObject::tr("I&gnore All"), SpellDecision::IgnoreAll);
    add(QObject::tr("&Change"), SpellDecision::Change)->setDefault(true);
    add(QObject::tr("Change A&ll"), SpellDecision::ChangeAll);
    add(QObject::tr("&Add"), SpellDecision::Add);
    QObject::connect(buttons->addButton(QDialogButtonBox::Cancel), &QPushButton::clicked, &dialog, &QDialog::reject);
    layout->addWidget(buttons, 0, 2, 4, 1);

    if (dialog.exec() != QDialog::Accepted) return {SpellDecision::Cancel, {}};
    // The box's text is returned for every kind of decision; Decide reads it only for Change and
    // ChangeAll.
    return {chosen, Utf16FromQString(changeTo->text())};
}
