#include "engine/settings/smtp_settings.h"

#include "platform/settings.h"

namespace {

const SmtpTextSetting kSmtpTextSettings[] = {
    {&SmtpSettings::FullName, "SMTP Full Name", "Your &Name:", "eSMTPFullName", false},
    {&SmtpSettings::EmailAddress, "SMTP E-mail Address", "&Your E-mail address:", "eSMTPEmailAddress", false},
    {&SmtpSettings::Server, "SMTP Server Address", "O&utgoing server:", "eSMTPServer", false},
    {&SmtpSettings::AccountName, "SMTP Account Name", "A&ccount name:", "eSMTPAccountName", false},
    {&SmtpSettings::Password, "SMTP Password", "&Password:", "eSMTPPassword", true},
    {&SmtpSettings::CaFile, "SMTP CA File", "&Trusted CA file:", "eSMTPCaFile", false},
};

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

std::span<const SmtpTextSetting> SmtpTextSettings()
{
    return kSmtpTextSettings;
}

SmtpSettings LoadSmtpSettings(const SettingsStore &store, const std::string &dataKey)
{
    SmtpSettings smtp;
    for (const SmtpTextSetting &setting : SmtpTextSettings())
        smtp.*setting.Field = store.ReadString(dataKey, setting.Key);
    smtp.AuthRequired = store.ReadBool(dataKey, kSmtpAuthRequiredKey, false);
    smtp.Port = SmtpPortOrDefault(store.ReadInteger(dataKey, kSmtpPortKey, kDefaultSmtpPort));
    smtp.SslMode = StoredSslMode(store, dataKey);
    return smtp;
}

void SaveSmtpSettings(const SmtpSettings &smtp, SettingsKey &key)
{
    for (const SmtpTextSetting &setting : SmtpTextSettings())
        key.WriteString(setting.Key, smtp.*setting.Field);
    key.WriteBool(kSmtpAuthRequiredKey, smtp.AuthRequired);
    key.WriteInteger(kSmtpPortKey, smtp.Port);
    key.WriteInteger(kSmtpSslModeKey, smtp.SslMode);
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
