// The data module's answers download against the loopback service double: what the caller gets
// back, what the lent progress bar and lock icon show, and the busy guard, cancel and time-outs.

#include "engine/service/data_module.h"
#include "tests/support/answers_service.h"
#include "tests/support/fake_progress_display.h"
#include "tests/support/loopback_http_peer.h"
#include "tests/support/proxy_peer.h"
#include "tests/support/smtp_peer.h"

#include <tuple>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <stdexcept>

namespace {

// Exercises TdmMain's HTTP download against a loopback answers service and local proxy and TLS
// peers. Each test holds one module and a fake progress display, and Get lends that display, plus
// an optional pump callback, through a TransferLease for one HttpGet call only. After each call,
// response holds the body on success or a readable error on failure, and code holds a
// TransferResult. The tests cover the results, the log-in prompts, the lock icon, the busy guard
// against nested calls, cancel, both kinds of time-out and the user agent sent.
class HttpGetTest : public AnswersServiceTest {
protected:
    TdmMain dm;
    FakeProgressDisplay display;
    std::string response;
    // Starts at -1 so a test can see whether HttpGet wrote a code at all.
    std::int32_t code = -1;

    // The pump defaults to empty and the time-out to 6000 ms, so most tests only pass a URL.
    bool Get(const std::string &url, std::function<void()> pump = {}, int timeoutMs = 6000)
    {
        // A fresh lease is built on every call, so the display is lent for this call alone; the
        // LentDisplay test relies on that.
        return dm.HttpGet(url, timeoutMs, response, code, TransferLease{&display, std::move(pump)});
    }
};

TEST_F(HttpGetTest, SuccessGivesTheBodyAndFillsTheBar)
{
    // Over 3000 bytes, including escaped bytes and trailing spaces, so the exact comparison shows
    // the body is neither trimmed nor rewritten.
    const std::string body = "<results>\xC3\xA9\x01</results>" + std::string(3000, ' ');
    service.ScriptAnswers(7, {body});
    ASSERT_TRUE(Get(AnswersUrl())) << response;
    EXPECT_EQ(response, body);
    EXPECT_EQ(code, TransferResult::Ok);
    // A bar whose position equals its maximum means the progress ran to the end.
    EXPECT_EQ(display.position, display.maximum);
    // The icon vector records each state change; plain http turns the lock off at the start and
    // again at the end.
    EXPECT_EQ(display.icon, (std::vector<bool>{false, false}));
    EXPECT_FALSE(dm.Busy());
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].ContentType, "application/x-www-form-urlencoded");
}

TEST_F(HttpGetTest, AServerLogInIsAskedForRetriedAndKeptForTheSession)
{
    service.ScriptAnswers(7, {"<results/>"});
    service.RequireLogin("ann", "s3cret");
    struct Prompt {
        bool proxy;
        std::string where, user;
    };
    std::vector<Prompt> prompts;
    // The first answer has the wrong password, so exactly two prompts are needed before the
    // service accepts.
    std::vector<std::pair<std::string, std::string>> answers = {{"ann", "wrong"}, {"ann", "s3cret"}};
    dm.SetCredentialPrompt([&](bool proxy, const std::string &where, std::string &user, std::string &password) {
        prompts.push_back({proxy, where, user});
        // Returning false once the answers run out stands in for the user cancelling the prompt.
        if (answers.empty())
            return false;
        std::tie(user, password) = answers.front();
        answers.erase(answers.begin());
        return true;
    });

    ASSERT_TRUE(Get(AnswersUrl())) << response;
    EXPECT_EQ(response, "<results/>");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_FALSE(prompts[0].proxy);
    // The reported place is the base URL with its final character dropped.
    EXPECT_EQ(prompts[0].where, service.BaseUrl().substr(0, service.BaseUrl().size() - 1));
    EXPECT_EQ(prompts[0].user, "");
    EXPECT_EQ(prompts[1].user, "ann"); // the prompt starts from what was tried

    // The session remembers the log-in: no second prompt.
    ASSERT_TRUE(Get(AnswersUrl())) << response;
    // Still two prompts: the accepted log-in was reused for this download.
    EXPECT_EQ(prompts.size(), 2u);

    // A changed password asks again; cancelling fails the download with a clear message.
    service.RequireLogin("ann", "changed");
    // The third prompt finds no answers left and returns false, so the download fails instead of
    // retrying.
    EXPECT_FALSE(Get(AnswersUrl()));
    EXPECT_EQ(prompts.size(), 3u);
    EXPECT_EQ(response, "The server asked for a user name and password, and none was given. The download "
                        "was cancelled.");
    EXPECT_EQ(code, TransferResult::DownloadFailure);
    EXPECT_FALSE(dm.Busy());
}

// A proxy on loopback that wants the log-in "bob" / "pw" and then answers every request itself.
class LoginProxy {
public:
    int Port() const { return m_peer.Port(); }
    int Answered() const { return m_answered; }

private:
    std::string Answer(const std::string &request)
    {
        // The exact Basic header line must appear, ending in CRLF; any other credentials get the
        // 407 challenge.
        const bool loggedIn = request.find("Proxy-Authorization: Basic Ym9iOnB3\r\n") != std::string::npos;
        if (loggedIn)
            ++m_answered;
        // The Content-Length of 10 matches the length of "<results/>".
        return loggedIn ? "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"
                          "<results/>"
                        : "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n";
    }

    std::atomic<int> m_answered{0};
    // Declared after m_answered, so the counter is built before the peer that calls Answer and
    // outlives it when members are destroyed in reverse order.
    LoopbackHttpPeer m_peer{[this](const std::string &request) { return Answer(request); }};
};

TEST_F(HttpGetTest, AProxyLogInIsAskedForOnceInTheSession)
{
    LoginProxy proxy;
    DataModuleSettings settings;
    // The host is given without a scheme, and the prompt is expected to report it in this same
    // form.
    settings.Proxy.host = "127.0.0.1:" + std::to_string(proxy.Port());
    dm.SetSettings(settings);
    std::vector<std::string> asked;
    dm.SetCredentialPrompt([&](bool isProxy, const std::string &where, std::string &user, std::string &password) {
        asked.push_back(std::string(isProxy ? "proxy " : "server ") + where);
        user = "bob";
        password = "pw";
        return true;
    });
    // A host under .invalid never resolves, so success can only come from the proxy answering.
    ASSERT_TRUE(Get("http://answers.invalid/zqb.dll/ZqGetResults")) << response;
    EXPECT_EQ(response, "<results/>");
    ASSERT_TRUE(Get("http://answers.invalid/zqb.dll/ZqGetResults")) << response;
    // Only one prompt across both downloads, for the proxy and never for the server.
    EXPECT_EQ(asked, (std::vector<std::string>{"proxy " + settings.Proxy.host}));
    // Both requests reached the proxy with the log-in, so the second one reused the remembered
    // credentials.
    EXPECT_EQ(proxy.Answered(), 2);
}

TEST_F(HttpGetTest, TheEnvironmentsProxyIsUsedAndGetsTheLogInAskedFor)
{
    LoginProxy proxy;
    ScopedEnvironment env;
    env.Set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
    // Both spellings are emptied so no inherited exclusion lets the request bypass the proxy.
    env.Set("no_proxy", "");
    env.Set("NO_PROXY", "");
    std::vector<std::string> asked;
    dm.SetCredentialPrompt([&](bool isProxy, const std::string &where, std::string &user, std::string &password) {
        asked.push_back(std::string(isProxy ? "proxy " : "server ") + where);
        user = "bob";
        password = "pw";
        return asked.size() < 3;  // a log-in that never reaches the proxy would ask forever
    });
    ASSERT_TRUE(Get("http://answers.invalid/zqb.dll/ZqGetResults")) << response;
    EXPECT_EQ(response, "<results/>");
    // Unlike the settings case, the place reported here is the environment value with its scheme.
    EXPECT_EQ(asked, (std::vector<std::string>{"proxy http://127.0.0.1:" + std::to_string(proxy.Port())}));
    EXPECT_EQ(proxy.Answered(), 1);
}

TEST_F(HttpGetTest, WithoutAPromptALogInRequestFails)
{
    service.RequireLogin("ann", "s3cret");
    // No credential prompt is set, so a log-in challenge fails at once.
    EXPECT_FALSE(Get(AnswersUrl()));
    EXPECT_NE(response.find("none was given"), std::string::npos) << response;
}

TEST_F(HttpGetTest, LockIconShowsForHttpsInAnyCaseOnlyDuringTheTransfer)
{
    struct Case {
        const char *url;
        std::vector<bool> icon;
    };
    // Nothing listens on port 1, so each attempt ends at once; the icon's story is what counts.
    const Case cases[] = {
        {"https://127.0.0.1:1/x", {true, false}},
        {"HTTPS://127.0.0.1:1/x", {true, false}},
        {"http://127.0.0.1:1/x", {false, false}},
    };
    for (const Case &c : cases) {
        // Cleared for each case so each icon history is judged on its own.
        display.icon.clear();
        EXPECT_FALSE(Get(c.url));
        EXPECT_EQ(display.icon, c.icon) << c.url;
    }
}

TEST_F(HttpGetTest, FailuresGiveACodeAndAReadableText)
{
    struct Case {
        const char *name;
        ServiceDouble::Failure failure;
        std::string url;
        std::int32_t code;
        const char *text;
    };
    // The 404 case appends a path the service does not serve.
    const std::string base = service.BaseUrl();
    const Case cases[] = {
        {"404", ServiceDouble::Failure::None, base + "no/such/file", TransferResult::DownloadFailure,
         "HTTP status 404 Not Found."},
        {"500", ServiceDouble::Failure::Http500, AnswersUrl(), TransferResult::DownloadFailure,
         "HTTP status 500 Internal Server Error."},
        {"bad address", ServiceDouble::Failure::None, "ftp://127.0.0.1/x", TransferResult::InvalidUrl,
         "No response from the server."},
        {"a body that never ends", ServiceDouble::Failure::Endless, AnswersUrl(), TransferResult::DownloadFailure,
         "larger than 16 MB"},
        {"an error page that never ends", ServiceDouble::Failure::EndlessErrorPage, AnswersUrl(),
         TransferResult::DownloadFailure, "HTTP status 500 Internal Server Error."},
    };
    for (const Case &c : cases) {
        // Each case sets its own failure, so no case depends on the previous one.
        service.SetFailure(c.failure);
        EXPECT_FALSE(Get(c.url)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NE(response.find(c.text), std::string::npos) << c.name << ": " << response;
    }
}

TEST_F(HttpGetTest, AnUntrustedCertificateIsNamedWithoutPointingToTheMailSettings)
{
    SmtpPeer::Options o;
    o.tls = SmtpPeer::Tls::Implicit;
    SmtpPeer tlsPeer(o);  // any TLS server shows its certificate; this one is of a foreign CA
    DataModuleSettings s;
    // With only the foreign CA trusted, the peer's certificate cannot be verified.
    s.CaFile = ForeignTestCertificates().caFile;
    dm.SetSettings(s);
    EXPECT_FALSE(Get("https://127.0.0.1:" + std::to_string(tlsPeer.Port()) + "/zqb.dll/ZqGetResults"));
    EXPECT_EQ(code, TransferResult::SecurityProblem);
    EXPECT_NE(response.find("certificate is not from a trusted certificate authority"), std::string::npos) << response;
    // The peer is an SMTP test server, but the text must not point the user to mail settings.
    EXPECT_EQ(response.find("SMTP"), std::string::npos) << response;
}

TEST_F(HttpGetTest, ClosedPortCannotConnect)
{
    // The URL is taken before Stop so it names a port that is now closed.
    const std::string url = AnswersUrl();
    service.Stop();
    EXPECT_FALSE(Get(url));
    EXPECT_EQ(code, TransferResult::CannotConnect);
    // rfind at position 0 checks that the text starts with this phrase.
    EXPECT_EQ(response.rfind("Cannot connect to the server.", 0), 0u) << response;
}

TEST_F(HttpGetTest, SecondGetFromInsideThePumpIsRefusedAndTheFirstGoesOn)
{
    const std::string body(300, 'q');
    service.ScriptAnswers(7, {body});
    service.SetFailure(ServiceDouble::Failure::SlowBody);
    service.SetSlowPauseMs(20);
    FakeProgressDisplay other;
    // Starts true and the code starts at 12345, so false and an untouched code show the nested
    // call was refused before doing anything.
    bool inner = true;
    std::string innerResponse;
    std::int32_t innerCode = 12345;
    int calls = 0;
    auto pump = [&] {
        // Only the first pump call nests a download; later pumps return at once.
        if (calls++ > 0)
            return;
        inner = dm.HttpGet(AnswersUrl(), 6000, innerResponse, innerCode, TransferLease{&other, {}});
    };
    ASSERT_TRUE(Get(AnswersUrl(), pump)) << response;
    EXPECT_GT(calls, 0);
    EXPECT_FALSE(inner);
    EXPECT_EQ(innerResponse, "Currently transfering data. Can't Continue.");
    EXPECT_EQ(innerCode, 12345);
    // The refused call never touched the display it was lent.
    EXPECT_EQ(other.touches, 0);
    EXPECT_EQ(response, body);
    // One request in all: the refused call sent nothing to the service.
    EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(HttpGetTest, CancelReportsCancelledByUserAndFreesTheModule)
{
    service.ScriptAnswers(7, {std::string(400, 'c')});
    service.SetFailure(ServiceDouble::Failure::SlowBody);
    service.SetSlowPauseMs(30);
    // The pump cancels on its first call, while the slow body is still arriving.
    EXPECT_FALSE(Get(AnswersUrl(), [&] { dm.CancelTransfer(); }));
    EXPECT_EQ(response, "Cancelled by user...");
    EXPECT_EQ(code, TransferResult::Aborted);
    EXPECT_FALSE(dm.Busy());

    service.SetFailure(ServiceDouble::Failure::None);
    // A successful second download shows the cancel flag was cleared.
    EXPECT_TRUE(Get(AnswersUrl())) << "a cancel must not leak into the next download";
}

TEST_F(HttpGetTest, StalledDownloadTimesOut)
{
    service.ScriptAnswers(7, {std::string(4000, 's')});
    service.SetFailure(ServiceDouble::Failure::Stall);
    const auto start = std::chrono::steady_clock::now();
    // The time-out is cut to 300 ms so the stall is detected quickly.
    EXPECT_FALSE(Get(AnswersUrl(), {}, 300));
    // The 5 s bound shows the stall ended the call through the short time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(code, TransferResult::TimedOut);
    service.ReleaseStalled();
}

TEST_F(HttpGetTest, ADownloadThatNeverEndsIsGivenUpAtItsOverallBound)
{
    // The default overall bound is 4 × 60 × 60 × 1000 = 14,400,000 ms, four hours.
    EXPECT_EQ(DataModuleSettings{}.LongestGetMs, 4L * 60 * 60 * 1000);
    DataModuleSettings shortened;
    shortened.LongestGetMs = 700;
    dm.SetSettings(shortened);
    service.SetSlowPauseMs(50);
    service.SetFailure(ServiceDouble::Failure::Drip); // a byte every 50 ms: never a stall
    EXPECT_FALSE(Get(AnswersUrl()));
    EXPECT_EQ(code, TransferResult::TimedOut);
    // The text names the configured bound of 700 ms.
    EXPECT_NE(response.find("given up after 700 ms"), std::string::npos) << response;
}

TEST_F(HttpGetTest, LentDisplayIsForgottenAfterTheCall)
{
    service.ScriptAnswers(7, {"<results/>"});
    ASSERT_TRUE(Get(AnswersUrl()));
    const int touched = display.touches;
    std::string r;
    std::int32_t c = 0;
    // The call gets no lease, so an unchanged touch count shows the earlier display was not kept.
    ASSERT_TRUE(dm.HttpGet(AnswersUrl(), 6000, r, c));
    EXPECT_EQ(display.touches, touched);
}

TEST_F(HttpGetTest, FailingDisplayRaisesTheModulesErrorAndLeavesItUsable)
{
    service.ScriptAnswers(7, {"<results/>"});
    display.throwing = true;
    try {
        Get(AnswersUrl());
        FAIL() << "no error";
    } catch (const EIEDownloadException &e) {
        // The display's runtime_error surfaces as EIEDownloadException, with its type in brackets
        // before its message.
        EXPECT_STREQ(e.what(), "[std::runtime_error] window gone");
    }
    // The busy flag is cleared even though the call ended by throwing.
    EXPECT_FALSE(dm.Busy());
    display.throwing = false;
    EXPECT_TRUE(Get(AnswersUrl())) << response;
}

TEST_F(HttpGetTest, UserAgentComesFromTheSettingsWhenSet)
{
    struct Case {
        std::string setting;
        std::string sent;
    };
    // The third case sets an empty agent again, and the custom agent is still sent, so an empty
    // setting keeps the agent set before it.
    const Case cases[] = {{"", "tavlo/1.0.0.0"}, {"Custom Agent 2.0", "Custom Agent 2.0"}, {"", "Custom Agent 2.0"}};
    service.ScriptAnswers(7, {"<results/>"});
    for (const Case &c : cases) {
        // Cleared for each case so the single recorded request is the one this case sent.
        service.ClearRequests();
        DataModuleSettings s;
        s.UserAgent = c.setting;
        dm.SetSettings(s);
        ASSERT_TRUE(Get(AnswersUrl()));
        ASSERT_EQ(service.Requests().size(), 1u);
        EXPECT_EQ(service.Requests()[0].UserAgent, c.sent) << "setting \"" << c.setting << "\"";
    }
}

}  // namespace
