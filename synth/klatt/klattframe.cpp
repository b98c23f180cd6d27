// Klatt frame synthesis: frame set-up, the voicing source pitch period by
// pitch period, the cascade and parallel branches and sample delivery.
#include <algorithm>

#include "synth/klatt/klatt.h"

namespace klatt {

namespace {

// Turns one parameter frame into blocks of at most kKlattMaxBlock samples and hands each to the
// sample hook. Frame set-up loads resonators and gains first; each block then builds the voicing
// source in s.s, lets the cascade branch filter it in place, and adds the parallel branch on top.
// Pitch periods ignore block and frame edges: what does not fit waits in remClosed1, remOpen and
// remClosed2 and is played first in the next block. The two branch times keep the filters ringing
// after their sources stop. History for coefficient transitions is saved last, once all blocks are
// done.
constexpr int32_t kTransitionMs = 20;
constexpr int32_t kFlutterConstants[3] = {2615, 1462, 968};

// ---- source segments: closed (even entries) and open (odd entries) ----

void segmentsReset(KlattSynth& s) {
    // An empty closed segment comes first, so even entries stay closed even when the block opens
    // inside a pulse.
    s.segmentCount = 1;
    s.segments[0] = 0;
}

void segmentsAdd(KlattSynth& s, bool open, int32_t len) {
    if (len <= 0) return;
    // Parity of the last index tells its kind; merging equal neighbours keeps the alternation that
    // noiseBlock relies on.
    const bool lastOpen = ((s.segmentCount - 1) & 1) != 0;
    if (lastOpen == open)
        s.segments[s.segmentCount - 1] += len;
    else
        s.segments[s.segmentCount++] = len;
}

void emitZeros(KlattSynth& s, int32_t& p, int32_t len) {
    if (len <= 0) return;
    std::fill(s.s + p, s.s + p + len, 0);
    p += len;
    segmentsAdd(s, false, len);
}

// Open-phase samples k0 .. k0 + len - 1 of a pulse of openLen samples: the
// derivative of a cubic glottal flow, x (2/3 - x) with x = k / openLen.
void emitPulse(KlattSynth& s, int32_t& p, int32_t k0, int32_t len, int32_t openLen, int32_t amp) {
    if (len <= 0) return;
    // Tripled in 64 bits and capped, since the divider takes 32-bit operands.
    const int64_t scaled = std::min<int64_t>(int64_t{amp} * 3, INT32_MAX);
    const int32_t g = KlattDivQ15(static_cast<int32_t>(scaled), s.parms.sampleRate * 4);
    for (int32_t k = k0; k < k0 + len; ++k) {
        const int32_t x = KlattDivQ15(k, openLen);
        // 21845 is 2/3 in 15-bit fractions, so the pulse is positive up to two thirds of the open
        // phase and negative after it. Halfway, x = 16384 gives 16384 * 5461 >> 15 = 2730.
        const int32_t v = KlattMulQ15(x, 21845 - x);
        s.s[p++] = KlattMulQ15(v * 16, g);
    }
    segmentsAdd(s, true, len);
}

// ---- pitch periods ----

void periodTiming(KlattSynth& s) {
    const int64_t rate = s.parms.sampleRate;
    const int64_t f0 = s.curF0;
    // F0 is in tenths of Hz and the carry in thousandths of a sample. At rate 11025 and F0 1000 a
    // period is 110.25 samples: with carry 0 it is rounded up to 111, and periodCarry then notes
    // 750 samples-thousandths too many, so the next is 110. F0 must be positive, which
    // generateSource checks.
    int64_t t = (rate * 10000 / f0 - s.carry + 999) / 1000;
    t = std::max<int64_t>(t, 1);  // a pitch above the rate would never advance
    int64_t o = (rate * 100 * s.curOq + (499 - int64_t{s.carry}) * f0) / (f0 * 1000);
    // An open quotient above 100 would otherwise make the closed length negative.
    o = std::clamp<int64_t>(o, 0, t);
    s.period = static_cast<int32_t>(t);
    s.openLen = static_cast<int32_t>(o);
    s.closedLen = static_cast<int32_t>(t - o);
}

void periodCarry(KlattSynth& s) {
    const int64_t rate = s.parms.sampleRate;
    // Uses the period just emitted, so it must run before periodTiming replaces it. Periods of
    // 111, 110, 110 and 110 bring the carry through 750, 500 and 250 back to 0.
    s.carry = static_cast<int32_t>(s.carry + int64_t{s.period} * 1000 - rate * 10000 / s.curF0);
}

int32_t flutterIndex(int32_t x) { return (x * 50) >> 15; }

void applyFlutter(KlattSynth& s, int32_t fl) {
    const int64_t rate = s.parms.sampleRate;
    const int64_t n = s.flutterCount % rate;  // keeps k * N within 64 bits for any N
    int32_t sum = 0;
    for (int32_t k : kFlutterConstants) {
        const int32_t p = KlattDivQ15(static_cast<int32_t>(k * n % rate), static_cast<int32_t>(rate));
        if (p <= 8192)
            sum += kKlattFlutterTable[flutterIndex(p)];
        else if (p <= 16384)
            sum += kKlattFlutterTable[50 - flutterIndex(p - 8192)];
        else if (p <= 24576)
            sum -= kKlattFlutterTable[flutterIndex(p - 16384)];
        else
            sum -= kKlattFlutterTable[50 - flutterIndex(p - 24576)];
    }
    const int32_t d = KlattMulQ15(s.curF0, sum);
    // At least 1, because F0 is a divisor in the period and delay formulas.
    s.curF0 = std::max(s.curF0 + KlattMulQ15(d, fl), 1);
}

// Source settings taken at the first voiced block of a frame.
void voicedSetup(KlattSynth& s, const KlattFrame& f) {
    // Flutter changes curF0, so it has to come before the pulse delay and the period timing that
    // use it.
    if (f.p[kKlattFl] != 0) applyFlutter(s, f.p[kKlattFl]);
    if (s.curOq > 0) {
        const int32_t level = s.av + s.voicingOffset + s.overallOffset;
        s.voiceAmp = level <= 0 ? 0 : (KlattDbToLinear(level) * 591) >> 5;
    }
    if (s.curDi > 0) {
        // The phase restarts only when the effect switches on, so alternation continues across
        // frames and the first period is undelayed at full amplitude.
        if (!s.diploOn) {
            s.diploOn = 1;
            s.diploPhase = 0;
        }
    } else {
        s.diploOn = 0;
    }
    if (s.diploOn) {
        const int32_t keep = 100 - s.curDi;
        s.diploAmp = keep < 1 ? 0 : static_cast<int32_t>(int64_t{s.voiceAmp} * keep / 100);
        // The delay is curDi percent of the closed phase. With curDi 25, curOq 50, rate 11025 and
        // F0 1000 it is 13 samples, and the amplitude falls to 75 percent.
        const int64_t delay = int64_t{s.curDi} * s.parms.sampleRate * (100 - s.curOq) / (int64_t{s.curF0} * 1000);
        s.diploDelay = static_cast<int32_t>(std::clamp<int64_t>(delay, 0, INT32_MAX));
    }
    const int32_t tl = std::min(f.p[kKlattTl], 35);
    KlattResonator& tilt = s.res[kKlattTilt];
    if (tl <= 0 || s.cascadeTime < 1) {
        tilt.active = 0;
    } else {
        tilt.active = s.cascadeTime;
        KlattSetTilt(s, tl);
    }
    s.tiltSetThisFrame = true;
    periodTiming(s);
}

// Whole periods while they fit, then the cut period's first part; the rest
// of a cut period waits in the remainders for the next block.
void voicedPeriods(KlattSynth& s, int32_t& p, int32_t n) {
    while (p < n) {
        const bool late = s.diploOn && s.diploPhase == 1;
        // The delay is taken out of the closed phase, so the period length stays the same; the cap
        // keeps the rest from going negative.
        const int32_t lead = late ? std::min(s.diploDelay, s.closedLen) : 0;
        const int32_t amp = late ? s.diploAmp : s.voiceAmp;
        const int32_t closed = s.closedLen - lead;
        const bool fits = s.period <= n - p;
        if (fits) {
            emitZeros(s, p, lead);
            emitPulse(s, p, 0, s.openLen, s.openLen, amp);
            emitZeros(s, p, closed);
        } else {
            // Each part takes what room is left. With no lead, 55 open and 56 closed samples and
            // room for 80, the pulse is whole, 25 zeros follow and remClosed2 keeps 31.
            const int32_t z = std::min(lead, n - p);
            emitZeros(s, p, z);
            s.remClosed1 = lead - z;
            const int32_t o = std::min(s.openLen, n - p);
            emitPulse(s, p, 0, o, s.openLen, amp);
            s.remOpen = s.openLen - o;
            // periodTiming below overwrites openLen, so the cut pulse keeps its own length and
            // amplitude for its remaining samples.
            s.cutOpenLen = s.openLen;
            s.cutAmp = amp;
            const int32_t c = std::min(closed, n - p);
            emitZeros(s, p, c);
            s.remClosed2 = closed - c;
        }
        if (s.diploOn) s.diploPhase ^= 1;
        periodCarry(s);
        periodTiming(s);
        if (!fits) break;
    }
}

void generateSource(KlattSynth& s, const KlattFrame& f, int32_t n) {
    segmentsReset(s);
    int32_t p = 0;
    // Leftovers of a cut period play in their order: leading zeros, pulse, trailing zeros. A later
    // part waits until the earlier ones are used up.
    if (s.remClosed1 > 0) {
        const int32_t z = std::min(s.remClosed1, n - p);
        emitZeros(s, p, z);
        s.remClosed1 -= z;
    }
    if (s.remClosed1 == 0 && s.remOpen > 0 && p < n) {
        const int32_t o = std::min(s.remOpen, n - p);
        // Starts at the sample where the cut came, with the full pulse length, so the shape
        // continues without a step.
        emitPulse(s, p, s.cutOpenLen - s.remOpen, o, s.cutOpenLen, s.cutAmp);
        s.remOpen -= o;
    }
    if (s.remClosed1 == 0 && s.remOpen == 0 && s.remClosed2 > 0 && p < n) {
        const int32_t z = std::min(s.remClosed2, n - p);
        emitZeros(s, p, z);
        s.remClosed2 -= z;
    }
    KlattResonator& tilt = s.res[kKlattTilt];
    // The leftover goes through the tilt filter as it stood, before voicedSetup may change its
    // coefficients; the new samples are filtered separately at the end.
    if (p > 0 && tilt.active > 0) KlattResonate(tilt, s.s, p);
    const int32_t p0 = p;
    if (p < n) {
        if (s.curF0 <= 0 || s.av == 0) {
            emitZeros(s, p, n - p);
            // Without voicing there is no period to correct, so the next voiced stretch starts
            // with no rounding debt.
            s.carry = 0;
        } else {
            if (!s.voicedThisFrame) {
                s.voicedThisFrame = true;
                voicedSetup(s, f);
            }
            voicedPeriods(s, p, n);
        }
    }
    if (p0 < n && tilt.active > 0) KlattResonate(tilt, s.s + p0, n - p0);
}

// Noise for one block; halved in the closed phases of a voiced frame.
uint32_t noiseBlock(const KlattSynth& s, int16_t* buf, int32_t n, uint32_t state) {
    state = KlattNoise(buf, n, state);
    if (s.av == 0) return state;
    int32_t pos = 0;
    for (int32_t j = 0; j < s.segmentCount && pos < n; ++j) {
        // Zero-length entries, such as an empty first one, simply pass.
        const int32_t len = std::min(s.segments[j], n - pos);
        if ((j & 1) == 0)
            for (int32_t i = pos; i < pos + len; ++i) buf[i] = static_cast<int16_t>(buf[i] >> 1);
        pos += len;
    }
    return state;
}

void decrease(int32_t& ms, int32_t by) { ms = std::max(ms - by, 0); }

void cascadeBranch(KlattSynth& s, int32_t n) {
    if (s.ah != 0) {
        s.aspirationNoise = noiseBlock(s, s.aspNoiseBuf, n, s.aspirationNoise);
        // Aspiration joins the voicing source before the filters, so both get the same cascade.
        KlattAddNoise(s.aspNoiseBuf, s.aspirationGain, s.s, n);
    }
    KlattResonate(s.res[kKlattNasalPole], s.s, n);
    KlattAntiResonate(s.res[kKlattNasalZero], s.nasalZero, s.s, n);
    KlattResonate(s.res[kKlattTrachealPole], s.s, n);
    KlattAntiResonate(s.res[kKlattTrachealZero], s.trachealZero, s.s, n);
    // Formants run in series on the same buffer, highest first.
    for (int i = s.cascadeCount; i >= 1; --i) KlattResonate(s.res[kKlattCascadeF1 + i - 1], s.s, n);
    // With both sources off the branch rings on: from 20 ms, a block of 200 samples at 11025 Hz
    // takes 18, leaving 2 for the next.
    if (s.ah == 0 && s.av == 0) decrease(s.cascadeTime, s.blockTime);
}

void parallelBranch(KlattSynth& s, const KlattFrame& f, int32_t n) {
    if (s.af != 0) {
        s.fricationNoise = noiseBlock(s, s.fricNoiseBuf, n, s.fricationNoise);
        // The working buffer carries four extra low bits, which synthesizeBlock shifts out on
        // output.
        for (int32_t i = 0; i < n; ++i) s.fric[i] = s.fricNoiseBuf[i] * 16;
        if (f.p[kKlattAb] != 0) KlattAddScaled(s.fric, s.bypassGain, s.s, n);
    }
    for (int i = 1; i <= s.cascadeCount; ++i) {
        KlattResonator& r = s.res[kKlattParallelF1 + i - 1];
        if (r.active <= 0) continue;
        // A silent formant still rings out its memory instead of stopping dead, and its own time
        // runs down meanwhile.
        if (s.af == 0 || f.p[kKlattA1f + i - 1] == 0) {
            KlattRingOut(r, s.scratch, n);
            decrease(r.active, s.blockTime);
        } else {
            // KlattResonate works in place, so each formant needs a fresh copy of the shared
            // frication.
            std::copy(s.fric, s.fric + n, s.scratch);
            KlattResonate(r, s.scratch, n);
        }
        for (int32_t k = 0; k < n; ++k) s.s[k] = static_cast<int32_t>(int64_t{s.s[k]} + s.scratch[k]);
    }
    if (s.af == 0) decrease(s.parallelTime, s.blockTime);
}

void deliver(KlattSynth& s, int32_t n) {
    if (s.gain != 100)
        for (int32_t i = 0; i < n; ++i) s.out[i] = static_cast<int32_t>(int64_t{s.out[i]} * s.gain / 100);
    if (s.parms.outputMode == 2 && s.parms.sampleHook) {
        // The hook gets the synthesizer's own buffer, which the next block overwrites. Its result
        // is stored but does not stop synthesis.
        KlattSampleBlock block{n, s.out};
        s.lastHookResult = s.parms.sampleHook(s.owner, &block);
    }
}

void synthesizeBlock(KlattSynth& s, const KlattFrame& f, int32_t n) {
    // A pending piece of a cut period counts as activity; otherwise zeros are still delivered, so
    // timing holds through silence.
    const bool idle =
        s.cascadeTime < 1 && s.parallelTime < 1 && s.remClosed1 == 0 && s.remOpen == 0 && s.remClosed2 == 0;
    if (idle) {
        std::fill(s.out, s.out + n, 0);
    } else {
        generateSource(s, f, n);
        if (!s.parms.filtersOff) {
            if (s.cascadeTime > 0) cascadeBranch(s, n);
            if (s.parallelTime > 0) parallelBranch(s, f, n);
        }
        for (int32_t i = 0; i < n; ++i) s.out[i] = s.s[i] >> 4;
    }
    deliver(s, n);
}

// ---- frame set-up ----

void setupPair(KlattSynth& s, KlattResonator& pole, KlattResonator& zero, const KlattFrame& f, int fpIndex) {
    const int32_t fp = f.p[fpIndex], bp = f.p[fpIndex + 1];
    const int32_t fz = f.p[fpIndex + 2], bz = f.p[fpIndex + 3];
    // An equal pole and zero would cancel, so both are switched off.
    if (fp == fz && bp == bz) {
        pole.active = zero.active = 0;
        return;
    }
    pole.active = zero.active = s.cascadeTime;
    KlattSetFormant(s, pole, fp, bp);
    // The zero is first set up as an ordinary resonator; setupFrame inverts it once its
    // coefficients exist.
    KlattSetFormant(s, zero, fz, bz);
}

void scaleParallel(KlattResonator& r, int32_t g) {
    // The amplitude is folded into the input coefficient, transition sets included, so the sample
    // loop needs no extra gain. KlattUpdateCoefs must rebuild A first, or gains would pile up
    // frame after frame.
    r.a = static_cast<int16_t>((int32_t{r.a} * g) >> 15);
    for (int16_t& a : r.ta) a = static_cast<int16_t>((int32_t{a} * g) >> 15);
}

void setupFrame(KlattSynth& s, const KlattFrame& f) {
    s.av = f.p[kKlattAv];
    s.ah = f.p[kKlattAh];
    s.af = f.p[kKlattAf];
    // Any active source refills the branch time in full; it runs down only in blocks without one.
    if (s.av != 0 || s.ah != 0) s.cascadeTime = kTransitionMs;
    if (s.af != 0) s.parallelTime = kTransitionMs;
    if (s.cascadeTime > 0) {
        setupPair(s, s.res[kKlattNasalPole], s.res[kKlattNasalZero], f, kKlattFnp);
        setupPair(s, s.res[kKlattTrachealPole], s.res[kKlattTrachealZero], f, kKlattFtp);
    }
    const int count = s.cascadeCount;
    for (int i = 1; i <= count; ++i) {
        KlattResonator& c = s.res[kKlattCascadeF1 + i - 1];
        KlattResonator& q = s.res[kKlattParallelF1 + i - 1];
        c.active = s.cascadeTime;
        KlattSetFormant(s, c, f.p[klattFormantFreqIndex(i)], f.p[klattFormantBwIndex(i)]);
        if (s.parallelTime < 1) {
            q.active = 0;
            continue;
        }
        KlattSetFormant(s, q, c.freq, f.p[kKlattB1f + i - 1]);
        // With a zero amplitude the active time is left alone, so a formant sounding before can
        // finish ringing.
        if (f.p[kKlattA1f + i - 1] != 0) q.active = s.parallelTime;
    }
    // Skips the tilt filter, which voicedSetup loads, and the parallel formants, which are scaled
    // separately below.
    for (int k = kKlattNasalZero; k < kKlattCascadeF1 + count; ++k)
        if (s.res[k].active > 0) KlattUpdateCoefs(s.res[k]);
    const int32_t fricLevel = s.af + s.fricationOffset + s.overallOffset;
    s.bypassGain = f.p[kKlattAb] != 0 ? KlattMulQ15(KlattDbToLinear(fricLevel + f.p[kKlattAb]), -4) : 0;
    // Neighbouring parallel formants enter with opposite signs: +4, -4, +4 and so on.
    int32_t sign = 4;
    for (int i = 1; i <= count; ++i, sign = -sign) {
        KlattResonator& q = s.res[kKlattParallelF1 + i - 1];
        if (q.active <= 0) continue;
        KlattUpdateCoefs(q);
        const int32_t amp = f.p[kKlattA1f + i - 1];
        scaleParallel(q, amp != 0 ? KlattMulQ15(KlattDbToLinear(fricLevel + amp), sign) : 0);
    }
    if (s.cascadeTime > 0) {
        // Must follow the coefficient update, since it reads the finished coefficients and
        // transition sets.
        KlattMakeZero(s.res[kKlattNasalZero], s.nasalZero);
        KlattMakeZero(s.res[kKlattTrachealZero], s.trachealZero);
    }
    s.curF0 = f.p[kKlattF0];
    s.curDi = f.p[kKlattDi];
    s.curOq = f.p[kKlattOq];
    // Cleared here so that voicedSetup runs once per frame, at the first new voiced period.
    s.voicedThisFrame = false;
    s.tiltSetThisFrame = false;
    s.aspirationGain = s.ah != 0 ? KlattMulQ15(KlattDbToLinear(s.ah + s.aspirationOffset + s.overallOffset), 12800) : 0;
}

void keepHistory(KlattSynth& s) {
    for (int k = 0; k < kKlattResonatorCount; ++k) {
        // In a frame without new voicing the tilt filter was not reloaded, so its history stays as
        // it was.
        if (k == kKlattTilt && !s.tiltSetThisFrame) continue;
        KlattResonator& r = s.res[k];
        if (r.active <= 0) {
            // Zero marks the resonator as unused, so its next use starts without a transition.
            r.prevFreq = r.prevBw = 0;
            r.prevA = r.prevB = r.prevC = 0;
        } else {
            r.prevFreq = r.freq;
            r.prevBw = r.bw;
            r.prevA = r.a;
            r.prevB = r.b;
            r.prevC = r.c;
            ++r.age;
        }
    }
}

}  // namespace

int KlattSynthesizeFrame(KlattSynth* synth, const KlattFrame& frame) {
    if (!KlattCheck(synth)) return 0;
    KlattSynth& s = *synth;
    if (s.openState != 2) return 1;  // frames are synthesized only while open
    const int32_t rate = s.parms.sampleRate;
    const int32_t samples = rate > 0 ? KlattFrameSamples(s, frame.p[kKlattUi]) : 0;
    setupFrame(s, frame);
    s.blockLen = std::min(samples, kKlattMaxBlock);
    // A frame of 450 samples runs as blocks of 200, 200 and 50. With no samples the loop is
    // skipped, which also avoids dividing by a zero rate.
    for (int32_t left = samples; left > 0;) {
        const int32_t n = std::min(s.blockLen, left);
        s.blockTime = static_cast<int32_t>(int64_t{n} * 1000 / rate);
        synthesizeBlock(s, frame, n);
        left -= n;
    }
    s.flutterCount += samples;
    keepHistory(s);
    return 1;
}

}  // namespace klatt
