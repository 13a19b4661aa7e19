/*
 * Checks the text helpers on table-driven cases: delimiter and substring positions, tag stripping
 * and HTML-to-text conversion, CSV quoting, HTML escaping, integer parsing, case-insensitive
 * search and replace in UTF-8 and UTF-16, line-break replacement and cutting text for messages.
 * NthDelimiterPos, FindLastSubstring and FindSubstring give 1-based positions with 0 for not
 * found, while FindIgnoringCase gives 0-based offsets with npos, as the cases show.
 */
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(TextUtils, DelimiterPositions)
{
    const struct {
        std::string delimiters, text;
        int n, expected;
    } cases[] = {
        {"/\\", "a/b\\c/d", 1, 2}, {"/\\", "a/b\\c/d", 2, 4}, {"/\\", "a/b\\c/d", 3, 6},
        {"/\\", "a/b\\c/d", 4, 0}, {"/\\", "a/b", 0, 0},      {"/\\", "a/b", -1, 0},
        {"/", "", 1, 0},           {"", "a/b", 1, 0},
    };
    // n counts matches of any listed delimiter from 1; n past the last match, n of 0 or below,
    // empty text or an empty delimiter set all give 0.
    for (const auto &c : cases)
        EXPECT_EQ(NthDelimiterPos(c.delimiters, c.text, c.n), c.expected) << c.text << " #" << c.n;
    // The backslash at position 3 comes before the slash, so it is the first match.
    EXPECT_EQ(FirstDelimiterPos("/\\", "ab\\c/d"), 3);
}

TEST(TextUtils, FindLastSubstring)
{
    EXPECT_EQ(FindLastSubstring("_", "q1_2_3"), 5);
    EXPECT_EQ(FindLastSubstring("_2", "q1_2_3"), 3);
    EXPECT_EQ(FindLastSubstring("x", "q1_2_3"), 0);
    // The search is case-sensitive: "Q" is not found in "q1_2_3".
    EXPECT_EQ(FindLastSubstring("Q", "q1_2_3"), 0);
    // A lone space is not found in "a b", and nothing is found in text made only of whitespace.
    EXPECT_EQ(FindLastSubstring(" ", "a b"), 0);
    EXPECT_EQ(FindLastSubstring("", "abc"), 0);
    EXPECT_EQ(FindLastSubstring("a", " \t "), 0);
    EXPECT_EQ(FindLastSubstring("abc", "ab"), 0);
}

TEST(TextUtils, StripHTMLTags)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"a<b>c", "ac"},
        {"a>b", "a>b"},
        {"ab<c", "ab"},
        {"<p>Hello <b>world</b></p>", "Hello world"},
        {"x &amp; y", "x &amp; y"},
        {"<<a>>", ">"},
        {"", ""},
    };
    // A "<" opens a tag that runs to the next ">", and an unclosed tag drops the rest of the text;
    // a ">" outside a tag stays, and entities are left encoded. In "<<a>>" the tag is "<<a>", so
    // only the last ">" survives.
    for (const auto &c : cases)
        EXPECT_EQ(StripHTMLTags(c.in), c.out) << c.in;
}

TEST(TextUtils, HtmlToPlainText)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"<p>How old are you?</p>\n", "How old are you?"},
        {"<P>One</P><P>Two</P>", "One Two"},
        {"one<BR>two<br/>three", "one two three"},
        {"<ul><li>a</li><li>b</li></ul>", "a b"},
        {"in<b>side</b> a <pre>word</pre>", "inside a word"},
        {"  lots \r\n of\t space  ", "lots of space"},
        {"Q&amp;A &lt;b&gt; &quot;x&quot; &apos;y&#39; a&nbsp;b", "Q&A <b> \"x\" 'y' a b"},
        {"&#233;&#xE9;&#XE9;", "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"&#0; &#x110000;", "\xEF\xBF\xBD \xEF\xBF\xBD"},
        {"&unknown; & &;", "&unknown; & &;"},
        {"&amp;lt;", "&lt;"},
        {"cut <b", "cut"},
        {"", ""},
    };
    // Paragraph, list item and break tags become a space while inline tags vanish; whitespace runs
    // collapse and ends are trimmed. Named and numeric entities decode, code point 0 and values
    // above U+10FFFF become U+FFFD, and unknown or bare ampersands stay. Decoding is a single
    // pass, so "&amp;lt;" yields "&lt;" and not "<".
    for (const auto &c : cases)
        EXPECT_EQ(HtmlToPlainText(c.in), c.out) << c.in;
}

TEST(TextUtils, RepeatString)
{
    EXPECT_EQ(RepeatString("ab", 3), "ababab");
    EXPECT_EQ(RepeatString("ab", 0), "");
    // A negative count is treated like zero.
    EXPECT_EQ(RepeatString("ab", -2), "");
}

TEST(TextUtils, QuoteCSVField)
{
    const struct {
        std::string value;
        bool quote;
        std::string commaReplacement, expected;
    } cases[] = {
        {"a\"b", true, "", "\"a\"\"b\""},
        {"a\"b", false, "", "a\"\"b"},
        {"a,b", true, ";", "a;b"},
        {"a,b", true, "", "\"a,b\""},
        {"a b", true, "", "\"a b\""},
        {"a b", false, "", "a b"},
        {"", true, "", ""},
        {"plain", true, "", "plain"},
        {"1\r\n2\r3\n4", false, "", "1&CR;&CR;2&CR;3&CR;4"},
        // Literal entity-like text in an answer must survive untouched.
        {"say \"&quote;\"", false, "", "say \"\"&quote;\"\""},
    };
    // Quotes are doubled whether or not the field is wrapped. A given commaReplacement replaces
    // commas; otherwise, when quote is true, a comma or space makes the field quoted, and an empty
    // value stays bare. Each CR and each LF becomes "&CR;", so CR LF gives two, and text already
    // shaped like such a marker is not escaped.
    for (const auto &c : cases)
        EXPECT_EQ(QuoteCSVField(c.value, c.quote, c.commaReplacement), c.expected) << c.value;
}

// The one HTML escaping of the program: the page fields, the tips list and the HTML editor's
// output all rely on it.
TEST(TextUtils, HTMLEncode)
{
    const struct {
        std::string text;
        bool apostrophe;
        std::string expected;
    } cases[] = {
        {"a&b<c>d\"e'f", false, "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"a&b<c>d\"e'f", true, "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {"&amp;", false, "&amp;amp;"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"", true, ""},
    };
    // &, <, > and " are always escaped and the apostrophe only when asked; existing entities are
    // escaped again, and bytes above ASCII pass unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(HTMLEncode(c.text, c.apostrophe), c.expected) << c.text;
}

TEST(TextUtils, IntegerParsing)
{
    const struct {
        std::string text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"-17", true, -17},
        {"+5", true, 5},
        {"  12", true, 12},
        {"$1F", true, 31},
        {"0x10", true, 16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"abc", false, 0},
        {"$", false, 0},
        {"$100000000", false, 0},
    };
    // IsInteger and TryStrToInt agree on every case. A sign, leading spaces and "$" or "0x" hex
    // are accepted; hex up to 32 bits wraps into the signed range, so "$FFFFFFFF" is -1. Decimal
    // beyond int range, trailing spaces, fractions and an empty hex body are rejected.
    for (const auto &c : cases) {
        EXPECT_EQ(IsInteger(c.text), c.ok) << '"' << c.text << '"';
        int value = 0;
        EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    try {
        // StrToInt throws EConvertError whose message quotes the text it could not read.
        StrToInt("1x");
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_STREQ(e.what(), "'1x' is not a valid integer value");
    }
}

TEST(TextUtils, FindSubstring)
{
    const struct {
        std::string sub, text;
        bool caseSensitive;
        int expected;
    } cases[] = {
        {"World", "Hello World", true, 7},
        {"world", "Hello World", true, 0},
        {"world", "Hello World", false, 7},
        {"", "abc", false, 0},
        {"ÄPFEL", "grüne äpfel", false, 8},  // non-ASCII letters fold too; byte position
        {"é", "cafÉ", false, 4},
        {"x", "caf\xE9 x", false, 6},         // not UTF-8: ASCII folding only
        {"abcd", "abc", false, 0},
    };
    // Results are 1-based byte positions. Without case sensitivity, non-ASCII letters fold when
    // the text is UTF-8, and text that is not UTF-8 falls back to ASCII folding: "x" sits at byte
    // 6 after the single byte 0xE9.
    for (const auto &c : cases)
        EXPECT_EQ(FindSubstring(c.sub, c.text, c.caseSensitive), c.expected) << c.sub << " in " << c.text;
}

TEST(TextUtils, ReplaceAllIgnoringCase)
{
    const struct {
        const char *label;
        std::string text, search, replacement, expected;
    } cases[] = {
        {"every case form", "<FORM a></form b></Form>", "</form", "X", "<FORM a>X b>X>"},
        {"replacement holding the search is not searched again", "ab", "a", "aa", "aab"},
        {"overlapping occurrences found left to right", "aaa", "aa", "b", "ba"},
        {"absent", "abc", "x", "y", "abc"},
        {"empty search changes nothing", "abc", "", "y", "abc"},
        {"only ASCII letters fold", "\xC3\x89t\xC3\xA9", "\xC3\xA9", "e", "\xC3\x89te"},
    };
    // The scan resumes after each inserted replacement, so "a" to "aa" on "ab" gives "aab", and
    // "aa" in "aaa" matches once at the start, leaving "ba".
    for (const auto &c : cases) {
        std::string text = c.text;
        ReplaceAllIgnoringCase(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.label;
    }
    // The optional third argument is the 0-based offset where the search starts; a needle longer
    // than the text gives npos.
    EXPECT_EQ(FindIgnoringCase("xx</HEAD>", "</head>"), 2u);
    EXPECT_EQ(FindIgnoringCase("ab ab", "AB", 1), 3u);
    EXPECT_EQ(FindIgnoringCase("ab", "abc"), std::string::npos);
}

// How each folding takes letters beyond ASCII: the markers the program writes match only in A-Z
// case, names people typed in any simple case form.
TEST(TextUtils, ReplaceAllIgnoringCaseInUtf16)
{
    using enum TCaseFolding;
    const struct {
        const char *label;
        TCaseFolding folding;
        std::u16string text, search, expected;
    } cases[] = {
        {"ASCII letters, ascii", Ascii, u"Feedback FORM url", u"feedback form URL", u"#"},
        {"ASCII letters, unicode", Unicode, u"Feedback FORM url", u"feedback form URL", u"#"},
        {"umlaut, ascii", Ascii, u"\u00C4pfel \u00E4pfel", u"\u00E4pfel", u"\u00C4pfel #"},
        {"umlaut, unicode", Unicode, u"\u00C4pfel \u00E4pfel", u"\u00E4pfel", u"# #"},
        {"sharp s is not SS", Unicode, u"STRASSE Stra\u00DFe", u"stra\u00DFe", u"STRASSE #"},
        {"capital sharp s", Unicode, u"STRA\u1E9EE", u"stra\u00DFe", u"#"},
        {"dotted capital I only itself", Unicode, u"\u0130stanbul istanbul", u"istanbul", u"\u0130stanbul #"},
        {"dotless i only itself", Unicode, u"\u0131n IN", u"in", u"\u0131n #"},
        {"kelvin sign, ascii", Ascii, u"\u212A k", u"K", u"\u212A #"},
        {"kelvin sign, unicode", Unicode, u"\u212A k", u"K", u"# #"},
        {"astral letters compare exactly", Unicode, u"\U00010400\U00010428", u"\U00010428", u"\U00010400#"},
        {"empty search", Unicode, u"abc", u"", u"abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplaceAllIgnoringCase(c.text, c.search, u"#", c.folding), c.expected) << c.label;
    EXPECT_EQ(ReplaceAllIgnoringCase(u"ab", u"A", u"aa", Unicode), u"aab") << "a replacement is not searched again";
    EXPECT_EQ(FindIgnoringCase(u"x \u00C4 \u00E4", u"\u00E4", Unicode), 2u);
    EXPECT_EQ(FindIgnoringCase(u"x \u00C4 \u00E4", u"\u00E4", Unicode, 3), 4u);
    EXPECT_EQ(FindIgnoringCase(u"x \u00C4 \u00E4", u"\u00E4", Ascii), 4u);
    EXPECT_EQ(FoldCase(u"\u00C4B\u0130"), u"\u00E4b\u0130");
}

TEST(TextUtils, ReplaceLineBreaks)
{
    // CR LF is one break and becomes one space, while LF then CR are two breaks, so "\n\r" gives
    // two spaces.
    EXPECT_EQ(ReplaceLineBreaks("a\r\nb\rc\nd\n\re"), "a b c d  e");
    EXPECT_EQ(ReplaceLineBreaks("none"), "none");
}

} // namespace

// Text from outside is cut for a message at a character boundary, marked with an ellipsis; a
// malformed byte before the cut does not shorten it.
TEST(TextUtils, CutForMessage)
{
    const std::string e = "\xC3\xA9";          // é, two bytes
    const std::string euro = "\xE2\x82\xAC";   // €, three bytes
    const std::string note = "\xF0\x9D\x84\x9E";  // 𝄞, four bytes
    const std::string more = "\xE2\x80\xA6";   // …
    const struct {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {"", 4, ""},
        {"abcd", 4, "abcd"},
        {"abcde", 4, "abcd" + more},
        {"abc" + e, 5, "abc" + e},                  // fits exactly
        {"abc" + e + "x", 4, "abc" + more},         // the two-byte character would straddle the cut
        {"ab" + euro + "x", 4, "ab" + more},
        {"a" + note + "xyz", 4, "a" + more},
        {"a" + note + "xyz", 5, "a" + note + more},
        {"\xFF" "abcdef", 4, "\xFF" "abc" + more},  // a stray byte is not a reason to cut early
        // Stray continuation bytes across the cut, with no lead byte before them.
        {"ab\x80\x80\x80" "c", 4, "ab\x80\x80" + more},
        {std::string(998, 'a') + "\x80\x80\x80\x80", kMaxMessageTextBytes, std::string(998, 'a') + "\x80\x80" + more},
        {"a\x80" + euro + "x", 3, "a\x80" + more},   // a stray byte, then a character the cut splits
    };
    // max is a byte count. A character that would cross it is dropped whole, and the ellipsis is
    // added whenever anything was cut. A stray byte counts as one byte on its own, so only a real
    // lead byte moves the cut back: "ab" then three 0x80 bytes with max 4 keeps two of them.
    for (const auto &c : cases)
        EXPECT_EQ(CutForMessage(c.in, c.max), c.out) << c.in << " / " << c.max;

    const std::string huge(50'000'000, 'x');
    // The one-argument form cuts at kMaxMessageTextBytes, however long the input.
    const std::string cut = CutForMessage(huge);
    EXPECT_EQ(cut, std::string(kMaxMessageTextBytes, 'x') + more);
}
