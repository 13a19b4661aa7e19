#pragma once
// The data module: the program's shared HTTP pieces without any window. It runs the answers
// download (a blocking HTTP GET that keeps the windows alive), moves the progress bar a window
// lends it for one call and remembers the log-ins given during the session. Mail goes out
// through engine/mail/smtp_sender.h.

#include "engine/settings/main_settings.h"
#include "engine/transfer/transfer_lease.h"
#include "engine/transfer/transfer_progress.h"
#include "engine/transfer/transfer_result.h"
#include "foundation/exceptions.h"
#include "platform/transfer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

class SettingsStore;

// An unexpected failure inside HttpGet: "[" + class name + "] " + message.
class EIEDownloadException : public Exception {
public:
    using Exception::Exception;
};

// The settings the data module works from, copied from the main window's fields.
struct DataModuleSettings {
    std::string UserAgent;      // "UserAgent" of the settings key; empty keeps the default agent
    ProxySettings Proxy;        // the proxy of the Options; no host: the environment's
    std::string CaFile;         // PEM bundle trusted besides the system's; empty: SSL_CERT_FILE or the system's
    // The longest a GET may take however steadily the bytes come: the answers download of a
    // questionnaire with a million answers (over a gigabyte) fits even on a slow line.
    long LongestGetMs = 4L * 60 * 60 * 1000;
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
    // connection set-up and any stretch without data (0: the defaults); the whole GET may take the
    // settings' LongestGetMs (four hours), and a body held whole at most kDefaultMaxBodyBytes. While another GET runs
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

// What the data module needs of the settings. Its user agent is the "UserAgent" value of
// `registryKey`, the data module's key, which the program sets once its windows exist; before
// that (an empty key) it is read from the key the maker's programs share for their transfers.
DataModuleSettings MakeDataModuleSettings(const TMainSettings &settings, const SettingsStore &store,
                                          const std::string &registryKey = kTavloSettingsKey);
