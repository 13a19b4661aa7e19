/*
 * Builds the invitation text in two steps. InsertSurveyAddress replaces each questionnaire marker
 * with the questionnaire address plus a recipient marker. Then either PersonalizeInvitation fills
 * every recipient marker with a "?id=" query for one message, or InvitationForAll removes them for
 * a shared message. Marker matching folds only ASCII case, and EncodeMailBody turns the finished
 * HTML into default-code-page bytes.
 */
#include "engine/invitations/invitation_text.h"

#include <algorithm>

#include "foundation/codepages.h"
#include "foundation/sys_utils.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/survey.h"

const char16_t *const kFeedbackFormMarker = u"FEEDBACK FORM URL";
const char16_t *const kRecipientMarker = u"<!--ZQBEMAILADDRESS-->";
const char16_t *const kSurveyHyperlinkHtml =
    u"<a href=\"FEEDBACK FORM URL\">Click here to fill out the form</a>";

// The markers are ASCII text that the program itself wrote; only their letters' case may vary.
bool ContainsTextNoCase(const std::u16string &text, const std::u16string &sub)
{
    return FindIgnoringCase(text, sub, TCaseFolding::Ascii) != std::u16string::npos;
}

std::u16string InsertSurveyAddress(const std::u16string &invitation, const std::string &address)
{
    // The recipient marker is kept after the address, so a later personalization step can append
    // the identity right after the link.
    return ReplaceAllIgnoringCase(invitation, kFeedbackFormMarker,
                                  DecodeUTF8(address) + kRecipientMarker, TCaseFolding::Ascii);
}

std::u16string PersonalizeInvitation(const std::u16string &invitation, const std::string &identity)
{
    return ReplaceAllIgnoringCase(invitation, kRecipientMarker,
                                  u"?id=" + DecodeUTF8(HTTPEncode(identity)), TCaseFolding::Ascii);
}

std::u16string InvitationForAll(const std::u16string &invitation)
{
    return ReplaceAllIgnoringCase(invitation, kRecipientMarker, u"", TCaseFolding::Ascii);
}

std::string EncodeMailBody(const std::u16string &html)
{
    return ConvertFromUnicode(html, kDefaultCodePage);
}
