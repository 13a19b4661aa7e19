#pragma once
// SMTP settings with every field away from its default, so that a field a form, a wizard or the
// settings store leaves out shows as a difference.

#include "engine/settings/smtp_settings.h"
#include "tests/support/settings_printers.h"

inline SmtpSettings SmtpWithEveryField()
{
    SmtpSettings smtp;
    smtp.Server = "mail.example.com";
    smtp.Port = 465;
    smtp.SslMode = smTls;
    smtp.AuthRequired = true;
    smtp.AccountName = "ann";
    smtp.Password = "smtp-p\xC3\xA4ss";
    smtp.EmailAddress = "ann@example.com";
    smtp.FullName = "Ann \xC3\x89xample";
    smtp.CaFile = "/home/ann/company-ca.pem";
    return smtp;
}

// Every field different again from SmtpWithEveryField().
inline SmtpSettings SmtpWithEveryFieldOtherwise()
{
    SmtpSettings smtp;
    smtp.Server = "old.example.org";
    smtp.Port = 2525;
    smtp.SslMode = smStartTls;
    smtp.AuthRequired = false;
    smtp.AccountName = "old";
    smtp.Password = "old-pw";
    smtp.EmailAddress = "old@example.org";
    smtp.FullName = "Old Name";
    smtp.CaFile = "/etc/old-ca.pem";
    return smtp;
}
