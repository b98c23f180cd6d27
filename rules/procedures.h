// The rule procedures of the Japanese program that other procedures call.
// Arguments are operands (pointer, int16 or int32 slots); each returns
// PLX_DONE or PLX_FAILED. Results come first and are written back only on
// success.
#pragma once

#include "rules/runtimenames.h"
#include "synth/runtime/program.h"

namespace jp {

// --- Utterance control ---------------------------------------------------------
int open_engine_files(ProgramInstance* pi);
// With no operands, the status is all that comes back directly; other data passes through the
// instance, such as the variables jpVars(pi) reaches. Compare the status with PLX_DONE, as
// jpTestCall does.
int reset_utterance_state(ProgramInstance* pi);
// The mode is a slot, not a plain number. A literal needs a named local first, for example one set
// from jpShort(1), because the address of a returned temporary cannot be taken.
int utterance_loop(ProgramInstance* pi, TypedSlot* mode);
int begin_utterance(ProgramInstance* pi);
int back_end(ProgramInstance* pi);
int word_step(ProgramInstance* pi);
int prosody_chain(ProgramInstance* pi);
int sprout_pass(ProgramInstance* pi);
int end_utterance(ProgramInstance* pi);
int reset_after_utterance(ProgramInstance* pi);
int clear_streams(ProgramInstance* pi);
int clear_all_streams(ProgramInstance* pi);
int reset_phrase_cursors(ProgramInstance* pi);
int walk_word_span(ProgramInstance* pi);
int read_input_value(ProgramInstance* pi);
int release_text_buffers(ProgramInstance* pi);

// --- Start-up constants, dialect and voices ------------------------------------
int init_rule_constants(ProgramInstance* pi);
int init_voice_tables(ProgramInstance* pi);
int set_voice_constants(ProgramInstance* pi);
int set_dialect_variant8(ProgramInstance* pi);
int dialect_defaults(ProgramInstance* pi);
int empty_hook(ProgramInstance* pi);

// --- Dispatchers by language variant -------------------------------------------
int dispatch_read_symbols(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int empty_letter_rule(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int dispatch_phonetic_input(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int dispatch_list_phrase(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int dispatch_list_phones(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
// The result slot comes before the two arguments. On PLX_FAILED it still holds what the caller had
// in it, so test the status before using the value.
int dispatch_count_vowel_letters(ProgramInstance* pi, TypedSlot* result, TypedSlot* a, TypedSlot* b);
int dispatch_devoicing(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int dispatch_segment_extra(ProgramInstance* pi);
int dispatch_consonant_targets(ProgramInstance* pi);
int dispatch_vowel_targets(ProgramInstance* pi);
// The single operand here is an argument, unlike the one of dispatch_consonant_durations, which
// receives a result.
int dispatch_vowel_a_rule(ProgramInstance* pi, TypedSlot* p);
int dispatch_find_syllable_vowel(ProgramInstance* pi);
int dispatch_phone_durations(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int dispatch_duration_scaling(ProgramInstance* pi);
int dispatch_consonant_durations(ProgramInstance* pi, TypedSlot* result);
int dispatch_phrase_word_bounds(ProgramInstance* pi);
// Takes the same parameters as f0_targets below, as the other dispatchers do that share a phase's
// name after the prefix; keep such pairs in step when a signature changes.
int dispatch_f0_targets(ProgramInstance* pi);
int dispatch_f0_accent_targets(ProgramInstance* pi);
int dispatch_f0_phrase_targets(ProgramInstance* pi);
int select_dialect(ProgramInstance* pi);
int dispatch_utterance_hook(ProgramInstance* pi);
int apply_default_settings(ProgramInstance* pi);

// --- Phases the dispatchers and the utterance loop call -------------------------
// Until a phase is built its procedure fails: reading finds no input, and
// the later phases are never reached.
int read_input_chunk(ProgramInstance* pi);
// PLX_FAILED is also an ordinary rule outcome, so the status alone does not tell a phase that is
// not built from one that found nothing to do.
int input_loop(ProgramInstance* pi);
// A body run through jpRule works on copies of start and end, so moving its locals along the
// stream leaves the caller's slots where they were.
int process_clause(ProgramInstance* pi, TypedSlot* start, TypedSlot* end);
int reset_phrase_record(ProgramInstance* pi);
int report_text_position(ProgramInstance* pi, TypedSlot* p);
int word_back_end(ProgramInstance* pi, TypedSlot* start, TypedSlot* end);
// Both operands have the same type, so the compiler accepts them in either order; start goes
// first.
int syllabify(ProgramInstance* pi, TypedSlot* start, TypedSlot* end);
int sprout_phrase(ProgramInstance* pi);
int consprout_listing(ProgramInstance* pi, TypedSlot* start, TypedSlot* end);
int prepare_prosody(ProgramInstance* pi);
int syllable_accent_rules(ProgramInstance* pi);
int assign_durations(ProgramInstance* pi);
int assign_f0(ProgramInstance* pi);
int assign_segment_targets(ProgramInstance* pi);
// Only the start is passed, so the procedure has to find for itself where to stop.
int emit_phrase_parameters(ProgramInstance* pi, TypedSlot* start);
int read_symbols(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int letters_to_phones(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int sprout_phones(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int consprout_spelling(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int count_vowel_letters(ProgramInstance* pi, TypedSlot* result, TypedSlot* a, TypedSlot* b);
int vowel_devoicing(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int segment_extra(ProgramInstance* pi);
int consonant_targets(ProgramInstance* pi);
int vowel_targets(ProgramInstance* pi);
int vowel_a_rule(ProgramInstance* pi, TypedSlot* p);
int find_syllable_vowel(ProgramInstance* pi);
int phone_durations(ProgramInstance* pi, TypedSlot* a, TypedSlot* b);
int duration_scaling(ProgramInstance* pi);
// The operand receives the value. If the body runs through jpFunction, its local starts from the
// caller's value, so the slot should hold something meaningful before the call.
int consonant_durations(ProgramInstance* pi, TypedSlot* result);
int phrase_word_bounds(ProgramInstance* pi);
int f0_targets(ProgramInstance* pi);
int f0_accent_targets(ProgramInstance* pi);
int f0_phrase_targets(ProgramInstance* pi);

}  // namespace jp
