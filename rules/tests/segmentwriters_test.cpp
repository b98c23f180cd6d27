// The track writers of the segment step in process, on the phones of a
// front half of "ka." and "sa.": the points each writer leaves on the
// tracks for hand-set targets, times and voices, refusals included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/constants.h"
#include "rules/prosodycontext.h"
#include "rules/prosodyphases.h"
#include "rules/segmentphases.h"
#include "rules/tests/support/frontengine.h"
#include "synth/klatt/audiocontext.h"
#include "synth/klatt/paramtrack.h"

using namespace jp;
using namespace plx;
using namespace synth;

namespace {

using jptest::EngineTest;

// One point as trackRead hands it out. The defaulted equality lets a test compare a whole vector
// at once, so a missing, extra or reordered point fails it, not just a wrong value.
struct Point {
    int32_t time;
    int16_t value;
    bool operator==(const Point&) const = default;
};

// Each test calls prepare() first, then sets targets and times by hand, calls one writer directly
// and reads the result back through points(). The writers take their input from the engine
// variables, so whatever a test leaves unset keeps the value from prepare() or from the last case.
class JpWriters : public EngineTest {
protected:
    // The front half of `text`, the klatt token in word_klatt, the voice
    // constants of the default voice and phone_start/phone_end around the
    // first phone; the tracks empty.
    void prepare(const std::string& text = "ka.") {
        run(text);
        JpVariables& v = this->v();
        // The record has to be in word_klatt before voice_synth_params runs, since that call
        // derives its settings from the record's fields.
        ASSERT_TRUE(jpp::fetchRecord(pi_, v.word_klatt.slot(), JP_KLATT,
                                     jpw::tokenAfter(pi_, v.stream_begin.value.ptr, JP_KLATT)));
        ASSERT_EQ(voice_synth_params(pi_), PLX_DONE);
        v.head_scale.value.i16 = 100;
        v.voice_oq.value.i16 = 56;
        void* first = tokens(JP_PHONE).at(0);
        v.phone_start.value.ptr = jpw::leftOf(first);
        v.phone_end.value.ptr = jpw::rightOf(first);
        // Cleared last, so that points() shows only what the test itself writes and no earlier
        // point causes a new one to be refused.
        clearTracks();
    }
    void clearTracks() { klatt::trackClearAll(pi_->audio->tracks); }
    // Sets the span of the phone. Without t3 the gap ends with the phone: times(100, 200) gives a
    // gap end of 200 and a length of 100. The length is stored in 16 bits, so keep spans below
    // 32768.
    void times(int32_t t1, int32_t t2, int32_t t3 = -1) {
        v().phone_start_time.value.i32 = t1;
        v().phone_end_time.value.i32 = t2;
        v().gap_end_time.value.i32 = t3 < 0 ? t2 : t3;
        v().phone_length.value.i16 = static_cast<int16_t>(t2 - t1);
    }
    // Writes into the record fetched by prepare(). A value stays until it is set again, so table
    // tests must set each field they vary in every case.
    void setKlatt(int field, int32_t value) { jpSetField(pi_, v().word_klatt.slot(), field, value); }
    std::vector<Point> points(int track) {
        // Reading moves the ParamTrack on, which is what ends the loop below, so a local one is
        // read and a later call starts from the first point again.
        klatt::ParamTrack copy = pi_->audio->tracks.tracks[static_cast<size_t>(track)];
        std::vector<Point> out;
        int32_t time;
        int16_t value;
        while (klatt::trackRead(copy, time, value)) out.push_back({time, value});
        return out;
    }
};

TEST_F(JpWriters, FormantPairs) {
    prepare();
    // A target of -1 means there is none on that side, and the other side's value is held over the
    // whole phone; with -1 on both sides nothing is written. At length 15 the pair 500 and 700
    // becomes (500 + 700) / 2 = 600 at 100 and 115, while one unit more keeps both values.
    struct Case {
        int32_t length;
        int16_t start, end;
        std::vector<Point> written;
    } cases[] = {
        {15, 500, 700, {{100, 600}, {115, 600}}},  // too short to move: the average at both ends
        {16, 500, 700, {{100, 500}, {116, 700}}},
        {40, -1, 2500, {{100, 2500}, {140, 2500}}},
        {40, 700, -1, {{100, 700}, {140, 700}}},
        {40, -1, -1, {}},
        {40, 700, -2, {{100, 700}}},  // a devoiced vowel: the start only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "/" + std::to_string(c.end) + " over " + std::to_string(c.length));
        clearTracks();
        times(100, 100 + c.length);
        ASSERT_EQ(put_formant_pair(pi_, JP_TRACK_F1, c.start, c.end), PLX_DONE);
        EXPECT_EQ(points(JP_TRACK_F1), c.written);
    }
}

TEST_F(JpWriters, VoiceAdaptation) {
    prepare();
    // Some rows traced: tract 1 raises F1 by a quarter, 700 to 875; head scale 75 turns 700 into
    // 700 * 75 / 100 = 525. Bandwidths go by head size instead: B5 260 becomes 260 * 8 = 2080,
    // with the head scale of 105 playing no part. At 8000 Hz, F3 and F4 come out below 4000, half
    // the rate.
    struct Case {
        int16_t tract, hedSize, headScale;
        int32_t sr;
        int16_t track, in, out;
    } cases[] = {
        {0, 50, 100, 11025, JP_TRACK_F1, 700, 700},  // the default voice: unchanged
        {0, 50, 100, 11025, JP_TRACK_B4, 330, 330},   {1, 50, 100, 11025, JP_TRACK_F1, 700, 875},
        {1, 50, 100, 11025, JP_TRACK_F2, 1380, 1614}, {1, 50, 100, 11025, JP_TRACK_F4, 3800, 4200},
        {1, 50, 100, 11025, JP_TRACK_F5, 4300, 4600}, {0, 50, 100, 8000, JP_TRACK_F4, 4000, 3900},
        {0, 50, 100, 8000, JP_TRACK_F3, 3700, 3600},  {0, 50, 100, 8000, JP_TRACK_B4, 300, 450},
        {1, 50, 100, 8000, JP_TRACK_B4, 300, 1000},   {1, 20, 115, 8000, JP_TRACK_B3, 150, 1200},  // small head: × 8
        {1, 35, 108, 8000, JP_TRACK_B3, 350, 1000},                                                // × 4, at most 1000
        {0, 100, 75, 11025, JP_TRACK_F1, 700, 525},  // head size scales formants
        {0, 40, 105, 11025, JP_TRACK_B5, 260, 2080},  {1, 40, 105, 11025, JP_TRACK_B4, 300, 480},
        {1, 40, 105, 11025, JP_TRACK_B4, 2000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.track) + " " + std::to_string(c.in) + " tract " + std::to_string(c.tract) +
                     " head " + std::to_string(c.hedSize) + " at " + std::to_string(c.sr));
        setKlatt(JP_KL_VOCAL_TRACT, c.tract);
        setKlatt(JP_KL_HED_SIZE, c.hedSize);
        setKlatt(JP_KL_SR, c.sr);
        // tract_one and head_scale are variables apart from the record, so setKlatt does not
        // change them and they are set to match. The table's head scale drops by one for every two
        // of head size: 50 gives 100, 40 gives 105, 100 gives 75.
        v().tract_one.value.i16 = c.tract == 1 ? 1 : 0;
        v().head_scale.value.i16 = c.headScale;
        EXPECT_EQ(adjust_track_value(pi_, c.track, c.in), c.out);
    }
}

TEST_F(JpWriters, FricationOwnsTheParallelAmplitudes) {
    prepare("sa.");
    times(100, 200);
    v().af_target.value.i16 = 60;
    v().a5f_target.value.i16 = 65;
    ASSERT_EQ(put_frication_tracks(pi_), PLX_DONE);
    // This flag makes phone_targets leave the parallel amplitudes alone. Without it, a second set
    // of points would show up in the lists below.
    EXPECT_EQ(v().parallel_own.value.i16, 1);
    // The source step of the phone writes no second set.
    ASSERT_EQ(phone_targets(pi_), PLX_DONE);
    // The target of 60 is written as 60 - 5 at both ends and 60 + 5 from 10 ms in, whereas A5F is
    // held flat at its target.
    EXPECT_EQ(points(JP_TRACK_AF), (std::vector<Point>{{100, 55}, {110, 65}, {200, 55}}));
    EXPECT_EQ(points(JP_TRACK_A5F), (std::vector<Point>{{100, 65}, {200, 65}}));
}

TEST_F(JpWriters, StopReleaseSplitsTheSource) {
    prepare();
    void* k = tokens(JP_PHONE).at(0);
    // The duration field gives the release length, counted back from the phone's end: 380 - 20 =
    // 360 is where the source splits.
    jpw::setField(pi_, JP_PHONE, k, JP_PH_DURATION, 20);
    times(300, 380);
    v().af_target.value.i16 = 30;
    v().av_target.value.i16 = 0;
    v().ah_target.value.i16 = 40;
    v().release_af.value.i16 = 50;
    v().release_a2f.value.i16 = 70;
    ASSERT_EQ(phone_targets(pi_), PLX_DONE);
    // Two points at 360 make a step: the first closes the hold before the release, the second
    // opens the release. Their order matters, as the later one holds from there on.
    EXPECT_EQ(points(JP_TRACK_AF), (std::vector<Point>{{300, 30}, {360, 30}, {360, 50}, {380, 50}}));
    EXPECT_EQ(points(JP_TRACK_A2F), (std::vector<Point>{{300, 0}, {360, 0}, {360, 70}, {380, 70}}));
    EXPECT_EQ(points(JP_TRACK_AH), (std::vector<Point>{{300, 40}, {360, 40}, {360, 0}, {380, 0}}));
    EXPECT_EQ(points(JP_TRACK_AV), (std::vector<Point>{{300, 0}, {360, 0}, {360, 0}, {380, 0}}));
    // The open quotient, 56 from prepare(), is written only up to the release.
    EXPECT_EQ(points(JP_TRACK_OQ), (std::vector<Point>{{300, 56}, {360, 56}}));

    // Without a release length there is no release part.
    clearTracks();
    jpw::setField(pi_, JP_PHONE, k, JP_PH_DURATION, 0);
    // Set again to show that the call resets it to 0 even when no release is written, so it cannot
    // carry over to the next phone.
    v().release_af.value.i16 = 50;
    ASSERT_EQ(phone_targets(pi_), PLX_DONE);
    EXPECT_EQ(points(JP_TRACK_AF), (std::vector<Point>{{300, 30}, {380, 30}}));
    EXPECT_EQ(v().release_af.value.i16, 0);
}

TEST_F(JpWriters, RefusedPointsAreDroppedNotSorted) {
    prepare();
    // The arguments are value, start and end. The hold of 34 starts at 21, before the last point
    // at 50, and is refused; the hold of 30 starts exactly at 50 and is accepted. As it also ends
    // there, it leaves a single point.
    put_track_point(pi_, JP_TRACK_AH, 50, 20, 50);
    // A hold starting before the last point is dropped whole, a later point
    // is kept; nothing is merged.
    put_track_point(pi_, JP_TRACK_AH, 34, 21, 100);
    put_track_point(pi_, JP_TRACK_AH, 30, 50, 50);
    EXPECT_EQ(points(JP_TRACK_AH), (std::vector<Point>{{20, 50}, {50, 50}, {50, 30}}));
}

TEST_F(JpWriters, WhisperWritesNoVoicing) {
    prepare();
    setKlatt(JP_KL_BREATHI, 100);
    v().syllable_start_time.value.i32 = 0;
    v().syllable_end_time.value.i32 = 80;
    // Nothing may be written here: a point at 40 would make the track refuse the zero that
    // syllable_source puts at the syllable's start, time 0.
    ASSERT_EQ(put_av_track(pi_, 50, 0, 40), PLX_DONE);
    EXPECT_TRUE(points(JP_TRACK_AV).empty());
    ASSERT_EQ(syllable_source(pi_), PLX_DONE);
    EXPECT_EQ(points(JP_TRACK_AV), (std::vector<Point>{{0, 0}, {80, 0}}));
    EXPECT_EQ(points(JP_TRACK_FTP), (std::vector<Point>{{0, 250}, {80, 250}}));
}

TEST_F(JpWriters, CascadeFormantCount) {
    prepare();
    struct Case {
        int16_t tract, hedSize;
        int32_t sr;
        int16_t before, after;
    } cases[] = {
        {0, 50, 11025, 0, 5},
        {0, 30, 11025, 0, 4},
        {1, 40, 11025, 0, 4},
        {1, 41, 11025, 0, 5},
        {0, 50, 8000, 0, 4},
        {0, 20, 8000, 0, 3},
        {2, 50, 11025, 3, 3},
        // Type 2 keeps the count, so 8000 Hz lowers it at every word.
        {2, 50, 8000, 5, 4},
        {2, 50, 8000, 3, 2},
        {2, 50, 8000, 2, 3},
        {2, 50, 8000, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tract) + " " + std::to_string(c.hedSize) + " " + std::to_string(c.sr) + " from " +
                     std::to_string(c.before));
        setKlatt(JP_KL_VOCAL_TRACT, c.tract);
        setKlatt(JP_KL_HED_SIZE, c.hedSize);
        setKlatt(JP_KL_SR, c.sr);
        // Types 0 and 1 choose the count afresh, but type 2 starts from this value. At 8000 Hz one
        // is taken off, and a result below 2 becomes 3: 3 gives 2, while 2 and 0 both give 3.
        v().cascade_formants.value.i16 = c.before;
        ASSERT_EQ(cascade_formant_count(pi_), PLX_DONE);
        EXPECT_EQ(v().cascade_formants.value.i16, c.after);
    }
}

TEST_F(JpWriters, SynthesisSettingsOfVoices) {
    prepare();
    struct Case {
        int16_t tract, hedSize, gainFac;
        int16_t df1, btz, b3f, b4f, b5f, a, c, d;
    } cases[] = {
        {0, 50, 100, 0, 90, 350, 500, 500, 4, 0, -5},    {0, 50, 80, 0, 90, 350, 500, 500, -1, 0, -5},
        {0, 50, 150, 0, 90, 350, 500, 500, 16, 0, -5},   {1, 50, 100, 0, 90, 350, 500, 500, 3, -7, -3},
        {1, 20, 100, 0, 90, 1000, 1000, 500, 5, -7, -3},  // small head: b5f kept from before
        {3, 50, 100, 0, 90, 350, 500, 500, 4, -10, -5},
    };
    // The order of the rows counts: for the small head synth_b5f is not written, so its 500 is
    // what an earlier call left. The first three rows differ only in the gain factor, which moves
    // synth_gain_a alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tract) + " " + std::to_string(c.hedSize) + " " + std::to_string(c.gainFac));
        setKlatt(JP_KL_VOCAL_TRACT, c.tract);
        setKlatt(JP_KL_HED_SIZE, c.hedSize);
        setKlatt(JP_KL_GAIN_FAC, c.gainFac);
        setKlatt(JP_KL_SR, 11025);
        ASSERT_EQ(voice_synth_params(pi_), PLX_DONE);
        EXPECT_EQ(v().synth_df1.value.i16, c.df1);
        EXPECT_EQ(v().synth_btz.value.i16, c.btz);
        EXPECT_EQ(v().synth_b3f.value.i16, c.b3f);
        EXPECT_EQ(v().synth_b4f.value.i16, c.b4f);
        EXPECT_EQ(v().synth_b5f.value.i16, c.b5f);
        EXPECT_EQ(v().synth_gain_a.value.i16, c.a);
        EXPECT_EQ(v().synth_gain_b.value.i16, 6);
        EXPECT_EQ(v().synth_gain_c.value.i16, c.c);
        EXPECT_EQ(v().synth_gain_d.value.i16, c.d);
        EXPECT_EQ(v().synth_gain_pct.value.i16, 202);
    }
}

TEST_F(JpWriters, EqualTimesAreNotSynthesized) {
    prepare();
    // Taken before the call because the run in prepare() may already have moved it; the test asks
    // for no change, not for zero.
    const size_t before = pi_->audio->times.synthesizedUpTo;
    // An empty span still returns PLX_DONE, so a caller need not treat it as a special case.
    EXPECT_EQ(run_synthesizer(pi_, 0, 40, 40, JP_SYNTHESIS_HOLD), PLX_DONE);
    EXPECT_EQ(static_cast<size_t>(pi_->audio->times.synthesizedUpTo), before);
    EXPECT_EQ(pi_->audio->out.running.load(), 0);
}

}  // namespace
