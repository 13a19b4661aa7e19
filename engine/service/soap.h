#pragma once
// A small SOAP 1.1 document/literal client: builds the request envelope, posts it, and turns the
// reply into a plain element tree, a service fault, or a transport failure.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "platform/transfer.h"

// The service answered with a SOAP fault; the message is the service's own fault text.
class ERemotableException : public Exception {
public:
    using Exception::Exception;
};

// The HTTP exchange failed (no connection, time-out, an HTTP error without a fault in it).
class ESOAPHTTPException : public Exception {
public:
    using Exception::Exception;
};

// The HTTP exchange was stopped by the user (Stop) or because the program is ending.
class ESOAPCancelled : public ESOAPHTTPException {
public:
    using ESOAPHTTPException::ESOAPHTTPException;
};

// No secure connection to the service could be made (an untrusted or misnamed certificate, no
// common TLS version); the message names the problem.
class ESOAPSecureConnectionError : public ESOAPHTTPException {
public:
    using ESOAPHTTPException::ESOAPHTTPException;
};

// The largest reply read: a downloaded questionnaire travels whole inside one, escaped, so this
// leaves room for any questionnaire a person writes, and keeps a hostile reply from filling memory.
constexpr std::size_t kMaxSoapReplyBytes = 16u << 20;

// The longest one web-service call may take however steadily its reply trickles in: any real
// call, a questionnaire's upload on a slow line included, is done well within it.
constexpr long kMaxSoapCallMs = 5 * 60 * 1000;

// The reply arrived but is not a SOAP envelope this client can read (or is larger than any real
// one). It is deliberately neither a fault nor a transport failure, so callers that only handle
// those two let it pass.
class ESOAPResponseError : public Exception {
public:
    using Exception::Exception;
};

// One XML element as a value: local name, text, and child elements in document order. Requests
// are built from it and replies are handed back as it, so no libxml2 node escapes this layer.
struct SoapElement {
    std::string Name;
    std::string Text;
    std::vector<SoapElement> Children;

    // First child with this local name, or nullptr.
    const SoapElement *Child(const std::string &name) const;
    // Text of the first child with this local name; empty when there is none.
    std::string ChildText(const std::string &name) const;
};

// A leaf element holding text.
SoapElement SoapValue(const std::string &name, const std::string &text);

// The HTTP reply to one posted envelope.
struct SoapHttpReply {
    long Status = 0;
    std::string Body;
};

// Carries one envelope to the service. Implementations throw ESOAPHTTPException (or one of its
// kinds above) when no HTTP reply was received at all, ESOAPResponseError for a reply past
// kMaxSoapReplyBytes; any other reply (also 4xx/5xx) is returned for the client to judge.
class SoapTransport {
public:
    virtual ~SoapTransport() = default;
    virtual SoapHttpReply Post(const std::string &url, const std::string &soapAction,
                               const std::string &envelope) = 0;
};

// Settings of the HTTP transport; empty values leave libcurl's defaults alone.
struct SoapTransportSettings {
    ProxySettings Proxy;
    std::string UserAgent;
    std::function<void()> Pump; // called about every 100 ms while a call waits
    TransferObserver *Progress = nullptr; // lent progress display, for the call only
    long ConnectTimeoutMs = 30000;
    long StallTimeoutMs = 60000; // a reply that stops arriving for this long fails
    long TotalTimeoutMs = kMaxSoapCallMs; // the longest one call may take, however steadily it trickles
};

// The transport over the program's libcurl transfer helper.
std::unique_ptr<SoapTransport> CreateHttpSoapTransport(const SoapTransportSettings &settings);

// The request envelope: header element (when it has a name) in the SOAP header, one body element
// named after the operation in namespace `ns`, the parameters as its children in order.
// Throws Exception when a text is not valid UTF-8.
std::string BuildSoapEnvelope(const std::string &ns, const std::string &operation,
                              const SoapElement &header, const std::vector<SoapElement> &params);

// Reads a reply: the first element inside the SOAP body, whatever its name. A Fault element
// raises ERemotableException with its faultstring; a non-2xx status without a fault raises
// ESOAPHTTPException; anything else unreadable raises ESOAPResponseError.
SoapElement ParseSoapReply(const SoapHttpReply &reply);

// One endpoint in one namespace; SOAPAction is the namespace, "/" and the operation name.
class SoapClient {
public:
    SoapClient(std::string endpoint, std::string ns, std::unique_ptr<SoapTransport> transport);

    // The header element sent with every call (replaces any earlier one).
    void SetHeader(SoapElement header);
    // Posts one operation and returns the reply's body element (e.g. "<op>Response").
    SoapElement Call(const std::string &operation, const std::vector<SoapElement> &params);

    const std::string &Endpoint() const { return m_endpoint; }
    const std::string &Namespace() const { return m_ns; }
    const SoapElement &Header() const { return m_header; }

private:
    std::string m_endpoint;
    std::string m_ns;
    std::unique_ptr<SoapTransport> m_transport;
    SoapElement m_header;
};
