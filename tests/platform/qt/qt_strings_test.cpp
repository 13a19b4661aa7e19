#include "platform/qt/qt_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What reaches a window from engine text that is not well formed: bad UTF-8 bytes are marked, not
// dropped, and a NUL inside a std::string does not cut it short.
TEST(QtStrings, Utf8ToQStringKeepsAllAndMarksBadBytes)
{
    struct Case {
        std::string utf8;
        std::u16string shown;
    };
    const std::vector<Case> cases = {
        {"plain", u"plain"},
        {"\xE2\x80\x9Cquoted\xE2\x80\x9D \xF0\x9F\x94\x92", u"\u201Cquoted\u201D \U0001F512"},
        {"bad \xFF byte", u"bad \uFFFD byte"},
        {"cut \xE2\x80", u"cut \uFFFD\uFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"", u""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QStringFromUtf8(c.utf8).toStdU16String(), c.shown) << c.utf8;
        if (c.shown.find(u'\uFFFD') == std::u16string::npos) {
            EXPECT_EQ(Utf8FromQString(QStringFromUtf8(c.utf8)), c.utf8) << "round trip of " << c.utf8;
        }
    }
}

// A C string ends at its NUL, and a missing one is empty text rather than a crash.
TEST(QtStrings, CStringStopsAtItsNul)
{
    EXPECT_EQ(QStringFromUtf8("caf\xC3\xA9\0tail").toStdU16String(), u"caf\u00E9");
    EXPECT_TRUE(QStringFromUtf8(static_cast<const char *>(nullptr)).isEmpty());
}

// UTF-16 text crosses unchanged both ways, a lone surrogate included; only UTF-8, which cannot
// hold one, marks it with "?".
TEST(QtStrings, Utf16CrossesUnchanged)
{
    const std::u16string text = u"x\U0001F512y" + std::u16string(1, char16_t(0xD800)) + u"z";
    EXPECT_EQ(Utf16FromQString(QStringFromUtf16(text)), text);
    EXPECT_EQ(Utf8FromQString(QStringFromUtf16(text)), "x\xF0\x9F\x94\x92y?z");
}
