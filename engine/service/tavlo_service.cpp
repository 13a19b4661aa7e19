/*
 * Implements the client side of the tavlo web service on top of the SOAP layer. It resolves the
 * service address from the environment, the stored setting or the default. It reads the service's
 * xsd:dateTime values into local day-count doubles, and maps reply elements into the Zq structs
 * through FieldReader. CreateTavloSvcProxy builds a SoapClient with an authentication header, and
 * wraps it in TavloSvcProxy, whose methods each post one operation and read its result element. It
 * also holds the user-facing failure texts for each caller, and an update check that swallows
 * every std::exception.
 */
#include "engine/service/tavlo_service.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <locale.h>

#include "engine/settings/main_settings.h"
#include "foundation/date_stamps.h"
#include "platform/settings.h"

const char *const kTavloSvcNamespace = "http://service.tavlo.example/TavloSvc";
// The password travels with every call, so the default address is https only.
const char *const kTavloSvcDefaultBaseUrl = "https://service.tavlo.example/";
const char *const kTavloSvcUrlEnvironment = "TAVLO_SERVICE_URL";

// The first non-empty source wins: the environment variable, then the stored value, then the https
// default. A '/' is added when missing, so the result always ends in one and is never empty;
// url.back() is therefore always safe.
std::string ResolveTavloServiceUrl(const std::string &stored)
{
    const char *env = std::getenv(kTavloSvcUrlEnvironment);
    std::string url = (env != nullptr && *env != '\0') ? env
                      : !stored.empty()                 ? stored
                                                        : kTavloSvcDefaultBaseUrl;
    if (url.back() != '/')
        url += '/';
    return url;
}

std::string LoadTavloServiceUrl(SettingsStore &settings)
{
    return ResolveTavloServiceUrl(
        settings.ReadString(kTavloSettingsKey, kTavloSvcUrlSetting));
}

// Joins the base and the endpoint file name with exactly one '/'. An empty base gives the bare
// file name.
std::string TavloSvcEndpoint(const std::string &baseUrl)
{
    if (baseUrl.empty() || baseUrl.back() == '/')
        return baseUrl + "TavloSvc.asmx";
    return baseUrl + "/TavloSvc.asmx";
}

// ---- xsd:dateTime ---------------------------------------------------------------------------

namespace {

// Whole days from DayCount, plus the time as a fraction of a day: 18:00:00 adds 64800/86400 =
// 0.75.
double LocalFieldsToDateTime(int y, int mo, int d, int h, int mi, double s)
{
    return static_cast<double>(DayCount(y, mo, d)) + (h * 3600.0 + mi * 60.0 + s) / 86400.0;
}

// What an xsd:dateTime says, the zone as minutes east of UTC.
struct XsdFields {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    int offsetMinutes = 0;
};

// The two digits at P as a number; -1 when they are not two digits.
int TwoDigits(const char *p)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return digit(p[0]) && digit(p[1]) ? (p[0] - '0') * 10 + (p[1] - '0') : -1;
}

// A zone of the form "+hh:mm" or "-hh:mm"; false for anything else.
bool ReadStrictZone(const char *zone, size_t length, int &offsetMinutes)
{
    if (length != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':')
        return false;
    const int zh = TwoDigits(zone + 1), zm = TwoDigits(zone + 4);
    if (zh < 0 || zm < 0)
        return false;
    offsetMinutes = (zone[0] == '-' ? -1 : 1) * (zh * 60 + zm);
    return true;
}

// The form the service writes, "YYYY-MM-DDThh:mm:ss", a fraction of a second if any, then
// nothing, "Z" or "+hh:mm": read field by field, as the lists read one per questionnaire at every
// refresh. False for any other form, which ReadLooseXsd reads.
bool ReadPlainXsd(const std::string &text, XsdFields &f)
{
    const char *t = text.c_str();
    // The length check guarantees that bytes 0 to 18 exist before any fixed index or TwoDigits
    // read touches them.
    if (text.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
        return false;
    const int century = TwoDigits(t), year = TwoDigits(t + 2);
    f.mo = TwoDigits(t + 5);
    f.d = TwoDigits(t + 8);
    f.h = TwoDigits(t + 11);
    f.mi = TwoDigits(t + 14);
    if (century < 0 || year < 0 || f.mo < 0 || f.d < 0 || f.h < 0 || f.mi < 0 || TwoDigits(t + 17) < 0)
        return false;
    f.y = century * 100 + year;
    const char *zone = t + 19;
    // With a fraction, strtod rereads the seconds from byte 17, so "07.25" gives 7.25, and the
    // zone starts where strtod stopped. Without one, the zone starts at byte 19.
    if (*zone == '.') {
        // The same conversion the loose reader's %lf makes.
        char *end = nullptr;
        f.s = std::strtod(t + 17, &end);
        zone = end;
    } else {
        f.s = (t[17] - '0') * 10 + (t[18] - '0');
    }
    // rest is what follows the seconds. 0 means no zone, 1 must be "Z", and 6 must be a strict
    // "+hh:mm"; any other length fails, and the loose reader gets a turn.
    const size_t rest = text.size() - static_cast<size_t>(zone - t);
    f.offsetMinutes = 0;
    return rest == 0 || (rest == 1 && *zone == 'Z') || ReadStrictZone(zone, rest, f.offsetMinutes);
}

// The fallback for any form the plain reader refused. %d takes one-digit or longer fields, and %n
// records where the seconds ended. Fewer than six fields fails. A zone after the seconds is read
// as sign, hours, ':' and minutes, so "+1:0" is accepted as 60 minutes.
bool ReadLooseXsd(const std::string &text, XsdFields &f)
{
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf%n", &f.y, &f.mo, &f.d, &f.h, &f.mi, &f.s, &consumed) < 6)
        return false;
    const std::string zone = text.substr(static_cast<size_t>(consumed));
    f.offsetMinutes = 0;
    if (!zone.empty() && zone != "Z") {
        int zh = 0, zm = 0;
        char sign = 0;
        if (std::sscanf(zone.c_str(), "%c%d:%d", &sign, &zh, &zm) != 3 || (sign != '+' && sign != '-'))
            return false;
        f.offsetMinutes = (sign == '-' ? -1 : 1) * (zh * 60 + zm);
    }
    return true;
}

// The C library's number conventions for one scope on this thread: the program runs under the
// user's locale, whose decimal separator may be a comma, while the service writes a dot.
class CNumbers {
public:
    CNumbers() : m_before(::uselocale(Numbers())) {}
    ~CNumbers() { ::uselocale(m_before); }
    CNumbers(const CNumbers &) = delete;
    CNumbers &operator=(const CNumbers &) = delete;

private:
    static locale_t Numbers()
    {
        // Made once and kept for the program's life; (locale_t)0 leaves the locale as it is.
        static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        return c;
    }
    locale_t m_before;
};

} // namespace

// Returns 0 when neither reader accepts the text or a field is out of range; callers get 0, not an
// exception. Seconds up to 60.999 pass, so a leap second still converts.
double XsdDateTimeToDateTime(const XsdDateTime &text)
{
    XsdFields f;
    bool read = false;
    {
        const CNumbers numbers;
        read = ReadPlainXsd(text, f) || ReadLooseXsd(text, f);
    }
    if (!read)
        return 0;
    if (f.mo < 1 || f.mo > 12 || f.d < 1 || f.d > 31 || f.h > 23 || f.mi > 59 || f.s < 0 || f.s >= 61)
        return 0;
    // The service keeps its clock in UTC and may leave the zone out. Every date it sends is
    // turned into this computer's local time, the time the program stamps into a questionnaire
    // when it publishes it, so a questionnaire shows one date whichever of the two it came from.
    const double whole = static_cast<double>(static_cast<long long>(f.s));
    // The fields are turned into seconds since the epoch, and the zone is subtracted:
    // "10:00:00+02:00" becomes 08:00 UTC, that is 7200 seconds less. With no zone, the time is
    // taken as UTC.
    const std::time_t utc = static_cast<std::time_t>(
        DaysFromCivil(f.y, f.mo, f.d) * 86400LL + f.h * 3600LL + f.mi * 60LL + static_cast<long long>(f.s) -
        f.offsetMinutes * 60LL);
    std::tm local{};
    localtime_r(&utc, &local);
    // localtime_r drops the fraction of a second, so it is added back: seconds 5.25 give whole 5,
    // and tm_sec plus 0.25 restores it.
    return LocalFieldsToDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                 local.tm_hour, local.tm_min, local.tm_sec + (f.s - whole));
}

// ---- reading replies --------------------------------------------------------------------------

namespace {

// Every reply the reader cannot use ends here as ESOAPResponseError, never as a fault or an HTTP
// error.
[[noreturn]] void Malformed(const std::string &what)
{
    throw ESOAPResponseError("The web service's reply could not be read (" + what + ").");
}

// Typed reads of one element's children; an absent or nil child leaves the default.
class FieldReader {
public:
    explicit FieldReader(const SoapElement &e) : m_e(e) {}

    // Unlike the number and Boolean reads, a present but empty string child does set the field to
    // empty.
    void Read(const char *name, std::string &out) const
    {
        if (const SoapElement *c = m_e.Child(name))
            out = c->Text;
    }
    void Read(const char *name, int &out) const { ReadNumber(name, out); }
    void Read(const char *name, std::int64_t &out) const { ReadNumber(name, out); }
    // Only "true", "1", "false" and "0" are accepted; any other non-empty text, for example "yes",
    // throws.
    void Read(const char *name, bool &out) const
    {
        const SoapElement *c = m_e.Child(name);
        if (c == nullptr || c->Text.empty())
            return;
        if (c->Text == "true" || c->Text == "1")
            out = true;
        else if (c->Text == "false" || c->Text == "0")
            out = false;
        else
            Malformed(std::string(name) + " is not a Boolean");
    }
    // Appends one item per child element of the named list, in order, whatever the children are
    // called. Items already in `out` are kept.
    template <class Item, class Fn>
    void ReadList(const char *name, std::vector<Item> &out, Fn itemFromElement) const
    {
        if (const SoapElement *c = m_e.Child(name)) {
            for (const SoapElement &item : c->Children) // item names are the schema's business
                out.push_back(itemFromElement(item));
        }
    }

private:
    template <class T>
    void ReadNumber(const char *name, T &out) const
    {
        const SoapElement *c = m_e.Child(name);
        if (c == nullptr || c->Text.empty())
            return;
        if (!ParseNumber(c->Text, out))
            Malformed(std::string(name) + " is not a number");
    }
    // Strips XML whitespace at both ends, then requires from_chars to consume everything left. "
    // 42\n" gives 42. "4x", an empty trimmed text and a value out of range for T all fail and
    // throw.
    template <class T>
    static bool ParseNumber(const std::string &text, T &out)
    {
        const char *first = text.data();
        const char *last = first + text.size();
        while (first < last && (*first == ' ' || *first == '\n' || *first == '\r' || *first == '\t'))
            ++first;
        while (last > first && (last[-1] == ' ' || last[-1] == '\n' || last[-1] == '\r' ||
                                last[-1] == '\t'))
            --last;
        const auto [end, ec] = std::from_chars(first, last, out);
        return ec == std::errc() && end == last && first != last;
    }

    const SoapElement &m_e;
};

ZqAccount AccountFrom(const SoapElement &e)
{
    ZqAccount a;
    FieldReader r(e);
    r.Read("AccountId", a.AccountId);
    r.Read("CustomerId", a.CustomerId);
    r.Read("Active", a.Active);
    r.Read("SlotLimit", a.SlotLimit);
    r.Read("SizeLimit", a.SizeLimit);
    r.Read("SubAccountLimit", a.SubAccountLimit);
    r.Read("ResponseLimit", a.ResponseLimit);
    r.Read("ImageStoreLimit", a.ImageStoreLimit);
    r.Read("ImageSizeLimit", a.ImageSizeLimit);
    r.Read("DateCreated", a.DateCreated);
    r.Read("DateUpdated", a.DateUpdated);
    r.Read("DateClosed", a.DateClosed);
    r.Read("ExpirationDate", a.ExpirationDate);
    r.Read("SingleUse", a.SingleUse);
    r.Read("Divisible", a.Divisible);
    r.Read("Campaigns", a.Campaigns);
    r.Read("ApiAccess", a.ApiAccess);
    r.Read("Training", a.Training);
    r.Read("AccountType", a.AccountType);
    r.Read("ActiveSurveys", a.ActiveSurveys);
    r.Read("DataSize", a.DataSize);
    r.Read("ResponseCount", a.ResponseCount);
    return a;
}

ZqSurveyInfo SurveyInfoFrom(const SoapElement &e)
{
    ZqSurveyInfo s;
    FieldReader r(e);
    r.Read("SurveyId", s.SurveyId);
    r.Read("ParentSubAccountId", s.ParentSubAccountId);
    r.Read("FileName", s.FileName);
    r.Read("Active", s.Active);
    r.Read("DataSize", s.DataSize);
    r.Read("ResponseCount", s.ResponseCount);
    r.Read("DateCreated", s.DateCreated);
    r.Read("DateUpdated", s.DateUpdated);
    r.Read("DateClosed", s.DateClosed);
    r.Read("DateLastResponse", s.DateLastResponse);
    r.Read("DateLastGetResults", s.DateLastGetResults);
    r.Read("EditableSurveyId", s.EditableSurveyId);
    r.Read("ListId", s.ListId);
    r.Read("Title", s.Title);
    r.Read("SurveyUrl", s.SurveyUrl);
    r.Read("RequestCount", s.RequestCount);
    r.Read("ResponseRate", s.ResponseRate);
    return s;
}

ZqEditableSurvey EditableSurveyFrom(const SoapElement &e)
{
    ZqEditableSurvey s;
    FieldReader r(e);
    r.Read("EditableSurveyId", s.EditableSurveyId);
    r.Read("SurveyId", s.SurveyId);
    r.Read("ParentSubAccountId", s.ParentSubAccountId);
    r.Read("DateCreated", s.DateCreated);
    r.Read("DateUpdated", s.DateUpdated);
    return s;
}

ZqMailingList MailingListFrom(const SoapElement &e)
{
    ZqMailingList m;
    FieldReader r(e);
    r.Read("MailingListId", m.MailingListId);
    r.Read("ParentSAIdent", m.ParentSAIdent);
    r.Read("Name", m.Name);
    r.Read("RecipientCount", m.RecipientCount);
    return m;
}

ZqSubAccount SubAccountFrom(const SoapElement &e)
{
    ZqSubAccount s;
    FieldReader r(e);
    r.Read("SubAccountId", s.SubAccountId);
    r.Read("SAIdent", s.SAIdent);
    r.Read("ParentAccountId", s.ParentAccountId);
    r.Read("UserId", s.UserId);
    r.Read("Active", s.Active);
    r.Read("CanPublish", s.CanPublish);
    r.Read("SlotLimit", s.SlotLimit);
    r.Read("SizeLimit", s.SizeLimit);
    r.Read("ResponseLimit", s.ResponseLimit);
    r.Read("ImageStoreLimit", s.ImageStoreLimit);
    r.Read("ImageSizeLimit", s.ImageSizeLimit);
    r.Read("DateCreated", s.DateCreated);
    r.Read("DateUpdated", s.DateUpdated);
    r.Read("DateClosed", s.DateClosed);
    r.ReadList("SurveyInfoList", s.SurveyInfoList, SurveyInfoFrom);
    r.ReadList("EditableSurveyList", s.EditableSurveyList, EditableSurveyFrom);
    r.ReadList("MailingListList", s.MailingListList, MailingListFrom);
    r.Read("ActiveSurveys", s.ActiveSurveys);
    r.Read("InactiveSurveys", s.InactiveSurveys);
    r.Read("DataSize", s.DataSize);
    r.Read("ImageStoreSize", s.ImageStoreSize);
    r.Read("ResponseCount", s.ResponseCount);
    return s;
}

// The element that carries an operation's result: "<op>Result" by the usual naming, else the
// one child the response holds, else the response element itself.
const SoapElement &ResultElement(const SoapElement &response, const std::string &operation)
{
    if (const SoapElement *r = response.Child(operation + "Result"))
        return *r;
    if (response.Children.size() == 1)
        return response.Children.front();
    return response;
}

// No whitespace is trimmed here: the result text must be digits with an optional leading '-', and
// nothing else.
int IntResult(const SoapElement &response, const std::string &operation)
{
    const SoapElement &result = ResultElement(response, operation);
    int value = 0;
    const std::string &text = result.Text;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        Malformed(operation + " returned no number");
    return value;
}

std::string StringResult(const SoapElement &response, const std::string &operation)
{
    // An empty name means ParseSoapReply found no element in the body, so there is no result to
    // read.
    if (response.Name.empty())
        Malformed(operation + " returned nothing");
    return ResultElement(response, operation).Text;
}

// Three shapes are accepted in order: an "<op>Result" child, person properties directly inside the
// response (detected by PersonId), or a single child that itself has children. Anything else
// throws.
ZqPerson PersonResult(const SoapElement &response, const std::string &operation)
{
    if (const SoapElement *r = response.Child(operation + "Result"))
        return ZqPersonFromElement(*r);
    if (response.Child("PersonId") != nullptr) // properties straight inside the response
        return ZqPersonFromElement(response);
    if (response.Children.size() == 1 && !response.Children.front().Children.empty())
        return ZqPersonFromElement(response.Children.front());
    Malformed(operation + " returned no account");
}

// Each value becomes an "int" child, so {3, 7} gives an element holding two "int" children with
// texts "3" and "7".
SoapElement IntArray(const std::string &name, const std::vector<int> &values)
{
    SoapElement e;
    e.Name = name;
    for (int v : values)
        e.Children.push_back(SoapValue("int", std::to_string(v)));
    return e;
}

// The port type over a SOAP client.
class TavloSvcProxy : public TavloSvcSoap {
public:
    explicit TavloSvcProxy(std::unique_ptr<SoapClient> client) : m_client(std::move(client)) {}

    ZqPerson ZqAccountList() override
    {
        return PersonResult(m_client->Call("ZqAccountList", {}), "ZqAccountList");
    }
    int ZqPublishTavlo(const std::string &surveyXml, int subAccountIdent) override
    {
        return IntResult(m_client->Call("ZqPublishTavlo",
                                        {SoapValue("surveyXml", surveyXml),
                                         SoapValue("subAccountIdent",
                                                   std::to_string(subAccountIdent))}),
                         "ZqPublishTavlo");
    }
    void ZqDeleteTavlo(const std::vector<int> &tavloID) override
    {
        m_client->Call("ZqDeleteTavlo", {IntArray("tavloID", tavloID)});
    }
    ZqPerson ZqRegisterTavloUser(const std::string &emailAddress, const std::string &firstName,
                                 const std::string &lastName, const std::string &password,
                                 const std::string &passwordHint) override
    {
        return PersonResult(
            m_client->Call("ZqRegisterTavloUser",
                           {SoapValue("emailAddress", emailAddress),
                            SoapValue("firstName", firstName), SoapValue("lastName", lastName),
                            SoapValue("password", password),
                            SoapValue("passwordHint", passwordHint)}),
            "ZqRegisterTavloUser");
    }
    void ZqResendConfirmationEmail(const std::string &emailAddress) override
    {
        m_client->Call("ZqResendConfirmationEmail", {SoapValue("emailAddress", emailAddress)});
    }
    void ZqSendPasswordHint(const std::string &userId) override
    {
        m_client->Call("ZqSendPasswordHint", {SoapValue("userId", userId)});
    }
    std::string ZqDownloadTavlo(int tavloID) override
    {
        return StringResult(
            m_client->Call("ZqDownloadTavlo", {SoapValue("tavloID", std::to_string(tavloID))}),
            "ZqDownloadTavlo");
    }
    // The results come back through the reference parameters, read from the response element
    // itself and not through ResultElement. A missing result element throws; missing version or
    // address children leave those outputs empty.
    void ZqTavloUpdateCheck(const std::string &installedVerison, bool &ZqTavloUpdateCheckResult,
                            std::string &availableVersion, std::string &downloadUrl) override
    {
        const SoapElement response = m_client->Call(
            "ZqTavloUpdateCheck", {SoapValue("installedVerison", installedVerison)});
        if (response.Child("ZqTavloUpdateCheckResult") == nullptr)
            Malformed("ZqTavloUpdateCheck returned no result");
        bool available = false;
        FieldReader r(response);
        r.Read("ZqTavloUpdateCheckResult", available);
        ZqTavloUpdateCheckResult = available;
        availableVersion = response.ChildText("availableVersion");
        downloadUrl = response.ChildText("downloadUrl");
    }

private:
    std::unique_ptr<SoapClient> m_client;
};

} // namespace

// A missing or empty child keeps the ZqPerson default. Both lists are filled through ReadList, one
// entry per child element.
ZqPerson ZqPersonFromElement(const SoapElement &element)
{
    ZqPerson p;
    FieldReader r(element);
    r.Read("PersonId", p.PersonId);
    r.Read("Password", p.Password);
    r.Read("PasswordHint", p.PasswordHint);
    r.Read("DateCreated", p.DateCreated);
    r.Read("DateUpdated", p.DateUpdated);
    r.Read("FirstName", p.FirstName);
    r.Read("LastName", p.LastName);
    r.Read("EmailAddress", p.EmailAddress);
    r.Read("AuthToken", p.AuthToken);
    r.Read("TavloConfirmGuid", p.TavloConfirmGuid);
    r.Read("TavloQuestionLimit", p.TavloQuestionLimit);
    r.Read("TavloEmailConfirmed", p.TavloEmailConfirmed);
    r.Read("LoginFailedCount", p.LoginFailedCount);
    r.Read("LoginFailedDate", p.LoginFailedDate);
    r.ReadList("AccountList", p.AccountList, AccountFrom);
    r.ReadList("SubAccountList", p.SubAccountList, SubAccountFrom);
    return p;
}

// ---- the factory ------------------------------------------------------------------------------

ZqAuthHeader MakeTavloAuthHeader(const std::string &user, const std::string &password,
                                 const TavloSvcSettings &settings)
{
    // Each field falls back on its own: an empty user takes the stored e-mail, and an empty
    // password takes the stored password.
    return ZqAuthHeader{user.empty() ? settings.Account.Email : user,
                        password.empty() ? settings.Account.Password : password};
}

std::unique_ptr<TavloSvcSoap> CreateTavloSvcProxy(const std::string &user,
                                                  const std::string &password,
                                                  const TavloSvcSettings &settings)
{
    // ConnectTimeoutMs is left at the transport settings' default. The stall and total limits come
    // from the service settings.
    SoapTransportSettings transport;
    transport.Proxy = settings.Proxy.Server;
    transport.UserAgent = settings.Proxy.Agent;
    transport.Pump = settings.Pump;
    transport.Progress = settings.Progress;
    transport.StallTimeoutMs = settings.StallTimeoutMs;
    transport.TotalTimeoutMs = settings.TotalTimeoutMs;

    // The stored URL goes through ResolveTavloServiceUrl again here, so the environment variable
    // still overrides it at each proxy creation.
    auto client = std::make_unique<SoapClient>(
        TavloSvcEndpoint(ResolveTavloServiceUrl(settings.ServiceUrl)), kTavloSvcNamespace,
        CreateHttpSoapTransport(transport));

    const ZqAuthHeader auth = MakeTavloAuthHeader(user, password, settings);
    SoapElement header;
    header.Name = "ZqAuthHeader";
    header.Children = {SoapValue("User", auth.User), SoapValue("Password", auth.Password)};
    client->SetHeader(std::move(header));
    return std::make_unique<TavloSvcProxy>(std::move(client));
}

// ---- failure texts ----------------------------------------------------------------------------

std::string TavloSvcFailureText(TavloSvcCaller caller, TavloSvcFailure kind,
                                const std::string &message)
{
    // Only ServiceFault counts as a fault. Every other kind gets the text about needing a network
    // connection, with the message appended.
    const bool fault = kind == TavloSvcFailure::ServiceFault;
    switch (caller) {
    case TavloSvcCaller::Login:
        return (fault ? "Login failed. The following information was returned:\r\n\r\n"
                      : "A network connection is required to verify tavlo login "
                        "information.\r\n\r\n") +
               message;
    case TavloSvcCaller::SignUp:
        return (fault ? "Registration failed. The following information was returned:\r\n\r\n"
                      : "A network connection is required to register to use tavlo.\r\n\r\n") +
               message;
    case TavloSvcCaller::PasswordHint:
        return (fault ? "Request password Hint failed:\r\n\r\n"
                      : "A network connection is required to request a tavlo password "
                        "hint.\r\n\r\n") +
               message;
    case TavloSvcCaller::ConfirmationResend:
        return (fault ? "Request confirmation message failed:\r\n\r\n"
                      : "A network connection is required to request a tavlo confirmation "
                        "message.\r\n\r\n") +
               message;
    // For the list refresh, a secure-connection failure gets its own text. The plain network text
    // drops the message altogether.
    case TavloSvcCaller::ListRefresh:
        if (kind == TavloSvcFailure::SecureConnection)
            return "tavlo could not make a secure connection to its web service.\r\n\r\n" + message;
        return fault ? "Get Account List failed:\r\n\r\n" + message
                     : "A network connection is required to use all of tavlo's features.";
    case TavloSvcCaller::UpdateCheck:
        // The update check shows nothing, matching CheckForTavloUpdate, which hides its failures.
        return std::string();
    case TavloSvcCaller::Publish:
        return (fault ? "Publish tavlo failed:\r\n\r\n"
                      : "A network connection is required to publish a new TAVLO "
                        "Questionnaire.\r\n\r\n") +
               message;
    case TavloSvcCaller::Delete:
        return (fault ? "Server delete of form failed:\r\n\r\n"
                      : "A network connection is required to delete a tavlo Q & A.\r\n\r\n") +
               message;
    case TavloSvcCaller::Download:
        return (fault ? "Error downloading tavlo Q&A: "
                      : "A network connection is required to download a tavlo Q & "
                        "A.\r\n\r\n") +
               message;
    }
    // Reached only for a caller value outside the listed ones: the message is returned unchanged.
    return message;
}

TavloUpdateInfo CheckForTavloUpdate(const std::string &installedVersion,
                                    const TavloSvcSettings &settings)
{
    TavloUpdateInfo info;
    try {
        // Empty user and password make MakeTavloAuthHeader send the stored account.
        CreateTavloSvcProxy("", "", settings)
            ->ZqTavloUpdateCheck(installedVersion, info.Available, info.AvailableVersion,
                                 info.DownloadUrl);
    } catch (const std::exception &) {
        // The check is a courtesy: no failure of any kind may reach the user.
        return TavloUpdateInfo();
    }
    return info;
}

TavloSvcSettings MakeServiceSettings(const TMainSettings &s, SettingsStore &store)
{
    TavloSvcSettings svc;
    svc.Account = s.Account;
    svc.Proxy = s.Proxy;
    // The URL is resolved at load time from the environment or the stored setting, with a trailing
    // '/' guaranteed.
    svc.ServiceUrl = LoadTavloServiceUrl(store);
    return svc;
}
