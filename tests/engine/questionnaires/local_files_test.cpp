// Deleting and downloading a questionnaire's local files against the loopback service double,
// and the names of its companion files.

#include "engine/questionnaires/local_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/service/tavlo_service.h"
#include "foundation/date_stamps.h"
#include "foundation/utf8.h"
#include "questionnaire/survey.h"
#include "tests/support/service_client.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The first three names swap q.zqx's extension; the last three append a suffix to the stem "q"
// with no dot, as CompanionFileName does.
const char *const kCompanions[] = {"q.htm", "q.adr", "q.cds", "qrpt.htm", "qerpt.htm", "qerpt.adr"};

// A double with one account, a temporary surveys folder, and a questionnaire "q.zqx" in it
// with every companion file.
class LocalFilesTest : public ::testing::Test {
protected:
    // A fresh double and account for every test, with settings built from the double and the id of
    // the new account.
    void SetUp() override { settings = ClientSettings(service, service.AddAccount("ann@example.com", "pw")); }

    TLocalLumSurvey LocalQuestionnaire()
    {
        WriteFileBytes(dir.file("q.zqx"), "<zqsurvey/>");
        for (const char *name : kCompanions)
            WriteFileBytes(dir.file(name), "x");
        // A neighbour questionnaire in the same folder that no delete may touch.
        WriteFileBytes(dir.file("other.zqx"), "<zqsurvey/>");
        TLocalLumSurvey entry;
        // Only FileName is set and SurveyId keeps its default, so the first test treats this entry
        // as a draft.
        entry.FileName = dir.file("q.zqx");
        return entry;
    }

    // Stores the XML under the fixture's account and returns the id the double gives it.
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

TEST_F(LocalFilesTest, DeletingADraftRemovesItsFilesWithoutAskingTheService)
{
    TLocalLumSurvey entry = LocalQuestionnaire();
    DeleteTavlo(entry, settings);
    // For a draft, the service receives no request at all.
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_FALSE(Exists("q.zqx"));
    for (const char *name : kCompanions)
        EXPECT_FALSE(Exists(name)) << name;
    EXPECT_TRUE(Exists("other.zqx"));
}

TEST_F(LocalFilesTest, DeletingAPublishedQuestionnaireDeletesOnTheServiceFirst)
{
    TLocalLumSurvey entry = LocalQuestionnaire();
    // An id the double knows makes this a published questionnaire.
    entry.SurveyId = Publish("<zqsurvey/>");
    DeleteTavlo(entry, settings);
    // The service copy is gone as well as the local one.
    EXPECT_FALSE(service.HasPublished(entry.SurveyId));
    EXPECT_FALSE(Exists("q.zqx"));

    TLocalLumSurvey serverOnly; // no local file: only the service copy goes
    serverOnly.SurveyId = Publish("<zqsurvey/>");
    DeleteTavlo(serverOnly, settings);
    EXPECT_FALSE(service.HasPublished(serverOnly.SurveyId));
    // An entry without FileName removes no local file, and the neighbour stays.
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
        // The fault text from the service follows a fixed heading and a blank line.
        EXPECT_EQ(e.Message(), "Server delete of form failed:\r\n\r\nQ&A 4242 was not found.");
    }
    // With the double stopped, the same delete fails as a missing connection instead of a fault.
    service.Stop();
    try {
        DeleteTavlo(entry, settings);
        FAIL();
    } catch (const ETavloServerException &e) {
        // rfind with position 0 returns 0 only when the message starts with this heading, so any
        // detail after it is allowed.
        EXPECT_EQ(e.Message().rfind(
                      "A network connection is required to delete a tavlo Q & A.\r\n\r\n", 0),
                  0u);
    }
    // Neither failure removed a local file, because the server delete comes first.
    EXPECT_TRUE(Exists("q.zqx"));
    for (const char *name : kCompanions)
        EXPECT_TRUE(Exists(name)) << name;
}

// The XML of a published questionnaire as the service keeps it.
std::string PublishedDocument(int id, TDateTime published, const std::string &title)
{
    // Builds a document the way the service stores it, with an id, a publishing date, a title and
    // a survey URL made from the id.
    std::unique_ptr<TZqSurvey4> doc = TZqSurvey4::CreateNew();
    doc->SetID(id);
    doc->SetDateTime(spPublishedDate, published);
    doc->SetLanguageString(spTitle, title);
    doc->SetString(spSurveyUrl, "http://127.0.0.1/zqb.dll/SA1/q" + std::to_string(id) + ".htm");
    // The XML is stored as UTF-8 bytes in the double.
    return EncodeUTF8(doc->GetXML());
}

// Loads a saved file and returns its id, to tell which document landed in which file.
int IdInFile(const std::string &fileName)
{
    std::unique_ptr<TZqSurvey4> doc = TZqSurvey4::CreateNew();
    doc->LoadFromFile(fileName);
    return doc->GetID();
}

TEST_F(LocalFilesTest, DownloadSavesTheDocumentAndFillsTheEntry)
{
    // 2024-03-04 05:06:07.000 gives the file name stamp 20240304050607000, checked below.
    const TDateTime published = EncodeDateTime({2024, 3, 4, 5, 6, 7, 0});
    ServiceDouble::Published p;
    p.OwnerEmail = "ann@example.com";
    p.Id = 31;
    // The umlaut and the XML specials must come back in the entry unescaped.
    p.Xml = PublishedDocument(31, published, "Kundenumfrage \u00e4 & <mehr>");
    service.AddPublished(p);

    TLocalLumSurvey entry;
    entry.SurveyId = 31;
    // Set beforehand to show that a download keeps it (checked below).
    entry.Replies = 4;
    DownloadTavlo(entry, dir.path().string(), settings);
    EXPECT_EQ(entry.FileName, dir.file("20240304050607000.zqx"));
    EXPECT_EQ(entry.Title, "Kundenumfrage \u00e4 & <mehr>");
    EXPECT_EQ(entry.SurveyUrl, "http://127.0.0.1/zqb.dll/SA1/q31.htm");
    // Both dates come from the publishing date.
    EXPECT_NEAR(entry.DateSent, published, 1e-9);
    EXPECT_NEAR(entry.DateSaved, published, 1e-9);
    EXPECT_EQ(entry.SurveyId, 31);
    EXPECT_EQ(entry.Replies, 4);
    EXPECT_EQ(IdInFile(entry.FileName), 31);

    // Downloading the same questionnaire again replaces its own file.
    DownloadTavlo(entry, dir.path().string(), settings);
    // A second download of the same id reuses its own name instead of picking a new one.
    EXPECT_EQ(entry.FileName, dir.file("20240304050607000.zqx"));
}

TEST_F(LocalFilesTest, DownloadNeverOverwritesAnotherQuestionnaireWithTheSameStamp)
{
    // Two questionnaires without a publishing date share the stamp name.
    for (int id : {41, 42}) {
        ServiceDouble::Published p;
        p.OwnerEmail = "ann@example.com";
        p.Id = id;
        // Publishing date 0 gives both documents the same stamp name, so the second download must
        // choose another.
        p.Xml = PublishedDocument(id, 0, "");
        service.AddPublished(p);
    }
    TLocalLumSurvey first, second;
    first.SurveyId = 41;
    second.SurveyId = 42;
    DownloadTavlo(first, dir.path().string(), settings);
    DownloadTavlo(second, dir.path().string(), settings);
    EXPECT_NE(first.FileName, second.FileName);
    // Each file holds its own document, so the first was not overwritten.
    EXPECT_EQ(IdInFile(first.FileName), 41);
    EXPECT_EQ(IdInFile(second.FileName), 42);
    // An empty title is shown as "(Untitled)".
    EXPECT_EQ(first.Title, "(Untitled)");
}

TEST_F(LocalFilesTest, FailedDownloadLeavesTheEntryAlone)
{
    TLocalLumSurvey entry;
    // An id the double does not know.
    entry.SurveyId = 999;
    try {
        DownloadTavlo(entry, dir.path().string(), settings);
        FAIL();
    } catch (const ETavloServerException &e) {
        EXPECT_EQ(e.Message(), "Error downloading tavlo Q&A: Q&A 999 was not found.");
    }
    // On failure the entry keeps an empty FileName, and nothing is written to the folder.
    EXPECT_EQ(entry.FileName, "");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CompanionNames, FollowTheDocumentsPath)
{
    // Only the file name's extension is replaced; the dot in the folder "b.c" is not taken for
    // one.
    EXPECT_EQ(ChangeFileExt("/a/b.c/q.zqx", ".htm"), "/a/b.c/q.htm");
    // A name without an extension gets one appended.
    EXPECT_EQ(ChangeFileExt("/a/b.c/q", ".htm"), "/a/b.c/q.htm");
    // The extension is dropped and the suffix is joined with no dot: "My Q" plus "erpt.adr".
    EXPECT_EQ(CompanionFileName("/a/b/My Q.zqx", "erpt.adr"), "/a/b/My Qerpt.adr");
}

} // namespace
