#include "app/startup/tavlo_application.h"

#include "app/dialogs/dialog_helpers.h"
#include "platform/qt/message_boxes.h"

#include <QMenu>
#include <QWidget>

#include <exception>

TTavloApplication::TTavloApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TTavloApplication::notify(QObject *receiver, QEvent *event)
{
    // Qt draws the focus frame only once a key has moved the focus; someone working by keyboard
    // must see where it is from the moment a window opens.
    if (event->type() == QEvent::Show)
        if (auto *window = qobject_cast<QWidget *>(receiver); window && window->isWindow()) {
            window->setAttribute(Qt::WA_KeyboardFocusChange);
            // The windows name their menus as they make them; the overflow menus Qt makes for
            // narrow bars get theirs as they open.
            if (auto *menu = qobject_cast<QMenu *>(window))
                NameMenusByTitle(menu);
        }
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleUncaughtException(std::current_exception());
    }
    return false;
}

void HandleUncaughtException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("An unexpected error occurred.");
    }
}
