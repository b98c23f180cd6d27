// The embedded commands other than the e, v and escape forms: source-text
// counts, stress and accent of the next word, index marks, pauses, the
// host-side switches, and the fall-back that reads a command as text.
#include "rules/commands.h"

#include <algorithm>
#include <climits>

#include "rules/concatlisting.h"
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "synth/engineexternals.h"

namespace jp {

using namespace jpw;

namespace jpcmd {

// Provides the token tests that the command parsers share, and the parsers for counts, stress,
// accents, pauses and switches. The tests walk the input stream by position and give null or -1 on
// a mismatch. A parser first matches its letters and returns PLX_FAILED if they differ; after that
// it mostly either applies its value or hands the command to the text fall-back, and both count as
// done. Stress and accent collect on the pending word, counts go onto the char_count stream,
// pauses become phones with durations, and switches set a flag that is also reported to the host.
void* next(ProgramInstance* pi, void* n) { return tokenAfter(pi, n, JP_INP); }
int nameOf(ProgramInstance* pi, void* token) { return jpInpField(pi, token, JP_INP_NAME); }
int typeOf(ProgramInstance* pi, void* token) { return jpInpField(pi, token, JP_INP_CHARACTER_TYPE); }

void* pass(ProgramInstance* pi, void* n, uint8_t name) {
    // A null position is accepted and gives null again, so calls can be chained without a test
    // after each one.
    void* t = n != nullptr ? next(pi, n) : nullptr;
    return t != nullptr && nameOf(pi, t) == name ? rightOf(t) : nullptr;
}

void* passWord(ProgramInstance* pi, void* n, std::initializer_list<uint8_t> word) {
    // After the first mismatch n is null and the remaining letters keep it null, so only a
    // complete match yields a position.
    for (uint8_t c : word) n = pass(pi, n, c);
    return n;
}

int digitEndingAt(ProgramInstance* pi, void* n, void* b) {
    void* t = n != nullptr ? next(pi, n) : nullptr;
    // The digit must also end at b. With b after the whole word, spr12 gives -1 because its first
    // digit stops short of it.
    if (t == nullptr || typeOf(pi, t) != JP_CT_DIGIT || !adjacent(pi, rightOf(t), b, JP_INP)) return -1;
    // Relies on the ten digit names being numbered consecutively from the one for 0.
    return nameOf(pi, t) - jpInp("0");
}

bool digitsOnly(ProgramInstance* pi, void* s, void* e) {
    // An empty stretch is not a number, so a bare p or epf is refused here.
    if (s == nullptr || adjacent(pi, s, e, JP_INP)) return false;
    for (void* t = next(pi, s); t != nullptr; t = next(pi, rightOf(t))) {
        if (typeOf(pi, t) != JP_CT_DIGIT) return false;
        if (adjacent(pi, rightOf(t), e, JP_INP)) return true;
    }
    // The stream ended before e was reached.
    return false;
}

void* digitRunEnd(ProgramInstance* pi, void* n) {
    for (void* t = next(pi, n); t != nullptr && typeOf(pi, t) == JP_CT_DIGIT; t = next(pi, n)) n = rightOf(t);
    return n;
}

int32_t numberBetween(ProgramInstance* pi, void* s, void* e) {
    // An empty stretch counts as 0.
    if (s == nullptr || adjacent(pi, s, e, JP_INP)) return 0;
    int64_t value = 0;
    int digit = 0;
    for (void* t = next(pi, s); t != nullptr; t = next(pi, rightOf(t))) {
        if (typeOf(pi, t) == JP_CT_DIGIT) digit = nameOf(pi, t) - jpInp("0");
        // Saturates at every step in 64 bits, so a digit string of any length ends at INT32_MAX
        // instead of overflowing. For 327 the value goes 3, 32, 327. Callers here pass stretches
        // already known to hold digits only.
        value = std::min<int64_t>(value * 10 + digit, INT32_MAX);
        if (adjacent(pi, rightOf(t), e, JP_INP)) break;
    }
    return static_cast<int32_t>(value);
}

int16_t shortNumberBetween(ProgramInstance* pi, void* s, void* e) {
    // Limits before narrowing: 40000 becomes 32767, where a bare cast would turn it negative.
    return static_cast<int16_t>(std::min<int32_t>(numberBetween(pi, s, e), INT16_MAX));
}

void reportSetting(ProgramInstance* pi, int16_t code, int32_t value) {
    // The host takes shorts, so a value outside that range is reported as the nearest limit.
    TypedSlot c = jpShort(code), v = jpShort(static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)));
    hostReportSetting(pi, &c, &v);
}

}  // namespace jpcmd

using namespace jpcmd;

namespace {

constexpr int16_t kLongPauseBreak = 4;
// Ten full pieces of 32767. The limit applies to the number as written, before stretching.
constexpr int32_t kPauseLimit = 327670;
constexpr int32_t kPausePiece = 32767;
constexpr int32_t kShortestPause = 3;

TypedSlot* pendingWord(ProgramInstance* pi) { return jpVars(pi).pending_word.slot(); }
int32_t word(ProgramInstance* pi, int f) { return jpField(pi, pendingWord(pi), f); }
void setWord(ProgramInstance* pi, int f, int32_t value) { jpSetField(pi, pendingWord(pi), f, value); }

// The annot step shared by the stress commands: a stress joins an accent.
void markStress(ProgramInstance* pi) {
    // Other annot values stay as they are. parse_a_annotation does the mirror step, so a stress
    // and an accent command combine in either order.
    const int32_t annot = word(pi, JP_WORD_ANNOT);
    if (annot == JP_ANNOT_NONE) {
        setWord(pi, JP_WORD_ANNOT, JP_ANNOT_STR);
    } else if (annot == JP_ANNOT_ACC) {
        setWord(pi, JP_WORD_ANNOT, JP_ANNOT_STR_ACC);
    }
}

// Sets `f` on the char_count tokens that the command from x to b lies in,
// so that the position reports meet the value at the command's chunk.
void setCountSpan(ProgramInstance* pi, void* x, void* b, int f, int16_t value) {
    // Widens the stretch outwards to the nearest char_count positions. If one side has none,
    // nothing is set.
    void* left = atOrBefore(pi, x, JP_CHAR_COUNT);
    void* right = atOrAfter(pi, b, JP_CHAR_COUNT);
    if (left == nullptr || right == nullptr) return;
    setSpan(pi, JP_CHAR_COUNT, left, right, f, value);
}

// A switch command: the letters, then 0 or 1 ending exactly at b; stored in
// `flag` and reported with `code`.
int parseSwitch(ProgramInstance* pi, void* a, void* x, void*& b, std::initializer_list<uint8_t> letters,
                TypedSlot& flag, int16_t code) {
    // Only a mismatch in the letters lets the caller try another form. Once they match, a missing
    // digit or one above 1 makes the command text, and the flag keeps its value.
    void* y = passWord(pi, x, letters);
    if (y == nullptr) return PLX_FAILED;
    const int d = digitEndingAt(pi, y, b);
    if (d != 0 && d != 1) return end_annotation(pi, a, b);
    flag.value.i16 = static_cast<int16_t>(d);
    reportSetting(pi, code, d);
    return PLX_DONE;
}

// Lays a pause of t units between a and b as `#` phones of at most 32767
// units each, every piece with its Ms duration token.
void layPause(ProgramInstance* pi, void* a, void* b, int32_t t) {
    // Both ends must be positions in the phone and duration streams before anything can be laid
    // between them. A length of 0 does only this and adds no phone.
    link(pi, a, {JP_PHONE, JP_MS});
    link(pi, b, {JP_PHONE, JP_MS});
    void* from = a;
    while (t > 0) {
        // For 70000 units the pieces are 32767, 32767 and 4466. A last piece below 3 is raised to
        // 3, so 32768 becomes 32767 and 3; t then drops below zero, which ends the loop.
        const int32_t d = t > kPausePiece ? kPausePiece : std::max(t, kShortestPause);
        t -= d;
        void* to = b;
        if (t > 0) {
            // While units remain, the piece ends at a new position just before b, and the next
            // piece starts there. The last piece ends at b itself.
            to = newNodeBefore(pi, JP_PHONE, b);
            link(pi, to, {JP_MS});
        }
        if (replace(pi, JP_PHONE, from, to, {JP_PN_PAUSE})) {
            setField(pi, JP_PHONE, tokenAfter(pi, from, JP_PHONE), JP_PH_MANNER_OF_ARTIC, JP_MANNER_AP);
        }
        insertNumber(pi, JP_MS, from, to, static_cast<int16_t>(d));
        from = to;
    }
}

}  // namespace

bool skip_annotation_blank(ProgramInstance* pi, void* p) {
    // Consumes nothing, despite the name: it reports whether the command already ends at the
    // input's end, a blank or punctuation, and the caller inserts a blank if not.
    if (adjacent(pi, p, jpVars(pi).input_end.value.ptr, JP_INP)) return true;
    void* t = next(pi, p);
    return t == nullptr || nameOf(pi, t) == kInpBlank || typeOf(pi, t) == JP_CT_PUNCT;
}

int end_annotation(ProgramInstance* pi, void* a, void*& b) {
    JpVariables& v = jpVars(pi);
    const int16_t saved = v.reading_mode.value.i16;
    // Mode 0 is raised to 2 just for this scan; any other mode stays in force. The old mode must
    // be restored, or the text after the command would be read in the wrong one.
    if (saved == 0) v.reading_mode.value.i16 = 2;
    void* end = b;
    scan_token(pi, a, end);
    v.reading_mode.value.i16 = saved;
    b = end;
    return PLX_DONE;
}

int parse_g_annotation(ProgramInstance* pi, void* x, void*& b) {
    void* y = pass(pi, x, jpInp("g"));
    if (y == nullptr) return PLX_FAILED;
    return jpFrame(pi, [&] {
        JpVariables& v = jpVars(pi);
        void* end = digitRunEnd(pi, y);
        // Without digits the total stays unchanged, but the command is still taken.
        if (end != y) {
            const int32_t total = v.orig_char_total.value.i16 + shortNumberBetween(pi, y, end);
            // The count is added to a running total that stops at 32767: 120 followed by g5 gives
            // 125. The new total is then written over the command's span.
            v.orig_char_total.value.i16 = static_cast<int16_t>(std::min<int32_t>(total, INT16_MAX));
            setCountSpan(pi, y, end, JP_CC_ORIG, v.orig_char_total.value.i16);
        }
        // One underscore directly after the command belongs to it and is consumed.
        if (void* u = pass(pi, end, jpInp("_"))) end = u;
        b = end;
        return true;
    });
}

int parse_digit_annotation(ProgramInstance* pi, void* x, void*& b) {
    void* t = next(pi, x);
    if (t == nullptr || typeOf(pi, t) != JP_CT_DIGIT) return PLX_FAILED;
    void* end = rightOf(t);
    const bool single = jpInpAfter(pi, end) == kInpBlank;
    void* pair = single ? nullptr : passWord(pi, x, {jpInp("0"), jpInp("0")});
    // Accepts one digit or 00, each followed by a blank. Anything else, such as 12, fails here and
    // goes on to the command-word path.
    if (!single && (pair == nullptr || jpInpAfter(pi, pair) != kInpBlank)) return PLX_FAILED;
    return jpFrame(pi, [&] {
        if (single) {
            const int d = nameOf(pi, t) - jpInp("0");
            // Digits 5 to 9 leave the level alone, and the tests below then act on the level the
            // word already had.
            if (d <= 4) setWord(pi, JP_WORD_STRESS_LEVEL, d);
            const int32_t level = word(pi, JP_WORD_STRESS_LEVEL);
            if (level > 2) setWord(pi, JP_WORD_D_STEP, JP_DSTEP_DOWN);
            // Level 4 brings its own accent along with the stress, so annot is set to both
            // outright and markStress is skipped. Level 3 sets only the down step and goes on to
            // markStress.
            if (level > 3) {
                setWord(pi, JP_WORD_ACC_VALU, JP_ACC_LHS);
                setWord(pi, JP_WORD_ANNOT, JP_ANNOT_STR_ACC);
                b = end;
                return true;
            }
        } else {
            // The 00 form stores -1, which keeps it distinct from the single digit 0.
            setWord(pi, JP_WORD_STRESS_LEVEL, -1);
            end = pair;
        }
        markStress(pi);
        b = end;
        return true;
    });
}

int parse_percent_annotation(ProgramInstance* pi, void* /*a*/, void* x, void*& b) {
    if (void* end = pass(pi, x, jpInp("%"))) {
        // Takes up to two more percent signs, three in all; a fourth stays in the input.
        for (int i = 0; i < 2; ++i) {
            void* more = pass(pi, end, jpInp("%"));
            if (more == nullptr) break;
            end = more;
        }
        b = end;
        return PLX_DONE;
    }
    void* end = pass(pi, x, jpInp("/"));
    if (end == nullptr) return PLX_FAILED;
    void* t = next(pi, end);
    // The punctuation is only looked at, not consumed, so it is still there for later rules to
    // read.
    if (t != nullptr && typeOf(pi, t) == JP_CT_PUNCT) jpVars(pi).pending_break_kind.value.i16 = kLongPauseBreak;
    b = end;
    return PLX_DONE;
}

int parse_ui_annotation(ProgramInstance* pi, void* x, void* b) {
    void* y = passWord(pi, x, {jpInp("u"), jpInp("i")});
    // Unlike the other word commands this one fails on trailing characters instead of calling the
    // fall-back. The frame does that once no other parser has taken the word.
    if (y == nullptr || !adjacent(pi, y, b, JP_INP)) return PLX_FAILED;
    JpVariables& v = jpVars(pi);
    v.index_mark_count.value.i16 = static_cast<int16_t>(std::min<int32_t>(v.index_mark_count.value.i16 + 1, INT16_MAX));
    setCountSpan(pi, x, b, JP_CC_USR_INDX, v.index_mark_count.value.i16);
    return PLX_DONE;
}

int parse_pp_annotation(ProgramInstance* pi, void* a, void* x, void*& b) {
    return parseSwitch(pi, a, x, b, {jpInp("p"), jpInp("p")}, jpVars(pi).pp_flag, 13);
}

int parse_da_annotation(ProgramInstance* pi, void* a, void* x, void*& b) {
    return parseSwitch(pi, a, x, b, {jpInp("d"), jpInp("a")}, jpVars(pi).da_flag, 3);
}

int parse_pause_annotation(ProgramInstance* pi, void* a, void* x, void*& b) {
    void* y = pass(pi, x, jpInp("p"));
    if (y == nullptr) return PLX_FAILED;
    // Digits must fill the whole rest of the word; p30x or a bare p is read as text.
    if (!digitsOnly(pi, y, b)) return end_annotation(pi, a, b);
    JpVariables& v = jpVars(pi);
    int64_t t = numberBetween(pi, y, b);
    if (t <= 0) return PLX_DONE;
    t = std::min<int64_t>(t, kPauseLimit);
    const int32_t stretch = v.stretch_factor.value.i32;
    // Stretch is a percentage: 500 at 200 becomes 1000. The product is formed in 64 bits, and the
    // result is kept within 0 and INT32_MAX before narrowing.
    if (stretch != 100) t = std::clamp<int64_t>(t * stretch / 100, 0, INT32_MAX);
    layPause(pi, a, b, static_cast<int32_t>(t));
    if (v.output_mode.value.i16 == JP_OUTPUT_CONCAT && v.utterance_end_flag.value.i16 == 0) {
        // The concatenative listing takes the pause at once, as pseudo-phrases
        // after the utterance start: the clause ends here and the host hears
        // of it.
        v.utterance_end_flag.value.i16 = 1;
        consprout_utterance_start(pi);
        v.utterance_end_flag.value.i16 = 0;
        v.clause_limit_reached.value.i16 = 1;
        hostNotify(pi);
    }
    return PLX_DONE;
}

int parse_i_annotation(ProgramInstance* pi, void* a, void* x, void*& b) {
    void* y = pass(pi, x, jpInp("i"));
    if (y == nullptr) return PLX_FAILED;
    const int d = digitEndingAt(pi, y, b);
    // All ten digits are valid levels; only a missing or extra character leads to the text
    // fall-back.
    if (d < 0) return end_annotation(pi, a, b);
    setWord(pi, JP_WORD_ACCENT_LEVEL, d);
    return PLX_DONE;
}

int parse_t_annotation(ProgramInstance* pi, void* a, void* x, void*& b) {
    void* y = pass(pi, x, jpInp("t"));
    if (y == nullptr) return PLX_FAILED;
    // ts and one digit: consumed; its rule acts only in other variants.
    if (void* s = pass(pi, y, jpInp("s"))) {
        if (digitEndingAt(pi, s, b) < 0) return end_annotation(pi, a, b);
        return PLX_DONE;
    }
    // Looks for y after the t, so the full command is ty0 or ty1. With a wrong digit parseSwitch
    // has already run the fall-back and returns PLX_DONE, so the line below runs only when the
    // letter is not y.
    if (parseSwitch(pi, a, y, b, {jpInp("y")}, jpVars(pi).ty_flag, 1) == PLX_DONE) return PLX_DONE;
    return end_annotation(pi, a, b);
}

int parse_a_annotation(ProgramInstance* pi, void* a, void* x, void*& b) {
    void* y = pass(pi, x, jpInp("a"));
    if (y == nullptr) y = pass(pi, x, jpInp("A"));
    if (y == nullptr) return PLX_FAILED;
    void* letter = next(pi, y);
    // Exactly one letter followed by a blank is required, so ah1 or ahh becomes text.
    if (letter == nullptr || typeOf(pi, letter) != JP_CT_LETTER || jpInpAfter(pi, rightOf(letter)) != kInpBlank)
        return end_annotation(pi, a, b);
    const char* name = kJpInpNames[nameOf(pi, letter)];
    // Setting bit 0x20 folds capitals to small letters, so H and h choose the same accent.
    switch (name[0] | 0x20) {
    case 'l': setWord(pi, JP_WORD_ACC_VALU, JP_ACC_L); break;
    case 'h': setWord(pi, JP_WORD_ACC_VALU, JP_ACC_H); break;
    case 's':
    case 'f':
        setWord(pi, JP_WORD_ACC_VALU, JP_ACC_HLS);
        setWord(pi, JP_WORD_D_STEP, JP_DSTEP_DOWN);
        break;
    case 'r':
        setWord(pi, JP_WORD_ACC_VALU, JP_ACC_LHS);
        setWord(pi, JP_WORD_D_STEP, JP_DSTEP_DOWN);
        break;
    case 'd': setWord(pi, JP_WORD_D_STEP, JP_DSTEP_DOWN); break;
    // Leaves before the annot step, so an unknown letter changes nothing on the pending word.
    default: return end_annotation(pi, a, b);
    }
    // Reached by every known letter, including d, which sets only the down step: the word is
    // marked accented, or stressed and accented if it already had a stress.
    const int32_t annot = word(pi, JP_WORD_ANNOT);
    if (annot == JP_ANNOT_NONE) {
        setWord(pi, JP_WORD_ANNOT, JP_ANNOT_ACC);
    } else if (annot == JP_ANNOT_STR) {
        setWord(pi, JP_WORD_ANNOT, JP_ANNOT_STR_ACC);
    }
    b = rightOf(letter);
    return PLX_DONE;
}

}  // namespace jp
