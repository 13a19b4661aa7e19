#pragma once
// The invitation's text pieces: the questionnaire link markers, the personal "?id=" link and the
// mail body bytes. The address box is read by engine/mail/mail_addresses.h.

#include <string>

// Where the questionnaire address belongs in an invitation (compared without regard to case).
extern const char16_t *const kFeedbackFormMarker;       // u"FEEDBACK FORM URL"
// Where each message's recipient identity goes, right after the questionnaire address.
extern const char16_t *const kRecipientMarker;          // u"<!--ZQBEMAILADDRESS-->"
// What "Insert Questionnaire Hyperlink" puts into the invitation.
extern const char16_t *const kSurveyHyperlinkHtml;

// True when `text` holds `sub`, ASCII letters compared without case.
bool ContainsTextNoCase(const std::u16string &text, const std::u16string &sub);

// Every questionnaire marker replaced by the address followed by the recipient marker.
std::u16string InsertSurveyAddress(const std::u16string &invitation, const std::string &address);
// Every recipient marker replaced by "?id=" + HTTPEncode(identity) (identity in UTF-8).
std::u16string PersonalizeInvitation(const std::u16string &invitation, const std::string &identity);
// Every recipient marker removed: the text of one message for all recipients.
std::u16string InvitationForAll(const std::u16string &invitation);
// The body bytes put on the wire: ISO-8859-1 with HTML character references for the rest.
std::string EncodeMailBody(const std::u16string &html);
