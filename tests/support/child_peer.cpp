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

ChildPeer::ChildPeer(const std::vector<std::string> &Args, const std::string &LogFile, const std::string &What)
{
    std::vector<char *> argv;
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
        stop();
        throw std::runtime_error("The " + What + " did not start:\n" + ReadFileBytes(LogFile));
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
