/*
 * Runs a child program with fork and execv, with its standard output going into a pipe and its
 * standard error into a log file. The constructor waits up to twenty seconds for a line that is
 * only a number and keeps it as the port. If none comes, it stops the child and throws with the
 * earlier lines and the log. `stop` sends SIGTERM and reaps the child; the destructor calls it.
 * SupportScript finds a support file under TAVLO_SOURCE_DIR, or else beside this source file.
 */
#include "tests/support/child_peer.h"

#include "tests/support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads what the child prints until a line that is a number alone, and returns that number; the
// lines before it (messages some programs print on their output) go to `before`. -1 when no
// number comes before the time-out.
int ReadAnnouncedNumber(int fd, std::chrono::milliseconds timeout, std::string &before)
{
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Whole lines already buffered are used before waiting again, and a partial last line
        // stays in `pending`. For "ready\n8080\n", "ready\n" goes to `before` and 8080 is
        // returned.
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // Lines such as "-1" or "80 " hold other characters, so they count as messages.
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                return std::atoi(line.c_str());
            before += line + "\n";
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return -1;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero means the child closed its output without printing a number.
        if (n <= 0)
            return -1;
        pending.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

ChildPeer::ChildPeer(const std::vector<std::string> &Args, const std::string &LogFile, const std::string &What)
{
    std::vector<char *> argv;
    // The pointers come from `Args`, which stays alive through execv; the const_cast only matches
    // execv's parameter type.
    for (const std::string &a : Args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const int logFd = open(LogFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // A test that crashes never runs the destructor: the peer must not outlive it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, no signal would ever come, so the child quits.
        if (getppid() != parent)
            _exit(127);
        dup2(out[1], STDOUT_FILENO);
        if (logFd >= 0)
            dup2(logFd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end closed, the child's exit shows up as end of file in `read`.
    close(out[1]);
    if (logFd >= 0)
        close(logFd);
    std::string printed;
    // A failed fork leaves `m_pid` negative, so nothing is read.
    m_port = m_pid > 0 ? ReadAnnouncedNumber(out[0], std::chrono::seconds(20), printed) : -1;
    close(out[0]);
    if (m_port < 0) {
        stop();
        throw std::runtime_error("The " + What + " did not start:\n" + printed + ReadFileBytes(LogFile));
    }
}

ChildPeer::~ChildPeer()
{
    stop();
}

void ChildPeer::stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        // With -1, any later `stop` does nothing.
        m_pid = -1;
    }
}

std::string SupportScript(const std::string &Name)
{
    namespace fs = std::filesystem;
    if (const char *source = std::getenv("TAVLO_SOURCE_DIR"))
        return (fs::path(source) / "tests/support" / Name).string();
    return (fs::path(__FILE__).parent_path() / Name).string();
}
