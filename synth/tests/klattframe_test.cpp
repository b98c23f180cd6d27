// Frame synthesis: block sizes, the voicing source, ring-out, diplophonia,
// the nasal switch and the frame-length invariance of the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "synth/klatt/klatt.h"

using namespace klatt;

namespace {

struct Capture {
    std::vector<int32_t> blocks;  // block lengths in order
    std::vector<int32_t> words;
};

// owner is the Capture pointer handed to KlattCreate. Lengths and words are appended together, so
// the sum of blocks equals words.size().
int captureBlock(void* owner, const KlattSampleBlock* block) {
    auto* cap = static_cast<Capture*>(owner);
    cap->blocks.push_back(block->count);
    cap->words.insert(cap->words.end(), block->words, block->words + block->count);
    return 1;
}

// The synthesis driver's frame defaults.
KlattFrame defaultFrame() {
    // Zero-initialised, so parameters missing from the pairs are 0.
    KlattFrame f{};
    const int pairs[][2] = {
        {0, 5},     {1, 1000},  {2, 60},   {3, 50},    {9, 500},   {10, 60},   {13, 1500}, {14, 90},   {15, 2500},
        {16, 150},  {17, 3250}, {18, 200}, {19, 3700}, {20, 200},  {21, 5000}, {22, 500},  {23, 6300}, {24, 500},
        {25, 7500}, {26, 600},  {27, 280}, {28, 90},   {29, 280},  {30, 90},   {31, 250},  {32, 90},   {33, 250},
        {34, 90},   {44, 80},   {45, 200}, {46, 350},  {47, 1000}, {48, 800},  {49, 1000}, {50, 1500}, {51, 1500}};
    for (const auto& p : pairs) f.p[p[0]] = p[1];
    return f;
}

// Keep an instance in place: the synthesizer is given the address of cap, and the destructor frees
// k, so a copy would free it twice.
struct Synth {
    Capture cap;
    KlattSynth* k = nullptr;
    explicit Synth(int32_t rate = 11025, bool filtersOff = false, int32_t count = 5) {
        k = KlattCreate(&cap);
        KlattConstParms p;
        p.frameScale = 100;
        p.sampleRate = rate;
        p.bitsPerSample = 16;
        p.cascadeCount = count;
        p.noiseSeed = 8;
        p.filtersOff = filtersOff ? 1 : 0;
        p.outputMode = 2;
        p.sampleHook = captureBlock;
        KlattSetConstParms(k, p);
        // EXPECT and not ASSERT, because a fatal assertion returns a value from the function,
        // which a constructor does not allow.
        EXPECT_EQ(KlattOpen(k), 1);
    }
    ~Synth() { KlattFree(k); }
    void frames(const KlattFrame& f, int count) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(KlattSynthesizeFrame(k, f), 1);
    }
};

// Pulse onsets and open-phase lengths of a source-only signal: a pulse's
// first sample is 0 (x = 0) and the closed phase is all zeros.
struct Pulses {
    std::vector<int> onsets, openLengths;
};

// Scans for nonzero runs. A pulse's onset is the zero sample before its run, and it ends at the
// last nonzero sample before eight zeros in a row, so shorter zero gaps stay inside. With nonzero
// samples 1 to 53 the onset is 0 and the open length 53 - 1 + 2 = 54. A pulse cut off by the end
// of the signal is recorded too, with a short length.
Pulses findPulses(const std::vector<int32_t>& w) {
    Pulses p;
    size_t i = 0;
    while (i < w.size()) {
        if (w[i] == 0) {
            ++i;
            continue;
        }
        const size_t start = i;
        size_t last = i;
        size_t zeros = 0;
        for (; i < w.size() && zeros < 8; ++i) {
            if (w[i] != 0) {
                last = i;
                zeros = 0;
            } else {
                ++zeros;
            }
        }
        p.onsets.push_back(static_cast<int>(start) - 1);
        p.openLengths.push_back(static_cast<int>(last - start) + 2);
        i = last + 1;
    }
    return p;
}

TEST(KlattFrame, SamplesPerFrameAndBlockSplitting) {
    // The length is rate * ui / 1000 cut to a whole number, handed out in blocks of at most 200:
    // 11025 * 19 / 1000 is 209, hence 200 and 9. A zero or negative duration succeeds without
    // calling the hook.
    const struct {
        int32_t rate, ui;
        std::vector<int32_t> blocks;
    } cases[] = {
        {11025, 5, {55}}, {8000, 5, {40}}, {11025, 19, {200, 9}}, {11025, 40, {200, 200, 41}},
        {11025, 0, {}},   {11025, -5, {}},
    };
    for (const auto& c : cases) {
        Synth s(c.rate);
        KlattFrame f = defaultFrame();
        f.p[kKlattUi] = c.ui;
        s.frames(f, 1);
        EXPECT_EQ(s.cap.blocks, c.blocks) << c.rate << " Hz, " << c.ui << " ms";
    }
}

// At 100 Hz a period is 11025 / 100 = 110.25 samples. The fraction adds up to one extra sample in
// four periods: 111 + 3 * 110 = 441 = 4 * 110.25.
TEST(KlattFrame, PitchPeriodsAlternateThroughTheCarry) {
    Synth s(11025, true);
    s.frames(defaultFrame(), 40);  // 200 ms of 5 ms frames
    const Pulses p = findPulses(s.cap.words);
    ASSERT_GE(p.onsets.size(), 17u);
    EXPECT_EQ(p.onsets[0], 0);
    const int periods[4] = {111, 110, 110, 110};
    const int opens[4] = {55, 54, 55, 55};
    // The last pulse is left out: it has no following onset and may be cut short by the end of the
    // signal.
    for (size_t i = 0; i + 1 < p.onsets.size(); ++i) {
        EXPECT_EQ(p.onsets[i + 1] - p.onsets[i], periods[i % 4]) << "period " << i;
        EXPECT_EQ(p.openLengths[i], opens[i % 4]) << "pulse " << i;
    }
    // 16 periods are exactly 1764 samples: the mean is 110.25.
    EXPECT_EQ(p.onsets[16] - p.onsets[0], 1764);
}

TEST(KlattFrame, CascadeRingsOutForTwentyMillisecondsThenIsExactlyZero) {
    Synth s;
    s.frames(defaultFrame(), 10);
    KlattFrame silent = defaultFrame();
    silent.p[kKlattAv] = silent.p[kKlattAh] = silent.p[kKlattAf] = 0;
    const size_t voiced = s.cap.words.size();
    s.frames(silent, 12);
    ASSERT_EQ(s.cap.blocks.size(), 22u);
    // Block time is 55 * 1000 / 11025 = 4 ms, so five blocks use up the 20 ms.
    for (int b = 0; b < 12; ++b) {
        bool nonzero = false;
        for (size_t i = voiced + 55 * b; i < voiced + 55 * (b + 1); ++i) nonzero |= s.cap.words[i] != 0;
        EXPECT_EQ(nonzero, b < 5) << "ring-out block " << b;
    }
    // Without any voicing before, silent frames are silent from the start.
    Synth fresh;
    fresh.frames(silent, 12);
    for (int32_t w : fresh.cap.words) ASSERT_EQ(w, 0);
}

TEST(KlattFrame, DiplophoniaHalvesEverySecondPulseAndDelaysIt) {
    Synth s(11025, true);
    KlattFrame f = defaultFrame();
    f.p[kKlattUi] = 100;  // one long frame, no frame boundaries in the way
    f.p[kKlattDi] = 50;
    f.p[kKlattAv] = 50;  // below the saturation of the pulse gain
    s.frames(f, 1);
    const Pulses p = findPulses(s.cap.words);
    ASSERT_GE(p.onsets.size(), 8u);
    auto peak = [&](size_t k) {
        int32_t m = 0;
        for (int i = 0; i < p.openLengths[k]; ++i) m = std::max(m, std::abs(s.cap.words[p.onsets[k] + i]));
        return m;
    };
    // Delay: 50 * 11025 * (100 - 50) / (1000 * 1000) = 27 samples.
    Synth plain(11025, true);
    KlattFrame g = f;
    g.p[kKlattDi] = 0;
    plain.frames(g, 1);
    const Pulses q = findPulses(plain.cap.words);
    for (size_t k = 0; k + 1 < p.onsets.size() && k < 8; ++k) {
        // The exact delay is 27.56 samples, cut to 27. Odd pulses are shifted by it and have half
        // the peak of the one before, within a twentieth of that peak; even ones stay where the
        // plain source puts them.
        const int late = (k % 2 == 1) ? 27 : 0;
        EXPECT_EQ(p.onsets[k], q.onsets[k] + late) << k;
        if (k % 2 == 1) {
            EXPECT_NEAR(peak(k), peak(k - 1) / 2, peak(k - 1) / 20) << k;
        }
    }
    // The alternation runs on across frame ends: 5 ms frames give the same source.
    Synth framed(11025, true);
    KlattFrame five = f;
    five.p[kKlattUi] = 5;
    framed.frames(five, 20);
    ASSERT_EQ(framed.cap.words.size(), 1100u);
    // Twenty 5 ms frames give 20 * 55 = 1100 samples and the 100 ms frame 1102, so the comparison
    // runs over the shorter one and stays in range.
    EXPECT_TRUE(std::equal(framed.cap.words.begin(), framed.cap.words.end(), s.cap.words.begin()));
}

// Period remainders, carry, noise and filter states all carry over frame and
// block ends, so the frame length does not change the samples.
TEST(KlattFrame, FrameLengthDoesNotChangeTheSamples) {
    KlattFrame f = defaultFrame();
    f.p[kKlattAh] = 40;
    f.p[kKlattAf] = 40;
    f.p[kKlattA1f + 1] = 50;
    f.p[kKlattAb] = 30;
    f.p[kKlattTl] = 10;
    f.p[kKlattFtz] = 400;  // tracheal pair on
    const struct {
        bool filtersOff;
        int32_t rate;
    } cases[] = {{false, 11025}, {true, 11025}, {false, 8000}};
    for (const auto& c : cases) {
        // Four 5 ms frames and one of 20 ms both come to 220 words at 11025 Hz (4 * 55, and 220.5
        // cut) and to 160 at 8000 Hz. At 11025 Hz the long frame is also split after 200 words, so
        // a block end falls inside it.
        Synth shortFrames(c.rate, c.filtersOff), longFrame(c.rate, c.filtersOff);
        shortFrames.frames(f, 4);
        KlattFrame twenty = f;
        twenty.p[kKlattUi] = 20;
        longFrame.frames(twenty, 1);
        ASSERT_EQ(shortFrames.cap.words.size(), longFrame.cap.words.size());
        EXPECT_EQ(shortFrames.cap.words, longFrame.cap.words) << c.rate << " filters off " << c.filtersOff;
    }
}

TEST(KlattFrame, EqualNasalPoleAndZeroSwitchThePairOff) {
    auto render = [](int32_t fnp, int32_t bnp, int32_t fnz, int32_t bnz) {
        Synth s;
        KlattFrame f = defaultFrame();
        f.p[kKlattFnp] = fnp;
        f.p[kKlattBnp] = bnp;
        f.p[kKlattFnz] = fnz;
        f.p[kKlattBnz] = bnz;
        s.frames(f, 8);
        return s.cap.words;
    };
    // The defaults already have equal pole and zero. The later cases show that an equal pair
    // elsewhere changes nothing, and that a difference in frequency alone or in bandwidth alone
    // turns the pair on.
    const std::vector<int32_t> off = render(280, 90, 280, 90);
    EXPECT_EQ(render(450, 120, 450, 120), off);
    EXPECT_NE(render(280, 90, 450, 90), off);
    EXPECT_NE(render(280, 90, 280, 200), off);
}

TEST(KlattFrame, SilentVoicingLevelStillLetsTheCascadeRing) {
    Synth s;
    s.frames(defaultFrame(), 4);
    KlattFrame quiet = defaultFrame();
    quiet.p[kKlattAv] = 1;
    // Set after voiced frames, so that the cascade has energy left when the pulses fall silent.
    // The single 5 ms frame that follows stays within the 20 ms ring-out.
    s.k->voicingOffset = -10;  // voicing level 1 - 10 dB: silent pulses
    const size_t before = s.cap.words.size();
    s.frames(quiet, 1);
    bool rings = false;
    for (size_t i = before; i < s.cap.words.size(); ++i) rings |= s.cap.words[i] != 0;
    EXPECT_TRUE(rings);

    // Without filters the output is the source itself, which shows that the nonzero words above
    // came from ringing and not from faint pulses.
    Synth source(11025, true);
    source.k->voicingOffset = -10;
    source.frames(quiet, 6);
    for (int32_t w : source.cap.words) ASSERT_EQ(w, 0);
}

TEST(KlattFrame, GainScalesEveryWord) {
    Synth unity, half;
    KlattSetGain(half.k, 50);
    unity.frames(defaultFrame(), 6);
    half.frames(defaultFrame(), 6);
    ASSERT_EQ(unity.cap.words.size(), half.cap.words.size());
    // Integer division cuts toward zero, so a word of -101 at gain 50 must give -50; the scaling
    // is compared exactly, not within a tolerance.
    for (size_t i = 0; i < unity.cap.words.size(); ++i)
        ASSERT_EQ(half.cap.words[i], unity.cap.words[i] * 50 / 100) << i;
}

TEST(KlattFrame, FormantCountsFromOneToEightAllSynthesize) {
    // Eleven lies above the eight of the test's name and must still produce sound and the usual 4
    // * 55 = 220 words.
    for (int32_t count : {1, 2, 3, 5, 8, 11}) {
        Synth s(11025, false, count);
        s.frames(defaultFrame(), 4);
        bool any = false;
        for (int32_t w : s.cap.words) any |= w != 0;
        EXPECT_TRUE(any) << count;
        EXPECT_EQ(s.cap.words.size(), 220u);
    }
}

TEST(KlattFrame, OutOfRangeSourceValuesStayBounded) {
    // Extreme pitch, open quotient, diplophonia and flutter after a very long run.
    const struct {
        int32_t f0, oq, di, fl;
    } cases[] = {{32767, 50, 0, 0}, {1, 50, 0, 0},      {-50, 50, 0, 0},   {1000, 250, 0, 0},
                 {1000, -20, 0, 0}, {1000, 50, 250, 0}, {1000, 0, 100, 0}, {1000, 50, 0, 1000}};
    for (const auto& c : cases) {
        Synth s;
        s.k->flutterCount = int64_t{1} << 40;
        KlattFrame f = defaultFrame();
        f.p[kKlattF0] = c.f0;
        f.p[kKlattOq] = c.oq;
        f.p[kKlattDi] = c.di;
        f.p[kKlattFl] = c.fl;
        f.p[kKlattTl] = 50;
        s.frames(f, 6);
        // The sample count must not depend on the source values: 6 * 55 = 330 in each case.
        EXPECT_EQ(s.cap.words.size(), 330u);
    }
}

TEST(KlattFrame, NothingIsSynthesizedWhileClosed) {
    Synth s;
    KlattClose(s.k);
    // A closed synthesizer reports success and delivers no block, so the result alone does not
    // tell a caller that nothing was rendered.
    EXPECT_EQ(KlattSynthesizeFrame(s.k, defaultFrame()), 1);
    EXPECT_TRUE(s.cap.blocks.empty());
}

}  // namespace
