#pragma once
// The program's automation object on the D-Bus session bus: service "net.talquist.tavlo",
// object "/tavloapp", interface "net.talquist.tavlo.Itavloapp" with the methods Hide, NewSurvey,
// Refresh, Show and GetWindowHandle. Every call works on the one main window.
//
// Clients are counted the way the program counts automation objects: a client connection takes
// its object with its first call and releases it when it leaves the bus. A client therefore keeps
// its object for as long as it keeps its bus connection open.

#include <functional>

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QSet>
#include <QString>

class QDBusServiceWatcher;
class TComServer;

inline constexpr const char *kAutomationServiceName = "net.talquist.tavlo";
inline constexpr const char *kAutomationObjectPath = "/tavloapp";
inline constexpr const char *kAutomationInterface = "net.talquist.tavlo.Itavloapp";

// What the automation calls do to the program; the main window's side implements it.
class IAutomationTarget {
public:
    virtual ~IAutomationTarget() = default;
    virtual void Hide() = 0;
    // Runs the new-questionnaire command; returns when its wizard has closed.
    virtual void NewSurvey() = 0;
    // Runs the refresh command of the questionnaire lists.
    virtual void Refresh() = 0;
    // Makes the main window visible and brings it to the front.
    virtual void Show() = 0;
    // The main window's native handle, created on demand.
    virtual qint64 WindowHandle() = 0;
};

// The object clients call. Each method forwards to the target; a failure goes back to the caller
// as a D-Bus error carrying the message, and the program carries on.
class Ttavloapp : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.talquist.tavlo.Itavloapp")

public:
    // Neither argument is owned; the target may be set later (calls fail until then).
    explicit Ttavloapp(TComServer &server, IAutomationTarget *target = nullptr, QObject *parent = nullptr);
    ~Ttavloapp() override;

    void SetTarget(IAutomationTarget *target) { m_target = target; }

    // Puts the object on the connection and takes the service name; false with the reason in
    // errorText when either fails (the program then runs without automation).
    bool Register(const QDBusConnection &connection, QString &errorText);
    // Takes the object off the bus and releases every client's object without ending the program.
    void Unregister();

    // Client connections (unique bus names) currently holding an object.
    int ClientCount() const { return int(m_clients.size()); }

public Q_SLOTS:
    Q_SCRIPTABLE void Hide();
    Q_SCRIPTABLE void NewSurvey();
    Q_SCRIPTABLE void Refresh();
    Q_SCRIPTABLE void Show();
    Q_SCRIPTABLE qint64 GetWindowHandle();

private:
    // Runs one call on the target; false when it failed and the error reply was set.
    bool Forward(const std::function<void(IAutomationTarget &)> &call);
    void TakeObject();
    void ClientLeft(const QString &service);

    TComServer &m_server;
    IAutomationTarget *m_target;
    QDBusConnection m_connection;
    QDBusServiceWatcher *m_watcher = nullptr;
    QSet<QString> m_clients;
    bool m_registered = false;
};
