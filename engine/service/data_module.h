#pragma once
// The data module: the program's shared network pieces without any window. It runs the
// answers download (a blocking HTTP GET that keeps the windows alive), moves the progress bar a
// window lends it for one call, and sets up the SMTP connection and the one outgoing message the
// mail senders fill and send.

#include "engine/mail/mime_message.h"
#include "foundation/exceptions.h"
#include "platform/smtp_client.h"
#include "platform/transfer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

// An unexpected failure inside HttpGet: "[" + class name + "] " + message.
class EIEDownloadException : public Exception {
public:
    using Exception::Exception;
};

// A window's progress bar and secure-connection (lock) icon, lent for one transfer call.
class IProgressDisplay {
public:
    virtual ~IProgressDisplay() = default;
    virtual int Position() const = 0;
    virtual void SetPosition(int position) = 0;
    virtual int Maximum() const = 0;
    virtual void SetMaximum(int maximum) = 0;
    // The bar is enabled and visible; web-service progress moves only such a bar.
    virtual bool IsShowing() const = 0;
    virtual void SetSecureIconVisible(bool visible) = 0;
};

// What a window lends one transfer: where to draw and how to keep itself alive.
struct TransferLease {
    IProgressDisplay *display = nullptr;  // may be null
    std::function<void()> pump;           // processes pending window events; may be empty
};

// The settings the data module works from, copied from the main window's fields.
struct DataModuleSettings {
    std::string UserAgent;      // "UserAgent" of the settings key; empty keeps the default agent
    std::string ProxyAddress;   // "Proxy Address"; empty: direct connection
    std::string ProxyUserName;  // "Proxy User Name"
    std::string ProxyPassword;  // "Proxy Password"
    std::string SmtpServer;     // "SMTP Server Address"
    int SmtpPort = 25;          // "SMTP Port"
    int SmtpSslMode = 0;        // "SMTP SSL Mode": 0 none, 1 STARTTLS, 2 TLS from the first byte
    bool SmtpAuthRequired = false;  // "SMTP Authentication Required"
    std::string SmtpAccountName;    // "SMTP Account Name"
    std::string SmtpPassword;       // "SMTP Password"
    std::string SmtpEmailAddress;   // "SMTP E-mail Address": the sender
    std::string SmtpFullName;       // "SMTP Full Name": the sender's name
    std::string ApplicationTitle = "tavlo";  // the outgoing mail's agent name
    std::string CaFile;         // PEM bundle trusted besides the system's; empty: SSL_CERT_FILE or the system's
    std::string SmtpCaFile;     // "SMTP CA File": the same for the SMTP server; empty: CaFile
};

// HRESULT-style result codes HttpGet gives back.
namespace TransferResult {
constexpr std::int32_t Ok = 0;
constexpr std::int32_t Aborted = static_cast<std::int32_t>(0x80004004u);        // the user cancelled
constexpr std::int32_t InvalidUrl = static_cast<std::int32_t>(0x800C0002u);
constexpr std::int32_t CannotConnect = static_cast<std::int32_t>(0x800C0004u);
constexpr std::int32_t HostNotFound = static_cast<std::int32_t>(0x800C0005u);
constexpr std::int32_t DownloadFailure = static_cast<std::int32_t>(0x800C0008u);  // also 4xx/5xx
constexpr std::int32_t TimedOut = static_cast<std::int32_t>(0x800C000Bu);
constexpr std::int32_t SecurityProblem = static_cast<std::int32_t>(0x800C000Eu);  // TLS
}  // namespace TransferResult

// Moves a lent progress bar for a web-service call: maximum := total, position := bytes moved,
// only while the bar is showing. Hand one to PerformHttp as its observer.
class WebServiceProgress : public TransferObserver {
public:
    explicit WebServiceProgress(IProgressDisplay *display) : m_display(display) {}
    void OnSendProgress(std::int64_t sent, std::int64_t total) override;
    void OnReceiveProgress(std::int64_t received, std::int64_t total) override;

private:
    IProgressDisplay *m_display;
};

// The answers download's progress rules on a lent bar: each data block moves the position on,
// growing the maximum once by a third when the block runs past it; a size announcement at least
// as large as the maximum resets both; every fifth block pumps the window events.
class DownloadProgress : public TransferObserver {
public:
    explicit DownloadProgress(const TransferLease &lease) : m_lease(lease) {}
    void OnData(std::size_t length) override;
    void OnReceiveProgress(std::int64_t received, std::int64_t total) override;
    int DataEvents() const { return m_dataEvents; }

private:
    const TransferLease &m_lease;
    int m_dataEvents = 0;
};

// Asks the user for a log-in the server (Proxy false) or the proxy (Proxy true) named by Where
// wants; User and Password come in with what was tried last. False when the user cancelled.
using TCredentialPrompt =
    std::function<bool(bool Proxy, const std::string &Where, std::string &User, std::string &Password)>;

// Receives the body of a successful GET piece by piece; false stops the transfer.
using TBodySink = std::function<bool(const char *data, std::size_t length)>;

class TdmMain {
public:
    explicit TdmMain(DataModuleSettings settings = {});
    ~TdmMain();
    TdmMain(const TdmMain &) = delete;
    TdmMain &operator=(const TdmMain &) = delete;

    void SetSettings(const DataModuleSettings &settings) { m_settings = settings; }
    const DataModuleSettings &Settings() const { return m_settings; }

    // Fetches a URL and waits for it, pumping the lease's events every 100 ms. Returns true with
    // the exact body on a 2xx answer; false with an error text otherwise. timeoutMs limits the
    // connection set-up and any stretch without data (0: the defaults); the whole GET may take four
    // hours, and a body held whole at most kDefaultMaxBodyBytes. While another GET runs
    // it fails at once with the busy text and leaves that one alone (resultCode untouched). The
    // lease is used during this call only. Throws EIEDownloadException on unexpected failures.
    // A server or proxy that asks for a log-in (401, 407) gets the one given earlier in this
    // session for it, else the prompt's; a cancelled prompt ends the GET with a message saying so.
    bool HttpGet(const std::string &url, int timeoutMs, std::string &response, std::int32_t &resultCode,
                 const TransferLease &lease = {});
    // The same with the body of a successful answer handed to Sink as it arrives, never held
    // whole; response is then empty on success. A sink that returns false fails the GET.
    bool HttpGet(const std::string &url, int timeoutMs, std::string &response, std::int32_t &resultCode,
                 const TransferLease &lease, const TBodySink &sink);
    // The log-in prompt; without one a request for a log-in fails the GET.
    void SetCredentialPrompt(TCredentialPrompt prompt) { m_prompt = std::move(prompt); }
    // Asks the running GET to stop; it returns false with "Cancelled by user...". Any other web
    // transfer under way (a web-service call) ends too; an SMTP message under way is finished.
    void CancelTransfer();
    // Takes the settings' user agent when one is set; otherwise keeps the current one.
    void SetUserAgentString();
    const std::string &UserAgent() const { return m_userAgent; }
    bool Busy() const { return m_busy; }

    // Opens smtpMain from the SMTP settings and resets msgInvite with the sender filled in.
    // Throws ESmtpError with the server's reply (refused STARTTLS, wrong password, ...).
    void ConnectSmtp(const TransferLease &lease = {});
    // Sends msgInvite over the open connection to all its recipients (Bcc on the envelope only).
    // Returns the recipients the server refused; throws ESmtpRecipientsRefused when it refused
    // them all.
    std::vector<SmtpRefusal> SendInvite(const TransferLease &lease = {});
    // Closes the SMTP connection; harmless when closed.
    void DisconnectSmtp();

    SmtpClient smtpMain;
    MimeMessage msgInvite;

private:
    struct Login {
        std::string User;
        std::string Password;
    };

    HttpRequest BuildGetRequest(const std::string &url, int timeoutMs) const;
    // Runs the request, answering log-in requests from the session's log-ins or the prompt.
    HttpResponse PerformWithLogin(HttpRequest &request, const TransferHooks &hooks, bool &refused);
    void Complete(const HttpResponse &reply);
    ConnectionSettings Connection() const;

    DataModuleSettings m_settings;
    std::string m_userAgent;
    std::atomic<bool> m_cancel{false};
    bool m_busy = false;
    bool m_succeeded = false;
    std::int32_t m_resultCode = 0;
    std::string m_response;
    TCredentialPrompt m_prompt;
    // Log-ins given during this session, by server ("scheme://host:port"); the proxy's apart.
    // Kept in memory only.
    std::map<std::string, Login> m_serverLogins;
    std::optional<Login> m_proxyLogin;
};

// The user-facing text for a failed GET: the result's text, a blank, the HTTP status's text.
std::string DownloadErrorText(std::int32_t resultCode, long httpStatus, const std::string &detail);
