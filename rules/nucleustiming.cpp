// Syllable nucleus timing: the syllable's vowel and voiced span, the
// nucleus target of the span by a chain of context factors, and the vowel's
// Ms token as what the target leaves after the transitions in the span.
#include <vector>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/procedures.h"
#include "rules/prosodycontext.h"
#include "rules/prosodyphases.h"
#include "synth/runtime/multistream.h"

namespace jp {

using namespace jpw;
using namespace jpp;

// Works from a sync point: p must be the left edge of the vowel under test. Names alone are
// compared, so a long and a short vowel of the same quality count as the same.
bool same_vowel_before(ProgramInstance* pi, void* p) {
    void* t = phoneAfter(pi, p);
    if (!isVowel(pi, t) || devoiced(pi, t) || afterH(pi, t)) return false;
    void* before = phoneBefore(pi, leftOf(t));
    return isVowel(pi, before) && name(pi, before) == name(pi, t);
}

// The mirror test, looking past the vowel's right edge. A devoiced or after-h vowel fails here
// too, so neither test reports a match for one.
bool same_vowel_after(ProgramInstance* pi, void* p) {
    void* t = phoneAfter(pi, p);
    if (!isVowel(pi, t) || devoiced(pi, t) || afterH(pi, t)) return false;
    void* next = phoneAfter(pi, rightOf(t));
    return isVowel(pi, next) && name(pi, next) == name(pi, t);
}

namespace {

// The syllable's parts as the factor rules see them.
struct Nucleus {
    ProgramInstance* pi;
    JpVariables& v;
    // These token pointers are taken once by nucleus(), while the target and flags below are read
    // live through v.
    void* vowel;
    void* onset;  // the phone before the vowel inside the syllable, or null
    void* after;  // the phone after vowel_end

    // A reference into the shared variable, so each factor edits the target in place and the next
    // one sees the result.
    int32_t& target() { return v.nucleus_target.value.i32; }
    // Multiplies before dividing and truncates at every call, so the order of the factors can
    // shift the result: 75 scaled by 19/10 gives 142, and then by 12/10 gives 170.
    void scale(int a, int b) { target() = target() * a / b; }
    bool accented() const { return v.syllable_accented.value.i16 == 1; }
    bool isLongVowel() const { return v.vowel_is_long.value.i16 == 1; }
    bool beforeN() const { return v.vowel_before_moraic_n.value.i16 == 1; }
    bool shortA(void* t) const { return is(pi, t, JP_PN_A) && !isLong(pi, t); }
};

// Needs vowel_start, vowel_end and syllable_start already set by the earlier steps for this
// syllable.
Nucleus nucleus(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    void* vowel = tokenAfter(pi, ptr(v.vowel_start), JP_PHONE);
    // Null when the vowel opens the syllable. Rules that read phoneBefore directly can still reach
    // a phone of the previous syllable.
    void* onset = ptr(v.vowel_start) != ptr(v.syllable_start) ? phoneBefore(pi, ptr(v.vowel_start)) : nullptr;
    return Nucleus{pi, v, vowel, onset, phoneAfter(pi, ptr(v.vowel_end))};
}

// Starts the chain by overwriting the target; the later factors only adjust it. When no vowel
// token starts exactly at vowel_start it returns false and leaves the target as it was. The
// devoiced value is assigned last because it replaces everything worked out above it.
bool nucleus_base_target(Nucleus& n) {
    ProgramInstance* pi = n.pi;
    if (!isVowel(pi, n.vowel) || leftOf(n.vowel) != ptr(n.v.vowel_start)) return false;
    // High vowels start at 70, e at 75 and the others at 80. A long vowel then gets 19/10, so a
    // long a starts from 152.
    n.target() = isHigh(pi, n.vowel) ? 70 : is(pi, n.vowel, JP_PN_E) ? 75 : 80;
    if (n.isLongVowel()) n.scale(19, 10);
    if (n.beforeN()) {
        // n.after is the moraic N itself, so this looks one phone further. A short a before N and
        // a voiced consonant becomes 80 * 14 / 10 = 112. Without a consonant there, only short
        // vowels are lengthened.
        void* following = phoneAfter(pi, rightOf(n.after));
        if (isConsonant(pi, following))
            n.scale(voiced(pi, following) ? 14 : 13, 10);
        else if (!n.isLongVowel())
            n.scale(12, 10);
    }
    // A devoiced vowel: what is left of the syllable's voicing.
    if (devoiced(pi, n.vowel)) n.target() = isPause(pi, n.after) ? 10 : 1;
    return true;
}

// Touches only the first syllable of an accent phrase: a vowel that opens the phrase is
// lengthened, and a short vowel behind an onset is shortened.
void phrase_initial_factor(Nucleus& n) {
    ProgramInstance* pi = n.pi;
    if (ptr(n.v.syllable_start) != ptr(n.v.accent_phrase_start)) return;
    if (ptr(n.v.vowel_start) == ptr(n.v.accent_phrase_start)) {
        if (same_vowel_before(pi, ptr(n.v.vowel_start)) || afterH(pi, n.vowel)) return;
        n.scale(n.isLongVowel() ? 11 : 12, 10);
    } else if (!tvoic(pi, phoneBefore(pi, ptr(n.v.vowel_start))) && !isLong(pi, n.vowel)) {
        // A short a behind such an onset drops from 80 to 64. A voiced transition out of the
        // onset, or a long vowel, prevents this.
        n.scale(8, 10);
    }
}

// A glide after the vowel gives 12/10 and ends the rule, except in the phrase's first syllable,
// where the glide falls through to the test below.
void voiced_coda_factor(Nucleus& n) {
    ProgramInstance* pi = n.pi;
    if (!(isConsonant(pi, n.after) && voiced(pi, n.after))) return;
    if (ptr(n.v.syllable_start) != ptr(n.v.accent_phrase_start) && isGlide(pi, n.after)) {
        n.scale(12, 10);
        return;
    }
    // Adds a fixed 10 to a short vowel between two voiced consonants. The one in front may belong
    // to the previous syllable, since n.onset is not used here.
    void* before = phoneBefore(pi, ptr(n.v.vowel_start));
    if (isConsonant(pi, before) && voiced(pi, before) && !n.isLongVowel()) n.target() += 10;
}

// True for the first half of a double consonant, written as two equal phone tokens in a row; only
// p, t, k, s and S qualify.
bool doubled(ProgramInstance* pi, void* t) {
    const int x = name(pi, t);
    if (x != JP_PN_P && x != JP_PN_T && x != JP_PN_K && x != JP_PN_S && x != JP_PN_SH) return false;
    return is(pi, phoneAfter(pi, rightOf(t)), x);
}

// Lists the neighbours that keep a short vowel from being shortened by closed_syllable_factor. A
// long vowel is not exempt; apply_factor_code softens its factor instead.
bool closed_syllable_exempt(Nucleus& n) {
    ProgramInstance* pi = n.pi;
    if (n.isLongVowel()) return false;
    if (doubled(pi, n.after)) return true;
    void* before = phoneBefore(pi, ptr(n.v.vowel_start));
    // An r in front exempts the vowel unless a moraic N stands before that r.
    if (is(pi, before, JP_PN_R) && !is(pi, phoneBefore(pi, leftOf(before)), JP_PN_NN)) return true;
    if (is(pi, before, JP_PN_Y) || is(pi, before, JP_PN_W)) return true;
    return is(pi, n.after, JP_PN_B) || is(pi, n.after, JP_PN_R) || is(pi, n.after, JP_PN_Y);
}

void apply_factor_code(Nucleus& n, int code) {
    // The code is in tenths. Accent pulls it halfway towards 10 and length two thirds of the way,
    // with accent tested first: code 6 becomes 8 when accented, 26 / 3 = 8 when long, and stays 6
    // otherwise.
    const int factor = n.accented() ? (code + 10) / 2 : n.isLongVowel() ? (code + 20) / 3 : code;
    n.scale(factor, 10);
}

// Picks one code from the consonants on both sides. The branches run from special to general and
// the first match wins, so moving one changes which vowels the later ones receive.
void closed_syllable_factor(Nucleus& n) {
    ProgramInstance* pi = n.pi;
    void* after = phoneAfter(pi, ptr(n.v.vowel_end), JP_INTON_PHR);
    if (!isConsonant(pi, after) || devoiced(pi, n.vowel) || closed_syllable_exempt(n)) return;
    void* onset = n.onset;
    const bool onsetUnvoiced = isConsonant(pi, onset) && !voiced(pi, onset);
    const bool shortHigh = isHigh(pi, n.vowel) && !n.isLongVowel();
    const bool isU = is(pi, n.vowel, JP_PN_U);
    int code;
    if (onsetUnvoiced && !n.isLongVowel() && is(pi, after, JP_PN_NN)) {
        code = 8;
    } else if (onsetUnvoiced && shortHigh && !voiced(pi, after)) {
        // A short high vowel between unvoiced consonants is cut hardest: from 70, an unaccented u
        // goes to 42 and another high vowel to 28, while an accented u keeps 56.
        code = isU ? 6 : 4;
    } else if (onsetUnvoiced && shortHigh) {
        code = (isFricative(pi, onset) && is(pi, after, JP_PN_R)) ? 7 : isU ? 6 : 5;
    } else if (voiced(pi, onset) && (isStop(pi, onset) || isFricative(pi, onset)) && shortHigh) {
        code = n.beforeN() ? 9 : !voiced(pi, after) ? 6 : 8;
    } else if (voiced(pi, after)) {
        // With a voiced consonant after the vowel and none of the cases above, the target stays as
        // it is.
        return;
    } else {
        code = 8;
    }
    apply_factor_code(n, code);
}

// Handles a vowel before and a vowel after as two separate steps. Both may apply and then
// compound: 75 becomes 112 and then 168 if each step takes its 15/10 branch.
void hiatus_factor(Nucleus& n) {
    ProgramInstance* pi = n.pi;
    JpVariables& v = n.v;
    if (devoiced(pi, n.vowel) || afterH(pi, n.vowel)) return;
    // The middle one of three equal vowels is left unchanged.
    if (same_vowel_before(pi, ptr(v.vowel_start)) && same_vowel_after(pi, ptr(v.vowel_start))) return;
    void* before = phoneBefore(pi, ptr(v.vowel_start));
    if (isVowel(pi, before) && ptr(v.syllable_end) != ptr(v.accent_phrase_end)) {
        if (!member(pi, ptr(v.vowel_start), JP_WORD) && n.shortA(before) && is(pi, n.vowel, JP_PN_I))
            n.scale(11, 10);
        else if (!n.isLongVowel() && ptr(v.vowel_start) != ptr(v.word_start))
            n.scale(15, 10);
    }
    // From here on only the following vowel counts; the two accent tests below withhold its
    // lengthening from unaccented vowels after certain onsets.
    if (!isVowel(pi, n.after)) return;
    if (afterH(pi, n.after)) return;
    if (!n.accented() && !isHigh(pi, n.vowel) && place(pi, n.onset, JP_PLACE_VEL)) return;
    if (!n.accented() && is(pi, n.vowel, JP_PN_I) && isConsonant(pi, n.onset) && !voiced(pi, n.onset)) return;
    const int x = name(pi, n.after);
    if (x == JP_PN_I || x == JP_PN_U || x == JP_PN_E) {
        n.scale(11, 10);
    } else if (n.isLongVowel()) {
        // The word-bounded lookup must find the same phone as n.after, so two back vowels get the
        // smaller 11/10 only when the second is reached within that bound.
        n.scale(12, 10);
    } else if (back(pi, n.vowel) && back(pi, n.after) && phoneAfter(pi, ptr(v.vowel_end), JP_WORD) == n.after) {
        n.scale(11, 10);
    } else {
        n.scale(15, 10);
    }
}

// Matches a one-syllable word without an onset. The test is on the syllable's end, not the
// vowel's, so a phone after the vowel does not rule it out.
void lone_vowel_word_factor(Nucleus& n) {
    if (ptr(n.v.syllable_end) == ptr(n.v.word_end) && ptr(n.v.vowel_start) == ptr(n.v.word_start)) n.scale(14, 10);
}

// Two steps that can compound before a pause. In a phrase that is both first and last and has
// several syllables, a short vowel at 80 goes to 96 and then to 105.
void pause_final_factor(Nucleus& n) {
    JpVariables& v = n.v;
    if (v.pause_follows_word.value.i16 != 1) return;
    if (v.word_last_syllable_index.value.i16 != 0) n.scale(n.isLongVowel() ? 11 : 12, 10);
    if (v.first_accent_phrase.value.i16 == 1 && v.last_accent_phrase.value.i16 == 1)
        n.scale(v.accent_phrase_syllables.value.i16 == 1 ? 12 : 11, 10);
}

// Comes on top of the 19/10 for length: a long a goes from 152 to 182 if nothing else has changed
// it.
void accented_long_factor(Nucleus& n) {
    if (n.accented() && n.isLongVowel()) n.scale(12, 10);
}

// The vowels of the next syllables after t: each a short high vowel that
// ends its syllable, separated from the one before by consonants.
bool shortHighRun(ProgramInstance* pi, void* t, int count) {
    for (int i = 0; i < count; ++i) {
        void* c = phoneAfter(pi, rightOf(t), JP_WORD);
        if (!isConsonant(pi, c)) return false;
        while (isConsonant(pi, c)) c = phoneAfter(pi, rightOf(c), JP_WORD);
        // The syllable must end right at the vowel, so a vowel with a moraic N in the same
        // syllable breaks the run.
        if (!isVowel(pi, c) || !isHigh(pi, c) || isLong(pi, c) || !member(pi, rightOf(c), JP_SYLLABLE)) return false;
        // The next round starts from the vowel just accepted, which makes count a number of
        // consecutive syllables.
        t = c;
    }
    return true;
}

// Five groups applied in turn to voiced vowels. Within the first group only the first matching
// branch acts; the other groups are independent and add to one another.
void context_adjustments(Nucleus& n) {
    ProgramInstance* pi = n.pi;
    JpVariables& v = n.v;
    if (devoiced(pi, n.vowel)) return;
    void* onset = n.onset;
    // Looked up with JP_WORD, unlike n.after, so the two should not be swapped.
    void* after = phoneAfter(pi, ptr(v.vowel_end), JP_WORD);
    void* beforeOnset = onset != nullptr ? phoneBefore(pi, leftOf(onset), JP_WORD) : nullptr;
    // 1.
    if (afterH(pi, n.vowel) && is(pi, after, JP_PN_NN)) {
        n.target() -= 20;
    } else if (afterH(pi, n.vowel)) {
        n.target() -= 10;
    } else if (isConsonant(pi, onset) && beforeOnset != nullptr && name(pi, beforeOnset) == name(pi, onset) &&
               !isHigh(pi, n.vowel)) {
        // Shortens a non-high vowel behind a doubled onset consonant by a fixed 15.
        n.target() -= 15;
    } else if (!n.accented() && is(pi, onset, JP_PN_K) && !isHigh(pi, n.vowel) && isVowel(pi, after)) {
        n.scale(9, 10);
    } else if (isStop(pi, onset) && n.shortA(n.vowel) && isFricative(pi, after)) {
        n.target() += 10;
    }
    // 2.
    if (!n.isLongVowel() && !n.beforeN() && is(pi, onset, JP_PN_R) && !isHigh(pi, n.vowel)) {
        const int x = name(pi, after);
        n.scale((x == JP_PN_E || x == JP_PN_I || x == JP_PN_O) ? 14 : 12, 10);
    }
    // 3.
    if (isConsonant(pi, onset) && (isLong(pi, beforeOnset) || is(pi, beforeOnset, JP_PN_NN)))
        n.scale(n.isLongVowel() ? 95 : 85, 100);
    // 4.
    if (n.shortA(n.vowel)) {
        // Looks for a short a in a neighbouring syllable, forwards first and then backwards. One
        // match is enough, so a short a with such neighbours on both sides is still scaled by 9/10
        // only once.
        bool match = false;
        void* a = after;
        if (a != nullptr && !isVowel(pi, a) && !is(pi, a, JP_PN_NN)) {
            void* b = phoneAfter(pi, rightOf(a), JP_WORD);
            if (n.shortA(b)) {
                match = true;
            } else if (b != nullptr && !isVowel(pi, b)) {
                // Forwards, up to two non-vowel phones may lie between the two vowels, but the
                // first of them may not be the moraic N.
                match = n.shortA(phoneAfter(pi, rightOf(b), JP_WORD));
            }
        }
        if (!match) {
            void* b = phoneBefore(pi, ptr(v.vowel_start), JP_WORD);
            while (is(pi, b, JP_PN_NN)) b = phoneBefore(pi, leftOf(b), JP_WORD);
            // Backwards, once any N directly before the vowel is skipped, exactly one non-vowel
            // phone may separate the two.
            if (b != nullptr && !isVowel(pi, b)) match = n.shortA(phoneBefore(pi, leftOf(b), JP_WORD));
        }
        if (match) n.scale(9, 10);
    }
    // 5.
    if (is(pi, onset, JP_PN_R) && isHigh(pi, n.vowel) && !n.isLongVowel() &&
        member(pi, rightOf(n.vowel), JP_SYLLABLE) && shortHighRun(pi, n.vowel, 2))
        n.scale(15, 10);
}

// Raises Ms tokens that are too short and never shortens one, so the span can end up longer than
// it was.
void span_floors(ProgramInstance* pi, void* from, void* to) {
    if (from == nullptr || to == nullptr || !member(pi, from, JP_MS)) return;
    std::vector<void*> low;
    for (void* e = plxNextElement(pi, from, JP_MS); e != nullptr && e != to;) {
        // The walk meets sync nodes as well as tokens; only tokens carry a duration.
        if (plxIsSyncNode(e)) {
            e = plxNextElement(pi, e, JP_MS);
            continue;
        }
        // Tokens are gathered first and laid afterwards, so the walk does not run over a stream
        // that is being changed.
        low.push_back(e);
        e = rightOf(e);
    }
    for (void* t : low) {
        // A token with a phone gap starting at its left edge counts as a transition and takes that
        // floor; others take the phone floor.
        const int bound = gapEndAfter(pi, leftOf(t)) != nullptr ? JP_MIN_TRANSITION_DURATION : JP_MIN_PHONE_DURATION;
        if (field(pi, JP_MS, t, JP_KEY_FIELD) < bound) layMs(pi, leftOf(t), rightOf(t), bound);
    }
}

// Turns the target into Ms tokens. The target covers the whole voiced span, so the vowel receives
// only what the transitions inside the span leave over.
int fit_vowel_to_target(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        void* vs = ptr(v.voiced_start);
        void* ve = ptr(v.voiced_end);
        void* a = ptr(v.vowel_start);
        void* b = ptr(v.vowel_end);
        if (vs == nullptr || ve == nullptr || a == nullptr || b == nullptr) return false;
        const int32_t before = msSum(pi, vs, a);
        const int32_t after = msSum(pi, b, ve);
        const int32_t span = msSum(pi, vs, ve);
        int32_t& target = v.nucleus_target.value.i32;
        nucleus_lengthening(pi, target);
        // The stretch is a percentage: a target of 80 at 120 becomes 96. It is applied before the
        // comparison, so it decides which branch runs.
        target = v.word_stretch.value.i16 * target / 100;
        if (span > target) {
            // Transitions longer than the target: squeezed so that the span keeps
            // the target with 3 ms of vowel.
            scaleMs(pi, vs, ve, span * (target * 100 / span) / 100);
            // The sum is measured again because the whole-number percentage truncates: a span of
            // 90 with target 80 gives 88 percent, which asks for 79 rather than 80. The vowel's
            // minimum is then taken off to make room for the next call.
            scaleMs(pi, vs, ve, msSum(pi, vs, ve) - JP_MIN_PHONE_DURATION);
            layMs(pi, a, b, JP_MIN_PHONE_DURATION);
        } else {
            // With transitions of 10 and 15 ms, no duration on the vowel yet and a target of 80,
            // the vowel gets 55 ms.
            layMs(pi, a, b, target - (before + after + msSum(pi, a, b)));
        }
        // Runs last so that squeezed transitions are brought back to their floors, even where this
        // takes the span past the target.
        span_floors(pi, vs, ve);
        return true;
    });
}

}  // namespace

// Takes the first vowel that starts before the syllable's end. The two flags are only ever set to
// 1 here, so they must be cleared before each syllable. On false, the vowel points keep their old
// values.
int find_syllable_vowel(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        void* start = ptr(v.syllable_start);
        void* end = ptr(v.syllable_end);
        if (start == nullptr || end == nullptr) return false;
        // The syllable may start at a point with no phone boundary; the search then moves on to
        // the nearest one after it.
        void* n = member(pi, start, JP_PHONE) ? start : atOrAfter(pi, start, JP_PHONE);
        for (void* t = phoneAfter(pi, n); t != nullptr && precedes(pi, leftOf(t), end);
             t = phoneAfter(pi, rightOf(t))) {
            if (!isVowel(pi, t)) continue;
            ptr(v.vowel_start) = leftOf(t);
            ptr(v.vowel_end) = rightOf(t);
            if (isLong(pi, t)) v.vowel_is_long.value.i16 = 1;
            if (is(pi, phoneAfter(pi, rightOf(t)), JP_PN_NN)) v.vowel_before_moraic_n.value.i16 = 1;
            return true;
        }
        return false;
    });
}

// Runs after find_syllable_vowel and before duration_scaling, which fits the vowel into the span
// set here. The span is the vowel plus the voiced transitions counted with it.
int voiced_span(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        void* vowelStart = ptr(v.vowel_start);
        void* vowelEnd = ptr(v.vowel_end);
        if (vowelStart == nullptr || vowelEnd == nullptr) return false;
        // After a vowel-to-vowel transition the span starts where the previous one ended, so no
        // part of that transition is counted twice.
        if (v.hiatus_carry.value.i16 == 1 && ptr(v.previous_voiced_end) != nullptr) {
            ptr(v.voiced_start) = ptr(v.previous_voiced_end);
        } else {
            ptr(v.voiced_start) = vowelStart;
            void* gapStart = gapStartBefore(pi, vowelStart);
            if (gapStart != nullptr && tvoic(pi, tokenBefore(pi, gapStart, JP_PHONE))) ptr(v.voiced_start) = gapStart;
        }
        // Cleared once used, because the code below may set it again for the next syllable.
        v.hiatus_carry.value.i16 = 0;
        ptr(v.voiced_end) = vowelEnd;
        void* vowel = tokenAfter(pi, vowelStart, JP_PHONE);
        void* gapEnd = gapEndAfter(pi, vowelEnd);
        if (tvoic(pi, vowel) && gapEnd != nullptr) {
            ptr(v.gap_end) = gapEnd;
            void* next = tokenAfter(pi, gapEnd, JP_PHONE);
            if (isVowel(pi, next)) {
                v.hiatus_carry.value.i16 = 1;
                const bool sameStress = (ph(pi, vowel, JP_PH_STRESS) == 0) == (ph(pi, next, JP_PH_STRESS) == 0);
                const int32_t gap = msSum(pi, vowelEnd, gapEnd);
                // A gap of 25 ms is split at 12. A gap of 1 ms cannot be halved in whole numbers,
                // so it is left out of this span, as is a gap between vowels that differ in
                // stress.
                if (sameStress && gap > 1) {
                    void* half = msPoint(pi, vowelEnd, gap * 5 / 10);
                    if (half != nullptr) ptr(v.voiced_end) = half;
                }
            } else {
                // Before a non-vowel the whole voiced transition belongs to this vowel.
                ptr(v.voiced_end) = gapEnd;
            }
        }
        // Has to come after voiced_end and gap_end are set, since stretch_boundary reads both.
        if (v.stretch_handover.value.i16 == 1) stretch_boundary(pi);
        return true;
    });
}

// Shares the transition at a word's end between two stretch factors: the part inside the voiced
// span follows this word, the remainder the next. A 20 ms gap split in the middle, with stretches
// of 120 and 80, asks for 12 and 8 ms.
int stretch_boundary(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        void* wordEnd = ptr(v.word_end);
        void* boundaryEnd = gapEndAfter(pi, wordEnd);
        void* voicedEnd = ptr(v.voiced_end);
        void* rest = wordEnd;
        if (wordEnd == ptr(v.vowel_end)) {
            if (voicedEnd != ptr(v.vowel_end) && voicedEnd != nullptr) {
                scaleMs(pi, ptr(v.vowel_end), voicedEnd,
                        msSum(pi, ptr(v.vowel_end), voicedEnd) * v.word_stretch.value.i16 / 100);
                rest = voicedEnd;
            }
            // The span already reaches the end of the gap, so nothing is left for the next word's
            // stretch.
            if (voicedEnd == ptr(v.gap_end)) rest = nullptr;
        }
        if (rest != nullptr && boundaryEnd != nullptr && rest != boundaryEnd)
            scaleMs(pi, rest, boundaryEnd, msSum(pi, rest, boundaryEnd) * v.next_word_stretch.value.i16 / 100);
        // Clearing the request keeps the same boundary from being stretched again for a later
        // syllable.
        v.stretch_handover.value.i16 = 0;
        return true;
    });
}

// Order matters: the base sets the target, the factors change it in turn, and the fit reads the
// final value. The 10 added by voiced_coda_factor, for example, is worth only 8 once
// closed_syllable_factor has applied 8/10.
int duration_scaling(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        Nucleus n = nucleus(pi);
        nucleus_base_target(n);
        phrase_initial_factor(n);
        voiced_coda_factor(n);
        closed_syllable_factor(n);
        hiatus_factor(n);
        lone_vowel_word_factor(n);
        pause_final_factor(n);
        accented_long_factor(n);
        context_adjustments(n);
        fit_vowel_to_target(pi);
        return true;
    });
}

}  // namespace jp
