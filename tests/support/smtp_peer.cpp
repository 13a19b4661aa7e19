/*
 * Runs a Python SMTP peer script as a child process and reads back what it recorded. The
 * constructor turns Options into command-line flags, makes a "record" folder in m_dir and starts a
 * ChildPeer with those arguments and the path of peer.log, which Log reads back. Messages walks
 * the numbered files the script leaves in the record folder: "<n>.env" holds envelope lines,
 * "<n>.eml" the received data, and "<n>.parsed" hex-encoded header fields that ReadParsed decodes.
 */
#include "tests/support/smtp_peer.h"

#include <filesystem>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The certificate, key, user, password and auth-failure reply are passed every time, even with TLS
// off or empty values; each rejected recipient gets its own "--reject" pair.
std::vector<std::string> PeerArguments(const SmtpPeer::Options &o, const std::string &record)
{
    const TestCertificates &certs = SharedTestCertificates();
    std::vector<std::string> args = {"/usr/bin/python3", SupportScript("smtp_peer.py"), "--record", record};
    const char *tls = o.tls == SmtpPeer::Tls::StartTls ? "starttls" : o.tls == SmtpPeer::Tls::Implicit ? "implicit" : "none";
    args.insert(args.end(), {"--tls", tls, "--cert", certs.certFile, "--key", certs.keyFile});
    args.insert(args.end(), {"--user", o.user, "--password", o.password, "--auth-failure", o.authFailureReply});
    if (o.refuseStartTls)
        args.push_back("--refuse-starttls");
    if (o.authRequired)
        args.push_back("--auth-required");
    for (const std::string &r : o.rejectRecipients)
        args.insert(args.end(), {"--reject", r});
    args.insert(args.end(), {"--reject-reply", o.rejectReply});
    if (o.authAfterTlsOnly)
        args.push_back("--auth-after-tls-only");
    if (o.oldTlsOnly)
        args.push_back("--old-tls-only");
    return args;
}

// Turns each pair of hex digits into one byte: "4869" gives "Hi". A trailing odd digit is dropped,
// and a non-hex pair makes std::stoi throw.
std::string FromHex(const std::string &hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Each line is "KEY hexvalue"; a line without a space gives an empty value, and unknown keys are
// ignored. The single fields keep the last line seen, while the NAME and DEFECT keys collect every
// line.
SmtpPeer::Parsed ReadParsed(const std::string &text)
{
    SmtpPeer::Parsed p;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : FromHex(line.substr(blank + 1));
        if (key == "SUBJECT") p.subject = value;
        else if (key == "FROM") p.from = value;
        else if (key == "TO") p.to = value;
        else if (key == "CC") p.cc = value;
        else if (key == "FROM-NAME") p.fromNames.push_back(value);
        else if (key == "TO-NAME") p.toNames.push_back(value);
        else if (key == "CC-NAME") p.ccNames.push_back(value);
        else if (key == "BODY") p.body = value;
        else if (key == "DEFECT") p.defects.push_back(value);
    }
    return p;
}

}  // namespace

SmtpPeer::SmtpPeer(Options options)
{
    const std::string record = (m_dir.path() / "record").string();
    fs::create_directories(record);
    const std::string log = m_dir.file("peer.log");
    const std::vector<std::string> args = PeerArguments(options, record);
    m_child = std::make_unique<ChildPeer>(args, log, "SMTP test peer");
}

SmtpPeer::~SmtpPeer() = default;

std::string SmtpPeer::Log() const
{
    return ReadFileBytes(m_dir.file("peer.log"));
}

std::vector<SmtpPeer::Message> SmtpPeer::Messages() const
{
    std::vector<Message> messages;
    const fs::path record = m_dir.path() / "record";
    // Numbering starts at 1 and stops at the first missing ".env", so a gap ends the list; for
    // each number found, its ".eml" and ".parsed" files are read too.
    for (int n = 1;; ++n) {
        const fs::path env = record / (std::to_string(n) + ".env");
        if (!fs::exists(env))
            break;
        Message m;
        std::istringstream lines(ReadFileBytes(env.string()));
        std::string line;
        while (std::getline(lines, line)) {
            const std::string key = line.substr(0, line.find(' '));
            // A line without a space is a key alone, with an empty value; "TLS 1" sets tls, and
            // any other TLS value clears it.
            const std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : std::string();
            if (key == "FROM")
                m.mailFrom = value;
            else if (key == "RCPT")
                m.recipients.push_back(value);
            else if (key == "TLS")
                m.tls = value == "1";
            else if (key == "AUTH")
                m.authUser = value;
            else if (key == "PEER")
                m.client = value;
        }
        m.data = ReadFileBytes((record / (std::to_string(n) + ".eml")).string());
        m.parsed = ReadParsed(ReadFileBytes((record / (std::to_string(n) + ".parsed")).string()));
        messages.push_back(std::move(m));
    }
    return messages;
}
