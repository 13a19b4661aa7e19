#pragma once
// The program's life from its command line to its end: the start switches, the single-instance
// hand-over, the automation object, the data module, the main window, the message loop and the
// tear-down.

#include <functional>
#include <memory>
#include <string>

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include "app/automation/com_server.h"
#include "app/mainwindow/main_window.h"

class MailSession;
class TdmMain;
class TEndSignals;
class TMainWindowAutomation;
class TProcessMarker;
class TProgramWindows;
class TSingleInstance;
class Ttavloapp;

struct TStartupDeps {
    // What the main window gets; the start-up fills in its settings store, data module,
    // termination and automation-object count.
    TMainWindowDeps mainWindow;
    SettingsStore *settings = nullptr;  // required; not owned
    QString runtimeFolder;              // single-instance lock and socket; default RuntimeFolder()
    std::string dataHome;               // activation file below it; default $XDG_DATA_HOME
    std::string programPath;            // written into the activation file; default this program
    // The mail-client transports' session; default a MaildirMailSession below dataHome sending
    // as the account's e-mail address. Not owned when given.
    MailSession *mailSession = nullptr;
    // The bus the automation object goes on; default the session bus.
    std::function<QDBusConnection()> connectBus;
    // How long a second copy waits for the running copy to answer.
    int handOverTimeoutMs = 10000;
    // Writes a notice to the standard error; default the process's own.
    std::function<void(const std::string &)> writeStandardError;
    // The browser engine's helper process the start checks for; default BrowserHelperPath().
    std::string browserHelperPath;
};

// Exit codes of Run.
enum TStartupExit {
    seOk = 0,
    seFailed = 1,  // registration failed, the running copy did not answer, or start-up failed
};

class TProgramStartup {
public:
    explicit TProgramStartup(TStartupDeps deps);
    ~TProgramStartup();
    TProgramStartup(const TProgramStartup &) = delete;
    TProgramStartup &operator=(const TProgramStartup &) = delete;

    // Runs the program with its arguments (without the program name) until it ends, on the
    // running QApplication; returns the exit code.
    int Run(const QStringList &arguments);

    // While Run runs: the automation server state and the main window (null before and after).
    TComServer *ComServer() const { return m_comServer.get(); }
    TfrmMain *MainWindow() const { return m_mainWindow.get(); }
    TdmMain *DataModule() const { return m_dataModule.get(); }
    MailSession *Mail() const { return m_mail; }
    Ttavloapp *AutomationObject() const { return m_automation.get(); }

private:
    int RunServerRegistration(TStartMode mode);
    int HandOverToRunningCopy();
    void RegisterAutomation();
    // The parts the windows need are installed; false (after telling why) when the program
    // cannot run without what is missing.
    bool CheckComponents();
    void CreateWindows();
    void Terminate();
    qint64 ShowForOtherCopy();
    void TearDown();
    // A termination signal: close as the user would, without questions; a second one ends at once.
    void OnEndSignal();
    void ContinueEnding();
    void QuitLoop();

    TStartupDeps m_deps;
    std::unique_ptr<TComServer> m_comServer;
    std::unique_ptr<TSingleInstance> m_instance;
    std::unique_ptr<TProcessMarker> m_processMarker;
    std::unique_ptr<Ttavloapp> m_automation;
    std::unique_ptr<TdmMain> m_dataModule;
    std::unique_ptr<TProgramWindows> m_windows;  // when the caller gave no factory
    std::unique_ptr<MailSession> m_ownMail;
    MailSession *m_mail = nullptr;
    std::unique_ptr<TfrmMain> m_mainWindow;
    std::unique_ptr<TMainWindowAutomation> m_automationTarget;
    std::unique_ptr<TEndSignals> m_endSignals;
    bool m_ending = false;  // a termination signal is being handled
    bool m_showWhenCreated = false;  // another copy asked for the window before it existed
};
