// The program's first start and its restarts, as a new user lives them: each start is a process
// of its own (this test program started again in its "road" mode) running the real program with
// its real settings file, windows and dialogs against the loopback service. The road ends the
// way a session ends: the main window closed, a termination signal, or the process killed
// outright; the next start must find the account, the mail set-up and the window where they were.

#include "engine/settings/main_settings.h"
#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/notify_setup.h"
#include "app/dialogs/options.h"
#include "app/dialogs/registration.h"
#include "app/dialogs/smtp_props.h"
#include "app/mainwindow/main_window.h"
#include "app/startup/program_startup.h"
#include "app/startup/tavlo_application.h"
#include "platform/qt/settings_store.h"
#include "tests/support/qt_app.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace {

// Environment of a road process.
const char *const kRoadStep = "TAVLO_ROAD_STEP";    // which road the process walks
const char *const kRoadHome = "TAVLO_ROAD_HOME";    // its config, data and runtime folders
const char *const kRoadPlace = "TAVLO_ROAD_PLACE";  // "x,y,w,h": where the user puts the window
const char *const kRoadPort = "TAVLO_ROAD_PORT";    // an SMTP port the user enters in Options

const char *const kKnownEmail = "kim@example.com";
const char *const kKnownPassword = "kim-pw";
const char *const kNewEmail = "ann@example.com";

// ---- the road process -----------------------------------------------------------------------

void Say(const std::string &key, const std::string &value)
{
    std::cout << "road " << key << "=" << value << std::endl;
}

std::string Text(const QLineEdit *edit)
{
    return edit->text().toStdString();
}

QRect ParseRect(const QString &text)
{
    const QStringList parts = text.split(',');
    if (parts.size() != 4)
        return {};
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

void Click(QAbstractButton *button)
{
    // Near the left edge, where a check box's box and caption are: a box laid out wider than
    // its caption ignores clicks on its empty right part.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(qMin(8, button->width() / 2), button->height() / 2));
}

// Answers the modal dialogs of a road in the order the user meets them, each known by its object
// name or, for a message box, its caption; any other dialog is a failure of the road and is
// cancelled.
class DialogScript {
public:
    using Step = std::function<void(QWidget *)>;

    DialogScript()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start();
    }

    void Expect(const char *objectName, Step step) { m_steps.push_back({objectName, std::move(step)}); }
    bool Done() const { return m_steps.empty(); }

private:
    void Tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // A dialog whose step is under way stays up while the step works (a log-in waits on the
        // service, Options waits on the dialog it opened); it is no new dialog.
        for (const QPointer<QWidget> &handled : m_handled)
            if (handled == modal)
                return;
        if (m_steps.empty() ||
            (modal->objectName() != m_steps.front().first && modal->windowTitle() != m_steps.front().first)) {
            const auto *box = qobject_cast<QMessageBox *>(modal);
            ADD_FAILURE() << "unexpected dialog " << modal->objectName().toStdString() << ": "
                          << modal->windowTitle().toStdString() << " "
                          << (box ? box->text().toStdString() : std::string());
            Say("unexpected", modal->objectName().toStdString());
            modal->close();
            return;
        }
        // Taken off first and run from a fresh event: the step may open a dialog of its own, met
        // by a later tick, which a timer still inside its own slot would never deliver.
        const Step step = std::move(m_steps.front().second);
        m_steps.pop_front();
        m_handled.push_back(modal);
        QTimer::singleShot(0, modal, [step, modal] { step(modal); });
    }

    QTimer m_timer;
    std::vector<QPointer<QWidget>> m_handled;
    std::deque<std::pair<QString, Step>> m_steps;
};

void SignUp(QWidget *dialog)
{
    auto *form = static_cast<TfrmRegister *>(dialog);
    QTest::keyClicks(form->eRegFirstName, "Ann");
    QTest::keyClicks(form->eRegLastName, "Lee");
    QTest::keyClicks(form->eRegEmail, kNewEmail);
    QTest::keyClicks(form->eRegPassword, "ann-pw");
    QTest::keyClicks(form->eRegConfirmPassword, "ann-pw");
    form->cbReadTerms->setChecked(true);
    Click(form->btnOK);
}

void LogIn(QWidget *dialog)
{
    auto *form = static_cast<TfrmRegister *>(dialog);
    QTest::mouseClick(form->lblLogin, Qt::LeftButton);  // "Click here to log in"
    QTest::keyClicks(form->eLoginEmail, kKnownEmail);
    QTest::keyClicks(form->eLoginPassword, kKnownPassword);
    Click(form->btnOK);
}

void ChooseNoSending(QWidget *dialog)
{
    auto *wizard = static_cast<TfrmNotifySetup *>(dialog);
    Click(wizard->rbManually);
    Click(wizard->btnNext);
    Click(wizard->btnNext);
    Click(wizard->btnClose);  // "Finish"
}

void ChooseSmtp(QWidget *dialog)
{
    auto *wizard = static_cast<TfrmNotifySetup *>(dialog);
    Click(wizard->rbSMTP);
    Click(wizard->btnNext);
    QTest::keyClicks(wizard->eSMTPServer, "mail.example.test");
    wizard->eSMTPPort->clear();
    QTest::keyClicks(wizard->eSMTPPort, "2525");
    QTest::keyClicks(wizard->eSMTPEmailAddress, kKnownEmail);
    QTest::keyClicks(wizard->eSMTPFullName, "Kim Known");
    Click(wizard->cbAuthentication);
    QTest::keyClicks(wizard->eSMTPAccountName, "kim");
    QTest::keyClicks(wizard->eSMTPPassword, "smtp-pw");
    Click(wizard->rbTLS);
    Click(wizard->btnNext);
    Click(wizard->btnClose);  // "Finish"
}

// Tools > Options > SMTP settings, reporting what the user reads there; with `newPort` the
// user types a new port and confirms both dialogs.
void ReadMailSetUp(DialogScript &script, const QString &newPort)
{
    script.Expect("frmOptions", [newPort](QWidget *dialog) {
        auto *options = static_cast<TfrmOptions *>(dialog);
        Say("options.email", options->lblEmail->text().toStdString());
        Say("options.smtp", options->rbSMTP->isChecked() ? "checked" : "not checked");
        Click(options->btnSMTP);
        Click(newPort.isEmpty() ? options->btnCancel : options->btnOK);
    });
    script.Expect("frmSMTPProps", [newPort](QWidget *dialog) {
        auto *smtp = static_cast<TfrmSMTPProps *>(dialog);
        Say("smtp.server", Text(smtp->eSMTPServer));
        Say("smtp.port", Text(smtp->eSMTPPort));
        Say("smtp.from", Text(smtp->eSMTPEmailAddress) + " / " + Text(smtp->eSMTPFullName));
        Say("smtp.account", Text(smtp->eSMTPAccountName));
        Say("smtp.tls", smtp->rbTLS->isChecked() ? "checked" : "not checked");
        if (newPort.isEmpty()) {
            Click(smtp->btnCancel);
            return;
        }
        smtp->eSMTPPort->clear();
        QTest::keyClicks(smtp->eSMTPPort, newPort);
        Click(smtp->btnOK);
    });
}

// The road's part once the main window is up: report, let the user place the window, then wait
// for the test to say how the session ends ("close" on the standard input, or a signal).
void OnceTheWindowIsUp(TProgramStartup &program, DialogScript &script, const std::string &step)
{
    TfrmMain *window = program.MainWindow();
    if (!window || !window->isVisible()) {
        QTimer::singleShot(20, [&program, &script, step] { OnceTheWindowIsUp(program, script, step); });
        return;
    }
    const QRect at(window->pos(), window->size());
    Say("window", QString("%1,%2,%3,%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height()).toStdString());
    Say("account", window->Settings.Account.Email);
    if (step == "check") {
        ReadMailSetUp(script, qEnvironmentVariable(kRoadPort));
        window->findChild<QAction *>("aOptions")->trigger();
    }
    const QRect place = ParseRect(qEnvironmentVariable(kRoadPlace));
    if (place.isValid()) {
        window->move(place.topLeft());
        window->resize(place.size());
    }
    Say("script", script.Done() ? "done" : "steps left");
    std::cout << "READY" << std::endl;

    auto *input = new QSocketNotifier(0, QSocketNotifier::Read, window);
    QObject::connect(input, &QSocketNotifier::activated, window, [window, input] {
        char line[64] = {};
        if (read(0, line, sizeof line - 1) <= 0 || std::string(line).rfind("close", 0) == 0) {
            input->setEnabled(false);
            window->findChild<QAction *>("aClose")->trigger();
        }
    });
}

TEST(RestartRoadProcess, Walk)
{
    const std::string step = qEnvironmentVariable(kRoadStep).toStdString();
    if (step.empty())
        GTEST_SKIP() << "runs only as a road process started by the restart tests";
    TestApplication<TTavloApplication>();
    const std::string home = qEnvironmentVariable(kRoadHome).toStdString();

    DialogScript script;
    if (step == "signup") {
        script.Expect("frmRegister", SignUp);
        // "Your registration information has been recorded. A confirmation e-mail has been sent..."
        script.Expect("Information", [](QWidget *box) { static_cast<QDialog *>(box)->accept(); });
        script.Expect("frmNotifySetup", ChooseNoSending);
    } else if (step == "login-smtp") {
        script.Expect("frmRegister", LogIn);
        script.Expect("frmNotifySetup", ChooseSmtp);
    }

    // What main() does, with the folders of this road.
    QtSettingsStore settings(home + "/config/Talquist/tavlo.ini");
    TStartupDeps deps;
    deps.settings = &settings;
    deps.runtimeFolder = QString::fromStdString(home + "/run");
    deps.dataHome = home + "/data";
    deps.programPath = "/usr/bin/tavlo";
    deps.mainWindow.appDataFolder = home + "/data";
    deps.mainWindow.programFolder = std::string(std::getenv("TAVLO_SOURCE_DIR")) + "/";
    TProgramStartup program(std::move(deps));
    QTimer::singleShot(0, [&] { OnceTheWindowIsUp(program, script, step); });
    EXPECT_EQ(program.Run({}), seOk);
    Say("ended", "yes");
}

// ---- the tests --------------------------------------------------------------------------------

// One start of the program in a process of its own.
class Road {
public:
    Road(const std::string &home, const std::string &serviceUrl, const std::string &step,
         const QString &place = QString(), const QString &port = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kRoadStep, QString::fromStdString(step));
        env.insert(kRoadHome, QString::fromStdString(home));
        env.insert(kRoadPlace, place);
        env.insert(kRoadPort, port);
        env.insert("TAVLO_SERVICE_URL", QString::fromStdString(serviceUrl));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // No session bus for these processes: the automation object is simply not offered.
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + home + "/no-bus"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=RestartRoadProcess.Walk", "--gtest_brief=1"});
    }

    ~Road()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Waits until the road has its window up and reported; false when it ended or hung.
    bool WaitReady()
    {
        QDeadlineTimer deadline(120000);
        while (!m_output.contains("READY\n") && !deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(1000) && m_process.state() == QProcess::NotRunning)
                break;
            m_output += m_process.readAll();
        }
        return m_output.contains("READY\n");
    }

    enum End { Close, Terminate, Kill };
    // Ends the session; returns the process's exit code (-1 when it was killed).
    int EndBy(End how)
    {
        switch (how) {
        case Close:
            m_process.write("close\n");
            break;
        case Terminate:
            ::kill(pid_t(m_process.processId()), SIGTERM);
            break;
        case Kill:
            m_process.kill();
            break;
        }
        m_process.waitForFinished(60000);
        m_output += m_process.readAll();
        if (m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

    // The last value the road reported under `key`; empty when none.
    std::string Reported(const std::string &key) const
    {
        std::string value;
        std::istringstream lines(m_output.toStdString());
        const std::string prefix = "road " + key + "=";
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0)
                value = line.substr(prefix.size());
        return value;
    }

    std::string Output() const { return m_output.toStdString(); }

private:
    QProcess m_process;
    QByteArray m_output;
};

class RestartRoadTest : public ::testing::Test {
protected:
    RestartRoadTest()
    {
        TestApplication<TTavloApplication>();
        ServiceDouble::Account kim;
        kim.Email = kKnownEmail;
        kim.Password = kKnownPassword;
        kim.FirstName = "Kim";
        kim.LastName = "Known";
        m_service.AddAccount(kim);
        QDir().mkpath(QString::fromStdString(m_home.path().string() + "/run"));
    }

    std::string Home() const { return m_home.path().string(); }
    std::unique_ptr<Road> Start(const std::string &step, const QString &place = QString(),
                                const QString &port = QString())
    {
        auto road = std::make_unique<Road>(Home(), m_service.BaseUrl(), step, place, port);
        EXPECT_TRUE(road->WaitReady()) << road->Output();
        return road;
    }
    bool RuntimeFileLeft(const QString &name) const
    {
        return QFile::exists(QString::fromStdString(Home() + "/run/") + name);
    }

    TempDir m_home;
    ServiceDouble m_service;
};

const QString kFirstPlace = "40,30,640,480";
const QString kLaterPlace = "70,50,600,420";

TEST_F(RestartRoadTest, SignUpOfANewUserSurvivesTheProcessBeingKilled)
{
    auto first = Start("signup");
    EXPECT_EQ(first->Reported("script"), "done") << first->Output();
    EXPECT_EQ(first->Reported("account"), kNewEmail);
    EXPECT_EQ(first->EndBy(Road::Kill), -1);

    auto again = Start("check");
    EXPECT_EQ(again->Reported("unexpected"), "") << "no second sign-up: " << again->Output();
    EXPECT_EQ(again->Reported("account"), kNewEmail);
    EXPECT_NE(again->Reported("options.email").find(kNewEmail), std::string::npos) << again->Output();
    EXPECT_EQ(again->EndBy(Road::Close), 0) << again->Output();
}

struct EndCase {
    const char *name;
    Road::End how;
    QString placeAfter;  // where the next start puts the window
};

class RestartAfterEveryEndTest : public RestartRoadTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RestartAfterEveryEndTest, AccountMailSetUpAndPlacementAreKept)
{
    const EndCase &c = GetParam();
    // First start: log in, set up SMTP, put the window somewhere, close it.
    {
        auto first = Start("login-smtp", kFirstPlace);
        EXPECT_EQ(first->Reported("script"), "done") << first->Output();
        EXPECT_EQ(first->EndBy(Road::Close), 0) << first->Output();
    }
    // Second start: everything is back; the user moves the window and changes the port.
    {
        auto second = Start("check", kLaterPlace, "2626");
        EXPECT_EQ(second->Reported("unexpected"), "") << second->Output();
        EXPECT_EQ(second->Reported("account"), kKnownEmail);
        EXPECT_EQ(second->Reported("window"), kFirstPlace.toStdString());
        EXPECT_EQ(second->Reported("options.smtp"), "checked");
        EXPECT_EQ(second->Reported("smtp.server"), "mail.example.test");
        EXPECT_EQ(second->Reported("smtp.port"), "2525");
        EXPECT_EQ(second->Reported("smtp.from"), std::string(kKnownEmail) + " / Kim Known");
        EXPECT_EQ(second->Reported("smtp.account"), "kim");
        EXPECT_EQ(second->Reported("smtp.tls"), "checked");
        EXPECT_EQ(second->Reported("script"), "done") << second->Output();
        const int code = second->EndBy(c.how);
        if (c.how == Road::Kill) {
            EXPECT_EQ(code, -1);
        } else {
            EXPECT_EQ(code, 0) << second->Output();
            EXPECT_EQ(second->Reported("ended"), "yes") << "the program closed itself";
            for (const QString name : {"TalquistVarnelApplication", "TalquistVarnelApplication.lock",
                                       "tavloMutex.lock"})
                EXPECT_FALSE(RuntimeFileLeft(name)) << name.toStdString() << " was left behind";
        }
    }
    // Third start: the port typed before the end is there, and the window where it was last
    // stored.
    auto third = Start("check");
    EXPECT_EQ(third->Reported("unexpected"), "") << third->Output();
    EXPECT_EQ(third->Reported("account"), kKnownEmail);
    EXPECT_EQ(third->Reported("smtp.port"), "2626");
    EXPECT_EQ(third->Reported("smtp.server"), "mail.example.test");
    EXPECT_EQ(third->Reported("window"), c.placeAfter.toStdString());
    EXPECT_EQ(third->EndBy(Road::Close), 0) << third->Output();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RestartAfterEveryEndTest,
    ::testing::Values(EndCase{"WindowClosed", Road::Close, kLaterPlace},
                      EndCase{"TerminationSignal", Road::Terminate, kLaterPlace},
                      // Placement is stored when the window closes; a killed program keeps the last one.
                      EndCase{"Killed", Road::Kill, kFirstPlace}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
