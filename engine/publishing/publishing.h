#pragma once
// Publishing a questionnaire to the web service: the account fields written into the document,
// the display template embedded in it, the service call and the save that follows.

#include <functional>
#include <string>

#include "engine/settings/account_settings.h"
#include "foundation/date_stamps.h"

class TZqSurvey4;
class TavloSvcSoap;

// What publishing takes from the main window.
struct TPublishSettings {
    // Its e-mail, password (stored scrambled in the document) and sub-account (the number
    // must be above 0) are written into the document.
    AccountSettings Account;
    std::string ServerUrl;    // the service's base address, ending in "/"
    std::string TemplatesFolder;  // no trailing separator
};

// The questionnaire's public address: server_url + "zqb.dll/" + sub_account_id + "/" +
// html_filename + ".htm", read from the document.
std::string SurveyAddress(TZqSurvey4 &survey);

// Message of the error raised when the account has no sub-account number yet.
extern const char *const kNoSubAccountText;

// Hooks around the service call, for the window's busy display. `begin` runs once the account
// fields are written; `end` always runs after it, whatever happened.
struct TPublishHooks {
    std::function<void()> begin;
    std::function<void()> end;
    std::function<void()> save;     // saves the document (required)
    ClockSource clock;              // default Now
};

// Writes the account fields and the questionnaire address into the document, embeds its display
// template, publishes it, stores the returned id and the publishing date and saves. Raises
// Exception(kNoSubAccountText) before touching the document when the sub-account number is
// missing, EFileError when the display template cannot be read, and ETavloServerException for a
// service fault or a network failure (the document is then not saved).
void PublishSurvey(TZqSurvey4 &survey, const TPublishSettings &settings, TavloSvcSoap &service,
                   const TPublishHooks &hooks);
