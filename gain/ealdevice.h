// Internal: the device object of the abstraction layer, its drivers over the
// device layer, and the lock and semaphore helpers the sources share.
#pragma once

#include "gain/eal.h"
#include "syslayer/ralrc.h"

#include <cstdint>

namespace gainprof {

// Commands of the control task.
enum : uint32_t {
    EAL_CMD_NONE = 0,  // woken without a command: the queue ran dry
    EAL_CMD_DESTROY = 1,
    EAL_CMD_BUFFER = 2,
    EAL_CMD_START = 4,
    EAL_CMD_STOP = 5,
    EAL_CMD_RESET = 6,
    EAL_CMD_OPEN = 7,
    EAL_CMD_CLOSE = 8,
    EAL_CMD_WAIT_FAILED = 9,
};

// Registration bits of the callback block.
inline constexpr uint32_t EAL_CB_BUFDONE = 0x1;
inline constexpr uint32_t EAL_CB_STATE = 0x2;
inline constexpr uint32_t EAL_CB_ERROR = 0x4;

struct EalCallbackBlock {
    uint32_t flags = 0;
    EalBufDoneCB bufDone = nullptr;
    uintptr_t bufDoneUser = 0;
    EalStateCB state = nullptr;
    uintptr_t stateUser = 0;
    EalErrorCB error = nullptr;
    uintptr_t errorUser = 0;
    RalHandle lock = 0;
};

class EalDriver;

}  // namespace gainprof

struct EalDevice {
    RalHandle lock = 0;
    uint32_t references = 1;  // the table's
    gainprof::EalCallbackBlock callbacks;
    uint32_t type = 0;
    uint32_t index = 0;
    AudioBuffer* first = nullptr;
    AudioBuffer* last = nullptr;
    AudioBuffer* cursor = nullptr;  // last buffer handed to the device layer
    AudioFormat format{1, 11025, 16, 1};
    uint32_t pending = gainprof::EAL_CMD_NONE;
    bool outstanding = false;
    RalHandle commandSem = 0;
    RalHandle doneSem = 0;
    uint32_t state = EAL_STATE_ENDED;
    uint32_t requested = 0;
    gainprof::EalDriver* driver = nullptr;
};

namespace gainprof {

// The control task's object over one device-layer device.
class EalDriver {
public:
    explicit EalDriver(EalDevice* device);
    virtual ~EalDriver() = default;
    virtual FacilityCode start() = 0;
    virtual FacilityCode submit(AudioBuffer* buffer) = 0;
    virtual FacilityCode reset() = 0;
    virtual FacilityCode stop() = 0;
    FacilityCode open();
    FacilityCode close();

    EalDevice* device;
    DilDevice* dil = nullptr;
    DilCallbacks callbacks;
    uint32_t openFlags = 0;
};

class EalRecordDriver : public EalDriver {
public:
    using EalDriver::EalDriver;
    FacilityCode start() override;
    FacilityCode submit(AudioBuffer* buffer) override;
    FacilityCode reset() override;
    FacilityCode stop() override;
};

class EalPlaybackDriver : public EalDriver {
public:
    using EalDriver::EalDriver;
    FacilityCode start() override;
    FacilityCode submit(AudioBuffer* buffer) override;
    FacilityCode reset() override;
    FacilityCode stop() override;
};

// A device-layer code as this layer's: the same number under facility 3.
inline FacilityCode ealWithFacility3(FacilityCode code) { return code == 0 ? 0 : (code & 0xFFFFu) | 0x30000u; }

// Run-time-layer primitives as layer codes (0 or 0x34001, 0x3003F, 0x34007).
FacilityCode ealMutexCreate(RalHandle* handle);
FacilityCode ealMutexDelete(RalHandle handle);
FacilityCode ealLock(RalHandle handle);
FacilityCode ealUnlock(RalHandle handle);
FacilityCode ealSemCreate(RalHandle* handle);
FacilityCode ealSemDelete(RalHandle handle);
FacilityCode ealSemSignal(RalHandle handle);  // a second signal counts as success
FacilityCode ealSemWait(RalHandle handle);

// The device-layer lock, held around device-layer open, close, start,
// device count and volume calls.
FacilityCode ealDilLock();
void ealDilUnlock();
// Enters (or, with null, clears) the open device of the driver's index in
// the volume index tables; 0x38001 for an index of 8 or more.
FacilityCode ealIndexEnter(EalDriver* driver, bool open);

// Control task entry; argument the driver.
void ealControlTask(void* argument);
// Changes the device state and reports it; 0x34001 when the callback lock
// fails (the old state is then restored).
FacilityCode ealChangeState(EalDevice* device, uint32_t newState, uint32_t requested);
void ealReportError(EalDevice* device, FacilityCode code);
void ealReportBufferDone(EalDevice* device, AudioBuffer* buffer);
// Detaches the queue and returns each buffer of that snapshot.
void ealHandBackAll(EalDevice* device);
// Frees the device's semaphores, locks and memory (not its driver).
void ealDeviceFree(EalDevice* device);

// Device-layer callbacks (user = the driver).
void ealOnBufferDone(void* user, AudioBuffer* buffer);
void ealOnDeviceError(void* user, FacilityCode code);

}  // namespace gainprof
