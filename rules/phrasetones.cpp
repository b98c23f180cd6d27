// Phrase tones and accents: per word the accent phrase and intonation
// phrase around it, their contour codes and the word's voice settings; per
// syllable its place in the word and phrases and its accent state.
#include <cstring>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/procedures.h"
#include "rules/prosodycontext.h"
#include "rules/prosodyphases.h"
#include "synth/runtime/multistream.h"

namespace jp {

using namespace jpw;
using jpp::ptr;

namespace {

// The next syllable token after n in a scan that does not pass a node of
// inton_phr (the accent phrase's end).
void* syllableInPhrase(ProgramInstance* pi, void* n) {
    // The walk below needs a node that is on the syllable stream, so a start between syllable
    // nodes first moves forward to the next one.
    if (!member(pi, n, JP_SYLLABLE)) n = atOrAfter(pi, n, JP_SYLLABLE);
    if (n == nullptr) return nullptr;
    // The start node itself is not tested against the phrase stream. A scan can therefore begin on
    // the boundary that opens a phrase and stops at the next boundary, where it gives null.
    for (void* e = plxNextElement(pi, n, JP_SYLLABLE); e != nullptr; e = plxNextElement(pi, e, JP_SYLLABLE)) {
        if (!plxIsSyncNode(e)) return e;
        if (member(pi, e, JP_INTON_PHR)) return nullptr;
    }
    return nullptr;
}

// Types without a case here, JP_PT_ACC among them, keep the contour passed in as previous.
int16_t phraseContour(int type, int16_t previous) {
    switch (type) {
    case JP_PT_COMMA: return JP_CONTOUR_CONTINUATION;
    case JP_PT_WH_QUESTION:
    case JP_PT_ALT_QUESTION:
    case JP_PT_PERIOD:
    case JP_PT_SEMICOLON: return JP_CONTOUR_STATEMENT;
    case JP_PT_QUESTION:
    case JP_PT_QUESTION2: return JP_CONTOUR_QUESTION;
    case JP_PT_EXCLAIM:
    case JP_PT_EXCLAIM2: return JP_CONTOUR_EXCLAMATION;
    default: return previous;
    }
}

// Takes over the word's bounds for the prosody rules. If either bound is null, both copies stay as
// they were and prepare_prosody gives up for this word.
int phrase_pointer_setup(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        if (ptr(v.word_start) == nullptr || ptr(v.word_end) == nullptr) return false;
        ptr(v.prosody_word_start) = ptr(v.word_start);
        ptr(v.prosody_word_end) = ptr(v.word_end);
        return true;
    });
}

// Finds the left node of the word's accented syllable. The word start is stored first as the
// default, so a word without an accented syllable counts as accented from its beginning.
int scan_syllable_peak(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        ptr(v.accent_syllable_start) = ptr(v.prosody_word_start);
        void* end = ptr(v.prosody_word_end);
        for (void* t = tokenAfter(pi, atOrAfter(pi, ptr(v.prosody_word_start), JP_SYLLABLE), JP_SYLLABLE);
             t != nullptr && precedes(pi, leftOf(t), end); t = tokenAfter(pi, rightOf(t), JP_SYLLABLE)) {
            // The loop does not stop at a hit, so if several syllables carry the accent value the
            // last one wins.
            if (field(pi, JP_SYLLABLE, t, JP_KEY_FIELD) == 1) ptr(v.accent_syllable_start) = leftOf(t);
        }
        return true;
    });
}

}  // namespace

// Sets up the state that syllable_accent_rules and the pitch rules read for this word. It has to
// run before the word's first syllable, since it zeroes the syllable counter and the accent state.
int prepare_prosody(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        v.pause_follows_word.value.i16 = 0;
        v.word_ends_phrase.value.i16 = 0;
        v.word_starts_clause.value.i16 = 0;
        // The three flags are cleared before this call because mark_accent_phrases may set
        // word_starts_clause, which the voice record step below depends on.
        if (member(pi, ptr(v.word_start), JP_INTON_PHR)) mark_accent_phrases(pi);
        // The voice records of this word and the next.
        std::memcpy(v.previous_klatt.record(), v.word_klatt.record(), kJpRecordSize[JP_KLATT]);
        // The records move along like a queue: next becomes current, current becomes previous. At
        // a clause start the look-ahead does not hold this word's voice, so it is fetched at the
        // word start first.
        if (v.word_starts_clause.value.i16 == 1)
            jpp::fetchRecord(pi, v.next_klatt.slot(), JP_KLATT, tokenAfter(pi, ptr(v.word_start), JP_KLATT));
        std::memcpy(v.word_klatt.record(), v.next_klatt.record(), kJpRecordSize[JP_KLATT]);
        // Must follow the copy above, which still needs the old look-ahead as this word's record.
        jpp::fetchRecord(pi, v.next_klatt.slot(), JP_KLATT, tokenAfter(pi, ptr(v.word_end), JP_KLATT));
        v.word_stretch.value.i16 = static_cast<int16_t>(jpField(pi, v.word_klatt.slot(), JP_KL_STRETCH_FAC));
        v.next_word_stretch.value.i16 = static_cast<int16_t>(jpField(pi, v.next_klatt.slot(), JP_KL_STRETCH_FAC));
        if (phrase_pointer_setup(pi) != PLX_DONE) return false;
        v.word_stress_level.value.i16 = static_cast<int16_t>(
            jpp::fieldAfter(pi, ptr(v.word_start), JP_WORD, JP_WORD_STRESS_LEVEL, v.word_stress_level.value.i16));
        // A negative stress level skips the accent search here and the accent state steps in
        // syllable_accent_rules.
        if (v.word_stress_level.value.i16 >= 0) scan_syllable_peak(pi);
        if (member(pi, ptr(v.prosody_word_end), JP_INTON_PHR)) v.word_ends_phrase.value.i16 = 1;
        if (jpp::isPause(pi, jpp::phoneAfter(pi, ptr(v.prosody_word_end)))) v.pause_follows_word.value.i16 = 1;
        v.word_syllable_index.value.i16 = 0;
        v.accent_state.value.i16 = 0;
        v.word_last_syllable_index.value.i16 = 0;
        v.pause_after_syllable.value.i16 = 0;
        return true;
    });
}

// Runs when a word starts on an accent phrase boundary. It resets the counters of the accent
// phrase and, if an intonation phrase opens here too, finds that phrase's end and clears what
// belonged to the one before.
int mark_accent_phrases(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        ptr(v.fall_anchor) = nullptr;
        void* start = ptr(v.word_start);
        if (!member(pi, start, JP_INTON_PHR)) start = atOrAfter(pi, start, JP_INTON_PHR);
        void* end = ptr(v.word_end);
        if (!member(pi, end, JP_INTON_PHR)) end = atOrBefore(pi, end, JP_INTON_PHR);
        ptr(v.accent_phrase_start) = start;
        ptr(v.accent_phrase_end) = end;
        v.phrase_tone_state.value.i16 = 0;
        // At this point intonation_phrase_end still holds the end of the previous phrase, so a
        // start next to it means a new phrase. The test has to come before the end is updated
        // below.
        if (start != nullptr && adjacent(pi, start, ptr(v.intonation_phrase_end), JP_INTON_PHR)) {
            // A new intonation phrase: its accent phrases and the typed token that
            // closes it.
            ptr(v.intonation_phrase_start) = start;
            void* t = tokenAfter(pi, start, JP_INTON_PHR);
            // Accent phrases inside the intonation phrase have type JP_PT_ACC, and the first token
            // of another type closes it. With the types ACC, ACC, PERIOD the end becomes the right
            // node of the PERIOD token.
            while (t != nullptr && field(pi, JP_INTON_PHR, t, JP_IP_TYPE) == JP_PT_ACC)
                t = tokenAfter(pi, rightOf(t), JP_INTON_PHR);
            if (t != nullptr) ptr(v.intonation_phrase_end) = rightOf(t);
            // Without this, the first syllable of the new phrase would take the last syllable's
            // spans as its previous voiced span and vowel.
            for (TypedSlot* p : {&v.vowel_start, &v.vowel_end, &v.voiced_start, &v.voiced_end, &v.previous_voiced_start,
                                 &v.previous_voiced_end})
                ptr(*p) = nullptr;
            v.intonation_phrase_syllable_index.value.i16 = 0;
            // The span of the phrase's first vowel starts afresh: no carry from a
            // vowel of the phrase before.
            v.hiatus_carry.value.i16 = 0;
        }
        v.accent_phrase_syllable_index.value.i16 = 0;
        // Needs both phrase starts and the intonation phrase's end, so it follows their update.
        assign_phrase_tones(pi);
        if (ptr(v.word_start) == ptr(v.clause_start)) v.word_starts_clause.value.i16 = 1;
        return true;
    });
}

int assign_phrase_tones(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        // The codes belong to the whole intonation phrase. They are worked out at its first accent
        // phrase and stay in force for the later ones.
        if (ptr(v.intonation_phrase_start) != ptr(v.accent_phrase_start)) return false;
        // The token that ends at the phrase end is the typed one found by mark_accent_phrases, and
        // it carries the tones and break index for the phrase.
        void* t = tokenBefore(pi, ptr(v.intonation_phrase_end), JP_INTON_PHR);
        if (t == nullptr) return false;
        v.phrase_contour.value.i16 = phraseContour(field(pi, JP_INTON_PHR, t, JP_IP_TYPE), v.phrase_contour.value.i16);
        const int tone = field(pi, JP_INTON_PHR, t, JP_IP_PHR_TONE);
        v.phrase_tone_code.value.i16 = tone == JP_PHR_H ? JP_TONE_HIGH : tone == JP_PHR_L ? JP_TONE_LOW : JP_TONE_NONE;
        const int bound = field(pi, JP_INTON_PHR, t, JP_IP_BOUND_TONE);
        v.boundary_tone_code.value.i16 = bound == JP_BOUND_HB   ? JP_TONE_HIGH
                                         : bound == JP_BOUND_LB ? JP_TONE_LOW
                                                                : JP_TONE_NONE;
        v.break_index.value.i16 = static_cast<int16_t>(field(pi, JP_INTON_PHR, t, JP_IP_BK_INDEX));
        // Overrides the contour chosen from the token type, so it has to come after the tone codes
        // and break index are set.
        if (v.break_index.value.i16 == 1 && v.phrase_tone_code.value.i16 == JP_TONE_LOW &&
            v.boundary_tone_code.value.i16 == JP_TONE_HIGH)
            v.phrase_contour.value.i16 = JP_CONTOUR_LOW_HIGH;
        return true;
    });
}

// Advances the per-syllable state. It must run once per syllable and in order, because the
// counters, the previous spans and the accent state all build on the call before.
int syllable_accent_rules(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        ++v.word_syllable_index.value.i16;
        // The old spans are saved before they are cleared, so a syllable that sets no span of its
        // own does not inherit its neighbour's.
        ptr(v.previous_voiced_start) = ptr(v.voiced_start);
        ptr(v.previous_voiced_end) = ptr(v.voiced_end);
        ptr(v.previous_vowel_end) = ptr(v.vowel_end);
        for (TypedSlot* p : {&v.voiced_start, &v.voiced_end, &v.vowel_start, &v.vowel_end}) ptr(*p) = nullptr;
        ++v.accent_phrase_syllable_index.value.i16;
        v.vowel_is_long.value.i16 = 0;
        v.vowel_before_moraic_n.value.i16 = 0;
        // The facts about the accent phrase are gathered once, at its first syllable.
        if (v.accent_phrase_syllable_index.value.i16 == 1) syllable_phrase_rule(pi);
        ++v.intonation_phrase_syllable_index.value.i16;
        if (ptr(v.syllable_end) == ptr(v.prosody_word_end)) {
            // Holds the last syllable's number within the accent phrase, not within the word. In a
            // two-syllable word that follows three syllables of the same phrase it becomes 5.
            v.word_last_syllable_index.value.i16 = v.accent_phrase_syllable_index.value.i16;
            if (v.pause_follows_word.value.i16 == 1) v.pause_after_syllable.value.i16 = 1;
        }
        v.syllable_accented.value.i16 = static_cast<int16_t>(
            jpp::fieldAfter(pi, ptr(v.syllable_start), JP_SYLLABLE, JP_KEY_FIELD, v.syllable_accented.value.i16));
        if (v.word_stress_level.value.i16 >= 0) {
            // State 1 is the syllable before the accent, 2 the accented one, 3 the next, and 4 all
            // later ones in the word. In a four-syllable word accented on the third, the states
            // run 0, 1, 2, 3; accented on the second, 1, 2, 3, 4.
            int16_t& state = v.accent_state.value.i16;
            if (state == 3) {
                state = 4;
            } else if (state == 2) {
                state = 3;
            } else if (state == 1) {
                state = 2;
                ptr(v.accent_syllable_start) = ptr(v.syllable_start);
            } else if (state == 0) {
                if (ptr(v.syllable_end) == ptr(v.accent_syllable_start))
                    state = 1;
                else if (ptr(v.syllable_start) == ptr(v.accent_syllable_start))
                    state = 2;
            }
        }
        return true;
    });
}

int syllable_phrase_rule(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        v.phrase_tone_copy.value.i16 = 0;
        if (ptr(v.accent_phrase_start) == ptr(v.intonation_phrase_start)) {
            v.first_accent_phrase.value.i16 = 1;
            v.previous_phrase_has_accent.value.i16 = 0;
        } else {
            v.first_accent_phrase.value.i16 = 0;
            // Reads the accent flag of the previous accent phrase, so it must come before the flag
            // is recomputed below.
            v.previous_phrase_has_accent.value.i16 = v.accent_phrase_has_accent.value.i16;
        }
        v.accent_phrase_syllables.value.i16 = syllable_span(pi, ptr(v.accent_phrase_start), ptr(v.accent_phrase_end));
        // The position counts from 1 and is 0 for a phrase without an accent, which is why the
        // flag below tests for more than 0.
        v.accent_position.value.i16 = syllable_accent_b(pi, ptr(v.accent_phrase_start));
        v.accent_phrase_has_accent.value.i16 = v.accent_position.value.i16 > 0 ? 1 : 0;
        v.next_accent_position.value.i16 = 0;
        v.next_phrase_has_accent.value.i16 = 0;
        if (ptr(v.accent_phrase_end) == ptr(v.intonation_phrase_end)) {
            // In the last accent phrase the next-phrase position and flag stay 0, while
            // next_phrase_start and next_phrase_end keep their older values. Check
            // last_accent_phrase before relying on those two.
            v.last_accent_phrase.value.i16 = 1;
        } else {
            v.last_accent_phrase.value.i16 = 0;
            ptr(v.next_phrase_start) = skipForward(pi, ptr(v.accent_phrase_end), JP_INTON_PHR);
            void* t = tokenAfter(pi, ptr(v.next_phrase_start), JP_INTON_PHR);
            if (t != nullptr) ptr(v.next_phrase_end) = rightOf(t);
            v.next_accent_position.value.i16 = syllable_accent_b(pi, ptr(v.next_phrase_start));
            v.next_phrase_has_accent.value.i16 = v.next_accent_position.value.i16 > 0 ? 1 : 0;
        }
        return true;
    });
}

// Gives the number, from 1, of the first accented syllable at or after p within the accent phrase,
// or 0 if there is none. If the third syllable is the first with the accent value, the result is
// 3.
int16_t syllable_accent_b(ProgramInstance* pi, void* p) {
    int16_t count = 0;
    for (void* t = syllableInPhrase(pi, p); t != nullptr; t = syllableInPhrase(pi, rightOf(t))) {
        ++count;
        if (field(pi, JP_SYLLABLE, t, JP_KEY_FIELD) == 1) return count;
    }
    return 0;
}

// Counts the syllables whose left node lies before b, so one that starts exactly at b is left out.
// A null bound gives 0.
int16_t syllable_span(ProgramInstance* pi, void* a, void* b) {
    int16_t count = 0;
    if (a == nullptr || b == nullptr) return 0;
    void* from = member(pi, a, JP_SYLLABLE) ? a : atOrAfter(pi, a, JP_SYLLABLE);
    for (void* t = tokenAfter(pi, from, JP_SYLLABLE); t != nullptr && precedes(pi, leftOf(t), b);
         t = tokenAfter(pi, rightOf(t), JP_SYLLABLE))
        ++count;
    return count;
}

}  // namespace jp
