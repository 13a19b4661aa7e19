#include "foundation/scrambler.h"

#include <gtest/gtest.h>

#include <string>

TEST(Scrambler, KnownAsciiForms)
{
    const struct {
        std::string text, key, scrambled;
    } cases[] = {
        {"abc", "qk8", "fgh"},          // "QK8" sums to 212, shift 5
        {"abc", "QK8", "fgh"},          // letter case of the key does not matter
        {"Secret1", "vuf", "Zljyl{8"},  // "VUF" sums to 241, shift 7
        {"abc", "", "abc"},             // no key, no shift
        {"", "qk8", ""},
        {"A", "abcdefghijX", "U"},      // first ten characters sum to 695, shift 20
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScrambleText(c.text, c.key), c.scrambled) << c.text << " / " << c.key;
    // Only the first ten key characters count.
    EXPECT_EQ(ScrambleText("Secret1", "abcdefghij"), ScrambleText("Secret1", "ABCDEFGHIJzz"));
}

TEST(Scrambler, HighAndZeroBytesAreStoredAsLatin1InUtf8)
{
    // Shift 5: 0x7E -> 0x83, 0xFB -> 0x00 (wrapped), 0xFF -> 0x04.
    EXPECT_EQ(ScrambleText("\x7e", "qk8"), "\xc2\x83");
    EXPECT_EQ(ScrambleText("\xfb", "qk8"), std::string(1, '\0'));
    EXPECT_EQ(ScrambleText("\xff", "qk8"), "\x04");
    EXPECT_EQ(ScrambleText("\xc3\xa9", "qk8"), "\xc3\x88\xc2\xae"); // "é" in UTF-8
}

TEST(Scrambler, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    for (const char *key : {"qk8", "vuf", "", "zzzzzzzzzz"}) {
        const std::string scrambled = ScrambleText(all, key);
        EXPECT_EQ(UnscrambleText(scrambled, key), all) << key;
    }
}

TEST(Scrambler, RawShiftedBytesStillUnscramble)
{
    // A value kept as raw shifted bytes, not in the stored form.
    EXPECT_EQ(UnscrambleText("\x83", "qk8"), "\x7e");
    EXPECT_EQ(UnscrambleText("\x83\x84\x85", "qk8"), "\x7e\x7f\x80");
}
