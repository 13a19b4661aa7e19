/*
 * Stands in for the web service on a loopback port. One HTTP server answers SOAP calls on one
 * path, answers documents on a second and a tips feed on a third, and it records every request for
 * tests to inspect. A SOAP body goes through ParseSoapCall, which checks the envelope, SOAPAction,
 * parameter order and auth header. State::PerformAndKeep then runs the operation under State's
 * mutex and, when a data folder is set, saves the changed records before replying. Every reply
 * passes through Server::Reply, where a failure mode set by the test can replace the body or slow
 * it down. The test-facing setters and queries take the same mutex, and Stop wakes any stalled or
 * paused stream before joining the listening thread.
 */
#include "tests/support/service_double.h"

#include "tests/support/service_double_store.h"

#include <httplib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The namespace that the body element and every parameter must be in; it is also the prefix of the
// SOAPAction value the parser expects.
const char *const kServiceDoubleNamespace = "http://service.tavlo.example/TavloSvc";

// Wraps text in an element, escaping &, <, >, " and carriage return; e.g. name "x" and text "a<b"
// give "<x>a&lt;b</x>". Apostrophes and all other characters pass unchanged.
std::string XmlTextElement(const std::string &name, const std::string &text)
{
    std::string out = "<" + name + ">";
    // Reserves exact room for the text and closing tag when nothing needs escaping; each escape
    // only grows the string past that.
    out.reserve(out.size() + text.size() + name.size() + 3);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // A raw carriage return would be normalised to a line feed by an XML parser; the character
        // reference keeps it.
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out + "</" + name + ">";
}

namespace {

// Standard Base64 with '=' padding, used only to build the expected Basic authorization value;
// e.g. "ab" packs to 0x616200, which gives the indexes for "YWI" plus one '='.
std::string Base64(const std::string &bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        // A missing second or third byte leaves zero bits in value and turns into '=' below, so
        // each started group of three bytes yields four characters.
        if (i + 1 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(value >> 18) & 63];
        out += digits[(value >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(value >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[value & 63] : '=';
    }
    return out;
}

// The SOAP 1.1 envelope namespace; the request's root element must be in it.
const char *const kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";

// Parameters of every operation, in the order the service's schema fixes.
const std::map<std::string, std::vector<std::string>> kOperations = {
    {"ZqAccountList", {}},
    {"ZqPublishTavlo", {"surveyXml", "subAccountIdent"}},
    {"ZqDeleteTavlo", {"tavloID"}},
    {"ZqRegisterTavloUser", {"emailAddress", "firstName", "lastName", "password", "passwordHint"}},
    {"ZqResendConfirmationEmail", {"emailAddress"}},
    {"ZqSendPasswordHint", {"userId"}},
    {"ZqDownloadTavlo", {"tavloID"}},
    {"ZqTavloUpdateCheck", {"installedVerison"}},
};

// The feed that is served until SetTipsFeed replaces it.
const char *const kDefaultTips =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rss version=\"2.0\"><channel><title>Tips and Tricks</title>"
    "<item><title>Keep questions short</title><link>http://127.0.0.1/tip1</link>"
    "<description>Short questions get more answers than long ones.</description></item>"
    "<item><title>Use page breaks</title><link>http://127.0.0.1/tip2</link>"
    "<description>Split a long questionnaire into pages.</description></item>"
    "<item><title>Don&amp;#39;t forget a thank-you</title><link>http://127.0.0.1/tip3</link>"
    "<description>Thank your respondents on the last page.</description></item>"
    "</channel></rss>\n";

// Shorter name for XmlTextElement, used by the reply builders.
std::string Element(const std::string &name, const std::string &text)
{
    return XmlTextElement(name, text);
}

// A SoapFault, like any other std::exception thrown while a call is handled, becomes a fault reply
// with status 500 in Server::Soap.
struct SoapFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns the concatenated text of the node and all its descendants. libxml2 allocates that text,
// so it is freed here after it is copied.
std::string NodeText(const xmlNode *n)
{
    xmlChar *c = xmlNodeGetContent(n);
    std::string s = c != nullptr ? reinterpret_cast<const char *>(c) : "";
    xmlFree(c);
    return s;
}

// Accepts null so it can test a lookup that found nothing. It compares the local name only, never
// the namespace.
bool Named(const xmlNode *n, const char *name)
{
    return n != nullptr && n->type == XML_ELEMENT_NODE &&
           xmlStrEqual(n->name, reinterpret_cast<const xmlChar *>(name));
}

// Expects a non-null node; callers pass elements that were already found.
bool InServiceNs(const xmlNode *n)
{
    return n->ns != nullptr && xmlStrEqual(n->ns->href, reinterpret_cast<const xmlChar *>(
                                                            kServiceDoubleNamespace));
}

// Returns element children only, skipping text, comments and the whitespace between elements. A
// null node yields an empty list, which lets lookups chain.
std::vector<const xmlNode *> ElementChildren(const xmlNode *n)
{
    std::vector<const xmlNode *> out;
    for (const xmlNode *c = n != nullptr ? n->children : nullptr; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            out.push_back(c);
    }
    return out;
}

// Returns the first element child with that local name, or null. Because ElementChildren accepts
// null, ChildNamed(ChildNamed(env, "Header"), ...) gives null rather than a crash when there is no
// header.
const xmlNode *ChildNamed(const xmlNode *n, const char *name)
{
    for (const xmlNode *c : ElementChildren(n)) {
        if (Named(c, name))
            return c;
    }
    return nullptr;
}

// One parsed SOAP request, checked against what the real service would accept.
struct SoapCall {
    std::string Operation;
    // Holds the parameter texts keyed by the schema names from kOperations. After a successful
    // parse every listed parameter of the operation is present.
    std::map<std::string, std::string> Params;
    std::vector<int> IntArray; // the items of an ArrayOfInt parameter
    // Credentials from ZqAuthHeader. They are required on every call, even on calls that Perform
    // answers without an account.
    std::string User;
    std::string Password;
};

// Checks the request in a fixed order and throws a SoapFault at the first mismatch. The root must
// be a SOAP 1.1 Envelope, and its Body must hold exactly one element in the service namespace that
// names a known operation. SOAPAction must equal the quoted namespace, a slash and the operation.
// The parameters must match kOperations by count, name, namespace and position. The header must
// carry ZqAuthHeader holding User and then Password.
SoapCall ParseSoapCall(const std::string &body, const std::string &soapAction)
{
    // Network access is off and libxml2's error printing is silenced. A parse failure leaves doc
    // null, which the envelope check below reports.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc *)> doc(
        xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    const xmlNode *env = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!Named(env, "Envelope") || env->ns == nullptr ||
        !xmlStrEqual(env->ns->href, reinterpret_cast<const xmlChar *>(kEnvelopeNs)))
        throw SoapFault("Request is not a SOAP 1.1 envelope.");
    // A missing Body gives an empty list, which the count check catches.
    const std::vector<const xmlNode *> body1 = ElementChildren(ChildNamed(env, "Body"));
    if (body1.size() != 1 || !InServiceNs(body1[0]))
        throw SoapFault("Request body must hold one element in the service namespace.");
    SoapCall call;
    call.Operation = reinterpret_cast<const char *>(body1[0]->name);
    const auto op = kOperations.find(call.Operation);
    if (op == kOperations.end())
        throw SoapFault("Unknown operation " + call.Operation + ".");
    // The header value must include its double quotes; an unquoted action is rejected.
    const std::string expectedAction =
        std::string("\"") + kServiceDoubleNamespace + "/" + call.Operation + "\"";
    if (soapAction != expectedAction)
        throw SoapFault("Server did not recognize the value of HTTP Header SOAPAction: " +
                        soapAction + ".");

    const std::vector<const xmlNode *> params = ElementChildren(body1[0]);
    if (params.size() != op->second.size())
        throw SoapFault("Wrong number of parameters for " + call.Operation + ".");
    for (size_t i = 0; i < params.size(); ++i) {
        if (!Named(params[i], op->second[i].c_str()) || !InServiceNs(params[i]))
            throw SoapFault("Expected parameter " + op->second[i] + " at position " +
                            std::to_string(i + 1) + ".");
        // Takes the text of the whole parameter element. For ZqDeleteTavlo's array this text is
        // the items' digits run together, so the items are read one by one below.
        call.Params[op->second[i]] = NodeText(params[i]);
    }
    if (call.Operation == "ZqDeleteTavlo") {
        for (const xmlNode *item : ElementChildren(params[0])) {
            if (!Named(item, "int") || !InServiceNs(item))
                throw SoapFault("ArrayOfInt items must be int elements.");
            // std::stoi throws on an item that is not a number, and that exception becomes a fault
            // reply just as a SoapFault does.
            call.IntArray.push_back(std::stoi(NodeText(item)));
        }
    }

    // The header is looked for only after the body is checked, so when both are wrong the body
    // error is the one reported.
    const xmlNode *auth = ChildNamed(ChildNamed(env, "Header"), "ZqAuthHeader");
    if (auth == nullptr || !InServiceNs(auth))
        throw SoapFault("The ZqAuthHeader header is missing.");
    const std::vector<const xmlNode *> creds = ElementChildren(auth);
    // User and Password are matched by local name only; their namespace is not checked.
    if (creds.size() != 2 || !Named(creds[0], "User") || !Named(creds[1], "Password"))
        throw SoapFault("ZqAuthHeader must hold User and Password, in that order.");
    call.User = NodeText(creds[0]);
    call.Password = NodeText(creds[1]);
    return call;
}

// Wraps the body content in a SOAP 1.1 envelope that declares the xsi and xsd prefixes. The
// content is inserted unescaped, so callers pass ready XML.
std::string SoapEnvelope(const std::string &bodyContent)
{
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                       "<soap:Envelope xmlns:soap=\"") +
           kEnvelopeNs +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
           bodyContent + "</soap:Body></soap:Envelope>";
}

// Uses the fault code soap:Server whatever the cause; the message text is escaped into
// faultstring.
std::string FaultEnvelope(const std::string &text)
{
    return SoapEnvelope("<soap:Fault><faultcode>soap:Server</faultcode>" +
                        Element("faultstring", text) + "<detail /></soap:Fault>");
}

// Like NodeText, but accepts the null that an absent child gives and returns an empty string for
// it.
std::string TextOf(const xmlNode *n)
{
    return n != nullptr ? NodeText(n) : std::string();
}

// What the service reads from a questionnaire it is given.
struct QuestionnaireFacts {
    std::string Title;        // in the document's first language, as its author sees it
    std::string HtmlFilename; // the name of the questionnaire's page, without ".htm"
};

// Reads a questionnaire document without throwing: unparsable XML gives empty facts, and each
// missing element leaves its field empty. The title comes from the language element whose id
// attribute matches the first language-list entry; with no usable entry the id is "eng".
QuestionnaireFacts FactsOf(const std::string &xml)
{
    QuestionnaireFacts facts;
    std::unique_ptr<xmlDoc, void (*)(xmlDoc *)> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    const xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr)
        return facts;
    facts.HtmlFilename = TextOf(ChildNamed(root, "html_filename"));
    // The language list's entries read "id=Name[...]"; the first is the document's own language.
    std::string language = "eng";
    const std::vector<const xmlNode *> languages = ElementChildren(ChildNamed(root, "language_list"));
    if (!languages.empty()) {
        const std::string entry = NodeText(languages.front());
        // The id is the text before the first '='; with no '=' the whole entry counts, and an
        // entry that starts with '=' keeps "eng". E.g. "fra=French" selects "fra".
        if (const std::string id = entry.substr(0, entry.find('=')); !id.empty())
            language = id;
    }
    for (const xmlNode *l : ElementChildren(ChildNamed(root, "language_items"))) {
        // The attribute is fetched and freed before the name test. Only a language element with
        // the matching id supplies the title, and the first such element wins.
        xmlChar *id = xmlGetProp(l, reinterpret_cast<const xmlChar *>("id"));
        const bool match = id != nullptr && language == reinterpret_cast<const char *>(id);
        xmlFree(id);
        if (Named(l, "language") && match) {
            facts.Title = TextOf(ChildNamed(l, "title"));
            break;
        }
    }
    return facts;
}

} // namespace

namespace {

// The time now as a server keeps it: UTC, written without a zone.
std::string UtcNowText()
{
    // gmtime_r fills a local tm, so handler threads do not share a static buffer. The text is
    // year-month-day, 'T', then hours:minutes:seconds, with no zone suffix.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

} // namespace

// Everything the handlers share; guarded by `mutex`.
struct ServiceDouble::State {
    // Locked by every handler step that touches the state and by the test-facing setters and
    // queries. It is mutable so that const queries can lock it.
    mutable std::mutex mutex;
    // One condition variable serves two waits: WaitForRelease waits for stalledReleased and Pause
    // waits for stopping.
    std::condition_variable released;
    // SetFailure resets it and ReleaseStalled sets it. Once set, it lets every stalled reply
    // through until the next SetFailure.
    bool stalledReleased = false;
    // Server::Stop sets it. Every streaming wait and every endless stream returns false once it
    // sees it, which ends that reply.
    bool stopping = false;

    std::vector<Account> accounts;
    std::map<int, Published> published;
    // The next id handed out by ZqPublishTavlo and by AddPublished; AddPublished raises it past
    // any id it is given.
    int nextId = 1001;
    // Scripted answers documents for each questionnaire id, which AnswersFor serves in order.
    std::map<int, std::vector<std::string>> answers;
    // How many answers requests each questionnaire has had; ScriptAnswers resets it to zero.
    std::map<int, size_t> answersServed;
    std::string tips = kDefaultTips;
    Failure failure = Failure::None;
    std::string faultText;
    bool updateAvailable = false;
    std::string updateVersion;
    std::string updateUrl;
    // Milliseconds that Pause waits between the pieces of a dripping or slow reply.
    int slowPauseMs = 20;
    // When non-empty, the answers path demands Basic authorization with these credentials.
    std::string loginUser;
    std::string loginPassword;
    std::vector<Request> requests;
    std::string baseUrl; // where the double listens, for the addresses of questionnaire pages
    std::unique_ptr<ServiceDoubleStore> store; // null: nothing outlives the double

    // Searches linearly and compares addresses exactly, so addresses that differ only in letter
    // case count as different accounts.
    Account *FindAccount(const std::string &email)
    {
        for (Account &a : accounts) {
            if (a.Email == email)
                return &a;
        }
        return nullptr;
    }

    // An unknown user and a wrong password give the same fault text.
    Account &Authenticate(const std::string &user, const std::string &password)
    {
        Account *a = FindAccount(user);
        if (a == nullptr || a->Password != password)
            throw SoapFault("Invalid user name or password.");
        return *a;
    }

    // How many answers the service holds for a questionnaire: those of the answers document it
    // serves (the last of those scripted), else the number it was given.
    int ResponsesOf(int id, const Published &p) const
    {
        const auto it = answers.find(id);
        if (it == answers.end() || it->second.empty())
            return p.ResponseCount;
        const std::string &document = it->second.back();
        int count = 0;
        // Counts opening tags named exactly r, that is "<r" followed by '>' or whitespace; the
        // search resumes two characters past each match. E.g. in "<results><r>..</r><r
        // id=\"2\">..</r></results>" the "<results" tag is skipped because 'e' follows, closing
        // tags never match, and the count is 2.
        for (size_t at = document.find("<r"); at != std::string::npos; at = document.find("<r", at + 2)) {
            const char next = at + 2 < document.size() ? document[at + 2] : '\0';
            if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n')
                ++count;
        }
        return count;
    }

    // Builds the account-list result from the account's own fields and fixed values for the fields
    // the double does not model. It adds one ZqSurveyInfo for each published questionnaire the
    // account owns, in ascending id order because published is a std::map. ResponseCount comes
    // from ResponsesOf, so scripted answers change it.
    std::string PersonXml(const Account &a) const
    {
        std::string surveys;
        for (const auto &[id, p] : published) {
            if (p.OwnerEmail != a.Email)
                continue;
            surveys += "<ZqSurveyInfo>" + Element("SurveyId", std::to_string(id)) +
                       Element("ParentSubAccountId", a.SubAccountId) +
                       Element("Active", "true") +
                       Element("ResponseCount", std::to_string(ResponsesOf(id, p))) +
                       Element("DateCreated", p.DateCreated) + Element("Title", p.Title) +
                       Element("SurveyUrl", p.SurveyUrl) +
                       Element("ResponseRate", "0.5") + "</ZqSurveyInfo>";
        }
        return Element("PersonId", a.PersonId) + Element("Password", a.Password) +
               Element("PasswordHint", a.PasswordHint) +
               Element("DateCreated", "2024-01-02T03:04:05") + Element("FirstName", a.FirstName) +
               Element("LastName", a.LastName) + Element("EmailAddress", a.Email) +
               Element("TavloQuestionLimit", std::to_string(a.QuestionLimit)) +
               Element("TavloEmailConfirmed", a.EmailConfirmed ? "true" : "false") +
               "<AccountList><ZqAccount>" + Element("AccountId", "1") +
               Element("Active", "true") + "</ZqAccount></AccountList>" +
               "<SubAccountList><ZqSubAccount>" + Element("SubAccountId", a.SubAccountId) +
               Element("SAIdent", std::to_string(a.SAIdent)) + Element("UserId", a.Email) +
               Element("CanPublish", "true") + "<SurveyInfoList>" + surveys +
               "</SurveyInfoList><EditableSurveyList /><MailingListList />"
               "<ImageStoreSize>5000000000</ImageStoreSize>"
               "</ZqSubAccount></SubAccountList>";
    }

    // The address of a questionnaire's page as the service serves it; none for a document that
    // names no page.
    std::string PageAddress(const std::string &subAccountId, const std::string &htmlFilename) const
    {
        // E.g. sub account "SA1" and filename "poll" give baseUrl followed by
        // "zqb.dll/SA1/poll.htm".
        if (htmlFilename.empty())
            return std::string();
        return baseUrl + "zqb.dll/" + subAccountId + "/" + htmlFilename + ".htm";
    }

    // Only accounts, published questionnaires and nextId are saved; scripted answers, failure
    // modes, settings and recorded requests are not.
    ServiceDoubleRecords Records() const { return {accounts, published, nextId}; }

    // Takes the records by value and moves out of them. It runs on load at construction and to
    // undo a change that could not be saved.
    void Restore(ServiceDoubleRecords records)
    {
        accounts = std::move(records.Accounts);
        published = std::move(records.Published);
        nextId = records.NextId;
    }

    // Writes what the double holds to its data folder, when it has one.
    void Keep() const
    {
        // The caller holds the mutex. Errors from Save propagate: PerformAndKeep turns them into a
        // fault, and the setters pass them on to their caller.
        if (store)
            store->Save(Records());
    }

    // Performs a call; a change is kept in the data folder before it is answered, and one that
    // cannot be kept is undone and answered with a fault.
    std::string PerformAndKeep(const SoapCall &c)
    {
        const std::string &op = c.Operation;
        // Only these three operations change records, and without a store nothing is saved, so
        // both cases skip the snapshot.
        if (!store || (op != "ZqPublishTavlo" && op != "ZqDeleteTavlo" && op != "ZqRegisterTavloUser"))
            return Perform(c);
        // Takes the snapshot before Perform so that a failed save can put back the records exactly
        // as they were.
        ServiceDoubleRecords before = Records();
        std::string reply = Perform(c);
        try {
            Keep();
        } catch (const std::exception &e) {
            Restore(std::move(before));
            throw SoapFault(std::string("The service could not keep the change: ") + e.what());
        }
        return reply;
    }

    // A questionnaire owned by someone else gives the same not-found fault as one that does not
    // exist.
    Published &Owned(int id, const Account &a)
    {
        const auto it = published.find(id);
        if (it == published.end() || it->second.OwnerEmail != a.Email)
            throw SoapFault("Q&A " + std::to_string(id) + " was not found.");
        return it->second;
    }

    // The content of the response body element for one call (under the lock).
    std::string Perform(const SoapCall &c)
    {
        const std::string &op = c.Operation;
        // E.g. for op ZqDownloadTavlo it builds a ZqDownloadTavloResponse element in the service
        // namespace around the inner content.
        auto wrap = [&](const std::string &inner) {
            return "<" + op + "Response xmlns=\"" + kServiceDoubleNamespace + "\">" + inner + "</" +
                   op + "Response>";
        };
        // Params holds every schema parameter of the parsed operation, so at() finds each name
        // asked for below.
        auto param = [&](const char *name) { return c.Params.at(name); };
        if (op == "ZqAccountList")
            return wrap("<" + op + "Result>" + PersonXml(Authenticate(c.User, c.Password)) + "</" +
                        op + "Result>");
        if (op == "ZqPublishTavlo") {
            Account &a = Authenticate(c.User, c.Password);
            // Checked before nextId++ so the increment cannot overflow; at INT_MAX the call fails
            // and publishes nothing.
            if (nextId == INT_MAX)
                throw SoapFault("The service has no questionnaire id left.");
            Published p;
            p.Id = nextId++;
            p.OwnerEmail = a.Email;
            p.Xml = param("surveyXml");
            // std::stoi throws on a non-numeric value, and that exception becomes a fault reply.
            p.SubAccountIdent = std::stoi(param("subAccountIdent"));
            const QuestionnaireFacts facts = FactsOf(p.Xml);
            p.Title = facts.Title;
            p.SurveyUrl = PageAddress(a.SubAccountId, facts.HtmlFilename);
            p.DateCreated = UtcNowText();
            // Assigned by id, so any entry already held under that id is overwritten.
            published[p.Id] = p;
            return wrap(Element("ZqPublishTavloResult", std::to_string(p.Id)));
        }
        if (op == "ZqDeleteTavlo") {
            Account &a = Authenticate(c.User, c.Password);
            // Every id is checked before any is erased, so one unknown or foreign id fails the
            // call and deletes nothing. An id listed twice passes both loops, and its second erase
            // does nothing.
            for (int id : c.IntArray)
                Owned(id, a);
            for (int id : c.IntArray)
                published.erase(id);
            return wrap("");
        }
        if (op == "ZqRegisterTavloUser") {
            // A duplicate address is refused before any account is built.
            if (FindAccount(param("emailAddress")) != nullptr)
                throw SoapFault("The e-mail address " + param("emailAddress") +
                                " is already registered.");
            Account a;
            a.Email = param("emailAddress");
            a.FirstName = param("firstName");
            a.LastName = param("lastName");
            a.Password = param("password");
            a.PasswordHint = param("passwordHint");
            a.EmailConfirmed = false;
            // Complete runs before the push, so its count already includes the new account.
            Complete(a);
            accounts.push_back(a);
            return wrap("<" + op + "Result>" + PersonXml(a) + "</" + op + "Result>");
        }
        // Both operations succeed with an empty response for a known address. No sign-in is needed
        // and nothing is changed.
        if (op == "ZqResendConfirmationEmail" || op == "ZqSendPasswordHint") {
            const std::string who =
                op == "ZqSendPasswordHint" ? param("userId") : param("emailAddress");
            if (FindAccount(who) == nullptr)
                throw SoapFault("No account is registered for " + who + ".");
            return wrap("");
        }
        // Returns the stored document text, escaped into the result element; an unknown or foreign
        // id gives the not-found fault.
        if (op == "ZqDownloadTavlo") {
            const Account &a = Authenticate(c.User, c.Password);
            return wrap(Element("ZqDownloadTavloResult",
                                Owned(std::stoi(param("tavloID")), a).Xml));
        }
        // ZqTavloUpdateCheck: no account needed, a first start has none.
        return wrap(Element("ZqTavloUpdateCheckResult", updateAvailable ? "true" : "false") +
                    Element("availableVersion", updateVersion) +
                    Element("downloadUrl", updateUrl));
    }

    // Fills only the fields left empty or zero, so preset ids survive. n is the number of accounts
    // already held plus one; e.g. with two accounts a new one gets SubAccountId "SA3" and SAIdent
    // 503.
    void Complete(Account &a)
    {
        const int n = static_cast<int>(accounts.size()) + 1;
        // The service's person id is the account's user id: the address it is logged in with.
        if (a.PersonId.empty())
            a.PersonId = a.Email;
        if (a.SubAccountId.empty())
            a.SubAccountId = "SA" + std::to_string(n);
        if (a.SAIdent == 0)
            a.SAIdent = 500 + n;
    }

    // Answers requests carry the account address and password as query parameters. A mismatch is
    // reported inside a results document sent with HTTP 200, not as an HTTP error.
    std::string AnswersFor(const httplib::Request &req)
    {
        const auto param = [&](const char *n) {
            return req.has_param(n) ? req.get_param_value(n) : std::string();
        };
        const Account *a = FindAccount(param("userid"));
        if (a == nullptr || a->Password != param("password"))
            return "<results><status_code>10</status_code>"
                   "<message>Invalid user id or password.</message></results>";
        // A missing or non-numeric surveyid leaves id 0, which matches only answers scripted for
        // id 0.
        int id = 0;
        try {
            id = std::stoi(param("surveyid"));
        } catch (const std::exception &) {
        }
        const auto it = answers.find(id);
        if (it == answers.end() || it->second.empty())
            return "<results><status_code>0</status_code><result_count>0</result_count>"
                   "</results>";
        // Each request moves one document on, and the last document repeats once the script runs
        // out. With two documents, requests get the first, then the second, then the second again.
        size_t &served = answersServed[id];
        const std::string &doc = it->second[std::min(served, it->second.size() - 1)];
        ++served;
        return doc;
    }
};

// The HTTP side: routes, failure modes and the listening thread.
class ServiceDouble::Server {
public:
    // SOAP calls arrive by POST, while answers and the tips feed arrive by GET. Every handler
    // records the request before answering it.
    explicit Server(State &state) : m_state(state)
    {
        // Idle keep-alive connections are closed after one second.
        m_http.set_keep_alive_timeout(1);
        m_http.Post("/TavloSvc.asmx", [this](const httplib::Request &q, httplib::Response &r) {
            Soap(q, r);
        });
        m_http.Get("/zqb.dll/ZqGetResults",
                   [this](const httplib::Request &q, httplib::Response &r) { Answers(q, r); });
        m_http.Get("/rss.php", [this](const httplib::Request &q, httplib::Response &r) {
            Tips(q, r);
        });
    }

    // Binds to loopback on the given port, or on a port the system picks when port is 0. It then
    // listens on a thread of its own and returns the bound port.
    int Start(int port)
    {
        // Not the library's SO_REUSEPORT: a second double on a taken port must fail, not share
        // the port with the first and answer every other request.
        m_http.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // bind_to_any_port returns the chosen port or a negative number, while bind_to_port
        // returns a success flag; here both become either a port or -1.
        const int bound = port == 0 ? m_http.bind_to_any_port("127.0.0.1")
                                    : (m_http.bind_to_port("127.0.0.1", port) ? port : -1);
        // Any bind failure throws. For a fixed port, WhyNotListening supplies the reason in the
        // message.
        if (bound <= 0)
            throw std::runtime_error(port == 0 ? "cannot listen on 127.0.0.1" : WhyNotListening(port));
        // m_listenDone tells Start's wait and Stop that listen_after_bind has returned, whether it
        // ran or failed at once.
        m_thread = std::thread([this] {
            m_http.listen_after_bind();
            m_listenDone = true;
        });
        // Tests expect a listening double; on a loaded machine the thread may take a while.
        for (int waited = 0; !m_http.is_running() && !m_listenDone && waited < 5000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // After about 5000 one-millisecond waits the port is returned even if the listener has not
        // yet reported that it is running.
        return bound;
    }

    // Setting stopping and notifying first wakes any reply blocked in WaitForRelease or Pause and
    // ends the endless streams. Their connections can then close and the listener can finish.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_state.mutex);
            m_state.stopping = true;
        }
        m_state.released.notify_all();
        // A stop() that comes before the listener runs is lost, and join() would then wait
        // forever; a second stop() of a running server trips the library's own check. So stop
        // exactly once, as soon as the listener runs.
        bool stopped = false;
        while (m_thread.joinable() && !m_listenDone) {
            if (!stopped && m_http.is_running()) {
                m_http.stop();
                stopped = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A second Stop, such as the destructor's after an explicit Stop, finds the thread already
        // joined, so it only sets stopping again.
        if (m_thread.joinable())
            m_thread.join();
    }

    // Blocks until the listening thread ends, for instance after Stop from another thread.
    void Wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // Why the port cannot be had: the library keeps the reason to itself, so a bind of our own
    // asks again.
    static std::string WhyNotListening(int port)
    {
        // Binds a throwaway socket with the same option to read errno, then closes it. EADDRINUSE
        // gives the in-use message and any other error its strerror text; a bind that now succeeds
        // gives a message with no reason.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int result = fd < 0 ? -1 : bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        // errno is read at once, before close can change it.
        const int error = errno;
        if (fd >= 0)
            close(fd);
        const std::string where = "port " + std::to_string(port) + " on 127.0.0.1";
        if (result != 0 && error == EADDRINUSE)
            return where + " is already in use";
        return "cannot listen on " + where + (result != 0 ? std::string(": ") + std::strerror(error) : std::string());
    }

    // Copies everything the tests check from the request before taking the lock, and holds the
    // lock only for the push. RawQuery keeps the query string as it stood in the request target,
    // beside the parsed Query.
    void Record(const httplib::Request &q)
    {
        Request r;
        r.Method = q.method;
        r.Path = q.path;
        for (const auto &[k, v] : q.params)
            r.Query[k] = v;
        const size_t mark = q.target.find('?');
        r.RawQuery = mark == std::string::npos ? "" : q.target.substr(mark + 1);
        r.SoapAction = q.get_header_value("SOAPAction");
        r.ContentType = q.get_header_value("Content-Type");
        r.UserAgent = q.get_header_value("User-Agent");
        r.Authorization = q.get_header_value("Authorization");
        r.Body = q.body;
        std::lock_guard<std::mutex> lock(m_state.mutex);
        m_state.requests.push_back(std::move(r));
    }

    // Sends a reply, through whichever failure mode is set.
    void Reply(httplib::Response &r, int status, const std::string &type, const std::string &body)
    {
        // Reads the failure mode once under the lock and releases the lock before building the
        // reply, because the streaming providers take the same lock later.
        Failure failure;
        {
            std::lock_guard<std::mutex> lock(m_state.mutex);
            failure = m_state.failure;
        }
        r.status = status;
        // Http500 and Malformed discard the prepared body. Stall and SlowBody send it slowly, and
        // Drip, Endless and EndlessErrorPage send filler without end. Every other mode sends the
        // body as it is.
        if (failure == Failure::Http500) {
            r.status = 500;
            r.set_content("Internal Server Error", "text/plain");
        } else if (failure == Failure::Malformed) {
            // Sends status 200 with a body that is not well-formed XML.
            r.status = 200;
            r.set_content("<html><body>Service unavailable <b></html", "text/xml; charset=utf-8");
        } else if (failure == Failure::Stall || failure == Failure::SlowBody) {
            Stream(r, type, body, failure == Failure::Stall);
        } else if (failure == Failure::Drip || failure == Failure::Endless || failure == Failure::EndlessErrorPage) {
            StreamForEver(r, failure);
        } else {
            r.set_content(body, type);
        }
    }

    // Declares the full length up front and serves the body through a provider that is called with
    // the offset reached so far. In stall mode the first half goes at once and the rest waits for
    // ReleaseStalled: a 100-byte body sends 50 bytes, blocks, then sends 50. In slow mode it sends
    // 64-byte pieces with a pause before each one after the first, so 200 bytes go as 64, 64, 64
    // and 8 with three pauses.
    void Stream(httplib::Response &r, const std::string &type, const std::string &body, bool stall)
    {
        // The shared pointer keeps the body alive for the provider, which runs after Reply
        // returns.
        auto data = std::make_shared<std::string>(body);
        r.set_content_provider(
            data->size(), type,
            [this, data, stall](size_t offset, size_t, httplib::DataSink &sink) {
                const size_t half = data->size() / 2;
                // Returning false ends the reply when the double stops instead of being released.
                if (stall && offset >= half && !WaitForRelease())
                    return false;
                size_t piece = stall ? (offset < half ? half - offset : data->size() - offset)
                                     : std::min<size_t>(64, data->size() - offset);
                if (!stall && offset > 0 && !Pause())
                    return false;
                return sink.write(data->data() + offset, piece);
            });
    }

    // A body that ends only when the client goes or the double stops: a byte at a time with the
    // slow pause between them, or 64 KB pieces as fast as they are taken.
    void StreamForEver(httplib::Response &r, Failure failure)
    {
        // EndlessErrorPage uses status 500 and the others 200. The content is chunked, so no
        // length is promised.
        r.status = failure == Failure::EndlessErrorPage ? 500 : 200;
        const bool drip = failure == Failure::Drip;
        auto piece = std::make_shared<std::string>(drip ? 1 : 64 * 1024, ' ');
        r.set_chunked_content_provider("text/xml", [this, drip, piece](size_t, httplib::DataSink &sink) {
            // Drip pauses before every byte, the first one included.
            if (drip && !Pause())
                return false;
            {
                std::lock_guard<std::mutex> lock(m_state.mutex);
                // Checked before each piece, so the fast stream ends at its next piece after Stop.
                if (m_state.stopping)
                    return false;
            }
            return sink.write(piece->data(), piece->size());
        });
    }

    // Blocks a stalled reply until the test releases it; false when the double stops.
    bool WaitForRelease()
    {
        std::unique_lock<std::mutex> lock(m_state.mutex);
        // The predicate covers spurious wakeups and also a release that came before the wait
        // began.
        m_state.released.wait(lock, [this] { return m_state.stalledReleased || m_state.stopping; });
        return !m_state.stopping;
    }

    // Waits slowPauseMs and returns early only when stopping is set; a ReleaseStalled notification
    // wakes it, but the predicate sends it back to waiting. The length is read under the lock on
    // each call, so SetSlowPauseMs also reaches replies that are already streaming.
    bool Pause()
    {
        std::unique_lock<std::mutex> lock(m_state.mutex);
        m_state.released.wait_for(lock, std::chrono::milliseconds(m_state.slowPauseMs),
                                  [this] { return m_state.stopping; });
        return !m_state.stopping;
    }

    // Parsing happens outside the lock, while the failure check and the operation run under it.
    void Soap(const httplib::Request &q, httplib::Response &r)
    {
        Record(q);
        std::string body;
        int status = 200;
        try {
            const SoapCall call = ParseSoapCall(q.body, q.get_header_value("SOAPAction"));
            std::lock_guard<std::mutex> lock(m_state.mutex);
            // In the SoapFault mode every well-formed call is answered with the scripted fault
            // text before anything is performed; a malformed call still gets its own parse fault.
            if (m_state.failure == Failure::SoapFault)
                throw SoapFault(m_state.faultText);
            body = SoapEnvelope(m_state.PerformAndKeep(call));
        } catch (const std::exception &e) {
            // Every fault is sent with status 500, whether it comes from parsing, authentication,
            // the operation or a failed save.
            status = 500;
            body = FaultEnvelope(e.what());
        }
        // Called after the lock's scope has closed, because Reply takes the same non-recursive
        // mutex.
        Reply(r, status, "text/xml; charset=utf-8", body);
    }

    void Answers(const httplib::Request &q, httplib::Response &r)
    {
        Record(q);
        std::string body;
        {
            std::lock_guard<std::mutex> lock(m_state.mutex);
            // Checked only when RequireLogin has set a user; e.g. user "u" and password "p" must
            // arrive as "Basic dTpw".
            if (!m_state.loginUser.empty() &&
                q.get_header_value("Authorization") !=
                    "Basic " + Base64(m_state.loginUser + ":" + m_state.loginPassword)) {
                // The 401 bypasses Reply, so no failure mode applies to it.
                r.status = 401;
                r.set_header("WWW-Authenticate", "Basic realm=\"Answers\"");
                r.set_content("Log-in required", "text/plain");
                return;
            }
            body = m_state.AnswersFor(q);
        }
        Reply(r, 200, "text/xml", body);
    }

    void Tips(const httplib::Request &q, httplib::Response &r)
    {
        Record(q);
        // Only forum 16 is served. Anything else gets a 404 that also bypasses the failure modes.
        if (!q.has_param("forum") || q.get_param_value("forum") != "16") {
            r.status = 404;
            r.set_content("No such forum", "text/plain");
            return;
        }
        std::string body;
        {
            std::lock_guard<std::mutex> lock(m_state.mutex);
            body = m_state.tips;
        }
        Reply(r, 200, "application/rss+xml", body);
    }

    // The State owned by the ServiceDouble; handlers reach it from the listener's threads.
    State &m_state;
    httplib::Server m_http;
    // Atomic because the listener thread sets it while Start and Stop poll it.
    std::atomic<bool> m_listenDone{false};
    std::thread m_thread;
};

// Records are loaded from the data folder before the server starts, so the first request already
// sees them.
ServiceDouble::ServiceDouble(int port, const std::string &dataFolder)
    : m_state(std::make_unique<State>()), m_server(std::make_unique<Server>(*m_state))
{
    if (!dataFolder.empty()) {
        m_state->store = std::make_unique<ServiceDoubleStore>(dataFolder);
        m_state->Restore(m_state->store->Load());
    }
    // The real port is known only after Start, which matters when port is 0.
    m_port = m_server->Start(port);
    // baseUrl is written under the lock because the listener may already be handling requests.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->baseUrl = BaseUrl();
}

// Stops the listener before State and Server are destroyed, so no handler is left running on them.
ServiceDouble::~ServiceDouble() { m_server->Stop(); }

std::string ServiceDouble::BaseUrl() const
{
    // Uses the port that Start returned; the trailing slash lets paths be appended directly.
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void ServiceDouble::Stop() { m_server->Stop(); }

void ServiceDouble::Wait() { m_server->Wait(); }

// Completes any missing ids, appends the account, then saves when a data folder is set. An account
// with the same address is not replaced; a second one is appended, and FindAccount finds the
// first.
void ServiceDouble::AddAccount(const Account &account)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    Account a = account;
    m_state->Complete(a);
    m_state->accounts.push_back(a);
    m_state->Keep();
}

bool ServiceDouble::HasAccount(const std::string &email) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->FindAccount(email) != nullptr;
}

// Returns the account as built here, with only its address and password. The ids that Complete
// fills are in the stored copy.
ServiceDouble::Account ServiceDouble::AddAccount(const std::string &email, const std::string &password)
{
    Account account;
    account.Email = email;
    account.Password = password;
    AddAccount(account);
    return account;
}

// An unknown address changes nothing, but the records are still saved.
void ServiceDouble::SetQuestionLimit(const std::string &email, int limit)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (Account *a = m_state->FindAccount(email))
        a->QuestionLimit = limit;
    m_state->Keep();
}

// Id 0 takes the next free id. A given id is kept and nextId is raised past it; e.g. nextId 1001
// and Id 2000 leave nextId at 2001. Title and page address are derived from the document only when
// left empty, the address only for a known owner, and an entry with the same id is replaced.
int ServiceDouble::AddPublished(Published p)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (p.Id == 0)
        p.Id = m_state->nextId++;
    const QuestionnaireFacts facts = FactsOf(p.Xml);
    if (p.Title.empty())
        p.Title = facts.Title;
    if (const Account *owner = m_state->FindAccount(p.OwnerEmail); owner != nullptr && p.SurveyUrl.empty())
        p.SurveyUrl = m_state->PageAddress(owner->SubAccountId, facts.HtmlFilename);
    m_state->nextId = std::max(m_state->nextId, p.Id + 1);
    m_state->published[p.Id] = p;
    m_state->Keep();
    return p.Id;
}

// Gives an empty string for an unknown id, which a stored empty document also gives.
std::string ServiceDouble::PublishedXml(int id) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto it = m_state->published.find(id);
    return it == m_state->published.end() ? std::string() : it->second.Xml;
}

bool ServiceDouble::HasPublished(int id) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->published.count(id) != 0;
}

// Ids come out in ascending order, as the map keeps them.
std::vector<int> ServiceDouble::PublishedIds() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::vector<int> ids;
    for (const auto &entry : m_state->published)
        ids.push_back(entry.first);
    return ids;
}

// Replaces any earlier script for the id and starts serving again from its first document.
void ServiceDouble::ScriptAnswers(int surveyId, std::vector<std::string> documents)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->answers[surveyId] = std::move(documents);
    m_state->answersServed[surveyId] = 0;
}

void ServiceDouble::SetTipsFeed(std::string rss)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->tips = std::move(rss);
}

// An empty user turns the login check off again.
void ServiceDouble::RequireLogin(std::string user, std::string password)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->loginUser = std::move(user);
    m_state->loginPassword = std::move(password);
}

// Also re-arms stalling: replies that stall after this wait for a fresh ReleaseStalled.
void ServiceDouble::SetFailure(Failure failure, std::string faultText)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->failure = failure;
    m_state->faultText = std::move(faultText);
    m_state->stalledReleased = false;
}

// Read by ZqTavloUpdateCheck replies, which need no account.
void ServiceDouble::SetUpdate(bool available, std::string version, std::string downloadUrl)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->updateAvailable = available;
    m_state->updateVersion = std::move(version);
    m_state->updateUrl = std::move(downloadUrl);
}

// Takes effect at the next pause, including pauses in replies that are already streaming.
void ServiceDouble::SetSlowPauseMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->slowPauseMs = ms;
}

// Notifies after unlocking. Waiting replies re-check stalledReleased under the lock, so none
// misses the release.
void ServiceDouble::ReleaseStalled()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stalledReleased = true;
    }
    m_state->released.notify_all();
}

// Returns a copy, so the test can read it while the double keeps recording.
std::vector<ServiceDouble::Request> ServiceDouble::Requests() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->requests;
}

void ServiceDouble::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->requests.clear();
}
