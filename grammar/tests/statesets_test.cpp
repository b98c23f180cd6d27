/*
 * Checks the containers behind state sets: a table for finding the next set bit, BitSet with its
 * iterator, and SortedIntSet, which keeps its values in unsigned order in a block sized in steps
 * of 16 words. Two helpers drain a set into a vector so that contents compare in one step. Random
 * tests run the same operations on a std::set and compare results as they go. Positions returned
 * by SortedIntSet start at 1, which leaves 0 free for "absent" or "failed".
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/warith.h"

namespace grammar {

namespace {

// A negative value ends the iteration. With clearMode the pass also empties the set, so a second
// read finds nothing.
std::vector<int32_t> readAll(BitSet& set, bool clearMode) {
    std::vector<int32_t> bits;
    BitSetIterator it(set, clearMode);
    for (int32_t b = it.next(); b >= 0; b = it.next()) bits.push_back(b);
    return bits;
}

// next takes the index by reference and moves it on, which is why the loop itself never changes i.
std::vector<int32_t> elements(const SortedIntSet& s) {
    std::vector<int32_t> out;
    int32_t i = 0;
    for (int32_t v = s.next(i); i <= s.count() && v != -1; v = s.next(i)) out.push_back(v);
    return out;
}

// Entry p * 256 + b is the distance from bit p to the nearest set bit of b at or above p, or -8 if
// there is none. For p = 2 and b = 18 (bits 1 and 4) it is 2, since bit 4 comes next.
TEST(NextBitTable, MatchesItsDefinition) {
    EXPECT_EQ(warithNextBit.size(), 2048u);
    for (int p = 0; p < 8; ++p)
        for (int b = 0; b < 256; ++b) {
            const int8_t d = warithNextBit[size_t(p * 256 + b)];
            if (d == -8) {
                ASSERT_EQ(b >> p, 0) << p << " " << b;
            } else {
                ASSERT_TRUE(b & (1 << (p + d))) << p << " " << b;
                // No set bit may lie between p and the one found; otherwise the iterator would
                // skip it.
                ASSERT_EQ(b & ((1 << (p + d)) - 1) & ~((1 << p) - 1), 0) << p << " " << b;
            }
        }
}

TEST(BitSet, ReadsAscendingAndClearModeEmptiesIt) {
    BitSet set(20);
    // 20 bits round up to 3 bytes, which hold bits 0 to 23. An empty set has its minimum at the
    // capacity and its maximum at 0, so the first bit added can set both.
    EXPECT_EQ(set.sizeBytes(), 3);
    EXPECT_EQ(set.minimum(), 20);
    EXPECT_EQ(set.maximum(), 0);
    for (int32_t b : {3, 17, 9, 9}) set.add(b);
    EXPECT_EQ(set.count(), 3);
    EXPECT_EQ(readAll(set, false), (std::vector<int32_t>{3, 9, 17}));
    EXPECT_EQ(set.count(), 3);  // a plain read leaves it
    EXPECT_EQ(readAll(set, true), (std::vector<int32_t>{3, 9, 17}));
    EXPECT_EQ(set.count(), 0);
    EXPECT_TRUE(readAll(set, true).empty());
    EXPECT_FALSE(set.contains(9));
    set.add(5);  // reusable after a clearing pass
    EXPECT_EQ(readAll(set, false), (std::vector<int32_t>{5}));
    EXPECT_FALSE(set.add(24));  // outside the whole bytes
    EXPECT_FALSE(set.add(-1));
}

// Bit 7 shares a byte with bit 2, and bit 40 raises the maximum. An iterator working from a saved
// byte would miss 7, and one with a saved upper bound would miss 40.
TEST(BitSet, PlainReadSeesBitsAddedMeanwhile) {
    BitSet set(64);
    set.add(2);
    BitSetIterator it(set, false);
    std::vector<int32_t> seen;
    for (int32_t b = it.next(); b >= 0; b = it.next()) {
        seen.push_back(b);
        if (b == 2) set.add(40), set.add(7);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 7, 40}));
}

// 1000 bits need 125 bytes. Each init also puts the bounds back to those of an empty set.
TEST(BitSet, ReinitialisingWithALargerCapacityGrows) {
    BitSet set(8);
    set.add(1);
    ASSERT_TRUE(set.init(1000));
    EXPECT_GE(set.sizeBytes(), 125);
    EXPECT_TRUE(set.add(999));
    EXPECT_TRUE(set.contains(999));
    ASSERT_TRUE(set.init(16));  // smaller: the arrays stay
    EXPECT_EQ(set.minimum(), 16);
    EXPECT_EQ(set.maximum(), 0);
}

TEST(BitSet, RandomRoundsAgainstStdSet) {
    std::mt19937 rng(31337);
    // One set serves all the rounds, so a bit or bound left over from one round would show in the
    // next. The largest bit is 4899 + 99 = 4998, inside the capacity.
    BitSet set(5000);
    for (int round = 0; round < 200; ++round) {
        std::set<int32_t> reference;
        const int n = int(rng() % 60);
        const int32_t base = int32_t(rng() % 4900);
        for (int i = 0; i < n; ++i) {
            const int32_t b = base + int32_t(rng() % 100);
            reference.insert(b);
            set.add(b);
        }
        ASSERT_EQ(set.count(), int32_t(reference.size()));
        const bool clearMode = round % 3 != 0;
        ASSERT_EQ(readAll(set, clearMode), std::vector<int32_t>(reference.begin(), reference.end()));
        // Two rounds in three empty the set by reading it; the plain read needs an explicit clear.
        if (!clearMode) set.clear();
        ASSERT_EQ(set.count(), 0);
        for (int32_t b : reference) ASSERT_FALSE(set.contains(b));
    }
}

TEST(SortedIntSet, InsertFindRemoveAndBlockClasses) {
    SortedIntSet s;
    EXPECT_EQ(s.blockWords(), 16);
    EXPECT_EQ(s.insert(2), 1);
    EXPECT_EQ(s.insert(8), 2);
    // 5 goes between 2 and 8 and so takes position 2, counted from 1; inserting it again returns
    // the same position.
    EXPECT_EQ(s.insert(5), 2);
    EXPECT_EQ(s.insert(5), 2);  // present: unchanged
    EXPECT_EQ(elements(s), (std::vector<int32_t>{2, 5, 8}));
    EXPECT_EQ(s.find(8), 3);
    EXPECT_EQ(s.find(7), 0);
    // A 16-word block holds 15 elements, so the next insert must move to 32 words.
    for (int32_t v = 100; s.count() < 15; ++v) s.insert(v);
    EXPECT_EQ(s.blockWords(), 16);
    s.insert(-1);  // the 16th element; unsigned order puts it last
    EXPECT_EQ(s.blockWords(), 32);
    // at counts from 0, unlike the positions that insert and find return.
    EXPECT_EQ(s.at(15), -1);
    EXPECT_EQ(s.remove(7), 0);
    // Adding one to the new count keeps the result apart from 0 even when the last element is
    // removed.
    EXPECT_EQ(s.remove(2), 16);     // the new count plus one
    EXPECT_EQ(s.blockWords(), 32);  // never shrinks on remove
    for (int32_t v = 200; s.count() < 20; ++v) s.insert(v);
    s.clear();
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.blockWords(), 16);  // more than 16 elements: back to 16 words
    int32_t index = 0;
    EXPECT_EQ(s.next(index), -1);
}

TEST(SortedIntSet, AssignAcrossClassesAndFromBitSet) {
    SortedIntSet big, small;
    for (int32_t v = 0; v < 40; ++v) big.insert(v * 3);
    small.insert(1);
    EXPECT_TRUE(small.assign(big));
    EXPECT_EQ(small.blockWords(), 48);  // (40 + 16) rounded down to 16s
    EXPECT_EQ(elements(small), elements(big));
    SortedIntSet empty;
    EXPECT_TRUE(small.assign(empty));
    EXPECT_EQ(small.count(), 0);
    EXPECT_EQ(small.blockWords(), 16);

    BitSet bits(300);
    for (int32_t b : {250, 3, 77, 128}) bits.add(b);
    // Building from a BitSet reads it in clear mode, so the source ends up empty and the values
    // arrive already sorted.
    SortedIntSet fromBits(bits);
    EXPECT_EQ(elements(fromBits), (std::vector<int32_t>{3, 77, 128, 250}));
    EXPECT_EQ(bits.count(), 0);  // emptied
    EXPECT_EQ(fromBits.blockWords(), 16);
}

TEST(SortedIntSet, RandomOperationsAgainstStdSet) {
    std::mt19937 rng(5);
    SortedIntSet s;
    // The reference holds unsigned values so that its order matches the set's: -1 becomes
    // 4294967295 and comes last.
    std::set<uint32_t> reference;
    for (int n = 0; n < 20000; ++n) {
        const int32_t v = int32_t(rng() % 400) - 50;  // negatives sort last
        switch (rng() % 4) {
        case 0:
        case 1: {
            const int32_t pos = s.insert(v);
            reference.insert(uint32_t(v));
            ASSERT_EQ(pos, int32_t(std::distance(reference.begin(), reference.find(uint32_t(v)))) + 1);
            break;
        }
        case 2: {
            const bool had = reference.erase(uint32_t(v)) == 1;
            // had is computed first, so reference.size() is already the count after the removal.
            ASSERT_EQ(s.remove(v), had ? int32_t(reference.size()) + 1 : 0);
            break;
        }
        default: ASSERT_EQ(s.find(v) != 0, reference.count(uint32_t(v)) == 1);
        }
        ASSERT_EQ(s.count(), int32_t(reference.size()));
        // One word of the block is not available for elements.
        ASSERT_GE(s.blockWords(), s.count() + 1);
        ASSERT_EQ(s.blockWords() % 16, 0);
    }
    std::vector<int32_t> expected;
    for (uint32_t v : reference) expected.push_back(int32_t(v));
    EXPECT_EQ(elements(s), expected);
}

TEST(SortedIntSet, FailedGrowthInsertsNothing) {
    compilerClearOutOfMemory();
    SortedIntSet s;
    // Fifteen elements fill the first block, so inserting 99 must allocate and fails.
    for (int32_t v = 0; v < 15; ++v) s.insert(v);
    grammarTestFailAllocations(0);
    EXPECT_EQ(s.insert(99), 0);
    EXPECT_TRUE(compilerOutOfMemory());
    EXPECT_EQ(s.count(), 15);
    EXPECT_EQ(s.find(99), 0);
    compilerClearOutOfMemory();
}

}  // namespace

}  // namespace grammar
