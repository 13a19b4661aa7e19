// The main window's commands: new, edit, resend, view answers, delete, options, help and close.

#include "app/mainwindow/main_window.h"
#include "platform/transfer.h"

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
#include "engine/mail/mail_transport.h"
#include "engine/questionnaires/local_files.h"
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

// Question asked by ChooseMapiMode when the chosen transport goes through the mail session but
// that session cannot send; a yes switches the settings to SMTP.
const char *const kNoMailCommandText =
    "You have selected a mail client for sending out your invitations, however no local mail "
    "transport (/usr/sbin/sendmail) is installed to hand them to, so no invitation would leave "
    "this computer.\r\n\r\n"
    "Would you like to send your invitations through a direct SMTP connection instead?";

// The error_code overload makes a missing file or a failed removal silent instead of throwing, so
// cleanup after the wizard never interrupts the command.
void DeleteIfExists(const std::string &path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

// ---- commands -------------------------------------------------------------------------------------

TLocalLumSurvey *TfrmMain::SelectedDraft() const
{
    // Null when nothing is selected; the pointer refers to an entry the list currently shows, so
    // it is only good until the lists are filled again.
    return lbDrafts->SelectedEntry();
}

TLocalLumSurvey *TfrmMain::SelectedSent() const
{
    return lbSent->SelectedEntry();
}

// Null means the command is abandoned: there is no window factory, creation failed, or the
// transport mails through the session and the editor reports mail is not ready. In that last case
// the editor is discarded first, so no half-made window stays behind.
ISurveyEditorWindow *TfrmMain::CreateEditorChecked()
{
    if (!m_deps.windows)
        return nullptr;
    ISurveyEditorWindow *editor = m_deps.windows->CreateSurveyEditor();
    if (!editor)
        return nullptr;
    if (SendsThroughMailSession(Settings.MailTransport) && !editor->MailReady()) {
        editor->Discard();
        return nullptr;
    }
    return editor;
}

// When the questionnaire has its own invitation file, it becomes the editor's invitation file and
// is loaded; otherwise only the default template's HTML is loaded and no invitation file is set.
void TfrmMain::LoadInvitation(ISurveyEditorWindow &editor, const std::string &surveyFile)
{
    const std::string invitation = InvitationFileOf(surveyFile);
    if (IsRegularFile(invitation)) {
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
        // Discarding here matters because the editor is not yet in OpenEditors, so nothing else
        // would close it.
        editor.Discard();
        throw;
    }
}

// The wizard writes into SurveysFolder under a stem named by a millisecond stamp, so the new
// questionnaire is <stem>.zqx. A blank choice opens an empty editor, a finished wizard opens
// <stem>.zqx, and a cancel deletes the .zqx and .htm the wizard may have left.
void TfrmMain::aNewSurveyExecute()
{
    if (!m_deps.windows || !m_deps.windows->HasGettingStarted())
        return;
    // Millisecond resolution keeps two questionnaires made in the same second from sharing a file
    // name.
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
        // A load that throws leaves this method too, so the refresh and the preview cleanup below
        // are skipped.
        if (!OpenEditorOn(stem + ".zqx", false))
            return;
        RefreshLocalLists();
    } else {
        DeleteIfExists(stem + ".zqx");
        DeleteIfExists(stem + ".htm");
    }
    // The preview is removed whatever the wizard's outcome, but only on paths that got past the
    // early returns above.
    DeleteIfExists(stem + "preview.htm");
}

void TfrmMain::aEditSurveyExecute()
{
    const TLocalLumSurvey *entry = SelectedDraft();
    // An editor already open on this draft is brought forward instead of opening a second one on
    // the same file.
    if (!entry || ShowOpenEditor())
        return;
    if (OpenEditorOn(entry->FileName, false))
        UpdateActions();
}

// An entry known only from the server has an empty FileName; its file is fetched into
// SurveysFolder. Returns false only on an ETavloServerException, after showing it; any other
// exception reaches the caller.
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

// With nothing selected, the actions' enabled states are refreshed instead, since the command
// should not have been available.
void TfrmMain::aResendInviteExecute()
{
    TLocalLumSurvey *entry = SelectedSent();
    if (!entry) {
        UpdateActions();
        return;
    }
    if (!DownloadMissingFile(*entry))
        return;
    if (OpenEditorOn(entry->FileName, true))
        UpdateActions();
}

ISurveyEditorWindow *TfrmMain::OpenEditorOn(const std::string &surveyFile, bool resend)
{
    const std::string fileName = surveyFile;  // the entry may go while the editor loads
    ISurveyEditorWindow *editor = CreateEditorChecked();
    if (!editor)
        return nullptr;
    // A load that throws discards the editor and reaches the caller, so nothing is added to
    // OpenEditors.
    LoadEditorOrDiscard(*editor, fileName);
    // Listed like every other editor (one sending again too), so that ending the program closes
    // it and offers its unsaved changes for saving first.
    OpenEditors.push_back(editor);
    LoadInvitation(*editor, fileName);
    if (resend)
        editor->SetResendMode(true);
    editor->LoadFromSurvey();
    editor->ShowWindow();
    return editor;
}

// UpdateActions runs on every path except a failed download or a load that throws.
void TfrmMain::aViewResultsExecute()
{
    TLocalLumSurvey *entry = SelectedSent();
    if (entry && !ShowOpenViewer() && m_deps.windows) {
        if (!DownloadMissingFile(*entry))
            return;
        IResultsViewerWindow *viewer = m_deps.windows->CreateResultsViewer();
        if (viewer) {
            try {
                viewer->LoadSurveyFile(entry->FileName);
            } catch (...) {
                viewer->Discard();
                throw;
            }
            OpenViewers.push_back(viewer);
            viewer->ShowWindow();
        }
    }
    UpdateActions();
}

// Files are matched by exact string equality, so two spellings of one path count as different
// files.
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

// Removes only the first editor whose file name matches; with no match the list is left unchanged.
void TfrmMain::EditorClosed(const std::string &fileName)
{
    for (auto it = OpenEditors.begin(); it != OpenEditors.end(); ++it) {
        if ((*it)->SurveyFileName() == fileName) {
            OpenEditors.erase(it);
            return;
        }
    }
}

// Prefers the editor's own pointer and falls back to the first editor with the same file name only
// when that pointer is not listed.
void TfrmMain::EditorClosed(const ISurveyEditorWindow *editor, const std::string &fileName)
{
    const auto it = std::find(OpenEditors.begin(), OpenEditors.end(), editor);
    if (it == OpenEditors.end()) {
        EditorClosed(fileName);
        return;
    }
    OpenEditors.erase(it);
}

// Removes only the first viewer whose file name matches; with no match nothing changes.
void TfrmMain::ViewerClosed(const std::string &fileName)
{
    for (auto it = OpenViewers.begin(); it != OpenViewers.end(); ++it) {
        if ((*it)->SurveyFileName() == fileName) {
            OpenViewers.erase(it);
            return;
        }
    }
}

// Returns a literal naming the kind of window, checking editors before viewers. Null for an empty
// name, so an entry with no local file never matches, and null when no window holds the file.
const char16_t *TfrmMain::WindowHolding(const std::string &fileName) const
{
    if (fileName.empty())
        return nullptr;
    for (const ISurveyEditorWindow *editor : OpenEditors)
        if (editor->SurveyFileName() == fileName)
            return u"questionnaire editor";
    for (const IResultsViewerWindow *viewer : OpenViewers)
        if (viewer->SurveyFileName() == fileName)
            return u"answers window";
    return nullptr;
}

void TfrmMain::aDeleteSurveyExecute()
{
    // Acts on whichever list was last active; with neither list active the command does nothing.
    TSurveyListBox *list = m_activeList;
    if (list != lbDrafts && list != lbSent)
        return;
    TLocalLumSurvey *entry = list->SelectedEntry();
    if (!entry)
        return;
    const std::u16string title = DecodeUTF8(entry->Title);
    // A window still holding the files would write them back after the delete.
    if (const char16_t *window = WindowHolding(entry->FileName)) {
        WideMessageBox(u"The questionnaire \"" + title + u"\" is open in the " + window +
                           u".\r\nClose that window first, then delete the questionnaire.",
                       u"Information", mbOK | mbIconInformation);
        return;
    }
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
            // The entry is found again by SurveyId rather than by pointer, since the original may
            // be freed; an id no longer present (index -1) is skipped.
            const int index = Surveys.IndexOfSurveyId(target.SurveyId);
            if (index >= 0)
                Surveys.Remove(&Surveys[index]);
        }
    }
    // Runs whether or not the user confirmed, but not after a server error, which returns above.
    RefreshLocalLists();
}

void TfrmMain::aOptionsExecute()
{
    // A copy is edited, so a cancelled dialog leaves Settings untouched.
    TMainSettings edited = Settings;
    if (!m_deps.dialogs || !m_deps.dialogs->RunOptions(edited))
        return;
    ApplyOptions(edited);
}

void TfrmMain::ApplyOptions(const TOptionsSettings &edited)
{
    if (edited.MailTransport != Settings.MailTransport && (!OpenEditors.empty() || !OpenViewers.empty()))
        ShowInformation("You have changed your e-mail notification type.\r\n"
                        "Please close all open questionnaire windows for these changes to take effect.");
    // Only what the Options window edits comes back; sort orders and the left pane stay.
    const int limit = Settings.QuestionLimit;
    // Assigns through the base class, so only the fields TOptionsSettings holds are replaced in
    // Settings.
    static_cast<TOptionsSettings &>(Settings) = edited;
    StoreSettings();
    if (m_deps.dataModule)
        m_deps.dataModule->SetSettings(MakeDataModuleSettings(Settings, *m_deps.settings));
    // The account may have changed, and with it the sender of what the session mails.
    if (m_deps.resetMailSession)
        RunShowingError(m_deps.resetMailSession, Settings);
    lbSent->SetMailTransport(Settings.MailTransport);
    TellEditorsOfQuestionLimit(limit);
    // May call ApplyOptions again, with the transport changed to SMTP.
    ChooseMapiMode();
}

void TfrmMain::ChooseMapiMode()
{
    // Acts only when the transport goes through the mail session and that session cannot send.
    if (!SendsThroughMailSession(Settings.MailTransport) || m_deps.mailSessionCanSend())
        return;
    if (!AskYesNo(kNoMailCommandText, true, "No Mail Transport"))
        return;
    TMainSettings edited = Settings;
    edited.MailTransport = mtSmtp;
    // Without an outgoing server SMTP cannot send either: it is asked for at once.
    if (edited.Smtp.Server.empty() && (!m_deps.dialogs || !m_deps.dialogs->RunSmtpSettings(edited) ||
                                      edited.Smtp.Server.empty()))
        return;
    ApplyOptions(edited);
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
    // Goes through Qt's close(), so the window's close event handling runs just as it does for the
    // title-bar button.
    close();
}

void TfrmMain::btnStopTransferClick()
{
    // With a data module, the cancel goes to it; without one, the web transfers are stopped
    // directly.
    if (m_deps.dataModule)
        m_deps.dataModule->CancelTransfer();
    else
        StopWebTransfers();
}

void TfrmMain::OpenSurveyUrl()
{
    const TLocalLumSurvey *entry = SelectedSent();
    // Does nothing for an entry without an address.
    if (entry && !entry->SurveyUrl.empty())
        m_deps.openWithShell(entry->SurveyUrl);
}
