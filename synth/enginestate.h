// Host-side state of one program instance: the engine's life-cycle words,
// the host's callback pairs that the rule program fires, the engine text
// buffers and the status word.
#pragma once

#include <atomic>
#include <cstdint>

#include "synth/runtime/devicedriver.h"
#include "synth/ulqjajp.h"

namespace synth {

struct TextBufferPair;

template <class Fn> struct HostCallback {
    Fn fn = nullptr;
    void* user = nullptr;
};

struct EngineState {
    int32_t phoneEvents = 0;  // 0: no phone events
    int32_t initialised = 0;
    int32_t terminated = 0;
    // Written by stop on the host's stop thread.
    std::atomic<int32_t> stopped{0};
    // A second add text on another thread reads it.
    std::atomic<int32_t> busy{0};
    HostCallback<UlqReservedFn> reserved;
    HostCallback<UlqPositionFn> position;
    HostCallback<UlqIndexPassedFn> indexPassed;
    HostCallback<UlqSettingFn> setting;
    HostCallback<UlqNotifyFn> notify;
    HostCallback<UlqVoiceQueryFn> voiceQuery;
    plx::DeviceDriver textDevice;          // behind the engine logical files
    plx::DeviceDriver outputDevice;        // attached by nothing
    int32_t reservedA = 0, reservedB = 0;  // reported by getStatus, never written
    // Shared by a running add text and one entered on another thread.
    std::atomic<int32_t> status{0};
    TextBufferPair* textPair = nullptr;    // wordsin input, sprout output
    TextBufferPair* errorPair = nullptr;   // read by readError
    TextBufferPair* concatPair = nullptr;  // consprout output
    int32_t filesOpened = 0;
    // plxStart succeeded, and neither freeResources nor the terminate entry
    // has freed anything yet: only then may rule entries run on the
    // instance's control stack, pool, files and text pairs.
    int32_t started = 0;
    int32_t freed = 0;
};

// Null when out of memory.
EngineState* engineStateCreate();
// Frees the text pairs that still exist, then the state (null allowed).
void engineStateFree(EngineState* state);
// Frees the three text pairs and clears their references.
void engineFreeTextPairs(EngineState* state);
// Hands engineStateCreate and engineStateFree to the run-time's module set-up;
// the engine calls it before it makes a program instance.
void engineStateRegister();

}  // namespace synth
