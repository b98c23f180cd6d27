// Level measurement, hysteresis, flattening and the map bytes, in process.
#include "gain/gcanalysis.h"
#include "gain/gcmap.h"
#include "gain/gcrun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gainprof {

namespace {

// Checks the measurement functions on made-up samples and the sweep and map functions on small
// hand-written sweeps. Signals come from tone, a sine with a period of 11 samples; taking i % 11
// before the sine makes all periods identical. bufferOf wraps such samples for the analysis, which
// needs a reset, then buffers, then the level query. In the sweeps, levels and flat values count
// from 1, so their element 0 is filler.
std::vector<int16_t> tone(size_t n, double amplitude) {
    std::vector<int16_t> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * (i % 11) / 11.0)));
    return x;
}

// The buffer only points into x, so x must outlive it and must not be resized meanwhile. The
// length is in bytes: 1102 samples give 2204.
AudioBuffer bufferOf(std::vector<int16_t>& x) {
    AudioBuffer b{};
    b.data = reinterpret_cast<uint8_t*>(x.data());
    b.bytesDone = static_cast<uint32_t>(x.size() * 2);
    return b;
}

TEST(gainAnalysis, PeaksOfShortSilentAndToneBuffers) {
    // Starting at -1 makes the zeros expected below proof that the short-buffer case writes both
    // outputs.
    int16_t lo = -1, hi = -1;
    auto t22 = tone(22, 10000), t23 = tone(23, 10000);
    EXPECT_EQ(analyze_pcm_peaks(t22.data(), 22, 3000, &lo, &hi), GC_PEAKS_TOO_SHORT);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(analyze_pcm_peaks(t23.data(), 23, 3000, &lo, &hi), 0);
    EXPECT_GT(lo, 9000);
    std::vector<int16_t> silence(1102, 0);
    EXPECT_EQ(analyze_pcm_peaks(silence.data(), 1102, 3000, &lo, &hi), GC_PEAKS_NONE);
    // A margin below zero refuses every peak.
    auto t = tone(1102, 20000);
    EXPECT_EQ(analyze_pcm_peaks(t.data(), 1102, -1, &lo, &hi), 0);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
}

TEST(gainAnalysis, MinusFullScaleIsNeverAPeakButCountsAsANeighbour) {
    // The 11-sample windows start at 1 (a rise from -1 to +1); -32768 at 3 would be
    // the largest magnitude but is no peak, and in full it keeps both its
    // neighbours from being one: 800 is the only peak.
    std::vector<int16_t> x(23, 0);
    x[0] = -1;
    x[1] = 1;
    x[2] = 500;
    // The magnitude 32768 does not fit an int16_t; narrowed to one it would come out negative, and
    // the 500 beside it could pass as a peak.
    x[3] = -32768;
    x[4] = 100;
    x[6] = 800;
    int16_t lo = 0, hi = 0;
    EXPECT_EQ(analyze_pcm_peaks(x.data(), 23, 3000, &lo, &hi), 0);
    EXPECT_EQ(hi, 800);
    EXPECT_EQ(lo, 800);
}

TEST(gainAnalysis, LevelIsHalfwayBetweenTheMeanPeaksAndResetRules) {
    GcAnalysis a;
    auto t = tone(1102, 20000);
    AudioBuffer b = bufferOf(t);
    EXPECT_EQ(analyze_pcm_buffer(a, b), GC_ANALYSIS_INACTIVE);
    ASSERT_EQ(analyze_pcm_reset(a, 2, 32000, 29000), 0);
    // The margin is the distance between the two levels given to the reset: 32000 - 29000.
    EXPECT_EQ(a.margin, 3000);
    EXPECT_EQ(analyze_pcm_buffer(a, b), 0);
    std::vector<int16_t> silence(1102, 0);
    AudioBuffer s = bufferOf(silence);
    EXPECT_EQ(analyze_pcm_buffer(a, s), GC_PEAKS_NONE);
    // The reset allowed two buffers. The silent one used up a place although it returned an error,
    // so this third one is refused.
    EXPECT_EQ(analyze_pcm_buffer(a, b), GC_ANALYSIS_FULL);
    int16_t lo = 0, hi = 0;
    analyze_pcm_peaks(t.data(), 1102, 3000, &lo, &hi);
    int32_t level = -1;
    EXPECT_NE(analyze_pcm_level(a, &level), 0);  // silence is no clean tone
    // The silent buffer enters the means over two buffers as zero, which halves both peaks. With
    // lo 19000 and hi 20000 the means are 9500 and 10000, and the level is 9750.
    EXPECT_EQ(level, lo / 2 + (hi / 2 - lo / 2) / 2);
    EXPECT_FALSE(a.active);
    level = -1;
    analyze_pcm_level(a, &level);
    EXPECT_EQ(level, -1);  // nothing analysed: untouched
    EXPECT_EQ(analyze_pcm_shape(t.data(), 1102), 0);
}

TEST(gainAnalysis, ShapeCodes) {
    auto clean = tone(100, 12000);
    auto clipped = tone(100, 60000);
    for (auto& v : clipped) v = static_cast<int16_t>(std::max(-32767, std::min<int>(32767, v)));
    auto clippedReal = tone(100, 1);
    for (size_t i = 0; i < clippedReal.size(); ++i) {
        double v = 60000 * std::sin(2 * M_PI * (i % 11) / 11.0);
        // Clamping before the cast gives flat tops: samples 2, 3 and 4 of each period exceed 32767
        // and all become 32767.
        clippedReal[i] = static_cast<int16_t>(std::max(-32767.0, std::min(32767.0, v)));
    }
    std::vector<int16_t> falling(100);
    for (size_t i = 0; i < falling.size(); ++i) falling[i] = static_cast<int16_t>(1000 - static_cast<int>(i));
    auto noisy = tone(100, 12000);
    // Index 14 is the crest of the second period (14 % 11 = 3), so one period differs from the
    // others.
    noisy[14] = static_cast<int16_t>(noisy[14] + 5000);
    EXPECT_EQ(analyze_pcm_shape(clean.data(), 100), 0);
    EXPECT_EQ(analyze_pcm_shape(clippedReal.data(), 100), GC_SHAPE_CLIPPED);
    EXPECT_EQ(analyze_pcm_shape(falling.data(), 100), GC_SHAPE_NOT_RISING);
    EXPECT_EQ(analyze_pcm_shape(noisy.data(), 100), GC_SHAPE_IRREGULAR);
    // The same samples that fail at length 100 pass at 22, which is too short to be judged.
    EXPECT_EQ(analyze_pcm_shape(falling.data(), 22), 0);
}

TEST(gainMap, FlattenMakesPlateausAndRefusesBadInput) {
    const int32_t in[] = {30000, 29990, 29980, 25000, 24990};
    int32_t out[5] = {};
    ASSERT_EQ(gcFlatten(5, in, out, 18), 0);
    EXPECT_EQ(std::vector<int32_t>(out, out + 5), (std::vector<int32_t>{29990, 29990, 29990, 24995, 24995}));
    // A level far above the band enters the mean at the band's top (27).
    const int32_t spike[] = {30000, 31000, 30000};
    ASSERT_EQ(gcFlatten(3, spike, out, 18), 0);
    // The band is 30000 * 18 / 10000 = 54 wide, 27 to each side. So 31000 counts as 30027, and the
    // mean is 30009.
    EXPECT_EQ(out[0], (30000 + 30027 + 30000) / 3);
    const struct { int32_t count, variability; } bad[] = {{2, 18}, {5, 0}, {5, 10001}, {5, -1}};
    for (const auto& b : bad)
        EXPECT_EQ(gcFlatten(b.count, in, out, b.variability), -1) << b.count << " " << b.variability;
    EXPECT_EQ(gcFlatten(5, in, out, 10000), 0);
    EXPECT_EQ(gcFlatten(5, nullptr, out, 18), -1);
}

TEST(gainMap, SweepOrderAndHysteresisJoin) {
    bool down = true;
    std::vector<int32_t> gains{10};
    // The loop stops only after storing the first gain above the maximum, which is why 11 ends the
    // list.
    for (int32_t g = 10; g <= 10;) gains.push_back(g = gcNextGain(g, 1, 7, 10, &down));
    EXPECT_EQ(gains, (std::vector<int32_t>{10, 9, 8, 7, 8, 9, 10, 11}));
    down = true;
    EXPECT_EQ(gcNextGain(1, 3, 0, 10, &down), 4);  // below 0 counts as above MAXGAIN
    EXPECT_FALSE(down);

    GcSweep sw;
    sw.gains = gains;
    // At gains 8, 9 and 10 the upward levels lie 3500 below the downward ones, well over the
    // threshold of 200.
    sw.levels = {0, 30000, 27000, 24000, 21000, 20500, 23500, 26500};
    sw.count = 7;
    ASSERT_TRUE(gcDetectHysteresis(sw, 200));
    EXPECT_EQ(sw.hysteresisCount, 3);
    ASSERT_EQ(gcFlattenSweep(sw, 18), 0);
    EXPECT_EQ(std::vector<int32_t>(sw.flat.begin() + 1, sw.flat.begin() + 8),
              (std::vector<int32_t>{30000, 27000, 24000, 20500, 20500, 23500, 26500}));
    // The raw levels come back in sweep order.
    EXPECT_EQ(sw.levels[5], 20500);

    GcSweep flat;
    flat.gains = gains;
    // Here the two directions differ by 100 at most, so the count drops to the four downward
    // gains.
    flat.levels = {0, 30000, 27000, 24000, 21000, 24100, 27000, 30100};
    flat.count = 7;
    EXPECT_FALSE(gcDetectHysteresis(flat, 200));
    EXPECT_EQ(flat.count, 4);
}

TEST(gainMap, BinaryMapLayoutInBothByteOrders) {
    GcSettings s;
    s.codecId = "AB12";
    s.micId = "MIC1";
    s.maxGain = 10;
    s.minGain = 7;
    s.userValue = -2;
    GcSweep sw;
    sw.count = 2;
    // Four different bytes in the first level make any wrong byte order visible.
    sw.flat = {0, 0x01020304, 7};
    sw.flags = GC_FLAG_BASE | GC_FLAG_HYSTERESIS;
    std::vector<uint8_t> le = gcBinaryMap(sw, s, false), be = gcBinaryMap(sw, s, true);
    ASSERT_EQ(le.size(), 44u + 8u);
    const std::vector<uint8_t> head{'G', 'C', '1', '0', 0x1A, 0, 0, 0, 'A', 'B', '1', '2', 'M', 'I', 'C', '1'};
    EXPECT_EQ(std::vector<uint8_t>(le.begin(), le.begin() + 16), head);
    EXPECT_EQ(std::vector<uint8_t>(be.begin(), be.begin() + 16), head);
    // The user value is the last header word, at byte 40; the two levels follow from byte 44.
    EXPECT_EQ(std::vector<uint8_t>(le.begin() + 40, le.end()),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 7, 0, 0, 0}));
    for (size_t at = 16; at < le.size(); at += 4)
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(le[at + i], be[at + 3 - i]) << at;
}

}  // namespace

}  // namespace gainprof
