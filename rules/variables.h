// The rule variables of the Japanese rule program, by kind. Each list is
// the one place a variable is declared: the variable block, the run-time's
// variable tables (so that resets reach every variable) and the counts
// all come from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rules/japaneseschema.h"
#include "rules/prosodyvariables.h"
#include "rules/segmentvariables.h"
#include "synth/runtime/program.h"

namespace jp {

// Node pointers. stream_begin and stream_end are the run-time's first and
// last node; null_pointer is never assigned.
#define JP_POINTER_VARIABLES(X)                                                                                        \
    X(stream_begin)                                                                                                    \
    X(stream_end)                                                                                                      \
    X(null_pointer)                                                                                                    \
    X(input_end)                                                                                                       \
    X(utterance_text_start)                                                                                            \
    X(utterance_start) X(sentence_break) X(chunk_first_node) X(count_mark) X(unprocessed_start) X(previous_word_end)   \
        X(clause_start) X(clause_end) X(phrase_start) X(intonation_phrase_start) X(intonation_phrase_end)              \
            X(word_start) X(word_end) X(phonology_span_start) X(phonology_span_end) X(syllable_span_start)             \
                X(syllable_span_end) X(prosody_word_start) X(prosody_word_end) X(syllable_start) X(syllable_end)       \
                    X(syllable_loop_end) X(previous_phone_end) X(previous_vowel_end) X(previous_voiced_end) X(gap_end) \
                        X(chunk_end_node) X(phrase_end) X(phone_start) X(phone_end) X(word_loop_start)                 \
                            X(word_loop_end) X(devoicing_position) X(f0_origin) JP_PROSODY_POINTERS(X)

// Each name becomes a slot used through its value.i16 member. Adding a name here creates the slot
// in JpVariables and raises JP_SHORT_COUNT with no other edit. The voices and voice_constants
// arrays hold int16 values too but are not named in this list, so JP_SHORT_COUNT adds them
// separately.
#define JP_SHORT_VARIABLES(X)                                                                                        \
    X(dialect)                                                                                                       \
    X(output_mode)                                                                                                   \
    X(utterance_end_flag)                                                                                            \
    X(phrases_ready)                                                                                                 \
    X(input_ended)                                                                                                   \
    X(end_marks) X(sentence_end_pause) X(default_pause) X(phonetic_input_mode) X(char_counter) X(last_reported_orig) \
        X(text_seen) X(counted_chars) X(clause_limit_reached) X(token_kind) X(break_kind) X(orig_char_total)         \
            X(index_mark_count) X(last_reported_index) X(phonetic_word_mode) X(reading_mode) X(pp_flag) X(ty_flag)   \
                X(da_flag) X(sprout_enabled) X(cascade_formants) X(nucleus_state) X(dictionary_first)                \
                    X(dictionary_second) X(dictionary_third) X(base_voice) X(char_pending) X(blank_chunk)            \
                        X(chunk_full) X(clause_at_end) X(last_phrase_name) X(pause_length) X(pending_break_kind)     \
                            JP_PROSODY_SHORTS(X) X(pitch_baseline) X(gain_setting) X(vowel_count) JP_SEGMENT_SHORTS(X)

// Slots used through value.i32, for values that may outgrow 16 bits, such as stretch_factor. Code
// that copies one into a 16-bit place has to limit it first, as setStretch does for the Klatt
// record.
#define JP_LONG_VARIABLES(X)                                                                          \
    X(stretch_factor)                                                                                 \
    X(pause_factor)                                                                                   \
    X(synthesis_hold)                                                                                 \
    X(previous_end_time)                                                                              \
    X(phone_start_time)                                                                               \
    X(phone_end_time) X(gap_end_time) X(last_target_time) X(last_target_value) X(syllable_start_time) \
        X(syllable_end_time) JP_PROSODY_LONGS(X) X(voice_value) X(listing_duration) JP_SEGMENT_LONGS(X)

// Token records: name and stream.
#define JP_RECORD_VARIABLES(X)             \
    X(input_char, JP_INP)                  \
    X(pending_word, JP_WORD)               \
    X(default_word_record, JP_WORD)        \
    X(phrase_record, JP_INTON_PHR)         \
    X(default_phrase_record, JP_INTON_PHR) \
    X(current_klatt, JP_KLATT) X(char_count_record, JP_CHAR_COUNT) JP_PROSODY_RECORDS(X)

// Voices 1-8 and the two voice-constant sets live in int16 variables too.
constexpr int JP_TABLE_VOICES = 8;
// Columns per voice. voice_preset copies this many values from a row, either of the voices array
// or of the constant voice table, so both must have at least this many columns.
constexpr int JP_VOICE_VALUES = 8;
// The sets are selected with numbers from 1, so set 1 is row 0 of voice_constants.
constexpr int JP_VOICE_CONSTANT_SETS = 2;
// voice_constants() reads exactly these four values by position, in the order b, f, s, v, so the
// order is part of the contract.
constexpr int JP_VOICE_CONSTANT_VALUES = 4;

// A record variable: a slot with room for one token record of its stream.
template <uint8_t Stream> struct JpRecordVariable {
    // The size is worked out at compile time from the stream's record size, so two variables of
    // different streams have different types. The alignment is needed because slot() views the
    // start of these raw bytes as a TypedSlot.
    alignas(TypedSlot) unsigned char storage[plxRecordSlotSize(kJpRecordSize[Stream])];
    // The slot lies inside this object, so the pointer is good only as long as the variable
    // itself.
    TypedSlot* slot() { return reinterpret_cast<TypedSlot*>(storage); }
    unsigned char* record() { return plxSlotRecord(slot()); }
};

// The lists expand to one member per name: X(dialect) in the short list becomes `TypedSlot
// dialect;`. Members follow list order, pointers first, then shorts, longs and records, with the
// two voice arrays last. Reordering a list therefore changes the layout.
struct JpVariables {
#define JP_DECLARE_SLOT(name) TypedSlot name;
// Records need their own macro because their list entries carry a stream as second argument, which
// sets the size of the storage.
#define JP_DECLARE_RECORD(name, stream) JpRecordVariable<stream> name;
    JP_POINTER_VARIABLES(JP_DECLARE_SLOT)
    JP_SHORT_VARIABLES(JP_DECLARE_SLOT)
    JP_LONG_VARIABLES(JP_DECLARE_SLOT)
    JP_RECORD_VARIABLES(JP_DECLARE_RECORD)
#undef JP_DECLARE_SLOT
#undef JP_DECLARE_RECORD
    // Columns g, h, b, f, r, y, s, v.
    TypedSlot voices[JP_TABLE_VOICES][JP_VOICE_VALUES];
    // b, f, s, v.
    TypedSlot voice_constants[JP_VOICE_CONSTANT_SETS][JP_VOICE_CONSTANT_VALUES];
};

// Variadic, so that it accepts both the one-argument entries and the name and stream pairs of the
// record list.
#define JP_COUNT_ONE(...) +1
// Each entry adds `+1` after the leading 0, so three entries give 0 +1 +1 +1 = 3, a compile-time
// constant.
constexpr int JP_POINTER_COUNT = 0 JP_POINTER_VARIABLES(JP_COUNT_ONE);
// The arrays add 8 * 8 + 2 * 4 = 72 slots to the named ones. A change of either array's dimensions
// is picked up here through the same constants.
constexpr int JP_SHORT_COUNT = 0 JP_SHORT_VARIABLES(JP_COUNT_ONE) + JP_TABLE_VOICES * JP_VOICE_VALUES +
                               JP_VOICE_CONSTANT_SETS * JP_VOICE_CONSTANT_VALUES;
constexpr int JP_LONG_COUNT = 0 JP_LONG_VARIABLES(JP_COUNT_ONE);
// A record counts as one variable whatever its size in bytes.
constexpr int JP_RECORD_COUNT = 0 JP_RECORD_VARIABLES(JP_COUNT_ONE);
#undef JP_COUNT_ONE

// The variables of the instance the Japanese program made.
JpVariables& jpVars(ProgramInstance* instance);

}  // namespace jp
