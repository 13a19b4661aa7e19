#include "app/sending/invitation_format_bar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>

#include "engine/invitations/invitation_text.h"
#include "foundation/text_utils.h"
#include "platform/qt/html_editor.h"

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

}  // namespace

TInvitationFormatBar::TInvitationFormatBar(HtmlEditor &editor, QWidget *parent)
    : QToolBar(tr("Invation Formatting"), parent), m_editor(editor)
{
    setObjectName("TBXToolbar3");
    tbxFontList = new QFontComboBox(this);
    tbxFontList->setObjectName("tbxFontList");
    tbxFontList->setFixedWidth(140);
    tbxFontList->setToolTip(tr("Select a Font"));
    addWidget(tbxFontList);
    connect(tbxFontList, &QFontComboBox::currentFontChanged, this,
            [this] { tbxFontListChange(); });

    tbxFontSize = new QComboBox(this);
    tbxFontSize->setObjectName("tbxFontSize");
    tbxFontSize->setEditable(true);
    tbxFontSize->setToolTip(tr("Select the Font Size"));
    for (int i = 1; i <= 5; ++i)
        tbxFontSize->addItem(QString::number(i));
    addWidget(tbxFontSize);
    connect(tbxFontSize, &QComboBox::textActivated, this, [this] { tbxFontSizeChange(); });

    aFontColor = addAction(tr("Font Color"));
    aFontColor->setObjectName("tbxColorPallete");
    connect(aFontColor, &QAction::triggered, this, [this] { tbxColorPalleteChange(); });

    aBold = AddCommand("aBold", tr("Bold"), int(HtmlCommand::Bold), true);
    aItalics = AddCommand("aItalics", tr("Italics"), int(HtmlCommand::Italic), true);
    aUnderline = AddCommand("aUnderline", tr("Underline"), int(HtmlCommand::Underline), true);
    aAlignLeft = AddCommand("aAlignLeft", tr("Align Left"), int(HtmlCommand::AlignLeft), true);
    aAlignCenter = AddCommand("aAlignCenter", tr("Align Center"), int(HtmlCommand::AlignCenter), true);
    aAlignRight = AddCommand("aAlignRight", tr("Align Right"), int(HtmlCommand::AlignRight), true);
    aBullets = AddCommand("aBullets", tr("Bullets"), int(HtmlCommand::Bullets), true);
    aNumbering = AddCommand("aNumbering", tr("Numbering"), int(HtmlCommand::Numbering), true);
    aDecreaseIndent =
        AddCommand("aDecreaseIndent", tr("Decrease Indent"), int(HtmlCommand::Outdent), false);
    aIncreaseIndent =
        AddCommand("aIncreaseIndent", tr("Increase Indent"), int(HtmlCommand::Indent), false);
    aInsertHorizontalLine = AddCommand("aInsertHorizontalLine", tr("Insert Horizontal Line"),
                                       int(HtmlCommand::HorizontalLine), false);
    // Checked while the caret stands in a link, which the command then edits.
    aInsertHyperlink =
        AddCommand("aInsertHyperlink", tr("Insert Hyperlink"), int(HtmlCommand::Hyperlink), true);
    aInsertSurveyHyperlink = addAction(tr("Insert Questionnaire Hyperlink"));
    aInsertSurveyHyperlink->setObjectName("aInsertSurveyHyperlink");
    aInsertSurveyHyperlink->setToolTip(tr("Insert the HTML link for the questionnaire"));
    connect(aInsertSurveyHyperlink, &QAction::triggered, this,
            [this] { aInsertSurveyHyperlinkExecute(); });
}

QAction *TInvitationFormatBar::AddCommand(const char *name, const QString &caption, int command,
                                          bool checkable)
{
    QAction *action = addAction(caption);
    action->setObjectName(name);
    action->setToolTip(caption);
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, [this, command] {
        m_editor.Execute(static_cast<HtmlCommand>(command));
        UpdateStates(true);
    });
    return action;
}

void TInvitationFormatBar::UpdateStates(bool enabled)
{
    m_updating = true;
    const struct {
        QAction *action;
        HtmlCommand command;
    } commands[] = {
        {aBold, HtmlCommand::Bold},           {aItalics, HtmlCommand::Italic},
        {aUnderline, HtmlCommand::Underline}, {aAlignLeft, HtmlCommand::AlignLeft},
        {aAlignCenter, HtmlCommand::AlignCenter}, {aAlignRight, HtmlCommand::AlignRight},
        {aBullets, HtmlCommand::Bullets},     {aNumbering, HtmlCommand::Numbering},
        {aDecreaseIndent, HtmlCommand::Outdent}, {aIncreaseIndent, HtmlCommand::Indent},
        {aInsertHorizontalLine, HtmlCommand::HorizontalLine},
        {aInsertHyperlink, HtmlCommand::Hyperlink},
    };
    for (const auto &c : commands) {
        c.action->setEnabled(enabled && m_editor.CommandEnabled(c.command));
        if (c.action->isCheckable())
            c.action->setChecked(enabled && m_editor.CommandChecked(c.command));
    }
    aInsertSurveyHyperlink->setEnabled(enabled);
    aFontColor->setEnabled(enabled);
    tbxFontList->setEnabled(enabled);
    tbxFontSize->setEnabled(enabled);
    if (enabled) {
        tbxFontList->setCurrentFont(QFont(m_editor.FontName()));
        tbxFontSize->setCurrentText(QString::number(m_editor.HtmlFontSize()));
    }
    m_updating = false;
}

void TInvitationFormatBar::tbxFontListChange()
{
    if (!m_updating)
        m_editor.SetFontName(tbxFontList->currentText());
}

void TInvitationFormatBar::tbxFontSizeChange()
{
    if (m_updating)
        return;
    int size = 10;
    const std::string text = tbxFontSize->currentText().toStdString();
    if (!TryStrToInt(text, size))
        size = 10;
    m_editor.SetHtmlFontSize(size);
}

void TInvitationFormatBar::tbxColorPalleteChange()
{
    const QColor color = QColorDialog::getColor(m_editor.TextColor(), this, tr("Font Color"));
    if (color.isValid())
        m_editor.SetTextColor(color);
}

void TInvitationFormatBar::aInsertSurveyHyperlinkExecute()
{
    m_editor.InsertHtml(QString::fromStdU16String(kSurveyHyperlinkHtml));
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
