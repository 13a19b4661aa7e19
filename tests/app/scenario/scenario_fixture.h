#pragma once
// ScenarioTest: the program's real windows, wired as the program's start-up wires them (data
// module, window factory, mail session, main window with the program's own dialogs), in a
// temporary home, against the loopback service double and a plain SMTP peer. Scenarios drive it
// as a user would and check what the user would see afterwards.
//
//   class MyRoad : public ScenarioTest {};
//   TEST_F(MyRoad, Something) {
//       StartProgram();                          // signed in, main window shown, first refresh done
//       modals.Answer<TfrmGettingStarted>([](TfrmGettingStarted &w) { ...; w.btnNext->click(); });
//       Main().aNewSurvey->trigger();            // the call returns once the wizard has closed
//       EXPECT_TRUE(modals.Done());
//       TfrmSurveyEditor *editor = OpenEditor(); // the editor the command opened
//   }
//
// Before StartProgram a test may add published questionnaires to `service`, change the stored
// settings through `store`, or restart the SMTP peer with other options (StartSmtp).
// Message boxes go to `boxes`, which records each one and answers from its queue (then OK, or
// No for questions). Modal dialogs are answered by `modals` in the order they were armed.
// Every window the program opened is freed when the test ends.

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidgetAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QScrollArea>
#include <QTabWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/answerswin/results_viewer.h"
#include "engine/service/data_module.h"
#include "engine/settings/main_settings.h"
#include "app/editor/editor_window.h"
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/questionnaire_lists.h"
#include "app/startup/browser_environment.h"
#include "app/startup/program_windows.h"
#include "app/wizard/getting_started.h"
#include "app/startup/tavlo_application.h"
#include "platform/qt/message_boxes.h"
#include "foundation/utf8.h"
#include "platform/mail_session.h"
#include "platform/webengine/html_view.h"
#include "platform/qt/settings_store.h"
#include "tests/support/service_double.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

// The application object for the whole test program, made as the program makes it (the web
// view's link scheme first). Never destroyed: the browser engine crashes when torn down from a
// static destructor.
inline TTavloApplication &ScenarioApp()
{
    static TTavloApplication *app = [] {
        // The browser engine's environment as the program makes it (no sandbox for root, pages in
        // the accessibility tree). Without a display there is no GPU either.
        PrepareBrowserEngineEnvironment();
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        RegisterHtmlViewSchemes();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        // Qt's own file and print dialogs, which a test can answer like any other.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        static int argc = 1;
        static char name[] = "tavlo";
        static char *argv[] = {name, nullptr};
        return new TTavloApplication(argc, argv);
    }();
    return *app;
}

// The text a web view shows once it holds `expected` (what it shows when the wait ends otherwise).
inline std::string ShownText(HtmlView &view, const std::string &expected)
{
    std::string text;
    WaitFor([&] {
        bool done = false;
        view.ToPlainText([&](const QString &t) {
            text = t.toStdString();
            done = true;
        });
        WaitFor([&] { return done; });
        return text.find(expected) != std::string::npos;
    });
    return text;
}

// Records every message box and answers from a queue.
class ScenarioBoxes : public IMessagePrompter {
public:
    struct Box {
        std::string text;  // UTF-8
        std::string caption;
        unsigned flags;
    };

    ScenarioBoxes() { SetMessagePrompter(this); }
    ~ScenarioBoxes() override { SetMessagePrompter(nullptr); }

    int ShowMessageBox(const std::u16string &text, const std::u16string &caption, unsigned flags) override
    {
        shown.push_back({EncodeUTF8(text), EncodeUTF8(caption), flags});
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        const unsigned buttons = flags & 0xF;
        return buttons == mbYesNo || buttons == mbYesNoCancel ? idNo : idOK;
    }

    // Every box shown so far, one per line, for failure messages.
    std::string All() const
    {
        std::string out;
        for (const Box &b : shown)
            out += "[" + b.caption + "] " + b.text + "\n";
        return out;
    }

    std::vector<Box> shown;
    std::deque<int> answers;
};

// Answers modal dialogs, in the order they were armed, while the call that opened them waits.
class ModalScript {
public:
    ModalScript()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    }

    // The next modal dialog must be a `T`; `handler` sees it and closes it (or opens the next).
    template <class T>
    void Answer(std::function<void(T &)> handler)
    {
        m_steps.push_back([handler](QWidget *w) {
            T *dialog = qobject_cast<T *>(w);
            if (!dialog)
                return false;
            handler(*dialog);
            return true;
        });
        m_timer.start();
    }

    // Every armed dialog was answered.
    bool Done() const { return m_steps.empty(); }
    // Drops what was not answered (a failed scenario), so no later test sees it.
    void Clear() { m_steps.clear(); }

private:
    void Poll()
    {
        if (m_steps.empty()) {
            m_timer.stop();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // A dialog just answered may still be on its way out.
        if (modal == m_last)
            return;
        auto step = std::move(m_steps.front());
        m_steps.pop_front();
        m_last = modal;
        if (!step(modal))
            ADD_FAILURE() << "an unexpected dialog was shown: " << modal->metaObject()->className() << " \""
                          << modal->windowTitle().toStdString() << "\"";
        // The same dialog object may come back later (the shared question dialog).
        QTimer::singleShot(0, &m_timer, [this] { m_last = nullptr; });
    }

    std::deque<std::function<bool(QWidget *)>> m_steps;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// What the user saw while one command ran: the dialogs it opened (by title) and the message
// boxes (by caption).
struct CommandOutcome {
    std::vector<std::string> dialogs;
    std::vector<std::string> boxes;
};

// Runs `act` (a command as the user starts it), cancelling every dialog it opens (Escape) except
// `keep` (the dialog the command belongs to, when it lives in one). Message boxes are answered by
// `boxes` as always.
inline CommandOutcome RunCancellingDialogs(const std::function<void()> &act, ScenarioBoxes &boxes,
                                           QWidget *keep = nullptr)
{
    CommandOutcome outcome;
    const size_t boxesBefore = boxes.shown.size();
    QPointer<QWidget> last;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == keep || !modal->isVisible() || modal == last)
            return;
        last = modal;
        outcome.dialogs.push_back(modal->windowTitle().isEmpty() ? modal->metaObject()->className()
                                                                 : modal->windowTitle().toStdString());
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    closer.start();
    act();
    QTest::qWait(50);  // a dialog opened without a loop of its own still gets seen
    closer.stop();
    for (size_t i = boxesBefore; i < boxes.shown.size(); ++i)
        outcome.boxes.push_back(boxes.shown[i].caption);
    return outcome;
}

// RunCancellingDialogs for a command of a menu or toolbar.
inline CommandOutcome TriggerCancellingDialogs(QAction *action, ScenarioBoxes &boxes, QWidget *keep = nullptr)
{
    return RunCancellingDialogs([action] { action->trigger(); }, boxes, keep);
}

// Every command of a window's menu bar and toolbars (sub-menus walked), each once, in order.
inline std::vector<QAction *> MenuAndToolbarCommands(QWidget &window)
{
    std::vector<QAction *> out;
    std::function<void(const QList<QAction *> &)> walk = [&](const QList<QAction *> &actions) {
        for (QAction *a : actions) {
            // Buttons placed on a toolbar as widgets are clicked by the tests themselves.
            if (a->isSeparator() || !a->isVisible() || qobject_cast<QWidgetAction *>(a))
                continue;
            if (a->menu()) {
                walk(a->menu()->actions());
                continue;
            }
            if (std::find(out.begin(), out.end(), a) == out.end())
                out.push_back(a);
        }
    };
    for (QMenuBar *bar : window.findChildren<QMenuBar *>())
        walk(bar->actions());
    for (QToolBar *tools : window.findChildren<QToolBar *>())
        walk(tools->actions());
    return out;
}

class ScenarioTest : public ::testing::Test {
protected:
    static constexpr const char *kEmail = "ann@example.com";
    static constexpr const char *kPassword = "s3cret";

    void SetUp() override
    {
        ScenarioApp();
        ServiceDouble::Account account;
        account.Email = kEmail;
        account.Password = kPassword;
        account.FirstName = "Ann";
        account.LastName = "Archer";
        account.QuestionLimit = 50;
        service.AddAccount(account);
        StartSmtp({});
        store = std::make_unique<QtSettingsStore>(home.file("config/Talquist/tavlo.ini"));
        // The service's address and a signed-in account sending by SMTP.
        store->WriteString(kTavloSettingsKey, "Service Address", service.BaseUrl());
        TMainSettings settings = LoadMainSettings(*store);
        settings.Account.Email = kEmail;
        settings.Account.Password = kPassword;
        settings.Account.FirstName = "Ann";
        settings.Account.LastName = "Archer";
        settings.MailTransport = mtSmtp;
        settings.Smtp.Server = "127.0.0.1";
        settings.Smtp.Port = smtp->Port();
        settings.Smtp.EmailAddress = kEmail;
        settings.Smtp.FullName = "Ann Archer";
        SaveMainSettings(settings, *store);
        store->Flush();
    }

    void TearDown() override
    {
        modals.Clear();
        EndProgram();
    }

    // (Re)starts the SMTP peer with `options` and stores its port; before StartProgram.
    void StartSmtp(SmtpPeer::Options options)
    {
        smtp.reset();
        smtp = std::make_unique<SmtpPeer>(std::move(options));
        if (store) {
            TMainSettings settings = LoadMainSettings(*store);
            settings.Smtp.Port = smtp->Port();
            SaveMainSettings(settings, *store);
            store->Flush();
        }
    }

    // Makes the windows as the program's start-up does, shows the main window and waits for its
    // first refresh.
    void StartProgram()
    {
        dataModule = std::make_unique<TdmMain>();
        windows = std::make_unique<TProgramWindows>(*store);
        TMainWindowDeps deps;
        deps.settings = store.get();
        deps.windows = windows.get();
        deps.dataModule = dataModule.get();
        deps.appDataFolder = home.file("data");
        deps.programFolder = std::string(std::getenv("TAVLO_SOURCE_DIR")) + "/";
        deps.installedVersion = "9.9.9";
        deps.terminate = [this] { ++terminateRequests; };
        deps.openWithShell = [this](const std::string &url) { shellOpened.push_back(url); };
        deps.showHelp = [this](const std::string &topic) { helpShown.push_back(topic); };
        deps.isAddInRegistered = [] { return false; };
        deps.registerAddIn = [](bool) {};
        if (mailCommandInstalled)
            deps.mailSessionCanSend = mailCommandInstalled;
        deps.resetMailSession = [this](const TMainSettings &settings) {
            if (mail)
                mail->Reset(settings.Account.Email);
        };
        main = std::make_unique<TfrmMain>(std::move(deps));
        mail = std::make_unique<MaildirMailSession>(
            ProgramMailSessionConfig(main->Settings.Account.Email, home.file("data")));
        windows->Attach(main.get(), dataModule.get(), mail.get());
        dataModule->SetSettings(MakeDataModuleSettings(main->Settings, *store));

        main->show();
        main->activateWindow();
        ASSERT_TRUE(WaitFor([this] { return !main->FirstActivation; })) << "the main window was never activated";
        ASSERT_TRUE(WaitFor([this] { return !main->tmrMain->isActive() && main->sbMainText->text() == " Ready"; }));
    }

    // Frees every window the program opened, then the main window and what it uses.
    void EndProgram()
    {
        // Freeing one window may free others with it, so each is looked at through a guard.
        std::vector<QPointer<QWidget>> open;
        for (QWidget *w : QApplication::topLevelWidgets())
            open.emplace_back(w);
        for (const QPointer<QWidget> &w : open) {
            if (auto *editor = qobject_cast<TfrmSurveyEditor *>(w.data()))
                editor->Discard();
        }
        for (const QPointer<QWidget> &w : open) {
            if (qobject_cast<TfrmResultsViewer *>(w.data()))
                delete w.data();
        }
        if (main) {
            main->OpenEditors.clear();
            main->OpenViewers.clear();
        }
        if (windows)
            windows->Attach(nullptr, nullptr, nullptr);
        main.reset();
        mail.reset();
        windows.reset();
        dataModule.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TfrmMain &Main() { return *main; }

    // Brings `window` to the front as a click on it would, so its shortcuts reach it.
    static void Activate(QWidget *window)
    {
        window->raise();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    std::string SurveysFolder() const { return home.file("data/tavlo/Surveys"); }

    // The visible top-level windows of type `T`.
    template <class T>
    static std::vector<T *> Windows()
    {
        std::vector<T *> out;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
                out.push_back(t);
        }
        return out;
    }

    // The one visible editor; fails the test when there is not exactly one.
    TfrmSurveyEditor *OnlyEditor()
    {
        const auto editors = Windows<TfrmSurveyEditor>();
        EXPECT_EQ(editors.size(), 1u);
        return editors.size() == 1 ? editors.front() : nullptr;
    }

    // New → template `name` with its fields typed in (a list field's lines separated by "\n";
    // a field not in `fields` gets "x") → Finish. Returns the editor it opened.
    TfrmSurveyEditor *NewFromTemplate(const std::string &name, const std::map<std::string, std::string> &fields = {})
    {
        modals.Answer<TfrmGettingStarted>([&](TfrmGettingStarted &w) {
            QTest::mouseClick(w.rbTemplate, Qt::LeftButton);
            w.cmbTemplates->setCurrentIndex(w.cmbTemplates->findText(QString::fromStdString(name)));
            QTest::mouseClick(w.btnNext, Qt::LeftButton);
            const auto value = [&fields](QWidget *editor) {
                const auto it = fields.find(editor->toolTip().toStdString());
                return QString::fromStdString(it == fields.end() ? "x" : it->second);
            };
            for (QLineEdit *edit : w.sbMain->widget()->findChildren<QLineEdit *>())
                QTest::keyClicks(edit, value(edit));
            for (QPlainTextEdit *memo : w.sbMain->widget()->findChildren<QPlainTextEdit *>())
                memo->setPlainText(value(memo));
            QTest::mouseClick(w.btnNext, Qt::LeftButton);  // to the preview page
            EXPECT_EQ(w.PageIndex(), TfrmGettingStarted::pgPreview);
            QTest::mouseClick(w.btnNext, Qt::LeftButton);  // Finish
        });
        const auto before = Windows<TfrmSurveyEditor>();
        main->aNewSurvey->trigger();
        EXPECT_TRUE(modals.Done());
        for (TfrmSurveyEditor *editor : Windows<TfrmSurveyEditor>()) {
            if (std::find(before.begin(), before.end(), editor) == before.end())
                return editor;
        }
        ADD_FAILURE() << "no editor opened";
        return nullptr;
    }

    // Sends the open `editor` by SMTP to `recipients` ("; " between them, replacing what the box
    // held) with `subject`, as the user does on its invitation page; returns once the editor has
    // closed.
    void SendFromEditor(TfrmSurveyEditor *editor, const std::string &recipients,
                        const std::string &subject = "Please answer")
    {
        Activate(editor);
        editor->pcMain->setCurrentWidget(editor->tsInvitation);
        QTest::mouseClick(editor->memAddresses->viewport(), Qt::LeftButton);
        editor->memAddresses->selectAll();  // typed over what the box held
        QTest::keyClicks(editor->memAddresses, QString::fromStdString(recipients));
        editor->eSubject->clear();
        QTest::keyClicks(editor->eSubject, QString::fromStdString(subject));
        editor->aSendSurvey->trigger();
        EXPECT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); })) << "the editor closes after sending";
    }

    // Titles of the entries a list shows, top to bottom.
    static std::vector<std::string> Titles(const TSurveyListBox &list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(list.Entry(i)->Title);
        return out;
    }

    // Selects the entry titled `title` in `list` as a click would; false when it is not there.
    bool Select(TSurveyListBox &list, const std::string &title)
    {
        for (int i = 0; i < list.count(); ++i) {
            if (list.Entry(i)->Title == title) {
                list.setFocus();
                list.setCurrentRow(i);
                main->SetActiveList(&list);
                return true;
            }
        }
        return false;
    }

    ServiceDouble service;
    std::unique_ptr<SmtpPeer> smtp;
    TempDir home;
    ScenarioBoxes boxes;
    ModalScript modals;
    std::unique_ptr<QtSettingsStore> store;
    std::unique_ptr<TdmMain> dataModule;
    std::unique_ptr<TProgramWindows> windows;
    std::unique_ptr<MaildirMailSession> mail;
    std::unique_ptr<TfrmMain> main;
    // Whether the mail session has its mail command; unset: whatever this machine has.
    std::function<bool()> mailCommandInstalled;
    int terminateRequests = 0;
    std::vector<std::string> shellOpened;
    std::vector<std::string> helpShown;
};
