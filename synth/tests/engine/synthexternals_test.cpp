// The typed-operand synthesis and parameter-track externals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "synth/klatt/audiocontext.h"
#include "synth/klatt/paramtrack.h"
#include "synth/synthexternals.h"
#include "synth/tests/engine/engineprogram.h"
#include "synth/tests/typedslots.h"
#include "synth/tests/wavcapture.h"

using namespace plx;
using namespace synth;
using namespace klatt;

namespace {

TypedSlot shortOp(int16_t v) { return slots::shortValue(v); }
TypedSlot longOp(int32_t v) { return slots::longValue(v); }

// The position in kParamTrackNames is the track number the externals take; an unknown name gives
// -1.
int trackNumber(const char* name) {
    for (int i = 0; i < kParamTrackCount; ++i) {
        if (std::string(kParamTrackNames[i]) == name) return i;
    }
    return -1;
}

// Works on a bare instance without running init_entry, so each test registers the tracks itself
// before using them.
class SynthExternals : public ::testing::Test {
protected:
    ProgramInstance* pi = nullptr;
    CaptureHost host;
    void SetUp() override {
        pi = newProgramInstance();
        ASSERT_NE(pi, nullptr);
        host.attach(*pi->audio);
    }
    // This also holds when SetUp failed, because freeProgramInstance accepts null.
    void TearDown() override { freeProgramInstance(pi); }
    ParamTrack& track(int n) { return pi->audio->tracks.tracks[static_cast<size_t>(n)]; }

    // Voiced targets over [0, end] through the typed span external.
    void voiced(int32_t end) {
        const struct {
            const char* name;
            int16_t value;
        } targets[] = {{"F0", 1000}, {"AV", 60}, {"OQ", 50}, {"F1", 500}, {"F2", 1500}, {"F3", 2500}};
        for (const auto& t : targets) {
            // Track number and value go in as short operands and the times as long ones. The
            // tracks must be registered before this runs.
            TypedSlot n = shortOp(static_cast<int16_t>(trackNumber(t.name))), v = shortOp(t.value), a = longOp(0),
                      b = longOp(end);
            ASSERT_EQ(trackAddSpan(pi, &n, &v, &a, &b), 0) << t.name;
        }
    }
};

TEST_F(SynthExternals, RegisterOnceAndClear) {
    EXPECT_EQ(trackRegisterAll(pi), 0);
    EXPECT_EQ(pi->audio->tracks.count, kParamTrackCount);
    EXPECT_EQ(pi->audio->tracksRegistered, 1);
    // Registering again succeeds but adds nothing, so the count stays the same.
    EXPECT_EQ(trackRegisterAll(pi), 0);
    EXPECT_EQ(pi->audio->tracks.count, kParamTrackCount);

    TypedSlot n = shortOp(3), v = shortOp(77), t = longOp(40);
    EXPECT_EQ(trackAddPoint(pi, &n, &v, &t), 0);
    EXPECT_EQ(trackLastTime(track(3)), 40);
    EXPECT_EQ(trackClearAll(pi), 0);
    EXPECT_EQ(trackLastTime(track(3)), 0);
    EXPECT_EQ(setSynthContinuous(pi), 0);
    EXPECT_EQ(pi->audio->out.continuous, 1);
}

TEST_F(SynthExternals, PointsAndSpansReadTheirOperandsByKind) {
    ASSERT_EQ(trackRegisterAll(pi), 0);
    TypedSlot n = shortOp(2), v = shortOp(-5), t = longOp(70000);  // a time beyond 16 bits
    TypedSlot mode = shortOp(9);
    EXPECT_EQ(trackAddPoint(pi, &n, &v, &t, &mode), 0);  // the mode operand is not read
    EXPECT_EQ(trackLastTime(track(2)), 70000);
    t.value.i32 = 100;
    EXPECT_EQ(trackAddPoint(pi, &n, &v, &t), 1);  // before the track's last time

    // A record operand with a field selector: the key of a char_count token.
    alignas(TypedSlot) unsigned char storage[plxRecordSlotSize(2)] = {};
    auto* record = reinterpret_cast<TypedSlot*>(storage);
    record->tag = engprog::kCharCount;
    record->field = 0;
    // Field 0 of the record supplies the track number, so the span lands on track 4 and ends there
    // at 20.
    const int16_t key = 4;
    std::memcpy(plxSlotRecord(record), &key, 2);
    TypedSlot a = longOp(10), b = longOp(20);
    EXPECT_EQ(trackAddSpan(pi, record, &v, &a, &b), 0);
    EXPECT_EQ(record->field, -1);  // the selector is released
    EXPECT_EQ(trackLastTime(track(4)), 20);

    // Valid numbers run from 0 to kParamTrackCount - 1, so the count itself is the first one
    // refused.
    TypedSlot bad = shortOp(kParamTrackCount);
    EXPECT_EQ(trackAddSpan(pi, &bad, &v, &a, &b), 1);
    EXPECT_EQ(trackAddPoint(pi, &bad, &v, &a), 1);
}

TEST_F(SynthExternals, SynthesizeRunsTheTracksAndChecksThePairs) {
    ASSERT_EQ(trackRegisterAll(pi), 0);
    voiced(40);
    TypedSlot x = shortOp(0), start = longOp(0), end = longOp(40), announced = longOp(0), position = longOp(0),
              rate = shortOp(11025), step = shortOp(5), formants = shortOp(5), overall = shortOp(0),
              aspiration = shortOp(0), frication = shortOp(0), voicing = shortOp(0), gain = shortOp(100);
    // After the fixed operands come pairs of parameter number and value, ended by a number of 0.
    // The numbers start at 1, and tooLarge is one past the last valid one.
    TypedSlot stopMark = shortOp(0), n = shortOp(1), value = shortOp(3), negative = shortOp(-1),
              tooLarge = shortOp(kKlattParamCount + 1);
    EXPECT_EQ(synthesizeExternal(pi, &x, &start, &end, &announced, &position, &rate, &step, &formants, &overall,
                                 &aspiration, &frication, &voicing, &gain, &n, &value, &stopMark),
              0);
    // At 11025 samples a second, 5 ms is 55.125 samples, cut to 55; the 40 ms span holds eight
    // such frames, and 8 times 55 is 440.
    EXPECT_EQ(host.samples.size(), 440u);  // eight 5 ms frames of 55 samples

    // A negative or out-of-range number fails before anything is synthesized;
    // nothing after it is read.
    host.samples.clear();
    // The operand list ends at the failing number, with no value or stop mark behind it, so the
    // number has to be checked before any further operand is fetched.
    for (TypedSlot* failing : {&negative, &tooLarge}) {
        EXPECT_EQ(synthesizeExternal(pi, &x, &start, &end, &announced, &position, &rate, &step, &formants, &overall,
                                     &aspiration, &frication, &voicing, &gain, failing),
                  1);
    }
    EXPECT_TRUE(host.samples.empty());
}

}  // namespace
