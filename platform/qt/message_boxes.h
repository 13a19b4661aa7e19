#pragma once
// The program's standard message boxes. Every box goes through one replaceable prompter, so tests
// can record what would have been shown and choose the answer.

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "foundation/failure_text.h"

// Buttons, icon and default button of a box; combine one of each group with "|".
enum TMsgBoxFlags : unsigned {
    mbOK = 0x0,
    mbOKCancel = 0x1,
    mbYesNoCancel = 0x3,
    mbYesNo = 0x4,
    mbIconError = 0x10,
    mbIconQuestion = 0x20,
    mbIconWarning = 0x30,
    mbIconInformation = 0x40,
    mbDefButton2 = 0x100, // the second button (No, Cancel) is the default
    mbDefButton3 = 0x200,
};

// The button that closed a box.
enum TMsgBoxResult : int {
    idOK = 1,
    idCancel = 2,
    idYes = 6,
    idNo = 7,
};

// Shows one modal box and returns the button chosen.
class IMessagePrompter {
public:
    virtual ~IMessagePrompter() = default;
    virtual int ShowMessageBox(const std::u16string &text, const std::u16string &caption, unsigned flags) = 0;
};

// The prompter every routine below uses; the Qt message-box prompter unless replaced.
IMessagePrompter &MessagePrompter();
// Replaces the prompter (not owned); nullptr restores the Qt one.
void SetMessagePrompter(IMessagePrompter *prompter);

// Box captioned "Error" with an error icon and OK. The message is UTF-8 text.
void ShowError(const std::string &message);
// Box captioned "Information" with an information icon and OK.
void ShowInformation(const std::string &message);
// Yes/No question; the default button is Yes when defaultYes, else No; true when Yes was chosen.
bool AskYesNo(const std::string &message, bool defaultYes, const std::string &caption);
// AskYesNo for wide text, through WideMessageBox.
bool AskYesNoW(const std::u16string &message, bool defaultYes, const std::u16string &caption);
// A modal box over the active window, which gets its focus back afterwards; returns the button id.
int WideMessageBox(const std::u16string &text, const std::u16string &caption, unsigned flags);

namespace message_boxes_detail {

// Runs `handler` and shows an error it throws with ShowError, in the words `tell` makes of the
// error's own text.
template <class Tell, class Handler, class... Args>
bool RunTelling(const Tell &tell, Handler &&handler, Args &&...args)
{
    try {
        std::invoke(std::forward<Handler>(handler), std::forward<Args>(args)...);
        return true;
    } catch (const std::exception &e) {
        ShowError(tell(e.what()));
        return false;
    }
}

}  // namespace message_boxes_detail

// Runs a command's handler (a callable, or a member function and its object) and shows an error it
// throws with ShowError, so that no exception reaches Qt's event loop. True when it finished.
template <class Handler, class... Args>
bool RunShowingError(Handler &&handler, Args &&...args)
{
    return message_boxes_detail::RunTelling([](const char *why) { return std::string(why); },
                                            std::forward<Handler>(handler), std::forward<Args>(args)...);
}

// RunShowingError with the error told as `wording` says: what failed, then why, then what to do.
template <class Handler, class... Args>
bool RunShowingFailure(const TFailureWording &wording, Handler &&handler, Args &&...args)
{
    return message_boxes_detail::RunTelling([&wording](const char *why) { return FailureText(wording, why); },
                                            std::forward<Handler>(handler), std::forward<Args>(args)...);
}

// The prompter showing real QMessageBox dialogs.
class QtMessagePrompter : public IMessagePrompter {
public:
    int ShowMessageBox(const std::u16string &text, const std::u16string &caption, unsigned flags) override;
};
