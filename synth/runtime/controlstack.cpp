/*
 * Keeps the stack of records that lets a rule undo its work and try another alternative. The stack
 * grows downward: stackPointer addresses the newest record and stackFree counts the bytes left
 * below it, so the two change together. The push functions record alternatives, scan positions,
 * barriers and old memory contents. plxBacktrack pops them newest first, restoring as it goes,
 * until it finds an alternative to return, while plxCut discards the records above the current
 * frame without restoring anything.
 */
#include "synth/runtime/controlrecord.h"
#include "synth/runtime/rules.h"

namespace plx {

namespace plxrec {

// Must give the size that the record was pushed with, since popping relies on it to find the next
// record. A trail record saving 5 bytes takes the header plus 6, because evenUp rounds the width.
int32_t recordSize(const ControlState* control, const unsigned char* record) {
    switch (record[0]) {
    case PLX_REC_ALTERNATIVE:
    case PLX_REC_RETRY: return control->alternativeSize;
    case PLX_REC_SCAN: return control->scanRecordSize;
    case PLX_REC_TRAIL: return control->trailHeaderSize + evenUp(get<int32_t>(record, kTrailWidth));
    case PLX_REC_BARRIER: return control->barrierSize;
    case PLX_REC_FRAME: return control->frameRecordSize;
    default: return kBottomSize;
    }
}

unsigned char* push(ProgramInstance* instance, uint8_t type, int32_t size) {
    ControlState* control = instance->control;
    if (control->stack == nullptr || size > control->stackFree) plxRaise(instance);
    // Only the type byte is written here. The rest of the record holds old stack contents until
    // the caller fills it in.
    control->stackPointer -= size;
    control->stackFree -= size;
    control->stackPointer[0] = type;
    return control->stackPointer;
}

}  // namespace plxrec

namespace {

void pushScan(ProgramInstance* instance) {
    unsigned char* record = plxrec::push(instance, PLX_REC_SCAN, instance->control->scanRecordSize);
    plxrec::put(record, plxrec::kScanOffset, instance->interp->scan);
}

void pushNumbered(ProgramInstance* instance, uint8_t type, int n) {
    unsigned char* record = plxrec::push(instance, type, instance->control->alternativeSize);
    // The number is narrowed to 16 bits and stored as 32, the width plxBacktrack reads, so a
    // negative number keeps its sign.
    plxrec::put<int32_t>(record, plxrec::kValueOffset, static_cast<int16_t>(n));
}

bool atBottom(const ControlState* control) { return control->stackPointer[0] == PLX_REC_BOTTOM; }

void dropTop(ControlState* control) {
    const int32_t size = plxrec::recordSize(control, control->stackPointer);
    control->stackPointer += size;
    control->stackFree += size;
}

}  // namespace

int16_t plxPushAlternative(ProgramInstance* instance, int n) {
    pushNumbered(instance, PLX_REC_ALTERNATIVE, n);
    return static_cast<int16_t>(n);
}

void plxPushAlternativeScan(ProgramInstance* instance, int n) {
    pushNumbered(instance, PLX_REC_ALTERNATIVE, n);
    // The scan record goes on top of the alternative, so backtracking restores the scan position
    // before it returns n.
    pushScan(instance);
}

void plxPushSkipBarrier(ProgramInstance* instance) {
    plxrec::push(instance, PLX_REC_BARRIER, instance->control->barrierSize);
}

void plxPushSkipAlternative(ProgramInstance* instance, int n) {
    // The barrier lies beneath the alternative. Backtracking with skip 1 drops the alternative,
    // counts skip down to 0 at the barrier and then takes the next alternative below it.
    plxPushSkipBarrier(instance);
    plxPushAlternative(instance, n);
}

void plxPushSkipAlternativeScan(ProgramInstance* instance, int n) {
    plxPushSkipBarrier(instance);
    plxPushAlternativeScan(instance, n);
}

void plxPushScanRetry(ProgramInstance* instance, int n) {
    pushNumbered(instance, PLX_REC_RETRY, n);
    pushScan(instance);
}

void plxCut(ProgramInstance* instance) {
    ControlState* control = instance->control;
    unsigned char* frame = instance->interp->currentFrame;
    if (frame == nullptr) return;
    control->stackPointer = frame;
    // The free space is recomputed as the distance from the stack's base to the frame record,
    // which becomes the top. Trail records above it vanish unapplied, so the changes they cover
    // become permanent.
    control->stackFree = static_cast<int32_t>(frame - control->stack);
}

// The cut comes before the push, so the frame holds just this statement's alternative. Setting
// trailFlag makes plxTrailBytes save old values from here on.
void plxBeginStatement(ProgramInstance* instance, int n) {
    instance->interp->currentStatement = static_cast<int16_t>(n);
    plxCut(instance);
    plxPushAlternative(instance, n);
    instance->interp->trailFlag = 1;
}

void plxBeginStatementNoAlt(ProgramInstance* instance, int n) {
    instance->interp->currentStatement = static_cast<int16_t>(n);
    plxCut(instance);
    // With the flag at 0, plxTrailBytes returns at once and changes made by this statement are not
    // recorded.
    instance->interp->trailFlag = 0;
}

void plxPopRecord(ProgramInstance* instance) {
    ControlState* control = instance->control;
    // The bottom record stays in place, so there is still a record for plxTopRecordType to read.
    if (control->stackPointer == nullptr || atBottom(control)) return;
    dropTop(control);
}

uint8_t plxTopRecordType(const ProgramInstance* instance) {
    const ControlState* control = instance->control;
    return control->stackPointer != nullptr ? control->stackPointer[0] : uint8_t{PLX_REC_BOTTOM};
}

void plxTrailBytes(ProgramInstance* instance, int16_t tag, void* address, int32_t width) {
    if (instance->interp->trailFlag == 0 || address == nullptr || width <= 0) return;
    // Only the reserved space is rounded up. The exact width is stored and copied, so a width of 3
    // reserves 4 bytes but saves and restores 3.
    const int32_t size = instance->control->trailHeaderSize + plxrec::evenUp(width);
    unsigned char* record = plxrec::push(instance, PLX_REC_TRAIL, size);
    plxrec::put(record, plxrec::kTrailTag, tag);
    plxrec::put(record, plxrec::kTrailWidth, width);
    plxrec::put(record, plxrec::kTrailAddress, address);
    std::memcpy(record + plxrec::kTrailBytes, address, static_cast<size_t>(width));
}

// Returns the number of the alternative to continue with, or -1 on an abort or when no alternative
// is left in this frame. A pending alternative is handed out once, without touching the stack or
// looking at skip.
int plxBacktrack(ProgramInstance* instance, int skip) {
    InterpState* interp = instance->interp;
    ControlState* control = instance->control;
    if (interp->abortFlag.load(std::memory_order_relaxed) != 0) return -1;
    if (instance->pendingAlternative != 0) {
        const int pending = instance->pendingAlternative;
        instance->pendingAlternative = 0;
        return pending;
    }
    while (control->stackPointer != nullptr) {
        unsigned char* record = control->stackPointer;
        switch (record[0]) {
        case PLX_REC_ALTERNATIVE: {
            const int32_t n = plxrec::get<int32_t>(record, plxrec::kValueOffset);
            dropTop(control);
            // While skip is above 0, alternatives are dropped unused. Only barriers count it down.
            if (skip <= 0) return n;
            break;
        }
        case PLX_REC_SCAN:
            interp->scan = plxrec::get<ScanPosition>(record, plxrec::kScanOffset);
            dropTop(control);
            break;
        case PLX_REC_TRAIL: {
            auto* address = plxrec::get<unsigned char*>(record, plxrec::kTrailAddress);
            const auto width = plxrec::get<int32_t>(record, plxrec::kTrailWidth);
            // Records are undone newest first, so an address saved twice ends with its oldest
            // value.
            std::memcpy(address, record + plxrec::kTrailBytes, static_cast<size_t>(width));
            dropTop(control);
            break;
        }
        case PLX_REC_RETRY: {
            const int32_t n = plxrec::get<int32_t>(record, plxrec::kValueOffset);
            dropTop(control);
            // The scan record pushed above this one has already reset the position. The step runs
            // only when nothing is to be skipped, and if it returns 0 the search goes on further
            // down.
            if (skip <= 0 && plxStepScanToAdjacentSync(instance) != 0) return n;
            break;
        }
        case PLX_REC_BARRIER:
            if (skip > 0) --skip;
            dropTop(control);
            break;
        // A frame or bottom record ends the search and stays on the stack, so backtracking does
        // not run into the caller's records.
        default: return -1;
        }
    }
    return -1;
}

int plxResume(ProgramInstance* instance, int* skip) {
    // The pending number is tested before plxBacktrack runs, so here it wins even over a set abort
    // flag, and *skip keeps its value.
    if (instance->pendingAlternative != 0) {
        const int pending = instance->pendingAlternative;
        instance->pendingAlternative = 0;
        return pending;
    }
    const int result = plxBacktrack(instance, *skip);
    *skip = 0;
    return result;
}

}  // namespace plx
