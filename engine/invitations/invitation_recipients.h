#pragma once
// The invitation's recipients for the mail-client transports: the address box turned into a
// recipient table and back, the address book and the name check. (SMTP reads the box with
// SplitAddresses / CheckSmtpAddresses of engine/mail/mail_addresses.h.)

#include <string>

#include "platform/mail_session.h"

class ISendHost;

class TInvitationRecipients {
public:
    explicit TInvitationRecipients(ISendHost &host) : m_host(host) {}

    // Address box → Recipients: one To row per ";"-separated entry.
    void FillRecipientTable();
    // Recipients → address box: the To rows that are not lists, then the lists (expanded into
    // their members when the user agrees).
    void FillAddressMemo();
    // aAddressBookExecute / btnToClick: the address dialog over the box's recipients.
    void aAddressBookExecute();
    // aCheckNamesExecute: resolves the names (mail client) or checks the addresses' syntax (SMTP).
    // A resolution failure is raised.
    void aCheckNamesExecute();
    // The address dialog's settings: caption, wells title and the one well ("To" or "BCC").
    void SetupAddressDialog(AddressDialogSettings &settings) const;

    MailRecipientTable Recipients;         // the whole invitation's recipients
    MailRecipientTable MessageRecipients;  // the recipients of one message

private:
    std::string EntryText(const MailRecipient &row) const;
    void AddListEntries(const MailRecipient &row, bool expand, std::string &text) const;

    ISendHost &m_host;
};
