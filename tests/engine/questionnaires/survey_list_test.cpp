#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/settings/main_settings.h"
#include "engine/questionnaires/list_order.h"
#include "engine/questionnaires/survey_list.h"
#include "engine/service/tavlo_service.h"
#include "foundation/date_stamps.h"
#include "foundation/xml_object.h"
#include "questionnaire/survey.h"
#include "tests/support/deflated.h"
#include "tests/support/scoped_env.h"
#include "tests/support/survey_files.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Titles(const TSurveyList::Entries &entries)
{
    std::vector<std::string> titles;
    for (const auto &e : entries)
        titles.push_back(e->Title);
    return titles;
}

TEST(SurveyList, SameIdMergesDraftsStaySeparate)
{
    TempDir tmp;
    WriteSurvey(tmp.file("a.zqx"), 7, "Sent", 3, "http://x/a.htm");
    WriteSurvey(tmp.file("b.zqx"), 7, "Sent copy", 9, "http://x/b.htm");
    WriteSurvey(tmp.file("c.zqx"), -1, "");
    WriteSurvey(tmp.file("d.zqx"), -1, "Draft");
    WriteFileBytes(tmp.file("notes.txt"), "not a questionnaire");

    TSurveyList list;
    std::vector<std::string> errors;
    list.ScanLocalSurveys(tmp.path().string(), true, errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(list.Count(), 3);
    const TLocalLumSurvey &sent = list[list.IndexOfSurveyId(7)];
    EXPECT_EQ(sent.Replies, 9);
    EXPECT_NE(sent.DateSent, 0);
    EXPECT_NE(sent.DateSaved, 0);
    EXPECT_EQ(Titles(list.SortedDrafts(0, true)), (std::vector<std::string>{"(Untitled)", "Draft"}));
}

// How often Needle occurs in Text.
size_t Occurrences(const std::string &text, const std::string &needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST(SurveyList, DamagedFilesAreSkippedAndEachNamedOnce)
{
    TempDir tmp;
    WriteSurvey(tmp.file("good.zqx"), -1, "Good");
    WriteFileBytes(tmp.file("bad.zqx"), "<zqsurvey><unclosed>");
    // Expands far past what any questionnaire holds; read whole, it would fill the memory.
    WriteFileBytes(tmp.file("bomb.zqx"),
                   DeflatedRun("<zqsurvey><title>", 2 * kMaxDocumentFileBytes, ' ', "</title></zqsurvey>"));
    WriteFileBytes(tmp.file("page.zqx"), "<html><body>not a questionnaire</body></html>");
    // A link to a questionnaire that was removed since.
    std::filesystem::create_symlink(tmp.file("removed.xml"), tmp.file("gone.zqx"));
    // Opening a pipe for reading waits for a writer: it must not hold up the scan.
    ASSERT_EQ(::mkfifo(tmp.file("pipe.zqx").c_str(), 0600), 0);
    TSurveyList list;
    std::vector<std::string> errors;
    std::future<void> scan = std::async(std::launch::async, [&] { list.ScanLocalSurveys(tmp.path().string(), true, errors); });
    if (scan.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the scan waits on the pipe";
        while (scan.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            ::close(::open(tmp.file("pipe.zqx").c_str(), O_WRONLY | O_NONBLOCK));
    }
    scan.get();

    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].Title, "Good");
    const std::map<std::string, std::string> reasons = {
        {"bad.zqx", "Error reading XML file"},
        {"bomb.zqx", "expands to more than 64 MB"},
        {"gone.zqx", "No such file or directory"},
        {"page.zqx", "root element is <html>"},
        {"pipe.zqx", "not a regular file"},
    };
    ASSERT_EQ(errors.size(), reasons.size());
    for (const auto &[name, reason] : reasons) {
        int reported = 0;
        for (const std::string &e : errors) {
            if (e.find(name) == std::string::npos)
                continue;
            ++reported;
            EXPECT_EQ(Occurrences(e, name), 1u) << e;
            EXPECT_NE(e.find(reason), std::string::npos) << e;
        }
        EXPECT_EQ(reported, 1) << name;
    }
}

// The folder mask "*.zqx" matches the extension in any letter case; a name that is only the
// extension, another extension, and folders (named so, or reached by a link) are passed over.
TEST(SurveyList, ScanTakesQuestionnaireNamesOnly)
{
    TempDir tmp;
    for (const char *name : {"lower.zqx", "UPPER.ZQX", "Mixed.zQx", "two.dots.zqx", ".zqx", "saved.zqx.bak",
                             "plain.zq", "noext"})
        WriteSurvey(tmp.file(name), -1, name);
    std::filesystem::create_directory(tmp.file("folder.zqx"));
    WriteSurvey(tmp.file("folder.zqx") + "/inside.zqx", -1, "inside.zqx");
    std::filesystem::create_directory_symlink(tmp.file("folder.zqx"), tmp.file("link.zqx"));
    TSurveyList list;
    std::vector<std::string> errors;
    list.ScanLocalSurveys(tmp.path().string(), true, errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    std::vector<std::string> titles = Titles(list.Items());
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Mixed.zQx", "UPPER.ZQX", "lower.zqx", "two.dots.zqx"}));
    for (const auto &entry : list.Items())
        EXPECT_EQ(entry->FileName, tmp.path().string() + "/" + entry->Title);
}

TEST(SurveyList, LocalRescanKeepsServerEntries)
{
    TempDir tmp;
    WriteSurvey(tmp.file("d.zqx"), -1, "Draft");
    TSurveyList list;
    std::vector<std::string> errors;
    list.ScanLocalSurveys(tmp.path().string(), true, errors);

    ZqPerson person;
    person.TavloQuestionLimit = 25;
    ZqSubAccount sub;
    sub.SubAccountId = "main";
    sub.SAIdent = 11;
    ZqSurveyInfo info;
    info.SurveyId = 40;
    info.Title = "Remote";
    info.DateCreated = "2024-05-06T07:08:09";
    info.ResponseCount = 4;
    info.SurveyUrl = "http://x/r.htm";
    sub.SurveyInfoList.push_back(info);
    person.SubAccountList.push_back(sub);
    TMainSettings settings;
    list.MergeServerList(person, settings);
    EXPECT_EQ(settings.Account.SubAccount, "main");
    EXPECT_EQ(settings.Account.SubAccountIdent, 11);
    EXPECT_EQ(settings.QuestionLimit, 25);
    ASSERT_EQ(list.Count(), 2);
    const TLocalLumSurvey &remote = list[list.IndexOfSurveyId(40)];
    EXPECT_TRUE(remote.FileName.empty());
    EXPECT_EQ(remote.Replies, 4);
    EXPECT_NE(remote.DateSent, 0);

    list.ScanLocalSurveys(tmp.path().string(), false, errors);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.SortedSent(1, false).size(), 1u);
}

TEST(SurveyList, ServerDataUpdatesALocalFileButKeepsItsPath)
{
    TempDir tmp;
    WriteSurvey(tmp.file("s.zqx"), 5, "Old title", 1);
    TSurveyList list;
    std::vector<std::string> errors;
    list.ScanLocalSurveys(tmp.path().string(), true, errors);
    ZqPerson person;
    ZqSubAccount sub;
    ZqSurveyInfo info;
    info.SurveyId = 5;
    info.Title = "New title";
    info.ResponseCount = 6;
    info.DateCreated = "2024-05-06T07:08:09";
    sub.SurveyInfoList.push_back(info);
    person.SubAccountList.push_back(sub);
    TMainSettings settings;
    list.MergeServerList(person, settings);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].FileName, tmp.file("s.zqx"));
    EXPECT_EQ(list[0].Title, "New title");
    EXPECT_EQ(list[0].Replies, 6);
}

// Puts Bytes into the file in place (the same inode) and gives it back its modification time:
// a change that neither its size nor its time shows.
void RewriteKeepingTime(const std::string &fileName, const std::string &bytes)
{
    struct stat st {};
    ASSERT_EQ(::stat(fileName.c_str(), &st), 0);
    {
        std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, fileName.c_str(), times, 0), 0);
}

// Moves a file's modification time a second on, as a later save would.
void Touch(const std::string &fileName)
{
    struct stat st {};
    ASSERT_EQ(::stat(fileName.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, fileName.c_str(), times, 0), 0);
}

// A clock standing `ahead` seconds after the system's: a scan then counts as taken long after
// the files' last change, so that only their times and watches decide whether one is read again.
TSurveyList::WallClock ClockAhead(time_t ahead)
{
    return [ahead] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        now.tv_sec += ahead;
        return now;
    };
}

// Rewrites a questionnaire in place with Title swapped for a text of the same length, and gives
// it back its modification time, as a program keeping a file's date (or touch -r) does.
void RetitleKeepingTime(const std::string &fileName, const std::string &title, const std::string &sameLength)
{
    ASSERT_EQ(title.size(), sameLength.size());
    std::string bytes = ReadFileBytes(fileName);
    const size_t at = bytes.find(title);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, title.size(), sameLength);
    RewriteKeepingTime(fileName, bytes);
}

TEST(SurveyList, RescanReadsOnlyFilesThatChanged)
{
    TempDir tmp;
    WriteSurvey(tmp.file("a.zqx"), -1, "Alpha");
    WriteSurvey(tmp.file("b.zqx"), -1, "Beta");
    WriteSurvey(tmp.file("c.zqx"), -1, "Gone soon");
    WriteSurvey(tmp.file("k.zqx"), -1, "Kept");
    TSurveyList list(ClockAhead(60));
    std::vector<std::string> errors;
    list.ScanLocalSurveys(tmp.path().string(), true, errors);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.FilesReadByLastScan(), 4);

    // Same size and time: the change time tells.
    RetitleKeepingTime(tmp.file("a.zqx"), "Alpha", "Omega");
    // A new time, the same size.
    RetitleKeepingTime(tmp.file("b.zqx"), "Beta", "Bet2");
    Touch(tmp.file("b.zqx"));
    std::filesystem::remove(tmp.file("c.zqx"));
    WriteSurvey(tmp.file("d.zqx"), -1, "Delta");

    for (bool all : {false, true}) {
        list.ScanLocalSurveys(tmp.path().string(), all, errors);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(Titles(list.SortedDrafts(0, true)), (std::vector<std::string>{"Bet2", "Delta", "Kept", "Omega"}))
            << all;
        EXPECT_EQ(list.FilesReadByLastScan(), all ? 0 : 3) << "only the changed and the new file are read";
    }

    // Once it shows a change, the file is read again; a file that went is forgotten.
    RetitleKeepingTime(tmp.file("a.zqx"), "Omega", "Alpha");
    Touch(tmp.file("a.zqx"));
    std::filesystem::remove(tmp.file("d.zqx"));
    list.ScanLocalSurveys(tmp.path().string(), false, errors);
    EXPECT_EQ(Titles(list.SortedDrafts(0, true)), (std::vector<std::string>{"Alpha", "Bet2", "Kept"}));
    // A file that could not be read is tried again at every scan, and read once it is whole.
    WriteFileBytes(tmp.file("e.zqx"), "<zqsurvey><unclosed>");
    list.ScanLocalSurveys(tmp.path().string(), false, errors);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(list.Count(), 3);
    list.ScanLocalSurveys(tmp.path().string(), false, errors);
    EXPECT_EQ(errors.size(), 2u);
    WriteSurvey(tmp.file("e.zqx"), -1, "Echo");
    errors.clear();
    list.ScanLocalSurveys(tmp.path().string(), false, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Titles(list.SortedDrafts(0, true)), (std::vector<std::string>{"Alpha", "Bet2", "Echo", "Kept"}));
}

// Another program rewrites a draft in place with the same size and puts its date back: the
// next Refresh shows what the file now says, whether the folder's watch is trusted (its own
// watch reported the change) or not (its change time moved), and however long after the file's
// last change the first reading was taken.
TEST(SurveyList, SameSizeRewriteWithItsTimePutBackShows)
{
    namespace fs = std::filesystem;
    for (bool watchTrusted : {true, false}) {
        for (time_t ahead : {0, 60}) {
            SCOPED_TRACE(std::string(watchTrusted ? "watch trusted" : "watch not trusted") + ", clock ahead " +
                         std::to_string(ahead));
            const FolderBeside place;
            const std::string folder = place.folder.string();
            WriteSurvey(folder + "/a.zqx", -1, "Alpha");
            if (!watchTrusted) {
                // A file with a second name elsewhere may change without a notice here.
                WriteSurvey(folder + "/z.zqx", -1, "Zeta");
                fs::create_hard_link(folder + "/z.zqx", place.beside / "z.zqx");
            }
            TSurveyList list(ClockAhead(ahead));
            std::vector<std::string> errors;
            const std::vector<std::string> others = watchTrusted ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{"Zeta"};
            auto shown = [&](const char *title) {
                std::vector<std::string> titles = others;
                titles.insert(titles.begin(), title);
                return titles;
            };
            for (int quiet = 0; quiet < 2; ++quiet)
                list.ScanLocalSurveys(folder, true, errors);
            ASSERT_EQ(Titles(list.SortedDrafts(0, true)), shown("Alpha"));

            RetitleKeepingTime(folder + "/a.zqx", "Alpha", "Omega");
            for (int refresh = 0; refresh < 2; ++refresh) {
                list.ScanLocalSurveys(folder, true, errors);
                EXPECT_EQ(Titles(list.SortedDrafts(0, true)), shown("Omega")) << "refresh " << refresh;
            }
            EXPECT_TRUE(errors.empty());
        }
    }
}

// Where no watch vouches for a file, a reading taken within a time step of the file's last change
// is not trusted: a second save within that step may leave every time as it was (whole-second
// file systems, a clock moving once a tick). A reading counts from when its scan began, however
// long the scan took to come to the file. Seen here through what the next scan reads.
TEST(SurveyList, ReadingCloseToTheLastChangeIsReadAgain)
{
    namespace fs = std::filesystem;
    struct Case {
        const char *name;
        time_t scanAfterChange; // seconds from the file's last change to the scan that reads it
        time_t modifiedAhead;   // its modification time set this far after its change time
        time_t scanTakes;       // the clock, read again once the first scan began, is this far on
        bool readAgain;
    };
    const Case cases[] = {
        {"same moment", 0, 0, 0, true},
        {"a second after", 1, 0, 0, true},
        {"before it, by a clock behind the file system's", -5, 0, 0, true},
        {"a whole step after", 2, 0, 0, false},
        {"long after", 3600, 0, 0, false},
        {"long after, modification time set ahead", 3600, 86400, 0, true},
        {"changed just after the scan began, which came to it an hour later", -1, 0, 3600, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FolderBeside place;
        const std::string folder = place.folder.string(), file = folder + "/a.zqx";
        WriteSurvey(file, -1, "Alpha");
        fs::create_hard_link(file, place.beside / "a.zqx"); // no watch vouches for it
        if (c.modifiedAhead) {
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + c.modifiedAhead, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        timespec scanAt = st.st_ctim;
        scanAt.tv_sec += c.scanAfterChange;

        bool began = false;
        TSurveyList list([&] {
            timespec now = scanAt;
            if (began)
                now.tv_sec += c.scanTakes;
            began = true;
            return now;
        });
        std::vector<std::string> errors;
        list.ScanLocalSurveys(folder, true, errors);
        ASSERT_EQ(list.FilesReadByLastScan(), 1);
        list.ScanLocalSurveys(folder, true, errors);
        EXPECT_EQ(list.FilesReadByLastScan(), c.readAgain ? 1 : 0);
        EXPECT_TRUE(errors.empty());
    }
}

// A file its own watch vouches for is taken from its reading when another file brings the scan
// back to the folder, however soon after the file's last change the reading was taken.
TEST(SurveyList, WatchedFileIsNotReadAgainWhenAnotherAppears)
{
    TempDir tmp;
    const std::string folder = tmp.path().string();
    struct statfs fileSystem {};
    ASSERT_EQ(::statfs(folder.c_str(), &fileSystem), 0);
    if (!WatchSeesEveryChange(static_cast<unsigned long>(fileSystem.f_type)))
        GTEST_SKIP() << "this file system is not watched; every file is read again";
    WriteSurvey(tmp.file("a.zqx"), -1, "Alpha");
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("a.zqx").c_str(), &st), 0);
    TSurveyList list([&st] { return st.st_ctim; }); // every scan at the moment of the change
    std::vector<std::string> errors;
    list.ScanLocalSurveys(folder, true, errors);
    ASSERT_EQ(list.FilesReadByLastScan(), 1);

    WriteSurvey(tmp.file("b.zqx"), -1, "Beta");
    list.ScanLocalSurveys(folder, true, errors);
    EXPECT_EQ(Titles(list.SortedDrafts(0, true)), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(list.FilesReadByLastScan(), 1) << "only the new file is read";
    EXPECT_TRUE(errors.empty());
}

// Whether a reading stands in for the file, from how the file looked to the scan that read it,
// how it looks now, what its watch says and when that scan began. The rows a test cannot bring
// about on a disk are here: a change that left every time as it was (two saves within one tick of
// the file system's clock), a scan that began exactly a time step after the change.
TEST(SurveyList, ReadingStandsWhileTheWatchOrItsTimesVouchForIt)
{
    using enum TFileWatchNews;
    const timespec change{1'700'000'000, 500'000'000}; // the file's last change, mid-second
    auto after = [&change](time_t seconds, long nanoseconds = 0) {
        return timespec{change.tv_sec + seconds, change.tv_nsec + nanoseconds};
    };
    const TFileLook read{1, 7, 100, change, change};
    auto with = [&read](auto edit) {
        TFileLook look = read;
        edit(look);
        return look;
    };
    const TFileLook dateAhead = with([](TFileLook &l) { l.Modified.tv_sec += 86400; });
    const TFileLook datePutBack = with([](TFileLook &l) { l.Modified.tv_sec -= 86400; });
    struct Row {
        const char *name;
        TFileLook then, now;
        timespec scanBegan;
        TFileWatchNews news;
        bool stands;
    };
    const Row rows[] = {
        {"watched, quiet, read at the change", read, read, change, Quiet, true},
        {"watched, a change reported though every time is equal", read, read, after(3600), Changed, false},
        {"watched, quiet, change time a nanosecond on", read, with([](TFileLook &l) { l.Changed.tv_nsec += 1; }),
         change, Quiet, false},
        {"watched, quiet, modification time a second on", read, with([](TFileLook &l) { l.Modified.tv_sec += 1; }),
         change, Quiet, false},
        {"watched, quiet, another size", read, with([](TFileLook &l) { l.Size = 101; }), change, Quiet, false},
        {"watched, quiet, another file", read, with([](TFileLook &l) { l.Inode = 8; }), change, Quiet, false},
        {"watched, quiet, another device", read, with([](TFileLook &l) { l.Device = 2; }), change, Quiet, false},
        {"unwatched, read at the change", read, read, change, Unwatched, false},
        {"unwatched, a nanosecond short of a step after", read, read, after(2, -1), Unwatched, false},
        {"unwatched, exactly a step after", read, read, after(2), Unwatched, true},
        {"unwatched, long after", read, read, after(3600), Unwatched, true},
        {"unwatched, by a clock behind the file system's", read, read, after(-1), Unwatched, false},
        {"unwatched, long after, change time a nanosecond on", read,
         with([](TFileLook &l) { l.Changed.tv_nsec += 1; }), after(3600), Unwatched, false},
        {"no watch could be set, a second after", read, read, after(1), Failed, false},
        {"no watch could be set, a step after", read, read, after(2), Failed, true},
        {"modification time set a day ahead, an hour after the change", dateAhead, dateAhead, after(3600), Unwatched,
         false},
        {"modification time set a day ahead, a step after it", dateAhead, dateAhead, after(86400 + 2), Unwatched, true},
        {"modification time put back a day, a second after the change", datePutBack, datePutBack, after(1), Unwatched,
         false},
        {"modification time put back a day, a step after the change", datePutBack, datePutBack, after(2), Unwatched,
         true},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ReadingStillStands(row.then, row.scanBegan, row.now, row.news), row.stands) << row.name;
}

// A scan of a folder where nothing changed looks at no file; a change the folder itself does not
// see must still show at the next scan: a file written through a second name (old or new) or
// through the file a link leads to, a file added beside a link that leads back to the folder, or
// another folder put in the folder's place.
TEST(SurveyList, ChangesMadeFromOutsideTheFolderShowAfterAQuietScan)
{
    namespace fs = std::filesystem;
    // Rewrites a file in place (the same inode) as a questionnaire with Title.
    auto rewriteInPlace = [](const fs::path &file, const std::string &title) {
        const std::string scratch = file.string() + ".scratch";
        WriteSurvey(scratch, -1, title);
        WriteFileBytes(file.string(), ReadFileBytes(scratch));
        fs::remove(scratch);
    };
    struct Case {
        const char *name;
        std::function<void(const fs::path &folder, const fs::path &beside)> arrange, change;
        std::vector<std::string> before, after;
    };
    const Case cases[] = {
        {"second name",
         [](const fs::path &f, const fs::path &b) {
             WriteSurvey((b / "x.zqx").string(), -1, "Before");
             fs::create_hard_link(b / "x.zqx", f / "x.zqx");
         },
         [&](const fs::path &, const fs::path &b) { rewriteInPlace(b / "x.zqx", "After, longer"); },
         {"Alpha", "Before"},
         {"After, longer", "Alpha"}},
        {"second name made after the scan", [](const fs::path &, const fs::path &) {},
         [&](const fs::path &f, const fs::path &b) {
             fs::create_hard_link(f / "a.zqx", b / "a.zqx");
             rewriteInPlace(b / "a.zqx", "Alpha, longer");
         },
         {"Alpha"},
         {"Alpha, longer"}},
        {"link",
         [](const fs::path &f, const fs::path &b) {
             WriteSurvey((b / "y.zqx").string(), -1, "Before");
             fs::create_symlink(b / "y.zqx", f / "y.zqx");
         },
         [&](const fs::path &, const fs::path &b) { rewriteInPlace(b / "y.zqx", "After, longer"); },
         {"Alpha", "Before"},
         {"After, longer", "Alpha"}},
        {"link to the folder itself",
         [](const fs::path &f, const fs::path &) { fs::create_directory_symlink(".", f / "self.zqx"); },
         [](const fs::path &f, const fs::path &b) {
             WriteSurvey((b / "n.zqx").string(), -1, "New");
             fs::rename(b / "n.zqx", f / "n.zqx");
         },
         {"Alpha"},
         {"Alpha", "New"}},
        {"folder replaced", [](const fs::path &, const fs::path &) {},
         [](const fs::path &f, const fs::path &b) {
             fs::rename(f, b / "old");
             fs::create_directory(f);
             WriteSurvey((f / "z.zqx").string(), -1, "Zeta");
         },
         {"Alpha"},
         {"Zeta"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FolderBeside place;
        const fs::path &folder = place.folder, &beside = place.beside;
        WriteSurvey((folder / "a.zqx").string(), -1, "Alpha");
        c.arrange(folder, beside);

        TSurveyList list;
        std::vector<std::string> errors;
        for (int quiet = 0; quiet < 2; ++quiet) {
            list.ScanLocalSurveys(folder.string(), true, errors);
            EXPECT_EQ(Titles(list.SortedDrafts(0, true)), c.before);
        }
        c.change(folder, beside);
        list.ScanLocalSurveys(folder.string(), true, errors);
        EXPECT_EQ(Titles(list.SortedDrafts(0, true)), c.after);
        EXPECT_TRUE(errors.empty());
    }
}

// The entry found for an id must stay right as entries come and go: drafts removed ahead of it,
// an id sent twice, a file and the service naming the same questionnaire, and an id given to an
// entry from outside the list.
TEST(SurveyList, EntriesAreFoundByIdAfterRemovalsAndRepeats)
{
    TempDir tmp;
    WriteSurvey(tmp.file("d1.zqx"), -1, "Draft one");
    WriteSurvey(tmp.file("s7.zqx"), 7, "Seven", 2);
    WriteSurvey(tmp.file("d2.zqx"), -1, "Draft two");
    WriteSurvey(tmp.file("s8.zqx"), 8, "Eight", 1);
    TSurveyList list;
    std::vector<std::string> errors;
    list.ScanLocalSurveys(tmp.path().string(), true, errors);
    ASSERT_EQ(list.Count(), 4);

    ZqPerson person;
    ZqSubAccount sub;
    for (auto [id, title, replies] : {std::tuple{8, "Eight online", 5}, std::tuple{9, "Nine", 3},
                                      std::tuple{9, "Nine again", 4}, std::tuple{7, "Seven online", 1}}) {
        ZqSurveyInfo info;
        info.SurveyId = id;
        info.Title = title;
        info.ResponseCount = replies;
        info.DateCreated = "2024-05-06T07:08:09";
        sub.SurveyInfoList.push_back(info);
    }
    person.SubAccountList.push_back(sub);
    TMainSettings settings;
    for (int round = 0; round < 2; ++round) {
        list.MergeServerList(person, settings);
        list.ScanLocalSurveys(tmp.path().string(), false, errors);
        ASSERT_EQ(list.Count(), 5) << round;
        const struct {
            int id;
            std::string title;
            int replies;
            bool local;
        } expected[] = {{7, "Seven", 2, true}, {8, "Eight", 5, true}, {9, "Nine again", 4, false}};
        for (const auto &e : expected) {
            const int index = list.IndexOfSurveyId(e.id);
            ASSERT_GE(index, 0) << e.id;
            EXPECT_EQ(list[index].Title, e.title) << e.id;
            EXPECT_EQ(list[index].Replies, e.replies) << e.id;
            EXPECT_EQ(list[index].FileName.empty(), !e.local) << e.id;
        }
    }
    EXPECT_EQ(list.SortedDrafts(0, true).size(), 2u);

    list.ClearSurveys(false);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[list.IndexOfSurveyId(8)].Title, "Eight");
    ASSERT_TRUE(list.Remove(&list[list.IndexOfSurveyId(7)]));
    EXPECT_EQ(list.IndexOfSurveyId(7), -1);
    EXPECT_EQ(list[list.IndexOfSurveyId(9)].Title, "Nine again");
    // A download gives an entry the id of the document it fetched.
    list[list.IndexOfSurveyId(9)].SurveyId = 12;
    EXPECT_EQ(list[list.IndexOfSurveyId(12)].Title, "Nine again");
    EXPECT_EQ(list.IndexOfSurveyId(9), -1);
}

// Titles are ordered from keys made once per sort; the order must be the one the comparison of
// two titles gives, in letter case, other scripts, full case folding and bytes that are not UTF-8.
TEST(SurveyList, TitleOrderIsTheComparisonsOrder)
{
    const std::vector<std::string> titles = {"beta", "Beta", "BETA", "alpha", "Straße", "STRASSE", "strasse",
                                             "Éclair", "éclair", "eclair", "", "(Untitled)", "\xff\xfe bad",
                                             "zeta", "\xc3 cut", "Ωmega", "ωmega", "10 items", "9 items"};
    for (bool sent : {false, true}) {
        for (bool ascending : {true, false}) {
            TSurveyList::Entries entries;
            for (size_t i = 0; i < titles.size(); ++i) {
                auto e = std::make_shared<TLocalLumSurvey>();
                e->Title = titles[i];
                e->Replies = static_cast<int>(i);
                entries.push_back(e);
            }
            TSurveyList::Entries expected = entries;
            std::stable_sort(expected.begin(), expected.end(), [&](const auto &a, const auto &b) {
                return (sent ? CompareSent(*a, *b, 0, ascending) : CompareDrafts(*a, *b, 0, ascending)) < 0;
            });
            SortEntries(entries, sent, 0, ascending);
            EXPECT_EQ(entries, expected) << sent << ascending;
        }
    }
}

TEST(SurveyList, SentDateIsTheSameFromServiceAndDocument)
{
    // One publication at 12:00 UTC, in summer and in winter, seen from two zones, one of them
    // with daylight saving.
    const struct {
        const char *zone;
        const char *utc;       // the service's DateCreated
        const char *localStamp; // what the program stamped into the document when it published
    } cases[] = {
        {"America/New_York", "2024-07-01T12:00:00", "20240701080000"},
        {"America/New_York", "2024-01-15T12:00:00", "20240115070000"},
        {"America/New_York", "2024-01-15T12:00:00Z", "20240115070000"},
        {"America/New_York", "2024-01-15T14:00:00+02:00", "20240115070000"},
        {"Asia/Tokyo", "2024-07-01T12:00:00", "20240701210000"},
        {"Asia/Tokyo", "2024-01-15T12:00:00", "20240115210000"},
    };
    for (const auto &c : cases) {
        ZoneScope zone(c.zone);
        TempDir tmp;
        const std::string file = tmp.file("s.zqx");
        WriteSurvey(file, 5, "Fair");
        {
            auto doc = TZqSurvey4::CreateNew();
            doc->LoadFromFile(file);
            doc->SetDateTime(spPublishedDate, StampToDateTime(c.localStamp));
            doc->SaveToFile(file);
        }
        ZqPerson person;
        ZqSubAccount sub;
        ZqSurveyInfo info;
        info.SurveyId = 5;
        info.Title = "Fair";
        info.DateCreated = c.utc;
        sub.SurveyInfoList.push_back(info);
        person.SubAccountList.push_back(sub);
        TMainSettings settings;

        // Before the document is here, once it is, and after the next full refresh.
        TSurveyList list;
        list.MergeServerList(person, settings);
        const TDateTime fromService = list[0].DateSent;
        std::vector<std::string> errors;
        list.ScanLocalSurveys(tmp.path().string(), false, errors);
        ASSERT_EQ(list.Count(), 1);
        const TDateTime fromDocument = list[0].DateSent;
        list.ScanLocalSurveys(tmp.path().string(), true, errors);
        list.MergeServerList(person, settings);
        const TDateTime refreshed = list[0].DateSent;

        EXPECT_EQ(DateTimeToStamp(fromService), c.localStamp) << c.zone << " " << c.utc;
        EXPECT_EQ(DateTimeToStamp(fromDocument), c.localStamp) << c.zone << " " << c.utc;
        EXPECT_EQ(DateTimeToStamp(refreshed), c.localStamp) << c.zone << " " << c.utc;
    }
}

TEST(SurveyList, AccountWithoutSubAccountChangesNothing)
{
    TSurveyList list;
    TMainSettings settings;
    settings.Account.SubAccount = "kept";
    list.MergeServerList(ZqPerson{}, settings);
    EXPECT_EQ(settings.Account.SubAccount, "kept");
    EXPECT_EQ(settings.QuestionLimit, 5);
    EXPECT_EQ(list.Count(), 0);
}

TEST(SurveyList, DefaultOrderShowsNewestFirst)
{
    TSurveyList list;
    ZqPerson person;
    ZqSubAccount sub;
    for (auto [id, title, date] : {std::tuple{1, "older", "2023-01-01T00:00:00"},
                                   std::tuple{2, "newest", "2024-06-01T00:00:00"},
                                   std::tuple{3, "middle", "2024-01-01T00:00:00"}}) {
        ZqSurveyInfo info;
        info.SurveyId = id;
        info.Title = title;
        info.DateCreated = date;
        info.ResponseCount = id;
        sub.SurveyInfoList.push_back(info);
    }
    person.SubAccountList.push_back(sub);
    TMainSettings settings;
    list.MergeServerList(person, settings);
    EXPECT_EQ(Titles(list.SortedSent(1, false)), (std::vector<std::string>{"newest", "middle", "older"}));
    EXPECT_EQ(Titles(list.SortedSent(2, true)), (std::vector<std::string>{"older", "newest", "middle"}));
    EXPECT_EQ(Titles(list.SortedSent(0, true)), (std::vector<std::string>{"middle", "newest", "older"}));
}

}  // namespace
