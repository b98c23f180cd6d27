// The output side of the segment step: the synthesis settings of a word's
// voice, the rest values of the tracks, the phone events of a stretch and
// its synthesis call, and the pause runs between words.
#include <cstring>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/procedures.h"
#include "rules/prosodycontext.h"
#include "rules/prosodyphases.h"
#include "rules/segmentphases.h"
#include "synth/engineexternals.h"
#include "synth/runtime/multistream.h"
#include "synth/synthexternals.h"

namespace jp {

namespace {

using jpp::ptr;

int16_t klatt(ProgramInstance* pi, int f) { return static_cast<int16_t>(jpField(pi, jpVars(pi).word_klatt.slot(), f)); }

// Synthesizer parameter numbers (from 1) of the settings no track carries.
constexpr int16_t kParamDf1 = 12;
constexpr int16_t kParamBtz = 35;
constexpr int16_t kParamB3f = 47;
constexpr int16_t kParamB4f = 48;
constexpr int16_t kParamB5f = 49;

// Rest values of the tracks, in track order.
constexpr int16_t kRestValues[JP_TRACK_COUNT] = {
    1000, 500, 1000, 1500, 4000, 4500,  // F0 F1 ... F5
    100,  100, 100,  100,  100,         // B1 ... B5
    270,  270, 500,  500,               // FNP FNZ FTP FTZ
    0,    50,  0,    0,                 // TL OQ FL DI
    0,    0,   0,                       // AV AH AF
    0,    0,   0,    0,    0,    0,     // A1F ... A5F AB
};

// A record variable of one stream on the stack, for the phone-event calls.
template <uint8_t Stream> struct LocalRecord {
    JpRecordVariable<Stream> storage{};
    LocalRecord() {
        slot()->tag = Stream;
        slot()->field = -1;
    }
    TypedSlot* slot() { return storage.slot(); }
};

// The overrides and first gain of voice_synth_params, by the first case
// that holds; b5f -1 keeps its value.
struct SynthOverrides {
    int16_t df1, btz, b3f, b4f, b5f, gainA;
};

SynthOverrides synthOverrides(const JpVariables& v, int16_t tract) {
    if (v.small_head.value.i16 == 1) return {0, 90, 1000, 1000, -1, 5};
    if (v.cascade_formants.value.i16 == 3) return {100, 15, 1000, 1000, -1, 7};
    if (tract == 1) return {0, 90, 350, 500, 500, 3};
    return {0, 90, 350, 500, 500, 4};
}

// The run of # phones after n (a long pause is laid as several): the node
// after the last of them, null when no # follows n.
void* pauseRunEnd(ProgramInstance* pi, void* n) {
    void* t = jpw::tokenAfter(pi, n, JP_PHONE);
    if (!jpp::isPause(pi, t)) return nullptr;
    void* end = jpw::rightOf(t);
    for (t = jpw::tokenAfter(pi, end, JP_PHONE); jpp::isPause(pi, t); t = jpw::tokenAfter(pi, end, JP_PHONE))
        end = jpw::rightOf(t);
    return end;
}

// One pause run from phone_start: times, targets (or the rest values after
// an utterance end), output. False when no gap node follows the run.
bool emit_pause_run(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    void* end = pauseRunEnd(pi, ptr(v.phone_start));
    if (end == nullptr) return false;
    const bool last = end == ptr(v.utterance_text_start);
    void* gap = last ? end : jpp::gapEndAfter(pi, end);
    if (gap == nullptr) return false;
    ptr(v.phone_end) = end;
    ptr(v.gap_end) = gap;
    v.previous_end_time.value.i32 = v.phone_end_time.value.i32;
    v.phone_start_time.value.i32 = v.gap_end_time.value.i32;
    v.phone_end_time.value.i32 = v.gap_end_time.value.i32 + jpp::msSum(pi, ptr(v.phone_start), end);
    v.gap_end_time.value.i32 = v.phone_end_time.value.i32 + jpp::msSum(pi, end, gap);
    if (v.utterance_end_flag.value.i16 == 1) {
        init_all_tracks(pi, ptr(v.phone_start), end, v.phone_start_time.value.i32, v.phone_end_time.value.i32);
        voice_synth_params(pi);
    } else {
        reset_segment_targets(pi);
        phone_targets(pi);
    }
    emit_segment_output(pi, v.synthesis_spare.value.i16, ptr(v.phone_start), gap, v.previous_end_time.value.i32,
                        v.phone_end_time.value.i32, last ? 0 : v.synthesis_hold.value.i32);
    ptr(v.previous_phone_end) = end;
    TypedSlot at = jpw::node(gap);
    report_text_position(pi, &at);
    return true;
}

}  // namespace

int init_all_tracks(ProgramInstance* pi, void*, void*, int32_t t1, int32_t t2) {
    return jpFrame(pi, [=] {
        JpVariables& v = jpVars(pi);
        jpSetField(pi, v.word_klatt.slot(), JP_KL_SR, jpField(pi, v.current_klatt.slot(), JP_KL_SR));
        for (int16_t track = 0; track < JP_TRACK_COUNT; ++track) put_track_point(pi, track, kRestValues[track], t1, t2);
        return true;
    });
}

int cascade_formant_count(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        int16_t& nf = v.cascade_formants.value.i16;
        const int16_t tract = klatt(pi, JP_KL_VOCAL_TRACT), hedSize = klatt(pi, JP_KL_HED_SIZE);
        if (tract == 0) nf = hedSize <= 30 ? 4 : 5;
        if (tract == 1) nf = hedSize <= 40 ? 4 : 5;
        if (klatt(pi, JP_KL_SR) == 8000) nf = nf > 2 ? static_cast<int16_t>(nf - 1) : int16_t{3};
        return true;
    });
}

int voice_synth_params(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        const int16_t tract = klatt(pi, JP_KL_VOCAL_TRACT);
        v.synth_sample_rate.value.i16 = klatt(pi, JP_KL_SR);
        v.small_head.value.i16 = 0;
        v.tract_one.value.i16 = tract == 1 ? 1 : 0;
        if (tract == 1 && klatt(pi, JP_KL_HED_SIZE) < 30) v.small_head.value.i16 = 1;
        cascade_formant_count(pi);
        v.synth_gain_fac.value.i16 = klatt(pi, JP_KL_GAIN_FAC);
        const SynthOverrides o = synthOverrides(v, tract);
        v.synth_df1.value.i16 = o.df1;
        v.synth_btz.value.i16 = o.btz;
        v.synth_b3f.value.i16 = o.b3f;
        v.synth_b4f.value.i16 = o.b4f;
        if (o.b5f >= 0) v.synth_b5f.value.i16 = o.b5f;
        v.synth_gain_b.value.i16 = 6;
        v.synth_gain_a.value.i16 = static_cast<int16_t>(o.gainA + (v.synth_gain_fac.value.i16 - 100) / 4);
        v.synth_gain_d.value.i16 = tract == 1 ? -3 : -5;
        v.synth_gain_c.value.i16 = (tract == 0 || tract == 2) ? 0 : tract == 1 ? -7 : -10;
        v.synth_gain_pct.value.i16 = klatt(pi, JP_KL_PSGAIN);
        return true;
    });
}

int report_phone_marks(ProgramInstance* pi, void* p1, void* p2) {
    return jpFrame(pi, [=] {
        JpVariables& v = jpVars(pi);
        TypedSlot time = jpShort(0);
        TypedSlot factor = jpShort(static_cast<int16_t>(jpField(pi, v.current_klatt.slot(), JP_KL_SR)));
        LocalRecord<JP_PHONE> phone;
        // A name too long for the event word gives no event.
        if (jpp::fetchRecord(pi, phone.slot(), JP_PHONE, jpw::tokenAfter(pi, p1, JP_PHONE)))
            reportPhone(pi, phone.slot(), &time, &factor);
        if (p2 == ptr(v.utterance_text_start)) {
            LocalRecord<JP_INP> end;
            const uint8_t name = JP_INP_UTTERANCE_END;
            pi->streams[JP_INP].setters[JP_INP_NAME](plxSlotRecord(end.slot()), &name);
            reportPhoneAlt(pi, end.slot(), &time, &factor);
        }
        return true;
    });
}

int run_synthesizer(ProgramInstance* pi, int16_t spare, int32_t t1, int32_t t2, int32_t hold) {
    return jpFrame(pi, [=] {
        if (t1 == t2) return true;
        JpVariables& v = jpVars(pi);
        TypedSlot x = jpShort(spare), start = jpLong(t1), end = jpLong(t2), announced = jpLong(hold),
                  position = jpLong(v.synthesis_hold.value.i32), rate = jpShort(v.synth_sample_rate.value.i16),
                  step = jpShort(JP_SYNTH_FRAME_MS), nf = jpShort(v.cascade_formants.value.i16),
                  a = jpShort(v.synth_gain_a.value.i16), b = jpShort(v.synth_gain_b.value.i16),
                  c = jpShort(v.synth_gain_c.value.i16), d = jpShort(v.synth_gain_d.value.i16),
                  gain = jpShort(v.synth_gain_pct.value.i16);
        TypedSlot pairs[] = {
            jpShort(kParamDf1), jpShort(v.synth_df1.value.i16), jpShort(kParamBtz), jpShort(v.synth_btz.value.i16),
            jpShort(kParamB3f), jpShort(v.synth_b3f.value.i16), jpShort(kParamB4f), jpShort(v.synth_b4f.value.i16),
            jpShort(kParamB5f), jpShort(v.synth_b5f.value.i16), jpShort(0)};
        return synthesizeExternal(pi, &x, &start, &end, &announced, &position, &rate, &step, &nf, &a, &b, &c, &d, &gain,
                                  &pairs[0], &pairs[1], &pairs[2], &pairs[3], &pairs[4], &pairs[5], &pairs[6],
                                  &pairs[7], &pairs[8], &pairs[9], &pairs[10]) == 0;
    });
}

int emit_segment_output(ProgramInstance* pi, int16_t spare, void* p1, void* p2, int32_t t1, int32_t t2, int32_t hold) {
    return jpFrame(pi, [=] {
        report_phone_marks(pi, p1, p2);
        return run_synthesizer(pi, spare, t1, t2, hold) == PLX_DONE;
    });
}

int emit_phrase_parameters(ProgramInstance* pi, TypedSlot* start) {
    void* from = start != nullptr ? start->value.ptr : nullptr;
    return jpFrame(pi, [pi, from] {
        JpVariables& v = jpVars(pi);
        // The node right before the pause run.
        void* first = jpw::skipForward(pi, from, JP_PHONE);
        if (!jpw::member(pi, from, JP_PHONE) || !jpp::isPause(pi, jpw::tokenAfter(pi, first, JP_PHONE))) return false;
        void* bound = jpw::atOrAfter(pi, first, JP_WORD);
        void* loopEnd = jpw::skipForward(pi, bound, JP_PHONE);
        ptr(v.phone_start) = first;
        // Token by token up to the loop end: a node in the loop end's run of
        // sync nodes has no token left before it.
        while (jpw::skipForward(pi, ptr(v.phone_start), JP_PHONE) != loopEnd) {
            void* t = jpw::tokenAfter(pi, ptr(v.phone_start), JP_PHONE);
            if (t == nullptr) return true;
            if (!jpp::isPause(pi, t)) {
                ptr(v.phone_start) = jpw::rightOf(t);
                continue;
            }
            if (!emit_pause_run(pi)) return false;
            if (ptr(v.gap_end) == bound) return true;
            ptr(v.phone_start) = ptr(v.gap_end);
        }
        return true;
    });
}

}  // namespace jp
