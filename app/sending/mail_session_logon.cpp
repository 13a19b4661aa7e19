/*
 * Runs the caller's log-on through RunShowingFailure, with a description of the step and advice
 * about the mail program's MAPI support for the message shown if the log-on throws.
 */
#include "app/sending/mail_session_logon.h"

#include <exception>
#include <string>

#include "platform/qt/message_boxes.h"

bool LogOnMailSession(const std::function<void()> &logOn)
{
    return RunShowingFailure(
        {.during = "initializing the MAPI interface",
         .advice = "You should confirm that your e-mail application fully supports the MAPI interface.\r\n"
                   "If continue to receive these errors you should check your e-mail settings\r\n"
                   "(Tools / Options / E-mail Options)."},
        logOn);
}
