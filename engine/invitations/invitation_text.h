#pragma once
// The invitation's text pieces: the questionnaire link markers, the personal "?id=" link, the
// mail body bytes and the recipients typed into the address box (split for MAPI and for SMTP,
// checked by syntax, and the address box's height).

#include <string>
#include <vector>

class TZqSurvey4;

// Where the questionnaire address belongs in an invitation (compared without regard to case).
extern const char16_t *const kFeedbackFormMarker;       // u"FEEDBACK FORM URL"
// Where each message's recipient identity goes, right after the questionnaire address.
extern const char16_t *const kRecipientMarker;          // u"<!--ZQBEMAILADDRESS-->"
// What "Insert Questionnaire Hyperlink" puts into the invitation.
extern const char16_t *const kSurveyHyperlinkHtml;

// `text` with every occurrence of `from` (ASCII letters compared without case) replaced by `to`.
std::u16string ReplaceTextNoCase(const std::u16string &text, const std::u16string &from,
                                 const std::u16string &to);
// True when `text` holds `sub`, ASCII letters compared without case.
bool ContainsTextNoCase(const std::u16string &text, const std::u16string &sub);

// The questionnaire's public address: server_url + "zqb.dll/" + sub_account_id + "/" +
// html_filename + ".htm", read from the document.
std::string SurveyAddress(TZqSurvey4 &survey);
// Every questionnaire marker replaced by the address followed by the recipient marker.
std::u16string InsertSurveyAddress(const std::u16string &invitation, const std::string &address);
// Every recipient marker replaced by "?id=" + HTTPEncode(identity) (identity in UTF-8).
std::u16string PersonalizeInvitation(const std::u16string &invitation, const std::string &identity);
// Every recipient marker removed: the text of one message for all recipients.
std::u16string InvitationForAll(const std::u16string &invitation);
// The body bytes put on the wire: ISO-8859-1 with HTML character references for the rest.
std::string EncodeMailBody(const std::u16string &html);

// ---- recipients -------------------------------------------------------------------------------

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
