#include "platform/folder_watch.h"

#include <cerrno>
#include <limits>
#include <utility>

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// A file system's type, as statfs names it; 0 when it cannot be told.
uint64_t FileSystemType(int dirFd)
{
    struct statfs fs {};
    if (::fstatfs(dirFd, &fs) != 0)
        return 0;
    return static_cast<unsigned long>(fs.f_type);
}

bool SystemIdentify(int dirFd, const char *path, uint64_t &device, uint64_t &inode)
{
    struct stat st {};
    if ((dirFd >= 0 ? ::fstat(dirFd, &st) : ::stat(path, &st)) != 0)
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

constexpr uint32_t kFolderChanges = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                    IN_MODIFY | IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO;
// A file's own watch sees what is done through any of its names, and a name it is given.
constexpr uint32_t kFileChanges = IN_ATTRIB | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

// File systems whose every change passes through this machine's kernel, which then notices it.
// On the others (network shares, user-space file systems) another machine or a daemon can change
// a file without a notice here; so can a snapshot rolled back in place, which is why ZFS is not
// among them.
bool WatchSeesEveryChange(uint64_t fileSystemType)
{
    switch (fileSystemType) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

TFolderWatchCalls SystemFolderWatchCalls()
{
    return {::inotify_add_watch, SystemIdentify};
}

TFolderWatch::TFolderWatch(TFolderWatchCalls calls) : m_calls(std::move(calls))
{
}

TFolderWatch::~TFolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd); // every watch goes with it
}

void TFolderWatch::DropFileWatches(bool all)
{
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (all || !m_found.count(*it)) {
            ::inotify_rm_watch(m_fd, *it);
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
    m_found.clear();
    m_changed.clear();
}

void TFolderWatch::Forget()
{
    if (m_fd >= 0) {
        DropFileWatches(true);
        if (m_watch >= 0)
            ::inotify_rm_watch(m_fd, m_watch);
    }
    m_watch = -1;
    m_active = false;
    m_trusted = false;
}

bool TFolderWatch::DrainNotices()
{
    // Only whether anything came matters, so the notices are thrown away once read. A notice that
    // the queue overflowed is a change; so is one from any watch still set, but not the last
    // notice of a watch dropped here. A watch the kernel dropped (its file or folder went) is
    // forgotten, and the folder's watch must then be set again.
    alignas(inotify_event) char buffer[8192];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return any; // EAGAIN: the queue is empty
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto *notice = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
            const bool gone = notice->mask & IN_IGNORED;
            if (notice->mask & IN_Q_OVERFLOW) {
                // Lost notices may include the kernel dropping the folder's watch; a folder made
                // again with the same number would then pass for the watched one.
                any = true;
                m_active = false;
            } else if (notice->wd == m_watch) {
                any = true;
                if (gone) {
                    m_watch = -1;
                    m_active = false;
                }
            } else if (m_files.count(notice->wd)) {
                any = true;
                if (gone) {
                    m_files.erase(notice->wd);
                    m_found.erase(notice->wd);
                    m_changed.erase(notice->wd);
                } else {
                    m_changed.insert(notice->wd);
                }
            }
        }
    }
}

void TFolderWatch::Watch(const std::string &folder, int dirFd)
{
    m_trusted = false;
    m_watchFiles = m_lastReadTrusted && m_filesSeen < m_roomFor;
    m_filesSeen = 0;
    m_found.clear();
    uint64_t device = 0, inode = 0;
    if (!m_calls.identify(dirFd, folder.c_str(), device, inode) || !WatchSeesEveryChange(FileSystemType(dirFd))) {
        Forget();
        return;
    }
    if (m_fd < 0) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return; // no watch: every read looks at every file, as without one
    }
    // What happened before the read starts is seen by the read itself; a watch the kernel dropped
    // shows here, before a folder made again with the same number could pass for the old one.
    DrainNotices();
    const bool same = m_active && m_device == device && m_inode == inode;
    if (!same) {
        Forget();
        m_watch = m_calls.addWatch(m_fd, folder.c_str(), kFolderChanges | IN_ONLYDIR);
        uint64_t watchedDevice = 0, watchedInode = 0;
        // The path may have led elsewhere by the time the watch was set.
        if (m_watch < 0 || !m_calls.identify(-1, folder.c_str(), watchedDevice, watchedInode) ||
            watchedDevice != device || watchedInode != inode) {
            Forget();
            return;
        }
        m_device = device;
        m_inode = inode;
        m_active = true;
        DrainNotices(); // the old watches' last notices
    }
}

TFileWatchNews TFolderWatch::WatchFile(int dirFd, const char *name)
{
    ++m_filesSeen;
    if (!m_active || !m_watchFiles)
        return TFileWatchNews::Unwatched; // nothing is trusted after this read anyway
    // By the open folder, as the reader looks at the file, not by a path that may lead elsewhere
    // for a moment; never through a link.
    const std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    // Added to, never replacing, what a watch of the same file or folder already asks for.
    const int watch = m_calls.addWatch(m_fd, path.c_str(), kFileChanges | IN_DONT_FOLLOW | IN_MASK_ADD);
    if (watch < 0) {
        // The user's watches are used up: other programs need them too, so files are not watched
        // again until the folder holds fewer than fitted.
        if (errno == ENOSPC)
            m_roomFor = m_found.size();
        return TFileWatchNews::Failed;
    }
    if (watch == m_watch)
        return TFileWatchNews::Failed; // the folder itself
    // Only a watch an earlier read set has watched the file since the reader last looked at it;
    // one this read set already (a second name of the file) vouches for nothing before.
    const bool earlier = m_files.count(watch) && !m_found.count(watch);
    m_files.insert(watch);
    m_found.insert(watch);
    if (m_changed.count(watch))
        return TFileWatchNews::Changed;
    return earlier ? TFileWatchNews::Quiet : TFileWatchNews::Unwatched;
}

void TFolderWatch::Trust(bool trusted)
{
    // A read that was not trusted sets no watches on its files in the next read, which only
    // finds out whether the folder is clean again: a folder that stays untrusted costs no more
    // than one without watches.
    m_trusted = trusted && m_active && m_watchFiles;
    m_lastReadTrusted = trusted;
    if (m_fd >= 0)
        DropFileWatches(!m_trusted);
}

bool TFolderWatch::Unchanged(const std::string &folder)
{
    if (!m_trusted)
        return false;
    uint64_t device = 0, inode = 0;
    if (!m_calls.identify(-1, folder.c_str(), device, inode) || device != m_device || inode != m_inode ||
        DrainNotices())
        m_trusted = false;
    return m_trusted;
}
