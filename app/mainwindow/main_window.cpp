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
#include "engine/questionnaires/common_routines.h"
#include "engine/service/data_module.h"
#include "engine/service/tips_feed.h"
#include "app/mainwindow/program_dialogs.h"
#include "app/mainwindow/questionnaire_lists.h"
#include "engine/service/tavlo_service.h"
#include "foundation/date_stamps.h"
#include "foundation/sys_utils.h"
#include "platform/qt/form_position.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/shell.h"
#include "foundation/utf8.h"
#include "platform/mail_session.h"
#include "platform/settings.h"
#include "questionnaire/survey.h"

namespace {

bool FileExists(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

void DeleteIfExists(const std::string &path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// The folder of a file with its trailing "/".
std::string FolderOf(const std::string &fileName)
{
    const std::size_t slash = fileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// "scheme://host[:port]" of a base address.
std::string ServerOf(const std::string &baseUrl)
{
    const QUrl url(QString::fromStdString(baseUrl));
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                        QUrl::RemoveUserInfo)
        .toString(QUrl::StripTrailingSlash)
        .toStdString();
}

bool DefaultFetchTips(const std::string &url, std::string &body)
{
    HttpRequest request;
    request.url = url;
    request.connection.connectTimeoutMs = 10000;
    request.connection.stallTimeoutMs = 15000;
    const HttpResponse reply = PerformHttp(request);
    if (!reply.Ok())
        return false;
    body = reply.body;
    return true;
}

}  // namespace

// The status bar's progress bar and lock icon, lent to web-service calls and the data module.
class QtProgressDisplay : public IProgressDisplay {
public:
    QtProgressDisplay(QProgressBar *bar, QLabel *icon) : observer(this), m_bar(bar), m_icon(icon) {}
    int Position() const override { return m_bar->value(); }
    void SetPosition(int position) override { m_bar->setValue(position); }
    int Maximum() const override { return m_bar->maximum(); }
    void SetMaximum(int maximum) override { m_bar->setMaximum(maximum); }
    bool IsShowing() const override { return m_bar->isVisibleTo(m_bar->window()) && m_bar->isEnabled(); }
    void SetSecureIconVisible(bool visible) override { m_icon->setVisible(visible); }

    WebServiceProgress observer;

private:
    QProgressBar *m_bar;
    QLabel *m_icon;
};

std::string TipsFeedUrl(const std::string &serviceBaseUrl)
{
    return ServerOf(serviceBaseUrl) + "/rss.php?forum=16";
}

std::string AllTipsUrl(const std::string &serviceBaseUrl)
{
    return ServerOf(serviceBaseUrl) + "/index.php?showforum=16";
}

// ---- creation and destruction ----------------------------------------------------------------

TfrmMain::TfrmMain(TMainWindowDeps deps, QWidget *parent) : QMainWindow(parent), m_deps(std::move(deps))
{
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

    setObjectName("frmMain");
    setWindowTitle("tavlo");
    resize(800, 600);
    SetupActions();
    SetupMenus();
    SetupCentral();
    SetupStatusBar();
    tmrMain = new QTimer(this);
    tmrMain->setObjectName("tmrMain");
    tmrMain->setInterval(500);
    tmrMain->setSingleShot(true);
    connect(tmrMain, &QTimer::timeout, this, [this] { tmrMainTimer(); });
    m_progress = std::make_unique<QtProgressDisplay>(pbMain, imgSecure);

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
    if (!EnsureSurveysFolder(m_deps.appDataFolder, failed)) {
        ShowError("Could not create " + failed + ". Application halting.");
        RequestTerminate();
    }
    Settings = LoadMainSettings(*m_deps.settings,
                                m_deps.mailSessionCanSend ? m_deps.mailSessionCanSend() : MailSubmissionAvailable());
    TemplatesFolder = TemplatesFolderFor(m_deps.programFolder);
    LoadFormPosition(*this, "MainWindow", kTavloSettingsKey, *m_deps.settings);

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
    if (Settings.Email.empty() && !m_terminateRequested)
        RunFirstRun();
    if (m_deps.dataModule)
        m_deps.dataModule->SetSettings(MakeDataModuleSettings(Settings, *m_deps.settings));
    UpdateActions();
}

void TfrmMain::RunFirstRun()
{
    TMainSettings account = Settings;
    if (!m_deps.dialogs || !m_deps.dialogs->RunRegister(account)) {
        ShowError("You must have an TAVLo account in order to continue.");
        FormClose();
        return;
    }
    Settings.Email = account.Email;
    Settings.Password = account.Password;
    Settings.FirstName = account.FirstName;
    Settings.LastName = account.LastName;
    // A new account must survive whatever happens next; the service knows it already.
    StoreSettings();
    try {
        aRefreshLiveViewExecute();
    } catch (const std::exception &e) {
        ShowError(e.what());
    }

    TNotifyChoice choice;
    bool registered = false;
    try {
        registered = m_deps.isAddInRegistered();
    } catch (const std::exception &) {
    }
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
    try {
        SaveMainSettings(Settings, *m_deps.settings);
        SaveFormPosition(*this, "MainWindow", kTavloSettingsKey, *m_deps.settings);
        m_deps.settings->Flush();
    } catch (const std::exception &e) {
        // The window is going away; all that is left is to tell the user.
        try {
            ShowError(e.what());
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
        ShowError(e.what());
    }
}

void TfrmMain::StorePlacement()
{
    try {
        SaveFormPosition(*this, "MainWindow", kTavloSettingsKey, *m_deps.settings);
        m_deps.settings->Flush();
    } catch (const std::exception &e) {
        ShowError(e.what());
    }
}

void TfrmMain::RequestTerminate()
{
    m_terminateRequested = true;
    m_deps.terminate();
}

bool TfrmMain::FormClose()
{
    if (m_deps.liveAutomationObjects() > 0) {
        hide();
        return false;
    }
    if (!CloseOpenEditors())
        return false;
    StorePlacement();
    RequestTerminate();
    return true;
}

bool TfrmMain::EndSession()
{
    if (!CloseOpenEditors(true))
        return false;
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
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

void TfrmMain::ComServerLastRelease()
{
    if (!isVisible() && CloseOpenEditors())
        RequestTerminate();
}

TavloSvcSettings TfrmMain::ServiceSettings()
{
    TavloSvcSettings s = MakeServiceSettings(Settings, *m_deps.settings);
    s.Pump = [] { QCoreApplication::processEvents(); };
    s.Progress = &m_progress->observer;
    return s;
}

// ---- building the window ------------------------------------------------------------------------

void TfrmMain::SetupActions()
{
    auto make = [this](QAction *&action, const char *name, const char *caption, const char *hint,
                       void (TfrmMain::*handler)()) {
        action = new QAction(QString::fromUtf8(caption), this);
        action->setObjectName(name);
        if (hint && *hint) {
            action->setToolTip(hint);
            action->setStatusTip(hint);
        }
        connect(action, &QAction::triggered, this, [this, handler] { RunHandler(handler); });
    };
    make(aNewSurvey, "aNewSurvey", "&New Questionnaire", "Create a new blank questionnaire",
         &TfrmMain::aNewSurveyExecute);
    aNewSurvey->setShortcut(QKeySequence("Ctrl+N"));
    make(aEditSurvey, "aEditSurvey", "&Edit Questionnaire", "", &TfrmMain::aEditSurveyExecute);
    make(aResendInvite, "aResendInvite", "Resend &Invitation...", "", &TfrmMain::aResendInviteExecute);
    make(aViewResults, "aViewResults", "View &Results", "View the results of a survey",
         &TfrmMain::aViewResultsExecute);
    make(aDeleteSurvey, "aDeleteSurvey", "&Delete Survey", "Delete a survey", &TfrmMain::aDeleteSurveyExecute);
    make(aOptions, "aOptions", "&Options...", "", &TfrmMain::aOptionsExecute);
    make(aRefreshLiveView, "aRefreshLiveView", "&Refresh", "", &TfrmMain::aRefreshLiveViewExecute);
    aRefreshLiveView->setShortcut(QKeySequence(Qt::Key_F5));
    make(aHelpMain, "aHelpMain", "tavlo &Help", "", &TfrmMain::aHelpMainExecute);
    aHelpMain->setShortcut(QKeySequence(Qt::Key_F1));
    make(aHelpAbout, "aHelpAbout", "&About tavlo", "", &TfrmMain::aHelpAboutExecute);
    make(aClose, "aClose", "&Close", "", &TfrmMain::aCloseExecute);
    aClose->setShortcut(QKeySequence("Alt+F4"));
    make(aViewGettingStarted, "aViewGettingStarted", "&Getting Started",
         "Display help for getting started with tavlo", &TfrmMain::aViewGettingStartedExecute);
    make(aViewTipsAndTricks, "aViewTipsAndTricks", "&Tips and Tricks", "Display tips and tricks",
         &TfrmMain::aViewTipsAndTricksExecute);
    make(aSortDraftsTitle, "aSortDraftsTitle", "&Title", "", &TfrmMain::aSortDraftsTitleExecute);
    make(aSortDraftsDateSaved, "aSortDraftsDateSaved", "Date &Saved", "", &TfrmMain::aSortDraftsDateSavedExecute);
    make(aSortDraftsAscending, "aSortDraftsAscending", "&Ascending", "", &TfrmMain::aSortDraftsAscendingExecute);
    make(aSortSentTitle, "aSortSentTitle", "&Title", "", &TfrmMain::aSortSentTitleExecute);
    make(aSortSentDateSent, "aSortSentDateSent", "Date &Sent", "", &TfrmMain::aSortSentDateSentExecute);
    make(aSortSentReplies, "aSortSentReplies", "&Replies", "", &TfrmMain::aSortSentRepliesExecute);
    make(aSortSentAscending, "aSortSentAscending", "&Ascending", "", &TfrmMain::aSortSentAscendingExecute);
    for (QAction *a : {aViewGettingStarted, aViewTipsAndTricks, aSortDraftsTitle, aSortDraftsDateSaved,
                       aSortDraftsAscending, aSortSentTitle, aSortSentDateSent, aSortSentReplies,
                       aSortSentAscending})
        a->setCheckable(true);
}

void TfrmMain::SetupMenus()
{
    popSortDrafts = new QMenu("&Drafts", this);
    popSortDrafts->setObjectName("popSortDrafts");
    popSortDrafts->addActions({aSortDraftsTitle, aSortDraftsDateSaved});
    popSortDrafts->addSeparator();
    popSortDrafts->addAction(aSortDraftsAscending);
    popSortSent = new QMenu("Sent &Items", this);
    popSortSent->setObjectName("popSortSent");
    popSortSent->addActions({aSortSentTitle, aSortSentDateSent, aSortSentReplies});
    popSortSent->addSeparator();
    popSortSent->addAction(aSortSentAscending);

    QMenu *file = menuBar()->addMenu("&File");
    file->addAction(aNewSurvey);
    file->addSeparator();
    file->addAction(aClose);
    QMenu *view = menuBar()->addMenu("&View");
    QMenu *sort = view->addMenu("&Sort");
    sort->addMenu(popSortDrafts);
    sort->addMenu(popSortSent);
    view->addSeparator();
    view->addActions({aViewGettingStarted, aViewTipsAndTricks});
    view->addSeparator();
    view->addAction(aRefreshLiveView);
    menuBar()->addMenu("&Tools")->addAction(aOptions);
    QMenu *help = menuBar()->addMenu("&Help");
    help->addAction(aHelpMain);
    help->addSeparator();
    help->addAction(aHelpAbout);

    QToolBar *tools = addToolBar("Toolbar");
    tools->setObjectName("tbMain");
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    struct Button {
        const char *name;
        const char *text;
        const char *hint;
        QAction *action;
    };
    for (const Button &b : {Button{"lmdNew", "New", "Create a new Questionnaire", aNewSurvey},
                            Button{"lmdRefresh", "Refresh", "Refresh the current list of Sent Questionnaires",
                                   aRefreshLiveView},
                            Button{"lmdOptions", "Options", "Load the options dialog", aOptions},
                            Button{"lmdHelp", "Help", "Display the help system", aHelpMain}}) {
        auto *button = new QToolButton(tools);
        button->setObjectName(b.name);
        button->setText(b.text);
        button->setToolTip(b.hint);
        QAction *action = b.action;
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
        button->installEventFilter(this); // Enter presses it, as Space does
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
        tools->addWidget(button);
    }
}

QWidget *TfrmMain::CreateLeftPane()
{
    auto *pane = new QWidget;
    pane->setObjectName("pnlLeft");
    pane->setMinimumWidth(200);
    pane->setMaximumWidth(260);
    auto *layout = new QVBoxLayout(pane);
    auto *logo = new QLabel("<span style='font-size:20pt;font-weight:bold;color:#2a5db0'>tavlo</span>");
    logo->setObjectName("imgLogo");
    layout->addWidget(logo);
    lblTopLeft = new QLabel("Getting Started");
    lblTopLeft->setObjectName("lblTopLeft");
    lblTopLeft->setStyleSheet("font-weight:bold");
    layout->addWidget(lblTopLeft);

    nbLeftBar = new QStackedWidget;
    nbLeftBar->setObjectName("nbLeftBar");
    auto *gettingStarted = new QLabel(
        "<p>tavlo lets you write a short Q&amp;A, send it to the people you want to hear from "
        "and see their answers as they come in.</p>"
        "<p><b>1. Start a new Question</b><br/>Click New to begin a questionnaire.</p>"
        "<p><b>2. Choose a template</b><br/>Start from a blank page or one of the ready-made "
        "templates and change it to suit you.</p>"
        "<p><b>3. Send out your Q&amp;A</b><br/>Add your recipients and send the invitation; "
        "the answers appear in the Sent list.</p>");
    gettingStarted->setObjectName("lblTip");
    gettingStarted->setWordWrap(true);
    gettingStarted->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // A large font or a low window still shows every step: the page scrolls.
    auto *gettingStartedPage = new QScrollArea;
    gettingStartedPage->setObjectName("sbGettingStarted");
    gettingStartedPage->setFrameShape(QFrame::NoFrame);
    gettingStartedPage->setWidgetResizable(true);
    gettingStartedPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gettingStartedPage->setFocusPolicy(Qt::NoFocus); // no stop in the tab order that shows nothing
    gettingStartedPage->setWidget(gettingStarted);
    nbLeftBar->addWidget(gettingStartedPage);
    sbTipsAndTricks = new QTextBrowser;
    sbTipsAndTricks->setObjectName("sbTipsAndTricks");
    sbTipsAndTricks->setOpenLinks(false);
    sbTipsAndTricks->setOpenExternalLinks(false);
    connect(sbTipsAndTricks, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &url) { m_deps.openWithShell(url.toString().toStdString()); });
    nbLeftBar->addWidget(sbTipsAndTricks);
    layout->addWidget(nbLeftBar, 1);
    return pane;
}

QWidget *TfrmMain::CreateSurveyPages()
{
    nbMain = new QStackedWidget;
    nbMain->setObjectName("nbMain");

    auto *none = new QWidget;
    none->setObjectName("NoSurveys");
    auto *noneLayout = new QVBoxLayout(none);
    auto *noneText = new QLabel("You do not have any Q&A's yet.  Would you like to create one now?");
    noneText->setStyleSheet("font-weight:bold");
    noneText->setWordWrap(true);
    noneLayout->addWidget(noneText);
    auto *create = new QLabel("<a href=\"new\">Click here to create a new Q&amp;A</a>");
    create->setObjectName("lblCreateNewSurvey");
    // Reached with Tab and followed with Enter, like any other link of the window.
    create->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(create, &QLabel::linkActivated, this, [this] { RunHandler(&TfrmMain::aNewSurveyExecute); });
    noneLayout->addWidget(create);
    noneLayout->addStretch(1);
    nbMain->addWidget(none);

    auto *list = new QWidget;
    list->setObjectName("SurveyList");
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto header = [this](const char *caption, QToolButton *&button, const char *name, QMenu *menu) {
        auto *bar = new QWidget;
        auto *barLayout = new QHBoxLayout(bar);
        barLayout->setContentsMargins(6, 2, 6, 2);
        auto *label = new QLabel(caption);
        label->setStyleSheet("font-weight:bold");
        barLayout->addWidget(label);
        barLayout->addStretch(1);
        button = new QToolButton;
        button->setObjectName(name);
        button->setText("Sort");
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [button, menu] {
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        });
        barLayout->addWidget(button);
        return bar;
    };
    lbDrafts = new TSurveyListBox(TSurveyListBox::Drafts);
    lbSent = new TSurveyListBox(TSurveyListBox::Sent);
    auto *draftsPanel = new QWidget;
    auto *draftsLayout = new QVBoxLayout(draftsPanel);
    draftsLayout->setContentsMargins(0, 0, 0, 0);
    draftsLayout->addWidget(header("Drafts", btnSortDrafts, "btnSortDrafts", popSortDrafts));
    draftsLayout->addWidget(lbDrafts);
    auto *sentPanel = new QWidget;
    auto *sentLayout = new QVBoxLayout(sentPanel);
    sentLayout->setContentsMargins(0, 0, 0, 0);
    sentLayout->addWidget(header("Sent", btnSortSent, "btnSortSent", popSortSent));
    sentLayout->addWidget(lbSent);
    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName("Splitter1");
    Splitter1->addWidget(draftsPanel);
    Splitter1->addWidget(sentPanel);
    Splitter1->setSizes({185, 300});
    Splitter1->setStretchFactor(1, 1);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        lbDrafts->viewport()->update();
        lbSent->viewport()->update();
    });
    listLayout->addWidget(Splitter1);
    nbMain->addWidget(list);

    for (TSurveyListBox *box : {lbDrafts, lbSent}) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        QMenu *menu = box == lbDrafts ? popSortDrafts : popSortSent;
        connect(box, &QWidget::customContextMenuRequested, this,
                [box, menu](const QPoint &pos) { menu->popup(box->viewport()->mapToGlobal(pos)); });
        connect(box, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
        box->installEventFilter(this);
        box->viewport()->installEventFilter(this);
    }
    connect(lbDrafts, &TSurveyListBox::linkReleased, this, [this](int link) { DraftsLinkClicked(link); });
    connect(lbSent, &TSurveyListBox::linkReleased, this, [this](int link) { SentLinkClicked(link); });
    return nbMain;
}

void TfrmMain::SetupCentral()
{
    auto *central = new QWidget;
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(CreateLeftPane());
    layout->addWidget(CreateSurveyPages(), 1);
    setCentralWidget(central);
}

void TfrmMain::SetupStatusBar()
{
    statusBar()->setObjectName("sbMain");
    sbMainText = new QLabel(" Ready");
    sbMainText->setObjectName("sbMainText");
    statusBar()->addWidget(sbMainText, 1);
    pbMain = new QProgressBar;
    pbMain->setObjectName("pbMain");
    pbMain->setMaximumWidth(150);
    pbMain->setTextVisible(false);
    pbMain->hide();
    statusBar()->addPermanentWidget(pbMain);
    btnStopTransfer = new QPushButton("Stop...");
    btnStopTransfer->setObjectName("btnStopTransfer");
    btnStopTransfer->hide();
    connect(btnStopTransfer, &QPushButton::clicked, this, [this] { RunHandler(&TfrmMain::btnStopTransferClick); });
    statusBar()->addPermanentWidget(btnStopTransfer);
    imgSecure = new QLabel(QString::fromUtf8("\xF0\x9F\x94\x92"));
    imgSecure->setObjectName("imgSecure");
    imgSecure->setToolTip("Encrypted using SSL");
    imgSecure->hide();
    statusBar()->addPermanentWidget(imgSecure);
}

bool TfrmMain::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        RunHandler(&TfrmMain::FormActivate);
    return QMainWindow::event(event);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *button = qobject_cast<QToolButton *>(watched);
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (button && button->parentWidget() && button->parentWidget()->objectName() == "tbMain" &&
            (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
        if (watched == lbDrafts || watched == lbDrafts->viewport())
            m_activeList = lbDrafts;
        else if (watched == lbSent || watched == lbSent->viewport())
            m_activeList = lbSent;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::RunHandler(void (TfrmMain::*handler)())
{
    try {
        (this->*handler)();
    } catch (const std::exception &e) {
        ShowError(e.what());
    }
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
    BusyCursor cursor;
    SetBusy(true, " Retrieving survey list from server...");
    struct Restore {
        TfrmMain *w;
        ~Restore() { w->SetBusy(false, " Ready"); }
    } restore{this};
    try {
        std::unique_ptr<TavloSvcSoap> service = m_deps.createService(ServiceSettings());
        const ZqPerson person = service->ZqAccountList();
        Surveys.MergeServerList(person, Settings);
        StoreSettings();
    } catch (const ERemotableException &e) {
        ShowError(TavloSvcFailureText(TavloSvcCaller::ListRefresh, TavloSvcFailure::ServiceFault, e.Message()));
    } catch (const ESOAPHTTPException &e) {
        ShowInformation(TavloSvcFailureText(TavloSvcCaller::ListRefresh, TavloSvcFailure::Transport, e.Message()));
    }
}

void TfrmMain::FillLists()
{
    lbDrafts->SetEntries(Surveys.SortedDrafts(Settings.DraftSortOrder, Settings.DraftSortAscending));
    lbSent->SetEntries(Surveys.SortedSent(Settings.SentSortOrder, Settings.SentSortAscending));
    nbMain->setCurrentIndex(lbDrafts->count() > 0 || lbSent->count() > 0 ? 1 : 0);
}

void TfrmMain::aRefreshLiveViewExecute()
{
    const int top = lbSent->verticalScrollBar()->value();
    ScanLocal(true);
    RefreshServerList();
    FillLists();
    UpdateActions();
    lbSent->verticalScrollBar()->setValue(top);
}

void TfrmMain::RefreshLocalLists()
{
    // Other windows call this after saving; a failure must not travel back into them.
    try {
        const int top = lbSent->verticalScrollBar()->value();
        ScanLocal(false);
        FillLists();
        UpdateActions();
        lbSent->verticalScrollBar()->setValue(top);
    } catch (const std::exception &e) {
        ShowError(e.what());
    }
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
    aDeleteSurvey->setEnabled(sentSelected || draftSelected);
    aNewSurvey->setEnabled(windows && windows->HasGettingStarted());
    aSortDraftsAscending->setChecked(Settings.DraftSortAscending);
    aSortSentAscending->setChecked(Settings.SentSortAscending);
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
    if (order)
        *order = value;
    if (ascending)
        *ascending = !*ascending;
    StoreSettings();
    UpdateActions();
    RefreshLocalLists();
}

void TfrmMain::DraftsLinkClicked(int link)
{
    m_activeList = lbDrafts;
    if (link == llEdit)
        RunHandler(&TfrmMain::aEditSurveyExecute);
    else if (link == llDelete)
        RunHandler(&TfrmMain::aDeleteSurveyExecute);
}

void TfrmMain::SentLinkClicked(int link)
{
    m_activeList = lbSent;
    switch (link) {
    case llViewAnswers:
        RunHandler(&TfrmMain::aViewResultsExecute);
        break;
    case llResend:
        RunHandler(&TfrmMain::aResendInviteExecute);
        break;
    case llUrl:
        RunHandler(&TfrmMain::OpenSurveyUrl);
        break;
    case llDelete:
        RunHandler(&TfrmMain::aDeleteSurveyExecute);
        break;
    default:
        break;
    }
}

// ---- commands -------------------------------------------------------------------------------------

TLocalLumSurvey *TfrmMain::SelectedDraft() const
{
    return lbDrafts->SelectedEntry();
}

TLocalLumSurvey *TfrmMain::SelectedSent() const
{
    return lbSent->SelectedEntry();
}

ISurveyEditorWindow *TfrmMain::CreateEditorChecked()
{
    if (!m_deps.windows)
        return nullptr;
    ISurveyEditorWindow *editor = m_deps.windows->CreateSurveyEditor();
    if (!editor)
        return nullptr;
    const bool mapi = Settings.MailTransport == mtOutlook || Settings.MailTransport == mtMapi;
    if (mapi && !editor->MailReady()) {
        editor->Discard();
        return nullptr;
    }
    return editor;
}

void TfrmMain::LoadInvitation(ISurveyEditorWindow &editor, const std::string &surveyFile)
{
    const std::string invitation = FolderOf(surveyFile) + GetFileNameWithoutExt(surveyFile) + ".htm";
    if (FileExists(invitation)) {
        editor.SetInvitationFile(invitation);
        editor.LoadInvitationHtml(invitation);
    } else {
        editor.LoadInvitationHtml(TemplatesFolder + "/defaultinvite.html");
    }
}

// Loads a questionnaire into a new editor; a load failure discards the editor and passes on.
static void LoadEditorOrDiscard(ISurveyEditorWindow &editor, const std::string &fileName)
{
    try {
        editor.LoadSurveyFile(fileName);
    } catch (...) {
        editor.Discard();
        throw;
    }
}

void TfrmMain::aNewSurveyExecute()
{
    if (!m_deps.windows || !m_deps.windows->HasGettingStarted())
        return;
    const std::string base = DateTimeToStampMS(Now());
    const std::string stem = SurveysFolder + "/" + base;
    const TGettingStartedResult result = m_deps.windows->RunGettingStarted(base, SurveysFolder);
    if (result.Ok && result.Blank) {
        ISurveyEditorWindow *editor = CreateEditorChecked();
        if (!editor)
            return;
        // Listed like every other editor, so that ending the program offers its work for saving.
        OpenEditors.push_back(editor);
        editor->ShowWindow();
    } else if (result.Ok) {
        ISurveyEditorWindow *editor = CreateEditorChecked();
        if (!editor)
            return;
        LoadEditorOrDiscard(*editor, stem + ".zqx");
        OpenEditors.push_back(editor);
        LoadInvitation(*editor, stem + ".zqx");
        editor->LoadFromSurvey();
        editor->ShowWindow();
        RefreshLocalLists();
    } else {
        DeleteIfExists(stem + ".zqx");
        DeleteIfExists(stem + ".htm");
    }
    DeleteIfExists(stem + "preview.htm");
}

void TfrmMain::aEditSurveyExecute()
{
    const TLocalLumSurvey *entry = SelectedDraft();
    if (!entry || ShowOpenEditor())
        return;
    const std::string fileName = entry->FileName;
    ISurveyEditorWindow *editor = CreateEditorChecked();
    if (!editor)
        return;
    LoadEditorOrDiscard(*editor, fileName);
    OpenEditors.push_back(editor);
    LoadInvitation(*editor, fileName);
    editor->LoadFromSurvey();
    editor->ShowWindow();
    UpdateActions();
}

bool TfrmMain::DownloadMissingFile(TLocalLumSurvey &entry)
{
    if (!entry.FileName.empty())
        return true;
    ShowInformation("The local file does not exist.  It will be downloaded from the server now.");
    try {
        DownloadTavlo(entry, SurveysFolder, ServiceSettings());
    } catch (const ETavloServerException &e) {
        ShowError(e.Message());
        return false;
    }
    FillLists();
    // The lists were rebuilt; keep the entry the command works on selected.
    lbSent->SelectEntry(&entry);
    return true;
}

void TfrmMain::aResendInviteExecute()
{
    TLocalLumSurvey *entry = SelectedSent();
    if (!entry) {
        UpdateActions();
        return;
    }
    if (!DownloadMissingFile(*entry))
        return;
    const std::string fileName = entry->FileName;
    ISurveyEditorWindow *editor = CreateEditorChecked();
    if (!editor)
        return;
    LoadEditorOrDiscard(*editor, fileName);
    // Listed like every other editor, so that ending the program closes it too and offers its
    // unsaved changes for saving first.
    OpenEditors.push_back(editor);
    LoadInvitation(*editor, fileName);
    editor->SetResendMode(true);
    editor->LoadFromSurvey();
    editor->ShowWindow();
    UpdateActions();
}

void TfrmMain::aViewResultsExecute()
{
    TLocalLumSurvey *entry = SelectedSent();
    if (entry && !ShowOpenViewer() && m_deps.windows) {
        if (!DownloadMissingFile(*entry))
            return;
        IResultsViewerWindow *viewer = m_deps.windows->CreateResultsViewer();
        if (viewer) {
            viewer->LoadSurveyFile(entry->FileName);
            OpenViewers.push_back(viewer);
            viewer->ShowWindow();
        }
    }
    UpdateActions();
}

bool TfrmMain::ShowOpenEditor()
{
    const TLocalLumSurvey *entry = SelectedDraft();
    if (!entry)
        return false;
    for (ISurveyEditorWindow *editor : OpenEditors) {
        if (editor->SurveyFileName() == entry->FileName) {
            editor->ShowWindow();
            return true;
        }
    }
    return false;
}

bool TfrmMain::ShowOpenViewer()
{
    const TLocalLumSurvey *entry = SelectedSent();
    // A questionnaire known only from the server has no file yet, so no window can hold it.
    if (!entry || entry->FileName.empty())
        return false;
    for (IResultsViewerWindow *viewer : OpenViewers) {
        if (viewer->SurveyFileName() == entry->FileName) {
            viewer->ShowWindow();
            return true;
        }
    }
    return false;
}

void TfrmMain::EditorClosed(const std::string &fileName)
{
    for (auto it = OpenEditors.begin(); it != OpenEditors.end(); ++it) {
        if ((*it)->SurveyFileName() == fileName) {
            OpenEditors.erase(it);
            return;
        }
    }
}

void TfrmMain::EditorClosed(const ISurveyEditorWindow *editor, const std::string &fileName)
{
    const auto it = std::find(OpenEditors.begin(), OpenEditors.end(), editor);
    if (it == OpenEditors.end()) {
        EditorClosed(fileName);
        return;
    }
    OpenEditors.erase(it);
}

void TfrmMain::ViewerClosed(const std::string &fileName)
{
    for (auto it = OpenViewers.begin(); it != OpenViewers.end(); ++it) {
        if ((*it)->SurveyFileName() == fileName) {
            OpenViewers.erase(it);
            return;
        }
    }
}

void TfrmMain::aDeleteSurveyExecute()
{
    TSurveyListBox *list = m_activeList;
    if (list != lbDrafts && list != lbSent)
        return;
    TLocalLumSurvey *entry = list->SelectedEntry();
    if (!entry)
        return;
    const std::u16string title = DecodeUTF8(entry->Title);
    const bool sent = list == lbSent;
    const std::u16string question =
        sent ? u"Are you sure you want to delete the form titled:\r\n\r\n" + title + u"?" +
                   u"\r\n\r\nNote: This will delete all responses from the server too."
             : u"Are you sure you want to delete the draft form titled:\r\n\r\n" + title + u"?";
    if (AskYesNoW(question, false, u"Confirm Delete")) {
        // The service call pumps events: a refresh may rebuild the model meanwhile and free
        // `entry`, so the delete works on a copy and finds the entry again afterwards.
        const TLocalLumSurvey target = *entry;
        entry = nullptr;
        try {
            BusyCursor cursor;
            DeleteTavlo(target, ServiceSettings());
        } catch (const ETavloServerException &e) {
            ShowError(e.Message());
            return;
        }
        if (sent) {
            // The list items point into the model; drop them before the entry goes.
            lbSent->clear();
            const int index = Surveys.IndexOfSurveyId(target.SurveyId);
            if (index >= 0)
                Surveys.Remove(&Surveys[index]);
        }
    }
    RefreshLocalLists();
}

void TfrmMain::aOptionsExecute()
{
    TMainSettings edited = Settings;
    if (!m_deps.dialogs || !m_deps.dialogs->RunOptions(edited))
        return;
    if (edited.MailTransport != Settings.MailTransport && (!OpenEditors.empty() || !OpenViewers.empty()))
        ShowInformation("You have changed your e-mail notification type.\r\n"
                        "Please close all open questionnaire windows for these changes to take effect.");
    // Only what the Options window edits comes back; sort orders and the left pane stay.
    Settings.Email = edited.Email;
    Settings.Password = edited.Password;
    Settings.FirstName = edited.FirstName;
    Settings.LastName = edited.LastName;
    Settings.MailTransport = edited.MailTransport;
    Settings.SmtpServer = edited.SmtpServer;
    Settings.SmtpPort = edited.SmtpPort;
    Settings.SmtpAuthRequired = edited.SmtpAuthRequired;
    Settings.SmtpSslMode = edited.SmtpSslMode;
    Settings.SmtpAccountName = edited.SmtpAccountName;
    Settings.SmtpPassword = edited.SmtpPassword;
    Settings.SmtpEmailAddress = edited.SmtpEmailAddress;
    Settings.SmtpFullName = edited.SmtpFullName;
    Settings.SmtpCaFile = edited.SmtpCaFile;
    Settings.ProxyAddress = edited.ProxyAddress;
    Settings.ProxyUserName = edited.ProxyUserName;
    Settings.ProxyPassword = edited.ProxyPassword;
    Settings.ProxyAgent = edited.ProxyAgent;
    Settings.SendIndividually = edited.SendIndividually;
    Settings.SendAsBcc = edited.SendAsBcc;
    Settings.SubAccount = edited.SubAccount;
    Settings.SubAccountIdent = edited.SubAccountIdent;
    Settings.QuestionLimit = edited.QuestionLimit;
    StoreSettings();
    if (m_deps.dataModule)
        m_deps.dataModule->SetSettings(MakeDataModuleSettings(Settings, *m_deps.settings));
    lbSent->SetMailTransport(Settings.MailTransport);
}

void TfrmMain::aHelpMainExecute()
{
    m_deps.showHelp("gettingstarted.htm");
}

void TfrmMain::aHelpAboutExecute()
{
    if (m_deps.dialogs)
        m_deps.dialogs->RunAbout(Settings);
}

void TfrmMain::aCloseExecute()
{
    close();
}

void TfrmMain::btnStopTransferClick()
{
    if (m_deps.dataModule)
        m_deps.dataModule->CancelTransfer();
}

void TfrmMain::OpenSurveyUrl()
{
    const TLocalLumSurvey *entry = SelectedSent();
    if (entry && !entry->SurveyUrl.empty())
        m_deps.openWithShell(entry->SurveyUrl);
}

// ---- first activation and left pane -----------------------------------------------------------------

void TfrmMain::FormActivate()
{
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
    try {
        aRefreshLiveViewExecute();
        if (!Settings.OverrideGettingStarted && Settings.DisplayGettingStarted && lbSent->count() > 0)
            Settings.DisplayGettingStarted = false;
        UpdateLeftPane();
    } catch (const std::exception &e) {
        ShowError(e.what());
    }
    statusBar()->clearMessage();
}

void TfrmMain::UpdateLeftPane()
{
    if (Settings.DisplayGettingStarted) {
        nbLeftBar->setCurrentIndex(0);
    } else {
        nbLeftBar->setCurrentIndex(1);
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
        const std::string feed = m_deps.tipsFeedUrl.empty() ? TipsFeedUrl(base) : m_deps.tipsFeedUrl;
        std::string body;
        if (!m_deps.fetchTips(feed, body))
            return false;
        const std::vector<TTipItem> tips = ParseTipsFeed(body);
        if (tips.empty())
            return false;
        sbTipsAndTricks->setHtml(QString::fromStdString(TipsPageHtml(tips, AllTipsUrl(base))));
        return true;
    } catch (...) {
        return false;
    }
}

void TfrmMain::aViewGettingStartedExecute()
{
    Settings.DisplayGettingStarted = true;
    Settings.OverrideGettingStarted = true;
    StoreSettings();
    UpdateLeftPane();
}

void TfrmMain::aViewTipsAndTricksExecute()
{
    Settings.DisplayGettingStarted = false;
    StoreSettings();
    UpdateLeftPane();
}
