/*
 * Checks the platform-independent settings pieces: ParseSettingsInteger's strict decimal parsing,
 * NormalizeSettingsKey's single spelling for each key path, and how MemorySettingsStore handles
 * reads with defaults, key spellings, deletions and refused value names.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

TEST(ParseSettingsInteger, AcceptsOnlyWholeDecimalNumbers)
{
    struct Case {
        const char *text;
        bool ok;
        int value;
    };
    // Signs and surrounding spaces are accepted, and the whole int range fits. One past the
    // maximum, empty or blank text, trailing letters, decimals, hex and a lone or doubled sign all
    // fail. The minimum is written as -2147483647 - 1 because 2147483648 alone does not fit in
    // int.
    const Case cases[] = {
        {"0", true, 0},       {"-200", true, -200},  {"+15", true, 15},       {" 42 ", true, 42},
        {"2147483647", true, 2147483647},            {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},                    {"", false, 0},          {"  ", false, 0},
        {"12px", false, 0},   {"1.5", false, 0},     {"0x10", false, 0},      {"abc", false, 0},
        {"-", false, 0},      {"+-1", false, 0},
    };
    for (const Case &c : cases) {
        // 12345 is a marker: a failed parse must leave the output untouched.
        int value = 12345;
        EXPECT_EQ(ParseSettingsInteger(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, 12345) << c.text;
    }
}

TEST(NormalizeSettingsKey, GivesOneSpellingPerKey)
{
    // Outer and doubled separators are dropped and a forward slash counts as a backslash; a ..
    // component is refused outright.
    EXPECT_EQ(NormalizeSettingsKey("\\Software\\Talquist\\tavlo\\"), "Software\\Talquist\\tavlo");
    EXPECT_EQ(NormalizeSettingsKey("Software\\\\Talquist/tavlo"), "Software\\Talquist\\tavlo");
    EXPECT_EQ(NormalizeSettingsKey("\\"), "");
    EXPECT_THROW(NormalizeSettingsKey("\\Software\\..\\Other"), ESettingsError);
}

class MemorySettingsStoreTest : public ::testing::Test {
protected:
    MemorySettingsStore store;
    const std::string key = "\\Software\\Talquist\\tavlo\\Data";
};

TEST_F(MemorySettingsStoreTest, NumbersFallBackToTheDefault)
{
    store.WriteString(key, "Text", "twelve");
    store.WriteString(key, "Empty", "");
    // Integers and bools are stored as text: -7 reads back as "-7" and true as "1".
    store.WriteInteger(key, "Count", -7);
    store.WriteBool(key, "On", true);
    store.WriteString(key, "Two", "2");

    EXPECT_EQ(store.ReadInteger(key, "Missing", -200), -200);
    EXPECT_EQ(store.ReadInteger(key, "Text", 5), 5);
    EXPECT_EQ(store.ReadInteger(key, "Empty", 5), 5);
    EXPECT_EQ(store.ReadInteger(key, "Count", 5), -7);
    EXPECT_EQ(store.ReadString(key, "Count"), "-7");
    EXPECT_EQ(store.ReadString(key, "On"), "1");
    EXPECT_TRUE(store.ReadBool(key, "On", false));
    // Any number other than zero reads as true, while text that is not a number gives the default.
    EXPECT_TRUE(store.ReadBool(key, "Two", false));
    EXPECT_TRUE(store.ReadBool(key, "Text", true));
    EXPECT_FALSE(store.ReadBool(key, "Missing", false));
    EXPECT_EQ(store.ReadString(key, "Missing", "dflt"), "dflt");
}

TEST_F(MemorySettingsStoreTest, KeysAreFoundWhateverTheirSpelling)
{
    SettingsKey data = store.OpenKey("Software/Talquist/tavlo").OpenKey("Data");
    data.WriteString("User", "me");
    // Path gives the normalized form, with backslashes and no leading separator.
    EXPECT_EQ(data.Path(), "Software\\Talquist\\tavlo\\Data");
    EXPECT_EQ(store.ReadString(key, "User"), "me");
    EXPECT_EQ(store.ReadString(key + "\\", "User"), "me");
    EXPECT_TRUE(store.KeyExists("\\Software\\Talquist"));
    // Keys match by whole components, so a partial last component finds nothing even though the
    // full key exists.
    EXPECT_FALSE(store.KeyExists("\\Software\\Talquist\\tav"));
    EXPECT_FALSE(store.ValueExists(key, "user")); // names are exact
}

TEST_F(MemorySettingsStoreTest, DeleteKeyTakesSubkeysButNotSiblings)
{
    store.WriteString(key, "A", "1");
    store.WriteString(key + "\\Sub", "B", "2");
    // A sibling whose name only begins with the key's name must survive DeleteKey.
    store.WriteString(key + "Extra", "C", "3");

    EXPECT_TRUE(store.DeleteValue(key, "A"));
    EXPECT_FALSE(store.DeleteValue(key, "A"));
    store.WriteString(key, "A", "1");

    EXPECT_TRUE(store.DeleteKey(key));
    EXPECT_FALSE(store.KeyExists(key));
    EXPECT_FALSE(store.ValueExists(key + "\\Sub", "B"));
    EXPECT_EQ(store.ReadString(key + "Extra", "C"), "3");
    EXPECT_FALSE(store.DeleteKey(key));
}

TEST_F(MemorySettingsStoreTest, RefusesValueNamesThatLookLikePaths)
{
    EXPECT_THROW(store.WriteString(key, "a/b", "x"), ESettingsError);
    EXPECT_THROW(store.WriteString(key, "a\\b", "x"), ESettingsError);
    // A refused write leaves nothing behind, not even the key it would have created.
    EXPECT_FALSE(store.KeyExists(key));
}
