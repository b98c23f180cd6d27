// Synthesis driver: turns the parameter tracks into frames for the Klatt
// synthesizer and delivers its blocks, split at due index marks, to the
// host's audio callback. The functions take plain values; the rule
// externals with typed operands wrap them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "synth/klatt/audiocontext.h"

namespace klatt {

// The operands of synthesizeExternal after the unused first one.
struct SynthRequest {
    int32_t start = 0, end = 0;  // ms
    int32_t announced = 0;       // ms of the utterance still to come; 0 finishes it
    int32_t position = 0;        // ms, handed on to the timing callback in samples
    int32_t rate = 11025;
    int32_t step = 5;                                                                         // frame length, ms (0: 5)
    int32_t formantCount = 5;                                                                 // cascade formants (0: 5)
    int32_t overallOffset = 0, aspirationOffset = 0, fricationOffset = 0, voicingOffset = 0;  // dB
    int32_t gain = 100;                                                                       // percent
};

// Frame values the runs start from, as (index, value) pairs ended by index 63.
extern const int16_t kSynthDefaultPairs[][2];
void synthDefaultValues(int32_t values[kKlattParamCount]);

// pairs: (parameter number from 1, value) ... ended by the number 0, at most
// pairCount entries. Returns 0 on success, 1 on failure.
int synthesizeExternal(AudioContext& ctx, const SynthRequest& req, const int32_t* pairs, size_t pairCount);
int setSynthContinuous(AudioContext& ctx);

// One run in track mode; 1 on success, 0 on failure.
int runSynthesis(AudioContext& ctx, const SynthRequest& req, const int32_t values[kKlattParamCount]);
// Closes the synthesizer and ends the utterance.
void finishSynthesis(AudioContext& ctx);
// The synthesizer's sample hook; owner is the AudioContext.
int sampleCallback(void* owner, const KlattSampleBlock* block);

}  // namespace klatt
