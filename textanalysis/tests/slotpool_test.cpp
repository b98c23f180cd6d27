// The slot pool: taking and releasing keep one list in order, and a reset
// after any pattern of releases leaves every slot as a new pool has it.
#include "textanalysis/slotpool.h"

#include <gtest/gtest.h>

#include <vector>

#include "textanalysis/hiraganarun.h"

namespace dic {

namespace {

// Takes, releases and resets the records of a 40-slot pool and compares the order in which slots
// come back, then checks that PhraseTexts forgets its slots on clear(). A record carries its slot
// number, written by the pool, and a value whose default shows whether the record is fresh. The
// helper expectLikeNew() uses up the whole pool, so a reset must come before it is called again.
struct Record {
    int16_t slot = -1;
    int value = 7;
};

constexpr int kSlots = 40;
using Pool = SlotPool<Record, kSlots>;

// Gives the slots in the order of the pool's list, which the tests compare as well as the members.
std::vector<int> usedSlots(const Pool& pool) {
    std::vector<int> slots;
    for (int s = pool.firstUsed(); s != Pool::kNone; s = pool.nextUsed(s)) slots.push_back(s);
    return slots;
}

// Every slot is free and is taken in slot order with a fresh record.
void expectLikeNew(Pool& pool) {
    ASSERT_EQ(pool.used(), 0);
    ASSERT_EQ(pool.firstFree(), 0);
    for (int s = 0; s < kSlots; ++s) {
        Record* r = pool.take();
        ASSERT_NE(r, nullptr) << s;
        EXPECT_EQ(r->slot, s);
        EXPECT_EQ(r->value, 7) << s;
        // Spoils the default in every slot but 7, so that the next reset is seen to restore it.
        r->value = s;
    }
    EXPECT_EQ(pool.take(), nullptr);
    std::vector<int> all(kSlots);
    for (int s = 0; s < kSlots; ++s) all[s] = s;
    EXPECT_EQ(usedSlots(pool), all);
}

TEST(DicSlotPoolTest, ReleasedSlotsGoAfterTheFreeOnesInOrder) {
    Pool pool;
    for (int i = 0; i < 5; ++i) pool.take();
    pool.release(1);
    pool.release(3);
    EXPECT_EQ(usedSlots(pool), (std::vector<int>{0, 2, 4}));
    // The untouched free slots come first, then 1 and 3 in the order released.
    std::vector<int> taken;
    while (Record* r = pool.take()) taken.push_back(r->slot);
    // Slots 0, 2 and 4 stay in use, leaving 37: first 5 to 39 at indexes 0 to 34, then 1 and 3 at
    // indexes 35 and 36.
    ASSERT_EQ(taken.size(), static_cast<size_t>(kSlots - 3));
    EXPECT_EQ(taken[0], 5);
    EXPECT_EQ(taken[kSlots - 6], kSlots - 1);
    EXPECT_EQ(taken[kSlots - 5], 1);
    EXPECT_EQ(taken[kSlots - 4], 3);
}

TEST(DicSlotPoolTest, ResetAfterReleasesLeavesThePoolLikeNew) {
    struct Case {
        const char* what;
        int taken;
        std::vector<int> released;
        // In the last case 6 taken less 1 released leaves 40 - 5 = 35 free, so taking 35 fills the
        // pool.
        int retaken;  // slots taken after the releases
    };
    const Case cases[] = {
        {"nothing taken", 0, {}, 0},
        {"taken, none released", 6, {}, 0},
        {"one release links the last slot", 6, {2}, 0},
        {"the head and the last taken", 6, {0, 5}, 0},
        {"released slots taken again", 6, {4, 1}, 3},
        {"more releases than strays are kept", 20, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}, 0},
        {"every slot taken and released", kSlots, {39, 0, 20, 10, 30}, 0},
        {"all free slots taken after a release", 6, {3}, kSlots - 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pool pool;
        for (int i = 0; i < c.taken; ++i) pool.take();
        for (const int s : c.released) pool.release(s);
        for (int i = 0; i < c.retaken; ++i) ASSERT_NE(pool.take(), nullptr) << i;
        pool.reset();
        expectLikeNew(pool);
        // The helper left all slots taken and none released, so this covers the reset of a full
        // pool.
        pool.reset();
        expectLikeNew(pool);
    }
}

TEST(DicPhraseTextsTest, ClearForgetsEverySlotSet) {
    PhraseTexts texts;
    const PhraseChar chars[3] = {{0x82A0, 0, 1, 1}, {0x82A2, 0, 2, 2}, {0x82A4, 0, 3, 3}};
    texts.set(4, chars, 3);
    texts.set(kPhraseReadingSlots - 1, chars + 1, 2);
    // Setting slot 4 again replaces its three characters with one, and clear() must cope with a
    // slot set twice.
    texts.set(4, chars + 2, 1);
    int count = 0;
    const PhraseChar* got = texts.chars(4, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(got[0].c, 0x82A4);
    texts.clear();
    // Covers a slot set twice, the last slot and one that was not set; all three must look alike.
    for (const int slot : {4, kPhraseReadingSlots - 1, 0}) {
        EXPECT_EQ(texts.chars(slot, &count), nullptr) << slot;
        EXPECT_EQ(count, 0) << slot;
    }
    texts.set(5, chars, 2);
    got = texts.chars(5, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(got[1].c, 0x82A2);
}

}  // namespace

}  // namespace dic
