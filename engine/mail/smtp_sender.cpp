#include "engine/mail/smtp_sender.h"

#include <utility>

namespace {

// The agent name outgoing mail carries.
const char kMailAgent[] = "tavlo";

// Settings may come from elsewhere than the settings file (a form, a test): an unknown mode is
// made known by the settings' own rule, never taken as a plain connection.
SmtpSecurity SecurityFor(TSmtpSslMode sslMode)
{
    switch (KnownSmtpSslMode(sslMode)) {
    case smNone:
        return SmtpSecurity::None;
    case smStartTls:
        return SmtpSecurity::StartTls;
    case smTls:
        return SmtpSecurity::ImplicitTls;
    }
    return SmtpSecurity::ImplicitTls;
}

}  // namespace

SmtpSender::SmtpSender(SmtpSettings settings) : m_settings(std::move(settings))
{
}

void SmtpSender::Connect(const TransferLease &lease)
{
    SmtpConnectionSettings smtp;
    smtp.host = m_settings.Server;
    smtp.port = m_settings.Port;
    smtp.authenticate = m_settings.AuthRequired;
    smtp.user = m_settings.AccountName;
    smtp.password = m_settings.Password;
    smtp.security = SecurityFor(m_settings.SslMode);
    smtp.connection.caFile = m_settings.CaFile;
    const TransferHooks hooks{lease.pump, nullptr, nullptr};
    m_client.Connect(smtp, hooks);
}

MimeMessage SmtpSender::NewMessage() const
{
    MimeMessage message;
    message.From = {m_settings.FullName, m_settings.EmailAddress};
    message.MailAgent = kMailAgent;
    return message;
}

std::vector<SmtpRefusal> SmtpSender::Send(const MimeMessage &message, const TransferLease &lease)
{
    const TransferHooks hooks{lease.pump, nullptr, nullptr};
    return m_client.Send(message.From.address, message.EnvelopeRecipients(), message.Build(), hooks);
}

void SmtpSender::Disconnect()
{
    m_client.Disconnect();
}
