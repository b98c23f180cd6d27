// Embedded commands as clause processing meets them: the backquote command
// frame that hands a command to its parser, the e commands (output mode,
// listings, pause factor, sample rate) and the escapes.
#include "rules/commands.h"
#include "rules/concatlisting.h"
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "synth/engineexternals.h"
#include "synth/runtime/cursors.h"
#include "synth/runtime/ruleio.h"

namespace jp {

using namespace jpw;
using namespace jpcmd;

// Reads a backquote command out of the input tokens and turns it into settings, or into plain text
// when it is malformed. The frame tries the forms that find their own end first, then measures the
// command word and offers it to the sub-parsers in a fixed order. Position a lies before the
// backquote, x after it, and b returns the end of what was taken. Results land in the shared
// variables and the pending word. In these parsers PLX_FAILED leaves b untouched, so the next form
// can be tried, while a recognised command with bad digits is re-read as text and counts as done.
int parse_e_annotation(ProgramInstance* pi, void* a, void* x, void*& b) {
    void* e = pass(pi, x, jpInp("e"));
    if (e == nullptr) return PLX_FAILED;
    JpVariables& v = jpVars(pi);
    // Has to come before the sp test below: sp also matches the start of spr1, would find r where
    // it wants its digit, and would send the command to the text fall-back.
    if (void* y = passWord(pi, e, {jpInp("s"), jpInp("p"), jpInp("r")})) {
        const int d = digitEndingAt(pi, y, b);
        if (d != 0 && d != 1) return end_annotation(pi, a, b);
        v.sprout_enabled.value.i16 = static_cast<int16_t>(d);
        return PLX_DONE;
    }
    if (void* y = passWord(pi, e, {jpInp("p"), jpInp("f")})) {
        if (!digitsOnly(pi, y, b)) return end_annotation(pi, a, b);
        const int32_t n = numberBetween(pi, y, b);
        // Values of 100 and up are stored as 100: epf250 gives 100, epf40 gives 40.
        v.pause_factor.value.i32 = n >= 100 ? 100 : n;
        return PLX_DONE;
    }
    if (void* y = passWord(pi, e, {jpInp("s"), jpInp("p")})) {
        const int d = digitEndingAt(pi, y, b);
        if (d < 0 || d > 2) return end_annotation(pi, a, b);
        // The mode changes only while the pending word's name field is 1. Otherwise the command is
        // still consumed, without effect.
        if (jpField(pi, v.pending_word.slot(), JP_WORD_NAME) == 1) v.output_mode.value.i16 = static_cast<int16_t>(d);
        return PLX_DONE;
    }
    if (void* y = passWord(pi, e, {jpInp("s"), jpInp("r")})) {
        const int d = digitEndingAt(pi, y, b);
        if (d != 0 && d != 1) return end_annotation(pi, a, b);
        jpSetField(pi, v.current_klatt.slot(), JP_KL_SR, 8000);
        return PLX_DONE;
    }
    if (void* y = passWord(pi, e, {jpInp("i"), jpInp("n"), jpInp("p")})) {
        const int d = digitEndingAt(pi, y, b);
        if (d != 0 && d != 1) return end_annotation(pi, a, b);
        return PLX_DONE;
    }
    return end_annotation(pi, a, b);
}

namespace {

// The end of the command word after x: a run of letters, then a run of
// digits.
void* wordEnd(ProgramInstance* pi, void* x) {
    void* end = x;
    for (void* t = next(pi, end); t != nullptr && typeOf(pi, t) == JP_CT_LETTER; t = next(pi, end)) end = rightOf(t);
    // With neither letters nor digits after x this is x itself, which parse_annotation takes as no
    // command word.
    return digitRunEnd(pi, end);
}

// The sub-parsers of a delimited command word, in order; false when none
// takes it.
bool parse_command_word(ProgramInstance* pi, void* a, void* x, void*& b) {
    // The order matters for pp and the plain pause: the pause parser accepts any word starting
    // with p, so it would turn pp1 into text before the switch saw it.
    return parse_ui_annotation(pi, x, b) == PLX_DONE || parse_pp_annotation(pi, a, x, b) == PLX_DONE ||
           parse_pause_annotation(pi, a, x, b) == PLX_DONE || parse_i_annotation(pi, a, x, b) == PLX_DONE ||
           parse_v_annotation(pi, a, x, b) == PLX_DONE || parse_e_annotation(pi, a, x, b) == PLX_DONE ||
           parse_t_annotation(pi, a, x, b) == PLX_DONE || parse_a_annotation(pi, a, x, b) == PLX_DONE ||
           parse_da_annotation(pi, a, x, b) == PLX_DONE;
}

int parse_brace_escape(ProgramInstance* pi, void* a, void*& b) {
    void* p = passWord(pi, a, {kInpBackquote, jpInp("{")});
    if (p == nullptr) return PLX_FAILED;
    // Q: the first position at least one token after P that a slash follows.
    void* first = next(pi, p);
    if (first == nullptr) return PLX_FAILED;
    // The token right after the brace is skipped unread, so a slash there counts as content and
    // the search for the closing slash starts one token later.
    void* q = rightOf(first);
    for (;;) {
        void* t = next(pi, q);
        if (t == nullptr) return PLX_FAILED;
        if (nameOf(pi, t) == jpInp("/")) break;
        q = rightOf(t);
    }
    JpVariables& v = jpVars(pi);
    b = pass(pi, q, jpInp("/"));
    // Every failure return lies above this point, so a missing slash leaves no setting changed and
    // parse_escape can try its other forms.
    if (v.output_mode.value.i16 == JP_OUTPUT_CONCAT) {
        consprout_utterance_start(pi);
        TypedSlot left = node(p), right = node(q);
        plxSetCursors(pi, &left, &right);
        plxPrintTokens(pi, jpFile(pi, kJpConsprout), JP_INP, JP_INP_NAME, "");
        hostNotify(pi);
        v.break_kind.value.i16 = 13;
        v.clause_limit_reached.value.i16 = 1;
    }
    v.phonetic_word_mode.value.i16 = 2;
    return PLX_DONE;
}

}  // namespace

int parse_annotation(ProgramInstance* pi, void* a, void*& b) {
    void* bq = next(pi, a);
    if (bq == nullptr || nameOf(pi, bq) != kInpBackquote) return PLX_FAILED;
    void* x = rightOf(bq);
    const int following = jpInpAfter(pi, x);
    // These three openers belong to parse_escape, so they are refused before anything is changed.
    if (following == jpInp("[") || following == kInpBackquote || following == jpInp("{")) return PLX_FAILED;
    return jpFrame(pi, [&] {
        void* end = nullptr;
        if (afterslash_test(pi, a, end) == PLX_DONE) {
            b = end;
            return true;
        }
        const bool taken = parse_g_annotation(pi, x, end) == PLX_DONE ||
                           parse_digit_annotation(pi, x, end) == PLX_DONE ||
                           parse_percent_annotation(pi, a, x, end) == PLX_DONE;
        if (!taken) {
            // The word parsers need the end in advance because they check that their digits stop
            // exactly there.
            end = wordEnd(pi, x);
            if (end == x) {
                scan_token(pi, a, end);
            } else if (!parse_command_word(pi, a, x, end)) {
                end_annotation(pi, a, end);
            }
        }
        // A command run into the next word, as in p300abc, gets a blank inserted after it to keep
        // the two apart. The end stays before that blank.
        if (!skip_annotation_blank(pi, end)) {
            void* n = newNodeAfter(pi, JP_INP, end);
            replace(pi, JP_INP, end, n, {kInpBlank});
        }
        b = end;
        return true;
    });
}

int parse_escape(ProgramInstance* pi, void* a, void*& b) {
    void* bq = next(pi, a);
    if (bq == nullptr || nameOf(pi, bq) != kInpBackquote) return PLX_FAILED;
    return jpFrame(pi, [&] {
        JpVariables& v = jpVars(pi);
        void* x = rightOf(bq);
        void* end = nullptr;
        if (pass(pi, x, jpInp("{")) != nullptr && parse_brace_escape(pi, a, end) == PLX_DONE) {
            v.token_kind.value.i16 = 1;
            b = end;
            return true;
        }
        if (afterslash_test(pi, a, end) == PLX_DONE) {
            b = end;
            return true;
        }
        if (void* y = pass(pi, x, kInpBackquote)) {
            b = y;
            return true;
        }
        // A bracket that phonetic_input does not accept falls through to the helper below.
        if (pass(pi, x, jpInp("[")) != nullptr && phonetic_input(pi, a, end, 0) == PLX_DONE) {
            v.token_kind.value.i16 = 1;
            b = end;
            return true;
        }
        brace_escape_helper(pi, a, end);
        b = end;
        return true;
    });
}

}  // namespace jp
