/*
 * Tests the zlib compressing and decompressing stream filters, which sit over a source stream and
 * produce their output as they are read. Helpers wrap a memory stream in a filter and drain it
 * into another memory stream, and a raw-deflate helper calls zlib directly to cross-check the
 * headerless mode. The tests cover round trips across sizes, levels, buffer sizes and header
 * modes, working with zlib's own functions in both directions, and error messages for broken input
 * and misuse. They also cover ownership of the source, and seeking and position on the
 * decompressing filter, where position 0 restarts decoding.
 */
#include "foundation/zlib_streams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

// Default buffer size for the filters; the round-trip test also tries buffers far smaller and
// larger than this.
constexpr int32_t kBuf = 32768;

// Text with enough repetition to compress, and enough variety to need several blocks.
std::string SampleData(size_t size)
{
    std::string s;
    s.reserve(size);
    // A linear congruential generator with a fixed seed gives the same data on every run, and its
    // bits choose each number and separator; a shorter request is therefore a prefix of a longer
    // one.
    uint32_t x = 12345;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        s += "field" + std::to_string((x >> 16) % 97) + (x & 0x100 ? ";" : "\n");
    }
    // The last piece may overshoot, so the text is cut to exactly size bytes.
    s.resize(size);
    return s;
}

std::string Compress(const std::string &plain, int level = zlibLevelBest, int32_t buf = kBuf,
                     bool header = true)
{
    TMemoryStream source(plain);
    // false means the filter does not own source, which lives on the stack; level, buffer size and
    // header flag are passed straight through.
    TzLibCompressingStream filter(&source, false, level, buf, header);
    TMemoryStream out;
    // Reading the filter to its end drives the compression, so bytes are compressed only as
    // LoadFromStream pulls them.
    out.LoadFromStream(filter);
    return out.DataString();
}

std::string Expand(const std::string &packed, int32_t buf = kBuf, bool header = true)
{
    TMemoryStream source(packed);
    TzLibDecompressionStream filter(&source, false, buf, header);
    TMemoryStream out;
    out.LoadFromStream(filter);
    return out.DataString();
}

// zlib's own raw (headerless) codec, to check interop in that mode.
std::string ZlibRaw(const std::string &in, bool deflating, size_t outSize)
{
    // Negative window bits select raw deflate, with no zlib header or checksum, matching the
    // filters' headerless mode.
    z_stream z{};
    if (deflating)
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    else
        inflateInit2(&z, -MAX_WBITS);
    // outSize must hold the whole result, because only one Z_FINISH call is made and anything
    // short of Z_STREAM_END fails the expectation.
    std::string out(outSize, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflating ? deflate(&z, Z_FINISH) : inflate(&z, Z_FINISH);
    EXPECT_EQ(rc, Z_STREAM_END);
    // total_out gives the number of bytes written, so the unused tail is cut off.
    out.resize(z.total_out);
    deflating ? deflateEnd(&z) : inflateEnd(&z);
    return out;
}

} // namespace

TEST(ZlibStreams, RoundTripsAcrossSizesLevelsBuffersAndModes)
{
    // The sizes straddle the 32768-byte buffer by one on each side, and buffers of 1 and 13 bytes
    // force many partial reads and writes inside the filters.
    for (size_t size : {0u, 1u, 2047u, 32767u, 32768u, 32769u, 70000u}) {
        const std::string plain = SampleData(size);
        for (int32_t buf : {1, 13, 32768, 100000}) {
            for (int level : {zlibLevelNone, zlibLevelFastest, zlibLevelBest}) {
                for (bool header : {true, false}) {
                    SCOPED_TRACE("size " + std::to_string(size) + " buf " + std::to_string(buf) +
                                 " level " + std::to_string(level) + " header " +
                                 std::to_string(header));
                    const std::string packed = Compress(plain, level, buf, header);
                    // EXPECT_TRUE on a comparison keeps a failure from printing strings of up to
                    // 70000 bytes.
                    EXPECT_TRUE(Expand(packed, buf, header) == plain);
                }
            }
        }
    }
}

TEST(ZlibStreams, InteroperatesWithZlibBothWays)
{
    const std::string plain = SampleData(100000);

    const std::string ours = Compress(plain);
    ASSERT_GE(ours.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(ours[0]), 0x78); // zlib header, best compression
    EXPECT_EQ(static_cast<unsigned char>(ours[1]), 0xDA);
    // back is sized to the plain length, which uncompress needs as its output bound.
    std::string back(plain.size(), '\0');
    uLongf backLen = back.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &backLen,
                         reinterpret_cast<const Bytef *>(ours.data()), ours.size()),
              Z_OK);
    back.resize(backLen);
    EXPECT_TRUE(back == plain);

    // compressBound gives the largest size compress can need for this input.
    std::string theirs(compressBound(plain.size()), '\0');
    uLongf theirsLen = theirs.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef *>(theirs.data()), &theirsLen,
                       reinterpret_cast<const Bytef *>(plain.data()), plain.size()),
              Z_OK);
    theirs.resize(theirsLen);
    EXPECT_TRUE(Expand(theirs) == plain);

    // The headerless output must be raw deflate that zlib inflates, and zlib's raw deflate must
    // expand through the filter; the extra 1024 bytes give deflate room beyond the input size.
    EXPECT_TRUE(ZlibRaw(Compress(plain, zlibLevelBest, kBuf, false), false, plain.size()) == plain);
    EXPECT_TRUE(Expand(ZlibRaw(plain, true, plain.size() + 1024), kBuf, false) == plain);
}

TEST(ZlibStreams, EmptySourceGivesACompleteZlibStream)
{
    // Even with no input the filter writes a complete stream, which uncompress accepts and reports
    // as zero bytes.
    const std::string packed = Compress("");
    uLongf len = 16;
    std::string back(len, '\0');
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &len,
                         reinterpret_cast<const Bytef *>(packed.data()), packed.size()),
              Z_OK);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(Expand(packed), "");
}

TEST(ZlibStreams, BrokenCompressedDataRaises)
{
    const std::string packed = Compress(SampleData(50000));
    const std::string raw = Compress(SampleData(50000), zlibLevelBest, kBuf, false);
    std::string flipped = packed;
    // XOR with 0x55 changes a byte in the middle of the compressed data, while changing the last
    // bit damages only the trailing checksum.
    flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x55);
    std::string badChecksum = packed;
    badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);

    struct Case {
        const char *name;
        std::string data;
        bool header;
        const char *message;
    };
    // Cut streams give the message ends before its final block, while bad data and a bad checksum
    // both give corrupt; every message carries the class name in brackets.
    const Case cases[] = {
        {"empty", "", true, "ends before its final block"},
        {"not zlib", "plain text, not compressed", true, "corrupt"},
        {"flipped byte", flipped, true, "corrupt"},
        {"bad checksum", badChecksum, true, "corrupt"},
        {"cut in half", packed.substr(0, packed.size() / 2), true, "ends before its final block"},
        {"checksum missing", packed.substr(0, packed.size() - 4), true, "ends before its final block"},
        {"raw cut in half", raw.substr(0, raw.size() / 2), false, "ends before its final block"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Expand(c.data, kBuf, c.header);
            ADD_FAILURE() << "no exception";
        } catch (const EStreamError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("[TzLibDecompressionStream]"), std::string::npos);
        }
    }
}

TEST(ZlibStreams, FailedStreamKeepsRaisingUntilRestarted)
{
    const std::string packed = Compress(SampleData(5000));
    TMemoryStream source(packed.substr(0, packed.size() - 4));
    // A 100-byte buffer makes the filter read the cut source in many steps before it reaches the
    // end.
    TzLibDecompressionStream filter(&source, false, 100, true);
    char buf[100000];
    EXPECT_THROW(filter.Read(buf, sizeof buf), EStreamError);
    // The second read raises again rather than returning 0, so a caller cannot mistake the failure
    // for the end of the data.
    EXPECT_THROW(filter.Read(buf, sizeof buf), EStreamError);
    // A restart reads from the start again: the first bytes are there, the end still fails.
    filter.SetPosition(0);
    EXPECT_EQ(filter.Read(buf, 10), 10);
    // These bytes match SampleData(10) because the generator's output does not depend on the
    // requested size.
    EXPECT_EQ(std::string(buf, 10), SampleData(10));
}

TEST(ZlibStreams, FilterErrorsNameTheBaseClass)
{
    TMemoryStream source(Compress("abc"));
    // A bare base filter refuses read, write and seek. Both zlib filters refuse Write with the
    // base class's message, so that refusal comes from the base.
    TBasicStreamFilter bare(&source, false);
    TzLibDecompressionStream expanding(&source, false, kBuf, true);
    TzLibCompressingStream compressing(&source, false, zlibLevelBest, kBuf, true);
    char byte = 0;
    struct Case {
        std::function<void()> call;
        const char *message;
    };
    const Case cases[] = {
        {[&] { bare.Read(&byte, 1); }, "Cannot read from this type of stream filter [TBasicStreamFilter]"},
        {[&] { bare.Write(&byte, 1); }, "Cannot write to this type of stream filter [TBasicStreamFilter]"},
        {[&] { bare.Seek(0, soBeginning); }, "Cannot seek on this type of stream filter [TBasicStreamFilter]"},
        {[&] { expanding.Write(&byte, 1); }, "Cannot write to this type of stream filter [TBasicStreamFilter]"},
        {[&] { compressing.Write(&byte, 1); }, "Cannot write to this type of stream filter [TBasicStreamFilter]"},
    };
    for (const Case &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const EStreamError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(ZlibStreams, RejectsBadConstructionArguments)
{
    TMemoryStream source;
    // Level 3 and level -1 are refused, as is a buffer size of 0, and each raises at construction.
    EXPECT_THROW(TzLibCompressingStream(&source, false, 3, kBuf, true), EStreamError);
    EXPECT_THROW(TzLibCompressingStream(&source, false, -1, kBuf, true), EStreamError);
    EXPECT_THROW(TzLibDecompressionStream(&source, false, 0, true), EStreamError);
}

TEST(ZlibStreams, OwnedSourceIsFreedWithTheFilter)
{
    // The leak checker of the sanitizer build catches a source left behind.
    auto *source = new TMemoryStream(Compress("owned"));
    // true hands ownership of source to the filter, which must free it along with itself.
    TzLibDecompressionStream filter(source, true, kBuf, true);
    char buf[16];
    // A read larger than the content returns only the 5 decoded bytes.
    EXPECT_EQ(filter.Read(buf, sizeof buf), 5);
}

class ZlibSeek : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so plain exists before source is filled with
    // its compressed form and the filter is built over source. The 1000-byte buffer means the
    // 10000 plain bytes take several refills.
    const std::string plain = SampleData(10000);
    TMemoryStream source{Compress(plain)};
    TzLibDecompressionStream filter{&source, false, 1000, true};

    std::string ReadN(int64_t n)
    {
        std::string s(static_cast<size_t>(n), '\0');
        // Read may return fewer bytes than asked at the end of the data, so the string is cut to
        // the count read.
        s.resize(static_cast<size_t>(filter.Read(s.data(), n)));
        return s;
    }
};

TEST_F(ZlibSeek, ByteAtATimeMatchesOneRead)
{
    std::string bytes;
    char c;
    // Read returns 0 once the data is spent, which ends the loop.
    while (filter.Read(&c, 1) == 1)
        bytes += c;
    EXPECT_TRUE(bytes == plain);
    EXPECT_EQ(filter.GetPosition(), 10000);
}

TEST_F(ZlibSeek, PositionZeroRestartsCleanly)
{
    ReadN(3333);
    filter.SetPosition(0);
    EXPECT_EQ(filter.GetPosition(), 0);
    EXPECT_TRUE(ReadN(20000) == plain);
}

TEST_F(ZlibSeek, SeeksFromEndCurrentAndBeginning)
{
    // Seeking from the end yields the full decoded size, 10000, and a read there returns nothing.
    EXPECT_EQ(filter.Seek(0, soEnd), 10000);
    EXPECT_EQ(filter.GetPosition(), 10000);
    EXPECT_EQ(ReadN(10), "");
    EXPECT_EQ(filter.Seek(0, soBeginning), 0);
    EXPECT_EQ(ReadN(100), plain.substr(0, 100));
    // After reading 100 bytes the position is 100, so 900 forward lands on 1000; -550 from 1050
    // lands on 500, a backward move.
    EXPECT_EQ(filter.Seek(900, soCurrent), 1000);
    EXPECT_EQ(ReadN(50), plain.substr(1000, 50));
    EXPECT_EQ(filter.Seek(-550, soCurrent), 500);
    EXPECT_EQ(ReadN(50), plain.substr(500, 50));
    // -10 from the end is 9990, and asking for 100 bytes there returns only the last 10.
    EXPECT_EQ(filter.Seek(-10, soEnd), 9990);
    EXPECT_EQ(ReadN(100), plain.substr(9990));
    EXPECT_EQ(filter.Seek(5, soBeginning), 5);
    EXPECT_EQ(filter.Seek(-20, soEnd), 9980);
    EXPECT_EQ(filter.GetSize(), 10000);
    EXPECT_EQ(filter.GetPosition(), 9980);
}

TEST_F(ZlibSeek, CompressionRatioFollowsTheTotals)
{
    // The ratio is 0 before any byte has passed.
    EXPECT_EQ(filter.CompressionRatio(), 0.0);
    ReadN(20000);
    EXPECT_EQ(filter.TotalOut(), 10000);
    // For the decompressor, TotalIn counts compressed bytes consumed and TotalOut counts decoded
    // ones. Once the whole stream is read, TotalIn equals the source size, and the ratio is
    // compressed over plain.
    EXPECT_EQ(filter.TotalIn(), static_cast<int64_t>(source.GetSize()));
    EXPECT_DOUBLE_EQ(filter.CompressionRatio(), static_cast<double>(source.GetSize()) / 10000.0);

    TMemoryStream plainSource(plain);
    TzLibCompressingStream packing(&plainSource, false, zlibLevelBest, kBuf, true);
    EXPECT_EQ(packing.CompressionRatio(), 0.0);
    TMemoryStream out;
    // The copy here takes the whole compressed output, so the compressor's ratio becomes the
    // output size over the 10000 input bytes.
    out.CopyFrom(packing, 0);
    EXPECT_DOUBLE_EQ(packing.CompressionRatio(), static_cast<double>(out.GetSize()) / 10000.0);
}
