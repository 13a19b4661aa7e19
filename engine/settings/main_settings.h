#pragma once
// The program-wide settings the main window holds for every other window: the account, the mail
// transport with its SMTP details, the proxy, the sending flags, the list sort orders and the
// left-pane choice. They are read from the settings store's "Data" key when the main window is
// created and all written back when it is destroyed.

#include <string>

#include "engine/settings/account_settings.h"
#include "engine/settings/proxy_settings.h"
#include "engine/settings/settings_keys.h"
#include "engine/settings/smtp_settings.h"

class SettingsStore;

// Values of TMainSettings::MailTransport.
enum TMailTransport : int {
    mtOutlook = 0,  // the mail client through its extended interface
    mtMapi = 1,     // any other MAPI mail client
    mtSmtp = 2,     // direct SMTP
    mtManual = 3,   // no sending: the user hands out the address
};

// The question limit every run starts with, until the first server refresh supplies the
// account's own value.
constexpr int kStartQuestionLimit = 5;

// What the Options window edits. It comes back from the window whole and is applied whole, so
// a setting the window takes is never left out of what the program then uses.
struct TOptionsSettings {
    AccountSettings Account;
    int QuestionLimit = kStartQuestionLimit;  // written at exit, never read back
    TMailTransport MailTransport = mtMapi;

    SmtpSettings Smtp;

    ProxyDetails Proxy;

    bool SendIndividually = true;  // one invitation message per recipient
    bool SendAsBcc = true;         // recipients in BCC when one message goes to all
};

struct TMainSettings : TOptionsSettings {
    int DraftSortOrder = 1;        // 0 title, 1 date saved
    int SentSortOrder = 1;         // 0 title, 1 date sent, 2 replies
    bool DraftSortAscending = false;
    bool SentSortAscending = false;

    bool DisplayGettingStarted = true;   // left pane shows Getting Started, else the tips
    bool OverrideGettingStarted = false; // the user chose Getting Started explicitly
};

// Reads every value of the "Data" key; missing or non-numeric values give the defaults above.
// QuestionLimit always starts at kStartQuestionLimit. Without a mail command to hand mail to
// (`mailSessionCanSend` false) the transport defaults to SMTP instead of the mail session.
TMainSettings LoadMainSettings(const SettingsStore &store, bool mailSessionCanSend = true);
// Writes every value back (the password scrambled into "CRC", QuestionLimit as it is now).
void SaveMainSettings(const TMainSettings &settings, SettingsStore &store);

// The surveys folder below the user's application-data folder: appData + "/tavlo/Surveys".
std::string SurveysFolderFor(const std::string &appDataFolder);
// The templates folder: programFolder (with or without its trailing "/") + "Templates", or
// "Templates" in the shared data folder of the prefix the program is installed in.
std::string TemplatesFolderFor(const std::string &programFolder);
// Creates appData + "/tavlo" and its "Surveys" when missing. Returns false with the path that
// could not be created in `failedPath`.
bool EnsureSurveysFolder(const std::string &appDataFolder, std::string &failedPath);

// The transport a finished notification set-up wizard chose.
struct TNotifyChoice {
    enum Kind { Outlook, OutlookExpress, Mapi, Smtp, Manual } Choice = Manual;
    bool AddToOutlook = false;   // register the mail-client add-in (Outlook only)
    // Before the wizard runs, the SMTP settings in use; after it, the same with the fields of its
    // SMTP page taken over them, so that whatever the page does not show is kept.
    SmtpSettings SmtpAccount;
};

// Applies a wizard's choice to the settings (the add-in registration is the caller's).
void ApplyNotifyChoice(const TNotifyChoice &choice, TMainSettings &settings);
