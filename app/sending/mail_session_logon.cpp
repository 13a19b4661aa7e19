#include "app/sending/mail_session_logon.h"

#include <exception>
#include <string>

#include "platform/qt/message_boxes.h"

bool LogOnMailSession(const std::function<void()> &logOn)
{
    try {
        logOn();
        return true;
    } catch (const std::exception &e) {
        ShowError(std::string("The following error was returned while initializing the MAPI interface:\r\n\r\n") +
                  e.what() + "\r\n\r\n" +
                  "You should confirm that your e-mail application fully supports the MAPI interface.\r\n"
                  "If continue to receive these errors you should check your e-mail settings\r\n"
                  "(Tools / Options / E-mail Options).");
        return false;
    }
}
