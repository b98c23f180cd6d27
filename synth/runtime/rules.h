// Rule frames, the control stack with its choice points and trail, and the
// abort flag.
//
// A raise (plxRaise) sets the abort flag and throws PlxRaised; every rule
// procedure catches it around its body and takes its failure exit, where
// plxLeaveRule raises again in every caller, so the whole rule-program call
// ends with PLX_FAILED. Unwinding by exception runs the destructors of the
// frames it passes. Entry points must not let PlxRaised escape; plxRunEntry
// is the guard for callers that run an entry. Memory that runs out inside a
// rule body is a raise of that body's frame, so it unwinds the same way.
#pragma once

#include <cstdint>
#include <new>

#include "synth/runtime/plxstate.h"
#include "synth/runtime/program.h"

namespace plx {

// Names the rule procedure whose frame catches a raise; the argument that
// a jump buffer fills in a setjmp-based design.
struct PlxJump {
    int32_t unused;
};

struct PlxRaised {
    const void* target;  // the jump target current at the raise
};

struct RuleFrame {
    int32_t loopStatement;
    int32_t currentStatement;
    uint8_t trailFlag;
    unsigned char* callerFrame;
    unsigned char* stackPointer;
    uint8_t selectedCount;
    const void* jumpTarget;
    ScanPosition scan;
    StreamCursor left;
    StreamCursor right;
    int8_t comparison;
    uint8_t valueTop;
};

// Control-record types.
enum : uint8_t {
    PLX_REC_ALTERNATIVE = 0,
    PLX_REC_SCAN = 1,
    PLX_REC_TRAIL = 2,
    PLX_REC_RETRY = 3,
    PLX_REC_BARRIER = 4,
    PLX_REC_FRAME = 7,
    PLX_REC_BOTTOM = 8,
};

// Bytes that the stream-selection arrays of a rule frame must hold.
constexpr int PLX_SELECTION_BYTES = 12;

// Rule frames. plxEnterRule: 0 entered, 1 failed (null frame or full
// register stack). plxLeaveRule: 0 normal, 1 failure to report; raises when
// an abort is pending below the outermost frame.
int plxEnterRule(ProgramInstance* instance, RuleFrame* frame, uint8_t* positionMap, uint8_t* selectedList,
                 uint8_t* crossingFlags, const PlxJump* jump);
int plxLeaveRule(ProgramInstance* instance, int status);
int plxReturnOk(ProgramInstance* instance);
// The alternative to continue at, or -1.
int plxResume(ProgramInstance* instance, int* skip);
int plxBacktrack(ProgramInstance* instance, int skip);
[[noreturn]] void plxRaise(ProgramInstance* instance);

void plxSetAbort(ProgramInstance* instance);
void plxClearAbort(ProgramInstance* instance);
int plxAbortPending(const ProgramInstance* instance);

// Runs an entry point; a raise or a memory failure that escapes it (one
// made outside any rule frame) ends it with PLX_FAILED.
int plxRunEntry(ProgramInstance* instance, int (*entry)(ProgramInstance*));

// Control stack. A push that does not fit raises.
int16_t plxPushAlternative(ProgramInstance* instance, int n);
void plxPushAlternativeScan(ProgramInstance* instance, int n);
void plxPushSkipBarrier(ProgramInstance* instance);
void plxPushSkipAlternative(ProgramInstance* instance, int n);
void plxPushSkipAlternativeScan(ProgramInstance* instance, int n);
// A scan retry point n with the current scan position above it.
void plxPushScanRetry(ProgramInstance* instance, int n);
void plxBeginStatement(ProgramInstance* instance, int n);
void plxBeginStatementNoAlt(ProgramInstance* instance, int n);
void plxCut(ProgramInstance* instance);
void plxPopRecord(ProgramInstance* instance);
// Type of the top record.
uint8_t plxTopRecordType(const ProgramInstance* instance);

// Trail. When the trail flag is set, saves the operand's current value so
// that backtracking restores it; then releases the operand's field selector.
void plxTrailOperand(ProgramInstance* instance, TypedSlot* operand);
// Saves width bytes at address under tag (when the trail flag is set).
void plxTrailBytes(ProgramInstance* instance, int16_t tag, void* address, int32_t width);

// Registered variables: tag -6, null, registered; 0 when the register stack
// is full.
int plxInitPointerVar(ProgramInstance* instance, TypedSlot* slot);

// Moves the scan across one directly adjacent sync node in its direction
// when a type-3 retry point is taken; 1 when it moved.
int plxStepScanToAdjacentSync(ProgramInstance* instance);

// The locals that every rule procedure keeps.
struct RuleLocals {
    RuleFrame frame;
    uint8_t positionMap[PLX_SELECTION_BYTES];
    uint8_t selected[PLX_SELECTION_BYTES];
    uint8_t crossing[PLX_SELECTION_BYTES];
    PlxJump jump;
    int skip;
};

// The frame of a rule procedure around its statements: enters the frame,
// runs body(locals), which returns true when it reached its end and false
// on failure, and leaves the frame. Returns PLX_DONE or PLX_FAILED. A raise
// inside the body fails this procedure and, by plxLeaveRule, every caller;
// one raised before this frame was entered belongs to the caller.
template <class Body> int plxRunRule(ProgramInstance* instance, Body&& body) {
    RuleLocals locals{};
    bool reachedEnd = false;
    try {
        if (plxEnterRule(instance, &locals.frame, locals.positionMap, locals.selected, locals.crossing, &locals.jump) ==
            0) {
            reachedEnd = body(locals);
        }
    } catch (const PlxRaised& raised) {
        if (raised.target != &locals.jump) throw;
    } catch (const std::bad_alloc&) {
        plxSetAbort(instance);
    }
    if (reachedEnd) {
        plxReturnOk(instance);
        return PLX_DONE;
    }
    plxLeaveRule(instance, PLX_FAILED);
    return PLX_FAILED;
}

}  // namespace plx
