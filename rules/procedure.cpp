/*
 * Gives rule bodies their shared statements by turning each into a short run of plx calls on the
 * program instance. Field access borrows the record slot's field member for the length of one
 * operation, and the span helpers refuse null nodes before they place cursors and scan or delete
 * from them.
 */
#include "rules/procedure.h"

#include "synth/runtime/cursors.h"
#include "synth/runtime/edits.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/scans.h"
#include "synth/runtime/typedvalue.h"

namespace jp {

void jpSelect(ProgramInstance* pi, std::initializer_list<uint8_t> streams) {
    plxSelectStreams(pi, static_cast<int>(streams.size()), streams.size() > 0 ? streams.begin() : nullptr);
}

int jpAfterLoopStep(ProgramInstance* pi, RuleLocals& l, int step, int after) {
    // Only a step of 0 uses after; for any other step plxResume picks where to go on.
    if (step == 0) return after;
    return plxResume(pi, &l.skip);
}

TypedSlot jpShort(int16_t value) {
    TypedSlot slot{};
    slot.tag = PLX_TAG_SHORT;
    slot.field = -1;
    slot.value.i16 = value;
    return slot;
}

TypedSlot jpLong(int32_t value) {
    TypedSlot slot{};
    slot.tag = PLX_TAG_LONG;
    slot.field = -1;
    slot.value.i32 = value;
    return slot;
}

void jpSetPointer(ProgramInstance* pi, TypedSlot* variable, TypedSlot* from) {
    // The slot goes on the trail before the write, since afterwards the old pointer would be gone.
    plxTrailOperand(pi, variable);
    variable->value.ptr = from->value.ptr;
}

void jpSetShort(ProgramInstance* pi, TypedSlot* variable, int16_t value) { plxAssignLiteral(pi, variable, value); }

void jpSetLong(ProgramInstance* pi, TypedSlot* variable, int32_t value) { plxAssignLiteral(pi, variable, value); }

void jpSetField(ProgramInstance* pi, TypedSlot* record, int field, int32_t value) {
    record->field = static_cast<int16_t>(field);
    plxAssignLiteral(pi, record, value);
    // Back to -1, the value record slots rest at, so the next use does not still name this field.
    record->field = -1;
}

int32_t jpField(ProgramInstance* pi, TypedSlot* record, int field) {
    record->field = static_cast<int16_t>(field);
    PlxOperand operand;
    plxDecodeOperand(pi, &operand, record);
    plxReleaseOperand(record);
    record->field = -1;
    int32_t value = 0;
    if (plxNumericValue(operand, &value)) return value;
    // A symbol's code is read as one unsigned byte, 0 to 255; an operand that is neither numeric
    // nor a symbol gives 0.
    return operand.kind == PLX_TAG_SYMBOL ? *static_cast<const uint8_t*>(operand.address) : 0;
}

bool jpNoTokenBetween(ProgramInstance* pi, int stream, TypedSlot* a, TypedSlot* b) {
    if (a->value.ptr == nullptr || b->value.ptr == nullptr) return false;
    plxSetLeftCursor(pi, a);
    if (plxScanForward(pi, stream) != 0) return false;
    // The scan must stop on b itself; skipping the syncs successfully is not enough if it ends on
    // another node.
    return plxScanSkipSyncs(pi, b->value.ptr) && pi->interp->scan.node == b->value.ptr;
}

bool jpSkipSyncsForward(ProgramInstance* pi, int stream, TypedSlot* from, TypedSlot* result) {
    if (from->value.ptr == nullptr) return false;
    plxSetLeftCursor(pi, from);
    if (plxTryLeftSkipSyncsForward(pi, stream) != 0) return false;
    plxStoreLeftCursor(pi, result);
    return true;
}

bool jpDeleteBetween(ProgramInstance* pi, int stream, TypedSlot* a, TypedSlot* b) {
    if (a->value.ptr == nullptr || b->value.ptr == nullptr) return false;
    plxSetCursors(pi, a, b);
    if (a->value.ptr == b->value.ptr) return true;  // an empty span: nothing to delete
    return plxDeleteSpan(pi, stream, PLX_SPAN_AS_IS) == 0;
}

}  // namespace jp
