#include "engine/invitations/invitation_text.h"

#include <algorithm>

#include "foundation/codepages.h"
#include "foundation/sys_utils.h"
#include "foundation/utf8.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/survey.h"

const char16_t *const kFeedbackFormMarker = u"FEEDBACK FORM URL";
const char16_t *const kRecipientMarker = u"<!--ZQBEMAILADDRESS-->";
const char16_t *const kSurveyHyperlinkHtml =
    u"<a href=\"FEEDBACK FORM URL\">Click here to fill out the form</a>";

namespace {

char16_t FoldAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Position of `sub` in `text` from `from` on, ASCII letters without case; npos when absent.
std::size_t FindNoCase(const std::u16string &text, const std::u16string &sub, std::size_t from)
{
    if (sub.empty() || text.size() < sub.size())
        return std::u16string::npos;
    for (std::size_t i = from; i + sub.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < sub.size() && FoldAscii(text[i + k]) == FoldAscii(sub[k]))
            ++k;
        if (k == sub.size())
            return i;
    }
    return std::u16string::npos;
}

}  // namespace

std::u16string ReplaceTextNoCase(const std::u16string &text, const std::u16string &from,
                                 const std::u16string &to)
{
    std::u16string result;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = FindNoCase(text, from, pos);
        if (hit == std::u16string::npos)
            break;
        result.append(text, pos, hit - pos);
        result += to;
        pos = hit + from.size();
    }
    result.append(text, pos, std::u16string::npos);
    return result;
}

bool ContainsTextNoCase(const std::u16string &text, const std::u16string &sub)
{
    return FindNoCase(text, sub, 0) != std::u16string::npos;
}

std::u16string InsertSurveyAddress(const std::u16string &invitation, const std::string &address)
{
    return ReplaceTextNoCase(invitation, kFeedbackFormMarker,
                             DecodeUTF8(address) + kRecipientMarker);
}

std::u16string PersonalizeInvitation(const std::u16string &invitation, const std::string &identity)
{
    return ReplaceTextNoCase(invitation, kRecipientMarker,
                             u"?id=" + DecodeUTF8(HTTPEncode(identity)));
}

std::u16string InvitationForAll(const std::u16string &invitation)
{
    return ReplaceTextNoCase(invitation, kRecipientMarker, u"");
}

std::string EncodeMailBody(const std::u16string &html)
{
    return ConvertFromUnicode(html, kDefaultCodePage);
}
