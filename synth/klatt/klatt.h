// Integer Klatt cascade/parallel formant synthesizer: the synthesizer object,
// its constant settings, the 62-parameter frame and the fixed-point helpers.
// All run-time arithmetic is 32-bit integer (wider only where a product of
// two 32-bit values needs it); no floating point.
#pragma once

#include <cstdint>

#include "synth/klatt/klatttables.h"

namespace klatt {

inline constexpr int kKlattParamCount = 62;
inline constexpr int kKlattMaxBlock = 200;  // samples per synthesis block
inline constexpr int kKlattMaxFormants = 8;
inline constexpr int kKlattResonatorCount = 21;

// Parameter indexes of a KlattFrame.
enum KlattParam : int {
    kKlattUi = 0,
    kKlattF0,
    kKlattAv,
    kKlattOq,
    kKlattTl,
    kKlattFl,
    kKlattDi,
    kKlattAh,
    kKlattAf,
    kKlattF1 = 9,
    kKlattB1,
    kKlattDf1,
    kKlattDb1,
    kKlattF2,
    kKlattB2,
    kKlattF3,
    kKlattB3,
    kKlattF4,
    kKlattB4,
    kKlattF5,
    kKlattB5,
    kKlattF6,
    kKlattB6,
    kKlattF7,
    kKlattB7,
    kKlattF8,
    kKlattB8,
    kKlattFnp = 27,
    kKlattBnp,
    kKlattFnz,
    kKlattBnz,
    kKlattFtp,
    kKlattBtp,
    kKlattFtz,
    kKlattBtz,
    kKlattA1f = 35,
    kKlattAb = 43,
    kKlattB1f = 44,
    kKlattAnv = 52,
    kKlattAtv = 61,
};

// Index of the frequency and bandwidth parameters of cascade formant i (1..8).
inline constexpr int klattFormantFreqIndex(int i) { return i == 1 ? kKlattF1 : kKlattF2 + 2 * (i - 2); }
inline constexpr int klattFormantBwIndex(int i) { return klattFormantFreqIndex(i) + 1; }

// The 62 parameter names followed by "ms".
extern const char* const kKlattParamNames[kKlattParamCount + 1];

struct KlattFrame {
    int32_t p[kKlattParamCount];
};

using KlattErrorHook = void (*)(void* owner, const char* title, const char* message);

struct KlattSampleBlock {
    int32_t count;
    int32_t* words;
};
using KlattSampleHook = int (*)(void* owner, const KlattSampleBlock* block);

// The 17 constant settings words.
struct KlattConstParms {
    int32_t frameScale = 0;  // samples of a frame = ui * scale * rate / 100000
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;  // stored only
    int32_t cascadeCount = 0;   // cascade formants, 1..8
    int32_t noiseSeed = 0;      // low 16 bits seed both noise generators
    int32_t stored5 = 0, stored6 = 0;
    int32_t filtersOff = 0;  // not 0: the source alone is output
    int32_t voicingOffset = 0, aspirationOffset = 0, fricationOffset = 0, overallOffset = 0;
    int32_t stored12 = 0, stored13 = 0;
    KlattErrorHook errorHook = nullptr;
    int32_t outputMode = 0;  // 2: each block goes to the sample hook
    KlattSampleHook sampleHook = nullptr;
};

// A second-order resonator. A is scaled by 1/8192, B by 1/16384, C by 1/32768
// (shift bytes 2 and 1). The three transition sets ease a coefficient change
// over the first samples of a frame.
struct KlattResonator {
    int16_t a = 0, b = 0, c = 0;
    uint8_t shiftA = 2, shiftB = 1;
    int16_t ta[3] = {}, tb[3] = {}, tc[3] = {};
    int32_t y1 = 0, y2 = 0;              // previous two outputs (inputs for an anti-resonator)
    int32_t freq = 0, bw = 0;            // this frame's clamped Hz
    int32_t cosValue = 0, radValue = 0;  // this frame's table values
    int32_t prevFreq = 0, prevBw = 0;
    int16_t prevA = 0, prevB = 0, prevC = 0;
    int32_t active = 0;     // ms; the resonator runs only while positive
    int32_t transLeft = 0;  // transition samples still to use (3 or 0)
    int32_t age = 0;        // frames
};

// Anti-resonator coefficients in units of 1/16.
struct KlattZero {
    int32_t a = 0, b = 0, c = 0;
    int32_t ta[3] = {}, tb[3] = {}, tc[3] = {};
};

enum KlattResonatorIndex : int {
    kKlattTilt = 0,
    kKlattNasalZero = 1,
    kKlattTrachealZero = 2,
    kKlattNasalPole = 3,
    kKlattTrachealPole = 4,
    kKlattCascadeF1 = 5,
    kKlattParallelF1 = 13,
};

struct KlattSynth {
    const char* identity = nullptr;
    void* owner = nullptr;
    const int16_t* freqTable = nullptr;
    const int16_t* bwTable = nullptr;
    int32_t configured = 0;
    int32_t openState = 0;  // 2 open, 0 closed
    int32_t gain = 100;     // percent
    KlattConstParms parms;
    int32_t cascadeCount = 5;
    int32_t voicingOffset = 0, aspirationOffset = 0, fricationOffset = 0, overallOffset = 0;
    uint32_t aspirationNoise = 0, fricationNoise = 0;
    int32_t rateClass = 2;  // 1: 11025 Hz, 0: 8000 Hz, 2: other

    KlattResonator res[kKlattResonatorCount];
    KlattZero nasalZero, trachealZero;
    bool tiltSetThisFrame = false;

    // Source state.
    int32_t cascadeTime = 0, parallelTime = 0;  // transition times, ms
    int32_t voiceAmp = 0, diploAmp = 0;
    int32_t diploOn = 0, diploPhase = 0, diploDelay = 0;
    int32_t period = 0, openLen = 0, closedLen = 0;
    int32_t carry = 0;  // milli-samples
    int32_t remClosed1 = 0, remOpen = 0, remClosed2 = 0;
    int32_t cutOpenLen = 0, cutAmp = 0;
    int32_t blockLen = 0, blockTime = 0;
    int64_t flutterCount = 0;  // samples since open
    int32_t curF0 = 0, curOq = 0, curDi = 0;
    int32_t av = 0, ah = 0, af = 0;
    bool voicedThisFrame = false;
    int32_t bypassGain = 0, aspirationGain = 0;

    int32_t s[kKlattMaxBlock] = {};
    int32_t scratch[kKlattMaxBlock] = {};
    int32_t fric[kKlattMaxBlock] = {};
    int16_t aspNoiseBuf[kKlattMaxBlock] = {};
    int16_t fricNoiseBuf[kKlattMaxBlock] = {};
    // Source segments of the current block: lengths alternating closed (even
    // entries) and open (odd entries).
    int32_t segments[2 * kKlattMaxBlock + 4] = {};
    int32_t segmentCount = 0;
    int32_t out[kKlattMaxBlock] = {};
    int32_t lastHookResult = 0;
};

// Life cycle. Every operation first checks the identity mark and does nothing
// (0 where there is a result) when it does not match.
KlattSynth* KlattCreate(void* owner);
void KlattFree(KlattSynth* synth);
bool KlattCheck(const KlattSynth* synth);
void KlattSetConstParms(KlattSynth* synth, const KlattConstParms& parms);
int KlattOpen(KlattSynth* synth);
void KlattClose(KlattSynth* synth);
void KlattSetGain(KlattSynth* synth, int32_t percent);
int KlattSynthesizeFrame(KlattSynth* synth, const KlattFrame& frame);

// Fixed-point helpers.
int32_t KlattMulQ15(int32_t v, int32_t g);
int32_t KlattDivQ15(int32_t a, int32_t b);
int32_t KlattDbToLinear(int32_t db);
uint32_t KlattNoise(int16_t* buffer, int n, uint32_t state);
void KlattResonate(KlattResonator& r, int32_t* buffer, int n);
void KlattAntiResonate(KlattResonator& r, const KlattZero& z, int32_t* buffer, int n);
void KlattRingOut(KlattResonator& r, int32_t* buffer, int n);
void KlattAddNoise(const int16_t* noise, int32_t gain, int32_t* buffer, int n);
void KlattAddScaled(const int32_t* source, int32_t gain, int32_t* buffer, int n);

// Coefficient rules.
struct KlattCoefs {
    int16_t a, b, c;
};
// A, B, C from a frequency-table value and a bandwidth-table value, with the
// low bits cleared so that A + B/2 + C/4 = 8192.
KlattCoefs KlattCoefsFromTables(int32_t cosValue, int32_t radValue);
// Clamps F and BW, stores them and their table values in the resonator.
void KlattSetFormant(const KlattSynth& synth, KlattResonator& r, int32_t freq, int32_t bw);
// Coefficients from the stored table values, with a 3-sample transition
// when the resonator was active in the previous frame and F or BW changed.
void KlattUpdateCoefs(KlattResonator& r);
// Converts a resonator's coefficients (and transition sets) into zero ones.
void KlattMakeZero(const KlattResonator& r, KlattZero& z);
// Tilt resonator coefficients for tl 1..35.
void KlattSetTilt(KlattSynth& synth, int32_t tl);

// Samples of one frame of ui ms (64-bit product).
int32_t KlattFrameSamples(const KlattSynth& synth, int32_t ui);

}  // namespace klatt
