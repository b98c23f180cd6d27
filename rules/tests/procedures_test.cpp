// Rule procedures on the Japanese program's instance and the real run-time:
// searches bounded by adjacent sync nodes, calls as actions and as tests,
// copied arguments and results, dispatch by variant, empty loops, raises.
#include "rules/procedure.h"

#include <gtest/gtest.h>

#include <string_view>

#include "rules/constants.h"
#include "rules/dispatch.h"
#include "rules/procedures.h"
#include "synth/runtime/cursors.h"
#include "synth/runtime/edits.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstart.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/scans.h"

using namespace jp;
using namespace plx;

namespace {

// Wraps a bare node address in a pointer slot, the form in which rule procedures take node
// arguments. The slot only refers to the node, so the node has to outlive it.
TypedSlot pointerTo(void* node) {
    TypedSlot slot{};
    slot.tag = PLX_TAG_POINTER;
    slot.field = -1;
    slot.value.ptr = node;
    return slot;
}

// Gives each test its own started instance and checks after each one that the rules unwound
// completely, so a procedure that leaves a record behind fails the test that ran it.
class JpProcedures : public ::testing::Test {
protected:
    void SetUp() override {
        // Creation has to come before the start, and plxStart reports success with 1. A failed
        // assertion here makes gtest skip the test body.
        pi_ = newProgramInstance();
        ASSERT_NE(pi_, nullptr);
        ASSERT_EQ(plxStart(pi_, 0, nullptr), 1);
    }
    void TearDown() override {
        // The idle check reads the instance, so it has to run before the instance is freed.
        expectIdle();
        freeProgramInstance(pi_);
    }

    // Between two calls into the rules nothing is left on the stacks.
    void expectIdle() {
        // Three traces of an unfinished call: a record above the bottom one, a register still
        // held, and a stream selection that no longer points at the instance's own buffer.
        EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_BOTTOM);
        EXPECT_EQ(pi_->interp->registerTop, 0);
        EXPECT_EQ(pi_->selectedStreams, pi_->ownedSelected);
    }

    JpVariables& v() { return jpVars(pi_); }

    // inp: begin [a] n1 n2 n3 [k] n4 end.
    void buildInp() {
        // Nodes go in from left to right, each between the previous one and end, which fixes their
        // order. n_[0] is n1 and n_[3] is n4. Tokens then cover only begin to n1 and n3 to n4, so
        // n1, n2 and n3 are neighbours with nothing between them.
        void* begin = v().stream_begin.value.ptr;
        void* end = v().stream_end.value.ptr;
        n_[0] = plxInsertSync(pi_, JP_INP, begin, end);
        for (int i = 1; i < 4; ++i) n_[i] = plxInsertSync(pi_, JP_INP, n_[i - 1], end);
        uint8_t a = jpInp("a"), k = jpInp("k");
        ASSERT_EQ(plxInsertTokenAt(pi_, JP_INP, begin, n_[0], plxValueOperand(&a, PLX_TAG_SYMBOL)), 1);
        ASSERT_EQ(plxInsertTokenAt(pi_, JP_INP, n_[2], n_[3], plxValueOperand(&k, PLX_TAG_SYMBOL)), 1);
    }

    ProgramInstance* pi_ = nullptr;
    // Nodes of the inp stream with indexes one below the names in the drawing; null until buildInp
    // has run. They belong to the instance and are not freed here.
    void* n_[4] = {};
};

// Statement 1 scans inp from `start` and binds p (retry point 2) until p is
// the target; alternative 1 records that the search failed.
struct SearchResult {
    int status;
    int retries;
    bool found;
};

// Runs the search as a small state machine: alt holds the number of the alternative to enter next,
// and plxResume supplies it after each mismatch. It yields 2 while the scan has another node to
// bind, and 1, the alternative given to plxBeginStatement, once the scan is exhausted.
SearchResult search(ProgramInstance* pi, void* start, void* target) {
    TypedSlot from = pointerTo(start), p{};
    SearchResult r{0, 0, false};
    r.status = jpRule(pi, {}, {&p}, {}, [&](RuleLocals& l) {
        int alt = 0;
        for (;;) {
            switch (alt) {
            case 0:
                plxBeginStatement(pi, 1);
                plxSetLeftCursor(pi, &from);
                if (plxScanForward(pi, JP_INP) != 0) return false;
                [[fallthrough]];
            case 2:
                // The first binding falls through from case 0 with alt still 0 and is not counted,
                // so retries is one less than the number of nodes tried.
                if (alt == 2) ++r.retries;
                plxBindScanNode(pi, 2, &p);
                if (p.value.ptr != target) {
                    // A mismatch is not a failure of the rule: returning false here would end the
                    // procedure, while resuming hands control back to the latest retry point.
                    alt = plxResume(pi, &l.skip);
                    continue;
                }
                r.found = true;
                return true;
            case 1: return true;  // the statement's alternative: searched, not found
            default: return false;
            }
        }
    });
    return r;
}

// The scan binds its start node first. From n1 to the target n3 it tries n1, n2 and n3, which
// makes two retries.
TEST_F(JpProcedures, SearchTriesOnlyTheAdjacentSyncNodes) {
    buildInp();
    const SearchResult near = search(pi_, n_[0], n_[2]);
    EXPECT_EQ(near.status, PLX_DONE);
    EXPECT_TRUE(near.found);
    EXPECT_EQ(near.retries, 2);
    // n4 lies beyond the token k: the search gives up at the token and goes
    // on with its statement's alternative, the procedure does not fail.
    const SearchResult far = search(pi_, n_[0], n_[3]);
    EXPECT_EQ(far.status, PLX_DONE);
    EXPECT_FALSE(far.found);
    // The same three nodes n1, n2 and n3 were tried; the third mismatch led to alternative 1
    // instead of to n4.
    EXPECT_EQ(far.retries, 2);
}

// Inserts a word token over the whole structure and sets the marker, then
// fails.
int insertsThenFails(ProgramInstance* pi) {
    // Leaves two marks a caller can look for, token_kind at 5 and a token in the word stream,
    // before returning false. The edits come first so that the tests can tell whether a failure
    // undoes them.
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatement(pi, 1);
        jpSetShort(pi, &v.token_kind, 5);
        TypedSlot name = jpShort(9);
        // The insertion takes its span from the cursors, so they have to be set to the two outer
        // nodes beforehand.
        plxSetCursors(pi, &v.stream_begin, &v.stream_end);
        plxInsertToken(pi, JP_WORD, &name, PLX_SPAN_AS_IS);
        return false;
    });
}

int succeeds(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [](RuleLocals&) { return true; });
}

// The callee's status is dropped, which is what makes the call an action. The outer rule goes on
// to set break_kind and finishes with PLX_DONE, and both marks of the failed callee are still
// there afterwards.
TEST_F(JpProcedures, FailingActionCallKeepsWhatTheCalleeDid) {
    const int status = jpRule(pi_, {}, {}, {}, [&](RuleLocals&) {
        plxBeginStatementNoAlt(pi_, 1);
        insertsThenFails(pi_);
        jpSetShort(pi_, &v().break_kind, 1);
        return true;
    });
    EXPECT_EQ(status, PLX_DONE);
    EXPECT_EQ(v().break_kind.value.i16, 1);
    EXPECT_EQ(v().token_kind.value.i16, 5);
    EXPECT_FALSE(jpNoTokenBetween(pi_, JP_WORD, &v().stream_begin, &v().stream_end));
}

TEST_F(JpProcedures, CallAsTestTakesItsBranchOnlyWhenTheCalleeFails) {
    for (const bool fail : {true, false}) {
        int reached = 0;
        const int status = jpRule(pi_, {}, {}, {}, [&](RuleLocals& l) {
            plxBeginStatement(pi_, 1);
            // jpTestCall turns the callee's status into the next alternative: 12 when the callee
            // failed, 1 when it succeeded. Both are above 0, so the outer rule ends with PLX_DONE
            // either way and only reached tells the cases apart.
            reached = jpTestCall(pi_, l, 12, [&] { return fail ? insertsThenFails(pi_) : succeeds(pi_); });
            return reached > 0;
        });
        EXPECT_EQ(status, PLX_DONE);
        EXPECT_EQ(reached, fail ? 12 : 1) << fail;  // 1: past the statement
        // Checked in each round, not just at tear-down, so that records left by the failing callee
        // are not blamed on the succeeding one.
        expectIdle();
    }
}

// The argument entry names the local, the caller's slot and the expected tag. The body moves only
// the local to stream_end, so any change in the caller's slot would mean that the two are shared.
int movesItsArgument(ProgramInstance* pi, TypedSlot* p) {
    TypedSlot local{};
    return jpRule(pi, {{&local, p, PLX_TAG_POINTER}}, {}, {}, [&](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        jpSetPointer(pi, &local, &jpVars(pi).stream_end);
        return true;
    });
}

// Sets its result local to 5, then succeeds or fails.
int returnsFive(ProgramInstance* pi, TypedSlot* result, bool fail) {
    // The body writes to its own local, and jpFunction decides from the outcome whether that value
    // reaches the caller's result slot.
    TypedSlot local{};
    return jpFunction(pi, result, &local, {}, {}, {}, [&](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        jpSetShort(pi, &local, 5);
        return !fail;
    });
}

TEST_F(JpProcedures, ArgumentsAreCopiesAndResultsComeBackOnlyOnSuccess) {
    TypedSlot p = pointerTo(v().stream_begin.value.ptr);
    EXPECT_EQ(movesItsArgument(pi_, &p), PLX_DONE);
    EXPECT_EQ(p.value.ptr, v().stream_begin.value.ptr);

    // Starts at 3, a value the callee never produces. The failing call goes first: after a
    // successful one the slot would already hold 5, and a wrongly copied result could not be seen.
    TypedSlot result = jpShort(3);
    EXPECT_EQ(returnsFive(pi_, &result, true), PLX_FAILED);
    EXPECT_EQ(result.value.i16, 3);
    EXPECT_EQ(returnsFive(pi_, &result, false), PLX_DONE);
    EXPECT_EQ(result.value.i16, 5);
}

// Calls each procedure with a variant other than eight and then with eight, comparing the status,
// the count slot and the state left behind. The outer nodes of the empty structure serve as the
// range, so the built bodies have no tokens to work on.
TEST_F(JpProcedures, DispatchersRunTheirBodiesOnlyForVariantEight) {
    TypedSlot a = pointerTo(v().stream_begin.value.ptr), b = pointerTo(v().stream_end.value.ptr);
    TypedSlot count = jpShort(4);
    struct Row {
        const char* name;
        // One signature for procedures with different parameter lists; the lambdas drop or reorder
        // what a procedure does not take. They capture nothing, which is what lets them convert to
        // plain function pointers.
        int (*call)(ProgramInstance*, TypedSlot*, TypedSlot*, TypedSlot*);
        bool test;  // fails with its (not yet built) body
    };
    const Row rows[] = {
        {"read_symbols",
         [](ProgramInstance* p, TypedSlot* x, TypedSlot* y, TypedSlot*) { return dispatch_read_symbols(p, x, y); },
         true},
        {"phonetic_input",
         [](ProgramInstance* p, TypedSlot* x, TypedSlot* y, TypedSlot*) { return dispatch_phonetic_input(p, x, y); },
         true},
        {"list_phrase",
         [](ProgramInstance* p, TypedSlot* x, TypedSlot* y, TypedSlot*) { return dispatch_list_phrase(p, x, y); },
         true},
        {"list_phones",
         [](ProgramInstance* p, TypedSlot* x, TypedSlot* y, TypedSlot*) { return dispatch_list_phones(p, x, y); },
         false},
        {"count_vowel_letters",
         [](ProgramInstance* p, TypedSlot* x, TypedSlot* y, TypedSlot* n) {
             // This dispatcher takes the count slot before the two range nodes, unlike the order
             // of the row signature.
             return dispatch_count_vowel_letters(p, n, x, y);
         },
         false},
        {"devoicing",
         [](ProgramInstance* p, TypedSlot* x, TypedSlot* y, TypedSlot*) { return dispatch_devoicing(p, x, y); }, false},
        {"segment_extra",
         [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot*) { return dispatch_segment_extra(p); }, false},
        {"consonant_targets",
         [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot*) { return dispatch_consonant_targets(p); }, false},
        {"vowel_targets",
         [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot*) { return dispatch_vowel_targets(p); }, false},
        {"vowel_a_rule",
         [](ProgramInstance* p, TypedSlot* x, TypedSlot*, TypedSlot*) { return dispatch_vowel_a_rule(p, x); }, false},
        {"find_syllable_vowel",
         [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot*) { return dispatch_find_syllable_vowel(p); }, false},
        {"phone_durations",
         [](ProgramInstance* p, TypedSlot* x, TypedSlot* y, TypedSlot*) { return dispatch_phone_durations(p, x, y); },
         false},
        {"duration_scaling",
         [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot*) { return dispatch_duration_scaling(p); }, false},
        {"consonant_durations",
         [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot* n) { return dispatch_consonant_durations(p, n); },
         false},
        {"phrase_word_bounds",
         [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot*) { return dispatch_phrase_word_bounds(p); }, false},
        {"f0_targets", [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot*) { return dispatch_f0_targets(p); },
         false},
        {"f0_accent_targets",
         [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot*) { return dispatch_f0_accent_targets(p); }, false},
        {"f0_phrase_targets",
         [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot*) { return dispatch_f0_phrase_targets(p); }, false},
        {"utterance_hook",
         [](ProgramInstance* p, TypedSlot*, TypedSlot*, TypedSlot*) { return dispatch_utterance_hook(p); }, false},
        {"empty_letter_rule",
         [](ProgramInstance* p, TypedSlot* x, TypedSlot* y, TypedSlot*) { return empty_letter_rule(p, x, y); }, false},
    };
    for (const int16_t dialect : {JP_VARIANT_3, JP_VARIANT_8}) {
        for (const Row& row : rows) {
            // Set again before each call, so that no row depends on what an earlier procedure left
            // in the variable.
            v().dialect.value.i16 = dialect;
            // Only the rows marked as tests can fail, and only when their body runs: list_phrase
            // gives PLX_DONE for variant 3 and PLX_FAILED for variant 8.
            const int expected = row.test && dialect == JP_VARIANT_8 ? PLX_FAILED : PLX_DONE;
            // Back to 4 for each row; otherwise the 30 written by consonant_durations would show
            // up in the rows after it.
            count = jpShort(4);
            EXPECT_EQ(row.call(pi_, &a, &b, &count), expected) << row.name << " dialect " << dialect;
            // Only the built bodies with a result write it: no vowel letters over
            // the empty streams, the default gap length.
            const std::string_view name = row.name;
            const int16_t written = name == "count_vowel_letters" ? 0 : name == "consonant_durations" ? 30 : 4;
            EXPECT_EQ(count.value.i16, dialect == JP_VARIANT_8 ? written : 4) << row.name;
            // A failing test body has to be an ordinary failure. A pending abort would mean that
            // something was raised.
            EXPECT_EQ(plxAbortPending(pi_), 0);
            expectIdle();
        }
    }

    // A body of our own runs once for variant 8 and never otherwise.
    for (const int16_t dialect : {JP_VARIANT_1, JP_VARIANT_7, JP_VARIANT_8, int16_t{0}}) {
        v().dialect.value.i16 = dialect;
        int runs = 0;
        const int status = jpRule(pi_, {}, {}, {}, [&](RuleLocals& l) {
            // The body fails on purpose: called as a test, its failure becomes the rule's status.
            // PLX_FAILED therefore shows that it ran, and PLX_DONE that it was passed over.
            return jpDispatchBody(pi_, l, JpCall::Test, [&] {
                ++runs;
                return PLX_FAILED;
            });
        });
        EXPECT_EQ(runs, dialect == JP_VARIANT_8 ? 1 : 0) << dialect;
        EXPECT_EQ(status, dialect == JP_VARIANT_8 ? PLX_FAILED : PLX_DONE) << dialect;
    }
}

TEST_F(JpProcedures, UnconditionalDispatchersSetTheVariantAndDefaults) {
    // Begins with a variant other than eight, so the value read back can only come from
    // select_dialect.
    v().dialect.value.i16 = JP_VARIANT_2;
    EXPECT_EQ(select_dialect(pi_), PLX_DONE);
    EXPECT_EQ(v().dialect.value.i16, JP_VARIANT_8);
    EXPECT_EQ(apply_default_settings(pi_), PLX_DONE);
    EXPECT_EQ(v().sentence_end_pause.value.i16, 700);
    EXPECT_EQ(v().default_pause.value.i16, 300);
    EXPECT_EQ(v().phonetic_input_mode.value.i16, 1);
}

TEST_F(JpProcedures, LoopFromItsEndRunsNoTurn) {
    buildInp();
    // From n1 the token k still lies further on, while n4 has nothing after it. In both cases the
    // end given to the loop has to stop it before the first turn.
    for (void* start : {n_[0], n_[3]}) {
        TypedSlot cursor = pointerTo(start), end = pointerTo(start);
        int turns = 0;
        const int status = jpRule(pi_, {}, {}, {}, [&](RuleLocals& l) {
            int alt = 0;
            for (;;) {
                switch (alt) {
                case 0:
                    // The step yields the next alternative: 3 enters the body, and 9, passed to
                    // jpAfterLoopStep, is where a finished loop goes on. With cursor and end on
                    // the same node it gives 9 at once.
                    alt = jpAfterLoopStep(pi_, l, plxForNextTokenBounded(pi_, 1, 2, 3, JP_INP, &cursor, &end), 9);
                    continue;
                case 3:
                    ++turns;
                    alt = 0;
                    continue;
                case 9: return true;
                default: return false;
                }
            }
        });
        EXPECT_EQ(status, PLX_DONE);
        EXPECT_EQ(turns, 0);
    }
    // Without an end: the body takes the token after the loop pointer, and
    // the step goes on only while another token follows.
    TypedSlot cursor = pointerTo(v().stream_begin.value.ptr);
    int turns = 0;
    jpRule(pi_, {}, {}, {}, [&](RuleLocals& l) {
        // Enters at the body instead of the step. The first turn stands for token a; the step goes
        // on because k follows, and after the second turn nothing follows, so turns ends at 2.
        int alt = 3;
        for (;;) {
            switch (alt) {
            case 3:
                ++turns;
                alt = jpAfterLoopStep(pi_, l, plxForNextTokenAny(pi_, 1, 2, 3, JP_INP, &cursor), 9);
                continue;
            default: return true;
            }
        }
    });
    EXPECT_EQ(turns, 2);
}

int raises(ProgramInstance* pi) {
    // The return type is spelled out because the body has no return statement from which bool
    // could be deduced.
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) -> bool {
        plxBeginStatementNoAlt(pi, 1);
        plxRaise(pi);
    });
}

// Adds 1 to the marker only if control comes back from the callee, so the marker counts the
// callers that went on.
int callsThen(ProgramInstance* pi, int (*callee)(ProgramInstance*), TypedSlot* marker) {
    return jpRule(pi, {}, {}, {}, [&](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        callee(pi);  // an action: its failure alone would be ignored
        ++marker->value.i16;
        return true;
    });
}

TEST_F(JpProcedures, RaiseThreeCallsDeepFailsTheWholeEntry) {
    // Static because the lambdas below are used as plain function pointers and so cannot capture;
    // a static variable is reachable without a capture. It is assigned on the next line, once the
    // fixture's instance exists.
    static TypedSlot* marker = nullptr;
    marker = &v().token_kind;
    // Two nested callsThen frames sit above raises. An ordinary failure would be ignored in both
    // and leave the marker at 2; a raise passes over both and ends the entry itself.
    const int status = plxRunEntry(pi_, [](ProgramInstance* pi) {
        return callsThen(
            pi, [](ProgramInstance* p) { return callsThen(p, raises, marker); }, marker);
    });
    EXPECT_EQ(status, PLX_FAILED);
    EXPECT_EQ(v().token_kind.value.i16, 0);  // no caller went on after its call
    // The abort stays pending after the entry has returned, until it is cleared explicitly.
    EXPECT_EQ(plxAbortPending(pi_), 1);
    plxClearAbort(pi_);
}

}  // namespace
