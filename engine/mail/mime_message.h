#pragma once
// The outgoing e-mail message: headers and an HTML body, written as RFC 5322 / MIME text ready
// for SMTP. Non-ASCII header text is RFC 2047 encoded; the body travels quoted-printable in the
// charset it declares, so long lines and links survive intact.

#include <chrono>
#include <string>
#include <vector>

// One address with an optional display name (UTF-8).
struct MailAddress {
    std::string name;
    std::string address;

    bool operator==(const MailAddress &) const = default;
};

class MimeMessage {
public:
    MailAddress From;
    std::vector<MailAddress> To;
    std::vector<MailAddress> Cc;
    std::vector<MailAddress> Bcc;      // envelope only: never written into the headers
    std::vector<MailAddress> ReplyTo;
    std::string Subject;               // UTF-8
    std::string Body;                  // bytes in Charset
    std::string ContentType = "text/html";
    std::string Charset = "ISO-8859-1";
    std::string ContentDisposition;    // e.g. "inline"; empty: no header
    std::string MailAgent;             // X-Mailer; empty: no header

    // Empties every field back to a fresh message (content type and charset to their defaults).
    void Clear();
    // Every envelope recipient: To, then Cc, then Bcc, duplicates removed.
    std::vector<std::string> EnvelopeRecipients() const;
    // The message as sent, CRLF line ends, dated now. Throws Exception when From or every
    // recipient is missing, or an address or header would break the message.
    std::string Build() const;
    // The same with a given date (tests).
    std::string Build(std::chrono::system_clock::time_point date) const;
};

// Quoted-printable encoding of bytes (RFC 2045): lines of at most 76 characters, CRLF line
// breaks of the input kept as hard breaks, a lone LF taken as a line break too.
std::string EncodeQuotedPrintable(const std::string &bytes);
// Header text on one line: every run of line breaks becomes one space, other control
// characters a space each.
std::string FoldHeaderText(const std::string &utf8);
// A header value (line breaks folded first) as RFC 2047 encoded words ("=?UTF-8?B?...?=") when it holds anything but
// printable ASCII, else unchanged.
std::string EncodeHeaderWord(const std::string &utf8);
// "Name <addr>" with the name quoted or encoded as needed; the bare address when no name.
std::string FormatMailAddress(const MailAddress &address);
