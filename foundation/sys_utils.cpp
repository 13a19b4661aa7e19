/*
 * Answers small operating-system questions for the rest of the program: where the running program
 * or a loaded library lives, which version data its modules carry, the user's data folder, and
 * file-name, temp-file, GUID, colour and e-mail helpers. Paths go through CanonicalExistingFile,
 * so module paths have their links resolved and are empty when the file is missing. Atomic saves
 * rely on three calls working together: TempPathBeside names the temporary file, MarkTempFileInUse
 * locks it while it is written, and RemoveStaleTempFiles later deletes only temporary files whose
 * lock is gone. The e-mail check is a small state machine that IsValidEmail drives byte by byte
 * through NextEmailState.
 */
#include "foundation/sys_utils.h"

#include "foundation/exceptions.h"
#include "tavlo_version.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Resolves links and relative parts with the error_code overloads, so a missing or unreadable path
// gives an empty string and never throws.
std::string CanonicalExistingFile(const std::string &path)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec || !fs::exists(canonical, ec))
        return std::string();
    return canonical.string();
}

std::string EnvValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// $HOME wins when set and non-empty; otherwise the home folder comes from the password database
// entry of the real user id.
std::string HomeFolder()
{
    std::string home = EnvValue("HOME");
    if (!home.empty())
        return home;
    const passwd *entry = getpwuid(getuid());
    return entry && entry->pw_dir ? std::string(entry->pw_dir) : std::string();
}

// A lone "/" is kept, so the root never turns into an empty path; "/a//" becomes "/a".
std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Trim as the windows' text boxes do it: every byte up to and including space is a blank.
std::string TrimBlanks(const std::string &text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

// The version data the build gives every module of the program.
void FillBuiltInVersion(const std::string &moduleFile, TZqVersionInfoRec &rec)
{
    // Only the leaf counts, so "/opt/x/tavlo.so" gives OriginalFilename "tavlo.so" and
    // InternalName "tavlo".
    const std::string fileName = fs::path(moduleFile).filename().string();
    rec.CompanyName = "Talquist";
    rec.FileDescription = "tavlo";
    rec.FileVersion = TAVLO_VERSION_STRING;
    // LegalTradeMarks and Comments are not set here, so they keep whatever the caller put in the
    // record.
    rec.InternalName = GetFileNameWithoutExt(fileName);
    rec.LegalCopyright = "Copyright Talquist";
    rec.OriginalFilename = fileName;
    rec.ProductName = "tavlo";
    rec.ProductVersion = TAVLO_VERSION_STRING;
    rec.Major = std::to_string(TAVLO_VERSION_MAJOR);
    rec.Minor = std::to_string(TAVLO_VERSION_MINOR);
    rec.Release = std::to_string(TAVLO_VERSION_PATCH);
    rec.Build = std::to_string(TAVLO_VERSION_BUILD);
}

// Bytes of 128 and above are accepted, so UTF-8 letters pass in the local part.
bool IsAtomChar(unsigned char c)
{
    // Control bytes, space and DEL are never part of an atom.
    if (c >= 128)
        return true;
    if (c <= ' ' || c == 127)
        return false;
    return std::strchr("(),./:;<>@[\\]\"", c) == nullptr;
}

bool IsAsciiLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiLetterOrDigit(unsigned char c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9');
}

// One step of the address check; -1 rejects.
int NextEmailState(int state, unsigned char c, int &dots)
{
    // States: 0 start, 1 inside an atom, 2 inside a quoted string, 3 after a backslash in quotes,
    // 4 after the closing quote, 5 after a dot in the local part, 6 at the start of a domain
    // label, 7 inside a label, 8 after a hyphen.
    switch (state) {
    case 0:
    case 5:
        // After a dot only a new atom or quoted string may follow, which rules out "a..b" and a
        // dot right before "@".
        return IsAtomChar(c) ? 1 : (c == '"' ? 2 : -1);
    case 1:
        return c == '@' ? 6 : c == '.' ? 5 : IsAtomChar(c) ? 1 : -1;
    case 2:
        // A backslash escapes whatever byte comes next; a carriage return inside quotes rejects
        // the address.
        return c == '"' ? 4 : c == '\\' ? 3 : c == '\r' ? -1 : 2;
    case 3:
        return 2;
    case 4:
        // A closing quote must be followed at once by "@" or by a dot that starts the next word.
        return c == '@' ? 6 : c == '.' ? 5 : -1;
    case 6:
        return IsAsciiLetter(c) ? 7 : -1;
    case 7:
        // Every dot between labels is counted; IsValidEmail needs at least one.
        if (c == '.') {
            ++dots;
            return 6;
        }
        // From state 8 there is no way out on "." or at the end, so a label cannot end in a
        // hyphen.
        return IsAsciiLetterOrDigit(c) ? 7 : c == '-' ? 8 : -1;
    case 8:
        return IsAsciiLetterOrDigit(c) ? 7 : c == '-' ? 8 : -1;
    default:
        return -1;
    }
}

// The usual desktop values (0x00BBGGRR) of the system colours, by index.
constexpr std::array<std::uint32_t, 31> kSystemColors = {
    0xC8D0D4, 0x984E00, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xFF9933, 0xC8D0D4,
};

} // namespace

std::string GetModuleFileNameClean(const void *moduleAddress)
{
    // A null address means the program itself, found through the kernel's link to the running
    // executable.
    if (!moduleAddress)
        return CanonicalExistingFile("/proc/self/exe");
    Dl_info info{};
    // dladdr names the file of the shared object that maps the address; failure or an empty name
    // gives an empty result.
    if (dladdr(moduleAddress, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return std::string();
    return CanonicalExistingFile(info.dli_fname);
}

std::string GetModuleDirectory(const void *moduleAddress)
{
    const std::string file = GetModuleFileNameClean(moduleAddress);
    if (file.empty())
        return std::string();
    std::string folder = fs::path(file).parent_path().string();
    // Guarantees the trailing "/" so callers can append a file name directly.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ProgramFilePath(const std::string &programFolder, const std::string &name,
                            const std::string &installedFolder)
{
    const fs::path folder(programFolder);
    const fs::path beside = folder / name;
    std::error_code ec;
    // An empty programFolder gives name as it stands, which is then relative to the working
    // folder.
    if (programFolder.empty() || fs::exists(beside, ec))
        return beside.string();
    // For "/usr/bin", "x.dat" and the default folder, this is "/usr/bin/../share/tavlo/x.dat"
    // normalised to "/usr/share/tavlo/x.dat".
    const fs::path installed = (folder / ".." / installedFolder / name).lexically_normal();
    if (fs::exists(installed, ec))
        return installed.string();
    return beside.string();
}

void GetFileVersionInfoRec(const std::string &FileName, TZqVersionInfoRec &Rec)
{
    if (FileName.empty())
        throw Exception("Invalid Executable name.");
    // A file that does not exist returns here, leaving Rec as the caller passed it.
    const std::string file = CanonicalExistingFile(FileName);
    if (file.empty())
        return;
    // Only the program's own modules carry a version: the running program and the module this
    // code was linked into (the add-in library links it too).
    const std::string ownModule = GetModuleFileNameClean(reinterpret_cast<const void *>(&GetFileVersionInfoRec));
    // Both sides are canonical paths, so a link to the program still matches; the address of this
    // function locates the library or executable this code lives in.
    if (file == GetModuleFileNameClean() || file == ownModule)
        FillBuiltInVersion(file, Rec);
}

std::string GetSpecialFolderPath(int FolderId)
{
    if (FolderId != CSIDL_APPDATA)
        return std::string();
    // Relative values are invalid by the XDG rules and are ignored.
    const std::string dataHome = EnvValue("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME falls through to the home-based default.
    if (!dataHome.empty() && dataHome.front() == '/')
        return StripTrailingSlashes(dataHome);
    const std::string home = HomeFolder();
    if (home.empty() || home.front() != '/')
        return std::string();
    // With HOME "/home/u/" this gives "/home/u/.local/share".
    return StripTrailingSlashes(home) + "/.local/share";
}

bool IsRegularFile(const std::string &Path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(Path, ec);
}

// Cuts at the last "/" before looking for a dot, so "dir.x/file" keeps "file" whole.
std::string GetFileNameWithoutExt(const std::string &Path)
{
    const size_t slash = Path.find_last_of('/');
    std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes: "b.tar.gz" gives "b.tar", and ".bashrc" gives an empty string.
    if (dot != std::string::npos)
        name.erase(dot);
    return TrimBlanks(name);
}

namespace {

// The extensions of the files this program saves atomically.
bool isOwnExtension(const std::string &Name)
{
    // Compared after lower-casing, so ".ZQX" matches as well.
    static const char *const kExtensions[] = {".zqx", ".htm", ".html", ".adr", ".csv", ".txt", ".xml", ".zqg"};
    const size_t dot = Name.find_last_of('.');
    // A name whose only dot is its first byte has no stem and counts as no extension.
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string ext = Name.substr(dot);
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *own : kExtensions)
        if (ext == own)
            return true;
    return false;
}

// An empty tail is false, so a name that stops right after its marker does not match.
bool allOf(const std::string &Text, size_t From, int (*Test)(int))
{
    if (From >= Text.size())
        return false;
    for (size_t i = From; i < Text.size(); ++i)
        if (!Test(static_cast<unsigned char>(Text[i])))
            return false;
    return true;
}

// ".<name>.XXXXXX" of a mkstemp save, or "<name>.saving-<digits>" of a streamed export.
bool isOwnTempName(const std::string &Leaf)
{
    // rfind takes the last ".saving-", so a stem that itself contains the marker still splits at
    // the right place.
    const size_t saving = Leaf.rfind(".saving-");
    if (saving != std::string::npos && saving > 0)
        return isOwnExtension(Leaf.substr(0, saving)) && allOf(Leaf, saving + 8, ::isdigit);
    // The mkstemp form has a leading dot, a dot seven bytes from the end and six letters or
    // digits: ".x.zqx.AB12cd" gives the stem "x.zqx".
    if (Leaf.size() < 9 || Leaf[0] != '.' || Leaf[Leaf.size() - 7] != '.')
        return false;
    return allOf(Leaf, Leaf.size() - 6, ::isalnum) && isOwnExtension(Leaf.substr(1, Leaf.size() - 8));
}

// True when no live save holds the file: its writer's lock went with its process.
bool isAbandoned(const std::string &Path)
{
    // O_NOFOLLOW makes a link fail to open, and so never count as abandoned; O_NONBLOCK keeps the
    // open from waiting on a special file.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    // The exclusive lock succeeds only when no writer still holds its flock; the lock taken here
    // is dropped again by close below.
    bool abandoned = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
                     info.st_mtime < std::time(nullptr) - 60 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return abandoned;
}

} // namespace

// The lock lasts as long as the open file description, and its result is not checked.
void MarkTempFileInUse(int Fd)
{
    ::flock(Fd, LOCK_EX | LOCK_NB);
}

void RemoveStaleTempFiles(const std::string &FileName)
{
    const fs::path target(FileName);
    // A bare file name means the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    // An error while reading the folder ends the loop quietly instead of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (isOwnTempName(leaf) && isAbandoned(it->path().string())) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// For example, with a name limit of 255, Prefix "." and Suffix ".XXXXXX", room is 247 bytes for
// the leaf.
std::string TempPathBeside(const std::string &Target, const std::string &Prefix, const std::string &Suffix)
{
    const fs::path target(Target);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The limit is asked of the target's own folder, because file systems differ; NAME_MAX is the
    // fallback when pathconf cannot tell.
    const long folderLimit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t limit = folderLimit > 0 ? static_cast<size_t>(folderLimit) : static_cast<size_t>(NAME_MAX);
    std::string leaf = target.filename().string();
    // Clamped at zero so a Prefix and Suffix longer than the limit cannot wrap the unsigned
    // subtraction.
    const size_t room = limit > Prefix.size() + Suffix.size() ? limit - Prefix.size() - Suffix.size() : 0;
    if (leaf.size() > room) {
        // The extension tells which program's file it is (stale ones are recognised by it); the
        // stem gives way.
        const size_t dot = leaf.rfind('.');
        // The extension is kept only when it leaves at least one byte of room for the stem.
        const std::string ext = dot != std::string::npos && dot > 0 && leaf.size() - dot < room ? leaf.substr(dot) : "";
        size_t keep = room - ext.size();
        // leaf[keep] is the first byte cut off; while it is a UTF-8 continuation byte the cut
        // moves back to the start of that character.
        while (keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80)
            --keep; // never half a character
        leaf = leaf.substr(0, keep) + ext;
    }
    return (folder / (Prefix + leaf + Suffix)).string();
}

std::string GetUniqueTempFileName(const std::string &Ext)
{
    // "txt" becomes ".txt", while a value that already contains a dot is used unchanged.
    const std::string ext = Ext.find('.') == std::string::npos ? "." + Ext : Ext;
    // A slash would place the file in another folder and a NUL would cut the path short in
    // mkstemps.
    if (ext.find('/') != std::string::npos || ext.find('\0') != std::string::npos)
        throw EFileError("Invalid temporary file extension: " + Ext);
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec)
        folder = "/tmp";
    // A short readable prefix from the extension, then random letters that mkstemps picks and
    // reserves atomically, so no other process can take or pre-plant the name.
    std::string prefix = ext.substr(1, 3);
    // For ".txt" the prefix is "txt", giving a pattern such as "/tmp/txtXXXXXX.txt".
    for (char &c : prefix)
        if (c == '.')
            c = '_';
    std::string pattern = (folder / (prefix + "XXXXXX" + ext)).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // The suffix length tells mkstemps to leave the extension alone and replace only the six X's
    // before it.
    const int fd = mkstemps(buffer.data(), static_cast<int>(ext.size()));
    if (fd < 0)
        throw EFileError("Could not create a temporary file in " + folder.string() + ": " + std::strerror(errno));
    // Only the name is handed back; the empty file stays on disk as the reservation.
    close(fd);
    return std::string(buffer.data());
}

std::string CreateGUIDString()
{
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may fill fewer bytes than asked for or be interrupted by a signal, so the loop
        // continues until all 16 bytes are there.
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Exception("Could not create UniqueID");
        }
        filled += static_cast<size_t>(got);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // standard variant
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "{";
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    text += '}';
    return text;
}

std::string ColorToHex(TColor Color)
{
    std::uint32_t bgr = 0;
    // A plain colour drops its high byte; BGR 0x0000FF becomes "FF0000".
    if (Color >= 0) {
        bgr = static_cast<std::uint32_t>(Color) & 0xFFFFFF;
    } else {
        // Only the low byte of a negative value is the index, so a value whose low byte is 5 reads
        // entry 5 of the table.
        const std::uint32_t index = static_cast<std::uint32_t>(Color) & 0xFF;
        if (index >= kSystemColors.size())
            return "FFFFFF";
        bgr = kSystemColors[index];
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Shift 0 reads the low byte, which holds red in the 0x00BBGGRR layout, so the output comes
    // out red first.
    for (int shift = 0; shift <= 16; shift += 8) { // red, green, blue
        const unsigned byte = (bgr >> shift) & 0xFF;
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

bool IsValidEmail(const std::string &S)
{
    int state = 0;
    int dots = 1;
    for (unsigned char c : S) {
        state = NextEmailState(state, c, dots);
        if (state < 0)
            return false;
    }
    // State 7 means the text ended inside a domain label, so "a@b." and "a@b-" are rejected, and
    // so is an empty string.
    return state == 7 && dots >= 2;
}
