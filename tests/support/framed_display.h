#pragma once
// A virtual X display of the test's own, on a free display number, with a window manager that
// frames windows as a desktop does (openbox): a title bar and borders around every top-level
// window. A bare X server frames nothing, so where a window's frame ends up can only be seen
// under one. Both processes live as long as the object, and not longer than the test process.

#include <memory>
#include <string>

class ChildPeer;

class FramedDisplay {
public:
    // Starts the X server and the window manager, their messages going to files in `logFolder`,
    // points DISPLAY at the display and returns once the window manager frames windows. Throws
    // std::runtime_error saying what did not start.
    explicit FramedDisplay(const std::string &logFolder);
    ~FramedDisplay();
    FramedDisplay(const FramedDisplay &) = delete;
    FramedDisplay &operator=(const FramedDisplay &) = delete;

private:
    std::unique_ptr<ChildPeer> m_server;
    std::unique_ptr<ChildPeer> m_windowManager;
};
