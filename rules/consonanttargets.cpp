// Consonant targets: one rule per consonant sets formant loci that depend
// on the neighbouring vowels, bandwidths, source amplitudes, the parallel
// amplitudes of fricatives and stop releases, and tilt; the flap r may split
// into a voiced and a fricated part, and breathy voices soften aspiration
// and frication.
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/procedures.h"
#include "rules/prosodycontext.h"
#include "rules/prosodyphases.h"
#include "rules/segmentphases.h"
#include "rules/segmentrules.h"

namespace jp {

using namespace jpw;
using namespace jpp;

namespace {

// The rules calculate in 32 bits and narrow here when they store; there is no range check, so a
// result has to fit 16 bits.
int16_t i16(int32_t x) { return static_cast<int16_t>(x); }

// Sets the value at the start and at the end of the phone; rules often give the same value twice
// and then change one side for a neighbour.
void pair(TypedSlot& start, TypedSlot& end, int16_t a, int16_t b) {
    var(start) = a;
    var(end) = b;
}

bool frontVowel(const PhoneContext& c, void* t) { return isVowel(c.pi, t) && front(c.pi, t); }
bool backNotHigh(const PhoneContext& c, void* t) { return back(c.pi, t) && !isHigh(c.pi, t); }
bool backNotLow(const PhoneContext& c, void* t) { return back(c.pi, t) && !place(c.pi, t, JP_PLACE_LOW); }
bool nextIorY(const PhoneContext& c) { return c.nextIs(JP_PN_I) || c.nextIs(JP_PN_Y); }
// The phone starts its clause or follows a pause.
bool clauseInitial(const PhoneContext& c) {
    return samePlace(c.pi, ptr(c.v.phone_start), ptr(c.v.clause_start)) || c.prevIs(JP_PN_PAUSE);
}

// The parallel amplitude of formant 3, 4 or 5 by the cascade count.
TypedSlot& by_formant_count(const PhoneContext& c, TypedSlot& three, TypedSlot& four, TypedSlot& five) {
    // Counts other than 3 and 4 fall to formant 5.
    return c.nf() == 3 ? three : c.nf() == 4 ? four : five;
}

// Start := end for each formant in turn, the first end of -1 stopping the
// run.
void starts_from_ends(const PhoneContext& c, int first) {
    // Copies end values back over the starts, so the formants begin where they will finish. It
    // must run after the rule has settled its end values. first is an index: 0 begins with F1, 1
    // with F2.
    JpVariables& v = c.v;
    TypedSlot* pairs[][2] = {{&v.f1_start, &v.f1_end},
                             {&v.f2_start, &v.f2_end},
                             {&v.f3_start, &v.f3_end},
                             {&v.f4_start, &v.f4_end},
                             {&v.f5_start, &v.f5_end}};
    for (int i = first; i < 5; ++i) {
        if (var(*pairs[i][1]) == -1) return;
        var(*pairs[i][0]) = var(*pairs[i][1]);
    }
}

// Moves the voice's tilt k percent of the way to 100. A voice_tl of 10 gives 55 with k at 50 and
// 28 with k at 20; k at 0 gives the voice's own tilt.
void tilt_mix(const PhoneContext& c, int k) {
    const int32_t tl = var(c.v.voice_tl);
    var(c.v.tl_target) = i16(tl + (100 - tl) * k / 100);
}

// --- Stops ----------------------------------------------------------------------------

void rule_b(const PhoneContext& c) {
    // Common values come first; then the phone before changes the start values and the phone after
    // changes the end values. For b between a and i, F2 runs from 800 to 1300 and F3 from 2100 to
    // 2400.
    JpVariables& v = c.v;
    var(v.f1_start) = 200;
    pair(v.f2_start, v.f2_end, 1000, 1000);
    pair(v.f3_start, v.f3_end, 2100, 2100);
    if (c.prevIs(JP_PN_A))
        var(v.f2_start) = 800;
    else if (c.prevIs(JP_PN_I))
        var(v.f2_start) = 1300;
    else if (c.prevIs(JP_PN_E))
        var(v.f2_start) = 1200;
    if (nextIorY(c)) {
        var(v.f2_end) = 1300;
        var(v.f3_end) = 2400;
    } else if (c.nextIs(JP_PN_E)) {
        var(v.f2_end) = 1200;
    } else if (c.nextIs(JP_PN_A)) {
        var(v.f2_end) = 800;
    }
    var(v.tl_target) = 50;
    var(v.av_target) = 35;
    // The release has no af part and is carried by release_ab alone.
    var(v.release_af) = 0;
    var(v.release_ab) = 70;
}

void rule_d(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.f1_start) = 250;
    var(v.f2_start) = 1700;
    var(v.f3_start) = 2500;
    // The first match decides: u before a phone that is not front gives 1500, and the 1400 case
    // needs back, non-high phones on both sides.
    if (c.prevIs(JP_PN_U) && !front(pi, c.next))
        var(v.f2_start) = 1500;
    else if (backNotHigh(c, c.prev) && backNotHigh(c, c.next))
        var(v.f2_start) = 1400;
    else if (c.prevIs(JP_PN_I))
        var(v.f2_start) = 1700;
    if (c.nextIs(JP_PN_ZH)) {
        var(v.f1_start) = 200;
        var(v.f1_end) = -2;
    }
    var(v.tl_target) = 35;
    // Voicing is a little weaker with three formants or after a nasal; the next line overrides
    // both values.
    var(v.av_target) = c.nf() == 3 || isNasal(pi, c.prev) ? 35 : 40;
    // Before z or zh the d is the first part of an affricate, and its voicing amplitude is set to
    // zero.
    if (c.nextIs(JP_PN_Z) || c.nextIs(JP_PN_ZH)) var(v.av_target) = 0;
    // Before another d or a z the rule leaves the release amplitudes untouched, since the phone
    // that follows carries on the sound. A d before zh still gets them.
    if (c.nextIs(JP_PN_D) || c.nextIs(JP_PN_Z)) return;
    var(v.release_af) = isNasal(pi, c.prev) ? 50 : 43;
    // The amplitude goes to the parallel formant that matches the cascade count, with 55 for three
    // or four formants and 57 otherwise.
    var(by_formant_count(c, v.release_a3f, v.release_a4f, v.release_a5f)) = c.nf() == 3 || c.nf() == 4 ? 55 : 57;
}

void rule_g(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.f1_start) = 300;
    pair(v.f2_start, v.f2_end, 1400, 1400);
    pair(v.f3_start, v.f3_end, 2500, 2500);
    // Front vowels before g draw F2 up and F3 down, from 1400 and 2500 to 2100 and 2350, so the
    // two lie close together.
    if (c.prevIs(JP_PN_E) || c.prevIs(JP_PN_I)) {
        var(v.f2_start) = 2100;
        var(v.f3_start) = 2350;
    } else if (c.prevIs(JP_PN_O)) {
        var(v.f2_start) = 900;
    } else if (c.prevIs(JP_PN_U)) {
        var(v.f3_start) = 2400;
        // After u the F2 start is raised when the next vowel is a, i or e; before other phones it
        // keeps 1400.
        if (c.nextIs(JP_PN_A) || c.nextIs(JP_PN_I) || c.nextIs(JP_PN_E)) var(v.f2_start) = 1600;
    }
    if (c.nextIs(JP_PN_Y)) {
        var(v.f1_end) = 200;
        var(v.f2_end) = 2200;
        var(v.f3_end) = 2300;
        // Lifts a low F2 start toward the y: 1400 becomes 1700, and 900 after o becomes 1200. The
        // range leaves out starts that are already high, such as 2100 after i, as well as zero and
        // negative values.
        if (var(v.f2_start) >= 1 && var(v.f2_start) <= 1499) var(v.f2_start) += 300;
    } else if (place(pi, c.next, JP_PLACE_LOW)) {
        var(v.f2_end) = 1600;
        var(v.f3_end) = 1800;
    } else if (c.nextIs(JP_PN_I)) {
        var(v.f2_end) = 2200;
        var(v.f3_end) = 3000;
    } else if (c.nextIs(JP_PN_E)) {
        var(v.f2_end) = 2100;
    }
    var(v.tl_target) = 35;
    var(v.av_target) = c.nextIs(JP_PN_I) ? 20 : 35;
    // The first g of a double g gets no release amplitudes from this rule.
    if (!c.nextIs(JP_PN_G)) {
        var(v.release_af) = c.prev != nullptr && !isVowel(pi, c.prev) && c.nextIs(JP_PN_I) ? 58 : 55;
        // The release peak sits in formant 3 before front phones and y, and in formant 2 before
        // the others.
        if (front(pi, c.next) || c.nextIs(JP_PN_Y))
            var(v.release_a3f) = 65;
        else
            var(v.release_a2f) = 65;
    }
    // Inside a word fnz is set 100 above fnp, the same spacing that rule_m uses, so a g there is
    // treated in part like a nasal. fnp_target must already hold its value.
    if (!boundaryAt(pi, ptr(v.phone_start), JP_WORD)) var(v.fnz_target) = i16(var(v.fnp_target) + 100);
}

void rule_p(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.f1_start) = 200;
    var(v.f2_start) = 1000;
    var(v.f3_start) = 2100;
    // Before a devoiced i the F2 start goes up to 1500, as the vowel has no voiced part of its own
    // to show its formants.
    if (c.nextIs(JP_PN_I) && devoiced(pi, c.next)) var(v.f2_start) = 1500;
    var(v.gap_ah) = 49;
    // In a double p the first one has neither aspiration in its gap nor a release; the second p
    // supplies both.
    if (c.nextIs(JP_PN_P)) {
        var(v.gap_ah) = 0;
        return;
    }
    // A p with no phone before it does not count as word-initial here and takes the weaker 50.
    const bool wordInitial = c.prev != nullptr && boundaryAt(pi, ptr(v.phone_start), JP_WORD);
    var(v.release_af) = wordInitial || c.prevIs(JP_PN_NN) ? 60 : 50;
    var(v.release_ab) = 70;
}

void rule_t(const PhoneContext& c) {
    JpVariables& v = c.v;
    var(v.f1_start) = 300;
    pair(v.f2_start, v.f2_end, 1500, 1500);
    var(v.f3_start) = 2500;
    const bool nextFront = c.nextIs(JP_PN_E) || c.nextIs(JP_PN_I);
    if (c.prevIs(JP_PN_E) || c.prevIs(JP_PN_I)) {
        var(v.f2_start) = 2000;
        var(v.f3_start) = 2800;
    }
    // The -2 set here is not overwritten below, because nextFront covers e and i but not y.
    if (c.nextIs(JP_PN_Y)) {
        var(v.f1_start) = 200;
        var(v.f2_end) = -2;
    }
    if (nextFront) var(v.f2_end) = 2000;
    // This general value must come first: the s and sh case below replaces it in release_a3f.
    var(by_formant_count(c, v.release_a3f, v.release_a4f, v.release_a5f)) = 50;
    var(v.gap_ah) = 47;
    // The first t of a double t has no aspiration and no af at its release.
    if (c.nextIs(JP_PN_T)) {
        var(v.gap_ah) = 0;
        var(v.release_af) = 0;
    } else if (nextFront) {
        var(v.release_af) = 65;
        var(v.gap_ah) = 52;
    } else if (c.nextIs(JP_PN_SH) || c.nextIs(JP_PN_S)) {
        var(v.release_af) = 60;
        var(v.release_a3f) = 60;
    } else {
        var(v.release_af) = 60;
    }
}

void rule_k(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    pair(v.f1_start, v.f1_end, 300, 300);
    pair(v.f2_start, v.f2_end, 1400, 1400);
    pair(v.f3_start, v.f3_end, 2500, 2500);
    // The general front vowel test comes first; o, u and the moraic nasal are then told apart by
    // name.
    if (frontVowel(c, c.prev)) {
        var(v.f2_start) = 2100;
        var(v.f3_start) = 2500;
    } else if (c.prevIs(JP_PN_O)) {
        var(v.f2_start) = 1200;
        var(v.f3_start) = 2400;
    } else if (c.prevIs(JP_PN_U)) {
        var(v.f3_start) = 2400;
        if (c.nextIs(JP_PN_A) || c.nextIs(JP_PN_I) || c.nextIs(JP_PN_E)) var(v.f2_start) = 1600;
    } else if (c.prevIs(JP_PN_NN)) {
        // The negative marker matters further down: the F2 shift before y tests for 1 to 1499 and
        // so leaves it alone.
        var(v.f1_start) = var(v.f2_start) = var(v.f3_start) = -2;
    }
    if (front(pi, c.next)) {
        var(v.f2_end) = 2000;
    } else if (c.nextIs(JP_PN_Y)) {
        var(v.f1_end) = 200;
        var(v.f2_end) = 2200;
        // The same lift as in rule_g: k between o and y starts F2 at 1200 + 300 = 1500 and ends it
        // at 2200.
        if (var(v.f2_start) >= 1 && var(v.f2_start) <= 1499) var(v.f2_start) += 300;
        var(v.f3_start) = 2300;
    } else if (c.nextIs(JP_PN_A)) {
        var(v.f2_end) = 1600;
    } else if (c.nextIs(JP_PN_O)) {
        var(v.f2_end) = 1000;
    }
    var(v.gap_ah) = 50;
    var(v.release_af) = 64;
    // The first k of a double k has its aspiration and release cleared and returns before a
    // release formant is chosen.
    if (c.nextIs(JP_PN_K)) {
        var(v.gap_ah) = 0;
        var(v.release_af) = 0;
        return;
    }
    // The place of the release follows the next phone: formant 3 before front phones and y,
    // otherwise formant 2, strongest before a.
    if (front(pi, c.next) || c.nextIs(JP_PN_Y))
        var(v.release_a3f) = 67;
    else if (c.nextIs(JP_PN_A))
        var(v.release_a2f) = 70;
    else
        var(v.release_a2f) = 65;
}

// --- Nasals ---------------------------------------------------------------------------

void rule_m(const PhoneContext& c) {
    JpVariables& v = c.v;
    pair(v.f1_start, v.f1_end, 250, 250);
    pair(v.f2_start, v.f2_end, 1100, 1100);
    pair(v.f3_start, v.f3_end, 2200, 2250);
    var(v.f4_start) = 3300;
    var(v.f5_start) = 3600;
    if (c.prevIs(JP_PN_I)) {
        var(v.f2_start) = 1300;
    } else if (c.prevIs(JP_PN_A)) {
        var(v.f3_start) = 2300;
    } else if (c.prevIs(JP_PN_O)) {
        var(v.f1_start) = 200;
        var(v.f2_start) = 700;
    } else if (c.prevIs(JP_PN_U)) {
        var(v.f1_start) = 200;
        var(v.f2_start) = 900;
    }
    if (c.nextIs(JP_PN_A)) {
        var(v.f3_end) = 2350;
    } else if (c.nextIs(JP_PN_I)) {
        var(v.f2_end) = 1400;
        var(v.f3_end) = 2400;
    } else if (c.nextIs(JP_PN_O)) {
        var(v.f1_end) = 200;
        var(v.f2_end) = 700;
    } else if (c.nextIs(JP_PN_U)) {
        var(v.f1_end) = 200;
        var(v.f2_end) = 900;
    }
    // F1 and F2 each held at one value.
    auto merge = [](TypedSlot& s, TypedSlot& e) {
        // The mean is taken only when both ends are real frequencies above zero. For m between a
        // and i, F2 is 1100 at the start and 1400 at the end, so it is held at 1250; F3 is not
        // merged and still moves from 2300 to 2400.
        if (var(s) > 0 && var(e) > 0) var(s) = i16((var(s) + var(e)) / 2);
        // An end of -1 says there is no separate end value; starts_from_ends stops on the same
        // mark.
        var(e) = -1;
    };
    merge(v.f1_start, v.f1_end);
    merge(v.f2_start, v.f2_end);
    const bool tractOne = c.vocalTract() == 1;
    var(v.av_target) = tractOne ? 49 : 50;
    var(v.fnp_target) = tractOne && c.prevIs(JP_PN_NN) ? 200 : 250;
    // Depends on the fnp value set just above, so the order matters: 250 gives 350 and 200 gives
    // 300.
    var(v.fnz_target) = i16(var(v.fnp_target) + 100);
    var(v.b1_target) = 60;
    var(v.b2_target) = 60;
    var(v.b3_target) = 55;
    // The test for more than 5 keeps the result above zero: 12 becomes 7, while a voice_tl of 5 or
    // less leaves tl_target as it was.
    if (tractOne && var(v.voice_tl) > 5) var(v.tl_target) = i16(var(v.voice_tl) - 5);
}

void rule_n(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.f1_start) = 300;
    pair(v.f2_start, v.f2_end, 1500, 1500);
    pair(v.f3_start, v.f3_end, 2500, 2500);
    if (c.prevIs(JP_PN_A)) {
        var(v.f2_start) = 1400;
        var(v.f3_start) = 2600;
    } else if (c.prevIs(JP_PN_O)) {
        var(v.f3_start) = 2600;
    } else if (c.prevIs(JP_PN_I)) {
        var(v.f2_start) = 1900;
        var(v.f3_start) = 2700;
        // With i before and a front phone or y after, the tongue stays high throughout, so F1
        // starts lower, at 225.
        if (front(pi, c.next) || c.nextIs(JP_PN_Y)) var(v.f1_start) = 225;
    } else if (c.prevIs(JP_PN_E)) {
        var(v.f2_start) = 1800;
        var(v.f3_start) = 2600;
    }
    if (c.nextIs(JP_PN_A)) {
        var(v.f2_end) = 1400;
        var(v.f3_end) = 2600;
    } else if (c.nextIs(JP_PN_O)) {
        var(v.f3_end) = 2600;
    } else if (c.nextIs(JP_PN_I)) {
        var(v.f2_end) = 1900;
        var(v.f3_end) = 2700;
    } else if (c.nextIs(JP_PN_E)) {
        var(v.f2_end) = 1800;
        var(v.f3_end) = 2600;
    } else if (c.nextIs(JP_PN_Y)) {
        var(v.f2_end) = 2200;
        var(v.f3_end) = 2700;
        tilt_mix(c, 20);
        // At the start of a clause there is nothing to move from, so F2 takes the end value before
        // the mean is formed and stays at 2200. Elsewhere a start of 1500 gives (1500 + 2200) / 2
        // = 1850.
        if (clauseInitial(c)) var(v.f2_start) = var(v.f2_end);
    }
    // As in rule_m, F2 is held at the mean of its two ends, while F3 keeps both values.
    if (var(v.f2_start) > 0 && var(v.f2_end) > 0) var(v.f2_start) = i16((var(v.f2_start) + var(v.f2_end)) / 2);
    var(v.f2_end) = -1;
    // This rule does not set fnp_target, so the value must be in place before the rule runs.
    var(v.fnz_target) = i16(var(v.fnp_target) + 150);
    var(v.b2_target) = i16(var(v.voice_b2) * 2);
    var(v.b3_target) = i16(var(v.voice_b3) * 6 / 10);
    var(v.av_target) = 52;
    // Comes last on purpose of order: for vocal tract 1 with a positive voice_tl it replaces the
    // mixed tilt set above for a following y.
    if (c.vocalTract() == 1 && var(v.voice_tl) > 0) var(v.tl_target) = var(v.voice_tl);
}

// The moraic nasal before a vowel, y, a pause or nothing.
void moraic_nasal_open(const PhoneContext& c, int32_t t10) {
    // t10 is the time a tenth of the way into the phone, worked out by rule_moraic_n, which must
    // also have set av_target before the call.
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.f1_start) = 250;
    pair(v.f2_start, v.f2_end, 1650, 1650);
    pair(v.f3_start, v.f3_end, 2300, 2300);
    // Between a vowel and a vowel or y the nasal is open on both sides, so F1 is held at 300 and
    // voicing gets a track point of its own at t10; av_own records that this rule wrote it.
    if (isVowel(pi, c.prev) && (isVowel(pi, c.next) || c.nextIs(JP_PN_Y))) {
        pair(v.f1_start, v.f1_end, 300, 300);
        put_av_track(pi, var(v.av_target), t10, t10);
        var(v.av_own) = 1;
        tilt_mix(c, 0);
    } else {
        var(v.tl_target) = var(v.voice_tl);
    }
    if (c.prevIs(JP_PN_I)) {
        var(v.f2_start) = 2200;
        var(v.f3_start) = 2450;
    } else if (c.prevIs(JP_PN_E)) {
        var(v.f2_start) = 2100;
    } else if (c.prevIs(JP_PN_O)) {
        var(v.f2_start) = 1400;
        var(v.f3_start) = 2000;
    } else if (c.prevIs(JP_PN_U)) {
        var(v.f3_start) = 2000;
    } else if (c.prevIs(JP_PN_A)) {
        var(v.f3_start) = 2100;
    }
    // Before a pause F1 is held at 300, replacing the 250 start, and F2 and F3 keep their general
    // end values.
    if (c.nextIs(JP_PN_PAUSE)) {
        pair(v.f1_start, v.f1_end, 300, 300);
    } else if (nextIorY(c)) {
        var(v.f2_end) = 2200;
        var(v.f3_end) = 2450;
    } else if (c.nextIs(JP_PN_E)) {
        var(v.f2_end) = 2100;
    } else if (c.nextIs(JP_PN_O)) {
        var(v.f2_end) = 1400;
        var(v.f3_end) = 2000;
    } else if (c.nextIs(JP_PN_U)) {
        var(v.f3_end) = 2000;
    } else if (c.nextIs(JP_PN_A)) {
        var(v.f3_end) = 2100;
    }
}

void rule_moraic_n(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.av_target) = 47;
    // A tenth of the phone after its start: a start of 500 and a length of 80 give 508.
    const int32_t t10 = v.phone_start_time.value.i32 + var(v.phone_length) / 10;
    // Looks past the transition gap. Before a pause the gap gets aspiration 2 below the voicing
    // amplitude, 45 here, so the nasal fades out instead of stopping at once.
    if (isPause(pi, phoneAfter(pi, ptr(v.gap_end)))) var(v.gap_ah) = i16(var(v.av_target) - 2);
    // The bandwidths are scaled from the voice's own in whole numbers, multiplying before dividing
    // so that the fraction is not lost: a voice_b1 of 60 gives 54.
    var(v.b1_target) = i16(var(v.voice_b1) * 9 / 10);
    var(v.b2_target) = i16(var(v.voice_b2) * 15 / 10);
    var(v.b3_target) = i16(var(v.voice_b2) * 12 / 10);
    var(v.fnz_target) = i16(var(v.fnp_target) + 200);
    // Consonants other than y are finished here; y goes with the vowels to moraic_nasal_open
    // because the tongue makes no closure for it.
    if (isConsonant(pi, c.next) && !c.nextIs(JP_PN_Y)) {
        // The formant tracks pass from the vowel before to the consonant after.
        var(v.b1_target) = 300;
        // Before r the vowel after it counts too: a back vowel there pulls F2 down to 1350, unless
        // i comes before the nasal.
        if (c.nextIs(JP_PN_R) && isVowel(pi, c.afterNext()) && back(pi, c.afterNext())) {
            if (!c.prevIs(JP_PN_I)) var(v.f2_start) = 1350;
            tilt_mix(c, 50);
        } else {
            var(v.f1_start) = 300;
            tilt_mix(c, 0);
        }
        return;
    }
    moraic_nasal_open(c, t10);
}

// --- Fricatives -----------------------------------------------------------------------

void rule_f(const PhoneContext& c) {
    JpVariables& v = c.v;
    var(v.f1_start) = 300;
    var(v.f2_start) = 1200;
    var(v.f3_start) = 2200;
    // Only a following i gives F2 and F3 end values of their own; in other contexts this rule
    // leaves the ends alone.
    if (c.nextIs(JP_PN_I)) {
        var(v.f2_end) = 2200;
        var(v.f3_end) = 2800;
    }
    var(v.af_target) = 61;
    var(v.a2f_target) = 55;
    var(v.a3f_target) = 55;
    var(v.a4f_target) = 30;
    // A devoiced vowel after f leaves the friction to carry the syllable, so it is raised from 61
    // to 66. This has to precede put_frication_tracks, which is given no amplitudes and takes them
    // from the shared variables.
    if (devoiced(c.pi, c.next)) var(v.af_target) = 66;
    put_frication_tracks(c.pi);
}

void rule_z(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.f1_start) = 300;
    pair(v.f2_start, v.f2_end, 1500, 1500);
    var(v.f3_start) = 2500;
    var(v.f4_start) = 4000;
    var(v.f5_start) = 4300;
    // High and not back picks out vowels such as i, whose F2 lies above the general 1500.
    if (isHigh(pi, c.prev) && !back(pi, c.prev)) var(v.f2_start) = 1800;
    if (c.prevIs(JP_PN_D)) {
        // Only the end values are written.
        var(v.f3_end) = 2500;
        // F1 must be copied to its end before the next line clears the start.
        var(v.f1_end) = var(v.f1_start);
        var(v.f1_start) = var(v.f2_start) = var(v.f3_start) = 0;
    }
    // Runs after the case for d, so a z between d and y has an F1 start of 200 again and not 0.
    if (c.nextIs(JP_PN_Y)) {
        var(v.f1_start) = 200;
        var(v.f2_end) = -2;
    }
    // Voicing sets in a tenth of the way into the phone: a start of 300 and a length of 70 give
    // 307.
    v.voicing_onset_time.value.i32 = v.phone_start_time.value.i32 + var(v.phone_length) / 10;
    var(v.av_target) = 37;
    var(v.af_target) = 65;
    if (c.nf() == 3) {
        var(v.a3f_target) = 50;
    } else if (c.nf() == 4) {
        var(v.a4f_target) = 60;
    } else {
        // With more than four formants the friction is spread over two of them, which is why
        // by_formant_count is not used here.
        var(v.a5f_target) = 50;
        var(v.a4f_target) = 60;
    }
    // A voice without positive tilt leaves tl_target as it was.
    if (var(v.voice_tl) > 0) var(v.tl_target) = var(v.voice_tl);
}

void rule_zh(const PhoneContext& c) {
    JpVariables& v = c.v;
    var(v.f1_start) = 300;
    // F2 and F3 get real values at the end only; the start holds the marker -2.
    pair(v.f2_start, v.f2_end, -2, 1800);
    pair(v.f3_start, v.f3_end, -2, 2400);
    pair(v.f4_start, v.f4_end, 3600, 3600);
    if (c.nextIs(JP_PN_I) || c.nextIs(JP_PN_E)) {
        var(v.f2_end) = 1850;
        var(v.f3_end) = 2600;
    }
    var(v.av_target) = 45;
    // Only the affricate, zh after d, gets a delayed voicing onset; a plain zh leaves the onset
    // time alone.
    if (c.prevIs(JP_PN_D)) v.voicing_onset_time.value.i32 = v.phone_start_time.value.i32 + var(v.phone_length) / 10;
    if (var(v.voice_tl) > 0) var(v.tl_target) = var(v.voice_tl);
    var(v.af_target) = 50;
    var(v.a3f_target) = 62;
    var(v.a4f_target) = 55;
    // With three formants the second takes over part of the friction; otherwise it is cleared
    // outright.
    var(v.a2f_target) = c.nf() == 3 ? 62 : 0;
    put_frication_tracks(c.pi);
}

void rule_s(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.f1_start) = 300;
    pair(v.f2_start, v.f2_end, 1500, 1500);
    var(v.f3_start) = 2500;
    if (isHigh(pi, c.prev) && !back(pi, c.prev)) var(v.f2_start) = 1800;
    // After t, as in ts, F3 falls from 2800 to 2500. The sample rate cases below still replace the
    // start when there are three formants.
    if (c.prevIs(JP_PN_T)) {
        var(v.f3_start) = 2800;
        var(v.f3_end) = 2500;
    }
    if (c.nextIs(JP_PN_Y)) {
        var(v.f1_start) = 200;
        var(v.f2_end) = -2;
    }
    // A sample rate of 8000 can carry nothing above 4000 Hz, so F4 starts at 3800 here and not at
    // the 4000 used for other rates.
    if (c.klatt(JP_KL_SR) == 8000) {
        if (c.nf() == 3) {
            var(v.f3_start) = 3800;
        } else if (c.vocalTract() == 1) {
            var(v.f4_start) = 3800;
            var(v.f5_start) = 4000;
        } else {
            var(v.f4_start) = 3800;
        }
    } else if (c.nf() == 3) {
        var(v.f3_start) = 3400;
    } else {
        var(v.f4_start) = 4000;
        var(v.f5_start) = 4300;
    }
    int16_t amplitude;
    // After t the s is the second half of an affricate: af_target is 52 and the formant amplitude
    // drops from 65 to 59.
    if (c.prevIs(JP_PN_T)) {
        var(v.af_target) = 52;
        amplitude = 59;
    } else {
        const bool betweenVowels = isVowel(pi, c.prev) && isVowel(pi, c.next);
        // An s between two vowels gets 55; at the very start or next to a consonant or pause it
        // gets 50.
        var(v.af_target) = c.prev == nullptr ? 50 : betweenVowels ? 55 : 50;
        amplitude = 65;
    }
    if (c.nf() == 3) var(v.a3f_target) = amplitude;
    if (c.nf() == 4) var(v.a4f_target) = amplitude;
    // a5f_target is set whatever the formant count, while a3f and a4f depend on it.
    var(v.a5f_target) = amplitude;
    put_frication_tracks(pi);
}

void rule_sh(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.f1_start) = 300;
    pair(v.f2_start, v.f2_end, 1800, 1800);
    pair(v.f3_start, v.f3_end, 2400, 2400);
    pair(v.f4_start, v.f4_end, 3200, 3200);
    if (c.prevIs(JP_PN_I)) {
        var(v.f3_start) = 2800;
        var(v.f4_start) = 3600;
        var(v.f5_start) = 4200;
    } else if (c.prevIs(JP_PN_U)) {
        var(v.f2_start) = 1500;
        var(v.f3_start) = 2300;
        var(v.f4_start) = 3100;
    }
    if (c.nextIs(JP_PN_I)) {
        var(v.f3_end) = 2800;
        var(v.f4_end) = 3600;
        var(v.f5_end) = 4200;
    } else if (c.nextIs(JP_PN_U)) {
        var(v.f1_end) = 300;
        var(v.f2_end) = 1500;
        var(v.f3_end) = 2300;
        var(v.f4_end) = 3100;
    }
    // Before a devoiced vowel the sh takes that vowel's formants from its start. Index 1 leaves F1
    // out. For sh before a devoiced i this gives starts of 1800, 2800, 3600 and, from the end
    // value set above, 4200.
    if (devoiced(pi, c.next)) starts_from_ends(c, 1);
    // Follows the copy, so after t the F5 start is 4200 in either case.
    if (c.prevIs(JP_PN_T)) var(v.f5_start) = 4200;
    // Before u the friction shifts downward: a2f is added and a4f drops from 65 to 61, with more
    // af when u also comes before.
    if (c.nextIs(JP_PN_U)) {
        var(v.af_target) = c.prevIs(JP_PN_U) ? 65 : 62;
        var(v.a2f_target) = 55;
        var(v.a4f_target) = 61;
    } else {
        var(v.af_target) = 60;
        var(v.a4f_target) = 65;
    }
    var(v.a3f_target) = 65;
    var(v.a5f_target) = 55;
    // The 3 must be added before the copy below, so that with three formants and vocal tract 1
    // both a2f and a3f become 68.
    if (c.vocalTract() == 1) var(v.a3f_target) += 3;
    if (c.nf() == 3) var(v.a2f_target) = var(v.a3f_target);
    put_frication_tracks(pi);
}

void rule_c(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    var(v.f1_start) = 300;
    pair(v.f2_start, v.f2_end, 2150, 2150);
    var(v.f3_start) = 2900;
    var(v.f4_start) = 3500;
    var(v.f5_start) = 4500;
    if (c.prevIs(JP_PN_I)) {
        var(v.f2_start) = 2300;
        var(v.f3_start) = 3100;
    } else if (c.prevIs(JP_PN_E)) {
        var(v.f2_start) = 2430;
        var(v.f3_start) = 3100;
    }
    if (c.nextIs(JP_PN_I)) {
        var(v.f2_end) = 2300;
        var(v.f3_end) = 3100;
        var(v.f4_end) = 3600;
    } else if (c.nextIs(JP_PN_E)) {
        var(v.f2_end) = 2430;
    }
    // At the start of an intonation phrase the formants of the phone before no longer matter, so
    // the starts are taken from the ends. The chain for the next phone must have run first.
    if (c.prev != nullptr && boundaryAt(pi, ptr(v.phone_start), JP_INTON_PHR)) starts_from_ends(c, 0);
    // Before y the friction is much weaker, 54 against 62, because the glide carries the sound on.
    var(v.af_target) = c.nextIs(JP_PN_Y) ? 54 : 62;
    // After a front phone formant 2 gets less of the friction.
    var(v.a2f_target) = front(pi, c.prev) ? 48 : 52;
    var(v.a3f_target) = 56;
    put_frication_tracks(pi);
}

// --- Glides and the flap --------------------------------------------------------------

void rule_w(const PhoneContext& c) {
    JpVariables& v = c.v;
    pair(v.f1_start, v.f1_end, 250, 250);
    pair(v.f2_start, v.f2_end, 1200, 1200);
    pair(v.f3_start, v.f3_end, 2400, 2400);
    var(v.b2_target) = 80;
    var(v.b3_target) = 400;
    if (c.prevIs(JP_PN_I)) {
        var(v.f2_start) = 1300;
    } else if (c.prevIs(JP_PN_E)) {
        var(v.f2_start) = 1100;
    } else if (c.prevIs(JP_PN_A)) {
        var(v.f1_start) = 400;
        var(v.f2_start) = 950;
    } else if (c.prevIs(JP_PN_NN)) {
        var(v.f1_start) = 350;
        // Looks through the moraic nasal to the vowel before it: i there keeps F2 higher, at 1150
        // and not 1050.
        var(v.f2_start) = is(c.pi, c.beforePrev(), JP_PN_I) ? 1150 : 1050;
    } else {
        var(v.f1_start) = 350;
        // Covers o, u, the remaining phones and the case of no phone before.
        var(v.f2_start) = -2;
    }
    if (c.nextIs(JP_PN_I)) {
        var(v.f2_end) = 1500;
    } else if (c.nextIs(JP_PN_E)) {
        var(v.f2_end) = 1200;
    } else if (c.nextIs(JP_PN_A)) {
        var(v.f1_end) = 400;
        // The end of F2 before a also depends on the vowel before w, so the glide does not have to
        // fall so far: between i and a it goes from 1300 to 1150, between two a it stays at 950.
        var(v.f2_end) = c.prevIs(JP_PN_I) ? 1150 : c.prevIs(JP_PN_E) ? 1050 : 950;
    } else {
        var(v.f1_end) = 350;
        var(v.f2_end) = 950;
    }
    var(v.av_target) = 51;
}

void rule_y(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    pair(v.f1_start, v.f1_end, 250, 250);
    pair(v.f2_start, v.f2_end, 2000, 2200);
    pair(v.f3_start, v.f3_end, 2500, 2500);
    var(v.b2_target) = 250;
    var(v.b3_target) = 500;
    const bool afterConsonant = isConsonant(pi, c.prev);
    if (afterConsonant) {
        // After g and b the F2 start is fixed at 2100 and the end gets the marker; after other
        // consonants it is the starts that get it.
        if (c.prevIs(JP_PN_G) || c.prevIs(JP_PN_B)) {
            var(v.f2_start) = 2100;
            var(v.f2_end) = -2;
            var(v.f3_start) = 2800;
        } else {
            var(v.f1_start) = var(v.f2_start) = var(v.f3_start) = -2;
            if (c.prevIs(JP_PN_R)) var(v.f4_start) = -2;
        }
    } else if (c.prevIs(JP_PN_I)) {
        var(v.f2_start) = 2200;
        var(v.f3_start) = 2900;
    }
    // This second chain works on the end values. r is tested first and alone sets the end of F4;
    // the rise of F1 before a and o is for a y without a consonant in front.
    if (c.prevIs(JP_PN_R))
        var(v.f4_end) = 2900;
    else if (!afterConsonant && (c.nextIs(JP_PN_A) || c.nextIs(JP_PN_O)))
        var(v.f1_end) = 400;
    // After these voiceless consonants the y is mostly breath: voicing falls to 10 and aspiration
    // takes over, less of it when the voice's tilt is high. A voice_tl of 20 gives 50 - 10 = 40.
    if (c.prevIs(JP_PN_C) || c.prevIs(JP_PN_T) || c.prevIs(JP_PN_K)) {
        var(v.av_target) = 10;
        var(v.ah_target) = i16(50 - var(v.voice_tl) / 2);
        var(v.ah_own) = 1;
    } else {
        var(v.av_target) = 52;
    }
}

// The r split into a voiced part and a fricated part.
void fricated_r(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    const int32_t d = var(v.phone_length);
    // Too short to hold two parts, since the second needs at least 3; the phone then gets the
    // plain voicing amplitude that rule_r uses elsewhere.
    if (d < 6) {
        var(v.av_target) = 30;
        return;
    }
    // Three quarters are voiced, with the fricated rest kept between 3 and 10. A length of 6 gives
    // 4, corrected to 3; 20 gives 15 and leaves 5; 60 gives 45, corrected to 50.
    int32_t cut = d * 75 / 100;
    if (d - cut < 3) cut = d - 3;
    if (d - cut > 10) cut = d - 10;
    const int32_t t1 = v.phone_start_time.value.i32, t2 = v.phone_end_time.value.i32;
    // The second part starts one unit after the first ends, so the two values do not meet at the
    // same time.
    const int32_t tS = t1 + cut, tS2 = tS + 1;
    tilt_mix(c, c.nextIs(JP_PN_I) ? 30 : 20);
    var(v.ah_target) = i16(var(v.voice_ah) / 2);
    // At full breathiness no voicing track is written, though av_own is still set at the end.
    if (c.breathi() < 100) {
        // The voiced part is stronger at the start of a clause, 40 against 20, and the fricated
        // part then rises to 55.
        put_av_track(pi, clauseInitial(c) ? 40 : 20, t1, tS);
        put_av_track(pi, 55, tS2, t2);
        var(v.av_own) = 1;
    }
    // Friction is off up to the cut and on after it, in formants 3 and 4. The other parallel
    // amplitudes are written as zero over the whole phone.
    put_track_point(pi, JP_TRACK_AF, 0, t1, tS);
    put_track_point(pi, JP_TRACK_AF, 60, tS2, t2);
    put_track_point(pi, JP_TRACK_A1F, 0, t1, t2);
    put_track_point(pi, JP_TRACK_A2F, 0, t1, t2);
    for (int16_t track : {JP_TRACK_A3F, JP_TRACK_A4F}) {
        put_track_point(pi, track, 0, t1, tS);
        put_track_point(pi, track, 60, tS2, t2);
    }
    put_track_point(pi, JP_TRACK_A5F, 0, t1, t2);
    put_track_point(pi, JP_TRACK_AB, 0, t1, t2);
    // These flags go with the tracks and targets that this function has supplied itself.
    var(v.ah_own) = var(v.av_own) = var(v.parallel_own) = var(v.tl_own) = 1;
}

// The flap's formants after its neighbours, first matching case.
void flap_next_chain(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    // Holds F1 to F4 level through the phone, overwriting what the chain for the phone before put
    // into the starts.
    auto hold = [&](int16_t f1, int16_t f2, int16_t f3, int16_t f4) {
        pair(v.f1_start, v.f1_end, f1, f1);
        pair(v.f2_start, v.f2_end, f2, f2);
        pair(v.f3_start, v.f3_end, f3, f3);
        pair(v.f4_start, v.f4_end, f4, f4);
    };
    if (c.nextIs(JP_PN_Y)) {
        var(v.f1_end) = 300;
        var(v.f2_end) = 2000;
        var(v.f3_end) = 2300;
        var(v.f4_end) = 2700;
        // Chooses the F2 start by what comes before y; after a consonant other than the moraic
        // nasal, or a front vowel, the value from rule_r stays.
        if (clauseInitial(c))
            var(v.f2_start) = 2000;
        else if (isVowel(pi, c.prev) && !front(pi, c.prev))
            var(v.f2_start) = var(v.f3_start) = -2;
        else if (c.prevIs(JP_PN_NN))
            var(v.f2_start) = 1500;
    } else if (boundaryAt(pi, ptr(v.phone_start), JP_INTON_PHR)) {
        // At a phrase start the formants do not depend on the phone before, so the level values
        // replace its starts.
        hold(300, 1500, 2550, 3050);
        if (c.nextIs(JP_PN_I) && clauseInitial(c)) {
            pair(v.f2_start, v.f2_end, 1700, 1700);
            // Overrides the 100 that rule_r has set, so rule_r must set its value before it calls
            // this function.
            var(v.b4_target) = 500;
        }
    } else if (c.prevIs(JP_PN_NN)) {
        // The same values as at a phrase start except for F1, which is 200 after the nasal and not
        // 300.
        hold(200, 1500, 2550, 3050);
        if (c.nextIs(JP_PN_I)) pair(v.f2_start, v.f2_end, 1700, 1700);
    } else if (c.nextIs(JP_PN_E)) {
        // From here on only the end values change, so the starts chosen for the phone before
        // remain.
        var(v.f2_end) = 1700;
        var(v.f3_end) = 2300;
        var(v.f4_end) = 3100;
    } else if (c.nextIs(JP_PN_I)) {
        var(v.f2_end) = 1800;
        var(v.f3_end) = 2400;
        var(v.f4_end) = 3300;
        var(v.f1_end) = 300;
    } else if (back(pi, c.next)) {
        if (c.nextIs(JP_PN_A))
            var(v.f1_end) = 550;
        else if (c.nextIs(JP_PN_U))
            var(v.f1_end) = 300;
    }
}

void rule_r(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    pair(v.f1_start, v.f1_end, 450, 450);
    pair(v.f2_start, v.f2_end, 1250, 1250);
    pair(v.f3_start, v.f3_end, 2300, 2100);
    pair(v.f4_start, v.f4_end, 3000, 3000);
    // Between vowels the general F2 and F3 values give way to the marker, except that F3 is held
    // at 2100 between two back vowels that are not low. The chains below may still replace single
    // values.
    if (isVowel(pi, c.prev) && isVowel(pi, c.next)) {
        var(v.f2_start) = var(v.f2_end) = -2;
        if (backNotLow(c, c.prev) && backNotLow(c, c.next))
            pair(v.f3_start, v.f3_end, 2100, 2100);
        else
            var(v.f3_start) = var(v.f3_end) = -2;
    }
    var(v.b4_target) = 100;
    if (c.prevIs(JP_PN_A)) {
        // A following i or y makes the tongue rise early, so F1 starts 100 lower.
        var(v.f1_start) = nextIorY(c) ? 400 : 500;
    } else if (c.prevIs(JP_PN_U)) {
        var(v.f1_start) = 400;
    } else if (c.prevIs(JP_PN_I) || c.prevIs(JP_PN_Y)) {
        var(v.f1_start) = nextIorY(c) ? 300 : 350;
        var(v.f2_start) = 1800;
        var(v.f3_start) = 2400;
        var(v.f4_start) = 3300;
    } else if (c.prevIs(JP_PN_E)) {
        var(v.f1_start) = 400;
        var(v.f2_start) = 1700;
        var(v.f3_start) = 2300;
        var(v.f4_start) = 3100;
    }
    // Called after the starts for the phone before are set, because its phrase start and nasal
    // cases overwrite them.
    flap_next_chain(c);
    // True after i, y and e, with starts of 3300 and 3100, and for the level 3050; the general
    // 3000 does not count. These cases get 10 more tilt, marked as the rule's own.
    if (var(v.f4_start) > 3000) {
        var(v.tl_target) = i16(var(v.voice_tl) + 10);
        var(v.tl_own) = 1;
    } else {
        var(v.tl_target) = var(v.voice_tl);
    }
    // fricated_r may replace the tilt just chosen, so it has to come after it.
    if ((clauseInitial(c) && c.nextIs(JP_PN_I)) || c.nextIs(JP_PN_Y)) {
        fricated_r(c);
    } else if (c.prevIs(JP_PN_NN)) {
        // After the moraic nasal voicing is given at the two ends of the phone: 55 at its start
        // and 30 at its end.
        put_av_track(pi, 55, v.phone_start_time.value.i32, v.phone_start_time.value.i32);
        put_av_track(pi, 30, v.phone_end_time.value.i32, v.phone_end_time.value.i32);
        var(v.av_own) = 1;
    } else {
        var(v.av_target) = 30;
    }
}

void breathiness_adjust(const PhoneContext& c) {
    ProgramInstance* pi = c.pi;
    JpVariables& v = c.v;
    // k is the strength of the softening, taken from the voice's tilt; with vocal tract 1 at a
    // sample rate of 8000 it is a quarter larger, so 20 becomes 25.
    int32_t k = var(v.voice_tl);
    if (c.klatt(JP_KL_SR) == 8000 && c.vocalTract() == 1) k = k * 125 / 100;
    // The cut in aspiration depends on the next phone: 65 percent of k before front low phones, 60
    // before other front ones and y, 50 before others that are not back, none before back high
    // ones and 30 otherwise. With k at 20, a gap_ah of 50 before a front phone that is not low
    // becomes 38.
    if (var(v.gap_ah) > 0) {
        void* n = c.next;
        int32_t step = 0;
        if (front(pi, n) && place(pi, n, JP_PLACE_LOW))
            step = k * -65 / 100;
        else if (front(pi, n) || c.nextIs(JP_PN_Y))
            step = k * -6 / 10;
        else if (n != nullptr && !back(pi, n))
            step = k * -5 / 10;
        else if (back(pi, n) && isHigh(pi, n))
            step = 0;
        else
            step = k * -3 / 10;
        var(v.gap_ah) = i16(var(v.gap_ah) + step);
    }
    // Friction with voicing keeps its level and takes the tilt instead. Friction alone is lowered
    // by 30 percent of k above 70 and by 20 percent from 65 to 70, so with k at 20 a value of 66
    // becomes 62; below 65 it is not changed.
    if (var(v.af_target) > 0 && var(v.av_target) > 0)
        var(v.tl_target) = i16(k);
    else if (var(v.af_target) > 70)
        var(v.af_target) = i16(var(v.af_target) - k * 3 / 10);
    else if (var(v.af_target) >= 65)
        var(v.af_target) = i16(var(v.af_target) - k * 2 / 10);
}

using ConsonantRule = void (*)(const PhoneContext&);
// Ties a phone name to the function that sets its targets.
struct RuleRow {
    uint8_t phone;
    ConsonantRule rule;
};
// In the order the rules are tried.
constexpr RuleRow kConsonantRules[] = {
    {JP_PN_B, rule_b},         {JP_PN_C, rule_c}, {JP_PN_D, rule_d}, {JP_PN_F, rule_f},   {JP_PN_G, rule_g},
    {JP_PN_P, rule_p},         {JP_PN_T, rule_t}, {JP_PN_K, rule_k}, {JP_PN_M, rule_m},   {JP_PN_N, rule_n},
    {JP_PN_NN, rule_moraic_n}, {JP_PN_Z, rule_z}, {JP_PN_S, rule_s}, {JP_PN_SH, rule_sh}, {JP_PN_ZH, rule_zh},
    {JP_PN_W, rule_w},         {JP_PN_Y, rule_y}, {JP_PN_R, rule_r},
};

}  // namespace

// Builds the context of the current phone, runs the rule whose row matches, softens the result for
// voices with tilt and passes on to phone_targets. The rules return nothing: they leave their
// results in the shared variables. A phone without a row runs no rule but still reaches
// phone_targets.
int consonant_targets(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        const PhoneContext c = phoneContext(pi);
        for (const RuleRow& row : kConsonantRules) {
            if (!c.curIs(row.phone)) continue;
            row.rule(c);
            break;
        }
        JpVariables& v = c.v;
        // Must stand between the rule and phone_targets, since it alters the amplitudes that the
        // rule has just set. It applies when there is friction or aspiration in the gap to soften.
        if (var(v.voice_tl) > 0 && (var(v.af_target) > 0 || var(v.gap_ah) > 0)) breathiness_adjust(c);
        phone_targets(pi);
        return true;
    });
}

}  // namespace jp
