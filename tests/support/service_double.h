#pragma once
// A stand-in for the tavlo web service on 127.0.0.1 (a free port): the eight SOAP operations over
// accounts and published questionnaires (in memory, or kept in a data folder too), the answers
// GET "zqb.dll/ZqGetResults" with scripted answer documents, and the tips feed
// "/rss.php?forum=16". Failure modes let tests see faults, HTTP errors, a closed port and stalled
// or slow bodies. Every request is recorded.

#include <map>
#include <memory>
#include <string>
#include <vector>

// Namespace the double expects in requests and uses in replies.
extern const char *const kServiceDoubleNamespace;

class ServiceDouble {
public:
    // One account holder with its single sub-account.
    struct Account {
        std::string Email;
        std::string Password;
        std::string FirstName;
        std::string LastName;
        std::string PasswordHint;
        std::string PersonId;     // the e-mail when empty (the account's user id)
        std::string SubAccountId; // made up when empty
        int SAIdent = 0;          // made up when 0
        int QuestionLimit = 25;
        bool EmailConfirmed = true;
    };

    // A questionnaire held by the service.
    struct Published {
        int Id = 0;
        std::string OwnerEmail;
        std::string Xml;
        int SubAccountIdent = 0;
        std::string Title;
        std::string SurveyUrl;
        std::string DateCreated = "2024-05-06T07:08:09"; // xsd:dateTime
        int ResponseCount = 0;
    };

    // One request as received.
    struct Request {
        std::string Method;
        std::string Path;                         // without the query
        std::map<std::string, std::string> Query; // decoded
        std::string RawQuery;                     // as sent
        std::string SoapAction;                   // header value, quotes kept
        std::string ContentType;
        std::string UserAgent;
        std::string Authorization;                // header value, empty when none
        std::string Body;
    };

    enum class Failure {
        None,
        SoapFault,  // every SOAP call answers with a fault carrying FaultText (HTTP 500)
        Http500,    // every request answers HTTP 500 with a plain-text body
        Malformed,  // every request answers 200 with a body that is not XML
        Stall,      // headers and part of the body, then nothing until released or stopped
        SlowBody,   // the right body, in small pieces with pauses between them
        Drip,       // status 200 and then one byte per slow pause, for ever
        Endless,    // status 200 and a body that never ends, as fast as it is taken
        EndlessErrorPage, // status 500 and a body that never ends
    };

    // Starts listening on 127.0.0.1 with a free port (or `port` when not 0); throws
    // std::runtime_error naming the port when it is taken. With a data folder, the accounts and
    // questionnaires kept there are served again and every change is kept there (see
    // service_double_store.h); a damaged folder throws before the port is taken.
    explicit ServiceDouble(int port = 0, const std::string &dataFolder = std::string());
    ~ServiceDouble();
    ServiceDouble(const ServiceDouble &) = delete;
    ServiceDouble &operator=(const ServiceDouble &) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>/": the service base address.
    std::string BaseUrl() const;

    // Closes the listening socket: later connections are refused (the "closed port" mode).
    void Stop();

    void AddAccount(const Account &account);
    // Adds an account of which only the e-mail and password are given; returns it as given.
    Account AddAccount(const std::string &email, const std::string &password);
    bool HasAccount(const std::string &email) const;
    // Changes the question limit the service gives the account of `email` from now on.
    void SetQuestionLimit(const std::string &email, int limit);
    // Stores a questionnaire as published by `ownerEmail`; returns its id (`p.Id` when not 0).
    // An empty title or address is read from the document, as publishing does.
    int AddPublished(Published p);
    // The stored document of a questionnaire; empty when there is none.
    std::string PublishedXml(int id) const;
    bool HasPublished(int id) const;
    std::vector<int> PublishedIds() const;

    // Answer documents returned, in turn, by the answers GET for `surveyId` (the last repeats).
    void ScriptAnswers(int surveyId, std::vector<std::string> documents);
    // The RSS document served at "/rss.php?forum=16".
    void SetTipsFeed(std::string rss);

    void SetFailure(Failure failure, std::string faultText = "Simulated service fault");
    // The answers GET asks for an HTTP log-in (401, Basic) until it comes with these; empty
    // user: no log-in needed.
    void RequireLogin(std::string user, std::string password);
    // The update check's answer.
    void SetUpdate(bool available, std::string version, std::string downloadUrl);
    // Pause between the pieces of a slow body (and the bytes of a drip).
    void SetSlowPauseMs(int ms);
    // Lets stalled replies finish (also done by Stop and the destructor).
    void ReleaseStalled();

    std::vector<Request> Requests() const;
    void ClearRequests();

    // Serves the requests; for the standalone program, which never returns from it.
    void Wait();

    struct State;

private:
    class Server;
    std::unique_ptr<State> m_state;
    std::unique_ptr<Server> m_server;
    int m_port = 0;
};

// An XML element holding `text`, escaped (a carriage return kept as a reference).
std::string XmlTextElement(const std::string &name, const std::string &text);
