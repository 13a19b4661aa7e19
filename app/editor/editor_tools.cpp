// The editor's Tools and Edit menus: spelling, printing, form properties and the clipboard.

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
#include "engine/invitations/invitation_editing.h"
#include "engine/settings/main_settings.h"
#include "app/editor/question_dialog.h"
#include "app/editor/question_editing.h"
#include "app/mainwindow/main_window.h"
#include "engine/service/tavlo_service.h"
#include "app/editor/editor_send_host.h"
#include "app/sending/edit_routing.h"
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

// The invitation editor seen as an HTML document file.
using InvitationDocument = HtmlEditorDocument<IEditorHtmlDocument>;

// The language Spelling checks, and the Debian package that installs its dictionary.
const char *const kSpellingLanguage = "en_US";
// The package is only named in the message shown when no dictionary is found.
const char *const kSpellingPackage = "hunspell-en-us";

// What Spelling says when the dictionary is in none of `folders`.
std::string MissingDictionaryText(const std::vector<std::string> &folders)
{
    // Each folder is put on its own line, e.g. folders a and b give "...looked for
    // in:\r\n\r\na\r\nb\r\n\r\nSpell checking is available...".
    std::string text = std::string("Could not find the spelling dictionary ") + kSpellingLanguage + " (" +
                       kSpellingLanguage + ".aff and " + kSpellingLanguage + ".dic). It was looked for in:\r\n";
    for (const std::string &folder : folders)
        text += "\r\n" + folder;
    return text + "\r\n\r\nSpell checking is available once the package " + kSpellingPackage +
           " is installed; everything else works as usual.";
}

}  // namespace

// ---- tools --------------------------------------------------------------------------------------

SpellChecker *TfrmSurveyEditor::Speller()
{
    // The checker is made and kept only once a dictionary is found; until then every call searches
    // again and shows the message, so installing the package works without a restart.
    // m_deps.dictionaryFolders, when not empty, replaces the default folders.
    if (!m_speller) {
        const std::vector<std::string> folders =
            m_deps.dictionaryFolders.empty() ? SpellChecker::DictionaryFolders() : m_deps.dictionaryFolders;
        const std::string dictionary = SpellChecker::FindDictionary(kSpellingLanguage, folders);
        if (dictionary.empty()) {
            ShowInformation(MissingDictionaryText(folders));
            return nullptr;
        }
        m_speller = std::make_unique<SpellChecker>(dictionary);
        // The prompt is kept beside the checker that points to it, so it lives as long as the
        // checker does.
        m_spellPrompt = std::make_unique<SpellDialogPrompt>(this);
        m_speller->SetPrompt(m_spellPrompt.get());
    }
    return m_speller.get();
}

void TfrmSurveyEditor::aSpellingExecute()
{
    SpellChecker *speller = Speller();
    if (!speller)
        return;
    SpellChecker &checker = *speller;
    checker.ClearSessionLists();
    // A Spelling command while a check is already running only refreshes the controls.
    if (checker.Checking()) {
        UpdateControls();
        return;
    }
    // On the invitation page only the invitation editor is checked; otherwise the title and then
    // the questionnaire go through RunQuestionnaireSpelling.
    if (pcMain->currentWidget() == tsInvitation) {
        const SpellCheckResult result = checker.CheckTextEdit(*profEditor);
        ShowInformation(result.cancelled ? kSpellCheckCancelledText : "Spell check complete.");
        UpdateControls();
        return;
    }
    TSpellingHooks hooks;
    // A cancel in the title box is reported by throwing ESpellCheckCancelled, not by a word count.
    hooks.checkTitle = [this, &checker] {
        const SpellCheckResult result = checker.CheckLineEdit(*eFormTitle);
        if (result.cancelled)
            throw ESpellCheckCancelled("Cancelled spell check");
        return result.wordsChecked;
    };
    hooks.refreshPreview = [this](const std::string &anchor) { RefreshPreview(anchor); };
    QApplication::setOverrideCursor(Qt::BusyCursor);
    std::string message;
    try {
        message = RunQuestionnaireSpelling(*m_survey, SpellCheckerText(checker), hooks);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    ShowInformation(message);
    UpdateControls();
}

void TfrmSurveyEditor::aPrintExecute()
{
    // The printed page shows the title just typed.
    ApplyPendingTitle();
    // The choice starts on whichever page is current.
    TfrmPrintSelection dialog(this);
    if (m_deps.setUpPrinter)
        dialog.setUpPrinter = m_deps.setUpPrinter;
    const bool questionnaire = pcMain->currentWidget() == tsQuestions;
    dialog.rbSurvey->setChecked(questionnaire);
    dialog.rbInvitation->setChecked(!questionnaire);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The printer and settings chosen in Printer Setup are where the print dialog starts.
    QPrinter &printer = ProgramPrinter();
    // m_deps.askPrinter, when set, replaces AskForPrinter; a false return ends printing without a
    // message.
    if (!(m_deps.askPrinter ? m_deps.askPrinter : AskForPrinter)(this, printer))
        return;
    // The printer is checked before and after printing; a fault found afterwards is reported
    // instead of the general "could not be printed". On the invitation path printed stays true, so
    // only PrinterProblem can report a failure there.
    QString problem = PrinterProblem(printer);
    if (problem.isEmpty()) {
        bool printed = true;
        if (dialog.rbInvitation->isChecked()) {
            const std::unique_ptr<IInvitationPrintTarget> target =
                MakeInvitationPrintTarget(*profEditor, [&printer](HtmlEditor &editor) { editor.PrintDocument(&printer); });
            PrintInvitation(*target, InvitationPrintHeader(u"tavlo", Utf16FromQString(memAddresses->toPlainText()),
                                                           Utf16FromQString(eSubject->text())));
        } else {
            // The preview is rebuilt first so it holds the title applied above.
            RefreshPreview();
            printed = m_preview->Print(printer);
        }
        problem = PrinterProblem(printer);
        if (problem.isEmpty() && !printed)
            problem = "The questionnaire could not be printed.";
    }
    if (!problem.isEmpty())
        ShowError(Utf8FromQString(problem));
}

void TfrmSurveyEditor::aFormPropertiesExecute()
{
    // The preview is redrawn only when RunFormProperties reports a change.
    if (RunFormProperties(*m_survey, this))
        RefreshPreview();
    UpdateControls();
}

void TfrmSurveyEditor::aMakeDefaultExecute()
{
    // A document wrapper is made over profEditor for each call and not kept.
    InvitationDocument doc(*profEditor);
    MakeDefaultInvitation(doc, m_deps.host->TemplatesFolder());
    UpdateControls();
}

void TfrmSurveyEditor::aRevertDefaultExecute()
{
    InvitationDocument doc(*profEditor);
    RevertDefaultInvitation(doc, m_deps.host->TemplatesFolder());
    UpdateControls();
}

void TfrmSurveyEditor::aFindExecute()
{
    profEditor->ShowFindDialog();
}

void TfrmSurveyEditor::aHelpExecute()
{
    ShowHelp("createqa.htm");
}

void TfrmSurveyEditor::aAboutExecute()
{
    m_deps.host->ShowAbout();
}

// ---- Edit menu ----------------------------------------------------------------------------------

void TfrmSurveyEditor::RunEditMenuCommand(TEditCommand command)
{
    // m_editRouting decides which widget receives the command.
    m_editRouting->Run(command);
    UpdateControls();
}

void TfrmSurveyEditor::SetEditActionStates()
{
    // Does nothing while m_editRouting is not yet made.
    if (m_editRouting)
        m_editRouting->UpdateActions();
}
