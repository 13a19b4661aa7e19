#include "platform/transfer.h"

#include "platform/curl_runner.h"
#include "foundation/text_utils.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPumpInterval = std::chrono::milliseconds(100);

struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Process-wide: how often a Stop button asked the web transfers under way to end, and whether
// the program is ending. Signals and Stop buttons reach the transfers deep inside the window
// thread's stack through these, whoever started them.
std::atomic<std::uint64_t> g_stopCount{0};
std::atomic<bool> g_aborted{false};

bool CancelRequested(const CurlRunState &state)
{
    const TransferHooks &hooks = *state.hooks;
    return (hooks.cancel && hooks.cancel->load()) || g_aborted.load() ||
           (state.obeysStop && g_stopCount.load() != state.stopCount);
}

// "16 MB", "64 KB" or "100 bytes": a bound as the user reads it.
std::string SizeText(std::size_t bytes)
{
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0)
        return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

// "5 minutes", "60 seconds" or "300 ms".
std::string DurationText(long ms)
{
    if (ms >= 60000 && ms % 60000 == 0)
        return std::to_string(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
    if (ms >= 1000 && ms % 1000 == 0)
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " ms";
}

int ProgressCallback(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto *state = static_cast<CurlRunState *>(user);
    try {
        if (dlnow != state->lastDown) {
            state->lastDown = dlnow;
            ++state->activity;
            if (state->hooks->observer)
                state->hooks->observer->OnReceiveProgress(dlnow, dltotal);
        }
        if (ulnow != state->lastUp) {
            state->lastUp = ulnow;
            ++state->activity;
            if (state->hooks->observer && ultotal > 0)
                state->hooks->observer->OnSendProgress(ulnow, ultotal);
        }
    } catch (...) {
        // A progress display must never break the transfer it shows.
    }
    return CancelRequested(*state) ? 1 : 0;
}

// The connection (TCP, TLS and any protocol greeting) is up once libcurl reports a
// pre-transfer time; before that the connect time-out is in charge, not the stall watch.
bool ConnectionEstablished(CURL *easy)
{
    curl_off_t pretransfer = 0;
    return curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0;
}

// Removes the easy handle from the multi on every way out, exceptions included.
class MultiMembership {
public:
    MultiMembership(CURLM *multi, CURL *easy) : m_multi(multi), m_easy(easy)
    {
        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
            throw std::runtime_error("Could not start the transfer.");
    }
    ~MultiMembership() { curl_multi_remove_handle(m_multi, m_easy); }
    MultiMembership(const MultiMembership &) = delete;
    MultiMembership &operator=(const MultiMembership &) = delete;

private:
    CURLM *m_multi;
    CURL *m_easy;
};

// The finished transfer's code, once libcurl reports it done.
bool TakeDoneMessage(CURLM *multi, CURL *easy, CURLcode &code)
{
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            code = msg->data.result;
            return true;
        }
    }
    return false;
}

// Where the bytes of a response go: the response's body, or the request's sink for a 2xx body.
// Only so much is kept: a 2xx body up to the request's bound, an error page up to
// kMaxErrorPageBytes; either way the transfer ends as soon as a bound is reached.
struct BodyTarget {
    std::string *body = nullptr;
    CurlRunState *state = nullptr;
    const HttpRequest *request = nullptr;
    CURL *easy = nullptr;
    bool sinkStopped = false;
    bool tooLarge = false;       // a 2xx body ran past maxBodyBytes
    bool errorPageCut = false;   // an error page ran past kMaxErrorPageBytes
};

// Keeps what fits of an error page; false once it is full.
bool KeepErrorPage(BodyTarget &target, const char *data, size_t length)
{
    const size_t room = kMaxErrorPageBytes - std::min(kMaxErrorPageBytes, target.body->size());
    target.body->append(data, std::min(room, length));
    target.errorPageCut = length > room;
    return !target.errorPageCut;
}

// Takes one piece of a 2xx body; false when it must not be taken.
bool TakeSuccessBody(BodyTarget &target, const char *data, size_t length)
{
    if (target.request->bodySink) {
        target.sinkStopped = !target.request->bodySink(data, length);
        return !target.sinkStopped;
    }
    if (length > target.request->maxBodyBytes - std::min(target.request->maxBodyBytes, target.body->size())) {
        target.tooLarge = true;
        return false;
    }
    target.body->append(data, length);
    return true;
}

size_t WriteToString(char *data, size_t size, size_t count, void *user)
{
    auto *target = static_cast<BodyTarget *>(user);
    const size_t length = size * count;
    try {
        long status = 0;
        curl_easy_getinfo(target->easy, CURLINFO_RESPONSE_CODE, &status);
        const bool taken = status >= 200 && status < 300 ? TakeSuccessBody(*target, data, length)
                                                         : KeepErrorPage(*target, data, length);
        if (!taken)
            return 0;  // makes libcurl stop with a write error
        ++target->state->activity;
        if (length > 0 && target->state->hooks->observer)
            target->state->hooks->observer->OnData(length);
    } catch (...) {
        target->state->callbackFailed = true;
        return 0;
    }
    return length;
}

void ApplyProxy(CURL *easy, const ProxySettings &proxy)
{
    // Without a proxy of its own the desktop's applies: libcurl reads http_proxy, https_proxy
    // and no_proxy from the environment itself, as the user's browser and tools do.
    if (!proxy.host.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.host.c_str());
        // The proxy the user entered goes for every host; no_proxy belongs to the desktop's.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        if (proxy.port > 0)
            curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    }
    // A log-in is for whichever proxy the request goes through, the environment's too.
    if (!proxy.user.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
}

TransferOutcome OutcomeOf(const CurlRunResult &run, const BodyTarget &target)
{
    if (target.tooLarge)
        return TransferOutcome::TooLarge;
    if (target.errorPageCut && !run.cancelled && !run.stalled)
        return TransferOutcome::Completed;  // the status is the server's verdict; the page is cut
    if (run.cancelled)
        return TransferOutcome::Cancelled;
    if (run.stalled || run.code == CURLE_OPERATION_TIMEDOUT)
        return TransferOutcome::TimedOut;
    return run.code == CURLE_OK ? TransferOutcome::Completed : TransferOutcome::Failed;
}

}  // namespace

void EnsureCurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string TrustedCaFile(const ConnectionSettings &settings)
{
    if (!settings.caFile.empty())
        return settings.caFile;
    // OpenSSL's own programs honour these; libcurl does not read them by itself.
    const char *file = std::getenv("SSL_CERT_FILE");
    return file ? file : "";
}

namespace {

bool Mentions(const std::string &text, const char *what)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(what) != std::string::npos;
}

}  // namespace

void StopWebTransfers()
{
    ++g_stopCount;
}

void SetTransfersAborted(bool aborted)
{
    g_aborted = aborted;
}

bool IsSecureConnectionFailure(int curlCode)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

TransferFailure ClassifyTransferFailure(int curlCode)
{
    if (curlCode == CURLE_OK)
        return TransferFailure::None;
    if (IsSecureConnectionFailure(curlCode))
        return TransferFailure::SecureConnection;
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return TransferFailure::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransferFailure::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return TransferFailure::CannotConnect;
    default:
        return TransferFailure::Other;
    }
}

namespace {

// What the certificate check found wrong with a server's certificate.
enum class CertificateProblem { NotYetValid, Expired, OtherName, UntrustedIssuer, Revoked, Other };

// OpenSSL reports why a certificate failed its check as a number, which stays the same across its
// versions and languages; the text in libcurl's message is the fallback, for the checks libcurl
// makes itself (the server's name) and for other TLS libraries.
CertificateProblem certificateProblem(long verifyResult, const std::string &detail)
{
    const curl_version_info_data *curl = curl_version_info(CURLVERSION_NOW);
    const bool openssl = curl && curl->ssl_version && std::string_view(curl->ssl_version).starts_with("OpenSSL");
    if (openssl) {
        switch (verifyResult) {
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
            return CertificateProblem::NotYetValid;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return CertificateProblem::Expired;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return CertificateProblem::OtherName;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return CertificateProblem::UntrustedIssuer;
        case X509_V_ERR_CERT_REVOKED:
            return CertificateProblem::Revoked;
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED:
            break; // no verdict of the library's: a check of libcurl's own, or none made
        default:
            return CertificateProblem::Other;
        }
    }
    if (Mentions(detail, "subject name") || Mentions(detail, "host name") || Mentions(detail, "hostname") ||
        Mentions(detail, "ip address mismatch"))
        return CertificateProblem::OtherName;
    if (Mentions(detail, "not yet valid"))
        return CertificateProblem::NotYetValid;
    if (Mentions(detail, "expired"))
        return CertificateProblem::Expired;
    if (Mentions(detail, "revoked"))
        return CertificateProblem::Revoked;
    return CertificateProblem::UntrustedIssuer;
}

std::string describeCertificateProblem(CertificateProblem problem, const std::string &why, bool mailServer)
{
    switch (problem) {
    case CertificateProblem::NotYetValid:
        return "The server's certificate is not valid yet: its validity begins later. If this computer's date and "
               "time are wrong, correct them; otherwise the server may be misconfigured." + why;
    case CertificateProblem::Expired:
        return "The server's certificate has expired." + why;
    case CertificateProblem::OtherName:
        return "The server's certificate is made out for another name than the server address in the "
               "settings." + why;
    case CertificateProblem::Revoked:
        return "The server's certificate has been revoked by the authority that issued it, so the connection "
               "was not used." + why;
    case CertificateProblem::Other:
        return "The server's certificate did not pass the check, so the connection was not used." + why;
    case CertificateProblem::UntrustedIssuer:
        break;
    }
    if (mailServer)
        return "The server's certificate is not from a trusted certificate authority. If the server uses "
               "a certificate of your own or your organisation's, choose that authority's CA file in the "
               "SMTP settings." + why;
    return "The server's certificate is not from a trusted certificate authority, so the connection was "
           "not used: the server may be misconfigured, or something between this computer and the "
           "server may be intercepting the connection." + why;
}

}  // namespace

std::string DescribeTlsFailure(CURLcode code, const std::string &detail, bool mailServer, long verifyResult)
{
    const std::string why = " (" + detail + ")";
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
        return describeCertificateProblem(certificateProblem(verifyResult, detail), why, mailServer);
    case CURLE_SSL_CACERT_BADFILE:
        return "The CA file could not be read; check the file chosen in the settings." + why;
    case CURLE_USE_SSL_FAILED:
        return "The server does not offer an encrypted connection (STARTTLS)." + why;
    case CURLE_SSL_CONNECT_ERROR:
        if (Mentions(detail, "wrong version number") || Mentions(detail, "packet length too long"))
            return "The server did not answer in TLS. It may expect a plain greeting first (choose STARTTLS) "
                   "or a different port." + why;
        if (Mentions(detail, "unsupported protocol") || Mentions(detail, "protocol version") ||
            Mentions(detail, "no protocols available"))
            return "The server offers only an old TLS version (1.0 or 1.1), which is no longer safe; a "
                   "secure connection needs TLS 1.2 or later. Ask the server's administrator to enable it." +
                   why;
        if (Mentions(detail, "ssl_error_syscall") || Mentions(detail, "connection reset") ||
            Mentions(detail, "unexpected eof"))
            return "The server closed the connection while the secure connection was being set up. It may "
                   "offer only an old TLS version (1.0 or 1.1), which is no longer safe (a secure connection "
                   "needs TLS 1.2 or later), or no TLS on this port." + why;
        return "The secure connection could not be set up." + why;
    default:
        return detail;
    }
}

void ApplyConnectionSettings(CURL *easy, const ConnectionSettings &settings, CurlRunState &state)
{
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A chosen file adds its authorities; the system's folder of trusted ones stays in use.
    const std::string caFile = TrustedCaFile(settings);
    if (!caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    if (const char *folder = std::getenv("SSL_CERT_DIR"); folder && *folder)
        curl_easy_setopt(easy, CURLOPT_CAPATH, folder);
    if (settings.connectTimeoutMs > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    if (!settings.userAgent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
}

namespace {

// Ends a run whose limits are spent: nothing moved for the stall time-out (once connected), or
// the whole run took longer than the overall bound. Fills result's flag and text.
class RunLimits {
public:
    RunLimits(const ConnectionSettings &limits, const CurlRunState &state)
        : m_limits(limits), m_start(Clock::now()), m_lastActivityAt(m_start), m_seenActivity(state.activity)
    {
    }

    bool Spent(CURL *easy, const CurlRunState &state, CurlRunResult &result)
    {
        const auto now = Clock::now();
        if (!m_connected && ConnectionEstablished(easy)) {
            m_connected = true;
            m_lastActivityAt = now;
        }
        if (state.activity != m_seenActivity) {
            m_seenActivity = state.activity;
            m_lastActivityAt = now;
        }
        const long stall = m_limits.stallTimeoutMs;
        const long total = m_limits.totalTimeoutMs;
        if (m_connected && stall > 0 && now - m_lastActivityAt >= std::chrono::milliseconds(stall))
            result.error = "The server sent nothing for " + DurationText(stall) + ", so the transfer was given up.";
        else if (total > 0 && now - m_start >= std::chrono::milliseconds(total))
            result.error = "The transfer was given up after " + DurationText(total) +
                           ", longer than any real one takes; the server may be sending very slowly on purpose.";
        else
            return false;
        result.stalled = true;
        return true;
    }

private:
    const ConnectionSettings &m_limits;
    Clock::time_point m_start;
    Clock::time_point m_lastActivityAt;
    std::uint64_t m_seenActivity;
    bool m_connected = false;
};

}  // namespace

CurlRunResult RunCurl(CURLM *multi, CURL *easy, CurlRunState &state, const ConnectionSettings &limits)
{
    const TransferHooks &hooks = *state.hooks;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);

    CurlRunResult result;
    state.stopCount = g_stopCount.load();
    MultiMembership membership(multi, easy);
    RunLimits spent(limits, state);
    auto lastPump = Clock::now();

    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        if (TakeDoneMessage(multi, easy, result.code))
            break;
        if (CancelRequested(state)) {
            result.cancelled = true;
            break;
        }
        int ready = 0;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(kPumpInterval.count()), &ready);
        if (spent.Spent(easy, state, result))
            break;
        const auto now = Clock::now();
        if (hooks.pump && now - lastPump >= kPumpInterval) {
            lastPump = now;
            hooks.pump();
        }
    }

    if (result.cancelled || (result.code == CURLE_ABORTED_BY_CALLBACK && CancelRequested(state))) {
        result.cancelled = true;
        result.stalled = false;
        result.error = "Cancelled by user";
    } else if (!result.stalled && result.code != CURLE_OK) {
        long verifyResult = X509_V_OK;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        result.error = DescribeTlsFailure(result.code, errorBuffer[0] ? errorBuffer : curl_easy_strerror(result.code),
                                          state.mailServer, verifyResult);
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
    return result;
}

namespace {

bool isHttpsAddress(const std::string &url)
{
    return url.size() >= 8 && Mentions(url.substr(0, 8), "https://");
}

// The text of a refused redirect, naming the kind of address and the host it pointed to (never
// the whole address, which may carry a log-in). A request is sent on only to a web address, and
// from an encrypted one only to another encrypted one.
std::string refusedRedirectText(CURL *easy, const std::string &error)
{
    // The refused redirect's own answer is the last one received (the redirect count already
    // includes the refused one). Its Location is where it pointed.
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    curl_header *location = nullptr;
    for (long request = redirects; request >= 0 && !location; --request)
        if (curl_easy_header(easy, "Location", 0, CURLH_HEADER, static_cast<int>(request), &location) != CURLHE_OK)
            location = nullptr;
    if (!location || !location->value)
        return error;
    std::string scheme, where;
    if (CURLU *url = curl_url()) {
        if (curl_url_set(url, CURLUPART_URL, location->value, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            char *part = nullptr;
            if (curl_url_get(url, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part)
                scheme = part;
            curl_free(part);
            part = nullptr;
            if (curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK && part)
                where = part;
            curl_free(part);
        }
        curl_url_cleanup(url);
    }
    if (scheme.empty())
        return error;
    for (char &c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "http")
        return "The server sent the request on to an address without encryption (http://" + CutForMessage(where) +
               "), which was not followed: what travels there could be read on the way.";
    return "The server sent the request on to an address that is not a web address (" +
           CutForMessage(scheme + "://" + where) + "), which was not followed.";
}

}  // namespace

HttpResponse PerformHttp(const HttpRequest &request, const TransferHooks &hooks)
{
    const bool post = request.method == "POST";
    if (!post && request.method != "GET")
        throw std::invalid_argument("Unsupported HTTP method: " + request.method);
    EnsureCurlGlobalInit();

    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!multi || !easy)
        throw std::runtime_error("Could not set up the network transfer.");

    HttpResponse response;
    CurlRunState state;
    state.hooks = &hooks;
    state.obeysStop = true;
    CURL *h = easy.get();
    BodyTarget sink{&response.body, &state, &request, h};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    ApplyConnectionSettings(h, request.connection, state);
    ApplyProxy(h, request.connection.proxy);
    if (!request.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, request.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteToString);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const std::string &line : request.headers)
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    if (post) {
        // Servers that do not answer "100 Continue" would cost every call a second's wait.
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        // An encrypted address stays encrypted: a redirect to plain http would send the request
        // (and what comes back) in the clear.
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, isHttpsAddress(request.url) ? "https" : "http,https");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CurlRunResult run = RunCurl(multi.get(), h, state, request.connection);
    if (run.code == CURLE_UNSUPPORTED_PROTOCOL && !post)
        run.error = refusedRedirectText(h, run.error);
    response.curlCode = static_cast<int>(run.code);
    response.outcome = OutcomeOf(run, sink);
    if (response.outcome == TransferOutcome::TooLarge) {
        response.body.clear();  // a part of it is of no use to anyone
        response.error = "The server's reply is larger than " + SizeText(request.maxBodyBytes) +
                         ", more than any real reply; the rest of it was not read.";
    } else if (response.outcome == TransferOutcome::Completed)
        response.error.clear();
    else if (sink.sinkStopped && response.outcome == TransferOutcome::Failed)
        response.error = "Stopped by the receiver.";
    else if (state.callbackFailed && response.outcome == TransferOutcome::Failed)
        response.error = "Out of memory while receiving the response";
    else
        response.error = run.error;

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    char *contentType = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response.contentType = contentType;
    return response;
}

std::string HttpStatusText(long status)
{
    static const std::map<long, std::string> texts = {
        {100, "Continue"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"},
        {206, "Partial Content"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
        {410, "Gone"}, {413, "Payload Too Large"}, {429, "Too Many Requests"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"},
    };
    const auto it = texts.find(status);
    return it == texts.end() ? std::string() : it->second;
}
