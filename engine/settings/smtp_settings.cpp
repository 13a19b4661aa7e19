#include "engine/settings/smtp_settings.h"

#include "platform/settings.h"

namespace {

bool IsSslMode(int mode)
{
    switch (static_cast<TSmtpSslMode>(mode)) {
    case smNone:
    case smStartTls:
    case smTls:
        return true;
    }
    return false;
}

// Not stored: a plain connection, as a new installation starts. Stored but unknown (a number
// another version or a hand edit left, or no number at all): every reader of the settings (the
// forms, the wizard, each sender) must see the same mode, and the one that cannot put the
// password on the wire in the clear.
TSmtpSslMode StoredSslMode(const SettingsStore &store, const std::string &dataKey)
{
    if (!store.ValueExists(dataKey, kSmtpSslModeKey))
        return smNone;
    int mode = smTls;
    if (!ParseSettingsInteger(store.ReadString(dataKey, kSmtpSslModeKey), mode))
        return smTls;
    return KnownSmtpSslMode(mode);
}

}  // namespace

SmtpSettings LoadSmtpSettings(const SettingsStore &store, const std::string &dataKey)
{
    auto text = [&](const char *name) { return store.ReadString(dataKey, name); };
    SmtpSettings smtp;
    smtp.Server = text(kSmtpServerKey);
    smtp.AuthRequired = store.ReadBool(dataKey, kSmtpAuthRequiredKey, false);
    smtp.AccountName = text(kSmtpAccountNameKey);
    smtp.Password = text(kSmtpPasswordKey);
    smtp.EmailAddress = text(kSmtpEmailAddressKey);
    smtp.FullName = text(kSmtpFullNameKey);
    smtp.Port = SmtpPortOrDefault(store.ReadInteger(dataKey, kSmtpPortKey, kDefaultSmtpPort));
    smtp.SslMode = StoredSslMode(store, dataKey);
    smtp.CaFile = text(kSmtpCaFileKey);
    return smtp;
}

void SaveSmtpSettings(const SmtpSettings &smtp, SettingsKey &key)
{
    key.WriteString(kSmtpServerKey, smtp.Server);
    key.WriteBool(kSmtpAuthRequiredKey, smtp.AuthRequired);
    key.WriteString(kSmtpAccountNameKey, smtp.AccountName);
    key.WriteString(kSmtpPasswordKey, smtp.Password);
    key.WriteString(kSmtpEmailAddressKey, smtp.EmailAddress);
    key.WriteString(kSmtpFullNameKey, smtp.FullName);
    key.WriteInteger(kSmtpPortKey, smtp.Port);
    key.WriteInteger(kSmtpSslModeKey, smtp.SslMode);
    key.WriteString(kSmtpCaFileKey, smtp.CaFile);
}

int SmtpPortOrDefault(int port)
{
    // Port 0 or one past 65535 cannot be connected to; the usual SMTP port is the sound guess.
    return port >= 1 && port <= 65535 ? port : kDefaultSmtpPort;
}

int SmtpPortFromText(const std::string &text)
{
    if (text.empty() || text.size() > 5)
        return kDefaultSmtpPort;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return kDefaultSmtpPort;
        port = port * 10 + (c - '0');
    }
    return SmtpPortOrDefault(port);
}

TSmtpSslMode KnownSmtpSslMode(int mode)
{
    return IsSslMode(mode) ? static_cast<TSmtpSslMode>(mode) : smTls;
}

TSmtpSslMode SmtpSslModeFromButtons(int checked, int current)
{
    return KnownSmtpSslMode(IsSslMode(checked) ? checked : current);
}
