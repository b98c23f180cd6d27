/*
 * Builds, resets and tears down the state that a program instance runs on. plxInitModules
 * allocates the modules and points the audio context at the stop request held in the file table,
 * and plxFreeModules releases them. plxControlSetup needs the control and interpreter blocks from
 * that step; it gives them a fresh control stack, node pool and value stack, dropping earlier ones
 * first so that it can be repeated. plxResetRunState and plxResetVars allocate nothing and rewrite
 * variables and per-stream arrays in place. The engine hooks are shared between instances through
 * an atomic pointer.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "synth/klatt/audiocontext.h"
#include "synth/runtime/controlrecord.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/tracestate.h"

namespace plx {

using klatt::audioContextCreate;

namespace {

constexpr int kOutOfMemory = -2;

// Engines on several host threads register the same table.
std::atomic<const PlxEngineStateHooks*> gEngineStateHooks{nullptr};

InterpState* interpCreate() {
    auto* interp = new (std::nothrow) InterpState{};
    if (interp != nullptr) interp->resetLevel = -1;
    return interp;
}

// The flags come from calloc in plxCreateInterest, so they go back through free, while the block
// itself came from new.
void interpFree(InterpState* interp) {
    if (interp == nullptr) return;
    std::free(interp->interestFlags);
    delete interp;
}

ControlState* controlCreate() {
    auto* control = new (std::nothrow) ControlState{};
    if (control == nullptr) return nullptr;
    control->undefinedText = "---";
    control->orderCache[0] = control->orderCache[1] = -1;
    control->valueTop = PLX_VALUE_STACK_EMPTY;
    return control;
}

void controlFree(ControlState* control) {
    if (control == nullptr) return;
    nodePoolRelease(&control->pool);
    std::free(control->stack);
    std::free(control->valueStack);
    std::free(control->interestList);  // plain block made by plxCreateInterest
    *control = ControlState{};
    delete control;
}

// A variable without a slot is skipped. With a recordSize of 0 just the tag and field are
// rewritten and no record bytes are touched.
void resetRecordVariable(const RecordVariable& variable) {
    if (variable.slot == nullptr) return;
    variable.slot->tag = variable.defaultTag;
    variable.slot->field = -1;
    if (variable.recordSize > 0) std::memset(plxSlotRecord(variable.slot), 0, static_cast<size_t>(variable.recordSize));
}

// The bottom record sits at the high end of the block and stackPointer starts on it. stackFree is
// then exactly the number of bytes between the start of the block and stackPointer, and the two
// have to be kept in step.
bool makeControlStack(ControlState* control) {
    control->stack = static_cast<unsigned char*>(std::malloc(PLX_CONTROL_STACK_BYTES));
    if (control->stack == nullptr) return false;
    control->stackSize = PLX_CONTROL_STACK_BYTES;
    control->stackPointer = control->stack + control->stackSize - plxrec::kBottomSize;
    control->stackFree = control->stackSize - plxrec::kBottomSize;
    control->stackPointer[0] = PLX_REC_BOTTOM;
    control->stackPointer[1] = 0;
    return true;
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. It also has to stay registered
// while an instance holds engine state, because plxFreeModules loads it again to find the matching
// free function.
void plxSetEngineStateHooks(const PlxEngineStateHooks* hooks) { gEngineStateHooks.store(hooks); }

// Stops at the first failed allocation with -2 and leaves the modules made so far attached to the
// instance. Pointers already there are overwritten without being freed. Without registered hooks
// the engine pointer is not touched.
int plxInitModules(ProgramInstance* instance) {
    if (instance == nullptr) return 0;
    instance->trace = traceCreate();
    if (instance->trace == nullptr) return kOutOfMemory;
    instance->interp = interpCreate();
    if (instance->interp == nullptr) return kOutOfMemory;
    instance->control = controlCreate();
    if (instance->control == nullptr) return kOutOfMemory;
    instance->audio = audioContextCreate();
    if (instance->audio == nullptr) return kOutOfMemory;
    instance->files = lfCreateTable();
    if (instance->files == nullptr) return kOutOfMemory;
    if (const PlxEngineStateHooks* hooks = gEngineStateHooks.load()) {
        instance->engine = hooks->create();
        if (instance->engine == nullptr) return kOutOfMemory;
    }
    // Synthesis polls the same stop request as the logical files.
    instance->audio->stopRequest = &instance->files->stopRequest;
    return 0;
}

void plxFreeModules(ProgramInstance* instance) {
    if (instance == nullptr) return;
    traceFree(instance->trace);
    interpFree(instance->interp);
    controlFree(instance->control);
    // The audio context holds a pointer to the stop request inside the file table, so it goes
    // before the table does.
    audioContextFree(instance->audio);
    lfFreeTable(instance->files);
    if (instance->engine != nullptr) gEngineStateHooks.load()->free(instance->engine);
    instance->trace = nullptr;
    instance->interp = nullptr;
    instance->control = nullptr;
    instance->audio = nullptr;
    instance->files = nullptr;
    instance->engine = nullptr;
}

// Returns 0 and changes nothing when a module or one of the per-stream arrays is absent.
int plxResetRunState(ProgramInstance* instance) {
    InterpState* interp = instance->interp;
    ControlState* control = instance->control;
    if (interp == nullptr || control == nullptr || instance->selectedStreams == nullptr ||
        instance->streamPositions == nullptr || instance->crossingFlags == nullptr) {
        return 0;
    }
    interp->selectedCount = 0;
    for (int s = 0; s < instance->streamCount; ++s) {
        instance->selectedStreams[s] = 0;
        // streamCount is one past the last stream index: with 5 streams every position becomes 5,
        // which no stream has as its number.
        instance->streamPositions[s] = instance->streamCount;
        instance->crossingFlags[s] = 0;
    }
    // crossingFlags has one entry more than there are streams, so the loop above does not reach
    // the last one.
    instance->crossingFlags[instance->streamCount] = 0;
    // A full stream reset allocates new end nodes without updating these variables, so this has to
    // run after it for them to hold the current nodes.
    if (instance->firstNodeVar != nullptr) instance->firstNodeVar->value.ptr = control->firstNode;
    if (instance->lastNodeVar != nullptr) instance->lastNodeVar->value.ptr = control->lastNode;
    for (int32_t i = 0; i < instance->recordVarCount; ++i) resetRecordVariable(instance->recordVars[i]);
    return 1;
}

// Clears each variable through the union member of its own width. The pointer, long and short
// lists must hold no null entries, whereas a record variable may lack its slot.
void plxResetVars(ProgramInstance* instance) {
    for (int32_t i = 0; i < instance->pointerVarCount; ++i) instance->pointerVars[i]->value.ptr = nullptr;
    for (int32_t i = 0; i < instance->recordVarCount; ++i) resetRecordVariable(instance->recordVars[i]);
    for (int32_t i = 0; i < instance->longVarCount; ++i) instance->longVars[i]->value.i32 = 0;
    for (int32_t i = 0; i < instance->shortVarCount; ++i) instance->shortVars[i]->value.i16 = 0;
}

// On failure returns 0 with the buffers made so far still attached; the next setup or controlFree
// releases them.
int plxControlSetup(ProgramInstance* instance) {
    ControlState* control = instance->control;
    InterpState* interp = instance->interp;
    if (control == nullptr || interp == nullptr) return 0;
    plxFreeControlBuffers(instance);
    plxFreeValueStack(instance);

    // Records use the run-time's own layout; the program's frame-size byte
    // only ever makes frame records larger.
    const int32_t programFrame = ((instance->frameSize - 1) & ~1) + 2;
    // programFrame is the frame size rounded up to an even number: 5 and 6 both give 6, 7 gives 8.
    // The run-time's minimum wins when it is larger.
    control->frameRecordSize = programFrame > plxrec::kFrameMinimum ? programFrame : plxrec::kFrameMinimum;
    control->trailHeaderSize = plxrec::kTrailBytes;
    control->scanRecordSize = plxrec::kScanSize;
    control->alternativeSize = plxrec::kAlternativeSize;
    control->barrierSize = plxrec::kBarrierSize;

    if (!makeControlStack(control) || nodePoolInit(&control->pool) == 0) return 0;
    // Execution starts with the bottom record as the current frame, so the stack has to exist
    // before this line.
    interp->currentFrame = control->stackPointer;

    control->valueStack = static_cast<PlxValue*>(std::calloc(PLX_VALUE_STACK_CAPACITY, sizeof(PlxValue)));
    if (control->valueStack == nullptr) return 0;
    control->valueTop = PLX_VALUE_STACK_EMPTY;

    if (instance->initStreamKeyOffsets != nullptr) instance->initStreamKeyOffsets();
    return 1;
}

// currentFrame points into the stack and is cleared along with it. The streams' end nodes live in
// the pool released here, so plxResetStreamsAll must build them again before streams are used.
void plxFreeControlBuffers(ProgramInstance* instance) {
    ControlState* control = instance->control;
    if (control == nullptr) return;
    nodePoolRelease(&control->pool);
    std::free(control->stack);
    control->stack = nullptr;
    control->stackPointer = nullptr;
    control->stackFree = 0;
    control->stackSize = 0;
    if (instance->interp != nullptr) instance->interp->currentFrame = nullptr;
}

void plxFreeValueStack(ProgramInstance* instance) {
    ControlState* control = instance->control;
    if (control == nullptr) return;
    std::free(control->valueStack);
    control->valueStack = nullptr;
    control->valueTop = PLX_VALUE_STACK_EMPTY;
}

}  // namespace plx
