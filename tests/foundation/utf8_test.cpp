/*
 * Checks the UTF-8 helpers against fixed cases: strict decoding into UTF-16, encoding back with
 * U+FFFD for unpaired surrogates, and truncation by bytes or by characters that never splits a
 * character. In the decode table an empty expected result marks rejected input, so IsValidUTF8 is
 * checked against that same flag case by case.
 */
#include "foundation/utf8.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    const char *label;
    std::string bytes;
    std::u16string expected; // empty: rejected as malformed
};

TEST(Utf8, DecodeAcceptsWellFormedAndRejectsEverythingElse)
{
    const DecodeCase cases[] = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        {"four-byte becomes a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"mixed", "a\xC3\xA9\xF0\x9F\x98\x80z", u"a\u00E9\U0001F600z"},
        {"overlong two-byte slash", "\xC0\xAF", u""},
        {"overlong three-byte", "\xE0\x80\xAF", u""},
        {"overlong four-byte", "\xF0\x80\x80\xAF", u""},
        {"stray continuation", "a\x80" "b", u""},
        {"encoded surrogate", "\xED\xA0\x80", u""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u""},
        {"invalid lead byte", "\xFF", u""},
        {"truncated at the end", "ab\xE2\x82", u""},
        {"lead byte followed by ascii", "\xC3" "a", u""},
        {"latin-1 text", "caf\xE9", u""},
    };
    // No case has valid empty input, since an empty expected result means rejection; the empty
    // string is checked on its own below. Overlong forms, encoded surrogates, values above
    // U+10FFFF, stray or missing continuation bytes and Latin-1 text are all rejected.
    for (const auto &c : cases) {
        EXPECT_EQ(DecodeUTF8(c.bytes), c.expected) << c.label;
        EXPECT_EQ(IsValidUTF8(c.bytes), !c.expected.empty()) << c.label;
    }
    EXPECT_TRUE(IsValidUTF8(""));
    EXPECT_EQ(DecodeUTF8(""), u"");
}

TEST(Utf8, EncodeProducesStandardForms)
{
    const struct {
        std::u16string text;
        std::string expected;
    } cases[] = {
        {u"", ""},
        {u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, u'\0'), std::string(1, '\0')},
        // Half a pair has no UTF-8 form: it becomes U+FFFD rather than unreadable bytes.
        {std::u16string{u'x', char16_t(0xD83D), u'y'}, "x\xEF\xBF\xBDy"},
        {std::u16string{char16_t(0xDE00)}, "\xEF\xBF\xBD"},
    };
    // Every encoded result must itself be valid UTF-8, including the cases with half a surrogate
    // pair.
    for (const auto &c : cases) {
        EXPECT_EQ(EncodeUTF8(c.text), c.expected);
        EXPECT_TRUE(IsValidUTF8(EncodeUTF8(c.text)));
    }
    const std::u16string sample = u"Grüße – 日本語 \U0001F600";
    // Two-, three- and four-byte characters must survive an encode and decode round trip.
    EXPECT_EQ(DecodeUTF8(EncodeUTF8(sample)), sample);
}

TEST(Utf8, SafeLengthNeverCutsACharacter)
{
    const std::string text = "a\xC3\xA9" "b\xE2\x82\xAC\xF0\x9F\x98\x80"; // a é b € 😀 = 1+2+1+3+4
    const struct {
        int maxLen;
        int expected;
    } cases[] = {{0, 0}, {-1, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {5, 4}, {6, 4}, {7, 7},
                 {8, 7}, {10, 7}, {11, 11}, {100, 11}};
    // The result is the longest length up to maxLen that ends on a character boundary: with the
    // characters at bytes 1, 2-3, 4, 5-7 and 8-11, maxLen 3 gives 3 and maxLen 6 gives 4, because
    // the euro sign needs bytes 5 to 7.
    for (const auto &c : cases)
        EXPECT_EQ(UTF8SafeLength(c.maxLen, text.data(), static_cast<int>(text.size())), c.expected)
            << "MaxLen " << c.maxLen;
    // Null data or zero data length gives 0 whatever maxLen is.
    EXPECT_EQ(UTF8SafeLength(5, nullptr, 5), 0);
    EXPECT_EQ(UTF8SafeLength(5, text.data(), 0), 0);
    // DataLen below MaxLen bounds the scan too.
    EXPECT_EQ(UTF8SafeLength(100, text.data(), 6), 4);
    // Malformed bytes end the well-formed prefix.
    const std::string latin1 = "ab\xE9" "cd";
    // Counting stops at the first malformed byte, here after "ab".
    EXPECT_EQ(UTF8SafeLength(5, latin1.data(), 5), 2);
}

TEST(Utf8, TruncateCutsOnlyWhenLongerAndAtCharacterBoundaries)
{
    const struct {
        std::string text;
        int maxLen;
        std::string expected;
    } cases[] = {
        {"a\xC3\xA9" "b", 3, "a\xC3\xA9"},
        {"a\xC3\xA9" "b", 2, "a"},
        {"a\xC3\xA9" "b", 0, ""},
        {"a\xC3\xA9" "b", 4, "a\xC3\xA9" "b"},
        {"a\xC3\xA9" "b", 9, "a\xC3\xA9" "b"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80"},
        {"abc\xE9xyz", 5, "abc"}, // latin-1 high byte is not UTF-8: cut before it
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        std::string s = c.text;
        // TruncateUTF8 shortens the string in place only when it is longer than maxLen, steps back
        // to a boundary and returns the new byte length; two four-byte characters cut at 7 keep
        // one.
        EXPECT_EQ(TruncateUTF8(s, c.maxLen), static_cast<int>(c.expected.size()));
        EXPECT_EQ(s, c.expected);
    }
}

TEST(Utf8, TruncateCharsCountsCharactersNotBytes)
{
    const std::string oe = "\xC3\xB6"; // two bytes, one character
    const std::string smile = "\xF0\x9F\x98\x80";
    const struct {
        std::string text;
        int maxChars;
        std::string expected;
    } cases[] = {
        {"a" + oe + "b", 3, "a" + oe + "b"}, // 4 bytes, 3 characters: kept whole
        {"a" + oe + "b", 2, "a" + oe},
        {"a" + oe + "b", 1, "a"},
        {"a" + oe + "b", 0, ""},
        {smile + smile + "x", 2, smile + smile},
        {smile + smile, 1, smile},
        {"abc", 5, "abc"},
        {"", 1, ""},
    };
    for (const auto &c : cases) {
        std::string s = c.text;
        // maxChars counts characters, so a two- or four-byte character uses up one of them.
        EXPECT_EQ(TruncateUTF8Chars(s, c.maxChars), static_cast<int>(c.expected.size())) << c.text;
        EXPECT_EQ(s, c.expected);
    }
}

} // namespace
