#pragma once
// The invitation's formatting toolbar and the Edit menu's routing by focused control. The
// toolbar drives one HtmlEditor; the editor window adds it above the invitation and calls
// UpdateStates from its UpdateControls.

#include <QToolBar>

class HtmlEditor;
class QAction;
class QComboBox;
class QFontComboBox;

class TInvitationFormatBar : public QToolBar {
public:
    explicit TInvitationFormatBar(HtmlEditor &editor, QWidget *parent = nullptr);

    // Enabled and checked states from the editor; `enabled` is false off the invitation page.
    void UpdateStates(bool enabled);

    // Handlers of the boxes (also called by tests).
    void tbxFontListChange();
    void tbxFontSizeChange();
    void aInsertSurveyHyperlinkExecute();

    QFontComboBox *tbxFontList = nullptr;
    QComboBox *tbxFontSize = nullptr;
    QAction *aFontColor = nullptr;
    QAction *aBold = nullptr;
    QAction *aItalics = nullptr;
    QAction *aUnderline = nullptr;
    QAction *aAlignLeft = nullptr;
    QAction *aAlignCenter = nullptr;
    QAction *aAlignRight = nullptr;
    QAction *aBullets = nullptr;
    QAction *aNumbering = nullptr;
    QAction *aDecreaseIndent = nullptr;
    QAction *aIncreaseIndent = nullptr;
    QAction *aInsertHorizontalLine = nullptr;
    QAction *aInsertHyperlink = nullptr;
    QAction *aInsertSurveyHyperlink = nullptr;

private:
    QAction *AddCommand(const char *name, const QString &caption, int command, bool checkable);
    void tbxColorPalleteChange();

    HtmlEditor &m_editor;
    bool m_updating = false;
};

// The Edit menu over whichever control has the focus: an edit box or memo (QLineEdit,
// QPlainTextEdit), the invitation editor, or anything else (which does nothing).
bool CanCopySelection(QWidget *focused, HtmlEditor *editor);
// `previewHasQuestions`: the preview has the focus and the question clipboard is not empty.
bool CanPasteHere(QWidget *focused, HtmlEditor *editor, bool previewHasQuestions);
bool CanUndoHere(QWidget *focused, HtmlEditor *editor);
bool CanRedoHere(QWidget *focused, HtmlEditor *editor);

enum class TEditCommand { Cut, Copy, Paste, SelectAll, Undo, Redo };
// Runs an Edit menu command on the focused control.
void RunEditCommand(QWidget *focused, HtmlEditor *editor, TEditCommand command);
