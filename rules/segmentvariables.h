// The rule variables of the segment step (targets, voice constants, track
// writing and the synthesis settings), appended to the lists of
// rules/variables.h.
#pragma once

// clang-format off
#define JP_SEGMENT_TARGET_SHORTS(X)                                                                 \
    X(phone_length)                                                                                 \
    X(f1_start) X(f1_end) X(f2_start) X(f2_end) X(f3_start) X(f3_end)                               \
    X(f4_start) X(f4_end) X(f5_start) X(f5_end)                                                     \
    X(b1_target) X(b2_target) X(b3_target) X(b4_target) X(b5_target)                                \
    X(av_target) X(ah_target) X(af_target) X(tl_target) X(fnp_target) X(fnz_target)                \
    X(a1f_target) X(a2f_target) X(a3f_target) X(a4f_target) X(a5f_target) X(ab_target)             \
    X(release_af) X(release_a1f) X(release_a2f) X(release_a3f) X(release_a4f) X(release_a5f)        \
    X(release_ab)                                                                                   \
    X(nucleus_av_start) X(nucleus_av_end) X(gap_ah)                                                 \
    X(av_own) X(ah_own) X(parallel_own) X(tl_own)                                                   \
    X(voice_oq) X(voice_ah) X(voice_tl) X(voice_b1) X(voice_b2) X(voice_b3) X(voice_b4) X(voice_b5) \
    X(voice_f4) X(voice_f5) X(head_scale)

#define JP_SEGMENT_SYNTH_SHORTS(X)                                                                  \
    X(tract_one) X(small_head) X(synth_sample_rate) X(synth_gain_fac)                               \
    X(synth_df1) X(synth_btz) X(synth_b3f) X(synth_b4f) X(synth_b5f)                                \
    X(synth_gain_a) X(synth_gain_b) X(synth_gain_c) X(synth_gain_d) X(synth_gain_pct)               \
    X(synthesis_spare)
// clang-format on

#define JP_SEGMENT_SHORTS(X) JP_SEGMENT_TARGET_SHORTS(X) JP_SEGMENT_SYNTH_SHORTS(X)

// aspiration_end_time: where the last stretch written with AV 0 and
// aspiration (a gap after a voiceless stop, the gap before an h) ends, ms.
#define JP_SEGMENT_LONGS(X) X(voicing_onset_time) X(aspiration_end_time)
