// The SMTP settings: stored and read back under their names, and the rule that turns a form's
// secure-connection buttons into a mode.

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "engine/settings/main_settings.h"
#include "engine/settings/settings_keys.h"
#include "engine/settings/smtp_settings.h"
#include "platform/settings.h"
#include "tests/support/smtp_samples.h"

namespace {

TEST(SmtpSettings, SslModeFromButtons)
{
    struct Case {
        int checked;  // -1: no button checked
        int current;
        int expected;
    };
    const Case cases[] = {
        {0, 2, 0},   {1, 0, 1},   {2, 1, 2},        // a checked button decides
        {0, 7, 0},   {2, -3, 2},                    // whatever was stored before
        {-1, 0, 0},  {-1, 1, 1},  {-1, 2, 2},       // none checked: a known mode stays
        {-1, 5, 2},  {-1, -1, 2}, {-1, 3, 2},       // an unknown one never means "plain"
        {-1, INT_MAX, 2}, {-1, INT_MIN, 2},
        {3, 1, 1},   {7, 9, 2},                     // no such button: as if none were checked
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmtpSslModeFromButtons(c.checked, c.current), c.expected)
            << "checked " << c.checked << ", current " << c.current;
}


TEST(SmtpSettings, SavedUnderTheirNamesAndReadBackWhole)
{
    MemorySettingsStore store;
    SettingsKey key = store.OpenKey(kTavloDataKey);
    SaveSmtpSettings(SmtpWithEveryField(), key);
    EXPECT_EQ(LoadSmtpSettings(store, kTavloDataKey), SmtpWithEveryField());
    // The texts stored files were written with.
    const std::pair<const char *, const char *> stored[] = {
        {"SMTP Server Address", "mail.example.com"},
        {"SMTP Port", "465"},
        {"SMTP SSL Mode", "2"},
        {"SMTP Authentication Required", "1"},
        {"SMTP Account Name", "ann"},
        {"SMTP Password", "smtp-p\xC3\xA4ss"},
        {"SMTP E-mail Address", "ann@example.com"},
        {"SMTP Full Name", "Ann \xC3\x89xample"},
        {"SMTP CA File", "/home/ann/company-ca.pem"},
    };
    for (const auto &[name, value] : stored)
        EXPECT_EQ(store.ReadString("\\Software\\Talquist\\tavlo\\Data", name), value) << name;
}

// Each text setting is written under its own name and read back from it.
TEST(SmtpSettings, EveryTextSettingKeepsItsOwnStoredName)
{
    MemorySettingsStore store;
    SettingsKey key = store.OpenKey(kTavloDataKey);
    SmtpSettings saved;
    for (const SmtpTextSetting &setting : SmtpTextSettings())
        saved.*setting.Field = std::string("value of ") + setting.Key;
    SaveSmtpSettings(saved, key);
    for (const SmtpTextSetting &setting : SmtpTextSettings())
        EXPECT_EQ(store.ReadString(kTavloDataKey, setting.Key), std::string("value of ") + setting.Key);
    EXPECT_EQ(LoadSmtpSettings(store, kTavloDataKey), saved);
}

// Every reader of the settings (the forms, the wizard, the sender, the report e-mail) takes the
// mode as it is read here, so a stored mode that is not one of ours must come back as the one
// that never sends the password in the clear; only a missing one means a plain connection.
TEST(SmtpSettings, UnknownStoredSslModeIsReadAsSsl)
{
    const std::pair<const char *, int> cases[] = {
        {nullptr, smNone}, {"0", smNone}, {"1", smStartTls}, {"2", smTls}, {" 1 ", smStartTls},
        {"3", smTls},      {"-1", smTls}, {"2147483647", smTls}, {"-2147483648", smTls},
        {"4294967296", smTls},  // beyond any int
        {"TLS", smTls},    {"0x0", smTls}, {"", smTls},
    };
    for (const auto &[stored, mode] : cases) {
        SCOPED_TRACE(stored ? stored : "(not stored)");
        MemorySettingsStore store;
        if (stored)
            store.WriteString(kTavloDataKey, kSmtpSslModeKey, stored);
        EXPECT_EQ(LoadSmtpSettings(store, kTavloDataKey).SslMode, mode);
        EXPECT_EQ(LoadMainSettings(store).Smtp.SslMode, mode);
    }
}

TEST(SmtpSettings, MainSettingsCarryThemWhole)
{
    MemorySettingsStore store;
    TMainSettings s;
    s.Smtp = SmtpWithEveryField();
    SaveMainSettings(s, store);
    EXPECT_EQ(LoadMainSettings(store).Smtp, SmtpWithEveryField());
}

}  // namespace
