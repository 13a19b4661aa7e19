#pragma once
// A private session bus for one test program, so tests never touch the user's bus.

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include "tests/support/wait_for.h"

class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool Running() const { return !m_address.isEmpty(); }
    const QString &Address() const { return m_address; }
    // A new connection of this process to the bus, known under `name` until disconnected.
    QDBusConnection Connect(const QString &name) const { return QDBusConnection::connectToBus(m_address, name); }

private:
    QProcess m_daemon;
    QString m_address;
};
