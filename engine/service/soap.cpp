/*
 * Builds SOAP 1.1 request envelopes with libxml2 from SoapElement trees, reads replies back into
 * SoapElement trees, and carries envelopes over HTTP. SoapClient::Call ties the three steps
 * together in order: BuildSoapEnvelope, then the transport's Post, then ParseSoapReply. No libxml2
 * node outlives a call, because each document is owned by a DocPtr that frees the whole tree.
 * Reply reading refuses oversized bodies and any document type, and sorts failures into a service
 * fault, an HTTP status error or an unreadable reply. HttpSoapTransport maps failed transfer
 * outcomes onto the ESOAP exception kinds.
 */
#include "engine/service/soap.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <cstring>

#include "foundation/text_utils.h"
#include "foundation/xml_dom.h"
#include "platform/transfer.h"

namespace {

const char *const kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char *const kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
const char *const kXsdNs = "http://www.w3.org/2001/XMLSchema";

// libxml2 holds UTF-8 as unsigned char, so every std::string or literal passed to it goes through
// this cast.
const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }
const xmlChar *X(const std::string &s) { return X(s.c_str()); }

// xmlFreeDoc frees the document's whole tree, so nodes made by xmlNewChild and xmlNewTextChild
// under it need no freeing of their own.
struct DocDeleter {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// The NUL check comes first because xmlCheckUTF8 reads a NUL-terminated string: a name such as
// "a\0<bad>" would otherwise pass on its first byte and the rest would go unchecked.
void RequireUtf8(const std::string &text)
{
    if (std::memchr(text.data(), 0, text.size()) != nullptr || !xmlCheckUTF8(X(text)))
        throw Exception("SOAP request text is not valid UTF-8");
}

// Appends `e` (and its children) under `parent`, every element in namespace `ns`.
void AppendElement(xmlNode *parent, xmlNs *ns, const SoapElement &e)
{
    RequireUtf8(e.Name);
    RequireUtf8(e.Text);
    // xmlNewTextChild escapes the text, so "<" and "&" travel as data, never as markup.
    xmlNode *node = xmlNewTextChild(parent, ns, X(e.Name), e.Text.empty() ? nullptr : X(e.Text));
    for (const SoapElement &child : e.Children)
        AppendElement(node, ns, child);
}

// The new element declares its namespace as the default (xmlns="ns", no prefix). Its descendants
// are created with the same xmlNs, so the whole subtree is written unprefixed in that namespace.
// Returns the element.
xmlNode *AddQualified(xmlNode *parent, const std::string &ns, const SoapElement &e)
{
    RequireUtf8(e.Name);
    xmlNode *node = xmlNewChild(parent, nullptr, X(e.Name), nullptr);
    xmlNs *defaultNs = xmlNewNs(node, X(ns), nullptr);
    xmlSetNs(node, defaultNs);
    for (const SoapElement &child : e.Children)
        AppendElement(node, defaultNs, child);
    return node;
}

// Null-safe. A null localName matches any element. Only the local name is compared, never the
// namespace, so Body or Fault match under any prefix.
bool IsElement(const xmlNode *n, const char *localName)
{
    return n != nullptr && n->type == XML_ELEMENT_NODE &&
           (localName == nullptr || xmlStrEqual(n->name, X(localName)));
}

// Skips text, whitespace and comment nodes; nullptr when no element child matches.
const xmlNode *FirstElementChild(const xmlNode *n, const char *localName = nullptr)
{
    for (const xmlNode *c = n->children; c != nullptr; c = c->next) {
        if (IsElement(c, localName))
            return c;
    }
    return nullptr;
}

// Text and CDATA pieces are joined in order, so "a" followed by CDATA "b" gives Text "ab".
// Comments and processing instructions are dropped. Recursion goes as deep as the reply's nesting.
SoapElement ToSoapElement(const xmlNode *node)
{
    SoapElement e;
    e.Name = reinterpret_cast<const char *>(node->name);
    for (const xmlNode *c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            if (c->content != nullptr)
                e.Text += reinterpret_cast<const char *>(c->content);
        } else if (c->type == XML_ELEMENT_NODE) {
            e.Children.push_back(ToSoapElement(c));
        }
    }
    return e;
}

bool IsSuccessStatus(long status) { return status >= 200 && status < 300; }

std::string HttpStatusMessage(long status)
{
    return "The web service answered with HTTP status " + std::to_string(status) + ".";
}

// Never lets a malformed or hostile reply reach the network or expand entities.
DocPtr ParseReplyDocument(const std::string &body)
{
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (body.size() > kMaxSoapReplyBytes)
        throw ESOAPResponseError("The web service's reply could not be read: it is larger than " +
                                 std::to_string(kMaxSoapReplyBytes >> 20) + " MB.");
    DocPtr doc(xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                             options));
    if (doc && doc->intSubset != nullptr)
        return nullptr; // SOAP messages carry no document type; refuse any
    return doc;
}

// Looks in this order: faultstring, then Reason (descending into its Text child when there is
// one), then faultcode. xmlNodeGetContent gathers all descendant text, so
// <Reason><Text>x</Text></Reason> gives "x".
std::string FaultText(const xmlNode *fault)
{
    const xmlNode *text = FirstElementChild(fault, "faultstring");
    if (text == nullptr) // a SOAP 1.2 style fault: Reason/Text
        text = FirstElementChild(fault, "Reason");
    if (text != nullptr && FirstElementChild(text, "Text") != nullptr)
        text = FirstElementChild(text, "Text");
    if (text == nullptr)
        text = FirstElementChild(fault, "faultcode");
    if (text == nullptr)
        return "The web service reported an error without a description.";
    xmlChar *content = xmlNodeGetContent(text);
    std::string result = content != nullptr ? reinterpret_cast<const char *>(content) : "";
    xmlFree(content);
    // The service's own words go into the user's error box: cut to what a person can read.
    return CutForMessage(result);
}

} // namespace

// Linear search; the first match wins. The pointer stays valid only while Children is left
// unchanged.
const SoapElement *SoapElement::Child(const std::string &name) const
{
    for (const SoapElement &c : Children) {
        if (c.Name == name)
            return &c;
    }
    return nullptr;
}

std::string SoapElement::ChildText(const std::string &name) const
{
    const SoapElement *c = Child(name);
    return c != nullptr ? c->Text : std::string();
}

SoapElement SoapValue(const std::string &name, const std::string &text)
{
    SoapElement e;
    e.Name = name;
    e.Text = text;
    return e;
}

// The envelope, Header and Body carry the "soap" prefix. The operation element and its parameters
// are unprefixed in `ns`, through AddQualified. A header with an empty Name adds no Header element
// at all.
std::string BuildSoapEnvelope(const std::string &ns, const std::string &operation,
                              const SoapElement &header, const std::vector<SoapElement> &params)
{
    DocPtr doc(xmlNewDoc(X("1.0")));
    xmlNode *envelope = xmlNewDocNode(doc.get(), nullptr, X("Envelope"), nullptr);
    xmlDocSetRootElement(doc.get(), envelope);
    xmlNs *soapNs = xmlNewNs(envelope, X(kEnvelopeNs), X("soap"));
    xmlNewNs(envelope, X(kXsiNs), X("xsi"));
    xmlNewNs(envelope, X(kXsdNs), X("xsd"));
    xmlSetNs(envelope, soapNs);

    if (!header.Name.empty()) {
        xmlNode *soapHeader = xmlNewChild(envelope, soapNs, X("Header"), nullptr);
        AddQualified(soapHeader, ns, header);
    }
    xmlNode *body = xmlNewChild(envelope, soapNs, X("Body"), nullptr);
    SoapElement call;
    call.Name = operation;
    call.Children = params;
    AddQualified(body, ns, call);

    xmlChar *text = nullptr;
    int size = 0;
    // The text is written with an XML declaration naming utf-8. libxml2 allocates the buffer, so
    // it is copied into a string and then freed.
    xmlDocDumpMemoryEnc(doc.get(), &text, &size, "utf-8");
    if (text == nullptr)
        throw Exception("SOAP request could not be written");
    std::string result(reinterpret_cast<const char *>(text), static_cast<size_t>(size));
    xmlFree(text);
    return result;
}

// The order of checks decides the exception. A fault wins over a non-2xx status. A non-2xx status
// wins over an unreadable body, so a 404 HTML page raises ESOAPHTTPException with "status 404",
// while a 200 that is not an envelope raises ESOAPResponseError.
SoapElement ParseSoapReply(const SoapHttpReply &reply)
{
    DocPtr doc = ParseReplyDocument(reply.Body);
    const xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    const xmlNode *body = IsElement(root, "Envelope") ? FirstElementChild(root, "Body") : nullptr;
    // The first element inside Body, whatever its name, is the result; any later siblings are
    // ignored.
    const xmlNode *content = body != nullptr ? FirstElementChild(body) : nullptr;

    // A fault counts whatever the status: SOAP 1.1 services send it with 500.
    if (IsElement(content, "Fault"))
        throw ERemotableException(FaultText(content));
    if (!IsSuccessStatus(reply.Status))
        throw ESOAPHTTPException(HttpStatusMessage(reply.Status));
    if (body == nullptr)
        throw ESOAPResponseError("The web service's reply could not be read.");
    if (content == nullptr) // an empty body is a valid reply of a one-way style call
        return SoapElement();
    return ToSoapElement(content);
}

SoapClient::SoapClient(std::string endpoint, std::string ns,
                       std::unique_ptr<SoapTransport> transport)
    : m_endpoint(std::move(endpoint)), m_ns(std::move(ns)), m_transport(std::move(transport))
{
}

void SoapClient::SetHeader(SoapElement header) { m_header = std::move(header); }

// The header set through SetHeader goes into every envelope. A reply that is a fault, non-2xx or
// unreadable throws from ParseSoapReply instead of returning.
SoapElement SoapClient::Call(const std::string &operation, const std::vector<SoapElement> &params)
{
    const std::string envelope = BuildSoapEnvelope(m_ns, operation, m_header, params);
    const SoapHttpReply reply = m_transport->Post(m_endpoint, m_ns + "/" + operation, envelope);
    return ParseSoapReply(reply);
}

namespace {

// Posts envelopes through the program's libcurl transfer helper.
class HttpSoapTransport : public SoapTransport {
public:
    explicit HttpSoapTransport(SoapTransportSettings settings) : m_settings(std::move(settings)) {}

    SoapHttpReply Post(const std::string &url, const std::string &soapAction,
                       const std::string &envelope) override
    {
        HttpRequest request;
        request.url = url;
        request.method = "POST";
        request.body = envelope;
        // The SOAPAction value is sent in quotes, as SOAP 1.1 headers carry it.
        request.headers = {"Content-Type: text/xml; charset=utf-8",
                           "SOAPAction: \"" + soapAction + "\""};
        ConnectionSettings &c = request.connection;
        c.proxy = m_settings.Proxy;
        c.userAgent = m_settings.UserAgent;
        c.connectTimeoutMs = m_settings.ConnectTimeoutMs;
        c.stallTimeoutMs = m_settings.StallTimeoutMs;
        c.totalTimeoutMs = m_settings.TotalTimeoutMs;
        // The body limit makes an oversized reply end as TooLarge instead of being held whole.
        request.maxBodyBytes = kMaxSoapReplyBytes;

        TransferHooks hooks;
        hooks.pump = m_settings.Pump;
        hooks.observer = m_settings.Progress;
        const HttpResponse response = PerformHttp(request, hooks);
        // Only a transfer that did not complete throws here. A completed 4xx or 5xx reply is
        // returned so ParseSoapReply can still find a fault inside it.
        if (response.outcome != TransferOutcome::Completed)
            ThrowFailure(response);
        return SoapHttpReply{response.status, response.body};
    }

private:
    // Checked in this order: TooLarge, Cancelled, a secure-connection failure, then any other
    // failure. An empty error text is replaced by the generic "could not be reached" text.
    [[noreturn]] static void ThrowFailure(const HttpResponse &response)
    {
        const std::string why = response.error.empty() ? "The web service could not be reached." : response.error;
        if (response.outcome == TransferOutcome::TooLarge)
            throw ESOAPResponseError("The web service's reply could not be read. " + why);
        if (response.outcome == TransferOutcome::Cancelled)
            throw ESOAPCancelled(why);
        if (IsSecureConnectionFailure(response.curlCode))
            throw ESOAPSecureConnectionError(why);
        throw ESOAPHTTPException(why);
    }

    SoapTransportSettings m_settings;
};

} // namespace

// The settings are copied into the transport, so later changes to the caller's struct do not reach
// it.
std::unique_ptr<SoapTransport> CreateHttpSoapTransport(const SoapTransportSettings &settings)
{
    return std::make_unique<HttpSoapTransport>(settings);
}
