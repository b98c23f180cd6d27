// Segment targets: the phone loop of a syllable with the phones' times,
// the per-phone reset of the targets, the word's voice constants and the
// vowel rules (formant targets by context, the nucleus AV and its
// adjustments, the aspiration of h-coloured gaps).
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/procedures.h"
#include "rules/prosodycontext.h"
#include "rules/prosodyphases.h"
#include "rules/segmentphases.h"
#include "rules/segmentrules.h"
#include "rules/streamwalk.h"
#include "synth/runtime/multistream.h"

namespace jp {

using namespace jpw;
using namespace jpp;

// --- Context helpers ------------------------------------------------------------------

int32_t PhoneContext::klatt(int field) const { return jpField(pi, v.word_klatt.slot(), field); }

// Without a prev there is nothing to step from, so the result is null; otherwise the scan starts
// at prev's left node. The default bound lets it run on across phrase nodes, and the vowel rules
// pass JP_INTON_PHR to stop it there.
void* PhoneContext::beforePrev(int bound) const {
    return prev == nullptr ? nullptr : phoneBefore(pi, leftOf(prev), bound);
}

void* PhoneContext::afterNext(int bound) const {
    return next == nullptr ? nullptr : phoneAfter(pi, rightOf(next), bound);
}

// The three phones are looked up once, from phone_start and phone_end as they stand now, so a
// context must be built again after either node moves. v is a reference, so targets written
// through it are seen at once by later rules and by phone_targets. At the edges prev or next can
// be null.
PhoneContext phoneContext(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    return PhoneContext{pi, v, phoneAfter(pi, ptr(v.phone_start)), phoneBefore(pi, ptr(v.phone_start)),
                        phoneAfter(pi, ptr(v.phone_end))};
}

// Several sync nodes can stand side by side in phone with no token between them, and a word or
// phrase boundary may belong to just one of them. The scans therefore run forward and then back
// from n until the first token. A node outside phone is tested only by itself, and null lies at no
// boundary.
bool boundaryAt(ProgramInstance* pi, void* n, int s) {
    if (n == nullptr) return false;
    if (member(pi, n, s)) return true;
    if (!member(pi, n, JP_PHONE)) return false;
    for (void* e = plxNextElement(pi, n, JP_PHONE); e != nullptr && plxIsSyncNode(e);
         e = plxNextElement(pi, e, JP_PHONE))
        if (member(pi, e, s)) return true;
    for (void* e = plxPrevElement(pi, n, JP_PHONE); e != nullptr && plxIsSyncNode(e);
         e = plxPrevElement(pi, e, JP_PHONE))
        if (member(pi, e, s)) return true;
    return false;
}

// A null n matches nothing, not even a null m, so callers may pass a node that was not found.
bool samePlace(ProgramInstance* pi, void* n, void* m) {
    return n != nullptr && (n == m || adjacent(pi, n, m, JP_PHONE));
}

namespace {

// --- Voice constants ------------------------------------------------------------------

struct VoiceRow {
    int16_t b1, b2, b3, b4, b5, f4, f5;
};
// Bandwidths b1 ... b5 and the two upper formants, in Hz. reset_segment_targets copies a row into
// the targets of each phone, as the values that hold unless a rule replaces them; F1 to F3 have no
// voice default and come from the phone rules.
constexpr VoiceRow kSmallHead = {200, 100, 350, 500, 500, 4200, 4600};
constexpr VoiceRow kTractOneWhisper = {350, 100, 350, 1000, 1000, 4200, 4600};
constexpr VoiceRow kTractOne = {300, 200, 150, 300, 500, 4200, 4600};
constexpr VoiceRow kTractZero = {120, 100, 150, 330, 260, 3600, 3900};

void set_voice_row(JpVariables& v, const VoiceRow& r) {
    var(v.voice_b1) = r.b1;
    var(v.voice_b2) = r.b2;
    var(v.voice_b3) = r.b3;
    var(v.voice_b4) = r.b4;
    var(v.voice_b5) = r.b5;
    var(v.voice_f4) = r.f4;
    var(v.voice_f5) = r.f5;
}

// Runs at the first syllable of a word, and its results serve all syllables of that word.
// small_head and cascade_formants are read here but not set, so they must be in place before the
// call. For a tract other than 0 or 1, voice_oq, voice_tl and voice_ah keep the values they had.
int voice_segment_constants(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        TypedSlot* k = v.word_klatt.slot();
        const int32_t tract = jpField(pi, k, JP_KL_VOCAL_TRACT);
        const int32_t breathi = jpField(pi, k, JP_KL_BREATHI);
        const bool smallHead = var(v.small_head) == 1;
        if (tract == 1) {
            const int16_t nf = var(v.cascade_formants);
            var(v.voice_oq) = nf == 3 ? 70 : nf == 4 ? 85 : 100;
            // With breathi 50 this gives TL 18 and AH 25. At a rate of 8000 both are cut to eight
            // tenths, truncated, so 14 and 20. The 18 for a small head is added after that cut and
            // is not scaled: TL ends at 32.
            var(v.voice_tl) = static_cast<int16_t>(breathi * 36 / 100);
            var(v.voice_ah) = static_cast<int16_t>(breathi * 50 / 100);
            if (jpField(pi, k, JP_KL_SR) == 8000) {
                var(v.voice_tl) = static_cast<int16_t>(var(v.voice_tl) * 8 / 10);
                var(v.voice_ah) = static_cast<int16_t>(var(v.voice_ah) * 8 / 10);
            }
            if (smallHead) var(v.voice_tl) += 18;
        } else if (tract == 0) {
            // The integer division comes first, so a breathi of 0 to 99 gives 56 and 100 gives 99,
            // with no steps between. TL and AH below do grade: breathi 50 gives 17 and 44.
            var(v.voice_oq) = static_cast<int16_t>((breathi / 100) * 43 + 56);
            var(v.voice_tl) = static_cast<int16_t>(breathi * 35 / 100);
            var(v.voice_ah) = static_cast<int16_t>(breathi * 20 / 100 + 34);
        }
        // The head size is limited to 0 ... 100 and written back to the klatt record, so later
        // readers of the field get the limited value too. It keeps head_scale between 125 (size 0)
        // and 75 (size 100), with 100 at size 50.
        int32_t head = jpField(pi, k, JP_KL_HED_SIZE);
        head = head < 0 ? 0 : head > 100 ? 100 : head;
        jpSetField(pi, k, JP_KL_HED_SIZE, head);
        // A small head takes its row whatever the tract is, so it has to be tested first; the
        // whisper row must likewise come before the plain tract 1 row, whose condition it also
        // meets.
        if (smallHead)
            set_voice_row(v, kSmallHead);
        else if (tract == 1 && breathi == 100)
            set_voice_row(v, kTractOneWhisper);
        else if (tract == 1)
            set_voice_row(v, kTractOne);
        else if (tract == 0)
            set_voice_row(v, kTractZero);
        var(v.head_scale) = static_cast<int16_t>(125 - head / 2);
        return true;
    });
}

// --- Vowel rules ----------------------------------------------------------------------

void formant(TypedSlot& start, TypedSlot& end, int16_t a, int16_t b) {
    var(start) = a;
    var(end) = b;
}

bool accented(const PhoneContext& c) { return c.v.syllable_accented.value.i16 == 1; }

// The syllable token before the current syllable is named 1.
bool previousSyllableNamedOne(const PhoneContext& c) {
    void* t = tokenBefore(c.pi, ptr(c.v.syllable_start), JP_SYLLABLE);
    return t != nullptr && field(c.pi, JP_SYLLABLE, t, JP_KEY_FIELD) == 1;
}

// Two-phone looks of the vowel rules stop at an intonation-phrase node.
void* beforePrevInPhrase(const PhoneContext& c) { return c.beforePrev(JP_INTON_PHR); }
void* afterNextInPhrase(const PhoneContext& c) { return c.afterNext(JP_INTON_PHR); }

// Long vowels pull their start and end values halfway back to the rule's
// own; false (nothing changed) for a short vowel.
bool average_targets(const PhoneContext& c, int16_t f1, int16_t f2, int16_t f3) {
    if (!isLong(c.pi, c.cur)) return false;
    JpVariables& v = c.v;
    // Only positive values are pulled. The -1 left by the reset and the -2 of a devoiced vowel are
    // markers, not frequencies, and averaging would turn them into false targets: -1 with 700
    // would become 349.
    auto pull = [](TypedSlot& s, int16_t f) {
        if (var(s) > 0) var(s) = static_cast<int16_t>((var(s) + f) / 2);
    };
    pull(v.f1_start, f1);
    pull(v.f1_end, f1);
    pull(v.f2_start, f2);
    pull(v.f2_end, f2);
    pull(v.f3_start, f3);
    pull(v.f3_end, f3);
    return true;
}

// Must run after the rule has set nucleus_av_start, since it overwrites it. With the start at 0,
// nucleus_source skips dispatch_segment_extra, so the end stays 0 as well and the vowel gets no
// voicing. The formant starts are kept; the ends get -2, distinct from the -1 of a value no rule
// has set.
void devoiced_vowel_targets(const PhoneContext& c) {
    JpVariables& v = c.v;
    var(v.nucleus_av_start) = 0;
    var(v.nucleus_av_end) = 0;
    for (TypedSlot* end : {&v.f1_end, &v.f2_end, &v.f3_end, &v.f4_end, &v.f5_end}) var(*end) = -2;
}

// The vowel rules share one scheme: base values, a chain of tests on the previous phone, another
// on the next phone, then the AV start and the averaging for long vowels. Within a chain the first
// match wins, so the order of tests matters. Here f3_end is never written and stays at -1.
void vowel_rule_a(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    formant(v.f1_start, v.f1_end, 700, 700);
    formant(v.f2_start, v.f2_end, 1380, 1380);
    var(v.f3_start) = 2500;
    if (c.prevIs(JP_PN_N)) {
        var(v.f1_start) = 760;
    } else if (place(pi, c.prev, JP_PLACE_VEL) && beforePrevInPhrase(c) != nullptr &&
               !isConsonant(pi, beforePrevInPhrase(c))) {
        var(v.f1_start) = 750;
    } else if (afterH(pi, c.cur)) {
        var(v.f1_start) = 700;
    }
    // This chain is apart from the one above, so both can act on one vowel: the first sets F1,
    // this one mainly F2.
    if (c.prevIs(JP_PN_B) || c.prevIs(JP_PN_P)) {
        var(v.f2_start) = 1200;
    } else if (c.prevIs(JP_PN_M)) {
        var(v.f1_start) = 675;
        var(v.f2_start) = 1200;
    } else if (place(pi, c.prev, JP_PLACE_PAL)) {
        var(v.f2_start) = var(v.phone_length) < 40 && sonorant(pi, c.prev) ? 1600 : 1550;
    }
    if (c.nextIs(JP_PN_NN)) {
        var(v.f1_start) = 750;
    } else if (c.nextIs(JP_PN_N)) {
        var(v.f1_end) = 760;
        var(v.f2_end) = 1500;
    } else if (place(pi, c.next, JP_PLACE_VEL)) {
        var(v.f1_end) = 750;
    } else if (place(pi, c.next, JP_PLACE_PAL) && !isNasal(pi, c.next)) {
        var(v.f2_end) = 1600;
    } else if (!isLong(pi, c.cur) && c.nextIs(JP_PN_I) && !isLong(pi, c.next) &&
               ptr(v.phone_end) != ptr(v.accent_phrase_end)) {
        var(v.f2_end) = 1600;
    }
    // The lowering is relative, so it has to follow both chains. It applies to a short unaccented
    // vowel beside another of its kind: a plain one goes from 700 and 1380 to 650 and 1280.
    if (!accented(c) && !isLong(pi, c.cur) &&
        (same_vowel_after(pi, ptr(v.phone_start)) ||
         (previousSyllableNamedOne(c) && same_vowel_before(pi, ptr(v.phone_start))))) {
        var(v.f1_start) -= 50;
        var(v.f1_end) -= 50;
        var(v.f2_start) -= 100;
        var(v.f2_end) -= 100;
    }
    // AV falls as F1 rises. It is taken after the lowering but before the averaging, so a long
    // vowel is judged by its contextual F1: a start of 760 gives 48 here, and only then is pulled
    // to 730.
    var(v.nucleus_av_start) = var(v.f1_start) > 750 ? 48 : var(v.f1_start) > 700 ? 49 : 50;
    average_targets(c, 700, 1380, 2500);
}

// Only the starts have base values. The ends stay at -1 unless m or r follows, and average_targets
// then leaves them alone.
void vowel_rule_e(const PhoneContext& c) {
    JpVariables& v = c.v;
    var(v.f1_start) = 460;
    var(v.f2_start) = 1900;
    var(v.f3_start) = 2600;
    if (c.prevIs(JP_PN_M) || c.prevIs(JP_PN_R)) {
        var(v.f2_start) = 1800;
        var(v.f3_start) = 2500;
    }
    if (c.nextIs(JP_PN_M) || c.nextIs(JP_PN_R)) {
        var(v.f2_end) = 1800;
        var(v.f3_end) = 2500;
    }
    var(v.nucleus_av_start) = 53;
    average_targets(c, 460, 1900, 2600);
}

void vowel_rule_o(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    formant(v.f1_start, v.f1_end, 500, 500);
    formant(v.f2_start, v.f2_end, 1000, 1000);
    formant(v.f3_start, v.f3_end, 2500, 2500);
    // Sets F1 and F2 only; F3 keeps its 2500 except after s, where it is raised separately.
    auto starts = [&](int16_t f1, int16_t f2) {
        var(v.f1_start) = f1;
        var(v.f2_start) = f2;
    };
    if (c.prevIs(JP_PN_P)) {
        starts(440, 900);
    } else if (c.prevIs(JP_PN_M)) {
        starts(450, 850);
    } else if (c.prevIs(JP_PN_S)) {
        starts(450, 1200);
        var(v.f3_start) = 2700;
    } else if (c.prevIs(JP_PN_SH)) {
        starts(380, 1250);
    } else if (same_vowel_before(pi, ptr(v.phone_start))) {
        starts(450, 850);
    } else if (var(v.phone_length) < 40 && c.prevIs(JP_PN_Y)) {
        var(v.f2_start) = 1200;
    }
    if (c.nextIs(JP_PN_NN)) {
        var(v.f1_end) = 440;
    } else if (c.nextIs(JP_PN_M)) {
        var(v.f1_end) = 450;
        var(v.f2_end) = 800;
    } else if (same_vowel_after(pi, ptr(v.phone_start))) {
        var(v.f1_end) = 450;
        var(v.f2_end) = 850;
    }
    var(v.nucleus_av_start) = 53;
    average_targets(c, 500, 1000, 2500);
}

// The nucleus AV start of the high vowels.
int16_t high_vowel_av(const PhoneContext& c) {
    JpVariables& v = c.v;
    // A long vowel, one with no phone before it and one at the start of a word take the full 57.
    // Only a short unaccented vowel after a within the word is weakened, to 52, or to 49 when its
    // syllable follows one named 1 and closes the intonation phrase.
    if (isLong(c.pi, c.cur) || c.prev == nullptr || boundaryAt(c.pi, ptr(v.phone_start), JP_WORD)) return 57;
    if (c.prevIs(JP_PN_A) && !accented(c))
        return previousSyllableNamedOne(c) && ptr(v.syllable_end) == ptr(v.intonation_phrase_end) ? 49 : 52;
    return 57;
}

// Beside another i the values move outwards, to 200, 2200 and 2900, on the side where that i lies.
// f3_end is set only before r, m or i.
void vowel_rule_i(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    formant(v.f1_start, v.f1_end, 250, 250);
    formant(v.f2_start, v.f2_end, 2100, 2100);
    var(v.f3_start) = 2800;
    if (place(pi, c.prev, JP_PLACE_LOW)) {
        var(v.f1_start) = 300;
    } else if (back(pi, c.prev)) {
        var(v.f2_start) = 1850;
    } else if (c.prevIs(JP_PN_R) || c.prevIs(JP_PN_M)) {
        var(v.f2_start) = 2000;
        var(v.f3_start) = 2700;
    } else if (c.prevIs(JP_PN_I)) {
        var(v.f1_start) = 200;
        var(v.f2_start) = 2200;
        var(v.f3_start) = 2900;
    }
    if (c.nextIs(JP_PN_R) || c.nextIs(JP_PN_M)) {
        var(v.f2_end) = 2000;
        var(v.f3_end) = 2700;
    } else if (c.nextIs(JP_PN_I)) {
        var(v.f1_end) = 200;
        var(v.f2_end) = 2200;
        var(v.f3_end) = 2900;
    }
    var(v.nucleus_av_start) = high_vowel_av(c);
    // The order is fixed on both sides: devoicing must replace the AV just computed, and the
    // averaging that follows skips the -2 ends while still pulling the starts of a long vowel.
    if (devoiced(pi, c.cur)) devoiced_vowel_targets(c);
    average_targets(c, 250, 2100, 2800);
}

void vowel_rule_u(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.f1_start) = 350;
    formant(v.f2_start, v.f2_end, 1450, 1450);
    var(v.f3_start) = 2500;
    // After f both F2 values drop to 1200, and a short u after another vowel gets flat values
    // throughout, but the chain on the next phone can still replace f2_end: between f and m, F2
    // runs from 1200 to 1350. A devoiced u after a palatal fails the voiced test and goes on to
    // the later cases.
    if (c.prevIs(JP_PN_P) || c.prevIs(JP_PN_B) || c.prevIs(JP_PN_M)) {
        var(v.f1_start) = 270;
        var(v.f2_start) = 1200;
    } else if (c.prevIs(JP_PN_F)) {
        formant(v.f2_start, v.f2_end, 1200, 1200);
    } else if (c.prevIs(JP_PN_Y)) {
        var(v.f1_start) = 300;
    } else if (place(pi, c.prev, JP_PLACE_PAL) && voiced(pi, c.cur)) {
        var(v.f2_start) = var(v.phone_length) < 40 && sonorant(pi, c.prev) ? 1650 : 1600;
    } else if (boundaryAt(pi, ptr(v.phone_start), JP_INTON_PHR) || c.prevIs(JP_PN_PAUSE)) {
        var(v.f2_start) = 1350;
    } else if (isVowel(pi, c.prev) && !isLong(pi, c.cur) && !c.nextIs(JP_PN_U)) {
        formant(v.f1_start, v.f1_end, 315, 315);
        formant(v.f2_start, v.f2_end, 1250, 1250);
        formant(v.f3_start, v.f3_end, 2350, 2350);
    }
    if (place(pi, c.next, JP_PLACE_DENT) || place(pi, c.next, JP_PLACE_PAL) ||
        (isHigh(pi, c.next) && !back(pi, c.next))) {
        var(v.f2_end) = 1500;
    } else if (c.nextIs(JP_PN_M)) {
        var(v.f2_end) = 1350;
    } else if (place(pi, c.next, JP_PLACE_VEL) && is(pi, afterNextInPhrase(c), JP_PN_Y)) {
        var(v.f2_end) = 1550;
    }
    var(v.nucleus_av_start) = high_vowel_av(c);
    if (devoiced(pi, c.cur)) devoiced_vowel_targets(c);
    average_targets(c, 350, 1450, 2500);
}

// TL and AH of a vowel in the vocal-tract-1 voice.
void tract_one_vowel_source(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    // With voice TL 18 and AH 25, u gets 16 and 28, other back vowels 17 and 28, front vowels 19
    // and 20, and the rest 18 and 25. Where a threshold fails, the target keeps the reset's 0, and
    // that 0 is what the track gets: a voice AH of 5 gives a front vowel none. u is tested by name
    // first so that it takes its own offsets.
    const int16_t tl = var(v.voice_tl), ah = var(v.voice_ah);
    if (c.curIs(JP_PN_U)) {
        if (tl >= 4) var(v.tl_target) = static_cast<int16_t>(tl - 2);
        if (ah > 0) var(v.ah_target) = static_cast<int16_t>(ah + 3);
    } else if (back(pi, c.cur)) {
        if (tl >= 2) var(v.tl_target) = static_cast<int16_t>(tl - 1);
        if (ah > 0) var(v.ah_target) = static_cast<int16_t>(ah + 3);
        var(v.nucleus_av_start) -= 1;
        var(v.nucleus_av_end) -= 1;
    } else if (front(pi, c.cur)) {
        if (tl >= 0) var(v.tl_target) = static_cast<int16_t>(tl + 1);
        if (ah >= 9) var(v.ah_target) = static_cast<int16_t>(ah - 5);
    } else {
        var(v.ah_target) = ah;
        var(v.tl_target) = tl;
    }
    // The last vowel of a phrase of type JP_PT_PERIOD is less breathy. The test for at least 4
    // keeps the level from going below zero.
    if (boundaryAt(pi, ptr(v.phone_end), JP_INTON_PHR) &&
        fieldAfter(pi, ptr(v.phrase_start), JP_INTON_PHR, JP_IP_TYPE, -1) == JP_PT_PERIOD && var(v.ah_target) >= 4)
        var(v.ah_target) -= 4;
    if (front(pi, c.cur) && !boundaryAt(pi, ptr(v.phone_end), JP_WORD) && isNasal(pi, c.next)) var(v.tl_target) += 1;
    // With both flags at 1, sonorantLevel takes the targets set here instead of voice_tl and
    // voice_ah for voices of type 0 and 1.
    var(v.tl_own) = 1;
    var(v.ah_own) = 1;
}

// Acts on any vowel before NN, and on i after a nasal consonant. For tracts 0 and 1 the first
// formant is widened, for instance from 120 to 370; for others the nasal zero target moves to 305,
// away from the pole that the reset put at the same 200.
void nasal_context_vowel(const PhoneContext& c) {
    JpVariables& v = c.v;
    const bool nasalBefore = isNasal(c.pi, c.prev) && isConsonant(c.pi, c.prev) && c.curIs(JP_PN_I);
    if (!c.nextIs(JP_PN_NN) && !nasalBefore) return;
    const int32_t tract = c.vocalTract();
    if (tract == 0 || tract == 1)
        var(v.b1_target) = static_cast<int16_t>(var(v.voice_b1) + 250);
    else
        var(v.fnz_target) = 305;
}

// --- Nucleus AV ---------------------------------------------------------------------------

void open_vowel_av_adjust(const PhoneContext& c) {
    if (c.vocalTract() != 1) return;
    JpVariables& v = c.v;
    // Ends still at -1 fail every test on f1e, so such a vowel is judged by its start alone. At
    // most one branch applies, so the cut is never more than 2. An a starting at 760 and 1380 has
    // F1 and F2 too far apart for the first three branches and loses 1 through the last.
    const int f1s = var(v.f1_start), f2s = var(v.f2_start), f1e = var(v.f1_end), f2e = var(v.f2_end);
    int16_t& av = var(v.nucleus_av_start);
    if ((f1s > 600 && f2s - f1s < 300) || (f1e > 650 && f2e - f1e < 400))
        av -= 2;
    else if ((f1s > 650 && f2s - f1s < 400) || (f1e > 650 && f2e - f1e < 400))
        av -= 2;
    else if ((f1s >= 750 && f2s - f1s <= 500) || (f1e >= 750 && f2e - f1e <= 500))
        av -= 2;
    else if (f1s >= 750)
        av -= 1;
}

void segment_extra_rule(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    int16_t& start = var(v.nucleus_av_start);
    if (c.prevIs(JP_PN_M)) {
        if (!isHigh(pi, c.cur))
            start -= 5;
        else if (c.vocalTract() == 1)
            start -= 1;
    } else if (c.prevIs(JP_PN_N) && c.curIs(JP_PN_A)) {
        start -= 3;
    } else if (c.prevIs(JP_PN_NN)) {
        if (c.curIs(JP_PN_I))
            start -= 4;
        else if (c.curIs(JP_PN_E) || c.curIs(JP_PN_A))
            start -= 1;
    } else if (c.prevIs(JP_PN_C) && c.curIs(JP_PN_I)) {
        start -= 5;
    } else if (c.prevIs(JP_PN_SH) && c.curIs(JP_PN_I)) {
        start -= 1;
    }
    // The end is corrected on its own, by what follows the vowel, while the start above depends on
    // what precedes it. The look past g has no phrase bound, unlike the two-phone looks of the
    // vowel rules.
    int16_t& end = var(v.nucleus_av_end);
    const bool nasalNext = c.nextIs(JP_PN_M) || c.nextIs(JP_PN_N);
    if (c.curIs(JP_PN_I) && nasalNext)
        end -= 1;
    else if (c.nextIs(JP_PN_G) && is(pi, c.afterNext(), JP_PN_I))
        end -= 8;
    else if (c.vocalTract() == 1 && c.curIs(JP_PN_U) && nasalNext)
        end -= 4;
}

// --- The phone loop -----------------------------------------------------------------------

int phone_times(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        // The old end must be saved before it is overwritten, and previous_phone_end must still be
        // the node that time belongs to. With an old end of 200, a gap of 20 and a phone of 80 ms,
        // previous_end_time is 200, the start 220 and the end 300.
        v.previous_end_time.value.i32 = v.phone_end_time.value.i32;
        v.phone_start_time.value.i32 =
            v.phone_end_time.value.i32 + msSum(pi, ptr(v.previous_phone_end), ptr(v.phone_start));
        v.phone_end_time.value.i32 = v.phone_start_time.value.i32 + msSum(pi, ptr(v.phone_start), ptr(v.phone_end));
        ptr(v.gap_end) = skipForward(pi, ptr(v.phone_end), JP_PHONE);
        v.gap_end_time.value.i32 = v.phone_end_time.value.i32 + msSum(pi, ptr(v.phone_end), ptr(v.gap_end));
        return true;
    });
}

int segment_targets_step(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        int16_t& state = var(v.nucleus_state);
        // The state changes to JP_IN_NUCLEUS before the targets are chosen and leaves it only
        // after they are written, because sonorant_source reads it too. A vowel of a single phone
        // passes through all three states in one call.
        if (state == JP_BEFORE_NUCLEUS && ptr(v.phone_start) == ptr(v.vowel_start)) state = JP_IN_NUCLEUS;
        reset_segment_targets(pi);
        if (state == JP_IN_NUCLEUS)
            dispatch_vowel_targets(pi);
        else
            dispatch_consonant_targets(pi);
        if (state == JP_IN_NUCLEUS && ptr(v.phone_end) == ptr(v.vowel_end)) state = JP_AFTER_NUCLEUS;
        // Moved only now, since sonorant_outside_nucleus reads it as the end of the phone before,
        // and the next phone_times measures its gap from here.
        ptr(v.previous_phone_end) = ptr(v.phone_end);
        return true;
    });
}

// The pause that opens a clause, with the text position of its first phone.
void open_clause(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    void* first = skipForward(pi, atOrAfter(pi, ptr(v.utterance_start), JP_PHONE), JP_PHONE);
    // When no text position lies at or before the phone, nothing is reported, but the phrase
    // parameters are still sent.
    TypedSlot position = node(atOrBefore(pi, first, JP_CHAR_COUNT));
    if (position.value.ptr != nullptr) report_text_position(pi, &position);
    emit_phrase_parameters(pi, &v.utterance_start);
}

void phone_loop(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    ptr(v.phone_start) = skipForward(pi, ptr(v.syllable_start), JP_PHONE);
    // Start and end are both moved by skipForward, as is phone_start at the foot of the loop, so
    // the comparison meets the same node. A missing token also ends the loop.
    void* end = skipForward(pi, ptr(v.syllable_end), JP_PHONE);
    while (ptr(v.phone_start) != nullptr && ptr(v.phone_start) != end) {
        void* token = tokenAfter(pi, ptr(v.phone_start), JP_PHONE);
        if (token == nullptr) break;
        ptr(v.phone_end) = rightOf(token);
        phone_times(pi);
        // Has to stand between the two calls around it: it needs the times from phone_times, it
        // reads gap_ah before the reset inside segment_targets_step replaces it, and it sets the
        // aspiration_end_time that delays the voicing of this phone.
        if (samePlace(pi, ptr(v.phone_start), ptr(v.word_start)) && afterH(pi, token)) initial_h_aspiration(pi);
        segment_targets_step(pi);
        // The stretch begins at the end of the previous phone, so the gap before this phone is put
        // out with it. Its first node is found by skipBack because previous_phone_end already
        // names the current phone's end.
        emit_segment_output(pi, var(v.synthesis_spare), skipBack(pi, ptr(v.phone_start), JP_PHONE), ptr(v.phone_end),
                            v.previous_end_time.value.i32, v.phone_end_time.value.i32, v.synthesis_hold.value.i32);
        ptr(v.phone_start) = skipForward(pi, ptr(v.phone_end), JP_PHONE);
    }
}

// Sets the aspiration of the gap at p from the phone after it, a the least and the last case the
// most; a higher voice tilt lowers it. With TL 18 an a gets 50 - 9 = 41, or 39 for tract 1, and
// the last case 54 - 5 = 49.
void vowel_a_rule_at(ProgramInstance* pi, void* p) {
    JpVariables& v = jpVars(pi);
    const int32_t tl = var(v.voice_tl);
    void* after = phoneAfter(pi, p);
    int32_t ah;
    if (is(pi, after, JP_PN_A))
        ah = 50 - tl * 5 / 10;
    else if (is(pi, phoneBefore(pi, p), JP_PN_A) && back(pi, after))
        ah = 51 - tl * 5 / 10;
    else if (front(pi, after))
        ah = 52 - tl * 5 / 10;
    else
        ah = 54 - tl * 3 / 10;
    if (jpField(pi, v.word_klatt.slot(), JP_KL_VOCAL_TRACT) == 1) ah -= 2;
    var(v.gap_ah) = static_cast<int16_t>(ah);
}

}  // namespace

// --- Procedures other phases call -----------------------------------------------------

int assign_segment_targets(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        if (v.word_syllable_index.value.i16 == 1) {
            voice_synth_params(pi);
            voice_segment_constants(pi);
            if (samePlace(pi, ptr(v.syllable_start), ptr(v.clause_start))) open_clause(pi);
        }
        // The state and the syllable's tracks come before the loop: each syllable starts before
        // its nucleus, and phone_loop puts out each phone as it goes, so syllable_source must have
        // filled its tracks by then.
        var(v.nucleus_state) = JP_BEFORE_NUCLEUS;
        syllable_source(pi);
        phone_loop(pi);
        return true;
    });
}

int reset_segment_targets(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        // Relies on phone_times having run for this phone. The rules compare this length with 40
        // ms.
        var(v.phone_length) = static_cast<int16_t>(v.phone_end_time.value.i32 - v.phone_start_time.value.i32);
        ptr(v.release_start) = nullptr;
        var(v.f4_start) = var(v.voice_f4);
        var(v.f5_start) = var(v.voice_f5);
        var(v.b1_target) = var(v.voice_b1);
        var(v.b2_target) = var(v.voice_b2);
        var(v.b3_target) = var(v.voice_b3);
        var(v.b4_target) = var(v.voice_b4);
        var(v.b5_target) = var(v.voice_b5);
        // -1 marks a value no rule has set. F4 and F5 have the voice's values as starts, so only
        // their ends are marked.
        for (TypedSlot* f : {&v.f1_start, &v.f1_end, &v.f2_start, &v.f2_end, &v.f3_start, &v.f3_end, &v.f4_end,
                             &v.f5_end, &v.nucleus_av_start})
            var(*f) = -1;
        for (TypedSlot* a :
             {&v.av_target,   &v.ah_target,    &v.af_target,   &v.tl_target,   &v.a1f_target, &v.a2f_target,
              &v.a3f_target,  &v.a4f_target,   &v.a5f_target,  &v.ab_target,   &v.release_af, &v.release_a1f,
              &v.release_a2f, &v.release_a3f,  &v.release_a4f, &v.release_a5f, &v.release_ab, &v.av_own,
              &v.ah_own,      &v.parallel_own, &v.tl_own})
            var(*a) = 0;
        var(v.fnp_target) = 200;
        var(v.fnz_target) = 200;
        void* next = phoneAfter(pi, ptr(v.phone_end));
        // Inside a word the gap's aspiration is set here, and gap_aspiration writes it after the
        // phone. At a word boundary it stays 0, because initial_h_aspiration handles that gap when
        // the next word's first phone is reached.
        if (!boundaryAt(pi, ptr(v.phone_end), JP_WORD) && afterH(pi, next)) {
            TypedSlot p = node(ptr(v.phone_end));
            dispatch_vowel_a_rule(pi, &p);
        } else {
            var(v.gap_ah) = 0;
        }
        return true;
    });
}

int vowel_targets(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        const PhoneContext c = phoneContext(pi);
        JpVariables& v = c.v;
        if (c.curIs(JP_PN_A))
            vowel_rule_a(c);
        else if (c.curIs(JP_PN_E))
            vowel_rule_e(c);
        else if (c.curIs(JP_PN_O))
            vowel_rule_o(c);
        else if (c.curIs(JP_PN_I))
            vowel_rule_i(c);
        else if (c.curIs(JP_PN_U))
            vowel_rule_u(c);
        // At breathi 100 the vowel offsets are skipped, tl_own and ah_own stay 0 and the voice's
        // own levels apply. The floor of 300 comes before nasal_context_vowel, which may replace
        // it: a small head's B1 of 200 becomes 300, or 450 in a nasal context.
        if (c.vocalTract() == 1) {
            if (c.breathi() != 100) tract_one_vowel_source(c);
            if (var(v.b1_target) < 300) var(v.b1_target) = 300;
        }
        nasal_context_vowel(c);
        phone_targets(pi);
        return true;
    });
}

int segment_extra(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        const PhoneContext c = phoneContext(pi);
        JpVariables& v = c.v;
        var(v.nucleus_av_end) = 0;
        open_vowel_av_adjust(c);
        // The end is derived between the two adjustments: it follows the cut for open vowels but
        // not the cuts for the previous phone. For a tract 0 voice, an a after m with a start of
        // 50 gets the end 48, then the start drops to 45, so the voicing rises through the vowel.
        var(v.nucleus_av_end) = static_cast<int16_t>(var(v.nucleus_av_start) - 2);
        empty_hook(pi);
        segment_extra_rule(c);
        return true;
    });
}

int vowel_a_rule(ProgramInstance* pi, TypedSlot* p) {
    TypedSlot local{};
    return jpRule(pi, {{&local, p, PLX_TAG_POINTER}}, {}, {}, [&](RuleLocals&) {
        vowel_a_rule_at(pi, ptr(local));
        return true;
    });
}

}  // namespace jp
