/*
 * Exercises the machinery that rule procedures run on: frames, choice points, the trail of saved
 * values, the value stack and the abort flag. A rule body runs inside plxRunRule; its statements
 * push alternatives, plxTrailOperand saves old values above them, and plxResume returns to the
 * newest alternative while putting the saved values back. A raise or an exception ends every frame
 * up to the entry and leaves the abort flag set. That flag outlives the call, so a test that goes
 * on after an abort has to clear it first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/valuestack.h"
#include "synth/tests/miniprogram/miniprogram.h"

using namespace plx;

namespace {

using mini::vars;

// Sets up the control stacks and then the run state, in that order, because the reset takes the
// first node from the control block. TearDown checks the idle state again, so every test, failing
// rules included, must leave the stacks empty. The abort flag is not part of that check, and
// several tests end with it set.
class RuleRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        pi_ = newProgramInstance();
        ASSERT_NE(pi_, nullptr);
        ASSERT_EQ(plxControlSetup(pi_), 1);
        ASSERT_EQ(plxResetRunState(pi_), 1);
    }
    void TearDown() override {
        expectIdle();
        freeProgramInstance(pi_);
    }

    // Between two calls into the rule program the stacks are empty.
    void expectIdle() {
        EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_BOTTOM);
        // With no frame open, the current frame and the stack pointer meet at the bottom. The
        // three selection buffers must again be the instance's own, since a frame replaces them
        // with its local ones.
        EXPECT_EQ(pi_->interp->currentFrame, pi_->control->stackPointer);
        EXPECT_EQ(pi_->interp->registerTop, 0);
        EXPECT_EQ(pi_->interp->unenteredFrames, 0);
        EXPECT_EQ(pi_->control->valueTop, PLX_VALUE_STACK_EMPTY);
        EXPECT_EQ(pi_->selectedStreams, pi_->ownedSelected);
        EXPECT_EQ(pi_->streamPositions, pi_->ownedPositions);
        EXPECT_EQ(pi_->crossingFlags, pi_->ownedCrossing);
    }

    ProgramInstance* pi_ = nullptr;
};

TEST_F(RuleRuntimeTest, FailedConditionRestoresTheTrailedAssignment) {
    const struct {
        int16_t condition;
        int16_t value, seen;
    } cases[] = {{0, 3, 3}, {1, 5, 0}};
    // With condition 0 the statement fails: the assignment of 5 is undone and seen gets the
    // restored 3. With condition 1 the 5 stays and seen is left at 0.
    for (const auto& c : cases) {
        vars(pi_).value.value.i16 = 3;
        vars(pi_).seen.value.i16 = 0;
        vars(pi_).condition.value.i16 = c.condition;
        EXPECT_EQ(mini::trailThenFail(pi_), PLX_DONE);
        EXPECT_EQ(vars(pi_).value.value.i16, c.value) << c.condition;
        EXPECT_EQ(vars(pi_).seen.value.i16, c.seen) << c.condition;
        expectIdle();
    }
}

TEST_F(RuleRuntimeTest, BranchTakesItsAlternativeOnlyWithoutSkip) {
    for (int16_t condition : {0, 1}) {
        vars(pi_).condition.value.i16 = condition;
        vars(pi_).marker.value.i16 = 0;
        EXPECT_EQ(mini::branchOnCondition(pi_), PLX_DONE);
        // Condition 0 fails and takes the alternative, which marks 1; condition 1 goes straight on
        // and marks 2.
        EXPECT_EQ(vars(pi_).marker.value.i16, condition != 0 ? 2 : 1);
    }
}

TEST_F(RuleRuntimeTest, SkipPassesEveryAlternativeUpToTheBarrier) {
    EXPECT_EQ(plxRunRule(pi_,
                         [this](RuleLocals& l) {
                             plxBeginStatement(pi_, 1);
                             // The stack holds, from the bottom, alternative 1 of the statement,
                             // the barrier, then 10 and 11. With skip set, plxResume drops 11, 10
                             // and the barrier, clears skip and takes alternative 1, which leaves
                             // only the frame record.
                             plxPushSkipBarrier(pi_);
                             plxPushAlternative(pi_, 10);
                             plxPushAlternative(pi_, 11);
                             l.skip = 1;
                             EXPECT_EQ(plxResume(pi_, &l.skip), 1);
                             EXPECT_EQ(l.skip, 0);
                             EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_FRAME);
                             return true;
                         }),
              PLX_DONE);
}

TEST_F(RuleRuntimeTest, RaiseThreeFramesDeepFailsTheWholeCall) {
    vars(pi_).marker.value.i16 = 0;
    EXPECT_EQ(mini::raiseThreeDeep(pi_), PLX_FAILED);
    // The result says only that the rule failed; the pending abort is what tells a raise from an
    // ordinary failure.
    EXPECT_EQ(plxAbortPending(pi_), 1);
    // Each frame ran up to its call and nothing after it.
    EXPECT_EQ(vars(pi_).marker.value.i16, 1 | 2 | 4);
    expectIdle();
    // The flag stays until the engine clears it; every frame then fails.
    EXPECT_EQ(mini::branchOnCondition(pi_), PLX_FAILED);
    plxClearAbort(pi_);
    EXPECT_EQ(plxAbortPending(pi_), 0);
    EXPECT_EQ(mini::branchOnCondition(pi_), PLX_DONE);
}

TEST_F(RuleRuntimeTest, AbortFromAnotherThreadEndsARunningLoop) {
    std::atomic<int> beats{0};
    // Starts at -1 so that a result the loop never stored cannot pass for a real one.
    std::atomic<int> result{-1};
    std::thread runner([&] { result = mini::loopUntilAborted(pi_, &beats); });
    while (beats.load() < 3) std::this_thread::yield();
    // The wait for three beats makes sure that the abort meets a loop already running. Set
    // earlier, it could fail the rule on entry and leave the loop untested.
    plxSetAbort(pi_);
    runner.join();
    EXPECT_EQ(result.load(), PLX_FAILED);
    EXPECT_EQ(plxAbortPending(pi_), 1);
}

TEST_F(RuleRuntimeTest, BacktrackAtTheFrameRecordPopsNothing) {
    EXPECT_EQ(plxRunRule(pi_,
                         [this](RuleLocals&) {
                             EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_FRAME);
                             // Minus one means that there is no alternative left in this frame.
                             // The frame record ends the search, with skip or without, so a rule
                             // cannot backtrack into its caller.
                             EXPECT_EQ(plxBacktrack(pi_, 0), -1);
                             EXPECT_EQ(plxBacktrack(pi_, 1), -1);
                             EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_FRAME);
                             plxPopRecord(pi_);  // the frame record is popped only by leaving
                             return true;
                         }),
              PLX_DONE);
    plxPopRecord(pi_);  // the bottom is never popped
    EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_BOTTOM);
}

TEST_F(RuleRuntimeTest, PendingAlternativeWinsWithoutTouchingTheStack) {
    EXPECT_EQ(plxRunRule(pi_,
                         [this](RuleLocals& l) {
                             plxBeginStatement(pi_, 1);
                             // A pending alternative is returned at once and used up. Neither skip
                             // nor the stack changes, so alternative 1 of the statement is still
                             // there for the last plxResume, once skip is back at 0.
                             pi_->pendingAlternative = 9;
                             l.skip = 1;
                             EXPECT_EQ(plxResume(pi_, &l.skip), 9);
                             EXPECT_EQ(l.skip, 1);
                             EXPECT_EQ(pi_->pendingAlternative, 0);
                             EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_ALTERNATIVE);
                             pi_->pendingAlternative = 8;
                             EXPECT_EQ(plxBacktrack(pi_, 0), 8);
                             EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_ALTERNATIVE);
                             l.skip = 0;
                             EXPECT_EQ(plxResume(pi_, &l.skip), 1);
                             return true;
                         }),
              PLX_DONE);
}

TEST_F(RuleRuntimeTest, RetryPointThatCannotMoveIsDropped) {
    vars(pi_).marker.value.i16 = 0;
    EXPECT_EQ(mini::retryPointThenFail(pi_), PLX_DONE);
    EXPECT_EQ(vars(pi_).marker.value.i16, 1);
}

TEST_F(RuleRuntimeTest, SavedScanComesBackWithItsAlternative) {
    int nodeA = 0, nodeB = 0;
    EXPECT_EQ(plxRunRule(pi_,
                         [&](RuleLocals& l) {
                             plxBeginStatement(pi_, 1);
                             // The two ints only lend their addresses as distinguishable nodes.
                             // The scan is saved together with alternative 4, replaced by a
                             // different one, and must be back in full when that alternative is
                             // taken.
                             pi_->interp->scan = {&nodeA, 2, 1, 1, 0};
                             plxPushAlternativeScan(pi_, 4);
                             pi_->interp->scan = {&nodeB, 3, 0, 0, 0};
                             EXPECT_EQ(plxResume(pi_, &l.skip), 4);
                             EXPECT_EQ(pi_->interp->scan.node, &nodeA);
                             EXPECT_EQ(pi_->interp->scan.stream, 2);
                             EXPECT_EQ(pi_->interp->scan.direction, 1);
                             return true;
                         }),
              PLX_DONE);
}

TEST_F(RuleRuntimeTest, CutKeepsAssignmentsOfEarlierStatements) {
    vars(pi_).value.value.i16 = 3;
    EXPECT_EQ(plxRunRule(pi_,
                         [this](RuleLocals& l) {
                             plxBeginStatement(pi_, 1);
                             plxTrailOperand(pi_, &vars(pi_).value);
                             vars(pi_).value.value.i16 = 5;
                             // Beginning statement 2 discards the alternative of statement 1
                             // together with what it had trailed. plxResume therefore finds 2 and
                             // then nothing, and the 5 is final.
                             plxBeginStatement(pi_, 2);
                             EXPECT_EQ(plxResume(pi_, &l.skip), 2);
                             EXPECT_EQ(plxResume(pi_, &l.skip), -1);
                             return true;
                         }),
              PLX_DONE);
    EXPECT_EQ(vars(pi_).value.value.i16, 5);
}

TEST_F(RuleRuntimeTest, TrailRestoresRecordsFieldsAndPointers) {
    TypedSlot* token = mini::inpToken(pi_);
    unsigned char* record = plxSlotRecord(token);
    record[0] = 1;
    record[1] = 2;
    int target = 0;
    vars(pi_).first.value.ptr = &target;
    // Too large for 16 bits, so a trail that saved just a short would not bring it back.
    vars(pi_).total.value.i32 = 70000;
    EXPECT_EQ(plxRunRule(pi_,
                         [&](RuleLocals& l) {
                             plxBeginStatement(pi_, 1);
                             plxTrailOperand(pi_, token);  // the whole record
                             record[0] = 3;
                             record[1] = 4;
                             token->field = 1;  // then the class feature only
                             // Saves record byte 0 a second time, now as 3. Undoing has to run
                             // from the newest entry to the oldest: 5 goes back to 3 and then to
                             // 1. In the opposite order the byte would end as 3.
                             plxTrailOperand(pi_, token);
                             EXPECT_EQ(token->field, -1);  // the selector is one-shot
                             record[0] = 5;
                             plxTrailOperand(pi_, &vars(pi_).first);
                             vars(pi_).first.value.ptr = nullptr;
                             plxTrailOperand(pi_, &vars(pi_).total);
                             vars(pi_).total.value.i32 = -1;
                             EXPECT_EQ(plxResume(pi_, &l.skip), 1);
                             return true;
                         }),
              PLX_DONE);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[1], 2);
    EXPECT_EQ(vars(pi_).first.value.ptr, &target);
    EXPECT_EQ(vars(pi_).total.value.i32, 70000);

    // A selected field saves only that field's bytes.
    EXPECT_EQ(plxRunRule(pi_,
                         [&](RuleLocals& l) {
                             plxBeginStatement(pi_, 1);
                             token->field = 0;  // the key, record byte 1
                             plxTrailOperand(pi_, token);
                             record[0] = 8;
                             record[1] = 9;
                             EXPECT_EQ(plxResume(pi_, &l.skip), 1);
                             return true;
                         }),
              PLX_DONE);
    // Byte 0 was not trailed, so it keeps 8, while byte 1 goes back from 9 to 2.
    EXPECT_EQ(record[0], 8);
    EXPECT_EQ(record[1], 2);
}

TEST_F(RuleRuntimeTest, NoTrailWithoutTheTrailFlag) {
    TypedSlot* token = mini::inpToken(pi_);
    vars(pi_).value.value.i16 = 3;
    EXPECT_EQ(plxRunRule(pi_,
                         [&](RuleLocals& l) {
                             // A statement begun this way pushes no alternative, so there is
                             // nothing to return to and nothing needs saving. plxTrailOperand then
                             // adds no record but still resets the field selector, so that the
                             // selector cannot leak into the next use of the token.
                             plxBeginStatementNoAlt(pi_, 1);
                             plxTrailOperand(pi_, &vars(pi_).value);
                             token->field = 0;
                             plxTrailOperand(pi_, token);
                             EXPECT_EQ(token->field, -1);
                             EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_FRAME);
                             vars(pi_).value.value.i16 = 5;
                             EXPECT_EQ(plxResume(pi_, &l.skip), -1);
                             return true;
                         }),
              PLX_DONE);
    EXPECT_EQ(vars(pi_).value.value.i16, 5);
}

TEST_F(RuleRuntimeTest, LeavingRestoresTheCallersState) {
    InterpState* in = pi_->interp;
    // These values stand for a caller in the middle of its own work. The rule below changes each
    // of them, directly or by beginning a statement, and leaving the frame has to bring them back.
    in->currentStatement = 41;
    in->loopStatement = 40;
    in->trailFlag = 0;
    in->comparison = -1;
    in->selectedCount = 2;
    pi_->leftCursor.offset = 17;
    uint8_t* callerSelected = pi_->selectedStreams;
    EXPECT_EQ(plxRunRule(pi_,
                         [&](RuleLocals& l) {
                             EXPECT_EQ(pi_->selectedStreams, l.selected);
                             EXPECT_EQ(pi_->pendingAlternative, 0);
                             plxBeginStatement(pi_, 3);
                             in->loopStatement = 2;
                             in->comparison = 1;
                             in->selectedCount = 1;
                             pi_->leftCursor.offset = 5;
                             // Pushed and not popped on purpose: leaving the frame must also cut
                             // the value stack back to where it was on entry.
                             plxValuePush(pi_, PlxValue{{1, 0, 0, 0}, PLX_TAG_SHORT});
                             return true;
                         }),
              PLX_DONE);
    EXPECT_EQ(in->currentStatement, 41);
    EXPECT_EQ(in->loopStatement, 40);
    EXPECT_EQ(in->trailFlag, 0);
    EXPECT_EQ(in->comparison, -1);
    EXPECT_EQ(in->selectedCount, 2);
    EXPECT_EQ(pi_->leftCursor.offset, 17);
    EXPECT_EQ(pi_->selectedStreams, callerSelected);
    EXPECT_EQ(pi_->control->valueTop, PLX_VALUE_STACK_EMPTY);
    // The count of 2 was written straight into the state by this test, so it is taken back by
    // hand.
    in->selectedCount = 0;
}

TEST_F(RuleRuntimeTest, OutermostLeaveReportsAbortInnerLeaveRaises) {
    RuleFrame frame{};
    uint8_t a[PLX_SELECTION_BYTES], b[PLX_SELECTION_BYTES], c[PLX_SELECTION_BYTES];
    PlxJump jump{};
    // Enters a frame without plxRunRule, so the test supplies the three selection buffers and the
    // jump record itself and must pair every entry with plxLeaveRule.
    ASSERT_EQ(plxEnterRule(pi_, &frame, a, b, c, &jump), 0);
    plxSetAbort(pi_);
    // The return value reports the abort flag, not the result passed in: both calls pass
    // PLX_FAILED, but only the one with the flag set returns 1.
    EXPECT_EQ(plxLeaveRule(pi_, PLX_FAILED), 1);
    plxClearAbort(pi_);
    ASSERT_EQ(plxEnterRule(pi_, &frame, a, b, c, &jump), 0);
    EXPECT_EQ(plxLeaveRule(pi_, PLX_FAILED), 0);

    // An inner frame that leaves with the flag set fails its caller too.
    vars(pi_).marker.value.i16 = 0;
    EXPECT_EQ(plxRunRule(pi_,
                         [this](RuleLocals&) {
                             plxBeginStatement(pi_, 1);
                             plxRunRule(pi_, [this](RuleLocals&) {
                                 // The inner rule body succeeds, yet the flag it sets makes
                                 // leaving its frame raise in the outer one. The marker is
                                 // therefore not reached, and the outer call fails.
                                 plxSetAbort(pi_);
                                 return true;
                             });
                             vars(pi_).marker.value.i16 = 1;
                             return true;
                         }),
              PLX_FAILED);
    EXPECT_EQ(vars(pi_).marker.value.i16, 0);
    EXPECT_EQ(plxAbortPending(pi_), 1);
}

TEST_F(RuleRuntimeTest, RaiseOutsideAnyFrameIsCaughtAtTheEntry) {
    // The lambda needs no return statement, as plxRaise does not come back. There is no frame to
    // catch the raise here, so plxRunEntry itself turns it into PLX_FAILED.
    EXPECT_EQ(plxRunEntry(pi_, [](ProgramInstance* p) -> int { plxRaise(p); }), PLX_FAILED);
    EXPECT_EQ(plxAbortPending(pi_), 1);
    plxClearAbort(pi_);
    EXPECT_EQ(plxRunEntry(pi_, mini::trailThenFail), PLX_DONE);
}

TEST_F(RuleRuntimeTest, MemoryRunningOutInsideARuleFailsTheWholeCall) {
    // Thrown two frames deep with a choice point in each, and outside any
    // frame.
    const struct {
        const char* where;
        int (*entry)(ProgramInstance*);
    } cases[] = {
        {"nested",
         [](ProgramInstance* p) {
             return plxRunRule(p, [p](RuleLocals&) {
                 plxBeginStatement(p, 1);
                 plxPushAlternative(p, 5);
                 // The exception passes through this frame and its caller, each with an
                 // alternative of its own. Neither alternative may be taken: running out of memory
                 // ends the call like an abort and is not a failure to backtrack from.
                 plxRunRule(p, [p](RuleLocals&) -> bool {
                     plxBeginStatement(p, 1);
                     plxPushAlternative(p, 2);
                     throw std::bad_alloc();
                 });
                 vars(p).marker.value.i16 = 1;
                 return true;
             });
         }},
        {"outside", [](ProgramInstance*) -> int { throw std::bad_alloc(); }},
    };
    for (const auto& c : cases) {
        vars(pi_).marker.value.i16 = 0;
        EXPECT_EQ(plxRunEntry(pi_, c.entry), PLX_FAILED) << c.where;
        EXPECT_EQ(plxAbortPending(pi_), 1) << c.where;
        EXPECT_EQ(vars(pi_).marker.value.i16, 0) << c.where;  // the caller did not go on
        expectIdle();
        plxClearAbort(pi_);
        // A normal rule has to work after the flag is cleared, which shows that the unwinding left
        // nothing half open.
        EXPECT_EQ(plxRunEntry(pi_, mini::trailThenFail), PLX_DONE) << c.where;
    }
}

TEST_F(RuleRuntimeTest, FullRegisterStackFailsOnlyTheNewFrame) {
    vars(pi_).marker.value.i16 = 0;
    EXPECT_EQ(plxRunRule(pi_,
                         [this](RuleLocals& l) {
                             TypedSlot slots[PLX_REGISTER_CAPACITY];
                             int registered = 0;
                             while (plxInitPointerVar(pi_, &slots[registered]) == 1) ++registered;
                             // The refused call at the end of the loop still gets an address
                             // inside the array, slots[PLX_REGISTER_CAPACITY - 1].
                             EXPECT_EQ(registered, PLX_REGISTER_CAPACITY - 1);  // one entry is the frame mark
                             EXPECT_EQ(slots[0].tag, PLX_TAG_POINTER);
                             plxBeginStatement(pi_, 1);
                             // The callee cannot enter its frame and fails like any rule.
                             EXPECT_EQ(mini::trailThenFail(pi_), PLX_FAILED);
                             // Unlike a full control stack, a full register stack raises nothing.
                             // The caller sees an ordinary failure, its own alternative is
                             // untouched, and it can resume there.
                             EXPECT_EQ(plxAbortPending(pi_), 0);
                             EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_ALTERNATIVE);
                             EXPECT_EQ(plxResume(pi_, &l.skip), 1);
                             vars(pi_).marker.value.i16 = 1;
                             return true;
                         }),
              PLX_DONE);
    EXPECT_EQ(vars(pi_).marker.value.i16, 1);
}

TEST_F(RuleRuntimeTest, ControlStackOverflowRaises) {
    // Twenty nested frames fit, a thousand do not, and running out of stack sets the abort flag.
    EXPECT_EQ(mini::recurse(pi_, 20), PLX_DONE);
    EXPECT_EQ(plxAbortPending(pi_), 0);
    EXPECT_EQ(mini::recurse(pi_, 1000), PLX_FAILED);
    EXPECT_EQ(plxAbortPending(pi_), 1);
    plxClearAbort(pi_);
    // Trail entries count against the same budget.
    EXPECT_EQ(plxRunRule(pi_,
                         [this](RuleLocals&) {
                             plxBeginStatement(pi_, 1);
                             // An entry takes at least one byte, so as many entries as the stack
                             // has bytes cannot fit and the loop must raise before it ends.
                             for (int i = 0; i < PLX_CONTROL_STACK_BYTES; ++i) plxTrailOperand(pi_, &vars(pi_).value);
                             return true;
                         }),
              PLX_FAILED);
    EXPECT_EQ(plxAbortPending(pi_), 1);
}

// A frame that does not fit raises in its caller's frame: the callee never
// entered, so it must not leave anything.
TEST_F(RuleRuntimeTest, FrameThatDoesNotFitRaisesInTheCaller) {
    vars(pi_).marker.value.i16 = 0;
    EXPECT_EQ(plxRunRule(pi_,
                         [this](RuleLocals&) {
                             plxBeginStatement(pi_, 1);
                             // Fills the stack until less than one frame record is free, so that
                             // the overflow happens on entering the next rule and not on a push in
                             // this one.
                             while (pi_->control->stackFree >= pi_->control->frameRecordSize)
                                 plxPushAlternative(pi_, 2);
                             EXPECT_GE(pi_->control->stackFree, 0);
                             // The depth is 0, so this one frame is what does not fit. The raise
                             // takes effect here in the caller, and the marker below is not set.
                             mini::recurse(pi_, 0);
                             vars(pi_).marker.value.i16 = 1;
                             return true;
                         }),
              PLX_FAILED);
    EXPECT_EQ(vars(pi_).marker.value.i16, 0);
    EXPECT_EQ(plxAbortPending(pi_), 1);
}

TEST_F(RuleRuntimeTest, ValueStackHoldsFiveValues) {
    EXPECT_EQ(mini::pushValues(pi_, PLX_VALUE_STACK_CAPACITY), PLX_DONE);
    EXPECT_EQ(plxAbortPending(pi_), 0);
    // One value too many raises instead of overwriting, and so does popping from an empty stack
    // further down.
    EXPECT_EQ(mini::pushValues(pi_, PLX_VALUE_STACK_CAPACITY + 1), PLX_FAILED);
    EXPECT_EQ(plxAbortPending(pi_), 1);
    plxClearAbort(pi_);
    EXPECT_EQ(plxRunRule(pi_,
                         [this](RuleLocals&) {
                             plxValuePop(pi_);  // underflow
                             return true;
                         }),
              PLX_FAILED);
    EXPECT_EQ(plxAbortPending(pi_), 1);
}

TEST_F(RuleRuntimeTest, FrameRecordSizeFollowsTheProgramByte) {
    const struct {
        uint8_t frameSize;
        // The record is at least 40 bytes and otherwise the program's size rounded up to an even
        // number: 25 gives 40, 50 stays 50, and 51 gives 52.
        int32_t recordSize;
    } cases[] = {{25, 40}, {50, 50}, {51, 52}, {0, 40}};
    for (const auto& c : cases) {
        pi_->frameSize = c.frameSize;
        // The record size is worked out during the setup, so changing frameSize has an effect only
        // after this call.
        ASSERT_EQ(plxControlSetup(pi_), 1);
        EXPECT_EQ(pi_->control->frameRecordSize, c.recordSize) << int{c.frameSize};
        EXPECT_EQ(mini::recurse(pi_, 3), PLX_DONE);
    }
}

TEST_F(RuleRuntimeTest, ResetRunStateAndVars) {
    TypedSlot* token = mini::inpToken(pi_);
    token->tag = 3;
    token->field = 1;
    plxSlotRecord(token)[1] = 9;
    vars(pi_).value.value.i16 = 7;
    vars(pi_).total.value.i32 = 7;
    // Any address that is not the first node will do; it is compared and replaced, not followed.
    vars(pi_).first.value.ptr = &pi_;
    pi_->selectedStreams[0] = 5;
    pi_->streamPositions[1] = 0;
    // The crossing flags have one entry more than there are streams, and the reset has to cover
    // that last one as well.
    pi_->crossingFlags[mini::kStreamCount] = 1;
    ASSERT_EQ(plxResetRunState(pi_), 1);
    EXPECT_EQ(token->tag, mini::kInp);
    EXPECT_EQ(token->field, -1);
    EXPECT_EQ(plxSlotRecord(token)[1], 0);
    EXPECT_EQ(vars(pi_).first.value.ptr, pi_->control->firstNode);
    EXPECT_EQ(vars(pi_).value.value.i16, 7);  // scalars are kept
    for (int s = 0; s < mini::kStreamCount; ++s) {
        EXPECT_EQ(pi_->selectedStreams[s], 0);
        // A position equal to the stream count lies one past the last stream number, so it cannot
        // be mistaken for a real stream.
        EXPECT_EQ(pi_->streamPositions[s], mini::kStreamCount);
    }
    EXPECT_EQ(pi_->crossingFlags[mini::kStreamCount], 0);
    // Goes further than the run state reset: scalars become 0 too, and pointer variables become
    // null instead of pointing to the first node.
    plxResetVars(pi_);
    EXPECT_EQ(vars(pi_).value.value.i16, 0);
    EXPECT_EQ(vars(pi_).total.value.i32, 0);
    EXPECT_EQ(vars(pi_).first.value.ptr, nullptr);
}

}  // namespace
