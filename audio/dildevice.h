// Internal: the device record of the audio device layer and the helpers
// its sources share.
#pragma once

#include "audio/dil.h"
#include "platform/kernel.h"
#include "platform/wave/wave.h"

#include <cstdint>
#include <mutex>
#include <vector>

// Completion message of the completion thread: wParam the DilDevice,
// lParam the wave header.
inline constexpr uint32_t DIL_MSG_COMPLETION = 0x400 + 100;

namespace audlink {

enum DilWaitMode : uint32_t { DIL_WAIT_RETURNED = 1, DIL_WAIT_POSTED = 2 };

struct DilPending {
    uint32_t posted = 0;    // reported by the driver, not yet handled
    uint32_t atDriver = 0;  // queued, not yet handled
    // Stops, resets and closes waiting, by what they wait for: several may
    // wait at once, from different threads.
    uint32_t waitingPosted = 0;
    uint32_t waitingReturned = 0;
    // Manual-reset: set exactly while some waiter can go on.
    PkHandle wake = 0;
    PkHandle mutex = 0;  // guards the fields of this record
    // Completions whose message could not be posted; handed back by the
    // completion thread or by the next stop, reset or close.
    std::vector<PkWaveHdr*> unposted;
    // Headers the driver refused to unprepare; freed once the device closed.
    std::vector<PkWaveHdr*> held;
};

struct DilVolume {
    uint32_t muted = 0;
    uint32_t agc = 0;
    uint32_t channels = 1;
    // channels + 1 percents indexed by channel number; element 1 is -1
    // while nothing is stored.
    int32_t* stored = nullptr;
};

}  // namespace audlink

struct DilDevice {
    PkWaveHandle wave = 0;
    // Serialises unpreparing with closing: once the driver closed, a header
    // that finishes late is no longer the driver's and is freed as it is.
    std::mutex driverLock;
    bool driverClosed = false;
    uint32_t type = 0;
    const DilCallbacks* callbacks = nullptr;
    PkHandle closeEvent = 0;
    PkHandle openEvent = 0;
    audlink::DilPending pending;
    audlink::DilVolume volume;
};

namespace audlink {

FacilityCode dilMapWaveResult(PkMmResult result);
// Id of the running completion thread, 0 when the layer is closed.
uint32_t dilCompletionThreadId();

// Driver callback registered for both directions.
void dilDriverCallback(PkWaveHandle handle, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t param2);
// Completion thread work for one finished header.
void dilHandleCompletion(DilDevice* device, PkWaveHdr* header);
// Hands back completions that could not be posted (caller's thread).
void dilHandUnposted(DilDevice* device);
// Waits until the posted (stop) or at-driver (reset) count is zero.
FacilityCode dilWaitPending(DilDevice* device, DilWaitMode mode);

// Volume block: set up at open, released at close (idempotent).
FacilityCode dilVolumeSetUp(DilDevice* device, uint32_t formatChannels);
void dilVolumeRelease(DilDevice* device);

// Record-source volume control of a wave-in handle.
FacilityCode dilFindRecordControl(uint32_t waveIn, uint32_t* controlId, uint32_t* channels);

}  // namespace audlink
