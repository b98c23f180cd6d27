// Segment and consonant targets in process: text spoken through the engine
// object with phone events on. At each phone event, which comes before the
// phone's stretch is rendered, the rule variables and the unread track
// points are copied, so a phone's targets and its points can be read back.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "rules/constants.h"
#include "rules/tests/support/frontengine.h"
#include "rules/variables.h"
#include "synth/engineobject.h"
#include "synth/klatt/audiocontext.h"
#include "synth/klatt/paramtrack.h"

namespace {

using namespace jp;

using Points = std::vector<std::pair<int, int>>;

struct Snapshot {
    std::string phone;
    JpVariables vars;
    std::array<Points, JP_TRACK_COUNT> tracks;

    int16_t get(const TypedSlot JpVariables::*slot) const { return (vars.*slot).value.i16; }
    int32_t t1() const { return vars.phone_start_time.value.i32; }
    int32_t t2() const { return vars.phone_end_time.value.i32; }
    int32_t t3() const { return vars.gap_end_time.value.i32; }
    // The points of a track from time a to b, both included.
    Points between(int track, int32_t a, int32_t b) const {
        Points out;
        for (auto [t, x] : tracks[track])
            if (t >= a && t <= b) out.emplace_back(t, x);
        return out;
    }
    Points inPhone(int track) const { return between(track, t1(), t2()); }
};

class JpSegmentTargets : public jptest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        engine_->enablePhoneEvents(1);
        engine_->setPhoneCallback(onPhone, this);
    }

    static int onPhone(int packed, int, void* user) {
        auto* self = static_cast<JpSegmentTargets*>(user);
        Snapshot s;
        for (int i = 0; i < 4 && ((packed >> (8 * i)) & 0xFF) != 0; ++i)
            s.phone.push_back(static_cast<char>((packed >> (8 * i)) & 0xFF));
        s.vars = jpVars(self->pi_);
        klatt::ParamTrackTable copy = self->pi_->audio->tracks;
        for (int track = 0; track < JP_TRACK_COUNT && track < static_cast<int>(copy.tracks.size()); ++track) {
            int32_t time = 0;
            int16_t value = 0;
            while (klatt::trackRead(copy.tracks[track], time, value) == 1) s.tracks[track].emplace_back(time, value);
        }
        self->snapshots_.push_back(std::move(s));
        return 0;
    }

    void speak(const std::string& text) {
        // Voice commands last beyond their utterance: each text starts from
        // the default voice.
        ASSERT_EQ(engine_->reset(), 0);
        snapshots_.clear();
        ASSERT_EQ(engine_->addTextFlush(text.c_str()), 0) << text;
        ASSERT_FALSE(snapshots_.empty()) << text;
    }
    // The snapshot of the nth event of a phone.
    const Snapshot& at(const std::string& phone, int nth = 0) {
        for (const Snapshot& s : snapshots_)
            if (s.phone == phone && nth-- == 0) return s;
        ADD_FAILURE() << "no event " << phone;
        static const Snapshot none{};
        return none;
    }
    // Speaks each case's text and checks the listed variables of the nth
    // event of its phone.
    template <typename Cases> void expectSlots(const Cases& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            speak(c.text);
            const Snapshot& s = at(c.phone, c.nth);
            for (auto [slot, value] : c.expected)
                EXPECT_EQ(s.get(slot), value) << "variable #" << (&(s.vars.*slot) - &s.vars.stream_begin);
        }
    }
    std::vector<std::string> phones() const {
        std::vector<std::string> out;
        for (const Snapshot& s : snapshots_) out.push_back(s.phone);
        return out;
    }

    std::vector<Snapshot> snapshots_;
};

using V = JpVariables;

// A value held over the phone: the same value at its start and its end.
Points held(const Snapshot& s, int value) { return {{s.t1(), value}, {s.t2(), value}}; }

// The lone vowels in the default voice: the rules' default formants, the
// voice's F4, F5 and bandwidths, and the nucleus AV start and end.
TEST_F(JpSegmentTargets, LoneVowelsWriteTheirDefaultFormants) {
    struct Case {
        const char* text;
        const char* vowel;
        int f1;
        std::pair<int, int> f2;
        int f3;
        int avStart;
    } cases[] = {
        {"a.", "a", 700, {1380, 1380}, 2500, 50},
        {"i.", "i", 250, {2100, 2100}, 2800, 57},
        // u's start is an intonation-phrase node.
        {"u.", "u", 350, {1350, 1450}, 2500, 57},
        {"e.", "e", 460, {1900, 1900}, 2600, 53},
        {"o.", "o", 500, {1000, 1000}, 2500, 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        speak(c.text);
        EXPECT_EQ(phones(), (std::vector<std::string>{c.vowel, "#", "\xA4"}));
        const Snapshot& s = at(c.vowel);
        EXPECT_EQ(s.t1(), 0);
        EXPECT_EQ(s.inPhone(JP_TRACK_F1), held(s, c.f1));
        EXPECT_EQ(s.inPhone(JP_TRACK_F2), (Points{{s.t1(), c.f2.first}, {s.t2(), c.f2.second}}));
        EXPECT_EQ(s.inPhone(JP_TRACK_F3), held(s, c.f3));
        EXPECT_EQ(s.inPhone(JP_TRACK_F4), held(s, 3600));
        EXPECT_EQ(s.inPhone(JP_TRACK_F5), held(s, 3900));
        const int bandwidths[] = {120, 100, 150, 330, 260};
        for (int k = 0; k < 5; ++k) EXPECT_EQ(s.inPhone(JP_TRACK_B1 + k), held(s, bandwidths[k])) << "B" << k + 1;
        EXPECT_EQ(s.get(&V::nucleus_av_start), c.avStart);
        EXPECT_EQ(s.get(&V::nucleus_av_end), c.avStart - 2);
    }
}

// "a." as the hand-derived fixture gives it: 192 ms of vowel, AV 50 one ms
// in and 48 at its end, the default voice's AH and TL.
TEST_F(JpSegmentTargets, TheLoneAFixture) {
    speak("a.");
    const Snapshot& s = at("a");
    EXPECT_EQ(s.t2(), 192);
    EXPECT_EQ(s.inPhone(JP_TRACK_AV), (Points{{1, 50}, {192, 48}}));
    EXPECT_EQ(s.inPhone(JP_TRACK_TL), (Points{{1, 0}, {192, 0}}));
    // The clause-final vowel's gap is aspirated at 35.
    EXPECT_EQ(s.between(JP_TRACK_AH, 0, 252), (Points{{1, 34}, {192, 34}, {192, 35}, {252, 35}}));
}

// "sa.": s is 110 × 11/10 ms from the utterance start, with the frication
// contour of AF 50 and the s's parallel amplitude and high formants.
TEST_F(JpSegmentTargets, TheSAFixtureFrication) {
    speak("sa.");
    const Snapshot& s = at("s");
    EXPECT_EQ(s.t1(), 0);
    EXPECT_EQ(s.t2(), 121);
    EXPECT_EQ(s.get(&V::af_target), 50);
    EXPECT_EQ(s.get(&V::a5f_target), 65);
    EXPECT_EQ(s.inPhone(JP_TRACK_AF), (Points{{0, 45}, {12, 55}, {121, 45}}));
    EXPECT_EQ(s.inPhone(JP_TRACK_A5F), held(s, 65));
    EXPECT_EQ(s.inPhone(JP_TRACK_F4), held(s, 4000));
    EXPECT_EQ(s.inPhone(JP_TRACK_F5), held(s, 4300));
    // F1 300 held; F2 1500 held; F3 2500 held.
    EXPECT_EQ(s.inPhone(JP_TRACK_F1), held(s, 300));
    EXPECT_EQ(s.inPhone(JP_TRACK_F2), held(s, 1500));
    EXPECT_EQ(s.inPhone(JP_TRACK_F3), held(s, 2500));
}

// "ka.": k's closure 0-5 ms and release 5-20 ms, then the aspirated gap.
TEST_F(JpSegmentTargets, TheKAFixtureRelease) {
    speak("ka.");
    const Snapshot& s = at("k");
    EXPECT_EQ(s.t2(), 20);
    EXPECT_EQ(s.t3(), 50);
    EXPECT_EQ(s.inPhone(JP_TRACK_F1), held(s, 300));
    EXPECT_EQ(s.inPhone(JP_TRACK_F2), (Points{{0, 1400}, {20, 1600}}));
    EXPECT_EQ(s.inPhone(JP_TRACK_F3), held(s, 2500));
    EXPECT_EQ(s.get(&V::release_af), 64);
    EXPECT_EQ(s.get(&V::release_a2f), 70);
    EXPECT_EQ(s.get(&V::gap_ah), 50);
    EXPECT_EQ(s.between(JP_TRACK_AF, 5, 20), (Points{{5, 0}, {5, 64}, {20, 64}}));
    EXPECT_EQ(s.between(JP_TRACK_A2F, 5, 20), (Points{{5, 0}, {5, 70}, {20, 70}}));
    EXPECT_EQ(s.between(JP_TRACK_AH, 20, 50), (Points{{20, 0}, {20, 50}, {50, 50}}));
}

// The target variables a consonant's rule leaves, for representative
// phones in context. -1 is "not set" (a start value holds), -2 "no point".
TEST_F(JpSegmentTargets, ConsonantRulesByContext) {
    using Slot = TypedSlot V::*;
    struct Case {
        const char* text;
        const char* phone;
        std::vector<std::pair<Slot, int>> expected;
        int nth = 0;
    } cases[] = {
        // A voiced stop at the utterance start: F2 1000 to 800 before a.
        {"ba.",
         "b",
         {{&V::f1_start, 200},
          {&V::f1_end, -1},
          {&V::f2_start, 1000},
          {&V::f2_end, 800},
          {&V::f3_start, 2100},
          {&V::f3_end, 2100},
          {&V::av_target, 35},
          {&V::tl_target, 50},
          {&V::release_af, 0},
          {&V::release_ab, 70}}},
        // Before a front vowel the release goes to A3F.
        {"ki.", "k", {{&V::f2_end, 2000}, {&V::release_a3f, 67}, {&V::release_a2f, 0}, {&V::gap_ah, 50}}},
        {"ka.", "k", {{&V::f2_end, 1600}, {&V::release_a2f, 70}, {&V::release_a3f, 0}}},
        // t before i: the stronger release and aspiration.
        {"ti.", "t", {{&V::f2_end, 2000}, {&V::release_af, 65}, {&V::gap_ah, 52}, {&V::release_a5f, 50}}},
        // m between o and a: F1 and F2 merged to one held value each.
        {"oma.",
         "m",
         {{&V::f1_start, 225},
          {&V::f1_end, -1},
          {&V::f2_start, 900},
          {&V::f2_end, -1},
          {&V::f3_start, 2200},
          {&V::f3_end, 2350},
          {&V::fnp_target, 250},
          {&V::fnz_target, 350},
          {&V::av_target, 50}}},
        // n between a and a: F2 (1400 + 1400) / 2 held, wide B2.
        {"ana.",
         "n",
         {{&V::f2_start, 1400}, {&V::f2_end, -1}, {&V::f3_end, 2600}, {&V::b2_target, 200}, {&V::b3_target, 90}}},
        // The moraic nasal before a consonant: bandwidths, F1 start and tilt.
        {"aNka.",
         "N",
         {{&V::f1_start, 300},
          {&V::f1_end, -1},
          {&V::f2_start, -1},
          {&V::f3_start, -1},
          {&V::b1_target, 300},
          {&V::b2_target, 150},
          {&V::b3_target, 120},
          {&V::fnz_target, 400},
          {&V::av_target, 47}}},
        // ... between vowels: its own held F1 300 and an AV point of its own.
        {"aNa.",
         "N",
         {{&V::f1_start, 300},
          {&V::f1_end, 300},
          {&V::f2_start, 1650},
          {&V::f2_end, 1650},
          {&V::f3_start, 2100},
          {&V::f3_end, 2100},
          {&V::av_own, 1},
          {&V::b1_target, 108}}},
        // ... before the final pause: its gap is aspirated at AV - 2.
        {"aN.", "N", {{&V::f1_start, 300}, {&V::f1_end, 300}, {&V::f3_start, 2100}, {&V::gap_ah, 45}}},
        // A word-internal g: FNZ 300, which no track carries.
        {"aga.", "g", {{&V::fnz_target, 300}, {&V::f2_end, 1600}, {&V::f3_end, 1800}, {&V::release_a2f, 65}}},
        // w at the utterance start: no F2 start point.
        {"wa.",
         "w",
         {{&V::f1_start, 350}, {&V::f2_start, -2}, {&V::f1_end, 400}, {&V::f2_end, 950}, {&V::av_target, 51}}},
        // z: a voicing onset instead of an AV span, and frication.
        {"za.", "z", {{&V::av_target, 37}, {&V::af_target, 65}, {&V::a5f_target, 50}, {&V::a4f_target, 60}}},
        {"ada.",
         "d",
         {{&V::f2_start, 1400}, {&V::av_target, 40}, {&V::release_af, 43}, {&V::release_a5f, 57}, {&V::tl_target, 35}}},
        // A geminate: the first p's gap is not aspirated and it has no release.
        {"aQpa.", "p", {{&V::gap_ah, 0}, {&V::release_af, 0}}},
        {"aQpa.", "p", {{&V::gap_ah, 49}, {&V::release_af, 50}, {&V::release_ab, 70}}, 1},
        {"fa.", "f", {{&V::af_target, 61}, {&V::a2f_target, 55}, {&V::a3f_target, 55}, {&V::a4f_target, 30}}},
        {"asa.", "s", {{&V::af_target, 55}, {&V::a5f_target, 65}}},
        {"Sa.",
         "S",
         {{&V::f2_start, 1800},
          {&V::f4_end, 3200},
          {&V::af_target, 60},
          {&V::a3f_target, 65},
          {&V::a4f_target, 65},
          {&V::a5f_target, 55}}},
        {"Za.",
         "Z",
         {{&V::f2_start, -2},
          {&V::f2_end, 1800},
          {&V::f3_end, 2400},
          {&V::f4_start, 3600},
          {&V::av_target, 45},
          {&V::af_target, 50},
          {&V::a3f_target, 62},
          {&V::a4f_target, 55},
          {&V::a2f_target, 0}}},
        // The moraic nasal before r and a back vowel: F2 1350 and half tilt.
        {"aNra.", "N", {{&V::f2_start, 1350}, {&V::f1_start, -1}, {&V::tl_target, 50}, {&V::b1_target, 300}}},
        // The flap after it: its own held formants, two AV points, more tilt.
        {"aNra.",
         "r",
         {{&V::f1_start, 200}, {&V::f2_end, 1500}, {&V::f4_start, 3050}, {&V::tl_target, 10}, {&V::av_own, 1}}},
        // The flap between a and a: no F2 or F3 of its own.
        {"ara.",
         "r",
         {{&V::f1_start, 500},
          {&V::f1_end, 550},
          {&V::f2_start, -2},
          {&V::f2_end, -2},
          {&V::f3_start, -2},
          {&V::av_target, 30}}},
        // y after a voiceless stop: weak voicing and its own aspiration.
        {"kya.",
         "y",
         {{&V::f1_start, -2}, {&V::f2_start, -2}, {&V::av_target, 10}, {&V::ah_target, 50}, {&V::ah_own, 1}}},
    };
    expectSlots(cases);
}

// The vowels' context rules and the devoiced vowel.
TEST_F(JpSegmentTargets, VowelRulesByContext) {
    using Slot = TypedSlot V::*;
    struct Case {
        const char* text;
        const char* phone;
        int nth;
        std::vector<std::pair<Slot, int>> expected;
    } cases[] = {
        // a between b and n: F1 700 to 760, F2 1200 to 1500.
        {"baNa.", "a", 0, {{&V::f1_start, 750}, {&V::f2_start, 1200}}},
        {"bana.", "a", 0, {{&V::f1_start, 700}, {&V::f1_end, 760}, {&V::f2_start, 1200}, {&V::f2_end, 1500}}},
        // Two short a after n, unaccented: the first is lowered for its
        // like neighbour (F1 760 - 50, 700 - 50; F2 1380 - 100).
        {"naa.", "a", 0, {{&V::f1_start, 710}, {&V::f1_end, 650}, {&V::f2_start, 1280}, {&V::f2_end, 1280}}},
        // A devoiced u: no nucleus AV, no end points.
        {"kusa.",
         "u",
         0,
         {{&V::nucleus_av_start, 0}, {&V::nucleus_av_end, 0}, {&V::f1_end, -2}, {&V::f2_end, -2}, {&V::f5_end, -2}}},
        // i after a low vowel, unaccented in the middle of a phrase.
        {"kai'.", "i", 0, {{&V::f1_start, 300}}},
        // e before m.
        {"eme.", "e", 0, {{&V::f2_end, 1800}, {&V::f3_end, 2500}}},
        // Nasal context widens B1 (120 + 250).
        {"aN.", "a", 0, {{&V::f1_start, 750}, {&V::b1_target, 370}}},
        {"mi.", "i", 0, {{&V::f2_start, 2000}, {&V::f3_start, 2700}, {&V::b1_target, 370}}},
        // The nucleus AV: after m the start drops 5 (the end already set at
        // 50 - 2); before n an i's end drops 1; before g i an a's end drops 8.
        {"ma.", "a", 0, {{&V::f1_start, 675}, {&V::nucleus_av_start, 45}, {&V::nucleus_av_end, 48}}},
        {"aNi.", "i", 0, {{&V::nucleus_av_start, 53}, {&V::nucleus_av_end, 55}, {&V::b1_target, 370}}},
        {"ina.", "i", 0, {{&V::nucleus_av_start, 57}, {&V::nucleus_av_end, 54}}},
        {"agi.", "a", 0, {{&V::f1_end, 750}, {&V::nucleus_av_start, 50}, {&V::nucleus_av_end, 40}}},
        // o after s.
        {"so.", "o", 0, {{&V::f1_start, 450}, {&V::f2_start, 1200}, {&V::f3_start, 2700}}},
    };
    expectSlots(cases);
}

// A devoiced vowel writes its start points only; z voices from one AV
// point a tenth into it.
TEST_F(JpSegmentTargets, DevoicedVowelAndVoicingOnsetPoints) {
    speak("kusa.");
    const Snapshot& u = at("u");
    EXPECT_EQ(u.inPhone(JP_TRACK_F1), (Points{{u.t1(), 350}}));
    EXPECT_EQ(u.inPhone(JP_TRACK_F2), (Points{{u.t1(), 1450}}));
    speak("za.");
    const Snapshot& z = at("z");
    EXPECT_EQ(z.inPhone(JP_TRACK_AV), (Points{{z.t1() + (z.t2() - z.t1()) / 10, 37}}));
    EXPECT_EQ(z.vars.voicing_onset_time.value.i32, 0);
}

// A long a after n: its start F1 760 pulled halfway back to 700.
TEST_F(JpSegmentTargets, LongVowelsAverageTowardsTheirOwnTargets) {
    speak("nA.");
    const Snapshot& s = at("a");
    EXPECT_EQ(s.get(&V::f1_start), 730);
    EXPECT_EQ(s.get(&V::f1_end), 700);
    EXPECT_EQ(s.get(&V::f2_start), 1380);
}

// The flap at a phrase start before i splits into a voiced part and a
// fricated part at 3/4 of its length, 1 ms apart.
TEST_F(JpSegmentTargets, FricatedFlap) {
    speak("ri.");
    const Snapshot& s = at("r");
    const int32_t d = s.t2() - s.t1();
    ASSERT_GE(d, 6);
    int32_t cut = d * 75 / 100;
    if (d - cut < 3) cut = d - 3;
    if (d - cut > 10) cut = d - 10;
    const int32_t tS = s.t1() + cut;
    EXPECT_EQ(s.inPhone(JP_TRACK_AF), (Points{{s.t1(), 0}, {tS, 0}, {tS + 1, 60}, {s.t2(), 60}}));
    EXPECT_EQ(s.inPhone(JP_TRACK_A3F), (Points{{s.t1(), 0}, {tS, 0}, {tS + 1, 60}, {s.t2(), 60}}));
    EXPECT_EQ(s.inPhone(JP_TRACK_A1F), held(s, 0));
    // Clause-initial: AV 40 over the voiced part, 55 over the fricated one.
    EXPECT_EQ(s.inPhone(JP_TRACK_AV), (Points{{s.t1(), 40}, {tS, 40}, {tS + 1, 55}, {s.t2(), 55}}));
    for (auto own : {&V::av_own, &V::ah_own, &V::parallel_own, &V::tl_own}) EXPECT_EQ(s.get(own), 1);
    // tilt_mix(30) of the default voice's tilt 0.
    EXPECT_EQ(s.get(&V::tl_target), 30);
}

// Voice commands reach the per-word voice constants.
TEST_F(JpSegmentTargets, VoiceConstantsFollowTheWordsVoice) {
    struct Case {
        const char* text;
        int oq, tl, ah, b1, b2, b3, b4, b5, f4, f5, headScale;
    } cases[] = {
        {"a.", 56, 0, 34, 120, 100, 150, 330, 260, 3600, 3900, 100},
        // Vocal tract 1.
        {"`vg1 a.", 100, 0, 0, 300, 200, 150, 300, 500, 4200, 4600, 100},
        // Breathiness 30: tilt 30 × 35/100, aspiration 30 × 20/100 + 34.
        {"`vy30 a.", 56, 10, 40, 120, 100, 150, 330, 260, 3600, 3900, 100},
        // Head sizes: 125 - hed_size / 2.
        {"`vh100 a.", 56, 0, 34, 120, 100, 150, 330, 260, 3600, 3900, 75},
        {"`vh0 a.", 56, 0, 34, 120, 100, 150, 330, 260, 3600, 3900, 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        speak(c.text);
        const Snapshot& s = at("a");
        EXPECT_EQ(s.get(&V::voice_oq), c.oq);
        EXPECT_EQ(s.get(&V::voice_tl), c.tl);
        EXPECT_EQ(s.get(&V::voice_ah), c.ah);
        EXPECT_EQ(s.get(&V::voice_b1), c.b1);
        EXPECT_EQ(s.get(&V::voice_b2), c.b2);
        EXPECT_EQ(s.get(&V::voice_b3), c.b3);
        EXPECT_EQ(s.get(&V::voice_b4), c.b4);
        EXPECT_EQ(s.get(&V::voice_b5), c.b5);
        EXPECT_EQ(s.get(&V::voice_f4), c.f4);
        EXPECT_EQ(s.get(&V::voice_f5), c.f5);
        EXPECT_EQ(s.get(&V::head_scale), c.headScale);
    }
}

// Vocal tract 1 lowers the back vowel's nucleus AV by one; a small head
// scales the formants written (F1 700 × 115/100).
TEST_F(JpSegmentTargets, VoiceEffectsOnTheVowel) {
    speak("`vg1 a.");
    EXPECT_EQ(at("a").get(&V::nucleus_av_start), 49);
    EXPECT_EQ(at("a").get(&V::nucleus_av_end), 47);
    speak("`vh20 a.");
    const Snapshot& s = at("a");
    EXPECT_EQ(s.get(&V::head_scale), 115);
    EXPECT_EQ(s.inPhone(JP_TRACK_F1), held(s, 805));
}

// The vocal-tract-1 voice sets a vowel's own tilt and aspiration from its
// breathiness: voice_tl 30 × 36/100 = 10, voice_ah 30 × 50/100 = 15; a
// front vowel gets tilt + 1 and aspiration - 5.
TEST_F(JpSegmentTargets, TractOneVowelSource) {
    speak("`vg1 `vy30 i.");
    const Snapshot& s = at("i");
    EXPECT_EQ(s.get(&V::voice_tl), 10);
    EXPECT_EQ(s.get(&V::voice_ah), 15);
    EXPECT_EQ(s.get(&V::tl_target), 11);
    EXPECT_EQ(s.get(&V::ah_target), 10);
    EXPECT_EQ(s.get(&V::tl_own), 1);
    EXPECT_EQ(s.get(&V::ah_own), 1);
    EXPECT_EQ(s.get(&V::b1_target), 300);
    EXPECT_EQ(s.get(&V::nucleus_av_start), 57);
}

// A flap too short to split stays a plain voiced flap.
TEST_F(JpSegmentTargets, ShortFlapIsNotFricated) {
    speak("`vs300 ri.");
    const Snapshot& s = at("r");
    ASSERT_LT(s.t2() - s.t1(), 6);
    EXPECT_EQ(s.get(&V::av_target), 30);
    EXPECT_EQ(s.get(&V::av_own), 0);
    EXPECT_EQ(s.get(&V::parallel_own), 0);
}

// A breathy voice softens the stop's gap aspiration before a back vowel.
TEST_F(JpSegmentTargets, BreathinessAdjustsAspiration) {
    speak("`vy30 ka.");
    // voice_tl 10: 50 + 10 × -3/10.
    EXPECT_EQ(at("k").get(&V::gap_ah), 47);
    speak("ka.");
    EXPECT_EQ(at("k").get(&V::gap_ah), 50);
}

// Over varied text every phone is reported once in order, ending with the
// final pause and the end event, and the times never run backwards.
TEST_F(JpSegmentTargets, PhoneTimesRiseOverVariedText) {
    for (const char* text : {"kore wa sore?", "ka, sa; ta.", "kiSi'ta.", "gaQkO.", "ha'Si.", "hoNto'o?",
                             "kyo'o wa i'i te'Nki desu ne.", "saNpo Sima'Su.", "ryo'kaN.", "ZaNkeN."}) {
        SCOPED_TRACE(text);
        speak(text);
        ASSERT_GE(snapshots_.size(), 2u);
        EXPECT_EQ(snapshots_.back().phone, "\xA4");
        // The end event comes with the final pause's.
        EXPECT_EQ(snapshots_[snapshots_.size() - 2].phone, "#");
        snapshots_.pop_back();
        int32_t last = 0;
        for (const Snapshot& s : snapshots_) {
            EXPECT_GE(s.t1(), last) << s.phone;
            EXPECT_GE(s.t2(), s.t1()) << s.phone;
            last = s.t2();
        }
    }
}

}  // namespace
