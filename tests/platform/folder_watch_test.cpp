#include "platform/folder_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

// Names the news in a failure's message.
static void PrintTo(TFileWatchNews news, std::ostream *out)
{
    switch (news) {
    case TFileWatchNews::Unwatched:
        *out << "Unwatched";
        return;
    case TFileWatchNews::Quiet:
        *out << "Quiet";
        return;
    case TFileWatchNews::Changed:
        *out << "Changed";
        return;
    case TFileWatchNews::Failed:
        *out << "Failed";
        return;
    }
    *out << static_cast<int>(news);
}

namespace {

namespace fs = std::filesystem;

using News = std::map<std::string, TFileWatchNews>;

// Reads Folder as a reader does: open it, watch it, watch each file found, and vouch for what it
// read unless a file's watch could not be set. Gives what each file's watch said.
News ReadFolder(TFolderWatch &watch, const std::string &folder)
{
    News news;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) {
        ADD_FAILURE() << folder;
        return news;
    }
    watch.Watch(folder, ::dirfd(dir));
    bool trusted = true;
    while (const dirent *item = ::readdir(dir)) {
        if (item->d_type == DT_REG) {
            news[item->d_name] = watch.WatchFile(::dirfd(dir), item->d_name);
            trusted = trusted && news[item->d_name] != TFileWatchNews::Failed;
        }
    }
    watch.Trust(trusted);
    ::closedir(dir);
    return news;
}

// The kernel's calls, but every folder has the same number, as a folder made again may get
// the old one's.
TFolderWatchCalls EveryFolderNumbered(uint64_t number)
{
    TFolderWatchCalls calls = SystemFolderWatchCalls();
    calls.identify = [number](int dirFd, const char *path, uint64_t &device, uint64_t &inode) {
        if (!SystemFolderWatchCalls().identify(dirFd, path, device, inode))
            return false;
        inode = number;
        return true;
    };
    return calls;
}

// ReadFolder where every file can be watched.
void WatchAndTrust(TFolderWatch &watch, const std::string &folder)
{
    for (const auto &[name, news] : ReadFolder(watch, folder))
        EXPECT_NE(news, TFileWatchNews::Failed) << name;
}

TEST(FolderWatch, TrustedOnlyOnFileSystemsWhoseChangesAllPassThisKernel)
{
    const std::pair<uint64_t, bool> types[] = {
        {0xEF53, true},      // ext2, ext3, ext4
        {0x58465342, true},  // XFS
        {0x9123683E, true},  // Btrfs
        {0x01021994, true},  // tmpfs
        {0x858458F6, true},  // ramfs
        {0xF2F52010, true},  // F2FS
        {0x794C7630, true},  // overlayfs
        {0x6969, false},     // NFS
        {0xFF534D42, false}, // CIFS
        {0xFE534D42, false}, // SMB2
        {0x517B, false},     // SMB
        {0x65735546, false}, // FUSE
        {0x2FC12FC1, false}, // ZFS
        {0x4D44, false},     // FAT
        {0x5346544E, false}, // NTFS
        {0x9FA0, false},     // proc
        {0, false},          // not known
        {0xFFFFFFFFFFFFFFFF, false},
    };
    for (const auto &[type, trusted] : types)
        EXPECT_EQ(WatchSeesEveryChange(type), trusted) << std::hex << type;
}

// Each file's own watch says whether it changed since the last read, so that a reader reads
// again a file whose size and times were made to look as before.
TEST(FolderWatch, EachFileSaysWhetherItChanged)
{
    const FolderBeside place;
    const std::string folder = place.folder.string();
    WriteFileBytes(folder + "/a.zqx", "a");
    WriteFileBytes(folder + "/b.zqx", "b");
    TFolderWatch watch;
    using enum TFileWatchNews;
    EXPECT_EQ(ReadFolder(watch, folder), (News{{"a.zqx", Unwatched}, {"b.zqx", Unwatched}})) << "first read";
    if (!watch.Watching())
        GTEST_SKIP() << "this file system is not watched; readers look at every file";
    EXPECT_EQ(ReadFolder(watch, folder), (News{{"a.zqx", Quiet}, {"b.zqx", Quiet}}));

    WriteFileBytes(folder + "/a.zqx", "A");
    EXPECT_FALSE(watch.Unchanged(folder));
    EXPECT_EQ(ReadFolder(watch, folder), (News{{"a.zqx", Changed}, {"b.zqx", Quiet}}));
    EXPECT_EQ(ReadFolder(watch, folder), (News{{"a.zqx", Quiet}, {"b.zqx", Quiet}})) << "told once";

    // Saved by writing a new file over the old: a new file, which nothing vouches for yet.
    WriteFileBytes(place.beside.string() + "/b.zqx", "B");
    std::filesystem::rename(place.beside / "b.zqx", place.folder / "b.zqx");
    EXPECT_EQ(ReadFolder(watch, folder), (News{{"a.zqx", Quiet}, {"b.zqx", Unwatched}}));

    // After a read that was not trusted the files' watches are gone, and what they would have
    // said with them.
    WriteFileBytes(folder + "/a.zqx", "a");
    watch.Trust(false);
    ReadFolder(watch, folder);
    EXPECT_EQ(ReadFolder(watch, folder), (News{{"a.zqx", Unwatched}, {"b.zqx", Unwatched}}));
}

// A file system's number for a folder made again may be the old one's or not: either way the
// new folder is watched once the old one's watch went with it.
TEST(FolderWatch, FolderMadeAgainIsWatchedWhateverItsNumber)
{
    for (bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "the old folder's number" : "the number it gets");
        const FolderBeside place;
        const std::string folder = place.folder.string();
        WriteFileBytes(folder + "/a.zqx", "a");
        TFolderWatch watch(reused ? EveryFolderNumbered(4242) : SystemFolderWatchCalls());
        WatchAndTrust(watch, folder);
        if (!watch.Watching())
            GTEST_SKIP() << "this file system is not watched; readers look at every file";

        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        EXPECT_FALSE(watch.Unchanged(folder));
        WatchAndTrust(watch, folder);
        EXPECT_TRUE(watch.Unchanged(folder));
        WriteFileBytes(folder + "/b.zqx", "b");
        EXPECT_FALSE(watch.Unchanged(folder)) << "a file added to the folder made again";
    }
}

// The user's watches run out (other programs use them too): the read that met the limit is not
// trusted, no file is watched while the folder holds as many files as fitted, and the folder is
// watched again once it holds fewer.
TEST(FolderWatch, UsedUpWatchLimitLeavesTheFilesUnwatchedUntilFewer)
{
    int fileWatches = 0, room = 2;
    TFolderWatchCalls limited = SystemFolderWatchCalls();
    limited.addWatch = [&](int queue, const char *path, uint32_t mask) {
        if (!(mask & IN_ONLYDIR) && ++fileWatches > room) {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(queue, path, mask);
    };
    const FolderBeside place;
    const std::string folder = place.folder.string();
    for (const char *name : {"a.zqx", "b.zqx", "c.zqx"})
        WriteFileBytes(folder + "/" + name, name);
    TFolderWatch watch(limited);
    const News met = ReadFolder(watch, folder);
    if (!watch.Watching())
        GTEST_SKIP() << "this file system is not watched; readers look at every file";
    EXPECT_EQ(std::count_if(met.begin(), met.end(), [](const auto &n) { return n.second == TFileWatchNews::Failed; }), 1);
    EXPECT_FALSE(watch.Unchanged(folder));

    room = 1000; // a watch would fit now, but the folder holds as many files as fitted before
    fileWatches = 0;
    for (int read = 0; read < 3; ++read) {
        ReadFolder(watch, folder);
        EXPECT_FALSE(watch.Unchanged(folder)) << read;
    }
    std::filesystem::remove(folder + "/b.zqx");
    ReadFolder(watch, folder);
    EXPECT_FALSE(watch.Unchanged(folder));
    EXPECT_EQ(fileWatches, 0) << "no watch tried while the folder holds as many files as fitted";

    std::filesystem::remove(folder + "/c.zqx");
    ReadFolder(watch, folder); // the last read found two files still
    ReadFolder(watch, folder);
    EXPECT_TRUE(watch.Unchanged(folder));
    EXPECT_EQ(fileWatches, 1);
    WriteFileBytes(folder + "/a.zqx", "written");
    EXPECT_FALSE(watch.Unchanged(folder));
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
    EXPECT_NE(watch.WatchFile(::dirfd(dir), "b.zqx"), TFileWatchNews::Failed);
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
// others; a folder made again at the path, whether it gets the old one's number or another, must
// be watched afresh all the same.
TEST(FolderWatch, AfterLostNoticesTheFolderIsWatchedAgain)
{
    int queued = 16384;
    if (FILE *limit = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limit, "%d", &queued) != 1)
            queued = 16384;
        std::fclose(limit);
    }
    for (bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "the old folder's number" : "the number it gets");
        const FolderBeside place;
        const std::string folder = place.folder.string();
        WriteFileBytes(folder + "/a.zqx", "a");
        WriteFileBytes(folder + "/b.zqx", "b");
        TFolderWatch watch(reused ? EveryFolderNumbered(4242) : SystemFolderWatchCalls());
        WatchAndTrust(watch, folder);
        if (!watch.Watching())
            GTEST_SKIP() << "this file system is not watched; readers look at every file";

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
}

// Another file system mounted at the folder's path brings no notice, and its root folder has the
// number every root of its type has: only the device tells it from the folder watched. The folder
// stays where it is here; the calls say which device the open folder and the path are on.
TEST(FolderWatch, FolderOnAnotherDeviceIsNotTheWatchedOne)
{
    uint64_t openedOn = 1, pathOn = 1;
    TFolderWatchCalls calls = SystemFolderWatchCalls();
    calls.identify = [&](int dirFd, const char *path, uint64_t &device, uint64_t &inode) {
        if (!SystemFolderWatchCalls().identify(dirFd, path, device, inode))
            return false;
        device = dirFd >= 0 ? openedOn : pathOn;
        inode = 2;
        return true;
    };
    const FolderBeside place;
    const std::string folder = place.folder.string();
    WriteFileBytes(folder + "/a.zqx", "a");
    TFolderWatch watch(calls);
    WatchAndTrust(watch, folder);
    if (!watch.Watching())
        GTEST_SKIP() << "this file system is not watched; readers look at every file";
    ASSERT_TRUE(watch.Unchanged(folder));

    openedOn = pathOn = 2;
    EXPECT_FALSE(watch.Unchanged(folder)) << "mounted over the folder read";
    WatchAndTrust(watch, folder);
    EXPECT_TRUE(watch.Unchanged(folder)) << "the folder mounted is read and watched";
    WriteFileBytes(folder + "/b.zqx", "b");
    EXPECT_FALSE(watch.Unchanged(folder));

    // Mounted between opening the folder and setting its watch, and gone again: the watch was
    // set on the other folder, not on the one read.
    openedOn = 1;
    WatchAndTrust(watch, folder);
    pathOn = 1;
    EXPECT_FALSE(watch.Unchanged(folder));
}

// Only a watch an earlier read set has seen what happened to a file before this read: a second
// name of a file, watched once already in the same read, vouches for nothing, and a name that
// leads to the folder itself gets the folder's watch, which says nothing of a file.
TEST(FolderWatch, NoWatchVouchesForWhatItDidNotSee)
{
    const FolderBeside place;
    const std::string folder = place.folder.string();
    WriteFileBytes(folder + "/a.zqx", "a");
    std::filesystem::create_hard_link(folder + "/a.zqx", folder + "/b.zqx");
    TFolderWatch watch;
    using enum TFileWatchNews;
    EXPECT_EQ(ReadFolder(watch, folder), (News{{"a.zqx", Unwatched}, {"b.zqx", Unwatched}})) << "first read";
    if (!watch.Watching())
        GTEST_SKIP() << "this file system is not watched; readers look at every file";

    DIR *dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    watch.Watch(folder, ::dirfd(dir));
    EXPECT_EQ(watch.WatchFile(::dirfd(dir), "."), Failed);
    watch.Trust(false);
    ::closedir(dir);
}

}  // namespace
