// Klatt synthesizer object, settings, fixed-point helpers and coefficient rules.
#include "synth/klatt/klatt.h"

#include <algorithm>
#include <new>

namespace klatt {

namespace {

// Turns table values into second-order resonators, runs them over sample blocks in fixed point,
// and manages the synthesizer object that owns them. The object is created, given its constants
// and then opened; setting the constants closes it, so an open must follow. For a frame,
// KlattSetFormant stores table values, KlattUpdateCoefs makes coefficients and a short transition
// from them, and KlattMakeZero inverts them for the anti-resonators. The filter loops carry a
// resonator's two-sample memory and transition counter from one block to the next.
const char kIdentity[] = "integer Klatt formant synthesizer";
const char kOpenTitle[] = " KlattOpen error";

void reportError(const KlattSynth& synth, const char* message) {
    // The hook is optional; without one, a failed open shows only in KlattOpen's zero result.
    if (synth.parms.errorHook) synth.parms.errorHook(synth.owner, kOpenTitle, message);
}

int16_t toInt16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// This sample's coefficients from `set`: a transition set while the
// resonator still has some, else the frame's own.
template <class Coefficients>
void sampleCoefficients(KlattResonator& r, const Coefficients& set, int32_t& a, int32_t& b, int32_t& c) {
    if (r.transLeft > 0) {
        // The counter drops by one per sample, so 3, 2, 1 pick sets 0, 1, 2 and the fourth sample
        // uses the frame's own coefficients.
        const int i = 3 - r.transLeft--;
        a = set.ta[i];
        b = set.tb[i];
        c = set.tc[i];
    } else {
        a = set.a;
        b = set.b;
        c = set.c;
    }
}

void resetForOpen(KlattSynth& synth) {
    for (KlattResonator& r : synth.res) {
        // A previous frequency of zero tells KlattUpdateCoefs there is nothing to ease from, so
        // the first frame after an open has no transition.
        r.prevFreq = 0;
        r.prevBw = 0;
        r.active = 0;
        r.transLeft = 0;
        r.age = 0;
    }
    synth.cascadeTime = 0;
    synth.parallelTime = 0;
    synth.remClosed1 = synth.remOpen = synth.remClosed2 = 0;
    synth.flutterCount = 0;
    synth.diploOn = 0;
    synth.diploPhase = 0;
}

}  // namespace

const char* const kKlattParamNames[kKlattParamCount + 1] = {
    "ui",  "f0",  "av",  "oq",  "tl",  "fl",  "di",  "ah",  "af",  "f1",  "b1",  "df1", "db1", "f2",  "b2",  "f3",
    "b3",  "f4",  "b4",  "f5",  "b5",  "f6",  "b6",  "f7",  "b7",  "f8",  "b8",  "fnp", "bnp", "fnz", "bnz", "ftp",
    "btp", "ftz", "btz", "a1f", "a2f", "a3f", "a4f", "a5f", "a6f", "a7f", "a8f", "ab",  "b1f", "b2f", "b3f", "b4f",
    "b5f", "b6f", "b7f", "b8f", "anv", "a1v", "a2v", "a3v", "a4v", "a5v", "a6v", "a7v", "a8v", "atv", "ms",
};

KlattSynth* KlattCreate(void* owner) {
    KlattSynth* synth = new (std::nothrow) KlattSynth();
    if (!synth) return nullptr;
    synth->identity = kIdentity;
    synth->owner = owner;
    return synth;
}

void KlattFree(KlattSynth* synth) {
    if (!KlattCheck(synth)) return;
    synth->identity = nullptr;
    delete synth;
}

// Compares the address of the mark, not its text.
bool KlattCheck(const KlattSynth* synth) { return synth && synth->identity == kIdentity; }

void KlattSetConstParms(KlattSynth* synth, const KlattConstParms& parms) {
    if (!KlattCheck(synth)) return;
    KlattClose(synth);
    synth->parms = parms;
    synth->aspirationNoise = synth->fricationNoise = static_cast<uint32_t>(parms.noiseSeed) & 0xffffu;
    if (parms.sampleRate == 11025) {
        synth->freqTable = kKlattFreqTable11025;
        synth->bwTable = kKlattBwTable11025;
        synth->rateClass = 1;
    } else if (parms.sampleRate == 8000) {
        synth->freqTable = kKlattFreqTable8000;
        synth->bwTable = kKlattBwTable8000;
        synth->rateClass = 0;
    } else {
        synth->rateClass = 2;  // keeps whatever tables are installed
    }
    synth->carry = 0;
    // More formants than resonators would overrun the bank; fewer than one
    // leaves no cascade at all.
    synth->cascadeCount = std::clamp<int32_t>(parms.cascadeCount, 1, kKlattMaxFormants);
    synth->voicingOffset = parms.voicingOffset;
    synth->aspirationOffset = parms.aspirationOffset;
    synth->fricationOffset = parms.fricationOffset;
    synth->overallOffset = parms.overallOffset;
    synth->configured = 1;
}

int KlattOpen(KlattSynth* synth) {
    if (!KlattCheck(synth)) return 0;
    if (!synth->configured) {
        reportError(*synth, "Call KlattSetConstParms at least once before KlattOpen!");
        return 0;
    }
    if (synth->openState == 2) {
        reportError(*synth, "Synthesizer is already open!");
        return 0;
    }
    // Only 8000 and 11025 Hz install tables, so another rate opens only if earlier settings left a
    // pair in place.
    if (!synth->freqTable || !synth->bwTable) {
        reportError(*synth, "No coefficient tables for this sample rate!");
        return 0;
    }
    resetForOpen(*synth);
    synth->openState = 2;
    return 1;
}

void KlattClose(KlattSynth* synth) {
    if (KlattCheck(synth)) synth->openState = 0;
}

void KlattSetGain(KlattSynth* synth, int32_t percent) {
    if (KlattCheck(synth)) synth->gain = percent;
}

int32_t KlattFrameSamples(const KlattSynth& synth, int32_t ui) {
    // With ui 10, scale 100 and rate 11025 this is 110.25, cut to 110 samples; a negative product
    // gives 0.
    const int64_t n = int64_t{ui} * synth.parms.frameScale * synth.parms.sampleRate / 100000;
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
}

// Pre-shifts v by its magnitude so that the product stays within 32 bits.
int32_t KlattMulQ15(int32_t v, int32_t g) {
    // Every branch shifts right by 15 in all, partly before the product and partly after, so large
    // values lose low bits. For v = 100000 and g = 16384: 100000 >> 4 = 6250, times g is
    // 102400000, and >> 11 gives 50000. The magnitude is 64-bit because INT32_MIN has no 32-bit
    // negative.
    const int64_t mag = v < 0 ? -int64_t{v} : int64_t{v};
    int64_t r;
    if (mag <= 0xFFFF)
        r = (int64_t{v} * g) >> 15;
    else if (mag <= 0xFFFFF)
        r = (int64_t{v >> 4} * g) >> 11;
    else if (mag <= 0xFFFFFF)
        r = (int64_t{v >> 8} * g) >> 7;
    else if (mag <= 0xFFFFFFF)
        r = (int64_t{v >> 12} * g) >> 3;
    else
        r = int64_t{v >> 15} * g;
    return static_cast<int32_t>(r);
}

int32_t KlattDivQ15(int32_t a, int32_t b) {
    const bool negative = (a < 0) != (b < 0);
    const int64_t ma = a < 0 ? -int64_t{a} : int64_t{a};
    const int64_t mb = b < 0 ? -int64_t{b} : int64_t{b};
    int64_t q;
    // A quotient of one or more, and division by zero, give 32767 with the sign applied
    // afterwards; otherwise it is rounded to nearest, so 1/3 gives 10923.
    if (mb == 0 || ma >= mb)
        q = 32767;
    else
        q = (ma * 32768 + mb / 2) / mb;
    return static_cast<int32_t>(negative ? -q : q);
}

int32_t KlattDbToLinear(int32_t db) {
    if (db <= 0) return 0;
    // Twenty steps of x double the result: 60 dB gives x = 199, hence 2 << 9 times table entry 19.
    // The cap of 400 makes levels from 121 dB up all equal and bounds the shift.
    const int32_t x = static_cast<int32_t>(std::min<int64_t>(int64_t{db} * 299 / 90, 400));
    return KlattMulQ15(2 << (x / 20), kKlattDbTable[x % 20]);
}

uint32_t KlattNoise(int16_t* buffer, int n, uint32_t state) {
    for (int i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        buffer[i] = static_cast<int16_t>(static_cast<uint16_t>(state & 0xffffu));
    }
    // The caller must store this state and pass it back, or the next block repeats the same noise.
    return state;
}

void KlattResonate(KlattResonator& r, int32_t* buffer, int n) {
    if (r.active <= 0) return;
    int32_t y1 = r.y1, y2 = r.y2;
    for (int i = 0; i < n; ++i) {
        int32_t a, b, c;
        sampleCoefficients(r, r, a, b, c);
        // Computes A x + B y1 + C y2. The left shifts make up for A and B being held in coarser
        // units than the 15-bit ones KlattMulQ15 assumes.
        const int64_t y = int64_t{KlattMulQ15(y2, c)} + (int64_t{KlattMulQ15(y1, b)} << r.shiftB) +
                          (int64_t{KlattMulQ15(buffer[i], a)} << r.shiftA);
        y2 = y1;
        y1 = static_cast<int32_t>(y);
        buffer[i] = y1;
    }
    r.y1 = y1;
    r.y2 = y2;
}

void KlattAntiResonate(KlattResonator& r, const KlattZero& z, int32_t* buffer, int n) {
    if (r.active <= 0) return;
    // Here the memory holds past inputs, not outputs. The coefficients come from z, but the
    // transition counter is still the one in r.
    int32_t x1 = r.y1, x2 = r.y2;
    for (int i = 0; i < n; ++i) {
        int32_t a, b, c;
        sampleCoefficients(r, z, a, b, c);
        const int32_t x = buffer[i];
        const int64_t y = ((int64_t{x} * a) >> 4) + ((int64_t{x1} * b) >> 4) + ((int64_t{x2} * c) >> 4);
        x2 = x1;
        x1 = x;
        buffer[i] = static_cast<int32_t>(y);
    }
    r.y1 = x1;
    r.y2 = x2;
}

void KlattRingOut(KlattResonator& r, int32_t* buffer, int n) {
    int32_t y1 = r.y1, y2 = r.y2;
    for (int i = 0; i < n; ++i) {
        // No input term: the buffer is overwritten with the decaying tail, using the settled
        // coefficients, which is why any transition is dropped below.
        const int64_t y = int64_t{KlattMulQ15(y2, r.c)} + (int64_t{KlattMulQ15(y1, r.b)} << r.shiftB);
        y2 = y1;
        y1 = static_cast<int32_t>(y);
        buffer[i] = y1;
    }
    r.transLeft = 0;
    r.y1 = y1;
    r.y2 = y2;
}

void KlattAddNoise(const int16_t* noise, int32_t gain, int32_t* buffer, int n) {
    for (int i = 0; i < n; ++i) buffer[i] = static_cast<int32_t>(buffer[i] + ((int64_t{noise[i]} * gain) >> 11));
}

void KlattAddScaled(const int32_t* source, int32_t gain, int32_t* buffer, int n) {
    for (int i = 0; i < n; ++i) buffer[i] = static_cast<int32_t>(int64_t{buffer[i]} + KlattMulQ15(source[i], gain));
}

namespace {

KlattCoefs coefsFromBC(int32_t b, int32_t c) {
    // Clearing the low bits makes both shifts exact, which gives unity gain at zero frequency
    // unless toInt16 clamps. For b = 16385 and c = -8190 they become 16384 and -8192, and A is
    // 8192 - 8192 + 2048 = 2048.
    b &= ~1;
    c &= ~3;
    return {toInt16(8192 - (b >> 1) - (c >> 2)), toInt16(b), toInt16(c)};
}

}  // namespace

KlattCoefs KlattCoefsFromTables(int32_t cosValue, int32_t radValue) {
    return coefsFromBC(KlattMulQ15(radValue, cosValue), -KlattMulQ15(radValue, radValue));
}

void KlattSetFormant(const KlattSynth& synth, KlattResonator& r, int32_t freq, int32_t bw) {
    // Clamping comes first because the table indexes below are offsets from these minimums.
    r.freq = std::clamp(freq, kKlattFreqMin, kKlattFreqMax);
    r.bw = std::clamp(bw, kKlattBwMin, kKlattBwMax);
    if (!synth.freqTable || !synth.bwTable) return;
    r.cosValue = synth.freqTable[r.freq - kKlattFreqMin];
    r.radValue = synth.bwTable[r.bw - kKlattBwMin];
}

void KlattUpdateCoefs(KlattResonator& r) {
    const KlattCoefs k = KlattCoefsFromTables(r.cosValue, r.radValue);
    r.a = k.a;
    r.b = k.b;
    r.c = k.c;
    r.shiftA = 2;
    r.shiftB = 1;
    r.transLeft = 0;
    if (r.prevFreq == 0 || (r.freq == r.prevFreq && r.bw == r.prevBw)) return;
    // Steps of a quarter: from B 16000 to 16400 the sets hold 16100, 16200 and 16300, and the
    // fourth sample reaches 16400.
    const int32_t dB = (r.b - r.prevB) >> 2;
    const int32_t dC = (r.c - r.prevC) >> 2;
    for (int i = 0; i < 3; ++i) {
        const KlattCoefs t = coefsFromBC(r.prevB + (i + 1) * dB, r.prevC + (i + 1) * dC);
        r.ta[i] = t.a;
        r.tb[i] = t.b;
        r.tc[i] = t.c;
    }
    r.transLeft = 3;
}

void KlattMakeZero(const KlattResonator& r, KlattZero& z) {
    auto convert = [](int32_t a, int32_t b, int32_t c, int32_t& za, int32_t& zb, int32_t& zc) {
        if (a == 0) a = 1;  // a degenerate pole would divide by zero
        // Inverts the resonator in units of 1/16, with the three terms summing to 16 for unity
        // gain at zero frequency. A = 2048, B = 16384, C = -8192 give zb = -64, zc = 16 and za =
        // 64.
        zb = -8 * b / a;
        zc = -4 * c / a;
        za = 16 - zb - zc;
    };
    convert(r.a, r.b, r.c, z.a, z.b, z.c);
    for (int i = 0; i < 3; ++i) convert(r.ta[i], r.tb[i], r.tc[i], z.ta[i], z.tb[i], z.tc[i]);
}

void KlattSetTilt(KlattSynth& synth, int32_t tl) {
    KlattResonator& r = synth.res[kKlattTilt];
    r.transLeft = 0;
    if (synth.rateClass == 1 || synth.rateClass == 0) {
        const KlattTiltRow& row = (synth.rateClass == 1 ? kKlattTilt11025 : kKlattTilt8000)[tl];
        // Rewrites the row to the fixed shifts 2 and 1: a value of 4000 with shift 0 becomes 1000
        // with shift 2, the same gain. tl indexes the table unchecked, so the caller must keep it
        // in range.
        r.a = static_cast<int16_t>(row.a >> (2 - row.shiftA));
        r.b = static_cast<int16_t>((row.b >> (1 - row.shiftB)) & ~1);
        r.c = static_cast<int16_t>(row.c & ~3);
        r.shiftA = 2;
        r.shiftB = 1;
        // These fields hold the tilt setting here, not Hz.
        r.freq = r.bw = tl;
        return;
    }
    const int32_t bw = kKlattTiltBandwidth[tl];
    KlattSetFormant(synth, r, bw * 3 / 8, bw);
    const KlattCoefs k = KlattCoefsFromTables(r.cosValue, r.radValue);
    r.a = k.a;
    r.b = k.b;
    r.c = k.c;
    r.shiftA = 2;
    r.shiftB = 1;
}

}  // namespace klatt
