#pragma once
// A stand-in for the desktop's opener (xdg-open), put in front of PATH for as long as it lives:
// it writes every address it is handed to a log and ends with the exit code it was given (0: the
// desktop showed the page; anything else: no program could show it). Without one, PATH leads to
// the accepting stand-in that every test program starts with.

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

class FakeDesktopOpener {
public:
    explicit FakeDesktopOpener(int exitCode)
    {
        const char *path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        const std::string script = m_dir.file("xdg-open");
        WriteFileBytes(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Log() + "'\nexit " +
                                   std::to_string(exitCode) + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setenv("PATH", (m_dir.path().string() + ":" + m_oldPath).c_str(), 1);
    }
    ~FakeDesktopOpener() { setenv("PATH", m_oldPath.c_str(), 1); }
    FakeDesktopOpener(const FakeDesktopOpener &) = delete;
    FakeDesktopOpener &operator=(const FakeDesktopOpener &) = delete;

    // Every address handed over so far, in order.
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> out;
        std::istringstream lines(ReadFileBytes(Log()));
        for (std::string line; std::getline(lines, line);)
            out.push_back(line);
        return out;
    }

private:
    std::string Log() const { return m_dir.file("opened.log"); }

    TempDir m_dir;
    std::string m_oldPath;
};
