/*
 * Checks how a labeler block turns phones into leafemes and how damaged blocks are refused. A
 * phone selects a range in the tree list, each tree has a root node, and the walk down from the
 * root may ask about neighbouring phones before it ends at a leafeme. Bound ties the pieces
 * together: it owns the bytes, binds a Labeler to them and attaches that to a PoolCloud, whose
 * answers come back through Bound::translate. Cases either change a LabelerSpec before the block
 * is built or overwrite bytes of a finished block with put32.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/warith.h"
#include "grammar/src/vocabulary/labeler.h"
#include "grammar/src/vocabulary/poolcloud.h"
#include "grammar/src/vocabulary/poolcloudlabeler.h"
#include "grammar/tests/support/vocfixture.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

// Offsets are in bytes and are not checked, so the caller must keep all four bytes inside the
// vector.
void put32(std::vector<uint8_t>& b, size_t at, int32_t v) { endian::write32le(&b[at], uint32_t(v)); }
int32_t get32(const std::vector<uint8_t>& b, size_t at) { return int32_t(endian::read32le(b, at)); }

// A cloud bound to a labeler over its own copy of a block.
struct Bound {
    // The labeler uses these bytes in place, so the vector must not be resized once bound. Being
    // declared first, it is also destroyed after the labeler and the cloud.
    std::vector<uint8_t> block;
    Labeler labeler;
    PoolCloud cloud;
    int bindResult;
    explicit Bound(std::vector<uint8_t> b) : block(std::move(b)) {
        bindResult = labeler.bind(block.data(), block.size());
        // Attached even when bind failed, so that tests can see how the cloud answers with a
        // labeler that has no usable block.
        cloud.setLabeler(&labeler);
    }
    // Gives the leafemes, or one negative element on failure. Leafemes are unsigned 16-bit values,
    // so the two cannot be confused.
    std::vector<int> translate(const std::vector<uint8_t>& phones, int capacity = 64) {
        // The extra element keeps out[n] a valid, untouched slot even when n equals the capacity,
        // so a write past the reported count shows up.
        std::vector<uint16_t> out(size_t(capacity) + 1, 0xEEEE);
        const int n = cloud.translatePhones(phones.data(), int(phones.size()), out.data(), capacity);
        if (n < 0) return {n};
        EXPECT_EQ(out[size_t(n)], 0xEEEE);
        return std::vector<int>(out.begin(), out.begin() + n);
    }
};

TEST(Labeler, StandardFixtureLayout) {
    const std::vector<uint8_t> file = makeVocFixture(VocVariant::Valid);
    ASSERT_EQ(file.size(), 68020u);
    const std::vector<uint8_t> block(file.begin() + kVocBlockOffset, file.end());
    // The offsets follow from the table sizes: M starts at byte 384 and has 901 words, so the next
    // table starts at 384 + 3604 = 3988, and 8001 words later comes 35992.
    const struct {
        int word;
        int32_t value;
    } words[] = {{1, 9},    {7, 1},    {8, 1},    {9, 0},    {10, 1},   {20, 901}, {21, 8001}, {22, 8001},
                 {24, 160}, {29, 380}, {30, 236}, {31, 200}, {32, 180}, {37, 384}, {38, 3988}, {39, 35992}};
    for (const auto& w : words) EXPECT_EQ(get32(block, size_t(w.word) * 4), w.value) << w.word;
    EXPECT_EQ(get32(block, 236), -2);     // node 0: L
    EXPECT_EQ(get32(block, 236 + 4), 2);  // R
    // Nodes are 16 bytes each, so this is the fourth word of node 8, which holds its leafeme.
    EXPECT_EQ(get32(block, 236 + 16 * 8 + 12), 108);
    EXPECT_EQ(get32(block, 384), 0);                    // M[0]
    EXPECT_EQ(get32(block, 384 + 4 * 900), 100000000);  // M[900] = log10(10)

    Bound b(block);
    ASSERT_EQ(b.bindResult, 0);
    int l = 0, r = 0;
    b.labeler.contextWidths(&l, &r);
    // Node 0 stores the left width as -2, but it is reported as a positive count.
    EXPECT_EQ(l, 2);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(b.translate({2, 3, 4, 5}), (std::vector<int>{102, 103, 104, 105}));
    EXPECT_EQ(b.translate({1}), (std::vector<int>{101}));
    EXPECT_EQ(b.translate({9}), (std::vector<int>{-1}));  // not below P

    // The bound block also feeds the weight arithmetic.
    size_t bytes = 0;
    EXPECT_EQ(poolCloudLabelerBlock(&b.cloud, &bytes), b.block.data());
    EXPECT_EQ(bytes, b.block.size());
    EXPECT_EQ(warithInit(poolCloudLabelerBlock(&b.cloud, &bytes), bytes), 0);
}

TEST(Labeler, QuestionsLookAtTheContext) {
    Bound b(makeLabelerBlockFrom(questionLabelerSpec()));
    ASSERT_EQ(b.bindResult, 0);
    EXPECT_EQ(b.translate({1}), (std::vector<int>{10}));
    // Phone 1 gives 11 directly after phone 2. Alone, or with phone 3 in between as in the next
    // line, it gives 10.
    EXPECT_EQ(b.translate({2, 1}), (std::vector<int>{20, 11}));
    EXPECT_EQ(b.translate({2, 3, 1}), (std::vector<int>{20, 30, 10}));
    EXPECT_EQ(b.translate({4}), (std::vector<int>{-1}));
    EXPECT_EQ(b.translate({}), (std::vector<int>{}));
}

TEST(Labeler, TreeListRules) {
    struct Case {
        const char* what;
        std::function<void(LabelerSpec&)> change;
        std::vector<int> leafemes;  // of baseform [1 2]
    };
    const std::vector<Case> cases = {
        {"as built", [](LabelerSpec&) {}, {101, 102}},
        // Phone 1's list holds trees 1, 1, 3: the repeat repeats the leafeme.
        {"repeated tree",
         [](LabelerSpec& s) {
             // Phone p owns the entries from listStarts[p] up to listStarts[p + 1]. Phone 1 has
             // entries 1 to 3, trees 1, 1 and 3, and phone 2 has entry 4, tree 2.
             s.treeList = {-1, 1, 1, 3, 2};
             s.listStarts = {0, 1, 4, 5, 5};
             s.phones = 4;
             s.silence = s.period = 1;
         },
         {101, 101, 103, 102}},
        // starts[2] <= starts[1]: the first entry still counts.
        {"empty range",
         [](LabelerSpec& s) {
             // Phone 1 has the range 1 to 1 and still yields entry 1, tree 1. Phone 2 has entries
             // 1 and 2, so it yields 101 again and then 102.
             s.treeList = {-1, 1, 2};
             s.listStarts = {0, 1, 1, 3};
             s.phones = 3;
             s.silence = s.period = 1;
         },
         {101, 101, 102}},
        {"negative first tree",
         [](LabelerSpec& s) {
             // Phone 1's only entry is -1, which yields no leafeme and is not an error, so just
             // phone 2 contributes.
             s.treeList = {-1, -1, 2};
             s.listStarts = {0, 1, 2, 3};
             s.phones = 3;
             s.silence = s.period = 1;
         },
         {102}},
        {"root zero", [](LabelerSpec& s) { s.roots[1] = 0; }, {102}},
        // A marker whose list names a tree: markers then yield a leafeme.
        {"marker with a tree", [](LabelerSpec& s) { s.treeList[0] = 8; }, {101, 108, 102, 108}},
    };
    for (const Case& c : cases) {
        LabelerSpec spec = standardLabelerSpec();
        c.change(spec);
        Bound b(makeLabelerBlockFrom(spec));
        ASSERT_EQ(b.bindResult, 0) << c.what;
        EXPECT_EQ(b.translate({1, 2}), c.leafemes) << c.what;
    }
}

// Damage is caught at two stages. Bad header values and table offsets make bind fail, while bad
// roots, list entries and nodes pass bind and must be caught during translation. The node index 1
// << 28 is a sharp case: times 16 bytes it is 2^32, which would wrap to 0 in 32-bit arithmetic and
// look valid.
TEST(Labeler, MalformedBlocksFailWithoutReadingOutside) {
    const LabelerSpec standard = standardLabelerSpec();
    const std::vector<uint8_t> good = makeLabelerBlockFrom(standard);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool bindFails;
    };
    // Byte offset of the node table, which the cases below capture by value.
    const size_t nodes = size_t(get32(good, 30 * 4));
    const std::vector<Case> cases = {
        {"header cut", [](std::vector<uint8_t>& b) { b.resize(100); }, true},
        {"tree lists outside", [](std::vector<uint8_t>& b) { put32(b, 24 * 4, int32_t(b.size())); }, true},
        {"negative offset", [](std::vector<uint8_t>& b) { put32(b, 31 * 4, -4); }, true},
        {"starts short", [](std::vector<uint8_t>& b) { put32(b, 32 * 4, int32_t(b.size()) - 4); }, true},
        {"node 0 cut", [](std::vector<uint8_t>& b) { put32(b, 30 * 4, int32_t(b.size()) - 8); }, true},
        {"left width", [nodes](std::vector<uint8_t>& b) { put32(b, nodes, -100000); }, true},
        {"no phones", [](std::vector<uint8_t>& b) { put32(b, 4, 0); }, true},
        {"silence phone", [](std::vector<uint8_t>& b) { put32(b, 7 * 4, 9); }, true},
        {"root past block",
         [](std::vector<uint8_t>& b) {
             // Entry 0 of the 16-bit tree list and of the 32-bit roots still fits at the end of
             // the block, but entry 1 of either lies outside.
             put32(b, 24 * 4, int32_t(b.size()) - 2);
             put32(b, 31 * 4, int32_t(b.size()) - 4);
         },
         false},
        {"node index", [](std::vector<uint8_t>& b) { put32(b, 200 + 4 * 2, 1 << 28); }, false},
        {"list index",
         [](std::vector<uint8_t>& b) {
             // Sets the 16-bit list start 2 to 0x7FFF. It is both the end of phone 1's range and
             // the beginning of phone 2's.
             b[180 + 4] = 0xFF;
             b[180 + 5] = 0x7F;
         },
         false},
        {"looping tree",
         [nodes](std::vector<uint8_t>& b) {
             put32(b, nodes + 16 * 2 + 8, 0);
             put32(b, nodes + 16 * 2 + 12, 0);
             // Both links of node 2 lead back to node 2, so no answer to its question can end the
             // walk, and translation has to give up by itself.
             put32(b, nodes + 16 * 2, 2);
             put32(b, nodes + 16 * 2 + 4, 2);
         },
         false},
        {"question outside", [nodes](std::vector<uint8_t>& b) { put32(b, nodes + 16 * 2 + 8, 1 << 30); }, false},
        {"context outside",
         [nodes](std::vector<uint8_t>& b) {
             put32(b, nodes + 16 * 2 + 8, 0);
             // Makes the question look 1000 positions to the left, far beyond the context window.
             put32(b, nodes + 16 * 2 + 12, -1000);
         },
         false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block = good;
        c.damage(block);
        // An exact-size copy so that any read past the block is caught.
        Bound b(block);
        if (c.bindFails) {
            EXPECT_NE(b.bindResult, 0) << c.what;
            // The same answer as from a cloud that was never given a labeler.
            EXPECT_EQ(b.cloud.prepareContext(), -10) << c.what;
            EXPECT_EQ(b.translate({1}), (std::vector<int>{-1})) << c.what;
            continue;
        }
        ASSERT_EQ(b.bindResult, 0) << c.what;
        // One bad phone fails the whole baseform; leafemes already found for an earlier phone are
        // not returned.
        EXPECT_EQ(b.translate({1, 2}), (std::vector<int>{-1})) << c.what;
    }
}

TEST(Labeler, WindowAndOutputLimits) {
    Bound b(makeLabelerBlockFrom(standardLabelerSpec()));
    ASSERT_EQ(b.bindResult, 0);
    std::vector<uint8_t> longest(POOL_MAX_PHONES, 3);
    // Asks for more room than the default 64, so that the number of phones is the limit under test
    // and not the output.
    const std::vector<int> out = b.translate(longest, 300);
    ASSERT_EQ(out.size(), size_t(POOL_MAX_PHONES));
    EXPECT_EQ(out.back(), 103);
    longest.push_back(3);
    EXPECT_EQ(b.translate(longest, 300), (std::vector<int>{-1}));
    // Too little room is an error and does not shorten the result, while an exact fit, as in the
    // next line, succeeds.
    EXPECT_EQ(b.translate({2, 3, 4}, 2), (std::vector<int>{-1}));  // no room for the third
    EXPECT_EQ(b.translate({2, 3}, 2), (std::vector<int>{102, 103}));

    PoolCloud unbound;
    EXPECT_EQ(unbound.prepareContext(), -10);
    // Starts nonzero so that the 0 expected below proves the call wrote it.
    size_t bytes = 7;
    EXPECT_EQ(poolCloudLabelerBlock(&unbound, &bytes), nullptr);
    EXPECT_EQ(bytes, 0u);
}

TEST(Labeler, PoolBaseformsTranslate) {
    // Set before the pool is built because the spelling is looked up as a narrow string.
    compilerSetStringMode(0);
    const std::vector<uint8_t> pool = makePool(standardPoolEntries(), false);
    EduCollection c;
    std::vector<uint8_t> bytes = pool;
    c.pBuffer = bytes.data();
    c.ulLoadedSize = uint32_t(bytes.size());
    Bound b(makeLabelerBlockFrom(standardLabelerSpec()));
    // The labeler context is prepared before any pool is added.
    ASSERT_EQ(b.cloud.prepareContext(), 0);
    ASSERT_EQ(b.cloud.addPool(&c), 0);
    uint16_t out[12];
    const int32_t h = b.cloud.findSpelling(0, "World");
    ASSERT_EQ(b.cloud.getBaseform(h, out, 12, 1), 4);
    // In the standard spec phone p gives leafeme 100 + p, so these come from phones 6, 7, 4 and 8.
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{106, 107, 104, 108}));
    // Four leafemes do not fit in three places, so the call fails instead of returning the first
    // three.
    EXPECT_EQ(b.cloud.getBaseform(h, out, 3, 1), -1);
}

}  // namespace

}  // namespace grammar
