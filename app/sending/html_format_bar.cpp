#include "app/sending/html_format_bar.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include "foundation/text_utils.h"
#include "platform/qt/html_editor.h"
#include "platform/qt/qt_strings.h"

namespace {

// The editor's commands in the bar's order; the indents and the line are one-shot, the others
// show by a check mark that the selection has them.
struct TFormatCommand {
    HtmlCommand command;
    bool checkable;
};
constexpr std::array<TFormatCommand, kHtmlFormatCommandCount> kCommands = {{
    {HtmlCommand::Bold, true},
    {HtmlCommand::Italic, true},
    {HtmlCommand::Underline, true},
    {HtmlCommand::AlignLeft, true},
    {HtmlCommand::AlignCenter, true},
    {HtmlCommand::AlignRight, true},
    {HtmlCommand::Bullets, true},
    {HtmlCommand::Numbering, true},
    {HtmlCommand::Outdent, false},
    {HtmlCommand::Indent, false},
    {HtmlCommand::HorizontalLine, false},
    // Checked while the caret stands in a link, which the command then edits.
    {HtmlCommand::Hyperlink, true},
}};

void SetToolTip(QWidget *box, const char *tip)
{
    if (tip != nullptr)
        box->setToolTip(QStringFromUtf8(tip));
}

// Names an editable list box for a screen reader, and the line inside it, which the box reports
// as its focused part: no label stands beside the boxes in a toolbar, and the hint is no name.
void NameEditableBox(QComboBox *box, const QString &name)
{
    box->setAccessibleName(name);
    if (QLineEdit *line = box->lineEdit())
        line->setAccessibleName(name);
}

// Shows a value in an editable list box. A value the list holds selects that item, so that the
// box's text and its item agree: the box then reports no choice when the focus merely passes
// through it.
void ShowInBox(QComboBox *box, const QString &text)
{
    if (box->hasFocus())
        return;  // the user is typing there
    const int index = box->findText(text, Qt::MatchFixedString);
    if (index >= 0)
        box->setCurrentIndex(index);
    box->setEditText(index >= 0 ? box->itemText(index) : text);
}

}  // namespace

int HtmlFontSizeFromText(const QString &text)
{
    int size = 0;
    return TryStrToInt(Utf8FromQString(text.trimmed()), size) ? size : 10;
}

THtmlFormatBar::THtmlFormatBar(HtmlEditor &editor, const THtmlFormatBarParts &parts, QWidget *parent)
    : QToolBar(QStringFromUtf8(parts.title), parent), m_editor(editor)
{
    if (parts.name != nullptr)
        setObjectName(parts.name);
    run = [this](const std::function<void()> &handler) {
        handler();
        UpdateStates(true);
    };
    const QString colorTitle = QStringFromUtf8(parts.fontColor.text);
    chooseColor = [colorTitle](QWidget *owner, const QColor &current) {
        return QColorDialog::getColor(current, owner, colorTitle);
    };

    fontNameBox = new QFontComboBox(this);
    fontNameBox->setObjectName(parts.fontName.name);
    fontNameBox->setFixedWidth(140);
    NameEditableBox(fontNameBox, "Font");
    SetToolTip(fontNameBox, parts.fontName.text);
    addWidget(fontNameBox);
    connect(fontNameBox, &QComboBox::textActivated, this,
            [this](const QString &name) { run([this, name] { FontNameChosen(name); }); });

    fontSizeBox = new QComboBox(this);
    fontSizeBox->setObjectName(parts.fontSize.name);
    fontSizeBox->setEditable(true);
    NameEditableBox(fontSizeBox, "Font Size");
    SetToolTip(fontSizeBox, parts.fontSize.text);
    for (int size = 1; size <= 5; ++size)
        fontSizeBox->addItem(QString::number(size));
    addWidget(fontSizeBox);
    connect(fontSizeBox, &QComboBox::textActivated, this,
            [this](const QString &text) { run([this, text] { FontSizeChosen(text); }); });

    fontColor = addAction(colorTitle);
    fontColor->setObjectName(parts.fontColor.name);
    connect(fontColor, &QAction::triggered, this, [this] { run([this] { FontColorChosen(); }); });

    for (int i = 0; i < kHtmlFormatCommandCount; ++i) {
        QAction *action = addAction(QStringFromUtf8(parts.commands[i].text));
        action->setObjectName(parts.commands[i].name);
        action->setCheckable(kCommands[i].checkable);
        const HtmlCommand command = kCommands[i].command;
        connect(action, &QAction::triggered, this,
                [this, command] { run([this, command] { m_editor.Execute(command); }); });
        m_commands[i] = action;
    }
    // Qt's button for the commands a narrow bar cannot show has a picture only.
    if (auto *more = findChild<QToolButton *>("qt_toolbar_ext_button"))
        more->setAccessibleName("More Formatting Commands");
}

QAction *THtmlFormatBar::CommandAction(HtmlCommand command) const
{
    for (int i = 0; i < kHtmlFormatCommandCount; ++i) {
        if (kCommands[i].command == command)
            return m_commands[i];
    }
    return nullptr;
}

void THtmlFormatBar::UpdateStates(bool enabled)
{
    for (int i = 0; i < kHtmlFormatCommandCount; ++i) {
        const HtmlCommand command = kCommands[i].command;
        m_commands[i]->setEnabled(enabled && m_editor.CommandEnabled(command));
        if (kCommands[i].checkable)
            m_commands[i]->setChecked(enabled && m_editor.CommandChecked(command));
    }
    fontColor->setEnabled(enabled);
    fontNameBox->setEnabled(enabled);
    fontSizeBox->setEnabled(enabled);
    if (!enabled)
        return;
    // Showing the editor's state must not feed back into it.
    const QSignalBlocker nameBlock(fontNameBox), sizeBlock(fontSizeBox);
    ShowInBox(fontNameBox, m_editor.FontName());
    ShowInBox(fontSizeBox, QString::number(m_editor.HtmlFontSize() & 0x7F));
}

void THtmlFormatBar::FontNameChosen(const QString &name)
{
    const QString face = name.trimmed();
    if (!face.isEmpty())
        m_editor.SetFontName(face);
}

void THtmlFormatBar::FontSizeChosen(const QString &text)
{
    m_editor.SetHtmlFontSize(HtmlFontSizeFromText(text));
}

void THtmlFormatBar::FontColorChosen()
{
    const QColor color = chooseColor(this, m_editor.TextColor());
    if (color.isValid())
        m_editor.SetTextColor(color);
}
