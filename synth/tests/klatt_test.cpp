// Synthesizer object, settings, tables, fixed-point helpers and coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synth/klatt/klatt.h"

using namespace klatt;

namespace {

// Receives what the error hook reports. Its address goes to KlattCreate as the owner and comes
// back as the hook's first argument.
struct HookLog {
    std::vector<std::string> titles, messages;
};

// Casts the owner without a check, so a test that creates its synthesizer with a null owner must
// not cause a reported error. The texts are copied into the log.
void recordError(void* owner, const char* title, const char* message) {
    auto* log = static_cast<HookLog*>(owner);
    log->titles.push_back(title);
    log->messages.push_back(message);
}

KlattConstParms parmsFor(int32_t rate) {
    KlattConstParms p;
    p.frameScale = 100;
    p.sampleRate = rate;
    p.bitsPerSample = 16;
    p.cascadeCount = 5;
    p.noiseSeed = 8;
    p.errorHook = recordError;
    p.outputMode = 2;
    return p;
}

TEST(KlattTables, GeneratedTablesFollowTheirFormulas) {
    struct RateTables {
        int rate;
        const int16_t* freq;
        const int16_t* bw;
    };
    // Both rates go through the same formulas. Entry 0 stands for the lowest frequency or
    // bandwidth, so the minimum is subtracted from each index.
    for (const RateTables& t : {RateTables{11025, kKlattFreqTable11025, kKlattBwTable11025},
                                RateTables{8000, kKlattFreqTable8000, kKlattBwTable8000}}) {
        for (int f = kKlattFreqMin; f <= kKlattFreqMax; ++f) {
            // For 500 Hz at 11025 the cosine is about 0.95968, which gives 31447. The cap is there
            // because 32768 does not fit an int16_t.
            long v = std::lround(32768.0 * std::cos(2.0 * M_PI * f / t.rate));
            if (v > 32767) v = 32767;
            ASSERT_EQ(t.freq[f - kKlattFreqMin], v) << "rate " << t.rate << " F " << f;
        }
        for (int bw = kKlattBwMin; bw <= kKlattBwMax; ++bw) {
            // No cap is needed here: the narrowest bandwidth, 10, gives about 32675 at 11025, and
            // wider ones give less.
            const long v = std::lround(32768.0 * std::exp(-M_PI * bw / t.rate));
            ASSERT_EQ(t.bw[bw - kKlattBwMin], v) << "rate " << t.rate << " BW " << bw;
        }
    }
    // Both ends are included: 5000 - 10 + 1 = 4991 frequencies and 4000 - 10 + 1 = 3991
    // bandwidths.
    EXPECT_EQ(sizeof(kKlattFreqTable11025) / sizeof(int16_t), 4991u);
    EXPECT_EQ(sizeof(kKlattBwTable8000) / sizeof(int16_t), 3991u);
    EXPECT_EQ(kKlattFreqTable11025[500 - 10], 31447);
    EXPECT_EQ(kKlattBwTable11025[60 - 10], 32213);
}

TEST(KlattTables, DecibelTiltAndFlutterData) {
    const int16_t db[20] = {16384, 16962, 17560, 18179, 18820, 19484, 20171, 20882, 21619, 22381,
                            23170, 23988, 24834, 25709, 26616, 27554, 28526, 29532, 30574, 31652};
    // Entry k is 16384 * 2^(k/20), rounded. Entry 10 is 23170, and a twentieth step would reach
    // 32768, twice the start, so the table spans one doubling.
    for (int k = 0; k < 20; ++k) EXPECT_EQ(kKlattDbTable[k], db[k]) << k;
    EXPECT_EQ(sizeof(kKlattTiltBandwidth) / sizeof(int16_t), 36u);
    EXPECT_EQ(kKlattTiltBandwidth[35], 469);
    EXPECT_EQ(kKlattTilt11025[35].c, -25956);
    EXPECT_EQ(kKlattTilt11025[13].shiftB, 1);
    EXPECT_EQ(kKlattTilt8000[15].shiftB, 0);
    EXPECT_EQ(kKlattTilt8000[16].shiftB, 1);
    for (int tl = 33; tl <= 35; ++tl) EXPECT_EQ(kKlattTilt8000[tl].a, 2142) << tl;
    EXPECT_EQ(sizeof(kKlattFlutterTable), 51u);
    EXPECT_EQ(kKlattFlutterTable[37], 6);
    EXPECT_EQ(kKlattFlutterTable[49], 6);
    EXPECT_EQ(kKlattFlutterTable[50], 0);
    EXPECT_STREQ(kKlattParamNames[61], "atv");
    EXPECT_STREQ(kKlattParamNames[62], "ms");
    EXPECT_STREQ(kKlattParamNames[kKlattFnp], "fnp");
    EXPECT_STREQ(kKlattParamNames[kKlattAb], "ab");
    // The eight names b1f to b8f are reached by adding to the first index, so these parameters
    // must stay in a row.
    EXPECT_STREQ(kKlattParamNames[kKlattB1f + 7], "b8f");
    EXPECT_STREQ(kKlattParamNames[klattFormantFreqIndex(5)], "f5");
    EXPECT_STREQ(kKlattParamNames[klattFormantBwIndex(8)], "b8");
}

TEST(KlattHelpers, DbToLinear) {
    // Zero and below are silent, and from 121 the result stays at 2^20. In between the values
    // follow the decibel table: 989 is 31652 / 32 rounded down, and 978368 is 30574 * 32.
    const struct {
        int32_t db, linear;
    } cases[] = {{60, 989}, {0, 0}, {-5, 0}, {120, 978368}, {121, 1048576}, {400, 1048576}, {INT32_MAX, 1048576},
                 {20, 9}};
    for (const auto& c : cases) EXPECT_EQ(KlattDbToLinear(c.db), c.linear) << c.db;
}

TEST(KlattHelpers, DivQ15) {
    // Results are rounded: 32768 / 3 = 10922.67 gives 10923. They are held within -32767 to 32767,
    // so 5 / 5 falls one short of 32768, and 7 / 0 gives the upper limit.
    const struct {
        int32_t a, b, q;
    } cases[] = {{1, 3, 10923},
                 {1, 2, 16384},
                 {5, 5, 32767},
                 {-1, 2, -16384},
                 {1, -2, -16384},
                 {-1, -2, 16384},
                 {7, 0, 32767},
                 {9, 4, 32767},
                 {-9, 4, -32767},
                 {0, 5, 0},
                 {INT32_MIN, INT32_MAX, -32767}};
    for (const auto& c : cases) EXPECT_EQ(KlattDivQ15(c.a, c.b), c.q) << c.a << "/" << c.b;
}

TEST(KlattHelpers, MulQ15KeepsPrecisionByRange) {
    // Larger values lose low bits before the multiplication so that the product fits 32 bits:
    // 0xFFFF * 32767 still does. The two shifts add up to 15 in each range, for example 4 + 11
    // from 0x10000. Negative results round down, so -32767.5 becomes -32768.
    const struct {
        int32_t v, g, r;
    } cases[] = {
        {0xFFFF, 32767, (0xFFFF * 32767) >> 15},           {-0xFFFF, 16384, -32768},
        {0x10000, 16384, ((0x10000 >> 4) * 16384) >> 11},  {0xFFFFF, -32768, ((0xFFFFF >> 4) * -32768) >> 11},
        {0x100000, 32767, ((0x100000 >> 8) * 32767) >> 7}, {0x1000000, 32767, ((0x1000000 >> 12) * 32767) >> 3},
        {0x10000000, 32767, (0x10000000 >> 15) * 32767},   {INT32_MIN, 1, -65536},
        {INT32_MAX, 32767, (INT32_MAX >> 15) * 32767},
    };
    for (const auto& c : cases) EXPECT_EQ(KlattMulQ15(c.v, c.g), c.r) << c.v << " * " << c.g;
}

TEST(KlattHelpers, NoiseIsA32BitWrappingGenerator) {
    int16_t buf[2];
    // The returned state is the one behind the last sample, and passing it to the next call
    // continues the sequence. A sample is the low 16 bits of its state.
    const uint32_t state = KlattNoise(buf, 2, 0xFFFFFFFFu);
    const uint32_t first = 1013904223u - 1664525u;  // -1664525 + 1013904223, wrapped
    EXPECT_EQ(buf[0], static_cast<int16_t>(first & 0xffff));
    EXPECT_EQ(state, first * 1664525u + 1013904223u);
    EXPECT_EQ(buf[1], static_cast<int16_t>(state & 0xffff));
}

TEST(KlattHelpers, AddNoiseAndAddScaled) {
    const int16_t noise[3] = {4095, -4096, 32767};
    int32_t buf[3] = {1, 1, 1};
    // A gain of 2048 passes the noise through unchanged, and it is added to what the buffer holds,
    // hence the ones.
    KlattAddNoise(noise, 2048, buf, 3);
    EXPECT_EQ(buf[0], 1 + 4095);
    EXPECT_EQ(buf[1], 1 - 4096);
    EXPECT_EQ(buf[2], 1 + 32767);
    const int32_t src[2] = {0x20000, -100};
    int32_t acc[2] = {0, 0};
    // Here 16384 means one half, so 0x20000 adds 0x10000 and -100 adds -50.
    KlattAddScaled(src, 16384, acc, 2);
    EXPECT_EQ(acc[0], 0x10000);
    EXPECT_EQ(acc[1], -50);
}

TEST(KlattCoefficients, ResonatorExamples) {
    // For 500 and 60 the table values are 31447 and 32213. Their product over 32768 gives b =
    // 30914, and the square of 32213 over 32768, negated and cut to a multiple of 4, gives c =
    // -31668. Then a = 8192 - 15457 + 7917 = 652.
    const struct {
        int f, bw;
        int16_t a, b, c;
    } cases[] = {{500, 60, 652, 30914, -31668}, {1500, 90, 5494, 20962, -31132}};
    for (const auto& c : cases) {
        const KlattCoefs k = KlattCoefsFromTables(kKlattFreqTable11025[c.f - 10], kKlattBwTable11025[c.bw - 10]);
        EXPECT_EQ(k.a, c.a) << c.f;
        EXPECT_EQ(k.b, c.b) << c.f;
        EXPECT_EQ(k.c, c.c) << c.f;
    }
}

TEST(KlattCoefficients, LowBitClearingKeepsUnityGainEverywhere) {
    for (const int16_t* freq : {kKlattFreqTable11025, kKlattFreqTable8000}) {
        const int16_t* bw = freq == kKlattFreqTable11025 ? kKlattBwTable11025 : kKlattBwTable8000;
        for (int f = 10; f <= 5000; f += 7) {
            for (int b = 10; b <= 4000; b += 13) {
                const KlattCoefs k = KlattCoefsFromTables(freq[f - 10], bw[b - 10]);
                // b is even and c a multiple of 4, so both shifts are exact and a can bring the
                // sum to 8192 without a rounding error.
                ASSERT_EQ(k.a + (k.b >> 1) + (k.c >> 2), 8192) << f << " " << b;
                ASSERT_EQ(k.b & 1, 0);
                ASSERT_EQ(k.c & 3, 0);
            }
        }
    }
}

TEST(KlattCoefficients, ChangedFormantEasesInOverThreeSamples) {
    KlattSynth* synth = KlattCreate(nullptr);
    KlattSetConstParms(synth, parmsFor(11025));
    KlattResonator r;
    KlattSetFormant(*synth, r, 500, 60);
    KlattUpdateCoefs(r);
    EXPECT_EQ(r.transLeft, 0);  // not active before: no transition
    // Storing the current values as the previous ones makes the formant count as already running,
    // so the next change has to glide.
    r.prevFreq = r.freq;
    r.prevBw = r.bw;
    r.prevB = r.b;
    r.prevC = r.c;
    KlattSetFormant(*synth, r, 1500, 90);
    KlattUpdateCoefs(r);
    ASSERT_EQ(r.transLeft, 3);
    // The steps are quarters of the way: dB = -2488 and dC = 134. The first sample has b = 28426
    // and c = -31534, cut to -31536. After three steps the target itself is the fourth.
    const int32_t dB = (20962 - 30914) >> 2, dC = (-31132 - -31668) >> 2;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.tb[i], (30914 + (i + 1) * dB) & ~1) << i;
        EXPECT_EQ(r.tc[i], (-31668 + (i + 1) * dC) & ~3) << i;
        EXPECT_EQ(r.ta[i] + (r.tb[i] >> 1) + (r.tc[i] >> 2), 8192) << i;
    }
    // Clamping: out-of-range values use the table ends.
    KlattSetFormant(*synth, r, 9000, 1);
    EXPECT_EQ(r.freq, 5000);
    EXPECT_EQ(r.bw, 10);
    EXPECT_EQ(r.cosValue, kKlattFreqTable11025[4990]);
    KlattFree(synth);
}

TEST(KlattCoefficients, ZeroConversion) {
    KlattResonator r;
    r.a = 652;
    r.b = 30914;
    r.c = -31668;
    KlattZero z;
    KlattMakeZero(r, z);
    // In numbers: -247312 / 652 = -379 and 126672 / 652 = 194, both cut toward zero. The sum of 16
    // then leaves 201 for a.
    EXPECT_EQ(z.b, -8 * 30914 / 652);
    EXPECT_EQ(z.c, 4 * 31668 / 652);
    EXPECT_EQ(z.a + z.b + z.c, 16);
}

TEST(KlattLifecycle, OpenNeedsSettingsAndRefusesASecondOpen) {
    HookLog log;
    KlattSynth* synth = KlattCreate(&log);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(KlattOpen(synth), 0);  // no hook installed yet: nobody hears about it
    EXPECT_TRUE(log.messages.empty());
    // The hook is set directly, because KlattSetConstParms would also mark the synthesizer as
    // configured and the error could not occur.
    synth->parms.errorHook = recordError;
    EXPECT_EQ(KlattOpen(synth), 0);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.titles[0], " KlattOpen error");
    EXPECT_EQ(log.messages[0], "Call KlattSetConstParms at least once before KlattOpen!");
    KlattSetConstParms(synth, parmsFor(11025));
    EXPECT_EQ(KlattOpen(synth), 1);
    EXPECT_EQ(synth->openState, 2);
    EXPECT_EQ(KlattOpen(synth), 0);
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.titles[1], " KlattOpen error");
    EXPECT_EQ(log.messages[1], "Synthesizer is already open!");
    KlattSetConstParms(synth, parmsFor(8000));  // closes first
    EXPECT_EQ(synth->openState, 0);
    EXPECT_EQ(KlattOpen(synth), 1);
    EXPECT_EQ(synth->freqTable, kKlattFreqTable8000);
    EXPECT_EQ(synth->rateClass, 0);
    KlattFree(synth);
}

TEST(KlattLifecycle, OtherRatesKeepInstalledTablesAndNeverRunWithout) {
    HookLog log;
    KlattSynth* fresh = KlattCreate(&log);
    KlattSetConstParms(fresh, parmsFor(16000));
    EXPECT_EQ(fresh->rateClass, 2);
    // 16000 has no tables of its own, and a new synthesizer has none from before, so opening has
    // to fail.
    EXPECT_EQ(KlattOpen(fresh), 0);  // no tables at all: refused instead of a null lookup
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.titles[0], " KlattOpen error");
    KlattFree(fresh);

    KlattSynth* synth = KlattCreate(&log);
    KlattSetConstParms(synth, parmsFor(11025));
    // The change of rate leaves the 11025 tables in place, so this synthesizer can be opened
    // although its rate class is 2.
    KlattSetConstParms(synth, parmsFor(16000));
    EXPECT_EQ(synth->rateClass, 2);
    EXPECT_EQ(synth->freqTable, kKlattFreqTable11025);
    EXPECT_EQ(KlattOpen(synth), 1);
    KlattFree(synth);
}

TEST(KlattLifecycle, SettingsAreCopiedAndTheCascadeCountBounded) {
    // The cascade count is held within 1 to 8, so 0 and -3 become 1 and 9 becomes 8.
    const struct { int32_t asked, used; } counts[] = {{0, 1}, {1, 1}, {2, 2}, {5, 5}, {8, 8}, {9, 8}, {-3, 1}};
    for (const auto& c : counts) {
        KlattSynth* synth = KlattCreate(nullptr);
        KlattConstParms p = parmsFor(11025);
        p.cascadeCount = c.asked;
        // Wider than 16 bits on purpose: both noise generators start from the low half, 0x2345.
        p.noiseSeed = 0x12345;
        p.voicingOffset = 1;
        p.aspirationOffset = 2;
        p.fricationOffset = 3;
        p.overallOffset = 4;
        KlattSetConstParms(synth, p);
        EXPECT_EQ(synth->cascadeCount, c.used) << c.asked;
        EXPECT_EQ(synth->aspirationNoise, 0x2345u);
        EXPECT_EQ(synth->fricationNoise, 0x2345u);
        EXPECT_EQ(synth->voicingOffset + synth->aspirationOffset + synth->fricationOffset, 6);
        EXPECT_EQ(synth->overallOffset, 4);
        EXPECT_EQ(synth->configured, 1);
        KlattFree(synth);
    }
}

TEST(KlattLifecycle, FailedIdentityCheckMakesEveryOperationInert) {
    KlattSynth* synth = KlattCreate(nullptr);
    KlattSetConstParms(synth, parmsFor(11025));
    // Kept so that the mark can be put back at the end. KlattFree ignores an object whose mark
    // does not match, and the memory would leak.
    const char* identity = synth->identity;
    synth->identity = "somebody else";
    EXPECT_FALSE(KlattCheck(synth));
    EXPECT_EQ(KlattOpen(synth), 0);
    KlattFrame frame{};
    EXPECT_EQ(KlattSynthesizeFrame(synth, frame), 0);
    KlattSetGain(synth, 50);
    // The gain still has its starting value of 100, so the 50 was dropped without any report.
    EXPECT_EQ(synth->gain, 100);
    KlattSetConstParms(synth, parmsFor(8000));
    EXPECT_EQ(synth->parms.sampleRate, 11025);
    KlattFree(synth);  // ignored: the mark does not match
    EXPECT_FALSE(KlattCheck(nullptr));
    synth->identity = identity;
    KlattFree(synth);
}

}  // namespace
