/*
 * Maps a MailTransport setting value to the way mail leaves the program. Each public question
 * compares against a single result of WayOut, so values outside the enum fall to Unknown and all
 * three answer false.
 */
#include "engine/mail/mail_transport.h"

#include "engine/settings/main_settings.h"

namespace {

enum class TWayOut { MailSession, Smtp, None, Unknown };

TWayOut WayOut(int transport)
{
    switch (static_cast<TMailTransport>(transport)) {
    case mtOutlook:
    case mtMapi:
        return TWayOut::MailSession;
    case mtSmtp:
        return TWayOut::Smtp;
    case mtManual:
        return TWayOut::None;
    }
    return TWayOut::Unknown;
}

}  // namespace

bool SendsThroughMailSession(int transport)
{
    return WayOut(transport) == TWayOut::MailSession;
}

bool SendsBySmtp(int transport)
{
    return WayOut(transport) == TWayOut::Smtp;
}

bool SendsNoMail(int transport)
{
    return WayOut(transport) == TWayOut::None;
}
