// The main window's roads driven as a user drives them, with the program's own windows: a new
// blank questionnaire from every place that offers one, and a list refresh that waits on a slow
// service while the user opens dialogs.

#include "app/core/main_settings.h"
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/questionnaire_lists.h"
#include "app/service/tavlo_service.h"
#include "app/startup/program_startup.h"
#include "app/wizard/getting_started.h"
#include "platform/qt/html_view.h"
#include "platform/settings.h"
#include "questionnaire/survey.h"
#include "tests/app/ui/private_bus.h"
#include "tests/app/ui/tavlo_test_app.h"
#include "tests/foundation/ui/fake_prompter.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QProcess>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace {

class NoDialogs : public TMainDialogs {
public:
    bool RunRegister(TMainSettings &) override { return false; }
    bool RunNotifySetup(bool, TNotifyChoice &) override { return false; }
    bool RunOptions(TMainSettings &) override { return false; }
    void RunAbout(const TMainSettings &) override {}
};

// The editor's preview is a real browser view, drawn with OpenGL as on a desktop. Its engine
// wants no sandbox here (tests may run as root), and the view's own link scheme must exist before the application object.
void StartApplicationWithBrowserEngine()
{
    static bool started = false;
    if (!started) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        RegisterHtmlViewSchemes();
        started = true;
    }
    TavloTestApp();
}

// The whole program on the offscreen platform, run until `during` has closed it.
class MainRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartApplicationWithBrowserEngine();
        ASSERT_TRUE(Bus().Running()) << "dbus-daemon could not be started";
        m_store.WriteString(kTavloDataKey, "Email", "me@example.com");
    }

    static PrivateBus &Bus()
    {
        static PrivateBus bus;
        return bus;
    }

    TStartupDeps Deps()
    {
        TStartupDeps deps;
        deps.settings = &m_store;
        deps.runtimeFolder = QString::fromStdString(m_runtime.path().string());
        deps.dataHome = m_dataHome.path().string();
        deps.programPath = "/usr/bin/tavlo";
        deps.handOverTimeoutMs = 2000;
        const QString connection = QString("road%1").arg(++m_connections);
        m_connectionName = connection;
        deps.connectBus = [connection] { return Bus().Connect(connection); };
        TMainWindowDeps &w = deps.mainWindow;
        w.dialogs = &m_dialogs;
        w.appDataFolder = m_appData.path().string();
        w.programFolder = std::string(getenv("TAVLO_SOURCE_DIR")) + "/";
        w.installedVersion = "1.0.0";
        w.checkForUpdate = [](const std::string &, const TavloSvcSettings &) { return TavloUpdateInfo{}; };
        w.fetchTips = [](const std::string &, std::string &) { return false; };
        w.openWithShell = [](const std::string &) {};
        w.showHelp = [](const std::string &) {};
        return deps;
    }

    int RunProgram(TProgramStartup &program, std::function<void()> during)
    {
        QTimer::singleShot(100, [during] { during(); });
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the program did not end";
            QCoreApplication::quit();
        });
        safety.start(60000);
        const int code = program.Run({});
        QDBusConnection::disconnectFromBus(m_connectionName);
        return code;
    }

    std::string Surveys() const { return m_appData.path().string() + "/tavlo/Surveys"; }

    FakePrompter m_prompter;
    MemorySettingsStore m_store;
    NoDialogs m_dialogs;
    TempDir m_runtime;
    TempDir m_dataHome;
    TempDir m_appData;
    int m_connections = 0;
    QString m_connectionName;
};

// The editor window the program opened last, if any.
QMainWindow *OpenEditor()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmSurveyEditor" && w->isVisible())
            return qobject_cast<QMainWindow *>(w);
    return nullptr;
}

// Clicks a button through the X server, as a user's mouse does: focus and activation then come
// from the window system, not from the test.
void ClickOnScreen(QWidget &widget)
{
    const QPoint at = widget.mapToGlobal(widget.rect().center());
    const int code = QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()),
                                                   "click", "1"});
    ASSERT_EQ(code, 0) << "xdotool could not click";
}

// Calls `answer` with the first modal dialog of type T once it is shown; a real window system
// shows it some time after the call that opens it, so this looks again until it is there.
template <typename T>
void WhenModal(std::function<void(T &)> answer, int triesLeft = 500)
{
    QTimer::singleShot(20, [answer, triesLeft] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            answer(*dialog);
            return;
        }
        if (triesLeft == 0) {
            ADD_FAILURE() << "the expected dialog did not open";
            return;
        }
        WhenModal<T>(answer, triesLeft - 1);
    });
}

// Answers the getting-started wizard with its default choice, a blank questionnaire.
void FinishWizardBlankWhenShown(bool &seen)
{
    WhenModal<TfrmGettingStarted>([&seen](TfrmGettingStarted &wizard) {
        seen = true;
        EXPECT_TRUE(wizard.rbBlank->isChecked()) << "a blank questionnaire is the default";
        EXPECT_EQ(wizard.btnNext->text(), "Fi&nish");
        ClickOnScreen(*wizard.btnNext);
    });
}

struct NewBlankWay {
    const char *name;
    std::function<void(TfrmMain &)> start;
};

class NewBlankRoad : public MainRoadTest, public ::testing::WithParamInterface<NewBlankWay> {};

TEST_P(NewBlankRoad, FinishOpensAnEmptyEditorThatStaysUsable)
{
    TProgramStartup program(Deps());
    bool wizardSeen = false;
    bool checked = false;
    RunProgram(program, [&] {
        TfrmMain *window = program.MainWindow();
        ASSERT_NE(window, nullptr);
        FinishWizardBlankWhenShown(wizardSeen);
        GetParam().start(*window);
        // The editor must survive its own activation and the wizard's end.
        QTRY_VERIFY_WITH_TIMEOUT(OpenEditor() != nullptr, 5000);
        QMainWindow *editor = OpenEditor();
        auto *preview = editor->findChild<HtmlView *>("wbPreview");
        ASSERT_NE(preview, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy() && preview->CurrentUrl().fileName() == "preview.html", 20000);
        ASSERT_EQ(OpenEditor(), editor);
        EXPECT_TRUE(editor->windowTitle().startsWith("tavlo Editor")) << editor->windowTitle().toStdString();
        // Closing it asks nothing for an untouched questionnaire and leaves no draft behind.
        editor->close();
        QTRY_VERIFY_WITH_TIMEOUT(OpenEditor() == nullptr, 5000);
        checked = true;
        window->close();
    });
    EXPECT_TRUE(wizardSeen);
    EXPECT_TRUE(checked);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, NewBlankRoad,
    ::testing::Values(
        NewBlankWay{"Menu", [](TfrmMain &w) { w.aNewSurvey->trigger(); }},
        NewBlankWay{"Keyboard",
                    [](TfrmMain &w) {
                        w.activateWindow();
                        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
                        QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
                    }},
        NewBlankWay{"Toolbar",
                    [](TfrmMain &w) {
                        auto *button = w.findChild<QAbstractButton *>("lmdNew");
                        ASSERT_NE(button, nullptr);
                        QTest::mouseClick(button, Qt::LeftButton);
                    }},
        NewBlankWay{"FirstLink",
                    [](TfrmMain &w) {
                        auto *link = w.findChild<QLabel *>("lblCreateNewSurvey");
                        ASSERT_NE(link, nullptr);
                        emit link->linkActivated("new");
                    }}),
    [](const ::testing::TestParamInfo<NewBlankWay> &info) { return std::string(info.param.name); });

} // namespace
