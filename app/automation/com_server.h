#pragma once
// The automation server's process-wide state: how the program was started, how many automation
// objects clients hold, and what happens when the last one goes away.

#include <functional>
#include <string>
#include <vector>

// How the program was started, from its command line.
enum TStartMode {
    smStandalone,   // started by the user
    smAutomation,   // started by the bus to serve an automation client ("AUTOMATION"/"EMBEDDING")
    smRegServer,    // "REGSERVER": write the activation file and end
    smUnregServer,  // "UNREGSERVER": remove the activation file and end
};

// The start mode for the program's arguments (without the program name). Switches start with
// "/" or "-" and are matched in any letter case; other arguments are ignored. When several
// switches are given, register/unregister win over automation.
TStartMode FindStartMode(const std::vector<std::string> &args);
// The arguments FindStartMode does not take, in their order (file names among them: the program
// opens no file given on its command line).
std::vector<std::string> IgnoredArguments(const std::vector<std::string> &args);
// What the program tells on its standard error about `ignored`; empty when nothing was ignored.
std::string IgnoredArgumentsText(const std::vector<std::string> &ignored);

class TComServer {
public:
    // Sets `shutdown` (preset to the default answer) to say whether the program ends now that
    // the last automation object was released.
    using TLastReleaseEvent = std::function<void(bool &shutdown)>;

    explicit TComServer(TStartMode startMode = smStandalone);

    TStartMode StartMode() const { return m_startMode; }
    // Live automation objects; the main window only hides on close while this is above zero.
    int ObjectCount() const { return m_objectCount; }

    // The main window installs its own rule here (end exactly when it is hidden).
    void SetOnLastRelease(TLastReleaseEvent handler) { m_onLastRelease = std::move(handler); }
    // What ending the program means; the start-up sets it to leave the message loop.
    void SetOnShutdown(std::function<void()> handler) { m_onShutdown = std::move(handler); }

    // A client took a new object.
    void ObjectCreated();
    // A client released an object; the last release asks the last-release rule whether to end.
    void ObjectReleased();

    // Before the program ends on its own while clients still hold objects, asks the user
    // whether to end anyway; true when nothing is held or the user agreed.
    bool ConfirmTerminate() const;

private:
    TStartMode m_startMode;
    int m_objectCount = 0;
    TLastReleaseEvent m_onLastRelease;
    std::function<void()> m_onShutdown;
};

// The question ConfirmTerminate asks.
extern const char *const kConfirmTerminateText;
