// The SMTP settings: stored and read back under their names, and the rule that turns a form's
// secure-connection buttons into a mode.

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "engine/settings/main_settings.h"
#include "engine/settings/smtp_settings.h"
#include "platform/settings.h"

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

// Every field, none at its default, so that a field left out of the reading or the writing shows.
SmtpSettings EveryFieldSet()
{
    SmtpSettings smtp;
    smtp.Server = "mail.example.com";
    smtp.Port = 465;
    smtp.SslMode = smTls;
    smtp.AuthRequired = true;
    smtp.AccountName = "ann";
    smtp.Password = "smtp-p\xC3\xA4ss";
    smtp.EmailAddress = "ann@example.com";
    smtp.FullName = "Ann Example";
    smtp.CaFile = "/home/ann/company-ca.pem";
    return smtp;
}

TEST(SmtpSettings, SavedUnderTheirNamesAndReadBackWhole)
{
    MemorySettingsStore store;
    SettingsKey key = store.OpenKey(kTavloDataKey);
    SaveSmtpSettings(EveryFieldSet(), key);
    EXPECT_EQ(LoadSmtpSettings(store, kTavloDataKey), EveryFieldSet());
    // The texts stored files were written with.
    const std::pair<const char *, const char *> stored[] = {
        {"SMTP Server Address", "mail.example.com"},
        {"SMTP Port", "465"},
        {"SMTP SSL Mode", "2"},
        {"SMTP Authentication Required", "1"},
        {"SMTP Account Name", "ann"},
        {"SMTP Password", "smtp-p\xC3\xA4ss"},
        {"SMTP E-mail Address", "ann@example.com"},
        {"SMTP Full Name", "Ann Example"},
        {"SMTP CA File", "/home/ann/company-ca.pem"},
    };
    for (const auto &[name, value] : stored)
        EXPECT_EQ(store.ReadString("\\Software\\Talquist\\tavlo\\Data", name), value) << name;
}

TEST(SmtpSettings, MainSettingsCarryThemWhole)
{
    MemorySettingsStore store;
    TMainSettings s;
    s.Smtp = EveryFieldSet();
    SaveMainSettings(s, store);
    EXPECT_EQ(LoadMainSettings(store).Smtp, EveryFieldSet());
}

}  // namespace
