#include "engine/service/data_module.h"

#include "tavlo_version.h"

#include <curl/curl.h>
#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

// The longest a GET may take however steadily the bytes come: the answers download of a
// questionnaire with a million answers (over a gigabyte) fits even on a slow line.
constexpr long kLongestGetMs = 4L * 60 * 60 * 1000;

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

int ClampToInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string ClassName(const std::exception &e)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && name ? name.get() : typeid(e).name();
}

std::int32_t ResultCodeFor(const HttpResponse &reply)
{
    switch (reply.outcome) {
    case TransferOutcome::Completed:
        return reply.Ok() ? TransferResult::Ok : TransferResult::DownloadFailure;
    case TransferOutcome::Cancelled:
        return TransferResult::Aborted;
    case TransferOutcome::TimedOut:
        return TransferResult::TimedOut;
    case TransferOutcome::TooLarge:
        return TransferResult::DownloadFailure;
    case TransferOutcome::Failed:
        break;
    }
    if (IsSecureConnectionFailure(reply.curlCode))
        return TransferResult::SecurityProblem;
    switch (static_cast<CURLcode>(reply.curlCode)) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return TransferResult::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransferResult::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return TransferResult::CannotConnect;
    default:
        return TransferResult::DownloadFailure;
    }
}

std::string ResultText(std::int32_t code)
{
    switch (code) {
    case TransferResult::InvalidUrl: return "The address is not valid.";
    case TransferResult::HostNotFound: return "The server could not be found.";
    case TransferResult::CannotConnect: return "Cannot connect to the server.";
    case TransferResult::TimedOut: return "The server did not answer in time.";
    case TransferResult::SecurityProblem: return "The secure connection could not be established.";
    case TransferResult::DownloadFailure: return "The download failed.";
    case TransferResult::Aborted: return "The download was cancelled.";
    default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "Error 0x%08X.", static_cast<unsigned>(code));
    return text;
}

}  // namespace

std::string DownloadErrorText(std::int32_t resultCode, long httpStatus, const std::string &detail)
{
    std::string text = ResultText(resultCode);
    if (!detail.empty())
        text += " (" + detail + ")";
    if (httpStatus == 0)
        return text + " No response from the server.";
    const std::string reason = HttpStatusText(httpStatus);
    return text + " HTTP status " + std::to_string(httpStatus) + (reason.empty() ? "" : " " + reason) + ".";
}

void WebServiceProgress::OnSendProgress(std::int64_t sent, std::int64_t total)
{
    if (!m_display || !m_display->IsShowing())
        return;
    m_display->SetMaximum(ClampToInt(total));
    m_display->SetPosition(ClampToInt(sent));
}

void WebServiceProgress::OnReceiveProgress(std::int64_t received, std::int64_t total)
{
    OnSendProgress(received, total);
}

void DownloadProgress::OnData(std::size_t length)
{
    try {
        IProgressDisplay *bar = m_lease.display;
        if (bar && length != 0) {
            const std::int64_t end = static_cast<std::int64_t>(bar->Position()) + static_cast<std::int64_t>(length);
            if (end > bar->Maximum())
                bar->SetMaximum(ClampToInt(static_cast<std::int64_t>(bar->Maximum()) + bar->Maximum() / 3));
            bar->SetPosition(ClampToInt(end));
        }
        if (++m_dataEvents % 5 == 0 && m_lease.pump)
            m_lease.pump();
    } catch (...) {
        // The display is only a view of the download; it must not end it.
    }
}

void DownloadProgress::OnReceiveProgress(std::int64_t received, std::int64_t total)
{
    try {
        IProgressDisplay *bar = m_lease.display;
        if (!bar || total == 0)
            return;
        if (total >= bar->Maximum() || bar->Maximum() < 0) {
            bar->SetPosition(ClampToInt(received));
            bar->SetMaximum(ClampToInt(total));
        }
    } catch (...) {
    }
}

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
    connection.proxy.host = m_settings.ProxyAddress;
    connection.proxy.user = m_settings.ProxyUserName;
    connection.proxy.password = m_settings.ProxyPassword;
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
    request.connection.totalTimeoutMs = kLongestGetMs;
    if (timeoutMs > 0) {
        request.connection.connectTimeoutMs = timeoutMs;
        request.connection.stallTimeoutMs = timeoutMs;
    }
    return request;
}

void TdmMain::Complete(const HttpResponse &reply)
{
    m_busy = false;
    m_resultCode = ResultCodeFor(reply);
    m_succeeded = m_resultCode == TransferResult::Ok;
    if (m_succeeded)
        m_response = reply.body;
    else if (reply.outcome == TransferOutcome::Cancelled)
        m_response = kCancelledText;
    else
        m_response = DownloadErrorText(m_resultCode, reply.status, reply.error);
}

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
        Login login{proxy ? request.connection.proxy.user : request.user,
                    proxy ? request.connection.proxy.password : request.password};
        const std::string where = proxy ? m_settings.ProxyAddress : server;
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
    if (m_busy)
        m_cancel = true;
    // A Stop button also ends the web-service call under way, which is no GET of this module.
    StopWebTransfers();
}

void TdmMain::ConnectSmtp(const TransferLease &lease)
{
    SmtpConnectionSettings smtp;
    smtp.host = m_settings.SmtpServer;
    smtp.port = m_settings.SmtpPort;
    smtp.authenticate = m_settings.SmtpAuthRequired;
    smtp.user = m_settings.SmtpAccountName;
    smtp.password = m_settings.SmtpPassword;
    smtp.security = m_settings.SmtpSslMode == 1   ? SmtpSecurity::StartTls
                    : m_settings.SmtpSslMode == 2 ? SmtpSecurity::ImplicitTls
                                                  : SmtpSecurity::None;
    smtp.connection.caFile = m_settings.SmtpCaFile.empty() ? m_settings.CaFile : m_settings.SmtpCaFile;
    const TransferHooks hooks{lease.pump, nullptr, nullptr};
    smtpMain.Connect(smtp, hooks);

    msgInvite.Clear();
    msgInvite.From = {m_settings.SmtpFullName, m_settings.SmtpEmailAddress};
    msgInvite.MailAgent = m_settings.ApplicationTitle;
}

std::vector<SmtpRefusal> TdmMain::SendInvite(const TransferLease &lease)
{
    const TransferHooks hooks{lease.pump, nullptr, nullptr};
    return smtpMain.Send(msgInvite.From.address, msgInvite.EnvelopeRecipients(), msgInvite.Build(), hooks);
}

void TdmMain::DisconnectSmtp()
{
    smtpMain.Disconnect();
}
