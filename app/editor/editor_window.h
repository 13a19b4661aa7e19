#pragma once
// The questionnaire editor window: one questionnaire, its live preview with edit links, its
// invitation message and recipients, and the commands that save and send it. The question
// operations themselves live in question_editing.h; the window only wires them to its controls.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "engine/invitations/send_action.h"
#include "app/mainwindow/window_factory.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTimer;
class HtmlEditor;
class MailSession;
class SpellChecker;
class TEditorSendHost;
class TEditRouting;
class TInvitationFormatBar;
enum class TEditCommand;
class SettingsStore;
class TdmMain;
class TfrmMain;
class TZqSurvey4;
struct TMainSettings;
class IQuestionDialog;

// What the editor takes from the main window. The program passes an adapter over TfrmMain;
// tests pass a fake.
class IEditorHost {
public:
    virtual ~IEditorHost() = default;
    // The program-wide settings (transport, question limit, sending flags); read each time.
    virtual const TMainSettings &Settings() const = 0;
    virtual std::string SurveysFolder() const = 0;   // no trailing separator
    virtual std::string TemplatesFolder() const = 0; // no trailing separator
    // The question clipboard shared by every open editor.
    virtual TZqSurvey4 &QuestionClipboard() = 0;
    // A document was saved: the main window refreshes its lists when it is visible.
    virtual void SurveySaved() = 0;
    // The editor holding `fileName` is going away.
    virtual void EditorClosed(const std::string &fileName) = 0;
    // The same, naming the window itself: two editors may hold one file (a questionnaire sent
    // again twice, two new ones not yet saved), and only the closing one may leave the list.
    virtual void EditorClosed(const ISurveyEditorWindow *editor, const std::string &fileName)
    {
        (void)editor;
        EditorClosed(fileName);
    }
    // Where the window keeps its placement; may be null.
    virtual SettingsStore *Store() = 0;
    // The About box; hosts without one do nothing.
    virtual void ShowAbout() {}
};

// The preview pane: shows a page file and reports every navigation before it happens.
class IPreviewPane {
public:
    virtual ~IPreviewPane() = default;
    virtual QWidget *Widget() = 0;
    // Opens `fileName`, scrolled to "#" + anchor when an anchor is given.
    virtual void ShowFile(const std::string &fileName, const std::string &anchor) = 0;
    // True while a page is still loading.
    virtual bool IsBusy() const = 0;
    // Prints the page shown on `printer`; false when nothing could be printed.
    virtual bool Print(QPrinter &printer) { (void)printer; return false; }
    // Gives the pane the keyboard focus, on the page's link to `href` (as the page writes it)
    // once the page being loaded is shown; on the page when it has no such link.
    virtual void FocusLink(const std::string &href) = 0;
    // Called with each URL the pane is about to open; returning false cancels it.
    std::function<bool(const std::string &url)> OnBeforeNavigate;
    // Called when a page has finished loading.
    std::function<void()> OnLoadFinished;
};

// Everything the window takes from outside; only `host` is required.
struct TSurveyEditorDeps {
    IEditorHost *host = nullptr;
    // The question dialog; null uses the program's shared TfrmQuestionEditor.
    IQuestionDialog *questionDialog = nullptr;
    // Makes the preview pane; null makes the program's HTML view.
    std::function<std::unique_ptr<IPreviewPane>(QWidget *parent)> createPreview;
    // Sets up the mail client session for transports 0 and 1; throws on failure. Null: nothing
    // to set up.
    std::function<void()> setUpMail;
    TdmMain *dataModule = nullptr;  // network transfers while sending; may be null
    // The mail client's session for transports 0 and 1 (not owned); may be null. When given
    // and `setUpMail` is not, setting up the mail logs it on.
    MailSession *mail = nullptr;
    // Web-service settings of the signed-in account for publishing; null: defaults.
    std::function<TavloSvcSettings()> serviceSettings;
    // The web-service proxy for one publication; null: the real service.
    TServiceFactory createService;
    // The print dialog over the program's printer; false when cancelled. Default AskForPrinter.
    std::function<bool(QWidget *parent, QPrinter &printer)> askPrinter;
    // Printer Setup in the print choice; false when cancelled. Default AskForPageSetup.
    std::function<bool(QWidget *parent, QPrinter &printer)> setUpPrinter;
    // Where Spelling looks for its dictionary, in order; empty: the system's dictionary folders.
    std::vector<std::string> dictionaryFolders;
};

class TfrmSurveyEditor : public QMainWindow, public ISurveyEditorWindow {
    Q_OBJECT

public:
    // Creates the window hidden, with a new document holding the editor's defaults.
    explicit TfrmSurveyEditor(TSurveyEditorDeps deps, QWidget *parent = nullptr);
    ~TfrmSurveyEditor() override;

    // ---- ISurveyEditorWindow -----------------------------------------------------------------
    std::string SurveyFileName() const override;
    bool MailReady() const override { return m_mailReady; }
    void LoadSurveyFile(const std::string &fileName) override;
    void SetInvitationFile(const std::string &fileName) override { InvitationFile = fileName; }
    void LoadInvitationHtml(const std::string &fileName) override;
    void SetResendMode(bool resend) override { ResendMode = resend; }
    void LoadFromSurvey() override;
    void ShowWindow() override;
    void Discard() override;
    bool CloseWindow() override;
    bool CloseKeepingChanges() override;
    void QuestionLimitChanged() override;

    // ---- state the sending code shares ---------------------------------------------------------
    TZqSurvey4 &Survey() { return *m_survey; }
    IEditorHost &Host() { return *m_deps.host; }
    TdmMain *DataModule() const { return m_deps.dataModule; }
    std::string InvitationFile;
    bool ResendMode = false;
    bool HtmlEditorReady = false;
    bool FirstActivation = true;
    // Publishing or mailing in flight: closing waits for it.
    bool Busy() const;
    // The Send command with its recipient tables.
    TSendAction &SendAction() { return *m_send; }

    // ---- operations ----------------------------------------------------------------------------
    // Recomputes the whole visible state.
    void UpdateControls();
    // Saves the document, the invitation and the recipients; raises on failure.
    void SaveSurvey();
    // Asks to save unsaved changes. False when the user cancelled or a wanted save failed (the
    // window stays).
    bool ConfirmSave();
    void LoadDisplayTemplates();
    // Regenerates the preview page and shows it, scrolled to `anchor` when given.
    void RefreshPreview(const std::string &anchor = std::string());
    // True when the document or the invitation has unsaved changes.
    bool HasChanges() const;

    // Question operations behind the preview's links; each takes a question id.
    void EditQuestion(int id);
    void DeleteQuestion(int id);
    void MoveQuestionUp(int id);
    void MoveQuestionDown(int id);
    void CopyQuestion(int id);
    void PasteQuestions(int id);

    // ---- handlers (named as the form's events) -------------------------------------------------
    void FormActivate();
    // Filters the preview's navigation; false cancels it.
    bool wbPreviewBeforeNavigate2(const std::string &url);
    void aAddQuestionExecute();
    void aShowEditControlsExecute();
    void aSaveSurveyExecute();
    void cmbDisplayTemplatesChange();
    void eFormTitleChange();
    void eSubjectChange();
    void pcMainChange();
    void memAddressesChange();
    void aSendSurveyExecute();
    void btnStopClick();
    void aAddressBookExecute();
    void aCheckNamesExecute();
    void aSpellingExecute();
    void aPrintExecute();
    void aFormPropertiesExecute();
    void aMakeDefaultExecute();
    void aRevertDefaultExecute();
    void aFindExecute();
    void aHelpExecute();
    void aAboutExecute();
    // Cut, Copy, Paste, Select All, Undo and Redo on the focused control.
    void RunEditMenuCommand(TEditCommand command);
    void tmrTitleTimer();
    void tmrPreviewTimer();

    // The status bar's transfer pieces the sending code lends to the data module.
    QProgressBar *ProgressBar() const { return pbMain; }
    QPushButton *StopButton() const { return btnStop; }
    QLabel *SecureIcon() const { return imgSecure; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void FormCreate();
    void SetupActions();
    void SetupMenus();
    void SetupCentral();
    QWidget *CreateQuestionsPage();
    QWidget *CreateInvitationPage();
    void LoadStartingInvitation();
    void SetupStatusBar();
    // A title typed is still waiting for its timer to reach the document.
    bool TitlePending() const;
    // Puts a title still waiting for its timer into the document.
    void ApplyPendingTitle();
    void UpdateResendState();
    void UpdateAddQuestionState();
    void ShowEditControlsChanged();
    IQuestionDialog &QuestionDialog();
    void WriteAddressFile(const std::string &fileName);
    // Runs a question operation on an existing question; false (after the error box) otherwise.
    bool QuestionExists(int id);
    std::u16string TitleText() const;
    // The checker, made on first use; null (after telling the user) without a dictionary.
    SpellChecker *Speller();
    void SetEditActionStates();

    // Add Question's tip while a question may be added.
    static constexpr const char *kAddQuestionHint = "Add a new question to this questionnaire";

    TSurveyEditorDeps m_deps;
    std::unique_ptr<TZqSurvey4> m_survey;
    std::unique_ptr<IPreviewPane> m_preview;
    std::unique_ptr<TEditorSendHost> m_sendHost;
    std::unique_ptr<TSendAction> m_send;
    std::unique_ptr<SpellChecker> m_speller;
    std::unique_ptr<class SpellDialogPrompt> m_spellPrompt;
    std::unique_ptr<TEditRouting> m_editRouting;  // the Edit menu, by the focused control
    bool m_closeAfterSend = false;  // a close asked for while sending happens when it ends
    bool m_mailReady = false;
    bool m_discarded = false;
    bool m_saveWithoutAsking = false;  // the session ends: changes go to the draft unasked
    bool m_loadingControls = false;
    bool m_limitShown = false;  // the status bar says why Add Question is greyed out
    bool m_previewPending = false;
    std::string m_pendingAnchor;

public:
    // ---- form components (named as the handlers refer to them) ----------------------------------
    QTabWidget *pcMain = nullptr;
    QWidget *tsQuestions = nullptr;
    QWidget *tsInvitation = nullptr;
    QStackedWidget *nbMain = nullptr;
    QLineEdit *eFormTitle = nullptr;
    QComboBox *cmbDisplayTemplates = nullptr;
    QPushButton *btnAddQuestion = nullptr;
    QCheckBox *cbShowEditControls = nullptr;
    QStackedWidget *nbQuestions = nullptr;  // page 0 "Empty", page 1 "Questions"
    QLabel *lblAddNewQuestion = nullptr;
    QStackedWidget *nbInvitation = nullptr; // page 0 "Invite", page 1 "NoInvite"
    QPushButton *btnTo = nullptr;
    QPlainTextEdit *memAddresses = nullptr;
    QLineEdit *eSubject = nullptr;
    HtmlEditor *profEditor = nullptr;       // the invitation; null until the HTML editor exists
    TInvitationFormatBar *tbxFormat = nullptr;  // the invitation's formatting toolbar
    QLabel *sbMainText = nullptr;           // status panel 0
    QProgressBar *pbMain = nullptr;
    QPushButton *btnStop = nullptr;
    QLabel *imgSecure = nullptr;
    QTimer *tmrTitle = nullptr;
    QTimer *tmrPreview = nullptr;

    QAction *aSendSurvey = nullptr;
    QAction *aSaveSurvey = nullptr;
    QAction *aPrint = nullptr;
    QAction *aClose = nullptr;
    QAction *aUndo = nullptr;
    QAction *aRedo = nullptr;
    QAction *aCut = nullptr;
    QAction *aCopy = nullptr;
    QAction *aPaste = nullptr;
    QAction *aSelectAll = nullptr;
    QAction *aFind = nullptr;
    QAction *aShowEditControls = nullptr;
    QAction *aAddQuestion = nullptr;
    QAction *aSpelling = nullptr;
    QAction *aFormProperties = nullptr;
    QAction *aAddressBook = nullptr;
    QAction *aCheckNames = nullptr;
    QAction *aMakeDefault = nullptr;
    QAction *aRevertDefault = nullptr;
    QAction *aHelp = nullptr;
    QAction *aAbout = nullptr;
};

// The editor for the real program: settings, folders and clipboard from `main`, the shared
// question dialog, the HTML view as preview. The window frees itself when it closes.
// `store` keeps the window's placement (section "Editor"); `mail` is the program's session for
// the mail-client transports (may be null).
ISurveyEditorWindow *CreateSurveyEditorWindow(TfrmMain &main, TdmMain *dm, SettingsStore *store,
                                              MailSession *mail = nullptr);
