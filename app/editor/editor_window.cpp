#include "app/editor/editor_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>

#include "engine/htmlfiles/editor_html_files.h"
#include "engine/questionnaires/local_files.h"
#include "engine/questionnaires/question_count.h"
#include "engine/invitations/invitation_editing.h"
#include "engine/settings/main_settings.h"
#include "app/dialogs/status_strip.h"
#include "app/editor/question_dialog.h"
#include "app/editor/question_editing.h"
#include "app/mainwindow/main_window.h"
#include "engine/service/tavlo_service.h"
#include "app/editor/editor_send_host.h"
#include "app/sending/invitation_format_bar.h"
#include "app/sending/recipient_box.h"
#include "app/sending/sending_dialogs.h"
#include "foundation/exceptions.h"
#include "foundation/date_stamps.h"
#include "foundation/sys_utils.h"
#include "platform/qt/form_position.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/shell.h"
#include "foundation/utf8.h"
#include "foundation/xml_dom.h"
#include "platform/qt/html_editor.h"
#include "platform/webengine/html_view.h"
#include "platform/qt/printing.h"
#include "platform/qt/spell_checker.h"
#include "platform/mail_session.h"
#include "platform/settings.h"
#include "questionnaire/html_page.h"
#include "questionnaire/question_render.h"
#include "questionnaire/survey.h"

namespace {

bool FileExistsAt(const std::string &path)
{
    return QFileInfo::exists(QStringFromUtf8(path));
}

using InvitationDocument = HtmlEditorDocument<IEditorHtmlDocument>;

// The program's preview: an HtmlView, which shows the page the respondents get without running
// anything the questionnaire brought along.
class HtmlViewPane : public IPreviewPane {
public:
    explicit HtmlViewPane(QWidget *parent) : m_view(new HtmlView(parent))
    {
        m_view->setObjectName("wbPreview");
        m_view->SetNavigationFilter([this](const std::string &url) {
            return OnBeforeNavigate ? OnBeforeNavigate(url) : true;
        });
        QObject::connect(m_view, &HtmlView::LoadFinished, m_view, [this](bool) {
            if (OnLoadFinished)
                OnLoadFinished();
        });
    }
    QWidget *Widget() override { return m_view; }
    void ShowFile(const std::string &fileName, const std::string &anchor) override
    {
        m_view->LoadFile(fileName, anchor);
    }
    bool IsBusy() const override { return m_view->Busy(); }
    bool Print(QPrinter &printer) override { return m_view->PrintTo(printer); }

private:
    HtmlView *m_view;
};

// The editor's view of the main window.
class MainWindowHost : public IEditorHost {
public:
    MainWindowHost(TfrmMain &main, SettingsStore *store) : m_main(main), m_store(store) {}
    const TMainSettings &Settings() const override { return m_main.Settings; }
    std::string SurveysFolder() const override { return m_main.SurveysFolder; }
    std::string TemplatesFolder() const override { return m_main.TemplatesFolder; }
    TZqSurvey4 &QuestionClipboard() override { return m_main.QuestionClipboard(); }
    void SurveySaved() override
    {
        if (m_main.isVisible())
            m_main.RefreshLocalLists();
    }
    void EditorClosed(const std::string &fileName) override { m_main.EditorClosed(fileName); }
    void EditorClosed(const ISurveyEditorWindow *editor, const std::string &fileName) override
    {
        m_main.EditorClosed(editor, fileName);
    }
    SettingsStore *Store() override { return m_store; }
    void ShowAbout() override { m_main.aHelpAboutExecute(); }

private:
    TfrmMain &m_main;
    SettingsStore *m_store;
};

const QString kAddQuestionHint = "Add a new question to this questionnaire";

const char *const kMailSetupError =
    "The following error was returned while initializing the MAPI interface:\r\n\r\n";
const char *const kMailSetupAdvice =
    "\r\n\r\nYou should confirm that your e-mail application fully supports the MAPI interface.\r\n"
    "If continue to receive these errors you should check your e-mail settings\r\n"
    "(Tools / Options / E-mail Options).";

}  // namespace

// ---- creation ---------------------------------------------------------------------------------

TfrmSurveyEditor::TfrmSurveyEditor(TSurveyEditorDeps deps, QWidget *parent)
    : QMainWindow(parent), m_deps(std::move(deps))
{
    if (!m_deps.host)
        throw Exception("The questionnaire editor needs its main window");
    setObjectName("frmSurveyEditor");
    setWindowTitle("tavlo Editor");
    FormCreate();
}

TfrmSurveyEditor::~TfrmSurveyEditor()
{
    // The preview pane's widget belongs to the window; drop the pane before Qt frees it.
    if (m_preview) {
        m_preview->OnBeforeNavigate = nullptr;
        m_preview->OnLoadFinished = nullptr;
    }
}

void TfrmSurveyEditor::FormCreate()
{
    InvitationFile = m_deps.host->TemplatesFolder() + "/defaultinvite.html";
    m_survey = TZqSurvey4::CreateNew();
    SetNewEditorDefaults(*m_survey);

    SetupActions();
    SetupCentral();
    SetupMenus();
    SetupStatusBar();
    m_sendHost = std::make_unique<TEditorSendHost>(*this, m_deps.serviceSettings, m_deps.mail);
    m_send = std::make_unique<TSendAction>(*m_sendHost, m_deps.createService);
    aShowEditControls->setChecked(true);
    cbShowEditControls->setChecked(true);

    tmrTitle = new QTimer(this);
    tmrTitle->setInterval(1000);
    connect(tmrTitle, &QTimer::timeout, this, [this] { RunHandler([this] { tmrTitleTimer(); }); });
    tmrPreview = new QTimer(this);
    tmrPreview->setInterval(1000);
    connect(tmrPreview, &QTimer::timeout, this,
            [this] { RunHandler([this] { tmrPreviewTimer(); }); });

    const int transport = m_deps.host->Settings().MailTransport;
    if (transport == mtOutlook || transport == mtMapi) {
        try {
            if (m_deps.setUpMail)
                m_deps.setUpMail();
            else if (m_deps.mail && !m_deps.mail->Active())
                m_deps.mail->Logon();
            m_mailReady = true;
        } catch (const std::exception &e) {
            ShowError(std::string(kMailSetupError) + e.what() + kMailSetupAdvice);
            m_mailReady = false;
            return;
        }
    }

    pcMain->setCurrentWidget(tsQuestions);
    LoadDisplayTemplates();
    if (SettingsStore *store = m_deps.host->Store())
        LoadFormPosition(*this, "Editor", kTavloSettingsKey, *store);
}

QAction *MakeAction(QObject *owner, const char *name, const QString &caption,
                    const QKeySequence &shortcut = QKeySequence())
{
    auto *a = new QAction(caption, owner);
    a->setObjectName(name);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    return a;
}

void TfrmSurveyEditor::SetupActions()
{
    aSendSurvey = MakeAction(this, "aSendSurvey", "Se&nd");
    aSaveSurvey = MakeAction(this, "aSaveSurvey", "&Save", QKeySequence("Ctrl+S"));
    aPrint = MakeAction(this, "aPrint", "&Print...");
    aClose = MakeAction(this, "aClose", "&Close");
    aClose->setShortcuts({QKeySequence("Alt+F4"), QKeySequence(Qt::Key_Escape)});
    aUndo = MakeAction(this, "aUndo", "&Undo", QKeySequence("Ctrl+Z"));
    aRedo = MakeAction(this, "aRedo", "&Redo", QKeySequence("Ctrl+Y"));
    aCut = MakeAction(this, "aCut", "Cu&t", QKeySequence("Ctrl+X"));
    aCopy = MakeAction(this, "aCopy", "&Copy", QKeySequence("Ctrl+C"));
    aPaste = MakeAction(this, "aPaste", "&Paste", QKeySequence("Ctrl+V"));
    aSelectAll = MakeAction(this, "aSelectAll", "Select A&ll", QKeySequence("Ctrl+A"));
    aFind = MakeAction(this, "aFind", "&Find...", QKeySequence(Qt::Key_F4));
    aShowEditControls = MakeAction(this, "aShowEditControls", "Show &edit controls");
    aShowEditControls->setCheckable(true);
    aShowEditControls->setToolTip("Display the edit controls in the preview");
    aAddQuestion = MakeAction(this, "aAddQuestion", "&Add Question...", QKeySequence("Ctrl+Q"));
    aAddQuestion->setToolTip(kAddQuestionHint);
    aSpelling = MakeAction(this, "aSpelling", "&Spelling...", QKeySequence(Qt::Key_F7));
    aFormProperties = MakeAction(this, "aFormProperties", "Form &Properties...");
    aAddressBook = MakeAction(this, "aAddressBook", "Address &Book...", QKeySequence("Ctrl+Shift+B"));
    aCheckNames = MakeAction(this, "aCheckNames", "Chec&k Names");
    aMakeDefault = MakeAction(this, "aMakeDefault", "&Make Invitation the default...");
    aRevertDefault = MakeAction(this, "aRevertDefault", "&Revert to default invitation...");
    aHelp = MakeAction(this, "aHelp", "&Help on tavlo", QKeySequence(Qt::Key_F1));
    aAbout = MakeAction(this, "aAbout", "&About tavlo...");

    aSendSurvey->setToolTip("Send this questionnaire out");
    aPrint->setToolTip("Print the current questionnaire");
    aSpelling->setToolTip("Spell check this questionnaire");
    aAddressBook->setToolTip("Open the address book");
    aCheckNames->setToolTip("Check the names to ensure they are good addresses");
    aMakeDefault->setToolTip("Make this invitation the new default");
    aRevertDefault->setToolTip("Revert to the default invitation");

    const auto bind = [this](QAction *action, void (TfrmSurveyEditor::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    bind(aSaveSurvey, &TfrmSurveyEditor::aSaveSurveyExecute);
    bind(aSendSurvey, &TfrmSurveyEditor::aSendSurveyExecute);
    bind(aPrint, &TfrmSurveyEditor::aPrintExecute);
    bind(aSpelling, &TfrmSurveyEditor::aSpellingExecute);
    bind(aFormProperties, &TfrmSurveyEditor::aFormPropertiesExecute);
    bind(aAddressBook, &TfrmSurveyEditor::aAddressBookExecute);
    bind(aCheckNames, &TfrmSurveyEditor::aCheckNamesExecute);
    bind(aMakeDefault, &TfrmSurveyEditor::aMakeDefaultExecute);
    bind(aRevertDefault, &TfrmSurveyEditor::aRevertDefaultExecute);
    bind(aFind, &TfrmSurveyEditor::aFindExecute);
    bind(aHelp, &TfrmSurveyEditor::aHelpExecute);
    bind(aAbout, &TfrmSurveyEditor::aAboutExecute);
    const std::pair<QAction *, TEditCommand> editCommands[] = {
        {aCut, TEditCommand::Cut},     {aCopy, TEditCommand::Copy},
        {aPaste, TEditCommand::Paste}, {aSelectAll, TEditCommand::SelectAll},
        {aUndo, TEditCommand::Undo},   {aRedo, TEditCommand::Redo}};
    for (const auto &[action, command] : editCommands) {
        const TEditCommand c = command;
        connect(action, &QAction::triggered, this,
                [this, c] { RunHandler([this, c] { RunEditMenuCommand(c); }); });
    }
    // The Edit commands follow the focused control.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (isActiveWindow())
            SetEditActionStates();
    });
    connect(aClose, &QAction::triggered, this, &QWidget::close);
    // Qt has already toggled the check mark when the action fires.
    connect(aShowEditControls, &QAction::triggered, this,
            [this] { RunHandler([this] { ShowEditControlsChanged(); }); });
    connect(aAddQuestion, &QAction::triggered, this,
            [this] { RunHandler([this] { aAddQuestionExecute(); }); });
    addActions({aSaveSurvey, aClose, aAddQuestion, aCheckNames});
}

void TfrmSurveyEditor::SetupMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName("TBXToolbar1");
    bar->setAccessibleName("Questionnaire Editor Menu");
    QMenu *file = bar->addMenu("&File");
    file->addActions({aSendSurvey, aSaveSurvey, aPrint, aClose});
    QMenu *edit = bar->addMenu("&Edit");
    edit->addActions({aUndo, aRedo, aCut, aCopy, aPaste, aSelectAll, aFind});
    bar->addMenu("&View")->addAction(aShowEditControls);
    bar->addMenu("&Questions")->addAction(aAddQuestion);
    QMenu *tools = bar->addMenu("&Tools");
    tools->addActions({aSpelling, aFormProperties, aAddressBook, aMakeDefault, aRevertDefault});
    QMenu *help = bar->addMenu("&Help");
    help->addActions({aHelp, aAbout});

    QToolBar *main = addToolBar("Questionnaire Editing Toolbar");
    main->setObjectName("tbxMain");
    main->addActions({aSendSurvey, aSaveSurvey, aPrint, aCut, aCopy, aPaste, aAddressBook, aHelp});
}

void TfrmSurveyEditor::SetupCentral()
{
    pcMain = new QTabWidget(this);
    pcMain->setObjectName("pcMain");
    pcMain->addTab(CreateQuestionsPage(), "Questionnaire");
    pcMain->addTab(CreateInvitationPage(), "Invitation Message");
    connect(pcMain, &QTabWidget::currentChanged, this,
            [this] { RunHandler([this] { pcMainChange(); }); });
    setCentralWidget(pcMain);
}

QWidget *TfrmSurveyEditor::CreateQuestionsPage()
{
    tsQuestions = new QWidget;
    tsQuestions->setObjectName("tsQuestions");
    auto *layout = new QVBoxLayout(tsQuestions);
    nbMain = new QStackedWidget;
    nbMain->setObjectName("nbMain");
    layout->addWidget(nbMain);

    auto *questionList = new QWidget;
    auto *listLayout = new QVBoxLayout(questionList);
    auto *pnlFormTitle = new QWidget;
    pnlFormTitle->setObjectName("pnlFormTitle");
    // The title has a line of its own, so it keeps a usable width in a narrow window or with
    // a large font; the template and the question commands go on the line below.
    auto *titleLines = new QVBoxLayout(pnlFormTitle);
    auto *titleRow = new QHBoxLayout;
    auto *commandRow = new QHBoxLayout;
    titleLines->addLayout(titleRow);
    titleLines->addLayout(commandRow);
    auto *titleLabel = new QLabel("Questionnai&re Title:");
    eFormTitle = new QLineEdit;
    eFormTitle->setObjectName("eFormTitle");
    titleLabel->setBuddy(eFormTitle);
    cmbDisplayTemplates = new QComboBox;
    cmbDisplayTemplates->setObjectName("cmbDisplayTemplates");
    btnAddQuestion = new QPushButton("&Add Question...");
    btnAddQuestion->setObjectName("btnAddQuestion");
    cbShowEditControls = new QCheckBox("Show edit c&ontrols");
    cbShowEditControls->setObjectName("cbShowEditControls");
    cmbDisplayTemplates->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *templateLabel = new QLabel("Display Tem&plate:");
    templateLabel->setBuddy(cmbDisplayTemplates);
    titleRow->addWidget(titleLabel);
    titleRow->addWidget(eFormTitle, 1);
    commandRow->addWidget(templateLabel);
    commandRow->addWidget(cmbDisplayTemplates);
    commandRow->addWidget(btnAddQuestion);
    commandRow->addWidget(cbShowEditControls);
    commandRow->addStretch(1);
    listLayout->addWidget(pnlFormTitle);

    nbQuestions = new QStackedWidget;
    nbQuestions->setObjectName("nbQuestions");
    auto *pnlEmpty = new QWidget;
    pnlEmpty->setObjectName("pnlEmpty");
    auto *emptyLayout = new QVBoxLayout(pnlEmpty);
    emptyLayout->addStretch();
    emptyLayout->addWidget(new QLabel(
        "You do not have any questions yet.  Would you like to create one now?"));
    lblAddNewQuestion = new QLabel("<a href=\"#\">Click here to add a question to your feedback form</a>");
    lblAddNewQuestion->setObjectName("lblAddNewQuestion");
    lblAddNewQuestion->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    emptyLayout->addWidget(lblAddNewQuestion);
    emptyLayout->addWidget(new QLabel("or click the Add Question button above."));
    emptyLayout->addStretch();
    nbQuestions->addWidget(pnlEmpty);

    m_preview = m_deps.createPreview ? m_deps.createPreview(nbQuestions)
                                     : std::make_unique<HtmlViewPane>(nbQuestions);
    m_preview->OnBeforeNavigate = [this](const std::string &url) {
        bool follow = true;
        RunHandler([&] { follow = wbPreviewBeforeNavigate2(url); });
        return follow;
    };
    m_preview->OnLoadFinished = [this] {
        if (!m_previewPending)
            return;
        m_previewPending = false;
        m_preview->ShowFile(m_deps.host->SurveysFolder() + "/preview.html", m_pendingAnchor);
    };
    nbQuestions->addWidget(m_preview->Widget());
    listLayout->addWidget(nbQuestions, 1);
    nbMain->addWidget(questionList);

    connect(btnAddQuestion, &QPushButton::clicked, aAddQuestion, &QAction::trigger);
    connect(cbShowEditControls, &QCheckBox::clicked, this,
            [this] { RunHandler([this] { aShowEditControlsExecute(); }); });
    // The link runs the handler even when the action is disabled.
    connect(lblAddNewQuestion, &QLabel::linkActivated, this,
            [this] { RunHandler([this] { aAddQuestionExecute(); }); });
    connect(eFormTitle, &QLineEdit::textChanged, this,
            [this] { RunHandler([this] { eFormTitleChange(); }); });
    connect(cmbDisplayTemplates, &QComboBox::activated, this,
            [this] { RunHandler([this] { cmbDisplayTemplatesChange(); }); });
    return tsQuestions;
}

QWidget *TfrmSurveyEditor::CreateInvitationPage()
{
    tsInvitation = new QWidget;
    tsInvitation->setObjectName("tsInvitation");
    auto *layout = new QVBoxLayout(tsInvitation);
    nbInvitation = new QStackedWidget;
    nbInvitation->setObjectName("nbInvitation");
    layout->addWidget(nbInvitation);

    auto *invite = new QWidget;
    auto *inviteLayout = new QVBoxLayout(invite);
    auto *pnlTo = new QWidget;
    pnlTo->setObjectName("pnlTo");
    auto *toRow = new QHBoxLayout(pnlTo);
    btnTo = new QPushButton("To &...");
    btnTo->setObjectName("btnTo");
    memAddresses = new QPlainTextEdit;
    memAddresses->setObjectName("memAddresses");
    KeepRecipientBoxFitted(*memAddresses);
    toRow->addWidget(btnTo, 0, Qt::AlignTop);
    toRow->addWidget(memAddresses, 1);
    inviteLayout->addWidget(pnlTo);

    auto *pnlSubject = new QWidget;
    pnlSubject->setObjectName("pnlSubject");
    auto *subjectRow = new QHBoxLayout(pnlSubject);
    auto *subjectLabel = new QLabel("Sub&ject:");
    eSubject = new QLineEdit;
    eSubject->setObjectName("eSubject");
    subjectLabel->setBuddy(eSubject);
    subjectRow->addWidget(subjectLabel);
    subjectRow->addWidget(eSubject, 1);
    inviteLayout->addWidget(pnlSubject);

    profEditor = new HtmlEditor;
    profEditor->setObjectName("profEditor");
    profEditor->SetBrOnEnter(true);
    tbxFormat = new TInvitationFormatBar(*profEditor, invite);
    tbxFormat->setObjectName("tbxFormat");
    inviteLayout->addWidget(tbxFormat);
    inviteLayout->addWidget(profEditor, 1);
    nbInvitation->addWidget(invite);

    auto *noInvite = new QWidget;
    auto *noInviteLayout = new QVBoxLayout(noInvite);
    auto *text1 = new QLabel(
        "You have elected to use an external e-mail program to send your invitations.  When you "
        "click the Send button above your questionnaire you will be presented with the address "
        "you should direct people to so that they can complete the form.");
    auto *text2 = new QLabel(
        "You can change these options by saving and closing this form, then Clicking on the "
        "Options button and changing your e-mail options.");
    text1->setWordWrap(true);
    text2->setWordWrap(true);
    noInviteLayout->addWidget(text1);
    noInviteLayout->addWidget(text2);
    noInviteLayout->addStretch();
    nbInvitation->addWidget(noInvite);

    connect(eSubject, &QLineEdit::textChanged, this,
            [this] { RunHandler([this] { eSubjectChange(); }); });
    connect(memAddresses, &QPlainTextEdit::textChanged, this,
            [this] { RunHandler([this] { memAddressesChange(); }); });
    connect(btnTo, &QPushButton::clicked, this,
            [this] { RunHandler([this] { aAddressBookExecute(); }); });
    connect(profEditor, &HtmlEditor::DisplayChanged, this,
            [this] { RunHandler([this] { UpdateControls(); }); });

    // The editor is ready as soon as it exists: load the invitation it starts with.
    HtmlEditorReady = true;
    if (FileExistsAt(InvitationFile)) {
        try {
            InvitationDocument doc(*profEditor);
            LoadEditorHtml(doc, InvitationFile);
        } catch (const Exception &) {
            // A broken default invitation leaves the editor empty; the user can still write one.
        }
    }
    return tsInvitation;
}

void TfrmSurveyEditor::SetupStatusBar()
{
    auto *strip = new TStatusStrip("btnStop", "Stop...", 250);
    strip->setObjectName("sbMain");
    setStatusBar(strip);
    sbMainText = strip->StateText();
    pbMain = strip->ProgressBar();
    btnStop = strip->StopButton();
    imgSecure = strip->Padlock();
    connect(btnStop, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnStopClick(); }); });
}

// ---- ISurveyEditorWindow ----------------------------------------------------------------------

std::string TfrmSurveyEditor::SurveyFileName() const
{
    return m_survey->HasFile() ? m_survey->FileName() : std::string();
}

void TfrmSurveyEditor::LoadSurveyFile(const std::string &fileName)
{
    m_survey->LoadFromFile(fileName);
}

void TfrmSurveyEditor::LoadInvitationHtml(const std::string &fileName)
{
    InvitationDocument doc(*profEditor);
    LoadEditorHtml(doc, fileName);
    profEditor->SetModified(false);
}

void TfrmSurveyEditor::LoadFromSurvey()
{
    m_loadingControls = true;
    eFormTitle->setText(QStringFromUtf16(DecodeUTF8(m_survey->GetLanguageString(spTitle))));
    eSubject->setText(QStringFromUtf16(DecodeUTF8(m_survey->GetLanguageString(spComments))));
    if (m_survey->HasFile()) {
        const std::string adr = ChangeFileExt(m_survey->FileName(), ".adr");
        if (FileExistsAt(adr))
            memAddresses->setPlainText(QStringFromUtf16(LoadAddressFile(adr)));
    }
    cmbDisplayTemplates->setCurrentIndex(cmbDisplayTemplates->findText(
        QStringFromUtf8(m_survey->GetLanguageString(spDisplayTemplateFilename)),
        Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_loadingControls = false;
}

void TfrmSurveyEditor::ShowWindow()
{
    show();
    raise();
    activateWindow();
}

bool TfrmSurveyEditor::CloseWindow()
{
    return close();
}

bool TfrmSurveyEditor::CloseKeepingChanges()
{
    m_saveWithoutAsking = true;
    const bool closed = close();
    m_saveWithoutAsking = false;
    return closed;
}

void TfrmSurveyEditor::Discard()
{
    m_discarded = true;
    deleteLater();
}

// ---- state ------------------------------------------------------------------------------------

std::u16string TfrmSurveyEditor::TitleText() const
{
    return DecodeUTF8(m_survey->GetLanguageString(spTitle));
}

bool TfrmSurveyEditor::HasChanges() const
{
    return m_survey->Modified() || (profEditor && profEditor->Modified());
}

void TfrmSurveyEditor::UpdateControls()
{
    const TMainSettings &settings = m_deps.host->Settings();
    const int transport = settings.MailTransport;
    setWindowTitle("tavlo Editor - [" + QStringFromUtf16(TitleText()) + "]");
    nbInvitation->setCurrentIndex(transport == mtManual ? 1 : 0);
    aSaveSurvey->setEnabled(HasChanges());
    UpdateAddQuestionState();
    const bool mapi = transport == mtOutlook || transport == mtMapi;
    btnTo->setEnabled(mapi);
    aAddressBook->setEnabled(mapi);
    aCheckNames->setEnabled(transport != mtManual);
    aFormProperties->setEnabled(!ResendMode);
    const bool invitationPage = pcMain->currentWidget() == tsInvitation && transport != mtManual;
    aFind->setEnabled(invitationPage);
    aMakeDefault->setEnabled(invitationPage);
    aRevertDefault->setEnabled(invitationPage);
    aSendSurvey->setEnabled(!Busy());
    if (tbxFormat)
        tbxFormat->UpdateStates(invitationPage);
    SetEditActionStates();
    UpdateResendState();
    nbQuestions->setCurrentIndex(m_survey->GetQuestions()->GetCount() > 0 ? 1 : 0);
}

// At the account's question limit Add Question is greyed out, and the user is told why where
// they look: on the button, on the command and in the status bar.
void TfrmSurveyEditor::UpdateAddQuestionState()
{
    const int limit = m_deps.host->Settings().QuestionLimit;
    // A questionnaire sent again keeps its questions: no limit to speak of.
    const bool atLimit = !ResendMode && CountQuestions(*m_survey) >= limit;
    const QString reason = atLimit ? QStringFromUtf8(QuestionLimitReason(limit)) : QString();
    aAddQuestion->setEnabled(!atLimit);
    btnAddQuestion->setEnabled(!atLimit);
    aAddQuestion->setToolTip(atLimit ? reason : kAddQuestionHint);
    aAddQuestion->setStatusTip(reason);
    btnAddQuestion->setToolTip(reason);
    // The status bar belongs to a send while one runs.
    if (Busy())
        return;
    if (atLimit)
        sbMainText->setText(" " + reason);
    else if (m_limitShown)
        sbMainText->setText(" Ready");
    m_limitShown = atLimit;
}

void TfrmSurveyEditor::QuestionLimitChanged()
{
    if (!ResendMode)
        UpdateAddQuestionState();
}

void TfrmSurveyEditor::UpdateResendState()
{
    if (!ResendMode)
        return;
    aShowEditControls->setChecked(false);
    aShowEditControls->setEnabled(false);
    cbShowEditControls->setChecked(false);
    cbShowEditControls->setEnabled(false);
    cmbDisplayTemplates->setEnabled(false);
    eFormTitle->setEnabled(false);
    QPalette palette = eFormTitle->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    eFormTitle->setPalette(palette);
    aAddQuestion->setEnabled(false);
    btnAddQuestion->setEnabled(false);
}

// ---- saving and closing -----------------------------------------------------------------------

void TfrmSurveyEditor::SaveSurvey()
{
    ApplyPendingTitle();
    const IEditorHost &host = *m_deps.host;
    if (m_survey->HasFile())
        m_survey->SaveToFile(m_survey->FileName());
    else
        m_survey->SaveToFile(host.SurveysFolder() + "/" + DateTimeToStampMS(Now()) + ".zqx");
    if (host.Settings().MailTransport != mtManual) {
        if (HtmlEditorReady && profEditor) {
            InvitationDocument doc(*profEditor);
            SaveEditorHtml(doc, InvitationFileOf(m_survey->FileName()));
        }
        WriteAddressFile(ChangeFileExt(m_survey->FileName(), ".adr"));
    }
    m_deps.host->SurveySaved();
}

void TfrmSurveyEditor::WriteAddressFile(const std::string &fileName)
{
    SaveAddressFile(fileName, Utf16FromQString(memAddresses->toPlainText()));
}

void TfrmSurveyEditor::aSaveSurveyExecute()
{
    SaveSurvey();
    UpdateControls();
}

bool TfrmSurveyEditor::ConfirmSave()
{
    ApplyPendingTitle();
    if (!HasChanges())
        return true;
    std::u16string title = Utf16FromQString(eFormTitle->text());
    if (title.empty())
        title = u"(Untitled)";
    if (!m_saveWithoutAsking &&
        !AskYesNoW(u"Would you like to save the changes to:\r\r" + title + u"?", true,
                   u"Confirm changes"))
        return true;
    try {
        SaveSurvey();
        return true;
    } catch (const std::exception &e) {
        // Closing now would throw the unsaved work away.
        ShowError(e.what());
        return false;
    }
}

void TfrmSurveyEditor::closeEvent(QCloseEvent *event)
{
    if (m_discarded) {
        event->accept();
        return;
    }
    if (Busy()) {
        // The Send command pumps events; the window goes once it has returned.
        m_closeAfterSend = true;
        event->ignore();
        return;
    }
    if (!ConfirmSave()) {
        event->ignore();
        return;
    }
    event->accept();
    m_discarded = true;  // closing happens once
    m_deps.host->EditorClosed(static_cast<const ISurveyEditorWindow *>(this), SurveyFileName());
    if (SettingsStore *store = m_deps.host->Store()) {
        try {
            SaveFormPosition(*this, "Editor", kTavloSettingsKey, *store);
            store->Flush();
        } catch (const std::exception &e) {
            ShowError(e.what());
        }
    }
    deleteLater();
}

bool TfrmSurveyEditor::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate && FirstActivation)
        RunHandler([this] { FormActivate(); });
    return QMainWindow::event(e);
}

void TfrmSurveyEditor::FormActivate()
{
    if (!FirstActivation)
        return;
    FirstActivation = false;
    if (ResendMode) {
        pcMain->setCurrentWidget(tsInvitation);
    } else {
        pcMain->setCurrentWidget(tsQuestions);
        eFormTitle->setFocus();
    }
    nbMain->setCurrentIndex(0);
    const TMainSettings &settings = m_deps.host->Settings();
    btnTo->setText(settings.SendAsBcc && !settings.SendIndividually ? "To (BCC) &..." : "To &...");
    RefreshPreview();
    UpdateControls();
}

void TfrmSurveyEditor::RunHandler(const std::function<void()> &handler)
{
    RunShowingError(handler);
}

// ---- display templates, title, subject --------------------------------------------------------

void TfrmSurveyEditor::LoadDisplayTemplates()
{
    cmbDisplayTemplates->clear();
    try {
        const std::filesystem::path folder = m_deps.host->TemplatesFolder() + "/Display";
        // A missing folder simply offers no templates; one that cannot be read is an error.
        if (!std::filesystem::exists(folder))
            return;
        QStringList names;
        for (const auto &file : std::filesystem::directory_iterator(folder)) {
            if (file.path().extension() == ".zqg" && !file.is_directory())
                names << QFileInfo(QStringFromUtf8(file.path().string())).completeBaseName();
        }
        names.sort();
        cmbDisplayTemplates->addItems(names);
        // Every name readable in full, even when the window is narrow.
        cmbDisplayTemplates->setMinimumWidth(cmbDisplayTemplates->sizeHint().width());
        cmbDisplayTemplates->setCurrentIndex(cmbDisplayTemplates->findText(
            QStringFromUtf8(m_survey->GetLanguageString(spDisplayTemplateFilename)),
            Qt::MatchExactly | Qt::MatchCaseSensitive));
    } catch (const std::exception &e) {
        ShowError(std::string("Could not load the display templates.  The following error was "
                              "returned:\r\r") + e.what());
    }
}

void TfrmSurveyEditor::cmbDisplayTemplatesChange()
{
    // With no templates installed at all the box says nothing about the document's choice, so
    // its name stays; otherwise the document takes what the box shows, empty when unselected.
    if (cmbDisplayTemplates->count() > 0)
        m_survey->SetLanguageString(spDisplayTemplateFilename,
                                    cmbDisplayTemplates->currentIndex() >= 0
                                        ? Utf8FromQString(cmbDisplayTemplates->currentText())
                                        : std::string());
    UpdateControls();
    RefreshPreview();
}

void TfrmSurveyEditor::eFormTitleChange()
{
    if (FirstActivation || m_loadingControls)
        return;
    tmrTitle->start();
    UpdateControls();
}

void TfrmSurveyEditor::tmrTitleTimer()
{
    tmrTitle->stop();
    m_survey->SetLanguageString(spTitle, EncodeUTF8(Utf16FromQString(eFormTitle->text())));
    // The new title is a change to save: the controls follow it here, since the key presses
    // that led to it came before the document held it.
    UpdateControls();
    RefreshPreview();
}

// The title reaches the document only a moment after the last key press; a save or a close
// that comes sooner must still see what the user typed.
void TfrmSurveyEditor::ApplyPendingTitle()
{
    if (tmrTitle && tmrTitle->isActive())
        tmrTitleTimer();
}

void TfrmSurveyEditor::eSubjectChange()
{
    if (m_loadingControls)
        return;
    m_survey->SetLanguageString(spComments, EncodeUTF8(Utf16FromQString(eSubject->text())));
    UpdateControls();
}

void TfrmSurveyEditor::pcMainChange()
{
    if (eSubject->text().isEmpty() && !eFormTitle->text().isEmpty())
        eSubject->setText("tavlo: " + eFormTitle->text());
    UpdateControls();
}

// ---- invitation boxes ---------------------------------------------------------------------------

void TfrmSurveyEditor::memAddressesChange()
{
    if (m_loadingControls)
        return;
    // The recipients are saved with the document, so a change must be offered for saving.
    m_survey->SetModified(true);
    UpdateControls();
}

void TfrmSurveyEditor::aAddressBookExecute()
{
    const int transport = m_deps.host->Settings().MailTransport;
    if (transport != mtOutlook && transport != mtMapi)
        return;
    m_send->Recipients.aAddressBookExecute();
    UpdateControls();
}

void TfrmSurveyEditor::aCheckNamesExecute()
{
    m_send->Recipients.aCheckNamesExecute();
    UpdateControls();
}

// ---- sending ------------------------------------------------------------------------------------

bool TfrmSurveyEditor::Busy() const
{
    return m_send && m_send->Busy();
}

void TfrmSurveyEditor::aSendSurveyExecute()
{
    // A close asked for while sending (the user's, or the send's own at its end) happens now,
    // whether the send succeeded or not.
    struct CloseWhenDone {
        TfrmSurveyEditor &window;
        ~CloseWhenDone()
        {
            if (!window.m_closeAfterSend)
                return;
            window.m_closeAfterSend = false;
            window.close();
        }
    } closeWhenDone{*this};
    m_send->Execute();
    UpdateControls();
}

void TfrmSurveyEditor::btnStopClick()
{
    m_send->btnStopClick();
}

// ---- the program's editor ---------------------------------------------------------------------

namespace {

// Owns the host adapter for as long as the window lives.
class ProgramSurveyEditor : public TfrmSurveyEditor {
public:
    ProgramSurveyEditor(std::unique_ptr<MainWindowHost> host, TSurveyEditorDeps deps)
        : TfrmSurveyEditor(WithHost(std::move(deps), host.get())), m_host(std::move(host))
    {
    }

private:
    static TSurveyEditorDeps WithHost(TSurveyEditorDeps deps, IEditorHost *host)
    {
        deps.host = host;
        return deps;
    }
    std::unique_ptr<MainWindowHost> m_host;
};

}  // namespace

ISurveyEditorWindow *CreateSurveyEditorWindow(TfrmMain &main, TdmMain *dm, SettingsStore *store,
                                              MailSession *mail)
{
    TSurveyEditorDeps deps;
    deps.dataModule = dm;
    deps.mail = mail;
    deps.serviceSettings = [&main] { return main.ServiceSettings(); };
    deps.questionDialog = &SharedQuestionDialog(&main, main.TemplatesFolder);
    return new ProgramSurveyEditor(std::make_unique<MainWindowHost>(main, store), std::move(deps));
}
