#pragma once
// A test peer that runs as a child process (a Python script under /usr/bin/python3, an X server)
// and prints the port it listens on (the display it serves) on a line of its own once it is
// ready. It lives as long as the object, and not longer than the test process.

#include <string>
#include <sys/types.h>
#include <vector>

class ChildPeer {
public:
    // Starts Args (argv[0] first) with its error output going to LogFile; throws
    // std::runtime_error naming What when no port comes within 20 seconds.
    ChildPeer(const std::vector<std::string> &Args, const std::string &LogFile, const std::string &What);
    ~ChildPeer();
    ChildPeer(const ChildPeer &) = delete;
    ChildPeer &operator=(const ChildPeer &) = delete;

    int Port() const { return m_port; }

private:
    void stop();

    pid_t m_pid = -1;
    int m_port = 0;
};

// The path of a script in tests/support, in the source tree this test was built from.
std::string SupportScript(const std::string &Name);
