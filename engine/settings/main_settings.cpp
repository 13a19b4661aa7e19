/*
 * Loads and saves the main window's settings under kTavloDataKey, passing the account, SMTP and
 * proxy groups to their own load and save functions. It also builds the surveys and templates
 * folder paths and maps a notification choice onto the mail transport. Loading reads each value
 * from the store with its own default, while saving opens the key once and writes every value
 * through it.
 */
#include "engine/settings/main_settings.h"

#include <filesystem>
#include <system_error>

#include "foundation/sys_utils.h"
#include "platform/settings.h"

namespace {

// The transport a stored number names; `fallback` for a number that names none.
TMailTransport StoredTransport(int stored, TMailTransport fallback)
{
    // A stored number that matches none of the four cases falls out of the switch; e.g. with
    // fallback mtSmtp, such a number returns mtSmtp.
    switch (static_cast<TMailTransport>(stored)) {
    case mtOutlook:
    case mtMapi:
    case mtSmtp:
    case mtManual:
        return static_cast<TMailTransport>(stored);
    }
    return fallback;
}

}  // namespace

TMainSettings LoadMainSettings(const SettingsStore &store, bool mailSessionCanSend)
{
    auto number = [&](const char *name, int def) { return store.ReadInteger(kTavloDataKey, name, def); };
    auto flag = [&](const char *name, bool def) { return store.ReadBool(kTavloDataKey, name, def); };

    TMainSettings s;
    // Missing values default to sort order 1, descending, and the getting-started page shown.
    s.DraftSortOrder = number(kDraftSortOrderValue, 1);
    s.SentSortOrder = number(kSentSortOrderValue, 1);
    s.DraftSortAscending = flag(kDraftSortAscendingValue, false);
    s.SentSortAscending = flag(kSentSortAscendingValue, false);
    s.DisplayGettingStarted = flag(kDisplayGettingStartedValue, true);
    s.OverrideGettingStarted = flag(kOverrideGettingStartedValue, false);

    s.Account = LoadAccountSettings(store, kTavloDataKey);
    // A number that names no way of sending would leave every Send command with none.
    const TMailTransport defaultTransport = mailSessionCanSend ? mtMapi : mtSmtp;
    // The default is passed twice: as the value when nothing is stored, and as the fallback when
    // the stored number names no transport.
    s.MailTransport = StoredTransport(number(kMailTransportValue, defaultTransport), defaultTransport);
    s.Smtp = LoadSmtpSettings(store, kTavloDataKey);
    s.Proxy = LoadProxyDetails(store, kTavloDataKey);
    s.SendIndividually = flag(kSendIndividuallyValue, true);
    s.SendAsBcc = flag(kSendAsBccValue, true);
    // The stored limit belongs to whichever account last refreshed; never trust it at start.
    s.QuestionLimit = kStartQuestionLimit;
    return s;
}

void SaveMainSettings(const TMainSettings &s, SettingsStore &store)
{
    SettingsKey key = store.OpenKey(kTavloDataKey);
    SaveAccountSettings(s.Account, key);
    key.WriteInteger(kMailTransportValue, s.MailTransport);
    SaveSmtpSettings(s.Smtp, key);
    SaveProxyDetails(s.Proxy, key);
    key.WriteBool(kSendIndividuallyValue, s.SendIndividually);
    key.WriteBool(kSendAsBccValue, s.SendAsBcc);
    key.WriteInteger(kDraftSortOrderValue, s.DraftSortOrder);
    key.WriteInteger(kSentSortOrderValue, s.SentSortOrder);
    key.WriteBool(kDraftSortAscendingValue, s.DraftSortAscending);
    key.WriteBool(kSentSortAscendingValue, s.SentSortAscending);
    key.WriteBool(kDisplayGettingStartedValue, s.DisplayGettingStarted);
    key.WriteBool(kOverrideGettingStartedValue, s.OverrideGettingStarted);
    key.WriteInteger(kQuestionLimitValue, s.QuestionLimit);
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
    // The parent is checked before the surveys folder, and a folder that is already a directory is
    // left as it is.
    for (const std::string &folder : {parent, SurveysFolderFor(appDataFolder)}) {
        std::error_code ec;
        if (fs::is_directory(folder, ec))
            continue;
        // An empty application-data path would turn "/tavlo" into a folder at the root.
        if (appDataFolder.empty() || (fs::create_directories(folder, ec), ec) ||
            !fs::is_directory(folder, ec)) {
            // create_directories reports its error through ec, which the comma expression yields,
            // and the later is_directory catches a path that exists but is not a folder;
            // `failedPath` then names the first folder that failed, e.g. appDataFolder + "/tavlo"
            // when the parent cannot be made.
            failedPath = folder;
            return false;
        }
    }
    return true;
}

void ApplyNotifyChoice(const TNotifyChoice &choice, TMainSettings &s)
{
    switch (choice.Choice) {
    case TNotifyChoice::Outlook:
        s.MailTransport = mtOutlook;
        break;
    case TNotifyChoice::OutlookExpress:
    // Outlook Express and MAPI share the MAPI transport; only the SMTP choice copies an account,
    // so the other choices leave the stored SMTP settings as they were.
    case TNotifyChoice::Mapi:
        s.MailTransport = mtMapi;
        break;
    case TNotifyChoice::Smtp:
        s.MailTransport = mtSmtp;
        s.Smtp = choice.SmtpAccount;
        break;
    case TNotifyChoice::Manual:
        s.MailTransport = mtManual;
        break;
    }
}
