/*
 * Drives TfrmMain, the main window, through its actions with its outside dependencies replaced.
 * FakeService scripts the account list, FakeWindows and FakeDialogs record the editors, answers
 * windows and dialogs it opens, FakePrompter answers message boxes, and the TMainWindowDeps
 * callbacks capture opened URLs, termination requests and add-in registration. Make builds a fresh
 * window over the shared fixture state, so each test sets the store, script or fakes first,
 * because start-up reads settings and may run first-run dialogs and ask questions. Local
 * questionnaires are written into a temporary Surveys folder; server ones go into the script, or
 * into a ServiceDouble when the window's own web-service client is used.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <functional>
#include <vector>

#include <QApplication>
#include <QContextMenuEvent>
#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolButton>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QStackedWidget>
#include <QScrollArea>
#include <QImage>
#include <QPainter>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "engine/settings/main_settings.h"
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/questionnaire_lists.h"
#include "engine/service/tavlo_service.h"
#include "foundation/exceptions.h"
#include "foundation/utf8.h"
#include "platform/settings.h"
#include "questionnaire/survey.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/accessibility_checks.h"
#include "tests/support/keyboard_checks.h"
#include "tests/support/screen_reader.h"
#include "tests/support/null_service.h"
#include "tests/support/service_client.h"
#include "tests/support/service_double.h"
#include "tests/support/settings_printers.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/survey_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_fits.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait_for.h"

namespace {

// The account's list as the service answers it, or a failure.
struct ServiceScript {
    ZqPerson person;
    // Ok returns person; Fault throws a service error and Transport a transport error, which the
    // window reports with different texts and captions.
    enum { Ok, Fault, Transport } mode = Ok;
    // Counts ZqAccountList calls so tests can see whether, and how often, the list was asked for.
    int listCalls = 0;
};

class FakeService : public NullTavloService {
public:
    // Holds the fixture's ServiceScript by reference, so changes a test makes to the script after
    // Make reach later calls.
    explicit FakeService(ServiceScript &script) : m_script(script) {}
    ZqPerson ZqAccountList() override
    {
        ++m_script.listCalls;
        if (m_script.mode == ServiceScript::Fault)
            throw ERemotableException("account locked");
        if (m_script.mode == ServiceScript::Transport)
            throw ESOAPHTTPException("no route");
        return m_script.person;
    }

private:
    ServiceScript &m_script;
};

// Records what the window does to an editor: the file and invitation loaded, resend mode, how
// often it was shown, whether it was discarded and how many close requests it got. closes decides
// whether a close request succeeds.
class FakeEditor : public ISurveyEditorWindow {
public:
    std::string file;
    bool mailReady = true;
    int shown = 0;
    bool resend = false;
    bool discarded = false;
    std::string invitation;
    std::string SurveyFileName() const override { return file; }
    bool MailReady() const override { return mailReady; }
    void LoadSurveyFile(const std::string &f) override { file = f; }
    void SetInvitationFile(const std::string &) override {}
    void LoadInvitationHtml(const std::string &f) override { invitation = f; }
    void SetResendMode(bool r) override { resend = r; }
    void LoadFromSurvey() override {}
    void ShowWindow() override { ++shown; }
    void Discard() override { discarded = true; }
    bool CloseWindow() override
    {
        ++closeRequests;
        return closes;
    }
    bool closes = true;
    int closeRequests = 0;
};

class FakeViewer : public IResultsViewerWindow {
public:
    std::string file;
    int shown = 0;
    bool loadFails = false;
    bool discarded = false;
    std::string SurveyFileName() const override { return file; }
    // With loadFails set, LoadSurveyFile throws before storing the file, so a failed load leaves
    // the viewer without a file name.
    void LoadSurveyFile(const std::string &f) override
    {
        if (loadFails)
            throw Exception("Failed to load " + f);
        file = f;
    }
    void ShowWindow() override { ++shown; }
    void Discard() override { discarded = true; }
};

class FakeWindows : public TWindowFactory {
public:
    // The factory keeps every window it creates, so pointers the main window holds stay valid for
    // the whole test, even after it discards them.
    std::vector<std::unique_ptr<FakeEditor>> editors;
    std::vector<std::unique_ptr<FakeViewer>> viewers;
    bool mailReady = true;
    ISurveyEditorWindow *CreateSurveyEditor() override
    {
        editors.push_back(std::make_unique<FakeEditor>());
        // mailReady and viewerLoadFails are copied into each window when it is created, so they
        // must be set before the action that opens it.
        editors.back()->mailReady = mailReady;
        return editors.back().get();
    }
    bool viewerLoadFails = false;
    IResultsViewerWindow *CreateResultsViewer() override
    {
        viewers.push_back(std::make_unique<FakeViewer>());
        viewers.back()->loadFails = viewerLoadFails;
        return viewers.back().get();
    }
};

// Stands in for the modal dialogs: each Run method changes the settings as a user would and
// returns whether the dialog ended with OK.
class FakeDialogs : public TMainDialogs {
public:
    bool registerOk = true;
    bool notifyFinished = false;
    // What the set-up wizard hands back through its choice argument.
    TNotifyChoice choice;
    bool optionsOk = true;
    int optionsTransport = -1;
    // On success fills in a new account, which the first-run tests then find in Settings.
    bool RunRegister(TMainSettings &s) override
    {
        if (!registerOk)
            return false;
        s.Account.Email = "new@example.com";
        s.Account.Password = "pw";
        s.Account.FirstName = "New";
        return true;
    }
    bool RunNotifySetup(bool, TNotifyChoice &c) override
    {
        // The SMTP settings offered are kept before the choice is overwritten, so a test can see
        // what the wizard was given.
        smtpOffered = c.SmtpAccount;
        c = choice;
        return notifyFinished;
    }
    bool RunOptions(TMainSettings &s) override
    {
        // An optionsTransport of -1 leaves the transport as it was.
        if (optionsTransport >= 0)
            s.MailTransport = static_cast<TMailTransport>(optionsTransport);
        return optionsOk;
    }
    bool RunSmtpSettings(TMainSettings &s) override
    {
        ++smtpShown;
        // The typed server is written even when the dialog is cancelled, so the cancelled-dialog
        // row below shows the window ignores a cancelled dialog's server.
        s.Smtp.Server = smtpServerTyped;
        return smtpOk;
    }
    int smtpShown = 0;
    SmtpSettings smtpOffered;  // the SMTP settings the set-up wizard was given to work over
    std::string smtpServerTyped;
    bool smtpOk = true;  // the SMTP dialog ends with OK
    void RunAbout(const TMainSettings &) override {}
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        // An email in the store marks the account as set up, so the first-run dialogs are skipped
        // unless a test deletes it.
        store.WriteString(kTavloDataKey, "Email", "ann@example.com");
    }

    std::unique_ptr<TfrmMain> Make()
    {
        // Each dependency points at fixture members, so what a test sets before Make, and changes
        // afterwards, is what the window sees.
        TMainWindowDeps deps;
        deps.settings = &store;
        deps.windows = &windows;
        deps.dialogs = &dialogs;
        deps.mailSessionCanSend = [this] { return canSend; };  // whatever this machine has installed
        deps.appDataFolder = appData.path().string();
        deps.programFolder = "/opt/tavlo/";
        deps.installedVersion = "1.0.0";
        // Without realService the window gets FakeService; with it createService stays unset and
        // the window builds its own client for the address in the store.
        if (!realService)
            deps.createService = [this](const TavloSvcSettings &) { return std::make_unique<FakeService>(script); };
        deps.checkForUpdate = [this](const std::string &, const TavloSvcSettings &) { return update; };
        // fetchTips hands over the feed text and reports success only when it is non-empty, so an
        // empty feed acts as a failed download.
        deps.fetchTips = [this](const std::string &, std::string &body) {
            body = feed;
            return !feed.empty();
        };
        deps.openWithShell = [this](const std::string &url) { opened.push_back(url); };
        deps.terminate = [this] { ++terminated; };
        deps.liveAutomationObjects = [this] { return automationObjects; };
        deps.isAddInRegistered = [] { return false; };
        deps.registerAddIn = [this](bool r) { addInRegistered = r; };
        return std::make_unique<TfrmMain>(std::move(deps));
    }

    std::string Surveys() const { return appData.path().string() + "/tavlo/Surveys"; }

    // Points the program at `service`, which holds one questionnaire of the account
    // "ann@example.com"; returns the questionnaire's id.
    int UseServiceWithOneQuestionnaire(ServiceDouble &service)
    {
        ServiceDouble::Published published;
        published.OwnerEmail = service.AddAccount("ann@example.com", "").Email;
        const int id = service.AddPublished(published);
        // Writes the double's address into the settings store, where the window reads the service
        // address.
        StoreServiceAddress(store, service.BaseUrl());
        return id;
    }

    void WriteSurvey(const std::string &name, int id, const std::string &title)
    {
        // The folder is made first, then the global WriteSurvey of the same name writes the file;
        // an id of -1 makes a draft and any other id a sent questionnaire.
        std::filesystem::create_directories(Surveys());
        ::WriteSurvey(Surveys() + "/" + name, id, title);
    }

    void AddServerSurvey(int id, const std::string &title)
    {
        if (script.person.SubAccountList.empty())
            script.person.SubAccountList.emplace_back();
        ZqSurveyInfo info;
        info.SurveyId = id;
        info.Title = title;
        info.DateCreated = "2024-05-06T07:08:09";
        info.SurveyUrl = "http://example.com/s" + std::to_string(id) + ".htm";
        script.person.SubAccountList[0].SurveyInfoList.push_back(info);
    }

    MemorySettingsStore store;
    TempDir appData;
    FakePrompter prompter;
    FakeWindows windows;
    FakeDialogs dialogs;
    ServiceScript script;
    TavloUpdateInfo update;
    std::string feed;
    std::vector<std::string> opened;
    int terminated = 0;
    int automationObjects = 0;
    bool addInRegistered = false;
    bool canSend = true;
    bool realService = false;  // the window's own web-service client instead of the scripted fake
};

TEST_F(MainWindowTest, CreationMakesTheFoldersAndStartsWithLimitFive)
{
    // The stored QuestionLimit of 20 is not what the window starts with: it starts with 5.
    store.WriteString(kTavloDataKey, "QuestionLimit", "20");
    auto w = Make();
    EXPECT_TRUE(std::filesystem::is_directory(Surveys()));
    EXPECT_EQ(w->SurveysFolder, Surveys());
    EXPECT_EQ(w->TemplatesFolder, "/opt/tavlo/Templates");
    EXPECT_EQ(w->Settings.QuestionLimit, 5);
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_EQ(w->objectName(), "frmMain");
}

TEST_F(MainWindowTest, FolderThatCannotBeMadeEndsTheProgram)
{
    // A plain file named tavlo where the folder belongs makes the folder impossible to create; the
    // window reports it once and asks to terminate.
    WriteFileBytes(appData.file("tavlo"), "in the way");
    auto w = Make();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].text, u"Could not create " +
                                          std::u16string(appData.path().u16string()) + u"/tavlo. Application halting.");
    EXPECT_TRUE(w->TerminateRequested());
}

TEST_F(MainWindowTest, FirstRunCancelledEndsTheProgram)
{
    // Without an email the window runs the register dialog; cancelling it shows one message and
    // calls terminate once.
    store.DeleteValue(kTavloDataKey, "Email");
    dialogs.registerOk = false;
    auto w = Make();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].text, u"You must have an TAVLo account in order to continue.");
    EXPECT_EQ(terminated, 1);
}

TEST_F(MainWindowTest, FirstRunTakesAccountAndTransport)
{
    store.DeleteValue(kTavloDataKey, "Email");
    // The account list asked for after registering gives QuestionLimit the server's 30.
    script.person.TavloQuestionLimit = 30;
    AddServerSurvey(3, "Remote");
    {
        // Wizard closed without Finish: the stored transport stays.
        store.WriteString(kTavloDataKey, "Mail Transport", "1");
        auto w = Make();
        EXPECT_EQ(w->Settings.Account.Email, "new@example.com");
        EXPECT_EQ(w->Settings.QuestionLimit, 30);
        EXPECT_EQ(w->Settings.MailTransport, mtMapi);
        EXPECT_EQ(script.listCalls, 1);
    }
    // Second pass: the wizard finishes with the TNotifyChoice::Outlook choice and AddToOutlook
    // set, so the transport becomes mtOutlook and registerAddIn is called with true.
    store.DeleteValue(kTavloDataKey, "Email");
    dialogs.notifyFinished = true;
    dialogs.choice.Choice = TNotifyChoice::Outlook;
    dialogs.choice.AddToOutlook = true;
    auto w = Make();
    EXPECT_EQ(w->Settings.MailTransport, mtOutlook);
    EXPECT_TRUE(addInRegistered);
}

// The set-up wizard takes its SMTP page over the settings in use, so what it does not show stays.
TEST_F(MainWindowTest, FirstRunGivesTheSetUpWizardTheSmtpSettingsInUse)
{
    store.DeleteValue(kTavloDataKey, "Email");
    store.WriteString(kTavloDataKey, "SMTP CA File", "/etc/company-ca.pem");
    store.WriteString(kTavloDataKey, "SMTP Server Address", "mail.example.com");
    store.WriteString(kTavloDataKey, "SMTP SSL Mode", "1");
    auto w = Make();
    EXPECT_EQ(dialogs.smtpOffered.CaFile, "/etc/company-ca.pem");
    // The whole SMTP block offered must equal what LoadMainSettings reads from the store, so
    // fields the wizard does not show, such as the CA file, are passed through.
    EXPECT_EQ(dialogs.smtpOffered, LoadMainSettings(store).Smtp);
}

TEST_F(MainWindowTest, SettingsAreWrittenWhenTheWindowGoes)
{
    {
        // The window is destroyed at the closing brace; its destructor writes the settings and the
        // window placement key checked below.
        auto w = Make();
        w->Settings.SentSortOrder = 2;
        w->Settings.QuestionLimit = 17;
    }
    EXPECT_EQ(store.ReadString(kTavloDataKey, "Sent Sort Order"), "2");
    EXPECT_EQ(store.ReadString(kTavloDataKey, "QuestionLimit"), "17");
    EXPECT_TRUE(store.KeyExists(std::string(kTavloSettingsKey) + "\\MainWindow"));
}

TEST_F(MainWindowTest, RefreshMergesServerAndChoosesThePage)
{
    auto w = Make();
    w->aRefreshLiveViewExecute();
    // With nothing local and nothing on the server the NoSurveys page is shown.
    EXPECT_EQ(w->nbMain->currentWidget()->objectName(), "NoSurveys");

    WriteSurvey("d.zqx", -1, "Draft");
    AddServerSurvey(9, "Remote");
    w->aRefreshLiveViewExecute();
    EXPECT_EQ(w->nbMain->currentWidget()->objectName(), "SurveyList");
    EXPECT_EQ(w->lbDrafts->count(), 1);
    ASSERT_EQ(w->lbSent->count(), 1);
    // A server questionnaire with no local file is listed in Sent with an empty FileName.
    EXPECT_TRUE(w->lbSent->Entry(0)->FileName.empty());

    // A local refresh keeps what the server told.
    w->RefreshLocalLists();
    EXPECT_EQ(w->lbSent->count(), 1);
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(MainWindowTest, RefreshFailuresAreShownAndLocalFilesStillListed)
{
    WriteSurvey("d.zqx", -1, "Draft");
    struct Case {
        decltype(ServiceScript::mode) mode;
        std::u16string text;
        std::u16string caption;
    };
    // A fault shows the service's message under Error after a fixed prefix and two CR LFs; a
    // transport failure shows a general network notice under Information. In both the local draft
    // is still listed and the progress bar is hidden.
    for (const Case &c : {Case{ServiceScript::Fault, u"Get Account List failed:\r\n\r\naccount locked", u"Error"},
                          Case{ServiceScript::Transport,
                               u"A network connection is required to use all of tavlo's features.",
                               u"Information"}}) {
        prompter.calls.clear();
        script.mode = c.mode;
        auto w = Make();
        w->aRefreshLiveViewExecute();
        ASSERT_EQ(prompter.calls.size(), 1u);
        EXPECT_EQ(prompter.calls[0].text, c.text);
        EXPECT_EQ(prompter.calls[0].caption, c.caption);
        EXPECT_EQ(w->lbDrafts->count(), 1);
        EXPECT_FALSE(w->pbMain->isVisibleTo(w.get()));
    }
}

TEST_F(MainWindowTest, EditingAnOpenDraftBringsItsEditorForward)
{
    WriteSurvey("d.zqx", -1, "Draft");
    auto w = Make();
    w->RefreshLocalLists();
    w->lbDrafts->setCurrentRow(0);
    // The second Edit finds the editor already open for the file and shows it again instead of
    // creating another; the invitation loaded is defaultinvite.html from the templates folder.
    w->aEditSurveyExecute();
    w->aEditSurveyExecute();
    ASSERT_EQ(windows.editors.size(), 1u);
    EXPECT_EQ(windows.editors[0]->shown, 2);
    EXPECT_EQ(w->OpenEditors.size(), 1u);
    EXPECT_EQ(windows.editors[0]->invitation, "/opt/tavlo/Templates/defaultinvite.html");

    // EditorClosed with the file's full path removes the editor from OpenEditors.
    w->EditorClosed(Surveys() + "/d.zqx");
    EXPECT_TRUE(w->OpenEditors.empty());
}

TEST_F(MainWindowTest, EditorWithoutMailIsDiscardedInMapiModes)
{
    WriteSurvey("d.zqx", -1, "Draft");
    windows.mailReady = false;
    // With no mail ready, the editor is discarded under mtOutlook and mtMapi and kept open under
    // mtSmtp.
    for (TMailTransport transport : {mtOutlook, mtMapi, mtSmtp}) {
        auto w = Make();
        w->Settings.MailTransport = transport;
        w->RefreshLocalLists();
        w->lbDrafts->setCurrentRow(0);
        w->aEditSurveyExecute();
        EXPECT_EQ(windows.editors.back()->discarded, transport != mtSmtp);
        EXPECT_EQ(w->OpenEditors.size(), transport == mtSmtp ? 1u : 0u);
    }
}

TEST_F(MainWindowTest, ResendTwiceOpensTwoEditors)
{
    WriteSurvey("s.zqx", 4, "Sent");
    auto w = Make();
    w->RefreshLocalLists();
    w->lbSent->setCurrentRow(0);
    // Resend does not reuse an open editor: each call creates one in resend mode, and both are
    // tracked in OpenEditors.
    w->aResendInviteExecute();
    w->aResendInviteExecute();
    ASSERT_EQ(windows.editors.size(), 2u);
    EXPECT_TRUE(windows.editors[1]->resend);
    EXPECT_EQ(w->OpenEditors.size(), 2u) << "both are closed with the program";
}

TEST_F(MainWindowTest, DeleteAnsweredNoKeepsTheFileAndRefreshes)
{
    WriteSurvey("d.zqx", -1, "Draft");
    auto w = Make();
    w->RefreshLocalLists();
    w->lbDrafts->setCurrentRow(0);
    w->SetActiveList(w->lbDrafts);
    // The question names the draft's title, and mbDefButton2 makes the second button, No, the
    // default.
    prompter.answer = idNo;
    w->aDeleteSurveyExecute();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].text, u"Are you sure you want to delete the draft form titled:\r\n\r\nDraft?");
    EXPECT_EQ(prompter.calls[0].caption, u"Confirm Delete");
    EXPECT_TRUE(prompter.calls[0].flags & mbDefButton2);
    EXPECT_TRUE(std::filesystem::exists(Surveys() + "/d.zqx"));
    EXPECT_EQ(w->lbDrafts->count(), 1);
    EXPECT_EQ(w->lbDrafts->SelectedEntry(), nullptr);  // the lists were refilled

    w->lbDrafts->setCurrentRow(0);
    prompter.answer = idYes;
    w->aDeleteSurveyExecute();
    EXPECT_FALSE(std::filesystem::exists(Surveys() + "/d.zqx"));
    EXPECT_EQ(w->lbDrafts->count(), 0);
}

// A service that answers with a fault far longer than anyone reads (the transfer keeps error
// replies to 64 KB): the user reads its beginning in the error box, cut to a readable length.
TEST_F(MainWindowTest, AHugeServiceFaultIsShownCut)
{
    ServiceDouble service;
    const int id = UseServiceWithOneQuestionnaire(service);
    WriteSurvey("sent.zqx", id, "Sent");
    AddServerSurvey(id, "Sent");
    auto w = Make();
    w->aRefreshLiveViewExecute();
    ASSERT_EQ(w->lbSent->count(), 1);
    w->lbSent->setCurrentRow(0);
    w->SetActiveList(w->lbSent);
    // The fault text is 50,000 characters. The message shown must hold its beginning after the
    // prefix and two CR LFs, stay under 1200 characters and end in an ellipsis, and the
    // questionnaire stays published.
    service.SetFailure(ServiceDouble::Failure::SoapFault, "Overloaded: " + std::string(50'000, 'x'));

    prompter.answer = idYes;
    w->aDeleteSurveyExecute();
    ASSERT_EQ(prompter.calls.size(), 2u);  // the question, then the failure
    const std::u16string &text = prompter.calls[1].text;
    EXPECT_NE(text.find(u"\r\n\r\nOverloaded: xxx"), std::u16string::npos) << EncodeUTF8(text.substr(0, 200));
    EXPECT_LT(text.size(), 1200u);
    EXPECT_EQ(text.back(), u'\u2026');
    EXPECT_TRUE(service.HasPublished(id));
}

// The service call pumps events, so the user may refresh the lists while a delete is still on
// the wire; the delete must finish on the questionnaire that was chosen, not on a freed entry.
TEST_F(MainWindowTest, RefreshDuringAServerDeleteStillDeletesTheChosenQuestionnaire)
{
    ServiceDouble service;
    const int id = UseServiceWithOneQuestionnaire(service);
    // SlowBody keeps the delete's reply on the wire long enough for the queued refresh to run
    // while the call waits.
    service.SetFailure(ServiceDouble::Failure::SlowBody);
    WriteSurvey("sent.zqx", id, "Sent");
    WriteSurvey("other.zqx", id + 1, "Other");
    AddServerSurvey(id, "Sent");
    AddServerSurvey(id + 1, "Other");

    auto w = Make();
    w->aRefreshLiveViewExecute();
    ASSERT_EQ(w->lbSent->count(), 2);
    // The row holding id is found by its SurveyId, as the order of the two entries is not fixed
    // here.
    for (int row = 0; row < w->lbSent->count(); ++row) {
        w->lbSent->setCurrentRow(row);
        if (w->lbSent->SelectedEntry()->SurveyId == id)
            break;
    }
    w->SetActiveList(w->lbSent);
    prompter.answer = idYes;
    int refreshes = 0;
    // A zero-delay timer fires as soon as events are processed, which here is while the delete
    // call waits for its reply.
    QTimer::singleShot(0, w.get(), [&] {
        ++refreshes;
        w->aRefreshLiveViewExecute();
    });
    w->aDeleteSurveyExecute();

    // The refresh ran once, and the delete still removed the chosen questionnaire from the
    // service, the folder and Surveys while the other one stayed.
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(service.HasPublished(id));
    EXPECT_FALSE(std::filesystem::exists(Surveys() + "/sent.zqx"));
    EXPECT_TRUE(std::filesystem::exists(Surveys() + "/other.zqx"));
    EXPECT_EQ(w->Surveys.IndexOfSurveyId(id), -1);
    EXPECT_NE(w->Surveys.IndexOfSurveyId(id + 1), -1);
}

TEST_F(MainWindowTest, DeleteIsRefusedWhileAWindowHoldsTheQuestionnaire)
{
    struct Case {
        const char *name;
        bool sent;
        // The TfrmMain action that opens a window on the questionnaire, called through the member
        // pointer below.
        void (TfrmMain::*open)();
        const char16_t *window;
    };
    const Case cases[] = {
        {"draft in its editor", false, &TfrmMain::aEditSurveyExecute, u"questionnaire editor"},
        {"sent in its answers window", true, &TfrmMain::aViewResultsExecute, u"answers window"},
        {"sent being sent again", true, &TfrmMain::aResendInviteExecute, u"questionnaire editor"},
    };
    for (const Case &c : cases) {
        // Each case writes q.zqx again, a draft with id -1 or a sent one with id 4, and builds a
        // fresh window.
        WriteSurvey("q.zqx", c.sent ? 4 : -1, "Quiz");
        auto w = Make();
        w->RefreshLocalLists();
        TSurveyListBox *list = c.sent ? w->lbSent : w->lbDrafts;
        list->setCurrentRow(0);
        (w.get()->*c.open)();
        ASSERT_EQ(w->OpenEditors.size() + w->OpenViewers.size(), 1u) << c.name;

        prompter.calls.clear();
        prompter.answer = idYes;
        list->setCurrentRow(0);
        w->SetActiveList(list);
        // With the window open, Delete shows an Information message naming the title in quotes and
        // the kind of window instead of asking, and the file stays.
        w->aDeleteSurveyExecute();
        ASSERT_EQ(prompter.calls.size(), 1u) << c.name;
        EXPECT_EQ(prompter.calls[0].caption, u"Information") << c.name;
        EXPECT_NE(prompter.calls[0].text.find(u"\"Quiz\""), std::u16string::npos) << c.name;
        EXPECT_NE(prompter.calls[0].text.find(c.window), std::u16string::npos) << c.name;
        EXPECT_TRUE(std::filesystem::exists(Surveys() + "/q.zqx")) << c.name;

        if (c.sent)
            continue;  // deleting a sent one needs the service; the draft shows the way back
        // Once the window is closed the questionnaire can go.
        w->OpenEditors.clear();
        w->OpenViewers.clear();
        prompter.calls.clear();
        list->setCurrentRow(0);
        w->aDeleteSurveyExecute();
        ASSERT_EQ(prompter.calls.size(), 1u) << c.name;
        EXPECT_EQ(prompter.calls[0].caption, u"Confirm Delete") << c.name;
        EXPECT_FALSE(std::filesystem::exists(Surveys() + "/q.zqx")) << c.name;
    }
}

// A server that sends a byte now and then keeps a refresh going as long as it likes; Stop, or
// closing the window, ends the refresh at once, tells nothing, and keeps the local lists.
TEST_F(MainWindowTest, StopOrClosingEndsARefreshFromAServerThatNeverFinishes)
{
    ServiceDouble service;
    service.AddAccount("ann@example.com", "");
    // Drip sends a byte now and then with 100 ms pauses, so the refresh keeps receiving without
    // ever completing on its own.
    service.SetFailure(ServiceDouble::Failure::Drip);
    service.SetSlowPauseMs(100);
    StoreServiceAddress(store, service.BaseUrl());
    realService = true;
    WriteSurvey("d.zqx", -1, "Draft");

    // The first pass presses Stop and the second closes the window; closing also ends the program,
    // so terminate runs once on that pass.
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "Stop");
        prompter.calls.clear();
        terminated = 0;
        auto w = Make();
        w->show();
        // Acts once the transfer is under way (Stop shows), however slowly a busy machine gets
        // there; a Stop that never shows fails below instead of waiting for the server.
        const auto start = std::chrono::steady_clock::now();
        QTimer poll;
        poll.setInterval(50);
        // The timer has the window as its context and fires while the refresh processes events; it
        // waits up to 20 seconds for Stop to show before acting anyway.
        QObject::connect(&poll, &QTimer::timeout, w.get(), [&] {
            const bool underWay = w->btnStopTransfer->isVisible();
            if (!underWay && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) return;
            poll.stop();
            EXPECT_TRUE(underWay);
            if (closing)
                w->close();
            else
                QTest::mouseClick(w->btnStopTransfer, Qt::LeftButton);
        });
        poll.start();
        // Returns only once the refresh has ended, which here only Stop or closing can bring about
        // within the time checked below.
        w->aRefreshLiveViewExecute();
        // Far below the time a refresh may take (minutes): it ended because it was told to.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(prompter.calls.empty()) << "stopped on purpose: nothing went wrong";
        EXPECT_EQ(w->lbDrafts->count(), 1);
        EXPECT_FALSE(w->btnStopTransfer->isVisibleTo(w.get()));
        // Stop leaves the window shown; closing hides it.
        EXPECT_EQ(w->isVisible(), !closing);
        EXPECT_EQ(terminated, closing ? 1 : 0);
    }
}

TEST_F(MainWindowTest, RefreshNamesAnUntrustedCertificate)
{
    SmtpPeer::Options o;
    o.tls = SmtpPeer::Tls::Implicit;
    SmtpPeer tlsPeer(o);  // any TLS server shows its certificate; this one is of a foreign CA
    // SSL_CERT_FILE points the TLS library at a foreign CA file, so the peer's certificate is not
    // trusted; it is unset right after the refresh so later tests are not affected.
    setenv("SSL_CERT_FILE", ForeignTestCertificates().caFile.c_str(), 1);
    // The service address is https on the peer's port, so the window's own client makes the TLS
    // connection.
    StoreServiceAddress(store, "https://127.0.0.1:" + std::to_string(tlsPeer.Port()) + "/");
    realService = true;
    auto w = Make();
    w->aRefreshLiveView->trigger();
    unsetenv("SSL_CERT_FILE");

    ASSERT_EQ(prompter.calls.size(), 1u);
    const std::u16string text = prompter.calls[0].text;
    // The message must begin with the secure-connection sentence and two CR LFs, and name the
    // untrusted certificate authority.
    EXPECT_EQ(text.rfind(u"tavlo could not make a secure connection to its web service.\r\n\r\n", 0), 0u);
    EXPECT_NE(text.find(u"certificate is not from a trusted certificate authority"), std::u16string::npos);
    EXPECT_EQ(prompter.calls[0].caption, u"Error");
}

TEST_F(MainWindowTest, DeleteWithoutSelectionAsksNothing)
{
    // Delete asks nothing when the active list has no selection, nor when no list is active even
    // though a row is selected.
    WriteSurvey("d.zqx", -1, "Draft");
    auto w = Make();
    w->RefreshLocalLists();
    w->SetActiveList(w->lbDrafts);
    w->aDeleteSurveyExecute();
    w->SetActiveList(nullptr);
    w->lbDrafts->setCurrentRow(0);
    w->aDeleteSurveyExecute();
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(MainWindowTest, ChangingTransportWithOpenWindowsShowsTheNoticeOnce)
{
    WriteSurvey("s.zqx", 4, "Sent");
    auto w = Make();
    w->RefreshLocalLists();
    w->lbSent->setCurrentRow(0);
    w->aViewResultsExecute();
    ASSERT_EQ(w->OpenViewers.size(), 1u);

    // Choosing the current transport again shows nothing; a different one while an answers window
    // is open shows one Information notice, and the Sent list takes the new transport.
    dialogs.optionsTransport = w->Settings.MailTransport;
    w->aOptionsExecute();
    EXPECT_TRUE(prompter.calls.empty());

    dialogs.optionsTransport = mtManual;
    w->aOptionsExecute();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"Information");
    EXPECT_EQ(w->Settings.MailTransport, mtManual);
    EXPECT_EQ(w->lbSent->MailTransport(), mtManual);

    // The same answers window is found again instead of opening a second one.
    w->aViewResultsExecute();
    EXPECT_EQ(windows.viewers.size(), 1u);
    EXPECT_EQ(windows.viewers[0]->shown, 2);
}

TEST_F(MainWindowTest, MailClientTransportWithoutAMailCommandOffersSmtp)
{
    // Each row is one start-up. The question comes only for a mail-client transport when no mail
    // command can send. Yes switches to SMTP when a server is stored or typed into the SMTP
    // dialog, and keeps the old transport when none is given or the dialog is cancelled.
    struct Case {
        const char *name;
        int transport;           // stored
        bool canSend;            // a mail command is installed
        const char *smtpServer;  // stored
        int answer;              // to the question
        const char *typed;       // into the SMTP settings dialog; "cancel": it is cancelled
        bool asked;
        bool smtpShown;          // for the outgoing server
        int result;              // transport after the window opened
    };
    const Case cases[] = {
        {"SMTP needs nothing", mtSmtp, false, "", idNo, "", false, false, mtSmtp},
        {"mail command present", mtMapi, true, "", idNo, "", false, false, mtMapi},
        {"declined", mtOutlook, false, "smtp.example.com", idNo, "", true, false, mtOutlook},
        {"accepted with a server", mtMapi, false, "smtp.example.com", idYes, "", true, false, mtSmtp},
        {"accepted, server typed", mtMapi, false, "", idYes, "typed.example.com", true, true, mtSmtp},
        {"accepted, no server typed", mtMapi, false, "", idYes, "", true, true, mtMapi},
        {"accepted, SMTP dialog cancelled", mtMapi, false, "", idYes, "cancel", true, true, mtMapi},
    };
    for (const Case &c : cases) {
        store.WriteString(kTavloDataKey, "Mail Transport", std::to_string(c.transport));
        store.WriteString(kTavloDataKey, "SMTP Server Address", c.smtpServer);
        canSend = c.canSend;
        prompter.calls.clear();
        prompter.answer = c.answer;
        dialogs.smtpShown = 0;
        dialogs.smtpOk = std::string(c.typed) != "cancel";
        // When the dialog is cancelled the fake still writes typed.example.com, so the row shows a
        // cancelled dialog's server is not taken.
        dialogs.smtpServerTyped = dialogs.smtpOk ? c.typed : "typed.example.com";
        auto w = Make();
        ASSERT_EQ(prompter.calls.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            EXPECT_NE(prompter.calls[0].text.find(u"/usr/sbin/sendmail"), std::u16string::npos) << c.name;
            EXPECT_NE(prompter.calls[0].text.find(u"direct SMTP connection instead?"), std::u16string::npos);
        }
        EXPECT_EQ(dialogs.smtpShown, c.smtpShown ? 1 : 0) << c.name;
        // The typed server is checked only where SMTP resulted from a typed server.
        if (c.result == mtSmtp && *c.typed) {
            EXPECT_EQ(w->Settings.Smtp.Server, c.typed) << c.name;
        }
        EXPECT_EQ(w->Settings.MailTransport, c.result) << c.name;
        // The resulting transport is written back to the store and passed on to the Sent list.
        EXPECT_EQ(store.ReadString(kTavloDataKey, "Mail Transport"), std::to_string(c.result)) << c.name;
        EXPECT_EQ(w->lbSent->MailTransport(), c.result) << c.name;
    }
}

TEST_F(MainWindowTest, OptionsChoosingAMailClientWithoutAMailCommandAsksAgain)
{
    canSend = false;
    store.WriteString(kTavloDataKey, "Mail Transport", std::to_string(mtSmtp));
    auto w = Make();
    ASSERT_TRUE(prompter.calls.empty());
    prompter.answer = idNo;
    // Choosing mtMapi in Options with no mail command asks again under the caption No Mail
    // Transport; answering No keeps the user's choice.
    dialogs.optionsTransport = mtMapi;
    w->aOptionsExecute();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"No Mail Transport");
    EXPECT_EQ(w->Settings.MailTransport, mtMapi) << "the user's choice stands when declined";
}

// An answers window whose file fails to load is freed, not left hidden and unlisted; the next
// View Results opens a fresh one.
TEST_F(MainWindowTest, AnswersWindowOfAFileThatFailsToLoadIsFreed)
{
    WriteSurvey("s.zqx", 4, "Sent");
    auto w = Make();
    w->RefreshLocalLists();
    w->lbSent->setCurrentRow(0);
    windows.viewerLoadFails = true;
    // The load failure comes out of aViewResultsExecute as an Exception; the viewer was discarded
    // without being shown or listed, and the next call creates a new one.
    EXPECT_THROW(w->aViewResultsExecute(), Exception);
    ASSERT_EQ(windows.viewers.size(), 1u);
    EXPECT_TRUE(windows.viewers[0]->discarded);
    EXPECT_EQ(windows.viewers[0]->shown, 0);
    EXPECT_TRUE(w->OpenViewers.empty());

    windows.viewerLoadFails = false;
    w->aViewResultsExecute();
    ASSERT_EQ(windows.viewers.size(), 2u);
    EXPECT_EQ(windows.viewers[1]->shown, 1);
    EXPECT_EQ(w->OpenViewers.size(), 1u);
}

TEST_F(MainWindowTest, SentLinksWithoutResend)
{
    auto w = Make();
    w->resize(900, 600);
    w->nbMain->setCurrentIndex(1);
    w->show();
    QApplication::processEvents();
    TSurveyListBox *list = w->lbSent;
    // The link rectangles follow the transport: under SMTP Resend has width; under mtManual it has
    // none, View Answers keeps its left edge and Delete moves left into the freed space.
    list->SetMailTransport(mtSmtp);
    const TLinkRect full = list->ViewAnswersRect;
    const TLinkRect deleteWithResend = list->DeleteRect;
    EXPECT_GT(list->ResendRect.Right, list->ResendRect.Left);
    list->SetMailTransport(mtManual);
    EXPECT_EQ(list->ViewAnswersRect.Left, full.Left);  // same left edge: the gap stays at the right
    EXPECT_EQ(list->ResendRect.Right - list->ResendRect.Left, 0);
    EXPECT_LT(list->DeleteRect.Left, deleteWithResend.Left);

    // One sent entry is laid out so LinkAt can be tried a pixel inside each link's top-left
    // corner; the point (2, 2) from the item's corner hits no link.
    auto entry = std::make_shared<TLocalLumSurvey>();
    entry->Title = "t";
    entry->DateSent = 1;
    entry->SurveyUrl = "http://example.com/s.htm";
    list->SetEntries({entry});
    list->doItemsLayout();
    const QRect item = list->visualItemRect(list->item(0));
    auto at = [&](const TLinkRect &r) { return item.topLeft() + QPoint(r.Left + 1, r.Top + 1); };
    EXPECT_EQ(list->LinkAt(at(list->DeleteRect)), llDelete);
    EXPECT_EQ(list->LinkAt(at(list->ViewAnswersRect)), llViewAnswers);
    EXPECT_EQ(list->LinkAt(at(entry->UrlRect)), llUrl);
    EXPECT_EQ(list->LinkAt(item.topLeft() + QPoint(2, 2)), llNone);
    // LinkRectContains includes the left and top edges and excludes the right and bottom, so x =
    // 10 is outside a rectangle from 0 to 10.
    EXPECT_FALSE(LinkRectContains({0, 0, 10, 10}, 10, 5));  // right edge outside
    EXPECT_TRUE(LinkRectContains({0, 0, 10, 10}, 9, 9));
    list->clear();
}

TEST_F(MainWindowTest, ReleaseOnALinkRunsItsCommand)
{
    WriteSurvey("s.zqx", 4, "Sent");
    auto w = Make();
    w->Settings.MailTransport = mtManual;
    w->lbSent->SetMailTransport(mtManual);
    w->resize(900, 600);
    w->show();
    w->RefreshLocalLists();
    QApplication::processEvents();
    TSurveyListBox *list = w->lbSent;
    list->doItemsLayout();
    const QRect item = list->visualItemRect(list->item(0));
    // Sends a press and a release at one point a pixel inside a link, as a click would, straight
    // to the viewport.
    auto release = [&](const TLinkRect &r) {
        const QPointF pos = item.topLeft() + QPoint(r.Left + 1, r.Top + 1);
        QMouseEvent press(QEvent::MouseButtonPress, pos, list->viewport()->mapToGlobal(pos), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        QMouseEvent up(QEvent::MouseButtonRelease, pos, list->viewport()->mapToGlobal(pos), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &up);
    };
    // Where Resend would be, nothing runs.
    TLinkRect resendPlace = list->ViewAnswersRect;
    resendPlace.Left = list->DeleteRect.Right + 2;
    release(resendPlace);
    EXPECT_TRUE(windows.editors.empty());

    prompter.answer = idNo;
    // Under mtManual the sent delete question also warns that the responses on the server are
    // deleted too.
    release(list->DeleteRect);
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].text,
              u"Are you sure you want to delete the form titled:\r\n\r\nSent?\r\n\r\n"
              u"Note: This will delete all responses from the server too.");

    release(list->ViewAnswersRect);
    EXPECT_EQ(windows.viewers.size(), 1u);
}

TEST_F(MainWindowTest, WindowRestoredAsLargeAsTheScreenShowsItsStatusBar)
{
    // Last closed filling the screen, or on a larger one: the title bar the window system adds
    // must not push the status bar below the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const std::string placement = std::string(kTavloSettingsKey) + "\\MainWindow";
    // Two stored sizes: exactly the available area, and 300 by 200 larger; in both the window is
    // placed at the area's top-left corner.
    for (const QSize stored : {area.size(), area.size() + QSize(300, 200)}) {
        store.WriteInteger(placement, "Top", area.top());
        store.WriteInteger(placement, "Left", area.left());
        store.WriteInteger(placement, "Width", stored.width());
        store.WriteInteger(placement, "Height", stored.height());
        auto w = Make();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        const QStatusBar *bar = w->statusBar();
        const auto barOnScreen = [&] {
            return bar->isVisible() && area.contains(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()));
        };
        // WaitFor polls until the status bar is visible and lies wholly inside the available area.
        EXPECT_TRUE(WaitFor(barOnScreen)) << "window stored " << stored.width() << "x" << stored.height();
    }
}

// The start shows the lists until the first scan has looked: "no Q&A's yet" only when it found
// none, never for a moment before the lists fill.
TEST_F(MainWindowTest, StartSaysThereAreNoQuestionnairesOnlyWhenTheScanFoundNone)
{
    for (const int drafts : {0, 1, 3}) {
        SCOPED_TRACE(drafts);
        std::filesystem::remove_all(Surveys());
        for (int i = 0; i < drafts; ++i)
            WriteSurvey("d" + std::to_string(i) + ".zqx", -1, "Draft " + std::to_string(i));
        auto w = Make();
        // Records the page shown at creation and each page the stack switches to, so a brief
        // NoSurveys before the lists fill would be caught.
        QStringList pages{w->nbMain->currentWidget()->objectName()};
        QObject::connect(w->nbMain, &QStackedWidget::currentChanged, w.get(),
                         [&pages, &w] { pages << w->nbMain->currentWidget()->objectName(); });
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        // Waits until the account list has been asked for once and tmrMain has stopped before
        // reading the lists.
        QTRY_COMPARE(script.listCalls, 1);
        QTRY_VERIFY(!w->tmrMain->isActive());
        EXPECT_EQ(w->lbDrafts->count(), drafts);
        const QString expected = drafts == 0 ? "NoSurveys" : "SurveyList";
        EXPECT_EQ(pages.back(), expected);
        EXPECT_EQ(pages.count("NoSurveys"), drafts == 0 ? 1 : 0) << pages.join(", ").toStdString();
        // The script is shared between passes, so its call count is reset for the next one.
        script.listCalls = 0;
    }
}

// With the service out of reach the check is over when the box says so: the strip says Ready,
// with no moving bar and no Stop behind the box.
TEST_F(MainWindowTest, StripSaysReadyBehindTheNoNetworkBox)
{
    WriteSurvey("d.zqx", -1, "Draft");
    script.mode = ServiceScript::Transport;
    auto w = Make();
    struct Strip {
        QString message, state;
        bool bar = true, stop = true;
    } seen;
    // whenShown runs while the message box is up, capturing the status bar message, the state text
    // and whether the progress bar and Stop are visible at that moment.
    prompter.whenShown = [&](const FakePrompter::Call &) {
        seen = {w->statusBar()->currentMessage(), w->sbMainText->text(), w->pbMain->isVisible(),
                w->btnStopTransfer->isVisible()};
    };
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTRY_COMPARE(prompter.calls.size(), size_t(1));
    EXPECT_EQ(prompter.calls[0].text, u"A network connection is required to use all of tavlo's features.");
    EXPECT_EQ(seen.message, "") << "the check is over";
    // The state text is " Ready" with a leading blank.
    EXPECT_EQ(seen.state, " Ready");
    EXPECT_FALSE(seen.bar);
    EXPECT_FALSE(seen.stop);
    prompter.whenShown = nullptr;
}

TEST_F(MainWindowTest, FirstActivationChecksForUpdateOnce)
{
    update.Available = true;
    update.AvailableVersion = "2.0";
    update.DownloadUrl = "https://example.com/get";
    prompter.answer = idYes;
    auto w = Make();
    // The second FormActivate does not check again. The single question offers the download; Yes
    // opens the download URL and calls terminate, and tmrMain is left running.
    w->FormActivate();
    w->FormActivate();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"New Version Available");
    EXPECT_EQ(prompter.calls[0].text,
              u"A newer version of TAVLO is available. You have 1.0.0\r\nVersion 2.0 is now available. "
              u"Would you like to close down\r\nTAVLO and download the new version now?");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/get"}));
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(w->tmrMain->isActive());

    update.Available = false;
    prompter.calls.clear();
    // A window with no update available asks nothing on activation.
    auto quiet = Make();
    quiet->FormActivate();
    EXPECT_TRUE(prompter.calls.empty());
}

// One RSS item; its description "first" is shown as "first..." on the Tips and Tricks page, as
// checked below.
const char *const kFeed = R"(<rss><channel>
<item><title>One</title><link>http://f.example/1</link><description>first</description></item>
</channel></rss>)";

// The texts of the Tips and Tricks page, top to bottom.
QStringList ShownTips(TfrmMain &w)
{
    // Reads the label texts of the scroll area's page in the order findChildren returns them; the
    // list is empty when the scroll area has no page.
    QStringList texts;
    if (QWidget *page = w.sbTipsAndTricks->widget())
        for (QLabel *label : page->findChildren<QLabel *>())
            texts << label->text();
    return texts;
}

TEST_F(MainWindowTest, StatusRefreshChoosesTheLeftPane)
{
    WriteSurvey("s.zqx", 4, "Sent");
    // tmrMainTimer picks the left pane: Tips and Tricks only when the feed loads and the user has
    // not chosen Getting Started, which also clears DisplayGettingStarted; otherwise Getting
    // Started, and the flag stays true.
    struct Case {
        bool override;
        std::string feed;
        const char *caption;
        bool displayAfter;
    };
    for (const Case &c : {Case{false, kFeed, "Tips and Tricks", false},
                          Case{true, kFeed, "Getting Started", true},
                          Case{false, "", "Getting Started", true}}) {
        store.WriteBool(kTavloDataKey, "Override Getting Started", c.override);
        store.WriteBool(kTavloDataKey, "Display Getting Started", true);
        feed = c.feed;
        auto w = Make();
        w->tmrMainTimer();
        EXPECT_EQ(w->lblTopLeft->text().toStdString(), c.caption);
        EXPECT_EQ(w->Settings.DisplayGettingStarted, c.displayAfter);
        EXPECT_EQ(w->aViewTipsAndTricks->isChecked(), !c.displayAfter);
        if (!c.displayAfter) {
            EXPECT_TRUE(ShownTips(*w).contains("first..."));
        }
    }
}

TEST_F(MainWindowTest, ViewMenuChoosesThePane)
{
    feed = kFeed;
    auto w = Make();
    // Choosing a page by hand records it: Tips and Tricks, page 1, clears OverrideGettingStarted,
    // and Getting Started, page 0, sets it.
    w->aViewTipsAndTricksExecute();
    EXPECT_EQ(w->nbLeftBar->currentIndex(), 1);
    EXPECT_FALSE(w->Settings.OverrideGettingStarted);
    w->aViewGettingStartedExecute();
    EXPECT_EQ(w->nbLeftBar->currentIndex(), 0);
    EXPECT_TRUE(w->Settings.OverrideGettingStarted);
}

TEST_F(MainWindowTest, CloseHidesWhileAutomationObjectsLive)
{
    auto w = Make();
    w->show();
    // While liveAutomationObjects reports one, close is refused and the window only hides;
    // ComServerLastRelease with none left then terminates.
    automationObjects = 1;
    EXPECT_FALSE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(terminated, 0);
    automationObjects = 0;
    w->ComServerLastRelease();
    EXPECT_EQ(terminated, 1);
}

// Ending the program must not throw away an editor's unsaved work: each open editor is asked to
// close first, and one that stays open keeps the program running.
TEST_F(MainWindowTest, EndingTheProgramClosesOpenEditorsFirst)
{
    WriteSurvey("a.zqx", -1, "A");
    auto w = Make();
    w->RefreshLocalLists();
    w->lbDrafts->setCurrentRow(0);
    w->aEditSurveyExecute();
    ASSERT_EQ(windows.editors.size(), 1u);
    FakeEditor &editor = *windows.editors[0];

    w->show();
    // Each step asks the editor once more: a refusing editor stops close, the last automation
    // release on a hidden window is refused again, and once the editor agrees close succeeds and
    // terminates.
    editor.closes = false;
    EXPECT_FALSE(w->close());
    EXPECT_EQ(editor.closeRequests, 1);
    EXPECT_EQ(terminated, 0);

    w->hide();
    w->ComServerLastRelease();
    EXPECT_EQ(editor.closeRequests, 2);
    EXPECT_EQ(terminated, 0);

    editor.closes = true;
    w->show();
    EXPECT_TRUE(w->close());
    EXPECT_EQ(editor.closeRequests, 3);
    EXPECT_EQ(terminated, 1);
}

TEST_F(MainWindowTest, SortCommandsReorderAndCheck)
{
    WriteSurvey("a.zqx", -1, "Alpha");
    WriteSurvey("b.zqx", -1, "Beta");
    auto w = Make();
    w->RefreshLocalLists();
    // Sorting by title starts descending, so Beta comes first; switching to ascending puts Alpha
    // first.
    w->aSortDraftsTitleExecute();
    EXPECT_TRUE(w->aSortDraftsTitle->isChecked());
    EXPECT_FALSE(w->aSortDraftsDateSaved->isChecked());
    EXPECT_EQ(w->lbDrafts->Entry(0)->Title, "Beta");  // not ascending
    w->aSortDraftsAscendingExecute();
    EXPECT_EQ(w->lbDrafts->Entry(0)->Title, "Alpha");
    EXPECT_TRUE(w->aSortDraftsAscending->isChecked());
}

// A sort orders what the lists hold: a questionnaire saved since, or one added to the folder,
// shows at the next refresh, not because the order changed.
TEST_F(MainWindowTest, SortReadsNoFile)
{
    WriteSurvey("a.zqx", -1, "Alpha");
    WriteSurvey("s.zqx", 4, "Sent");
    AddServerSurvey(9, "Remote");
    auto w = Make();
    w->aRefreshLiveViewExecute();
    // The files change after the refresh; each sort must reorder only what was loaded, so drafts
    // stay Alpha alone and Sent keeps its two entries.
    WriteSurvey("a.zqx", -1, "Zulu");
    WriteSurvey("b.zqx", -1, "Beta");
    WriteSurvey("s.zqx", 4, "Sent again");
    auto titles = [](TSurveyListBox *list) {
        std::vector<std::string> shown;
        for (int i = 0; i < list->count(); ++i)
            shown.push_back(list->Entry(i)->Title);
        return shown;
    };
    for (QAction *sort : {w->aSortDraftsTitle, w->aSortDraftsDateSaved, w->aSortDraftsAscending, w->aSortSentTitle,
                          w->aSortSentDateSent, w->aSortSentReplies, w->aSortSentAscending}) {
        sort->trigger();
        EXPECT_EQ(titles(w->lbDrafts), (std::vector<std::string>{"Alpha"})) << sort->objectName().toStdString();
        EXPECT_EQ(w->lbSent->count(), 2);
    }
    w->aSortSentTitle->trigger();
    // Ascending is a toggle, so it is triggered only when the current order is descending.
    if (!w->Settings.SentSortAscending)
        w->aSortSentAscending->trigger();
    EXPECT_EQ(titles(w->lbSent), (std::vector<std::string>{"Remote", "Sent"}));

    // Only the refresh picks up the rewritten and added files.
    w->aRefreshLiveViewExecute();
    w->aSortDraftsTitle->trigger();
    if (!w->Settings.DraftSortAscending)
        w->aSortDraftsAscending->trigger();
    EXPECT_EQ(titles(w->lbDrafts), (std::vector<std::string>{"Beta", "Zulu"}));
    EXPECT_EQ(titles(w->lbSent), (std::vector<std::string>{"Remote", "Sent again"}));
}

// A refill shows what changed (a retitled, a removed, an added questionnaire, a renamed
// published one) in the items' own texts as well as in what is painted, in the chosen order, and
// leaves nothing selected or current, as a list filled afresh does, where it was scrolled to.
TEST_F(MainWindowTest, ARefillShowsWhatChangedAndSelectsNothing)
{
    // Thirty drafts, D00 to D29, make the list long enough to scroll.
    for (int i = 0; i < 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "D%02d", i);
        WriteSurvey(std::string(name) + ".zqx", -1, name);
    }
    AddServerSurvey(7, "Remote");
    AddServerSurvey(8, "Other");
    auto w = Make();
    w->resize(900, 600);
    w->show();
    w->aRefreshLiveViewExecute();
    w->aSortDraftsTitle->trigger();
    if (!w->Settings.DraftSortAscending)
        w->aSortDraftsAscending->trigger();
    QApplication::processEvents();
    // Checks each row's item text equals its entry's title while collecting the titles.
    auto shown = [](TSurveyListBox *list) {
        std::vector<std::string> titles;
        for (int i = 0; i < list->count(); ++i) {
            EXPECT_EQ(list->item(i)->text().toStdString(), list->Entry(i)->Title) << "row " << i;
            titles.push_back(list->Entry(i)->Title);
        }
        return titles;
    };
    ASSERT_EQ(shown(w->lbDrafts).size(), 30u);
    EXPECT_EQ(shown(w->lbDrafts).front(), "D00");

    // A current row, a selection and a scroll position are set before the changes, to see that the
    // refill clears the first two and keeps the third.
    w->lbDrafts->setCurrentRow(5);
    w->lbSent->setCurrentRow(1);
    w->lbDrafts->verticalScrollBar()->setValue(4);
    ASSERT_NE(w->lbDrafts->SelectedEntry(), nullptr);
    // D03 is retitled and sorts last, D04 is removed and D30 added: the list reads D00, D01, D02,
    // D05 to D29, D30, Retitled, still 30 entries.
    WriteSurvey("D03.zqx", -1, "Retitled");
    std::filesystem::remove(Surveys() + "/D04.zqx");
    WriteSurvey("D30.zqx", -1, "D30");
    // The second server entry, id 8, is renamed, so the refilled Sent list must show the new
    // title.
    script.person.SubAccountList[0].SurveyInfoList[1].Title = "Renamed";
    w->aRefreshLiveViewExecute();
    QApplication::processEvents();

    std::vector<std::string> drafts = shown(w->lbDrafts);
    EXPECT_EQ(w->lbDrafts->verticalScrollBar()->value(), 4);
    ASSERT_EQ(drafts.size(), 30u);
    EXPECT_EQ(drafts[3], "D05");
    EXPECT_EQ(drafts[28], "D30");
    EXPECT_EQ(drafts[29], "Retitled");
    const std::vector<std::string> sent = shown(w->lbSent);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "Renamed"), sent.end());
    for (TSurveyListBox *list : {w->lbDrafts, w->lbSent}) {
        EXPECT_EQ(list->SelectedEntry(), nullptr);
        EXPECT_EQ(list->currentRow(), -1);
    }
    EXPECT_FALSE(w->aEditSurvey->isEnabled());
    EXPECT_FALSE(w->aDeleteSurvey->isEnabled());

    // Removing D10 to D30 leaves nine drafts; a local refresh alone shows the shorter list.
    for (int i = 10; i < 31; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "D%02d.zqx", i);
        std::filesystem::remove(Surveys() + "/" + name);
    }
    w->RefreshLocalLists();
    EXPECT_EQ(shown(w->lbDrafts), (std::vector<std::string>{"D00", "D01", "D02", "D05", "D06", "D07", "D08",
                                                             "D09", "Retitled"}));
}

}  // namespace

namespace {

// Presses and releases a key on the widget that has the keyboard focus (or on Target).
void PressKey(int key, QWidget *target = nullptr)
{
    // Events go straight to the widget, not through the window system; with no target and no focus
    // widget the ASSERT returns from this function and the caller carries on.
    QWidget *to = target ? target : QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(to, &release);
}

TEST_F(MainWindowTest, TabReachesBothListsAndEveryToolbarButton)
{
    WriteSurvey("d.zqx", -1, "Draft");
    WriteSurvey("s.zqx", 4, "Sent");
    feed = kFeed;
    auto w = Make();
    w->RefreshLocalLists();
    w->aViewTipsAndTricksExecute(); // a pane full of links comes first in the tab order
    w->show();
    w->activateWindow();
    QApplication::processEvents();
    QApplication::setActiveWindow(w.get());
    w->findChild<QToolButton *>("lmdRefresh")->setFocus();
    ASSERT_TRUE(w->findChild<QToolButton *>("lmdRefresh")->hasFocus());
    QStringList reached;
    // Twenty presses are recorded starting from Refresh; each listed name must be among the
    // widgets reached.
    for (int i = 0; i < 20; ++i) {
        reached << QApplication::focusWidget()->objectName();
        PressKey(Qt::Key_Tab);
    }
    // New is disabled here: this test's window factory has no getting-started wizard.
    for (const char *name : {"lmdRefresh", "lmdOptions", "lmdHelp", "lbDrafts", "lbSent"})
        EXPECT_TRUE(reached.contains(name)) << name << " not reached; reached: " << reached.join(",").toStdString();
}

TEST_F(MainWindowTest, EnterOpensAndDeleteAsksForTheCurrentQuestionnaire)
{
    WriteSurvey("d.zqx", -1, "Draft");
    WriteSurvey("s.zqx", 4, "Sent");
    auto w = Make();
    w->RefreshLocalLists();
    w->show();
    QApplication::setActiveWindow(w.get());

    w->lbDrafts->setFocus();
    w->lbDrafts->setCurrentRow(0);
    // Return in the drafts list opens an editor on the current draft; Enter in the Sent list opens
    // an answers window on the current entry.
    PressKey(Qt::Key_Return);
    ASSERT_EQ(windows.editors.size(), 1u);
    EXPECT_EQ(windows.editors[0]->file, Surveys() + "/d.zqx");

    w->lbSent->setFocus();
    w->lbSent->setCurrentRow(0);
    PressKey(Qt::Key_Enter);
    ASSERT_EQ(windows.viewers.size(), 1u);
    EXPECT_EQ(windows.viewers[0]->file, Surveys() + "/s.zqx");

    prompter.answer = idNo;
    w->EditorClosed(Surveys() + "/d.zqx");  // an open editor would keep the draft from deletion
    w->lbDrafts->setFocus();
    w->lbDrafts->setCurrentRow(0);
    PressKey(Qt::Key_Delete);
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"Confirm Delete");
    EXPECT_TRUE(std::filesystem::exists(Surveys() + "/d.zqx"));
}

// The commands of the menu shown now, without access-key marks.
QStringList PopupEntries()
{
    // Ampersands are removed so entries compare with plain names; with no menu shown the list is
    // empty.
    QStringList entries;
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                entries << a->text().remove('&');
    return entries;
}

// Runs the entry of the menu shown now, as Return on it would, and closes the menu.
void ChoosePopupEntry(const QString &entry)
{
    // The menu is closed before the action runs, so the command runs with no popup open; a missing
    // entry adds a failure without stopping the test.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction *a : menu->actions()) {
        if (a->text().remove('&') == entry) {
            menu->close();
            a->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no entry " << entry.toStdString();
}

void CloseMenus()
{
    // Closes the active popup until none is left, so a submenu left open does not survive into the
    // next step.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

// Every command an entry's links offer is in its context menu, which the right button, the Menu
// key (a keyboard context-menu event from the window system) and Shift+F10 open.
TEST_F(MainWindowTest, EveryLinkOfAnEntryIsInItsContextMenu)
{
    // The sent questionnaire is written with 3 replies and a web address, so its menu includes
    // Open Address.
    WriteSurvey("d.zqx", -1, "Draft");
    std::filesystem::create_directories(Surveys());
    ::WriteSurvey(Surveys() + "/s.zqx", 4, "Sent", 3, "http://example.com/s4.htm");
    auto w = Make();
    w->Settings.MailTransport = mtSmtp;
    w->lbSent->SetMailTransport(mtSmtp);
    w->resize(900, 600);
    w->RefreshLocalLists();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));

    // Drafts offer Edit, Delete and Sort; sent entries under SMTP offer View Answers, Resend, Open
    // Address, Delete and Sort, in that order.
    const QStringList draftCommands = {"Edit", "Delete", "Sort"};
    const QStringList sentCommands = {"View Answers", "Resend", "Open Address", "Delete", "Sort"};
    struct Opening {
        const char *how;
        std::function<void(TSurveyListBox &)> open;
    };
    // Three ways of opening the menu: Shift+F10, a keyboard context-menu event at (5, 5), and a
    // mouse event at the centre of the first item sent to the viewport.
    const Opening openings[] = {
        {"Shift+F10", [](TSurveyListBox &list) { QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier); }},
        {"Menu key",
         [](TSurveyListBox &list) {
             QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), list.mapToGlobal(QPoint(5, 5)));
             QApplication::sendEvent(&list, &event);
         }},
        {"right button",
         [](TSurveyListBox &list) {
             const QPoint at = list.visualItemRect(list.item(0)).center();
             QContextMenuEvent event(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
             QApplication::sendEvent(list.viewport(), &event);
         }},
    };
    for (const Opening &o : openings) {
        SCOPED_TRACE(o.how);
        for (TSurveyListBox *list : {w->lbDrafts, w->lbSent}) {
            list->setFocus();
            list->setCurrentRow(0);
            o.open(*list);
            EXPECT_EQ(PopupEntries(), list == w->lbDrafts ? draftCommands : sentCommands);
            // A screen reader names the menu and its Sort submenu as it reads them.
            if (QWidget *popup = QApplication::activePopupWidget()) {
                EXPECT_EQ(UnnamedControls(popup), QStringList());
            }
            CloseMenus();
        }
    }

    w->lbSent->setFocus();
    w->lbSent->setCurrentRow(0);
    QTest::keyClick(w->lbSent, Qt::Key_F10, Qt::ShiftModifier);
    // Choosing each entry runs its command: the address is opened, an editor is created, an
    // answers window is created.
    ChoosePopupEntry("Open Address");
    EXPECT_EQ(opened, std::vector<std::string>{"http://example.com/s4.htm"});
    QTest::keyClick(w->lbSent, Qt::Key_F10, Qt::ShiftModifier);
    ChoosePopupEntry("Resend");
    EXPECT_EQ(windows.editors.size(), 1u);
    QTest::keyClick(w->lbSent, Qt::Key_F10, Qt::ShiftModifier);
    ChoosePopupEntry("View Answers");
    EXPECT_EQ(windows.viewers.size(), 1u);

    // Without a way to send, Resend is neither drawn nor offered.
    w->lbSent->SetMailTransport(mtManual);
    QTest::keyClick(w->lbSent, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(PopupEntries(), QStringList({"View Answers", "Open Address", "Delete", "Sort"}));
    CloseMenus();
}

// A screen reader hears what each entry shows, not only its title; the lists, their Sort buttons,
// the left pane's pages, the menu bar and the status bar have names that say which is which.
TEST_F(MainWindowTest, ListsAndTheirEntriesSayWhatTheyShow)
{
    WriteSurvey("d.zqx", -1, "Draft");
    std::filesystem::create_directories(Surveys());
    ::WriteSurvey(Surveys() + "/s.zqx", 4, "Sent", 3, "http://example.com/s4.htm");
    feed = kFeed;
    auto w = Make();
    w->resize(900, 600);
    w->RefreshLocalLists();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    for (auto page : {&TfrmMain::aViewGettingStartedExecute, &TfrmMain::aViewTipsAndTricksExecute}) {
        (w.get()->*page)();
        EXPECT_EQ(UnnamedControls(w.get()), QStringList()) << w->nbLeftBar->currentWidget()->objectName().toStdString();
    }
    // Names are read through QAccessible, as a screen reader gets them.
    const auto name = [](QObject *o) { return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name); };
    EXPECT_EQ(name(w->lbDrafts), "Drafts");
    EXPECT_EQ(name(w->lbSent), "Sent");
    EXPECT_EQ(name(w->btnSortDrafts), "Sort Drafts");
    EXPECT_EQ(name(w->btnSortSent), "Sort Sent");
    EXPECT_FALSE(name(w->menuBar()).isEmpty());
    EXPECT_FALSE(name(w->statusBar()).isEmpty());

    // The first entry's text is cell (0, 0) of the list's accessible table; it is empty when any
    // step yields null.
    const auto entry = [](TSurveyListBox *list) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(list);
        QAccessibleTableInterface *table = a ? a->tableInterface() : nullptr;
        QAccessibleInterface *cell = table ? table->cellAt(0, 0) : nullptr;
        return cell ? cell->text(QAccessible::Name) : QString();
    };
    EXPECT_TRUE(entry(w->lbDrafts).startsWith("Draft, Last saved: ")) << entry(w->lbDrafts).toStdString();
    const QString sent = entry(w->lbSent);
    EXPECT_TRUE(sent.startsWith("Sent, Date Sent: ")) << sent.toStdString();
    EXPECT_TRUE(sent.endsWith(", Replies: 3")) << sent.toStdString();
    // SpokenText(0) gives the same text, which the tab-order test uses for its expected stops.
    EXPECT_EQ(w->lbSent->SpokenText(0), sent);
}

TEST_F(MainWindowTest, ToolbarButtonsAnswerEnter)
{
    auto w = Make();
    w->show();
    const int before = script.listCalls;
    // Return sent to the Refresh tool button asks the service for the list once more.
    PressKey(Qt::Key_Return, w->findChild<QToolButton *>("lmdRefresh"));
    EXPECT_EQ(script.listCalls, before + 1);
}

// Round the window by Tab and back by Shift+Tab, a screen reader is told at every stop what
// the focus is on: each tip is a link of its own, and a list that takes the focus with no entry
// current tells its first entry, which Return and the Menu key then act on.
TEST_F(MainWindowTest, EveryTabStopTellsAScreenReaderWhatItIs)
{
    WriteSurvey("d.zqx", -1, "Draft");
    WriteSurvey("s.zqx", 4, "Sent");
    feed = R"(<rss><channel>
<item><title>One</title><link>http://f.example/1</link><description>first</description></item>
<item><title>Two</title><link>http://f.example/2</link><description>second</description></item>
<item><title>Three</title><link>ftp://f.example/3</link><description>third</description></item>
</channel></rss>)";
    auto w = Make();
    w->resize(900, 600);
    w->RefreshLocalLists();  // a refill leaves no entry current
    w->aViewTipsAndTricksExecute();
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // ScreenReader collects what is announced as the focus moves; the round is compared with what
    // its TabStops returns.
    ScreenReader reader;
    w->findChild<QToolButton *>("lmdRefresh")->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "lmdRefresh") << QAccessible::isActive();

    // New is disabled here: this test's window factory has no getting-started wizard. The third
    // tip has no web address, so it is no link and no stop.
    const QStringList round = {
        "Options (button)", "Help (button)", "View all the tips... (link)", "One (link)", "Two (link)",
        "Sort Drafts (button)", w->lbDrafts->SpokenText(0) + " (list item)", "Sort Sent (button)",
        w->lbSent->SpokenText(0) + " (list item)", "Refresh (button)"};
    EXPECT_EQ(reader.TabStops(round.size()), round);
    // Tabbing into a list with no current entry makes its first entry current.
    EXPECT_EQ(w->lbDrafts->currentRow(), 0);
    EXPECT_EQ(w->lbSent->currentRow(), 0);

    // The backward round is the forward one reversed: it starts at the Sent entry, just before
    // Refresh, and ends at Refresh again.
    QStringList back = round;
    std::reverse(back.begin(), back.end());
    back.removeFirst();
    back << "Refresh (button)";
    EXPECT_EQ(reader.TabStops(back.size(), true), back);

    // A refill after the user moved in the list leaves no entry current again; the entry heard
    // when the list takes the focus is the one Return opens.
    w->lbDrafts->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->lbDrafts, Qt::Key_Down);
    w->RefreshLocalLists();
    ASSERT_EQ(w->lbDrafts->currentRow(), -1);
    // Focus is put on Sort Drafts so the next Tab lands on the drafts list.
    w->btnSortDrafts->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(reader.TabStops(1), QStringList{w->lbDrafts->SpokenText(0) + " (list item)"});
    PressKey(Qt::Key_Return);
    ASSERT_EQ(windows.editors.size(), 1u);
    EXPECT_EQ(windows.editors[0]->file, Surveys() + "/d.zqx");
    // Return on a tip's link opens it.
    for (int i = 0; i < round.size() && reader.LastHeard() != "One (link)"; ++i)
        reader.TabStops(1);
    // The loop tabs on until One (link) is heard, for at most one round.
    ASSERT_EQ(reader.LastHeard(), "One (link)");
    PressKey(Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<std::string>{"http://f.example/1"});
}

TEST_F(MainWindowTest, TheCurrentItemIsFramedWhileItsListHasTheKeyboard)
{
    WriteSurvey("d.zqx", -1, "Draft");
    auto w = Make();
    w->RefreshLocalLists();
    w->show();
    QApplication::setActiveWindow(w.get());
    w->lbSent->setFocus();
    w->lbDrafts->setCurrentRow(0);
    // The viewport is grabbed with the same current row before and after the list takes the
    // keyboard; the two pictures must differ.
    const QImage withoutFocus = w->lbDrafts->viewport()->grab().toImage();
    w->lbDrafts->setFocus();
    ASSERT_TRUE(w->lbDrafts->hasFocus());
    const QImage withFocus = w->lbDrafts->viewport()->grab().toImage();
    EXPECT_NE(withFocus, withoutFocus);
}

// Where ink starts in a line of `text` drawn at x = 0 without any clipping: below 0 for a first
// letter that reaches left of where the text begins ("j").
int InkStart(const QFont &font, const QString &text)
{
    // The text is drawn at x = 40 on a white 400 by 60 image; scanning columns left to right, the
    // first pixel darker than grey 200 gives the ink start relative to 40, and 1000 means no ink
    // at all.
    QImage image(400, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPoint(40, 40), text);
    p.end();
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 200)
                return x - 40;
    return 1000;
}

TEST_F(MainWindowTest, LongTitleKeepsItsFirstLetterWhole)
{
    // A title wider than the list, beginning with a letter that reaches left of its start.
    WriteSurvey("d.zqx", -1, "jumble sale " + std::string(150, 'm'));
    auto w = Make();
    w->RefreshLocalLists();
    w->resize(700, 500);
    w->show();
    const QImage shot = w->lbDrafts->viewport()->grab().toImage();
    const QRect item = w->lbDrafts->visualItemRect(w->lbDrafts->item(0));

    // The title's line and the date line below it, told apart by the blank rows between them;
    // only columns right of the icon and left of the links count.
    const int left = item.left() + 40;
    const int right = item.left() + item.width() / 2;
    std::vector<int> lineStart;  // leftmost ink of each line, top to bottom
    bool inLine = false;
    // A row with ink continues a line and pulls its start to the leftmost ink; a row without ink
    // ends the line.
    for (int y = item.top(); y <= item.bottom() && y < shot.height(); ++y) {
        int first = -1;
        for (int x = left; x < right && first < 0; ++x)
            if (qGray(shot.pixel(x, y)) < 200)
                first = x;
        if (first < 0) {
            inLine = false;
            continue;
        }
        if (!inLine)
            lineStart.push_back(first);
        else
            lineStart.back() = std::min(lineStart.back(), first);
        inLine = true;
    }
    ASSERT_GE(lineStart.size(), 2u) << "title and date line";

    // Both lines begin at the same place, so their ink starts differ as the letters' do.
    QFont title = w->lbDrafts->font();
    title.setPointSize(9);
    title.setBold(true);
    QFont plain = w->lbDrafts->font();
    plain.setPointSize(9);
    ASSERT_LT(InkStart(title, "j"), InkStart(plain, "L"));
    // If the list clipped the left part of the j, the title line would start further right than
    // the difference in ink starts allows.
    EXPECT_EQ(lineStart[0] - lineStart[1], InkStart(title, "j") - InkStart(plain, "L"));
}

TEST_F(MainWindowTest, EveryTextFitsAtBothFontSizes)
{
    WriteSurvey("d.zqx", -1, "Draft");
    WriteSurvey("s.zqx", 4, "Sent");
    feed = kFeed;
    // At 1.0 and 1.5 times the application font, no text on either left-pane page may be clipped.
    for (double scale : {1.0, 1.5}) {
        ScaledAppFont font(scale);
        auto w = Make();
        w->RefreshLocalLists();
        w->show();
        QApplication::processEvents();
        for (auto page : {&TfrmMain::aViewTipsAndTricksExecute, &TfrmMain::aViewGettingStartedExecute}) {
            (w.get()->*page)();
            QApplication::processEvents();
            EXPECT_EQ(ClippedTexts(w.get()), QStringList()) << "scale " << scale;
        }
    }
}

TEST_F(MainWindowTest, EveryMenuCommandHasAnAccessKey)
{
    auto w = Make();
    // MenuEntriesWithoutAccessKeys must find no menu-bar entry lacking an access key.
    EXPECT_EQ(MenuEntriesWithoutAccessKeys(w->menuBar()), QStringList());
}

}  // namespace
