// The program's whole life through TProgramStartup: start modes, the main window shown or kept
// hidden, the ways the program ends, and a second copy handing over to the first.

#include "app/automation/activation_file.h"
#include "app/automation/tavlo_auto.h"
#include "engine/service/data_module.h"
#include "engine/settings/main_settings.h"
#include "engine/service/tavlo_service.h"
#include "app/startup/program_startup.h"
#include "app/startup/single_instance.h"
#include "app/startup/tavlo_application.h"
#include "platform/mail_session.h"
#include "platform/settings.h"
#include "tests/app/private_bus.h"
#include "tests/support/qt_app.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/service_client.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <csignal>

namespace {

// Answers the main window's dialogs without showing any: Register counts its calls and, when
// accepted, stores a new account; Options switches the account only when optionsEmail is set;
// notification setup is always cancelled.
class FakeDialogs : public TMainDialogs {
public:
    bool RunRegister(TMainSettings &settings) override
    {
        ++registerCalls;
        if (!acceptRegister)
            return false;
        settings.Account.Email = "new@example.com";
        settings.Account.Password = "secret";
        return true;
    }
    bool RunNotifySetup(bool, TNotifyChoice &) override { return false; }
    bool RunOptions(TMainSettings &settings) override
    {
        if (optionsEmail.empty())
            return false;
        settings.Account.Email = optionsEmail;
        return true;
    }
    void RunAbout(const TMainSettings &) override {}

    int registerCalls = 0;
    bool acceptRegister = true;
    std::string optionsEmail;  // the account Options switches to; empty: Options is cancelled
};

// An open editor as the main window sees it; it stays open while `busy` (a send running).
class FakeEditor : public ISurveyEditorWindow {
public:
    // The main window is kept by reference so that a close can report back through EditorClosed.
    explicit FakeEditor(TfrmMain &main) : m_main(main) {}
    std::string SurveyFileName() const override { return "/drafts/a.zqx"; }
    bool MailReady() const override { return true; }
    void LoadSurveyFile(const std::string &) override {}
    void SetInvitationFile(const std::string &) override {}
    void LoadInvitationHtml(const std::string &) override {}
    void SetResendMode(bool) override {}
    void LoadFromSurvey() override {}
    void ShowWindow() override {}
    void Discard() override {}
    // CloseWindow is the close that asks first and CloseKeepingChanges the one that does not; the
    // counters let the signal tests tell which path the program took.
    bool CloseWindow() override
    {
        ++asked;
        return Close();
    }
    bool CloseKeepingChanges() override
    {
        ++keptChanges;
        return Close();
    }

    int asked = 0;
    int keptChanges = 0;
    bool busy = false;

private:
    // While busy the close is refused and the main window is not told, so the editor stays in its
    // list.
    bool Close()
    {
        if (busy)
            return false;
        m_main.EditorClosed(SurveyFileName());
        return true;
    }
    TfrmMain &m_main;
};

// A settings store on a full disk, once `full` is set: every Flush fails.
class FillingSettingsStore : public MemorySettingsStore {
public:
    // Only Flush fails, so values still reach memory; a test arms `full` after the start and only
    // the save at the end fails.
    void Flush() override
    {
        if (full)
            throw Exception("Cannot save the settings: No space left on device");
    }
    bool full = false;
};

// The warnings the program writes while one lives.
class WarningLog {
public:
    // Installs Record as the message handler and keeps the previous one for the destructor to
    // restore; Record reaches the log through one static pointer, so only one log can be live at a
    // time.
    WarningLog() : m_previous(qInstallMessageHandler(&Record)) { s_log = this; }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_log = nullptr;
    }
    WarningLog(const WarningLog &) = delete;
    // Copying is deleted because a copy would restore the previous handler and clear the static
    // pointer a second time.
    WarningLog &operator=(const WarningLog &) = delete;

    QStringList lines;

private:
    static void Record(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // Only warnings are kept; other message types are dropped, and nothing is recorded once
        // the log is gone.
        if (s_log && type == QtWarningMsg)
            s_log->lines << text;
    }
    static inline WarningLog *s_log = nullptr;
    QtMessageHandler m_previous;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication<TTavloApplication>();
        ASSERT_TRUE(Bus().Running()) << "dbus-daemon could not be started";
        // Every test starts with a stored account email and user agent; the tests that need the
        // first-run sign-up delete the email.
        m_store.WriteString("\\Software\\Talquist\\tavlo\\Data", "Email", "me@example.com");
        m_store.WriteString("\\Software\\Talquist\\tavlo", "UserAgent", "tavlo-test-agent");
    }

    static PrivateBus &Bus()
    {
        // One bus for all tests in the process, started on first use; each program gets its own
        // connection name on it.
        static PrivateBus bus;
        return bus;
    }

    QString Folder() const { return QString::fromStdString(m_runtime.path().string()); }

    TStartupDeps Deps()
    {
        TStartupDeps deps;
        deps.settings = &m_store;
        deps.runtimeFolder = Folder();
        deps.dataHome = m_dataHome.path().string();
        deps.programPath = "/usr/bin/tavlo";
        deps.handOverTimeoutMs = 2000;
        // Each Deps call makes a new name (program1, program2, ...), so a later program never
        // reuses the connection RunProgram dropped for an earlier one.
        const QString connection = QString("program%1").arg(++m_connections);
        m_connectionName = connection;
        deps.connectBus = [connection] { return Bus().Connect(connection); };
        // Whatever this machine has installed: the browser engine's helper.
        deps.browserHelperPath = "/bin/sh";
        // The service factory always throws "offline", updates and tips find nothing, and opening
        // or help does nothing, so a test reaches no network unless it clears createService.
        TMainWindowDeps &w = deps.mainWindow;
        w.dialogs = &m_dialogs;
        w.appDataFolder = m_appData.path().string();
        w.programFolder = m_appData.path().string();
        w.installedVersion = "1.0.0";
        w.mailSessionCanSend = [] { return true; };  // whatever this machine has installed
        w.createService = [](const TavloSvcSettings &) -> std::unique_ptr<TavloSvcSoap> {
            throw Exception("offline");
        };
        w.checkForUpdate = [](const std::string &, const TavloSvcSettings &) { return TavloUpdateInfo{}; };
        w.fetchTips = [](const std::string &, std::string &) { return false; };
        w.openWithShell = [](const std::string &) {};
        w.showHelp = [](const std::string &) {};
        return deps;
    }

    // Runs the program with `during` called once its loop runs; a stuck program is ended.
    int RunProgram(TProgramStartup &program, const QStringList &args, std::function<void()> during)
    {
        // Scheduled before Run, the callback fires 100 ms into the program's event loop; the
        // safety timer quits that loop after 15 seconds and records a failure.
        QTimer::singleShot(100, [during] { during(); });
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the program did not end";
            QCoreApplication::quit();
        });
        safety.start(15000);
        const int code = program.Run(args);
        // The program's connection is dropped by name so it does not stay open into the next case.
        QDBusConnection::disconnectFromBus(m_connectionName);
        return code;
    }

    std::string ActivationFile() const { return ActivationFilePath(m_dataHome.path().string()); }

    FakePrompter m_prompter;
    FillingSettingsStore m_store;
    FakeDialogs m_dialogs;
    TempDir m_runtime;
    TempDir m_dataHome;
    TempDir m_appData;
    int m_connections = 0;
    QString m_connectionName;
};

TEST_F(StartupTest, StandaloneShowsTheWindowAndClosingItEndsTheProgram)
{
    TProgramStartup program(Deps());
    bool checked = false;
    const int code = RunProgram(program, {}, [&] {
        TfrmMain *window = program.MainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->Settings.Account.Email, "me@example.com");
        EXPECT_EQ(program.DataModule()->Settings().UserAgent, "tavlo-test-agent");
        // The lock file in the runtime folder shows this copy holds the single-instance lock while
        // it runs.
        EXPECT_TRUE(QFile::exists(Folder() + "/tavloMutex.lock"));
        EXPECT_TRUE(QFile::exists(QString::fromStdString(ActivationFile()))) << "every start registers";
        checked = true;
        window->close();
    });
    EXPECT_EQ(code, seOk);
    EXPECT_TRUE(checked);
    EXPECT_EQ(program.MainWindow(), nullptr);
    EXPECT_EQ(program.DataModule(), nullptr);
    // SetUp writes no Mail Transport value, so finding one shows the main window saved its
    // settings while the program ended.
    EXPECT_EQ(m_store.ReadString("\\Software\\Talquist\\tavlo\\Data", "Mail Transport"), "1")
        << "the main window wrote its settings back at the end";
    EXPECT_TRUE(m_prompter.calls.empty());
}

TEST_F(StartupTest, ProgramWindowsAndMailSessionAreWiredIn)
{
    TProgramStartup program(Deps());
    bool checked = false;
    RunProgram(program, {}, [&] {
        TfrmMain *window = program.MainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->aNewSurvey->isEnabled()) << "the getting-started wizard is available";
        MailSession *mail = program.Mail();
        ASSERT_NE(mail, nullptr);
        // The session keeps its folders below the program's data folder.
        mail->Logon();
        // Logon makes the maildir folders for the outbox and sent mail under the data home given
        // in Deps.
        EXPECT_TRUE(QFile::exists(QString::fromStdString(m_dataHome.file("tavlo/Mail/Outbox/new"))));
        EXPECT_TRUE(QFile::exists(QString::fromStdString(m_dataHome.file("tavlo/Mail/Sent/cur"))));
        checked = true;
        window->close();
    });
    EXPECT_TRUE(checked);
    // The mail session goes with the main window when Run returns.
    EXPECT_EQ(program.Mail(), nullptr);
}

TEST_F(StartupTest, AFileOnTheCommandLineIsNamedOnStandardErrorAndTheProgramStarts)
{
    TStartupDeps deps = Deps();
    std::string standardError;
    deps.writeStandardError = [&](const std::string &text) { standardError += text; };
    TProgramStartup program(std::move(deps));
    bool shown = false;
    // A file argument is not opened: standard error names it as ignored and mentions -regserver,
    // and the window still shows.
    const int code = RunProgram(program, {"/home/ann/survey.zqx"}, [&] {
        shown = program.MainWindow() && program.MainWindow()->isVisible();
        program.MainWindow()->close();
    });
    EXPECT_EQ(code, seOk);
    EXPECT_TRUE(shown);
    EXPECT_NE(standardError.find("ignoring \"/home/ann/survey.zqx\""), std::string::npos) << standardError;
    EXPECT_NE(standardError.find("-regserver"), std::string::npos) << standardError;
}

// The From line must follow the account: the SetUp address before Options and the Options address
// after, with the session still logged on.
TEST_F(StartupTest, MailSessionSendsAsTheAccountChosenInOptions)
{
    m_dialogs.optionsEmail = "other@example.com";
    TProgramStartup program(Deps());
    std::string before, after;
    bool stillLoggedOn = false;
    RunProgram(program, {}, [&] {
        auto *mail = dynamic_cast<MaildirMailSession *>(program.Mail());
        ASSERT_NE(mail, nullptr);
        mail->Logon();  // as an open editor has it
        before = mail->FormatMessage({});
        program.MainWindow()->aOptions->trigger();
        after = mail->FormatMessage({});
        stillLoggedOn = mail->Active();
        program.MainWindow()->close();
    });
    EXPECT_NE(before.find("From: <me@example.com>"), std::string::npos) << before;
    EXPECT_NE(after.find("From: <other@example.com>"), std::string::npos) << after;
    EXPECT_TRUE(stillLoggedOn) << "an open editor keeps a usable session";
}

TEST_F(StartupTest, MissingBrowserHelperEndsTheStartWithOneErrorAndNoWindow)
{
    const std::string notRunnable = m_appData.file("QtWebEngineProcess");
    // A file that exists but holds no program, beside a path that does not exist at all.
    WriteFileBytes(notRunnable, "not a program");
    struct Case {
        std::string helper;
        std::string start;  // of the one error shown
    };
    const Case cases[] = {
        {"/nonexistent/QtWebEngineProcess", "Could not find /nonexistent/QtWebEngineProcess\r\n\r\n"},
        {notRunnable, "Could not load " + notRunnable + "\r\n\r\n"},
    };
    for (const Case &c : cases) {
        m_prompter.calls.clear();
        TStartupDeps deps = Deps();
        deps.browserHelperPath = c.helper;
        TProgramStartup program(std::move(deps));
        QTimer started;  // a program that got as far as its loop is ended again
        started.setSingleShot(true);
        // Exiting with 0 makes Run return something other than seFailed, so a start that wrongly
        // reached its loop fails the check instead of hanging.
        QObject::connect(&started, &QTimer::timeout, [] { QCoreApplication::exit(0); });
        started.start(3000);
        EXPECT_EQ(program.Run({}), seFailed) << c.helper;
        started.stop();
        QDBusConnection::disconnectFromBus(m_connectionName);
        ASSERT_EQ(m_prompter.calls.size(), 1u) << c.helper;
        EXPECT_EQ(m_prompter.calls[0].caption, u"Error");
        // The box text is narrowed from UTF-16 unit by unit, which is enough for the ASCII parts
        // compared here.
        const std::string text(m_prompter.calls[0].text.begin(), m_prompter.calls[0].text.end());
        // rfind from position 0 matches only at the start, so the message must begin with the
        // case's text.
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
        EXPECT_NE(text.find("libqt6webenginecore6-bin"), std::string::npos) << text;
        EXPECT_FALSE(m_store.ValueExists("\\Software\\Talquist\\tavlo\\Data", "Mail Transport"))
            << "no main window was made, so none stored its settings";
    }
}

// Only Spelling needs a dictionary, and it tells when one is missing: the start says nothing,
// however it was started (the add-in's start would otherwise wait on a box nobody expects).
TEST_F(StartupTest, StartSaysNothingAboutTheSpellingDictionary)
{
    // Both a plain start and an -Embedding start must run without any box.
    for (const QStringList &args : {QStringList(), QStringList{"-Embedding"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        m_prompter.calls.clear();
        TProgramStartup program(Deps());
        bool made = false;
        RunProgram(program, args, [&] {
            made = program.MainWindow() != nullptr;
            // Ends either start: a client lets go once the window is closed.
            program.ComServer()->ObjectCreated();
            program.MainWindow()->close();
            program.ComServer()->ObjectReleased();
        });
        EXPECT_TRUE(made);
        EXPECT_TRUE(m_prompter.calls.empty());
    }
}

TEST_F(StartupTest, AutomationStartKeepsTheWindowHiddenAndEndsWithTheLastClient)
{
    // With the email gone, creating the window runs the sign-up, which the dialogs accept with a
    // new account.
    m_store.DeleteValue("\\Software\\Talquist\\tavlo\\Data", "Email");
    TProgramStartup program(Deps());
    bool stillRunning = false;
    const int code = RunProgram(program, {"-Embedding"}, [&] {
        TfrmMain *window = program.MainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(m_dialogs.registerCalls, 1) << "the first-run sign-up still belongs to the creation";
        EXPECT_EQ(window->Settings.Account.Email, "new@example.com");
        EXPECT_NE(program.AutomationObject()->GetWindowHandle(), 0) << "a handle before the window was shown";
        EXPECT_FALSE(window->isVisible());

        // A wizard opened for a client closes while the main window stays hidden.
        QWidget wizard;
        wizard.show();
        wizard.close();
        // The check runs 100 ms later with the window as context; if closing the wizard had ended
        // the program, stillRunning stays false and the code is still checked.
        QTimer::singleShot(100, window, [&] {
            stillRunning = true;
            program.ComServer()->ObjectCreated();
            program.ComServer()->ObjectReleased();
        });
    });
    EXPECT_EQ(code, seOk);
    EXPECT_TRUE(stillRunning) << "closing the last visible window must not end a hidden program";
}

// A copy that finds another owning the automation name on the session bus (one started with
// another runtime folder) runs without automation and says why on standard error.
TEST_F(StartupTest, AutomationNameOwnedByAnotherCopyIsNamedAsTheReason)
{
    // Another connection takes the automation name first, so the program's own claim on it fails.
    QDBusConnection other = Bus().Connect("other copy");
    ASSERT_TRUE(other.registerService(kAutomationServiceName));
    WarningLog log;
    TProgramStartup program(Deps());
    bool ran = false;
    RunProgram(program, {}, [&] {
        ran = program.MainWindow() != nullptr;
        if (ran)
            program.MainWindow()->close();
    });
    QDBusConnection::disconnectFromBus("other copy");
    EXPECT_TRUE(ran) << "the program runs on without automation";
    // Exactly one warning names the reason, and its full text names the service.
    const QStringList said = log.lines.filter("automation is not available");
    ASSERT_EQ(said.size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_EQ(said[0], "tavlo: automation is not available: another copy of tavlo already owns "
                       "net.talquist.tavlo on the session bus");
}

TEST_F(StartupTest, ClosingWhileAClientHoldsAnObjectOnlyHides)
{
    TProgramStartup program(Deps());
    bool stillRunning = false;
    const int code = RunProgram(program, {}, [&] {
        TfrmMain *window = program.MainWindow();
        // Holding an object makes close only hide the window; the program ends when the object is
        // released 100 ms later.
        program.ComServer()->ObjectCreated();
        window->close();
        EXPECT_FALSE(window->isVisible());
        QTimer::singleShot(100, [&] {
            stillRunning = program.MainWindow() != nullptr;
            program.ComServer()->ObjectReleased();
        });
    });
    EXPECT_EQ(code, seOk);
    EXPECT_TRUE(stillRunning);
}

TEST_F(StartupTest, ClientShowingTheWindowOverTheBusKeepsTheProgramAfterItLeaves)
{
    TProgramStartup program(Deps());
    bool stillRunning = false;
    const int code = RunProgram(program, {"/automation"}, [&] {
        QDBusMessage show = QDBusMessage::createMethodCall(kAutomationServiceName, kAutomationObjectPath,
                                                           kAutomationInterface, "Show");
        // BlockWithGui keeps events flowing while waiting, because the program that answers the
        // call runs in this same thread.
        const QDBusMessage reply = Bus().Connect("client").call(show, QDBus::BlockWithGui, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_TRUE(program.MainWindow()->isVisible());
        // A client's Show counts as one object held for it.
        EXPECT_EQ(program.ComServer()->ObjectCount(), 1);
        QDBusConnection::disconnectFromBus("client");
        // After the client's connection goes, its object is released; because the window was
        // shown, the program keeps running until it is closed.
        WaitFor([&] { return program.ComServer()->ObjectCount() == 0; });
        QTimer::singleShot(100, [&] {
            stillRunning = program.MainWindow() != nullptr;
            program.MainWindow()->close();
        });
    });
    EXPECT_EQ(code, seOk);
    EXPECT_TRUE(stillRunning);
}

TEST_F(StartupTest, RegistrationSwitchesEndWithoutAnyWindow)
{
    struct Case {
        QString arg;
        bool fileAfter;
    };
    // Switches are matched whatever their case and with - or /; cases run in order, so the third
    // shows that a file removed by the second is written again.
    const Case cases[] = {{"-regserver", true}, {"/UNREGSERVER", false}, {"/RegServer", true}};
    for (const Case &c : cases) {
        TProgramStartup program(Deps());
        EXPECT_EQ(program.Run({c.arg}), seOk) << c.arg.toStdString();
        // Registering leaves the activation file in place and unregistering removes it; none of
        // these starts makes a window.
        EXPECT_EQ(QFile::exists(QString::fromStdString(ActivationFile())), c.fileAfter) << c.arg.toStdString();
    }
    EXPECT_TRUE(m_prompter.calls.empty());
}

TEST_F(StartupTest, FailedRegistrationIsReported)
{
    TStartupDeps deps = Deps();
    // The data home is an ordinary file, so nothing can be written below it and registration fails
    // with seFailed and one Error box.
    deps.dataHome = m_dataHome.file("not-a-folder");
    WriteFileBytes(deps.dataHome, "x");
    TProgramStartup program(std::move(deps));
    EXPECT_EQ(program.Run({"-regserver"}), seFailed);
    ASSERT_EQ(m_prompter.calls.size(), 1u);
    EXPECT_EQ(m_prompter.calls[0].caption, u"Error");
}

TEST_F(StartupTest, SecondCopyHandsOverAndMakesNoWindow)
{
    // This instance takes the lock first and answers a hand-over by counting it and returning 9 as
    // the window handle.
    TSingleInstance running(Folder());
    ASSERT_TRUE(running.CheckRunningInstance());
    int shown = 0;
    running.Listen([&] {
        ++shown;
        return qint64(9);
    });
    // Without the email a sign-up would run if the ending copy made its window, so registerCalls
    // must stay 0.
    m_store.DeleteValue("\\Software\\Talquist\\tavlo\\Data", "Email");

    TProgramStartup program(Deps());
    EXPECT_EQ(program.Run({}), seOk);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(m_dialogs.registerCalls, 0) << "no sign-up window in the copy that ends";
    EXPECT_FALSE(m_store.ValueExists("\\Software\\Talquist\\tavlo\\Data", "Mail Transport"))
        << "the ending copy writes no settings over the running copy's";
    EXPECT_TRUE(m_prompter.calls.empty());
}

TEST_F(StartupTest, SecondCopyWithoutAnswerSaysSoAndEnds)
{
    TSingleInstance hung(Folder());
    ASSERT_TRUE(hung.CheckRunningInstance());  // holds the lock but never answers

    TStartupDeps deps = Deps();
    // A short timeout keeps the wait for an answer brief; running out of it gives seFailed and one
    // Error box.
    deps.handOverTimeoutMs = 300;
    TProgramStartup program(std::move(deps));
    EXPECT_EQ(program.Run({}), seFailed);
    ASSERT_EQ(m_prompter.calls.size(), 1u);
    EXPECT_EQ(m_prompter.calls[0].caption, u"Error");
}

TEST_F(StartupTest, CopyWhoseRunningCopyEndsWhileItWaitsRunsAsTheFirst)
{
    auto ending = std::make_unique<TSingleInstance>(Folder());
    ASSERT_TRUE(ending->CheckRunningInstance());  // holds the lock, answers nobody, then goes
    // The lock holder goes 50 ms in, well inside the 300 ms wait, so the program must take over as
    // the first copy.
    QTimer::singleShot(50, [&] { ending.reset(); });

    TStartupDeps deps = Deps();
    deps.handOverTimeoutMs = 300;
    TProgramStartup program(std::move(deps));
    bool ran = false;
    // The lambda captures itself by reference; it stays alive as a local for as long as RunProgram
    // can still call it.
    std::function<void()> check = [&] {
        // Called while the hand-over may still wait: look again once the window is there.
        if (!program.MainWindow()) {
            QTimer::singleShot(50, check);
            return;
        }
        ran = program.MainWindow()->isVisible();
        program.MainWindow()->close();
    };
    const int code = RunProgram(program, {}, check);
    EXPECT_EQ(code, seOk);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(m_prompter.calls.empty()) << "no \"does not answer\" for a copy that is gone";
}

// Each signal must save the settings changed in the session, close the editor keeping its changes
// without asking, ignore the held automation object, and remove the lock files and the socket.
TEST_F(StartupTest, TerminationSignalsEndLikeClosingTheWindow)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TProgramStartup program(Deps());
        FakeEditor *editor = nullptr;
        bool dialogCancelled = false;
        const int code = RunProgram(program, {}, [&] {
            TfrmMain *window = program.MainWindow();
            editor = new FakeEditor(*window);
            window->OpenEditors.push_back(editor);
            window->Settings.Smtp.Server = "smtp.changed.example";
            program.ComServer()->ObjectCreated();  // an automation client does not keep it alive
            // A dialog is open when the signal comes: nobody will answer it.
            QTimer::singleShot(0, [signal] { std::raise(signal); });
            QMessageBox box(QMessageBox::Question, "Question", "Keep going?", QMessageBox::Yes | QMessageBox::No,
                            window);
            dialogCancelled = box.exec() != QMessageBox::Yes;
        });
        EXPECT_EQ(code, seOk);
        EXPECT_TRUE(dialogCancelled);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->keptChanges, 1) << "the editor kept its changes instead of asking";
        EXPECT_EQ(editor->asked, 0);
        EXPECT_EQ(m_store.ReadString("\\Software\\Talquist\\tavlo\\Data", "SMTP Server Address"),
                  "smtp.changed.example");
        // The main window's position is stored as well as the changed server address.
        EXPECT_TRUE(m_store.ValueExists("\\Software\\Talquist\\tavlo\\MainWindow", "Top"));
        EXPECT_FALSE(QFile::exists(Folder() + "/tavloMutex.lock"));
        EXPECT_FALSE(QFile::exists(Folder() + "/TalquistVarnelApplication.lock"));
        EXPECT_FALSE(QFile::exists(Folder() + "/TalquistVarnelApplication")) << "the socket went too";
        // The test allocated the editor and pushed it into OpenEditors, so it deletes it after
        // Run.
        delete editor;
    }
}

TEST_F(StartupTest, SettingsThatCannotBeSavedAtTheEndAreToldOnceAndASignalWaitsForNoOne)
{
    const struct {
        const char *how;
        int signal; // 0: the user closes the window
        size_t boxes;
    } cases[] = {{"closed", 0, 1}, {"SIGTERM", SIGTERM, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        m_prompter.calls.clear();
        // `full` is reset for each case and armed only once the program runs, so the saves made
        // during the start succeed.
        m_store.full = false;
        TProgramStartup program(Deps());
        testing::internal::CaptureStderr();
        const int code = RunProgram(program, {}, [&] {
            m_store.full = true;
            if (c.signal)
                std::raise(c.signal);
            else
                program.MainWindow()->close();
        });
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, seOk);
        EXPECT_EQ(m_prompter.calls.size(), c.boxes);
        // The guard avoids reading an empty list when the size check has already failed.
        if (c.boxes && !m_prompter.calls.empty()) {
            EXPECT_EQ(m_prompter.calls[0].text, u"Cannot save the settings: No space left on device");
        }
        if (!c.boxes) {
            EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
        }
    }
}

TEST_F(StartupTest, SecondTerminationSignalEndsWithoutWaitingForABusyEditor)
{
    TProgramStartup program(Deps());
    FakeEditor *editor = nullptr;
    const int code = RunProgram(program, {}, [&] {
        TfrmMain *window = program.MainWindow();
        editor = new FakeEditor(*window);
        // While busy the editor refuses every close; the first SIGTERM waits, as the check 200 ms
        // later shows, and the second ends the program anyway.
        editor->busy = true;  // sending: it closes only when the send returns
        window->OpenEditors.push_back(editor);
        std::raise(SIGTERM);
        QTimer::singleShot(200, [&] {
            EXPECT_NE(program.MainWindow(), nullptr) << "the first signal waits for the editor";
            std::raise(SIGTERM);
        });
    });
    EXPECT_EQ(code, seOk);
    ASSERT_NE(editor, nullptr);
    EXPECT_GE(editor->keptChanges, 1);
    EXPECT_FALSE(QFile::exists(Folder() + "/TalquistVarnelApplication.lock"));
    delete editor;
}

// A server that sends a byte now and then would keep a refresh, and so the program's end, waiting
// as long as it likes; the termination signal ends the transfer and the program as usual.
TEST_F(StartupTest, TerminationSignalEndsATransferFromAServerThatNeverFinishes)
{
    ServiceDouble service;
    // The service sends a byte every 100 ms and never finishes; its address is stored in the
    // settings so the program's own client connects to it.
    service.SetFailure(ServiceDouble::Failure::Drip);
    service.SetSlowPauseMs(100);
    StoreServiceAddress(m_store, service.BaseUrl());
    TStartupDeps deps = Deps();
    deps.mainWindow.createService = nullptr;  // the program's own web-service client
    TProgramStartup program(std::move(deps));
    bool refreshReturned = false;
    const auto start = std::chrono::steady_clock::now();
    const int code = RunProgram(program, {}, [&] {
        TfrmMain *window = program.MainWindow();
        window->Settings.Smtp.Server = "smtp.changed.example";
        // SIGTERM comes 400 ms into the refresh; trigger must return, and the changed server
        // address must still be saved.
        QTimer::singleShot(400, [] { std::raise(SIGTERM); });
        window->aRefreshLiveView->trigger();
        refreshReturned = true;
    });
    // Far below the time a refresh may take (minutes): the signal ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(code, seOk);
    EXPECT_TRUE(refreshReturned);
    EXPECT_EQ(m_store.ReadString("\\Software\\Talquist\\tavlo\\Data", "SMTP Server Address"), "smtp.changed.example");
    EXPECT_FALSE(QFile::exists(Folder() + "/tavloMutex.lock"));
    EXPECT_TRUE(m_prompter.calls.empty()) << "nothing to tell about a refresh the program's end stopped";
}

TEST_F(StartupTest, SecondStartRestoresAHiddenOrMinimisedWindow)
{
    // A hidden automation start and a minimised window must both come back visible and not
    // minimised when a second copy signals.
    for (const QString &mode : {QString("-automation"), QString()}) {
        TProgramStartup program(Deps());
        const QStringList args = mode.isEmpty() ? QStringList() : QStringList{mode};
        const int code = RunProgram(program, args, [&] {
            TfrmMain *window = program.MainWindow();
            if (mode.isEmpty())
                window->showMinimized();
            TSingleInstance second(Folder());
            // The running program holds the lock, so the second copy sees it is not the first.
            EXPECT_FALSE(second.CheckRunningInstance());
            qint64 handle = 0;
            EXPECT_EQ(second.SignalRunningInstance(3000, &handle), TSingleInstance::srAnswered);
            EXPECT_TRUE(window->isVisible()) << mode.toStdString();
            EXPECT_FALSE(window->isMinimized()) << mode.toStdString();
            // The answer carries the main window's winId as the handle.
            EXPECT_EQ(handle, qint64(window->winId()));
            window->close();
        });
        EXPECT_EQ(code, seOk);
    }
}

TEST_F(StartupTest, FailureWhileCreatingIsShownAndNothingIsLeft)
{
    TStartupDeps deps = Deps();
    deps.mainWindow.appDataFolder = "";
    // Without a settings store the window cannot be made: Run gives seFailed with one Error box,
    // no data module is left, and the lock is released for the next copy.
    deps.settings = nullptr;  // the main window refuses to start without its settings
    TProgramStartup program(std::move(deps));
    EXPECT_EQ(program.Run({}), seFailed);
    ASSERT_EQ(m_prompter.calls.size(), 1u);
    EXPECT_EQ(m_prompter.calls[0].caption, u"Error");
    EXPECT_EQ(program.DataModule(), nullptr);

    TSingleInstance next(Folder());
    EXPECT_TRUE(next.CheckRunningInstance()) << "the lock went with the failed start";
}

}  // namespace
