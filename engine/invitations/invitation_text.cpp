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

bool IsBlank(char16_t c)
{
    return c <= u' ';
}

std::u16string Trim(const std::u16string &s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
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

std::string SurveyAddress(TZqSurvey4 &survey)
{
    return survey.GetString(spServerUrl) + "zqb.dll/" + survey.GetString(spSubAccountId) + "/" +
           survey.GetString(spHtmlFilename) + ".htm";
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

std::vector<std::u16string> SplitMapiRecipients(const std::u16string &addressText)
{
    std::vector<std::u16string> result;
    std::u16string text = Trim(addressText);
    std::size_t semi;
    while ((semi = text.find(u';')) != std::u16string::npos) {
        const std::u16string piece = Trim(text.substr(0, semi));
        if (!piece.empty())
            result.push_back(piece);
        text.erase(0, semi + 1);
    }
    if (!text.empty())
        result.push_back(text);
    return result;
}

std::vector<std::string> SplitAddresses(const std::u16string &addressText)
{
    std::u16string text = Trim(addressText);
    // Every kind of line break separates addresses, as a ";" does.
    for (char16_t &c : text) {
        if (c == u'\r' || c == u'\n')
            c = u';';
    }
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t semi = text.find(u';', start);
        if (semi == std::u16string::npos)
            semi = text.size();
        const std::u16string piece = Trim(text.substr(start, semi - start));
        if (!piece.empty())
            result.push_back(EncodeUTF8(piece));
        start = semi + 1;
    }
    return result;
}

std::string SmtpAddressProblem(const std::string &entry)
{
    if (!IsValidEmail(entry))
        return entry + " is not a valid e-mail address.\r\n";
    // Without SMTPUTF8 a server refuses such an address mid-way, with a reply that names nothing.
    if (std::any_of(entry.begin(), entry.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return entry + " is not a valid e-mail address: mail servers take only plain ASCII characters "
                       "in an address.\r\n";
    return {};
}

TSmtpAddressCheck CheckSmtpAddresses(const std::u16string &addressText)
{
    TSmtpAddressCheck check;
    const std::vector<std::string> entries = SplitAddresses(addressText);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::string problem = SmtpAddressProblem(*it);
        if (!problem.empty()) {
            ++check.Invalid;
            check.Report += problem;
        }
    }
    for (const std::string &entry : entries) {
        if (SmtpAddressProblem(entry).empty())
            check.Valid.push_back(entry);
    }
    return check;
}

int AddressPanelHeight(int lines)
{
    if (lines < 2)
        return 33;
    if (lines == 2)
        return 43;
    if (lines == 3)
        return 57;
    return 71;
}

bool AddressPanelScrolls(int lines)
{
    return lines >= 4;
}
