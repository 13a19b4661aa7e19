#pragma once
// The client of the tavlo web service: its eight operations, the data it returns, the factory
// every caller uses before a call, and the user texts of failed calls.
//
// Text is UTF-8 throughout (std::string), as in the rest of the program's core; the wire is UTF-8.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/service/soap.h"
#include "engine/settings/account_settings.h"
#include "engine/settings/proxy_settings.h"
#include "engine/settings/settings_keys.h"
#include "foundation/exceptions.h"

class SettingsStore;
struct TMainSettings;

// Namespace of the service's types and operations; SOAPAction is this + "/" + operation.
extern const char *const kTavloSvcNamespace;
// Base address used when neither the environment nor the settings name one (ends with "/").
extern const char *const kTavloSvcDefaultBaseUrl;
// Environment variable that overrides the base address (tests and local try-outs).
extern const char *const kTavloSvcUrlEnvironment;
// The settings value holding the base address: kTavloSvcUrlSetting (engine/settings/settings_keys.h).

// The service base address: $TAVLO_SERVICE_URL, else `stored`, else the default; always with a
// trailing "/".
std::string ResolveTavloServiceUrl(const std::string &stored);
// The same, reading the stored value from the settings' root key ("\Software\Talquist\tavlo").
std::string LoadTavloServiceUrl(SettingsStore &settings);
// The SOAP endpoint below a base address: base + "TavloSvc.asmx".
std::string TavloSvcEndpoint(const std::string &baseUrl);

// xsd:dateTime and xsd:decimal values are kept as their wire text; empty when absent.
using XsdDateTime = std::string;
using XsdDecimal = std::string;

// An xsd:dateTime as a local date-time (days since 1899-12-30); 0 when empty or unreadable.
// A time without a zone is the service's UTC.
double XsdDateTimeToDateTime(const XsdDateTime &text);

// Credentials sent in the SOAP header of every call.
struct ZqAuthHeader {
    std::string User;
    std::string Password;
};

struct ZqAccount {
    int AccountId = 0;
    std::string CustomerId;
    bool Active = false;
    int SlotLimit = 0;
    int SizeLimit = 0;
    int SubAccountLimit = 0;
    int ResponseLimit = 0;
    int ImageStoreLimit = 0;
    int ImageSizeLimit = 0;
    XsdDateTime DateCreated;
    XsdDateTime DateUpdated;
    XsdDateTime DateClosed;
    XsdDateTime ExpirationDate;
    bool SingleUse = false;
    bool Divisible = false;
    bool Campaigns = false;
    bool ApiAccess = false;
    bool Training = false;
    std::string AccountType;
    int ActiveSurveys = 0;
    int DataSize = 0;
    int ResponseCount = 0;
};

// One published questionnaire of a sub-account.
struct ZqSurveyInfo {
    int SurveyId = 0;
    std::string ParentSubAccountId;
    std::string FileName;
    bool Active = false;
    int DataSize = 0;
    int ResponseCount = 0;
    XsdDateTime DateCreated;
    XsdDateTime DateUpdated;
    XsdDateTime DateClosed;
    XsdDateTime DateLastResponse;
    XsdDateTime DateLastGetResults;
    int EditableSurveyId = 0;
    int ListId = 0;
    std::string Title;
    std::string SurveyUrl;
    int RequestCount = 0;
    XsdDecimal ResponseRate;
};

struct ZqEditableSurvey {
    int EditableSurveyId = 0;
    int SurveyId = 0;
    std::string ParentSubAccountId;
    XsdDateTime DateCreated;
    XsdDateTime DateUpdated;
};

struct ZqMailingList {
    int MailingListId = 0;
    int ParentSAIdent = 0;
    std::string Name;
    int RecipientCount = 0;
};

struct ZqSubAccount {
    std::string SubAccountId;
    int SAIdent = 0;
    int ParentAccountId = 0;
    std::string UserId;
    bool Active = false;
    bool CanPublish = false;
    int SlotLimit = 0;
    int SizeLimit = 0;
    int ResponseLimit = 0;
    int ImageStoreLimit = 0;
    int ImageSizeLimit = 0;
    XsdDateTime DateCreated;
    XsdDateTime DateUpdated;
    XsdDateTime DateClosed;
    std::vector<ZqSurveyInfo> SurveyInfoList;
    std::vector<ZqEditableSurvey> EditableSurveyList;
    std::vector<ZqMailingList> MailingListList;
    int ActiveSurveys = 0;
    int InactiveSurveys = 0;
    int DataSize = 0;
    std::int64_t ImageStoreSize = 0;
    int ResponseCount = 0;
};

// The account holder with accounts and sub-accounts.
struct ZqPerson {
    std::string PersonId;
    std::string Password;
    std::string PasswordHint;
    XsdDateTime DateCreated;
    XsdDateTime DateUpdated;
    std::string FirstName;
    std::string LastName;
    std::string EmailAddress;
    std::string AuthToken;
    std::string TavloConfirmGuid;
    int TavloQuestionLimit = 0;
    bool TavloEmailConfirmed = false;
    int LoginFailedCount = 0;
    XsdDateTime LoginFailedDate;
    std::vector<ZqAccount> AccountList;
    std::vector<ZqSubAccount> SubAccountList;
};

// Reads a ZqPerson from its reply element (lenient about names of wrappers and array items).
ZqPerson ZqPersonFromElement(const SoapElement &element);

// The service's port type. Service faults raise ERemotableException, transport failures
// ESOAPHTTPException, unreadable replies ESOAPResponseError.
class TavloSvcSoap {
public:
    virtual ~TavloSvcSoap() = default;

    virtual ZqPerson ZqAccountList() = 0;
    // Returns the server id of the published questionnaire.
    virtual int ZqPublishTavlo(const std::string &surveyXml, int subAccountIdent) = 0;
    virtual void ZqDeleteTavlo(const std::vector<int> &tavloID) = 0;
    virtual ZqPerson ZqRegisterTavloUser(const std::string &emailAddress,
                                         const std::string &firstName,
                                         const std::string &lastName, const std::string &password,
                                         const std::string &passwordHint) = 0;
    virtual void ZqResendConfirmationEmail(const std::string &emailAddress) = 0;
    virtual void ZqSendPasswordHint(const std::string &userId) = 0;
    // Returns the questionnaire document as XML text.
    virtual std::string ZqDownloadTavlo(int tavloID) = 0;
    virtual void ZqTavloUpdateCheck(const std::string &installedVerison,
                                    bool &ZqTavloUpdateCheckResult, std::string &availableVersion,
                                    std::string &downloadUrl) = 0;
};

// What the proxy factory takes from the main window's settings.
struct TavloSvcSettings {
    AccountSettings Account; // the stored account; its e-mail and password log every call in
    ProxyDetails Proxy;
    std::string ServiceUrl; // base address; empty means ResolveTavloServiceUrl("")
    std::function<void()> Pump;
    TransferObserver *Progress = nullptr; // the calling window's progress display, or null
    long StallTimeoutMs = 60000;          // a call with nothing arriving for this long fails
    long TotalTimeoutMs = kMaxSoapCallMs; // the longest a call may take, however steadily it trickles
};

// A fresh proxy for one call (or a few). `user`/`password` fall back, each on its own, to the
// stored account when empty. Makes no network traffic.
std::unique_ptr<TavloSvcSoap> CreateTavloSvcProxy(const std::string &user,
                                                  const std::string &password,
                                                  const TavloSvcSettings &settings);

// The header a proxy made with these arguments sends (the credential fallback).
ZqAuthHeader MakeTavloAuthHeader(const std::string &user, const std::string &password,
                                 const TavloSvcSettings &settings);

// A failed web-service action; the message is the complete text to show the user.
class ETavloServerException : public Exception {
public:
    using Exception::Exception;
};

// The code that starts a web-service call; each has its own failure texts.
enum class TavloSvcCaller {
    Login,
    SignUp,
    PasswordHint,
    ConfirmationResend,
    ListRefresh,
    UpdateCheck,
    Publish,
    Delete,
    Download,
};

// A service fault, a transport failure, or the transport failure of no secure connection.
enum class TavloSvcFailure { ServiceFault, Transport, SecureConnection };

// The user text for a failed call of `caller`; empty for the update check, which stays silent.
std::string TavloSvcFailureText(TavloSvcCaller caller, TavloSvcFailure kind,
                                const std::string &message);

// Runs `call`; a service fault or transport failure becomes ETavloServerException with the
// caller's text. Every other exception passes unchanged.
template <class Call>
decltype(auto) RunTavloSvcCall(TavloSvcCaller caller, Call &&call)
{
    try {
        return call();
    } catch (const ERemotableException &e) {
        throw ETavloServerException(
            TavloSvcFailureText(caller, TavloSvcFailure::ServiceFault, e.Message()));
    } catch (const ESOAPSecureConnectionError &e) {
        throw ETavloServerException(
            TavloSvcFailureText(caller, TavloSvcFailure::SecureConnection, e.Message()));
    } catch (const ESOAPHTTPException &e) {
        throw ETavloServerException(
            TavloSvcFailureText(caller, TavloSvcFailure::Transport, e.Message()));
    }
}

// The update check's answer.
struct TavloUpdateInfo {
    bool Available = false;
    std::string AvailableVersion;
    std::string DownloadUrl;
};

// Asks the service whether a newer version exists. Every failure - fault, transport, an
// unreadable reply - gives "not available": the check must never bother the user.
TavloUpdateInfo CheckForTavloUpdate(const std::string &installedVersion,
                                    const TavloSvcSettings &settings);

// What a web-service proxy needs of the settings; the service address comes from the store.
TavloSvcSettings MakeServiceSettings(const TMainSettings &settings, SettingsStore &store);
