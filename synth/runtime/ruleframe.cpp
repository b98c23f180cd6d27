/*
 * Enters and leaves rule frames and carries the abort flag through them. Entering saves the
 * interpreter's position in the caller's RuleFrame structure, pushes a frame record that points to
 * it, and switches the instance to the rule's own selection arrays; leaving reads that record back
 * and undoes all of it. The register stack holds the chain of frame marks with the variables
 * registered above each mark. A pending abort is raised again at each leave until the outermost
 * frame, which reports it as a result instead.
 */
#include "synth/runtime/controlrecord.h"
#include "synth/runtime/rules.h"

namespace plx {

namespace {

// A full stack returns false and changes nothing; the caller decides whether that is a failure.
bool registerPush(InterpState* interp, uintptr_t entry) {
    if (interp->registerTop >= PLX_REGISTER_CAPACITY) return false;
    interp->registers[interp->registerTop++] = entry;
    return true;
}

bool abortPending(const InterpState* interp) { return interp->abortFlag.load(std::memory_order_relaxed) != 0; }

// The stack grows downward, so its bottom record sits at the highest address of the chunk.
const unsigned char* bottomRecord(const ControlState* control) {
    return control->stack + control->stackSize - plxrec::kBottomSize;
}

// Must run before the frame record is pushed: the stack pointer saved here is then the one without
// it, and restoring it drops the record and everything pushed later in one step.
void saveFrame(const ProgramInstance* instance, RuleFrame* frame) {
    const InterpState* interp = instance->interp;
    frame->loopStatement = interp->loopStatement;
    frame->currentStatement = interp->currentStatement;
    frame->trailFlag = interp->trailFlag;
    frame->callerFrame = interp->currentFrame;
    frame->stackPointer = instance->control->stackPointer;
    frame->selectedCount = interp->selectedCount;
    frame->jumpTarget = interp->jumpTarget;
    frame->scan = interp->scan;
    frame->left = instance->leftCursor;
    frame->right = instance->rightCursor;
    frame->comparison = interp->comparison;
    frame->valueTop = instance->control->valueTop;
}

void restoreFrame(ProgramInstance* instance, const RuleFrame* frame) {
    InterpState* interp = instance->interp;
    ControlState* control = instance->control;
    interp->loopStatement = frame->loopStatement;
    interp->currentStatement = frame->currentStatement;
    interp->trailFlag = frame->trailFlag;
    interp->currentFrame = frame->callerFrame;
    control->stackPointer = frame->stackPointer;
    // Free space is not saved because it follows from the pointer: a pointer 8000 bytes above the
    // start of the stack leaves 8000 bytes free.
    control->stackFree = static_cast<int32_t>(frame->stackPointer - control->stack);
    interp->selectedCount = frame->selectedCount;
    interp->jumpTarget = frame->jumpTarget;
    interp->scan = frame->scan;
    instance->leftCursor = frame->left;
    instance->rightCursor = frame->right;
    interp->comparison = frame->comparison;
    control->valueTop = frame->valueTop;
}

}  // namespace

int plxEnterRule(ProgramInstance* instance, RuleFrame* frame, uint8_t* positionMap, uint8_t* selectedList,
                 uint8_t* crossingFlags, const PlxJump* jump) {
    InterpState* interp = instance->interp;
    ControlState* control = instance->control;
    instance->pendingAlternative = 0;
    // Checked before anything changes: a raise here lands in the caller.
    if (control->stack == nullptr || control->stackFree < control->frameRecordSize) plxRaise(instance);
    // The old mark goes on the register stack first. With mark 5 and top 9, registers[9] becomes
    // 5, and top and mark both become 10, so this rule's variables start at 10.
    if (frame == nullptr || !registerPush(interp, static_cast<uintptr_t>(interp->frameMark))) {
        // The matching plxLeaveRule takes this count back instead of unwinding the caller's frame.
        ++interp->unenteredFrames;
        return 1;
    }
    interp->frameMark = interp->registerTop;
    saveFrame(instance, frame);
    unsigned char* record = plxrec::push(instance, PLX_REC_FRAME, control->frameRecordSize);
    plxrec::put(record, plxrec::kFrameRule, frame);
    plxrec::put(record, plxrec::kFrameMap, instance->streamPositions);
    plxrec::put(record, plxrec::kFrameSelected, instance->selectedStreams);
    plxrec::put(record, plxrec::kFrameCrossing, instance->crossingFlags);
    instance->streamPositions = positionMap;
    instance->selectedStreams = selectedList;
    instance->crossingFlags = crossingFlags;
    interp->currentFrame = record;
    // From here on a raise names this frame; until now it would have named the caller's, which
    // makes plxRunRule pass it on.
    interp->jumpTarget = jump;
    return 0;
}

int plxLeaveRule(ProgramInstance* instance, int /*status*/) {
    InterpState* interp = instance->interp;
    ControlState* control = instance->control;
    unsigned char* record = interp->currentFrame;
    // A procedure whose frame was never entered has nothing to leave; the
    // innermost frame is its caller's.
    if (interp->unenteredFrames > 0) {
        --interp->unenteredFrames;
        // No frame was entered, so the jump target is still the caller's and the raise lands
        // there. With no rule frame below, the result 1 has to do.
        if (abortPending(interp) && record != nullptr && record[0] == PLX_REC_FRAME) plxRaise(instance);
        return 1;
    }
    if (record == nullptr || record[0] != PLX_REC_FRAME) return 1;

    int failed = 0;
    if (interp->registerTop == 0) {
        failed = 1;
    } else {
        // Going back to the mark drops all variables registered by this rule at once. With mark
        // 10, top becomes 10, then 9, and registers[9] gives back the caller's mark 5.
        interp->registerTop = interp->frameMark;
        --interp->registerTop;
        interp->frameMark = static_cast<int32_t>(interp->registers[interp->registerTop]);
    }
    // A frame record that lies directly on the bottom record has no calling rule.
    const bool outermost = record + control->frameRecordSize == bottomRecord(control);
    instance->streamPositions = plxrec::get<uint8_t*>(record, plxrec::kFrameMap);
    instance->selectedStreams = plxrec::get<uint8_t*>(record, plxrec::kFrameSelected);
    instance->crossingFlags = plxrec::get<uint8_t*>(record, plxrec::kFrameCrossing);
    restoreFrame(instance, plxrec::get<RuleFrame*>(record, plxrec::kFrameRule));

    // No rule frame is left to catch a raise here, so a pending abort becomes the result 1.
    if (outermost) return abortPending(interp) ? 1 : 0;
    // Has to follow restoreFrame, which put back the caller's jump target; raised earlier, it
    // would name the frame being left.
    if (abortPending(interp)) plxRaise(instance);
    return failed;
}

int plxReturnOk(ProgramInstance* instance) { return plxLeaveRule(instance, 1); }

void plxRaise(ProgramInstance* instance) {
    // The flag outlives the exception, and that is what makes plxLeaveRule raise again in the
    // callers.
    instance->interp->abortFlag.store(1, std::memory_order_relaxed);
    throw PlxRaised{instance->interp->jumpTarget};
}

// Only stores the flag and does not throw, so another thread can call it; the running rule notices
// when it next tests the flag.
void plxSetAbort(ProgramInstance* instance) { instance->interp->abortFlag.store(1, std::memory_order_relaxed); }

void plxClearAbort(ProgramInstance* instance) { instance->interp->abortFlag.store(0, std::memory_order_relaxed); }

int plxAbortPending(const ProgramInstance* instance) { return abortPending(instance->interp) ? 1 : 0; }

int plxRunEntry(ProgramInstance* instance, int (*entry)(ProgramInstance*)) {
    try {
        return entry(instance);
    } catch (const PlxRaised&) {
        return PLX_FAILED;
    } catch (const std::bad_alloc&) {
        // A raise has already set the flag, but a memory failure has not, so it is set here to
        // leave the same state behind.
        plxSetAbort(instance);
        return PLX_FAILED;
    }
}

int plxInitPointerVar(ProgramInstance* instance, TypedSlot* slot) {
    slot->tag = PLX_TAG_POINTER;
    slot->value.ptr = nullptr;
    // The slot is made null before it is registered. Its entry lies above the current frame mark,
    // so leaving the rule drops it.
    return registerPush(instance->interp, reinterpret_cast<uintptr_t>(slot)) ? 1 : 0;
}

}  // namespace plx
