// Point rings, point encoding, the track table, the rule externals and the
// parameter map.
#include <gtest/gtest.h>

#include <vector>

#include "synth/klatt/paramtrack.h"

using namespace klatt;

namespace {

// Pops until the ring is empty. Popping can also shrink the ring, so a test that cares about the
// capacity has to read it before calling this.
std::vector<uint32_t> drainWords(ParamRing& ring) {
    std::vector<uint32_t> out;
    uint32_t w;
    while (paramRingPop(ring, w)) out.push_back(w);
    return out;
}

// A table with the full set of tracks. word is handed to trackRegisterAll and kept beside the
// table, so that a test can repeat the call with the same word. The check is an EXPECT because an
// ASSERT cannot return from a constructor.
struct Registered {
    ParamTrackTable table;
    int32_t word = 0;
    Registered() { EXPECT_EQ(trackRegisterAll(table, word), 0); }
};

// Growth happens as soon as the ring becomes full, not on the push after that. With 299 words the
// capacity is still 300; word 300 doubles it to 600, so one slot stays free after every push.
TEST(ParamRing, GrowsWhenFullWithoutLosingWords) {
    ParamRing ring;
    ASSERT_TRUE(paramRingReset(ring));
    EXPECT_EQ(paramRingCapacity(ring), 300u);
    for (uint32_t i = 0; i < 299; ++i) ASSERT_TRUE(paramRingPush(ring, &i, 1));
    EXPECT_EQ(paramRingCapacity(ring), 300u);
    const uint32_t w = 299;
    ASSERT_TRUE(paramRingPush(ring, &w, 1));  // the 300th word fills the ring
    EXPECT_EQ(paramRingCapacity(ring), 600u);
    const std::vector<uint32_t> words = drainWords(ring);
    ASSERT_EQ(words.size(), 300u);
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(words[i], i);
}

TEST(ParamRing, WrapsGrowsAndShrinksInOrder) {
    ParamRing ring;
    paramRingReset(ring);
    uint32_t next = 0, expect = 0, w;
    // Move the read index into the middle so that growth has to unwrap.
    for (int i = 0; i < 250; ++i, ++next) ASSERT_TRUE(paramRingPush(ring, &next, 1));
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(paramRingPop(ring, w));
        ASSERT_EQ(w, expect++);
    }
    // Fifty words remain from before, so this makes 1050, and the capacity goes from 300 through
    // 600 to 1200.
    for (int i = 0; i < 1000; ++i, ++next) ASSERT_TRUE(paramRingPush(ring, &next, 1));
    EXPECT_EQ(paramRingSize(ring), 1050u);
    EXPECT_EQ(paramRingCapacity(ring), 1200u);
    // Halves whenever less than half is used, never below the initial size.
    uint32_t lastCap = paramRingCapacity(ring);
    while (paramRingPop(ring, w)) {
        ASSERT_EQ(w, expect++);
        const uint32_t cap = paramRingCapacity(ring);
        if (cap != lastCap) {
            EXPECT_EQ(cap, lastCap / 2);
            // The pop that takes the count just under half triggers the change: 1200 becomes 600
            // at 599 words, and 600 becomes 300 at 299. From there on the capacity stays the same
            // down to empty.
            EXPECT_EQ(paramRingSize(ring), lastCap / 2 - 1);
            lastCap = cap;
        }
    }
    EXPECT_EQ(expect, next);
    EXPECT_EQ(paramRingCapacity(ring), 300u);
    EXPECT_FALSE(paramRingPop(ring, w));
}

TEST(ParamRing, CapacityIsNotLimitedTo16Bits) {
    ParamRing ring;
    paramRingReset(ring);
    for (uint32_t i = 0; i < 70000; ++i) ASSERT_TRUE(paramRingPush(ring, &i, 1));
    // Doubling from 300 reaches 76800, the first size that holds 70000 words with a slot to spare.
    EXPECT_GT(paramRingCapacity(ring), 65535u);
    const std::vector<uint32_t> words = drainWords(ring);
    ASSERT_EQ(words.size(), 70000u);
    EXPECT_EQ(words.back(), 69999u);
}

TEST(ParamTrackPoints, DeltaAndEscapedAbsoluteTimes) {
    ParamTrack t;
    paramRingReset(t.ring);
    ASSERT_EQ(trackAppend(t, 7, 0), 1);
    ASSERT_EQ(trackAppend(t, 7, 10), 1);
    ASSERT_EQ(trackAppend(t, -2, 70000), 1);
    ASSERT_EQ(trackAppend(t, 1, 70000 + 0xfffe), 1);  // the largest plain difference
    const std::vector<uint32_t> words = drainWords(t.ring);
    // A point is normally one word, with the value in the high half and the time since the last
    // point in the low half. From 10 to 70000 is 69990, more than 0xfffe, so the low half holds
    // the mark 0xffff and a second word carries the absolute time with its halves swapped: 70000
    // is 0x00011170 and is stored as 0x11700001.
    const std::vector<uint32_t> expected = {7u << 16, (7u << 16) | 10, 0xfffeffffu, 0x11700001u, (1u << 16) | 0xfffe};
    EXPECT_EQ(words, expected);
}

TEST(ParamTrackPoints, EveryTimeAndValueReadsBackExactly) {
    const struct {
        int32_t time;
        // The times sit around the limit of the plain form. 10 to 65534 is a difference of 65524
        // and fits, while 70000 to 135535 is exactly 65535, which equals the escape mark and so
        // needs the absolute form. The list also has two points at one time and the extreme values
        // of both types.
        int16_t value;
    } points[] = {{0, 0},          {0, -1},     {10, 500},          {65534, 32767},
                  {65535, -32768}, {70000, 12}, {70000 + 65535, 3}, {INT32_MAX - 1, -7},
                  {INT32_MAX, 9}};
    ParamTrack t;
    paramRingReset(t.ring);
    for (const auto& p : points) ASSERT_EQ(trackAppend(t, p.value, p.time), 1) << p.time;
    EXPECT_EQ(trackLastTime(t), INT32_MAX);
    for (const auto& p : points) {
        int32_t time = -1;
        int16_t value = 0;
        ASSERT_EQ(trackRead(t, time, value), 1);
        EXPECT_EQ(time, p.time);
        EXPECT_EQ(value, p.value);
    }
    int32_t time;
    int16_t value;
    EXPECT_EQ(trackRead(t, time, value), 0);
}

TEST(ParamTrackPoints, EarlierPointIsRefusedAndNothingStored) {
    ParamTrack t;
    paramRingReset(t.ring);
    ASSERT_EQ(trackAppend(t, 1, 100), 1);
    // A refusal must leave the last time as well as the ring alone, because the next difference is
    // counted from that time.
    EXPECT_EQ(trackAppend(t, 2, 99), 0);
    EXPECT_EQ(trackLastTime(t), 100);
    EXPECT_EQ(paramRingSize(t.ring), 1u);
    EXPECT_EQ(trackAppend(t, 3, 100), 1);  // equal time is fine
    EXPECT_EQ(trackAppend(t, 4, -5), 0);
}

// When the ring cannot grow, the point is refused whole and the timeline
// stays as it was, so later points still decode at their own times.
TEST(ParamTrackPoints, FailedGrowthKeepsTheTimeline) {
    ParamTrack t;
    // The limit equals the initial capacity, so the first doubling is already refused.
    t.ring.maxCapacity = 300;
    paramRingReset(t.ring);
    int32_t time = 0;
    for (int i = 0; i < 298; ++i) ASSERT_EQ(trackAppend(t, 1, time += 10), 1);
    // An escaped point needs two words: 298 + 2 would fill the ring.
    EXPECT_EQ(trackAppend(t, 5, time + 100000), 0);
    EXPECT_EQ(trackLastTime(t), time);
    EXPECT_EQ(paramRingSize(t.ring), 298u);
    ASSERT_EQ(trackAppend(t, 6, time + 1), 1);  // the 299th word still fits
    EXPECT_EQ(trackAppend(t, 7, time + 2), 0);  // the 300th would need growth
    EXPECT_EQ(trackLastTime(t), time + 1);
    int32_t rt = 0;
    int16_t rv = 0;
    // The 298 points lie 10 apart, so the last is at 2980. The point after them then has to read
    // as 2981; had the refused one moved the last time, the stored difference would be wrong.
    for (int i = 0; i < 298; ++i) ASSERT_EQ(trackRead(t, rt, rv), 1);
    EXPECT_EQ(rt, time);
    ASSERT_EQ(trackRead(t, rt, rv), 1);
    EXPECT_EQ(rt, time + 1);
    EXPECT_EQ(rv, 6);
    EXPECT_EQ(trackRead(t, rt, rv), 0);
}

TEST(ParamTrackTable, RegisterAllOnceInOrder) {
    Registered r;
    ASSERT_EQ(r.table.count, 28);
    for (int i = 0; i < 28; ++i) EXPECT_EQ(r.table.tracks[i].name, kParamTrackNames[i]);
    EXPECT_EQ(r.table.tracks[27].name, "AB");
    EXPECT_EQ(paramRingCapacity(r.table.tracks[5].ring), 300u);
    EXPECT_EQ(trackAddPoint(r.table, 3, 10, 50), 0);
    // The point at 50 has to survive this call, which shows that the tracks are not set up anew.
    EXPECT_EQ(trackRegisterAll(r.table, r.word), 0);  // second call: nothing happens
    EXPECT_EQ(r.table.count, 28);
    EXPECT_EQ(trackLastTime(r.table.tracks[3]), 50);
    // Names are found without regard to case, but only as a whole: "F" does not match the names
    // that begin with it.
    EXPECT_EQ(trackFind(r.table, "a3f"), 24);
    EXPECT_EQ(trackFind(r.table, "Fnz"), 12);
    EXPECT_EQ(trackFind(r.table, "b6"), -1);
    EXPECT_EQ(trackFind(r.table, "F"), -1);
}

TEST(ParamTrackTable, RegisterChecksTheNumber) {
    ParamTrackTable table;
    ASSERT_EQ(trackAllocate(table, 2), 1);
    EXPECT_EQ(trackAllocate(table, 5), 0);  // only once
    EXPECT_EQ(trackRegister(table, 0, "X"), 1);
    // The track takes the next free number, 1, and stays in the table although the call returns 0.
    // That is why the count is 2 below and "y" is found at 1.
    EXPECT_EQ(trackRegister(table, 5, "Y"), 0);  // named, but not the number asked for
    EXPECT_EQ(trackRegister(table, 2, "Z"), 0);  // all registered
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(trackFind(table, "y"), 1);
    ParamTrackTable none;
    EXPECT_EQ(trackAllocate(none, 0), 0);
}

// The externals return 0 for success and 1 for a refusal, the reverse of trackAppend. The rows
// share one table, so their order matters: time 5 on track 0 is refused only because time 10 went
// in before it.
TEST(ParamTrackTable, ExternalsRefuseBadTrackNumbersAndBackwardPoints) {
    Registered r;
    const struct {
        int32_t track;
        int32_t time;
        int result;
    } cases[] = {{0, 10, 0}, {27, 10, 0}, {-1, 10, 1}, {28, 10, 1}, {30000, 10, 1}, {0, 5, 1}, {0, 10, 0}};
    for (const auto& c : cases) EXPECT_EQ(trackAddPoint(r.table, c.track, 1, c.time), c.result) << c.track;
    ParamTrackTable empty;
    EXPECT_EQ(trackAddPoint(empty, 0, 1, 0), 1);
    EXPECT_EQ(trackAddSpan(empty, 0, 1, 0, 5), 1);
}

// The span is two separate appends, start first, and nothing is undone if the second fails. 70 to
// 65 therefore leaves a point at 70 behind.
TEST(ParamTrackTable, SpanStoresBothEndsAndStopsAtARefusal) {
    Registered r;
    EXPECT_EQ(trackAddSpan(r.table, 1, 700, 20, 60), 0);
    EXPECT_EQ(paramRingSize(r.table.tracks[1].ring), 2u);
    EXPECT_EQ(trackLastTime(r.table.tracks[1]), 60);
    EXPECT_EQ(trackAddSpan(r.table, 1, 700, 50, 90), 1);  // start before 60: nothing stored
    EXPECT_EQ(paramRingSize(r.table.tracks[1].ring), 2u);
    EXPECT_EQ(trackAddSpan(r.table, 1, 700, 70, 65), 1);  // end before start: start kept
    EXPECT_EQ(trackLastTime(r.table.tracks[1]), 70);
}

TEST(ParamTrackTable, ClearAllEmptiesEveryTrack) {
    Registered r;
    for (int i = 0; i < 28; ++i) trackAddSpan(r.table, i, 5, 100, 200);
    // With the two points of its span, track 2 holds 402 words and has outgrown 300, so the
    // capacity check below shows that clearing also shrinks a ring.
    for (int i = 0; i < 400; ++i) trackAddPoint(r.table, 2, 5, 300 + i);
    EXPECT_EQ(trackClearAll(r.table), 0);
    for (const ParamTrack& t : r.table.tracks) {
        EXPECT_EQ(paramRingSize(t.ring), 0u);
        EXPECT_EQ(paramRingCapacity(t.ring), 300u);
        EXPECT_EQ(t.lastTime, 0);
        EXPECT_EQ(t.readBase, 0);
    }
    // Time 0 is accepted again only because the last time went back to 0.
    EXPECT_EQ(trackAddPoint(r.table, 2, 1, 0), 0);
}

TEST(ParamTrackMap, TracksFeedTheirParametersByName) {
    Registered r;
    // Indexed by parameter, each entry holds the number of the track that feeds it, or -1 where
    // there is none.
    int32_t map[kKlattParamCount];
    ASSERT_EQ(trackBuildMap(r.table, map), 1);
    int mapped = 0;
    for (int i = 0; i < kKlattParamCount; ++i) mapped += map[i] >= 0;
    EXPECT_EQ(mapped, 28);
    EXPECT_EQ(map[kKlattF0], 0);
    EXPECT_EQ(map[kKlattF5], 5);
    EXPECT_EQ(map[kKlattB1], 6);
    EXPECT_EQ(map[kKlattFnz], 12);
    EXPECT_EQ(map[kKlattTl], 15);
    EXPECT_EQ(map[kKlattAv], 19);
    EXPECT_EQ(map[kKlattAb], 27);
    for (int i : {int(kKlattUi), int(kKlattF6), int(kKlattBnp), int(kKlattBtz), int(kKlattB1f), int(kKlattAtv)})
        EXPECT_EQ(map[i], -1) << kKlattParamNames[i];
    ParamTrackTable empty;
    EXPECT_EQ(trackBuildMap(empty, map), 0);
}

}  // namespace
