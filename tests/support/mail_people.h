#pragma once
// A recipient as the address book hands it over: named, resolved, and known by its address.

#include "platform/mail_session.h"

#include <string>

inline MailRecipient Person(const std::string &name, const std::string &address, int type = kRecipientTo)
{
    MailRecipient r;
    r.displayName = name;
    r.emailAddress = r.smtpAddress = address;
    r.recipientType = type;
    r.entryId = address;
    r.resolved = true;
    return r;
}
