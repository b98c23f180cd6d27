// The audio abstraction layer: devices of the audio device layer as objects
// driven by commands. Each device has a control task that executes open,
// start, stop, reset, close and destroy one at a time, keeps a queue of
// client buffers and hands them to the device layer while it runs. Outcomes
// arrive through the state, buffer-done and error callbacks.
//
// Every function returns a FacilityCode of facility 0x3 (0 = success).
#pragma once

#include "audio/dil.h"

#include <cstdint>

inline constexpr uint32_t EAL_TYPE_PLAYBACK = 1;
inline constexpr uint32_t EAL_TYPE_RECORD = 2;

// Device states.
inline constexpr uint32_t EAL_STATE_CLOSED = 0;
inline constexpr uint32_t EAL_STATE_OPEN = 1;
inline constexpr uint32_t EAL_STATE_RUNNING = 2;
inline constexpr uint32_t EAL_STATE_STARVED = 3;  // running without buffers
inline constexpr uint32_t EAL_STATE_ENDED = 4;    // created or destroyed

// AudioBuffer.ealState
inline constexpr uint32_t EAL_BUFFER_FREE = 0;
inline constexpr uint32_t EAL_BUFFER_REGISTERED = 1;
inline constexpr uint32_t EAL_BUFFER_RETURNED = 4;
inline constexpr uint32_t EAL_BUFFER_SUBMITTED = 6;

inline constexpr FacilityCode EAL_OK = 0;
inline constexpr FacilityCode EAL_ERR_ALREADY_REGISTERED = 0x30011;
inline constexpr FacilityCode EAL_ERR_BUSY = 0x3001A;      // device running
inline constexpr FacilityCode EAL_ERR_NOT_OPEN = 0x3001C;  // device not open
inline constexpr FacilityCode EAL_ERR_DEVICES_LEFT = 0x3001D;
inline constexpr FacilityCode EAL_ERR_BAD_HANDLE = 0x3002F;
inline constexpr FacilityCode EAL_ERR_STATE = 0x30035;  // wrong state, command pending
inline constexpr FacilityCode EAL_ERR_NULL_POINTER = 0x30034;
inline constexpr FacilityCode EAL_ERR_BAD_TYPE = 0x3003B;
inline constexpr FacilityCode EAL_ERR_NO_MEMORY = 0x3003F;
inline constexpr FacilityCode EAL_ERR_LAYER_NOT_OPEN = 0x30051;
inline constexpr FacilityCode EAL_ERR_DRIVER_CLOSE = 0x30057;
inline constexpr FacilityCode EAL_ERR_DRIVER_OPEN = 0x30058;
inline constexpr FacilityCode EAL_ERR_DRIVER_RESET = 0x30059;
inline constexpr FacilityCode EAL_ERR_DRIVER_START = 0x3005A;
inline constexpr FacilityCode EAL_ERR_DRIVER_STOP = 0x3005B;
inline constexpr FacilityCode EAL_ERR_DRIVER_SUBMIT = 0x3005C;
inline constexpr FacilityCode EAL_ERR_VOLUME_ABOVE_100 = 0x3005E;
inline constexpr FacilityCode EAL_ERR_SYSTEM = 0x34001;
inline constexpr FacilityCode EAL_ERR_SEM_DELETE = 0x34007;
inline constexpr FacilityCode EAL_ERR_TASK = 0x3400B;
inline constexpr FacilityCode EAL_ERR_NO_DEVICE = 0x38001;
inline constexpr FacilityCode EAL_ERR_QUEUE_DONE = 0x3800E;   // every registered buffer is out
inline constexpr FacilityCode EAL_ERR_QUEUE_EMPTY = 0x3800F;  // nothing registered
inline constexpr FacilityCode EAL_ERR_TABLE_FULL = 0x38012;
inline constexpr FacilityCode EAL_ERR_NOT_REGISTERED = 0x38014;

struct EalDevice;  // opaque; its address is the client's handle

using EalBufDoneCB = void (*)(EalDevice* device, AudioBuffer* buffer, uintptr_t user);
using EalStateCB = void (*)(EalDevice* device, uint32_t newState, uint32_t oldState, uint32_t requested,
                            uintptr_t user);
using EalErrorCB = void (*)(EalDevice* device, FacilityCode code, uintptr_t user);

// Carries nothing in this system.
struct EalDevOptions {
    uint32_t reserved = 0;
};

struct EalTaskInfo {
    uint32_t started = 0;  // 1 when the control task runs
    uint32_t taskId = 0;
};

[[nodiscard]] FacilityCode ealOpen();
[[nodiscard]] FacilityCode ealOpenEx(uint32_t extraStack);
[[nodiscard]] FacilityCode ealClose();
[[nodiscard]] FacilityCode ealQueryDevCount(uint32_t type, uint32_t* count);

[[nodiscard]] FacilityCode ealDevCreate(uint32_t index, uint32_t type, EalDevice** device, const EalDevOptions* options,
                                        EalTaskInfo* task);
[[nodiscard]] FacilityCode ealDevDestroy(EalDevice** device);
[[nodiscard]] FacilityCode ealDevOpen(EalDevice* device, const AudioFormat* format, uint32_t reserved);
[[nodiscard]] FacilityCode ealDevStart(EalDevice* device, uint32_t reserved);
[[nodiscard]] FacilityCode ealDevStop(EalDevice* device);
[[nodiscard]] FacilityCode ealDevReset(EalDevice* device);
[[nodiscard]] FacilityCode ealDevClose(EalDevice* device);
[[nodiscard]] FacilityCode ealDevRegisterBuffer(EalDevice* device, AudioBuffer* buffer);

[[nodiscard]] FacilityCode ealDevRegisterBufDoneCB(EalDevice* device, EalBufDoneCB callback, uintptr_t user);
[[nodiscard]] FacilityCode ealDevUnregisterBufDoneCB(EalDevice* device, uintptr_t* user);
[[nodiscard]] FacilityCode ealDevRegisterStateCB(EalDevice* device, EalStateCB callback, uintptr_t user);
[[nodiscard]] FacilityCode ealDevUnregisterStateCB(EalDevice* device, uintptr_t* user);
[[nodiscard]] FacilityCode ealDevRegisterErrorCB(EalDevice* device, EalErrorCB callback, uintptr_t user);
[[nodiscard]] FacilityCode ealDevUnregisterErrorCB(EalDevice* device, uintptr_t* user);

// Volume in percent of the open device of that index and type.
[[nodiscard]] FacilityCode ealMixGetVolume(uint32_t index, uint32_t type, uint32_t* percent);
[[nodiscard]] FacilityCode ealMixSetVolume(uint32_t index, uint32_t type, const uint32_t* percent);
