/*
 * Splits the text of an address box into recipients, one way for a mail-session recipient table
 * (at ";" only) and one for SMTP (at ";" and line breaks, as UTF-8), and checks the SMTP entries
 * by syntax. CheckSmtpAddresses runs SplitAddresses and then SmtpAddressProblem on each entry. It
 * also maps a line count to the To panel's height and scroll bar. NormalizeRecipientDisplay cleans
 * up a "Name (address)" display string.
 */
#include "engine/mail/mail_addresses.h"

#include <algorithm>

#include "foundation/sys_utils.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"

namespace {

bool IsBlank(char16_t c)
{
    // Every control character, line breaks included, counts as blank along with the space, so
    // trimming also removes stray CR and LF at the ends.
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

std::vector<std::u16string> SplitMapiRecipients(const std::u16string &addressText)
{
    std::vector<std::u16string> result;
    std::u16string text = Trim(addressText);
    std::size_t semi;
    // Each ";" ends a piece, and the text before it is trimmed and dropped when empty. The text is
    // consumed from the front, so after the last ";" only the remainder is left, and it is added
    // untrimmed.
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
    // The condition is "<=" so that the text after the last separator is read too. A trailing ";"
    // leaves an empty final piece, which is skipped; the loop ends once start passes the end.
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
    // One line or fewer, including zero or negative counts, gets the smallest height. Four lines
    // or more share the largest height, and for those AddressPanelScrolls adds a scroll bar.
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

std::u16string NormalizeRecipientDisplay(const std::u16string &text)
{
    const size_t open = text.find(u'(');
    if (open == std::u16string::npos)
        return text;
    // Text after the closing parenthesis is dropped. With no closing parenthesis the address
    // checked is empty. The name keeps only the text before "(", trimmed, and it gets the address
    // back only when IsValidEmail accepts it.
    const size_t close = text.find(u')', open + 1);
    const std::u16string address =
        close == std::u16string::npos ? std::u16string() : text.substr(open + 1, close - open - 1);
    const std::u16string name = DecodeUTF8(TrimBlanks(EncodeUTF8(text.substr(0, open))));
    if (IsValidEmail(EncodeUTF8(address)))
        return name + u" (" + address + u")";
    return name;
}
