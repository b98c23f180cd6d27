// The procedures the segment step calls across its files: the track writers
// of one phone, the per-syllable and per-word source and synthesis settings,
// and the output of a finished stretch. Node arguments are plain node
// pointers; times are ms from the start of the utterance's synthesis. Each
// returns PLX_DONE or PLX_FAILED like every rule procedure.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace jp {

// Interval at which the synthesis run reads the tracks, ms.
constexpr int16_t JP_SYNTH_FRAME_MS = 5;
// Hold length passed with every stretch but the last of an utterance, ms.
constexpr int32_t JP_SYNTHESIS_HOLD = 10000;
// Where the current phone lies against the syllable's vowel (nucleus_state).
constexpr int16_t JP_BEFORE_NUCLEUS = 0;
constexpr int16_t JP_IN_NUCLEUS = 1;
constexpr int16_t JP_AFTER_NUCLEUS = 2;
// The inp value whose single byte (0xA4) names the end-of-utterance event.
constexpr int16_t JP_INP_UTTERANCE_END = 197;

// --- Writers ------------------------------------------------------------------------------
// The voice's adaptation of a formant or bandwidth value of `track`.
int16_t adjust_track_value(ProgramInstance* pi, int16_t track, int16_t value);
// adjust_track_value, then a hold over t1 ... t2 (a point when equal).
int put_adjusted_track(ProgramInstance* pi, int16_t track, int16_t value, int32_t t1, int32_t t2);
// One formant track of the current phone from its start and end targets.
int put_formant_pair(ProgramInstance* pi, int16_t track, int16_t start, int16_t end);
int put_fnp(ProgramInstance* pi, int16_t value, int32_t t1, int32_t t2);
int put_fnz(ProgramInstance* pi, int16_t value, int32_t t1, int32_t t2);
// AV: nothing when whispering, a point at t1 while a voicing onset is
// pending, else a hold.
int put_av_track(ProgramInstance* pi, int16_t value, int32_t t1, int32_t t2);
// AF: a point at phone_end_time when p and q are both phone_end, else a hold.
int put_af_track(ProgramInstance* pi, int16_t value, int32_t t1, int32_t t2, void* p, void* q);
// A1F ... A5F and AB held over t1 ... t2, then AF through put_af_track.
struct JpParallelSet {
    int16_t a1f, a2f, a3f, a4f, a5f, ab, af;
};
int put_parallel_set(ProgramInstance* pi, const JpParallelSet& set, int32_t t1, int32_t t2, void* p, void* q);
// The frication of a fricative: AF points and the parallel holds from the
// targets; sets parallel_own.
int put_frication_tracks(ProgramInstance* pi);
// One AV point at voicing_onset_time, which is then cleared.
int voicing_onset(ProgramInstance* pi);

// --- Per phone, syllable and word ------------------------------------------------------
// The targets of the current phone (phone_start ... phone_end) into the tracks.
int phone_targets(ProgramInstance* pi);
// FL, FTP, FTZ (and AV when whispering) over the current syllable.
int syllable_source(ProgramInstance* pi);
// Aspiration before a word-initial phone marked to follow an h.
int initial_h_aspiration(ProgramInstance* pi);
// All 28 tracks held at their rest values over t1 ... t2.
int init_all_tracks(ProgramInstance* pi, void* p, void* q, int32_t t1, int32_t t2);
int cascade_formant_count(ProgramInstance* pi);
// The synthesis settings of word_klatt's voice.
int voice_synth_params(ProgramInstance* pi);

// --- Output -------------------------------------------------------------------------------
// The phone events of p1 ... p2, then the synthesis of t1 ... t2; fails
// when the synthesis fails.
int emit_segment_output(ProgramInstance* pi, int16_t spare, void* p1, void* p2, int32_t t1, int32_t t2, int32_t hold);
int report_phone_marks(ProgramInstance* pi, void* p1, void* p2);
int run_synthesizer(ProgramInstance* pi, int16_t spare, int32_t t1, int32_t t2, int32_t hold);

// --- Of the targets' files ------------------------------------------------------------------
// The per-phone reset of the target variables.
int reset_segment_targets(ProgramInstance* pi);

}  // namespace jp
