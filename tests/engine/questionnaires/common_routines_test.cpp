/*
 * Exercises the questionnaire routines against a local service double and temporary folders:
 * deleting and downloading local questionnaire files, counting questions, companion file names,
 * add-in registration, list sorting, the HTML editor's file encoding, export escaping, editor
 * command parsing and recipient display text. LocalFilesTest gives each test a new double with one
 * account, settings pointing at it, and an empty temporary folder. Its helpers LocalQuestionnaire
 * and Publish set up local files and server copies, and they are called before the routine under
 * test. Most other tests are tables of cases looped in order, with the case's name streamed into
 * any failure message.
 */
#include "engine/answers/export_text.h"
#include "engine/htmlfiles/editor_html_files.h"
#include "engine/mail/mail_addresses.h"
#include "engine/mailclient/outlook_addin.h"
#include "engine/questionnaires/list_order.h"
#include "engine/questionnaires/local_files.h"
#include "engine/questionnaires/preview_commands.h"
#include "engine/questionnaires/question_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/service/tavlo_service.h"
#include "foundation/date_stamps.h"
#include "foundation/utf8.h"
#include "platform/settings.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"
#include "tests/support/fake_html_document.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// These files share the base name of q.zqx, and the delete tests check each of them alongside the
// questionnaire itself.
const char *const kCompanions[] = {"q.htm", "q.adr", "q.cds", "qrpt.htm", "qerpt.htm", "qerpt.adr"};

// A double with one account, a temporary surveys folder, and a questionnaire "q.zqx" in it
// with every companion file.
class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Removed so that a value left in the process environment does not reach the routines
        // under test; the settings below name the double.
        unsetenv(kTavloSvcUrlEnvironment);
        ServiceDouble::Account a;
        a.Email = "ann@example.com";
        a.Password = "pw";
        service.AddAccount(a);
        settings.ServiceUrl = service.BaseUrl();
        settings.Email = a.Email;
        settings.Password = a.Password;
    }

    // Writes q.zqx, its companions and an unrelated other.zqx, then returns an entry naming only
    // q.zqx, so a test can show that deletion stays with the named questionnaire.
    TLocalLumSurvey LocalQuestionnaire()
    {
        WriteFileBytes(dir.file("q.zqx"), "<zqsurvey/>");
        for (const char *name : kCompanions)
            WriteFileBytes(dir.file(name), "x");
        WriteFileBytes(dir.file("other.zqx"), "<zqsurvey/>");
        TLocalLumSurvey entry;
        entry.FileName = dir.file("q.zqx");
        return entry;
    }

    // Stores the document under ann's account on the double and returns the id the double assigns,
    // which tests put into SurveyId.
    int Publish(const std::string &xml)
    {
        ServiceDouble::Published p;
        p.OwnerEmail = "ann@example.com";
        p.Xml = xml;
        return service.AddPublished(p);
    }

    bool Exists(const char *name) const { return fs::exists(dir.file(name)); }

    ServiceDouble service;
    TavloSvcSettings settings;
    TempDir dir;
};

// SurveyId is never set here, so the entry is a draft; the empty request log shows that no service
// call was made.
TEST_F(LocalFilesTest, DeletingADraftRemovesItsFilesWithoutAskingTheService)
{
    TLocalLumSurvey entry = LocalQuestionnaire();
    DeleteTavlo(entry, settings);
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_FALSE(Exists("q.zqx"));
    for (const char *name : kCompanions)
        EXPECT_FALSE(Exists(name)) << name;
    EXPECT_TRUE(Exists("other.zqx"));
}

TEST_F(LocalFilesTest, DeletingAPublishedQuestionnaireDeletesOnTheServiceFirst)
{
    TLocalLumSurvey entry = LocalQuestionnaire();
    // Once published, the server copy must go along with the local files.
    entry.SurveyId = Publish("<zqsurvey/>");
    DeleteTavlo(entry, settings);
    EXPECT_FALSE(service.HasPublished(entry.SurveyId));
    EXPECT_FALSE(Exists("q.zqx"));

    TLocalLumSurvey serverOnly; // no local file: only the service copy goes
    serverOnly.SurveyId = Publish("<zqsurvey/>");
    DeleteTavlo(serverOnly, settings);
    EXPECT_FALSE(service.HasPublished(serverOnly.SurveyId));
    EXPECT_TRUE(Exists("other.zqx"));
}

TEST_F(LocalFilesTest, AFailedServerDeleteKeepsEveryLocalFile)
{
    TLocalLumSurvey entry = LocalQuestionnaire();
    entry.SurveyId = 4242; // unknown to the service: it answers with a fault
    try {
        DeleteTavlo(entry, settings);
        FAIL();
    } catch (const ETavloServerException &e) {
        EXPECT_EQ(e.Message(), "Server delete of form failed:\r\n\r\nQ&A 4242 was not found.");
    }
    // With the double stopped the request cannot connect; rfind at position 0 checks only that the
    // message begins with the network text, because the rest of the message is not fixed.
    service.Stop();
    try {
        DeleteTavlo(entry, settings);
        FAIL();
    } catch (const ETavloServerException &e) {
        EXPECT_EQ(e.Message().rfind(
                      "A network connection is required to delete a tavlo Q & A.\r\n\r\n", 0),
                  0u);
    }
    // Neither failure may touch a local file.
    EXPECT_TRUE(Exists("q.zqx"));
    for (const char *name : kCompanions)
        EXPECT_TRUE(Exists(name)) << name;
}

// The XML of a published questionnaire as the service keeps it.
std::string PublishedDocument(int id, TDateTime published, const std::string &title)
{
    // Builds the document the double returns on download; the URL embeds the id, so each
    // document's SurveyUrl is distinct.
    std::unique_ptr<TZqSurvey4> doc = TZqSurvey4::CreateNew();
    doc->SetID(id);
    doc->SetDateTime(spPublishedDate, published);
    doc->SetLanguageString(spTitle, title);
    doc->SetString(spSurveyUrl, "http://127.0.0.1/zqb.dll/SA1/q" + std::to_string(id) + ".htm");
    return EncodeUTF8(doc->GetXML());
}

// Loads a saved file to show which questionnaire it holds, whatever the file is called.
int IdInFile(const std::string &fileName)
{
    std::unique_ptr<TZqSurvey4> doc = TZqSurvey4::CreateNew();
    doc->LoadFromFile(fileName);
    return doc->GetID();
}

TEST_F(LocalFilesTest, DownloadSavesTheDocumentAndFillsTheEntry)
{
    // The saved file is named after the published time as year, month, day, hour, minute, second
    // and milliseconds, so these fields give 20240304050607000.
    const TDateTime published = EncodeDateTime({2024, 3, 4, 5, 6, 7, 0});
    ServiceDouble::Published p;
    p.OwnerEmail = "ann@example.com";
    p.Id = 31;
    // The title mixes a non-ASCII letter with XML special characters, so it must survive encoding
    // and decoding unchanged.
    p.Xml = PublishedDocument(31, published, "Kundenumfrage \u00e4 & <mehr>");
    service.AddPublished(p);

    TLocalLumSurvey entry;
    entry.SurveyId = 31;
    // Replies is not part of the document; the check below shows that download keeps the value
    // already in the entry.
    entry.Replies = 4;
    DownloadTavlo(entry, dir.path().string(), settings);
    EXPECT_EQ(entry.FileName, dir.file("20240304050607000.zqx"));
    EXPECT_EQ(entry.Title, "Kundenumfrage \u00e4 & <mehr>");
    EXPECT_EQ(entry.SurveyUrl, "http://127.0.0.1/zqb.dll/SA1/q31.htm");
    // DateSent and DateSaved both take the published time; they are compared with a small
    // tolerance because the times are floating-point values.
    EXPECT_NEAR(entry.DateSent, published, 1e-9);
    EXPECT_NEAR(entry.DateSaved, published, 1e-9);
    EXPECT_EQ(entry.SurveyId, 31);
    EXPECT_EQ(entry.Replies, 4);
    EXPECT_EQ(IdInFile(entry.FileName), 31);

    // Downloading the same questionnaire again replaces its own file.
    DownloadTavlo(entry, dir.path().string(), settings);
    EXPECT_EQ(entry.FileName, dir.file("20240304050607000.zqx"));
}

TEST_F(LocalFilesTest, DownloadNeverOverwritesAnotherQuestionnaireWithTheSameStamp)
{
    // Two questionnaires without a publishing date share the stamp name.
    for (int id : {41, 42}) {
        ServiceDouble::Published p;
        p.OwnerEmail = "ann@example.com";
        p.Id = id;
        // A zero published date gives both documents the same stamp name, so the second download
        // has to choose another file name.
        p.Xml = PublishedDocument(id, 0, "");
        service.AddPublished(p);
    }
    TLocalLumSurvey first, second;
    first.SurveyId = 41;
    second.SurveyId = 42;
    DownloadTavlo(first, dir.path().string(), settings);
    DownloadTavlo(second, dir.path().string(), settings);
    EXPECT_NE(first.FileName, second.FileName);
    EXPECT_EQ(IdInFile(first.FileName), 41);
    EXPECT_EQ(IdInFile(second.FileName), 42);
    // An empty title is stored in the entry as (Untitled).
    EXPECT_EQ(first.Title, "(Untitled)");
}

TEST_F(LocalFilesTest, FailedDownloadLeavesTheEntryAlone)
{
    TLocalLumSurvey entry;
    entry.SurveyId = 999;
    try {
        DownloadTavlo(entry, dir.path().string(), settings);
        FAIL();
    } catch (const ETavloServerException &e) {
        // The message is the fixed prefix followed by the fault text from the double.
        EXPECT_EQ(e.Message(), "Error downloading tavlo Q&A: Q&A 999 was not found.");
    }
    EXPECT_EQ(entry.FileName, "");
    // No file is left in the target folder either.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Questions with style qsHtmlHeader are not counted, while page breaks are: two headers count 0,
// then a page break, a text and a matrix question count 3.
TEST(CountQuestions, SkipsOnlyHtmlHeaders)
{
    std::unique_ptr<TZqSurvey4> doc = TZqSurvey4::CreateNew();
    EXPECT_EQ(CountQuestions(*doc), 0);
    for (TZqQStyle style : {qsHtmlHeader, qsHtmlHeader}) {
        std::unique_ptr<TZqQuestion4> q = TZqQuestion4::CreateNew();
        q->SetStyle(style);
        doc->GetQuestions()->Add(*q);
    }
    EXPECT_EQ(CountQuestions(*doc), 0);
    for (TZqQStyle style : {qsPageBreak, qsText, qsMatrix}) {
        std::unique_ptr<TZqQuestion4> q = TZqQuestion4::CreateNew();
        q->SetStyle(style);
        doc->GetQuestions()->Add(*q);
    }
    EXPECT_EQ(CountQuestions(*doc), 3);
}

TEST(CompanionNames, FollowTheDocumentsPath)
{
    // Only the extension after the last dot of the file name is replaced, so the dot in the folder
    // b.c stays; a name without an extension gains one.
    EXPECT_EQ(ChangeFileExt("/a/b.c/q.zqx", ".htm"), "/a/b.c/q.htm");
    EXPECT_EQ(ChangeFileExt("/a/b.c/q", ".htm"), "/a/b.c/q.htm");
    // The suffix is appended to the base name without a separator, so My Q.zqx with erpt.adr gives
    // My Qerpt.adr.
    EXPECT_EQ(CompanionFileName("/a/b/My Q.zqx", "erpt.adr"), "/a/b/My Qerpt.adr");
}

// ---- the add-in registration ------------------------------------------------------------------

TEST(RegisterOutlookAddIn, CallsTheEntryPointThatMatchesTheRequest)
{
    TempDir dir;
    const std::string log = dir.file("calls.txt");
    setenv("TAVLO_TEST_ADDIN_LOG", log.c_str(), 1);
    RegisterOutlookAddInLibrary(TEST_ADDIN_OK, true);
    RegisterOutlookAddInLibrary(TEST_ADDIN_OK, false);
    unsetenv("TAVLO_TEST_ADDIN_LOG");
    EXPECT_EQ(ReadFileBytes(log), "register\nunregister\n");
}

TEST(RegisterOutlookAddIn, EachFailureHasItsText)
{
    TempDir dir;
    const std::string missing = dir.file("libtavloOutlookAddIn.so");
    struct Case {
        std::string path;
        bool doRegister;
        std::string expected;
    };
    const Case cases[] = {
        {missing, true, "Could not load " + missing},
        {TEST_ADDIN_NO_ENTRY, true,
         std::string("Could not find the registration procedure in ") + TEST_ADDIN_NO_ENTRY},
        {TEST_ADDIN_NO_ENTRY, false,
         std::string("Could not find the registration procedure in ") + TEST_ADDIN_NO_ENTRY},
        {TEST_ADDIN_FAILING, true,
         std::string("Could not successfully register ") + TEST_ADDIN_FAILING},
        {TEST_ADDIN_FAILING, false,
         std::string("Could not successfully register ") + TEST_ADDIN_FAILING},
    };
    for (const Case &c : cases) {
        try {
            RegisterOutlookAddInLibrary(c.path, c.doRegister);
            ADD_FAILURE() << c.expected;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), c.expected);
        }
    }
}

TEST(MailClientDetection, ReadsTheMachineSettings)
{
    MemorySettingsStore machine;
    EXPECT_FALSE(IsOutlookInstalled(machine));
    EXPECT_FALSE(IsOutlookAddInRegistered(machine));
    EXPECT_EQ(GetDefaultMailClient(machine), "");
    EXPECT_FALSE(IsOutlookDefaultMailClient(machine));

    machine.WriteString("\\Software\\Classes\\Outlook.Application\\CLSID", "",
                        "{0006F03A-0000-0000-C000-000000000046}");
    // The add-in counts as registered once a default value exists under kOutlookAddInClassKey plus
    // InprocServer32.
    machine.WriteString(std::string(kOutlookAddInClassKey) + "\\InprocServer32", "", "x.so");
    machine.WriteString("\\Software\\Clients\\Mail", "", "microsoft outlook");
    EXPECT_TRUE(IsOutlookInstalled(machine));
    EXPECT_TRUE(IsOutlookAddInRegistered(machine));
    EXPECT_FALSE(IsOutlookDefaultMailClient(machine)); // the name must match exactly
    machine.WriteString("\\Software\\Clients\\Mail", "", "Microsoft Outlook");
    EXPECT_TRUE(IsOutlookDefaultMailClient(machine));
}

// ---- sorting ----------------------------------------------------------------------------------

TLocalLumSurvey Entry(const char *title, double saved, double sent, int replies)
{
    TLocalLumSurvey e;
    e.Title = title;
    e.DateSaved = saved;
    e.DateSent = sent;
    e.Replies = replies;
    return e;
}

// Reduces a comparison result to -1, 0 or 1, so the table does not depend on the magnitude the
// comparers return.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(ListSorting, OrdersByTheChosenKeyNewestFirstByDefault)
{
    // Dates are day counts, so this is one millisecond as a fraction of a day.
    const double ms = 1.0 / 86400000.0;
    const TLocalLumSurvey older = Entry("alpha", 100.0, 100.0, 9);
    const TLocalLumSurvey newer = Entry("Beta", 101.0, 101.0, 2);
    // Same title apart from case and 0.4 ms later than older, so it ties with older on both title
    // and date.
    const TLocalLumSurvey almost = Entry("ALPHA", 100.0 + 0.4 * ms, 100.0 + 0.4 * ms, 9);
    struct Case {
        const char *name;
        bool drafts;
        int order;
        bool ascending;
        const TLocalLumSurvey &a;
        const TLocalLumSurvey &b;
        int expected;
    };
    // For drafts, order 0 compares titles and any other value compares dates; for sent entries, 0
    // is title, 1 is date and any other value is replies. A false ascending reverses the sign:
    // replies ascending gives older (9) against newer (2) as 1, and descending gives -1.
    const Case cases[] = {
        {"drafts by title ascending", true, 0, true, older, newer, -1},
        {"drafts by title descending", true, 0, false, older, newer, 1},
        {"titles ignore case", true, 0, true, older, almost, 0},
        {"drafts by date, newest first", true, 1, false, older, newer, 1},
        {"any other draft order is the date", true, 7, true, older, newer, -1},
        {"under a millisecond is equal", true, 1, true, older, almost, 0},
        {"sent by title", false, 0, true, newer, older, 1},
        {"sent by date", false, 1, false, newer, older, -1},
        {"sent by replies, most first", false, 2, false, older, newer, -1},
        {"any other sent order is replies", false, 5, true, older, newer, 1},
    };
    for (const Case &c : cases) {
        const int r = c.drafts ? CompareDrafts(c.a, c.b, c.order, c.ascending)
                               : CompareSent(c.a, c.b, c.order, c.ascending);
        EXPECT_EQ(Sign(r), c.expected) << c.name;
    }
}

// ---- HTML editor files ------------------------------------------------------------------------

TEST(EditorHtmlFiles, SaveWritesUtf16LittleEndianWithMarkAndCrLfLines)
{
    TempDir dir;
    FakeHtmlDocument editor;
    // Holds a character outside the basic plane, so the file must contain a surrogate pair, and a
    // single newline that must be written as CR LF.
    editor.html = u"<p>\u00e9\U0001F600</p>\n<b>x</b>";
    SaveEditorHtml(editor, dir.file("a.htm"));
    // A successful save clears the editor's modified flag.
    EXPECT_FALSE(editor.modified);
    // The FF FE mark is followed by 22 code units of 2 bytes each: the emoji takes two units, and
    // each line ends in CR LF, including one added after the last line.
    const std::string expected = std::string("\xFF\xFE<\0p\0>\0\xE9\0\x3D\xD8\x00\xDE<\0/\0p\0>\0\r\0\n\0"
                                             "<\0b\0>\0x\0<\0/\0b\0>\0\r\0\n\0",
                                             2 + 2 * 22);
    EXPECT_EQ(ReadFileBytes(dir.file("a.htm")), expected);

    FakeHtmlDocument loaded;
    LoadEditorHtml(loaded, dir.file("a.htm"));
    // Loading gives back the saved text with CR LF endings, including the trailing one added by
    // the save.
    EXPECT_EQ(loaded.html, u"<p>\u00e9\U0001F600</p>\r\n<b>x</b>\r\n");
}

TEST(EditorHtmlFiles, LoadDetectsTheByteOrder)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::u16string expected;
    };
    // A byte-order mark chooses the decoding. Without one, valid UTF-8 is read as UTF-8 and
    // anything else as single-byte text, where E9 gives é. Each non-empty result ends with CR LF,
    // and empty input stays empty.
    const Case cases[] = {
        {"UTF-16LE", std::string("\xFF\xFE\xE9\0a\0", 6), u"\u00e9a\r\n"},
        {"UTF-16BE", std::string("\xFE\xFF\0\xE9\0a", 6), u"\u00e9a\r\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBF\xC3\xA9" "a\r\nb", u"\u00e9a\r\nb\r\n"},
        {"unmarked UTF-8", "\xC3\xA9" "a", u"\u00e9a\r\n"},
        {"unmarked single-byte text", "\xE9" "a", u"\u00e9a\r\n"},
        {"empty", "", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeEditorHtmlFile(c.bytes), c.expected) << c.name;
}

TEST(EditorHtmlFiles, MissingFileRaisesAndAFailedSaveLeavesTheEditorChanged)
{
    TempDir dir;
    FakeHtmlDocument editor;
    // Loading a file that does not exist raises EFileError.
    EXPECT_THROW(LoadEditorHtml(editor, dir.file("missing.htm")), EFileError);

    editor.html = u"new";
    const std::string blocked = dir.file("sub/none.htm"); // folder does not exist
    EXPECT_THROW(SaveEditorHtml(editor, blocked), EFileError);
    EXPECT_TRUE(editor.modified); // not saved, so still changed
}

// ---- small text routines ----------------------------------------------------------------------

TEST(EscapeExportText, EscapesLineBreaksCommasAndTheDelimiter)
{
    struct Case {
        const char *text, *delimiter, *commaReplacement, *expected;
    };
    // With a comma delimiter and no replacement, text containing a comma is quoted and inner
    // quotes are doubled. Line breaks become &CR; and &LF; in every case. Any other delimiter is
    // replaced by [Deliminator], matched without regard to case, as xXy shows. A non-empty
    // replacement substitutes each comma instead of quoting.
    const Case cases[] = {
        {"a, b", ",", "", "\"a, b\""},
        {"plain", ",", "", "plain"},
        {"say \"hi\"", ",", "", "\"say \"\"hi\"\"\""},
        {"a\r\nb\rc\nd", ",", "", "a&CR;&LF;b&CR;c&LF;d"},
        {"a\tb,c", "\t", "", "a[Deliminator]b,c"},
        {"a,b", "\t", ";", "a;b"},
        {"a,b", ",", ";", "a;b"},
        {"xXy", "x", "", "[Deliminator][Deliminator]y"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EscapeExportText(c.text, c.delimiter, c.commaReplacement), c.expected)
            << c.text;
}

TEST(ParseEditorCommand, ReadsTheNumberAfterTheCommandKey)
{
    struct Case {
        const char *command, *url;
        bool ok;
        int number;
    };
    // The command is matched without regard to case, and the text after it and its backslash must
    // be digits only. A failed match sets number to -1 unless the command is absent from the URL,
    // in which case number keeps its old value.
    const Case cases[] = {
        {"edit", "about:blank\\EDIT\\12", true, 12},
        {"Edit", "x:\\preview\\edit\\7", true, 7},
        {"edit", "about:blank\\EDIT\\12/", false, -1},
        {"edit", "about:blank\\EDIT\\", false, -1},
        {"edit", "about:blank\\EDIT\\-1", false, -1},
        {"delete", "about:blank\\EDIT\\12", false, 99},
    };
    for (const Case &c : cases) {
        // Starts at 99 so each case shows whether the parse wrote the output.
        int number = 99;
        EXPECT_EQ(ParseEditorCommand(c.command, c.url, number), c.ok) << c.url;
        EXPECT_EQ(number, c.number) << c.url;
    }
}

TEST(NormalizeRecipientDisplay, KeepsOnlyValidParenthesisedAddresses)
{
    struct Case {
        std::u16string text, expected;
    };
    // Runs of spaces before a parenthesised address shrink to one, and leading spaces are trimmed.
    // A bracketed part that is not an address, or that has no closing bracket, is dropped with the
    // space before it. A text that is only an address gains a leading space.
    const Case cases[] = {
        {u"Jane Doe", u"Jane Doe"},
        {u"Jane Doe    (jane@example.com)", u"Jane Doe (jane@example.com)"},
        {u"Jane Doe (not an address)", u"Jane Doe"},
        {u"  J\u00fcrgen (j@example.com", u"J\u00fcrgen"},
        {u"(jane@example.com)", u" (jane@example.com)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NormalizeRecipientDisplay(c.text), c.expected);
}

} // namespace
