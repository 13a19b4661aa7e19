// The invitation's mailing loops of TSendAction: SMTP through the data module, the mail client
// through the mail session; one message per recipient with Stop between messages, or one for all.

#include "engine/invitations/invitation_text.h"
#include "engine/mail/mail_addresses.h"
#include "engine/settings/main_settings.h"
#include "engine/mail/report_mail.h"
#include "engine/mail/smtp_sender.h"
#include "engine/invitations/send_action.h"
#include "foundation/failure_text.h"
#include "foundation/utf8.h"

namespace {

// Title passed to the session's name resolution. The recipients file keeps its own copy of the
// same constant.
const char *const kProgramTitle = "tavlo";

// The advice speaks of a questionnaire already published, because Execute calls Mail only after
// PublishUnlessResending has returned true.
const TFailureWording kSmtpFailed{
    .preamble = TErrorPreamble::ErrorMessageReturned,
    .during = "trying to send using SMTP",
    .advice = "Your questionnaire has been published to the server, though some or all of\r\n"
              "your notifications may not have been sent.  You should check your e-mail\r\n"
              "settings and confirm they are set correctly (Tools / Options / E-mail Options)."};
// Same wording for the mail-session path, but it advises another notification method instead of
// checking the settings.
const TFailureWording kMapiFailed{
    .preamble = TErrorPreamble::ErrorMessageReturned,
    .during = "trying to send using MAPI",
    .advice = "Your questionnaire has been published to the server, though some or all of \r\n"
              "your notifications may not have been sent.  You should consider using a \r\n"
              "different e-mail notification method (Tools / Options / E-mail Options)."};

// Runs a function when the scope is left, however.
template <class F>
struct ScopeExit {
    F f;
    // f runs in the destructor, so it also runs when an exception unwinds the scope. The sending
    // loops use this to hide the progress bar on every exit.
    ~ScopeExit() { f(); }
};
// Lets `ScopeExit hide{lambda}` be written without naming the lambda's type.
template <class F>
ScopeExit(F) -> ScopeExit<F>;

// Plain addresses, without display names.
std::vector<MailAddress> AddressesWithoutNames(const std::vector<std::string> &addresses)
{
    // Each address becomes an entry with an empty display name, in input order. An empty input
    // gives an empty list, as for BCC when everyone is in To.
    std::vector<MailAddress> result;
    for (const std::string &address : addresses)
        result.push_back({"", address});
    return result;
}

// The caller decides what `sent` counts. The SMTP loop passes its index plus one, which includes
// refused addresses; the mail-session loop passes only submitted messages.
std::string CancelledText(int sent, const std::string &last)
{
    return "This message send was cancelled.\r" + std::to_string(sent) +
           " message(s) were sent, the last message was sent to " + last;
}

}  // namespace

void TSendAction::CloseEditor()
{
    try {
        // A failure while closing is shown rather than thrown, so the sending methods that call
        // this last do not throw from this step.
        m_host.CloseEditor();
    } catch (const std::exception &e) {
        m_host.ShowError(FailureText({.preamble = TErrorPreamble::ErrorMessageReturned,
                                      .during = "trying to close the Editor"},
                                     e.what()));
    }
}

// ---- SMTP -------------------------------------------------------------------------------------

void TSendAction::SendInvitationsBySmtp(const std::u16string &invitation)
{
    // The per-run state is reset first. A leftover true in m_sendCancelled from an earlier Stop
    // would end this run after its first message.
    m_sendCancelled = false;
    m_counter = 0;
    m_notSent.clear();
    m_refused.clear();
    // The sender lives for the whole run, so both the success and the failure path can disconnect
    // it.
    SmtpSender sender(m_host.MainSettings().Smtp);
    try {
        SendSmtp(sender, invitation);
        sender.Disconnect();
        m_host.SetSendEnabled(true);
        // Runs after SendSmtp so that every refusal is already in m_refused, whether it came from
        // an exception or from Send's returned list.
        KeepOnlyRefusedAddresses();
        // Nothing is shown when no message went out and nothing failed, for example after Stop
        // cleared the counter with no refusals.
        if (m_counter > 0 || !m_notSent.empty())
            m_host.ShowInformation(MailingSummary(m_counter, m_notSent) + RefusedAddressesNote());
    } catch (const std::exception &e) {
        // On failure the sender is disconnected and Send re-enabled before the error is shown. The
        // editor is still closed afterwards, as on success.
        sender.Disconnect();
        m_host.SetSendEnabled(true);
        m_host.ShowError(FailureText(kSmtpFailed, e.what()));
    }
    CloseEditor();
}

void TSendAction::SendSmtp(SmtpSender &sender, const std::u16string &invitation)
{
    const std::vector<std::string> addresses = SplitAddresses(m_host.AddressText());
    // Connecting uses a lease whose callback pumps events, so the window keeps responding while
    // the connection is made.
    sender.Connect(Lease());
    const TMainSettings &settings = m_host.MainSettings();
    // One message for all. With SendAsBcc, To holds only the sender's own address and the real
    // recipients go in BCC, so they do not see each other. m_counter becomes 1 however many
    // addresses there are.
    if (!settings.SendIndividually) {
        const std::u16string body = InvitationForAll(invitation);
        if (settings.SendAsBcc)
            SendSmtpMessage(sender, body, {sender.Settings().EmailAddress}, addresses);
        else
            SendSmtpMessage(sender, body, addresses, {});
        m_counter = 1;
        return;
    }
    IProgressDisplay *progress = m_host.Progress();
    if (progress != nullptr) {
        progress->SetPosition(0);
        // The maximum is the last index because the loop sets the position to i. For example, 3
        // addresses give positions 0, 1 and 2 with maximum 2.
        progress->SetMaximum(static_cast<int>(addresses.size()) - 1);
    }
    m_host.ShowProgress(true);
    ScopeExit hide{[this] { m_host.ShowProgress(false); }};
    m_host.SetStatusText(" Sending");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string &address = addresses[i];
        bool sent = true;
        try {
            // The link in each message carries "?id=" plus this encoded address. Only a refusal is
            // caught here; any other error ends the loop and reaches SendInvitationsBySmtp's
            // handler.
            SendSmtpMessage(sender, PersonalizeInvitation(invitation, address), {address}, {});
        } catch (const ESmtpRecipientsRefused &e) {
            // The server said no to this one address; the others may still be reached, over a
            // new connection as the refusal ended this one.
            NoteRefusals(e.Refusals());
            sent = false;
            // The next address needs a live connection, so a dropped one is reopened with a fresh
            // lease.
            if (!sender.Connected())
                sender.Connect(Lease());
        }
        if (progress != nullptr)
            progress->SetPosition(static_cast<int>(i));
        if (sent)
            ++m_counter;
        m_host.SetStatusText((sent ? " Sent to " : " Not sent to ") + address);
        // Lets the Stop button's handler run between messages, so the cancel flag is checked right
        // after it.
        m_host.ProcessEvents();
        if (m_sendCancelled) {
            m_host.ShowInformation(CancelledText(static_cast<int>(i) + 1, address));
            // The cancel text counts the attempted messages: stopping after the third address
            // reports 3. The counter is then cleared, so the closing summary, if any, lists only
            // refusals.
            m_counter = 0;
            break;
        }
    }
}

TransferLease TSendAction::Lease()
{
    // The lease has a null first member and a callback that pumps events. Connect and Send receive
    // it so long network waits keep the window responsive.
    return TransferLease{nullptr, [this] { m_host.ProcessEvents(); }};
}

void TSendAction::SendSmtpMessage(SmtpSender &sender, const std::u16string &body,
                                  const std::vector<std::string> &to,
                                  const std::vector<std::string> &bcc)
{
    MimeMessage msg = sender.NewMessage();
    msg.Body = EncodeMailBody(body);
    msg.ContentType = "text/html";
    // The charset declared here must match the code page EncodeMailBody converts the body to. The
    // subject, by contrast, is UTF-8 text.
    msg.Charset = "ISO-8859-1";
    msg.Subject = EncodeUTF8(m_host.SubjectText());
    msg.ContentDisposition = "inline";
    msg.To = AddressesWithoutNames(to);
    msg.Bcc = AddressesWithoutNames(bcc);
    // Send can succeed for some recipients and return refusals for others; these are recorded the
    // same way as a refusal exception.
    NoteRefusals(sender.Send(msg, Lease()));
}

// Each refusal goes to two lists: m_notSent gets "address (server reply)" for the summary, and
// m_refused gets the bare address for refilling the box. Duplicates are kept.
void TSendAction::NoteRefusals(const std::vector<SmtpRefusal> &refusals)
{
    for (const SmtpRefusal &r : refusals) {
        m_notSent.push_back(r.address + " (" + r.reply + ")");
        m_refused.push_back(r.address);
    }
}

void TSendAction::KeepOnlyRefusedAddresses()
{
    if (m_refused.empty())
        return;
    // Whoever got the invitation must not get it twice: a resend goes to the others only.
    std::string box;
    // For example, refused a@x and b@y give the box "a@x; b@y; ". The survey is saved so the
    // shortened list persists.
    for (const std::string &address : m_refused)
        box += address + "; ";
    m_host.SetAddressText(DecodeUTF8(box));
    m_host.SaveSurvey();
}

std::string TSendAction::RefusedAddressesNote() const
{
    // The note is added only when KeepOnlyRefusedAddresses has rewritten the box.
    if (m_refused.empty())
        return {};
    return "\r\n\r\nThe recipient list now holds only the addresses that were not reached. "
           "Correct them and resend the questionnaire to reach them.";
}

// ---- the mail client --------------------------------------------------------------------------

void TSendAction::SendInvitationsByMapi(const std::u16string &invitation)
{
    m_host.SetBusyCursor(true);
    m_notSent.clear();
    m_counter = 0;
    m_sendCancelled = false;
    // Set only when the user declines to send after a resolution error in SendMapiToAll. In that
    // case there is no flush or summary, and the editor stays open so the recipients can be
    // corrected.
    bool abandoned = false;
    try {
        MailSession *session = m_host.Mail();
        // A missing session is reported through the same handler and wording as any other error.
        if (session == nullptr)
            throw Exception("No mail session is set up.");
        if (m_host.MainSettings().SendIndividually) {
            SendMapiIndividually(*session, invitation);
        } else {
            abandoned = !SendMapiToAll(*session, invitation);
        }
        if (!abandoned) {
            // Delivery problems are left to the mail system; the messages wait in its Outbox.
            try {
                session->FlushQueues();
            } catch (const std::exception &) {
            }
            if (m_counter > 0 || !m_notSent.empty())
                m_host.ShowInformation(MailingSummary(m_counter, m_notSent));
        }
    } catch (const std::exception &e) {
        m_host.ShowError(FailureText(kMapiFailed, e.what()));
    }
    // Cleanup runs after success and after a caught error alike; only an abandoned mailing keeps
    // the editor open.
    m_host.SetBusyCursor(false);
    m_host.SetSendEnabled(true);
    if (!abandoned)
        CloseEditor();
}

MailMessage TSendAction::NewMapiMessage(const std::u16string &body) const
{
    // Only subject and HTML body are set here; the callers add recipients with ModifyRecipients.
    MailMessage message;
    message.subject = EncodeUTF8(m_host.SubjectText());
    message.htmlBody = MailSessionBody(body);
    return message;
}

// Resolves MessageRecipients when needed. False when the recipient must be skipped (the user
// cancelled or the name is unknown); any other failure leaves the name unresolved.
bool TSendAction::ResolveMessageRecipients(MailSession &session, const std::string &name)
{
    // An already resolved table is used as it is, with no lookup or dialog.
    if (Recipients.MessageRecipients.IsResolved())
        return true;
    try {
        session.ResolveNames(Recipients.MessageRecipients, kProgramTitle);
    } catch (const EMailError &e) {
        // Only a cancel or an unknown name skips the recipient. Other errors fall through to true,
        // so the message is still submitted with the unresolved name.
        if (e.Source() == kMailUserCancel || e.Source() == kMailUnknownRecipient) {
            m_notSent.push_back(name);
            return false;
        }
    } catch (const std::exception &) {
    }
    return true;
}

void TSendAction::SendMapiIndividually(MailSession &session, const std::u16string &invitation)
{
    IProgressDisplay *progress = m_host.Progress();
    if (progress != nullptr) {
        progress->SetPosition(0);
        // The maximum is the row count because the position is set to the number of submitted
        // messages, starting at 1.
        progress->SetMaximum(Recipients.Recipients.Count());
    }
    m_host.ShowProgress(true);
    ScopeExit hide{[this] { m_host.ShowProgress(false); }};
    m_host.SetStatusText(" Sending");
    int position = 0;
    // A copy: pumping events below must not let an edit of the recipients pull rows away.
    const std::vector<MailRecipient> rows = Recipients.Recipients.Rows();
    for (const MailRecipient &row : rows) {
        // MessageRecipients is reused as a one-row table, cleared on every pass so each message
        // goes to exactly one name.
        Recipients.MessageRecipients.Clear();
        Recipients.MessageRecipients.Add(row.displayName, kRecipientTo);
        // A skipped name has already been added to m_notSent by ResolveMessageRecipients.
        if (!ResolveMessageRecipients(session, row.displayName))
            continue;
        MailMessage message = NewMapiMessage(PersonalizeInvitation(invitation, row.displayName));
        // Replace sets the message's recipients to exactly this row.
        message.ModifyRecipients(Recipients.MessageRecipients, RecipientMode::Replace);
        try {
            // A failed submit records the name and moves on to the next row. The position and
            // counter count only submitted messages.
            session.SubmitMessage(message);
        } catch (const std::exception &) {
            m_notSent.push_back(row.displayName);
            continue;
        }
        ++position;
        if (progress != nullptr)
            progress->SetPosition(position);
        ++m_counter;
        m_host.SetStatusText(" Sent to " + row.displayName);
        m_host.ProcessEvents();
        if (m_sendCancelled) {
            m_host.ShowInformation(CancelledText(position, row.displayName));
            m_counter = 0;
            break;
        }
    }
}

bool TSendAction::SendMapiToAll(MailSession &session, const std::u16string &invitation)
{
    const TMainSettings &settings = m_host.MainSettings();
    if (settings.SendAsBcc) {
        // With SendAsBcc, To rows in the shared table become BCC in place, and the change remains
        // in Recipients after this call.
        for (MailRecipient &row : Recipients.Recipients.Rows()) {
            if (row.recipientType == kRecipientTo)
                row.recipientType = kRecipientBcc;
        }
    }
    MailMessage message = NewMapiMessage(InvitationForAll(invitation));
    // mtMapi resolves the whole table at once and asks the user when that fails; answering No
    // returns false, which the caller treats as abandoned. Other transports resolve name by name
    // and skip names that cannot be resolved.
    if (settings.MailTransport == mtMapi) {
        try {
            session.ResolveNames(Recipients.Recipients, kProgramTitle);
        } catch (const std::exception &e) {
            if (!m_host.AskYesNo(SendAnywayQuestion(e.what()), false, "MAPI Error Reported"))
                return false;
        }
        message.ModifyRecipients(Recipients.Recipients, RecipientMode::Add);
    } else {
        // Every row gets the same type, chosen by SendAsBcc.
        const int type = settings.SendAsBcc ? kRecipientBcc : kRecipientTo;
        for (const MailRecipient &row : Recipients.Recipients.Rows()) {
            Recipients.MessageRecipients.Clear();
            Recipients.MessageRecipients.Add(row.displayName, type);
            if (ResolveMessageRecipients(session, row.displayName))
                message.ModifyRecipients(Recipients.MessageRecipients, RecipientMode::Add);
        }
    }
    // Nobody left to send to (every name was declined or unknown): nothing went out, and the
    // summary must not say otherwise.
    if (message.recipients.empty())
        return true;
    // The counter becomes 1 only after the single message is submitted; a submit error propagates
    // to SendInvitationsByMapi.
    session.SubmitMessage(message);
    m_counter = 1;
    return true;
}
