// The language module speaking in process: sample counts, phone events,
// the synthesis settings, the tracks the synthesizer reads (copied at each
// phone event), and the audio measured as sound: formants, frication
// energy, voicing and pitch against the tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rules/constants.h"
#include "rules/tests/support/speechengine.h"
#include "synth/tests/signalcheck.h"

using namespace jp;
using namespace jp::jptest;
using namespace klatt;

namespace {

constexpr int32_t kEnd = 0xA4;  // the end-of-utterance event

class JpSpeech : public SpeechTest {
protected:
    const std::vector<TrackPoint>& track(int n) const { return host_.tracks[static_cast<size_t>(n)]; }
    bool hasPoint(int n, int32_t time, int16_t value) const {
        const auto& p = track(n);
        return std::find(p.begin(), p.end(), TrackPoint{time, value}) != p.end();
    }
    // The first event of a phone named c.
    const SpokenPhone* phone(char c, size_t nth = 0) const {
        for (const SpokenPhone& p : host_.phones)
            if (p.name == c && nth-- == 0) return &p;
        return nullptr;
    }
};

TEST_F(JpSpeech, SampleCountsAndPhoneEvents) {
    struct Case {
        const char* text;
        size_t samples;
        const char* phones;  // then the end event
        int32_t rate;
    } cases[] = {
        // 952 ms and 895 ms in 5 ms frames of 55 samples (40 at 8000 Hz).
        {"a.", 10483, "a#", 11025},
        {"ka.", 9845, "ka#", 11025},
        {"sa.", 0, "sa#", 11025},
        // A pause that opens the clause, a long pause laid as two # phones
        // (one event for the run), a pause with no word.
        {"`p500 ka.", 0, "#ka#", 11025},
        {"`p40000 ka.", 0, "#ka#", 11025},
        {"`p500", 5500, "#", 11025},
        // The rate command holds for the utterances after it.
        {"`esr1 ka.", 7160, "ka#", 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        speak(c.text);
        if (c.samples != 0) {
            EXPECT_EQ(host_.samples.size(), c.samples);
        }
        EXPECT_EQ(spelling(), std::string(c.phones) + static_cast<char>(kEnd));
        for (const SpokenPhone& p : host_.phones) EXPECT_EQ(p.value, 0);
        EXPECT_EQ(engine_->instance->audio->sampleRate, c.rate);
        // The utterance closed the synthesizer.
        EXPECT_EQ(engine_->instance->audio->out.synthOpen, 0);
    }
}

TEST_F(JpSpeech, SynthesisSettingsOfTheVoice) {
    struct Case {
        const char* text;
        int32_t cascade, overall, aspiration, frication, voicing;
        int16_t b4;
    } cases[] = {
        {"ka.", 5, 4, 6, 0, -5, 330},
        // 8000 Hz: one cascade formant less, B4 widened by half.
        {"`esr1 ka.", 4, 4, 6, 0, -5, 495},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        speak(c.text);
        const klatt::KlattConstParms& p = engine_->instance->audio->storedParms;
        EXPECT_EQ(p.cascadeCount, c.cascade);
        EXPECT_EQ(p.overallOffset, c.overall);
        EXPECT_EQ(p.aspirationOffset, c.aspiration);
        EXPECT_EQ(p.fricationOffset, c.frication);
        EXPECT_EQ(p.voicingOffset, c.voicing);
        EXPECT_EQ(engine_->instance->audio->storedGain, 202);
        EXPECT_TRUE(hasPoint(JP_TRACK_B4, 0, c.b4));
    }
}

TEST_F(JpSpeech, TracksOfALoneVowel) {
    speak("a.");
    const struct {
        int track;
        int16_t value;
    } held[] = {{JP_TRACK_F1, 700}, {JP_TRACK_F2, 1380}, {JP_TRACK_F3, 2500}, {JP_TRACK_F4, 3600}, {JP_TRACK_F5, 3900},
                {JP_TRACK_B1, 120}, {JP_TRACK_B2, 100},  {JP_TRACK_B3, 150},  {JP_TRACK_B4, 330},  {JP_TRACK_B5, 260}};
    for (const auto& h : held) {
        SCOPED_TRACE(h.track);
        EXPECT_TRUE(hasPoint(h.track, 0, h.value));
        EXPECT_TRUE(hasPoint(h.track, 192, h.value));
    }
    // The nucleus voicing falls by 2; aspiration and tilt of the voice over
    // it, the clause-final gap aspirated, the pause silent.
    EXPECT_TRUE(hasPoint(JP_TRACK_AV, 1, 50));
    EXPECT_TRUE(hasPoint(JP_TRACK_AV, 192, 48));
    EXPECT_TRUE(hasPoint(JP_TRACK_AH, 1, 34));
    EXPECT_TRUE(hasPoint(JP_TRACK_AH, 192, 34));
    EXPECT_TRUE(hasPoint(JP_TRACK_AH, 252, 35));
    EXPECT_TRUE(hasPoint(JP_TRACK_TL, 1, 0));
    EXPECT_TRUE(hasPoint(JP_TRACK_AV, 252, 0));
    EXPECT_TRUE(hasPoint(JP_TRACK_AV, 952, 0));
    EXPECT_EQ(host_.valueAt(JP_TRACK_AV, 600), 0);
    // Points come in time order on every track.
    for (int n = 0; n < JP_TRACK_COUNT; ++n) {
        const auto& p = track(n);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end(), [](auto& a, auto& b) { return a.time < b.time; })) << n;
    }
}

TEST_F(JpSpeech, APauseAloneHoldsTheRestValues) {
    speak("`p500");
    const struct {
        int track;
        int16_t value;
    } rest[] = {{JP_TRACK_F0, 1000}, {JP_TRACK_F1, 500},  {JP_TRACK_F5, 4500}, {JP_TRACK_B3, 100},
                {JP_TRACK_FNZ, 270}, {JP_TRACK_FTP, 500}, {JP_TRACK_OQ, 50},   {JP_TRACK_AV, 0}};
    for (const auto& r : rest) {
        SCOPED_TRACE(r.track);
        EXPECT_EQ(track(r.track), (std::vector<TrackPoint>{{0, r.value}, {500, r.value}}));
    }
    EXPECT_EQ(measureRms(audio(), 0, host_.samples.size()), 0.0);
}

TEST_F(JpSpeech, VoicingSetsInWhereTheAspirationOfAStopEnds) {
    // The gap after a voiceless stop holds AV 0 and its aspiration; the
    // vowel's voicing and breath start 1 ms after the gap, where the vowel
    // starts, although its voiced span starts at the stop's end.
    struct Case {
        const char* text;
        int32_t gap, vowel;  // the gap's start and end
        int16_t aspiration, vowelEnd;
        int32_t end;
    } cases[] = {
        {"ka.", 20, 50, 50, 48, 135},
        {"pa.", 10, 40, 49, 48, 125},
        {"ta.", 15, 40, 47, 48, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        speak(c.text);
        EXPECT_TRUE(hasPoint(JP_TRACK_AV, c.gap, 0));
        EXPECT_TRUE(hasPoint(JP_TRACK_AV, c.vowel, 0));
        EXPECT_TRUE(hasPoint(JP_TRACK_AH, c.gap, c.aspiration));
        EXPECT_TRUE(hasPoint(JP_TRACK_AH, c.vowel, c.aspiration));
        EXPECT_TRUE(hasPoint(JP_TRACK_AV, c.vowel + 1, 50));
        EXPECT_TRUE(hasPoint(JP_TRACK_AV, c.end, c.vowelEnd));
        EXPECT_TRUE(hasPoint(JP_TRACK_AH, c.vowel + 1, 34));
        EXPECT_TRUE(hasPoint(JP_TRACK_AH, c.end, 34));
        for (const TrackPoint& p : track(JP_TRACK_AV)) EXPECT_FALSE(p.time > c.gap && p.time < c.vowel) << p.time;
    }
    // A glide after the stop gets its weak voicing and its aspiration from
    // the gap's end.
    speak("kyo.");
    EXPECT_TRUE(hasPoint(JP_TRACK_AV, 50, 10));
    EXPECT_TRUE(hasPoint(JP_TRACK_AV, 60, 10));
    EXPECT_TRUE(hasPoint(JP_TRACK_AH, 60, 50));
    EXPECT_TRUE(hasPoint(JP_TRACK_AV, 61, 53));
}

// The vowels after k sound voiced like those after g: periodic on a pitch
// in range from a voice onset time after the stop's release on, and about
// as loud.
TEST_F(JpSpeech, VowelsAfterVoicelessStopsAreVoiced) {
    constexpr int32_t kRate = 11025, kWindow = 20, kHop = 5;
    struct Vowel {
        int32_t onset;  // ms from the stop's end to the first voiced window
        double rms;     // of the vowel from the onset on
    };
    auto vowels = [&](const char* text) {
        speak(text);
        const std::vector<double> x = audio();
        auto voiced = [&](int32_t t) { return measurePeriodicity(x, kRate, at(t), at(t + kWindow), 80, 300) > 0.7; };
        std::vector<Vowel> out;
        for (size_t i = 1; i < host_.phones.size(); ++i) {
            const SpokenPhone& stop = host_.phones[i - 1];
            const SpokenPhone& v = host_.phones[i];
            if (v.name != 'a' && v.name != 'i') continue;
            SCOPED_TRACE(std::string(text) + " " + static_cast<char>(v.name) + " at " + std::to_string(v.start));
            int32_t onset = stop.end;
            while (onset + kWindow <= v.end && !voiced(onset)) onset += kHop;
            if (onset + kWindow > v.end) {
                ADD_FAILURE() << "never voiced";
                continue;
            }
            // Every window of the vowel from there on, the transitions out of
            // the stop and into the next one aside.
            const int32_t from = std::max(onset, v.start);
            for (int32_t t = from; t + kWindow <= v.end; t += kHop) {
                EXPECT_TRUE(voiced(t)) << t;
                const double f0 = measureF0(x, kRate, at(t), at(t + kWindow));
                EXPECT_GE(f0, 80.0) << t;
                EXPECT_LE(f0, 300.0) << t;
            }
            out.push_back({onset - stop.end, measureRms(x, at(from), at(v.end))});
        }
        return out;
    };
    const std::vector<Vowel> afterK = vowels("kaki."), afterG = vowels("gagi.");
    ASSERT_EQ(afterK.size(), 2u);
    ASSERT_EQ(afterG.size(), 2u);
    for (size_t i = 0; i < afterK.size(); ++i) {
        SCOPED_TRACE(i);
        // k is aspirated for 30 ms before a and 45 before i, g not at all;
        // the onset is found to a window hop.
        EXPECT_LE(afterK[i].onset, 60);
        EXPECT_LE(afterG[i].onset, 10);
        EXPECT_GE(afterK[i].rms, 0.6 * afterG[i].rms);
    }
}

TEST_F(JpSpeech, FormantsOfTheVowelsInTheAudio) {
    struct Case {
        const char* text;
        char vowel;
        int16_t f1, f2, f3;  // at the start of the vowel
    } cases[] = {
        {"a.", 'a', 700, 1380, 2500}, {"i.", 'i', 250, 2100, 2800}, {"e.", 'e', 460, 1900, 2600},
        {"o.", 'o', 500, 1000, 2500}, {"u.", 'u', 350, 1350, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        speak(c.text);
        const SpokenPhone* v = phone(c.vowel);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(hasPoint(JP_TRACK_F1, v->start, c.f1));
        EXPECT_TRUE(hasPoint(JP_TRACK_F2, v->start, c.f2));
        EXPECT_TRUE(hasPoint(JP_TRACK_F3, v->start, c.f3));
        // The steady middle of the vowel against the tracks there.
        const int32_t mid = (v->start + v->end) / 2, from = v->start + (v->end - v->start) / 5,
                      to = v->end - (v->end - v->start) / 5;
        const std::vector<double> f = measureFormants(audio(), 11025, at(from), at(to), 14, 3);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_NEAR(f[0], host_.valueAt(JP_TRACK_F1, mid), 60.0);
        EXPECT_NEAR(f[1], host_.valueAt(JP_TRACK_F2, mid), 100.0);
        EXPECT_NEAR(f[2], host_.valueAt(JP_TRACK_F3, mid), 100.0);
    }
    // u's F2 moves from 1350 to its own 1450.
    EXPECT_TRUE(hasPoint(JP_TRACK_F2, phone('u')->end, 1450));
}

TEST_F(JpSpeech, FricationOfS) {
    speak("sa.");
    const SpokenPhone* s = phone('s');
    const SpokenPhone* a = phone('a');
    ASSERT_NE(s, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(s->start, 0);
    EXPECT_EQ(s->end, 121);
    EXPECT_TRUE(hasPoint(JP_TRACK_AF, 0, 45));
    EXPECT_TRUE(hasPoint(JP_TRACK_AF, 12, 55));
    EXPECT_TRUE(hasPoint(JP_TRACK_AF, 121, 45));
    EXPECT_TRUE(hasPoint(JP_TRACK_A5F, 0, 65));
    EXPECT_TRUE(hasPoint(JP_TRACK_F4, 0, 4000));
    EXPECT_TRUE(hasPoint(JP_TRACK_F5, 0, 4300));
    // The share of energy above 3 kHz: high in the s, low in the vowel.
    const std::vector<double> x = audio();
    auto highShare = [&](int32_t from, int32_t to) {
        const double all = bandEnergy(x, 11025, at(from), at(to), 0, 5512);
        return all > 0 ? bandEnergy(x, 11025, at(from), at(to), 3000, 5512) / all : 0.0;
    };
    const double sShare = highShare(s->start + 20, s->end - 10), aShare = highShare(a->start + 30, a->end - 10);
    EXPECT_GT(sShare, 0.5);
    EXPECT_GT(sShare, 5 * aShare);
}

TEST_F(JpSpeech, WhisperHasNoVoicing) {
    speak("`vy100 ka.");
    ASSERT_FALSE(host_.samples.empty());
    for (const TrackPoint& p : track(JP_TRACK_AV)) EXPECT_EQ(p.value, 0) << p.time;
    EXPECT_GT(measureRms(audio(), 0, at(150)), 0.0);
}

// Each voiced vowel of the sentence: loud against the final pause, and
// its measured pitch on the pitch track.
TEST_F(JpSpeech, VowelsAreVoicedOnTheirPitch) {
    for (const char* end : {".", "?"}) {
        SCOPED_TRACE(end);
        speak(std::string("`i4 `g1_a'me `g1_ga `ui `g2_fu'ru") + end);
        const std::vector<double> x = audio();
        const SpokenPhone& pause = host_.phones[host_.phones.size() - 2];
        ASSERT_EQ(pause.name, '#');
        // After the ring-out of the last vowel.
        const double silence = measureRms(x, at(pause.start + 30), std::min(x.size(), at(pause.end)));
        std::vector<double> f0s;
        for (const SpokenPhone& p : host_.phones) {
            if (std::string("aiueo").find(static_cast<char>(p.name)) == std::string::npos) continue;
            // Up to 30 ms around the vowel's middle: the pitch moves, and the
            // measurement takes one period for the whole window.
            const int32_t mid = (p.start + p.end) / 2, half = std::min<int32_t>(15, (p.end - p.start) / 2);
            // Each frame takes its pitch at its start and each period at its
            // onset, so the sound follows the track about a frame late.
            constexpr int32_t kLag = 5;
            const int32_t from = mid - half, to = mid + half;
            if (host_.valueAt(JP_TRACK_AV, mid) == 0) continue;
            SCOPED_TRACE(std::string(1, static_cast<char>(p.name)) + " at " + std::to_string(p.start));
            EXPECT_GE(measureRms(x, at(p.start), at(p.end)), 10 * silence);
            const double f0 = measureF0(x, 11025, at(from), at(to));
            int64_t sum = 0;
            for (int32_t t = from; t < to; ++t) sum += host_.valueAt(JP_TRACK_F0, t - kLag);
            const double track = static_cast<double>(sum) / (to - from) / 10.0;
            EXPECT_GE(f0, 70.0);
            EXPECT_LE(f0, 300.0);
            EXPECT_NEAR(f0, track, track * 0.05);
            f0s.push_back(f0);
        }
        ASSERT_GE(f0s.size(), 3u);
        const double peak = *std::max_element(f0s.begin(), f0s.end() - 1);
        if (std::string(end) == ".") {
            EXPECT_LT(f0s.back(), peak);
        } else {
            EXPECT_GT(f0s.back(), peak);
        }
    }
}

}  // namespace
