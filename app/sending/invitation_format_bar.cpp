#include "app/sending/invitation_format_bar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>

#include "engine/invitations/invitation_text.h"
#include "platform/qt/html_editor.h"
#include "platform/qt/qt_strings.h"

namespace {

bool ClipboardHasText()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText() && !data->text().isEmpty();
}

bool IsInside(QWidget *focused, QWidget *widget)
{
    return focused != nullptr && widget != nullptr &&
           (focused == widget || widget->isAncestorOf(focused));
}

const THtmlFormatBarParts kInvitationParts = {
    "Invation Formatting",
    "TBXToolbar3",
    {"tbxFontList", "Select a Font"},
    {"tbxFontSize", "Select the Font Size"},
    {"tbxColorPallete", "Font Color"},
    {{{"aBold", "Bold"},
      {"aItalics", "Italics"},
      {"aUnderline", "Underline"},
      {"aAlignLeft", "Align Left"},
      {"aAlignCenter", "Align Center"},
      {"aAlignRight", "Align Right"},
      {"aBullets", "Bullets"},
      {"aNumbering", "Numbering"},
      {"aDecreaseIndent", "Decrease Indent"},
      {"aIncreaseIndent", "Increase Indent"},
      {"aInsertHorizontalLine", "Insert Horizontal Line"},
      {"aInsertHyperlink", "Insert Hyperlink"}}},
};

}  // namespace

TInvitationFormatBar::TInvitationFormatBar(HtmlEditor &editor, QWidget *parent)
    : THtmlFormatBar(editor, kInvitationParts, parent)
{
    aInsertSurveyHyperlink = addAction("Insert Questionnaire Hyperlink");
    aInsertSurveyHyperlink->setObjectName("aInsertSurveyHyperlink");
    aInsertSurveyHyperlink->setToolTip("Insert the HTML link for the questionnaire");
    connect(aInsertSurveyHyperlink, &QAction::triggered, this,
            [this] { run([this] { aInsertSurveyHyperlinkExecute(); }); });
}

void TInvitationFormatBar::UpdateStates(bool enabled)
{
    THtmlFormatBar::UpdateStates(enabled);
    aInsertSurveyHyperlink->setEnabled(enabled);
}

void TInvitationFormatBar::aInsertSurveyHyperlinkExecute()
{
    m_editor.InsertHtml(QStringFromUtf16(kSurveyHyperlinkHtml));
}

// ---- Edit menu ----------------------------------------------------------------------------------

bool CanCopySelection(QWidget *focused, HtmlEditor *editor)
{
    if (auto *edit = qobject_cast<QLineEdit *>(focused))
        return edit->hasSelectedText();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(focused))
        return memo->textCursor().hasSelection();
    if (IsInside(focused, editor))
        return editor->CommandEnabled(HtmlCommand::Copy);
    return false;
}

bool CanPasteHere(QWidget *focused, HtmlEditor *editor, bool previewHasQuestions)
{
    if (previewHasQuestions)
        return true;
    if (qobject_cast<QLineEdit *>(focused) != nullptr ||
        qobject_cast<QPlainTextEdit *>(focused) != nullptr)
        return ClipboardHasText();
    if (IsInside(focused, editor))
        return editor->CommandEnabled(HtmlCommand::Paste);
    return false;
}

bool CanUndoHere(QWidget *focused, HtmlEditor *editor)
{
    if (auto *edit = qobject_cast<QLineEdit *>(focused))
        return edit->isUndoAvailable();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(focused))
        return memo->document()->isUndoAvailable();
    if (IsInside(focused, editor))
        return editor->CommandEnabled(HtmlCommand::Undo);
    return false;
}

bool CanRedoHere(QWidget *focused, HtmlEditor *editor)
{
    return IsInside(focused, editor) && editor->CommandEnabled(HtmlCommand::Redo);
}

void RunEditCommand(QWidget *focused, HtmlEditor *editor, TEditCommand command)
{
    if (auto *edit = qobject_cast<QLineEdit *>(focused)) {
        switch (command) {
        case TEditCommand::Cut: edit->cut(); break;
        case TEditCommand::Copy: edit->copy(); break;
        case TEditCommand::Paste: edit->paste(); break;
        case TEditCommand::SelectAll: edit->selectAll(); break;
        case TEditCommand::Undo: edit->undo(); break;
        case TEditCommand::Redo: break;
        }
        return;
    }
    if (auto *memo = qobject_cast<QPlainTextEdit *>(focused)) {
        switch (command) {
        case TEditCommand::Cut: memo->cut(); break;
        case TEditCommand::Copy: memo->copy(); break;
        case TEditCommand::Paste: memo->paste(); break;
        case TEditCommand::SelectAll: memo->selectAll(); break;
        case TEditCommand::Undo: memo->undo(); break;
        case TEditCommand::Redo: break;
        }
        return;
    }
    if (!IsInside(focused, editor))
        return;
    switch (command) {
    case TEditCommand::Cut: editor->Execute(HtmlCommand::Cut); break;
    case TEditCommand::Copy: editor->Execute(HtmlCommand::Copy); break;
    case TEditCommand::Paste: editor->Execute(HtmlCommand::Paste); break;
    case TEditCommand::SelectAll: editor->Execute(HtmlCommand::SelectAll); break;
    case TEditCommand::Undo: editor->Execute(HtmlCommand::Undo); break;
    case TEditCommand::Redo: editor->Execute(HtmlCommand::Redo); break;
    }
}
