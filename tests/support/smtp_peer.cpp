#include "tests/support/smtp_peer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void Run(const std::string &command, const std::string &log)
{
    const std::string line = command + " >>'" + log + "' 2>&1";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("Command failed: " + command + "\n" + ReadFileBytes(log));
}

// A CA valid for two days and a server certificate it signed, with the names a loopback client
// checks. EC keys keep this fast.
TestCertificates MakeCertificates(const fs::path &dir)
{
    const std::string d = dir.string();
    const std::string log = d + "/openssl.log";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    WriteFileBytes(d + "/server.ext",
                   "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"
                   "extendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature,keyEncipherment\n");
    Run("openssl req -x509" + ec + " -days 2 -subj '/CN=tavlo test CA' -keyout '" + d + "/ca.key' -out '" + d +
            "/ca.pem' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign",
        log);
    Run("openssl req" + ec + " -subj '/CN=127.0.0.1' -keyout '" + d + "/server.key' -out '" + d + "/server.csr'", log);
    Run("openssl x509 -req -days 2 -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
            "/ca.key' -CAcreateserial -out '" + d + "/server.pem' -extfile '" + d + "/server.ext'",
        log);
    return {d + "/ca.pem", d + "/server.pem", d + "/server.key"};
}

std::string PeerScript()
{
    if (const char *source = std::getenv("TAVLO_SOURCE_DIR"))
        return (fs::path(source) / "tests/support/smtp_peer.py").string();
    return (fs::path(__FILE__).parent_path() / "smtp_peer.py").string();
}

std::vector<std::string> PeerArguments(const SmtpPeer::Options &o, const std::string &record)
{
    const TestCertificates &certs = SharedTestCertificates();
    std::vector<std::string> args = {"/usr/bin/python3", PeerScript(), "--record", record};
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

std::string FromHex(const std::string &hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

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

// Reads the first line the child prints; gives up after the time-out.
std::string ReadFirstLine(int fd, std::chrono::milliseconds timeout)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
    }
    return line;
}

}  // namespace

const TestCertificates &SharedTestCertificates()
{
    static TempDir dir;
    static const TestCertificates certs = MakeCertificates(dir.path());
    return certs;
}

const TestCertificates &ForeignTestCertificates()
{
    static TempDir dir;
    static const TestCertificates certs = MakeCertificates(dir.path());
    return certs;
}

SmtpPeer::SmtpPeer(Options options)
{
    const std::string record = (m_dir.path() / "record").string();
    fs::create_directories(record);
    const std::string log = m_dir.file("peer.log");
    const std::vector<std::string> args = PeerArguments(options, record);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // A test that crashes never runs the destructor: the peer must not outlive it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(out[1], STDOUT_FILENO);
        if (logFd >= 0)
            dup2(logFd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (logFd >= 0)
        close(logFd);
    const std::string line = m_pid > 0 ? ReadFirstLine(out[0], std::chrono::seconds(20)) : std::string();
    close(out[0]);
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) {
        const std::string why = Log();
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        throw std::runtime_error("The SMTP test peer did not start:\n" + why);
    }
}

SmtpPeer::~SmtpPeer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

std::string SmtpPeer::Log() const
{
    return ReadFileBytes(m_dir.file("peer.log"));
}

std::vector<SmtpPeer::Message> SmtpPeer::Messages() const
{
    std::vector<Message> messages;
    const fs::path record = m_dir.path() / "record";
    for (int n = 1;; ++n) {
        const fs::path env = record / (std::to_string(n) + ".env");
        if (!fs::exists(env))
            break;
        Message m;
        std::istringstream lines(ReadFileBytes(env.string()));
        std::string line;
        while (std::getline(lines, line)) {
            const std::string key = line.substr(0, line.find(' '));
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
