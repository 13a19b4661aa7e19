/*
 * Connects a caller to the program's automation object on a D-Bus bus and invokes its methods
 * there. Bind opens a connection under a name unique to this process, using an explicit address or
 * else the session bus. It then checks that the service name has an owner and asks the bus to
 * activate the service when it has none. Only after all of that succeeds is the connection name
 * stored, and IsBound tests exactly that name. Show and NewSurvey go through Call, which binds on
 * demand, sends the method call over the named connection and turns an error reply into
 * EAutomationError; Release and the destructor close that connection.
 */
#include "platform/qt/automation_client.h"

#include "platform/qt/qt_strings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QString>

#include <atomic>
#include <limits>

// Every method call targets this bus name, object path and interface, and EnsureProgramRuns checks
// the same bus name for an owner.
const char *const kAutomationServiceName = "net.talquist.tavlo";
const char *const kAutomationObjectPath = "/tavloapp";
const char *const kAutomationInterfaceName = "net.talquist.tavlo.Itavloapp";

namespace {

// libdbus reads this value as "no timeout"; the new-questionnaire wizard waits on the user.
constexpr int kNoTimeout = std::numeric_limits<int>::max();

// Qt shares one connection among all users of the same name, so each client gets its own name; the
// atomic counter keeps names unique across threads, so the first two binds get suffixes 1 and 2.
QString NextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("tavlo-automation-client-%1").arg(++counter);
}

// An explicit address comes first, then the environment variable as read at this moment, then Qt's
// default session bus; registering under `name` lets the connection be found and closed by that
// name later.
QDBusConnection OpenConnection(const std::string &busAddress, const QString &name)
{
    QString address = QStringFromUtf8(busAddress);
    if (address.isEmpty())
        address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    return QDBusConnection::connectToBus(address, name);
}

// Prefers the readable message and falls back to the error's name when the message is empty.
std::string ErrorText(const QDBusError &error)
{
    const QString text = error.message().isEmpty() ? error.name() : error.message();
    return Utf8FromQString(text);
}

// Makes sure the program owns its bus name, asking the bus to start it when nobody does.
void EnsureProgramRuns(QDBusConnection &connection)
{
    // A connection without a bus interface is reported as an unreachable bus.
    QDBusConnectionInterface *bus = connection.interface();
    if (!bus)
        throw EAutomationError("Could not reach the session bus.");
    const QString service = QString::fromLatin1(kAutomationServiceName);
    // An invalid reply means the question itself failed, which is kept apart from a name that
    // simply has no owner.
    const QDBusReply<bool> owned = bus->isServiceRegistered(service);
    if (!owned.isValid())
        throw EAutomationError("Could not reach the session bus: " + ErrorText(owned.error()));
    if (owned.value())
        return;
    // Asks the bus daemon to activate the service and waits for its answer; a failed activation
    // becomes an error naming the program.
    const QDBusReply<void> started = bus->startService(service);
    if (!started.isValid())
        throw EAutomationError("Could not start tavlo: " + ErrorText(started.error()));
}

} // namespace

AutomationClient::AutomationClient(std::string busAddress) : m_busAddress(std::move(busAddress)) {}

AutomationClient::~AutomationClient()
{
    Release();
}

void AutomationClient::Bind()
{
    // A second Bind keeps the connection already open.
    if (IsBound())
        return;
    const QString name = NextConnectionName();
    QDBusConnection connection = OpenConnection(m_busAddress, name);
    // Any failure after the connection is opened must close it by name; otherwise Qt keeps a
    // connection registered that the client never stored, and Release could not reach it.
    try {
        if (!connection.isConnected())
            throw EAutomationError("Could not reach the session bus: " + ErrorText(connection.lastError()));
        EnsureProgramRuns(connection);
    } catch (...) {
        QDBusConnection::disconnectFromBus(name);
        throw;
    }
    // Stored only after every check has passed, so a failed Bind leaves IsBound false and the next
    // call retries from scratch.
    m_connectionName = Utf8FromQString(name);
}

void AutomationClient::Release()
{
    if (!IsBound())
        return;
    const QString name = QStringFromUtf8(m_connectionName);
    // Cleared first, so the client reads as unbound from here on whatever disconnecting does.
    m_connectionName.clear();
    QDBusConnection::disconnectFromBus(name);
}

void AutomationClient::Show()
{
    Call("Show", false);
}

void AutomationClient::NewSurvey()
{
    Call("NewSurvey", true);
}

void AutomationClient::Call(const char *member, bool waitForUser)
{
    // Bind can throw, and then no message is sent.
    Bind();
    // A copy of the connection keeps it usable even if this client is released while a call
    // that waits for the user lets the caller's events run.
    QDBusConnection connection(QStringFromUtf8(m_connectionName));
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kAutomationServiceName), QString::fromLatin1(kAutomationObjectPath),
        QString::fromLatin1(kAutomationInterfaceName), QString::fromLatin1(member));
    // Show blocks without dispatching events and with the default timeout; NewSurvey uses
    // BlockWithGui, which keeps running the caller's event loop, together with no timeout, because
    // the remote wizard waits on the user.
    const QDBusMessage reply = waitForUser ? connection.call(call, QDBus::BlockWithGui, kNoTimeout)
                                           : connection.call(call, QDBus::Block);
    // An error reply becomes EAutomationError, carrying its message or, when that is empty, its
    // error name, the same rule ErrorText uses.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        throw EAutomationError(Utf8FromQString(text));
    }
}
