#pragma once
// A small byte-stream hierarchy: the base the zlib filters derive from, an in-memory stream and a
// file stream. Positions and sizes are byte counts from the start of the stream.

#include <cstdint>
#include <string>

// Where a Seek offset counts from.
enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Base of every stream. Read/Write/Seek are the primitives; the rest is built on them.
class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream &) = delete;
    TStream &operator=(const TStream &) = delete;

    // Copies up to Count bytes into Buffer; returns how many were read (0 at the end).
    virtual int64_t Read(void *Buffer, int64_t Count) = 0;
    // Writes up to Count bytes from Buffer; returns how many were written.
    virtual int64_t Write(const void *Buffer, int64_t Count) = 0;
    // Moves the position and returns the new one.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    // Size found by seeking to the end and back, so filters work too.
    virtual int64_t GetSize();
    // Streams that can change their length override this; the base raises EStreamError.
    virtual void SetSize(int64_t NewSize);
    int64_t GetPosition() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

    // Reads exactly Count bytes or raises EStreamError "Stream read error".
    void ReadBuffer(void *Buffer, int64_t Count);
    // Writes exactly Count bytes or raises EStreamError "Stream write error".
    void WriteBuffer(const void *Buffer, int64_t Count);
    // Copies Count bytes from Source's current position; Count = 0 copies all of Source from its
    // start. Returns the number of bytes copied.
    int64_t CopyFrom(TStream &Source, int64_t Count);
};

// A growable stream held in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    // A stream holding a copy of Data, positioned at 0.
    explicit TMemoryStream(std::string Data) : m_data(std::move(Data)) {}

    int64_t Read(void *Buffer, int64_t Count) override;
    int64_t Write(const void *Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(m_data.size()); }
    void SetSize(int64_t NewSize) override;

    // Empties the stream and rewinds it.
    void Clear();
    // Replaces the content with all of Source (read from its start); position 0 afterwards.
    void LoadFromStream(TStream &Source);
    // Writes the whole content to Dest at Dest's position.
    void SaveToStream(TStream &Dest) const;
    // Replaces the content with the bytes of a file; raises EFileError when it cannot be read.
    void LoadFromFile(const std::string &FileName);

    // The whole content, independent of the position.
    const std::string &DataString() const { return m_data; }
    const char *Memory() const { return m_data.data(); }

private:
    std::string m_data;
    int64_t m_position = 0;
};

// Open modes of TFileStream.
enum TFileMode { fmOpenRead, fmOpenWrite, fmOpenReadWrite, fmCreate };

// A stream over a file on disk. Opening failures raise EFileError naming the file.
class TFileStream : public TStream {
public:
    // fmCreate creates or truncates the file (mode 0600 when new); the others open an existing one.
    TFileStream(const std::string &FileName, TFileMode Mode);
    ~TFileStream() override;

    int64_t Read(void *Buffer, int64_t Count) override;
    int64_t Write(const void *Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

    const std::string &FileName() const { return m_fileName; }

private:
    std::string m_fileName;
    int m_fd = -1;
};
