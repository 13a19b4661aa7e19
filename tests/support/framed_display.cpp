#include "tests/support/framed_display.h"

#include "tests/support/child_peer.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

FramedDisplay::FramedDisplay(const std::string &logFolder)
{
    std::filesystem::create_directories(logFolder);
    // With -displayfd the server takes the first free display and prints its number once it
    // listens, as a peer prints its port.
    m_server = std::make_unique<ChildPeer>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        logFolder + "/xvfb.log", "virtual X server (Xvfb)");
    setenv("DISPLAY", (":" + std::to_string(m_server->Port())).c_str(), 1);
    // openbox runs its start-up command once it manages the display; the command's line is the
    // sign that windows shown from now on get their frames.
    m_windowManager = std::make_unique<ChildPeer>(
        std::vector<std::string>{"/usr/bin/openbox", "--sm-disable", "--startup", "echo 1"},
        logFolder + "/openbox.log", "window manager (openbox)");
}

// The window manager goes first, while it still has its display.
FramedDisplay::~FramedDisplay()
{
    m_windowManager.reset();
    m_server.reset();
}
