// The editor window's behaviour: loading, the visible state, saving and closing, the title and
// subject, the recipients and sending.

#include "app/editor/editor_window.h"

#include <filesystem>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include "app/editor/editor_send_host.h"
#include "app/editor/question_editing.h"
#include "app/sending/edit_routing.h"
#include "app/sending/invitation_format_bar.h"
#include "app/sending/mail_session_logon.h"
#include "engine/htmlfiles/editor_html_files.h"
#include "engine/mail/mail_transport.h"
#include "engine/questionnaires/local_files.h"
#include "engine/questionnaires/question_count.h"
#include "engine/settings/main_settings.h"
#include "foundation/date_stamps.h"
#include "foundation/exceptions.h"
#include "foundation/utf8.h"
#include "platform/mail_session.h"
#include "platform/qt/form_position.h"
#include "platform/qt/html_editor.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/spell_checker.h"
#include "platform/settings.h"
#include "questionnaire/survey.h"

namespace {

bool FileExistsAt(const std::string &path)
{
    return QFileInfo::exists(QStringFromUtf8(path));
}

using InvitationDocument = HtmlEditorDocument<IEditorHtmlDocument>;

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
    m_editRouting = std::make_unique<TEditRouting>(
        *this, *profEditor, TEditActions{aUndo, aRedo, aCut, aCopy, aPaste, aSelectAll});
    // Paste is on in the preview while there are questions to paste, which its links do.
    m_editRouting->pasteOutside = [this](QWidget *focused) {
        QWidget *preview = m_preview->Widget();
        return (focused == preview || preview->isAncestorOf(focused)) &&
               m_deps.host->QuestionClipboard().GetQuestions()->GetCount() > 0;
    };
    LoadStartingInvitation();
    SetupMenus();
    SetupStatusBar();
    m_sendHost = std::make_unique<TEditorSendHost>(*this, m_deps.serviceSettings, m_deps.mail);
    m_send = std::make_unique<TSendAction>(*m_sendHost, m_deps.createService);
    aShowEditControls->setChecked(true);
    cbShowEditControls->setChecked(true);

    tmrTitle = new QTimer(this);
    tmrTitle->setInterval(1000);
    connect(tmrTitle, &QTimer::timeout, this, [this] { RunShowingError(&TfrmSurveyEditor::tmrTitleTimer, this); });
    tmrPreview = new QTimer(this);
    tmrPreview->setInterval(1000);
    connect(tmrPreview, &QTimer::timeout, this,
            [this] { RunShowingError(&TfrmSurveyEditor::tmrPreviewTimer, this); });

    if (SendsThroughMailSession(m_deps.host->Settings().MailTransport)) {
        m_mailReady = LogOnMailSession([this] {
            if (m_deps.setUpMail)
                m_deps.setUpMail();
            else if (m_deps.mail && !m_deps.mail->Active())
                m_deps.mail->Logon();
        });
        if (!m_mailReady)
            return;
    }

    pcMain->setCurrentWidget(tsQuestions);
    LoadDisplayTemplates();
    if (SettingsStore *store = m_deps.host->Store())
        LoadFormPosition(*this, kEditorPlacement, kTavloSettingsKey, *store);
}

// The invitation editor exists from the start, with the invitation it starts with.
void TfrmSurveyEditor::LoadStartingInvitation()
{
    HtmlEditorReady = true;
    if (FileExistsAt(InvitationFile)) {
        try {
            InvitationDocument doc(*profEditor);
            LoadEditorHtml(doc, InvitationFile);
        } catch (const Exception &) {
            // A broken default invitation leaves the editor empty; the user can still write one.
        }
    }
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
    // A title still waiting for its timer is a change too: Save must be there to take it.
    return m_survey->Modified() || TitlePending() || (profEditor && profEditor->Modified());
}

bool TfrmSurveyEditor::TitlePending() const
{
    return tmrTitle && tmrTitle->isActive();
}

void TfrmSurveyEditor::UpdateControls()
{
    const TMainSettings &settings = m_deps.host->Settings();
    const int transport = settings.MailTransport;
    setWindowTitle("tavlo Editor - [" + QStringFromUtf16(TitleText()) + "]");
    nbInvitation->setCurrentIndex(SendsNoMail(transport) ? 1 : 0);
    aSaveSurvey->setEnabled(HasChanges());
    UpdateAddQuestionState();
    const bool mapi = SendsThroughMailSession(transport);
    btnTo->setEnabled(mapi);
    aAddressBook->setEnabled(mapi);
    aCheckNames->setEnabled(!SendsNoMail(transport));
    aFormProperties->setEnabled(!ResendMode);
    const bool invitationPage = pcMain->currentWidget() == tsInvitation && !SendsNoMail(transport);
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
    if (!SendsNoMail(host.Settings().MailTransport)) {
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
    if (!m_saveWithoutAsking) {
        // Cancel (and Escape, which a box takes as Cancel) keeps the window and the change: a
        // second Escape meant for the box must not throw the work away.
        const int answer = WideMessageBox(u"Would you like to save the changes to:\r\r" + title + u"?",
                                          u"Confirm changes", mbYesNoCancel | mbIconQuestion);
        switch (static_cast<TMsgBoxResult>(answer)) {
        case idYes: break;
        case idNo: return true;
        case idCancel:
        case idOK: return false;
        }
    }
    // A failed save keeps the window: closing now would throw the unsaved work away.
    return RunShowingError(&TfrmSurveyEditor::SaveSurvey, this);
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
        RunShowingError([&] {
            SaveFormPosition(*this, kEditorPlacement, kTavloSettingsKey, *store);
            store->Flush();
        });
    }
    deleteLater();
}

bool TfrmSurveyEditor::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate && FirstActivation)
        RunShowingError(&TfrmSurveyEditor::FormActivate, this);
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

// ---- display templates, title, subject --------------------------------------------------------

void TfrmSurveyEditor::LoadDisplayTemplates()
{
    cmbDisplayTemplates->clear();
    const TFailureWording failed{.whatFailed = "Could not load the display templates.  ",
                                 .reasonBreak = TReasonBreak::TwoReturns};
    RunShowingFailure(failed, [this] {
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
    });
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

// The title reaches the document only a moment after the last key press; a save, a send, a
// print or a close that comes sooner must still see what the user typed.
void TfrmSurveyEditor::ApplyPendingTitle()
{
    if (TitlePending())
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
    if (!SendsThroughMailSession(m_deps.host->Settings().MailTransport))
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
    ApplyPendingTitle();
    m_send->Execute();
    UpdateControls();
}

void TfrmSurveyEditor::btnStopClick()
{
    m_send->btnStopClick();
}

