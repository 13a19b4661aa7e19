/*
 * Publishes the automation object on the session bus. Register claims the object path and then the
 * service name, undoing the path if the name is refused. Every scriptable slot goes through
 * Forward, which first records the calling client. Each distinct caller's unique bus name is
 * counted once with the server, and a watcher releases that count when the client's connection
 * disappears. Failures in the target return to the caller as bus error replies rather than
 * exceptions.
 */
#include "app/automation/tavlo_auto.h"

#include "app/automation/com_server.h"
#include "platform/qt/qt_strings.h"

#include <exception>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace {
const char *const kNotReadyText = "tavlo is still starting; please try again in a moment.";

// Why the bus refused the name. It gives no error when another connection simply has it, which
// is the usual case: another copy of tavlo, started with another runtime folder.
QString NameRefusedText(const QDBusConnection &connection)
{
    if (QDBusConnectionInterface *bus = connection.interface()) {
        if (bus->isServiceRegistered(kAutomationServiceName))
            return QStringLiteral("another copy of tavlo already owns %1 on the session bus")
                .arg(kAutomationServiceName);
    }
    const QDBusError error = connection.lastError();
    if (error.isValid() && !error.message().isEmpty())
        return error.message();
    return QStringLiteral("the session bus did not give this program the name %1").arg(kAutomationServiceName);
}
}

// The connection starts as an unnamed placeholder until Register assigns the real one.
Ttavloapp::Ttavloapp(TComServer &server, IAutomationTarget *target, QObject *parent)
    : QObject(parent), m_server(server), m_target(target), m_connection(QString())
{
}

Ttavloapp::~Ttavloapp()
{
    Unregister();
}

bool Ttavloapp::Register(const QDBusConnection &connection, QString &errorText)
{
    // Clearing any earlier registration first lets Register be called again without leaving the
    // old name or watcher behind.
    Unregister();
    m_connection = connection;
    if (!m_connection.isConnected()) {
        errorText = QStringLiteral("No session bus: ") + m_connection.lastError().message();
        return false;
    }
    // Only slots marked scriptable become callable over the bus.
    if (!m_connection.registerObject(kAutomationObjectPath, this, QDBusConnection::ExportScriptableSlots)) {
        errorText = QStringLiteral("The object path %1 is taken.").arg(kAutomationObjectPath);
        return false;
    }
    if (!m_connection.registerService(kAutomationServiceName)) {
        errorText = NameRefusedText(m_connection);
        // The object path is released again so that a refused name leaves nothing registered.
        m_connection.unregisterObject(kAutomationObjectPath);
        return false;
    }
    m_watcher = new QDBusServiceWatcher(this);
    m_watcher->setConnection(m_connection);
    // The watcher reports only disappearances, which for a client's unique name means its
    // connection closed.
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &Ttavloapp::ClientLeft);
    m_registered = true;
    return true;
}

void Ttavloapp::Unregister()
{
    if (!m_registered)
        return;
    m_registered = false;
    delete m_watcher;
    m_watcher = nullptr;
    m_clients.clear();
    m_connection.unregisterService(kAutomationServiceName);
    m_connection.unregisterObject(kAutomationObjectPath);
}

void Ttavloapp::TakeObject()
{
    // Only calls arriving over the bus are counted. Direct C++ calls and calls made before
    // Register change nothing.
    if (!calledFromDBus() || !m_watcher)
        return;
    // The sender is the caller's unique bus name, so a client making many calls is counted once,
    // and the server's count equals the number of connected callers.
    const QString client = message().service();
    if (client.isEmpty() || m_clients.contains(client))
        return;
    m_clients.insert(client);
    m_watcher->addWatchedService(client);
    m_server.ObjectCreated();
}

void Ttavloapp::ClientLeft(const QString &service)
{
    // Names that were never counted, or were already released, are ignored.
    if (!m_clients.remove(service))
        return;
    if (m_watcher)
        m_watcher->removeWatchedService(service);
    m_server.ObjectReleased();
}

bool Ttavloapp::Forward(const std::function<void(IAutomationTarget &)> &call)
{
    // The client is counted even when the call then fails, for example while the target is not yet
    // set.
    TakeObject();
    QString failure;
    if (!m_target) {
        failure = kNotReadyText;
    } else {
        try {
            call(*m_target);
            return true;
        } catch (const std::exception &e) {
            failure = QStringFromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("Unknown error");
        }
    }
    // The error reply replaces the slot's normal reply. Direct callers get only the false result.
    if (calledFromDBus())
        sendErrorReply(QDBusError::Failed, failure);
    return false;
}

void Ttavloapp::Hide()
{
    Forward([](IAutomationTarget &t) { t.Hide(); });
}

void Ttavloapp::NewSurvey()
{
    Forward([](IAutomationTarget &t) { t.NewSurvey(); });
}

void Ttavloapp::Refresh()
{
    Forward([](IAutomationTarget &t) { t.Refresh(); });
}

void Ttavloapp::Show()
{
    Forward([](IAutomationTarget &t) { t.Show(); });
}

qint64 Ttavloapp::GetWindowHandle()
{
    // A failed call leaves the handle at 0.
    qint64 handle = 0;
    Forward([&handle](IAutomationTarget &t) { handle = t.WindowHandle(); });
    return handle;
}
