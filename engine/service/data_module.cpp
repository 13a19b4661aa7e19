/*
 * Runs HTTP GETs for the application, one at a time per module, with a progress bar, cancelling
 * and log-in prompts. HttpGet builds the request from the module's settings (proxy, user agent, CA
 * file, timeouts) and hands it to PerformWithLogin. PerformWithLogin reuses log-ins remembered per
 * server and for the proxy, and on a 401 or 407 asks the prompt and tries again. Complete then
 * turns the reply into the success flag, result code and response text. While a transfer runs,
 * m_busy turns away a second GET, and CancelTransfer sets the flag the transfer's hooks read.
 */
#include "engine/service/data_module.h"

#include "engine/settings/main_settings.h"
#include "platform/settings.h"
#include "tavlo_version.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

const char kBusyText[] = "Currently transfering data. Can't Continue.";
const char kCancelledText[] = "Cancelled by user...";
const char kNoServerLoginText[] =
    "The server asked for a user name and password, and none was given. The download was cancelled.";
const char kNoProxyLoginText[] =
    "The proxy server asked for a user name and password, and none was given. The download was cancelled.";

// "scheme://host[:port]" of a URL: whom a log-in belongs to.
std::string ServerOf(const std::string &url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const size_t end = url.find_first_of("/?#", scheme + 3);
    std::string server = url.substr(0, end);
    const size_t at = server.find('@', scheme + 3);
    if (at != std::string::npos)
        server.erase(scheme + 3, at + 1 - (scheme + 3));
    for (char &c : server)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return server;
}

// The proxy a request to `url` goes through, as the log-in prompt names it: the one entered, else
// the environment's for the URL's scheme (the variables libcurl reads), without a log-in in it.
std::string ProxyOf(const std::string &entered, const std::string &url)
{
    if (!entered.empty())
        return entered;
    const bool https = url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0;
    // For an http URL only the lowercase http_proxy is tried before the all_proxy pair; the blank
    // slot is skipped by the check below.
    for (const char *name : {https ? "https_proxy" : "http_proxy", https ? "HTTPS_PROXY" : "", "all_proxy",
                             "ALL_PROXY"}) {
        const char *value = *name ? std::getenv(name) : nullptr;
        if (value && *value)
            return ServerOf(value);
    }
    return {};
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string ClassName(const std::exception &e)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so std::free releases it; on failure the
    // mangled name is returned instead.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && name ? name.get() : typeid(e).name();
}

}  // namespace

// The default agent is "tavlo/" plus the version; SetUserAgentString replaces it with a configured
// one at each GET.
TdmMain::TdmMain(DataModuleSettings settings)
    : m_settings(std::move(settings)), m_userAgent(std::string("tavlo/") + TAVLO_VERSION_STRING)
{
}

TdmMain::~TdmMain() = default;

void TdmMain::SetUserAgentString()
{
    if (!m_settings.UserAgent.empty())
        m_userAgent = m_settings.UserAgent;
}

ConnectionSettings TdmMain::Connection() const
{
    ConnectionSettings connection;
    connection.proxy = m_settings.Proxy;
    connection.userAgent = m_userAgent;
    connection.caFile = m_settings.CaFile;
    return connection;
}

HttpRequest TdmMain::BuildGetRequest(const std::string &url, int timeoutMs) const
{
    HttpRequest request;
    request.url = url;
    request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    request.connection = Connection();
    // The overall limit always comes from the settings; a timeoutMs of zero or less leaves the
    // connect and stall limits at their defaults.
    request.connection.totalTimeoutMs = m_settings.LongestGetMs;
    if (timeoutMs > 0) {
        request.connection.connectTimeoutMs = timeoutMs;
        request.connection.stallTimeoutMs = timeoutMs;
    }
    return request;
}

// Clears m_busy. On failure the response holds the cancel text or error text built from the result
// code, HTTP status and transport error.
void TdmMain::Complete(const HttpResponse &reply)
{
    m_busy = false;
    m_resultCode = TransferResultFor(reply);
    m_succeeded = m_resultCode == TransferResult::Ok;
    if (m_succeeded)
        m_response = reply.body;
    else if (reply.outcome == TransferOutcome::Cancelled)
        m_response = kCancelledText;
    else
        m_response = DownloadErrorText(m_resultCode, reply.status, reply.error);
}

// Remembered log-ins are filled in first. The loop repeats for as long as the reply is a completed
// 401 or 407 and the prompt supplies a log-in, which is then remembered. It ends on any other
// reply or when there is no prompt or it declines.
HttpResponse TdmMain::PerformWithLogin(HttpRequest &request, const TransferHooks &hooks, bool &refused)
{
    refused = false;
    const std::string server = ServerOf(request.url);
    if (const auto known = m_serverLogins.find(server); known != m_serverLogins.end()) {
        request.user = known->second.User;
        request.password = known->second.Password;
    }
    if (m_proxyLogin) {
        request.connection.proxy.user = m_proxyLogin->User;
        request.connection.proxy.password = m_proxyLogin->Password;
    }
    for (;;) {
        HttpResponse reply = PerformHttp(request, hooks);
        const bool proxy = reply.status == 407;
        if (reply.outcome != TransferOutcome::Completed || (reply.status != 401 && !proxy))
            return reply;
        // The prompt starts from the credentials just rejected, so the user sees what was tried.
        Login login{proxy ? request.connection.proxy.user : request.user,
                    proxy ? request.connection.proxy.password : request.password};
        // The proxy is named as entered or, failing that, from the environment, so the prompt
        // shows whom the log-in is for.
        const std::string where = proxy ? ProxyOf(m_settings.Proxy.host, request.url) : server;
        if (!m_prompt || !m_prompt(proxy, where, login.User, login.Password)) {
            refused = true;
            reply.error = proxy ? kNoProxyLoginText : kNoServerLoginText;
            return reply;
        }
        if (proxy) {
            request.connection.proxy.user = login.User;
            request.connection.proxy.password = login.Password;
            m_proxyLogin = login;
        } else {
            request.user = login.User;
            request.password = login.Password;
            m_serverLogins[server] = login;
        }
    }
}

bool TdmMain::HttpGet(const std::string &url, int timeoutMs, std::string &response, std::int32_t &resultCode,
                      const TransferLease &lease)
{
    return HttpGet(url, timeoutMs, response, resultCode, lease, TBodySink());
}

bool TdmMain::HttpGet(const std::string &url, int timeoutMs, std::string &response, std::int32_t &resultCode,
                      const TransferLease &lease, const TBodySink &sink)
{
    bool started = false;
    try {
        SetUserAgentString();
        // Checked before any state is touched, so the running transfer's response and flags stay
        // intact.
        if (m_busy) {
            response = kBusyText;
            return false;
        }
        m_response.clear();
        m_succeeded = false;
        m_cancel = false;
        IProgressDisplay *bar = lease.display;
        if (bar) {
            bar->SetSecureIconVisible(Upper(url).find("HTTPS://") != std::string::npos);
            bar->SetPosition(0);
        }
        m_busy = true;
        started = true;
        DownloadProgress progress(lease);
        const TransferHooks hooks{lease.pump, &m_cancel, &progress};
        try {
            HttpRequest request = BuildGetRequest(url, timeoutMs);
            request.bodySink = sink;
            bool refused = false;
            const HttpResponse reply = PerformWithLogin(request, hooks, refused);
            Complete(reply);
            // Complete has already built text from the 401 or 407 reply; a refused log-in replaces
            // it with the no-log-in message.
            if (refused)
                m_response = reply.error;
        } catch (const std::exception &e) {
            m_busy = false;
            m_succeeded = false;
            m_response = std::string("An Error Occured: ") + e.what();
        }
        if (bar) {
            bar->SetPosition(bar->Maximum());
            bar->SetSecureIconVisible(false);
        }
        response = m_response;
        resultCode = m_resultCode;
        return m_succeeded;
    } catch (const std::exception &e) {
        if (started)
            m_busy = false;
        throw EIEDownloadException("[" + ClassName(e) + "] " + e.what());
    }
}

void TdmMain::CancelTransfer()
{
    // Set only while a GET runs; each new HttpGet clears it anyway.
    if (m_busy)
        m_cancel = true;
    // A Stop button also ends the web-service call under way, which is no GET of this module.
    StopWebTransfers();
}

DataModuleSettings MakeDataModuleSettings(const TMainSettings &s, const SettingsStore &store,
                                          const std::string &registryKey)
{
    DataModuleSettings dm;
    // An empty registryKey falls back to kTransferSettingsKey.
    dm.UserAgent = store.ReadString(registryKey.empty() ? kTransferSettingsKey : registryKey, kUserAgentValue);
    dm.Proxy = s.Proxy.Server;
    return dm;
}
