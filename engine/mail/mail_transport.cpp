#include "engine/mail/mail_transport.h"

#include "engine/settings/main_settings.h"

bool SendsThroughMailSession(int transport)
{
    return transport == mtOutlook || transport == mtMapi;
}

bool SendsBySmtp(int transport)
{
    return transport == mtSmtp;
}

bool SendsNoMail(int transport)
{
    return transport == mtManual;
}
