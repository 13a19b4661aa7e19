#pragma once
// The recipients typed into an address box: split for a mail-session recipient table and for
// SMTP, checked by syntax before anything goes out, and the height of the box that shows them.

#include <string>
#include <vector>

// The address box read for a MAPI recipient table: split at ";" only; pieces trimmed and empty
// ones skipped, except that the last piece keeps its own leading blanks (it was already trimmed
// with the whole text at its end).
std::vector<std::u16string> SplitMapiRecipients(const std::u16string &addressText);
// The address box read as SMTP addresses (UTF-8): line breaks count as ";", pieces trimmed and
// empty ones skipped.
std::vector<std::string> SplitAddresses(const std::u16string &addressText);

// The syntax check of the SMTP addresses.
struct TSmtpAddressCheck {
    std::vector<std::string> Valid;  // the entries that passed, in box order
    int Invalid = 0;
    // One line per failed entry, last entry first: entry + " is not a valid e-mail address." CRLF
    std::string Report;
};
TSmtpAddressCheck CheckSmtpAddresses(const std::u16string &addressText);
// Why an entry cannot go out by SMTP, as a report line ("<entry> is not a valid e-mail
// address." + CR LF, with the reason when it is the characters); empty when it can.
std::string SmtpAddressProblem(const std::string &entry);

// Height of the To panel for a box showing `lines` lines (33, 43, 57, 71).
int AddressPanelHeight(int lines);
// The box needs a vertical scroll bar (4 lines or more).
bool AddressPanelScrolls(int lines);

// "Name (address)" with the parenthesised part kept only when it is a valid e-mail address.
std::u16string NormalizeRecipientDisplay(const std::u16string &text);
