/*
 * Builds an outgoing MIME message as text. Header text is folded to one line and then left plain
 * or encoded as UTF-8 Base64 words. Addresses and header tokens are checked before anything is
 * written. The body is quoted-printable with CRLF line ends. Build checks the sender, recipients
 * and tokens first, then writes the headers, a blank line and the encoded body. EnvelopeRecipients
 * supplies the SMTP envelope separately, including the Bcc addresses that never appear in a
 * header.
 */
#include "engine/mail/mime_message.h"

#include "foundation/date_stamps.h"
#include "foundation/exceptions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

namespace {

// EncodeQpLine breaks before a token would pass column 75. That leaves room for the soft-break
// "=", so an encoded line is at most 76 characters.
constexpr std::size_t kQpLineLimit = 76;     // encoded characters per line, soft-break "=" included
// 45 bytes give 60 Base64 characters. With the 10-character "=?UTF-8?B?" prefix and the "?="
// suffix, each encoded word is 72 characters long.
constexpr std::size_t kWordPayload = 45;     // UTF-8 bytes per encoded word: 60 base64 characters
// Text longer than this is encoded even when it is plain ASCII, because encoding splits it into
// shorter words on folded lines.
constexpr std::size_t kPlainHeaderLimit = 900;

const char kHex[] = "0123456789ABCDEF";

std::string Base64(const std::string &bytes)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Whole 3-byte groups become four characters each. The one or two leftover bytes are padded
    // with "==" or "=". Seven bytes, for example, give two full groups plus one leftover byte, so
    // 8 characters plus "xx==", 12 in all.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

bool IsPlainHeaderText(const std::string &text)
{
    // Text containing "=?" is encoded so that a reader does not take a literal "=?" for the start
    // of an encoded word.
    if (text.size() > kPlainHeaderLimit || text.find("=?") != std::string::npos)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string EncodeQpLine(const std::string &line)
{
    std::string out;
    std::size_t column = 0;
    auto put = [&](const std::string &token) {
        if (column + token.size() > kQpLineLimit - 1) {
            out += "=\r\n";
            column = 0;
        }
        out += token;
        column += token.size();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        // A space or tab is encoded when it ends the line, since trailing whitespace may be
        // stripped in transit. "=" itself and every byte outside 33..126 are always written as
        // "=XX".
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        if (literal)
            put(std::string(1, static_cast<char>(c)));
        else
            put(std::string{'=', kHex[c >> 4], kHex[c & 15]});
    }
    return out;
}

// An address that can go into a header and an SMTP envelope without changing their meaning.
void CheckAddress(const std::string &address)
{
    // These characters are rejected because they would end the address early or start another list
    // item in a header, or would change the meaning of an SMTP envelope path.
    const bool bad = address.empty() || address.find('@') == std::string::npos ||
                     std::any_of(address.begin(), address.end(), [](char c) {
                         const unsigned char u = static_cast<unsigned char>(c);
                         return u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == ',' || c == '"' ||
                                c == '(' || c == ')' || c == ';' || c == '\\';
                     });
    if (bad)
        throw Exception("Invalid e-mail address: \"" + address + "\"");
}

void CheckHeaderToken(const std::string &value, const char *what)
{
    const bool bad = std::any_of(value.begin(), value.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The values go into Content-Type parameters and the Content-Disposition header. A ";"
        // would start a new parameter and a '"' would close the quoted charset, so both are
        // rejected along with control and non-ASCII bytes.
        return u < 0x20 || u >= 0x7F || c == ';' || c == '"';
    });
    if (bad)
        throw Exception(std::string("Invalid ") + what + ": \"" + value + "\"");
}

std::string AddressList(const std::vector<MailAddress> &list)
{
    std::string out;
    for (const MailAddress &a : list) {
        CheckAddress(a.address);
        if (!out.empty())
            out += ",\r\n ";
        out += FormatMailAddress(a);
    }
    return out;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string MessageId(const MailAddress &from, std::chrono::system_clock::time_point date)
{
    // A random 64-bit value plus the date in milliseconds makes the left part unique. The domain
    // comes from the sender's address; Build has already checked that address, so it contains "@"
    // when Build calls this.
    std::random_device random;
    std::uniform_int_distribution<unsigned long long> pick;
    char unique[64];
    std::snprintf(unique, sizeof unique, "%016llx.%lld", pick(random),
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count()));
    const std::size_t at = from.address.rfind('@');
    const std::string domain = at == std::string::npos ? "tavlo.localhost" : from.address.substr(at + 1);
    return "<" + std::string(unique) + "@" + domain + ">";
}

}  // namespace

std::string FoldHeaderText(const std::string &utf8)
{
    std::string out;
    out.reserve(utf8.size());
    bool inBreak = false;
    for (char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        // A run of CR and LF characters of any length gives a single space. "A\r\n\r\nB", for
        // example, becomes "A B". A tab is kept, and every other control character is replaced
        // with its own space.
        if (c == '\r' || c == '\n') {
            if (!inBreak)
                out += ' ';
            inBreak = true;
            continue;
        }
        inBreak = false;
        out += (u < 0x20 && c != '\t') || u == 0x7F ? ' ' : c;
    }
    return out;
}

std::string EncodeQuotedPrintable(const std::string &bytes)
{
    std::string out;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        // The input is cut at each LF, and a CR just before the LF is dropped. "ab\r\ncd" gives
        // the lines "ab" and "cd" joined by a hard CRLF. A lone CR stays inside its line and is
        // encoded as "=0D".
        std::size_t end = lf == std::string::npos ? bytes.size() : lf;
        std::string line = bytes.substr(start, end - start);
        if (lf != std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
        out += EncodeQpLine(line);
        // Input ending in a line break produces a final empty line, so "ab\n" encodes as "ab\r\n".
        // Empty input produces empty output.
        if (lf == std::string::npos)
            break;
        out += "\r\n";
        start = lf + 1;
    }
    return out;
}

std::string EncodeHeaderWord(const std::string &text)
{
    // A line break inside an encoded word is still a line break to a mail reader, and a bare one
    // would start a header of its own: a title typed over two lines travels as one.
    const std::string utf8 = FoldHeaderText(text);
    // Empty text counts as plain and returns here, so the do-while loop below always has at least
    // one byte to take.
    if (IsPlainHeaderText(utf8))
        return utf8;
    std::string out;
    std::size_t pos = 0;
    do {
        std::size_t take = std::min(kWordPayload, utf8.size() - pos);
        // Never split a character between two words: each word must decode on its own.
        while (take > 0 && pos + take < utf8.size() && IsContinuationByte(utf8[pos + take]))
            --take;
        // Backing off reaches zero only when a full payload holds nothing but continuation bytes.
        // A full payload is then taken anyway, so the loop always advances.
        if (take == 0)
            take = std::min(kWordPayload, utf8.size() - pos);
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + Base64(utf8.substr(pos, take)) + "?=";
        pos += take;
    } while (pos < utf8.size());
    return out;
}

std::string FormatMailAddress(const MailAddress &address)
{
    std::string display = FoldHeaderText(address.name);
    // Only spaces are trimmed. FoldHeaderText has already turned line breaks and control
    // characters into spaces.
    display.erase(0, display.find_first_not_of(' '));
    display.erase(display.find_last_not_of(' ') + 1);
    // A name that only repeats the address says nothing; the reader shows the address anyway.
    if (display.empty() || display == address.address)
        return address.address;
    std::string name;
    if (!IsPlainHeaderText(display)) {
        name = EncodeHeaderWord(display);
    } else if (display.find_first_of("()<>[]:;@\\,.\"") != std::string::npos) {
        name = "\"";
        for (char c : display) {
            if (c == '"' || c == '\\')
                name += '\\';
            name += c;
        }
        name += "\"";
    } else {
        name = display;
    }
    return name + " <" + address.address + ">";
}

void MimeMessage::Clear()
{
    *this = MimeMessage();
}

std::vector<std::string> MimeMessage::EnvelopeRecipients() const
{
    std::vector<std::string> out;
    std::vector<std::string> seen;
    for (const auto *list : {&To, &Cc, &Bcc}) {
        for (const MailAddress &a : *list) {
            const std::string key = Lower(a.address);
            if (std::find(seen.begin(), seen.end(), key) != seen.end())
                continue;
            seen.push_back(key);
            out.push_back(a.address);
        }
    }
    return out;
}

std::string MimeMessage::Build() const
{
    return Build(std::chrono::system_clock::now());
}

std::string MimeMessage::Build(std::chrono::system_clock::time_point date) const
{
    // All checks run before any header is built, so a bad address or token throws without
    // producing partial text.
    if (From.address.empty())
        throw Exception("The message has no sender address.");
    if (To.empty() && Cc.empty() && Bcc.empty())
        throw Exception("The message has no recipients.");
    CheckAddress(From.address);
    // Bcc addresses never pass through AddressList, so they are checked here. To, Cc and ReplyTo
    // are checked inside AddressList as they are written.
    for (const MailAddress &a : Bcc)
        CheckAddress(a.address);
    CheckHeaderToken(ContentType, "content type");
    CheckHeaderToken(Charset, "charset");
    CheckHeaderToken(ContentDisposition, "content disposition");

    std::string h;
    auto header = [&h](const std::string &name, const std::string &value) { h += name + ": " + value + "\r\n"; };
    header("Date", FormatMailDate(date));
    header("From", FormatMailAddress(From));
    if (!ReplyTo.empty())
        header("Reply-To", AddressList(ReplyTo));
    if (!To.empty())
        header("To", AddressList(To));
    if (!Cc.empty())
        header("Cc", AddressList(Cc));
    header("Subject", EncodeHeaderWord(Subject));
    header("Message-ID", MessageId(From, date));
    if (!MailAgent.empty())
        header("X-Mailer", EncodeHeaderWord(MailAgent));
    header("MIME-Version", "1.0");
    header("Content-Type", ContentType + "; charset=\"" + Charset + "\"");
    header("Content-Transfer-Encoding", "quoted-printable");
    if (!ContentDisposition.empty())
        header("Content-Disposition", ContentDisposition);
    // The empty line ends the headers. The closing CRLF leaves the body ending on a line break.
    return h + "\r\n" + EncodeQuotedPrintable(Body) + "\r\n";
}
