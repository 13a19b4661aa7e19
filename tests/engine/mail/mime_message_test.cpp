// The outgoing message as text: quoted-printable bodies, encoded headers, and what the headers
// must never show.

#include "engine/mail/mime_message.h"
#include "foundation/exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Undoes quoted-printable so a round trip can be compared byte for byte.
std::string DecodeQuotedPrintable(const std::string &text)
{
    std::string out;
    // Reverses only what the encoder writes. "=\r\n" is a soft break and vanishes. "=XX" becomes
    // the byte 0xXX, so "a=3Db" gives "a=b".
    for (size_t i = 0; i < text.size(); ++i) {
        // compare clamps its count at the end of the string, so this test is safe on the last two
        // characters.
        if (text.compare(i, 3, "=\r\n") == 0) {
            i += 2;
        } else if (text[i] == '=' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at CRLF and always adds the piece after the last break. Text that ends in CRLF therefore
// yields a trailing empty line, and "" yields one empty line.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t crlf; (crlf = text.find("\r\n", start)) != std::string::npos; start = crlf + 2)
        lines.push_back(text.substr(start, crlf - start));
    lines.push_back(text.substr(start));
    return lines;
}

std::string HeaderBlock(const std::string &message)
{
    // With no blank line, find gives npos and substr returns the whole message.
    return message.substr(0, message.find("\r\n\r\n"));
}

// Trailing blanks before a break become =20 or =09, and a lone LF is written as a CRLF line break.
// A lone CR is data and is encoded as =0D.
TEST(QuotedPrintable, EncodesByTheRules)
{
    struct Case {
        const char *name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain ASCII stays", "Hello, world", "Hello, world"},
        {"equals sign", "a=b", "a=3Db"},
        {"Latin-1 bytes", "caf\xE9 \xFC", "caf=E9 =FC"},
        {"trailing blank before a break", "end \r\nnext\t", "end=20\r\nnext=09"},
        {"lone LF is a line break", "one\ntwo", "one\r\ntwo"},
        {"lone CR is data", "a\rb", "a=0Db"},
        {"empty", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EncodeQuotedPrintable(c.in), c.out) << c.name;
}

TEST(QuotedPrintable, LongLinesAreSoftBrokenAndComeBackWhole)
{
    const std::string link = "<a href=\"https://example.com/zqb.dll/12/abcdef.htm?id=guest%40example.net\">";
    // The links carry "=", which must become =3D, and the 200 x's force soft breaks. The Latin-1
    // byte E9 must come out as =E9 without being split across a soft break.
    const std::string body = link + std::string(200, 'x') + "\xE9" + link + "\r\nshort";
    const std::string encoded = EncodeQuotedPrintable(body);
    for (const std::string &line : Lines(encoded))
        EXPECT_LE(line.size(), 76u) << line;
    EXPECT_EQ(DecodeQuotedPrintable(encoded), body);
}

TEST(HeaderWords, EncodesOnlyWhatNeedsIt)
{
    EXPECT_EQ(EncodeHeaderWord("Plain subject"), "Plain subject");
    // Non-ASCII text goes out as one UTF-8 base64 word: the bytes 43 61 66 C3 A9 encode to
    // Q2Fmw6k=.
    EXPECT_EQ(EncodeHeaderWord("Caf\xC3\xA9"), "=?UTF-8?B?Q2Fmw6k=?=");
    // A line break would end the header and start another: it must never get through.
    EXPECT_EQ(EncodeHeaderWord("a\r\nBcc: x@y").find("\r\nBcc"), std::string::npos);
    // Text that merely looks like an encoded word is encoded so it reads back literally.
    EXPECT_EQ(EncodeHeaderWord("=?x?=").rfind("=?UTF-8?B?", 0), 0u);
}

// Mail readers refuse encoded words that hold line breaks, so breaks are folded before encoding.
TEST(HeaderWords, LineBreaksFoldToOneSpaceBeforeEncoding)
{
    // A run of CR and LF folds to a single space, so "a\r\r\n\nb\r\n" gives "a b ". Other control
    // characters, such as BEL, also become a space.
    const std::pair<std::string, std::string> cases[] = {
        {"Results from Lunch\r\nMenu", "Results from Lunch Menu"},
        {"a\nb", "a b"},
        {"a\r\r\n\nb\r\n", "a b "},
        {"bell\x07rings", "bell rings"},
        {"Caf\xC3\xA9\r\nau lait", "=?UTF-8?B?Q2Fmw6kgYXUgbGFpdA==?="},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(EncodeHeaderWord(text), expected) << text;
    // FormatMailAddress folds the display name the same way. A name left with nothing but breaks,
    // or one equal to the address, yields the bare address.
    EXPECT_EQ(FormatMailAddress({"Ann\r\nLee", "a@b.c"}), "Ann Lee <a@b.c>");
    EXPECT_EQ(FormatMailAddress({"\r\n", "a@b.c"}), "a@b.c");
    EXPECT_EQ(FormatMailAddress({"a@b.c", "a@b.c"}), "a@b.c");  // a name that only repeats the address
}

TEST(HeaderWords, LongTextIsSplitBetweenCharacters)
{
    // é and €, two- and three-byte characters, after one plain letter so that a word's full
    // payload would end inside a €.
    std::string subject = "x";
    // The subject is 1 + 40 × 5 = 201 bytes, far more than one word can carry, so several encoded
    // words are needed.
    for (int i = 0; i < 40; ++i)
        subject += "\xC3\xA9\xE2\x82\xAC";
    const std::string encoded = EncodeHeaderWord(subject);
    std::string decoded;
    for (const std::string &line : Lines(encoded)) {
        // Every word after the first is folded onto its own line behind one leading space, which
        // is stripped here.
        const std::string word = line[0] == ' ' ? line.substr(1) : line;
        ASSERT_LE(word.size(), 75u);
        ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
        // Every word must decode to whole characters; a split one would not be valid UTF-8.
        const std::string b64 = word.substr(10, word.size() - 12);
        std::string bytes;
        int bits = 0, value = 0;
        // Each alphabet character adds 6 bits. Once 8 or more are held, the top byte is emitted
        // and its bits are dropped from the count. A "=" pad is outside the alphabet and ends the
        // loop.
        for (char c : b64) {
            const auto pos = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
            if (pos == std::string::npos)
                break;
            value = (value << 6) | static_cast<int>(pos);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes += static_cast<char>((value >> bits) & 0xFF);
            }
        }
        // A byte whose top two bits are 10 is a UTF-8 continuation byte, so a word starting with
        // one began in the middle of a character.
        ASSERT_NE((static_cast<unsigned char>(bytes[0]) & 0xC0), 0x80u) << "word starts inside a character";
        decoded += bytes;
    }
    EXPECT_EQ(decoded, subject);
}

TEST(MailAddresses, DisplayNamesAreQuotedOrEncoded)
{
    EXPECT_EQ(FormatMailAddress({"", "a@b.c"}), "a@b.c");
    EXPECT_EQ(FormatMailAddress({"Ann Lee", "a@b.c"}), "Ann Lee <a@b.c>");
    // A name with a comma or quote is put in quotes, with inner quotes escaped by a backslash. A
    // non-ASCII name becomes an encoded word: "Jörg" encodes to SsO2cmc=.
    EXPECT_EQ(FormatMailAddress({"Lee, Ann \"AL\"", "a@b.c"}), "\"Lee, Ann \\\"AL\\\"\" <a@b.c>");
    EXPECT_EQ(FormatMailAddress({"J\xC3\xB6rg", "j@b.c"}), "=?UTF-8?B?SsO2cmc=?= <j@b.c>");
}

// The subject is UTF-8, while the body holds Latin-1 bytes (FC, DF) to match the default
// ISO-8859-1 charset.
class BuiltMessage : public ::testing::Test {
protected:
    MimeMessage m;
    void SetUp() override
    {
        m.From = {"Quiz Owner", "owner@example.org"};
        m.To = {{"Guest One", "one@example.net"}};
        m.Cc = {{"", "copy@example.net"}};
        m.Bcc = {{"", "hidden@example.net"}};
        m.Subject = "Fragebogen f\xC3\xBCr Sie";
        m.Body = "<p>Gr\xFC\xDF Gott</p>";
        m.ContentDisposition = "inline";
        m.MailAgent = "tavlo";
    }
};

TEST_F(BuiltMessage, HeadersCarryWhatTheRecipientsMaySee)
{
    // A fixed time is passed in so that the Date header does not depend on the clock.
    const std::string text = m.Build(std::chrono::system_clock::from_time_t(1700000000));
    const std::string headers = HeaderBlock(text);
    EXPECT_NE(headers.find("\r\nTo: Guest One <one@example.net>"), std::string::npos);
    EXPECT_NE(headers.find("\r\nCc: copy@example.net"), std::string::npos);
    // The Bcc address is searched for in the whole text, body included, not only in the headers.
    EXPECT_EQ(text.find("hidden@example.net"), std::string::npos);
    EXPECT_EQ(headers.find("Bcc"), std::string::npos);
    EXPECT_NE(headers.find("Subject: =?UTF-8?B?RnJhZ2Vib2dlbiBmw7xyIFNpZQ==?="), std::string::npos);
    EXPECT_NE(headers.find("Content-Type: text/html; charset=\"ISO-8859-1\""), std::string::npos);
    EXPECT_NE(headers.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    EXPECT_NE(headers.find("Content-Disposition: inline"), std::string::npos);
    EXPECT_NE(headers.find("MIME-Version: 1.0"), std::string::npos);
    EXPECT_NE(headers.find("X-Mailer: tavlo"), std::string::npos);
    EXPECT_NE(headers.find("Message-ID: <"), std::string::npos);
    EXPECT_NE(headers.find("@example.org>"), std::string::npos);
    // The body starts after the blank line, and its Latin-1 bytes come out as =FC=DF.
    EXPECT_NE(text.find("\r\n\r\n<p>Gr=FC=DF Gott</p>"), std::string::npos);
    for (const std::string &line : Lines(text))
        EXPECT_LE(line.size(), 78u) << line;
}

TEST_F(BuiltMessage, EnvelopeHoldsEveryRecipientOnce)
{
    m.Bcc.push_back({"", "ONE@example.net"});
    EXPECT_EQ(m.EnvelopeRecipients(),
              (std::vector<std::string>{"one@example.net", "copy@example.net", "hidden@example.net"}));
}

TEST_F(BuiltMessage, MessageIdsDifferBetweenMessages)
{
    const auto date = std::chrono::system_clock::from_time_t(1700000000);
    auto id = [](const std::string &text) {
        const size_t at = text.find("Message-ID: ");
        return text.substr(at, text.find("\r\n", at) - at);
    };
    // Both builds use the same date, so the Message-ID cannot rest on the date alone.
    EXPECT_NE(id(m.Build(date)), id(m.Build(date)));
}

TEST_F(BuiltMessage, RefusesWhatWouldBreakTheMessage)
{
    struct Case {
        const char *name;
        void (*spoil)(MimeMessage &);
    };
    const Case cases[] = {
        {"no sender", [](MimeMessage &x) { x.From.address.clear(); }},
        {"no recipient", [](MimeMessage &x) { x.To.clear(); x.Cc.clear(); x.Bcc.clear(); }},
        {"line break in an address", [](MimeMessage &x) { x.To[0].address = "a@b.c\r\nBcc: evil@x.y"; }},
        {"angle bracket in an address", [](MimeMessage &x) { x.Bcc[0].address = "a@b.c>"; }},
        {"address without @", [](MimeMessage &x) { x.Cc[0].address = "nobody"; }},
        {"line break in the charset", [](MimeMessage &x) { x.Charset = "utf-8\r\nX: y"; }},
    };
    for (const Case &c : cases) {
        // Each case spoils its own copy, so the other fields remain valid and only the spoiled
        // field can cause the throw.
        MimeMessage copy = m;
        c.spoil(copy);
        EXPECT_THROW(copy.Build(), Exception) << c.name;
    }
}

TEST_F(BuiltMessage, ClearStartsAFreshMessage)
{
    m.ContentType = "text/plain";
    // Clear empties the recipients and the sender, and restores text/html and ISO-8859-1 even
    // after ContentType was changed.
    m.Clear();
    EXPECT_TRUE(m.To.empty() && m.Cc.empty() && m.Bcc.empty());
    EXPECT_EQ(m.From, MailAddress{});
    EXPECT_EQ(m.ContentType, "text/html");
    EXPECT_EQ(m.Charset, "ISO-8859-1");
}

}  // namespace
