// The targets of one phone into the tracks: formants and bandwidths, the
// nasal pole and zero, the source of an obstruent (closure and release) or
// a sonorant (the vowel nucleus's voicing), the aspiration of the gap after
// it; and the per-syllable source tracks and the aspiration before a word
// that begins after an h.
#include <algorithm>
#include <vector>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/procedures.h"
#include "rules/prosodycontext.h"
#include "rules/prosodyphases.h"
#include "rules/segmentphases.h"
#include "synth/runtime/multistream.h"

namespace jp {

namespace {

using jpp::ptr;

int16_t klatt(ProgramInstance* pi, int f) { return static_cast<int16_t>(jpField(pi, jpVars(pi).word_klatt.slot(), f)); }

void hold(ProgramInstance* pi, int16_t track, int16_t value, int32_t t1, int32_t t2) {
    put_track_point(pi, track, value, t1, t2);
}

// The phone between phone_start and phone_end.
void* currentPhone(ProgramInstance* pi) { return jpw::tokenAfter(pi, ptr(jpVars(pi).phone_start), JP_PHONE); }

// n and the sync nodes of phone that follow it directly, in order.
std::vector<void*> syncRun(ProgramInstance* pi, void* n) {
    std::vector<void*> run;
    if (!jpw::member(pi, n, JP_PHONE)) return run;
    run.push_back(n);
    for (void* e = plxNextElement(pi, n, JP_PHONE); e != nullptr && plxIsSyncNode(e);
         e = plxNextElement(pi, e, JP_PHONE))
        run.push_back(e);
    return run;
}

// The tilt or aspiration of a sonorant: the rule's own value for voices of
// type 0 and 1 when it owns it, else the voice's; when `strict`, a rule that
// owns it for a voice of another type gets none (false).
bool sonorantLevel(ProgramInstance* pi, int16_t own, int16_t target, int16_t voice, bool strict, int16_t& level) {
    const int16_t tract = klatt(pi, JP_KL_VOCAL_TRACT);
    const bool type01 = tract == 0 || tract == 1;
    if (type01 && own == 1) {
        level = target;
        return true;
    }
    if (own == 0 || !strict) {
        level = voice;
        return true;
    }
    return false;
}

// The start of a voiced stretch that would begin inside the aspirated gap
// before it: the gap's end. The gap already holds AV 0 and its aspiration up
// to there, and a track refuses a point earlier than its last one, so the
// stretch's voicing and breath would be dropped and the gap's aspiration
// would run on into the sonorant.
int32_t afterAspiration(ProgramInstance* pi, int32_t t) {
    return std::max(t, jpVars(pi).aspiration_end_time.value.i32);
}

void nasal_pole_zero(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    const int32_t t1 = v.phone_start_time.value.i32, t2 = v.phone_end_time.value.i32;
    put_fnp(pi, v.fnp_target.value.i16, t1, t2);
    // Other phones pass their zero at time 0: the track takes it only while
    // it holds nothing later, which keeps the zero on the pole (an empty track
    // would render a zero at 0 Hz) until the first nasal consonant.
    void* current = currentPhone(pi);
    const bool nasal = jpp::isNasal(pi, current) && jpp::isConsonant(pi, current);
    const int32_t at = nasal ? t1 + v.phone_length.value.i16 / 10 : 0;
    put_fnz(pi, v.fnz_target.value.i16, at, at);
}

void obstruent_source(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    const int32_t t1 = v.phone_start_time.value.i32, t2 = v.phone_end_time.value.i32;
    void* p = ptr(v.phone_start);
    void* q = ptr(v.phone_end);
    int32_t tR = t2;
    if (v.release_af.value.i16 != 0) {
        const int32_t release = jpp::ph(pi, currentPhone(pi), JP_PH_DURATION);
        if (release > 0)
            tR = t2 - release;
        else
            v.release_af.value.i16 = 0;
    }
    const bool ownParallel = v.parallel_own.value.i16 == 1;
    if (!ownParallel) {
        put_parallel_set(pi,
                         {v.a1f_target.value.i16, v.a2f_target.value.i16, v.a3f_target.value.i16,
                          v.a4f_target.value.i16, v.a5f_target.value.i16, v.ab_target.value.i16, v.af_target.value.i16},
                         t1, tR, p, q);
    }
    if (v.av_own.value.i16 != 1) {
        if (v.voicing_onset_time.value.i32 != 0)
            voicing_onset(pi);
        else
            put_av_track(pi, v.av_target.value.i16, t1, tR);
    }
    if (v.ah_own.value.i16 != 1) hold(pi, JP_TRACK_AH, v.ah_target.value.i16, t1, tR);
    if (v.tl_own.value.i16 != 1) hold(pi, JP_TRACK_TL, v.tl_target.value.i16, t1, tR);
    hold(pi, JP_TRACK_OQ, v.voice_oq.value.i16, t1, tR);
    hold(pi, JP_TRACK_DI, klatt(pi, JP_KL_DIPLO), t1, tR);
    if (v.release_af.value.i16 != 0 && !ownParallel) {
        put_parallel_set(
            pi,
            {v.release_a1f.value.i16, v.release_a2f.value.i16, v.release_a3f.value.i16, v.release_a4f.value.i16,
             v.release_a5f.value.i16, v.release_ab.value.i16, v.release_af.value.i16},
            tR, t2, p, q);
        put_av_track(pi, 0, tR, t2);
        hold(pi, JP_TRACK_AH, 0, tR, t2);
        hold(pi, JP_TRACK_TL, 0, tR, t2);
    }
}

// A sonorant outside the vowel nucleus: voicing from the end of a voiced
// transition before it, or from its start.
void sonorant_outside_nucleus(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    const int32_t t2 = v.phone_end_time.value.i32;
    void* prev = jpp::phoneBefore(pi, ptr(v.phone_start));
    void* previousEnd = ptr(v.previous_phone_end);
    const bool voicedTransition = jpp::isConsonant(pi, prev) && jpp::tvoic(pi, prev) &&
                                  previousEnd != ptr(v.vowel_end) && previousEnd != ptr(v.previous_vowel_end);
    const int32_t tC = voicedTransition ? v.previous_end_time.value.i32 : v.phone_start_time.value.i32;
    const int32_t voiced = afterAspiration(pi, tC);
    if (v.av_own.value.i16 != 1) put_av_track(pi, v.av_target.value.i16, voiced, t2);
    int16_t level = 0;
    if (sonorantLevel(pi, v.tl_own.value.i16, v.tl_target.value.i16, v.voice_tl.value.i16, true, level))
        hold(pi, JP_TRACK_TL, level, tC, t2);
    if (sonorantLevel(pi, v.ah_own.value.i16, v.ah_target.value.i16, v.voice_ah.value.i16, true, level))
        hold(pi, JP_TRACK_AH, level, voiced, t2);
}

// The first phone of the vowel nucleus: AV from the start to the end of the
// voiced span, TL and AH over the same stretch.
void nucleus_source(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    if (v.nucleus_av_start.value.i16 != 0) dispatch_segment_extra(pi);
    void* pA = ptr(v.previous_voiced_end) == ptr(v.voiced_start) ? ptr(v.vowel_start) : ptr(v.voiced_start);
    void* pB = jpp::isVowel(pi, jpp::phoneAfter(pi, ptr(v.vowel_end))) ? ptr(v.vowel_end) : ptr(v.voiced_end);
    const int32_t tA = v.phone_start_time.value.i32 - jpp::msSum(pi, pA, ptr(v.phone_start)) + 1;
    const int32_t tB = tA - 1 + jpp::msSum(pi, pA, pB);
    // After a voiceless stop the span starts at the release: the voicing
    // sets in where the aspiration of the gap ends.
    const int32_t voiced = afterAspiration(pi, tA - 1) + 1;
    if (klatt(pi, JP_KL_BREATHI) != 100) {
        put_av_track(pi, v.nucleus_av_start.value.i16, voiced, voiced);
        put_av_track(pi, v.nucleus_av_end.value.i16, tB, tB);
    }
    int16_t level = 0;
    sonorantLevel(pi, v.tl_own.value.i16, v.tl_target.value.i16, v.voice_tl.value.i16, false, level);
    hold(pi, JP_TRACK_TL, level, tA, tB);
    sonorantLevel(pi, v.ah_own.value.i16, v.ah_target.value.i16, v.voice_ah.value.i16, false, level);
    hold(pi, JP_TRACK_AH, level, voiced, tB);
}

void sonorant_source(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    if (v.nucleus_state.value.i16 != JP_IN_NUCLEUS)
        sonorant_outside_nucleus(pi);
    else if (ptr(v.phone_start) == ptr(v.vowel_start))
        nucleus_source(pi);
    const int32_t t1 = v.phone_start_time.value.i32, t2 = v.phone_end_time.value.i32;
    if (v.parallel_own.value.i16 != 1) put_parallel_set(pi, {}, t1, t2, ptr(v.phone_start), ptr(v.phone_end));
    hold(pi, JP_TRACK_DI, klatt(pi, JP_KL_DIPLO), t1, t2);
    hold(pi, JP_TRACK_OQ, v.voice_oq.value.i16, t1, t2);
}

// The vowel that closes a clause: phone_end's run of sync nodes passes
// vowel_end, then clause_end and one node more, and the pause follows.
bool clauseFinalVowel(ProgramInstance* pi, const std::vector<void*>& run) {
    JpVariables& v = jpVars(pi);
    size_t i = 0;
    while (i < run.size() && run[i] != ptr(v.vowel_end)) ++i;
    while (i < run.size() && run[i] != ptr(v.clause_end)) ++i;
    if (i + 1 >= run.size()) return false;
    return jpp::isPause(pi, jpw::tokenAfter(pi, run.back(), JP_PHONE));
}

int16_t clauseFinalAspiration(ProgramInstance* pi, bool& write) {
    JpVariables& v = jpVars(pi);
    const int16_t gapAh = v.gap_ah.value.i16;
    write = true;
    if (klatt(pi, JP_KL_BREATHI) == 0) return gapAh != 0 ? gapAh : int16_t{35};
    if (klatt(pi, JP_KL_VOCAL_TRACT) == 1 && v.ah_own.value.i16 == 1) {
        write = gapAh == 0;
        return static_cast<int16_t>(v.ah_target.value.i16 / 10 + 30);
    }
    return gapAh != 0 ? gapAh : static_cast<int16_t>(v.voice_ah.value.i16 / 10 + 30);
}

void gap_aspiration(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    const int32_t t2 = v.phone_end_time.value.i32, t3 = v.gap_end_time.value.i32;
    const std::vector<void*> run = syncRun(pi, ptr(v.phone_end));
    if (clauseFinalVowel(pi, run)) {
        bool write = false;
        const int16_t level = clauseFinalAspiration(pi, write);
        if (write) hold(pi, JP_TRACK_AH, level, t2, t3);
        return;
    }
    if (v.gap_ah.value.i16 == 0 || run.empty()) return;
    // Before a word that begins after an h, initial_h_aspiration of its first
    // phone aspirates the gap.
    bool wordAt = false;
    for (void* n : run) wordAt = wordAt || jpw::member(pi, n, JP_WORD);
    if (wordAt && jpp::afterH(pi, jpw::tokenAfter(pi, run.back(), JP_PHONE))) return;
    put_av_track(pi, 0, t2, t3);
    hold(pi, JP_TRACK_AH, v.gap_ah.value.i16, t2, t3);
    v.aspiration_end_time.value.i32 = t3;
}

}  // namespace

int phone_targets(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        const int16_t formants[5][2] = {{v.f1_start.value.i16, v.f1_end.value.i16},
                                        {v.f2_start.value.i16, v.f2_end.value.i16},
                                        {v.f3_start.value.i16, v.f3_end.value.i16},
                                        {v.f4_start.value.i16, v.f4_end.value.i16},
                                        {v.f5_start.value.i16, v.f5_end.value.i16}};
        for (int i = 0; i < 5; ++i)
            put_formant_pair(pi, static_cast<int16_t>(JP_TRACK_F1 + i), formants[i][0], formants[i][1]);
        const int16_t bandwidths[5] = {v.b1_target.value.i16, v.b2_target.value.i16, v.b3_target.value.i16,
                                       v.b4_target.value.i16, v.b5_target.value.i16};
        const int32_t t1 = v.phone_start_time.value.i32, t2 = v.phone_end_time.value.i32;
        for (int i = 0; i < 5; ++i)
            put_adjusted_track(pi, static_cast<int16_t>(JP_TRACK_B1 + i), bandwidths[i], t1, t2);
        nasal_pole_zero(pi);
        void* current = currentPhone(pi);
        if (current != nullptr && !jpp::sonorant(pi, current))
            obstruent_source(pi);
        else
            sonorant_source(pi);
        gap_aspiration(pi);
        return true;
    });
}

int syllable_source(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        const int32_t t1 = v.syllable_start_time.value.i32, t2 = v.syllable_end_time.value.i32;
        if (klatt(pi, JP_KL_BREATHI) == 100) hold(pi, JP_TRACK_AV, 0, t1, t2);
        hold(pi, JP_TRACK_FL, 0, t1, t2);
        hold(pi, JP_TRACK_FTP, 250, t1, t2);
        hold(pi, JP_TRACK_FTZ, 250, t1, t2);
        return true;
    });
}

int initial_h_aspiration(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        dispatch_vowel_a_rule(pi, &v.word_start);
        ptr(v.initial_gap_start) = jpw::skipBack(pi, ptr(v.phone_start), JP_PHONE);
        const int32_t t0 = v.previous_end_time.value.i32, t1 = v.phone_start_time.value.i32;
        put_av_track(pi, 0, t0, t1);
        put_af_track(pi, 0, t0, t1, ptr(v.initial_gap_start), ptr(v.phone_start));
        hold(pi, JP_TRACK_AH, v.gap_ah.value.i16, t0, t1);
        v.aspiration_end_time.value.i32 = t1;
        return true;
    });
}

}  // namespace jp
