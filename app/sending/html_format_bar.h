#pragma once
// The HTML formatting toolbar of the invitation editor and of the report e-mail window: a font
// box, a size box, the font colour and twelve commands, all acting on one HtmlEditor. Each window
// names the parts as its users know them; what the parts do is the same in both.

#include <array>
#include <functional>

#include <QColor>
#include <QToolBar>

class HtmlEditor;
enum class HtmlCommand;
class QAction;
class QComboBox;
class QFontComboBox;

// One part of the bar as its window names it. For a box `text` is its tool tip (none when null);
// for a command it is the caption, which Qt also shows as the tool tip.
struct THtmlFormatPart {
    const char *name;
    const char *text;
};

inline constexpr int kHtmlFormatCommandCount = 12;

// The bar's title, object name (none when null) and parts. The commands are given in the bar's
// order: bold, italics, underline, align left, centre, right, bullets, numbering, decrease and
// increase indent, horizontal line, hyperlink.
struct THtmlFormatBarParts {
    const char *title;
    const char *name;
    THtmlFormatPart fontName, fontSize, fontColor;
    std::array<THtmlFormatPart, kHtmlFormatCommandCount> commands;
};

// The HTML font size a size box's text asks for: the number it holds, blanks around it allowed;
// 10 when it holds none (the editor caps sizes at its largest).
int HtmlFontSizeFromText(const QString &text);

class THtmlFormatBar : public QToolBar {
public:
    THtmlFormatBar(HtmlEditor &editor, const THtmlFormatBarParts &parts, QWidget *parent = nullptr);

    // Enabled and checked states from the editor, and the boxes showing the font at the caret;
    // `enabled` false disables every part (the editor is not in view).
    virtual void UpdateStates(bool enabled);

    // What the user chose in the boxes, applied to the editor's selection.
    void FontNameChosen(const QString &name);
    void FontSizeChosen(const QString &text);

    // Runs each of the bar's handlers. By default it runs the handler and refreshes the bar; a
    // window that reports errors or refreshes more controls puts its own here.
    std::function<void(const std::function<void()> &)> run;
    // Picks the text colour, starting at the current one; an invalid colour means cancelled.
    // By default the colour dialog, titled with the font colour's caption.
    std::function<QColor(QWidget *parent, const QColor &current)> chooseColor;

    QFontComboBox *fontNameBox = nullptr;
    QComboBox *fontSizeBox = nullptr;
    QAction *fontColor = nullptr;
    // The bar's action for one of the editor's commands.
    QAction *CommandAction(HtmlCommand command) const;

protected:
    HtmlEditor &m_editor;

private:
    void FontColorChosen();

    std::array<QAction *, kHtmlFormatCommandCount> m_commands{};
};
