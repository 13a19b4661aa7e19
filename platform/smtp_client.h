#pragma once
// SMTP submission over libcurl: plain, STARTTLS or TLS from the first byte, with optional
// AUTH LOGIN. One client keeps its connection open between Connect and Disconnect, so several
// messages travel over one log-in.

#include "foundation/exceptions.h"
#include "platform/transfer.h"

#include <memory>
#include <string>
#include <vector>

// A connection, TLS, log-in or delivery failure. The message carries the server's own reply
// when there was one, so the user sees why the server said no.
class ESmtpError : public Exception {
public:
    using Exception::Exception;
};

// One recipient the server would not take, with its reply ("550 5.1.1 ...").
struct SmtpRefusal {
    std::string address;
    std::string reply;

    bool operator==(const SmtpRefusal &) const = default;
};

// The server refused every recipient of a message, so it was not sent. The message names each
// recipient with the server's reason.
class ESmtpRecipientsRefused : public ESmtpError {
public:
    explicit ESmtpRecipientsRefused(std::vector<SmtpRefusal> refusals);
    const std::vector<SmtpRefusal> &Refusals() const { return m_refusals; }

private:
    std::vector<SmtpRefusal> m_refusals;
};

// "address: reply" for each refusal, one a line (CR LF between them).
std::string DescribeRefusals(const std::vector<SmtpRefusal> &refusals);

// How the connection is secured.
enum class SmtpSecurity {
    None,         // plain text
    StartTls,     // plain greeting, then STARTTLS; refused STARTTLS is an error
    ImplicitTls,  // TLS from the first byte
};

// Where and how to connect.
struct SmtpConnectionSettings {
    std::string host;
    int port = 25;
    SmtpSecurity security = SmtpSecurity::None;
    bool authenticate = false;  // log in with AUTH LOGIN
    std::string user;
    std::string password;
    ConnectionSettings connection;  // TLS trust, time-outs; the proxy is not used for SMTP
};

class SmtpClient {
public:
    SmtpClient();
    ~SmtpClient();
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    // Opens the connection, greets, starts TLS and logs in as the settings say. A previous
    // connection is closed first. Throws ESmtpError, also when a log-in is asked for and the
    // server offers none (it would otherwise take the mail without one, or refuse it later).
    void Connect(const SmtpConnectionSettings &settings, const TransferHooks &hooks = {});
    // Sends one message (CRLF lines, headers and body) to the envelope recipients over the open
    // connection. Recipients the server refuses are left out and returned; when it refuses them
    // all, ESmtpRecipientsRefused is thrown and the connection is closed. Throws ESmtpError,
    // also when not connected, or an address holds a line break, angle bracket or a character
    // outside ASCII (refused before anything is sent).
    std::vector<SmtpRefusal> Send(const std::string &envelopeFrom, const std::vector<std::string> &recipients,
              const std::string &message, const TransferHooks &hooks = {});
    // Says goodbye and closes the connection; harmless when not connected.
    void Disconnect();
    bool Connected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
