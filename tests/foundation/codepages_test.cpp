/*
 * Checks the lookup from a charset name to a code page and the conversion of UTF-16 text into that
 * code page's bytes. GetCodePageFromCharset trims blanks, ignores case and answers 28591 for any
 * name it does not know. A codepages.xml table in a subfolder of the user's configuration folder
 * replaces the built-in table, so the CodePageOverride fixture points XDG_CONFIG_HOME at a private
 * folder and restores it afterwards. ConvertFromUnicode writes characters the code page lacks as
 * HTML references, ConvertFromUnicodePlain writes them as "?", and both raise Exception for an
 * unknown code page.
 */
#include "foundation/codepages.h"
#include "foundation/exceptions.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(CodePages, BuiltInLookupIgnoresCaseAndBlanks)
{
    // Tabs, spaces and line ends around the name are stripped before lookup, so "\tbig5\r\n" gives
    // 950. Any name not in the table, whether empty or full of punctuation, gets 28591 rather than
    // an error.
    const struct {
        std::string name;
        int expected;
    } cases[] = {
        {"  ISO-8859-1 ", 28591}, {"EUC-CN", 51936},    {"euc-cn", 51936},  {"utf-8", 65001},
        {"UTF-8", 65001},         {"Shift_JIS", 932},   {"iso-2022-jp", 50220},
        {"windows-1255", 1255},   {"\tbig5\r\n", 950},  {"klingon", 28591},
        {"", 28591},              {"not a name", 28591}, {"a]/..", 28591}, {"x' or '1'='1", 28591},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetCodePageFromCharset(c.name), c.expected) << '"' << c.name << '"';
}

TEST(CodePages, EveryBuiltInCodePageHasAConverter)
{
    // Each charset must map to a code page with a non-empty converter name, and that code page
    // must carry the ASCII "abc" through as it is.
    const char *charsets[] = {"iso-8859-1",  "iso-8859-6",   "iso-8859-4",  "iso-8859-2",     "euc-cn",
                              "gb2312",      "hz-gb-2312",   "big5",        "iso-8859-5",     "iso-8859-7",
                              "iso-8859-8-i", "iso-8859-8",  "euc-jp",      "iso-2022-jp",    "shift_jis",
                              "ks_c_5601-1987", "euc-kr",    "iso-2022-kr", "iso-8859-3",     "iso-8859-15",
                              "iso-8859-9",  "utf-8",        "windows-1258", "windows-1251",  "windows-1255"};
    for (const char *charset : charsets) {
        const int codePage = GetCodePageFromCharset(charset);
        EXPECT_FALSE(CodePageToConverterName(codePage).empty()) << charset << " -> " << codePage;
        // Stateful encodings may open with a shift sequence.
        EXPECT_NE(ConvertFromUnicode(u"abc", codePage).find("abc"), std::string::npos) << charset;
    }
}

// Points the user's configuration folder at a private folder holding an override table.
class CodePageOverride : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both the old value and whether there was one are kept, so TearDown can either restore
        // the value or unset the variable instead of leaving an empty one behind.
        const char *old = std::getenv("XDG_CONFIG_HOME");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
        std::filesystem::create_directories(m_dir.path() / "Talquist");
    }
    void TearDown() override
    {
        if (m_hadOld)
            setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    void WriteTable(const std::string &xml) { WriteFileBytes(m_dir.file("Talquist/codepages.xml"), xml); }

    TempDir m_dir;
    std::string m_old;
    bool m_hadOld = false;
};

TEST_F(CodePageOverride, FileReplacesTheBuiltInTable)
{
    // The root element's name is not checked. Each child element names a charset and its cp
    // attribute gives the code page. An element without cp gives the 28591 fallback, and a cp that
    // is not a number raises EConvertError only when that name is looked up.
    WriteTable("<anyroot><utf-8 cp=\"1252\"/><Koi8-R cp=\"20866\"/><nocp/><bad cp=\"12a\"/></anyroot>");
    // The file's lower-case utf-8 element answers "UTF-8", and its Koi8-R element answers
    // "koi8-r", so names from the file are matched ignoring case too.
    EXPECT_EQ(GetCodePageFromCharset("UTF-8"), 1252);
    EXPECT_EQ(GetCodePageFromCharset("koi8-r"), 20866);
    EXPECT_EQ(GetCodePageFromCharset("big5"), 28591); // not in the file
    EXPECT_EQ(GetCodePageFromCharset("nocp"), 28591);
    EXPECT_EQ(GetCodePageFromCharset("iso-8859-1"), 28591);
    EXPECT_THROW(GetCodePageFromCharset("bad"), EConvertError);
}

TEST_F(CodePageOverride, UnreadableFileIsReported)
{
    // The table breaks off inside an element, so it cannot be parsed and the lookup raises rather
    // than falling back.
    WriteTable("<zqcplookup><utf-8 cp=\"1252\">");
    EXPECT_THROW(GetCodePageFromCharset("utf-8"), Exception);
    EXPECT_EQ(GetCodePageFromCharset(" iso-8859-1"), 28591); // answered without the table
}

// Characters a code page lacks become HTML references, or "?" in the plain form used for texts
// that are not HTML (where a reference would show as written). An empty plain column means the
// case is not about the plain form.
TEST(CodePages, ConvertFromUnicode)
{
    // A surrogate pair becomes one reference to its full code point, so U+1F600 gives &#128512;. A
    // lone surrogate gives &#65533;. In iso-2022-jp the shift back precedes any reference.
    const struct {
        const char *label;
        std::u16string text;
        int codePage;
        std::string expected;
        std::string plain;
    } cases[] = {
        {"latin-1", u"café ½", 28591, "caf\xE9 \xBD", "caf\xE9 \xBD"},
        {"latin-1 named entity", u"5 €", 28591, "5 &euro;", "5 ?"},
        {"latin-1 numeric reference", u"Ωx", 28591, "&#937;x", "?x"},
        {"iso-8859-15 has the euro", u"5 €", 28605, "5 \xA4", "5 \xA4"},
        {"shift-jis", u"日本", 932, "\x93\xFA\x96\x7B", ""},
        {"shift-jis unmappable", u"é日", 932, "&eacute;\x93\xFA", "?\x93\xFA"},
        {"emoji is one reference", u"a\U0001F600b", 932, "a&#128512;b", ""},
        {"iso-2022-jp shifts back before a reference", u"日本é", 50220,
         "\x1B$BF|K\\\x1B(B&eacute;", "\x1B$BF|K\\\x1B(B?"},
        {"iso-2022-jp", u"日本x", 50220, "\x1B$BF|K\\\x1B(Bx", ""},
        {"windows-1251", u"Жx", 1251, "\xC6x", ""},
        {"utf-8 keeps everything", u"é\U0001F600", 65001, "\xC3\xA9\xF0\x9F\x98\x80", ""},
        {"utf-7", u"a€", 65000, "a+IKw-", "a+IKw-"},
        {"lone surrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, 65001, "a&#65533;b", ""},
        {"empty", u"", 932, "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ConvertFromUnicode(c.text, c.codePage), c.expected) << c.label;
        if (!c.plain.empty()) {
            EXPECT_EQ(ConvertFromUnicodePlain(c.text, c.codePage), c.plain) << c.label;
        }
    }
    // The empty case has an empty plain column, so the loop skips it; this line checks empty plain
    // output on its own.
    EXPECT_EQ(ConvertFromUnicodePlain(u"", 932), "");
}

TEST(CodePages, LongOutputOutgrowsTheFirstBuffer)
{
    // Each character becomes a six-byte reference: far more than one byte per character.
    const std::u16string text(1000, u'\u20AC');
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "&euro;";
    // 1000 euro signs give 6000 bytes from 1000 input units, so the output has to grow well beyond
    // one byte per character.
    EXPECT_EQ(ConvertFromUnicode(text, 28591), expected);
    // Each emoji is two UTF-16 units but one nine-character reference, so three of them give 27
    // bytes.
    const std::u16string emoji = u"\U0001F600\U0001F600\U0001F600";
    EXPECT_EQ(ConvertFromUnicode(emoji, 28591), "&#128512;&#128512;&#128512;");
}

TEST(CodePages, UnknownCodePageRaises)
{
    EXPECT_THROW(ConvertFromUnicodePlain(u"x", 12345), Exception);
    try {
        ConvertFromUnicode(u"x", 12345);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        // rfind at position 0 returns 0 only when the message starts with this prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to create the Conversion object instance: ", 0), 0u)
            << e.what();
    }
}

} // namespace
