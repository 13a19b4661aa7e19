#pragma once
// What the main window needs of the windows and dialogs it opens. The program registers real
// implementations at start-up; tests hand in fakes. A window the factory cannot make (nullptr)
// leaves its command disabled.

#include <memory>
#include <string>

struct TMainSettings;
struct TNotifyChoice;

// An open questionnaire editor. The window owns itself: it is freed when it closes and then
// calls TfrmMain::EditorClosed with its document's file name.
class ISurveyEditorWindow {
public:
    virtual ~ISurveyEditorWindow() = default;
    // File name of the document the editor holds; empty for a new, unsaved one.
    virtual std::string SurveyFileName() const = 0;
    // False when the window could not set up its mail session.
    virtual bool MailReady() const = 0;
    // Loads a questionnaire file into the editor's document.
    virtual void LoadSurveyFile(const std::string &fileName) = 0;
    // The file the invitation is saved to.
    virtual void SetInvitationFile(const std::string &fileName) = 0;
    // Loads an invitation (a saved one or the default template) into the invitation editor.
    virtual void LoadInvitationHtml(const std::string &fileName) = 0;
    // The editor sends the questionnaire again instead of publishing a new one.
    virtual void SetResendMode(bool resend) = 0;
    // Fills the window's controls from its document.
    virtual void LoadFromSurvey() = 0;
    // Shows the window and brings it to the front.
    virtual void ShowWindow() = 0;
    // Frees the window at once, without asking anything (it does not call EditorClosed).
    virtual void Discard() = 0;
    // Closes the window as the user would, offering unsaved changes for saving first. False
    // when the window stays open (a send still running, or the save failed).
    virtual bool CloseWindow() = 0;
    // Closes the window without asking anything, saving unsaved changes to its draft first
    // (the session is ending). False when the window stays open.
    virtual bool CloseKeepingChanges() { return CloseWindow(); }
    // The account's question limit may have changed: the window follows it at once.
    virtual void QuestionLimitChanged() {}
};

// An open answers window; owns itself like the editor and calls TfrmMain::ViewerClosed.
class IResultsViewerWindow {
public:
    virtual ~IResultsViewerWindow() = default;
    virtual std::string SurveyFileName() const = 0;
    virtual void LoadSurveyFile(const std::string &fileName) = 0;
    virtual void ShowWindow() = 0;
    // Frees the window at once (it does not call ViewerClosed): its file could not be loaded.
    virtual void Discard() = 0;
};

// How the getting-started wizard ended.
struct TGettingStartedResult {
    bool Ok = false;     // finished with OK
    bool Blank = false;  // the user chose a blank questionnaire
};

// Windows made on demand by the main window's commands.
class TWindowFactory {
public:
    virtual ~TWindowFactory() = default;
    // A new, hidden questionnaire editor, or nullptr when editors are not available.
    virtual ISurveyEditorWindow *CreateSurveyEditor() { return nullptr; }
    // A new, hidden answers window, or nullptr when not available.
    virtual IResultsViewerWindow *CreateResultsViewer() { return nullptr; }
    // Whether RunGettingStarted can show the wizard.
    virtual bool HasGettingStarted() const { return false; }
    // Shows the getting-started wizard modally. It writes its files as `baseName` + ".zqx" and
    // ".htm" into `surveysFolder`.
    virtual TGettingStartedResult RunGettingStarted(const std::string &baseName,
                                                    const std::string &surveysFolder)
    {
        (void)baseName;
        (void)surveysFolder;
        return {};
    }
};

// The account and settings dialogs the main window shows modally.
class TMainDialogs {
public:
    virtual ~TMainDialogs() = default;
    // The sign-up / log-in window on its sign-up page. True on OK, with the account's e-mail,
    // password, first and last name written into `settings`.
    virtual bool RunRegister(TMainSettings &settings) = 0;
    // The notification set-up wizard with its add-in box preset to `addInRegistered`. True when
    // it ended with Finish, with the choice in `choice`.
    virtual bool RunNotifySetup(bool addInRegistered, TNotifyChoice &choice) = 0;
    // The Options window over a copy of the settings. True on OK with the edited values in
    // `settings`.
    virtual bool RunOptions(TMainSettings &settings) = 0;
    // The About box for the signed-in account.
    virtual void RunAbout(const TMainSettings &settings) = 0;
    // The SMTP settings dialog over a copy of the settings. True on OK with the edited values in
    // `settings`; false when cancelled or not available.
    virtual bool RunSmtpSettings(TMainSettings &settings)
    {
        (void)settings;
        return false;
    }
};
