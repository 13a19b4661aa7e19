/*
 * Checks the system helpers: address syntax, private temporary files, GUID strings, colour
 * conversion, file names and paths, the modules and shipped files of the running program, its
 * version record and the user's data folder. Tests that depend on the environment set TMPDIR, HOME
 * or XDG_DATA_HOME through ScopedEnv, which restores the earlier value when it leaves scope, so no
 * setting leaks into a later test. Files are made inside a TempDir.
 */
#include "foundation/sys_utils.h"

#include "foundation/exceptions.h"
#include "foundation/utf8.h"
#include "tavlo_version.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    // A null value unsets the variable, so a case can test the unset state as well as a set one.
    ScopedEnv(const char *name, const char *value) : m_name(name)
    {
        // The string getenv returns may be changed or freed by the setenv below, so the old value
        // is copied first.
        if (const char *old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if it did not exist at construction.
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Points at the caller's string, which must outlive the object; every caller here passes a
    // literal.
    const char *m_name;
    // Empty when the variable was unset at construction.
    std::optional<std::string> m_old;
};

} // namespace

TEST(IsValidEmail, FollowsTheAddressSyntax)
{
    struct Case {
        const char *address;
        bool valid;
    };
    // Accepted: quoted local parts with escaped quotes, every atom special character, hyphens
    // inside domain labels and 8-bit bytes. Rejected: a domain without a dot, labels that start or
    // end with a hyphen or start with a digit, a trailing dot, empty or doubled local dots, spaces
    // and control characters, a second @, bracketed literals and text after a closing quote.
    const Case cases[] = {
        {"a@b.cd", true},
        {"first.last@mail.example.com", true},
        {"x@my-host.org", true},
        {"x@a-b-c.org", true},
        {"x@a--b.org", true},
        {"!#$%&'*+-=?^_`{|}~@b.cd", true},
        {"\"john smith\"@b.cd", true},
        {"\"say \\\"hi\\\"\"@b.cd", true},
        {"\"a\".b@c.de", true},
        {"\xC3\xA9t\xC3\xA9@b.cd", true}, // 8-bit bytes count as atom characters
        {"a@b1.c2", true},
        {"", false},
        {"a@localhost", false},
        {"a@b-.cd", false},
        {"a@-b.cd", false},
        {"a@1b.cd", false},
        {"a@b.cd.", false},
        {"a..b@c.de", false},
        {".a@c.de", false},
        {"a.@c.de", false},
        {"a b@c.de", false},
        {"\"a\rb\"@c.de", false},
        {"a@b@c.de", false},
        {"a@[1.2.3.4]", false},
        {"@b.cd", false},
        {"a@", false},
        {"a\x7F@b.cd", false},
        {"a\t@b.cd", false},
        {"\"unclosed@b.cd", false},
        {"\"a\"b@c.de", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidEmail(c.address), c.valid) << c.address;
}

TEST(GetUniqueTempFileName, CreatesANewPrivateFileEveryCall)
{
    TempDir dir;
    // Pointing TMPDIR at the test folder shows where the files land; the ScopedEnv restores it
    // afterwards.
    ScopedEnv tmp("TMPDIR", dir.path().c_str());

    // Two calls with the same extension must give different names, and each file must already
    // exist when its name is returned.
    const std::string first = GetUniqueTempFileName("zqxoenc");
    const std::string second = GetUniqueTempFileName("zqxoenc");
    EXPECT_NE(first, second);
    for (const std::string &name : {first, second}) {
        const fs::path path(name);
        EXPECT_EQ(path.parent_path(), dir.path());
        EXPECT_EQ(path.extension(), ".zqxoenc");
        EXPECT_EQ(path.filename().string().rfind("zqx", 0), 0u) << name;
        struct stat info {};
        ASSERT_EQ(stat(name.c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // Only the permission bits are compared: 0600 is read and write for the owner and nothing
        // for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // The file is created empty, so the caller starts from zero bytes.
        EXPECT_EQ(info.st_size, 0);
    }
}

TEST(GetUniqueTempFileName, KeepsAGivenDotAndRejectsPathSeparators)
{
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path().c_str());
    // A leading dot in the argument is not doubled, and only the part after the last dot becomes
    // the extension; an argument holding path separators throws instead of leaving the folder.
    EXPECT_EQ(fs::path(GetUniqueTempFileName(".tmpx")).extension(), ".tmpx");
    EXPECT_EQ(fs::path(GetUniqueTempFileName("a.b")).extension(), ".b");
    EXPECT_THROW(GetUniqueTempFileName("../../etc"), EFileError);
}

TEST(CreateGUIDString, IsBracedUpperCaseHexAndNewEachTime)
{
    // Braces, upper-case hex, a 4 leading the third group and 8, 9, A or B leading the fourth; 38
    // characters are 32 hex digits, four hyphens and two braces.
    const std::regex format("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string guid = CreateGUIDString();
        EXPECT_EQ(guid.size(), 38u);
        EXPECT_TRUE(std::regex_match(guid, format)) << guid;
        seen.insert(guid);
    }
    // One hundred distinct entries means no call repeated an earlier value.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(ColorToHex, WritesRedGreenBlue)
{
    struct Case {
        TColor color;
        const char *hex;
    };
    // TColor keeps red in its low byte, so 0x123456 is written 563412. A high byte of 0xFF or 0x80
    // names a system colour by the low byte and maps to a fixed value; an unknown index and
    // 0x1FFFFFFF both give white.
    const Case cases[] = {
        {0x0000FF, "FF0000"},
        {0x00FF00, "00FF00"},
        {0xFF0000, "0000FF"},
        {0x123456, "563412"},
        {0x000000, "000000"},
        {static_cast<TColor>(0xFF00000F), "D4D0C8"}, // button face
        {static_cast<TColor>(0xFF000005), "FFFFFF"}, // window background
        {static_cast<TColor>(0x80000008), "000000"}, // window text, older encoding
        {static_cast<TColor>(0xFF0000FE), "FFFFFF"}, // no such system colour
        {0x1FFFFFFF, "FFFFFF"},                      // "no colour"
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColorToHex(c.color), c.hex) << std::hex << c.color;
}

TEST(ChooseVariant, PicksByCondition)
{
    EXPECT_EQ(ChooseVariant(true, std::string("a"), std::string("b")), "a");
    // ChooseVariant is generic, so the same call serves strings and ints.
    EXPECT_EQ(ChooseVariant(false, 1, 2), 2);
}

TEST(GetFileNameWithoutExt, DropsFolderAndLastExtension)
{
    struct Case {
        const char *path;
        const char *name;
    };
    // Only the last extension is dropped and surrounding spaces are trimmed; a name that starts
    // with a dot counts as all extension, so ".hidden" gives an empty result.
    const Case cases[] = {
        {"/home/u/Surveys/20240101120000123.zqx", "20240101120000123"},
        {"/a/b/report.final.htm", "report.final"},
        {"/a/b/  README  ", "README"},
        {"plain", "plain"},
        {"/a.b/c", "c"},
        {"/a/b/.hidden", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetFileNameWithoutExt(c.path), c.name) << c.path;
}

// A target whose name is as long as the folder allows still gets a temporary name that the
// folder takes: the stem gives way, cut between characters, and the extension stays.
TEST(TempPathBeside, ALongNameIsCutToTheFolderLimitOnAWholeCharacter)
{
    TempDir dir;
    // The folder's maximum name length in bytes, as the file system reports it, so the test fits
    // whatever file system TempDir lives on.
    const size_t limit = static_cast<size_t>(::pathconf(dir.path().c_str(), _PC_NAME_MAX));
    struct Case {
        const char *character; // the stem is made of this, after a few ASCII letters
        const char *prefix;
        const char *suffix;
    };
    const Case cases[] = {
        {"q", ".", ".XXXXXX"},
        {"\xC3\xB6", ".", ".XXXXXX"},            // two bytes
        {"\xE2\x82\xAC", "", ".saving-123456"},  // three bytes
        {"\xF0\x9F\x98\x80", ".", ".XXXXXX"},    // four bytes
    };
    for (const Case &c : cases) {
        const std::string character = c.character;
        // Every place the cut can fall within a character.
        for (size_t lead = 0; lead < character.size(); ++lead) {
            std::string stem(lead, 'a');
            // The stem grows by whole characters while the leaf with ".zqx" still fits; prefix and
            // suffix then push the temporary name over the limit, so it has to be cut.
            while (stem.size() + character.size() + 4 <= limit)
                stem += character;
            const std::string leaf = stem + ".zqx";
            SCOPED_TRACE(leaf);
            const fs::path temp(TempPathBeside(dir.file(leaf), c.prefix, c.suffix));
            const std::string name = temp.filename().string();
            EXPECT_EQ(temp.parent_path(), dir.path());
            EXPECT_LE(name.size(), limit);
            // Together with the check above this bounds the cut: the name fits, and fewer bytes
            // than one character are left unused below the limit.
            EXPECT_GT(name.size() + character.size(), limit) << "cut more than one character";
            EXPECT_TRUE(IsValidUTF8(name));
            // The name still opens with the prefix and the stem's first bytes and ends with the
            // extension and then the suffix, so only the stem's tail was removed.
            EXPECT_EQ(name.rfind(c.prefix + stem.substr(0, 3), 0), 0u);
            EXPECT_EQ(name.substr(name.size() - std::strlen(c.suffix) - 4), ".zqx" + std::string(c.suffix));
        }
    }
    // A name with room to spare is kept whole.
    EXPECT_EQ(TempPathBeside(dir.file("\xC3\xB6l.zqx"), ".", ".XXXXXX"), dir.file(".\xC3\xB6l.zqx.XXXXXX"));
}

TEST(ModulePaths, NameTheRunningProgramAndItsFolder)
{
    // Without an address the call names the running test program.
    const std::string program = GetModuleFileNameClean();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(fs::path(program).is_absolute());
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(fs::path(program).filename(), "foundation_sys_utils_test");

    const std::string folder = GetModuleDirectory();
    ASSERT_FALSE(folder.empty());
    // The folder keeps its trailing slash, so joining it to the file name rebuilds the program
    // path.
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder + fs::path(program).filename().string(), program);
}

TEST(ModulePaths, FindTheModuleOfAnAddress)
{
    // A function of the C library lies in another module than the program.
    const std::string libc = GetModuleFileNameClean(reinterpret_cast<const void *>(&std::getenv));
    EXPECT_FALSE(libc.empty());
    // Given an address, the call names the module that contains it, so an address in the C library
    // names a different file than the program.
    EXPECT_NE(libc, GetModuleFileNameClean());

    int onTheStack = 0;
    // A stack address lies in no loaded module, so both calls return an empty string rather than
    // throwing.
    EXPECT_EQ(GetModuleFileNameClean(&onTheStack), "");
    EXPECT_EQ(GetModuleDirectory(&onTheStack), "");
}

TEST(ProgramFilePath, FindsShippedFilesInTheBuildTreeAndInAnInstalledPrefix)
{
    TempDir root;
    // A build tree: the file beside the program. An installed prefix: bin/ and share/tavlo/.
    // Both: the copy beside the program wins. Neither: the place beside the program is named.
    fs::create_directories(root.path() / "build/help");
    fs::create_directories(root.path() / "prefix/bin");
    fs::create_directories(root.path() / "prefix/share/tavlo/help");
    fs::create_directories(root.path() / "prefix/lib/tavlo");
    fs::create_directories(root.path() / "both/bin/Templates");
    fs::create_directories(root.path() / "both/share/tavlo/Templates");
    WriteFileBytes(root.file("build/help/createqa.htm"), "<html></html>");
    WriteFileBytes(root.file("prefix/share/tavlo/help/createqa.htm"), "<html></html>");
    WriteFileBytes(root.file("prefix/lib/tavlo/libaddin.so"), "");
    const std::string base = root.path().string() + "/";
    struct Case {
        std::string programFolder;
        std::string name;
        std::string installedFolder;
        std::string expected;
    };
    // Each case gives the program folder, with or without a trailing slash, the shipped name and
    // the folder under the prefix where installed files of that kind go, and expects the full path
    // chosen.
    const Case cases[] = {
        {base + "build/", "help/createqa.htm", "share/tavlo", base + "build/help/createqa.htm"},
        {base + "build", "help/createqa.htm", "share/tavlo", base + "build/help/createqa.htm"},
        {base + "prefix/bin/", "help/createqa.htm", "share/tavlo", base + "prefix/share/tavlo/help/createqa.htm"},
        {base + "prefix/bin/", "libaddin.so", "lib/tavlo", base + "prefix/lib/tavlo/libaddin.so"},
        {base + "prefix/bin/", "Templates", "share/tavlo", base + "prefix/bin/Templates"},
        {base + "both/bin/", "Templates", "share/tavlo", base + "both/bin/Templates"},
        {base + "build/", "help/missing.htm", "share/tavlo", base + "build/help/missing.htm"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgramFilePath(c.programFolder, c.name, c.installedFolder), c.expected)
            << c.programFolder << " " << c.name;
}

TEST(GetFileVersionInfoRec, FillsTheProgramsOwnVersion)
{
    TZqVersionInfoRec rec;
    // Asked about its own file, the call fills the version fields from the build's version macros
    // and the names from the program.
    GetFileVersionInfoRec(GetModuleFileNameClean(), rec);
    EXPECT_EQ(rec.FileVersion, TAVLO_VERSION_STRING);
    EXPECT_EQ(rec.ProductVersion, TAVLO_VERSION_STRING);
    EXPECT_EQ(rec.Major, std::to_string(TAVLO_VERSION_MAJOR));
    EXPECT_EQ(rec.Minor, std::to_string(TAVLO_VERSION_MINOR));
    EXPECT_EQ(rec.Release, std::to_string(TAVLO_VERSION_PATCH));
    EXPECT_EQ(rec.Build, std::to_string(TAVLO_VERSION_BUILD));
    EXPECT_EQ(rec.OriginalFilename, "foundation_sys_utils_test");
    EXPECT_EQ(rec.ProductName, "tavlo");
    EXPECT_EQ(rec.Comments, ""); // not carried: stays as the caller left it
}

TEST(GetFileVersionInfoRec, LeavesTheRecordOfOtherFilesAlone)
{
    TempDir dir;
    const std::string other = dir.file("other.exe");
    WriteFileBytes(other, "not a module");
    // A file that is not a module and a file that does not exist both leave fields the caller set
    // untouched, and neither throws.
    for (const std::string &name : {other, dir.file("missing.exe")}) {
        TZqVersionInfoRec rec;
        rec.FileVersion = "keep";
        rec.Major = "9";
        GetFileVersionInfoRec(name, rec);
        EXPECT_EQ(rec.FileVersion, "keep") << name;
        EXPECT_EQ(rec.Major, "9") << name;
    }
}

TEST(GetFileVersionInfoRec, RejectsAnEmptyName)
{
    TZqVersionInfoRec rec;
    try {
        // An empty name is not treated like a missing file: it throws the base Exception with a
        // fixed message.
        GetFileVersionInfoRec("", rec);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.what(), "Invalid Executable name.");
    }
}

TEST(GetSpecialFolderPath, GivesTheUsersDataFolder)
{
    struct Case {
        const char *dataHome;
        const char *expected;
    };
    const Case cases[] = {
        {"/x/data", "/x/data"},
        {"/x/data/", "/x/data"},
        {"relative/data", "/home/someone/.local/share"}, // not absolute: ignored
        {nullptr, "/home/someone/.local/share"},
    };
    // HOME is fixed so that the fallback path is predictable.
    ScopedEnv home("HOME", "/home/someone");
    for (const Case &c : cases) {
        ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        // XDG_DATA_HOME is used only when absolute, with a trailing slash removed; otherwise the
        // result is HOME followed by .local/share.
        EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), c.expected) << (c.dataHome ? c.dataHome : "(unset)");
    }
    // A folder id other than CSIDL_APPDATA gives an empty string here.
    EXPECT_EQ(GetSpecialFolderPath(5), "");
}
