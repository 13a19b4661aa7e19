// The blocking HTTP transfer against the loopback service double: exact bytes both ways, the
// server's verdict, and every way a transfer can end early.

#include "platform/transfer.h"
#include "tests/support/answers_service.h"
#include "tests/support/loopback_http_peer.h"
#include "tests/support/proxy_peer.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/tls_web_peer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

// A running service double with one account, reached through the transfer.
class TransferTest : public AnswersServiceTest {};

// 256 distinct byte values, 100000 filler bytes, then the 256 again: 100512 bytes, enough to
// arrive in more than one piece and to show any byte that is altered or dropped.
std::string AllByteValues()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes + std::string(100000, 'z') + bytes;
}

// Sums the body bytes reported to OnData and keeps the last upload progress, so tests can compare
// them with the body and request sizes.
struct CountingObserver : TransferObserver {
    std::size_t dataBytes = 0;
    std::int64_t lastSent = 0, sendTotal = 0;
    void OnData(std::size_t length) override { dataBytes += length; }
    void OnSendProgress(std::int64_t sent, std::int64_t total) override
    {
        lastSent = sent;
        sendTotal = total;
    }
};

TEST_F(TransferTest, GetReturnsTheExactBytes)
{
    service.ScriptAnswers(7, {AllByteValues()});
    CountingObserver observer;
    HttpRequest request;
    request.url = AnswersUrl();
    // The three options are a pump callback, a cancel flag and an observer; only the observer is
    // set here.
    const HttpResponse r = PerformHttp(request, {nullptr, nullptr, &observer});
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, AllByteValues());
    EXPECT_EQ(r.contentType, "text/xml");
    // Every received byte is reported to the observer, so the count matches the kept body.
    EXPECT_EQ(observer.dataBytes, r.body.size());
}

TEST_F(TransferTest, AReceiverTakesASuccessfulBodyInPiecesAndCanStopIt)
{
    service.ScriptAnswers(7, {AllByteValues()});
    std::string received;
    int pieces = 0;
    HttpRequest request;
    request.url = AnswersUrl();
    // A receiver set on the request takes the body as it arrives; returning true asks for more.
    request.bodySink = [&](const char *data, std::size_t length) {
        received.append(data, length);
        ++pieces;
        return true;
    };
    HttpResponse r = PerformHttp(request);
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(received, AllByteValues());
    EXPECT_GT(pieces, 1);
    // Bytes handed to the receiver are not also kept in the response.
    EXPECT_TRUE(r.body.empty());

    // An error page stays with the response, where the caller reads its text.
    service.SetFailure(ServiceDouble::Failure::Http500);
    received.clear();
    r = PerformHttp(request);
    EXPECT_EQ(r.status, 500);
    // An error status bypasses the receiver, so its page stays in r.body where the caller can read
    // it.
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(r.body.empty());

    // A receiver that wants no more stops the transfer.
    service.SetFailure(ServiceDouble::Failure::None);
    request.bodySink = [](const char *, std::size_t) { return false; };
    r = PerformHttp(request);
    EXPECT_EQ(r.outcome, TransferOutcome::Failed);
    EXPECT_EQ(r.error, "Stopped by the receiver.");
}

TEST_F(TransferTest, PostSendsBodyHeadersAndAgentUnchanged)
{
    HttpRequest request;
    request.url = service.BaseUrl() + "TavloSvc.asmx";
    request.method = "POST";
    request.body = "<not soap> caf\xC3\xA9 & " + std::string(5000, 'x');
    // Headers are given as whole lines and must reach the server exactly, the quoted SOAPAction
    // included.
    request.headers = {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"urn:x/Op\""};
    request.connection.userAgent = "tavlo-test/1";
    CountingObserver observer;
    const HttpResponse r = PerformHttp(request, {nullptr, nullptr, &observer});
    // Completed means the exchange finished; a 500 reply still completes, and Ok is what tells
    // success.
    EXPECT_EQ(r.outcome, TransferOutcome::Completed);
    EXPECT_EQ(r.status, 500);  // the double answers a malformed call with a fault
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Body, request.body);
    EXPECT_EQ(requests[0].SoapAction, "\"urn:x/Op\"");
    EXPECT_EQ(requests[0].ContentType, "text/xml; charset=utf-8");
    EXPECT_EQ(requests[0].UserAgent, "tavlo-test/1");
    // The upload progress reports the body's full size as the total and ends at it.
    EXPECT_EQ(observer.sendTotal, static_cast<std::int64_t>(request.body.size()));
    EXPECT_EQ(observer.lastSent, observer.sendTotal);
}

TEST_F(TransferTest, ErrorStatusesAreNotOk)
{
    struct Case {
        const char *name;
        std::string path;
        ServiceDouble::Failure failure;
        long status;
    };
    // A missing path gives 404 and a forced failure gives 500; both end as Completed with the
    // status kept, and neither counts as Ok.
    const Case cases[] = {
        {"unknown path", "nothing/here", ServiceDouble::Failure::None, 404},
        {"server error", "zqb.dll/ZqGetResults?surveyid=1", ServiceDouble::Failure::Http500, 500},
    };
    for (const Case &c : cases) {
        service.SetFailure(c.failure);
        HttpRequest request;
        request.url = service.BaseUrl() + c.path;
        const HttpResponse r = PerformHttp(request);
        EXPECT_EQ(r.outcome, TransferOutcome::Completed) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_FALSE(r.Ok()) << c.name;
    }
}

TEST_F(TransferTest, ClosedPortFails)
{
    const std::string url = AnswersUrl();
    // Stopping the double frees the port, so the connection is refused outright and reported as
    // CURLE_COULDNT_CONNECT.
    service.Stop();
    HttpRequest request;
    request.url = url;
    const HttpResponse r = PerformHttp(request);
    EXPECT_EQ(r.outcome, TransferOutcome::Failed);
    EXPECT_EQ(r.curlCode, CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(r.error.empty());
}

TEST_F(TransferTest, ConfiguredProxyIsUsed)
{
    // A dead proxy in front of a live server: the transfer can only fail if it went via the proxy.
    HttpRequest request;
    request.url = AnswersUrl();
    request.connection.proxy.host = "127.0.0.1";
    // The transfer can only fail if it went through this proxy, and an empty request log shows it
    // did not fall back to asking the server directly.
    request.connection.proxy.port = 1;
    const HttpResponse r = PerformHttp(request);
    EXPECT_EQ(r.outcome, TransferOutcome::Failed);
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(TransferTest, TheEnvironmentsProxyServesWhenNoneIsEntered)
{
    ProxyPeer environmentProxy, enteredProxy;
    service.ScriptAnswers(7, {"<results/>"});
    struct Case {
        const char *name;
        bool environment;     // http_proxy names environmentProxy
        const char *noProxy;  // no_proxy
        bool entered;         // the settings name enteredProxy
        bool toService;       // the address is the service's, else a host only a proxy can reach
        const char *via;      // "environment", "entered" or "direct"
    };
    // The last case sets http_proxy and a no_proxy naming the target host, yet the entered proxy
    // carries the request: the settings win over both variables.
    const Case cases[] = {
        {"no proxy anywhere", false, "", false, true, "direct"},
        {"only the environment's", true, "", false, false, "environment"},
        {"no_proxy exempts the host", true, "127.0.0.1", false, true, "direct"},
        {"an entered proxy wins", true, "answers.invalid", true, false, "entered"},
    };
    for (const Case &c : cases) {
        ScopedEnvironment env;
        // Every proxy variable the transfer could read is blanked first, so the machine's own
        // proxy settings cannot decide a case.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY"})
            env.Set(name, "");
        env.Set("http_proxy", c.environment ? environmentProxy.Address() : "");
        env.Set("no_proxy", c.noProxy);
        const size_t environmentBefore = environmentProxy.RequestLines().size();
        const size_t enteredBefore = enteredProxy.RequestLines().size();
        service.ClearRequests();

        HttpRequest request;
        // answers.invalid cannot be resolved, so only a proxy can answer for it; a proxy's reply
        // is the body "proxied", which tells it apart from the service's.
        request.url = c.toService ? AnswersUrl() : "http://answers.invalid/zqb.dll/ZqGetResults";
        if (c.entered)
            request.connection.proxy.host = enteredProxy.Address();
        const HttpResponse r = PerformHttp(request);
        const std::string via = c.via;
        // Only the request lines received during this case are counted, so a proxy's traffic from
        // earlier cases does not count again.
        EXPECT_EQ(environmentProxy.RequestLines().size() - environmentBefore, via == "environment" ? 1u : 0u) << c.name;
        EXPECT_EQ(enteredProxy.RequestLines().size() - enteredBefore, via == "entered" ? 1u : 0u) << c.name;
        EXPECT_EQ(service.Requests().size(), via == "direct" ? 1u : 0u) << c.name;
        EXPECT_TRUE(r.Ok()) << c.name << ": " << r.error;
        EXPECT_EQ(r.body == "proxied", via != "direct") << c.name;
    }
    // Only the second case sends anything to environmentProxy, so its first line is that request,
    // with the whole address in it as a proxy is sent.
    EXPECT_EQ(environmentProxy.RequestLines().front(), "GET http://answers.invalid/zqb.dll/ZqGetResults HTTP/1.1");
}

TEST_F(TransferTest, StalledBodyTimesOut)
{
    service.ScriptAnswers(7, {std::string(4000, 'a')});
    service.SetFailure(ServiceDouble::Failure::Stall);
    HttpRequest request;
    request.url = AnswersUrl();
    // 300 ms without a byte ends the transfer; the 5 s check shows it was this stall bound, not a
    // later one, that ended it.
    request.connection.stallTimeoutMs = 300;
    const auto start = Clock::now();
    const HttpResponse r = PerformHttp(request);
    EXPECT_EQ(r.outcome, TransferOutcome::TimedOut);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // Lets the stalled answer go so the double can finish it.
    service.ReleaseStalled();
}

TEST_F(TransferTest, PumpRunsDuringASlowBodyAndCanCancel)
{
    service.ScriptAnswers(7, {std::string(3200, 'a')});
    service.SetFailure(ServiceDouble::Failure::SlowBody);
    service.SetSlowPauseMs(40);
    std::atomic<bool> cancel{false};
    int pumps = 0;
    HttpRequest request;
    request.url = AnswersUrl();
    // The pump runs while the slow body is awaited; at its third call it raises the cancel flag,
    // and the transfer sees the flag before any fourth call and ends as Cancelled.
    const HttpResponse r = PerformHttp(request, {[&] {
                                                     if (++pumps == 3)
                                                         cancel = true;
                                                 },
                                                 &cancel, nullptr});
    EXPECT_EQ(r.outcome, TransferOutcome::Cancelled);
    EXPECT_EQ(pumps, 3);
}

TEST_F(TransferTest, SlowBodyArrivesWholeWithThePumpRunning)
{
    const std::string body(800, 'b');
    service.ScriptAnswers(7, {body});
    service.SetFailure(ServiceDouble::Failure::SlowBody);
    service.SetSlowPauseMs(30);
    int pumps = 0;
    HttpRequest request;
    request.url = AnswersUrl();
    // The pump runs at least once while the 800 bytes come in with 30 ms pauses, and the body
    // still arrives whole.
    const HttpResponse r = PerformHttp(request, {[&] { ++pumps; }, nullptr, nullptr});
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.body, body);
    EXPECT_GT(pumps, 0);
}

// What a hostile server sends is cut off at a bound, so memory and time stay small whatever it
// does; each ending says which bound it hit.
TEST_F(TransferTest, HostileRepliesEndAtTheirBound)
{
    struct Case {
        const char *name;
        ServiceDouble::Failure failure;
        TransferOutcome outcome;
        long status;
        std::size_t keptAtMost;
        const char *error;
    };
    // An endless body stops at the 16 MB bound with nothing kept. An endless error page keeps only
    // its first kMaxErrorPageBytes and still completes as a 500. A drip of one byte per 50 ms is
    // ended by the 700 ms overall bound after about 14 bytes, well under the 100 allowed.
    const Case cases[] = {
        {"a body that never ends", ServiceDouble::Failure::Endless, TransferOutcome::TooLarge, 200, 0,
         "larger than 16 MB"},
        {"an error page that never ends (its start is kept)", ServiceDouble::Failure::EndlessErrorPage,
         TransferOutcome::Completed, 500, kMaxErrorPageBytes, ""},
        {"a byte every 50 ms for ever", ServiceDouble::Failure::Drip, TransferOutcome::TimedOut, 200, 100,
         "given up after 700 ms"},
    };
    service.SetSlowPauseMs(50);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.SetFailure(c.failure);
        HttpRequest request;
        request.url = AnswersUrl();
        request.connection.stallTimeoutMs = 60000;  // bytes keep coming; only the overall bound ends a drip
        request.connection.totalTimeoutMs = 700;
        const HttpResponse r = PerformHttp(request);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.status, c.status);
        EXPECT_LE(r.body.size(), c.keptAtMost);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

TEST_F(TransferTest, AReceiverTakesABodyOfAnySizeAndAKeptBodyHasTheRequestsBound)
{
    service.SetFailure(ServiceDouble::Failure::Endless);
    std::size_t received = 0;
    HttpRequest request;
    request.url = AnswersUrl();
    request.bodySink = [&](const char *, std::size_t length) {
        received += length;
        // 40u << 20 is 41,943,040 bytes, past the 16 MB kept-body bound, so the receiver reaches
        // it only because that bound does not apply to it.
        return received < (40u << 20);
    };
    EXPECT_EQ(PerformHttp(request).error, "Stopped by the receiver.");
    EXPECT_GE(received, 40u << 20) << "the receiver, not the kept-body bound, decides";

    request.bodySink = nullptr;
    // Without a receiver the body is kept, and maxBodyBytes lowers its bound; a reply past the
    // bound is dropped and the bound is named in the error.
    request.maxBodyBytes = 100000;
    const HttpResponse r = PerformHttp(request);
    EXPECT_EQ(r.outcome, TransferOutcome::TooLarge);
    EXPECT_TRUE(r.body.empty());
    EXPECT_NE(r.error.find("larger than 100000 bytes"), std::string::npos) << r.error;
}

TEST_F(TransferTest, AReplyOfExactlyItsBoundIsKeptAndOneByteMoreIsNot)
{
    const std::string reply(100000, 'r');
    service.ScriptAnswers(7, {reply});
    HttpRequest request;
    request.url = AnswersUrl();
    // The bound is inclusive: a 100000-byte reply fits a bound of 100000, while a bound of 99999
    // refuses the whole reply rather than keeping its first part.
    request.maxBodyBytes = reply.size();
    const HttpResponse whole = PerformHttp(request);
    EXPECT_TRUE(whole.Ok()) << whole.error;
    EXPECT_EQ(whole.body, reply);

    request.maxBodyBytes = reply.size() - 1;
    const HttpResponse over = PerformHttp(request);
    EXPECT_EQ(over.outcome, TransferOutcome::TooLarge);
    EXPECT_TRUE(over.body.empty());
}

// A Stop button ends the web transfers under way at once, whoever started them, and leaves
// later ones alone; the program's ending ends every transfer, running or new, until it is over.
TEST_F(TransferTest, StopAndTheProgramsEndEndADrippingTransferAtOnce)
{
    service.SetFailure(ServiceDouble::Failure::Drip);
    service.SetSlowPauseMs(50);
    // Runs once with StopWebTransfers and once with SetTransfersAborted(true), each called from
    // the pump's third call during a drip that would otherwise go on.
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "program ending" : "Stop");
        int pumps = 0;
        HttpRequest request;
        request.url = AnswersUrl();
        const HttpResponse r = PerformHttp(request, {[&] {
                                                         if (++pumps == 3) {
                                                             if (ending)
                                                                 SetTransfersAborted(true);
                                                             else
                                                                 StopWebTransfers();
                                                         }
                                                     },
                                                     nullptr, nullptr});
        EXPECT_EQ(r.outcome, TransferOutcome::Cancelled);
        EXPECT_EQ(pumps, 3);

        service.SetFailure(ServiceDouble::Failure::None);
        service.ScriptAnswers(7, {"<done/>"});
        // After Stop a new transfer runs normally; after the program's end is set, even a new one
        // is cancelled until the flag is cleared below.
        EXPECT_EQ(PerformHttp(request).outcome, ending ? TransferOutcome::Cancelled : TransferOutcome::Completed);
        // The flag is cleared in both rounds, so the next transfer and the next round start
        // unaborted.
        SetTransfersAborted(false);
        EXPECT_TRUE(PerformHttp(request).Ok());
        service.SetFailure(ServiceDouble::Failure::Drip);
    }
}

TEST(TransferTls, PeerMustBeSignedByATrustedCa)
{
    // Any TLS server will do to check the certificate; the SMTP peer is one.
    SmtpPeer::Options o;
    // Implicit TLS starts the handshake as soon as a client connects, so an https request gets as
    // far as the certificate check.
    o.tls = SmtpPeer::Tls::Implicit;
    SmtpPeer peer(o);
    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(peer.Port()) + "/";
    request.connection.stallTimeoutMs = 2000;

    // A CA file from an unrelated set, so the peer's certificate cannot be traced back to it.
    request.connection.caFile = ForeignTestCertificates().caFile;
    const HttpResponse untrusted = PerformHttp(request);
    EXPECT_EQ(untrusted.curlCode, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(IsSecureConnectionFailure(untrusted.curlCode));
    EXPECT_NE(untrusted.error.find("certificate is not from a trusted certificate authority"), std::string::npos)
        << untrusted.error;
    EXPECT_EQ(untrusted.error.find("SMTP"), std::string::npos) << "a web server has no SMTP settings";

    request.connection.caFile = peer.CaFile();
    const HttpResponse trusted = PerformHttp(request);
    EXPECT_NE(trusted.curlCode, CURLE_PEER_FAILED_VERIFICATION);  // past TLS; then no HTTP
    EXPECT_FALSE(trusted.Ok());
}

TEST(TransferTls, EachCertificateFailureIsNamedByItsReason)
{
    // Each case starts a TLS web peer with one fault and checks that the error begins with that
    // fault's reason. The untrusted case instead trusts a foreign CA file, and the old-protocol
    // case uses sound certificates with the options' last field set to true.
    const struct {
        const char *name;
        std::function<TlsWebPeer::Options()> peer;
        std::string trusted; // the CA file the client trusts
        const char *reason;
    } cases[] = {
        {"not yet valid", [] { return TlsWebPeer::Options{FaultyTestCertificates(CertificateFault::NotYetValid), "", false}; },
         SharedTestCertificates().caFile, "The server's certificate is not valid yet"},
        {"expired", [] { return TlsWebPeer::Options{FaultyTestCertificates(CertificateFault::Expired), "", false}; },
         SharedTestCertificates().caFile, "The server's certificate has expired"},
        {"another name", [] { return TlsWebPeer::Options{FaultyTestCertificates(CertificateFault::OtherName), "", false}; },
         SharedTestCertificates().caFile, "The server's certificate is made out for another name"},
        {"untrusted issuer", [] { return TlsWebPeer::Options{}; }, ForeignTestCertificates().caFile,
         "The server's certificate is not from a trusted certificate authority"},
        {"old protocol", [] { return TlsWebPeer::Options{SharedTestCertificates(), "", true}; },
         SharedTestCertificates().caFile, "The server offers only an old TLS version"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TlsWebPeer peer(c.peer());
        HttpRequest request;
        request.url = peer.BaseUrl();
        request.connection.stallTimeoutMs = 2000;
        request.connection.caFile = c.trusted;
        const HttpResponse response = PerformHttp(request);
        EXPECT_TRUE(IsSecureConnectionFailure(response.curlCode)) << response.curlCode;
        // rfind from position 0 checks that the message starts with the reason, not merely
        // contains it.
        EXPECT_EQ(response.error.rfind(c.reason, 0), 0u) << response.error;
    }
    // The same peer, with nothing wrong, is reached.
    TlsWebPeer sound(TlsWebPeer::Options{});
    HttpRequest request;
    request.url = sound.BaseUrl();
    request.connection.caFile = SharedTestCertificates().caFile;
    const HttpResponse response = PerformHttp(request);
    EXPECT_TRUE(response.Ok()) << response.error;
    EXPECT_EQ(response.body, "secure");
}

TEST_F(TransferTest, AnEncryptedAddressIsNeverRedirectedToAPlainOne)
{
    service.ScriptAnswers(7, {"<plain/>"});
    TlsWebPeer secureTarget(TlsWebPeer::Options{});
    const struct {
        const char *name;
        std::string target; // where the address asked for sends the request
        std::string refusal; // what the user is told; empty when the redirect is followed
        bool capitals = false; // the address asked for begins "HTTPS://"
    } cases[] = {
        {"https to http", AnswersUrl(), "without encryption (http://127.0.0.1)"},
        {"HTTPS to http", AnswersUrl(), "without encryption (http://127.0.0.1)", true},
        {"https to https", secureTarget.BaseUrl() + "elsewhere", ""},
        {"https to a local file", "file:///etc/passwd", "to an address that is not a web address (file://), which was not followed"},
        {"https to FILE in capitals", "FILE:///etc/passwd", "to an address that is not a web address (file://), which was not followed"},
        {"https to ftp", "ftp://127.0.0.1/answers", "to an address that is not a web address (ftp://127.0.0.1), which was not followed"},
    };
    // Each case starts a peer that redirects to its target. Only another https address is
    // followed. A plain http target, or one outside the web, is refused with a message that names
    // the target's scheme and host.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.ClearRequests();
        TlsWebPeer redirecting(TlsWebPeer::Options{SharedTestCertificates(), c.target});
        HttpRequest request;
        request.url = redirecting.BaseUrl() + "zqb.dll/ZqGetResults";
        ASSERT_EQ(request.url.rfind("https://", 0), 0u) << request.url;
        // Puts the five letters of https in capitals, so the scheme check must ignore case.
        if (c.capitals)
            request.url.replace(0, 5, "HTTPS");
        request.connection.caFile = SharedTestCertificates().caFile;
        const HttpResponse response = PerformHttp(request);
        if (c.refusal.empty()) {
            EXPECT_TRUE(response.Ok()) << response.error;
            EXPECT_EQ(response.body, "secure");
            continue;
        }
        EXPECT_FALSE(response.Ok());
        EXPECT_TRUE(response.body.empty()) << response.body;
        EXPECT_NE(response.error.find(c.refusal), std::string::npos) << response.error;
        // When the refusal names no plain web address, the error must not mention one either.
        if (c.refusal.find("http://") == std::string::npos) {
            EXPECT_EQ(response.error.find("http://"), std::string::npos) << response.error;
        }
        // The error must not mention a password.
        EXPECT_EQ(response.error.find("password"), std::string::npos) << response.error;
        // The double behind the plain address must have received nothing, so any refusal happened
        // before a request went there.
        EXPECT_TRUE(service.Requests().empty()) << "the plain address was asked";
    }
}

// A plain address may lead to an encrypted one or another plain one, never out of the web.
TEST(TransferRequest, APlainAddressIsNeverRedirectedOutOfTheWeb)
{
    LoopbackHttpPeer redirecting([](const std::string &) {
        // A plain http reply that sends the client to a local file.
        return std::string("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
    });
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(redirecting.Port()) + "/zqb.dll/ZqGetResults";
    const HttpResponse response = PerformHttp(request);
    EXPECT_FALSE(response.Ok());
    EXPECT_TRUE(response.body.empty()) << response.body;
    EXPECT_NE(response.error.find("to an address that is not a web address (file://), which was not followed"),
              std::string::npos)
        << response.error;
}

TEST(TransferRequest, UnsupportedMethodIsRefused)
{
    HttpRequest request;
    request.method = "DELETE";
    // An unsupported method is refused with std::invalid_argument, even though the request has no
    // url at all.
    EXPECT_THROW(PerformHttp(request), std::invalid_argument);
}

}  // namespace
