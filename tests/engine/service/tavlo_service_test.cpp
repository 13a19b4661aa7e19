/*
 * Runs the tavlo web service client against an in-process ServiceDouble and checks what it does
 * with each kind of reply. The checks cover the wire shape of every SOAP operation, how account
 * lists are read, and publish and download round trips. They also cover how each kind of failure
 * maps to an exception type, the texts each caller shows, the bounds on hostile replies, how the
 * service URL is chosen, how SOAP replies are sorted, and how xsd dateTime values are read. The
 * fixture starts a double holding one account and builds client settings for it. A test then
 * changes the double's failure mode, its pacing or the settings before making the call under test,
 * so the order of these steps inside each test matters.
 */
#include "engine/service/tavlo_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "foundation/utf8.h"
#include "platform/settings.h"
#include "platform/transfer.h"
#include "questionnaire/survey.h"
#include "tests/support/german_locale.h"
#include "tests/support/scoped_env.h"
#include "tests/support/service_client.h"
#include "tests/support/service_double.h"
#include "tests/support/smtp_peer.h"

namespace {

// A running double with one account, and the settings that point the client at it.
class TavloServiceTest : public ::testing::Test {
protected:
    // Every TEST_F here starts from this one account; tests that need no stored account clear the
    // credentials in settings themselves.
    void SetUp() override
    {
        ServiceDouble::Account alice;
        alice.Email = "alice@example.com";
        // The password holds &, < and >, so it must be escaped in the SOAP header and
        // percent-encoded in the answers query; AccountList and the answers test check that it
        // comes back unchanged.
        alice.Password = "s3cret&<pw>";
        alice.FirstName = "Alice";
        // A non-ASCII last name checks that UTF-8 survives the trip through the double and back
        // into ZqPerson.
        alice.LastName = "Ärmel";
        alice.PasswordHint = "the usual";
        alice.SubAccountId = "SA-alice";
        // 77 is the subAccountIdent the publish calls below pass, and the SAIdent the account list
        // must report.
        alice.SAIdent = 77;
        alice.QuestionLimit = 40;
        // Only after this does the double know the account; ClientSettings is then built from the
        // same Account value.
        service.AddAccount(alice);
        settings = ClientSettings(service, alice);
    }

    // A fresh proxy per call, made from settings as they stand at that moment, so a test that
    // edits settings (Pump, timeouts, Account) and then calls Proxy() sends with the edited
    // values.
    std::unique_ptr<TavloSvcSoap> Proxy() { return CreateTavloSvcProxy("", "", settings); }

    // Returns a default Request when the double recorded nothing, so the field checks fail instead
    // of calling back() on an empty vector.
    ServiceDouble::Request LastRequest()
    {
        const auto requests = service.Requests();
        return requests.empty() ? ServiceDouble::Request() : requests.back();
    }

    // Declared before settings, so it is constructed first; tests call Stop on it to make the
    // service unreachable.
    ServiceDouble service;
    TavloSvcSettings settings;
};

// A questionnaire of the fixture's account, as the service holds it.
ServiceDouble::Published AlicesSurvey(const std::string &xml)
{
    // Only owner and document are set; URL and response count keep the double's defaults unless a
    // test sets them.
    ServiceDouble::Published p;
    p.OwnerEmail = "alice@example.com";
    p.Xml = xml;
    return p;
}

std::string Action(const std::string &operation)
{
    // The SOAPAction header value, quoted as the double expects: a quote, the namespace,
    // "/ZqAccountList", and a closing quote.
    return std::string("\"") + kTavloSvcNamespace + "/" + operation + "\"";
}

TEST_F(TavloServiceTest, EveryOperationTravelsWithItsActionNamespaceAndParameterOrder)
{
    // The double refuses a wrong SOAPAction, namespace, parameter name or order with a fault, so
    // each call succeeding proves its wire shape; the recorded request shows it again.
    const int published = service.AddPublished(AlicesSurvey("<zqsurvey/>"));
    // bodyFragment is one piece of the request body that proves a parameter name, and in some
    // cases its value.
    struct Case {
        const char *operation;
        std::function<void(TavloSvcSoap &)> call;
        const char *bodyFragment;
    };
    // Cases run in order against one double: after the delete case has removed `published`,
    // PublishedIds().front() in the download case names the questionnaire the publish case added.
    const std::vector<Case> cases = {
        {"ZqAccountList", [](TavloSvcSoap &s) { s.ZqAccountList(); }, "<ZqAccountList"},
        {"ZqPublishTavlo", [](TavloSvcSoap &s) { s.ZqPublishTavlo("<zqsurvey/>", 77); },
         "<subAccountIdent>77</subAccountIdent>"},
        {"ZqDeleteTavlo", [&](TavloSvcSoap &s) { s.ZqDeleteTavlo({published}); },
         "<tavloID><int>"},
        {"ZqRegisterTavloUser",
         [](TavloSvcSoap &s) { s.ZqRegisterTavloUser("bob@example.com", "Bob", "B", "pw", "h"); },
         "<passwordHint>h</passwordHint>"},
        {"ZqResendConfirmationEmail",
         [](TavloSvcSoap &s) { s.ZqResendConfirmationEmail("bob@example.com"); },
         "<emailAddress>bob@example.com</emailAddress>"},
        {"ZqSendPasswordHint", [](TavloSvcSoap &s) { s.ZqSendPasswordHint("bob@example.com"); },
         "<userId>bob@example.com</userId>"},
        {"ZqDownloadTavlo",
         [&](TavloSvcSoap &s) { s.ZqDownloadTavlo(service.PublishedIds().front()); },
         "<tavloID>"},
        {"ZqTavloUpdateCheck",
         [](TavloSvcSoap &s) {
             // The out values are not checked; only the request's shape matters here.
             bool available = true;
             std::string version, url;
             s.ZqTavloUpdateCheck("1.2.3.4", available, version, url);
         },
         "<installedVerison>1.2.3.4</installedVerison>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        // The double appends each request it receives, so LastRequest() is the one this call just
        // sent.
        c.call(*Proxy());
        const ServiceDouble::Request r = LastRequest();
        EXPECT_EQ(r.Path, "/TavloSvc.asmx");
        EXPECT_EQ(r.SoapAction, Action(c.operation));
        // Searched, not compared, so a charset parameter after text/xml is allowed.
        EXPECT_NE(r.ContentType.find("text/xml"), std::string::npos);
        EXPECT_NE(r.Body.find(std::string("xmlns=\"") + kTavloSvcNamespace + "\""),
                  std::string::npos);
        EXPECT_NE(r.Body.find("<ZqAuthHeader"), std::string::npos);
        EXPECT_NE(r.Body.find(c.bodyFragment), std::string::npos) << r.Body;
    }
}

TEST_F(TavloServiceTest, AccountListReadsThePersonAndItsFirstSubAccount)
{
    ServiceDouble::Published p = AlicesSurvey(
        "<zqsurvey><language_items><language id=\"eng\"><title>Q1</title></language></language_items>"
        "</zqsurvey>");
    // The listed URL must be the stored one, passed through as is.
    p.SurveyUrl = "http://x/zqb.dll/SA-alice/q1.htm";
    p.ResponseCount = 12;
    const int id = service.AddPublished(p);

    const ZqPerson person = Proxy()->ZqAccountList();
    EXPECT_EQ(person.FirstName, "Alice");
    EXPECT_EQ(person.LastName, "Ärmel");
    EXPECT_EQ(person.Password, "s3cret&<pw>");
    EXPECT_EQ(person.TavloQuestionLimit, 40);
    // Not set in SetUp; the double reports the account as confirmed.
    EXPECT_TRUE(person.TavloEmailConfirmed);
    ASSERT_EQ(person.AccountList.size(), 1u);
    ASSERT_EQ(person.SubAccountList.size(), 1u);
    const ZqSubAccount &sub = person.SubAccountList[0];
    EXPECT_EQ(sub.SubAccountId, "SA-alice");
    EXPECT_EQ(sub.SAIdent, 77);
    // 5000000000 is above 2147483647, the largest 32-bit int, so the field must be read as a
    // 64-bit value.
    EXPECT_EQ(sub.ImageStoreSize, 5000000000LL);
    ASSERT_EQ(sub.SurveyInfoList.size(), 1u);
    EXPECT_EQ(sub.SurveyInfoList[0].SurveyId, id);
    EXPECT_EQ(sub.SurveyInfoList[0].Title, "Q1");
    EXPECT_EQ(sub.SurveyInfoList[0].ResponseCount, 12);
    EXPECT_EQ(sub.SurveyInfoList[0].SurveyUrl, p.SurveyUrl);
    EXPECT_EQ(sub.SurveyInfoList[0].ResponseRate, "0.5");
    EXPECT_TRUE(sub.EditableSurveyList.empty());
}

// The service lists a published questionnaire under the title of the document's first language
// and at the address where it serves the questionnaire's page.
TEST_F(TavloServiceTest, PublishedQuestionnaireIsListedWithItsTitleAndAddress)
{
    // Built the way the program builds a questionnaire, so the service reads the program's real
    // XML and not only hand-written samples.
    auto program = TZqSurvey4::CreateNew();  // as the program writes a questionnaire
    program->SetLanguageString(spTitle, "Harvest Fair Feedback");
    // The address is BaseUrl + "zqb.dll/" + the SubAccountId + "/" + this name + ".htm", here
    // .../zqb.dll/SA-alice/20250301120000000.htm.
    program->SetString(spHtmlFilename, "20250301120000000");
    struct Case {
        const char *name;
        std::string xml;
        std::string title;
        std::string address;
    };
    // In the second case eng comes first in language_items, but deu comes first in language_list,
    // and the expected title is the German one; so the first language is taken from language_list.
    const Case cases[] = {
        {"the program's document", EncodeUTF8(program->GetXML()), "Harvest Fair Feedback",
         service.BaseUrl() + "zqb.dll/SA-alice/20250301120000000.htm"},
        {"German first, English second",
         "<zqsurvey><language_items><language id=\"eng\"><title>Fair</title></language>"
         "<language id=\"deu\"><title>Messe</title></language></language_items>"
         "<language_list><language>deu=Deutsch</language><language>eng=English</language></language_list>"
         "<html_filename>q7</html_filename></zqsurvey>",
         "Messe", service.BaseUrl() + "zqb.dll/SA-alice/q7.htm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One proxy serves the publish and both lists in a case.
        auto proxy = Proxy();
        const int id = proxy->ZqPublishTavlo(c.xml, 77);
        const ZqPerson person = proxy->ZqAccountList();
        ASSERT_EQ(person.SubAccountList.size(), 1u);
        const auto &listed = person.SubAccountList[0].SurveyInfoList;
        // Searched by id because the list also holds the questionnaires earlier cases published.
        const auto it = std::find_if(listed.begin(), listed.end(),
                                     [id](const ZqSurveyInfo &info) { return info.SurveyId == id; });
        ASSERT_NE(it, listed.end());
        EXPECT_EQ(it->Title, c.title);
        EXPECT_EQ(it->SurveyUrl, c.address);
        EXPECT_EQ(it->ResponseCount, 0);
        // Once answers are there, the list counts them, as the real service does.
        service.ScriptAnswers(id, {"<results><status_code>0</status_code><r s=\"2025-03-01T10:00:00\" k=\"1\">"
                                   "<v n=\"zqb1\">1</v></r>\n<r s=\"2025-03-02T10:00:00\" k=\"2\"><v n=\"zqb1\">2</v>"
                                   "</r><rating>x</rating></results>"});
        // The scripted document holds two r records, so the count must now be 2.
        const ZqPerson again = proxy->ZqAccountList();
        for (const ZqSurveyInfo &info : again.SubAccountList[0].SurveyInfoList) {
            if (info.SurveyId == id) {
                EXPECT_EQ(info.ResponseCount, 2);
            }
        }
    }
}

TEST_F(TavloServiceTest, SurveyXmlKeepsNonAsciiAndMarkupCharactersBothWays)
{
    // The XML has a declaration, CDATA full of markup, CJK text, a four-byte emoji, entity-escaped
    // attribute text and a CRLF; every byte must come back.
    const std::string xml = "<?xml version=\"1.0\"?>\n<zqsurvey id=\"5\"><title><![CDATA[Grüße "
                            "& <Umfrage> 日本 😀]]></title><x a=\"&amp;&lt;\"/>\r\n</zqsurvey>";
    auto proxy = Proxy();
    const int id = proxy->ZqPublishTavlo(xml, 77);
    // The double's stored copy checks the upload; the download below checks the way back.
    EXPECT_EQ(service.PublishedXml(id), xml);
    EXPECT_EQ(proxy->ZqDownloadTavlo(id), xml);
}

TEST_F(TavloServiceTest, DeleteCarriesOneIdAndRemovesIt)
{
    const int keep = service.AddPublished(AlicesSurvey("<a/>"));
    const int gone = service.AddPublished(AlicesSurvey("<b/>"));
    Proxy()->ZqDeleteTavlo({gone});
    EXPECT_TRUE(service.HasPublished(keep));
    EXPECT_FALSE(service.HasPublished(gone));
    const std::string body = LastRequest().Body;
    // The delete request carries the single id wrapped in an int element inside tavloID.
    EXPECT_NE(body.find("<tavloID><int>" + std::to_string(gone) + "</int></tavloID>"),
              std::string::npos)
        << body;
}

TEST_F(TavloServiceTest, RegistrationReturnsTheNewAccountAndFaultsOnADuplicate)
{
    // With both fields cleared, the registration call goes out with empty credentials in its
    // header.
    settings.Account.Email.clear(); // a first start has no stored account
    settings.Account.Password.clear();
    const ZqPerson p = Proxy()->ZqRegisterTavloUser("bob@example.com", "Bob", "Böhm", "pw", "hint");
    EXPECT_EQ(p.EmailAddress, "bob@example.com");
    EXPECT_EQ(p.LastName, "Böhm");
    ASSERT_FALSE(p.SubAccountList.empty());
    EXPECT_FALSE(p.SubAccountList[0].SubAccountId.empty());

    try {
        Proxy()->ZqRegisterTavloUser("bob@example.com", "Bob", "B", "pw", "hint");
        FAIL() << "duplicate registration accepted";
    } catch (const ERemotableException &e) {
        // The double's duplicate fault text must reach the caller word for word.
        EXPECT_EQ(e.Message(), "The e-mail address bob@example.com is already registered.");
    }
}

TEST_F(TavloServiceTest, UpdateCheckReturnsItsOutValues)
{
    // Makes the double answer the update check with these values; CheckForTavloUpdate must pass
    // all three through.
    service.SetUpdate(true, "2.0.0.1", "https://example.com/get");
    const TavloUpdateInfo info = CheckForTavloUpdate("1.0.0.0", settings);
    EXPECT_TRUE(info.Available);
    EXPECT_EQ(info.AvailableVersion, "2.0.0.1");
    EXPECT_EQ(info.DownloadUrl, "https://example.com/get");
}

TEST_F(TavloServiceTest, UpdateCheckStaysSilentOnEveryFailure)
{
    service.SetUpdate(true, "2.0", "u");
    // Each failure mode in turn; the update check must report nothing available rather than throw.
    for (auto failure : {ServiceDouble::Failure::SoapFault, ServiceDouble::Failure::Http500,
                         ServiceDouble::Failure::Malformed}) {
        service.SetFailure(failure);
        EXPECT_FALSE(CheckForTavloUpdate("1.0", settings).Available);
    }
    // After Stop, nothing accepts the connection, and the check still stays silent.
    service.Stop();
    EXPECT_FALSE(CheckForTavloUpdate("1.0", settings).Available);
}

// The answers GET and the tips feed, which later parts of the program fetch from the double.
TEST_F(TavloServiceTest, DoubleServesScriptedAnswersAndTheTipsFeed)
{
    // Answers for id 9 are served in order; once the list is used up, the last document is served
    // again.
    service.ScriptAnswers(9, {"<r1/>", "<r2/>"});
    // %40, %26, %3C, %3E, %7B and %7D encode @, &, <, >, { and }, so the password travels as
    // s3cret&<pw> once decoded.
    const std::string answers = service.BaseUrl() +
                                "zqb.dll/ZqGetResults?userid=alice%40example.com&password="
                                "s3cret%26%3Cpw%3E&surveyid=9&lastupdate=&GUID=%7BX%7D";
    HttpRequest get;
    get.url = answers;
    EXPECT_EQ(PerformHttp(get).body, "<r1/>");
    EXPECT_EQ(PerformHttp(get).body, "<r2/>");
    EXPECT_EQ(PerformHttp(get).body, "<r2/>"); // the last document repeats
    const ServiceDouble::Request r = LastRequest();
    // Query holds the decoded values; RawQuery, checked below, keeps the encoding as sent.
    EXPECT_EQ(r.Query.at("password"), "s3cret&<pw>");
    EXPECT_EQ(r.Query.at("lastupdate"), "");
    EXPECT_NE(r.RawQuery.find("password=s3cret%26%3Cpw%3E"), std::string::npos);

    // With a password other than the account's, the reply is a results document with status_code
    // 10, not the scripted answers.
    get.url = service.BaseUrl() + "zqb.dll/ZqGetResults?userid=alice%40example.com&password=x";
    EXPECT_NE(PerformHttp(get).body.find("<status_code>10</status_code>"), std::string::npos);

    // The tips feed; this test checks only that it answers with at least one item.
    get.url = service.BaseUrl() + "rss.php?forum=16";
    const HttpResponse tips = PerformHttp(get);
    EXPECT_TRUE(tips.Ok());
    EXPECT_NE(tips.body.find("<item>"), std::string::npos);

    // The failure mode also applies to plain GETs, not only to SOAP calls.
    service.SetFailure(ServiceDouble::Failure::Http500);
    EXPECT_EQ(PerformHttp(get).status, 500);
}

TEST(TavloAuthHeader, EmptyArgumentsFallBackOneByOne)
{
    struct Case {
        const char *user, *password, *storedUser, *storedPassword, *wantUser, *wantPassword;
    };
    // Each field falls back on its own: a typed user with an empty password takes the stored
    // password, and so on; when everything is empty the header stays empty.
    const Case cases[] = {
        {"", "", "me@x", "pw", "me@x", "pw"},
        {"typed@x", "", "me@x", "pw", "typed@x", "pw"},
        {"", "typed", "me@x", "pw", "me@x", "typed"},
        {"typed@x", "typed", "me@x", "pw", "typed@x", "typed"},
        {"", "", "", "", "", ""},
    };
    for (const Case &c : cases) {
        TavloSvcSettings s;
        s.Account.Email = c.storedUser;
        s.Account.Password = c.storedPassword;
        const ZqAuthHeader h = MakeTavloAuthHeader(c.user, c.password, s);
        EXPECT_EQ(h.User, c.wantUser) << c.user << "/" << c.password;
        EXPECT_EQ(h.Password, c.wantPassword) << c.user << "/" << c.password;
    }
}

TEST_F(TavloServiceTest, TypedCredentialsOverrideTheStoredOnesOnTheWire)
{
    // The stored password is wrong, so a call that relies on it gets a fault.
    settings.Account.Password = "wrong";
    EXPECT_THROW(Proxy()->ZqAccountList(), ERemotableException);
    // A typed password as the second argument replaces the wrong stored one on the wire.
    EXPECT_EQ(CreateTavloSvcProxy("", "s3cret&<pw>", settings)->ZqAccountList().FirstName,
              "Alice");
}

// Which exception each kind of failure gives, and that the callers' wrapping keeps them apart.
TEST_F(TavloServiceTest, FaultTransportAndMalformedReplyAreToldApart)
{
    // The fault text holds & and <, which the client must unescape back to these characters.
    service.SetFailure(ServiceDouble::Failure::SoapFault, "Account suspended & <locked>");
    try {
        Proxy()->ZqAccountList();
        FAIL();
    } catch (const ERemotableException &e) {
        EXPECT_EQ(e.Message(), "Account suspended & <locked>");
    }

    service.SetFailure(ServiceDouble::Failure::Http500);
    // An HTTP 500 without a SOAP fault is a transport failure.
    EXPECT_THROW(Proxy()->ZqAccountList(), ESOAPHTTPException);

    service.SetFailure(ServiceDouble::Failure::Malformed);
    // An unreadable reply gets its own exception type.
    EXPECT_THROW(Proxy()->ZqAccountList(), ESOAPResponseError);
    // A malformed reply is neither of the caller's two kinds, so it passes the wrapper unchanged.
    EXPECT_THROW(RunTavloSvcCall(TavloSvcCaller::Delete, [&] { Proxy()->ZqDeleteTavlo({1}); }),
                 ESOAPResponseError);

    // With the failure mode cleared, the ESOAPHTTPException below can only come from the stopped
    // double.
    service.SetFailure(ServiceDouble::Failure::None);
    service.Stop();
    EXPECT_THROW(Proxy()->ZqAccountList(), ESOAPHTTPException);
}

// Whatever a hostile service sends, a call ends at a bound with words that say which: a reply
// larger than any real one is unreadable, a drip runs out of time, a Stop ends the call at once.
TEST_F(TavloServiceTest, HostileRepliesEndTheCallAtTheirBound)
{
    struct Case {
        const char *name;
        ServiceDouble::Failure failure;
        // When true, the Pump calls StopWebTransfers on its third call.
        bool stop;  // Stop pressed while the call waits
        std::function<void()> expectThrow;
    };
    // The call under test; it reads settings through Proxy() each time, so the per-case Pump and
    // timeout apply.
    auto call = [&] { Proxy()->ZqAccountList(); };
    // kindTag is a default-constructed exception used only for its type through decltype; an
    // exception of any other type escapes the returned check and fails the test.
    auto expectMessage = [&](auto kindTag, const char *words) {
        using Kind = decltype(kindTag);
        return [=] {
            try {
                call();
                ADD_FAILURE() << "no failure";
            } catch (const Kind &e) {
                EXPECT_NE(e.Message().find(words), std::string::npos) << e.Message();
            }
        };
    };
    // Each case pairs a bound with its words: Endless reaches the 16 MB reply limit, an endless
    // error page still reports its 500 status, Drip uses up the 1 s total, and Drip with Stop is
    // cancelled.
    const Case cases[] = {
        {"endless reply", ServiceDouble::Failure::Endless, false,
         expectMessage(ESOAPResponseError(""), "larger than 16 MB")},
        {"endless error page", ServiceDouble::Failure::EndlessErrorPage, false,
         expectMessage(ESOAPHTTPException(""), "HTTP status 500")},
        {"drip", ServiceDouble::Failure::Drip, false, expectMessage(ESOAPHTTPException(""), "given up after 1 second")},
        {"drip and Stop", ServiceDouble::Failure::Drip, true, expectMessage(ESOAPCancelled(""), "Cancelled")},
    };
    // 50 ms between the pieces of a drip, so the drip is still running when the 1 s total runs
    // out.
    service.SetSlowPauseMs(50);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.SetFailure(c.failure);
        int pumps = 0;
        // The pump counter is reset for every case; only the Stop case acts, on the third pump.
        settings.Pump = [&] {
            if (c.stop && ++pumps == 3)
                StopWebTransfers();
        };
        // 60 s in the Stop case, so the cancel and not the timeout ends the call; 1000 ms
        // elsewhere, which matches the words "given up after 1 second".
        settings.TotalTimeoutMs = c.stop ? 60000 : 1000;
        c.expectThrow();
    }
}

TEST_F(TavloServiceTest, AnUntrustedCertificateIsNamedAsSuch)
{
    // An SMTP peer with implicit TLS is used only as a TLS server for the client to connect to.
    SmtpPeer::Options o;
    o.tls = SmtpPeer::Tls::Implicit;
    SmtpPeer tlsPeer(o);  // any TLS server shows its certificate; this one is of a foreign CA
    // Read when the TLS connection is made; unset at the end so later tests run without it.
    setenv("SSL_CERT_FILE", ForeignTestCertificates().caFile.c_str(), 1);
    // Points the client at the TLS peer instead of the double.
    settings.ServiceUrl = "https://127.0.0.1:" + std::to_string(tlsPeer.Port()) + "/";
    try {
        // Through the Login wrapper, the failure becomes an ETavloServerException whose message
        // names the certificate problem.
        RunTavloSvcCall(TavloSvcCaller::Login, [&] { Proxy()->ZqAccountList(); });
        ADD_FAILURE() << "no failure";
    } catch (const ETavloServerException &e) {
        EXPECT_NE(e.Message().find("certificate is not from a trusted certificate authority"), std::string::npos)
            << e.Message();
    }
    try {
        // Unwrapped, the same failure is an ESOAPSecureConnectionError.
        Proxy()->ZqAccountList();
        ADD_FAILURE() << "no failure";
    } catch (const ESOAPSecureConnectionError &e) {
        const std::string text =
            TavloSvcFailureText(TavloSvcCaller::ListRefresh, TavloSvcFailure::SecureConnection, e.Message());
        // rfind with position 0 checks a prefix: the text must begin with the secure-connection
        // words.
        EXPECT_EQ(text.rfind("tavlo could not make a secure connection to its web service.\r\n\r\n", 0), 0u) << text;
        EXPECT_NE(text.find("certificate"), std::string::npos) << text;
    }
    unsetenv("SSL_CERT_FILE");
}

TEST_F(TavloServiceTest, CallerWrapperGivesTheCallersTexts)
{
    // The fault's own words must appear after the Download caller's prefix.
    service.SetFailure(ServiceDouble::Failure::SoapFault, "No such Q&A");
    auto download = [&] { return Proxy()->ZqDownloadTavlo(5); };
    try {
        RunTavloSvcCall(TavloSvcCaller::Download, download);
        FAIL();
    } catch (const ETavloServerException &e) {
        EXPECT_EQ(e.Message(), "Error downloading tavlo Q&A: No such Q&A");
    }
    // A stopped double turns the same call into a transport failure, which the wrapper words
    // differently.
    service.Stop();
    try {
        RunTavloSvcCall(TavloSvcCaller::Download, download);
        FAIL();
    } catch (const ETavloServerException &e) {
        const std::string prefix =
            "A network connection is required to download a tavlo Q & A.\r\n\r\n";
        EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix);
        // Checks that the transport's own words follow the prefix.
        EXPECT_GT(e.Message().size(), prefix.size()); // the transport's own words follow
    }
}

TEST(TavloSvcFailureTexts, EachCallerHasItsOwnWords)
{
    using C = TavloSvcCaller;
    using K = TavloSvcFailure;
    struct Case {
        C caller;
        K kind;
        const char *expected;
    };
    // M marks where the underlying message goes. ListRefresh with Transport has no M, the
    // UpdateCheck texts are empty, and Login with SecureConnection reuses Login's transport words.
    const Case cases[] = {
        {C::Login, K::ServiceFault, "Login failed. The following information was returned:\r\n\r\nM"},
        {C::Login, K::Transport,
         "A network connection is required to verify tavlo login information.\r\n\r\nM"},
        {C::SignUp, K::ServiceFault,
         "Registration failed. The following information was returned:\r\n\r\nM"},
        {C::SignUp, K::Transport,
         "A network connection is required to register to use tavlo.\r\n\r\nM"},
        {C::PasswordHint, K::ServiceFault, "Request password Hint failed:\r\n\r\nM"},
        {C::PasswordHint, K::Transport,
         "A network connection is required to request a tavlo password hint.\r\n\r\nM"},
        {C::ConfirmationResend, K::ServiceFault, "Request confirmation message failed:\r\n\r\nM"},
        {C::ConfirmationResend, K::Transport,
         "A network connection is required to request a tavlo confirmation message.\r\n\r\nM"},
        {C::ListRefresh, K::ServiceFault, "Get Account List failed:\r\n\r\nM"},
        {C::ListRefresh, K::Transport,
         "A network connection is required to use all of tavlo's features."},
        {C::ListRefresh, K::SecureConnection, "tavlo could not make a secure connection to its web service.\r\n\r\nM"},
        {C::Login, K::SecureConnection,
         "A network connection is required to verify tavlo login information.\r\n\r\nM"},
        {C::UpdateCheck, K::ServiceFault, ""},
        {C::UpdateCheck, K::Transport, ""},
        {C::Publish, K::ServiceFault, "Publish tavlo failed:\r\n\r\nM"},
        {C::Publish, K::Transport,
         "A network connection is required to publish a new TAVLO Questionnaire.\r\n\r\nM"},
        {C::Delete, K::ServiceFault, "Server delete of form failed:\r\n\r\nM"},
        {C::Delete, K::Transport,
         "A network connection is required to delete a tavlo Q & A.\r\n\r\nM"},
        {C::Download, K::ServiceFault, "Error downloading tavlo Q&A: M"},
        {C::Download, K::Transport,
         "A network connection is required to download a tavlo Q & A.\r\n\r\nM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TavloSvcFailureText(c.caller, c.kind, "M"), c.expected);
}

TEST_F(TavloServiceTest, SlowRepliesArriveWholeWhileThePumpRuns)
{
    int pumps = 0;
    // Counts pump calls while the call waits for its reply.
    settings.Pump = [&] { ++pumps; };
    service.SetSlowPauseMs(15);
    // SlowBody sends the reply in pieces, 15 ms apart; the reply must still arrive complete.
    service.SetFailure(ServiceDouble::Failure::SlowBody);
    EXPECT_EQ(Proxy()->ZqAccountList().FirstName, "Alice");
    // At least one pump must have run during the wait.
    EXPECT_GT(pumps, 0);
}

TEST_F(TavloServiceTest, StalledReplyTimesOutAsATransportFailure)
{
    service.SetFailure(ServiceDouble::Failure::Stall);
    // A SoapClient built by hand rather than through a proxy, so a 300 ms stall timeout can be set
    // on its transport.
    SoapTransportSettings t;
    t.StallTimeoutMs = 300;
    SoapClient client(TavloSvcEndpoint(service.BaseUrl()), kTavloSvcNamespace,
                      CreateHttpSoapTransport(t));
    // The header carries an empty user and password; the update check is sent with them.
    client.SetHeader({"ZqAuthHeader", "", {SoapValue("User", ""), SoapValue("Password", "")}});
    EXPECT_THROW(client.Call("ZqTavloUpdateCheck", {SoapValue("installedVerison", "1")}),
                 ESOAPHTTPException);
}

TEST(TavloServiceUrl, EnvironmentBeatsSettingBeatsHttpsDefault)
{
    // Clears the environment override so the default and the stored setting can be checked.
    unsetenv(kTavloSvcUrlEnvironment);
    EXPECT_EQ(std::string(kTavloSvcDefaultBaseUrl).rfind("https://", 0), 0u);
    EXPECT_EQ(ResolveTavloServiceUrl(""), kTavloSvcDefaultBaseUrl);
    // A base URL without a trailing slash gets one.
    EXPECT_EQ(ResolveTavloServiceUrl("https://svc.example/base"), "https://svc.example/base/");

    MemorySettingsStore store;
    // The stored URL is read from this settings key.
    store.WriteString("\\Software\\Talquist\\tavlo", kTavloSvcUrlSetting, "https://stored.example/");
    EXPECT_EQ(LoadTavloServiceUrl(store), "https://stored.example/");

    // The environment variable wins over the stored value.
    setenv(kTavloSvcUrlEnvironment, "http://127.0.0.1:9/", 1);
    EXPECT_EQ(LoadTavloServiceUrl(store), "http://127.0.0.1:9/");
    unsetenv(kTavloSvcUrlEnvironment);

    // The endpoint is the base URL with TavloSvc.asmx appended.
    EXPECT_EQ(TavloSvcEndpoint("http://127.0.0.1:9/"), "http://127.0.0.1:9/TavloSvc.asmx");
}

TEST(SoapReply, ClassifiesEveryKindOfReply)
{
    // The opening half of a SOAP envelope; each case adds its body and then `end`.
    const std::string env = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                            "<s:Body>";
    const std::string end = "</s:Body></s:Envelope>";
    enum Want { Element, Fault, Transport, Unreadable };
    struct Case {
        const char *name;
        long status;
        std::string body;
        Want want;
    };
    // A fault counts as a fault whether it comes with 500 or 200. A non-fault with an error status
    // is a transport failure. A 200 reply that is not an envelope, or that carries a document type
    // with entities, is unreadable.
    const std::vector<Case> cases = {
        {"ordinary", 200, env + "<R xmlns=\"urn:x\"><a>1</a></R>" + end, Element},
        {"fault with 500", 500, env + "<s:Fault><faultstring>bad</faultstring></s:Fault>" + end,
         Fault},
        {"fault with 200", 200, env + "<s:Fault><faultstring>bad</faultstring></s:Fault>" + end,
         Fault},
        {"html error page", 404, "<html><body>Not found</body></html>", Transport},
        {"500 without fault", 500, "oops", Transport},
        {"not xml", 200, "this is not xml", Unreadable},
        {"not an envelope", 200, "<R><a>1</a></R>", Unreadable},
        {"document type with entities", 200,
         "<!DOCTYPE s:Envelope [<!ENTITY x \"boom\">]>" + env + "<R>&x;</R>" + end, Unreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // ParseSoapReply sees only the status and the body.
        const SoapHttpReply reply{c.status, c.body};
        switch (c.want) {
        case Element: EXPECT_EQ(ParseSoapReply(reply).ChildText("a"), "1"); break;
        case Fault:
            try {
                ParseSoapReply(reply);
                ADD_FAILURE();
            } catch (const ERemotableException &e) {
                EXPECT_EQ(e.Message(), "bad");
            }
            break;
        case Transport: EXPECT_THROW(ParseSoapReply(reply), ESOAPHTTPException); break;
        case Unreadable: EXPECT_THROW(ParseSoapReply(reply), ESOAPResponseError); break;
        }
    }
}

TEST(SoapReply, WrongValueTypesAreUnreadableAndItemNamesDoNotMatter)
{
    // Built by hand, so reading a person is checked apart from SOAP parsing.
    SoapElement person{"ZqPerson", "", {SoapValue("PersonId", "p1")}};
    SoapElement list{"SubAccountList", "", {}};
    // List items are taken whatever their element name, and " 12 " is read as 12 despite its
    // spaces.
    list.Children.push_back({"AnyItemName", "", {SoapValue("SAIdent", " 12 ")}});
    list.Children.push_back({"Other", "", {SoapValue("SAIdent", "13")}});
    person.Children.push_back(list);
    const ZqPerson p = ZqPersonFromElement(person);
    ASSERT_EQ(p.SubAccountList.size(), 2u);
    EXPECT_EQ(p.SubAccountList[0].SAIdent, 12);
    EXPECT_EQ(p.SubAccountList[1].SAIdent, 13);

    // "99999999999" is larger than 2147483647, so like "abc" and "12x" it cannot be a 32-bit int.
    for (const char *bad : {"abc", "12x", "99999999999"}) {
        SoapElement e{"ZqPerson", "", {SoapValue("TavloQuestionLimit", bad)}};
        EXPECT_THROW(ZqPersonFromElement(e), ESOAPResponseError) << bad;
    }
    // "yes" is not taken as a boolean.
    SoapElement b{"ZqPerson", "", {SoapValue("TavloEmailConfirmed", "yes")}};
    EXPECT_THROW(ZqPersonFromElement(b), ESOAPResponseError);
}

TEST(SoapEnvelope, RefusesTextThatIsNotUtf8)
{
    // 0xFF never occurs in valid UTF-8, so building the envelope must throw.
    EXPECT_THROW(BuildSoapEnvelope("urn:x", "Op", {}, {SoapValue("p", "bad \xff byte")}),
                 Exception);
    EXPECT_NO_THROW(BuildSoapEnvelope("urn:x", "Op", {}, {SoapValue("p", "gut ü")}));
}

TEST(XsdDateTime, ReadsLocalAndZonedTimes)
{
    const ZoneScope utc("UTC");
    struct Case {
        const char *text;
        double expected;
    };
    // Results count days from 1899-12-30 (0.0). 2000-01-01 is 36526 days later, and noon adds 0.5.
    // Offsets move the time to UTC: 14:00+02:00 and 10:29:59.5-01:30 give 12:00 and 11:59:59.5.
    // Text that cannot be read gives 0.0.
    const Case cases[] = {
        {"1899-12-30T00:00:00", 0.0},
        {"2000-01-01T12:00:00", 36526.5},
        {"2000-01-01T12:00:00Z", 36526.5},
        {"2000-01-01T12:00:07Z", 36526.5 + 7.0 / 86400},
        {"2000-01-01T14:00:00+02:00", 36526.5},
        {"2000-01-01T12:00:00.5", 36526.5 + 0.5 / 86400},
        {"2000-01-01T10:29:59.5-01:30", 36526.5 - 0.5 / 86400},
        {"2000-1-1T12:00:00", 36526.5},      // loosely written, read all the same
        {"2000-01-01T12:00:00+2:00", 36526.5 - 2.0 / 24},
        {"2000-01-01T12:00:00+0200", 0.0},
        {"2000-01-01T12:00:00 ", 0.0},
        {"2000-01-01T12:00:00ZZ", 0.0},
        {"2000-01-01T12:00:0:Z", 0.0},      // one digit of seconds, then a stray colon
        {"2000-13-01T12:00:00", 0.0},
        {"", 0.0},
        {"not a date", 0.0},
    };
    // A tolerance of 1e-9 days is under a tenth of a millisecond, fine enough for the half-second
    // cases.
    for (const Case &c : cases)
        EXPECT_NEAR(XsdDateTimeToDateTime(c.text), c.expected, 1e-9) << c.text;

    // The program runs under the user's locale: a decimal comma there must not make a date with
    // a fraction of a second unreadable (a sent questionnaire would show as a draft).
    const GermanLocale comma(LC_NUMERIC);
    // The same table runs again with the decimal comma in force; without a German locale, the
    // ASSERT ends the test rather than running the second loop under the default locale.
    ASSERT_TRUE(comma.Ok()) << "no German locale could be made (Debian's \"locales\" missing?)";
    for (const Case &c : cases)
        EXPECT_NEAR(XsdDateTimeToDateTime(c.text), c.expected, 1e-9) << c.text << ", decimal comma";
}

} // namespace
