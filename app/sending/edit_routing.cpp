/*
 * Routes the Edit menu's six commands to whichever control holds the window's focus. A QLineEdit
 * or QPlainTextEdit is queried and driven directly, a widget inside the HTML editor goes through
 * the editor's own command interface, and any other control can only enable Paste through
 * pasteOutside. CanRun decides availability and Run checks it again before acting. On each focus
 * change Follow reconnects to the focused control's selection, text and undo signals, and together
 * with the clipboard signal keeps the actions' enabled states current through UpdateActions.
 */
#include "app/sending/edit_routing.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>

#include "platform/qt/html_editor.h"

namespace {

bool ClipboardHasText()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // Paste stays disabled when the clipboard holds only non-text data or empty text.
    return data != nullptr && data->hasText() && !data->text().isEmpty();
}

bool IsInside(QWidget *focused, QWidget *widget)
{
    // A child widget of the editor counts as the editor, so focus on any part of it still routes
    // commands to the editor.
    return focused != nullptr && (focused == widget || widget->isAncestorOf(focused));
}

// What a text box's state allows, the same questions for a one-line and a multi-line box.
struct BoxState {
    bool editable;
    bool selection;
    bool empty;
    bool undo;
};

BoxState StateOf(const QLineEdit &edit)
{
    return {!edit.isReadOnly(), edit.hasSelectedText(), edit.text().isEmpty(), edit.isUndoAvailable()};
}

BoxState StateOf(const QPlainTextEdit &memo)
{
    return {!memo.isReadOnly(), memo.textCursor().hasSelection(), memo.document()->isEmpty(),
            memo.document()->isUndoAvailable()};
}

// Copy works in a read-only box, but Cut, Paste and Undo need an editable one; Select All is
// disabled only when the box is empty.
bool CanRunInBox(TEditCommand command, const BoxState &box)
{
    switch (command) {
    case TEditCommand::Cut: return box.editable && box.selection;
    case TEditCommand::Copy: return box.selection;
    case TEditCommand::Paste: return box.editable && ClipboardHasText();
    case TEditCommand::SelectAll: return !box.empty;
    case TEditCommand::Undo: return box.editable && box.undo;
    case TEditCommand::Redo: return false;  // redo is the HTML editor's alone
    }
    return false;
}

// QLineEdit and QPlainTextEdit name these commands alike.
template <class Box>
void RunInBox(TEditCommand command, Box &box)
{
    switch (command) {
    case TEditCommand::Cut: box.cut(); break;
    case TEditCommand::Copy: box.copy(); break;
    case TEditCommand::Paste: box.paste(); break;
    case TEditCommand::SelectAll: box.selectAll(); break;
    case TEditCommand::Undo: box.undo(); break;
    case TEditCommand::Redo: break;
    }
}

// The fallback after the switch is reached only for a value outside the enum.
HtmlCommand EditorCommand(TEditCommand command)
{
    switch (command) {
    case TEditCommand::Cut: return HtmlCommand::Cut;
    case TEditCommand::Copy: return HtmlCommand::Copy;
    case TEditCommand::Paste: return HtmlCommand::Paste;
    case TEditCommand::SelectAll: return HtmlCommand::SelectAll;
    case TEditCommand::Undo: return HtmlCommand::Undo;
    case TEditCommand::Redo: return HtmlCommand::Redo;
    }
    return HtmlCommand::SelectAll;
}

}  // namespace

TEditRouting::TEditRouting(QWidget &window, HtmlEditor &editor, const TEditActions &actions)
    : m_window(window), m_editor(editor), m_actions(actions)
{
    // Any focus change in the application makes Follow re-read this window's focused child.
    connect(qApp, &QApplication::focusChanged, this, [this] { Follow(); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateActions(); });
    // Sets the actions' states before the first focus change arrives.
    Follow();
}

QWidget *TEditRouting::Focused() const
{
    return m_window.focusWidget();
}

bool TEditRouting::CanRun(TEditCommand command) const
{
    QWidget *focused = Focused();
    if (auto *edit = qobject_cast<QLineEdit *>(focused))
        return CanRunInBox(command, StateOf(*edit));
    if (auto *memo = qobject_cast<QPlainTextEdit *>(focused))
        return CanRunInBox(command, StateOf(*memo));
    if (IsInside(focused, &m_editor))
        return m_editor.CommandEnabled(EditorCommand(command));
    // With the focus outside the boxes and the editor, only Paste can be enabled, and only while
    // pasteOutside is set and returns true; Run then matches none of its branches and does
    // nothing.
    return command == TEditCommand::Paste && focused != nullptr && pasteOutside && pasteOutside(focused);
}

void TEditRouting::Run(TEditCommand command) const
{
    // Checking again means a command triggered while its action's state is stale still does
    // nothing where it cannot act.
    if (!CanRun(command))
        return;
    QWidget *focused = Focused();
    if (auto *edit = qobject_cast<QLineEdit *>(focused))
        RunInBox(command, *edit);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(focused))
        RunInBox(command, *memo);
    else if (IsInside(focused, &m_editor))
        m_editor.Execute(EditorCommand(command));
}

void TEditRouting::UpdateActions() const
{
    const std::pair<QAction *, TEditCommand> actions[] = {
        {m_actions.undo, TEditCommand::Undo},   {m_actions.redo, TEditCommand::Redo},
        {m_actions.cut, TEditCommand::Cut},     {m_actions.copy, TEditCommand::Copy},
        {m_actions.paste, TEditCommand::Paste}, {m_actions.selectAll, TEditCommand::SelectAll}};
    for (const auto &[action, command] : actions) {
        // Null actions are skipped, so a window may leave out any of the six.
        if (action)
            action->setEnabled(CanRun(command));
    }
}

void TEditRouting::Follow()
{
    // Dropping the old connections first keeps a control that has lost the focus from still
    // updating the actions.
    for (const QMetaObject::Connection &c : m_watching)
        disconnect(c);
    m_watching.clear();
    QWidget *focused = Focused();
    const auto update = [this] { UpdateActions(); };
    // A QLineEdit offers no undoAvailable signal, so its undo state is refreshed on text changes.
    if (auto *edit = qobject_cast<QLineEdit *>(focused)) {
        m_watching.push_back(connect(edit, &QLineEdit::selectionChanged, this, update));
        m_watching.push_back(connect(edit, &QLineEdit::textChanged, this, update));
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(focused)) {
        m_watching.push_back(connect(memo, &QPlainTextEdit::selectionChanged, this, update));
        m_watching.push_back(connect(memo, &QPlainTextEdit::textChanged, this, update));
        m_watching.push_back(connect(memo, &QPlainTextEdit::undoAvailable, this, update));
    } else if (IsInside(focused, &m_editor)) {
        // Only the editor is watched for redoAvailable, since Redo is never enabled in a text box.
        m_watching.push_back(connect(&m_editor, &QTextEdit::selectionChanged, this, update));
        m_watching.push_back(connect(&m_editor, &QTextEdit::textChanged, this, update));
        m_watching.push_back(connect(&m_editor, &QTextEdit::undoAvailable, this, update));
        m_watching.push_back(connect(&m_editor, &QTextEdit::redoAvailable, this, update));
    }
    // Refreshes once for the newly focused control, whose signals may not fire until it changes.
    UpdateActions();
}
