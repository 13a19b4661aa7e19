#include "platform/folder_watch.h"

#include <cerrno>

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// File systems whose every change passes through this machine's kernel, which then notices it.
// On the others (network shares, user-space file systems) another machine or a daemon can change
// a file without a notice here.
bool NoticesEveryChange(int dirFd)
{
    struct statfs fs {};
    if (::fstatfs(dirFd, &fs) != 0)
        return false;
    constexpr unsigned long kZfs = 0x2FC12FC1;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case kZfs:
        return true;
    default:
        return false;
    }
}

constexpr uint32_t kChanges = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MODIFY |
                              IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

TFolderWatch::TFolderWatch() = default;

TFolderWatch::~TFolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TFolderWatch::Forget()
{
    if (m_fd >= 0 && m_watch >= 0)
        ::inotify_rm_watch(m_fd, m_watch);
    m_watch = -1;
    m_active = false;
    m_trusted = false;
}

bool TFolderWatch::DrainNotices()
{
    // Only whether anything came matters, so the notices are thrown away once read; a notice
    // that the queue overflowed is a notice too. A watch the kernel dropped (the folder went, or
    // its file system) must be set again.
    alignas(inotify_event) char buffer[8192];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got > 0) {
            any = true;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                const auto *notice = reinterpret_cast<const inotify_event *>(buffer + at);
                if (notice->wd == m_watch && (notice->mask & IN_IGNORED)) {
                    m_watch = -1;
                    m_active = false;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return any; // EAGAIN: the queue is empty
    }
}

void TFolderWatch::Watch(const std::string &folder, int dirFd)
{
    m_trusted = false;
    struct stat opened {};
    if (::fstat(dirFd, &opened) != 0 || !NoticesEveryChange(dirFd)) {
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
    const bool same = m_active && m_device == opened.st_dev && m_inode == opened.st_ino;
    if (!same) {
        Forget();
        m_watch = ::inotify_add_watch(m_fd, folder.c_str(), kChanges | IN_ONLYDIR);
        struct stat watched {};
        // The path may have led elsewhere by the time the watch was set.
        if (m_watch < 0 || ::stat(folder.c_str(), &watched) != 0 || watched.st_dev != opened.st_dev ||
            watched.st_ino != opened.st_ino) {
            Forget();
            return;
        }
        m_device = opened.st_dev;
        m_inode = opened.st_ino;
        m_active = true;
        DrainNotices(); // the old watch's last notice
    }
}

bool TFolderWatch::Unchanged(const std::string &folder)
{
    if (!m_trusted)
        return false;
    struct stat now {};
    if (::stat(folder.c_str(), &now) != 0 || now.st_dev != m_device || now.st_ino != m_inode || DrainNotices())
        m_trusted = false;
    return m_trusted;
}
