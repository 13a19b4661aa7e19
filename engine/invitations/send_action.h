#pragma once
// The questionnaire editor's Send command: the checks in their order, publishing, the
// questionnaire address put into the invitation, and the invitation mailed through the chosen
// transport (SMTP through the data module, the mail client through the mail session), one
// message per recipient or one for all, with Stop between messages.
//
// The editor window implements ISendHost; TSendAction holds no widget, so it runs headless.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/invitations/invitation_recipients.h"
#include "engine/publishing/publishing.h"
#include "engine/transfer/transfer_lease.h"

class IProgressDisplay;
class TZqSurvey4;
class TavloSvcSoap;
class TdmMain;
class SmtpSender;
struct SmtpRefusal;
struct TMainSettings;
struct TavloSvcSettings;

// The editor pages a check failure brings to the front.
enum class TEditorPage { Questions, Invitation };

// What the Send command needs of the editor window (and, through it, of the main window).
class ISendHost {
public:
    virtual ~ISendHost() = default;

    // ---- document and settings
    virtual TZqSurvey4 &Survey() = 0;
    // The editor sends again what was published before: no new publication.
    virtual bool ResendMode() const = 0;
    // Saves the document, its invitation (".htm") and its recipients (".adr").
    virtual void SaveSurvey() = 0;
    virtual const TMainSettings &MainSettings() const = 0;
    virtual std::string TemplatesFolder() const = 0;  // no trailing separator
    // Settings for a web-service proxy (account, proxy, service address, pump, progress).
    virtual TavloSvcSettings ServiceSettings() const = 0;

    // ---- invitation boxes
    virtual std::u16string AddressText() const = 0;  // memAddresses
    virtual void SetAddressText(const std::u16string &text) = 0;
    virtual std::u16string SubjectText() const = 0;  // eSubject

    // ---- mail
    virtual TdmMain *DataModule() = 0;   // Stop ends its transfers; may be null when none exists
    virtual MailSession *Mail() = 0;     // the mail client; null when none is set up

    // ---- user interface
    virtual void ShowError(const std::string &message) = 0;
    virtual void ShowInformation(const std::string &message) = 0;
    virtual bool AskYesNo(const std::string &message, bool defaultYes, const std::string &caption) = 0;
    virtual void ShowPage(TEditorPage page) = 0;
    // The application-starting cursor (busy) or the default one.
    virtual void SetBusyCursor(bool busy) = 0;
    virtual void SetSendEnabled(bool enabled) = 0;  // aSendSurvey
    // pbMain and btnStop shown or hidden together.
    virtual void ShowProgress(bool visible) = 0;
    virtual IProgressDisplay *Progress() = 0;       // pbMain; may be null
    virtual void SetStatusText(const std::string &text) = 0;  // status panel 0
    // Lets pending window events run (repaint, the Stop button).
    virtual void ProcessEvents() = 0;
    // The Questionnaire Location dialog, modal, with the questionnaire's address.
    virtual void ShowLocation(const std::string &address) = 0;
    // Closes the editor window (after a mailing or the location dialog).
    virtual void CloseEditor() = 0;
};

// Makes the web-service proxy for one publication.
using TServiceFactory = std::function<std::unique_ptr<TavloSvcSoap>(const TavloSvcSettings &)>;

class TSendAction {
public:
    // `service` defaults to CreateTavloSvcProxy with the stored account.
    explicit TSendAction(ISendHost &host, TServiceFactory service = {});

    // aSendSurveyExecute: every check, publishing and the mailing. Errors that are not the
    // web service's (no sub-account, missing template or invitation file) are raised.
    void Execute();
    // Publishes the host's document (see PublishSurvey in publishing.h) with the busy display.
    void PublishSurvey();
    // btnStopClick: asks, then stops the mailing after the message under way.
    void btnStopClick();

    // The invitation (address already in place) to every address of the box through SMTP.
    void SendInvitationsBySmtp(const std::u16string &invitation);
    // The invitation through the mail client to the recipient table (filled from the box).
    void SendInvitationsByMapi(const std::u16string &invitation);

    // The recipient tables and the address book / name check commands.
    TInvitationRecipients Recipients;

    bool SendCancelled() const { return m_sendCancelled; }
    // True while Execute runs: the window pumps events then and must not close underneath it.
    bool Busy() const { return m_busy; }
    // Recipients of the last mailing for whom no message went out (SMTP: with the server's
    // reason).
    const std::vector<std::string> &NotSent() const { return m_notSent; }

private:
    // False, with the message shown, when the answers would not fit a table.
    bool CheckAnswerFields();
    bool CheckRecipients();
    // Warns of choice questions that offer nothing to choose; false when the user stops.
    bool CheckChoices();
    // Publishes unless resending; false, with the service's text shown, when that failed.
    bool PublishUnlessResending();
    void Mail(const std::u16string &invitation);
    std::u16string ReadInvitation();
    void SendSmtp(SmtpSender &sender, const std::u16string &invitation);
    // What the mailing lends each SMTP step: the window's events keep running.
    TransferLease Lease();
    void SendSmtpMessage(SmtpSender &sender, const std::u16string &body,
                         const std::vector<std::string> &to, const std::vector<std::string> &bcc);
    // Puts addresses the server refused on the not-sent list with its reasons.
    void NoteRefusals(const std::vector<SmtpRefusal> &refusals);
    // After an SMTP mailing: the address box (and its file) keeps only the refused addresses.
    void KeepOnlyRefusedAddresses();
    std::string RefusedAddressesNote() const;
    void SendMapi(MailSession &session, const std::u16string &invitation);
    void SendMapiIndividually(MailSession &session, const std::u16string &invitation);
    bool SendMapiToAll(MailSession &session, const std::u16string &invitation);
    bool ResolveMessageRecipients(MailSession &session, const std::string &name);
    MailMessage NewMapiMessage(const std::u16string &body) const;
    void CloseEditor();

    ISendHost &m_host;
    TServiceFactory m_service;
    bool m_sendCancelled = false;
    bool m_busy = false;
    int m_counter = 0;
    std::vector<std::string> m_notSent;
    std::vector<std::string> m_refused;  // SMTP addresses the server refused
};

// The summary shown after a mailing: the count of messages, then the recipients not reached.
// Empty when nothing was sent and nobody was missed.
std::string MailingSummary(int counter, const std::vector<std::string> &notSent);
