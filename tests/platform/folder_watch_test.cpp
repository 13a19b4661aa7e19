#include "platform/folder_watch.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads Folder as a reader does: open it, watch it, watch each file found, and vouch for what it
// read.
void WatchAndTrust(TFolderWatch &watch, const std::string &folder)
{
    DIR *dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    watch.Watch(folder, ::dirfd(dir));
    while (const dirent *item = ::readdir(dir)) {
        if (item->d_type == DT_REG) {
            EXPECT_TRUE(watch.WatchFile(::dirfd(dir), item->d_name));
        }
    }
    watch.Trust(true);
    ::closedir(dir);
}

TEST(FolderWatch, EveryKindOfChangeIsNoticed)
{
    struct Case {
        const char *name;
        std::function<void(const fs::path &folder, const fs::path &beside)> change;
    };
    const Case cases[] = {
        {"written", [](const fs::path &f, const fs::path &) { WriteFileBytes((f / "a.zqx").string(), "more"); }},
        {"time set",
         [](const fs::path &f, const fs::path &) {
             const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, (f / "a.zqx").c_str(), times, 0), 0);
         }},
        {"made readable to all", [](const fs::path &f, const fs::path &) { ::chmod((f / "a.zqx").c_str(), 0644); }},
        {"added", [](const fs::path &f, const fs::path &) { WriteFileBytes((f / "b.zqx").string(), "b"); }},
        {"removed", [](const fs::path &f, const fs::path &) { fs::remove(f / "a.zqx"); }},
        {"renamed", [](const fs::path &f, const fs::path &) { fs::rename(f / "a.zqx", f / "c.zqx"); }},
        {"moved in",
         [](const fs::path &f, const fs::path &beside) {
             WriteFileBytes((beside / "d.zqx").string(), "d");
             fs::rename(beside / "d.zqx", f / "d.zqx");
         }},
        {"moved out", [](const fs::path &f, const fs::path &beside) { fs::rename(f / "a.zqx", beside / "a.zqx"); }},
        {"given a second name elsewhere",
         [](const fs::path &f, const fs::path &beside) { fs::create_hard_link(f / "a.zqx", beside / "a.zqx"); }},
        {"written through a second name",
         [](const fs::path &, const fs::path &beside) { WriteFileBytes((beside / "linked.zqx").string(), "more"); }},
        {"folder added", [](const fs::path &f, const fs::path &) { fs::create_directory(f / "sub"); }},
        {"folder replaced",
         [](const fs::path &f, const fs::path &beside) {
             fs::rename(f, beside / "old");
             fs::create_directory(f);
         }},
        {"folder removed", [](const fs::path &f, const fs::path &) { fs::remove_all(f); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FolderBeside place;
        const fs::path &folder = place.folder, &beside = place.beside;
        WriteFileBytes((folder / "a.zqx").string(), "a");
        ::chmod((folder / "a.zqx").c_str(), 0600);
        WriteFileBytes((folder / "linked.zqx").string(), "l");
        fs::create_hard_link(folder / "linked.zqx", beside / "linked.zqx");

        TFolderWatch watch;
        WatchAndTrust(watch, folder.string());
        if (!watch.Watching())
            GTEST_SKIP() << "this file system is not watched; readers look at every file";
        EXPECT_TRUE(watch.Unchanged(folder.string()));
        EXPECT_TRUE(watch.Unchanged(folder.string())) << "asking is no change";

        c.change(folder, beside);
        EXPECT_FALSE(watch.Unchanged(folder.string()));
        EXPECT_FALSE(watch.Unchanged(folder.string())) << "a change stands until the folder is read again";

        fs::create_directories(folder);
        WatchAndTrust(watch, folder.string());
        EXPECT_TRUE(watch.Unchanged(folder.string())) << "read again, the folder is quiet";
    }
}

TEST(FolderWatch, NothingIsVouchedForUntilTrusted)
{
    TempDir tmp;
    TFolderWatch watch;
    EXPECT_FALSE(watch.Unchanged(tmp.path().string())) << "never read";

    DIR *dir = ::opendir(tmp.path().c_str());
    ASSERT_NE(dir, nullptr);
    watch.Watch(tmp.path().string(), ::dirfd(dir));
    ::closedir(dir);
    EXPECT_FALSE(watch.Unchanged(tmp.path().string())) << "read, but not vouched for";

    WatchAndTrust(watch, tmp.path().string());
    watch.Trust(false);
    EXPECT_FALSE(watch.Unchanged(tmp.path().string())) << "the reader met a file it cannot vouch for";

    WatchAndTrust(watch, tmp.path().string());
    watch.Forget();
    EXPECT_FALSE(watch.Unchanged(tmp.path().string())) << "forgotten";
}

// A file dropped from the watch (no longer found, or after a read that was not trusted) no longer
// counts: changing it is no change of the folder.
TEST(FolderWatch, FilesNoLongerFoundAreNotWatched)
{
    const FolderBeside place;
    const std::string folder = place.folder.string();
    WriteFileBytes(folder + "/a.zqx", "a");
    TFolderWatch watch;
    WatchAndTrust(watch, folder);
    if (!watch.Watching())
        GTEST_SKIP() << "this file system is not watched; readers look at every file";

    const std::string movedOut = (place.beside / "a.zqx").string();
    std::filesystem::rename(folder + "/a.zqx", movedOut);
    EXPECT_FALSE(watch.Unchanged(folder));
    WatchAndTrust(watch, folder);
    WriteFileBytes(movedOut, "moved out, then written");
    EXPECT_TRUE(watch.Unchanged(folder));

    WriteFileBytes(folder + "/b.zqx", "b");
    DIR *dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    watch.Watch(folder, ::dirfd(dir));
    EXPECT_TRUE(watch.WatchFile(::dirfd(dir), "b.zqx"));
    watch.Trust(false);
    ::closedir(dir);
    EXPECT_FALSE(watch.Unchanged(folder)) << "not trusted";
    // The read after an untrusted one sets no file watches, so it cannot be trusted either; the
    // one after that can.
    WatchAndTrust(watch, folder);
    EXPECT_FALSE(watch.Unchanged(folder));
    WatchAndTrust(watch, folder);
    EXPECT_TRUE(watch.Unchanged(folder));
    WriteFileBytes(folder + "/b.zqx", "written");
    EXPECT_FALSE(watch.Unchanged(folder));
}

// When the kernel's queue overflows, the notice that the folder's watch went can be lost with the
// others; a folder made again at the path, which may get the old one's number, must be watched
// afresh all the same.
TEST(FolderWatch, AfterLostNoticesTheFolderIsWatchedAgain)
{
    const FolderBeside place;
    const std::string folder = place.folder.string();
    WriteFileBytes(folder + "/a.zqx", "a");
    WriteFileBytes(folder + "/b.zqx", "b");
    TFolderWatch watch;
    WatchAndTrust(watch, folder);
    if (!watch.Watching())
        GTEST_SKIP() << "this file system is not watched; readers look at every file";

    int queued = 16384;
    if (FILE *limit = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limit, "%d", &queued) != 1)
            queued = 16384;
        std::fclose(limit);
    }
    // Notices for two files in turn, which the kernel cannot merge, until the queue overflows.
    for (int i = 0; i <= queued; ++i) {
        const timespec times[2] = {{0, UTIME_OMIT}, {1000 + i, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder + (i % 2 ? "/a.zqx" : "/b.zqx")).c_str(), times, 0), 0);
    }
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);

    WatchAndTrust(watch, folder);
    EXPECT_TRUE(watch.Unchanged(folder));
    WriteFileBytes(folder + "/c.zqx", "c");
    EXPECT_FALSE(watch.Unchanged(folder)) << "a file added to the folder made again";
}

}  // namespace
