#pragma once
// Test doubles for the add-in: a host that stands in for the mail client, a private session bus
// per test, and a fake tavlo automation server that the bus starts on demand by running this
// test program again (see RunFakeServerIfAsked). The fake server writes one line per event to a
// log file: "started", each member called, and "released" when its caller leaves the bus.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "addin/addin_host.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

// Font set-up of the desktop libraries keeps a few allocations for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

inline std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline void AppendLine(const std::string &path, const std::string &line)
{
    std::ofstream(path, std::ios::app) << line << "\n";
}

// ---- the fake automation server -----------------------------------------------------------------

class FakeAutomationObject : public QDBusVirtualObject {
public:
    FakeAutomationObject(std::string log, std::string failMember, QDBusServiceWatcher &callers)
        : m_log(std::move(log)), m_failMember(std::move(failMember)), m_callers(callers)
    {
    }

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("net.talquist.tavlo.Itavloapp"))
            return false;
        const std::string member = message.member().toStdString();
        AppendLine(m_log, member);
        if (!m_callers.watchedServices().contains(message.service()))
            m_callers.addWatchedService(message.service());
        if (member == m_failMember)
            connection.send(message.createErrorReply(QStringLiteral("net.talquist.tavlo.Error"),
                                                     QStringLiteral("The main window is gone")));
        else
            connection.send(message.createReply());
        return true;
    }

private:
    std::string m_log;
    std::string m_failMember;
    QDBusServiceWatcher &m_callers;
};

// When this program was started by the bus as the fake server, serve and never return.
inline void RunFakeServerIfAsked()
{
    const char *log = std::getenv("TAVLO_FAKE_AUTOMATION_LOG");
    if (!log)
        return;
    const char *fail = std::getenv("TAVLO_FAKE_AUTOMATION_FAIL");
    int argc = 1;
    char name[] = "fake_tavlo";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_STARTER_ADDRESS"),
                                                        QStringLiteral("fake"));
    QDBusServiceWatcher callers(QString(), bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&callers, &QDBusServiceWatcher::serviceUnregistered, &app, [&] {
        // The name goes before the line that tells the test so: a call made once the test has
        // read it starts a new program rather than reaching this one on its way out.
        bus.unregisterService(QStringLiteral("net.talquist.tavlo"));
        AppendLine(log, "released");
        app.quit();
    });
    FakeAutomationObject object(log, fail ? fail : "", callers);
    bus.registerVirtualObject(QStringLiteral("/tavloapp"), &object);
    AppendLine(log, "started");
    bus.registerService(QStringLiteral("net.talquist.tavlo"));
    // Leave with the bus, and never outlive a test run.
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, &app, [&] {
        if (!bus.isConnected())
            app.quit();
    });
    alive.start(200);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    std::_Exit(0);
}

// ---- a private session bus --------------------------------------------------------------------

class PrivateBus {
public:
    PrivateBus()
    {
        std::filesystem::create_directories(m_dir.path() / "services");
        const std::string config = m_dir.file("bus.conf");
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type>"
                              << "<listen>unix:dir=" << m_dir.path().string() << "</listen>"
                              << "<servicedir>" << ServicesDir() << "</servicedir>"
                              << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                        QStringLiteral("--config-file=") + QString::fromStdString(config)});
        m_daemon.waitForReadyRead(10000);
        m_address = m_daemon.readLine().trimmed().toStdString();
        m_oldAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }

    ~PrivateBus()
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress.c_str(), 1);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    const std::string &Address() const { return m_address; }
    std::string ServicesDir() const { return (m_dir.path() / "services").string(); }
    std::string LogFile() const { return m_dir.file("server.log"); }

    // Makes the fake server activatable; calls to failMember are answered with an error.
    void InstallFakeServer(const std::string &failMember = std::string()) const
    {
        char self[4096] = {};
        const ssize_t size = readlink("/proc/self/exe", self, sizeof(self) - 1);
        std::ofstream(ServicesDir() + "/net.talquist.tavlo.service")
            << "[D-BUS Service]\nName=net.talquist.tavlo\nExec=/usr/bin/env TAVLO_FAKE_AUTOMATION_LOG="
            << LogFile() << (failMember.empty() ? "" : " TAVLO_FAKE_AUTOMATION_FAIL=" + failMember) << " "
            << std::string(self, size > 0 ? size_t(size) : 0) << "\n";
    }

    std::vector<std::string> Log() const { return ReadLines(LogFile()); }

    // Waits until the fake server has logged `line` `times` times.
    bool WaitForLog(const std::string &line, int times = 1) const
    {
        return WaitFor([&] {
            const auto lines = Log();
            return std::count(lines.begin(), lines.end(), line) >= times;
        });
    }

private:
    TempDir m_dir;
    QProcess m_daemon;
    std::string m_address;
    std::string m_oldAddress;
};

// ---- the host ---------------------------------------------------------------------------------

class TestBar : public IAddinCommandBar {
public:
    int Position() const override { return position; }
    void SetPosition(int value) override { position = value; }
    int Left() const override { return left; }
    void SetLeft(int value) override { left = value; }
    int Top() const override { return top; }
    void SetTop(int value) override { top = value; }
    int RowIndex() const override { return rowIndex; }
    void SetRowIndex(int value) override { rowIndex = value; }

    // Where the host puts a bar nobody has moved.
    int position = adxMsoBarTop;
    int left = 0;
    int top = 0;
    int rowIndex = 1;

    TadxOlExplorerCommandBar spec;
    std::function<void(int)> onClick;
};

class TestHost : public IAddinHost {
public:
    struct Explorer : IAddinExplorer {
        std::vector<std::function<void()>> onClose;
    };

    // Starts the host with one window open, or with none.
    explicit TestHost(bool withWindow = true)
    {
        if (withWindow)
            m_explorers.push_back(std::make_unique<Explorer>());
    }

    IAddinExplorer *ActiveExplorer() override { return m_explorers.empty() ? nullptr : m_explorers.front().get(); }

    std::unique_ptr<IAddinEventLink> ConnectNewExplorer(std::function<void(IAddinExplorer &)> onNew) override
    {
        m_onNew.push_back(std::move(onNew));
        return Link([this, index = m_onNew.size() - 1] { m_onNew[index] = nullptr; });
    }

    std::unique_ptr<IAddinEventLink> ConnectExplorerClose(IAddinExplorer &explorer, std::function<void()> onClose) override
    {
        auto &handlers = static_cast<Explorer &>(explorer).onClose;
        handlers.push_back(std::move(onClose));
        return Link([&handlers, index = handlers.size() - 1] { handlers[index] = nullptr; });
    }

    IAddinCommandBar &CreateCommandBar(const TadxOlExplorerCommandBar &spec, std::function<void(int)> onClick) override
    {
        bar = std::make_unique<TestBar>();
        bar->spec = spec;
        bar->onClick = std::move(onClick);
        return *bar;
    }

    void RemoveCommandBar(IAddinCommandBar &) override { bar.reset(); }

    void ShowError(const std::string &text) override { errors.push_back(text); }

    // The user opens another explorer window.
    IAddinExplorer &OpenExplorer()
    {
        m_explorers.push_back(std::make_unique<Explorer>());
        Explorer &opened = *m_explorers.back();
        for (auto handler : m_onNew)
            if (handler)
                handler(opened);
        return opened;
    }

    // The user closes explorer window `index`.
    void CloseExplorer(size_t index)
    {
        Explorer &closing = *m_explorers.at(index);
        // Handlers may end their own subscription, so each one is copied before it runs.
        for (size_t i = 0; i < closing.onClose.size(); ++i)
            if (auto handler = closing.onClose[i])
                handler();
        m_explorers.erase(m_explorers.begin() + static_cast<long>(index));
    }

    void Click(int index) { bar->onClick(index); }

    std::unique_ptr<TestBar> bar;
    std::vector<std::string> errors;

private:
    struct FunctionLink : IAddinEventLink {
        explicit FunctionLink(std::function<void()> end) : m_end(std::move(end)) {}
        ~FunctionLink() override { m_end(); }
        std::function<void()> m_end;
    };
    static std::unique_ptr<IAddinEventLink> Link(std::function<void()> end)
    {
        return std::make_unique<FunctionLink>(std::move(end));
    }

    std::vector<std::unique_ptr<Explorer>> m_explorers;
    std::vector<std::function<void(IAddinExplorer &)>> m_onNew;
};
