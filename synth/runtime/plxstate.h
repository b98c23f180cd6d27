// The run-time's per-instance module states and their life cycle.
#pragma once

#include <atomic>
#include <cstdint>

#include "synth/runtime/nodepool.h"
#include "synth/runtime/program.h"

namespace plx {

constexpr int32_t PLX_REGISTER_CAPACITY = 999;
constexpr int32_t PLX_CONTROL_STACK_BYTES = 8192;
constexpr uint8_t PLX_VALUE_STACK_CAPACITY = 5;
constexpr uint8_t PLX_VALUE_STACK_EMPTY = 255;

struct ScanPosition {
    void* node;
    uint8_t stream;
    uint8_t direction;  // 0 backward, 1 forward
    uint8_t firstStep;  // 1 right after a scan starts
    uint8_t spare;
};

struct InterpState {
    int32_t registerTop;
    uintptr_t registers[PLX_REGISTER_CAPACITY];
    int32_t frameMark;
    // Written by the host's stop and abort from other threads.
    std::atomic<int32_t> abortFlag;
    const void* jumpTarget;
    int8_t resetLevel;
    int32_t loopStatement;
    int32_t currentStatement;
    ScanPosition scan;
    uint8_t trailFlag;
    unsigned char* currentFrame;  // type-7 record of the innermost rule, or the bottom
    int8_t comparison;
    uint8_t selectedCount;
    int32_t consistencyChecks;
    int32_t interestMode;
    uint8_t* interestFlags;
    int32_t pristine;
    int32_t linkBase;
    uint16_t lastLexiconValue;
    // Rule procedures whose frame could not be entered and that have not yet
    // called plxLeaveRule; their leave must not unwind the caller's frame.
    int32_t unenteredFrames;
};

// One value-stack entry: an int16, int32 or symbol byte at the start of
// `data`; pointers and records keep only their tag.
struct PlxValue {
    unsigned char data[4];
    int16_t tag;
};

struct ControlState {
    void* firstNode;
    void* lastNode;
    int32_t orderCache[2];
    void* interestList;
    int32_t nodeSize;

    PlxValue* valueStack;
    uint8_t valueTop;

    int32_t frameRecordSize;
    int32_t trailHeaderSize;
    int32_t scanRecordSize;
    int32_t alternativeSize;
    int32_t barrierSize;

    const char* undefinedText;

    // Control stack: one chunk, growing downward from its end.
    unsigned char* stack;
    unsigned char* stackPointer;
    int32_t stackFree;
    int32_t stackSize;

    NodePool pool;
};

// The engine state belongs to the engine layer, which registers how to make
// and free it; the module set-up calls these in the state's turn. Without
// registered hooks an instance has no engine state. One table serves the
// process: the table in place when an instance is freed frees its state.
struct PlxEngineStateHooks {
    EngineState* (*create)();          // null when out of memory
    void (*free)(EngineState* state);  // null allowed
};
void plxSetEngineStateHooks(const PlxEngineStateHooks* hooks);

// 0 on success, -2 when memory runs out (the states made so far stay).
int plxInitModules(ProgramInstance* instance);
void plxFreeModules(ProgramInstance* instance);
// 1 on success.
int plxResetRunState(ProgramInstance* instance);
void plxResetVars(ProgramInstance* instance);
// Control stack, node pool and value stack; 1 on success, 0 on failure.
int plxControlSetup(ProgramInstance* instance);
void plxFreeControlBuffers(ProgramInstance* instance);
void plxFreeValueStack(ProgramInstance* instance);

}  // namespace plx
