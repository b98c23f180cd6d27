// The procedures the prosody phases call across their files, and the
// contour codes and limits they share. Node arguments are plain node
// pointers; each returns PLX_DONE or PLX_FAILED like every rule procedure.
#pragma once

#include <cstdint>

#include "rules/runtimenames.h"
#include "synth/runtime/program.h"

namespace jp {

// Contour codes of an intonation phrase (enumeration constants: only their
// identity matters).
constexpr int16_t JP_CONTOUR_CONTINUATION = 1;
constexpr int16_t JP_CONTOUR_STATEMENT = 13;
constexpr int16_t JP_CONTOUR_QUESTION = 14;
constexpr int16_t JP_CONTOUR_EXCLAMATION = 16;
constexpr int16_t JP_CONTOUR_LOW_HIGH = 25;
// Tone codes.
constexpr int16_t JP_TONE_NONE = 0;
constexpr int16_t JP_TONE_HIGH = 2;
constexpr int16_t JP_TONE_LOW = 3;

// Length floors and pause lengths of the duration step.
constexpr int16_t JP_MIN_PHONE_DURATION = 3;
constexpr int16_t JP_MIN_TRANSITION_DURATION = 1;
constexpr int16_t JP_LONE_PAUSE = 50;
constexpr int16_t JP_MIN_PAUSE = 25;
// Kinds of span laid by apply_duration_span.
constexpr int16_t JP_SPAN_PLAIN = 0;
constexpr int16_t JP_SPAN_RELEASE = 1;
constexpr int16_t JP_SPAN_TRANSITION = 3;

// --- Phrase tones and accents ---------------------------------------------------------
int mark_accent_phrases(ProgramInstance* pi);
int assign_phrase_tones(ProgramInstance* pi);
int syllable_phrase_rule(ProgramInstance* pi);
// Syllable tokens from a up to the end of the accent phrase (a scan bounded
// by inton_phr): the position of the first one named 1, 0 when none.
int16_t syllable_accent_b(ProgramInstance* pi, void* p);
int16_t syllable_span(ProgramInstance* pi, void* a, void* b);

// --- Durations ------------------------------------------------------------------------
// Lays one Ms token of `length` between the nodes (nucleus lengthening,
// stretch, floor by kind); PLX_FAILED when it cannot be laid.
int apply_duration_span(ProgramInstance* pi, int32_t length, void* from, void* to, int16_t kind);
// length × 12/10 in the accent nucleus of a prominent word; fails elsewhere.
int nucleus_lengthening(ProgramInstance* pi, int32_t& length);
int16_t vowel_span_value(ProgramInstance* pi, void* b);

// --- Nucleus timing -------------------------------------------------------------------
int voiced_span(ProgramInstance* pi);
int stretch_boundary(ProgramInstance* pi);
// The voiced vowel after p (neither devoiced nor h-coloured) has the same
// vowel right before (after) it.
bool same_vowel_before(ProgramInstance* pi, void* p);
bool same_vowel_after(ProgramInstance* pi, void* p);

// --- Track writers --------------------------------------------------------------------
int put_track_point(ProgramInstance* pi, int16_t track, int16_t value, int32_t t1, int32_t t2);
int put_track_value(ProgramInstance* pi, int16_t track, int16_t value, int32_t t, int16_t mode, void* p);

}  // namespace jp
