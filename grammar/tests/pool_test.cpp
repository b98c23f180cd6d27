/*
 * Builds small pronunciation pools as byte images and checks how they are opened, searched and
 * refused. An image from makePool or from disk goes into a Loaded, whose collection is then opened
 * by a BaseformPool or added to a PoolCloud. A search yields a position or handle, which the next
 * call turns into phones; repeating the search walks on through equal spellings. The string mode
 * is state shared by the whole process, so it must match the width of a pool before that pool is
 * opened. The last test also runs the fixture generator and, where present, the pool builder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/vocabulary/poolcloud.h"
#include "grammar/src/vocabulary/rbsfpool.h"
#include "grammar/tests/support/vocfixture.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace grammar {

namespace {

using testsupport::readBytes;
using testsupport::runProgram;

// A loaded collection over an owned buffer of exactly the file's size.
struct Loaded {
    std::vector<uint8_t> bytes;
    // Points into bytes without owning it, so a Loaded has to outlive its use by a pool, and bytes
    // must not be resized after construction.
    EduCollection collection;
    explicit Loaded(std::vector<uint8_t> b) : bytes(std::move(b)) {
        // Read from the member, because the parameter b has already been moved from here.
        collection.pBuffer = bytes.data();
        collection.ulLoadedSize = uint32_t(bytes.size());
    }
};

// Some tests switch to UTF-16 mode. Resetting it on both sides keeps that from leaking into the
// next test, even when an ASSERT leaves a test early.
class Pools : public ::testing::Test {
protected:
    void SetUp() override { compilerSetStringMode(0); }
    void TearDown() override { compilerSetStringMode(0); }
};

TEST_F(Pools, StandardPoolBytes) {
    const std::vector<uint8_t> pool = makePool(standardPoolEntries(), false);
    // The header's 86 counts 16 header bytes, 16 of sizes, 16 of ids and the block sizes 12 + 10 +
    // 8 + 8. Block 5001 is padded from 10 to 12 bytes, so the image itself is 88 long. Each
    // baseform is a length byte followed by its phones. Blocks 5002 and 5003 hold the offsets of
    // spellings and baseforms: world starts at 6 in block 5000, its baseform at 5 in block 5001.
    const std::vector<uint8_t> expected = {
        0x5A, 0x5A, 2,   0,   4,    0,    0,   0,   0,    0,    0,   0, 86,   0,    0, 0,  // header
        12,   0,    0,   0,   10,   0,    0,   0,   8,    0,    0,   0, 8,    0,    0, 0,  // sizes
        0x88, 0x13, 0,   0,   0x89, 0x13, 0,   0,   0x8A, 0x13, 0,   0, 0x8B, 0x13, 0, 0,  // ids
        'h',  'e',  'l', 'l', 'o',  0,    'w', 'o', 'r',  'l',  'd', 0,                    // 5000
        4,    2,    3,   4,   5,    4,    6,   7,   4,    8,    0,   0,                    // 5001
        0,    0,    0,   0,   6,    0,    0,   0,                                          // 5002
        0,    0,    0,   0,   5,    0,    0,   0,                                          // 5003
    };
    EXPECT_EQ(pool, expected);
}

TEST_F(Pools, SearchFindsFirstOfEqualSpellingsAndContinues) {
    // The entries are given unsorted, with hello last, but the pool holds them by spelling: abc 0,
    // hello 1, word 2 to 4, zed 5. Entries of equal spelling keep the order in which they were
    // given.
    Loaded l(makePool(
        {{u"abc", {2}}, {u"word", {3}}, {u"word", {4, 5}}, {u"word", {6}}, {u"zed", {7}}, {u"hello", {8}}}, false));
    BaseformPool pool;
    ASSERT_EQ(pool.open(&l.collection, 0), POOL_OK);
    EXPECT_EQ(pool.open(&l.collection, 0), POOL_ALREADY_OPEN);
    ASSERT_EQ(pool.count(), 6);
    int32_t at = -7;
    ASSERT_EQ(pool.search("WoRd", 0, &at), POOL_OK);
    EXPECT_EQ(at, 2);  // abc, hello, word...
    // Byte 0 of a baseform is its length, so index 1 is the first phone.
    std::vector<int> firstPhones = {pool.baseformAt(at)[1]};
    while (pool.next(&at) == POOL_OK) firstPhones.push_back(pool.baseformAt(at)[1]);
    EXPECT_EQ(firstPhones, (std::vector<int>{3, 4, 6}));
    EXPECT_EQ(at, -1);
    EXPECT_EQ(pool.next(&at), POOL_NOT_FOUND);  // the search has ended
    for (const char* w : {"abc", "hello", "zed"}) EXPECT_EQ(pool.search(w, 0, &at), POOL_OK) << w;
    // Near misses: an empty query, prefixes of abc, an extension of it, and a word sorting after
    // the last entry.
    for (const char* w : {"", "ab", "abcd", "zz", "a"}) EXPECT_EQ(pool.search(w, 0, &at), POOL_NOT_FOUND) << w;
    EXPECT_EQ(pool.baseformAt(6), nullptr);
    EXPECT_EQ(pool.baseformAt(-1), nullptr);
    const void* spelling = nullptr;
    const uint8_t* baseform = nullptr;
    ASSERT_EQ(pool.entry(5, &spelling, &baseform), POOL_OK);
    EXPECT_STREQ(static_cast<const char*>(spelling), "zed");
    EXPECT_EQ(baseform[0], 1);
    EXPECT_EQ(pool.entry(6, &spelling, &baseform), POOL_OUT_OF_RANGE);
}

TEST_F(Pools, EmptyPoolFindsNothing) {
    Loaded l(makePool({}, false));
    BaseformPool pool;
    ASSERT_EQ(pool.open(&l.collection, 0), POOL_OK);
    int32_t at = 0;
    EXPECT_EQ(pool.search("hello", 0, &at), POOL_NOT_FOUND);
}

TEST_F(Pools, TwoBytePoolWithUtf16Queries) {
    compilerSetStringMode(1);
    Loaded l(makePool({{u"\u00e9t\u00e9", {2, 3}}, {u"hello", {4}}}, true));
    PoolCloud cloud;
    ASSERT_EQ(cloud.addPool(&l.collection), 0);
    // The capitals have to match the lower-case entry, so case folding must also cover letters
    // outside ASCII.
    const std::u16string query = u"\u00c9T\u00c9";
    const int32_t h = cloud.findSpelling(1, query.c_str());
    ASSERT_GE(h, 0);
    uint16_t phones[8];
    EXPECT_EQ(cloud.getBaseform(h, phones, 8, 0), 2);
    EXPECT_EQ(phones[0], 2);
    // A single-byte pool has no 16-bit terminators: refused in this mode.
    Loaded narrow(makePool(standardPoolEntries(), false));
    EXPECT_EQ(cloud.addPool(&narrow.collection), -3);
}

TEST_F(Pools, DamagedPoolsAreRefused) {
    struct Case {
        PoolVariant variant;
        int status;
    };
    const Case cases[] = {
        {PoolVariant::ThreeBlocks, POOL_MISSING_BLOCK}, {PoolVariant::SpellingOffsetOutside, POOL_MALFORMED},
        {PoolVariant::Unterminated, POOL_MALFORMED},    {PoolVariant::BaseformOffsetOutside, POOL_MALFORMED},
        {PoolVariant::LengthOutside, POOL_MALFORMED},   {PoolVariant::ShortOffsets, POOL_MALFORMED},
    };
    for (bool wide : {false, true}) {
        compilerSetStringMode(wide ? 1 : 0);
        for (const Case& c : cases) {
            Loaded l(makePool(standardPoolEntries(), wide, c.variant));
            BaseformPool pool;
            EXPECT_EQ(pool.open(&l.collection, wide ? 1 : 0), c.status) << int(c.variant) << " " << wide;
            PoolCloud cloud;
            // The pool names the kind of damage, while the cloud reports -3 for each of these
            // variants and must not keep the refused pool in its count.
            EXPECT_EQ(cloud.addPool(&l.collection), -3);
            EXPECT_EQ(cloud.poolCount(), 0);
        }
    }
    // A file cut inside its blocks: the collection reader refuses the block.
    std::vector<uint8_t> cut = makePool(standardPoolEntries(), false);
    cut.resize(cut.size() - 6);
    Loaded l(cut);
    PoolCloud cloud;
    EXPECT_EQ(cloud.addPool(&l.collection), -3);
}

TEST_F(Pools, CloudSearchesLastAddedFirst) {
    Loaded first(makePool({{u"hello", {2}}, {u"only", {3}}}, false));
    Loaded second(makePool({{u"hello", {4}}, {u"hello", {5}}, {u"hello", {6}}}, false));
    PoolCloud cloud;
    EXPECT_EQ(cloud.findSpelling(0, nullptr), -1);  // no search yet
    ASSERT_EQ(cloud.addPool(&first.collection), 0);
    ASSERT_EQ(cloud.addPool(&second.collection), 1);
    uint16_t phones[4];
    int32_t h = cloud.findSpelling(0, "HeLLo");
    // A handle is the pool's index shifted left by 24 bits plus the position in that pool, so this
    // is pool 1, position 0.
    ASSERT_EQ(h, 1 << 24);
    std::vector<int> seen;
    // A null spelling continues the previous search, which stays within the pool that gave the
    // first match.
    for (; h >= 0; h = cloud.findSpelling(0, nullptr)) {
        ASSERT_EQ(cloud.getBaseform(h, phones, 4, 0), 1);
        seen.push_back(phones[0]);
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 5, 6}));  // the first pool's hello is hidden
    h = cloud.findSpelling(0, "only");
    // Pool 1 lacks this word, so the search falls back to pool 0, where it sits at position 1
    // after hello.
    EXPECT_EQ(h, 1);
    EXPECT_EQ(cloud.findSpelling(0, nullptr), -1);
    EXPECT_EQ(cloud.findSpelling(0, "missing"), -1);
    // Handles outside the pools or positions.
    for (int32_t bad : {-1, 2 << 24, (1 << 24) | 3, 0x00FFFFFF})
        EXPECT_EQ(cloud.getBaseform(bad, phones, 4, 0), 0) << bad;
    // Handle 0 is valid, the first pool's hello, so a missing buffer gives -1, distinct from the 0
    // of a bad handle.
    EXPECT_EQ(cloud.getBaseform(0, phones, 0, 0), -1);  // no room
}

TEST_F(Pools, FixtureGeneratorWritesFilesAndPronpackPoolsRead) {
    const std::string dir = testsupport::testDir();
    ASSERT_EQ(runProgram(SK_VOCFIXTUREGEN, {dir}).code, 0);
    const std::vector<uint8_t> voc = readBytes(dir + "/T1.TR");
    EXPECT_EQ(voc.size(), 68020u);
    EXPECT_EQ(voc, makeVocFixture(VocVariant::Valid));
    EXPECT_EQ(std::string(voc.begin(), voc.begin() + 12), "12 RESTR_ T1");
    EXPECT_EQ(readBytes(dir + "/test.ppl").size(), 88u);
    EXPECT_EQ(readBytes(dir + "/bad-truncated.TR").size(), 40u);
    EXPECT_EQ(readBytes(dir + "/bad-count.TR")[2], '1');
    EXPECT_NE(runProgram(SK_VOCFIXTUREGEN, {}).code, 0);

    const std::string pronpack = testsupport::binPath("pronpack");
    // The checks above need only the generator and have already run; the rest is skipped where the
    // builder cannot be executed.
    if (access(pronpack.c_str(), X_OK) != 0) GTEST_SKIP() << "no pool builder";
    {
        // Both streams live in this inner block so that they are flushed and closed before the
        // builder reads the files.
        std::ofstream pst(dir + "/t.pst");
        const char* names[] = {"SIL", "h", "e", "l", "o", "w", "r", "d"};
        for (int i = 0; i < 8; ++i)
            pst << "Phone" << i + 1 << ":\nName = " << names[i] << "\nNumber = " << i + 1
                << "\nShape = " << (i == 0 ? "Null" : "Phonetic") << "\n";
        std::ofstream pbsp(dir + "/t.pbsp");
        pbsp << "hello h e l o\nworld w r l d\nHELLO h e l l o\n";
    }
    const std::vector<std::string> args = {"/q", "/a", "r", "/l", "En_US", "/p", "t.pst", "t.pbsp", "built.ppl"};
    ASSERT_EQ(runProgram(pronpack, args, testsupport::in(dir)).code, 0);
    Loaded built(readBytes(dir + "/built.ppl"));
    PoolCloud cloud;
    ASSERT_EQ(cloud.addPool(&built.collection), 0);
    uint16_t phones[8];
    std::vector<std::vector<int>> prons;
    for (int32_t h = cloud.findSpelling(0, "Hello"); h >= 0; h = cloud.findSpelling(0, nullptr)) {
        const int n = cloud.getBaseform(h, phones, 8, 0);
        prons.emplace_back(phones, phones + n);
    }
    ASSERT_EQ(prons.size(), 2u);
    // hello and HELLO count as one spelling with 4 and 5 phones. Only the sum is checked, so the
    // order of the two does not matter.
    EXPECT_EQ(prons[0].size() + prons[1].size(), 9u);
    const int32_t w = cloud.findSpelling(0, "world");
    ASSERT_GE(w, 0);
    ASSERT_EQ(cloud.getBaseform(w, phones, 8, 0), 4);
    // Phones are numbered from 1 in the order of names, so w r l d becomes 6, 7, 4, 8.
    EXPECT_EQ(std::vector<int>(phones, phones + 4), (std::vector<int>{6, 7, 4, 8}));
    // The big-endian twin has byte-swapped offsets: refused, not misread.
    Loaded be(readBytes(dir + "/built.ppl.BE"));
    EXPECT_EQ(cloud.addPool(&be.collection), -3);
}

}  // namespace

}  // namespace grammar
