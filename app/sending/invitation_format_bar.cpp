/*
 * Builds the invitation editor's formatting bar by giving the shared HTML format bar a table of
 * object names and captions for its toolbar, font list, font size, colour picker and twelve
 * actions. It then appends one more action, which inserts the questionnaire link. That action
 * follows the same enabled flag as the inherited ones, and when triggered its handler runs through
 * the base class's run wrapper.
 */
#include "app/sending/invitation_format_bar.h"

#include <QAction>

#include "engine/invitations/invitation_text.h"
#include "platform/qt/html_editor.h"
#include "platform/qt/qt_strings.h"

namespace {

// Each pair is an object name followed by its caption or hint; the names are used exactly as they
// stand.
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
    // Added after the base constructor has built the shared actions, so this action comes after
    // them.
    aInsertSurveyHyperlink = addAction("Insert Questionnaire Hyperlink");
    aInsertSurveyHyperlink->setObjectName("aInsertSurveyHyperlink");
    aInsertSurveyHyperlink->setToolTip("Insert the HTML link for the questionnaire");
    connect(aInsertSurveyHyperlink, &QAction::triggered, this,
            [this] { run([this] { aInsertSurveyHyperlinkExecute(); }); });
}

void TInvitationFormatBar::UpdateStates(bool enabled)
{
    THtmlFormatBar::UpdateStates(enabled);
    // The base class sets its own actions first; this keeps the added action in step with the same
    // flag.
    aInsertSurveyHyperlink->setEnabled(enabled);
}

void TInvitationFormatBar::aInsertSurveyHyperlinkExecute()
{
    // The fixed link HTML is stored as UTF-16 and converted to a QString before the editor inserts
    // it.
    m_editor.InsertHtml(QStringFromUtf16(kSurveyHyperlinkHtml));
}
