// Interpolation of the tracks and the frame loop of a run.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "synth/klatt/paramtrack.h"

using namespace klatt;

namespace {

// Between two points the value is linear; before the first and after the last it holds theirs. At
// 230 that is 700 - 300 * 30 / 60 = 550, and at 259 it is 700 - 295 = 405. One cursor is carried
// through all queries, which are asked in rising order of time.
TEST(TrackInterpolation, ValuesBetweenBeforeAndAfterThePoints) {
    ParamTrack t;
    paramRingReset(t.ring);
    trackAppend(t, 500, 100);
    trackAppend(t, 700, 200);
    trackAppend(t, 400, 260);
    TrackCursor c;
    const struct {
        int32_t t, value;
    } cases[] = {{0, 500},   {50, 500},  {100, 500}, {101, 502}, {150, 600}, {199, 698},
                 {200, 700}, {230, 550}, {259, 405}, {260, 400}, {400, 400}, {999, 400}};
    for (const auto& k : cases) EXPECT_EQ(trackValueAt(t, c, 1000, k.t), k.value) << "t = " << k.t;
}

TEST(TrackInterpolation, EmptyTrackReadsZeroAndFallingValuesTruncate) {
    ParamTrack empty;
    paramRingReset(empty.ring);
    TrackCursor c;
    for (int32_t t : {0, 5, 95}) EXPECT_EQ(trackValueAt(empty, c, 100, t), 0);
    // Without a point, the right edge of the cursor becomes the end time that was passed in.
    EXPECT_EQ(c.rightTime, 100);

    ParamTrack falling;
    paramRingReset(falling.ring);
    trackAppend(falling, 10, 0);
    trackAppend(falling, 0, 3);
    TrackCursor d;
    EXPECT_EQ(trackValueAt(falling, d, 100, 1), 7);  // 10 - 10/3, truncated toward zero
    // The change is truncated, not the result: -20 / 3 becomes -6 and gives 4, where truncating
    // 3.33 would give 3.
    EXPECT_EQ(trackValueAt(falling, d, 100, 2), 4);
}

// Counts what the synthesizer renders. KlattCreate is given the address of this object, and the
// hook casts its owner argument back to it, so sizes gets one entry for each block delivered.
struct Blocks {
    std::vector<int32_t> sizes;
    static int hook(void* owner, const KlattSampleBlock* b) {
        static_cast<Blocks*>(owner)->sizes.push_back(b->count);
        return 1;
    }
};

// Runs the frame loop on a real synthesizer with all 28 tracks registered. interp and times
// outlive a single run, which is what lets a second run of an utterance carry on from the first.
class FrameLoop : public ::testing::Test {
protected:
    ParamTrackTable table;
    int32_t registered = 0;
    int32_t map[kKlattParamCount];
    int32_t defaults[kKlattParamCount] = {};
    FrameInterp interp;
    TrackTimes times;
    Blocks blocks;
    KlattSynth* synth = nullptr;
    std::atomic<int> stop{0};

    void SetUp() override {
        trackRegisterAll(table, registered);
        trackBuildMap(table, map);
        synth = KlattCreate(&blocks);
        KlattConstParms p;
        p.frameScale = 100;
        p.sampleRate = 11025;
        p.cascadeCount = 5;
        p.outputMode = 2;
        p.sampleHook = Blocks::hook;
        KlattSetConstParms(synth, p);
        KlattOpen(synth);
    }
    void TearDown() override { KlattFree(synth); }

    // Builds a run whose map, defaults and stop flag point into the fixture. The step is left at
    // its default, under which frames start 5 ms apart.
    FrameRun run(int32_t start, int32_t end, bool continuing, bool fresh, bool finishing) {
        FrameRun r;
        r.start = start;
        r.end = end;
        r.continuing = continuing;
        r.newUtterance = fresh;
        r.finishing = finishing;
        r.map = map;
        r.defaults = defaults;
        r.stopRequest = &stop;
        return r;
    }
    void allTracksTo(int32_t ms) {
        for (int i = 0; i < kParamTrackCount; ++i) trackAddPoint(table, i, 0, ms);
    }
};

TEST_F(FrameLoop, ContinuingRunStopsOnAWholeStepBeforeTheShortestTrack) {
    allTracksTo(47);
    trackAddPoint(table, 3, 0, 90);  // one longer track does not extend the run
    ASSERT_EQ(trackGenerateFrames(table, interp, synth, run(20, 100, true, true, false), times), 1);
    // 5 ms at 11025 Hz is 55.125 samples, hence 55 for each block. The shortest track ends at 47,
    // and the last whole step from 20 that does not pass it is 45.
    EXPECT_EQ(blocks.sizes, std::vector<int32_t>(5, 55));  // frames at 20, 25, 30, 35, 40
    EXPECT_EQ(times.continuationEnd, 45);
    EXPECT_EQ(times.synthesizedUpTo, 45);
    EXPECT_EQ(times.requestedEnd, 100);

    // The next run of the utterance starts where this one stopped.
    blocks.sizes.clear();
    // Track 3 already has a point at 90 and refuses this one, while the others now reach 80.
    allTracksTo(80);
    // The start of 60 is not used: without the new-utterance mark the run takes up at 45, the end
    // left in times.
    ASSERT_EQ(trackGenerateFrames(table, interp, synth, run(60, 100, true, false, false), times), 1);
    EXPECT_EQ(blocks.sizes, std::vector<int32_t>(7, 55));  // 45 .. 75
    EXPECT_EQ(times.continuationEnd, 80);
}

TEST_F(FrameLoop, ContinuingRunNeverEndsBeforeItsStart) {
    allTracksTo(10);
    // The tracks end at 10, before the start of 30, so the end is raised to 30 and no frame is
    // made.
    ASSERT_EQ(trackGenerateFrames(table, interp, synth, run(30, 100, true, true, false), times), 1);
    EXPECT_TRUE(blocks.sizes.empty());
    EXPECT_EQ(times.continuationEnd, 30);
}

TEST_F(FrameLoop, StartZeroResetsTheLastMarkTime) {
    times.lastMarkTime = 77;
    // A start other than 0 leaves the mark time alone; the second run, from 0, clears it.
    ASSERT_EQ(trackGenerateFrames(table, interp, synth, run(5, 10, false, true, true), times), 1);
    EXPECT_EQ(times.lastMarkTime, 77);
    ASSERT_EQ(trackGenerateFrames(table, interp, synth, run(0, 10, false, true, true), times), 1);
    EXPECT_EQ(times.lastMarkTime, 0);
}

TEST_F(FrameLoop, StopRequestIsPolledBeforeEveryFrame) {
    stop = 1;
    // A stop is not a failure: the run returns 1 with no frame made.
    ASSERT_EQ(trackGenerateFrames(table, interp, synth, run(0, 100, false, true, true), times), 1);
    EXPECT_TRUE(blocks.sizes.empty());
}

TEST_F(FrameLoop, FailedFrameFailsTheRunAndABadStepIsRefused) {
    FrameRun r = run(0, 20, false, true, true);
    r.step = 0;
    EXPECT_EQ(trackGenerateFrames(table, interp, synth, r, times), 0);
    r.step = -5;
    EXPECT_EQ(trackGenerateFrames(table, interp, synth, r, times), 0);
    const char* identity = synth->identity;
    synth->identity = nullptr;  // every frame now fails
    EXPECT_EQ(trackGenerateFrames(table, interp, synth, run(0, 20, false, true, true), times), 0);
    // The field is put back before TearDown hands the synthesizer to KlattFree.
    synth->identity = identity;
    EXPECT_TRUE(blocks.sizes.empty());
}

}  // namespace
