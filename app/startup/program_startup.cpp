#include "app/startup/program_startup.h"

#include "app/automation/activation_file.h"
#include "app/automation/main_window_target.h"
#include "app/automation/tavlo_auto.h"
#include "engine/service/data_module.h"
#include "engine/settings/main_settings.h"
#include "app/sending/address_book_dialog.h"
#include "app/startup/component_check.h"
#include "app/startup/end_signals.h"
#include "app/dialogs/login_prompt.h"
#include "app/startup/program_windows.h"
#include "app/startup/single_instance.h"
#include "app/startup/tavlo_application.h"
#include "foundation/sys_utils.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/mail_session.h"

#include <cstdio>
#include <exception>

#include <QApplication>
#include <QIcon>
#include <QDialog>
#include <QTimer>
#include <QMetaObject>
#include <QtGlobal>

namespace {

const char *const kApplicationTitle = "tavlo";
const char *const kProcessMarkerName = "tavloMutex";
// How soon a signalled end looks again after cancelling a dialog or waiting for an editor.
constexpr int kEndingRetryMs = 50;
const char *const kNoAnswerText =
    "tavlo is already running but does not answer.\r\n\r\n"
    "Close the running tavlo and start it again.";

std::vector<std::string> ToStdArgs(const QStringList &arguments)
{
    std::vector<std::string> args;
    for (const QString &arg : arguments)
        args.push_back(Utf8FromQString(arg));
    return args;
}

}  // namespace

TProgramStartup::TProgramStartup(TStartupDeps deps) : m_deps(std::move(deps))
{
    if (m_deps.programPath.empty())
        m_deps.programPath = Utf8FromQString(QCoreApplication::applicationFilePath());
    if (!m_deps.connectBus)
        m_deps.connectBus = [] { return QDBusConnection::sessionBus(); };
    if (m_deps.browserHelperPath.empty())
        m_deps.browserHelperPath = BrowserHelperPath();
    if (!m_deps.writeStandardError)
        m_deps.writeStandardError = [](const std::string &text) { std::fputs(text.c_str(), stderr); };
}

TProgramStartup::~TProgramStartup()
{
    TearDown();
}

int TProgramStartup::Run(const QStringList &arguments)
{
    const std::vector<std::string> args = ToStdArgs(arguments);
    // Someone who hands a questionnaire to the program should learn why nothing opens it.
    const std::string ignored = IgnoredArgumentsText(IgnoredArguments(args));
    if (!ignored.empty())
        m_deps.writeStandardError(ignored);
    m_comServer = std::make_unique<TComServer>(FindStartMode(args));
    const TStartMode mode = m_comServer->StartMode();
    // Registration ends at once, before looking for a running copy, so it never wakes one.
    if (mode == smRegServer || mode == smUnregServer)
        return RunServerRegistration(mode);

    m_instance = std::make_unique<TSingleInstance>(m_deps.runtimeFolder);
    if (!m_instance->CheckRunningInstance()) {
        const int handedOver = HandOverToRunningCopy();
        // The copy that held the lock may have ended meanwhile; then this one is the first.
        if (handedOver == seOk || !m_instance->CheckRunningInstance()) {
            if (handedOver != seOk)
                ShowError(kNoAnswerText);
            return handedOver;
        }
    }

    // Keeps the activation file pointing at this program; a failure only costs bus activation.
    try {
        RegisterAutomationServer(m_deps.programPath, m_deps.dataHome);
    } catch (const Exception &) {
    }

    QCoreApplication::setApplicationName(kApplicationTitle);
    // The desktop ties the windows to the menu entry, and so to its icon, by this name.
    QGuiApplication::setDesktopFileName("tavlo");
    const std::string icon = ProgramFilePath(GetModuleDirectory(), "tavlo.png", "share/icons/hicolor/128x128/apps");
    QApplication::setWindowIcon(QIcon::fromTheme("tavlo", QIcon(QStringFromUtf8(icon))));
    // A main window hidden for automation clients must not end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_processMarker = std::make_unique<TProcessMarker>(kProcessMarkerName, m_deps.runtimeFolder);
    if (!CheckComponents())
        return seFailed;
    m_instance->Listen([this] { return ShowForOtherCopy(); });
    m_endSignals = std::make_unique<TEndSignals>([this](int) { OnEndSignal(); });
    m_comServer->SetOnShutdown([this] { Terminate(); });
    RegisterAutomation();

    int exitCode = seOk;
    try {
        CreateWindows();
        if ((mode != smAutomation || m_showWhenCreated) && !m_mainWindow->TerminateRequested())
            m_mainWindow->show();
        QCoreApplication::exec();
    } catch (...) {
        HandleUncaughtException(std::current_exception());
        exitCode = seFailed;
    }
    TearDown();
    return exitCode;
}

int TProgramStartup::RunServerRegistration(TStartMode mode)
{
    try {
        if (mode == smRegServer)
            RegisterAutomationServer(m_deps.programPath, m_deps.dataHome);
        else
            UnregisterAutomationServer(m_deps.dataHome);
    } catch (const Exception &e) {
        ShowError(e.what());
        return seFailed;
    }
    return seOk;
}

int TProgramStartup::HandOverToRunningCopy()
{
    // This copy makes no window of its own: the running copy shows its main window instead.
    if (m_instance->SignalRunningInstance(m_deps.handOverTimeoutMs) == TSingleInstance::srAnswered)
        return seOk;
    return seFailed;
}

bool TProgramStartup::CheckComponents()
{
    try {
        CheckDhtmlEditor(m_deps.browserHelperPath);
    } catch (const Exception &e) {
        ShowError(e.what());
        return false;
    }
    // A missing spelling dictionary is Spelling's to tell, when the user asks for it.
    return true;
}

void TProgramStartup::RegisterAutomation()
{
    m_automation = std::make_unique<Ttavloapp>(*m_comServer);
    QString error;
    if (!m_automation->Register(m_deps.connectBus(), error))
        qWarning("tavlo: automation is not available: %s", qPrintable(error));
}

void TProgramStartup::CreateWindows()
{
    m_dataModule = std::make_unique<TdmMain>();
    m_dataModule->SetCredentialPrompt(LoginPrompt());

    TMainWindowDeps deps = m_deps.mainWindow;
    deps.settings = m_deps.settings;
    deps.dataModule = m_dataModule.get();
    deps.terminate = [this] { Terminate(); };
    deps.liveAutomationObjects = [this] { return m_comServer->ObjectCount(); };
    deps.resetMailSession = [this](const TMainSettings &settings) {
        if (m_mail)
            m_mail->Reset(settings.Account.Email);
    };
    // Without a store the main window refuses to start; the program's own windows, made
    // first, must not be handed a store that is not there.
    if (!deps.windows && deps.settings) {
        m_windows = std::make_unique<TProgramWindows>(*m_deps.settings);
        deps.windows = m_windows.get();
    }
    // Until the main window exists, the start mode's own answer holds.
    m_comServer->SetOnLastRelease([this](bool &shutdown) {
        if (!m_mainWindow)
            return;
        shutdown = false;
        m_mainWindow->ComServerLastRelease();
    });
    m_mainWindow = std::make_unique<TfrmMain>(std::move(deps));
    // The account is known only now: a first run signs up inside the main window's creation.
    m_mail = m_deps.mailSession;
    if (!m_mail) {
        m_ownMail = std::make_unique<MaildirMailSession>(
            ProgramMailSessionConfig(m_mainWindow->Settings.Account.Email, m_deps.dataHome));
        InstallAddressBookDialogs(*m_ownMail);
        m_mail = m_ownMail.get();
    }
    if (m_windows)
        m_windows->Attach(m_mainWindow.get(), m_dataModule.get(), m_mail);

    m_automationTarget = std::make_unique<TMainWindowAutomation>(*m_mainWindow);
    m_automation->SetTarget(m_automationTarget.get());
    // Set only now, so the main window's creation sees the data module's own defaults.
    m_dataModule->SetSettings(MakeDataModuleSettings(m_mainWindow->Settings, *m_deps.settings));
}

void TProgramStartup::Terminate()
{
    if (!m_comServer->ConfirmTerminate())
        return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TProgramStartup::OnEndSignal()
{
    if (m_ending) {
        // Asked twice: whatever still waits is given up; the tear-down still stores the settings
        // and frees the lock and socket.
        QuitLoop();
        return;
    }
    m_ending = true;
    // Whatever waits on a server now would keep the ending waiting as long as the server likes.
    SetTransfersAborted(true);
    ContinueEnding();
}

void TProgramStartup::ContinueEnding()
{
    auto retry = [this] { QTimer::singleShot(kEndingRetryMs, m_endSignals.get(), [this] { ContinueEnding(); }); };
    // Nobody is there to answer a dialog when the session ends: each one is cancelled, and the
    // code that opened it goes on as after Cancel.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        retry();
        return;
    }
    // The main window may still be making itself (a first run pumps events while it signs up);
    // an editor in the middle of sending closes when the send returns.
    if (!m_mainWindow || !m_mainWindow->EndSession()) {
        retry();
        return;
    }
    QuitLoop();
}

void TProgramStartup::QuitLoop()
{
    // Automation clients are not asked: the session they belong to is ending too. exit() rather
    // than quit(): quit() would offer every window the close once more, and an editor still
    // sending would refuse it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

qint64 TProgramStartup::ShowForOtherCopy()
{
    if (!m_mainWindow) {
        // Asked while the window is still being made: it is shown once it exists, also when
        // this copy was started for automation.
        m_showWhenCreated = true;
        return 0;
    }
    return BringWindowToFront(*m_mainWindow);
}

void TProgramStartup::TearDown()
{
    m_endSignals.reset();
    // The loop is over and nothing waits on a server any more; a program run again in this
    // process (as tests do) may use the network.
    SetTransfersAborted(false);
    if (m_automation) {
        m_automation->SetTarget(nullptr);
        m_automation->Unregister();
    }
    m_automationTarget.reset();
    if (m_windows)
        m_windows->Attach(nullptr, nullptr, nullptr);
    m_mainWindow.reset();
    m_windows.reset();
    m_mail = nullptr;
    m_ownMail.reset();
    m_dataModule.reset();
    m_automation.reset();
    m_processMarker.reset();
    m_instance.reset();
}
