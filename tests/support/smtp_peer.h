#pragma once
// An SMTP server on 127.0.0.1 for the mail tests: plain, STARTTLS or TLS from the first byte,
// AUTH LOGIN with a chosen account, and a record of every message it accepted. It runs as a
// child process (tests/support/smtp_peer.py under /usr/bin/python3) that lives as long as the
// object.

#include "tests/support/child_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <memory>
#include <string>
#include <vector>

class SmtpPeer {
public:
    enum class Tls { None, StartTls, Implicit };

    struct Options {
        Tls tls = Tls::None;
        bool refuseStartTls = false;  // offer STARTTLS, then answer it with 454
        bool authRequired = false;    // refuse MAIL until logged in
        std::string user = "sender";  // the one account AUTH LOGIN accepts
        std::string password = "secret";
        std::string authFailureReply = "535 5.7.8 Authentication credentials invalid";
        std::vector<std::string> rejectRecipients;  // RCPT answered with rejectReply
        // The refusal of those recipients; "{address}" stands for the address.
        std::string rejectReply = "550 5.1.1 <{address}>: recipient refused by the test peer";
        // STARTTLS offered but not required, and AUTH offered only once TLS is on.
        bool authAfterTlsOnly = false;
        bool oldTlsOnly = false;  // TLS 1.0 and 1.1 only
    };

    // What Python's e-mail parser (strict policy) read from a message.
    struct Parsed {
        std::string subject, from, to, cc;  // decoded header values (UTF-8)
        std::vector<std::string> fromNames, toNames, ccNames;  // decoded display names
        std::string body;                   // the HTML (or plain) body, decoded, as UTF-8
        std::vector<std::string> defects;   // what the parser complained about
    };

    // One accepted message.
    struct Message {
        std::string mailFrom;
        std::vector<std::string> recipients;
        std::string data;      // the message bytes as received (dot-stuffing undone)
        bool tls = false;      // it travelled encrypted
        std::string authUser;  // the logged-in user, empty without log-in
        std::string client;    // the client's address and port: equal for one connection
        Parsed parsed;
    };

    explicit SmtpPeer(Options options);
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer &) = delete;
    SmtpPeer &operator=(const SmtpPeer &) = delete;

    int Port() const { return m_child->Port(); }
    // The CA file a client must trust to accept this peer.
    std::string CaFile() const { return SharedTestCertificates().caFile; }
    // Every message accepted so far, in order.
    std::vector<Message> Messages() const;
    // What the peer wrote on its error output (for failure messages).
    std::string Log() const;

private:
    TempDir m_dir;
    std::unique_ptr<ChildPeer> m_child;
};
