/*
 * Drives sending a questionnaire from the editor. Execute runs checks in order: questions present,
 * answer-field limit and empty choice questions, then, for mail transports, recipients, question
 * limit and subject. After that it saves, reads the invitation file, publishes unless resending,
 * and passes the text with the questionnaire address inserted to Mail. Mail picks the SMTP or
 * mail-session loop by transport; both loops share m_counter, m_notSent and m_sendCancelled.
 * MailingSummary turns the counter and list into the closing message, and btnStopClick sets the
 * cancel flag the loops read after pumping events.
 */
#include "engine/invitations/send_action.h"

#include <fstream>
#include <sstream>

#include "engine/answers/results_table.h"
#include "engine/htmlfiles/editor_html_files.h"
#include "engine/questionnaires/local_files.h"
#include "engine/questionnaires/question_count.h"
#include "engine/service/data_module.h"
#include "engine/invitations/invitation_text.h"
#include "engine/mail/mail_addresses.h"
#include "engine/mail/mail_transport.h"
#include "engine/settings/main_settings.h"
#include "engine/service/tavlo_service.h"
#include "foundation/exceptions.h"
#include "foundation/failure_text.h"
#include "foundation/sys_utils.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "questionnaire/survey.h"

// For example, counter 3 with notSent {"a"} gives "3 messages containing the invitation have been
// sent out", then the not-sent heading and "a" on their own lines. Counter 0 with an empty list
// gives an empty string, which callers avoid showing.
std::string MailingSummary(int counter, const std::vector<std::string> &notSent)
{
    std::string text;
    if (counter == 1)
        text = "Your questionnaire invitation was sent out as a single message";
    else if (counter > 1)
        text = std::to_string(counter) + " messages containing the invitation have been sent out";
    if (!notSent.empty()) {
        text += "\r\nNotifications to the following people were not sent:";
        for (const std::string &name : notSent)
            text += "\r\n" + name;
    }
    return text;
}

// The service factory may be empty; PublishSurvey then falls back to CreateTavloSvcProxy.
TSendAction::TSendAction(ISendHost &host, TServiceFactory service)
    : Recipients(host), m_host(host), m_service(std::move(service))
{
}

// ---- Send -------------------------------------------------------------------------------------

void TSendAction::Execute()
{
    // Re-entry guard. The mailing loops pump events, so without it a second Send could start while
    // one is running. BusyReset clears the flag on every exit, including exceptions.
    if (m_busy)
        return;
    m_busy = true;
    struct BusyReset {
        bool &busy;
        ~BusyReset() { busy = false; }
    } reset{m_busy};
    TZqSurvey4 &survey = m_host.Survey();
    const TMainSettings &settings = m_host.MainSettings();
    if (survey.GetQuestions()->GetCount() == 0) {
        m_host.ShowError("You have not added any questions!");
        m_host.ShowPage(TEditorPage::Questions);
        return;
    }
    if (!CheckAnswerFields())
        return;
    if (!CheckChoices())
        return;
    // Transports that send no mail skip the recipient, question-limit, subject and marker checks;
    // they only save, publish and show the questionnaire's location.
    if (SendsNoMail(settings.MailTransport)) {
        m_host.SaveSurvey();
        if (!PublishUnlessResending())
            return;
        m_host.ShowLocation(survey.GetString(spSurveyUrl));
        m_host.CloseEditor();
        return;
    }
    if (!CheckRecipients())
        return;
    const int count = CountQuestions(survey);
    if (count > settings.QuestionLimit) {
        m_host.ShowError("You have too many questions in your questionnaire. You have " +
                         std::to_string(count) + " but you are only allowed " +
                         std::to_string(settings.QuestionLimit));
        m_host.ShowPage(TEditorPage::Questions);
        return;
    }
    if (m_host.SubjectText().empty() &&
        !m_host.AskYesNo("You do not have a subject in your invitation. Are you sure you want to "
                         "send them?",
                         false, "Warning"))
        return;
    // The survey is saved before the invitation file named after the survey's file is read.
    m_host.SaveSurvey();
    std::u16string invitation = ReadInvitation();
    // Without the marker there is nowhere to put the questionnaire address, so the send stops
    // before anything is published.
    if (!ContainsTextNoCase(invitation, kFeedbackFormMarker)) {
        m_host.ShowError(
            "You do not appear to have a link to your questionnaire in the message.\r\nYou can "
            "insert one by clicking the \"Insert HTML Link to the questionnaire\" \r\nbutton on "
            "the invitation toolbar");
        m_host.ShowPage(TEditorPage::Invitation);
        return;
    }
    // Publishing comes after every check, so a send refused by a check leaves the server
    // untouched.
    if (!PublishUnlessResending())
        return;
    Mail(InsertSurveyAddress(invitation, SurveyAddress(survey)));
}

bool TSendAction::PublishUnlessResending()
{
    // Resend mode skips publishing. Only server exceptions are shown and turned into false; other
    // exceptions propagate.
    if (m_host.ResendMode())
        return true;
    try {
        PublishSurvey();
    } catch (const ETavloServerException &e) {
        m_host.ShowError(e.what());
        return false;
    }
    return true;
}

namespace {

// Only the choice styles are answered from a response list, so only they are checked for having no
// choices.
bool IsChoiceQuestion(TZqQuestion4 &question)
{
    switch (question.GetStyle()) {
    case qsSingleSelect:
    case qsMultipleSelect:
    case qsRankOrder: return true;
    case qsText:
    case qsDate:
    case qsNumeric:
    case qsHidden:
    case qsHtmlHeader:
    case qsMatrix:
    case qsDataBlock:
    case qsPageBreak:
    case qsContainer: return false;
    }
    return false;  // not reached: a question has one of the styles above
}

// The text of every choice question, here or inside a container, that has no choices.
void CollectQuestionsWithoutChoices(TZqQuestionList4 &questions, std::vector<std::string> &found)
{
    // Recurses into containers at any depth, collecting results in question order.
    for (int i = 0; i < questions.GetCount(); ++i) {
        TZqQuestion4 &question = *questions.GetQuestion(i);
        if (question.GetStyle() == qsContainer) {
            if (TZqQuestionList4 *members = question.GetSubQuestions())
                CollectQuestionsWithoutChoices(*members, found);
        } else if (IsChoiceQuestion(question) && question.GetResponses()->GetCount() == 0) {
            std::string text = HtmlToPlainText(question.GetLanguageString(qpHtmlText));
            // A question without text gets a placeholder so the warning still lists it.
            found.push_back(text.empty() ? "(a question without text)" : text);
        }
    }
}

}  // namespace

// Such a question can never be answered; a required one would keep every respondent from
// sending the page.
bool TSendAction::CheckChoices()
{
    std::vector<std::string> empty;
    CollectQuestionsWithoutChoices(*m_host.Survey().GetQuestions(), empty);
    if (empty.empty())
        return true;
    std::string text = "These questions have no answer choices, so nobody can answer them:\r\n";
    for (const std::string &question : empty)
        text += "\r\n  " + question;
    text += "\r\n\r\nAre you sure you want to send the questionnaire?";
    // The default answer is No; declining opens the Questions page.
    if (m_host.AskYesNo(text, false, "Warning"))
        return true;
    m_host.ShowPage(TEditorPage::Questions);
    return false;
}

// A questionnaire whose answers need more columns than a table can hold would be published and
// then never receive an answer, so it is refused before anything goes out.
bool TSendAction::CheckAnswerFields()
{
    const int count = AnswerFieldCount(m_host.Survey());
    const int allowed = MaxAnswerFieldCount();
    // A count equal to the allowed number is still accepted.
    if (count <= allowed)
        return true;
    m_host.ShowError("Your questionnaire has too many answer fields to receive answers. It has " +
                     std::to_string(count) + " but you are only allowed " + std::to_string(allowed) +
                     ". Remove some questions or answer choices and send it again.");
    m_host.ShowPage(TEditorPage::Questions);
    return false;
}

bool TSendAction::CheckRecipients()
{
    int recipients = 0;
    // With a mail session the rows made by FillRecipientTable are counted. With SMTP, any invalid
    // address refuses the send, and otherwise the valid ones are counted.
    if (SendsThroughMailSession(m_host.MainSettings().MailTransport)) {
        Recipients.FillRecipientTable();
        recipients = Recipients.Recipients.Count();
    } else {
        const TSmtpAddressCheck check = CheckSmtpAddresses(m_host.AddressText());
        if (check.Invalid > 0) {
            m_host.ShowError(FailureText({.reasonBreak = TReasonBreak::SpaceLine}, check.Report));
            m_host.ShowPage(TEditorPage::Invitation);
            return false;
        }
        recipients = static_cast<int>(check.Valid.size());
    }
    if (recipients == 0) {
        m_host.ShowError("You do not have any recipients for the questionnaire invitation!");
        m_host.ShowPage(TEditorPage::Invitation);
        return false;
    }
    return true;
}

std::u16string TSendAction::ReadInvitation()
{
    // The file is read as raw bytes and decoded by DecodeEditorHtmlFile. A missing file throws
    // EFileError, which Execute does not catch.
    const std::string fileName = InvitationFileOf(m_host.Survey().FileName());
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EFileError("Cannot open file \"" + fileName + "\".");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return DecodeEditorHtmlFile(bytes.str());
}

void TSendAction::Mail(const std::u16string &invitation)
{
    m_host.SetBusyCursor(true);
    // Send is disabled here; the sending methods re-enable it on the paths they handle. The busy
    // cursor is reset even when an exception escapes, and the exception is rethrown.
    m_host.SetSendEnabled(false);
    try {
        if (SendsBySmtp(m_host.MainSettings().MailTransport))
            SendInvitationsBySmtp(invitation);
        else
            SendInvitationsByMapi(invitation);
    } catch (...) {
        m_host.SetBusyCursor(false);
        throw;
    }
    m_host.SetBusyCursor(false);
}

void TSendAction::PublishSurvey()
{
    const TMainSettings &main = m_host.MainSettings();
    TavloSvcSettings service = m_host.ServiceSettings();
    // The editor lends its own progress bar and padlock to the call, not the main window's.
    IProgressDisplay *display = m_host.Progress();
    // The progress adapter lives only for this call; service.Progress is null when the host has no
    // display.
    WebServiceProgress progress(display);
    service.Progress = display ? &progress : nullptr;
    TPublishSettings settings;
    settings.Account = main.Account;
    settings.ServerUrl = ResolveTavloServiceUrl(service.ServiceUrl);
    settings.TemplatesFolder = m_host.TemplatesFolder();

    TPublishHooks hooks;
    const bool secure = FindIgnoringCase(settings.ServerUrl, "https://") == 0;
    hooks.begin = [this, display, secure] {
        m_host.SetBusyCursor(true);
        m_host.SetStatusText(" Sending the form to the server...");
        m_host.ShowProgress(true);
        if (display)
            display->SetSecureIconVisible(secure);
    };
    hooks.end = [this, display] {
        if (display)
            display->SetSecureIconVisible(false);
        m_host.ShowProgress(false);
        m_host.SetStatusText(" Ready");
        m_host.SetBusyCursor(false);
    };
    hooks.save = [this] { m_host.SaveSurvey(); };
    // The proxy is made before anything changes, so that a missing sub-account number is still
    // the first failure reported.
    std::unique_ptr<TavloSvcSoap> proxy =
        m_service ? m_service(service) : CreateTavloSvcProxy("", "", service);
    ::PublishSurvey(m_host.Survey(), settings, *proxy, hooks);
}

void TSendAction::btnStopClick()
{
    // Default answer No; declining leaves the mailing running.
    if (!m_host.AskYesNo("Are you sure you want to stop sending these messages?", false,
                         "Confirm to cancel mailing"))
        return;
    // Any transfer in progress is cancelled through the data module. The flag then makes the loop
    // stop at its next check, which comes after the current message.
    if (TdmMain *dm = m_host.DataModule())
        dm->CancelTransfer();
    m_sendCancelled = true;
}
