#pragma once
// Blocking HTTP transfers over libcurl that keep the window thread alive.
//
// A transfer runs on the calling thread; every 100 ms (and whenever data arrives) it hands control
// to the caller's pump so windows repaint and a Stop button can set the cancel flag. Everything the
// caller lends (pump, cancel flag, progress observer) is used during that one call only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Proxy for outgoing connections. An empty host means the environment's proxy (http_proxy,
// https_proxy, no_proxy), and without one a direct connection.
struct ProxySettings {
    std::string host;     // host name, "host:port" or a full proxy URL
    int port = 0;         // 0: the port in host, or the scheme's default
    std::string user;     // empty: no proxy log-in; also given to the environment's proxy
    std::string password;
    bool operator==(const ProxySettings &) const = default;
};

// TLS and connection settings shared by HTTP and SMTP transfers.
struct ConnectionSettings {
    ProxySettings proxy;
    std::string userAgent;          // empty: libcurl's own
    std::string caFile;             // PEM bundle trusted besides the system's folder; empty: SSL_CERT_FILE or the system's bundle
    long connectTimeoutMs = 30000;  // time allowed to open the connection (TCP and TLS)
    long stallTimeoutMs = 60000;    // longest wait without a single byte moving; 0: no limit
    // Longest a whole transfer may take, however steadily bytes trickle in; 0: no limit.
    long totalTimeoutMs = 5 * 60 * 1000;
};

// The most of a reply body a transfer keeps in memory unless the request says otherwise. Every
// reply the program holds whole (a web-service answer, a questionnaire it downloads, the tips
// feed) is far smaller; past this a server is sending something no real reply is.
constexpr std::size_t kDefaultMaxBodyBytes = 16u << 20;
// What is kept of an error page (a reply with a status other than 2xx): enough for any fault
// text a service sends with it. The rest is not read; the transfer ends with the status.
constexpr std::size_t kMaxErrorPageBytes = 64u << 10;

// Receives the progress of one transfer. All calls arrive on the calling thread.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    // A block of the response body arrived.
    virtual void OnData(std::size_t length) { (void)length; }
    // Bytes of the response received so far and the expected total (0 when unknown).
    virtual void OnReceiveProgress(std::int64_t received, std::int64_t total) { (void)received; (void)total; }
    // Bytes of the request body sent so far and its total.
    virtual void OnSendProgress(std::int64_t sent, std::int64_t total) { (void)sent; (void)total; }
};

// What the caller lends a transfer for the duration of one call.
struct TransferHooks {
    std::function<void()> pump;                     // keeps windows alive; may be empty
    const std::atomic<bool> *cancel = nullptr;      // set to true to stop the transfer
    TransferObserver *observer = nullptr;           // progress display; may be null
};

// One HTTP request.
struct HttpRequest {
    std::string url;
    std::string method = "GET";        // "GET" or "POST"
    std::string body;                  // sent with POST
    std::vector<std::string> headers;  // extra header lines, "Name: value"
    ConnectionSettings connection;
    std::string user;                  // the server's log-in; empty: none is offered
    std::string password;
    // When set, the body of a 2xx answer goes here piece by piece as it arrives instead of into
    // the response; false from it stops the transfer (outcome Failed, error "Stopped by the
    // receiver."). Other answers still keep their body in the response.
    std::function<bool(const char *data, std::size_t length)> bodySink;
    // The largest 2xx body kept in the response (one handed to bodySink may be of any size).
    // A longer one ends the transfer with the outcome TooLarge.
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
};

// How a transfer ended.
enum class TransferOutcome {
    Completed,  // the exchange finished; see the HTTP status for the server's verdict
    Cancelled,  // the cancel flag was set
    TimedOut,   // connect, stall or overall time-out
    TooLarge,   // the body ran past the request's maxBodyBytes
    Failed,     // any other failure (name, connection, TLS, protocol)
};

// Result of one HTTP transfer.
struct HttpResponse {
    TransferOutcome outcome = TransferOutcome::Failed;
    long status = 0;            // HTTP status; 0 when no response came
    std::string body;           // the response body, exact bytes (an error page: its first kMaxErrorPageBytes)
    std::string contentType;    // the Content-Type header, empty when absent
    std::string error;          // libcurl's description when the outcome is not Completed
    int curlCode = 0;           // libcurl's result code (CURLcode)

    // The exchange finished with a 2xx status.
    bool Ok() const { return outcome == TransferOutcome::Completed && status >= 200 && status < 300; }
};

// Runs one HTTP request to its end, pumping every 100 ms. Never throws for network failures:
// they come back in the response. Throws std::invalid_argument for an unsupported method.
HttpResponse PerformHttp(const HttpRequest &request, const TransferHooks &hooks = {});

// Ends every HTTP transfer under way at this moment as Cancelled (what a Stop button asks for);
// transfers started afterwards run as usual. SMTP transfers are not affected: a mailing stops
// between messages.
void StopWebTransfers();
// While set, every transfer under way, HTTP and SMTP, ends as Cancelled and every new one at
// once: the program is ending and must not wait for any server. Cleared when its life is over.
void SetTransfersAborted(bool aborted);

// The libcurl result code (HttpResponse::curlCode) means the secure connection failed: an
// untrusted, expired or misnamed certificate, an unusable CA file, no common TLS version.
bool IsSecureConnectionFailure(int curlCode);

// What went wrong, by kind, for a libcurl result code; callers above this layer never see
// libcurl's own codes.
enum class TransferFailure { None, InvalidUrl, HostNotFound, CannotConnect, SecureConnection, Other };
TransferFailure ClassifyTransferFailure(int curlCode);

// Standard reason phrase of an HTTP status ("Not Found"), empty when unknown.
std::string HttpStatusText(long status);
