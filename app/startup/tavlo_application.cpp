#include "app/startup/tavlo_application.h"

#include "platform/qt/message_boxes.h"

#include <exception>

TTavloApplication::TTavloApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TTavloApplication::notify(QObject *receiver, QEvent *event)
{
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
