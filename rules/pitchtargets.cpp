// Pitch targets: per syllable the F0 targets of the accent phrase's rise
// and fall and of the intonation phrase's end, each a level in the pitch
// frame of its intonation phrase (declined along the phrase), placed at a
// percentage of a span of the syllable as an F0 token and an F0 track
// point.
#include <algorithm>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/procedures.h"
#include "rules/prosodycontext.h"
#include "rules/prosodyphases.h"
#include "synth/runtime/cursors.h"
#include "synth/runtime/edits.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/numeric.h"

namespace jp {

using namespace jpw;
using namespace jpp;

namespace {

// Marks a declination setting that the voice record leaves open; pitch_frame puts a default in its
// place.
constexpr int16_t kNotGiven = -9999;

// Narrows without limiting, so products must be divided back into the 16-bit range before they are
// passed in.
int16_t i16(int32_t x) { return static_cast<int16_t>(x); }

int32_t klatt(ProgramInstance* pi, TypedSlot* record, int f) { return jpField(pi, record, f); }

// Uses at least rather than equal, so a syllable index beyond the counted number still ends the
// phrase.
bool lastSyllableOfPhrase(JpVariables& v) {
    return v.accent_phrase_syllable_index.value.i16 >= v.accent_phrase_syllables.value.i16;
}
// The last accent phrase of an intonation phrase that has more than one.
bool lastPhrase(JpVariables& v) { return v.last_accent_phrase.value.i16 == 1 && v.first_accent_phrase.value.i16 == 0; }

// The syllable token before (after) the current one, in the accent phrase.
void* previousSyllable(ProgramInstance* pi) { return tokenBefore(pi, ptr(jpVars(pi).syllable_start), JP_SYLLABLE); }

// The first vowel phone of a syllable token.
void* vowelOf(ProgramInstance* pi, void* syllable) {
    if (syllable == nullptr) return nullptr;
    // The search starts at the first phone node in the syllable and stops before any phone that
    // begins at or past its right edge.
    void* n = atOrAfter(pi, leftOf(syllable), JP_PHONE);
    for (void* t = phoneAfter(pi, n); t != nullptr && precedes(pi, leftOf(t), rightOf(syllable));
         t = phoneAfter(pi, rightOf(t)))
        if (isVowel(pi, t)) return t;
    return nullptr;
}

// With the bounds of the current syllable as b and c, this holds for an anchor on either bound,
// and for one inside the syllable before when the two syllables meet. An anchor strictly inside
// the current syllable fails, since the next syllable node after it is c, not b.
bool syllable_step(ProgramInstance* pi, void* a, void* b, void* c) {
    if (a == nullptr) return false;
    return a == c || atOrAfter(pi, a, JP_SYLLABLE) == b;
}

// The span a target at `anchor` is placed in; k steps back when a high
// anchor lies in the previous syllable.
bool target_span(ProgramInstance* pi, void* anchor, void*& start, void*& end, int& k) {
    JpVariables& v = jpVars(pi);
    if (anchor == nullptr) return false;
    bool previous = false;
    // A high anchor on the left bound of the previous syllable fails the step test. Its target
    // then uses that syllable's voiced span and one step less of declination.
    if (anchor == ptr(v.high_anchor) && !syllable_step(pi, anchor, ptr(v.syllable_start), ptr(v.syllable_end))) {
        --k;
        previous = true;
    }
    void* e = member(pi, anchor, JP_PHONE) ? plxNextElement(pi, anchor, JP_PHONE) : nullptr;
    // If a vowel starts right at the anchor, percentages run over the whole voiced span of the
    // syllable instead of the vowel alone. In other cases they run over the stretch from the
    // anchor to the end of the next phone.
    if (e != nullptr && !plxIsSyncNode(e) && isVowel(pi, e)) {
        start = previous ? ptr(v.previous_voiced_start) : ptr(v.voiced_start);
        end = previous ? ptr(v.previous_voiced_end) : ptr(v.voiced_end);
    } else {
        start = anchor;
        void* t = phoneAfter(pi, anchor);
        end = t != nullptr ? rightOf(t) : nullptr;
    }
    return start != nullptr && end != nullptr;
}

void insertF0(ProgramInstance* pi, void* start, void* end, int32_t offset, int16_t value) {
    jpFrame(pi, [=] {
        void* from = msPoint(pi, start, offset);
        // A point that falls on the end node leaves no room for a token, so nothing is inserted.
        if (from == nullptr || from == end) return false;
        // Both nodes must be on the F0 stream before a token can be put between them.
        link(pi, from, {JP_F0});
        link(pi, end, {JP_F0});
        return insertNumber(pi, JP_F0, from, end, value);
    });
}

// Turns a level into a pitch value and a percentage into a time, then writes both the F0 token and
// the track point. Targets must be requested in rising time order, because one that is not later
// than the last placed target is dropped.
int place_f0_target(ProgramInstance* pi, void* anchor, int percent, int level) {
    return jpFrame(pi, [=]() mutable {
        JpVariables& v = jpVars(pi);
        // Stored before anything can fail, so rules that build on last_level see the requested
        // level even if no target is written.
        v.last_level.value.i16 = i16(level);
        // Counts syllables since the start of the intonation phrase, giving 0 for the first one.
        int k = v.intonation_phrase_syllable_index.value.i16 - 1;
        // Only values at or beyond the ends are pulled in: 0 becomes 3 and 100 becomes 97, while
        // 99 stays 99.
        if (percent <= 0) percent = 3;
        if (percent >= 100) percent = 97;
        void* start = nullptr;
        void* end = nullptr;
        if (!target_span(pi, anchor, start, end, k)) return false;
        int32_t value;
        // A voice with no pitch range is monotone: whatever the level, the target sits on the
        // baseline, without declination or the lower limit.
        if (v.base_range.value.i16 == 0) {
            value = v.base_baseline.value.i16;
        } else {
            v.declined_baseline.value.i16 =
                plxAttenuateValue(v.base_baseline.value.i16, v.baseline_decay.value.i16, i16(k));
            v.declined_range.value.i16 = plxAttenuateValue(v.base_range.value.i16, v.range_decay.value.i16, i16(k));
            // The level is a percentage of the declined range above the declined baseline. With a
            // baseline of 110 and a range of 100, level 70 gives 180. Level -20 gives 90, which
            // the limit on the next line raises to 100 if that is the minimum.
            value = v.declined_baseline.value.i16 + level * v.declined_range.value.i16 / 100;
            value = std::max<int32_t>(value, v.pitch_minimum.value.i16);
        }
        const int32_t offset = percent * msSum(pi, start, end) / 100;
        // Adds up the syllable's start time, the distance to the span and the offset inside it.
        // For a syllable at 500 ms, a span starting 30 ms into it and lasting 120 ms, 40 percent
        // gives 500 + 30 + 48 = 578 ms.
        v.target_time.value.i32 = v.syllable_start_time.value.i32 + msSum(pi, ptr(v.syllable_start), start) + offset;
        const int32_t last = v.last_target_time.value.i32;
        // Keeps target times strictly rising. The exception lets a target at time 0 through while
        // the last time is still 0. A dropped target still reports success and leaves the last
        // target's time and value alone.
        if (!(last < v.target_time.value.i32 || (last == 0 && v.target_time.value.i32 == 0))) return true;
        insertF0(pi, start, end, offset, i16(value));
        put_track_value(pi, JP_TRACK_F0, i16(value), v.target_time.value.i32, JP_TRACK_MODE_1, anchor);
        v.last_target_time.value.i32 = v.target_time.value.i32;
        v.last_target_value.value.i32 = value;
        return true;
    });
}

int16_t decline_coefficient(int16_t count, int16_t value, int16_t level, int16_t scale, int16_t result) {
    // With no syllables to spread the decline over, the coefficient in use is kept and no interval
    // is computed for a count of 0.
    if (count == 0) return result;
    return plxIntervalValue(count, value, level, scale);
}

// Builds the frame that levels are measured in from the word's voice record. phrase_syllable_count
// must be set first, because the decline is spread over that many syllables.
int pitch_frame(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        TypedSlot* k = v.word_klatt.slot();
        const int32_t midline = klatt(pi, k, JP_KL_MIDLINE);
        // Products in 32 bits: Rangeval × Midline passes int16 for every voice.
        v.base_range.value.i16 = i16(klatt(pi, k, JP_KL_RANGEVAL) * midline / 100);
        // The baseline lies nine tenths of the range below the midline, so level 90 lands on the
        // midline before declination. Midline 200 and range value 50 give range 100 and baseline
        // 110.
        v.base_baseline.value.i16 = i16(midline - v.base_range.value.i16 * 9 / 10);
        // Half the midline is the lowest value a target may take when the voice has a range.
        v.pitch_minimum.value.i16 = i16(midline * 5 / 10);
        const int32_t bLevel = klatt(pi, k, JP_KL_BDECLN_LEVEL), bScale = klatt(pi, k, JP_KL_BDECLN_SCALE);
        const int32_t aLevel = klatt(pi, k, JP_KL_ADECLN_LEVEL), aScale = klatt(pi, k, JP_KL_ADECLN_SCALE);
        v.baseline_decline_level.value.i16 = i16(bLevel == kNotGiven ? -1 : bLevel);
        // The default grows with phrase length: 12 syllables give 36. The limit below applies to a
        // given value as well as to the default.
        v.baseline_decline_scale.value.i16 = i16(bScale == kNotGiven ? 3 * v.phrase_syllable_count.value.i16 : bScale);
        if (v.baseline_decline_scale.value.i16 > v.pitch_minimum.value.i16)
            v.baseline_decline_scale.value.i16 = v.pitch_minimum.value.i16;
        v.range_decline_level.value.i16 = i16(aLevel == kNotGiven ? 0 : aLevel);
        v.range_decline_scale.value.i16 = i16(aScale == kNotGiven ? 10 : aScale);
        // With a range of 0 place_f0_target does not read the decay values, so they can stay
        // unset.
        if (v.base_range.value.i16 != 0) {
            const int16_t n = v.phrase_syllable_count.value.i16;
            v.baseline_decay.value.i16 =
                decline_coefficient(n, v.base_baseline.value.i16, v.baseline_decline_level.value.i16,
                                    v.baseline_decline_scale.value.i16, v.baseline_decay.value.i16);
            v.range_decay.value.i16 = decline_coefficient(n, v.base_range.value.i16, v.range_decline_level.value.i16,
                                                          v.range_decline_scale.value.i16, v.range_decay.value.i16);
        }
        return true;
    });
}

// Estimates the number of syllables between two nodes, word by word. Words that already have
// syllables are counted exactly; the others are judged by their vowels, so the count also works
// ahead of syllabification.
int16_t count_syllable_vowels(ProgramInstance* pi, void* from, void* to) {
    int16_t count = 0;
    if (from == nullptr || to == nullptr) return 0;
    for (void* w = tokenAfter(pi, atOrAfter(pi, from, JP_WORD), JP_WORD); w != nullptr && precedes(pi, leftOf(w), to);
         w = tokenAfter(pi, rightOf(w), JP_WORD)) {
        const int syllables = syllable_span(pi, leftOf(w), rightOf(w));
        if (syllables > 0) {
            count = i16(count + syllables);
            continue;
        }
        // Not syllabified yet: its vowel phones and the vowel letters under its
        // gaps.
        void* a = leftOf(w);
        void* b = rightOf(w);
        // A word whose start is not on the phone stream cannot be walked this way and adds
        // nothing.
        if (!member(pi, a, JP_PHONE)) continue;
        for (void* e = a; e != nullptr && e != b;) {
            void* next = plxNextElement(pi, e, JP_PHONE);
            if (next == nullptr) break;
            // Two sync nodes in a row mean that no phone lies between them, so the vowel letters
            // of the input are counted there instead. A word with two vowel phones and one vowel
            // letter in such a gap counts as 3.
            if (plxIsSyncNode(next)) {
                TypedSlot n = jpShort(0), l = node(e), r = node(next);
                if (dispatch_count_vowel_letters(pi, &n, &l, &r) == PLX_DONE) count = i16(count + n.value.i16);
            } else if (isVowel(pi, next)) {
                ++count;
            }
            // Moves on to a sync node in both cases, because the loop compares e with the word's
            // right node.
            e = plxIsSyncNode(next) ? next : rightOf(next);
        }
    }
    return count;
}

int phrase_setup(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        // Runs for every accent phrase, before the test that limits the rest to the first one of
        // the intonation phrase.
        dispatch_phrase_word_bounds(pi);
        if (ptr(v.accent_phrase_start) != ptr(v.intonation_phrase_start)) return false;
        // Counts to the end of the whole intonation phrase, so the pitch declines across all its
        // accent phrases. pitch_frame needs this count and follows it.
        v.phrase_syllable_count.value.i16 =
            count_syllable_vowels(pi, ptr(v.accent_phrase_start), ptr(v.intonation_phrase_end));
        pitch_frame(pi);
        return true;
    });
}

// Decides where the rise of the accent phrase starts and advances the tone state relative to the
// accent. Both results steer f0_rule_b, so this has to run before it.
int f0_rule_a(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        v.high_start.value.i16 = 0;
        const int index = v.accent_phrase_syllable_index.value.i16;
        // A first syllable that is accented, long or followed by the moraic nasal starts the rise
        // itself.
        if (index == 1) {
            if (v.syllable_accented.value.i16 == 1 || v.vowel_is_long.value.i16 == 1 ||
                v.vowel_before_moraic_n.value.i16 == 1)
                v.high_start.value.i16 = 1;
        } else if (index == 2) {
            // Otherwise the rise waits for the second syllable, provided the first is unaccented
            // and does not end in a long vowel or the nasal. Those cases already started it one
            // syllable earlier.
            void* first = previousSyllable(pi);
            void* before = phoneBefore(pi, ptr(v.syllable_start));
            if (first != nullptr && field(pi, JP_SYLLABLE, first, JP_KEY_FIELD) == 0 &&
                !(isVowel(pi, before) && isLong(pi, before)) && !is(pi, before, JP_PN_NN))
                v.high_start.value.i16 = 1;
        }
        int16_t& state = v.phrase_tone_state.value.i16;
        // Once started, the state moves up one per syllable and stays at 4. For four syllables
        // accented on the third it runs 0, 1, 2, 3.
        if (state >= 1 && state <= 3) {
            ++state;
        } else if (state == 0) {
            void* next = tokenAfter(pi, ptr(v.syllable_end), JP_SYLLABLE);
            // The phrase's last syllable must not look ahead, or an accent opening the next phrase
            // would be taken for its own.
            const bool nextInPhrase = next != nullptr && !lastSyllableOfPhrase(v);
            if (index == 1 && v.syllable_accented.value.i16 == 1)
                state = 2;
            else if (v.accent_phrase_has_accent.value.i16 == 0 && lastSyllableOfPhrase(v))
                state = 2;
            else if (nextInPhrase && field(pi, JP_SYLLABLE, next, JP_KEY_FIELD) == 1)
                state = 1;
        }
        v.phrase_tone_copy.value.i16 = state;
        return true;
    });
}

// Places the fall that f0_accent_targets stored. An anchor inside its syllable fails syllable_step
// at first, so that fall waits and is placed while the next syllable is processed.
int place_pending_fall(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        void* anchor = ptr(v.fall_anchor);
        if (anchor == nullptr) return true;
        auto clear = [&] {
            ptr(v.fall_anchor) = nullptr;
            v.fall_position.value.i16 = 0;
            v.fall_level.value.i16 = 0;
        };
        if (syllable_step(pi, anchor, ptr(v.syllable_start), ptr(v.syllable_end))) {
            // Looks for a syllable node at the anchor or among the nodes directly after it, before
            // any phone. If there is none and a gap follows, the fall moves to the end of that
            // gap.
            bool syllableNode = member(pi, anchor, JP_SYLLABLE);
            for (void* e = plxNextElement(pi, anchor, JP_PHONE); !syllableNode && e != nullptr && plxIsSyncNode(e);
                 e = plxNextElement(pi, e, JP_PHONE))
                syllableNode = member(pi, e, JP_SYLLABLE);
            void* gap = gapEndAfter(pi, anchor);
            if (!syllableNode && gap != nullptr) ptr(v.fall_anchor) = gap;
            // State 4 is at least two syllables past the accent, so the fall goes right down to
            // the baseline.
            if (v.phrase_tone_copy.value.i16 == 4) v.fall_level.value.i16 = 0;
            place_f0_target(pi, ptr(v.fall_anchor), v.fall_position.value.i16, v.fall_level.value.i16);
            // Clearing the anchor keeps later syllables from placing the same fall again.
            clear();
            return true;
        }
        void* before = phoneBefore(pi, ptr(v.syllable_start));
        void* previous = previousSyllable(pi);
        // The anchor is the start of the phone just before this syllable, inside the previous one.
        // Getting here means the step test has failed for it, so the fall is given up unplaced.
        if (before != nullptr && leftOf(before) == anchor && previous != nullptr &&
            precedes(pi, leftOf(previous), anchor))
            clear();
        return true;
    });
}

// The phrase's last target: its level by contour and boundary tone.
int phrase_final_target(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        // Returning false tells f0_rule_c that this is not the last accent phrase and that it
        // should set an ordinary phrase end.
        if (ptr(v.accent_phrase_end) != ptr(v.intonation_phrase_end)) return false;
        void* lastPhone = tokenBefore(pi, ptr(v.syllable_end), JP_PHONE);
        const bool endsInN = v.vowel_before_moraic_n.value.i16 == 1 && is(pi, lastPhone, JP_PN_NN);
        // When the syllable ends in the moraic nasal, the final target belongs to that nasal
        // rather than to the vowel.
        void* finalAnchor = endsInN ? leftOf(lastPhone) : ptr(v.vowel_start);
        const bool accentedPhrase = v.accent_phrase_has_accent.value.i16 == 1;
        const int n = v.accent_phrase_syllables.value.i16;
        const int state = v.phrase_tone_state.value.i16;
        const bool accented = v.syllable_accented.value.i16 == 1;
        const bool longVowel = v.vowel_is_long.value.i16 == 1;
        int level;
        if (v.phrase_contour.value.i16 == JP_CONTOUR_QUESTION) {
            if (!accentedPhrase) {
                // An unaccented question rises straight to its end, less far if the phrase has
                // just one syllable to do it in.
                level = n == 1 ? 150 : 270;
            } else {
                void* low = (accented && endsInN) ? leftOf(lastPhone) : ptr(v.vowel_start);
                // An accented question first touches the baseline, then rises. A long accented
                // vowel delays the low point from 30 to 70 percent, leaving its first part to the
                // accent.
                place_f0_target(pi, low, (longVowel && accented) ? 70 : 30, 0);
                level = (state == 3 && n == 2) ? 180 : 210;
            }
        } else if (v.boundary_tone_code.value.i16 != JP_TONE_LOW) {
            // Without a low boundary tone the pitch is held at the level of the last requested
            // target.
            level = v.last_level.value.i16;
        } else {
            if (accentedPhrase && state != 2) {
                // Past the accent, an extra target brings the pitch down before the end. If the
                // accent was on the syllable just before, the fall has less time, so the target
                // comes later and stays higher: 20 at 50 percent instead of 10 at 10.
                if (v.accent_position.value.i16 == n - 1)
                    place_f0_target(pi, ptr(v.vowel_start), 50, 20);
                else
                    place_f0_target(pi, ptr(v.vowel_start), 10, 10);
            }
            // Outside state 2 the end goes below the baseline, subject to the lower limit in
            // place_f0_target. In state 2 it can be a small step down from the last level: 70
            // becomes 60 for a statement and 63 for other contours.
            if (state != 2)
                level = -20;
            else if (accented && (longVowel || v.vowel_before_moraic_n.value.i16 == 1))
                level = 0;
            else if (!accentedPhrase && longVowel && n == 1)
                level = 70;
            else
                level = v.last_level.value.i16 - (v.phrase_contour.value.i16 == JP_CONTOUR_STATEMENT ? 10 : 7);
        }
        // Placed at 99 percent so that it comes after the earlier targets in the same vowel, as
        // the time order requires.
        place_f0_target(pi, finalAnchor, 99, level);
        return true;
    });
}

int f0_rule_c(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        if (phrase_final_target(pi) == PLX_DONE) return true;
        // A fall chosen by f0_accent_targets already closes the phrase, so no second end target is
        // added.
        if (v.fall_at_phrase_end.value.i16 == 1) return true;
        const int n = v.accent_phrase_syllables.value.i16;
        const int position = v.accent_position.value.i16;
        int percent = 90;
        int level = 0;
        if (v.phrase_accent_level.value.i16 == 1) {
            level = 0;
        } else if (v.accent_phrase_has_accent.value.i16 == 0) {
            // Without an accent the pitch sags by a tenth: from level 70 to 63.
            level = v.last_level.value.i16 * 90 / 100;
        } else if (position == n - 1) {
            void* vowel = vowelOf(pi, previousSyllable(pi));
            // The accent was on the syllable before, and its weight decides how far the pitch has
            // come down. After a long vowel it reaches 10 by mid-vowel, after the nasal 0 at 90
            // percent, and after a short vowel 30 at the very end.
            if (isLong(pi, vowel)) {
                level = 10;
                percent = 50;
            } else if (vowel != nullptr && is(pi, phoneAfter(pi, rightOf(vowel)), JP_PN_NN)) {
                level = 0;
            } else {
                level = 30;
                percent = 99;
            }
        } else if (position == n - 2 && v.next_accent_position.value.i16 <= 2) {
            // With two syllables after the accent, the pitch stays slightly above the baseline if
            // the next phrase has no accent or has it on the first or second syllable.
            level = 15;
        }
        place_f0_target(pi, ptr(v.vowel_start), percent, level);
        return true;
    });
}

int phrase_end_targets(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        if (!lastSyllableOfPhrase(jpVars(pi))) return false;
        f0_rule_c(pi);
        return true;
    });
}

bool voiceChanged(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    // Compares just the two fields that shape the base range and baseline. Words that differ only
    // in stretch or declination settings count as the same voice here.
    return klatt(pi, a, JP_KL_MIDLINE) != klatt(pi, b, JP_KL_MIDLINE) ||
           klatt(pi, a, JP_KL_RANGEVAL) != klatt(pi, b, JP_KL_RANGEVAL);
}

// At a change of voice the pitch frame is rebuilt in the middle of a phrase, so later levels are
// measured in the new voice's range.
int voice_change_target(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        if (tokenBefore(pi, ptr(v.word_start), JP_WORD) == nullptr) return false;
        if (!voiceChanged(pi, v.word_klatt.slot(), v.previous_klatt.slot())) return false;
        pitch_frame(pi);
        // After a pause there is no running contour to join, so the new voice gets its own
        // starting level in the middle of the range.
        if (isPause(pi, phoneBefore(pi, ptr(v.syllable_start)))) place_f0_target(pi, ptr(v.syllable_start), 95, 50);
        return true;
    });
}

int voice_change_end_target(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        if (!voiceChanged(pi, v.word_klatt.slot(), v.next_klatt.slot())) return false;
        // Repeats the last level just past the syllable in the old voice's frame, which holds
        // until the next word rebuilds it. The old voice thus ends on a level pitch.
        place_f0_target(pi, ptr(v.syllable_end), 5, v.last_level.value.i16);
        return true;
    });
}

// Targets are chosen just for syllables that start the rise or stand in state 2; the others are
// bridged by the targets around them.
int f0_rule_b(JpVariables& v) { return v.high_start.value.i16 == 1 || v.phrase_tone_state.value.i16 == 2; }

}  // namespace

// Works out one syllable's targets after syllable_accent_rules has updated its state. The steps
// run in the order of the targets' times, because place_f0_target drops one that comes too early.
int assign_f0(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        if (v.word_syllable_index.value.i16 == 1) voice_change_target(pi);
        if (v.accent_phrase_syllable_index.value.i16 == 1) phrase_setup(pi);
        // The anchors belong to one syllable. A leftover high anchor would make target_span choose
        // the wrong span.
        ptr(v.high_anchor) = nullptr;
        ptr(v.vowel_anchor) = nullptr;
        f0_rule_a(pi);
        if (v.accent_phrase_syllable_index.value.i16 == 1) dispatch_f0_targets(pi);
        if (f0_rule_b(v)) {
            // The first call picks the anchors and stores a possible fall, and the second places
            // targets at those anchors, so they cannot be swapped.
            dispatch_f0_accent_targets(pi);
            dispatch_f0_phrase_targets(pi);
        }
        place_pending_fall(pi);
        phrase_end_targets(pi);
        if (v.word_last_syllable_index.value.i16 == 1) voice_change_end_target(pi);
        return true;
    });
}

int phrase_word_bounds(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {JP_INTON_PHR}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        if (ptr(v.accent_phrase_start) == ptr(v.intonation_phrase_start)) {
            void* w = tokenBefore(pi, ptr(v.accent_phrase_end), JP_WORD);
            // The first accent phrase takes the level from its last word. Without a word the
            // earlier level stays in force.
            if (w != nullptr) v.phrase_accent_level.value.i16 = i16(field(pi, JP_WORD, w, JP_WORD_ACCENT_LEVEL));
        } else {
            // Later phrases use the level read ahead during the previous accent phrase, so this
            // copy must come before next_accent_level is reset below.
            v.phrase_accent_level.value.i16 = v.next_accent_level.value.i16;
        }
        v.fall_at_phrase_end.value.i16 = 0;
        v.next_accent_level.value.i16 = 0;
        if (ptr(v.accent_phrase_end) != ptr(v.intonation_phrase_end)) {
            // Reads ahead to the first word of the next phrase through next_phrase_start, which
            // syllable_phrase_rule must have set before.
            void* w = tokenAfter(pi, atOrAfter(pi, ptr(v.next_phrase_start), JP_WORD), JP_WORD);
            if (w != nullptr) v.next_accent_level.value.i16 = i16(field(pi, JP_WORD, w, JP_WORD_ACCENT_LEVEL));
        }
        return true;
    });
}

// Counts the input letters of vowel type that start between the two nodes. If either node is null
// it fails and leaves result untouched, so the caller tests the return value before adding.
int count_vowel_letters(ProgramInstance* pi, TypedSlot* result, TypedSlot* from, TypedSlot* to) {
    void* a = from->value.ptr;
    void* b = to->value.ptr;
    return jpFrame(pi, [=] {
        if (a == nullptr || b == nullptr) return false;
        int16_t count = 0;
        void* n = member(pi, a, JP_INP) ? a : atOrAfter(pi, a, JP_INP);
        for (void* t = tokenAfter(pi, n, JP_INP); t != nullptr && precedes(pi, leftOf(t), b);
             t = tokenAfter(pi, rightOf(t), JP_INP))
            if (jpInpField(pi, t, JP_INP_LETTER_TYPE) == JP_LT_VOW) ++count;
        result->value.i16 = count;
        return true;
    });
}

int f0_targets(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        if (v.first_accent_phrase.value.i16 != 1) return false;
        // An intonation phrase normally opens low, at 20, which leaves room for the rise. An
        // accent on the first syllable leaves no time for one, so the phrase then opens high.
        int level = 20;
        if (v.accent_position.value.i16 == 1) {
            void* first = phoneAfter(pi, ptr(v.syllable_start));
            if (ptr(v.syllable_start) != ptr(v.clause_start))
                level = 80;
            else
                level = (isConsonant(pi, first) && !voiced(pi, first)) ? 100 : 70;
        }
        // Position 0 is moved to 3 percent by place_f0_target.
        place_f0_target(pi, ptr(v.accent_phrase_start), 0, level);
        return true;
    });
}

// Chooses the anchors for f0_phrase_targets and the fall for place_pending_fall, without placing a
// target itself.
int f0_accent_targets(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {JP_INTON_PHR}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        ptr(v.vowel_anchor) = ptr(v.vowel_start);
        const bool firstSyllable = v.accent_phrase_syllable_index.value.i16 == 1;
        if (v.high_start.value.i16 == 1) {
            if (firstSyllable) {
                void* first = phoneAfter(pi, ptr(v.syllable_start));
                // Inside an intonation phrase a first syllable gets a high anchor only if it opens
                // with one unvoiced consonant directly before a vowel.
                const bool unvoicedOnset =
                    isConsonant(pi, first) && !voiced(pi, first) && isVowel(pi, phoneAfter(pi, rightOf(first)));
                if (ptr(v.accent_phrase_start) == ptr(v.intonation_phrase_start) || unvoicedOnset)
                    ptr(v.high_anchor) = ptr(v.syllable_start);
            } else if (void* previous = previousSyllable(pi)) {
                // The rise starts back in the previous syllable. An opening consonant that is not
                // a sonorant is skipped, so that the anchor falls on what follows it.
                void* first = phoneAfter(pi, atOrAfter(pi, leftOf(previous), JP_PHONE));
                ptr(v.high_anchor) =
                    (isConsonant(pi, first) && !sonorant(pi, first)) ? rightOf(first) : leftOf(previous);
            }
        }
        // A fall still waiting from an earlier syllable is dropped here, since this syllable may
        // store its own.
        ptr(v.fall_anchor) = nullptr;
        const bool beforeN = v.vowel_before_moraic_n.value.i16 == 1;
        // The last syllable of the intonation phrase is left to phrase_final_target.
        if (!(v.phrase_tone_state.value.i16 == 2 || beforeN) || ptr(v.syllable_end) == ptr(v.intonation_phrase_end))
            return true;
        const bool lastSyl = lastSyllableOfPhrase(v);
        const bool accented = v.syllable_accented.value.i16 == 1;
        const bool phraseAccented = v.accent_phrase_has_accent.value.i16 == 1;
        const bool lastAP = v.last_accent_phrase.value.i16 == 1;
        const int nextPos = v.next_accent_position.value.i16;
        const bool nextAccented = v.next_phrase_has_accent.value.i16 == 1;
        int position = 0, level = 0;
        bool fall = false;
        auto set = [&](int p, int l) {
            position = p;
            level = l;
            fall = true;
        };
        if (v.vowel_is_long.value.i16 == 1 || beforeN) {
            void* lastPhone = tokenBefore(pi, ptr(v.syllable_end), JP_PHONE);
            // With two parts to the syllable, the fall is tied to the start of its last phone, so
            // the first part can keep the peak.
            ptr(v.fall_anchor) = lastPhone != nullptr ? leftOf(lastPhone) : nullptr;
            if (lastSyl && !accented) {
                // An unaccented phrase stays higher before an accent on the next phrase's first
                // syllable, 70, than before a later one, 60.
                if (nextPos == 1)
                    set(80, 70);
                else if (nextPos > 1)
                    set(90, 60);
                else if (!nextAccented && !lastAP)
                    set(99, 60);
                else if (v.first_accent_phrase.value.i16 == 1 && lastAP)
                    set(99, 65);
            } else if (lastSyl) {
                // The next phrase's first vowel, past the consonants that open it.
                void* c = phoneAfter(pi, ptr(v.next_phrase_start));
                while (isConsonant(pi, c)) c = phoneAfter(pi, rightOf(c));
                // If the next phrase is accented on its second syllable but its first vowel is
                // devoiced, it is treated as accented at once. The pitch then stays at 80 instead
                // of falling to 10.
                if (nextPos == 1 || (nextPos == 2 && devoiced(pi, c)))
                    set(99, 80);
                else if (nextAccented)
                    set(99, 10);
                else
                    set(99, lastAP ? 0 : 65);
            } else if (firstSyllable && beforeN) {
                set(accented ? 99 : 50, accented ? 55 : 60);
            } else if (!firstSyllable && beforeN && phraseAccented) {
                set(99, 30);
            }
            if (fall && lastSyl) v.fall_at_phrase_end.value.i16 = 1;
        } else if (phraseAccented) {
            if (lastSyl && !lastAP) {
                ptr(v.fall_anchor) = ptr(v.vowel_start);
                set(99, 40);
                v.fall_at_phrase_end.value.i16 = 1;
            }
        } else {
            // Reached in state 2 without an accent, which f0_rule_a gives only to the last
            // syllable, so any fall set here closes the phrase.
            ptr(v.fall_anchor) = ptr(v.vowel_start);
            if (nextPos == 1)
                set(80, 70);
            else if (nextPos > 1)
                set(90, 50);
            else if (!nextAccented && !lastAP)
                set(99, 60);
            if (fall) v.fall_at_phrase_end.value.i16 = 1;
        }
        // Without a fall the flag is cleared at the phrase's last syllable, so that f0_rule_c
        // places its own end target.
        if (!fall) {
            ptr(v.fall_anchor) = nullptr;
            if (lastSyl) v.fall_at_phrase_end.value.i16 = 0;
            return true;
        }
        v.fall_position.value.i16 = i16(position);
        v.fall_level.value.i16 = i16(level);
        // A phrase with accent level 1 keeps three tenths of the fall's level: 70 becomes 21.
        if (v.phrase_accent_level.value.i16 == 1) v.fall_level.value.i16 = i16(v.fall_level.value.i16 * 3 / 10);
        return true;
    });
}

// Picks position and level for up to two targets. pH and vH belong to the high anchor, which is
// often the low start of the rise, and pV and vV to the vowel anchor. The first matching case
// wins, so special cases must stay ahead of general ones.
int f0_phrase_targets(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {JP_INTON_PHR}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        const bool first = v.accent_phrase_syllable_index.value.i16 == 1;
        const bool longVowel = v.vowel_is_long.value.i16 == 1;
        const bool accented = v.syllable_accented.value.i16 == 1;
        const bool phraseAccented = v.accent_phrase_has_accent.value.i16 == 1;
        const bool beforeN = v.vowel_before_moraic_n.value.i16 == 1;
        const bool last = lastPhrase(v);
        const bool previousAccent = v.previous_phrase_has_accent.value.i16 == 1;
        const int n = v.accent_phrase_syllables.value.i16;
        // The last requested level, read before this syllable's targets change it. Cases in the
        // last phrase use it to continue from the phrase before.
        const int ell = v.last_level.value.i16;
        const bool lastSyl = lastSyllableOfPhrase(v);
        int pH = 0, vH = 0, pV = 0, vV = 0;
        bool h = true, vowel = true;
        auto noH = [&] { h = false; };
        auto noV = [&] { vowel = false; };
        void* firstPhone = phoneAfter(pi, ptr(v.syllable_start));
        // A long vowel followed by a vowel that ends the phrase.
        void* after = phoneAfter(pi, ptr(v.vowel_end));
        const bool longBeforeFinalVowel =
            longVowel && isVowel(pi, after) && adjacent(pi, rightOf(after), ptr(v.accent_phrase_end), JP_PHONE);
        if (first && longVowel && !accented && n == 1) {
            pH = 10, vH = 30, noV();
        } else if (first && longVowel && accented) {
            pH = 10, vH = 0, pV = 40, vV = 100;
        } else if (first && longVowel && phraseAccented) {
            pH = 10, vH = last ? 40 : 0, pV = 100, vV = last ? 70 : 80;
        } else if (first && longVowel && last && previousAccent) {
            // After an accented phrase the level stays 15 below the last one, but not under 20: 70
            // gives 55 and 30 gives 20.
            noH(), pV = 10, vV = std::max(ell - 15, 20);
        } else if (first && longVowel && last) {
            noH(), pV = 10, vV = 80;
        } else if (first && longVowel) {
            pH = 10, vH = 30, pV = 100, vV = 70;
        } else if (first && beforeN && accented && n == 1) {
            noH(), pV = 70, vV = v.next_phrase_has_accent.value.i16 == 1 ? 110 : 70;
        } else if (first && beforeN && accented) {
            noH(), pV = 80, vV = 110;
        } else if (first && beforeN) {
            pH = 0, vH = 0, pV = 0, vV = 0;
        } else if (accented && first) {
            if (v.first_accent_phrase.value.i16 == 1 || previousAccent)
                pH = 10;
            else
                noH();
            pV = 90, vV = 110;
            // A single accented syllable must also hold the fall, so its peak is lower and
            // earlier, and earliest after a sonorant.
            if (n == 1) {
                vV = 90;
                pV = (isConsonant(pi, firstPhone) && sonorant(pi, firstPhone)) ? 35 : 50;
            } else if (afterH(pi, firstPhone)) {
                noH(), pV = 10;
            }
            // Replaces the level chosen above: in the last phrase the accent rises 40 from the
            // last level and has no separate start.
            if (last) noH(), vV = ell + 40;
        } else if (accented) {
            pH = 40, vH = longVowel ? 100 : 40;
            if (last && !longVowel) noH();
            vV = (last && !longVowel) ? 80 : longVowel ? 85 : 100;
            if (longVowel) {
                // Both targets go into the same long vowel: level 100 near its start and 85 at 40
                // percent, so the drop begins inside the vowel.
                ptr(v.high_anchor) = ptr(v.vowel_anchor);
                pH = 0, pV = 40;
            } else {
                void* gap = gapStartBefore(pi, ptr(v.syllable_start));
                void* before = gap != nullptr ? tokenBefore(pi, gap, JP_PHONE) : nullptr;
                // After a gap that follows a devoiced phone or a consonant, the peak comes at the
                // start of the vowel's span instead of at 60 percent.
                pV = (gap != nullptr && (devoiced(pi, before) || isConsonant(pi, before))) ? 0 : 60;
            }
        } else if (phraseAccented && last) {
            pH = 60, vH = ell, noV();
        } else if (phraseAccented && v.accent_phrase_syllable_index.value.i16 == 2 &&
                   is(pi, phoneBefore(pi, ptr(v.syllable_start)), JP_PN_NN) &&
                   gapStartBefore(pi, ptr(v.syllable_start)) != nullptr) {
            noH();
            // The peak is moved back onto the nasal that ends the first syllable when a gap
            // separates it from this one.
            ptr(v.vowel_anchor) = leftOf(phoneBefore(pi, ptr(v.syllable_start)));
            pV = 90, vV = 90;
        } else if (phraseAccented) {
            noH(), pV = 40, vV = 75;
        } else if (lastSyl && (n != 2 || longBeforeFinalVowel)) {
            noH();
            if (n == 1)
                pV = 10, vV = 50;
            else if (last)
                pV = 10, vV = std::max(ell - 15, 20);
            else
                pV = 20, vV = v.next_accent_position.value.i16 >= 2 ? 80 : 90;
        } else if (v.first_accent_phrase.value.i16 == 1) {
            pH = 80, vH = 10, pV = 40, vV = 90;
        } else if (last) {
            noH(), pV = 30, vV = std::max(ell + 10, 25);
        } else {
            pH = 80, vH = previousAccent ? 30 : 60, pV = 20, vV = 70;
        }
        // The lines at the end place a target for each anchor that is not null, so clearing an
        // anchor cancels its target.
        if (!h) ptr(v.high_anchor) = nullptr;
        if (!vowel) ptr(v.vowel_anchor) = nullptr;
        void* typed = tokenBefore(pi, ptr(v.intonation_phrase_end), JP_INTON_PHR);
        if (v.last_accent_phrase.value.i16 == 1 && typed != nullptr &&
            field(pi, JP_INTON_PHR, typed, JP_IP_TYPE) == JP_PT_QUESTION)
            vV = vV * 11 / 10;
        if (v.phrase_accent_level.value.i16 == 1) {
            // Accent level 1 flattens the peak to four tenths, at most 35. A level of 90 gives 36,
            // limited to 35, and the high anchor then gets 15.
            vV = std::min(vV * 4 / 10, 35);
            if (ptr(v.high_anchor) != nullptr) vH = vV - 20;
        }
        // Comes last so that it overrides both the case's own start level and the reduced one.
        if (first && accented && ptr(v.high_anchor) != nullptr && !last)
            vH = (isConsonant(pi, firstPhone) && !voiced(pi, firstPhone)) ? 100 : 50;
        // The high anchor goes first because its target normally lies earlier; in the other order
        // it would be dropped as too early.
        if (ptr(v.high_anchor) != nullptr) place_f0_target(pi, ptr(v.high_anchor), pH, vH);
        if (ptr(v.vowel_anchor) != nullptr) place_f0_target(pi, ptr(v.vowel_anchor), pV, vV);
        return true;
    });
}

}  // namespace jp
