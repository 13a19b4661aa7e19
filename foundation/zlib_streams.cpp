/*
 * Implements the pull loop shared by the zlib filters, and the two codecs that plug into it. Read
 * refills the input buffer from the source, runs the subclass's RunCodec, and hands out bytes from
 * a pending block, which is the output buffer swapped in once it is full or the stream has ended.
 * m_position counts bytes handed out. SkipTo moves forward by reading and discarding, while
 * Restart rewinds the source, re-inits the codec and skips forward again. A failure is kept in
 * m_status and m_failure so that later reads raise the same error.
 */
#include "foundation/zlib_streams.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The filter errors always name the base class, also when raised for a descendant.
constexpr const char *kFilterName = "TBasicStreamFilter";

// Seeking forward decodes into a scratch block of this size.
constexpr int64_t kSkipBlock = 2048;

// Level index -> zlib level.
constexpr int kZlibLevels[] = {0, 1, 9};

// Builds messages such as "Cannot read from this type of stream filter [TBasicStreamFilter]".
std::string FilterError(const char *what)
{
    return std::string("Cannot ") + what + " this type of stream filter [" + kFilterName + "]";
}

// zlib's own message is inserted only when the codec set one, e.g. "Compression failed: <msg>
// [TzLibCompressingStream]".
std::string WithZlibMessage(std::string text, const z_stream &z, const char *name)
{
    if (z.msg != nullptr)
        text += std::string(": ") + z.msg;
    return text + " [" + name + "]";
}

} // namespace

// ---- TBasicStreamFilter ----

TBasicStreamFilter::TBasicStreamFilter(TStream *Source, bool OwnsSource)
    : m_source(Source), m_ownsSource(OwnsSource)
{
}

// Derived zlib destructors run first and end their codec, so the source is deleted last.
TBasicStreamFilter::~TBasicStreamFilter()
{
    if (m_ownsSource)
        delete m_source;
}

int64_t TBasicStreamFilter::Read(void *, int64_t)
{
    throw EStreamError(FilterError("read from"));
}

int64_t TBasicStreamFilter::Write(const void *, int64_t)
{
    throw EStreamError(FilterError("write to"));
}

int64_t TBasicStreamFilter::Seek(int64_t, TSeekOrigin)
{
    throw EStreamError(FilterError("seek on"));
}

// ---- TBasiczLibStream ----

TBasiczLibStream::TBasiczLibStream(TStream *Source, bool OwnsSource, int32_t BufferSize)
    : TBasicStreamFilter(Source, OwnsSource), m_zstream(std::make_unique<z_stream>()),
      m_bufferSize(BufferSize)
{
    // A zero-sized buffer could never hold output, and the pull loop would spin forever.
    if (BufferSize < 1)
        throw EStreamError("Invalid buffer size " + std::to_string(BufferSize) + " [TBasiczLibStream]");
    // The buffers are sized before ResetZStream takes pointers into them, and nothing else resizes
    // them.
    m_inBuffer.resize(static_cast<size_t>(BufferSize));
    m_outBuffer.resize(static_cast<size_t>(BufferSize));
    m_pendingBuffer.resize(static_cast<size_t>(BufferSize));
    ResetZStream();
}

// Ending the codec is left to the derived destructors, because a call to the pure StopCodec from
// here would not reach their overrides.
TBasiczLibStream::~TBasiczLibStream() = default;

void TBasiczLibStream::ResetZStream()
{
    // All fields zero, the allocator hooks included, so zlib uses its defaults.
    *m_zstream = z_stream{};
    m_zstream->next_in = m_inBuffer.data();
    m_zstream->avail_in = 0;
    m_zstream->next_out = m_outBuffer.data();
    m_zstream->avail_out = static_cast<uInt>(m_bufferSize);
}

void TBasiczLibStream::CheckInit(int Status, const char *Name)
{
    if (Status != Z_OK)
        throw EStreamError(std::string("Cannot initialize z_stream structure [") + Name + "]");
}

int64_t TBasiczLibStream::TotalIn() const { return static_cast<int64_t>(m_zstream->total_in); }

int64_t TBasiczLibStream::TotalOut() const { return static_cast<int64_t>(m_zstream->total_out); }

int64_t TBasiczLibStream::Read(void *Buffer, int64_t Count)
{
    // A failed filter stays failed until a restart: every further read raises again, so a
    // caller can never mistake the rest of a broken stream for a clean end.
    if (m_status < 0)
        throw EStreamError(m_failure);
    auto *out = static_cast<unsigned char *>(Buffer);
    int64_t delivered = 0;
    z_stream &z = *m_zstream;
    // Runs while the caller still wants bytes and the codec is either still running or has ended
    // with undelivered output.
    while (Count > 0 && (m_status == Z_OK || (m_status == Z_STREAM_END && m_pendingCount > 0))) {
        // Pending bytes go out first; e.g. with BufferSize 4096, a Read of 100 takes 100 bytes of
        // a full block, leaving m_pendingPos 100 and m_pendingCount 3996 for the next call.
        if (m_pendingCount > 0) {
            const int64_t n = std::min(Count, m_pendingCount);
            std::memcpy(out, m_pendingBuffer.data() + m_pendingPos, static_cast<size_t>(n));
            out += n;
            m_pendingPos += n;
            m_pendingCount -= n;
            Count -= n;
            delivered += n;
            continue;
        }
        bool sourceDry = false;
        // The source is read again only once zlib has consumed all of the previous input; a read
        // of 0 bytes marks the source dry for this codec step.
        if (z.avail_in == 0) {
            z.next_in = m_inBuffer.data();
            z.avail_in = static_cast<uInt>(Source()->Read(m_inBuffer.data(), m_bufferSize));
            sourceDry = z.avail_in == 0;
        }
        const int status = RunCodec(sourceDry);
        // Any other result raises through Fail, so after a codec step m_status holds Z_OK or
        // Z_STREAM_END.
        if (status != Z_OK && status != Z_STREAM_END)
            Fail(status, sourceDry);
        m_status = status;
        // While the output block has room and the stream has not ended, the loop keeps feeding the
        // codec rather than handing out a partial block.
        if (z.avail_out > 0 && m_status != Z_STREAM_END)
            continue;
        // A full output block, or the last one at stream end, becomes the pending block delivered
        // on the next pass.
        MovePending();
    }
    // At stream end with nothing pending the loop does not run, so Read returns 0.
    m_position += delivered;
    return delivered;
}

void TBasiczLibStream::Fail(int Status, bool SourceDry)
{
    // A positive non-OK result such as Z_NEED_DICT is stored as Z_DATA_ERROR, which keeps m_status
    // negative so that Read's first check raises m_failure from now on.
    m_status = Status < 0 ? Status : Z_DATA_ERROR;
    m_failure = FailureText(Status, SourceDry);
    throw EStreamError(m_failure);
}

void TBasiczLibStream::MovePending()
{
    // The full output block becomes the pending block; the old pending block, already drained,
    // takes its place as the output buffer.
    z_stream &z = *m_zstream;
    // Counts the bytes zlib wrote into the block; at stream end this may be less than BufferSize,
    // or 0.
    m_pendingCount = m_bufferSize - static_cast<int64_t>(z.avail_out);
    m_pendingPos = 0;
    std::swap(m_outBuffer, m_pendingBuffer);
    z.next_out = m_outBuffer.data();
    z.avail_out = static_cast<uInt>(m_bufferSize);
}

void TBasiczLibStream::SkipTo(int64_t Target)
{
    unsigned char scratch[kSkipBlock];
    // A target at or before the position does nothing; a Read of 0 means the data has ended, so a
    // target past the end leaves the position at the end.
    while (m_position < Target) {
        if (Read(scratch, std::min(kSkipBlock, Target - m_position)) == 0)
            break;
    }
}

void TBasiczLibStream::Restart(int64_t Target)
{
    // Rewinds the source first so that the new codec sees the data from its start.
    Source()->Seek(0, soBeginning);
    if (m_started)
        StopCodec();
    // Cleared before the re-init so that a failing StartCodec leaves no codec for the destructor
    // to end.
    m_started = false;
    ResetZStream();
    m_pendingCount = 0;
    m_pendingPos = 0;
    m_position = 0;
    m_status = StartCodec();
    if (m_status != Z_OK) {
        // A non-OK result is made negative so that every later Read raises the stored init
        // failure.
        m_status = m_status < 0 ? m_status : Z_STREAM_ERROR;
        m_failure = std::string("Cannot initialize z_stream structure [") + ClassName() + "]";
        throw EStreamError(m_failure);
    }
    m_started = true;
    SkipTo(Target);
}

int64_t TBasiczLibStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    switch (Origin) {
    case soBeginning:
        Restart(Offset);
        break;
    case soCurrent:
        // A forward move decodes on from here; a backward one restarts, e.g. from position 5000 an
        // Offset of -100 restarts and skips 4900 bytes.
        if (Offset >= 0)
            SkipTo(m_position + Offset);
        else
            Restart(m_position + Offset);
        break;
    case soEnd:
        // Skips 2048-byte steps until a step makes no progress; the position then equals the total
        // output size.
        if (Offset == 0) {
            int64_t before;
            do {
                before = m_position;
                SkipTo(before + kSkipBlock);
            } while (m_position != before);
        } else {
            const int64_t target = Offset + GetSize();
            if (target > m_position)
                Seek(target - m_position, soCurrent);
            else
                Restart(target);
        }
        break;
    }
    return m_position;
}

// ---- TzLibCompressingStream ----

TzLibCompressingStream::TzLibCompressingStream(TStream *Source, bool OwnsSource, int Level,
                                               int32_t BufferSize, bool ZlibHeader)
    : TBasiczLibStream(Source, OwnsSource, BufferSize), m_level(Level), m_zlibHeader(ZlibHeader)
{
    // The check keeps m_level a valid index into kZlibLevels, which StartCodec reads.
    if (Level < zlibLevelNone || Level > zlibLevelBest)
        throw EStreamError("Invalid compression level " + std::to_string(Level) + " [" + ClassName() + "]");
    // A compressor that does not start would otherwise deliver nothing and look like success.
    CheckInit(StartCodec(), ClassName());
    // The init runs here because StartCodec cannot reach this override from the base constructor;
    // MarkStarted follows only after CheckInit has passed.
    MarkStarted();
}

TzLibCompressingStream::~TzLibCompressingStream()
{
    if (Started())
        StopCodec();
}

int TzLibCompressingStream::StartCodec()
{
    const int level = kZlibLevels[m_level];
    if (m_zlibHeader)
        return deflateInit(&ZStream(), level);
    // A negative window-bits value makes deflate write raw data with no zlib header or checksum.
    return deflateInit2(&ZStream(), level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
}

void TzLibCompressingStream::StopCodec() { deflateEnd(&ZStream()); }

int TzLibCompressingStream::RunCodec(bool SourceDry)
{
    // Z_FINISH once the source is dry lets deflate end its stream with Z_STREAM_END; until then,
    // Z_PARTIAL_FLUSH pushes out what has been compressed so far.
    return deflate(&ZStream(), SourceDry ? Z_FINISH : Z_PARTIAL_FLUSH);
}

std::string TzLibCompressingStream::FailureText(int, bool) const
{
    return WithZlibMessage("Compression failed", ZStream(), ClassName());
}

double TzLibCompressingStream::CompressionRatio() const
{
    const int64_t in = TotalIn();
    // E.g. 1000 bytes read and 300 produced give 0.3.
    return in == 0 ? 0.0 : static_cast<double>(TotalOut()) / static_cast<double>(in);
}

// ---- TzLibDecompressionStream ----

TzLibDecompressionStream::TzLibDecompressionStream(TStream *Source, bool OwnsSource,
                                                   int32_t BufferSize, bool ZlibHeader)
    : TBasiczLibStream(Source, OwnsSource, BufferSize), m_zlibHeader(ZlibHeader)
{
    CheckInit(StartCodec(), ClassName());
    MarkStarted();
}

TzLibDecompressionStream::~TzLibDecompressionStream()
{
    if (Started())
        StopCodec();
}

int TzLibDecompressionStream::StartCodec()
{
    if (m_zlibHeader)
        return inflateInit(&ZStream());
    return inflateInit2(&ZStream(), -MAX_WBITS);
}

void TzLibDecompressionStream::StopCodec() { inflateEnd(&ZStream()); }

int TzLibDecompressionStream::RunCodec(bool)
{
    // Z_BUF_ERROR with room left for output means the source ran dry before the final block.
    return inflate(&ZStream(), Z_PARTIAL_FLUSH);
}

std::string TzLibDecompressionStream::FailureText(int Status, bool SourceDry) const
{
    // Any other failure, including Z_BUF_ERROR when the source was not dry, is reported as corrupt
    // data.
    if (Status == Z_BUF_ERROR && SourceDry)
        return std::string("Compressed data ends before its final block [") + ClassName() + "]";
    return WithZlibMessage("Compressed data is corrupt", ZStream(), ClassName());
}

double TzLibDecompressionStream::CompressionRatio() const
{
    const int64_t out = TotalOut();
    // Plain bytes are the output here, so the ratio is input over output, e.g. 300 read and 1000
    // produced give 0.3.
    return out == 0 ? 0.0 : static_cast<double>(TotalIn()) / static_cast<double>(out);
}
