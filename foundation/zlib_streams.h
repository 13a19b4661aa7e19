#pragma once
// Read-only stream filters that present zlib compression and expansion as ordinary streams.
// A filter wraps a source stream and is pulled: each Read reads as much of the source as it
// needs and hands back transformed bytes. Positions count output bytes; seeking backwards
// rewinds the source and starts over, so Size and any backward seek decode the data again.

#include "foundation/exceptions.h"
#include "foundation/stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct z_stream_s;

// Compression level indexes of TzLibCompressingStream (zlib levels 0, 1 and 9).
constexpr int zlibLevelNone = 0;
constexpr int zlibLevelFastest = 1;
constexpr int zlibLevelBest = 2;

// A stream that transforms another one. The bare filter refuses every operation.
class TBasicStreamFilter : public TStream {
public:
    // OwnsSource: the filter deletes Source when it is destroyed.
    TBasicStreamFilter(TStream *Source, bool OwnsSource);
    ~TBasicStreamFilter() override;

    // These raise EStreamError "Cannot read/write/seek on this type of stream filter [...]".
    int64_t Read(void *Buffer, int64_t Count) override;
    int64_t Write(const void *Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    TStream *Source() const { return m_source; }
    bool OwnsSource() const { return m_ownsSource; }

private:
    TStream *m_source;
    bool m_ownsSource;
};

// Shared machinery of the two zlib filters: the z_stream, the buffers and the pull loop.
class TBasiczLibStream : public TBasicStreamFilter {
public:
    // BufferSize is the size of each of the filter's buffers; it must be at least 1.
    TBasiczLibStream(TStream *Source, bool OwnsSource, int32_t BufferSize);
    ~TBasiczLibStream() override;

    // Pulls transformed bytes. A zlib failure, or compressed input that ends before its final
    // block, raises EStreamError rather than handing back a short stream.
    int64_t Read(void *Buffer, int64_t Count) override;
    // Moves by output bytes: forward by decoding, backward by restarting from the source's start.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    // Bytes consumed from the source so far.
    virtual int64_t TotalIn() const;
    // Bytes produced so far.
    virtual int64_t TotalOut() const;
    // Compressed size divided by plain size; 0 while nothing has passed.
    virtual double CompressionRatio() const = 0;

    int32_t BufferSize() const { return m_bufferSize; }

protected:
    // Calls the codec's init; returns zlib's result.
    virtual int StartCodec() = 0;
    // Calls the codec's end.
    virtual void StopCodec() = 0;
    // One codec step over the buffers; SourceDry is true when the source has no more bytes.
    virtual int RunCodec(bool SourceDry) = 0;
    // The class name used in error messages.
    virtual const char *ClassName() const = 0;
    // The message for a failed codec step (Status is zlib's result).
    virtual std::string FailureText(int Status, bool SourceDry) const = 0;

    // Zeroes the z_stream and points it at the buffers; called before StartCodec.
    void ResetZStream();
    // Raises EStreamError "Cannot initialize z_stream structure [Name]" when Status is not Z_OK.
    static void CheckInit(int Status, const char *Name);
    z_stream_s &ZStream() { return *m_zstream; }
    const z_stream_s &ZStream() const { return *m_zstream; }
    // Derived constructors call this after a successful init so the destructor ends the codec.
    void MarkStarted() { m_started = true; }
    bool Started() const { return m_started; }

private:
    void Restart(int64_t Target);
    void SkipTo(int64_t Target);
    void MovePending();
    [[noreturn]] void Fail(int Status, bool SourceDry);

    std::unique_ptr<z_stream_s> m_zstream;
    int32_t m_bufferSize;
    std::vector<unsigned char> m_inBuffer;
    std::vector<unsigned char> m_outBuffer;
    std::vector<unsigned char> m_pendingBuffer;
    int64_t m_pendingCount = 0;
    int64_t m_pendingPos = 0;
    int64_t m_position = 0;
    int m_status = 0;
    std::string m_failure;
    bool m_started = false;
};

// Yields the zlib-compressed form of its source.
class TzLibCompressingStream : public TBasiczLibStream {
public:
    // Level is a level index (zlibLevelNone/Fastest/Best). ZlibHeader false writes raw deflate
    // data without header or checksum. A level index out of range or a codec that fails to
    // start raises EStreamError.
    TzLibCompressingStream(TStream *Source, bool OwnsSource, int Level, int32_t BufferSize,
                           bool ZlibHeader);
    ~TzLibCompressingStream() override;

    double CompressionRatio() const override;

protected:
    int StartCodec() override;
    void StopCodec() override;
    int RunCodec(bool SourceDry) override;
    const char *ClassName() const override { return "TzLibCompressingStream"; }
    std::string FailureText(int Status, bool SourceDry) const override;

private:
    int m_level;
    bool m_zlibHeader;
};

// Yields the plain bytes of a zlib-compressed source.
class TzLibDecompressionStream : public TBasiczLibStream {
public:
    // ZlibHeader false expects raw deflate data without header or checksum.
    TzLibDecompressionStream(TStream *Source, bool OwnsSource, int32_t BufferSize, bool ZlibHeader);
    ~TzLibDecompressionStream() override;

    double CompressionRatio() const override;

protected:
    int StartCodec() override;
    void StopCodec() override;
    int RunCodec(bool SourceDry) override;
    const char *ClassName() const override { return "TzLibDecompressionStream"; }
    std::string FailureText(int Status, bool SourceDry) const override;

private:
    bool m_zlibHeader;
};
