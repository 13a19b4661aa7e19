#pragma once
// Tells whether anything in one folder may have changed since the folder was last read, so that
// a reader of many files can skip looking at each one again when nothing happened.
//
// It answers "may have changed" whenever it cannot be sure: before the first read, after the
// kernel dropped notices, when the path now leads to another folder, for a folder on a file
// system whose changes may come from elsewhere (network and user-space file systems), and where
// no watch could be set at all. Only changes made through this folder are noticed: a file that is
// a link, or that has a second name elsewhere, can change without a notice, so the reader must
// not rely on the watch for a folder that holds one (see Trust).

#include <cstdint>
#include <string>

class TFolderWatch {
public:
    TFolderWatch();
    ~TFolderWatch();
    TFolderWatch(const TFolderWatch &) = delete;
    TFolderWatch &operator=(const TFolderWatch &) = delete;

    // Starts watching `folder`, open as `dirFd`, and forgets every notice so far; call it after
    // opening the folder and before reading its entries, so that a change made during the read
    // is noticed by the next Unchanged. The watch is not trusted until Trust(true).
    void Watch(const std::string &folder, int dirFd);
    // Whether the reader may rely on the watch: false when the last read met a file the watch
    // cannot vouch for (a link, a file with more than one name, one that could not be read).
    void Trust(bool trusted) { m_trusted = trusted && m_active; }
    // True only when the watch is trusted, `folder` still leads to the folder watched, and no
    // notice of a change has come since Watch. Once false, it stays false until the next Watch.
    bool Unchanged(const std::string &folder);
    // Stops watching.
    void Forget();
    // Whether a watch is set: false on a file system it does not watch, and where none could be.
    bool Watching() const { return m_active; }

private:
    bool DrainNotices();

    int m_fd = -1;    // the kernel's notice queue, opened on first use
    int m_watch = -1; // the folder's watch in it
    bool m_active = false;
    bool m_trusted = false;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
};
