/*
 * Tests the main settings record against an in-memory settings store: LoadMainSettings reads each
 * value by its stored name under kTavloDataKey and falls back to a default when the text is
 * missing, unreadable or out of range, and SaveMainSettings writes the values back so that a save
 * followed by a load returns them. Further tests cover the Surveys and Templates folder helpers,
 * applying the first-run mail choice, where the data module's user agent comes from, and the one
 * rule that turns port-box text into a port.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/service/data_module.h"
#include "engine/settings/main_settings.h"
#include "foundation/scrambler.h"
#include "platform/settings.h"
#include "tests/support/settings_printers.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(MainSettings, MissingValuesGiveDefaults)
{
    MemorySettingsStore store;
    const TMainSettings s = LoadMainSettings(store);
    // An empty store gives every default, and the account comes back empty.
    EXPECT_EQ(s.MailTransport, mtMapi);
    EXPECT_EQ(s.Smtp.Port, 25);
    EXPECT_EQ(s.Smtp.SslMode, 0);
    EXPECT_TRUE(s.SendIndividually);
    EXPECT_TRUE(s.SendAsBcc);
    EXPECT_EQ(s.DraftSortOrder, 1);
    EXPECT_EQ(s.SentSortOrder, 1);
    EXPECT_FALSE(s.DraftSortAscending);
    EXPECT_FALSE(s.SentSortAscending);
    EXPECT_TRUE(s.DisplayGettingStarted);
    EXPECT_FALSE(s.OverrideGettingStarted);
    EXPECT_EQ(s.QuestionLimit, 5);
    EXPECT_EQ(s.Account.Email, "");
    // Without a mail command to hand mail to, the mail session is not the default.
    EXPECT_EQ(LoadMainSettings(store, false).MailTransport, mtSmtp);
}

TEST(MainSettings, StoredTextReadsAsNumberOrDefault)
{
    struct Case {
        const char *name;
        const char *stored;
        int expected;  // -1/-2: expect the Boolean false/true
    };
    // Numbers outside a setting's range fall back to its default rather than being clamped; for
    // Mail Transport that default is 1, the same value unreadable text gives. A Boolean reads
    // false only for the text 0, and any other text, numeric or not, reads true.
    const Case cases[] = {
        {"SMTP Port", "abc", 25},
        {"SMTP Port", "587", 587},
        {"SMTP Port", "4294967883", 25},  // 587 past the 32-bit wrap
        {"SMTP Port", "70000", 25},
        {"SMTP Port", "-25", 25},
        {"Mail Transport", "x", 1},
        {"Mail Transport", "3", 3},
        {"Mail Transport", "4", 1},  // no such way of sending: the default, not "none of them"
        {"Mail Transport", "-1", 1},
        {"QuestionLimit", "20", 5},  // never read back: the account's limit comes from the server
        {"Send Individually", "0", -1},
        {"Send Individually", "7", -2},
        {"Send Individually", "yes", -2},
    };
    for (const Case &c : cases) {
        // A fresh store for each case, so the one stored name is the only difference from an empty
        // store.
        MemorySettingsStore store;
        store.WriteString(kTavloDataKey, c.name, c.stored);
        const TMainSettings s = LoadMainSettings(store);
        // Names the setting and its stored text in any failure inside this loop pass.
        SCOPED_TRACE(std::string(c.name) + "=" + c.stored);
        const std::string name = c.name;
        if (name == "SMTP Port")
            EXPECT_EQ(s.Smtp.Port, c.expected);
        else if (name == "Mail Transport")
            EXPECT_EQ(s.MailTransport, c.expected);
        else if (name == "QuestionLimit")
            EXPECT_EQ(s.QuestionLimit, c.expected);
        else
            EXPECT_EQ(s.SendIndividually, c.expected == -2);
    }
}

TEST(MainSettings, SaveThenLoadKeepsEveryValueAndHidesThePassword)
{
    MemorySettingsStore store;
    TMainSettings s;
    s.Account.Email = "ann@example.com";
    s.Account.Password = "s3cret\xC3\xA9";
    s.Account.FirstName = "Ann";
    s.MailTransport = mtSmtp;
    s.Smtp.Server = "mail.example.com";
    s.Smtp.Port = 465;
    s.Smtp.SslMode = smTls;
    s.Smtp.AuthRequired = true;
    s.Smtp.Password = "smtp-pw";
    s.Smtp.CaFile = "/home/ann/company-ca.pem";
    s.Proxy.Agent = "agent";
    s.SendIndividually = false;
    s.DraftSortOrder = 0;
    s.SentSortOrder = 2;
    s.SentSortAscending = true;
    s.DisplayGettingStarted = false;
    s.OverrideGettingStarted = true;
    s.Account.SubAccount = "main";
    s.Account.SubAccountIdent = 42;
    s.QuestionLimit = 20;
    SaveMainSettings(s, store);

    // The account password is stored under CRC in scrambled form: the stored text is neither the
    // password itself nor empty.
    EXPECT_NE(store.ReadString(kTavloDataKey, "CRC"), s.Account.Password);
    EXPECT_FALSE(store.ReadString(kTavloDataKey, "CRC").empty());
    // QuestionLimit is written even though loading ignores it, as the last check below shows.
    EXPECT_EQ(store.ReadString(kTavloDataKey, "QuestionLimit"), "20");
    EXPECT_EQ(store.ReadString(kTavloDataKey, "Send Individually"), "0");

    const TMainSettings back = LoadMainSettings(store);
    EXPECT_EQ(back.Account.Email, s.Account.Email);
    EXPECT_EQ(back.Account.Password, s.Account.Password);
    EXPECT_EQ(back.MailTransport, mtSmtp);
    EXPECT_EQ(back.Smtp.Server, s.Smtp.Server);
    EXPECT_EQ(back.Smtp.Port, 465);
    // smTls is saved and comes back as 2.
    EXPECT_EQ(back.Smtp.SslMode, 2);
    EXPECT_TRUE(back.Smtp.AuthRequired);
    EXPECT_EQ(back.Smtp.Password, "smtp-pw");
    EXPECT_EQ(back.Smtp.CaFile, s.Smtp.CaFile);
    EXPECT_EQ(back.Proxy.Agent, "agent");
    EXPECT_FALSE(back.SendIndividually);
    EXPECT_EQ(back.DraftSortOrder, 0);
    EXPECT_EQ(back.SentSortOrder, 2);
    EXPECT_TRUE(back.SentSortAscending);
    EXPECT_FALSE(back.DisplayGettingStarted);
    EXPECT_TRUE(back.OverrideGettingStarted);
    EXPECT_EQ(back.Account.SubAccount, "main");
    EXPECT_EQ(back.Account.SubAccountIdent, 42);
    // The saved 20 is not read back; the default 5 returns.
    EXPECT_EQ(back.QuestionLimit, 5);
}

// Settings of one kind side by side, each set to a value of its own: each must be written to and
// read from its own stored name, which earlier versions' files use too.
TEST(MainSettings, SettingsOfOneKindKeepTheirOwnStoredNames)
{
    const struct {
        bool draftAscending, sentAscending;
    } directions[] = {{true, false}, {false, true}};
    // Two runs with the directions swapped, so a value written to or read from the other setting's
    // name fails in one of them.
    for (const auto &d : directions) {
        SCOPED_TRACE(std::string("drafts ") + (d.draftAscending ? "ascending" : "descending"));
        MemorySettingsStore store;
        TMainSettings s;
        s.DraftSortAscending = d.draftAscending;
        s.SentSortAscending = d.sentAscending;
        s.Proxy.Server.host = "proxy.example.org:3128";
        s.Proxy.Server.user = "proxy-user";
        s.Proxy.Server.password = "proxy-pass";
        SaveMainSettings(s, store);

        // The exact stored text: Booleans are written as 1 or 0 and the proxy fields as given.
        const std::pair<const char *, std::string> stored[] = {
            {"Draft Sort Ascending", d.draftAscending ? "1" : "0"},
            {"Sent Sort Ascending", d.sentAscending ? "1" : "0"},
            {"Proxy Address", "proxy.example.org:3128"},
            {"Proxy User Name", "proxy-user"},
            {"Proxy Password", "proxy-pass"},
        };
        for (const auto &[name, value] : stored)
            EXPECT_EQ(store.ReadString(kTavloDataKey, name), value) << name;

        const TMainSettings back = LoadMainSettings(store);
        EXPECT_EQ(back.DraftSortAscending, d.draftAscending);
        EXPECT_EQ(back.SentSortAscending, d.sentAscending);
        EXPECT_EQ(back.Proxy.Server.host, s.Proxy.Server.host);
        EXPECT_EQ(back.Proxy.Server.user, s.Proxy.Server.user);
        EXPECT_EQ(back.Proxy.Server.password, s.Proxy.Server.password);
    }
}

// Settings files written before keep their account: every value is read from its old name,
// and the whole account comes back as it was saved.
TEST(MainSettings, AccountReadsFromItsStoredNamesAndComesBackWhole)
{
    MemorySettingsStore old;
    old.WriteString(kTavloDataKey, "Email", "ann@example.com");
    // The load must unscramble the CRC text with this same key text for the password to match.
    old.WriteString(kTavloDataKey, "CRC", ScrambleText("s3cret\xC3\xA9", "vuf"));
    old.WriteString(kTavloDataKey, "FirstName", "Ann");
    old.WriteString(kTavloDataKey, "LastName", "\xC3\x89xample");
    old.WriteString(kTavloDataKey, "SubAccount", "main");
    old.WriteString(kTavloDataKey, "SubAccountIdent", "42");
    // The expected account, its values in the order the aggregate's fields are declared.
    const AccountSettings expected{"ann@example.com", "s3cret\xC3\xA9", "Ann", "\xC3\x89xample", "main", 42};
    const TMainSettings read = LoadMainSettings(old);
    EXPECT_EQ(read.Account, expected);

    MemorySettingsStore store;
    SaveMainSettings(read, store);
    // Saving the loaded account writes each name back with its old text, so scrambling the same
    // password gives the same stored text every time.
    for (const char *name : {"Email", "CRC", "FirstName", "LastName", "SubAccount", "SubAccountIdent"})
        EXPECT_EQ(store.ReadString(kTavloDataKey, name), old.ReadString(kTavloDataKey, name)) << name;
    EXPECT_EQ(LoadMainSettings(store).Account, expected);
}

// The same for the proxy details.
TEST(MainSettings, ProxyReadsFromItsStoredNamesAndComesBackWhole)
{
    MemorySettingsStore old;
    old.WriteString(kTavloDataKey, "Proxy Address", "proxy.example.com:3128");
    old.WriteString(kTavloDataKey, "Proxy User Name", "bob");
    old.WriteString(kTavloDataKey, "Proxy Password", "pr\xC3\xB6xy");
    old.WriteString(kTavloDataKey, "Proxy Agent", "Mozilla/5.0");
    ProxyDetails expected;
    expected.Server.host = "proxy.example.com:3128";
    expected.Server.user = "bob";
    expected.Server.password = "pr\xC3\xB6xy";
    expected.Agent = "Mozilla/5.0";
    const TMainSettings read = LoadMainSettings(old);
    EXPECT_EQ(read.Proxy, expected);

    MemorySettingsStore store;
    SaveMainSettings(read, store);
    for (const char *name : {"Proxy Address", "Proxy User Name", "Proxy Password", "Proxy Agent"})
        EXPECT_EQ(store.ReadString(kTavloDataKey, name), old.ReadString(kTavloDataKey, name)) << name;
    EXPECT_EQ(LoadMainSettings(store).Proxy, expected);
}

TEST(MainSettings, FoldersAreMadeWhenMissing)
{
    TempDir tmp;
    const std::string appData = tmp.path().string();
    std::filesystem::create_directory(tmp.path() / "tavlo");  // parent present, Surveys missing
    std::string failed;
    // Only Surveys is missing here, so the call has to make just that one folder.
    ASSERT_TRUE(EnsureSurveysFolder(appData, failed));
    EXPECT_TRUE(std::filesystem::is_directory(SurveysFolderFor(appData)));
    // The folder is appData/tavlo/Surveys.
    EXPECT_EQ(SurveysFolderFor(appData), appData + "/tavlo/Surveys");
    // Already there: nothing to do.
    EXPECT_TRUE(EnsureSurveysFolder(appData, failed));
}

TEST(MainSettings, FolderThatCannotBeMadeNamesItsPath)
{
    TempDir tmp;
    // A file named tavlo stands where the parent folder belongs, so neither it nor Surveys can be
    // made.
    WriteFileBytes(tmp.file("tavlo"), "a file where the folder belongs");
    std::string failed;
    EXPECT_FALSE(EnsureSurveysFolder(tmp.path().string(), failed));
    // failed names the path that could not be made, here the blocked parent rather than Surveys
    // itself.
    EXPECT_EQ(failed, tmp.path().string() + "/tavlo");
    // An empty appData fails as well.
    EXPECT_FALSE(EnsureSurveysFolder("", failed));
}

TEST(MainSettings, TemplatesFolderBesideTheProgram)
{
    // With or without a trailing slash, the program's folder gives the same Templates path.
    EXPECT_EQ(TemplatesFolderFor("/opt/tavlo/"), "/opt/tavlo/Templates");
    EXPECT_EQ(TemplatesFolderFor("/opt/tavlo"), "/opt/tavlo/Templates");
}

TEST(MainSettings, TemplatesFolderOfAnInstalledProgram)
{
    TempDir prefix;
    std::filesystem::create_directories(prefix.path() / "bin");
    std::filesystem::create_directories(prefix.path() / "share/tavlo/Templates");
    // When the program sits in a bin folder and share/tavlo/Templates exists beside that folder,
    // the installed folder is used instead of bin/Templates.
    EXPECT_EQ(TemplatesFolderFor(prefix.file("bin/")), prefix.file("share/tavlo/Templates"));
}

TEST(MainSettings, NotifyChoiceSetsTheTransport)
{
    struct Case {
        TNotifyChoice::Kind kind;
        int transport;
    };
    // Outlook Express maps to the same MAPI transport as plain MAPI.
    for (const Case &c : {Case{TNotifyChoice::Outlook, mtOutlook}, Case{TNotifyChoice::OutlookExpress, mtMapi},
                          Case{TNotifyChoice::Mapi, mtMapi}, Case{TNotifyChoice::Smtp, mtSmtp},
                          Case{TNotifyChoice::Manual, mtManual}}) {
        TMainSettings s;
        // The SSL mode set before the choice must still read 1 afterwards, whichever choice was
        // made.
        s.Smtp.SslMode = smStartTls;
        TNotifyChoice choice;
        choice.Choice = c.kind;
        choice.SmtpAccount = s.Smtp;
        choice.SmtpAccount.Server = "smtp.example.com";
        choice.SmtpAccount.Port = 2525;
        ApplyNotifyChoice(choice, s);
        EXPECT_EQ(s.MailTransport, c.transport);
        if (c.kind == TNotifyChoice::Smtp) {
            EXPECT_EQ(s.Smtp, choice.SmtpAccount);  // taken whole, as the wizard's page left it
        } else {
            // The other choices leave the SMTP details as they were, so the page's server and port
            // are not taken.
            EXPECT_EQ(s.Smtp.Server, "");
            EXPECT_EQ(s.Smtp.Port, 25);
        }
        EXPECT_EQ(s.Smtp.SslMode, 1);
    }
}

TEST(MainSettings, UserAgentComesFromTheDataModulesKeyOrTheSharedTransferKey)
{
    const char *const transferKey = "\\Software\\Talquist\\Talquist Internet Transfer";
    struct Case {
        const char *name;
        std::string registryKey;  // the data module's key; empty until the program sets it
        const char *programAgent;
        const char *transferAgent;
        const char *agent;        // empty: the data module keeps its own
    };
    // With the data module's key set, its UserAgent value is used even when empty, and an empty
    // agent leaves the data module with its own; without that key the shared transfer key is read
    // instead.
    const Case cases[] = {
        {"program's key", kTavloSettingsKey, "program/1", "shared/1", "program/1"},
        {"empty value keeps the default", kTavloSettingsKey, "", "shared/1", ""},
        {"no key yet reads the shared key", "", "program/1", "shared/1", "shared/1"},
        {"nothing anywhere", "", "", "", ""},
    };
    for (const Case &c : cases) {
        MemorySettingsStore store;
        store.WriteString(kTavloSettingsKey, "UserAgent", c.programAgent);
        store.WriteString(transferKey, "UserAgent", c.transferAgent);
        EXPECT_EQ(MakeDataModuleSettings(TMainSettings{}, store, c.registryKey).UserAgent, c.agent) << c.name;
    }
}

TEST(MainSettings, PortBoxesKeepOnlyUsablePorts)
{
    // The first-run wizard and the Options window read their port boxes through this one rule.
    const std::pair<const char *, int> cases[] = {
        {"1", 1}, {"587", 587}, {"65535", 65535}, {"0", 25}, {"-1", 25}, {"-587", 25}, {"65536", 25}, {"99999", 25},
        {"4294967883", 25}, {"", 25}, {"abc", 25},
    };
    // Only 1 through 65535 are kept; zero, negative and larger numbers, empty text and non-numeric
    // text all give 25, and 4294967883 does not wrap around to 587.
    for (const auto &[text, port] : cases)
        EXPECT_EQ(SmtpPortFromText(text), port) << text;
}

}  // namespace
