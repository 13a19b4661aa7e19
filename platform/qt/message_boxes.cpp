#include "platform/qt/message_boxes.h"

#include "platform/qt/qt_strings.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "foundation/text_utils.h"
#include "foundation/utf8.h"

namespace {

IMessagePrompter *g_prompter = nullptr;

std::u16string Wide(const std::string &utf8)
{
    return Utf16FromQString(QStringFromUtf8(utf8));
}

QMessageBox::Icon IconOf(unsigned flags)
{
    switch (flags & 0xF0) {
    case mbIconError:
        return QMessageBox::Critical;
    case mbIconQuestion:
        return QMessageBox::Question;
    case mbIconWarning:
        return QMessageBox::Warning;
    case mbIconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The buttons of the box in the order the default-button flags count them.
QList<QMessageBox::StandardButton> ButtonsOf(unsigned flags)
{
    switch (flags & 0x0F) {
    case mbOKCancel:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case mbYesNoCancel:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case mbYesNo:
        return {QMessageBox::Yes, QMessageBox::No};
    default:
        return {QMessageBox::Ok};
    }
}

int ResultOf(int button)
{
    switch (button) {
    case QMessageBox::Yes:
        return idYes;
    case QMessageBox::No:
        return idNo;
    case QMessageBox::Cancel:
        return idCancel;
    default:
        return idOK;
    }
}

// The most a box shows: far beyond any message of the program's own (the fixed sentence and text
// from outside already cut), yet small enough to lay out at once.
constexpr size_t kMaxBoxTextBytes = 20 * kMaxMessageTextBytes;

// The last guard before a box: however a text got this long, a box of megabytes would freeze
// the window while it lays the text out, and nobody could read it.
std::u16string CutForBox(const std::u16string &text)
{
    const std::string head = EncodeUTF8(text.substr(0, kMaxBoxTextBytes + 1));
    const std::string cut = CutForMessage(head, kMaxBoxTextBytes);
    return cut == head && text.size() <= kMaxBoxTextBytes ? text : DecodeUTF8(cut);
}

} // namespace

IMessagePrompter &MessagePrompter()
{
    static QtMessagePrompter qtPrompter;
    return g_prompter ? *g_prompter : qtPrompter;
}

void SetMessagePrompter(IMessagePrompter *prompter)
{
    g_prompter = prompter;
}

int WideMessageBox(const std::u16string &text, const std::u16string &caption, unsigned flags)
{
    return MessagePrompter().ShowMessageBox(CutForBox(text), CutForBox(caption), flags);
}

void ShowError(const std::string &message)
{
    WideMessageBox(Wide(message), u"Error", mbOK | mbIconError);
}

void ShowInformation(const std::string &message)
{
    WideMessageBox(Wide(message), u"Information", mbOK | mbIconInformation);
}

bool AskYesNoW(const std::u16string &message, bool defaultYes, const std::u16string &caption)
{
    const unsigned flags = mbYesNo | mbIconQuestion | (defaultYes ? 0u : unsigned(mbDefButton2));
    return WideMessageBox(message, caption, flags) == idYes;
}

bool AskYesNo(const std::string &message, bool defaultYes, const std::string &caption)
{
    return AskYesNoW(Wide(message), defaultYes, Wide(caption));
}

int QtMessagePrompter::ShowMessageBox(const std::u16string &text, const std::u16string &caption, unsigned flags)
{
    // The box sits over the active window (and so on its screen); that window and the widget
    // that had the focus get it back afterwards, whatever the box did.
    QPointer<QWidget> active = QApplication::activeWindow();
    QPointer<QWidget> focus = QApplication::focusWidget();

    QMessageBox box(IconOf(flags), QStringFromUtf16(caption), QStringWithPlainLineBreaks(text),
                    QMessageBox::NoButton, active.data());
    box.setWindowModality(Qt::ApplicationModal);
    // Messages carry text from the service and from files; it is shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    const QList<QMessageBox::StandardButton> buttons = ButtonsOf(flags);
    for (QMessageBox::StandardButton button : buttons)
        box.addButton(button);
    const qsizetype defaultIndex = (flags & mbDefButton3) ? 2 : (flags & mbDefButton2) ? 1 : 0;
    box.setDefaultButton(buttons.value(defaultIndex < buttons.size() ? defaultIndex : 0));
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // A box closed without a button counts as its most cautious answer.
    const int result = clicked                                  ? ResultOf(box.standardButton(clicked))
                       : buttons.contains(QMessageBox::Cancel) ? idCancel
                       : buttons.contains(QMessageBox::No)     ? idNo
                                                               : idOK;

    if (active) {
        active->activateWindow();
        active->raise();
    }
    if (focus)
        focus->setFocus();
    return result;
}
