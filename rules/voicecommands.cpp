// Voice commands: selection of a built-in voice (with the host's voice
// query), the vocal-tract switch, the seven voice parameters set absolutely
// or relative to the reference voice, the speaking rate in words per
// minute, and the pause phone that lets the synthesizer change voice
// between words.
#include <algorithm>
#include <climits>

#include "rules/commands.h"
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "synth/engineexternals.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/numeric.h"

namespace jp {

using namespace jpw;
using namespace jpcmd;

namespace {

// Pitches are in tenths of a hertz, so the two limits are 42 Hz and 420 Hz. pitchTail applies
// them.
constexpr int16_t kLowestPitch = 420;
constexpr int16_t kHighestPitch = 4200;
// The JP_KL_PSGAIN value that report_voice_v reaches at a setting of 100.
constexpr int32_t kLoudGain = 270;
// The words per minute that give a stretch of 100, the neutral point of parse_wpm_annotation.
constexpr int32_t kNormalRate = 178;
// The semitone conversion holds its result in 16 bits up to here; higher
// values are taken octaves down and shifted back.
constexpr int32_t kHighestDirectSemitone = 60;
// Far beyond the pitch clamp in either direction.
constexpr int32_t kSemitoneLimit = 120;
constexpr int32_t kHighestDirectHz = 327;

// The zero defaults matter: voice_constants fills only b, f, s and v, and with an unknown selector
// it fills nothing, so the remaining members are read as 0.
struct Voice {
    int16_t g = 0, h = 0, b = 0, f = 0, y = 0, r = 0, v = 0, s = 0;
};

// Voices are numbered from 1. A number out of range returns false and leaves `out` as it was.
bool voice_preset(ProgramInstance* pi, int voice, Voice& out) {
    if (voice < 1 || voice > JP_VOICE_COUNT) return false;
    int16_t column[JP_VOICE_VALUES];
    for (int c = 0; c < JP_VOICE_VALUES; ++c) {
        // The last voice comes from the constant table, the ones before it from the rule
        // variables, so a changed variable changes the preset. JP_VOICE_COUNT must not exceed
        // JP_TABLE_VOICES + 1, or the index would run past the variable table.
        column[c] = voice == JP_VOICE_COUNT ? kJpVoices[voice - 1][c] : jpVars(pi).voices[voice - 1][c].value.i16;
    }
    out.g = column[JP_VOICE_G];
    out.h = column[JP_VOICE_H];
    out.b = column[JP_VOICE_B];
    out.f = column[JP_VOICE_F];
    out.y = column[JP_VOICE_Y];
    out.r = column[JP_VOICE_R];
    out.v = column[JP_VOICE_V];
    out.s = column[JP_VOICE_S];
    return true;
}

// Sets 1 and 2 give b, f, s, v; any other selector leaves `out` alone.
void voice_constants(ProgramInstance* pi, int selector, Voice& out) {
    if (selector < 1 || selector > JP_VOICE_CONSTANT_SETS) return;
    const TypedSlot* set = jpVars(pi).voice_constants[selector - 1];
    out.b = set[0].value.i16;
    out.f = set[1].value.i16;
    out.s = set[2].value.i16;
    out.v = set[3].value.i16;
}

// The reference voice of the relative forms.
bool reference(ProgramInstance* pi, Voice& out) {
    // base_voice is read in two ways: as a constant set number in concatenative mode, otherwise as
    // a preset number. Only the preset path can fail; in concatenative mode an unknown set leaves
    // the caller's zeros and still succeeds.
    const JpVariables& v = jpVars(pi);
    if (v.output_mode.value.i16 == JP_OUTPUT_CONCAT) {
        voice_constants(pi, v.base_voice.value.i16, out);
        return true;
    }
    return voice_preset(pi, v.base_voice.value.i16, out);
}

int32_t klatt(ProgramInstance* pi, int f) { return jpField(pi, jpVars(pi).current_klatt.slot(), f); }
void setKlatt(ProgramInstance* pi, int f, int32_t value) { jpSetField(pi, jpVars(pi).current_klatt.slot(), f, value); }

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would turn it negative.
int16_t toShort(int64_t x) { return static_cast<int16_t>(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX)); }

// The result is in tenths of a hertz, the unit of JP_KL_MIDLINE. The run-time conversions take
// typed slots, hence the wrapping of argument and result.
int16_t percentToPitch(ProgramInstance* pi, int32_t percent) {
    TypedSlot in = jpShort(toShort(percent)), out = jpShort(0);
    plxPercentToPitch(pi, &in, &out);
    return out.value.i16;
}

int16_t pitchToPercent(ProgramInstance* pi, int64_t pitch) {
    TypedSlot in = jpShort(toShort(pitch)), out = jpShort(0);
    plxPitchToPercent(pi, &in, &out);
    return out.value.i16;
}

// Cents of a pitch in hertz; above the conversion's input range the pitch
// is taken octaves down.
int32_t pitchCents(ProgramInstance* pi, int32_t hz) {
    int32_t octaves = 0;
    // 700 Hz is halved to 350 and then 175, so two octaves, 2400 cents, are added back. The
    // integer halving drops a remainder of one.
    for (; hz > kHighestDirectHz; hz /= 2) ++octaves;
    // A pitch of zero or below is converted as 1 Hz.
    TypedSlot in = jpShort(static_cast<int16_t>(std::max(hz, 1))), out = jpShort(0);
    plxPitchToSemitones(pi, &in, &out);
    return out.value.i16 + 1200 * octaves;
}

// The pitch value of a semitone number in 32 bits.
int32_t semitonePitch(ProgramInstance* pi, int64_t semitones) {
    // Negative semitone numbers become 0, so a caller that needs a signed distance has to convert
    // the magnitude and restore the sign itself, as rangeForms does.
    int32_t s = static_cast<int32_t>(std::clamp<int64_t>(semitones, 0, kSemitoneLimit));
    int32_t octaves = 0;
    for (; s > kHighestDirectSemitone; s -= 12) ++octaves;
    TypedSlot in = jpLong(s), out = jpShort(0);
    plxSemitonesToPitch(pi, &in, &out);
    // Each octave taken off doubles the result: 72 is converted as 60 and shifted left once. The
    // result is in hundredths of a hertz; callers divide by 10 to get the tenths used elsewhere.
    return static_cast<int32_t>(out.value.i16) << octaves;
}

// The report procedures: the host's setting callback, then the effect on
// current_klatt.
void report_voice_g(ProgramInstance* pi, int16_t x) {
    reportSetting(pi, 5, x);
    setKlatt(pi, JP_KL_VOCAL_TRACT, x);
}
void report_voice_h(ProgramInstance* pi, int16_t x) {
    reportSetting(pi, 6, x);
    setKlatt(pi, JP_KL_HED_SIZE, x);
}
void report_voice_b(ProgramInstance* pi, int16_t x) {
    reportSetting(pi, 7, x);
    JpVariables& v = jpVars(pi);
    // The percentage is stored as a pitch in both pitch_baseline and the record's midline. The
    // relative pitch forms later read that midline as the current pitch.
    v.pitch_baseline.value.i16 = percentToPitch(pi, x);
    setKlatt(pi, JP_KL_MIDLINE, v.pitch_baseline.value.i16);
}
void report_voice_f(ProgramInstance* pi, int16_t x) {
    reportSetting(pi, 8, x);
    setKlatt(pi, JP_KL_RANGEVAL, x);
}
void report_voice_r(ProgramInstance* pi, int16_t x) {
    reportSetting(pi, 9, x);
    setKlatt(pi, JP_KL_DIPLO, x * 4 / 10);
}
void report_voice_y(ProgramInstance* pi, int16_t x) {
    reportSetting(pi, 10, x);
    setKlatt(pi, JP_KL_BREATHI, x);
}
void report_voice_v(ProgramInstance* pi, int16_t x) {
    reportSetting(pi, 12, x);
    JpVariables& v = jpVars(pi);
    int32_t psGain = 100;
    // Two ranges share one setting. Up to 80, gain_setting rises from 0 to 100 and the other gain
    // stays at 100, so 40 gives 50. Above 80, gain_setting stays at 100 and the other gain climbs:
    // 90 gives 170 * 10 / 20 + 100 = 185.
    if (x <= 80) {
        v.gain_setting.value.i16 = toShort(x * 10 / 8);
    } else {
        v.gain_setting.value.i16 = 100;
        psGain = (kLoudGain - 100) * (x - 80) / 20 + 100;
    }
    setKlatt(pi, JP_KL_PSGAIN, toShort(psGain));
    setKlatt(pi, JP_KL_GAIN_FAC, v.gain_setting.value.i16);
}
// The variable keeps the full 32-bit stretch while the Klatt record gets a value limited to 16
// bits. Both speed commands, by setting and by words per minute, end here, so the later one wins.
void setStretch(ProgramInstance* pi, int32_t stretch) {
    jpVars(pi).stretch_factor.value.i32 = stretch;
    setKlatt(pi, JP_KL_STRETCH_FAC, toShort(stretch));
}
void report_voice_s(ProgramInstance* pi, int16_t x) {
    reportSetting(pi, 11, x);
    // Halves the distance from 50 before the conversion: 0 becomes 25, 100 becomes 75 and the
    // highest plain setting, 250, becomes 150.
    TypedSlot in = jpShort(toShort((x - 50) / 2 + 50)), out = jpLong(0);
    plxSpeedToStretch(pi, &in, &out);
    setStretch(pi, out.value.i32);
}

// The voice-change pause: a `#` phone of manner VC at the command, unless no
// word precedes it in the utterance, only punctuation follows, a pause is
// already there or the previous word has the same voice.
int apply_voice_to_klatt(ProgramInstance* pi, void* a, void* b) {
    // Call this after the report procedures, since it compares the new values in current_klatt
    // with the previous Klatt token. The callers here ignore the result: a command is done whether
    // or not it produced a pause.
    return jpFrame(pi, [pi, a, b] {
        const JpVariables& v = jpVars(pi);
        void* wordNode = atOrBefore(pi, a, JP_WORD);
        if (wordNode == nullptr || adjacent(pi, wordNode, v.utterance_start.value.ptr, JP_WORD) ||
            tokenBefore(pi, wordNode, JP_WORD) == nullptr) {
            return false;
        }
        void* end = v.input_end.value.ptr;
        void* t = next(pi, b);
        if (adjacent(pi, b, end, JP_INP) || t == nullptr ||
            (typeOf(pi, t) == JP_CT_PUNCT && adjacent(pi, rightOf(t), end, JP_INP))) {
            return false;
        }
        // A pause right before, with no word boundary between, serves. The
        // scan starts at or before a: the input end after it is a word node.
        for (void* e = atOrBefore(pi, a, JP_PHONE); e != nullptr; e = plxPrevElement(pi, e, JP_PHONE)) {
            // The walk meets both nodes and phones. The first phone found decides: a pause means
            // none is added, any other phone ends the search.
            if (!plxIsSyncNode(e)) {
                if (field(pi, JP_PHONE, e, JP_PH_NAME) == JP_PN_PAUSE) return false;
                break;
            }
            if (member(pi, e, JP_WORD)) break;
        }
        void* previous = tokenBefore(pi, atOrBefore(pi, a, JP_KLATT), JP_KLATT);
        if (previous != nullptr) {
            bool same = true;
            // Only these four fields count as a different voice. A change of gain, breathiness or
            // stretch alone leads to no pause, and with no previous Klatt token the comparison is
            // skipped.
            for (int f : {JP_KL_HED_SIZE, JP_KL_VOCAL_TRACT, JP_KL_MIDLINE, JP_KL_RANGEVAL})
                same = same && field(pi, JP_KLATT, previous, f) == klatt(pi, f);
            if (same) return false;
        }
        // Both ends must be nodes of the phone stream before a phone can be put between them.
        link(pi, a, {JP_PHONE});
        link(pi, b, {JP_PHONE});
        if (!replace(pi, JP_PHONE, a, b, {JP_PN_PAUSE})) return false;
        // The phone after a is the pause just inserted; the manner marks it as a voice-change
        // pause.
        setField(pi, JP_PHONE, tokenAfter(pi, a, JP_PHONE), JP_PH_MANNER_OF_ARTIC, JP_MANNER_VC);
        return true;
    });
}

// An optional sign and one or more digits after n: the value (negated for
// `-`), whether a sign was given and the end.
struct Signed {
    int64_t value = 0;
    bool sign = false;
    void* end = nullptr;
};
// A null n simply fails, so the result of unit() can be passed in unchecked. `out` is meaningful
// only after true, because the sign may already be set when the digits turn out to be missing.
bool signedDigits(ProgramInstance* pi, void* n, Signed& out) {
    if (n == nullptr) return false;
    int64_t factor = 1;
    out.sign = false;
    if (void* p = pass(pi, n, jpInp("+"))) {
        n = p;
        out.sign = true;
    } else if (void* m = pass(pi, n, jpInp("-"))) {
        n = m;
        out.sign = true;
        factor = -1;
    }
    void* e = digitRunEnd(pi, n);
    if (e == n) return false;
    out.value = factor * numberBetween(pi, n, e);
    out.end = e;
    return true;
}

// Matches the word one input token per character and returns the node after the last, or null at
// the first mismatch. Tokens whose names are longer than one character never match.
void* unit(ProgramInstance* pi, void* w, const char* word) {
    for (const char* c = word; *c != '\0' && w != nullptr; ++c) {
        void* t = next(pi, w);
        if (t == nullptr || kJpInpNames[nameOf(pi, t)][0] != *c || kJpInpNames[nameOf(pi, t)][1] != '\0')
            return nullptr;
        w = rightOf(t);
    }
    return w;
}

// The first of the value words matched after w: its index, and b moved
// past it; -1 when none.
int valueWord(ProgramInstance* pi, void* w, std::initializer_list<const char*> words, void*& b) {
    // The index is the position in the caller's list, so the order of the words must agree with
    // the table or conditions that the caller applies to it.
    int i = 0;
    for (const char* word : words) {
        if (void* e = unit(pi, w, word)) {
            b = e;
            return i;
        }
        ++i;
    }
    return -1;
}

int16_t clampPercent(int64_t x) { return static_cast<int16_t>(std::clamp<int64_t>(x, 0, 100)); }

// ((f * M / b) + d) * b / M: a change of d tenths of a hertz in the range.
int64_t rangeAfter(int64_t f, int64_t b, int64_t m, int64_t d) {
    // The guard avoids dividing by zero, which a reference voice left at zeros would cause. With f
    // 40, b 50, m 1000 and d 100: 40 * 1000 / 50 = 800, plus 100 is 900, and 900 * 50 / 1000 gives
    // 45.
    if (b == 0 || m == 0) return f;
    return (f * m / b + d) * b / m;
}

void pitchTail(ProgramInstance* pi, void* a, void* b, int64_t p) {
    // p is in tenths of a hertz but report_voice_b takes a percentage, so the pitch is converted
    // here and back again there.
    report_voice_b(pi, pitchToPercent(pi, std::clamp<int64_t>(p, kLowestPitch, kHighestPitch)));
    apply_voice_to_klatt(pi, a, b);
}

int pitchForms(ProgramInstance* pi, void* a, void* w, void*& b) {
    // The current pitch, read before any report overwrites it. The hz, % and signed st forms are
    // relative to this, the value words to the reference voice.
    const int64_t m = klatt(pi, JP_KL_MIDLINE);
    Signed n;
    if (signedDigits(pi, unit(pi, w, "hz"), n)) {
        const int64_t tenths = n.value * 10;
        // With a midline of 1200, `hz110` sets 1100, while `hz+20` gives 1200 + 200 = 1400.
        const int64_t p = !n.sign ? tenths : m + tenths;
        b = n.end;
        pitchTail(pi, a, b, p);
        return PLX_DONE;
    }
    if (signedDigits(pi, unit(pi, w, "%"), n)) {
        b = n.end;
        // Relative with or without a sign: at 1200, both `%10` and `%+10` give 1320.
        pitchTail(pi, a, b, m + n.value * m / 100);
        return PLX_DONE;
    }
    // From here on a valid reference voice is required; the hz and % forms above work without one.
    Voice ref;
    if (!reference(pi, ref)) return PLX_FAILED;
    if (signedDigits(pi, unit(pi, w, "st"), n)) {
        const int64_t cents = pitchCents(pi, static_cast<int32_t>(m / 10));
        // A signed number moves from the current pitch's semitone.
        const int64_t semitones = n.sign ? cents / 100 + n.value : n.value;
        b = n.end;
        pitchTail(pi, a, b, semitonePitch(pi, semitones) / 10);
        return PLX_DONE;
    }
    void* end = b;
    const int word = valueWord(pi, w, {"hi", "med", "lo", "xhi", "xlo"}, end);
    if (word < 0) return end_annotation(pi, a, b);
    const int64_t p0 = percentToPitch(pi, ref.b);
    // For a reference pitch of 1200 the words give hi 1680, med 1200, lo 864, xhi 1920 and xlo
    // 750. These bypass the clamp in pitchTail.
    const int64_t p = word == 0   ? p0 * 14 / 10
                      : word == 1 ? p0
                      : word == 2 ? p0 * 72 / 100
                      : word == 3 ? p0 * 16 / 10
                                  : p0 * 625 / 1000;
    b = end;
    report_voice_b(pi, pitchToPercent(pi, p));
    apply_voice_to_klatt(pi, a, b);
    return PLX_DONE;
}

int rangeForms(ProgramInstance* pi, void* a, void* w, void*& b) {
    Voice ref;
    if (!reference(pi, ref)) return PLX_FAILED;
    const int64_t m = klatt(pi, JP_KL_MIDLINE);
    Signed n;
    int64_t x = 0;
    void* end = b;
    if (signedDigits(pi, unit(pi, w, "hz"), n)) {
        // Every numeric range form is a change from the reference voice, not from the current
        // range, so repeating a command does not add up. The factor 10 turns hertz into tenths.
        x = rangeAfter(ref.f, ref.b, m, 10 * n.value);
        end = n.end;
    } else if (signedDigits(pi, unit(pi, w, "%"), n)) {
        // Adds percentage points: a reference of 40 with `%10` gives 50, not 44.
        x = ref.f + n.value;
        end = n.end;
    } else if (signedDigits(pi, unit(pi, w, "st"), n)) {
        const int64_t d = semitonePitch(pi, n.value < 0 ? -n.value : n.value) / 10;
        x = rangeAfter(ref.f, ref.b, m, n.value < 0 ? -d : d);
        end = n.end;
    } else {
        const int word = valueWord(pi, w, {"hi", "med", "lo", "xhi", "xlo"}, end);
        if (word < 0) return end_annotation(pi, a, b);
        // Indexed by valueWord, so the order must match the word list above.
        const int64_t values[] = {60, ref.f, 20, 90, 10};
        x = values[word];
    }
    b = end;
    report_voice_f(pi, clampPercent(x));
    apply_voice_to_klatt(pi, a, b);
    return PLX_DONE;
}

int speedForms(ProgramInstance* pi, void* a, void* w, void*& b) {
    Voice ref;
    if (!reference(pi, ref)) return PLX_FAILED;
    Signed n;
    int64_t x = 0;
    void* end = b;
    if (signedDigits(pi, unit(pi, w, "%"), n)) {
        // Unlike the range form, this is a proportion of the reference: 50 with `%20` gives 50 +
        // 10 = 60.
        x = ref.s + ref.s * n.value / 100;
        end = n.end;
    } else if (signedDigits(pi, unit(pi, w, "wpm"), n)) {
        // The change is made in words per minute: the reference speed is turned into a rate, the
        // number is added and the sum is turned back into a speed setting.
        TypedSlot speed = jpShort(ref.s), rate = jpShort(0);
        plxSpeedToRate(pi, &speed, &rate);
        TypedSlot changed = jpShort(toShort(rate.value.i16 + n.value)), result = jpShort(0);
        plxRateToSpeed(pi, &changed, &result);
        x = result.value.i16;
        end = n.end;
    } else {
        const int word = valueWord(pi, w, {"fast", "med", "slow", "xfast", "xslow"}, end);
        if (word < 0) return end_annotation(pi, a, b);
        const int64_t values[] = {70, ref.s, 20, 100, 0};
        x = values[word];
    }
    b = end;
    // The relative forms and words stay within 0 to 100, whereas the plain number form accepts up
    // to 250.
    report_voice_s(pi, clampPercent(x));
    apply_voice_to_klatt(pi, a, b);
    return PLX_DONE;
}

int parse_voice_preset_annotation(ProgramInstance* pi, void* a, void* y, void*& b) {
    void* t = next(pi, y);
    if (t == nullptr || typeOf(pi, t) != JP_CT_DIGIT) return PLX_FAILED;
    void* u = next(pi, rightOf(t));
    // A second digit rejects the preset form, so exactly one digit selects a voice.
    if (u != nullptr && typeOf(pi, u) == JP_CT_DIGIT) return PLX_FAILED;
    // Relies on the digit names being consecutive from `0`. A digit that is no voice number, such
    // as 0, goes to end_annotation.
    const int d = nameOf(pi, t) - jpInp("0");
    Voice voice;
    if (!voice_preset(pi, d, voice)) return end_annotation(pi, a, b);
    // query_voice: the host may replace b, f, s and v, and take the voice
    // to the concatenative listing.
    TypedSlot number = jpShort(static_cast<int16_t>(d)), flag = jpShort(0), qb = jpShort(voice.b),
              qf = jpShort(voice.f), qs = jpShort(voice.s), qv = jpShort(voice.v);
    // The slots start with the preset's own values, so whatever the host leaves alone keeps the
    // preset. The other four values are not offered to it.
    hostQueryVoice(pi, &number, &flag, &qb, &qf, &qs, &qv);
    voice.b = qb.value.i16;
    voice.f = qf.value.i16;
    voice.s = qs.value.i16;
    voice.v = qv.value.i16;
    // Only a flag of exactly 1 selects the concatenative listing. The mode also decides how
    // reference() reads base_voice for later relative commands.
    jpVars(pi).output_mode.value.i16 = flag.value.i16 == 1 ? JP_OUTPUT_CONCAT : JP_OUTPUT_SPEECH;
    report_voice_g(pi, voice.g);
    report_voice_h(pi, voice.h);
    report_voice_b(pi, voice.b);
    report_voice_f(pi, voice.f);
    report_voice_r(pi, voice.r);
    report_voice_y(pi, voice.y);
    report_voice_v(pi, voice.v);
    report_voice_s(pi, voice.s);
    apply_voice_to_klatt(pi, a, b);
    return PLX_DONE;
}

int parse_voice_g_annotation(ProgramInstance* pi, void* a, void* y, void*& b) {
    void* w = pass(pi, y, jpInp("g"));
    if (w == nullptr) return PLX_FAILED;
    const int d = digitEndingAt(pi, w, b);
    // Only 0 and 1 are accepted; other input is handed to end_annotation without a report.
    if (d < 0 || d > 1) return end_annotation(pi, a, b);
    report_voice_g(pi, static_cast<int16_t>(d));
    return PLX_DONE;
}

int parse_voice_param_annotation(ProgramInstance* pi, void* a, void* y, void*& b) {
    void* t = next(pi, y);
    if (t == nullptr) return PLX_FAILED;
    const int letter = nameOf(pi, t);
    void* w = rightOf(t);
    using Report = void (*)(ProgramInstance*, int16_t);
    Report report = nullptr;
    if (letter == jpInp("h")) report = report_voice_h;
    if (letter == jpInp("b")) report = report_voice_b;
    if (letter == jpInp("f")) report = report_voice_f;
    if (letter == jpInp("r")) report = report_voice_r;
    if (letter == jpInp("y")) report = report_voice_y;
    if (letter == jpInp("v")) report = report_voice_v;
    if (letter == jpInp("s")) report = report_voice_s;
    // An unknown letter fails rather than ending the annotation, which lets parse_v_annotation go
    // on to the words-per-minute form.
    if (report == nullptr) return PLX_FAILED;
    if (digitsOnly(pi, w, b)) {
        jpVars(pi).voice_value.value.i32 = numberBetween(pi, w, b);
        // A plain number carries no sign, so only the upper bound needs a limit; it also keeps the
        // cast to 16 bits lossless.
        const int32_t n = std::min<int32_t>(jpVars(pi).voice_value.value.i32, letter == jpInp("s") ? 250 : 100);
        report(pi, static_cast<int16_t>(n));
        // These three set fields that apply_voice_to_klatt compares; the other letters change none
        // of them, so a pause attempt would serve no purpose.
        if (letter == jpInp("h") || letter == jpInp("b") || letter == jpInp("f")) apply_voice_to_klatt(pi, a, b);
        return PLX_DONE;
    }
    // Only b, f and s have relative forms and value words; the remaining letters take plain digits
    // alone.
    if (letter == jpInp("b")) return pitchForms(pi, a, w, b);
    if (letter == jpInp("f")) return rangeForms(pi, a, w, b);
    if (letter == jpInp("s")) return speedForms(pi, a, w, b);
    return end_annotation(pi, a, b);
}

int parse_wpm_annotation(ProgramInstance* pi, void* a, void* y, void*& b) {
    void* w = unit(pi, y, "wpm");
    if (w == nullptr) return PLX_FAILED;
    // A rate of zero words per minute has no stretch: read as text.
    if (!digitsOnly(pi, w, b)) return end_annotation(pi, a, b);
    const int32_t n = numberBetween(pi, w, b);
    if (n == 0) return end_annotation(pi, a, b);
    // Faster than the stretch can express: the shortest stretch, never 0.
    setStretch(pi, std::max<int32_t>(kNormalRate * 100 / n, 1));
    return PLX_DONE;
}

}  // namespace

// Tries the forms in turn from the node after `v` and stops at the first that reports PLX_DONE. If
// none does, the annotation is handed to end_annotation.
int parse_v_annotation(ProgramInstance* pi, void* a, void* x, void*& b) {
    void* y = pass(pi, x, jpInp("v"));
    if (y == nullptr) return PLX_FAILED;
    if (parse_voice_preset_annotation(pi, a, y, b) == PLX_DONE || parse_voice_g_annotation(pi, a, y, b) == PLX_DONE ||
        parse_voice_param_annotation(pi, a, y, b) == PLX_DONE || parse_wpm_annotation(pi, a, y, b) == PLX_DONE) {
        return PLX_DONE;
    }
    return end_annotation(pi, a, b);
}

}  // namespace jp
