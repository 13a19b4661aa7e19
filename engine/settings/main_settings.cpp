#include "engine/settings/main_settings.h"

#include <filesystem>
#include <system_error>

#include "foundation/scrambler.h"
#include "foundation/sys_utils.h"
#include "platform/settings.h"

const char *const kTavloSettingsKey = "\\Software\\Talquist\\tavlo";
const char *const kTavloDataKey = "\\Software\\Talquist\\tavlo\\Data";

namespace {

// Key name of the shift that hides the account password in the settings.
const char *const kPasswordKey = "vuf";

SmtpSettings LoadSmtpSettings(const SettingsStore &store)
{
    auto text = [&](const char *name) { return store.ReadString(kTavloDataKey, name); };
    SmtpSettings smtp;
    smtp.Server = text("SMTP Server Address");
    smtp.AuthRequired = store.ReadBool(kTavloDataKey, "SMTP Authentication Required", false);
    smtp.AccountName = text("SMTP Account Name");
    smtp.Password = text("SMTP Password");
    smtp.EmailAddress = text("SMTP E-mail Address");
    smtp.FullName = text("SMTP Full Name");
    smtp.Port = SmtpPortOrDefault(store.ReadInteger(kTavloDataKey, "SMTP Port", kDefaultSmtpPort));
    smtp.SslMode = store.ReadInteger(kTavloDataKey, "SMTP SSL Mode", 0);
    smtp.CaFile = text("SMTP CA File");
    return smtp;
}

void SaveSmtpSettings(const SmtpSettings &smtp, SettingsKey &key)
{
    key.WriteString("SMTP Server Address", smtp.Server);
    key.WriteBool("SMTP Authentication Required", smtp.AuthRequired);
    key.WriteString("SMTP Account Name", smtp.AccountName);
    key.WriteString("SMTP Password", smtp.Password);
    key.WriteString("SMTP E-mail Address", smtp.EmailAddress);
    key.WriteString("SMTP Full Name", smtp.FullName);
    key.WriteInteger("SMTP Port", smtp.Port);
    key.WriteInteger("SMTP SSL Mode", smtp.SslMode);
    key.WriteString("SMTP CA File", smtp.CaFile);
}

}  // namespace

TMainSettings LoadMainSettings(const SettingsStore &store, bool mailSessionCanSend)
{
    auto text = [&](const char *name) { return store.ReadString(kTavloDataKey, name); };
    auto number = [&](const char *name, int def) { return store.ReadInteger(kTavloDataKey, name, def); };
    auto flag = [&](const char *name, bool def) { return store.ReadBool(kTavloDataKey, name, def); };

    TMainSettings s;
    s.DraftSortOrder = number("Draft Sort Order", 1);
    s.SentSortOrder = number("Sent Sort Order", 1);
    s.DraftSortAscending = flag("Draft Sort Ascending", false);
    s.SentSortAscending = flag("Sent Sort Ascending", false);
    s.DisplayGettingStarted = flag("Display Getting Started", true);
    s.OverrideGettingStarted = flag("Override Getting Started", false);

    s.Email = text("Email");
    s.Password = UnscrambleText(text("CRC"), kPasswordKey);
    s.FirstName = text("FirstName");
    s.LastName = text("LastName");
    s.MailTransport = number("Mail Transport", mailSessionCanSend ? mtMapi : mtSmtp);
    s.Smtp = LoadSmtpSettings(store);
    s.ProxyAddress = text("Proxy Address");
    s.ProxyUserName = text("Proxy User Name");
    s.ProxyPassword = text("Proxy Password");
    s.ProxyAgent = text("Proxy Agent");
    s.SendIndividually = flag("Send Individually", true);
    s.SendAsBcc = flag("Send as BCC", true);
    s.SubAccount = text("SubAccount");
    s.SubAccountIdent = number("SubAccountIdent", 0);
    // The stored limit belongs to whichever account last refreshed; never trust it at start.
    s.QuestionLimit = kStartQuestionLimit;
    return s;
}

void SaveMainSettings(const TMainSettings &s, SettingsStore &store)
{
    SettingsKey key = store.OpenKey(kTavloDataKey);
    key.WriteString("Email", s.Email);
    key.WriteString("CRC", ScrambleText(s.Password, kPasswordKey));
    key.WriteString("FirstName", s.FirstName);
    key.WriteString("LastName", s.LastName);
    key.WriteInteger("Mail Transport", s.MailTransport);
    SaveSmtpSettings(s.Smtp, key);
    key.WriteString("Proxy Address", s.ProxyAddress);
    key.WriteString("Proxy User Name", s.ProxyUserName);
    key.WriteString("Proxy Password", s.ProxyPassword);
    key.WriteString("Proxy Agent", s.ProxyAgent);
    key.WriteBool("Send Individually", s.SendIndividually);
    key.WriteBool("Send as BCC", s.SendAsBcc);
    key.WriteInteger("Draft Sort Order", s.DraftSortOrder);
    key.WriteInteger("Sent Sort Order", s.SentSortOrder);
    key.WriteBool("Draft Sort Ascending", s.DraftSortAscending);
    key.WriteBool("Sent Sort Ascending", s.SentSortAscending);
    key.WriteBool("Display Getting Started", s.DisplayGettingStarted);
    key.WriteBool("Override Getting Started", s.OverrideGettingStarted);
    key.WriteString("SubAccount", s.SubAccount);
    key.WriteInteger("SubAccountIdent", s.SubAccountIdent);
    key.WriteInteger("QuestionLimit", s.QuestionLimit);
}

std::string SurveysFolderFor(const std::string &appDataFolder)
{
    return appDataFolder + "/tavlo/Surveys";
}

std::string TemplatesFolderFor(const std::string &programFolder)
{
    return ProgramFilePath(programFolder, "Templates");
}

bool EnsureSurveysFolder(const std::string &appDataFolder, std::string &failedPath)
{
    namespace fs = std::filesystem;
    const std::string parent = appDataFolder + "/tavlo";
    for (const std::string &folder : {parent, SurveysFolderFor(appDataFolder)}) {
        std::error_code ec;
        if (fs::is_directory(folder, ec))
            continue;
        // An empty application-data path would turn "/tavlo" into a folder at the root.
        if (appDataFolder.empty() || (fs::create_directories(folder, ec), ec) ||
            !fs::is_directory(folder, ec)) {
            failedPath = folder;
            return false;
        }
    }
    return true;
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

void ApplyNotifyChoice(const TNotifyChoice &choice, TMainSettings &s)
{
    switch (choice.Choice) {
    case TNotifyChoice::Outlook:
        s.MailTransport = mtOutlook;
        break;
    case TNotifyChoice::OutlookExpress:
    case TNotifyChoice::Mapi:
        s.MailTransport = mtMapi;
        break;
    case TNotifyChoice::Smtp: {
        s.MailTransport = mtSmtp;
        SmtpSettings smtp = choice.SmtpAccount;
        smtp.CaFile = s.Smtp.CaFile;
        smtp.SslMode = choice.SmtpSslMode >= 0 && choice.SmtpSslMode <= 2 ? choice.SmtpSslMode : s.Smtp.SslMode;
        smtp.Port = SmtpPortFromText(choice.SmtpPortText);
        s.Smtp = smtp;
        break;
    }
    case TNotifyChoice::Manual:
        s.MailTransport = mtManual;
        break;
    }
}
