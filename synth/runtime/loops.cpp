/*
 * Carries out single steps of a rule program's loops: counting loops over typed variables, loops
 * on a comparison, and loops that move a pointer variable from token to token. Each call reports
 * through its return value and, when another statement is to be taken, through pendingAlternative.
 * The statement numbers stored by one call are read by later checks. The token loops set up a
 * scan, move it, test for the end, and only then store the new node.
 */
#include "synth/runtime/loops.h"

#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/scans.h"
#include "synth/runtime/typedvalue.h"

namespace plx {

namespace {

// plxForCheck and plxLoopWhileEqual later use currentStatement as the pending alternative.
void setStatements(ProgramInstance* instance, int n, int m) {
    instance->interp->currentStatement = n;
    instance->interp->loopStatement = m;
}

// Compares the variable with the limit; true when it lies beyond the limit
// in the step's direction.
bool limitPassed(ProgramInstance* instance, TypedSlot* variable, TypedSlot* limit, bool negativeStep) {
    PlxOperand v, l;
    plxDecodeOperand(instance, &v, variable);
    plxDecodeOperand(instance, &l, limit);
    plxTypedCompare(instance, v, l);
    plxReleaseOperand(variable);
    plxReleaseOperand(limit);
    // Equality gives 0, so the limit itself still belongs to the loop. With limit 10 and a
    // positive step, 10 goes on and 11 has passed; a negative step needs -1.
    return instance->interp->comparison == (negativeStep ? -1 : 1);
}

bool stepIsNegative(ProgramInstance* instance, TypedSlot* step) {
    PlxOperand s;
    plxDecodeOperand(instance, &s, step);
    return plxIsNegative(s) != 0;
}

// A variable that holds no pointer gives null, which atNode never matches, so the loop then has no
// end node.
const void* nodeOf(const TypedSlot* variable) {
    return variable != nullptr && variable->tag == PLX_TAG_POINTER ? variable->value.ptr : nullptr;
}

bool atNode(const ProgramInstance* instance, const void* node) {
    return node != nullptr && instance->interp->scan.node == node;
}

bool tokenNext(const ProgramInstance* instance) {
    void* e = plxScanNextElement(instance);
    return e != nullptr && !plxIsSyncNode(e);
}

// Commits a turn. The token loops call it after their last test, so a loop that ends here does not
// advance its variable.
int nextTurn(ProgramInstance* instance, int alternative, TypedSlot* variable) {
    plxCut(instance);
    instance->interp->trailFlag = 1;
    instance->pendingAlternative = alternative;
    variable->value.ptr = instance->interp->scan.node;
    return PLX_LOOP_CONTINUE;
}

// On false the callers return 1, which keeps a failed setup apart from the 0 of a finished loop.
bool setUp(ProgramInstance* instance, int n, int m, int stream, TypedSlot* variable) {
    if (plxLoopScanSetup(instance, n, m, stream, variable) == 0) return false;
    instance->interp->scan.direction = 1;
    return true;
}

}  // namespace

int plxForBegin(ProgramInstance* instance, int n, int m, TypedSlot* variable, TypedSlot* start) {
    // Has to come before plxTypedCopy, which overwrites the variable's value.
    plxTrailOperand(instance, variable);
    PlxOperand to, from;
    plxDecodeOperand(instance, &to, variable);
    plxDecodeOperand(instance, &from, start);
    plxTypedCopy(instance, to, from);
    plxReleaseOperand(variable);
    plxReleaseOperand(start);
    setStatements(instance, n, m);
    plxCut(instance);
    return PLX_LOOP_CONTINUE;
}

// Adds first and tests afterwards: with limit 10 and step 1, 9 becomes 10 and the loop continues,
// while 10 becomes 11 and the result is 0.
int plxForStep(ProgramInstance* instance, int n, int m, TypedSlot* variable, TypedSlot* limit, TypedSlot* step) {
    setStatements(instance, n, m);
    instance->interp->trailFlag = 0;
    PlxOperand v, s;
    plxDecodeOperand(instance, &v, variable);
    plxDecodeOperand(instance, &s, step);
    plxTypedAdd(v, s);
    plxReleaseOperand(step);
    return limitPassed(instance, variable, limit, plxIsNegative(s) != 0) ? 0 : PLX_LOOP_CONTINUE;
}

// The results are the reverse of plxForStep: 0 while the variable is within the limit,
// PLX_LOOP_CONTINUE with a pending alternative once it has passed.
int plxForCheck(ProgramInstance* instance, TypedSlot* variable, TypedSlot* limit, TypedSlot* step) {
    instance->interp->trailFlag = 0;
    if (!limitPassed(instance, variable, limit, stepIsNegative(instance, step))) return 0;
    instance->pendingAlternative = instance->interp->currentStatement;
    return PLX_LOOP_CONTINUE;
}

int plxLoopWhileEqual(ProgramInstance* instance, TypedSlot* a, TypedSlot* b) {
    PlxOperand x, y;
    plxDecodeOperand(instance, &x, a);
    plxDecodeOperand(instance, &y, b);
    plxTypedCompare(instance, x, y);
    plxReleaseOperand(a);
    plxReleaseOperand(b);
    // Unequal values return 0 and leave pendingAlternative untouched.
    if (instance->interp->comparison != 0) return 0;
    instance->pendingAlternative = instance->interp->currentStatement;
    return PLX_LOOP_CONTINUE;
}

int plxLoopRepeat(ProgramInstance* instance, int n, int m) {
    setStatements(instance, n, m);
    plxCut(instance);
    return PLX_LOOP_CONTINUE;
}

int plxForNextToken(ProgramInstance* instance, int n, int m, int alternative, int stream, TypedSlot* variable,
                    TypedSlot* end) {
    if (!setUp(instance, n, m, stream, variable)) return 1;
    if (plxScanMove(instance, true, false) == PlxMove::Refused) return 0;
    // The end node is exclusive: landing on it ends the loop before the variable is set.
    if (atNode(instance, nodeOf(end))) return 0;
    return nextTurn(instance, alternative, variable);
}

int plxForNextTokenBounded(ProgramInstance* instance, int n, int m, int alternative, int stream, TypedSlot* variable,
                           TypedSlot* end) {
    if (!setUp(instance, n, m, stream, variable)) return 1;
    const void* stop = nodeOf(end);
    // Syncs are skipped first, because tokenNext looks only at the very next element and would
    // take a sync for the end.
    if (!plxScanSkipSyncs(instance, stop) || atNode(instance, stop) || !tokenNext(instance)) return 0;
    if (plxScanMove(instance, true, false) == PlxMove::Refused || atNode(instance, stop)) return 0;
    // The same tests run again after the move, so a turn starts only if a token still follows
    // before the end node.
    if (!plxScanSkipSyncs(instance, stop) || atNode(instance, stop) || !tokenNext(instance)) return 0;
    return nextTurn(instance, alternative, variable);
}

// Works like plxForNextTokenBounded without an end node, so only a refused move or the lack of a
// following token ends it.
int plxForNextTokenAny(ProgramInstance* instance, int n, int m, int alternative, int stream, TypedSlot* variable) {
    if (!setUp(instance, n, m, stream, variable)) return 1;
    if (!plxScanSkipSyncs(instance, nullptr) || !tokenNext(instance)) return 0;
    if (plxScanMove(instance, true, false) == PlxMove::Refused) return 0;
    if (!plxScanSkipSyncs(instance, nullptr) || !tokenNext(instance)) return 0;
    return nextTurn(instance, alternative, variable);
}

}  // namespace plx
