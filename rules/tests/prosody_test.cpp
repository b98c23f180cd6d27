// The prosody phases in process: the front half builds an utterance, then
// each word's prosody set-up and each syllable's accent rules, durations and
// pitch run step by step, and the rule variables, the Ms and F0 streams and
// a copy of the F0 track are read back. Nothing is synthesized.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "rules/prosodycontext.h"
#include "rules/prosodyphases.h"
#include "rules/streamwalk.h"
#include "rules/tests/support/frontengine.h"
#include "rules/variables.h"
#include "synth/engineobject.h"
#include "synth/klatt/audiocontext.h"
#include "synth/klatt/paramtrack.h"
#include "synth/enginestate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/streamdump.h"
#include "synth/textbuffer.h"

using namespace jp;
using namespace plx;
using namespace synth;
using namespace klatt;

namespace {

using namespace jpw;

bool gProsody = true;
// The pitch step can be left out, so that the Ms tokens are the durations
// alone (the F0 targets split Ms tokens at their offsets).
bool gPitch = true;
// When set, every klatt token's stretch_fac (every word's stress_level)
// before the prosody runs.
int gStretch = 0;
int gStress = 0;
// Per syllable of the utterance: the accent state after the accent rules
// and the phrase contour.
std::vector<int> gAccentStates;
std::vector<int> gContours;

// The prosody chain of one word, step by step: the per-word set-up, then
// each syllable's accent rules, durations and pitch.
void runProsody(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    if (gStretch != 0) {
        for (void* k = tokenAfter(pi, v.stream_begin.value.ptr, JP_KLATT); k != nullptr;
             k = tokenAfter(pi, rightOf(k), JP_KLATT))
            setField(pi, JP_KLATT, k, JP_KL_STRETCH_FAC, gStretch);
    }
    if (gStress != 0) {
        for (void* w = tokenAfter(pi, v.stream_begin.value.ptr, JP_WORD); w != nullptr;
             w = tokenAfter(pi, rightOf(w), JP_WORD))
            setField(pi, JP_WORD, w, JP_WORD_STRESS_LEVEL, gStress);
    }
    if (prepare_prosody(pi) != PLX_DONE) return;
    void* s = skipForward(pi, v.prosody_word_start.value.ptr, JP_SYLLABLE);
    void* end = skipForward(pi, v.prosody_word_end.value.ptr, JP_SYLLABLE);
    while (s != nullptr && s != end) {
        void* t = tokenAfter(pi, s, JP_SYLLABLE);
        if (t == nullptr) break;
        v.syllable_start.value.ptr = s;
        v.syllable_end.value.ptr = rightOf(t);
        syllable_accent_rules(pi);
        gAccentStates.push_back(v.accent_state.value.i16);
        gContours.push_back(v.phrase_contour.value.i16);
        assign_durations(pi);
        if (gPitch) assign_f0(pi);
        s = skipForward(pi, rightOf(t), JP_SYLLABLE);
        end = skipForward(pi, v.prosody_word_end.value.ptr, JP_SYLLABLE);
    }
}

// The utterance loop up to the first closed sentence, then the word steps
// of the back end; the streams keep what was built.
int frontHalfEntry(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        jptest::runFrontHalf(pi, [](ProgramInstance* p) {
            if (gProsody) runProsody(p);
        });
        return true;
    });
}

class JpProsody : public jptest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        gAccentStates.clear();
        gContours.clear();
        gPitch = true;
        gStretch = 0;
        gStress = 0;
    }
    void run(const std::string& text) { EngineTest::run(text, frontHalfEntry); }
    // The points of a track, read from a copy so that none is consumed.
    std::vector<std::pair<int, int>> points(int track = 0) {
        ParamTrackTable copy = pi_->audio->tracks;
        std::vector<std::pair<int, int>> out;
        int32_t time = 0;
        int16_t value = 0;
        while (trackRead(copy.tracks[track], time, value) == 1) out.emplace_back(time, value);
        return out;
    }

    std::vector<int> msNames() {
        std::vector<int> out;
        for (void* t = tokenAfter(pi_, v().stream_begin.value.ptr, JP_MS); t != nullptr;
             t = tokenAfter(pi_, rightOf(t), JP_MS))
            out.push_back(field(pi_, JP_MS, t, JP_KEY_FIELD));
        return out;
    }
    std::vector<int> f0Names() {
        std::vector<int> out;
        for (void* t = tokenAfter(pi_, v().stream_begin.value.ptr, JP_F0); t != nullptr;
             t = tokenAfter(pi_, rightOf(t), JP_F0))
            out.push_back(field(pi_, JP_F0, t, JP_KEY_FIELD));
        return out;
    }
    int total() {
        int sum = 0;
        for (int n : msNames()) sum += n;
        return sum;
    }
    void fresh(const std::string& text) {
        ASSERT_EQ(engine_->reset(), 0);
        gAccentStates.clear();
        gContours.clear();
        run(text);
    }
};

using Points = std::vector<std::pair<int, int>>;

// Every closure, release, gap, vowel and pause length, in time order.
TEST_F(JpProsody, DurationsOfTheFixtures) {
    struct Case {
        const char* text;
        std::vector<int> ms;
    } cases[] = {
        {"ka.", {5, 15, 30, 85, 60, 700}},
        {"a.", {192, 60, 700}},
        // k 4 + 15 (5 × 11/10 × 8/10), vowels fitted to targets 71 and 94.
        {"ka'ta.", {4, 15, 30, 21, 20, 45, 10, 25, 69, 60, 700}},
        {"ka'ta?", {4, 15, 30, 21, 20, 45, 10, 25, 69, 60, 700}},
        // A geminate: a long closure, no release, a 1 ms gap.
        {"aQta.", {74, 20, 110, 1, 45, 10, 25, 65, 60, 700}},
        // The devoiced u's target of 1 squeezes the k-u gap to its floor and
        // leaves the vowel 3 ms.
        {"kusa.", {5, 15, 1, 3, 5, 80, 20, 85, 60, 700}},
    };
    gPitch = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh(c.text);
        EXPECT_EQ(msNames(), c.ms);
    }
}

// The pitch step splits Ms tokens where targets fall but keeps the time.
TEST_F(JpProsody, TotalsWithPitchTargets) {
    struct Case {
        const char* text;
        int total;
    } cases[] = {{"ka.", 895}, {"a.", 952}, {"ka'ta.", 999}, {"ka'ta?", 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh(c.text);
        EXPECT_EQ(total(), c.total);
    }
}

TEST_F(JpProsody, PitchTrackPoints) {
    struct Case {
        const char* text;
        Points points;
    } cases[] = {
        // Level 20 at the start, the vowel at 50, the final 43 at 99 %.
        {"ka.", {{0, 1284}, {31, 1462}, {133, 1420}}},
        {"a.", {{5, 1284}, {19, 1462}, {190, 1420}}},
        // A high start, the accent peak, then the declined fall to -20.
        {"ka'ta.", {{0, 1760}, {1, 1760}, {82, 1819}, {192, 1205}, {238, 983}}},
        // The question: the peak × 11/10, a low target, the rise to 180.
        {"ka'ta?", {{0, 1760}, {1, 1760}, {82, 1884}, {173, 1094}, {238, 2100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh(c.text);
        EXPECT_EQ(points(), c.points);
    }
}

TEST_F(JpProsody, AccentStatesAndContours) {
    struct Case {
        const char* text;
        std::vector<int> states;
        int contour;
    } cases[] = {
        {"aka'sa.", {1, 2, 3}, JP_CONTOUR_CONTINUATION},
        {"ka'ta.", {2, 3}, JP_CONTOUR_CONTINUATION},
        {"ka'ta?", {2, 3}, JP_CONTOUR_QUESTION},
        // An unaccented word after the utterance start: its first syllable
        // begins at the word's start.
        {"kakasa.", {2, 3, 4}, JP_CONTOUR_CONTINUATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh(c.text);
        EXPECT_EQ(gAccentStates, c.states);
        ASSERT_FALSE(gContours.empty());
        EXPECT_EQ(gContours.back(), c.contour);
    }
}

// A prominent word lengthens every span laid in its accent nucleus.
TEST_F(JpProsody, StressLengthensTheNucleus) {
    gPitch = false;
    gStress = 3;
    fresh("ka'ta.");
    // k release 18, gaps 36 and 24, the vowel's target 85 leaves 25.
    EXPECT_EQ(msNames(), (std::vector<int>{4, 18, 36, 25, 24, 45, 10, 25, 69, 60, 700}));
}

// Pause phones get their phrase-builder lengths.
TEST_F(JpProsody, PauseLengths) {
    gPitch = false;
    fresh("ka, sa.");
    std::vector<int> pauses;
    for (void* t = tokenAfter(pi_, v().stream_begin.value.ptr, JP_PHONE); t != nullptr;
         t = tokenAfter(pi_, rightOf(t), JP_PHONE)) {
        if (field(pi_, JP_PHONE, t, JP_PH_NAME) == JP_PN_PAUSE)
            pauses.push_back(jpp::msSum(pi_, leftOf(t), rightOf(t)));
    }
    EXPECT_EQ(pauses, (std::vector<int>{300, 700}));
}

// A colon opens a new intonation phrase with no pause before it: the
// vowel-initial word after it still gets its vowel length and targets.
TEST_F(JpProsody, VowelAfterAColonKeepsItsTiming) {
    fresh("kata: aki.");
    std::vector<void*> vowels;
    for (void* t = tokenAfter(pi_, v().stream_begin.value.ptr, JP_PHONE); t != nullptr;
         t = tokenAfter(pi_, rightOf(t), JP_PHONE)) {
        if (field(pi_, JP_PHONE, t, JP_PH_CLASS) == JP_CLASS_VOW) vowels.push_back(t);
    }
    ASSERT_EQ(vowels.size(), 4u);
    void* a = vowels[2];
    EXPECT_GT(jpp::msSum(pi_, leftOf(a), rightOf(a)), JP_MIN_PHONE_DURATION);
    // Its targets lie in its voiced span: the gap from the vowel before, and
    // the vowel.
    const int32_t start = jpp::msSum(pi_, v().stream_begin.value.ptr, rightOf(vowels[1]));
    const int32_t end = jpp::msSum(pi_, v().stream_begin.value.ptr, rightOf(a));
    int inSpan = 0;
    for (auto [t, x] : points()) inSpan += t > start && t <= end;
    EXPECT_GE(inSpan, 1);
}

// Over varied text every piece of time is positive and within int16, the
// track's times never run backwards and no value falls below the voice's
// pitch minimum.
TEST_F(JpProsody, TimelineInvariantsOverVariedText) {
    for (const char* text :
         {"kore wa sore?", "ka, sa; ta.", "kiSi'ta.", "gaQkO.", "ha'Si.", "hoNto'o?", "ni'.", "aoi ie.",
          "kyo'o wa i'i te'Nki desu ne.", "saNpo Sima'Su.", "u.", "kaN.", "ta'Nka: aiueo!", "kusa."}) {
        SCOPED_TRACE(text);
        fresh(text);
        for (int n : msNames()) {
            EXPECT_GT(n, 0);
            EXPECT_LE(n, 32767);
        }
        const Points track = points();
        EXPECT_FALSE(track.empty());
        for (size_t i = 1; i < track.size(); ++i) EXPECT_LE(track[i - 1].first, track[i].first);
        for (auto [t, x] : track) EXPECT_GE(x, 850);
        EXPECT_LE(track.back().first, total());
    }
}

TEST_F(JpProsody, StretchScalesEveryLength) {
    gPitch = false;
    gStretch = 200;
    fresh("ka.");
    // k 10 + 30, gap 60, vowel 230 - 60, gap 120, pause 1400.
    EXPECT_EQ(msNames(), (std::vector<int>{10, 30, 60, 170, 120, 1400}));
    EXPECT_EQ(total(), 2 * 895);
}

// The extreme stretches of the rate commands: lengths held within int16 and
// above their floors, time never running backwards, every target on the
// track.
TEST_F(JpProsody, ExtremeStretchesKeepTimeRising) {
    for (int stretch : {1, 17800}) {
        SCOPED_TRACE(stretch);
        gStretch = stretch;
        fresh("ka'ta?");
        for (int n : msNames()) {
            EXPECT_GT(n, 0);
            EXPECT_LE(n, 32767);
        }
        const Points track = points();
        EXPECT_EQ(track.size(), 5u);
        for (size_t i = 1; i < track.size(); ++i) EXPECT_LE(track[i - 1].first, track[i].first);
        for (int value : f0Names()) {
            bool onTrack = false;
            for (auto [t, x] : track) onTrack = onTrack || x == value;
            EXPECT_TRUE(onTrack) << value;
        }
    }
}

}  // namespace
