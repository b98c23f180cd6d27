// The writers of one phone's targets: the voice's adaptation of formants and
// bandwidths (head size, vocal-tract type, 8000 Hz output), the formant
// pairs, the nasal pole and zero, and the source amplitudes. A refused point
// is no failure to the rules: every writer succeeds.
#include <algorithm>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/prosodycontext.h"
#include "rules/prosodyphases.h"
#include "rules/segmentphases.h"

namespace jp {

namespace {

// Reads field f of the record held in word_klatt afresh on each call, narrowed to 16 bits. Nothing
// is cached, so a changed record takes effect with the next point written.
int16_t klatt(ProgramInstance* pi, int f) { return static_cast<int16_t>(jpField(pi, jpVars(pi).word_klatt.slot(), f)); }

// A plain range test: it holds only while the numbers from JP_TRACK_F1 to JP_TRACK_F5 belong to
// the formants alone.
bool isFormant(int16_t track) { return track >= JP_TRACK_F1 && track <= JP_TRACK_F5; }

// value × a / b in 32 bits, narrowed when stored.
int16_t scaled(int32_t value, int32_t a, int32_t b) { return static_cast<int16_t>(value * a / b); }

// Formants take the percentage in head_scale. Bandwidths 4 and 5 are widened only for head sizes
// up to 40, each under its own condition on the tract type; other values pass through unchanged.
int16_t head_size_scale(ProgramInstance* pi, int16_t track, int16_t value) {
    JpVariables& v = jpVars(pi);
    const int16_t hedSize = klatt(pi, JP_KL_HED_SIZE), tract = klatt(pi, JP_KL_VOCAL_TRACT);
    if (isFormant(track)) return scaled(value, v.head_scale.value.i16, 100);
    if (track == JP_TRACK_B5 && hedSize <= 40 && tract != 1) return scaled(value, 8, 1);
    // The cap of 3000 holds for every head size that gets here, widened or not. At head size 40 a
    // B4 of 2000 becomes 3200 and is cut to 3000, while 1000 becomes 1600.
    if (track == JP_TRACK_B4 && tract != 0) {
        const int16_t b4 = hedSize <= 40 ? scaled(value, 16, 10) : value;
        return std::min<int16_t>(b4, 3000);
    }
    return value;
}

// Percentages by value band for the voices of vocal-tract type 1; a factor
// of 0 stands for the fixed value in `fixed`.
struct TractBand {
    // Bands are searched from the first entry on, so a table must list its bounds in ascending
    // order.
    int16_t upTo;  // inclusive upper bound of the band
    int16_t factor;
    int16_t fixed;
};

// The first band whose bound is not below the value decides. With the F1 table 350 gives 350 * 107
// / 100 = 374, and 351 already falls in the next band and gives 386. A table ending in INT16_MAX
// never reaches the final return.
int16_t bandScale(int16_t value, const TractBand* bands, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (value <= bands[i].upTo) return bands[i].factor != 0 ? scaled(value, bands[i].factor, 100) : bands[i].fixed;
    }
    return value;
}

// The top bands of F4 and F5 are fixed values, which keeps the results from rising past 4200 and
// 4600. An F4 of 3650 scales to 4197, and anything higher becomes 4200.
int16_t tract_formant_scale(int16_t track, int16_t value) {
    static constexpr TractBand kF1[] = {{350, 107, 0}, {500, 110, 0}, {650, 118, 0}, {INT16_MAX, 125, 0}};
    static constexpr TractBand kF2[] = {{1100, 107, 0}, {1300, 115, 0}, {1700, 117, 0}, {INT16_MAX, 121, 0}};
    static constexpr TractBand kF3[] = {{INT16_MAX, 119, 0}};
    static constexpr TractBand kF4[] = {{3000, 120, 0}, {3650, 115, 0}, {INT16_MAX, 0, 4200}};
    static constexpr TractBand kF5[] = {{2700, 120, 0}, {3999, 115, 0}, {INT16_MAX, 0, 4600}};
    switch (track) {
    case JP_TRACK_F1: return bandScale(value, kF1, std::size(kF1));
    case JP_TRACK_F2: return bandScale(value, kF2, std::size(kF2));
    case JP_TRACK_F3: return bandScale(value, kF3, std::size(kF3));
    case JP_TRACK_F4: return bandScale(value, kF4, std::size(kF4));
    case JP_TRACK_F5: return bandScale(value, kF5, std::size(kF5));
    default: return value;
    }
}

// At 8000 Hz the output carries nothing above 4000 Hz, so F3 and F4 are held below that. The
// bandwidths are widened as well as capped.
int16_t narrowband_limit(ProgramInstance* pi, int16_t track, int16_t value) {
    JpVariables& v = jpVars(pi);
    switch (track) {
    case JP_TRACK_F3: return std::min<int16_t>(value, 3600);
    case JP_TRACK_F4: return std::min<int16_t>(value, 3900);
    case JP_TRACK_B4: {
        // Tract type 1 gets 1000 whatever came in, which discards any widening done for the head
        // size. Other types get one and a half times the value, up to 3000.
        const int16_t b4 = klatt(pi, JP_KL_VOCAL_TRACT) == 1 ? int16_t{1000} : scaled(value, 15, 10);
        return std::min<int16_t>(b4, 3000);
    }
    case JP_TRACK_B3: {
        // This case asks the variable tract_one, whereas B4 above asks the voice record. The
        // smaller the head, the larger the factor and the cap: a B3 of 100 becomes 800 at head
        // size 29, 400 at 30 and 200 at 41.
        if (v.tract_one.value.i16 != 1) return value;
        const int16_t hedSize = klatt(pi, JP_KL_HED_SIZE);
        if (hedSize < 30) return std::min<int16_t>(scaled(value, 8, 1), 3000);
        if (hedSize <= 40) return std::min<int16_t>(scaled(value, 4, 1), 1000);
        return std::min<int16_t>(scaled(value, 2, 1), 500);
    }
    default: return value;
    }
}

void hold(ProgramInstance* pi, int16_t track, int16_t value, int32_t t1, int32_t t2) {
    put_track_point(pi, track, value, t1, t2);
}

}  // namespace

// The order matters: the tract bands are chosen by the value already scaled for the head, and the
// 8000 Hz limits come last so that no later scaling can lift a value over them. With head size 50
// and tract_one 1, an F4 of 3500 becomes 4025 and is then cut to 3900.
int16_t adjust_track_value(ProgramInstance* pi, int16_t track, int16_t value) {
    JpVariables& v = jpVars(pi);
    // Head size 50 is the neutral size: it skips the whole step, including the B4 cap inside it.
    if (klatt(pi, JP_KL_HED_SIZE) != 50 && (isFormant(track) || track == JP_TRACK_B4 || track == JP_TRACK_B5))
        value = head_size_scale(pi, track, value);
    if (v.tract_one.value.i16 == 1 && isFormant(track)) value = tract_formant_scale(track, value);
    if (klatt(pi, JP_KL_SR) == 8000 &&
        (track == JP_TRACK_F3 || track == JP_TRACK_F4 || track == JP_TRACK_B3 || track == JP_TRACK_B4))
        value = narrowband_limit(pi, track, value);
    return value;
}

// Expects the raw target. A value that has already been through adjust_track_value would be scaled
// a second time.
int put_adjusted_track(ProgramInstance* pi, int16_t track, int16_t value, int32_t t1, int32_t t2) {
    return jpFrame(pi, [=] {
        hold(pi, track, adjust_track_value(pi, track, value), t1, t2);
        return true;
    });
}

// Only positive values are written, and -1 marks a missing side. A start of 500 with end -1 holds
// 500 across the phone, and start -1 with end 700 holds 700. A 0 is not the same as -1: start 0
// with end 700 writes the end point alone.
int put_formant_pair(ProgramInstance* pi, int16_t track, int16_t start, int16_t end) {
    return jpFrame(pi, [=] {
        JpVariables& v = jpVars(pi);
        const int32_t t1 = v.phone_start_time.value.i32, t2 = v.phone_end_time.value.i32;
        int16_t a = start, b = end;
        if (a > 0) {
            // Too short a phone for a movement: the average throughout.
            if (v.phone_length.value.i16 < 16 && b > 0) {
                // The sum is formed in 32 bits so that two large targets cannot overflow. Setting
                // b to -1 then sends the average down the path of a missing end: 500 and 700 give
                // 600 at both t1 and t2, and the block for b is skipped.
                a = static_cast<int16_t>((int32_t{a} + b) / 2);
                b = -1;
            }
            put_adjusted_track(pi, track, a, t1, t1);
            if (b == -1) put_adjusted_track(pi, track, a, t2, t2);
        }
        if (b > 0) {
            if (a == -1)
                put_adjusted_track(pi, track, b, t1, t2);
            else
                put_adjusted_track(pi, track, b, t2, t2);
        }
        return true;
    });
}

int put_fnp(ProgramInstance* pi, int16_t value, int32_t t1, int32_t t2) {
    return put_adjusted_track(pi, JP_TRACK_FNP, value, t1, t2);
}

int put_fnz(ProgramInstance* pi, int16_t value, int32_t t1, int32_t t2) {
    return put_adjusted_track(pi, JP_TRACK_FNZ, value, t1, t2);
}

// Breathiness 100 writes no AV point and still succeeds. While a voicing onset is pending (its
// time is not 0) only the point at t1 is written and t2 is ignored, so the value is not held on to
// t2.
int put_av_track(ProgramInstance* pi, int16_t value, int32_t t1, int32_t t2) {
    return jpFrame(pi, [=] {
        JpVariables& v = jpVars(pi);
        if (klatt(pi, JP_KL_BREATHI) == 100) return true;
        if (v.voicing_onset_time.value.i32 != 0)
            hold(pi, JP_TRACK_AV, value, t1, t1);
        else
            hold(pi, JP_TRACK_AV, value, t1, t2);
        return true;
    });
}

int put_af_track(ProgramInstance* pi, int16_t value, int32_t t1, int32_t t2, void* p, void* q) {
    return jpFrame(pi, [=] {
        JpVariables& v = jpVars(pi);
        // When both ends are the phone's end node the stretch is empty, so a single point is put
        // at the phone's end time and t1 and t2 are not used.
        if (p == q && p == jpp::ptr(v.phone_end)) {
            const int32_t at = v.phone_end_time.value.i32;
            hold(pi, JP_TRACK_AF, value, at, at);
        } else {
            hold(pi, JP_TRACK_AF, value, t1, t2);
        }
        return true;
    });
}

// The amplitudes are written as given, with no adaptation to the voice. The loop relies on the
// tracks A1F to A5F being numbered in sequence. Only AF looks at p and q; the others span t1 to t2
// in any case.
int put_parallel_set(ProgramInstance* pi, const JpParallelSet& set, int32_t t1, int32_t t2, void* p, void* q) {
    return jpFrame(pi, [&] {
        const int16_t amplitudes[] = {set.a1f, set.a2f, set.a3f, set.a4f, set.a5f};
        for (int i = 0; i < 5; ++i) hold(pi, static_cast<int16_t>(JP_TRACK_A1F + i), amplitudes[i], t1, t2);
        hold(pi, JP_TRACK_AB, set.ab, t1, t2);
        put_af_track(pi, set.af, t1, t2, p, q);
        return true;
    });
}

// AF swells and fades around its target while the other amplitudes stay level. A target of 60 in a
// phone starting at 1000 ms with length 80 gives 55 at 1000, 65 at 1008 and 55 at the end. Below
// length 10 the tenth rounds to 0, so the first two points share one time.
int put_frication_tracks(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        const int32_t t1 = v.phone_start_time.value.i32, t2 = v.phone_end_time.value.i32;
        const int32_t t10 = t1 + v.phone_length.value.i16 / 10;
        const int16_t af = v.af_target.value.i16;
        hold(pi, JP_TRACK_AF, static_cast<int16_t>(af - 5), t1, t1);
        hold(pi, JP_TRACK_AF, static_cast<int16_t>(af + 5), t10, t10);
        hold(pi, JP_TRACK_AF, static_cast<int16_t>(af - 5), t2, t2);
        hold(pi, JP_TRACK_AB, v.ab_target.value.i16, t1, t2);
        const int16_t amplitudes[] = {v.a1f_target.value.i16, v.a2f_target.value.i16, v.a3f_target.value.i16,
                                      v.a4f_target.value.i16, v.a5f_target.value.i16};
        for (int i = 0; i < 5; ++i) hold(pi, static_cast<int16_t>(JP_TRACK_A1F + i), amplitudes[i], t1, t2);
        v.parallel_own.value.i16 = 1;
        return true;
    });
}

// Writes the AV target at the pending onset and then clears the onset, after which put_av_track
// holds values over their full stretch again. Call it only while an onset is pending, since a time
// of 0 would itself be used as the position. The onset is cleared even when breathiness suppresses
// the point.
int voicing_onset(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        const int32_t at = v.voicing_onset_time.value.i32;
        put_av_track(pi, v.av_target.value.i16, at, at);
        v.voicing_onset_time.value.i32 = 0;
        return true;
    });
}

}  // namespace jp
