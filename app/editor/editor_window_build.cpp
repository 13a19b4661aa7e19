// The editor window's actions, menus, toolbar, pages and status bar, made once at creation.

#include "app/editor/editor_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/status_strip.h"
#include "app/sending/edit_routing.h"
#include "app/sending/invitation_format_bar.h"
#include "app/sending/recipient_box.h"
#include "platform/qt/html_editor.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/webengine/html_view.h"

namespace {

// The program's preview: an HtmlView, which shows the page the respondents get without running
// anything the questionnaire brought along.
class HtmlViewPane : public IPreviewPane {
public:
    // The view is handed `parent`, so the Qt widget tree holds it, while the pane keeps only a raw
    // pointer to reach it.
    explicit HtmlViewPane(QWidget *parent) : m_view(new HtmlView(parent))
    {
        m_view->setObjectName("wbPreview");
        m_view->SetDocumentName("Questionnaire Preview");
        // The filter reads OnBeforeNavigate on every navigation, so a callback set after
        // construction, as CreateQuestionsPage does, still takes effect; with none set, every URL
        // is followed.
        m_view->SetNavigationFilter([this](const std::string &url) {
            return OnBeforeNavigate ? OnBeforeNavigate(url) : true;
        });
        // The bool the signal carries is ignored, so OnLoadFinished runs after every load,
        // whatever its outcome; using the view as context ends the connection when the view is
        // destroyed.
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
    // The pane's interface takes UTF-8 strings, and the view takes a QString, so the href is
    // converted here.
    void FocusLink(const std::string &href) override { m_view->FocusLink(QStringFromUtf8(href)); }

private:
    HtmlView *m_view;
};

// The action is a QObject child of `owner`, which frees it; an empty sequence, the default, leaves
// the action without a shortcut.
QAction *MakeAction(QObject *owner, const char *name, const QString &caption,
                    const QKeySequence &shortcut = QKeySequence())
{
    auto *a = new QAction(caption, owner);
    a->setObjectName(name);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    return a;
}

// Runs `handler` on `window` whenever `signal` fires; an error it throws is shown, never
// reaching Qt.
template <class Sender, class Signal>
void RunOnSignal(Sender *sender, Signal signal, TfrmSurveyEditor *window, void (TfrmSurveyEditor::*handler)())
{
    // The lambda takes no arguments, so whatever the signal carries is dropped: the tab index, the
    // edited text, the combo index or the checked flag. Using `window` as context ends the
    // connection when the window is destroyed.
    QObject::connect(sender, signal, window, [window, handler] { RunShowingError(handler, window); });
}

// A page of the tab control whose whole area is one stack of pages.
QWidget *StackedPage(const char *pageName, QStackedWidget *&stack, const char *stackName)
{
    // The page has no parent until addTab takes it. `stack` is written through the reference, so
    // the caller's member (nbMain, nbInvitation) points at the new stack once this returns.
    auto *page = new QWidget;
    page->setObjectName(pageName);
    auto *layout = new QVBoxLayout(page);
    stack = new QStackedWidget;
    stack->setObjectName(stackName);
    layout->addWidget(stack);
    return page;
}

}  // namespace

// SetupMenus and CreateQuestionsPage use these action pointers, for instance when connecting
// btnAddQuestion to aAddQuestion, so this must run before them.
void TfrmSurveyEditor::SetupActions()
{
    aSendSurvey = MakeAction(this, "aSendSurvey", "Se&nd");
    aSaveSurvey = MakeAction(this, "aSaveSurvey", "&Save", QKeySequence("Ctrl+S"));
    aPrint = MakeAction(this, "aPrint", "&Print...");
    aClose = MakeAction(this, "aClose", "&Close");
    // setShortcuts replaces the list, so Close answers to both Alt+F4 and Escape.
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
    // The tip starts as the hint shown while a question may be added.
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

    // Each action's triggered signal runs one handler through RunOnSignal, so an error the handler
    // throws is shown to the user.
    const auto bind = [this](QAction *action, void (TfrmSurveyEditor::*handler)()) {
        RunOnSignal(action, &QAction::triggered, this, handler);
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
    // Each of the six Edit actions runs RunEditMenuCommand with its own command; the focused
    // control decides what that command does.
    const std::pair<QAction *, TEditCommand> editCommands[] = {
        {aCut, TEditCommand::Cut},     {aCopy, TEditCommand::Copy},
        {aPaste, TEditCommand::Paste}, {aSelectAll, TEditCommand::SelectAll},
        {aUndo, TEditCommand::Undo},   {aRedo, TEditCommand::Redo}};
    for (const auto &[action, command] : editCommands) {
        // C++17 lambdas cannot capture a structured binding, so the command is copied into a plain
        // variable before it is captured.
        const TEditCommand c = command;
        connect(action, &QAction::triggered, this,
                [this, c] { RunShowingError([this, c] { RunEditMenuCommand(c); }); });
    }
    // Close goes through QWidget::close, so the window's closeEvent override handles it.
    connect(aClose, &QAction::triggered, this, &QWidget::close);
    // Qt has already toggled the check mark when the action fires.
    RunOnSignal(aShowEditControls, &QAction::triggered, this, &TfrmSurveyEditor::ShowEditControlsChanged);
    RunOnSignal(aAddQuestion, &QAction::triggered, this, &TfrmSurveyEditor::aAddQuestionExecute);
    // Adding the actions to the window itself attaches them to a widget outside the menus;
    // aCheckNames appears in no menu or toolbar, so this is its only place.
    addActions({aSaveSurvey, aClose, aAddQuestion, aCheckNames});
}

void TfrmSurveyEditor::SetupMenus()
{
    QMenuBar *bar = menuBar();
    // The object names match the form's component names, so code looking up children by name finds
    // them.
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
    NameMenusByTitle(bar);

    // The toolbar reuses the menu's action objects, so enabling, disabling or checking an action
    // updates both places at once.
    QToolBar *main = addToolBar("Questionnaire Editing Toolbar");
    main->setObjectName("tbxMain");
    main->addActions({aSendSurvey, aSaveSurvey, aPrint, aCut, aCopy, aPaste, aAddressBook, aHelp});
}

void TfrmSurveyEditor::SetupCentral()
{
    pcMain = new QTabWidget(this);
    pcMain->setObjectName("pcMain");
    pcMain->setAccessibleName("Questionnaire Editor Pages");
    // The tab order fixes the indices: 0 is the questionnaire, 1 the invitation.
    pcMain->addTab(CreateQuestionsPage(), "Questionnaire");
    pcMain->addTab(CreateInvitationPage(), "Invitation Message");
    RunOnSignal(pcMain, &QTabWidget::currentChanged, this, &TfrmSurveyEditor::pcMainChange);
    setCentralWidget(pcMain);
}

QWidget *TfrmSurveyEditor::CreateQuestionsPage()
{
    // StackedPage sets nbMain; the question list becomes its only page further down.
    tsQuestions = StackedPage("tsQuestions", nbMain, "nbMain");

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
    // The combo box widens to fit its longest template name instead of eliding it.
    cmbDisplayTemplates->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *templateLabel = new QLabel("Display Tem&plate:");
    templateLabel->setBuddy(cmbDisplayTemplates);
    titleRow->addWidget(titleLabel);
    // Stretch factor 1 gives the title all the spare width on its row.
    titleRow->addWidget(eFormTitle, 1);
    commandRow->addWidget(templateLabel);
    commandRow->addWidget(cmbDisplayTemplates);
    commandRow->addWidget(btnAddQuestion);
    commandRow->addWidget(cbShowEditControls);
    // The trailing stretch keeps the commands packed to the left.
    commandRow->addStretch(1);
    listLayout->addWidget(pnlFormTitle);

    // Pages are added in order, so the empty notice is index 0 and the preview index 1, as the
    // member's comment states.
    nbQuestions = new QStackedWidget;
    nbQuestions->setObjectName("nbQuestions");
    auto *pnlEmpty = new QWidget;
    pnlEmpty->setObjectName("pnlEmpty");
    auto *emptyLayout = new QVBoxLayout(pnlEmpty);
    emptyLayout->addStretch();
    emptyLayout->addWidget(new QLabel(
        "You do not have any questions yet.  Would you like to create one now?"));
    // The "#" href only makes the text a link; activating it emits linkActivated, and nothing
    // navigates.
    lblAddNewQuestion = new QLabel("<a href=\"#\">Click here to add a question to your feedback form</a>");
    lblAddNewQuestion->setObjectName("lblAddNewQuestion");
    lblAddNewQuestion->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    emptyLayout->addWidget(lblAddNewQuestion);
    emptyLayout->addWidget(new QLabel("or click the Add Question button above."));
    emptyLayout->addStretch();
    nbQuestions->addWidget(pnlEmpty);

    // The preview is created with nbQuestions as its parent; without a factory in the deps, the
    // program's HtmlView is used.
    m_preview = m_deps.createPreview ? m_deps.createPreview(nbQuestions)
                                     : std::make_unique<HtmlViewPane>(nbQuestions);
    // If wbPreviewBeforeNavigate2 throws, RunShowingError shows the error and `follow` keeps its
    // initial true, so the navigation goes ahead.
    m_preview->OnBeforeNavigate = [this](const std::string &url) {
        bool follow = true;
        RunShowingError([&] { follow = wbPreviewBeforeNavigate2(url); });
        return follow;
    };
    // This acts only when m_previewPending is set. The flag is cleared before ShowFile, so the
    // load that ShowFile starts does not come back here.
    m_preview->OnLoadFinished = [this] {
        if (!m_previewPending)
            return;
        m_previewPending = false;
        // SurveysFolder has no trailing separator, so one "/" joins it to the file name;
        // m_pendingAnchor is passed along, and the pane scrolls to it when it is not empty.
        m_preview->ShowFile(m_deps.host->SurveysFolder() + "/preview.html", m_pendingAnchor);
    };
    nbQuestions->addWidget(m_preview->Widget());
    listLayout->addWidget(nbQuestions, 1);
    nbMain->addWidget(questionList);

    // The button triggers the action rather than the handler, so it goes through aAddQuestion,
    // unlike the link below.
    connect(btnAddQuestion, &QPushButton::clicked, aAddQuestion, &QAction::trigger);
    // QAbstractButton::clicked fires only on user clicks, not on setChecked from code, so syncing
    // the check box does not rerun the handler.
    RunOnSignal(cbShowEditControls, &QCheckBox::clicked, this, &TfrmSurveyEditor::aShowEditControlsExecute);
    // The link runs the handler even when the action is disabled.
    RunOnSignal(lblAddNewQuestion, &QLabel::linkActivated, this, &TfrmSurveyEditor::aAddQuestionExecute);
    // textChanged also fires when code calls setText, so loading a title into the box runs
    // eFormTitleChange as well.
    RunOnSignal(eFormTitle, &QLineEdit::textChanged, this, &TfrmSurveyEditor::eFormTitleChange);
    // activated fires only on a user choice, not on setCurrentIndex, so filling the list from code
    // does not run the handler.
    RunOnSignal(cmbDisplayTemplates, &QComboBox::activated, this, &TfrmSurveyEditor::cmbDisplayTemplatesChange);
    return tsQuestions;
}

QWidget *TfrmSurveyEditor::CreateInvitationPage()
{
    tsInvitation = StackedPage("tsInvitation", nbInvitation, "nbInvitation");

    auto *invite = new QWidget;
    auto *inviteLayout = new QVBoxLayout(invite);
    auto *pnlTo = new QWidget;
    pnlTo->setObjectName("pnlTo");
    auto *toRow = new QHBoxLayout(pnlTo);
    btnTo = new QPushButton("To &...");
    btnTo->setObjectName("btnTo");
    memAddresses = new QPlainTextEdit;
    memAddresses->setObjectName("memAddresses");
    // The To button opens the address book; it is no label a screen reader could bind.
    memAddresses->setAccessibleName("To");
    // Addresses, not a document: Tab goes on to the subject.
    memAddresses->setTabChangesFocus(true);
    KeepRecipientBoxFitted(*memAddresses);
    // AlignTop keeps the button beside the first line as the address box grows taller.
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
    profEditor->setAccessibleName("Invitation Message");
    profEditor->SetBrOnEnter(true);
    // The format bar acts on profEditor and is a child of the invite page.
    tbxFormat = new TInvitationFormatBar(*profEditor, invite);
    tbxFormat->setObjectName("tbxFormat");
    inviteLayout->addWidget(tbxFormat);
    inviteLayout->addWidget(profEditor, 1);
    // As on the questions page, the order fixes the indices: 0 is the editable invitation, 1 the
    // notice for an external mail program.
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

    RunOnSignal(eSubject, &QLineEdit::textChanged, this, &TfrmSurveyEditor::eSubjectChange);
    RunOnSignal(memAddresses, &QPlainTextEdit::textChanged, this, &TfrmSurveyEditor::memAddressesChange);
    RunOnSignal(btnTo, &QPushButton::clicked, this, &TfrmSurveyEditor::aAddressBookExecute);
    // Every display change in the invitation editor recomputes the window's whole visible state.
    RunOnSignal(profEditor, &HtmlEditor::DisplayChanged, this, &TfrmSurveyEditor::UpdateControls);

    return tsInvitation;
}

void TfrmSurveyEditor::SetupStatusBar()
{
    // The strip supplies the status text, progress bar, stop button and padlock; its stop button
    // gets the object name "btnStop".
    auto *strip = new TStatusStrip("btnStop", "Stop...", 250);
    strip->setObjectName("sbMain");
    setStatusBar(strip);
    // These pointers are lent to the sending code through ProgressBar, StopButton and SecureIcon.
    sbMainText = strip->StateText();
    pbMain = strip->ProgressBar();
    btnStop = strip->StopButton();
    imgSecure = strip->Padlock();
    RunOnSignal(btnStop, &QPushButton::clicked, this, &TfrmSurveyEditor::btnStopClick);
}
