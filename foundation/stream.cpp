/*
 * Implements the stream base operations on the Read, Write and Seek primitives, plus two concrete
 * streams: one over a std::string buffer and one over a POSIX file descriptor. ReadBuffer and
 * WriteBuffer turn short transfers into EStreamError, and CopyFrom moves data through them in
 * fixed-size blocks. File errors carry the strerror text for errno.
 */
#include "foundation/stream.h"

#include "foundation/exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The largest buffer CopyFrom allocates; larger copies loop in blocks of this size.
constexpr int64_t kCopyBlock = 64 * 1024;

// Must run right after the failing system call, before anything else can change errno.
std::string SystemReason() { return std::strerror(errno); }

} // namespace

// ---- TStream ----

int64_t TStream::GetSize()
{
    // Seeks to the end to learn the size, then restores the caller's position.
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void *Buffer, int64_t Count)
{
    // A zero count never calls Read. Any shorter result, including end of stream, raises.
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void *Buffer, int64_t Count)
{
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream &Source, int64_t Count)
{
    // With a zero count, Source is rewound and copied whole, whatever its position was.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.GetSize();
    }
    // The buffer is only as large as needed, so a small copy does not allocate a full block.
    std::string block(static_cast<size_t>(std::min(Count, kCopyBlock)), '\0');
    int64_t left = Count;
    while (left > 0) {
        // Example: a 150 KiB source is copied as 64, 64 and 22 KiB blocks.
        const int64_t n = std::min(left, kCopyBlock);
        Source.ReadBuffer(block.data(), n);
        WriteBuffer(block.data(), n);
        left -= n;
    }
    // Returns the requested count; a short read raises instead of returning fewer bytes.
    return Count;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void *Buffer, int64_t Count)
{
    const int64_t size = GetSize();
    // A position past the end, which Seek allows, reads nothing.
    if (Count <= 0 || m_position >= size)
        return 0;
    const int64_t n = std::min(Count, size - m_position);
    std::memcpy(Buffer, m_data.data() + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

int64_t TMemoryStream::Write(const void *Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    // Writing past the end grows the buffer. Resizing fills any gap with zero bytes. For example,
    // at size 4 and position 10, writing 2 bytes gives size 12 with bytes 4..9 zero.
    const int64_t end = m_position + Count;
    if (end > GetSize())
        m_data.resize(static_cast<size_t>(end));
    std::memcpy(m_data.data() + m_position, Buffer, static_cast<size_t>(Count));
    m_position = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t target = m_position;
    switch (Origin) {
    case soBeginning: target = Offset; break;
    case soCurrent: target = m_position + Offset; break;
    case soEnd: target = GetSize() + Offset; break;
    }
    // A position past the end is allowed (a later Write fills the gap); before the start is not.
    m_position = std::max<int64_t>(0, target);
    return m_position;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    m_data.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
    // Shrinking pulls the position back to the new end.
    m_position = std::min(m_position, GetSize());
}

void TMemoryStream::Clear()
{
    m_data.clear();
    m_position = 0;
}

void TMemoryStream::LoadFromStream(TStream &Source)
{
    // Rewinds Source first, so all of it is loaded regardless of where it stood.
    Source.SetPosition(0);
    const int64_t count = Source.GetSize();
    std::string data(static_cast<size_t>(count), '\0');
    Source.ReadBuffer(data.data(), count);
    // The content is replaced only after the read succeeds, so a failed read keeps the old
    // content.
    m_data = std::move(data);
    m_position = 0;
}

void TMemoryStream::SaveToStream(TStream &Dest) const
{
    // Writes at Dest's position and leaves this stream's own position untouched.
    Dest.WriteBuffer(m_data.data(), static_cast<int64_t>(m_data.size()));
}

void TMemoryStream::LoadFromFile(const std::string &FileName)
{
    // The file is closed when this local goes out of scope, including when loading raises.
    TFileStream file(FileName, fmOpenRead);
    LoadFromStream(file);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string &FileName, TFileMode Mode) : m_fileName(FileName)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs started through exec.
    int flags = O_CLOEXEC;
    switch (Mode) {
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    // Mode 0600 applies only when O_CREAT actually creates the file.
    m_fd = ::open(FileName.c_str(), flags, 0600);
    if (m_fd < 0) {
        const char *verb = Mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"";
        throw EFileError(verb + FileName + "\". " + SystemReason());
    }
}

TFileStream::~TFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int64_t TFileStream::Read(void *Buffer, int64_t Count)
{
    auto *out = static_cast<char *>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        // Interrupted calls are retried. Reaching end of file (n == 0) returns fewer bytes than
        // asked, which ReadBuffer then reports as "Stream read error".
        const ssize_t n = ::read(m_fd, out + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EFileError("Cannot read file \"" + m_fileName + "\". " + SystemReason());
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void *Buffer, int64_t Count)
{
    const auto *in = static_cast<const char *>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        // Partial writes loop until every byte is written; interrupted calls are retried.
        const ssize_t n = ::write(m_fd, in + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EFileError("Cannot write file \"" + m_fileName + "\". " + SystemReason());
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    // The kernel keeps the position, so a seek past the end succeeds and a later write fills the
    // gap.
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(Offset), whence);
    if (pos < 0)
        throw EStreamError("Cannot seek in file \"" + m_fileName + "\". " + SystemReason());
    return pos;
}

void TFileStream::SetSize(int64_t NewSize)
{
    // ftruncate does not move the file offset, so a position beyond the new end is pulled back to
    // it.
    if (::ftruncate(m_fd, static_cast<off_t>(NewSize)) != 0)
        throw EFileError("Cannot set the size of file \"" + m_fileName + "\". " + SystemReason());
    if (GetPosition() > NewSize)
        Seek(NewSize, soBeginning);
}
