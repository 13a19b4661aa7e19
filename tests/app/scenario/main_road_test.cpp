// The main window's roads driven as a user drives them, with the program's own windows: a new
// blank questionnaire from every place that offers one, and a list refresh that waits on a slow
// service while the user opens dialogs.

#include "engine/settings/main_settings.h"
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/questionnaire_lists.h"
#include "engine/service/tavlo_service.h"
#include "app/startup/program_startup.h"
#include "app/wizard/getting_started.h"
#include "app/editor/editor_window.h"
#include "app/editor/question_dialog.h"
#include "app/startup/tavlo_application.h"
#include "platform/qt/html_editor.h"
#include "platform/webengine/html_view.h"
#include "platform/settings.h"
#include "foundation/scrambler.h"
#include "foundation/date_stamps.h"
#include "questionnaire/survey.h"
#include "tests/app/private_bus.h"
#include "tests/support/qt_app.h"
#include "tests/support/service_client.h"
#include "tests/support/service_double.h"
#include "tests/support/survey_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QStackedWidget>
#include <QProgressBar>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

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
    TestApplication<TTavloApplication>();
}

// The whole program on the offscreen platform, run until `during` has closed it.
class MainRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartApplicationWithBrowserEngine();
        ASSERT_TRUE(Bus().Running()) << "dbus-daemon could not be started";
        const ServiceDouble::Account account = m_service.AddAccount("me@example.com", "pw");
        StoreServiceAddress(m_store, m_service.BaseUrl());
        m_store.WriteString(kTavloDataKey, "Email", account.Email);
        m_store.WriteString(kTavloDataKey, "CRC", ScrambleText(account.Password, "vuf"));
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
        w.dialogs = nullptr;  // the program's own dialogs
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
        // `during` runs from a posted event rather than inside a timer's callback: the work it
        // starts pumps events, and timers do not fire again inside a timer's own callback.
        QTimer::singleShot(100, [during] {
            QMetaObject::invokeMethod(qApp, [during] { during(); }, Qt::QueuedConnection);
        });
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the program did not end";
            QGuiApplication::primaryScreen()->grabWindow(0).save("/tmp/dbg_hang.png");
            QCoreApplication::quit();
        });
        safety.start(60000);
        const int code = program.Run({});
        QDBusConnection::disconnectFromBus(m_connectionName);
        return code;
    }

    std::string Surveys() const { return m_appData.path().string() + "/tavlo/Surveys"; }

    ServiceDouble m_service;
    MemorySettingsStore m_store;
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
        ASSERT_TRUE(WaitFor([] { return OpenEditor() != nullptr; })) << "no editor opened";
        QMainWindow *editor = OpenEditor();
        auto *preview = editor->findChild<HtmlView *>("wbPreview");
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(WaitFor(
            [preview] { return !preview->Busy() && preview->CurrentUrl().fileName() == "preview.html"; }))
            << "the preview did not show the questionnaire";
        ASSERT_EQ(OpenEditor(), editor);
        EXPECT_TRUE(editor->windowTitle().startsWith("tavlo Editor")) << editor->windowTitle().toStdString();
        // Closing offers to save the new questionnaire; declined, no draft is left behind.
        std::string asked;
        WhenModal<QMessageBox>([&asked](QMessageBox &box) {
            asked = box.text().toStdString();
            box.button(QMessageBox::No)->click();
        });
        editor->close();
        EXPECT_TRUE(WaitFor([] { return OpenEditor() == nullptr; })) << "the editor did not close";
        EXPECT_NE(asked.find("Would you like to save the changes to:"), std::string::npos) << asked;
        EXPECT_EQ(window->lbDrafts->count(), 0);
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

// The question dialog opened from an editor belongs to that editor: the window manager keeps the
// editor in front of the main window while it is up and after OK.
TEST_F(MainRoadTest, QuestionDialogBelongsToTheEditorThatOpensIt)
{
    TProgramStartup program(Deps());
    bool checked = false;
    RunProgram(program, [&] {
        TfrmMain *window = program.MainWindow();
        ASSERT_NE(window, nullptr);
        bool wizardSeen = false;
        FinishWizardBlankWhenShown(wizardSeen);
        window->aNewSurvey->trigger();
        ASSERT_TRUE(WaitFor([] { return OpenEditor() != nullptr; })) << "no editor opened";
        auto *editor = qobject_cast<TfrmSurveyEditor *>(OpenEditor());
        ASSERT_NE(editor, nullptr);

        QWindow *owner = nullptr;
        WhenModal<TfrmQuestionEditor>([&owner](TfrmQuestionEditor &dialog) {
            owner = dialog.windowHandle()->transientParent();
            dialog.peQuestionText->setFocus();
            QTest::keyClicks(dialog.peQuestionText, "Which day suits you?");
            QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        });
        editor->aAddQuestion->trigger();
        EXPECT_EQ(owner, editor->windowHandle());
        ASSERT_EQ(editor->Survey().GetQuestions()->GetCount(), 1);
        EXPECT_EQ(editor->Survey().GetQuestions()->GetQuestion(0)->GetLanguageString(qpHtmlText),
                  "Which day suits you?");

        editor->Discard();
        checked = true;
        window->close();
    });
    EXPECT_TRUE(checked);
}

// ---- a refresh that waits on the network -------------------------------------------------------

// The lists as the user sees them: every row's title, read from what the list paints.
std::vector<std::string> ShownTitles(TSurveyListBox &list)
{
    list.grab();  // paints every visible item
    std::vector<std::string> titles;
    for (int row = 0; row < list.count(); ++row)
        titles.push_back(list.Entry(row)->Title);
    return titles;
}

class SlowRefreshTest : public MainRoadTest {
protected:
    void SetUp() override
    {
        MainRoadTest::SetUp();
        for (const char *title : {"Sent one", "Sent two"}) {
            ServiceDouble::Published published;
            published.OwnerEmail = "me@example.com";
            published.Title = title;
            published.SurveyUrl = std::string("http://example.com/") + title + ".htm";
            const int id = m_service.AddPublished(published);
            WriteSurvey(std::string(title) + ".zqx", id, title);
        }
        WriteSurvey("draft.zqx", -1, "A draft");
    }

    void WriteSurvey(const std::string &name, int id, const std::string &title)
    {
        std::filesystem::create_directories(Surveys());
        ::WriteSurvey(Surveys() + "/" + name, id, title);
    }

    // Waits until the first refresh after the start has filled the lists.
    static void WaitForFirstRefresh(TfrmMain &window)
    {
        // The first activation starts it; with no window manager nothing else activates the window.
        window.activateWindow();
        EXPECT_TRUE(WaitFor(
            [&window] { return window.lbSent->count() == 2 && !window.pbMain->isVisible(); }))
            << "the first refresh did not list the sent questionnaires";

    }
};

TEST_F(SlowRefreshTest, DialogsOpenedWhileTheListWaitsLeaveTheListsWhole)
{
    TProgramStartup program(Deps());
    std::vector<std::string> opened;
    bool checked = false;
    RunProgram(program, [&] {
        TfrmMain *window = program.MainWindow();
        ASSERT_NE(window, nullptr);
        WaitForFirstRefresh(*window);
        m_service.SetSlowPauseMs(300);
        m_service.SetFailure(ServiceDouble::Failure::SlowBody);

        // While the list is on its way the user opens Options, New and About and closes each.
        // (Posted, not timed: the wait pumps events, but the program's timers wait for it.)
        QMetaObject::invokeMethod(window, [&] {
            EXPECT_TRUE(window->sbMainText->text().contains("Retrieving survey list from server..."));
            WhenModal<QDialog>([&](QDialog &options) {
                opened.push_back(options.objectName().toStdString());
                ShownTitles(*window->lbSent);
                options.reject();
            });
            window->aOptions->trigger();
            WhenModal<TfrmGettingStarted>([&](TfrmGettingStarted &wizard) {
                opened.push_back(wizard.objectName().toStdString());
                ShownTitles(*window->lbDrafts);
                wizard.reject();
            });
            window->aNewSurvey->trigger();
            WhenModal<QDialog>([&](QDialog &about) {
                opened.push_back(about.objectName().toStdString());
                about.reject();
            });
            window->aHelpAbout->trigger();
        }, Qt::QueuedConnection);
        window->aRefreshLiveView->trigger();

        EXPECT_EQ(opened.size(), 3u);
        EXPECT_EQ(ShownTitles(*window->lbSent), (std::vector<std::string>{"Sent two", "Sent one"}));
        EXPECT_EQ(ShownTitles(*window->lbDrafts), (std::vector<std::string>{"A draft"}));
        EXPECT_TRUE(window->sbMainText->text().contains("Ready"));
        checked = true;
        window->close();
    });
    EXPECT_TRUE(checked);
}

// Sending one questionnaire again twice opens two editors over one file. Closing the second must
// not take the first off the main window's list: ending the program would then reach a window
// already gone, and skip the one still open.
TEST_F(SlowRefreshTest, TwoResendEditorsOfOneQuestionnaireCloseApart)
{
    TProgramStartup program(Deps());
    std::vector<std::string> asked;
    bool checked = false;
    const int code = RunProgram(program, [&] {
        TfrmMain *window = program.MainWindow();
        ASSERT_NE(window, nullptr);
        WaitForFirstRefresh(*window);
        window->lbSent->setCurrentRow(0);
        std::vector<TfrmSurveyEditor *> editors;
        for (int i = 0; i < 2; ++i) {
            window->aResendInvite->trigger();
            ASSERT_TRUE(WaitFor(
                [&] {
                    for (QWidget *w : QApplication::topLevelWidgets()) {
                        auto *editor = qobject_cast<TfrmSurveyEditor *>(w);
                        if (editor && editor->isVisible() &&
                            std::find(editors.begin(), editors.end(), editor) == editors.end()) {
                            editors.push_back(editor);
                            return true;
                        }
                    }
                    return false;
                }));
        }
        // The second one gets a change, then goes.
        editors[1]->eSubject->setText("Changed");
        auto answerNo = [&asked](QMessageBox &box) {
            asked.push_back(box.text().toStdString());
            box.button(QMessageBox::No)->click();
        };
        WhenModal<QMessageBox>(answerNo);
        editors[1]->close();
        ASSERT_TRUE(WaitFor([&] { return !editors[1]->isVisible(); }));
        QTest::qWait(0);
        // The first one, changed too, is offered when the program ends.
        editors[0]->eSubject->setText("Changed as well");
        WhenModal<QMessageBox>(answerNo);
        checked = true;
        window->close();
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(code, seOk);
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(SlowRefreshTest, FailedRefreshShowsTheMessageOverWholeLists)
{
    TProgramStartup program(Deps());
    std::string shown;
    bool checked = false;
    RunProgram(program, [&] {
        TfrmMain *window = program.MainWindow();
        ASSERT_NE(window, nullptr);
        WaitForFirstRefresh(*window);
        // The service stalls, then the connection drops.
        m_service.SetFailure(ServiceDouble::Failure::Stall);
        QMetaObject::invokeMethod(window, [&] { m_service.Stop(); }, Qt::QueuedConnection);
        WhenModal<QMessageBox>([&](QMessageBox &box) {
            shown = box.text().toStdString();
            // The lists repaint under the message.
            EXPECT_EQ(ShownTitles(*window->lbSent), (std::vector<std::string>{"Sent two", "Sent one"}));
            box.accept();
        });
        window->aRefreshLiveView->trigger();

        EXPECT_NE(shown.find("A network connection is required"), std::string::npos) << shown;
        EXPECT_EQ(ShownTitles(*window->lbSent), (std::vector<std::string>{"Sent two", "Sent one"}));
        checked = true;
        window->close();
    });
    EXPECT_TRUE(checked);
}

// Started while the service cannot be reached, the window shows the user's own questionnaires
// behind the message that says so, not an empty page.
TEST_F(SlowRefreshTest, UnreachableServiceAtStartShowsTheLocalListsBehindTheMessage)
{
    m_service.Stop();
    TProgramStartup program(Deps());
    std::string shown;
    std::vector<std::string> draftsBehind, sentBehind;
    int pageBehind = -1;
    bool checked = false;
    RunProgram(program, [&] {
        TfrmMain *window = program.MainWindow();
        ASSERT_NE(window, nullptr);
        WhenModal<QMessageBox>([&](QMessageBox &box) {
            shown = box.text().toStdString();
            draftsBehind = ShownTitles(*window->lbDrafts);
            sentBehind = ShownTitles(*window->lbSent);
            pageBehind = window->nbMain->currentIndex();
            box.accept();
        });
        window->activateWindow();
        EXPECT_TRUE(WaitFor([&] { return !shown.empty() && !window->pbMain->isVisible(); }));

        EXPECT_NE(shown.find("A network connection is required"), std::string::npos) << shown;
        EXPECT_EQ(draftsBehind, (std::vector<std::string>{"A draft"}));
        EXPECT_EQ(sentBehind.size(), 2u);
        EXPECT_EQ(pageBehind, 1) << "the page of lists, not the empty page, is behind the message";
        EXPECT_EQ(ShownTitles(*window->lbDrafts), (std::vector<std::string>{"A draft"}));
        checked = true;
        window->close();
    });
    EXPECT_TRUE(checked);
}

} // namespace
