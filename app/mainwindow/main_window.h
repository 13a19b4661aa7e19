#pragma once
// The main window: the holder of the program-wide settings, the lists of draft and sent
// questionnaires, the commands that open editors and answers windows, and the left pane with
// getting-started help or the tips feed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPoint>

#include "engine/settings/main_settings.h"
#include "engine/questionnaires/survey_list.h"
#include "app/mainwindow/window_factory.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class SettingsStore;
class TavloSvcSoap;
class TdmMain;
struct TTipsPageEntry;
class TSurveyListBox;
class TZqSurvey4;
struct TavloSvcSettings;
struct TavloUpdateInfo;

// Everything the main window takes from outside. Only `settings` is required; every other member
// has a working default for the real program.
struct TMainWindowDeps {
    SettingsStore *settings = nullptr;  // the program's settings store (not owned)
    TWindowFactory *windows = nullptr;  // editors, answers windows, wizard; null: none available
    TMainDialogs *dialogs = nullptr;    // account and options dialogs; null: the program's own
    TdmMain *dataModule = nullptr;      // for Stop; may be null
    // A web-service proxy for one call; default CreateTavloSvcProxy with the stored account.
    std::function<std::unique_ptr<TavloSvcSoap>(const TavloSvcSettings &)> createService;
    // The update check; default CheckForTavloUpdate.
    std::function<TavloUpdateInfo(const std::string &, const TavloSvcSettings &)> checkForUpdate;
    // Fetches the tips feed; returns false when nothing came. Default: an HTTP GET.
    std::function<bool(const std::string &url, std::string &body)> fetchTips;
    // Opens an address or file with the desktop; default OpenWithShell.
    std::function<void(const std::string &)> openWithShell;
    // Opens a help topic; default ShowHelp.
    std::function<void(const std::string &)> showHelp;
    // Asks the program to end once its event loop runs; default: a queued QApplication::quit.
    std::function<void()> terminate;
    // Number of live automation objects; default none.
    std::function<int()> liveAutomationObjects;
    // The mail-client add-in is registered / (un)registers it; defaults use engine/mailclient/outlook_addin.h.
    std::function<bool()> isAddInRegistered;
    std::function<void(bool)> registerAddIn;
    // The mail session has a mail command to hand mail to; default: /usr/sbin/sendmail exists.
    std::function<bool()> mailSessionCanSend;
    // Starts the mail-client transports' session over with the settings the Options window
    // left (its sender is the account); raises EMailError when it cannot log on again. Default:
    // nothing (no session).
    std::function<void(const TMainSettings &)> resetMailSession;
    std::string appDataFolder;     // default GetSpecialFolderPath(CSIDL_APPDATA)
    std::string programFolder;     // default the program's folder
    std::string installedVersion;  // default the program's FileVersion
    std::string tipsFeedUrl;       // default the forum's feed below the service's host
};

// The forum's tips feed and its "all tips" page on the host of the service base address.
std::string TipsFeedUrl(const std::string &serviceBaseUrl);
std::string AllTipsUrl(const std::string &serviceBaseUrl);

class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // Creates the window: folders, settings, placement, and on a first run the account sign-up
    // and notification set-up.
    explicit TfrmMain(TMainWindowDeps deps, QWidget *parent = nullptr);
    // Writes the settings and the window placement back.
    ~TfrmMain() override;

    // ---- settings and state other windows read ----------------------------------------------
    TMainSettings Settings;
    std::string SurveysFolder;    // no trailing separator
    std::string TemplatesFolder;  // no trailing separator
    // Where this session's last CSV export went, so the next one starts there; kept for the
    // session only, as the settings have no place for it.
    std::string LastExportFolder;
    TSurveyList Surveys;
    std::vector<ISurveyEditorWindow *> OpenEditors;   // not owned
    std::vector<IResultsViewerWindow *> OpenViewers;  // not owned
    // Empty document every editor uses as its shared question clipboard.
    TZqSurvey4 &QuestionClipboard() { return *m_questionClipboard; }
    bool FirstActivation = true;
    // Set when start-up failed and the program was asked to end.
    bool TerminateRequested() const { return m_terminateRequested; }
    // A web-service settings block from the current settings (progress on the status bar).
    TavloSvcSettings ServiceSettings();

    // ---- lists ----------------------------------------------------------------------------------
    // Refresh without the server: rescans the drafts and refills both lists.
    void RefreshLocalLists();
    // Full refresh with the server.
    void aRefreshLiveViewExecute();
    void FillLists();
    void RefreshServerList();
    void UpdateActions();

    // ---- commands -------------------------------------------------------------------------------
    void aNewSurveyExecute();
    void aEditSurveyExecute();
    void aResendInviteExecute();
    void aViewResultsExecute();
    void aDeleteSurveyExecute();
    void aOptionsExecute();
    void aHelpMainExecute();
    void aHelpAboutExecute();
    void aCloseExecute();
    void btnStopTransferClick();
    void OpenSurveyUrl();
    // Shows the open editor or answers window of the selected entry; false when there is none.
    bool ShowOpenEditor();
    bool ShowOpenViewer();
    // An editor or answers window closed: forget the first one holding this file.
    void EditorClosed(const std::string &fileName);
    // Removes `editor` itself when it is listed, else the first editor holding `fileName`.
    void EditorClosed(const ISurveyEditorWindow *editor, const std::string &fileName);
    void ViewerClosed(const std::string &fileName);

    // Sort commands of the View / Sort menus.
    void aSortDraftsTitleExecute();
    void aSortDraftsDateSavedExecute();
    void aSortDraftsAscendingExecute();
    void aSortSentTitleExecute();
    void aSortSentDateSentExecute();
    void aSortSentRepliesExecute();
    void aSortSentAscendingExecute();

    // ---- first activation and left pane --------------------------------------------------------
    // The first activation starts the update check and, half a second later, the refresh.
    void FormActivate();
    void tmrMainTimer();
    void UpdateLeftPane();
    bool LoadTips();
    // Lays the tips page out afresh: a link label per entry with an address, the title alone
    // for one without, each with its description below.
    void ShowTips(const std::vector<TTipsPageEntry> &entries);
    void aViewGettingStartedExecute();
    void aViewTipsAndTricksExecute();

    // The session ends (log-out, a termination signal): closes every editor, keeping unsaved
    // changes in its draft instead of asking, and stores the settings and placement. False while
    // an editor cannot close yet (a send still running); the caller tries again.
    bool EndSession();

    // ---- automation ---------------------------------------------------------------------------
    // The last automation object went away: end the program when the window is hidden.
    void ComServerLastRelease();

    // The window's two lists, for the handlers and for tests.
    TSurveyListBox *DraftsList() const { return lbDrafts; }
    TSurveyListBox *SentList() const { return lbSent; }
    // The list that last had the focus: Delete acts on it.
    TSurveyListBox *ActiveList() const { return m_activeList; }
    void SetActiveList(TSurveyListBox *list) { m_activeList = list; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    // Hides the window while automation objects live (false), else ends the program (true)
    // unless an open editor stays open (false).
    bool FormClose();
    // Asks every open editor to close, so unsaved work is offered for saving before the program
    // ends; false when one of them stays open.
    bool CloseOpenEditors(bool keepChanges = false);
    // Open editors follow a question limit that differs from `before`.
    void TellEditorsOfQuestionLimit(int before);
    // Write the settings / the window placement to the store at once (an error is reported).
    void StoreSettings();
    void StorePlacement();
    // Tells the user a save failed. While the program ends, only the first failure is told (the
    // others have the same cause), and when the session ends, nobody being there to click, it
    // goes to the log instead of a box.
    void ReportSaveFailure(const std::string &message);
    void RunFirstRun();
    // Takes back what the Options window edited, stores it and starts the mail session over.
    void ApplyOptions(const TOptionsSettings &edited);
    // A mail-client transport without a mail command to hand mail to cannot send: says so and
    // offers SMTP instead.
    void ChooseMapiMode();
    void ScanLocal(bool all);
    void RequestTerminate();
    void SetupActions();
    void SetupMenus();
    void SetupCentral();
    void SetupStatusBar();
    QWidget *CreateLeftPane();
    QWidget *CreateSurveyPages();
    void SetBusy(bool busy, const QString &status);
    void RunUpdateCheck();
    void SortCommand(int *order, int value, bool *ascending);
    TLocalLumSurvey *SelectedDraft() const;
    TLocalLumSurvey *SelectedSent() const;
    bool DownloadMissingFile(TLocalLumSurvey &entry);
    // What kind of open window holds the questionnaire `fileName`; null when none does.
    const char16_t *WindowHolding(const std::string &fileName) const;
    ISurveyEditorWindow *CreateEditorChecked();
    // A new editor over `surveyFile` with its invitation, listed and shown (sending it again when
    // `resend`); null when the mail check discarded it.
    ISurveyEditorWindow *OpenEditorOn(const std::string &surveyFile, bool resend);
    void LoadInvitation(ISurveyEditorWindow &editor, const std::string &surveyFile);
    void DraftsLinkClicked(int link);
    void SentLinkClicked(int link);

    TMainWindowDeps m_deps;
    std::unique_ptr<TZqSurvey4> m_questionClipboard;
    std::unique_ptr<class TMainDialogs> m_ownDialogs;
    // The status bar's progress bar and lock icon, lent to web-service calls and the data module.
    std::unique_ptr<class ProgressBarDisplay> m_progress;
    std::unique_ptr<class WebServiceProgress> m_webProgress;
    bool m_terminateRequested = false;
    bool m_ending = false;              // the program is ending: saves happen for the last time
    bool m_endingUnattended = false;    // ...because the session ends
    bool m_saveFailureReported = false; // a failure while ending was told already
    TSurveyListBox *m_activeList = nullptr;

public:
    // ---- form components (named as the handlers refer to them) ----------------------------------
    QAction *aNewSurvey = nullptr;
    QAction *aEditSurvey = nullptr;
    QAction *aResendInvite = nullptr;
    QAction *aViewResults = nullptr;
    QAction *aDeleteSurvey = nullptr;
    QAction *aOptions = nullptr;
    QAction *aRefreshLiveView = nullptr;
    QAction *aHelpMain = nullptr;
    QAction *aHelpAbout = nullptr;
    QAction *aClose = nullptr;
    QAction *aViewGettingStarted = nullptr;
    QAction *aViewTipsAndTricks = nullptr;
    QAction *aSortDraftsTitle = nullptr;
    QAction *aSortDraftsDateSaved = nullptr;
    QAction *aSortDraftsAscending = nullptr;
    QAction *aSortSentTitle = nullptr;
    QAction *aSortSentDateSent = nullptr;
    QAction *aSortSentReplies = nullptr;
    QAction *aSortSentAscending = nullptr;
    QMenu *popSortDrafts = nullptr;
    QMenu *popSortSent = nullptr;
    QStackedWidget *nbMain = nullptr;
    QStackedWidget *nbLeftBar = nullptr;
    QLabel *lblTopLeft = nullptr;
    QScrollArea *sbTipsAndTricks = nullptr;
    TSurveyListBox *lbDrafts = nullptr;
    TSurveyListBox *lbSent = nullptr;
    QSplitter *Splitter1 = nullptr;
    QToolButton *btnSortDrafts = nullptr;
    QToolButton *btnSortSent = nullptr;
    QLabel *sbMainText = nullptr;  // status panel 0
    QProgressBar *pbMain = nullptr;
    QPushButton *btnStopTransfer = nullptr;
    QLabel *imgSecure = nullptr;
    QTimer *tmrMain = nullptr;
};
