// Collection files: byte-exact writer output in both byte orders, the
// reader on good, damaged, truncated and oversized files, and round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "syslayer/raltrace.h"
#include "tktest_util.h"
#include "toolkit/collection.h"
#include "toolkit/collection_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns lists of id and data pairs into collection files, compares their bytes and reads them back
// through the loader. writeCollection emits the header, the size and id tables and then the padded
// blocks; load asks for the size, allocates and loads; blockText finds a block by id. Damaged
// input comes from header, which builds a bare header with filler, or from cutting and patching a
// written file. A loaded collection points into the buffer kept beside it in Loaded, so that
// object must outlive any block pointer.
struct Block {
    uint32_t id;
    std::string data;
};

// Writes the blocks with the writer; returns the file's bytes.
Bytes writeCollection(const std::string& path, const std::vector<Block>& blocks, bool bigEndian) {
    // Entry i of both tables describes block i, and the blocks must later be written in this same
    // order, since the file stores no offsets.
    std::vector<uint32_t> sizes, ids;
    for (const Block& b : blocks) {
        sizes.push_back(static_cast<uint32_t>(b.data.size()));
        ids.push_back(b.id);
    }
    uint32_t n = static_cast<uint32_t>(blocks.size());
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    // The total is computed as an argument, before the call runs, because a big-endian header
    // write reverses both arrays in place.
    EXPECT_EQ(writeCollectionHeader(f, n, collectionTotalSize(n, sizes.data()), bigEndian, sizes.data(), ids.data()),
              0);
    // Lengths are taken from the block data again; after a big-endian header the sizes array no
    // longer holds usable numbers.
    for (const Block& b : blocks)
        EXPECT_EQ(writeCollectionBlock(f, b.data.data(), static_cast<uint32_t>(b.data.size())), 0);
    // Closing flushes the stream, so it has to come before the file is read back, and its result
    // shows a write that failed late.
    EXPECT_EQ(std::fclose(f), 0);
    return tktest::readBytes(path);
}

// Loads a file the way the tools do: size query, then a load into a buffer
// of exactly that size (plus extra).
struct Loaded {
    uint32_t rc = 0;
    Bytes buffer;
    // Its pBuffer points into the buffer member. Moving a Loaded keeps the vector's storage and so
    // the pointer stays good, but a copy would still point at the source's storage.
    EduCollection coll;
};

Loaded load(const std::string& path, int extra = 0) {
    Loaded l;
    uint32_t size = 0;
    // A null collection makes this a pure size query; nothing is loaded yet.
    l.rc = eduLoadCollection(path.c_str(), nullptr, &size);
    if (l.rc != 0) return l;
    // One byte more than the reader is told about, filled with 0xEE so that bytes not supplied by
    // the file are not zero. For a 40-byte file and extra -1 the buffer has 40 bytes while bufSize
    // says 39.
    l.buffer.assign(size + extra + 1, 0xEE);
    l.coll.pBuffer = l.buffer.data();
    uint32_t bufSize = static_cast<uint32_t>(static_cast<int>(size) + extra);
    l.rc = eduLoadCollection(path.c_str(), &l.coll, &bufSize);
    if (l.rc == 0) {
        // bufSize goes in as the room available and comes back as the file's size, so with extra
        // 100 it must shrink again.
        EXPECT_EQ(bufSize, size);
    }
    return l;
}

// Returns the block's bytes, or "<missing>" on any error, with the code passed out through rc when
// the caller wants it.
std::string blockText(const EduCollection& c, uint32_t id, uint32_t* rc = nullptr) {
    uint32_t size = 0xDEAD;
    // Starts as a non-null pointer so that the null expected after a failed lookup can only have
    // been set by the lookup itself.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&size);
    uint32_t r = eduGetBlockByID(&c, id, &size, &p);
    if (rc) *rc = r;
    if (r != 0) {
        EXPECT_EQ(p, nullptr);
        return "<missing>";
    }
    // The length is given explicitly, so an empty block yields an empty string and zero bytes
    // inside a block survive.
    return std::string(reinterpret_cast<const char*>(p), size);
}

const std::vector<Block> kFour = {{5000, "aaaaa"}, {5001, "bbbbbb"}, {5002, "cccccccc"}, {5003, "dddddddd"}};

// The tables start at byte 16, sizes first and ids after them at byte 32; 0x88, 0x13 is 0x1388, or
// 5000. The total at byte 12 is 75, which is 16 header bytes, 32 table bytes and 5 + 6 + 8 + 8 of
// data. Padding is not counted there, although it makes the file 80 bytes long.
Bytes expectedFourLittle() {
    Bytes b = {0x5A, 0x5A, 2, 0, 4, 0, 0, 0, 0,    0,    0, 0, 75,   0,    0, 0, 5,    0,    0, 0, 6,    0,    0, 0,
               8,    0,    0, 0, 8, 0, 0, 0, 0x88, 0x13, 0, 0, 0x89, 0x13, 0, 0, 0x8A, 0x13, 0, 0, 0x8B, 0x13, 0, 0};
    // The explicit length of 8 keeps the padding zeros; built from the bare literal, the string
    // would end at the first zero.
    std::string blocks = std::string("aaaaa\0\0\0", 8) + std::string("bbbbbb\0\0", 8) + "cccccccc" + "dddddddd";
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

TEST(toolkitCollectionWriter, FourBlocksSitAtPaddedOffsets) {
    Bytes got = writeCollection(tktest::tempPath("four.bin"), kFour, false);
    EXPECT_EQ(got, expectedFourLittle());
    ASSERT_EQ(got.size(), 80u);
    // Data begins after 16 header bytes and 4 table entries of 8 bytes, at 48. The 5-byte and
    // 6-byte blocks each take 8 bytes, which puts the next ones at 56 and 64.
    EXPECT_EQ(got[48], 'a');
    EXPECT_EQ(got[56], 'b');
    EXPECT_EQ(got[64], 'c');
    EXPECT_EQ(got[72], 'd');
}

TEST(toolkitCollectionWriter, BigEndianTwinDiffersOnlyInOrderAndTypeByte) {
    Bytes little = writeCollection(tktest::tempPath("le.bin"), kFour, false);
    Bytes big = writeCollection(tktest::tempPath("be.bin"), kFour, true);
    ASSERT_EQ(big.size(), little.size());
    Bytes expected = little;
    // Byte 8 is the type: 0 for little-endian, 1 for big-endian.
    expected[8] = 1;
    // count, total size and the eight table entries, each reversed
    for (size_t off : {4, 12, 16, 20, 24, 28, 32, 36, 40, 44})
        std::reverse(expected.begin() + static_cast<long>(off), expected.begin() + static_cast<long>(off) + 4);
    EXPECT_EQ(big, expected);
    // The two leading bytes and the version are single bytes and therefore keep their order in
    // both forms.
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 4), Bytes({0x5A, 0x5A, 2, 0}));
}

// A caller that still needs its sizes or ids after a big-endian header must keep copies: 5 comes
// back as 0x05000000.
TEST(toolkitCollectionWriter, BigEndianSwapsTheCallersArraysInPlace) {
    uint32_t sizes[2] = {5, 0x01020304};
    uint32_t ids[2] = {7, 9};
    FILE* f = std::fopen(tktest::tempPath("arrays.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(writeCollectionHeader(f, 2, 32, true, sizes, ids), 0);
    std::fclose(f);
    EXPECT_EQ(sizes[0], 0x05000000u);
    EXPECT_EQ(sizes[1], 0x04030201u);
    EXPECT_EQ(ids[0], 0x07000000u);
    EXPECT_EQ(ids[1], 0x09000000u);
}

// Blocks are filled with zeros up to the next multiple of 4. A size of 5 becomes 8 and 1025
// becomes 1028, while 0, 4 and 1024 get no padding.
TEST(toolkitCollectionWriter, PaddingPerBlockSize) {
    struct Case {
        uint32_t size;
        size_t written;
    };
    const Case cases[] = {{0, 0},       {1, 4},       {3, 4},       {4, 4},      {5, 8},
                          {1023, 1024}, {1024, 1024}, {1025, 1028}, {4099, 4100}};
    for (const Case& c : cases) {
        std::string path = tktest::tempPath("pad.bin");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string data(c.size, 'x');
        // Multiplying by 7 and cutting to a byte gives a pattern that repeats only after 256
        // bytes, so dropped or shifted data shows up in the comparison.
        for (uint32_t i = 0; i < c.size; ++i) data[i] = static_cast<char>(i * 7);
        EXPECT_EQ(writeCollectionBlock(f, data.data(), c.size), 0);
        std::fclose(f);
        Bytes got = tktest::readBytes(path);
        // Must stop the test on a short file, because the iterator range below would otherwise run
        // past the end of got.
        ASSERT_EQ(got.size(), c.written) << c.size;
        EXPECT_EQ(std::string(got.begin(), got.begin() + c.size), data) << c.size;
        for (size_t i = c.size; i < got.size(); ++i) EXPECT_EQ(got[i], 0) << c.size;
    }
}

TEST(toolkitCollectionWriter, FailedWriteIsReported) {
    // On Linux this device opens normally and then fails writes as if the disk were full.
    FILE* f = std::fopen("/dev/full", "wb");
    if (f == nullptr) GTEST_SKIP() << "no /dev/full";
    // Without buffering the error reaches the write call itself. With a buffer, so few bytes would
    // be accepted and the failure would appear only at the flush.
    std::setvbuf(f, nullptr, _IONBF, 0);
    uint32_t sizes[1] = {4}, ids[1] = {1};
    EXPECT_EQ(writeCollectionHeader(f, 1, 28, false, sizes, ids), -1);
    EXPECT_EQ(writeCollectionBlock(f, "abcd", 4), -1);
    std::fclose(f);
}

TEST(toolkitCollectionReader, LittleEndianRoundTripBlockByBlock) {
    std::vector<Block> blocks = {{7, "12345"}, {9, "xyz"}, {11, ""}, {12, std::string(1500, 'q')}, {13, "tail"}};
    std::string path = tktest::tempPath("rt.bin");
    writeCollection(path, blocks, false);
    Loaded l = load(path);
    ASSERT_EQ(l.rc, 0u);
    // Neither start value is a valid answer here, so the query has to store both results.
    uint8_t type = 0xFF;
    uint32_t count = 0;
    EXPECT_EQ(eduQueryCollection(&l.coll, &type, &count), 0u);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(count, blocks.size());
    for (const Block& b : blocks) EXPECT_EQ(blockText(l.coll, b.id), b.data) << b.id;
    // Block 9 starts 8 bytes after block 7; the empty block takes no space.
    const uint8_t *p7, *p9, *p11, *p12;
    uint32_t size;
    ASSERT_EQ(eduGetBlockByID(&l.coll, 7, &size, &p7), 0u);
    ASSERT_EQ(eduGetBlockByID(&l.coll, 9, &size, &p9), 0u);
    ASSERT_EQ(eduGetBlockByID(&l.coll, 11, &size, &p11), 0u);
    ASSERT_EQ(eduGetBlockByID(&l.coll, 12, &size, &p12), 0u);
    // Five table entries put the first block at 16 + 8 * 5 = 56.
    EXPECT_EQ(p7, l.buffer.data() + 16 + 8 * 5);
    EXPECT_EQ(p9 - p7, 8);
    // "xyz" occupies 4 bytes with its padding.
    EXPECT_EQ(p11 - p9, 4);
    // Blocks 11 and 12 share an address because the empty one adds nothing to the offset; the size
    // alone tells them apart.
    EXPECT_EQ(p12, p11);
    uint32_t rc;
    EXPECT_EQ(blockText(l.coll, 8, &rc), "<missing>");
    EXPECT_EQ(rc, EDU_RC_BLOCK_NOT_FOUND);
}

// With equal ids the earlier table entry wins, so the second block cannot be reached by id.
TEST(toolkitCollectionReader, DuplicateIdsGiveTheFirstBlock) {
    std::string path = tktest::tempPath("dup.bin");
    writeCollection(path, {{3, "first"}, {3, "second"}}, false);
    Loaded l = load(path);
    ASSERT_EQ(l.rc, 0u);
    EXPECT_EQ(blockText(l.coll, 3), "first");
}

TEST(toolkitCollectionReader, BigEndianLoadsWithNumbersAsStored) {
    std::string path = tktest::tempPath("be.bin");
    writeCollection(path, kFour, true);
    Loaded l = load(path);
    ASSERT_EQ(l.rc, 0u);
    uint8_t type = 0;
    uint32_t count = 0;
    EXPECT_EQ(eduQueryCollection(&l.coll, &type, &count), 0u);
    EXPECT_EQ(type, 1);
    // The loader does not convert numbers: the stored bytes 00 00 00 04 read as 0x04000000 on a
    // little-endian host.
    EXPECT_EQ(count, 0x04000000u);
    // Read as stored the tables do not fit: no block, and no read past the file.
    uint32_t rc;
    EXPECT_EQ(blockText(l.coll, 5000, &rc), "<missing>");
    EXPECT_EQ(rc, EDU_RC_BLOCK_NOT_FOUND);
    // Swapped to host order, as a user of the collection does, the blocks read back.
    for (size_t off = 4; off < 48; off += 4) {
        // Offset 8 holds the type byte followed by zeros, not a 32-bit number. Reversing it would
        // move the 1 to byte 11 and leave type 0.
        if (off == 8) continue;
        std::reverse(l.buffer.begin() + static_cast<long>(off), l.buffer.begin() + static_cast<long>(off) + 4);
    }
    for (const Block& b : kFour) EXPECT_EQ(blockText(l.coll, b.id), b.data) << b.id;
}

// A 16-byte header followed by filler up to the given length.
Bytes header(uint8_t major, uint8_t minor, uint8_t type, uint32_t count, bool countBig, size_t length) {
    Bytes b(length, 0);
    b[0] = b[1] = 0x5A;
    b[2] = major;
    b[3] = minor;
    // The byte order of the count is chosen apart from the type, so a header can claim one order
    // and hold the other. A count of 1 becomes 0, 0, 0, 1 when big and 1, 0, 0, 0 when little.
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(count >> (countBig ? 24 - 8 * i : 8 * i));
    b[8] = type;
    return b;
}

TEST(toolkitCollectionReader, LoadRefusesDamagedFiles) {
    struct Case {
        const char* what;
        Bytes bytes;
        // Added to the file's size to give the buffer size announced to the loader; -1 makes it
        // one byte too small.
        int bufferExtra;
        uint32_t rc;
    };
    Bytes badFirst = header(2, 0, 0, 0, false, 26);
    badFirst[0] = 0x5B;
    Bytes badSecond = header(2, 0, 0, 0, false, 26);
    badSecond[1] = 0x00;
    // A file needs at least 26 bytes and room for 16 + 8 * count, so two entries fit in 32 bytes
    // but not in 31. A count of 1 in the wrong order reads as 0x01000000 and cannot fit. For
    // 0xFFFFFFFF the same sum in 32 bits would wrap to 8 and seem to fit in 64 bytes, so it must
    // be refused without wrapping.
    const Case cases[] = {
        {"25 bytes", header(2, 0, 0, 0, false, 25), 0, EDU_RC_NO_COLLECTION},
        {"26 bytes", header(2, 0, 0, 0, false, 26), 0, 0},
        {"26 bytes, one table entry", header(2, 0, 0, 1, false, 26), 0, 0},
        {"buffer one byte short", header(2, 0, 0, 0, false, 40), -1, EDU_RC_BUFFER_TOO_SMALL},
        {"larger buffer", header(2, 0, 0, 0, false, 40), 100, 0},
        {"version 2.1", header(2, 1, 0, 0, false, 26), 0, EDU_RC_BAD_VERSION},
        {"version 1.0", header(1, 0, 0, 0, false, 26), 0, EDU_RC_BAD_VERSION},
        {"type 2", header(2, 0, 2, 0, false, 26), 0, 0},
        {"type 4", header(2, 0, 4, 0, false, 26), 0, 0},
        {"type 5", header(2, 0, 5, 0, false, 26), 0, EDU_RC_BAD_TYPE},
        {"type 255", header(2, 0, 255, 0, false, 26), 0, EDU_RC_BAD_TYPE},
        {"first byte 0x5B", badFirst, 0, EDU_RC_NO_COLLECTION},
        {"second byte 0", badSecond, 0, EDU_RC_NO_COLLECTION},
        {"tables past the end", header(2, 0, 0, 2, false, 31), 0, EDU_RC_NO_COLLECTION},
        {"tables exactly fill", header(2, 0, 0, 2, false, 32), 0, 0},
        {"count 0xFFFFFFFF", header(2, 0, 0, 0xFFFFFFFF, false, 64), 0, EDU_RC_NO_COLLECTION},
        {"big-endian count fits", header(2, 0, 1, 1, true, 26), 0, 0},
        {"big-endian file, count in little order", header(2, 0, 1, 1, false, 26), 0, EDU_RC_NO_COLLECTION},
        {"little-endian file, count in big order", header(2, 0, 0, 1, true, 26), 0, EDU_RC_NO_COLLECTION},
    };
    for (const Case& c : cases) {
        std::string path = tktest::tempPath("damaged.bin");
        tktest::writeBytes(path, c.bytes);
        Loaded l = load(path, c.bufferExtra);
        EXPECT_EQ(l.rc, c.rc) << c.what;
    }
}

TEST(toolkitCollectionReader, MissingFileAndSizeOnlyCall) {
    uint32_t size = 123;
    EXPECT_EQ(eduLoadCollection(tktest::tempPath("none.bin").c_str(), nullptr, &size), EDU_RC_OPEN_FAILED);
    EXPECT_EQ(eduLoadCollection(nullptr, nullptr, &size), EDU_RC_OPEN_FAILED);
    // A null size pointer gives a different code from a file that cannot be opened, even though
    // this file does not exist either.
    EXPECT_EQ(eduLoadCollection(tktest::tempPath("none.bin").c_str(), nullptr, nullptr), EDU_RC_NO_COLLECTION);
    // The size query does not look at the content.
    std::string path = tktest::tempPath("junk.bin");
    tktest::writeFile(path, "abc");
    EXPECT_EQ(eduLoadCollection(path.c_str(), nullptr, &size), 0u);
    EXPECT_EQ(size, 3u);
    EduCollection noBuffer;
    size = 0;
    // A collection without a buffer is treated like a null one: the call reports the size and
    // succeeds, even for content that is no collection.
    EXPECT_EQ(eduLoadCollection(path.c_str(), &noBuffer, &size), 0u);
    EXPECT_EQ(size, 3u);
}

TEST(toolkitCollectionReader, BlockPastTheEndIsNotReturned) {
    std::string path = tktest::tempPath("cut.bin");
    Bytes file = writeCollection(path, {{1, "abcd"}, {2, "efghijkl"}, {3, "mn"}}, false);
    // Cut the file inside block 2; block 3 then also lies past the end.
    file.resize(16 + 24 + 4 + 5);
    tktest::writeBytes(path, file);
    Loaded l = load(path);
    // Loading succeeds because the header and tables are whole; data that is cut off is noticed
    // only when a block is looked up.
    ASSERT_EQ(l.rc, 0u);
    EXPECT_EQ(blockText(l.coll, 1), "abcd");
    uint32_t rc;
    EXPECT_EQ(blockText(l.coll, 2, &rc), "<missing>");
    EXPECT_EQ(rc, EDU_RC_BLOCK_NOT_FOUND);
    EXPECT_EQ(blockText(l.coll, 3), "<missing>");

    // A size near 4 GiB must not wrap the offset arithmetic.
    Bytes huge = writeCollection(path, {{1, "ab"}, {2, "cd"}}, false);
    uint32_t big = 0xFFFFFFFD;
    // Byte 16 is the first entry of the size table, so this changes the recorded length of block
    // 1.
    std::memcpy(huge.data() + 16, &big, 4);
    tktest::writeBytes(path, huge);
    Loaded h = load(path);
    ASSERT_EQ(h.rc, 0u);
    EXPECT_EQ(blockText(h.coll, 1), "<missing>");
    // Block 2 is lost as well, since its offset is the sum of the padded sizes before it. Rounding
    // 0xFFFFFFFD up to a multiple of 4 in 32 bits would give 0 and place block 2 at the start of
    // the data.
    EXPECT_EQ(blockText(h.coll, 2), "<missing>");
}

TEST(toolkitCollectionReader, QueriesRefuseWhatIsNotLoaded) {
    uint8_t type;
    uint32_t count, size;
    // Any non-null start value will do; the failed lookup has to replace it with null.
    const uint8_t* block = reinterpret_cast<const uint8_t*>(&size);
    EXPECT_EQ(eduQueryCollection(nullptr, &type, &count), EDU_RC_NO_COLLECTION);
    EduCollection empty;
    EXPECT_EQ(eduQueryCollection(&empty, &type, &count), EDU_RC_NO_COLLECTION);
    EXPECT_EQ(eduGetBlockByID(&empty, 1, &size, &block), EDU_RC_NO_COLLECTION);
    EXPECT_EQ(block, nullptr);
    Bytes bad = header(2, 1, 0, 0, false, 26);
    EduCollection wrongVersion{bad.data(), 26};
    EXPECT_EQ(eduQueryCollection(&wrongVersion, &type, &count), EDU_RC_BAD_VERSION);
    EXPECT_EQ(eduCheckHeader(nullptr), EDU_RC_NO_COLLECTION);
}

// Kept at namespace scope because the sink is a plain function and captures nothing; a test must
// clear it before use.
std::vector<std::string> traceLines;
void collectTrace(int, const char* text, void*) { traceLines.emplace_back(text); }

TEST(toolkitCollectionReader, TraceLinesFollowTheModuleLevel) {
    std::string path = tktest::tempPath("trace.bin");
    writeCollection(path, {{1, "abcd"}}, false);
    ralTraceSetSink(collectTrace, nullptr);
    traceLines.clear();
    // The sink is already in place, so an empty list shows that the module's level, not a lack of
    // a sink, holds the lines back.
    Loaded quiet = load(path);
    EXPECT_EQ(quiet.rc, 0u);
    EXPECT_TRUE(traceLines.empty());

    ralTraceSetLevel(RAL_TRACE_EDU, 5);
    // The file has 16 + 8 + 4 = 28 bytes, so a buffer of 10 forces the error path and its trace
    // line.
    uint32_t bufSize = 10;
    Bytes small(10);
    EduCollection c{small.data(), 0};
    EXPECT_EQ(eduLoadCollection(path.c_str(), &c, &bufSize), EDU_RC_BUFFER_TOO_SMALL);
    // Level and sink are process-wide, so both are reset before the results are examined;
    // otherwise later tests would go on adding lines here.
    ralTraceSetLevel(RAL_TRACE_EDU, 0);
    ralTraceSetSink(nullptr, nullptr);
    std::string all;
    for (const std::string& l : traceLines) all += l + "|";
    EXPECT_NE(all.find("Entry- eduLoadCollection()"), std::string::npos) << all;
    EXPECT_NE(all.find("Input: pszFileName=(" + path + ")"), std::string::npos) << all;
    EXPECT_NE(all.find("ERROR- Internal Error-pulBufSize [10] too small for file [28] Err=262186"), std::string::npos)
        << all;
    EXPECT_NE(all.find(" Exit- eduLoadCollection() rc=262186"), std::string::npos) << all;
}

}  // namespace
