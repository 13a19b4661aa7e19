/*
 * Checks the INI-file settings store against a real file in a temporary folder. Values written
 * through keys or full paths come back after the store is reopened, any byte string round-trips,
 * numbers fall back to their default, deletions persist and the file stays private. Each test gets
 * a fresh fixture, so the file path points into config folders that do not exist yet and must be
 * made by the store. Several tests open a second store on the same file after the first has gone,
 * so what is checked is the data on disk, not a copy held in memory.
 */
#include "platform/qt/settings_store.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Written with a leading backslash; one test reads the same key without it, which works only
// because the store gives every key path one spelling.
const std::string kProgramKey = "\\Software\\Talquist\\tavlo";

// Keeps just the permission bits; a file that cannot be stat'ed yields 0, so a missing file never
// equals 0600 or 0700 in the checks.
mode_t ModeOf(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// Every value from 0 to 255 once, NUL included; appending char by char keeps the embedded zero
// that a C-string literal would cut off.
std::string AllBytes()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

class QtSettingsStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    // Two folders deep inside the temporary folder, and none of them exist when the test starts.
    const std::string fileName = dir.file("config/Talquist/tavlo.ini");
};

} // namespace

TEST_F(QtSettingsStoreTest, ValuesSurviveReopeningInTheirGroups)
{
    {
        QtSettingsStore store(fileName);
        SettingsKey program = store.OpenKey(kProgramKey);
        // Opening the same subkey twice puts both writes in one group, as the reads of Data after
        // reopening show.
        program.OpenKey("Data").WriteString("UserName", "J\xC3\xBCrgen");
        program.OpenKey("Data").WriteInteger("QuestionLimit", 5);
        program.OpenKey("MainWindow").WriteBool("Maximized", true);
        program.OpenKey("MainWindow").WriteInteger("Top", -200);
        store.WriteString("\\Software\\Talquist\\Talquist Internet Transfer", "UserAgent", "agent/1.0");
        // An empty value name stands for the key's own default value and is read back the same
        // way.
        store.WriteString(kProgramKey, "", "default value");
        store.Flush();
    }
    QtSettingsStore store(fileName);
    EXPECT_EQ(store.ReadString(kProgramKey + "\\Data", "UserName"), "J\xC3\xBCrgen");
    EXPECT_EQ(store.ReadInteger(kProgramKey + "\\Data", "QuestionLimit", 0), 5);
    EXPECT_TRUE(store.ReadBool(kProgramKey + "\\MainWindow", "Maximized", false));
    EXPECT_EQ(store.ReadInteger(kProgramKey + "\\MainWindow", "Top", 0), -200);
    // No leading backslash here, yet the value written under the backslashed path is found.
    EXPECT_EQ(store.ReadString("Software\\Talquist\\Talquist Internet Transfer", "UserAgent"), "agent/1.0");
    EXPECT_EQ(store.ReadString(kProgramKey, ""), "default value");
    // Value names belong to their group: UserName lives under Data only, not under MainWindow.
    EXPECT_FALSE(store.ValueExists(kProgramKey + "\\MainWindow", "UserName"));

    // Readable text in the file, one group per key.
    const std::string text = ReadFileBytes(fileName);
    // The file is checked as text: the key path's first part appears as a group header, and
    // integers are stored as plain decimal digits.
    EXPECT_NE(text.find("[Software]"), std::string::npos) << text;
    EXPECT_NE(text.find("QuestionLimit=5"), std::string::npos) << text;
}

TEST_F(QtSettingsStoreTest, AnyBytesRoundTripExactly)
{
    // Byte strings a line-based INI format could misread: control characters, NUL, Qt's byte-array
    // marker syntax, separators and quotes, spaces at the ends, bytes that are not valid UTF-8,
    // and the empty string.
    const std::string values[] = {
        AllBytes(),
        std::string("\0\0", 2),
        "\x01\x02\t\r\n\x1F\x7F",
        "@ByteArray(looks special)",
        "@@",
        " padded ",
        "a=b;c,\"d\"\\e#f",
        "\xFF\xFE",
        "\xF0\x9F\x98\x80", // four-byte UTF-8
        "",
    };
    {
        QtSettingsStore store(fileName);
        // Each value is read back in the same store first and then again from a fresh one, so both
        // what the store holds and what reached the file are checked.
        for (size_t i = 0; i < std::size(values); ++i)
            store.WriteString(kProgramKey + "\\Data", "V" + std::to_string(i), values[i]);
        for (size_t i = 0; i < std::size(values); ++i)
            EXPECT_EQ(store.ReadString(kProgramKey + "\\Data", "V" + std::to_string(i)), values[i]) << i;
    }
    // No Flush was called in the block above, so this shows that writing or closing the store is
    // enough to save.
    QtSettingsStore reopened(fileName);
    for (size_t i = 0; i < std::size(values); ++i) {
        EXPECT_TRUE(reopened.ValueExists(kProgramKey + "\\Data", "V" + std::to_string(i))) << i;
        // A default of "missing" tells an absent V9 apart from the empty string stored there.
        EXPECT_EQ(reopened.ReadString(kProgramKey + "\\Data", "V" + std::to_string(i), "missing"), values[i]) << i;
    }
}

TEST_F(QtSettingsStoreTest, NumbersFallBackToTheDefault)
{
    QtSettingsStore store(fileName);
    const std::string key = kProgramKey + "\\Data";
    store.WriteString(key, "Port", "25x");
    // Spaces around a number are allowed but trailing letters are not: "25x" falls back to 587
    // while " 2 " reads as 2.
    store.WriteString(key, "Mode", " 2 ");
    EXPECT_EQ(store.ReadInteger(key, "Port", 587), 587);
    EXPECT_EQ(store.ReadInteger(key, "Missing", -200), -200);
    EXPECT_EQ(store.ReadInteger(key, "Mode", 0), 2);
    // A value that is not a number gives back whatever default was passed, true in one call and
    // false in the next.
    EXPECT_TRUE(store.ReadBool(key, "Port", true));
    EXPECT_FALSE(store.ReadBool(key, "Port", false));
}

TEST_F(QtSettingsStoreTest, FileAndFolderArePrivate)
{
    {
        QtSettingsStore store(fileName);
        EXPECT_FALSE(fs::exists(fileName)); // reading alone creates nothing
        EXPECT_EQ(store.ReadString(kProgramKey, "x", "d"), "d");
        store.WriteString(kProgramKey + "\\Data", "CRC", "secret");
        // ModeOf would give 0 for a missing file, so this shows the write alone has already
        // created the file, with mode 0600, before any Flush.
        EXPECT_EQ(ModeOf(fileName), 0600u);
        store.Flush();
        EXPECT_EQ(ModeOf(fileName), 0600u);
    }
    EXPECT_EQ(ModeOf(fileName), 0600u);
    // The folder holding the file must be 0700 as well.
    EXPECT_EQ(ModeOf(fs::path(fileName).parent_path().string()), 0700u);

    // A file that someone widened is made private again on the next write.
    chmod(fileName.c_str(), 0644);
    QtSettingsStore store(fileName);
    store.WriteString(kProgramKey + "\\Data", "CRC", "other");
    store.Flush();
    EXPECT_EQ(ModeOf(fileName), 0600u);
}

TEST_F(QtSettingsStoreTest, DeletionsPersist)
{
    const std::string data = kProgramKey + "\\Data";
    {
        QtSettingsStore store(fileName);
        store.WriteString(data, "A", "1");
        store.WriteString(data, "B", "2");
        store.WriteString(data + "\\Sub", "C", "3");
        store.WriteString(kProgramKey + "\\DataExtra", "D", "4");
        store.Flush();
    }
    {
        QtSettingsStore store(fileName);
        // Deleting reports whether anything was there: true the first time, false for the same
        // value or key again.
        EXPECT_TRUE(store.DeleteValue(data, "A"));
        EXPECT_FALSE(store.DeleteValue(data, "A"));
        EXPECT_TRUE(store.DeleteKey(data + "\\Sub"));
        EXPECT_FALSE(store.DeleteKey(data + "\\Sub"));
        store.Flush();
    }
    {
        QtSettingsStore store(fileName);
        EXPECT_FALSE(store.ValueExists(data, "A"));
        EXPECT_EQ(store.ReadString(data, "B"), "2");
        EXPECT_FALSE(store.KeyExists(data + "\\Sub"));
        // Deleting Data must take neither the parent key nor the sibling DataExtra, whose name
        // only begins with the same letters.
        EXPECT_TRUE(store.DeleteKey(data));
        EXPECT_FALSE(store.KeyExists(data));
        EXPECT_TRUE(store.KeyExists(kProgramKey));
        EXPECT_EQ(store.ReadString(kProgramKey + "\\DataExtra", "D"), "4");
        // A value name that looks like a path is refused here too, on a store opened from an
        // existing file.
        EXPECT_THROW(store.WriteString(data, "a/b", "x"), ESettingsError);
    }
}

TEST_F(QtSettingsStoreTest, AnUnwritableFileIsReported)
{
    // A folder where the file should be cannot be replaced by a file.
    fs::create_directories(fileName);
    QtSettingsStore store(fileName);
    // The write into a path taken by a folder fails, and the store raises ESettingsError rather
    // than dropping the value.
    EXPECT_THROW(store.WriteString(kProgramKey, "A", "1"), ESettingsError);
}

TEST(QtSettingsStoreDefault, LivesInTheUsersConfigFolder)
{
    // The old value is kept so it can be put back; if the variable was unset, the unsetenv below
    // already leaves it as it was found.
    const char *old = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(QtSettingsStore::DefaultFileName(), "/cfg/Talquist/tavlo.ini");
    unsetenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset the file lives under HOME's .config, or under the current folder
    // when HOME is unset too.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : ".";
    EXPECT_EQ(QtSettingsStore::DefaultFileName(), home + "/.config/Talquist/tavlo.ini");
    if (saved)
        setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
}

TEST_F(QtSettingsStoreTest, FlushReplacesTheFileWholeAndKeepsItPrivate)
{
    {
        QtSettingsStore store(fileName);
        store.WriteString(kProgramKey + "\\Data", "Email", "old@example.com");
        store.Flush();
    }
    // A second name for the file as it stands: a save that rewrote the file in place would
    // change it too, and a process killed halfway would leave it half-written.
    const std::string before = dir.file("before.ini");
    // Both names share the same data until Flush; if Flush replaces the file by renaming a new one
    // over it, fileName gets new data and this link keeps the old.
    fs::create_hard_link(fileName, before);
    const std::string oldBytes = ReadFileBytes(before);

    QtSettingsStore store(fileName);
    store.WriteString(kProgramKey + "\\Data", "Email", "new@example.com");
    store.WriteString(kProgramKey + "\\Data", "SMTP Server Address", "mail.example.test");
    store.Flush();

    EXPECT_EQ(ReadFileBytes(before), oldBytes) << "the old file was written over in place";
    EXPECT_NE(ReadFileBytes(fileName).find("new@example.com"), std::string::npos);
    // The replacing file must also have mode 0600, not the mode a newly created file would
    // otherwise get.
    EXPECT_EQ(ModeOf(fileName), 0600u);
    std::vector<std::string> leftovers;
    // Any other entry in the file's folder, such as a temporary copy or a lock file, counts as
    // left over.
    for (const auto &entry : fs::directory_iterator(fs::path(fileName).parent_path()))
        if (entry.path().filename() != "tavlo.ini")
            leftovers.push_back(entry.path().filename().string());
    // gtest builds this message only when the check fails, so front() is reached only when the
    // vector is non-empty.
    EXPECT_TRUE(leftovers.empty()) << "no temporary or lock file stays behind: " << leftovers.front();
}
