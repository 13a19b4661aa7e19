/*
 * Exercises the stream classes through their public calls. A memory stream is written, sought,
 * read and copied. A file stream is written, loaded back into memory, shrunk and reopened. A
 * missing file must raise a file error that names the path. Each test builds its own streams, and
 * the file tests work in a fresh temporary folder.
 */
#include "foundation/stream.h"

#include "foundation/exceptions.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

TEST(MemoryStream, ReadsWritesAndSeeks)
{
    TMemoryStream s;
    s.WriteBuffer("hello world", 11);
    EXPECT_EQ(s.GetPosition(), 11);
    // Seeking 5 back from the end of 11 bytes lands on 6, so the next write overwrites "world"
    // and, being one byte longer, grows the stream to 12.
    EXPECT_EQ(s.Seek(-5, soEnd), 6);
    s.WriteBuffer("there!", 6);
    EXPECT_EQ(s.DataString(), "hello there!");
    // A seek before the start is clamped to 0 rather than raising.
    EXPECT_EQ(s.Seek(-100, soCurrent), 0);

    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    s.SetPosition(10);
    // From position 10 of 12 only 2 bytes remain, so Read returns the short count and then 0 at
    // the end; ReadBuffer below demands the full count and throws instead.
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(s.Read(buf, 8), 0);
    s.SetPosition(10);
    EXPECT_THROW(s.ReadBuffer(buf, 8), EStreamError);
}

TEST(MemoryStream, CopiesWholeStreams)
{
    TMemoryStream source(std::string(200000, 'x') + "end");
    // The source is left away from its start, so the copy shows that a count of 0 ignores the
    // current position.
    source.SetPosition(500);
    TMemoryStream copy;
    EXPECT_EQ(copy.CopyFrom(source, 0), 200003); // 0 copies all of it, from the start
    EXPECT_EQ(copy.DataString(), source.DataString());

    TMemoryStream loaded;
    loaded.LoadFromStream(source);
    EXPECT_EQ(loaded.DataString(), source.DataString());
    // LoadFromStream leaves the loaded stream positioned at its start.
    EXPECT_EQ(loaded.GetPosition(), 0);
}

TEST(FileStream, WritesAndReadsBackAFile)
{
    TempDir dir;
    const std::string path = dir.file("data.bin");
    // The bytes include a NUL, a CR LF pair and 0xFF, so the round trip fails if any step treats
    // the data as text or stops at a zero byte.
    const std::string bytes("a\0b\r\n\xff", 6);
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(f.GetSize(), 6);
    }
    TMemoryStream m;
    m.LoadFromFile(path);
    EXPECT_EQ(m.DataString(), bytes);

    TFileStream f(path, fmOpenReadWrite);
    f.SetSize(2);
    EXPECT_EQ(f.GetSize(), 2);
    EXPECT_EQ(f.Seek(0, soEnd), 2);
}

TEST(FileStream, MissingFileRaisesWithItsName)
{
    TempDir dir;
    const std::string path = dir.file("missing.zqx");
    try {
        TFileStream f(path, fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFileError &e) {
        EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + path + "\""), std::string::npos);
    }
    TMemoryStream m;
    EXPECT_THROW(m.LoadFromFile(path), EFileError);
}
