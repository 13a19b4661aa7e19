// The automation object on a private bus: forwarding, errors, client counting and the end of the
// program when the last client lets go; the start switches and the activation file.

#include "app/automation/activation_file.h"
#include "app/automation/com_server.h"
#include "app/automation/tavlo_auto.h"
#include "tests/app/private_bus.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>

namespace {

// FakeTarget plays the main window. Each override records its own name in calls, in call order,
// unless failWith is non-empty. In that case it throws a std::runtime_error carrying that text and
// records nothing.
class FakeTarget : public IAutomationTarget {
public:
    void Hide() override { Record("Hide"); }
    void NewSurvey() override { Record("NewSurvey"); }
    void Refresh() override { Record("Refresh"); }
    void Show() override { Record("Show"); }
    qint64 WindowHandle() override
    {
        Record("GetWindowHandle");
        // The value needs more than 32 bits, so MethodsReachTheMainWindow would catch a handle cut
        // short on its way over the bus.
        return 0x1234567890LL;
    }

    QStringList calls;
    // Empty means every call succeeds. Any other text makes every call throw with it until the
    // text is cleared.
    std::string failWith;

private:
    void Record(const QString &name)
    {
        // The check comes before recording, so a failed call leaves calls untouched.
        // FailureGoesBackToTheCallerAndTheObjectStaysUsable relies on this when it expects only
        // "Show".
        if (!failWith.empty())
            throw std::runtime_error(failWith);
        calls << name;
    }
};

// Each test gets a private bus, a connection named "server" with the automation object registered
// on it, a standalone TComServer and a FakeTarget as window. Members are built in declaration
// order, so m_server and m_target exist before m_object, which is given both.
class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        // Without a bus daemon nothing below can run, so the test stops here with the reason.
        ASSERT_TRUE(m_bus.Running()) << "dbus-daemon could not be started";
        QString error;
        ASSERT_TRUE(m_object.Register(m_bus.Connect("server"), error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The object leaves the bus first. Then every client named during the test and finally the
        // server connection are dropped by name, so a later test can reuse names such as "c1".
        m_object.Unregister();
        for (const QString &name : m_clientNames)
            QDBusConnection::disconnectFromBus(name);
        QDBusConnection::disconnectFromBus("server");
    }

    // A client connection of its own, as another program would have.
    QDBusConnection Client(const QString &name)
    {
        // The name is kept so that TearDown can disconnect it.
        m_clientNames << name;
        return m_bus.Connect(name);
    }

    static QDBusMessage Call(const QDBusConnection &client, const QString &method)
    {
        // Failures come back as an ErrorMessage rather than an exception, so the tests check
        // type() on the result.
        QDBusMessage msg = QDBusMessage::createMethodCall(kAutomationServiceName, kAutomationObjectPath,
                                                          kAutomationInterface, method);
        // The server lives on this thread, so the wait has to keep the event loop running.
        return client.call(msg, QDBus::BlockWithGui, 5000);
    }

    PrivateBus m_bus;
    // In standalone mode with no last-release handler, the last release does not end the program
    // (see LastReleaseDecidesTheEnd). Fixture tests therefore shut nothing down unless they
    // install a handler.
    TComServer m_server{smStandalone};
    FakeTarget m_target;
    Ttavloapp m_object{m_server, &m_target};
    QStringList m_clientNames;
};

// Each of the five methods reaches the target once and in order. GetWindowHandle answers with
// exactly one argument, the fake's 64-bit value.
TEST_F(AutomationTest, MethodsReachTheMainWindow)
{
    const QDBusConnection client = Client("c1");
    for (const char *method : {"Hide", "NewSurvey", "Refresh", "Show"})
        EXPECT_EQ(Call(client, method).type(), QDBusMessage::ReplyMessage) << method;
    const QDBusMessage handle = Call(client, "GetWindowHandle");
    ASSERT_EQ(handle.type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(handle.arguments().size(), 1);
    EXPECT_EQ(handle.arguments()[0].toLongLong(), 0x1234567890LL);
    EXPECT_EQ(m_target.calls, QStringList({"Hide", "NewSurvey", "Refresh", "Show", "GetWindowHandle"}));
}

// The test finds the interface element in the introspection XML, then looks for each method from
// there on. Each method must appear after the previous one. "x" is the D-Bus type signature for a
// signed 64-bit integer.
TEST_F(AutomationTest, InterfaceListsTheFiveMethodsInOrder)
{
    const QDBusConnection client = Client("c1");
    QDBusMessage msg = QDBusMessage::createMethodCall(kAutomationServiceName, kAutomationObjectPath,
                                                      "org.freedesktop.DBus.Introspectable", "Introspect");
    const QDBusMessage reply = client.call(msg, QDBus::BlockWithGui, 5000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    const QString xml = reply.arguments().value(0).toString();
    const int iface = xml.indexOf(QString("<interface name=\"%1\"").arg(kAutomationInterface));
    ASSERT_GE(iface, 0) << xml.toStdString();
    int last = iface;
    for (const char *method : {"Hide", "NewSurvey", "Refresh", "Show", "GetWindowHandle"}) {
        // The search starts at the interface, not at the last match. A missing method therefore
        // gives -1 and fails EXPECT_GT.
        const int at = xml.indexOf(QString("<method name=\"%1\"").arg(method), iface);
        EXPECT_GT(at, last) << method;
        last = at;
    }
    EXPECT_TRUE(xml.contains("<arg type=\"x\" direction=\"out\"/>")) << "window handle is a 64-bit integer";
}

// The exception's text becomes the error message. After failWith is cleared the next call
// succeeds. calls then holds only "Show", because the failed Refresh was never recorded.
TEST_F(AutomationTest, FailureGoesBackToTheCallerAndTheObjectStaysUsable)
{
    const QDBusConnection client = Client("c1");
    m_target.failWith = "List index out of bounds (3)";
    const QDBusMessage failed = Call(client, "Refresh");
    ASSERT_EQ(failed.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(failed.errorMessage(), "List index out of bounds (3)");

    m_target.failWith.clear();
    EXPECT_EQ(Call(client, "Show").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(m_target.calls, QStringList({"Show"}));
}

TEST_F(AutomationTest, CallsBeforeTheMainWindowExistsFail)
{
    // With no target the object has nothing to forward to, so it must answer with an error instead
    // of a reply.
    m_object.SetTarget(nullptr);
    const QDBusMessage reply = Call(Client("c1"), "GetWindowHandle");
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
}

// Two calls over the same named connection count as one object, and a second connection counts
// again. The last-release handler runs only when the count falls from 1 to 0.
TEST_F(AutomationTest, EachClientConnectionHoldsOneObjectUntilItLeaves)
{
    int lastReleases = 0;
    m_server.SetOnLastRelease([&](bool &) { ++lastReleases; });

    // Held connections would outlive disconnectFromBus, so every call names its client afresh.
    Call(Client("c1"), "Show");
    Call(Client("c1"), "Refresh");
    EXPECT_EQ(m_server.ObjectCount(), 1);
    Call(Client("c2"), "Show");
    EXPECT_EQ(m_server.ObjectCount(), 2);

    QDBusConnection::disconnectFromBus("c1");
    // The server learns of a disconnect asynchronously, so the test waits for the count instead of
    // checking it at once.
    ASSERT_TRUE(WaitFor([&] { return m_server.ObjectCount() == 1; }));
    EXPECT_EQ(lastReleases, 0);

    QDBusConnection::disconnectFromBus("c2");
    ASSERT_TRUE(WaitFor([&] { return m_server.ObjectCount() == 0; }));
    EXPECT_EQ(lastReleases, 1);
}

TEST_F(AutomationTest, HiddenWindowEndsTheProgramWhenTheClientLeaves)
{
    bool windowVisible = true;
    int shutdowns = 0;
    // The handler decides by setting its bool argument. Here it asks for an end only while the
    // window is hidden.
    m_server.SetOnLastRelease([&](bool &shutdown) { shutdown = !windowVisible; });
    m_server.SetOnShutdown([&] { ++shutdowns; });

    Call(Client("c1"), "Show");
    QDBusConnection::disconnectFromBus("c1");
    ASSERT_TRUE(WaitFor([&] { return m_server.ObjectCount() == 0; }));
    // The first client leaves while the window is shown. The handler runs but leaves its argument
    // false, so no shutdown follows.
    EXPECT_EQ(shutdowns, 0) << "a shown window keeps the program running";

    windowVisible = false;
    Call(Client("c2"), "Hide");
    QDBusConnection::disconnectFromBus("c2");
    // The second client leaves with the window hidden. The handler sets true and the shutdown
    // callback runs once.
    ASSERT_TRUE(WaitFor([&] { return shutdowns == 1; }));
}

// Each case drops the count from 2 to 0. Without a handler, automation mode ends the program and
// standalone does not. An installed handler's answer decides instead: 1 ends a standalone run, 0
// keeps an automation run going.
TEST(ComServerTest, LastReleaseDecidesTheEnd)
{
    struct Case {
        TStartMode mode;
        int handlerAnswer;  // -1: no handler installed
        bool ends;
    };
    const Case cases[] = {
        {smAutomation, -1, true},  {smStandalone, -1, false}, {smStandalone, 1, true},
        {smAutomation, 0, false},
    };
    for (const Case &c : cases) {
        TComServer server(c.mode);
        if (c.handlerAnswer >= 0)
            server.SetOnLastRelease([&](bool &shutdown) { shutdown = c.handlerAnswer == 1; });
        int shutdowns = 0;
        server.SetOnShutdown([&] { ++shutdowns; });
        server.ObjectCreated();
        server.ObjectCreated();
        server.ObjectReleased();
        // After the first release one object is still held, so nothing may end yet.
        EXPECT_EQ(shutdowns, 0);
        server.ObjectReleased();
        EXPECT_EQ(shutdowns, c.ends ? 1 : 0) << c.mode << " " << c.handlerAnswer;
        // The third release finds the count at zero. It leaves the count at 0 and triggers neither
        // the handler nor another shutdown.
        server.ObjectReleased();  // a stray release neither goes negative nor asks again
        EXPECT_EQ(server.ObjectCount(), 0);
        EXPECT_EQ(shutdowns, c.ends ? 1 : 0);
    }
}

// ConfirmTerminate asks only while objects are held. With none it returns true without prompting.
// With one held, the prompter's answer decides the result, and No is the default button.
TEST(ComServerTest, EndingWhileClientsHoldObjectsAsksFirst)
{
    TestApplication();
    FakePrompter prompter;
    TComServer server;
    EXPECT_TRUE(server.ConfirmTerminate());
    EXPECT_TRUE(prompter.calls.empty());

    server.ObjectCreated();
    prompter.answer = idNo;
    EXPECT_FALSE(server.ConfirmTerminate());
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_TRUE(prompter.calls[0].flags & mbDefButton2) << "No is the default";
    prompter.answer = idYes;
    EXPECT_TRUE(server.ConfirmTerminate());
}

// A switch may start with a slash or a dash, in any case, and must match the whole word. So
// "regserver" with no prefix and "-regserverx" both leave standalone mode. The pair -automation
// and /regserver yields smRegServer.
TEST(StartModeTest, SwitchesInAnyCaseWithSlashOrDash)
{
    struct Case {
        std::vector<std::string> args;
        TStartMode mode;
    };
    const Case cases[] = {
        {{}, smStandalone},
        {{"somefile.zqx"}, smStandalone},
        {{"/REGSERVER"}, smRegServer},
        {{"-regserver"}, smRegServer},
        {{"/UnRegServer"}, smUnregServer},
        {{"-Embedding"}, smAutomation},
        {{"/automation"}, smAutomation},
        {{"-automation", "/regserver"}, smRegServer},
        {{"regserver"}, smStandalone},
        {{"-regserverx"}, smStandalone},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindStartMode(c.args), c.mode) << (c.args.empty() ? "" : c.args.front());
}

// IgnoredArguments returns, in order, every argument that is not a recognised switch.
// IgnoredArgumentsText is empty exactly when that list is. Otherwise it quotes each name and names
// the four switches.
TEST(StartModeTest, EverythingButTheSwitchesIsNamedAsIgnored)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> ignored;
    };
    const Case cases[] = {
        {{}, {}},
        {{"-Embedding", "/REGSERVER"}, {}},
        {{"/home/ann/survey.zqx"}, {"/home/ann/survey.zqx"}},
        {{"-automation", "a.zqx", "--help"}, {"a.zqx", "--help"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IgnoredArguments(c.args), c.ignored);
        EXPECT_EQ(IgnoredArgumentsText(c.ignored).empty(), c.ignored.empty());
    }
    const std::string text = IgnoredArgumentsText({"survey.zqx"});
    EXPECT_NE(text.find("\"survey.zqx\""), std::string::npos) << text;
    EXPECT_NE(text.find("-regserver, -unregserver, -automation and -embedding"), std::string::npos) << text;
}

TEST(ActivationFileTest, RegisterWritesAndUnregisterRemoves)
{
    TestApplication();
    TempDir home;
    const std::string dataHome = home.path().string();
    const std::string path = ActivationFilePath(dataHome);
    EXPECT_EQ(path, dataHome + "/dbus-1/services/net.talquist.tavlo.service");

    // The program path contains a space and is single-quoted on the Exec line, with -automation
    // after it.
    RegisterAutomationServer("/opt/my tools/tavlo", dataHome);
    EXPECT_EQ(ReadFileBytes(path),
              "[D-BUS Service]\nName=net.talquist.tavlo\nExec='/opt/my tools/tavlo' -automation\n");

    UnregisterAutomationServer(dataHome);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    // A second unregister, with the file already gone, must not throw.
    EXPECT_NO_THROW(UnregisterAutomationServer(dataHome)) << "nothing to remove is fine";
}

TEST(ActivationFileTest, ProgramPathCannotAddLinesOrEscapeItsQuotes)
{
    // A newline would add a line of its own to the file, so it is rejected, as is an empty path. A
    // single quote is written as '\'', which closes the quote, adds an escaped quote and reopens.
    EXPECT_THROW(ActivationFileText("/tmp/x\nExec=/bin/evil"), EActivationFileError);
    EXPECT_THROW(ActivationFileText(""), EActivationFileError);
    EXPECT_NE(ActivationFileText("/tmp/it's").find("Exec='/tmp/it'\\''s' -automation\n"), std::string::npos);
}

TEST(ActivationFileTest, UnwritableFolderIsReported)
{
    TestApplication();
    TempDir home;
    // A file named dbus-1 stands where the services folder must be created. Registering therefore
    // throws EActivationFileError.
    WriteFileBytes(home.file("dbus-1"), "a file where the folder belongs");
    EXPECT_THROW(RegisterAutomationServer("/usr/bin/tavlo", home.path().string()), EActivationFileError);
}

}  // namespace
