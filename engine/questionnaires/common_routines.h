#pragma once
// Routines several windows share: deleting and downloading a questionnaire, the mail-client
// add-in's detection and registration, the sort orders of the main window's lists, the HTML
// editor's files, export escaping, preview command links, the question count and recipient
// display text.

#include <string>

#include "engine/questionnaires/local_survey.h"

class SettingsStore;
class TZqSurvey4;
struct TavloSvcSettings;

// ---- questionnaires on the service and on disk ------------------------------------------------

// Deletes the published copy (when the entry has a server id) and then the local file with its
// companions. A service or network failure raises ETavloServerException and deletes nothing.
void DeleteTavlo(const TLocalLumSurvey &entry, const TavloSvcSettings &settings);

// Fetches a published questionnaire that has no local file, saves it in `surveysFolder` (named
// after its publishing stamp, made unique when another questionnaire already has that name) and
// fills the entry. Service and network failures raise ETavloServerException; the entry is then
// unchanged.
void DownloadTavlo(TLocalLumSurvey &entry, const std::string &surveysFolder,
                   const TavloSvcSettings &settings);

// The path `fileName` with its last extension replaced by `ext` (".htm").
std::string ChangeFileExt(const std::string &fileName, const std::string &ext);
// Where DownloadTavlo saves a questionnaire with server id `id` published at `stamp`: the stamp
// name, unless a file there holds another questionnaire; then the first free "<stamp>-<n>".
std::string DownloadFileName(const std::string &surveysFolder, const std::string &stamp, int id);
// The invitation kept beside the questionnaire `surveyFile`: its extension changed to ".htm".
// The editor saves it there, the main window loads it from there and Send mails it from there.
std::string InvitationFileOf(const std::string &surveyFile);
// The folder (with "/") and trimmed base name of `fileName` followed by `suffix` ("rpt.htm").
std::string CompanionFileName(const std::string &fileName, const std::string &suffix);

// ---- the mail-client add-in -------------------------------------------------------------------

// Key whose presence tells that the add-in is registered (its options page's class).
extern const char *const kOutlookAddInClassKey;
// File name of the add-in library beside the program.
extern const char *const kOutlookAddInLibrary;

// True when the mail client's automation name resolves to a class id in `machine`.
bool IsOutlookInstalled(const SettingsStore &machine);
// True when the add-in's class key exists in `machine`.
bool IsOutlookAddInRegistered(const SettingsStore &machine);
// Registers (true) or unregisters (false) the add-in library beside the program; raises
// Exception "Could not load ...", "Could not find the registration procedure in ..." or
// "Could not successfully register ...".
void RegisterOutlookAddIn(bool doRegister);
// The same for the library at `path`. The entry points are `int DllRegisterServer()` and
// `int DllUnregisterServer()`, 0 meaning success.
void RegisterOutlookAddInLibrary(const std::string &path, bool doRegister);

// The default value of "\Software\Clients\Mail" in `machine`; empty when the key is missing.
std::string GetDefaultMailClient(const SettingsStore &machine);
bool IsOutlookDefaultMailClient(const SettingsStore &machine);

// ---- list sorting -----------------------------------------------------------------------------

// Order of two drafts: by title (order 0, case-insensitive) or date saved (any other order).
// Positive when a sorts after b; negated unless `ascending`.
int CompareDrafts(const TLocalLumSurvey &a, const TLocalLumSurvey &b, int draftSortOrder,
                  bool ascending);
// Order of two sent questionnaires: title (0), date sent (1) or replies (any other order).
int CompareSent(const TLocalLumSurvey &a, const TLocalLumSurvey &b, int sentSortOrder,
                bool ascending);

// ---- HTML editor files ------------------------------------------------------------------------

// What the two file routines need of an HTML editor.
class IEditorHtmlDocument {
public:
    virtual ~IEditorHtmlDocument() = default;
    virtual std::u16string DocumentHtml() const = 0;
    virtual void SetDocumentHtml(const std::u16string &html) = 0;
    // Clears (false) or sets the editor's changed flag.
    virtual void SetModified(bool modified) = 0;
};

// Writes the editor's document as UTF-16LE text with a byte-order mark, each line ended by
// CR LF (atomically), then clears its changed flag.
void SaveEditorHtml(IEditorHtmlDocument &editor, const std::string &fileName);
// Reads a file written so (or UTF-16BE / UTF-8 with their marks, or unmarked text) into the
// editor. Raises EFileError when the file cannot be opened.
void LoadEditorHtml(IEditorHtmlDocument &editor, const std::string &fileName);

// The file bytes SaveEditorHtml writes for `html`.
std::string EncodeEditorHtmlFile(const std::u16string &html);
// The text LoadEditorHtml gives the editor for the file bytes `bytes`.
std::u16string DecodeEditorHtmlFile(const std::string &bytes);

// ---- small text routines ----------------------------------------------------------------------

// One field of the answers export: line breaks as "&CR;"/"&LF;", commas optionally replaced,
// and the delimiter kept out of the field ("[Deliminator]", or CSV quoting for ",").
std::string EscapeExportText(const std::string &text, const std::string &delimiter,
                             const std::string &commaReplacement);

// Reads a preview link "...\COMMAND\<number>": true with `number` set when `url` holds the
// command key followed by a whole integer other than -1.
bool ParseEditorCommand(const std::string &command, const std::string &url, int &number);

// Questions of the document that count against the account's limit (all but HTML headers).
int CountQuestions(TZqSurvey4 &survey);

// "Name (address)" with the parenthesised part kept only when it is a valid e-mail address.
std::u16string NormalizeRecipientDisplay(const std::u16string &text);
