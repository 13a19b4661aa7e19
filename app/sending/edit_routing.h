#pragma once
// The Edit menu of a window that writes mail: Undo, Redo, Cut, Copy, Paste and Select All go to
// the control that has the focus, a text box (QLineEdit, QPlainTextEdit) or the window's HTML
// editor, and are disabled where that control cannot take them. Both the questionnaire editor
// and the report e-mail window route their menu through one of these, so the two cannot drift.

#include <functional>
#include <vector>

#include <QObject>

class HtmlEditor;
class QAction;
class QWidget;

enum class TEditCommand { Cut, Copy, Paste, SelectAll, Undo, Redo };

// The window's six Edit actions.
struct TEditActions {
    QAction *undo = nullptr;
    QAction *redo = nullptr;
    QAction *cut = nullptr;
    QAction *copy = nullptr;
    QAction *paste = nullptr;
    QAction *selectAll = nullptr;
};

class TEditRouting : public QObject {
    Q_OBJECT
public:
    // Follows the focus inside `window` and keeps `actions` enabled as the focused control allows,
    // as its selection, its undo steps and the clipboard change. The window owns the routing and
    // lets it go before its children.
    TEditRouting(QWidget &window, HtmlEditor &editor, const TEditActions &actions);

    // Whether `command` would act on the window's focused control now.
    bool CanRun(TEditCommand command) const;
    // Runs `command` on the window's focused control; one that cannot take it is left alone.
    void Run(TEditCommand command) const;
    // Enables each action as CanRun says.
    void UpdateActions() const;

    // Paste with the focus outside the text boxes and the editor: enabled while this says so,
    // though it does nothing there (the questionnaire editor's preview, whose Paste links paste
    // the copied questions). Null: disabled.
    std::function<bool(QWidget *focused)> pasteOutside;

private:
    QWidget *Focused() const;
    // Watches the focused control's selection and undo steps.
    void Follow();

    QWidget &m_window;
    HtmlEditor &m_editor;
    TEditActions m_actions;
    std::vector<QMetaObject::Connection> m_watching;
};
