/*
 * Converts between the address box text and the recipient tables used by the mail-session
 * transports. FillRecipientTable splits the box into To rows, the address dialog or name
 * resolution then changes those rows, and FillAddressMemo writes them back into the box.
 * Distribution lists are written after the plain entries, either as one name or expanded into
 * their members. The address book installs a dialog-setup callback on the session and always
 * removes it when the dialog ends. For SMTP, the name check only validates the address syntax in
 * the box.
 */
#include "engine/invitations/invitation_recipients.h"

#include "engine/invitations/invitation_text.h"
#include "engine/mail/mail_addresses.h"
#include "engine/mail/mail_transport.h"
#include "engine/settings/main_settings.h"
#include "engine/invitations/send_action.h"
#include "foundation/failure_text.h"
#include "foundation/sys_utils.h"
#include "foundation/utf8.h"

namespace {

// Title passed to the session's name resolution.
const char *const kProgramTitle = "tavlo";

// Public and private distribution lists are both treated as lists.
bool IsList(const MailRecipient &row)
{
    return row.displayType == kDisplayDistList || row.displayType == kDisplayPrivateDistList;
}

// The name goes through UTF-16 for NormalizeRecipientDisplay and comes back as UTF-8.
std::string Normalized(const std::string &displayName)
{
    return EncodeUTF8(NormalizeRecipientDisplay(DecodeUTF8(displayName)));
}

// Removes the address dialog's callback however the dialog ended.
struct DialogCallbackGuard {
    MailSession &session;
    // Clearing with an empty function means the callback installed by aAddressBookExecute never
    // outlives the dialog, even when AddressDialog throws.
    ~DialogCallbackGuard() { session.SetBeforeAddressDialog({}); }
};

}  // namespace

void TInvitationRecipients::FillRecipientTable()
{
    // Clearing first keeps rows from an earlier fill from repeating. Each entry becomes an
    // unresolved To row, in box order.
    Recipients.Clear();
    for (const std::u16string &entry : SplitMapiRecipients(m_host.AddressText()))
        Recipients.Add(EncodeUTF8(entry), kRecipientTo);
}

std::string TInvitationRecipients::EntryText(const MailRecipient &row) const
{
    // For mtMapi a valid address is preferred: emailAddress, then smtpAddress, then the display
    // name when neither is valid. Other transports always write the normalized display name.
    if (m_host.MainSettings().MailTransport == mtMapi) {
        if (IsValidEmail(row.emailAddress))
            return row.emailAddress;
        if (IsValidEmail(row.smtpAddress))
            return row.smtpAddress;
        return row.displayName;
    }
    return Normalized(row.displayName);
}

void TInvitationRecipients::AddListEntries(const MailRecipient &row, bool expand,
                                           std::string &text) const
{
    // An unexpanded list keeps its normalized display name as one entry.
    if (!expand) {
        text += Normalized(row.displayName) + "; ";
        return;
    }
    MailSession *session = m_host.Mail();
    // Members come from the session when there is one, and otherwise from the row's own member
    // list.
    const std::vector<MailRecipient> members =
        session != nullptr ? session->ListMembers(row.entryId) : row.members;
    for (const MailRecipient &member : members)
        text += Normalized(member.displayName) + "; ";
}

void TInvitationRecipients::FillAddressMemo()
{
    std::string text;
    int lists = 0;
    // Only To rows are written. Lists are only counted in this first pass, so the question is
    // asked once and lists end up after all plain entries.
    for (const MailRecipient &row : Recipients.Rows()) {
        if (row.recipientType != kRecipientTo)
            continue;
        if (IsList(row))
            ++lists;
        else
            text += EntryText(row) + "; ";
    }
    if (lists > 0) {
        const bool expand =
            m_host.AskYesNo("Would you like to expand your lists?", true, "Expand lists");
        for (const MailRecipient &row : Recipients.Rows()) {
            if (IsList(row))
                AddListEntries(row, expand, text);
        }
    }
    // The whole box is replaced, not appended to.
    m_host.SetAddressText(DecodeUTF8(text));
}

void TInvitationRecipients::SetupAddressDialog(AddressDialogSettings &settings) const
{
    const TMainSettings &main = m_host.MainSettings();
    settings.caption = "Select questionnaire recipients";
    settings.wellsTitle = "Send to...";
    // The caption reads "BCC" only when one shared message goes out as BCC. The well's type stays
    // To either way, because FillAddressMemo reads only To rows.
    settings.wellCaptions = {main.SendAsBcc && !main.SendIndividually ? "BCC" : "To"};
    settings.wellTypes = {kRecipientTo};
}

void TInvitationRecipients::aAddressBookExecute()
{
    const int transport = m_host.MainSettings().MailTransport;
    MailSession *session = m_host.Mail();
    // Does nothing for SMTP or when there is no session.
    if (!SendsThroughMailSession(transport) || session == nullptr)
        return;
    {
        session->SetBeforeAddressDialog(
            [this](AddressDialogSettings &settings) { SetupAddressDialog(settings); });
        // The guard is declared after the callback is set, so it removes the callback at the
        // closing brace whatever path is taken.
        DialogCallbackGuard guard{*session};
        FillRecipientTable();
        try {
            // The box is rewritten only when the dialog returns true; otherwise it keeps its text.
            if (session->AddressDialog(Recipients, "Select questionnaire recipients"))
                FillAddressMemo();
        } catch (const std::exception &e) {
            m_host.ShowError(FailureText({.whatFailed = "Could not load the MAPI address book. ",
                                          .advice = "Your e-mail application may not support the MAPI address book"},
                                         e.what()));
        }
    }
    m_host.ShowPage(TEditorPage::Invitation);
}

void TInvitationRecipients::aCheckNamesExecute()
{
    const int transport = m_host.MainSettings().MailTransport;
    MailSession *session = m_host.Mail();
    if (SendsThroughMailSession(transport)) {
        if (session == nullptr)
            return;
        FillRecipientTable();
        // Resolution errors are not caught here; they reach the caller.
        session->ResolveNames(Recipients, kProgramTitle);
        FillAddressMemo();
        return;
    }
    // For SMTP only syntax is checked: an error lists the invalid addresses, and nothing is shown
    // when all are valid.
    const TSmtpAddressCheck check = CheckSmtpAddresses(m_host.AddressText());
    if (check.Invalid > 0)
        m_host.ShowError(FailureText({.whatFailed = "Name check failed. ", .reasonBreak = TReasonBreak::SpaceLine},
                                     check.Report));
}
