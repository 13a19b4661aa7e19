#pragma once
// The client side of the program's automation interface on the D-Bus session bus. The mail-client
// add-in binds to the program on first use (starting it through D-Bus activation when it is not
// running), keeps that binding until the add-in is disconnected, and calls Show or NewSurvey.
//
// The client talks over a bus connection of its own: while it is bound, the program sees one
// caller; when it is released the connection closes, so the program sees that caller vanish
// from the bus and counts the object as released.

#include <string>

#include "foundation/exceptions.h"

// Well-known bus name, object path and interface of the program's automation object.
extern const char *const kAutomationServiceName;
extern const char *const kAutomationObjectPath;
extern const char *const kAutomationInterfaceName;

// The program could not be reached or started, or a call on it failed; the message says why.
class EAutomationError : public Exception {
public:
    using Exception::Exception;
};

class AutomationClient {
public:
    // busAddress empty: the session bus ($DBUS_SESSION_BUS_ADDRESS when set, read at binding).
    explicit AutomationClient(std::string busAddress = std::string());
    ~AutomationClient();
    AutomationClient(const AutomationClient &) = delete;
    AutomationClient &operator=(const AutomationClient &) = delete;

    // Opens the bus connection and makes sure the program runs, starting it through D-Bus
    // activation when its name has no owner. Does nothing when already bound. Throws
    // EAutomationError when the bus cannot be reached or the program cannot be started.
    void Bind();
    bool IsBound() const { return !m_connectionName.empty(); }
    // Closes the bus connection; the program then treats this caller as gone.
    void Release();

    // Brings the program's main window up. Binds first when needed.
    void Show();
    // Runs the program's new-questionnaire command; returns when its wizard has closed, keeping
    // the caller's windows alive meanwhile. Binds first when needed.
    void NewSurvey();

private:
    void Call(const char *member, bool waitForUser);

    std::string m_busAddress;
    std::string m_connectionName; // name of the open connection; empty while unbound
};
