// The frame of a hand-written rule procedure and the few statement forms
// that rule procedures share: arguments copied in, local pointers, the
// stream set, results copied out, calls used as tests, loop steps and
// span tests. Procedures return PLX_DONE or PLX_FAILED.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "rules/runtimenames.h"
#include "rules/variables.h"
#include "synth/runtime/loops.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/typedvalue.h"

namespace jp {

// An argument: the caller's operand and the callee's local it is copied
// into with the argument's kind (PLX_TAG_POINTER, _SHORT or _LONG).
struct JpArg {
    TypedSlot* local;
    TypedSlot* argument;
    int16_t tag;
};

// Selects the stream set of the running procedure (none, or the streams).
void jpSelect(ProgramInstance* pi, std::initializer_list<uint8_t> streams);

// Enters the frame, copies the arguments in, registers the local pointers
// as null, selects the stream set and runs body(locals), which returns true
// when the procedure reached its end. A procedure whose arguments cannot be
// copied fails.
template <class Body> int jpRule(ProgramInstance* pi, std::initializer_list<JpArg> args,
                                 std::initializer_list<TypedSlot*> pointers, std::initializer_list<uint8_t> streams,
                                 Body&& body) {
    return plxRunRule(pi, [&](RuleLocals& l) {
        for (const JpArg& a : args) {
            if (plxAssignTyped(pi, a.local, a.argument, a.tag) != 0) return false;
        }
        for (TypedSlot* local : pointers) {
            if (plxInitPointerVar(pi, local) == 0) return false;
        }
        jpSelect(pi, streams);
        return body(l);
    });
}

// The same for a value-returning procedure: the result local starts from
// the caller's value and is copied back (trailed as the caller's
// assignment) only when the procedure succeeds.
template <class Body> int jpFunction(ProgramInstance* pi, TypedSlot* result, TypedSlot* resultLocal,
                                     std::initializer_list<JpArg> args, std::initializer_list<TypedSlot*> pointers,
                                     std::initializer_list<uint8_t> streams, Body&& body) {
    *resultLocal = *result;
    resultLocal->field = -1;
    const int status = jpRule(pi, args, pointers, streams, body);
    if (status == PLX_DONE) plxAssign(pi, result, resultLocal);
    return status;
}

// A call used as a test with a failure branch of its own: pushes the skip
// barrier and failure alternative k, makes the call and resumes: k when the
// callee failed, otherwise the alternative beyond the barrier (the
// statement's own).
template <class Call> int jpTestCall(ProgramInstance* pi, RuleLocals& l, int k, Call&& call) {
    plxPushSkipAlternative(pi, k);
    if (call() == PLX_DONE) l.skip = 1;
    return plxResume(pi, &l.skip);
}

// Where a statement goes on after a loop step (the loops.h operations):
// the pending body statement while the loop runs, `after` once it ended,
// a backtrack when the loop could not start.
int jpAfterLoopStep(ProgramInstance* pi, RuleLocals& l, int step, int after);

// Typed operands.
TypedSlot jpShort(int16_t value);
TypedSlot jpLong(int32_t value);

// Assignments through the run-time, so that a failing later condition of
// the statement undoes them.
void jpSetPointer(ProgramInstance* pi, TypedSlot* variable, TypedSlot* from);
void jpSetShort(ProgramInstance* pi, TypedSlot* variable, int16_t value);
void jpSetLong(ProgramInstance* pi, TypedSlot* variable, int32_t value);
// Field f of a record variable := value (int16 or symbol code).
void jpSetField(ProgramInstance* pi, TypedSlot* record, int field, int32_t value);
// Field f of a record variable as a number (symbol fields give their code).
int32_t jpField(ProgramInstance* pi, TypedSlot* record, int field);

// True when no token of `stream` lies between the nodes of a and b (a scan
// from a passes only sync nodes of the stream before it meets b). False
// when a is null or no member of the stream, or b is not met.
bool jpNoTokenBetween(ProgramInstance* pi, int stream, TypedSlot* a, TypedSlot* b);
// The pointer := the node reached from `from` over the adjacent sync nodes
// of the stream (no token crossed); false when `from` is not a member.
bool jpSkipSyncsForward(ProgramInstance* pi, int stream, TypedSlot* from, TypedSlot* result);
// Deletes the tokens of the stream between the nodes of a and b; false when
// the span cannot be prepared.
bool jpDeleteBetween(ProgramInstance* pi, int stream, TypedSlot* a, TypedSlot* b);

}  // namespace jp
