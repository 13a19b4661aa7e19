#pragma once
// Small operating-system services: the program's own path and version, the user's data folder,
// file-name helpers, private temporary files, GUID text, colour text and the e-mail syntax check.
// Nothing here needs a window; the message boxes and shell openings live in platform/qt.

#include <cstdint>
#include <string>

// Version strings of one of the program's modules, in the order the About box and the update
// check know them. Callers pass it empty; fields the module does not carry stay as they were.
struct TZqVersionInfoRec {
    std::string CompanyName;
    std::string FileDescription;
    std::string FileVersion;
    std::string Major;
    std::string Minor;
    std::string Release;
    std::string Build;
    std::string InternalName;
    std::string LegalCopyright;
    std::string LegalTradeMarks;
    std::string OriginalFilename;
    std::string ProductName;
    std::string ProductVersion;
    std::string Comments;
};

// A colour as the windows store it: 0x00BBGGRR for plain colours; a negative value names a
// system colour by its index in the low byte.
using TColor = std::int32_t;

// Folder id of the user's application-data folder ($XDG_DATA_HOME, else ~/.local/share).
constexpr int CSIDL_APPDATA = 26;

// Full path of the module that holds `moduleAddress` (any function or object inside it), or of
// the running program when it is null; symbolic links resolved. Empty when the file is gone.
std::string GetModuleFileNameClean(const void *moduleAddress = nullptr);

// Folder of GetModuleFileNameClean with a trailing "/"; empty when the file is gone.
std::string GetModuleDirectory(const void *moduleAddress = nullptr);

// Where a file the program ships lives: `programFolder` + `name` when it is there (the build tree,
// or a copy kept together in one folder), else the same name in `installedFolder` of the prefix
// the program is installed in (`programFolder` + "../" + `installedFolder`, e.g. "share/tavlo").
// When neither exists, the place beside the program, so a message names where it was looked for.
std::string ProgramFilePath(const std::string &programFolder, const std::string &name,
                            const std::string &installedFolder = "share/tavlo");

// Fills Rec from the version built into the program when FileName is one of the program's own
// modules; any other existing or missing file leaves Rec untouched.
// Throws Exception "Invalid Executable name." for an empty FileName.
void GetFileVersionInfoRec(const std::string &FileName, TZqVersionInfoRec &Rec);

// Path of a special folder without a trailing "/" (only CSIDL_APPDATA is known); empty on failure.
std::string GetSpecialFolderPath(int FolderId);

// True when Path names a regular file (links followed); false for anything else and on errors.
bool IsRegularFile(const std::string &Path);

// The file-name part of Path without its last "." and what follows, then trimmed.
std::string GetFileNameWithoutExt(const std::string &Path);

// Marks the temporary file open on Fd as being written, until Fd is closed or the process
// ends (an advisory lock), so RemoveStaleTempFiles leaves it alone.
void MarkTempFileInUse(int Fd);
// Removes from the folder of FileName the temporary files that saves of this program left
// behind when they never finished (a killed process): ".<name>.<6 letters or digits>" where
// name has one of the program's file extensions, and "<name>.saving-<digits>". A file still
// marked in use, written to within the last minute, or owned by another user is left alone;
// failures are ignored, as the save itself does not depend on them.
void RemoveStaleTempFiles(const std::string &FileName);

// The path of a temporary file beside Target for a save that moves it into place: Prefix, the
// leaf of Target and Suffix, the leaf's stem shortened (its extension and whole UTF-8
// characters kept) as far as the file system's longest name needs, so that every name a
// file can have can also be saved.
std::string TempPathBeside(const std::string &Target, const std::string &Prefix, const std::string &Suffix);

// Creates a new, empty file private to the user (mode 0600) in the temporary folder, with the
// extension Ext ("." added when missing), and returns its path. Every call gives a new file;
// the caller deletes it. Throws EFileError when no file can be created.
std::string GetUniqueTempFileName(const std::string &Ext);

// A new random GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
// Throws Exception "Could not create UniqueID" when no random bytes are available.
std::string CreateGUIDString();

// A when Condition holds, else B (both already evaluated by the caller).
template <typename T>
T ChooseVariant(bool Condition, const T &A, const T &B)
{
    return Condition ? A : B;
}

// Six upper-case hexadecimal digits, red then green then blue; system colours resolve to their
// usual values; anything unknown gives "FFFFFF".
std::string ColorToHex(TColor Color);

// Syntax check of an e-mail address: dot-separated atoms or quoted strings, one "@", and at least
// two domain labels that start with a letter and hold letters, digits and inner hyphens.
bool IsValidEmail(const std::string &S);
