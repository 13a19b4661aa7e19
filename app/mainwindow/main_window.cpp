/*
 * Implements the program's main window, which lists the user's draft and sent questionnaires, runs
 * the commands on them and holds the program's settings for its lifetime. The constructor fills
 * each missing dependency with a default, builds the widgets and then calls FormCreate, which
 * loads the settings, makes the dialogs and may run first-run registration. The first activation
 * starts a short one-shot timer whose handler merges the local files with the service's list,
 * fills both lists and picks the left pane. StoreSettings writes settings through at once.
 * m_ending and m_endingUnattended decide how save failures are reported while the window closes,
 * and OpenEditors is walked through copies because editors leave it as they close.
 */
#include "app/mainwindow/main_window.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/dialogs/dialog_helpers.h"
#include "engine/mailclient/outlook_addin.h"
#include "engine/service/data_module.h"
#include "engine/service/tips_feed.h"
#include "app/mainwindow/program_dialogs.h"
#include "app/mainwindow/questionnaire_lists.h"
#include "engine/service/tavlo_service.h"
#include "foundation/date_stamps.h"
#include "foundation/sys_utils.h"
#include "platform/qt/form_position.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/shell.h"
#include "foundation/utf8.h"
#include "platform/mail_session.h"
#include "platform/settings.h"
#include "questionnaire/survey.h"

namespace {

// "scheme://host[:port]" of a base address.
std::string ServerOf(const std::string &baseUrl)
{
    const QUrl url(QStringFromUtf8(baseUrl));
    return Utf8FromQString(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                        QUrl::RemoveUserInfo)
                               .toString(QUrl::StripTrailingSlash));
}

bool DefaultFetchTips(const std::string &url, std::string &body)
{
    HttpRequest request;
    request.url = url;
    // A silent server is given up on after 10 s without a connection, 15 s without data, or 60 s
    // in all; any such failure only means that no tips are shown.
    request.connection.connectTimeoutMs = 10000;
    request.connection.stallTimeoutMs = 15000;
    request.connection.totalTimeoutMs = 60000;
    request.maxBodyBytes = 1u << 20;  // a feed of a few tips; anything longer is not one
    const HttpResponse reply = PerformHttp(request);
    // On failure, body is left as the caller passed it.
    if (!reply.Ok())
        return false;
    body = reply.body;
    return true;
}

}  // namespace

std::string TipsFeedUrl(const std::string &serviceBaseUrl)
{
    // The feed lives at the server's root, whatever path the service address has.
    return ServerOf(serviceBaseUrl) + "/rss.php?forum=16";
}

std::string AllTipsUrl(const std::string &serviceBaseUrl)
{
    return ServerOf(serviceBaseUrl) + "/index.php?showforum=16";
}

// ---- creation and destruction ----------------------------------------------------------------

TfrmMain::TfrmMain(TMainWindowDeps deps, QWidget *parent) : QMainWindow(parent), m_deps(std::move(deps))
{
    // Settings are the one dependency without a default; every other empty one is filled below.
    if (!m_deps.settings)
        throw Exception("The main window needs a settings store.");
    if (!m_deps.createService)
        m_deps.createService = [](const TavloSvcSettings &s) { return CreateTavloSvcProxy("", "", s); };
    if (!m_deps.checkForUpdate)
        m_deps.checkForUpdate = &CheckForTavloUpdate;
    if (!m_deps.fetchTips)
        m_deps.fetchTips = &DefaultFetchTips;
    if (!m_deps.openWithShell)
        m_deps.openWithShell = &OpenWithShell;
    if (!m_deps.showHelp)
        m_deps.showHelp = &ShowHelp;
    if (!m_deps.terminate)
        m_deps.terminate = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    if (!m_deps.liveAutomationObjects)
        m_deps.liveAutomationObjects = [] { return 0; };
    if (m_deps.programFolder.empty())
        m_deps.programFolder = GetModuleDirectory();
    if (m_deps.appDataFolder.empty())
        m_deps.appDataFolder = GetSpecialFolderPath(CSIDL_APPDATA);
    if (!m_deps.mailSessionCanSend)
        m_deps.mailSessionCanSend = [] { return MailSubmissionAvailable(); };

    setObjectName("frmMain");
    setWindowTitle("tavlo");
    resize(800, 600);
    // The status bar must exist before the progress display below is built on pbMain and
    // imgSecure. FormCreate comes last because it uses the lists and actions made here.
    SetupActions();
    SetupMenus();
    SetupCentral();
    SetupStatusBar();
    tmrMain = new QTimer(this);
    tmrMain->setObjectName("tmrMain");
    // The timer is one-shot at 500 ms and FormActivate starts it only once, so the first server
    // check runs after the window is on screen.
    tmrMain->setInterval(500);
    tmrMain->setSingleShot(true);
    connect(tmrMain, &QTimer::timeout, this, [this] { tmrMainTimer(); });
    m_progress = std::make_unique<ProgressBarDisplay>(*pbMain, *imgSecure);
    m_webProgress = std::make_unique<WebServiceProgress>(m_progress.get());

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
}

void TfrmMain::FormCreate()
{
    SurveysFolder = SurveysFolderFor(m_deps.appDataFolder);
    std::string failed;
    // On failure the program is asked to end, but FormCreate carries on; m_terminateRequested then
    // skips registration and the mail mode choice.
    if (!EnsureSurveysFolder(m_deps.appDataFolder, failed)) {
        ShowError("Could not create " + failed + ". Application halting.");
        RequestTerminate();
    }
    Settings = LoadMainSettings(*m_deps.settings, m_deps.mailSessionCanSend());
    TemplatesFolder = TemplatesFolderFor(m_deps.programFolder);
    LoadFormPosition(*this, kMainWindowPlacement, kTavloSettingsKey, *m_deps.settings);

    // Injected dialogs are used as given; only when none are injected does the window make them
    // and own them in m_ownDialogs.
    if (!m_deps.dialogs) {
        m_ownDialogs = CreateProgramDialogs(*this, *m_deps.settings, m_deps.dataModule);
        m_deps.dialogs = m_ownDialogs.get();
    }
    if (!m_deps.isAddInRegistered)
        m_deps.isAddInRegistered = [this] { return IsOutlookAddInRegistered(*m_deps.settings); };
    if (!m_deps.registerAddIn)
        m_deps.registerAddIn = &RegisterOutlookAddIn;

    m_questionClipboard = TZqSurvey4::CreateNew();
    FirstActivation = true;
    lbSent->SetMailTransport(Settings.MailTransport);

    // Nobody can sign up for a program that is already ending.
    if (Settings.Account.Email.empty() && !m_terminateRequested)
        RunFirstRun();
    // The program gives the data module its key only once the windows exist.
    if (m_deps.dataModule)
        m_deps.dataModule->SetSettings(MakeDataModuleSettings(Settings, *m_deps.settings, std::string()));
    if (!m_terminateRequested)
        ChooseMapiMode();
    UpdateActions();
}

void TfrmMain::RunFirstRun()
{
    TMainSettings account = Settings;
    // Declining registration, or having no dialogs, closes the window; FormClose may only hide it
    // while automation objects are alive.
    if (!m_deps.dialogs || !m_deps.dialogs->RunRegister(account)) {
        ShowError("You must have an TAVLo account in order to continue.");
        FormClose();
        return;
    }
    Settings.Account = account.Account;
    // A new account must survive whatever happens next; the service knows it already.
    StoreSettings();
    RunShowingError(&TfrmMain::aRefreshLiveViewExecute, this);

    TNotifyChoice choice;
    choice.SmtpAccount = Settings.Smtp;
    bool registered = false;
    try {
        // A failure to read the add-in's state counts as the add-in not being registered.
        registered = m_deps.isAddInRegistered();
    } catch (const std::exception &) {
    }
    // Cancelling the mail setup keeps the account already stored and leaves the mail settings as
    // they were.
    if (!m_deps.dialogs->RunNotifySetup(registered, choice))
        return;
    ApplyNotifyChoice(choice, Settings);
    StoreSettings();
    lbSent->SetMailTransport(Settings.MailTransport);
    if (choice.Choice == TNotifyChoice::Outlook) {
        try {
            m_deps.registerAddIn(choice.AddToOutlook);
        } catch (...) {
            // The toolbar is a convenience; the user can add it later from the Options.
        }
    }
}

void TfrmMain::FormDestroy()
{
    // Set first so that any save failure below is reported at most once.
    m_ending = true;
    try {
        SaveMainSettings(Settings, *m_deps.settings);
        SaveFormPosition(*this, kMainWindowPlacement, kTavloSettingsKey, *m_deps.settings);
        m_deps.settings->Flush();
    } catch (const std::exception &e) {
        // The window is going away; all that is left is to tell the user.
        try {
            // The report may itself fail while the window goes away; that failure is swallowed so
            // that the destructor throws nothing.
            ReportSaveFailure(e.what());
        } catch (...) {
        }
    }
    // The lists hold pointers into the model; empty them before the model goes.
    lbDrafts->clear();
    lbSent->clear();
}

void TfrmMain::StoreSettings()
{
    // Written at once rather than at the end, so that a crash or a killed process keeps what
    // the user set; the store replaces its file whole, never leaving half of it behind.
    try {
        SaveMainSettings(Settings, *m_deps.settings);
        m_deps.settings->Flush();
    } catch (const std::exception &e) {
        ReportSaveFailure(e.what());
    }
}

void TfrmMain::StorePlacement()
{
    try {
        SaveFormPosition(*this, kMainWindowPlacement, kTavloSettingsKey, *m_deps.settings);
        m_deps.settings->Flush();
    } catch (const std::exception &e) {
        ReportSaveFailure(e.what());
    }
}

void TfrmMain::ReportSaveFailure(const std::string &message)
{
    // While the window is ending, only the first failure is reported, and after EndSession it goes
    // to the log rather than to a message box. Outside ending, every failure shows a box.
    if (m_ending) {
        if (m_saveFailureReported)
            return;
        m_saveFailureReported = true;
        if (m_endingUnattended) {
            qWarning("tavlo: %s", message.c_str());
            return;
        }
    }
    ShowError(message);
}

void TfrmMain::RequestTerminate()
{
    m_terminateRequested = true;
    m_deps.terminate();
}

bool TfrmMain::FormClose()
{
    // While automation objects are alive, the window only hides and the program keeps running.
    // Returning false makes closeEvent ignore the close.
    if (m_deps.liveAutomationObjects() > 0) {
        hide();
        return false;
    }
    // An editor that refuses to close cancels the whole close and leaves the remaining editors
    // open.
    if (!CloseOpenEditors())
        return false;
    m_ending = true;
    // Only the placement is written here; FormDestroy saves the settings.
    StorePlacement();
    RequestTerminate();
    return true;
}

bool TfrmMain::EndSession()
{
    // Editors keep their changes instead of asking the user. Unlike FormClose, this does not ask
    // the program to quit; it stores settings and placement and marks the ending as unattended.
    if (!CloseOpenEditors(true))
        return false;
    m_ending = true;
    m_endingUnattended = true;
    StoreSettings();
    StorePlacement();
    return true;
}

bool TfrmMain::CloseOpenEditors(bool keepChanges)
{
    // A closing editor removes itself from the list, so walk a copy.
    const std::vector<ISurveyEditorWindow *> editors = OpenEditors;
    for (ISurveyEditorWindow *editor : editors) {
        if (!(keepChanges ? editor->CloseKeepingChanges() : editor->CloseWindow()))
            return false;
    }
    return true;
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (!FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // The program ends once the window's work returns; a transfer must not keep it waiting on
    // a server, hidden, for as long as that server likes.
    btnStopTransferClick();
}

void TfrmMain::ComServerLastRelease()
{
    // Runs when the last automation client lets go. A visible window stays open; a hidden one ends
    // the program only if every editor agrees to close.
    if (!isVisible() && CloseOpenEditors())
        RequestTerminate();
}

TavloSvcSettings TfrmMain::ServiceSettings()
{
    TavloSvcSettings s = MakeServiceSettings(Settings, *m_deps.settings);
    // Pump lets queued events run during a service call, which is how the Stop button can be
    // pressed while a call waits.
    s.Pump = [] { QCoreApplication::processEvents(); };
    s.Progress = m_webProgress.get();
    return s;
}

// ---- lists ----------------------------------------------------------------------------------------

void TfrmMain::SetBusy(bool busy, const QString &status)
{
    btnStopTransfer->setVisible(busy);
    pbMain->setVisible(busy);
    sbMainText->setText(status);
}

void TfrmMain::ScanLocal(bool all)
{
    std::vector<std::string> errors;
    Surveys.ScanLocalSurveys(SurveysFolder, all, errors);
    if (!errors.empty()) {
        std::string text = "These questionnaire files could not be read:";
        for (const std::string &e : errors)
            text += "\r\n\r\n" + e;
        ShowError(text);
    }
}

void TfrmMain::RefreshServerList()
{
    // A failure is told once the strip says the check is over: behind the box the user would
    // otherwise see the check still running, with a Stop for it.
    std::string failure;
    bool onlyInformation = false; // the network, rather than the service, failed
    {
        BusyCursor cursor;
        SetBusy(true, " Retrieving survey list from server...");
        // Restore runs on leaving the block, including when an exception not caught below escapes,
        // so the Stop button and the progress bar never stay shown.
        struct Restore {
            TfrmMain *w;
            ~Restore()
            {
                w->SetBusy(false, " Ready");
                w->statusBar()->clearMessage();
            }
        } restore{this};
        try {
            std::unique_ptr<TavloSvcSoap> service = m_deps.createService(ServiceSettings());
            const ZqPerson person = service->ZqAccountList();
            Surveys.MergeServerList(person, Settings);
            // The merge is given Settings, and they are written out straight after it.
            StoreSettings();
        } catch (const ERemotableException &e) {
            failure = TavloSvcFailureText(TavloSvcCaller::ListRefresh, TavloSvcFailure::ServiceFault, e.Message());
        } catch (const ESOAPCancelled &) {
            // Stopped on purpose: the local lists stand, and nothing went wrong to tell about.
        } catch (const ESOAPSecureConnectionError &e) {
            failure = TavloSvcFailureText(TavloSvcCaller::ListRefresh, TavloSvcFailure::SecureConnection, e.Message());
        } catch (const ESOAPHTTPException &e) {
            failure = TavloSvcFailureText(TavloSvcCaller::ListRefresh, TavloSvcFailure::Transport, e.Message());
            onlyInformation = true;
        }
    }
    if (failure.empty())
        return;
    // A transport failure is shown as information, while a service fault or a secure connection
    // failure is shown as an error; a cancel shows nothing.
    if (onlyInformation)
        ShowInformation(failure);
    else
        ShowError(failure);
}

void TfrmMain::FillLists()
{
    lbDrafts->SetEntries(Surveys.SortedDrafts(Settings.DraftSortOrder, Settings.DraftSortAscending));
    lbSent->SetEntries(Surveys.SortedSent(Settings.SentSortOrder, Settings.SentSortAscending));
    // Page 1 holds the lists; page 0 is shown only when both lists are empty.
    nbMain->setCurrentIndex(lbDrafts->count() > 0 || lbSent->count() > 0 ? 1 : 0);
}

void TfrmMain::aRefreshLiveViewExecute()
{
    // The sent list's scroll position and the question limit are taken before the refresh, so the
    // position can be restored and a change of limit detected afterwards.
    const int top = lbSent->verticalScrollBar()->value();
    const int limit = Settings.QuestionLimit;
    ScanLocal(true);
    // The user's own questionnaires are on screen while the service is asked, and behind any
    // message that it cannot be reached. Lists that already show them stay as they are until the
    // answer: filling them now would drop the published ones only to add them back.
    if (lbDrafts->count() == 0 && lbSent->count() == 0)
        FillLists();
    RefreshServerList();
    FillLists();
    UpdateActions();
    lbSent->verticalScrollBar()->setValue(top);
    TellEditorsOfQuestionLimit(limit);
}

void TfrmMain::TellEditorsOfQuestionLimit(int before)
{
    // Editors are told only when the refresh changed the limit.
    if (Settings.QuestionLimit == before)
        return;
    // A copy: an editor's answer must not change the list being walked.
    const std::vector<ISurveyEditorWindow *> editors = OpenEditors;
    for (ISurveyEditorWindow *editor : editors)
        editor->QuestionLimitChanged();
}

void TfrmMain::RefreshLocalLists()
{
    // Other windows call this after saving; a failure must not travel back into them.
    RunShowingError([this] {
        const int top = lbSent->verticalScrollBar()->value();
        ScanLocal(false);
        FillLists();
        UpdateActions();
        lbSent->verticalScrollBar()->setValue(top);
    });
}

void TfrmMain::UpdateActions()
{
    const bool sentSelected = lbSent->SelectedEntry() != nullptr;
    const bool draftSelected = lbDrafts->SelectedEntry() != nullptr;
    TWindowFactory *windows = m_deps.windows;
    // Probing the factory would make windows; its presence is what enables the commands.
    aViewResults->setEnabled(sentSelected && windows);
    aResendInvite->setEnabled(sentSelected && windows);
    aEditSurvey->setEnabled(draftSelected && windows);
    // Deleting needs no window factory, so it stays enabled for any selection in either list.
    aDeleteSurvey->setEnabled(sentSelected || draftSelected);
    aNewSurvey->setEnabled(windows && windows->HasGettingStarted());
    aSortDraftsAscending->setChecked(Settings.DraftSortAscending);
    aSortSentAscending->setChecked(Settings.SentSortAscending);
    // Order values: 0 is title and 1 is date, with 2 meaning replies for the sent list only.
    aSortDraftsTitle->setChecked(Settings.DraftSortOrder == 0);
    aSortDraftsDateSaved->setChecked(Settings.DraftSortOrder == 1);
    aSortSentTitle->setChecked(Settings.SentSortOrder == 0);
    aSortSentDateSent->setChecked(Settings.SentSortOrder == 1);
    aSortSentReplies->setChecked(Settings.SentSortOrder == 2);
    aViewGettingStarted->setChecked(Settings.DisplayGettingStarted);
    aViewTipsAndTricks->setChecked(!Settings.DisplayGettingStarted);
}

void TfrmMain::aSortDraftsTitleExecute() { SortCommand(&Settings.DraftSortOrder, 0, nullptr); }
void TfrmMain::aSortDraftsDateSavedExecute() { SortCommand(&Settings.DraftSortOrder, 1, nullptr); }
void TfrmMain::aSortDraftsAscendingExecute() { SortCommand(nullptr, 0, &Settings.DraftSortAscending); }
void TfrmMain::aSortSentTitleExecute() { SortCommand(&Settings.SentSortOrder, 0, nullptr); }
void TfrmMain::aSortSentDateSentExecute() { SortCommand(&Settings.SentSortOrder, 1, nullptr); }
void TfrmMain::aSortSentRepliesExecute() { SortCommand(&Settings.SentSortOrder, 2, nullptr); }
void TfrmMain::aSortSentAscendingExecute() { SortCommand(nullptr, 0, &Settings.SentSortAscending); }

void TfrmMain::SortCommand(int *order, int value, bool *ascending)
{
    // Each command passes either an order to set or a flag to flip, so a second click on Ascending
    // turns it off again.
    if (order)
        *order = value;
    if (ascending)
        *ascending = !*ascending;
    // The choice is written at once, so it survives even if the program never reaches FormDestroy.
    StoreSettings();
    // The lists are ordered again from what they hold: no file is read.
    const int top = lbSent->verticalScrollBar()->value();
    FillLists();
    UpdateActions();
    lbSent->verticalScrollBar()->setValue(top);
}

void TfrmMain::DraftsLinkClicked(int link)
{
    // The active list records where the link came from before the command runs, since Delete is
    // reachable from both lists.
    m_activeList = lbDrafts;
    if (link == llEdit)
        RunShowingError(&TfrmMain::aEditSurveyExecute, this);
    else if (link == llDelete)
        RunShowingError(&TfrmMain::aDeleteSurveyExecute, this);
}

void TfrmMain::SentLinkClicked(int link)
{
    m_activeList = lbSent;
    switch (static_cast<TListLink>(link)) {
    case llViewAnswers:
        RunShowingError(&TfrmMain::aViewResultsExecute, this);
        break;
    case llResend:
        RunShowingError(&TfrmMain::aResendInviteExecute, this);
        break;
    case llUrl:
        RunShowingError(&TfrmMain::OpenSurveyUrl, this);
        break;
    case llDelete:
        RunShowingError(&TfrmMain::aDeleteSurveyExecute, this);
        break;
    case llNone:
    case llEdit: // a sent questionnaire is no longer edited
        break;
    }
}

// ---- first activation and left pane -----------------------------------------------------------------

void TfrmMain::FormActivate()
{
    // Only the first activation does anything; every later one returns at once.
    if (!FirstActivation)
        return;
    tmrMain->start();
    FirstActivation = false;
    raise();
    RunUpdateCheck();
}

void TfrmMain::RunUpdateCheck()
{
    try {
        // An injected version wins; otherwise the version is read from the program file's version
        // info.
        std::string installed = m_deps.installedVersion;
        if (installed.empty()) {
            TZqVersionInfoRec rec;
            GetFileVersionInfoRec(GetModuleFileNameClean(), rec);
            installed = rec.FileVersion;
        }
        const TavloUpdateInfo info = m_deps.checkForUpdate(installed, ServiceSettings());
        if (!info.Available)
            return;
        const std::string text = "A newer version of TAVLO is available. You have " + installed + "\r\n" +
                                 "Version " + info.AvailableVersion +
                                 " is now available. Would you like to close down" + "\r\n" +
                                 "TAVLO and download the new version now?";
        // Yes opens the download address and asks the program to end; No leaves everything as it
        // was.
        if (AskYesNo(text, true, "New Version Available")) {
            m_deps.openWithShell(info.DownloadUrl);
            RequestTerminate();
        }
    } catch (...) {
        // A failed update check must never bother the user.
    }
}

void TfrmMain::tmrMainTimer()
{
    tmrMain->stop();
    BusyCursor cursor;
    statusBar()->showMessage("Checking status on the server...");
    RunShowingError([this] {
        aRefreshLiveViewExecute();
        // The Getting Started page gives way to tips once any questionnaire has been sent, unless
        // the user chose Getting Started from the View menu, which sets OverrideGettingStarted.
        if (!Settings.OverrideGettingStarted && Settings.DisplayGettingStarted && lbSent->count() > 0)
            Settings.DisplayGettingStarted = false;
        UpdateLeftPane();
    });
    statusBar()->clearMessage();
}

void TfrmMain::UpdateLeftPane()
{
    if (Settings.DisplayGettingStarted) {
        nbLeftBar->setCurrentIndex(0);
    } else {
        nbLeftBar->setCurrentIndex(1);
        // When tips cannot be loaded, the pane falls back to Getting Started and records that in
        // Settings without storing it.
        if (!LoadTips()) {
            nbLeftBar->setCurrentIndex(0);
            Settings.DisplayGettingStarted = true;
        }
    }
    lblTopLeft->setText(nbLeftBar->currentIndex() == 0 ? "Getting Started" : "Tips and Tricks");
    UpdateActions();
}

bool TfrmMain::LoadTips()
{
    try {
        const std::string base = LoadTavloServiceUrl(*m_deps.settings);
        // An injected feed address replaces the one derived from the service's server.
        const std::string feed = m_deps.tipsFeedUrl.empty() ? TipsFeedUrl(base) : m_deps.tipsFeedUrl;
        std::string body;
        if (!m_deps.fetchTips(feed, body))
            return false;
        const std::vector<TTipItem> tips = ParseTipsFeed(body);
        // A feed that parses to no tips counts as a failure, just like a failed fetch.
        if (tips.empty())
            return false;
        ShowTips(TipsPageEntries(tips, AllTipsUrl(base)));
        return true;
    } catch (...) {
        return false;
    }
}

void TfrmMain::aViewGettingStartedExecute()
{
    Settings.DisplayGettingStarted = true;
    // The override keeps tmrMainTimer from switching to tips once sent questionnaires exist.
    Settings.OverrideGettingStarted = true;
    StoreSettings();
    UpdateLeftPane();
}

void TfrmMain::aViewTipsAndTricksExecute()
{
    // The override set by the Getting Started command is left as it was.
    Settings.DisplayGettingStarted = false;
    StoreSettings();
    UpdateLeftPane();
}
