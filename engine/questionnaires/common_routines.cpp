/*
 * Helpers for the questionnaire lists. They delete and download questionnaires on the service and
 * on disk together with their companion files, check for and register the mail-client add-in, and
 * compare list entries for sorting. They also read and write the HTML editor's files as UTF-16
 * little-endian text with CR LF line ends, and provide small text routines for export, editor
 * commands, question counts and recipient display. Service calls go through RunTavloSvcCall with a
 * proxy built from the given settings. Downloaded files are named after the publishing stamp, and
 * DownloadFileName keeps different questionnaires from sharing one file.
 */
#include "engine/questionnaires/common_routines.h"

#include "foundation/xml_dom.h"

#include <dlfcn.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/service/tavlo_service.h"
#include "foundation/exceptions.h"
#include "foundation/sys_utils.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "platform/settings.h"
#include "questionnaire/survey.h"

namespace fs = std::filesystem;

const char *const kOutlookAddInClassKey =
    "\\SOFTWARE\\Classes\\CLSID\\{F0259462-4902-49A1-B018-D684E6B13DB9}";
const char *const kOutlookAddInLibrary = "libtavloOutlookAddIn.so";

// ---- questionnaires on the service and on disk ------------------------------------------------

std::string ChangeFileExt(const std::string &fileName, const std::string &ext)
{
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    // A dot counts only inside the last path part. "/a.b/c" becomes "/a.b/c.htm", while "/x/s.zqx"
    // becomes "/x/s.htm".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return fileName + ext;
    return fileName.substr(0, dot) + ext;
}

std::string InvitationFileOf(const std::string &surveyFile)
{
    return ChangeFileExt(surveyFile, ".htm");
}

std::string CompanionFileName(const std::string &fileName, const std::string &suffix)
{
    const size_t slash = fileName.find_last_of('/');
    // The folder is kept up to and including its last slash, and the suffix follows the base name
    // with no separator in between.
    const std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    return folder + GetFileNameWithoutExt(fileName) + suffix;
}

namespace {

void RemoveIfPresent(const std::string &path)
{
    // The error_code overload keeps a missing or undeletable file from throwing, so deletion goes
    // on to the next companion file.
    std::error_code ec;
    fs::remove(path, ec); // a file that cannot be deleted is left alone on purpose
}

void DeleteLocalFiles(const std::string &fileName)
{
    RemoveIfPresent(InvitationFileOf(fileName));
    for (const char *ext : {".adr", ".cds"})
        RemoveIfPresent(ChangeFileExt(fileName, ext));
    // A journal left beside the answers table would otherwise be replayed into a later table
    // that happens to get the same name.
    RemoveIfPresent(ChangeFileExt(fileName, ".cds-journal"));
    for (const char *suffix : {"rpt.htm", "erpt.htm", "erpt.adr"})
        RemoveIfPresent(CompanionFileName(fileName, suffix));
    // The questionnaire file itself is removed last, after every file whose name is derived from
    // it.
    RemoveIfPresent(fileName);
}

} // namespace

void DeleteTavlo(const TLocalLumSurvey &entry, const TavloSvcSettings &settings)
{
    // An id of -1 skips the service call; the local files are removed either way.
    if (entry.SurveyId != -1) {
        RunTavloSvcCall(TavloSvcCaller::Delete, [&] {
            CreateTavloSvcProxy("", "", settings)->ZqDeleteTavlo({entry.SurveyId});
        });
    }
    if (!entry.FileName.empty())
        DeleteLocalFiles(entry.FileName);
}

namespace {

// Id of the questionnaire in a file; -2 when it cannot be read (never a real id).
int IdOfFile(const std::string &fileName)
{
    // Any failure while loading, whatever its cause, yields -2, which never equals a requested id.
    try {
        std::unique_ptr<TZqSurvey4> doc = TZqSurvey4::CreateNew();
        doc->LoadFromFile(fileName);
        return doc->GetID();
    } catch (const std::exception &) {
        return -2;
    }
}

} // namespace

std::string DownloadFileName(const std::string &surveysFolder, const std::string &stamp, int id)
{
    const std::string base = surveysFolder + "/" + stamp;
    std::string candidate = base + ".zqx";
    // The stamp alone is not unique (a missing or repeated publishing date): never let one
    // questionnaire overwrite another and inherit its answers and invitation.
    for (int n = 1; fs::exists(candidate) && IdOfFile(candidate) != id; ++n)
        candidate = base + "-" + std::to_string(n) + ".zqx";
    return candidate;
}

void DownloadTavlo(TLocalLumSurvey &entry, const std::string &surveysFolder,
                   const TavloSvcSettings &settings)
{
    const std::string xml = RunTavloSvcCall(TavloSvcCaller::Download, [&] {
        return CreateTavloSvcProxy("", "", settings)->ZqDownloadTavlo(entry.SurveyId);
    });
    std::unique_ptr<TZqSurvey4> doc = TZqSurvey4::CreateNew();
    doc->SetXML(DecodeUTF8(xml));

    const TDateTime published = doc->GetDateTime(spPublishedDate);
    const std::string fileName =
        DownloadFileName(surveysFolder, DateTimeToStampMS(published), doc->GetID());
    doc->SaveToFile(fileName);

    const std::string title = doc->GetLanguageString(spTitle);
    entry.FileName = fileName;
    entry.SurveyUrl = doc->GetString(spSurveyUrl);
    // An empty title is shown as "(Untitled)".
    entry.Title = title.empty() ? "(Untitled)" : title;
    // Both dates take the publishing date, because the downloaded file has no separate save date
    // of its own.
    entry.DateSaved = published;
    entry.DateSent = published;
    // The entry's id is replaced by the document's id.
    entry.SurveyId = doc->GetID();
}

// ---- the mail-client add-in -------------------------------------------------------------------

bool IsOutlookInstalled(const SettingsStore &machine)
{
    return !machine.ReadString("\\Software\\Classes\\Outlook.Application\\CLSID", "").empty();
}

bool IsOutlookAddInRegistered(const SettingsStore &machine)
{
    return machine.KeyExists(kOutlookAddInClassKey);
}

void RegisterOutlookAddInLibrary(const std::string &path, bool doRegister)
{
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw Exception("Could not load " + path);
    // Unloads the library on every exit, including the throws below.
    struct Unload {
        void *handle;
        ~Unload() { dlclose(handle); }
    } unload{library};

    using Proc = int (*)();
    // The same library serves both directions; only the exported name chosen here differs.
    void *symbol = dlsym(library, doRegister ? "DllRegisterServer" : "DllUnregisterServer");
    if (symbol == nullptr)
        throw Exception("Could not find the registration procedure in " + path);
    Proc proc = reinterpret_cast<Proc>(symbol);
    if (proc() != 0)
        throw Exception("Could not successfully register " + path);
}

void RegisterOutlookAddIn(bool doRegister)
{
    // Beside the program in the build tree; in the prefix's private library folder once installed.
    RegisterOutlookAddInLibrary(ProgramFilePath(GetModuleDirectory(), kOutlookAddInLibrary, "lib/tavlo"),
                                doRegister);
}

std::string GetDefaultMailClient(const SettingsStore &machine)
{
    return machine.ReadString("\\Software\\Clients\\Mail", "");
}

bool IsOutlookDefaultMailClient(const SettingsStore &machine)
{
    return GetDefaultMailClient(machine) == "Microsoft Outlook";
}

// ---- list sorting -----------------------------------------------------------------------------

namespace {

// Reduces any comparison result to -1, 0 or 1, so the outcome of each comparer can be negated.
int Sign(int v) { return (v > 0) - (v < 0); }

int CompareTitles(const std::string &a, const std::string &b)
{
    const std::u16string wa = DecodeUTF8(a);
    const std::u16string wb = DecodeUTF8(b);
    // A non-empty string that decodes to nothing is taken as not UTF-8.
    if ((wa.empty() && !a.empty()) || (wb.empty() && !b.empty()))
        return Sign(a.compare(b)); // not UTF-8: plain byte order is all we can offer
    UErrorCode status = U_ZERO_ERROR;
    // Compares after case folding, so "Alpha" and "ALPHA" compare equal; if ICU reports a failure,
    // byte order decides instead.
    const int r = u_strCaseCompare(wa.data(), static_cast<int32_t>(wa.size()), wb.data(),
                                   static_cast<int32_t>(wb.size()), U_FOLD_CASE_DEFAULT, &status);
    return U_FAILURE(status) ? Sign(a.compare(b)) : Sign(r);
}

int CompareDates(TDateTime a, TDateTime b)
{
    // Dates count in days, so one millisecond is 1/86,400,000 of a day. Values closer together
    // than that compare equal.
    const double oneMs = 1.0 / 86400000.0;
    if (std::fabs(a - b) < oneMs)
        return 0;
    return a < b ? -1 : 1;
}

int CompareInts(int a, int b) { return (a > b) - (a < b); }

// A descending sort negates the result; 0 stays 0, so equal entries stay equal.
int Directed(int result, bool ascending) { return ascending ? result : -result; }

} // namespace

int CompareDrafts(const TLocalLumSurvey &a, const TLocalLumSurvey &b, int draftSortOrder,
                  bool ascending)
{
    // Sort order 0 compares by title; any other value compares by the date saved.
    const int r = draftSortOrder == 0 ? CompareTitles(a.Title, b.Title)
                                      : CompareDates(a.DateSaved, b.DateSaved);
    return Directed(r, ascending);
}

int CompareSent(const TLocalLumSurvey &a, const TLocalLumSurvey &b, int sentSortOrder,
                bool ascending)
{
    // Sort order 0 compares by title and 1 by the date sent; any other value compares by the
    // number of replies.
    const int r = sentSortOrder == 0   ? CompareTitles(a.Title, b.Title)
                  : sentSortOrder == 1 ? CompareDates(a.DateSent, b.DateSent)
                                       : CompareInts(a.Replies, b.Replies);
    return Directed(r, ascending);
}

// ---- HTML editor files ------------------------------------------------------------------------

namespace {

// Splits at CR LF, CR or LF; a break at the very end opens no further line.
std::vector<std::u16string> SplitLines(const std::u16string &text)
{
    // For example, "a\r\nb\rc\n" gives {"a","b","c"}, and "a\n\nb" gives {"a","","b"}.
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::u16string JoinLines(const std::vector<std::u16string> &lines)
{
    std::u16string text;
    for (const std::u16string &line : lines)
        text += line + u"\r\n";
    return text;
}

std::u16string DecodeUtf16(const std::string &bytes, size_t from, bool bigEndian)
{
    std::u16string text;
    text.reserve((bytes.size() - from) / 2);
    size_t i = from;
    for (; i + 1 < bytes.size(); i += 2) {
        // Big-endian files put the high byte first; little-endian files put it second.
        const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        text += static_cast<char16_t>(hi << 8 | lo);
    }
    if (i < bytes.size())
        text += u'\uFFFD'; // a cut-off last byte is shown, not silently dropped
    return text;
}

std::u16string DecodeUnmarked(const std::string &bytes, size_t from)
{
    const std::string rest = bytes.substr(from);
    // Text without a byte-order mark, or marked as UTF-8, is decoded as UTF-8 whenever it is valid
    // UTF-8.
    if (IsValidUTF8(rest))
        return DecodeUTF8(rest);
    std::u16string text; // older files in a single-byte code page: keep every byte as a letter
    // Each byte becomes the character with the same number, so bytes 0x80 and above map to the
    // first 256 code points.
    for (unsigned char c : rest)
        text += static_cast<char16_t>(c);
    return text;
}

} // namespace

std::string EncodeEditorHtmlFile(const std::u16string &html)
{
    // Line ends are normalised before writing, so every saved line ends in CR LF.
    const std::u16string text = JoinLines(SplitLines(html));
    // Starts with the little-endian byte-order mark; each character is then written low byte
    // first.
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + text.size() * 2);
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::u16string DecodeEditorHtmlFile(const std::string &bytes)
{
    std::u16string text;
    // The call rfind(x, 0) == 0 tests whether the bytes start with x. The marks are checked in
    // order: little-endian, big-endian, UTF-8, then none.
    if (bytes.rfind("\xFF\xFE", 0) == 0)
        text = DecodeUtf16(bytes, 2, false);
    else if (bytes.rfind("\xFE\xFF", 0) == 0)
        text = DecodeUtf16(bytes, 2, true);
    else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        text = DecodeUnmarked(bytes, 3);
    else
        text = DecodeUnmarked(bytes, 0);
    // Loading normalises line ends too, so a file saved with LF or CR alone comes back with CR LF.
    return JoinLines(SplitLines(text));
}

void SaveEditorHtml(IEditorHtmlDocument &editor, const std::string &fileName)
{
    // The editor is marked unmodified only after the save returns; if the save throws, the editor
    // stays modified.
    SaveFileAtomically(fileName, EncodeEditorHtmlFile(editor.DocumentHtml()));
    editor.SetModified(false);
}

void LoadEditorHtml(IEditorHtmlDocument &editor, const std::string &fileName)
{
    editor.SetDocumentHtml(DecodeEditorHtmlFile(ReadFileToString(fileName)));
}

// ---- small text routines ----------------------------------------------------------------------

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string AsciiUpper(std::string s)
{
    for (char &c : s)
        c = AsciiUpper(c);
    return s;
}

} // namespace

std::string EscapeExportText(const std::string &text, const std::string &delimiter,
                             const std::string &commaReplacement)
{
    std::string s = text;
    // For example, "a\r\nb\nc" becomes "a&CR;&LF;b&LF;c", so every field stays on one line.
    ReplaceAllIgnoringCase(s, "\r\n", "&CR;&LF;");
    ReplaceAllIgnoringCase(s, "\r", "&CR;");
    ReplaceAllIgnoringCase(s, "\n", "&LF;");
    // Commas are replaced before the delimiter is handled, so with a comma delimiter a replacement
    // stops them from needing quotes.
    if (!commaReplacement.empty())
        ReplaceAllIgnoringCase(s, ",", commaReplacement);
    if (delimiter != ",") {
        // Any other delimiter inside the text becomes "[Deliminator]", and the field is returned
        // without quoting.
        ReplaceAllIgnoringCase(s, delimiter, "[Deliminator]");
        return s;
    }
    return QuoteCSVField(s, true, "");
}

bool ParseEditorCommand(const std::string &command, const std::string &url, int &number)
{
    // The command is matched in upper case between backslashes, ignoring ASCII case. For example,
    // command "page" finds "\PAGE\" in "x\Page\12", and the number read after it is 12.
    const std::string key = "\\" + AsciiUpper(command) + "\\";
    const size_t at = AsciiUpper(url).find(key);
    if (at == std::string::npos)
        return false;
    int value = -1;
    if (!TryStrToInt(url.substr(at + key.size()), value))
        value = -1;
    // The output parameter is written whenever the key is found: -1 when no number follows. A
    // number that is literally -1 is also reported as false.
    number = value;
    return value != -1;
}

int CountQuestions(TZqSurvey4 &survey)
{
    TZqQuestionList4 *questions = survey.GetQuestions();
    int count = 0;
    for (int i = 0; i < questions->GetCount(); ++i) {
        // HTML header items are not counted as questions.
        if (questions->GetQuestion(i)->GetStyle() != qsHtmlHeader)
            ++count;
    }
    return count;
}

std::u16string NormalizeRecipientDisplay(const std::u16string &text)
{
    // Text without "(" is returned unchanged. For "Name  (x)", blanks before "(" are trimmed; the
    // result is "Name (x)" when x is a valid address and just "Name" otherwise. Anything after ")"
    // is dropped.
    const size_t open = text.find(u'(');
    if (open == std::u16string::npos)
        return text;
    const size_t close = text.find(u')', open + 1);
    const std::u16string address =
        close == std::u16string::npos ? std::u16string() : text.substr(open + 1, close - open - 1);
    const std::u16string name = DecodeUTF8(TrimBlanks(EncodeUTF8(text.substr(0, open))));
    if (IsValidEmail(EncodeUTF8(address)))
        return name + u" (" + address + u")";
    return name;
}
