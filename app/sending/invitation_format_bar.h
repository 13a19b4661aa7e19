#pragma once
// The invitation's formatting toolbar and the Edit menu's routing by focused control. The
// editor window adds the toolbar above the invitation and calls UpdateStates from its
// UpdateControls.

#include "app/sending/html_format_bar.h"

class HtmlEditor;
class QWidget;

// The shared formatting bar with the invitation's names and the questionnaire link at its end.
class TInvitationFormatBar : public THtmlFormatBar {
public:
    explicit TInvitationFormatBar(HtmlEditor &editor, QWidget *parent = nullptr);

    // Enabled states from the editor; `enabled` is false off the invitation page.
    void UpdateStates(bool enabled) override;

    void aInsertSurveyHyperlinkExecute();

    QAction *aInsertSurveyHyperlink = nullptr;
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
