#pragma once
// The program's one way to send mail over SMTP: the report e-mail and the invitation mailing
// both connect with the SMTP settings, hand over their messages and close.

#include <vector>

#include "engine/mail/mime_message.h"
#include "engine/settings/smtp_settings.h"
#include "engine/transfer/transfer_lease.h"
#include "platform/smtp_client.h"

class SmtpSender {
public:
    explicit SmtpSender(SmtpSettings settings = {});

    const SmtpSettings &Settings() const { return m_settings; }
    // Opens the connection to the settings' server. Throws ESmtpError with the server's reply
    // (refused STARTTLS, wrong password, ...).
    void Connect(const TransferLease &lease = {});
    // A message with the settings' sender and the program's agent name filled in.
    MimeMessage NewMessage() const;
    // Sends `message` over the open connection to all its recipients (Bcc on the envelope only).
    // Returns the recipients the server refused; throws ESmtpRecipientsRefused when it refused
    // them all.
    std::vector<SmtpRefusal> Send(const MimeMessage &message, const TransferLease &lease = {});
    // Closes the connection; harmless when closed.
    void Disconnect();
    bool Connected() const { return m_client.Connected(); }

private:
    SmtpSettings m_settings;
    SmtpClient m_client;
};
