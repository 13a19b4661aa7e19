#pragma once
// Tells whether anything in one folder may have changed since the folder was last read, so that
// a reader of many files can skip looking at each one again when nothing happened.
//
// The folder is watched for files added, removed or renamed, and each file the read found for
// changes to its content, times, rights or number of names, whichever name they come through.
// It answers "may have changed" whenever it cannot be sure: before the first read, after the
// kernel dropped notices, when the path now leads to another folder, for a folder on a file
// system whose changes may come from elsewhere (network and user-space file systems), where a
// watch could not be set, and after a read that met a file the reader would not vouch for.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>

// Whether a file system of this type (statfs's f_type) passes every change to its files through
// this machine's kernel, so that a watch sees it.
bool WatchSeesEveryChange(uint64_t fileSystemType);

// The system calls whose answers decide what the watch trusts, so that a test can stand in for
// the ones it cannot bring about: a used-up watch limit, a folder made again under the same
// number.
struct TFolderWatchCalls {
    // As inotify_add_watch.
    std::function<int(int queue, const char *path, uint32_t mask)> addWatch;
    // The device and inode of the folder open as `dirFd`, or, when `dirFd` is -1, of the one
    // `path` leads to; false when it cannot be told.
    std::function<bool(int dirFd, const char *path, uint64_t &device, uint64_t &inode)> identify;
};
// The kernel's own answers.
TFolderWatchCalls SystemFolderWatchCalls();

// What a file's watch says of the file when a read comes to it.
enum class TFileWatchNews {
    Unwatched, // nothing vouches for the file's past: this read is the first to watch it, or no
               // watch is set this time
    Quiet,     // watched since an earlier read looked at it, and no change reported since
    Changed,   // a change was reported since the last read
    Failed,    // no watch could be set: the read cannot be vouched for
};

class TFolderWatch {
public:
    explicit TFolderWatch(TFolderWatchCalls calls = SystemFolderWatchCalls());
    ~TFolderWatch();
    TFolderWatch(const TFolderWatch &) = delete;
    TFolderWatch &operator=(const TFolderWatch &) = delete;

    // Starts a read of `folder`, open as `dirFd`: watches the folder and forgets every notice so
    // far. Call it after opening the folder and before reading its entries, so that a change made
    // during the read is noticed by the next Unchanged.
    void Watch(const std::string &folder, int dirFd);
    // Watches one plain file the read found, `name` in the open folder `dirFd`, before the reader
    // looks at it, and says what its watch reported since the last read. After a read that was
    // not trusted, files are not watched until the next read.
    TFileWatchNews WatchFile(int dirFd, const char *name);
    // Ends the read: `trusted` when the reader met only files the watch can vouch for (each read
    // cleanly, a plain file in this folder). Watches of files the read no longer found are
    // dropped; after an untrusted read, all of them.
    void Trust(bool trusted);
    // True only when the last read was trusted, `folder` still leads to the folder watched, and no
    // notice of a change has come since that read began. Once false, it stays false until the
    // next read.
    bool Unchanged(const std::string &folder);
    // Stops watching.
    void Forget();
    // Whether the folder is watched: false on a file system it does not watch, and where no watch
    // could be set.
    bool Watching() const { return m_active; }

private:
    bool DrainNotices();
    void DropFileWatches(bool all);

    TFolderWatchCalls m_calls;
    int m_fd = -1;    // the kernel's notice queue, opened on first use
    int m_watch = -1; // the folder's watch in it
    bool m_active = false;
    bool m_trusted = false;
    bool m_watchFiles = true;        // whether this read watches its files
    bool m_lastReadTrusted = true;
    std::unordered_set<int> m_files; // watches of files, each found by this read or the last
    std::unordered_set<int> m_found; // watches of files found by this read
    // Watches of files that reported a change since the last read ended: the read tells each
    // file's reader, so that the file is read again whatever its size and times say.
    std::unordered_set<int> m_changed;
    size_t m_filesSeen = 0;          // files this read found, watched or not
    // How many file watches fitted before the user's limit was reached; none is set while the
    // folder holds at least as many files.
    size_t m_roomFor = std::numeric_limits<size_t>::max();
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
};
