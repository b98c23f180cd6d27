// The rule variables of the prosody phases (phrase tones and accents,
// durations, nucleus timing and pitch targets), appended to the lists of
// rules/variables.h.
#pragma once

namespace jp {

// Names the prosody variables once, in lists grouped by kind of value, for other code to expand.
// Each list applies the macro passed as X to its names, so nothing is declared here until a list
// is expanded. The variables are reached through the program instance, so a value set by one phase
// stays visible to later ones until it is overwritten. Names must differ across all the lists that
// end up in one struct.
#define JP_PROSODY_POINTERS(X)                                                                                      \
    X(accent_phrase_start)                                                                                          \
    X(accent_phrase_end)                                                                                            \
    X(next_phrase_start) X(next_phrase_end) X(accent_syllable_start) X(vowel_start) X(vowel_end) X(voiced_start)    \
        X(voiced_end) X(previous_voiced_start) X(release_start) X(initial_gap_start) X(high_anchor) X(vowel_anchor) \
            X(fall_anchor)

// Each line but the last needs its backslash, or the list ends early. A line comment inside the
// list would swallow the names after it, because lines are joined before comments are removed.
#define JP_PROSODY_SHORTS(X)                                                                                           \
    X(phrase_contour)                                                                                                  \
    X(phrase_tone_code)                                                                                                \
    X(boundary_tone_code) X(break_index) X(word_stretch) X(next_word_stretch) X(word_stress_level) X(word_ends_phrase) \
        X(pause_follows_word) X(word_starts_clause) X(word_syllable_index) X(accent_phrase_syllable_index)             \
            X(intonation_phrase_syllable_index) X(word_last_syllable_index) X(pause_after_syllable)                    \
                X(syllable_accented) X(accent_state) X(first_accent_phrase) X(last_accent_phrase)                      \
                    X(accent_phrase_syllables) X(accent_phrase_has_accent) X(accent_position)                          \
                        X(previous_phrase_has_accent) X(next_phrase_has_accent) X(next_accent_position)                \
                            X(intrinsic_duration) X(release_duration) X(stretch_handover) X(vowel_is_long)             \
                                X(vowel_before_moraic_n) X(hiatus_carry) X(base_range) X(base_baseline)                \
                                    X(pitch_minimum) X(phrase_syllable_count) X(baseline_decline_level)                \
                                        X(baseline_decline_scale) X(range_decline_level) X(range_decline_scale)        \
                                            X(baseline_decay) X(range_decay) X(declined_baseline) X(declined_range)    \
                                                X(last_level) X(phrase_tone_state) X(phrase_tone_copy) X(high_start)   \
                                                    X(fall_position) X(fall_level) X(fall_at_phrase_end)               \
                                                        X(phrase_accent_level) X(next_accent_level)

// Kept apart from the shorts so that the expansion can give these 32 bits, the width the track
// writers take for times.
#define JP_PROSODY_LONGS(X) X(nucleus_target) X(target_time)

// X takes a second argument here, the stream whose record layout the variable has. Segment output
// reads its voice settings from word_klatt, so that record must be filled before those procedures
// run.
#define JP_PROSODY_RECORDS(X) X(word_klatt, JP_KLATT) X(previous_klatt, JP_KLATT) X(next_klatt, JP_KLATT)

}  // namespace jp
