// The editor's preview and the question commands it offers: add, edit, delete, move, copy and paste.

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
#include <algorithm>
#include <filesystem>
#include "engine/invitations/invitation_editing.h"
#include "engine/questionnaires/preview_commands.h"
#include "engine/settings/main_settings.h"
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

// ---- preview ----------------------------------------------------------------------------------

void TfrmSurveyEditor::RefreshPreview(const std::string &anchor)
{
    // The preview always goes to preview.html in the surveys folder, and that path is shown even
    // when this call failed to rewrite it, so the last page written stays on show.
    const std::string file = m_deps.host->SurveysFolder() + "/preview.html";
    try {
        // In resend mode the edit links are left out even when Show Edit Controls is ticked.
        const bool editControls = aShowEditControls->isChecked() && !ResendMode;
        // The question stylesheet comes from the same templates folder as the display templates.
        const std::string templates = m_deps.host->TemplatesFolder();
        const std::shared_ptr<TZqQuestionStylesheet> stylesheet =
            TZqQuestionStylesheet::Cached(templates + "/QuestionRendering.xslt");
        const std::string page = GenerateHTML(*m_survey, true, templates + "/Display/", false,
                                              stylesheet.get(), "", 0, XmlDocumentPtr(), true,
                                              editControls);
        SaveFileAtomically(file, PreviewFileBytes(page));
    } catch (const std::exception &) {
        if (!tmrPreview->isActive())
            tmrPreview->start();
    }
    // A newer request while the view is loading replaces any earlier pending anchor, so only the
    // latest one is shown.
    if (m_preview->IsBusy()) {
        // Shown once the page being loaded has finished, so the preview never lags behind.
        m_previewPending = true;
        m_pendingAnchor = anchor;
        return;
    }
    m_previewPending = false;
    m_preview->ShowFile(file, anchor);
}

void TfrmSurveyEditor::tmrPreviewTimer()
{
    cmbDisplayTemplatesChange();
    tmrPreview->stop();
}

// Returns false for every preview command, after running it on the question `id` from the URL, so
// the view does not follow the link; only a URL parsed as None is let through. For example, a
// Delete link for id 7 calls DeleteQuestion(7) and returns false.
bool TfrmSurveyEditor::wbPreviewBeforeNavigate2(const std::string &url)
{
    int id = -1;
    switch (ParsePreviewUrl(url, id)) {
    case TPreviewCommand::SubmitPreview:
        ShowInformation("This button will normally submit your form. This is just a preview of "
                        "what your form will look like.");
        return false;
    case TPreviewCommand::Edit:
        EditQuestion(id);
        return false;
    case TPreviewCommand::Delete:
        DeleteQuestion(id);
        return false;
    case TPreviewCommand::MoveUp:
        MoveQuestionUp(id);
        return false;
    case TPreviewCommand::MoveDown:
        MoveQuestionDown(id);
        return false;
    case TPreviewCommand::Copy:
        CopyQuestion(id);
        return false;
    case TPreviewCommand::Paste:
        PasteQuestions(id);
        return false;
    case TPreviewCommand::None:
        break;
    }
    return true;
}

// ---- question operations ----------------------------------------------------------------------

IQuestionDialog &TfrmSurveyEditor::QuestionDialog()
{
    // The question dialog is made on first use and kept in m_deps; its owner window is set again
    // on every call.
    if (!m_deps.questionDialog)
        m_deps.questionDialog = new TfrmQuestionEditor(m_deps.host->TemplatesFolder(), this);
    m_deps.questionDialog->SetOwnerWindow(this);
    return *m_deps.questionDialog;
}

// Preview links carry the IDs of the page last drawn, so one may no longer be in the survey; each
// command checks with this first and returns early after the error.
bool TfrmSurveyEditor::QuestionExists(int id)
{
    if (m_survey->GetQuestions()->FindByID(id))
        return true;
    ShowError("Question ID " + std::to_string(id) + " could not be found.");
    return false;
}

void TfrmSurveyEditor::aAddQuestionExecute()
{
    TQuestionDialogData data = NewQuestionDialogData();
    // Cancel only updates the controls; on OK the preview scrolls to "Question<id>" of the new
    // question.
    if (!QuestionDialog().Execute(data)) {
        UpdateControls();
        return;
    }
    const int id = AddQuestionFromDialog(*m_survey, data);
    RefreshPreview("Question" + std::to_string(id));
    UpdateControls();
}

void TfrmSurveyEditor::EditQuestion(int id)
{
    if (!QuestionExists(id))
        return;
    TZqQuestion4 *question = m_survey->GetQuestions()->FindByID(id);
    TQuestionDialogData data = EditQuestionDialogData(*question);
    // The dialog's data is applied to the question only on OK; the focus goes back to the Edit
    // link either way.
    if (QuestionDialog().Execute(data)) {
        ApplyQuestionDialog(*question, data);
        RefreshPreview("Question" + std::to_string(id));
    }
    UpdateControls();
    // The keyboard goes back to the link that opened the dialog.
    m_preview->FocusLink(PreviewCommandLink("Edit", id));
}

void TfrmSurveyEditor::DeleteQuestion(int id)
{
    if (!QuestionExists(id))
        return;
    if (!AskYesNo("Are you sure you want to delete this question?", false, "Confirm Delete")) {
        m_preview->FocusLink(PreviewCommandLink("Delete", id));
        return;
    }
    TZqQuestionList4 *questions = m_survey->GetQuestions();
    const int index = questions->FindByID(id)->GetIndex();
    questions->Delete(index);
    RefreshPreview();
    UpdateControls();
    // The keyboard stays where the deleted question was: on the Delete link of the question now
    // in its place, else of the last one; on the page when none is left.
    const int count = questions->GetCount();
    // Example: with questions A, B, C and B at index 1 deleted, count is 2 and focus goes to
    // min(1, 1) = 1, C's Delete link; deleting C at index 2 gives min(2, 1) = 1, the now last
    // question B.
    m_preview->FocusLink(count == 0 ? std::string()
                                    : PreviewCommandLink("Delete", questions->GetQuestion(std::min(index, count - 1))->GetID()));
}

void TfrmSurveyEditor::MoveQuestionUp(int id)
{
    if (!QuestionExists(id))
        return;
    const int index = m_survey->GetQuestions()->FindByID(id)->GetIndex();
    // The preview is redrawn only when MoveQuestion reports that a move happened; the controls are
    // updated either way.
    if (MoveQuestion(*m_survey, index, -1))
        RefreshPreview("Question" + std::to_string(id));
    UpdateControls();
}

void TfrmSurveyEditor::MoveQuestionDown(int id)
{
    if (!QuestionExists(id))
        return;
    const int index = m_survey->GetQuestions()->FindByID(id)->GetIndex();
    if (MoveQuestion(*m_survey, index, +1))
        RefreshPreview("Question" + std::to_string(id));
    UpdateControls();
}

void TfrmSurveyEditor::CopyQuestion(int id)
{
    if (!QuestionExists(id))
        return;
    // The clipboard is held by the host, not by this window; UpdateControls below refreshes the
    // Edit actions, whose Paste state in the preview depends on how many questions it holds.
    CopyQuestionToClipboard(m_deps.host->QuestionClipboard(), *m_survey->GetQuestions()->FindByID(id));
    RefreshPreview();
    UpdateControls();
}

void TfrmSurveyEditor::PasteQuestions(int id)
{
    if (!QuestionExists(id))
        return;
    // `id` is only checked to exist; where the questions go is up to PasteClipboard, which stops
    // at the account's QuestionLimit. Hitting the limit shows an error, but the preview still
    // scrolls to result.AnchorId.
    const TPasteResult result = PasteClipboard(*m_survey, m_deps.host->QuestionClipboard(),
                                               m_deps.host->Settings().QuestionLimit);
    if (result.LimitReached)
        ShowError(kQuestionLimitReached);
    RefreshPreview("Question" + std::to_string(result.AnchorId));
    UpdateControls();
}

void TfrmSurveyEditor::aShowEditControlsExecute()
{
    // The action's checked state is flipped by hand and then copied to cbShowEditControls, so the
    // menu and the check box agree; RefreshPreview reads the action.
    aShowEditControls->setChecked(!aShowEditControls->isChecked());
    ShowEditControlsChanged();
}

void TfrmSurveyEditor::ShowEditControlsChanged()
{
    cbShowEditControls->setChecked(aShowEditControls->isChecked());
    RefreshPreview();
    UpdateControls();
}
