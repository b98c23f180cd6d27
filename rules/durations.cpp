// Segment durations: the lengths of a syllable's transition gaps, of the
// pauses after its word and of its onset and coda phones, laid as Ms
// tokens, and the syllable's start and end times. The vowel is timed by the
// nucleus step.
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

namespace {

// The phone tokens that start in [from, to), in order.
std::vector<void*> phonesBetween(ProgramInstance* pi, void* from, void* to) {
    // The list is complete before the caller's loop begins, so the gap nodes that
    // transition_durations inserts while looping cannot disturb the walk.
    std::vector<void*> out;
    // A missing end node gives an empty list, which callers treat as nothing to lay.
    if (from == nullptr || to == nullptr) return out;
    void* n = member(pi, from, JP_PHONE) ? from : atOrAfter(pi, from, JP_PHONE);
    // The test is on the phone's left node: a phone that starts before the limit is taken even if
    // it ends beyond it, and one that starts at the limit is left out.
    for (void* t = phoneAfter(pi, n); t != nullptr && precedes(pi, leftOf(t), to); t = phoneAfter(pi, rightOf(t)))
        out.push_back(t);
    return out;
}

// True when a node of inton_phr lies at n or across sync nodes of phone
// after it.
bool phraseNodeFollows(ProgramInstance* pi, void* n) {
    if (member(pi, n, JP_INTON_PHR)) return true;
    // The walk passes over sync nodes only, so it ends at the next phone token and never sees a
    // phrase node that lies behind it.
    for (void* e = plxNextElement(pi, n, JP_PHONE); e != nullptr && plxIsSyncNode(e);
         e = plxNextElement(pi, e, JP_PHONE))
        if (member(pi, e, JP_INTON_PHR)) return true;
    return false;
}

// The neighbourhood of one phone, built afresh by phone_durations for each phone and read by
// intrinsicDuration. The flags for position are taken at the phone's left node.
struct PhoneContext {
    ProgramInstance* pi;
    void* self;
    void* previous;
    void* next;
    bool initial;
    bool wordInitial;
    bool phraseInitial;
    bool firstAccentPhrase;
    bool accented;

    bool prev(int n) const { return is(pi, previous, n); }
    bool nxt(int n) const { return is(pi, next, n); }
    // The previous phone is a devoiced vowel after f or a fricative.
    bool devoicedAfterFricative() const {
        if (!devoiced(pi, previous)) return false;
        void* before = phoneBefore(pi, leftOf(previous));
        return is(pi, before, JP_PN_F) || isFricative(pi, before);
    }
    // Picks the longest main lengths of the three phones that ask for it: 120 for C and S, 130 for
    // SH. Y after C is tested earlier and wins.
    bool nextHighShortBeforePause() const {
        return isHigh(pi, next) && !isLong(pi, next) && isPause(pi, phoneAfter(pi, rightOf(next)));
    }
};

// The main length of a phone and of its release part; false when the name
// has no rule.
bool intrinsicDuration(const PhoneContext& c, int16_t& d, int16_t& release) {
    // The chains below are ordered and the first match wins, so the narrow cases stand before the
    // wider ones. Both outputs keep the caller's values where no case sets them: release stays 0
    // for phones without a release part.
    ProgramInstance* pi = c.pi;
    const bool nextVoic = voiced(pi, c.next);
    switch (name(pi, c.self)) {
    case JP_PN_P:
        d = c.initial                    ? 5
            : c.prev(JP_PN_NN)           ? 50
            : c.nxt(JP_PN_P)             ? 100
            : c.nxt(JP_PN_Y)             ? 85
            : c.prev(JP_PN_O)            ? 70
            : c.devoicedAfterFricative() ? 40
                                         : 80;
        // Lengthens by three tenths with integer division, after the chain has chosen: 80 becomes
        // 104, and an initial 5 becomes 6.
        if (phraseNodeFollows(pi, rightOf(c.self))) d = static_cast<int16_t>(d * 13 / 10);
        // The first half of a doubled stop has no release. A release of 0 makes phone_durations
        // skip set_phone_duration, and the second half then brings its own release.
        release = c.nxt(JP_PN_P) ? 0 : 5;
        return true;
    case JP_PN_T:
        // The test for 20 must precede the one for 35, because a devoiced vowel after a fricative
        // is also a devoiced previous phone and would otherwise get 35.
        d = c.initial                    ? 5
            : c.prev(JP_PN_NN)           ? 50
            : c.nxt(JP_PN_T)             ? 110
            : c.nxt(JP_PN_SH)            ? 45
            : c.nxt(JP_PN_S)             ? 30
            : c.devoicedAfterFricative() ? 20
            : devoiced(pi, c.previous)   ? 35
                                         : 45;
        release = c.nxt(JP_PN_T) ? 0 : 10;
        return true;
    case JP_PN_K:
        // The null test keeps a k with no phone after it out of the unvoiced case, so it falls
        // through to the tests on the previous phone.
        d = c.initial                          ? 5
            : c.prev(JP_PN_NN)                 ? 55
            : c.nxt(JP_PN_K)                   ? 120
            : (c.next != nullptr && !nextVoic) ? 70
            : c.devoicedAfterFricative()       ? 20
            : isNasal(pi, c.previous)          ? 60
                                               : 40;
        release = c.nxt(JP_PN_K) ? 0 : 15;
        return true;
    case JP_PN_B:
        d = isNasal(pi, c.previous) ? 30 : c.nxt(JP_PN_B) ? 127 : c.nxt(JP_PN_Y) ? 45 : 32;
        release = c.nxt(JP_PN_B) ? 0 : 5;
        return true;
    case JP_PN_D:
        d = isNasal(pi, c.previous)               ? 30
            : (c.nxt(JP_PN_ZH) || c.nxt(JP_PN_Z)) ? 10
            : c.nxt(JP_PN_D)                      ? 137
            : c.firstAccentPhrase                 ? 20
            : c.phraseInitial                     ? 50
                                                  : 35;
        release = (c.nxt(JP_PN_D) || c.nxt(JP_PN_Z)) ? 0 : 5;
        return true;
    case JP_PN_G: {
        // This looks two phones ahead. It has to be tested before the plain y case, which would
        // give 20 instead of 10.
        const bool yThenA = c.nxt(JP_PN_Y) && is(pi, phoneAfter(pi, rightOf(c.next)), JP_PN_A);
        d = c.wordInitial             ? 50
            : isNasal(pi, c.previous) ? 25
            : c.nxt(JP_PN_G)          ? 127
            : yThenA                  ? 10
            : c.nxt(JP_PN_Y)          ? 20
            : c.firstAccentPhrase     ? 20
                                      : 40;
        // The release is 20 before y, i, u and e, and 10 before whatever else follows, except that
        // a doubled g has none.
        release = c.nxt(JP_PN_G) ? 0 : (c.nxt(JP_PN_Y) || c.nxt(JP_PN_I) || c.nxt(JP_PN_U) || c.nxt(JP_PN_E)) ? 20 : 10;
        return true;
    }
    case JP_PN_F: d = 75; return true;
    case JP_PN_H: d = 70; return true;
    case JP_PN_C: d = c.nxt(JP_PN_Y) ? 50 : c.nextHighShortBeforePause() ? 120 : 75; return true;
    case JP_PN_S:
        d = c.nxt(JP_PN_S)                                 ? 95
            : c.prev(JP_PN_NN)                             ? 70
            : c.prev(JP_PN_T)                              ? 55
            : (devoiced(pi, c.next) && isHigh(pi, c.next)) ? (c.nextHighShortBeforePause() ? 120 : 95)
            : c.wordInitial                                ? 110
                                                           : 80;
        // Added on top of whichever case matched: a devoiced high vowel gives 95 + 20 = 115, or
        // 120 + 20 = 140 when it is short and a pause follows it. After NN it is 70 + 20 = 90.
        if (devoiced(pi, c.next)) d = static_cast<int16_t>(d + 20);
        return true;
    case JP_PN_SH:
        d = c.prev(JP_PN_T)                               ? 55
            : (isVowel(pi, c.next) && isHigh(pi, c.next)) ? (c.nextHighShortBeforePause() ? 130 : 90)
            : c.firstAccentPhrase                         ? 90
            : c.accented                                  ? 85
                                                          : 75;
        // Added after the chain as for s, but by 10: the longest case becomes 130 + 10 = 140.
        if (devoiced(pi, c.next)) d = static_cast<int16_t>(d + 10);
        return true;
    case JP_PN_Z:
        d = c.wordInitial ? 80 : c.prev(JP_PN_D) ? 45 : (c.prev(JP_PN_A) || c.prev(JP_PN_O)) ? 40 : 60;
        return true;
    case JP_PN_ZH: d = isHigh(pi, c.next) ? 55 : 45; return true;
    case JP_PN_M: d = c.prev(JP_PN_NN) ? 75 : (isVowel(pi, c.previous) && isVowel(pi, c.next)) ? 50 : 58; return true;
    case JP_PN_NN:
        // The place tests on the next phone come before the general consonant tests, so a dental
        // or velar gets 70 whether it is voiced or not. R is dental by the table's view only as
        // far as this test excludes it.
        d = (c.nxt(JP_PN_N) || c.nxt(JP_PN_M)) ? 50
            : ((place(pi, c.next, JP_PLACE_DENT) && !c.nxt(JP_PN_R)) || c.nxt(JP_PN_W) ||
               place(pi, c.next, JP_PLACE_VEL))
                ? 70
            : (isHigh(pi, c.previous) && c.accented)           ? 115
            : (isConsonant(pi, c.next) && !nextVoic)           ? 90
            : (isConsonant(pi, c.next) || isGlide(pi, c.next)) ? 100
            : phraseNodeFollows(pi, rightOf(c.self))           ? 90
                                                               : 110;
        return true;
    case JP_PN_N:
        d = c.nxt(JP_PN_N) ? 40 : c.prev(JP_PN_NN) ? 30 : (isVowel(pi, c.previous) && isVowel(pi, c.next)) ? 35 : 40;
        return true;
    case JP_PN_R:
        // The value equals the fallback, but the case stands first so that a phrase-initial r
        // between two like vowels, other than i, gets 20 and not 35.
        d = (isVowel(pi, c.previous) && c.previous != nullptr && c.next != nullptr &&
             name(pi, c.previous) == name(pi, c.next) && !c.prev(JP_PN_I))
                ? 20
            : c.prev(JP_PN_NN) ? 30
            : c.phraseInitial  ? 35
            : c.nxt(JP_PN_Y)   ? 30
                               : 20;
        return true;
    case JP_PN_W: d = c.prev(JP_PN_NN) ? 12 : 30; return true;
    case JP_PN_Y:
        // B and R are named before the general consonant test, which would give 10 where they need
        // 30 and 5.
        d = c.prev(JP_PN_B) ? 30 : c.prev(JP_PN_R) ? 5 : isConsonant(pi, c.previous) ? 10 : c.nxt(JP_PN_I) ? 30 : 40;
        return true;
    // No rule: d is untouched, so the caller goes on with the value already in intrinsic_duration.
    default: return false;
    }
}

// The context scaling of a phone's main length, with the scans kept in the
// phone's word.
int32_t contextScale(ProgramInstance* pi, void* self, int32_t d) {
    // The factors are applied one after another, with truncation at each step. With all three, 70
    // becomes 77, then 100, then 80.
    JpVariables& v = jpVars(pi);
    if (leftOf(self) == ptr(v.accent_phrase_start)) d = d * 11 / 10;
    void* previous = phoneBefore(pi, leftOf(self), JP_WORD);
    if (isLong(pi, previous) || isNasal(pi, previous)) d = d * 13 / 10;
    // An unvoiced stop is shortened when a short vowel, another stop and a second short vowel
    // follow in the same word; a single glide before that second vowel is skipped. For k, a, t, a
    // the k goes from 40 to 32.
    if (isStop(pi, self) && !voiced(pi, self)) {
        void* a = phoneAfter(pi, rightOf(self), JP_WORD);
        void* b = a != nullptr ? phoneAfter(pi, rightOf(a), JP_WORD) : nullptr;
        void* c = b != nullptr ? phoneAfter(pi, rightOf(b), JP_WORD) : nullptr;
        if (isGlide(pi, c)) c = phoneAfter(pi, rightOf(c), JP_WORD);
        if (isVowel(pi, a) && !isLong(pi, a) && isStop(pi, b) && isVowel(pi, c) && !isLong(pi, c)) d = d * 8 / 10;
    }
    return d;
}

// Scales length in place by the stretch percentage of the word it belongs to. It also succeeds
// when it changes nothing.
int stretch_length(ProgramInstance* pi, int32_t& length, void* from) {
    return jpFrame(pi, [&] {
        JpVariables& v = jpVars(pi);
        const int16_t word = v.word_stretch.value.i16, next = v.next_word_stretch.value.i16;
        // For a phone span this is the phone itself; for a gap, which starts at the end of a
        // phone, it is the phone after the gap.
        void* at = phoneAfter(pi, from);
        if ((word == 100 && next == 100) || (isPause(pi, at) && manner(pi, at, JP_MANNER_VC))) return true;
        int32_t percent = word;
        // The gap that starts at the word's end lies between two words with different percentages.
        // Before h it takes the next word's: with 100 here and 150 next, a gap of 60 becomes 90.
        // Before other phones that are not vowels it keeps this word's.
        if (next != word && from == ptr(v.prosody_word_end)) {
            if (afterH(pi, at)) {
                percent = next;
            } else if (isVowel(pi, at)) {
                // Before a vowel the length stays unscaled and only this flag records that the
                // stretch was not applied.
                v.stretch_handover.value.i16 = 1;
                return true;
            }
        }
        if (percent != 100) length = length * percent / 100;
        return true;
    });
}

int set_phone_duration(ProgramInstance* pi, void* self) {
    return jpFrame(pi, [pi, self] {
        JpVariables& v = jpVars(pi);
        void* end = ptr(v.phone_end);
        // The release gets its own Ms span at the end of the phone, starting at a new node.
        // phone_durations calls this only after it has laid the main length.
        ptr(v.release_start) = newNodeBefore(pi, JP_MS, end);
        if (apply_duration_span(pi, v.release_duration.value.i16, ptr(v.release_start), end, JP_SPAN_RELEASE) !=
            PLX_DONE)
            return false;
        // By now release_duration holds the length as laid, after stretching and the minimum,
        // because apply_duration_span writes it back for this kind. The field therefore agrees
        // with the Ms token and not with the raw rule value.
        setField(pi, JP_PHONE, self, JP_PH_DURATION, v.release_duration.value.i16);
        return true;
    });
}

// Succeeds when it marks the phone and fails otherwise. consonant_durations ignores the result, so
// failure only means that no mark was set.
int mark_voicing_transition(ProgramInstance* pi, void* self, void* next) {
    return jpFrame(pi, [=] {
        const int n = name(pi, self);
        bool mark;
        // An unvoiced p, t or k before a vowel or glide is marked outright, before the exclusions
        // below are looked at.
        if ((n == JP_PN_P || n == JP_PN_T || n == JP_PN_K) && (isVowel(pi, next) || isGlide(pi, next))) {
            mark = true;
        } else {
            auto obstruentOrNasal = [&](void* t) { return isNasal(pi, t) || isStop(pi, t) || isFricative(pi, t); };
            // Anything else is marked unless h follows, both phones are unvoiced, either one is a
            // pause, or both are stops, fricatives or nasals. A voiced vowel before a voiced stop
            // is therefore marked, and a nasal before a stop is not.
            mark = !(afterH(pi, next) || (unvoiced(pi, self) && unvoiced(pi, next)) || isPause(pi, self) ||
                     isPause(pi, next) || (obstruentOrNasal(self) && obstruentOrNasal(next)));
        }
        if (mark) setField(pi, JP_PHONE, self, JP_PH_TRANSITION, JP_TRANS_TVOIC);
        return mark;
    });
}

// The length of the gap between a vowel and the next phone. The first match wins, so the order of
// the tests is part of the rule.
int16_t gapAfterVowel(ProgramInstance* pi, void* self, void* next, void* gapStart, void* gapEnd) {
    JpVariables& v = jpVars(pi);
    void* previous = phoneBefore(pi, leftOf(self));
    const int n = name(pi, self), x = name(pi, next);
    // A gap has two nodes and the word boundary may sit on either, so both are tested.
    const bool wordAtGap = member(pi, gapStart, JP_WORD) || member(pi, gapEnd, JP_WORD);
    const bool sonorantConsonant = isConsonant(pi, next) && sonorant(pi, next);
    if (adjacent(pi, gapStart, ptr(v.clause_end), JP_PHONE) && isPause(pi, next)) return 60;
    // The fricative case must come before the general one: a devoiced vowel between two fricatives
    // gets 40, all other devoiced vowels get 5.
    if (devoiced(pi, self) && (isFricative(pi, previous) && isFricative(pi, next))) return 40;
    if (devoiced(pi, self)) return 5;
    if (x == JP_PN_NN) return 20;
    if (back(pi, self)) {
        // The named consonants are settled before the word boundary test, so m, w and r keep 10 or
        // 30 even where a word begins in the gap.
        if (n == JP_PN_A && x == JP_PN_N) return 10;
        if (x == JP_PN_M || x == JP_PN_F) return 10;
        if (x == JP_PN_W || x == JP_PN_R) return 30;
        if (wordAtGap && sonorantConsonant) return 65;
        if (x == JP_PN_Z) return 50;
        if (x == JP_PN_D) return isHigh(pi, self) ? 10 : 20;
        if (place(pi, next, JP_PLACE_DENT)) return 20;
        // A change of height in either direction gives 30. With the height unchanged, a back vowel
        // gets 20 and any other vowel 40 from the tests below.
        if (isVowel(pi, next) && !isHigh(pi, self) && isHigh(pi, next)) return 30;
        if (isVowel(pi, next) && isHigh(pi, self) && !isHigh(pi, next)) return 30;
        if (back(pi, next)) return 20;
        if (isVowel(pi, next)) return 40;
        if (isStop(pi, next) && place(pi, next, JP_PLACE_LAB)) return 10;
        if (isStop(pi, next)) return 20;
        return 30;
    }
    if (front(pi, self)) {
        // Must precede the nasal test, which would give 20.
        if (n == JP_PN_E && x == JP_PN_M) return 10;
        if (isNasal(pi, next)) return 20;
        if (x == JP_PN_F) return 15;
        if (isStop(pi, next)) return 15;
        if (isFricative(pi, next)) return 25;
        if (wordAtGap && x == JP_PN_R) return 45;
        if (x == JP_PN_R) return 65;
        if (x == JP_PN_W) return 30;
        if (wordAtGap && sonorantConsonant) return 65;
        if (isVowel(pi, next)) return 65;
        return 30;
    }
    return 30;
}

int16_t gapAfterNasal(ProgramInstance* pi, void* self, void* next) {
    const int n = name(pi, self), x = name(pi, next);
    if (n == JP_PN_NN && x == JP_PN_R) return 3;
    if (isPause(pi, next)) return 80;
    // Pauses were handled above, so this leaves stops, fricatives and the like, which follow a
    // nasal almost without a gap.
    if (isConsonant(pi, next) && !sonorant(pi, next) && !isNasal(pi, next)) return 4;
    if (isNasal(pi, next)) return 1;
    if (n == JP_PN_M) return x == JP_PN_E ? 16 : 10;
    if (n == JP_PN_N) return x == JP_PN_Y ? 15 : 30;
    return 30;
}

int16_t gapAfterFricative(ProgramInstance* pi, void* self, void* next) {
    const int n = name(pi, self);
    if (isFricative(pi, next)) return 1;
    if (n == JP_PN_F) return 10;
    if (n == JP_PN_ZH) return 20;
    if (n == JP_PN_C && is(pi, next, JP_PN_Y)) return 3;
    return 20;
}

int16_t gapAfterStop(ProgramInstance* pi, void* self, void* next) {
    JpVariables& v = jpVars(pi);
    const int n = name(pi, self), x = name(pi, next);
    // Covers doubled stops and a stop running into a fricative: the gap is only nominal, whatever
    // the voicing.
    if (isStop(pi, next) || isFricative(pi, next)) return 1;
    const bool nextUnvoiced = unvoiced(pi, next);
    if (!voiced(pi, self)) {
        if (n == JP_PN_T) {
            if (nextUnvoiced) return 45;
            // The vowel matters only in an accented syllable; without the accent the gap after t
            // is 25 before any voiced phone.
            if (v.syllable_accented.value.i16 == 0) return 25;
            return x == JP_PN_U ? 35 : x == JP_PN_A ? 25 : x == JP_PN_E ? 15 : x == JP_PN_I ? 45 : 15;
        }
        if (n == JP_PN_P) {
            if (nextUnvoiced) return 45;
            return (isHigh(pi, next) || x == JP_PN_A) ? 30 : 20;
        }
        if (n == JP_PN_K) {
            if (nextUnvoiced) {
                // The phone after k is unvoiced here, so the test reaches over it to the two
                // phones beyond. With k, a devoiced vowel, s and a, the gap is 20 in place of 45.
                void* after = next != nullptr ? phoneAfter(pi, rightOf(next)) : nullptr;
                void* then = after != nullptr ? phoneAfter(pi, rightOf(after)) : nullptr;
                return (isFricative(pi, after) && is(pi, then, JP_PN_A)) ? 20 : 45;
            }
            return (x == JP_PN_E || x == JP_PN_I) ? 45 : 30;
        }
        return 30;
    }
    if (n == JP_PN_G) return x == JP_PN_Y ? 20 : 30;
    if (n == JP_PN_D && front(pi, next)) return 20;
    if (n == JP_PN_D && x == JP_PN_O) return 30;
    if (n == JP_PN_D && x == JP_PN_A) return 25;
    if (n == JP_PN_B) return x == JP_PN_Y ? 10 : (x == JP_PN_O || x == JP_PN_A || x == JP_PN_E) ? 20 : 30;
    return 30;
}

int16_t gapAfterSonorant(ProgramInstance* pi, void* self, void* next) {
    const int n = name(pi, self), x = name(pi, next);
    // The gap after r ranges widely with what follows: 65 before i and e, 10 before y and 45
    // otherwise.
    if (n == JP_PN_R) return (x == JP_PN_I || x == JP_PN_E) ? 65 : x == JP_PN_Y ? 10 : 45;
    if (n == JP_PN_W) return 40;
    if (n == JP_PN_Y) return is(pi, phoneBefore(pi, leftOf(self)), JP_PN_G) ? 30 : 50;
    return 30;
}

// Lays the gap after each phone from the syllable's start to its end, creating the gap where there
// is none. It fails without laying anything when the syllable has no bounds.
int transition_durations(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        void* start = ptr(v.syllable_start);
        void* end = ptr(v.syllable_end);
        if (start == nullptr || end == nullptr) return false;
        if (end != ptr(v.clause_end)) end = skipForward(pi, end, JP_SYLLABLE);
        // The clause's first syllable also takes in what stands before it, back to the start of
        // the utterance.
        if (start == ptr(v.clause_start)) {
            void* first = phoneAfter(pi, start);
            start = ptr(v.utterance_start);
            // The loop below lays only gaps that follow a phone. A gap that opens the utterance
            // before h has no phone in front of it, so it is laid here.
            if (afterH(pi, first) && gapEndAfter(pi, atOrAfter(pi, start, JP_PHONE)) == ptr(v.syllable_start)) {
                ptr(v.initial_gap_start) = ptr(v.utterance_start);
                apply_duration_span(pi, vowel_span_value(pi, ptr(v.syllable_start)), ptr(v.initial_gap_start),
                                    ptr(v.syllable_start), JP_SPAN_TRANSITION);
            }
        }
        for (void* t : phonesBetween(pi, start, end)) {
            // phone_end and gap_end are how consonant_durations learns which gap is meant, so they
            // must be set before the dispatch.
            ptr(v.phone_start) = leftOf(t);
            ptr(v.phone_end) = rightOf(t);
            void* gap = gapEndAfter(pi, ptr(v.phone_end));
            if (gap == nullptr) {
                gap = newNodeAfter(pi, JP_PHONE, ptr(v.phone_end));
                // At the syllable's end the new node is linked into the syllable stream too, so
                // that the gap also separates the syllables there.
                if (ptr(v.phone_end) == ptr(v.syllable_end)) linkAfter(pi, gap, ptr(v.phone_end), JP_SYLLABLE);
            }
            ptr(v.gap_end) = gap;
            // The 30 is what gets laid if the dispatched procedure leaves the slot alone.
            TypedSlot length = jpShort(30);
            dispatch_consonant_durations(pi, &length);
            apply_duration_span(pi, length.value.i16, ptr(v.phone_end), ptr(v.gap_end), JP_SPAN_TRANSITION);
        }
        return true;
    });
}

int delete_pause(ProgramInstance* pi, void* start, void* end) {
    return jpFrame(pi, [=] {
        // Has to be asked before the deletion changes the stream. With a gap behind the pause,
        // both nodes go and the gaps on its two sides join; without one, the end node borders the
        // next phone and must stay.
        const bool gapFollows = gapEndAfter(pi, end) != nullptr;
        if (!deleteTokens(pi, JP_PHONE, start, end)) return false;
        unlink(pi, start, JP_PHONE);
        if (gapFollows) unlink(pi, end, JP_PHONE);
        return true;
    });
}

int pause_durations(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        // Failing here is the ordinary result for a syllable with no pause after it;
        // assign_durations ignores it.
        if (v.pause_after_syllable.value.i16 != 1) return false;
        void* wordEnd = ptr(v.prosody_word_end);
        void* nextWord = tokenAfter(pi, wordEnd, JP_WORD);
        // Without a next word there is no limit and the scan runs to the end of the phones.
        void* limit = nextWord != nullptr ? leftOf(nextWord) : nullptr;
        int32_t total = 0;
        void* at = skipForward(pi, wordEnd, JP_PHONE);
        for (void* t = phoneAfter(pi, at); t != nullptr && (limit == nullptr || precedes(pi, leftOf(t), limit));) {
            void* start = leftOf(t);
            void* end = rightOf(t);
            // Fetched before anything is deleted, because t itself may be gone by the time the
            // loop moves on. The loop header has no step, so every branch must set t.
            void* following = phoneAfter(pi, end);
            if (!isPause(pi, t)) {
                t = following;
                continue;
            }
            // A length the pause command laid stays.
            if (member(pi, start, JP_MS)) {
                // An element after start that is not a sync node is an Ms token, so a length is
                // already there. Such a pause leaves total as it was.
                void* e = plxNextElement(pi, start, JP_MS);
                if (e != nullptr && !plxIsSyncNode(e)) {
                    t = following;
                    continue;
                }
            }
            int32_t length;
            // A pause that is not VC brings its own length in its field. A VC pause gets one only
            // from its surroundings, in the branches below.
            if (!manner(pi, t, JP_MANNER_VC)) {
                length = ph(pi, t, JP_PH_DURATION);
            } else if (isPause(pi, following)) {
                // The VC pause gives way to the pause after it. That one is first raised to the
                // minimum, unless it is AP, and its field is read when the loop reaches it.
                if (!manner(pi, following, JP_MANNER_AP) && ph(pi, following, JP_PH_DURATION) < JP_MIN_PAUSE)
                    setField(pi, JP_PHONE, following, JP_PH_DURATION, JP_MIN_PAUSE);
                delete_pause(pi, start, end);
                t = following;
                continue;
            } else if (total == 0) {
                length = JP_LONE_PAUSE;
            } else if (total < JP_MIN_PAUSE) {
                // Fills up what the pause laid before it lacks to the minimum. If that pause was
                // long enough already, the branch below deletes this one.
                length = JP_MIN_PAUSE - total;
            } else {
                delete_pause(pi, start, end);
                t = following;
                continue;
            }
            // The factor counts in tenths: 10 changes nothing and 15 turns 200 into 300. It
            // applies only once the input has ended, and not to AP pauses.
            if (v.input_ended.value.i16 == 1 && !manner(pi, t, JP_MANNER_AP))
                length = length * v.pause_factor.value.i32 / 10;
            apply_duration_span(pi, length, start, end, JP_SPAN_PLAIN);
            // apply_duration_span works on its own copy, so this is the length before stretching
            // and the minimum.
            total = length;
            t = following;
        }
        return true;
    });
}

int syllable_phone_durations(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        // The two calls cover the phones on either side of the vowel. The vowel's nodes must be
        // set beforehand; a null one makes its call lay nothing.
        phone_durations(pi, &v.syllable_start, &v.vowel_start);
        phone_durations(pi, &v.vowel_end, &v.syllable_end);
        dispatch_duration_scaling(pi);
        return true;
    });
}

int syllable_times(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        if (ptr(v.syllable_start) == nullptr || ptr(v.syllable_end) == nullptr) return false;
        // Both times are sums of laid Ms tokens on top of the previous phone's end. If that was
        // 400, with 60 between it and the syllable and 180 inside, the syllable runs from 460 to
        // 640.
        v.syllable_start_time.value.i32 =
            v.phone_end_time.value.i32 + msSum(pi, ptr(v.previous_phone_end), ptr(v.syllable_start));
        v.syllable_end_time.value.i32 =
            v.syllable_start_time.value.i32 + msSum(pi, ptr(v.syllable_start), ptr(v.syllable_end));
        return true;
    });
}

}  // namespace

// The order matters: the vowel is looked up before the phones around it are timed, and the times
// come last because they add up what the other steps laid. Results are ignored, so one step
// failing does not stop the rest.
int assign_durations(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        transition_durations(pi);
        pause_durations(pi);
        dispatch_find_syllable_vowel(pi);
        voiced_span(pi);
        syllable_phone_durations(pi);
        syllable_times(pi);
        return true;
    });
}

int phone_durations(ProgramInstance* pi, TypedSlot* from, TypedSlot* to) {
    void* a = from->value.ptr;
    void* b = to->value.ptr;
    return jpFrame(pi, [=] {
        JpVariables& v = jpVars(pi);
        // A missing bound counts as success with nothing laid.
        if (a == nullptr || b == nullptr) return true;
        for (void* t : phonesBetween(pi, a, b)) {
            ptr(v.phone_start) = leftOf(t);
            ptr(v.phone_end) = rightOf(t);
            v.release_duration.value.i16 = 0;
            PhoneContext c{pi,
                           t,
                           phoneBefore(pi, leftOf(t)),
                           phoneAfter(pi, rightOf(t)),
                           adjacent(pi, ptr(v.utterance_start), leftOf(t), JP_PHONE),
                           member(pi, leftOf(t), JP_WORD),
                           member(pi, leftOf(t), JP_INTON_PHR),
                           v.first_accent_phrase.value.i16 == 1,
                           v.syllable_accented.value.i16 == 1};
            // Starts from the value left in the variable, which therefore stands for a phone
            // without a rule and is then scaled like the others.
            int16_t d = v.intrinsic_duration.value.i16, release = 0;
            if (intrinsicDuration(c, d, release)) v.intrinsic_duration.value.i16 = d;
            v.intrinsic_duration.value.i16 = static_cast<int16_t>(contextScale(pi, t, v.intrinsic_duration.value.i16));
            v.release_duration.value.i16 = release;
            apply_duration_span(pi, v.intrinsic_duration.value.i16, ptr(v.phone_start), ptr(v.phone_end),
                                JP_SPAN_PLAIN);
            // The release follows the main span, since its node is placed before the phone's end.
            // Phones with no release part skip this.
            if (v.release_duration.value.i16 != 0) set_phone_duration(pi, t);
        }
        return true;
    });
}

int consonant_durations(ProgramInstance* pi, TypedSlot* result) {
    return jpFrame(pi, [pi, result] {
        JpVariables& v = jpVars(pi);
        // The phone before the gap and the one after it are found from the nodes that
        // transition_durations stored, so this procedure is usable only after they are set.
        void* self = tokenBefore(pi, ptr(v.phone_end), JP_PHONE);
        void* next = phoneAfter(pi, ptr(v.gap_end));
        mark_voicing_transition(pi, self, next);
        // Remains for a phone that none of the classes below takes.
        int16_t length = 30;
        // An h after the gap overrides the class of the phone before it.
        if (afterH(pi, next)) {
            length = vowel_span_value(pi, ptr(v.gap_end));
        } else if (isVowel(pi, self)) {
            length = gapAfterVowel(pi, self, next, ptr(v.phone_end), ptr(v.gap_end));
        } else if (isNasal(pi, self)) {
            length = gapAfterNasal(pi, self, next);
        } else if (isFricative(pi, self) || is(pi, self, JP_PN_F)) {
            // F is also accepted by name, so it comes here whatever isFricative says of it.
            length = gapAfterFricative(pi, self, next);
        } else if (isStop(pi, self)) {
            length = gapAfterStop(pi, self, next);
        } else if (sonorant(pi, self) && !isPause(pi, self)) {
            length = gapAfterSonorant(pi, self, next);
        } else if (isPause(pi, self)) {
            length = JP_MIN_TRANSITION_DURATION;
        }
        result->value.i16 = length;
        return true;
    });
}

int16_t vowel_span_value(ProgramInstance* pi, void* b) {
    JpVariables& v = jpVars(pi);
    // The start of an accent phrase outweighs the neighbouring phones.
    if (b == ptr(v.accent_phrase_start)) return 80;
    void* before = phoneBefore(pi, b);
    void* after = phoneAfter(pi, b);
    if (isVowel(pi, before) && isVowel(pi, after)) {
        if (v.syllable_accented.value.i16 == 1) return 60;
        // Between two vowels in an unaccented syllable the gap is 40, but a third vowel in front
        // of them brings it back to 60.
        return isVowel(pi, phoneBefore(pi, leftOf(before))) ? 60 : 40;
    }
    return 60;
}

// Lengthens by a fifth, so 60 becomes 72, and fails when the stress or accent does not call for
// it. apply_duration_span calls it for gaps and pauses as well as phones and ignores the result.
int nucleus_lengthening(ProgramInstance* pi, int32_t& length) {
    JpVariables& v = jpVars(pi);
    if (v.word_stress_level.value.i16 > 2 && v.accent_state.value.i16 == 2) {
        length = length * 12 / 10;
        return PLX_DONE;
    }
    return PLX_FAILED;
}

// All spans laid in these steps pass through here: accent, then word stretch, then the limits. A
// length of 60 becomes 72 with the accent and 86 with a stretch of 120.
int apply_duration_span(ProgramInstance* pi, int32_t length, void* from, void* to, int16_t kind) {
    return jpFrame(pi, [&] {
        JpVariables& v = jpVars(pi);
        nucleus_lengthening(pi, length);
        stretch_length(pi, length, from);
        const int32_t floor = kind == JP_SPAN_TRANSITION ? JP_MIN_TRANSITION_DURATION : JP_MIN_PHONE_DURATION;
        // Applied after the stretch, so that a small percentage cannot push a span below the
        // minimum for its kind.
        if (length < floor) length = floor;
        // Keeps the length within 16 bits, which the narrowing of a release length below depends
        // on.
        if (length > INT16_MAX) length = INT16_MAX;
        if (!layMs(pi, from, to, length)) return false;
        // Reached only when the span was laid; set_phone_duration then copies this value into the
        // phone's field.
        if (kind == JP_SPAN_RELEASE) v.release_duration.value.i16 = static_cast<int16_t>(length);
        return true;
    });
}

}  // namespace jp
