// The abstraction layer's process-wide state and its client calls: layer
// open and close, device lookup, creation and destruction, command posting,
// buffer registration, callback registration and volume access.
#include "gain/ealdevice.h"

#include "syslayer/raltask.h"

#include <atomic>
#include <cstring>
#include <new>

using namespace gainprof;

namespace {

// Carries out client calls either by changing a device's queue or callback block directly, or by
// leaving a command for its control task. A handle is first looked up in the table under the open
// lock, which yields the device lock and a reference that keeps the object alive until the call
// ends. A command goes into the pending field and the task is woken through the command semaphore,
// so the call returns before the work is done; destruction waits for its own command to finish.
// The volume calls bypass the task and reach the open device through the index tables under the
// device-layer lock.
constexpr uint32_t kTableSlots = 255;
constexpr uint32_t kIndexSlots = 8;

std::atomic<RalHandle> gOpenLock{0};  // the layer is open while it exists
std::atomic<RalHandle> gDilLock{0};
EalDevice* gTable[kTableSlots];  // under the open lock
uint32_t gTableCount = 0;
// Row 0 is playback and row 1 is record. A device with an index of 8 or more has no entry, so the
// volume calls cannot reach it.
EalDriver* gIndex[2][kIndexSlots];  // per type, under the device-layer lock

bool layerOpen() { return gOpenLock.load() != 0; }

// Finds the handle in the table, takes its device lock and one reference.
FacilityCode findDevice(EalDevice* handle) {
    if (!layerOpen()) return EAL_ERR_LAYER_NOT_OPEN;
    if (ealLock(gOpenLock) != EAL_OK) return EAL_ERR_SYSTEM;
    bool found = false;
    // Free slots hold null, so a null handle has to be kept out of the comparison or it would
    // match one of them.
    for (uint32_t i = 0; handle != nullptr && i < kTableSlots && !found; ++i) found = gTable[i] == handle;
    // The handle is dereferenced only after it was found in the table. The open lock is still held
    // here, so a concurrent destroy cannot take the device out between the lookup and the lock.
    FacilityCode rc = found ? ealLock(handle->lock) : EAL_ERR_BAD_HANDLE;
    if (rc == EAL_OK) ++handle->references;
    ealUnlock(gOpenLock);
    return rc;
}

// Drops the call's reference; the lock goes before a last reference frees.
void releaseDevice(EalDevice* d) {
    // The count is read under the device lock, because after the unlock another call may change it
    // or free the device.
    bool last = --d->references == 0;
    ealUnlock(d->lock);
    if (last) ealDeviceFree(d);
}

// Waits until the previous client command of the device is done (called
// and returning with the device lock held).
void awaitIdle(EalDevice* d) {
    while (d->outstanding) {
        // The control task takes this lock itself to fetch the command and to change the state, so
        // waiting with it held would never end. The caller's reference keeps the device in memory
        // meanwhile.
        ealUnlock(d->lock);
        ealSemWait(d->doneSem);
        ealLock(d->lock);
        // The task signals the semaphore but leaves this flag alone; the waiter that consumed the
        // signal clears it.
        d->outstanding = false;
    }
}

// The code tells the client what is in the way: closing a running device gives EAL_ERR_BUSY,
// closing a closed one EAL_ERR_STATE, and a start in any state but open gives EAL_ERR_NOT_OPEN.
// Reset passes in every state.
FacilityCode stateCheck(uint32_t command, uint32_t state) {
    switch (command) {
    case EAL_CMD_DESTROY:
    case EAL_CMD_OPEN: return state == EAL_STATE_CLOSED ? EAL_OK : EAL_ERR_STATE;
    case EAL_CMD_START: return state == EAL_STATE_OPEN ? EAL_OK : EAL_ERR_NOT_OPEN;
    case EAL_CMD_CLOSE:
        if (state == EAL_STATE_OPEN) return EAL_OK;
        return state == EAL_STATE_RUNNING || state == EAL_STATE_STARVED ? EAL_ERR_BUSY : EAL_ERR_STATE;
    default: return EAL_OK;
    }
}

// Posts a client command after the state test (device lock held). A stop
// of a device that does not run posts nothing.
FacilityCode postChecked(EalDevice* d, uint32_t command) {
    if (command == EAL_CMD_STOP && d->state != EAL_STATE_RUNNING && d->state != EAL_STATE_STARVED) return EAL_OK;
    FacilityCode rc = stateCheck(command, d->state);
    if (rc != EAL_OK) return rc;
    // The command is stored before the signal because the woken task reads this field. It may
    // replace a pending EAL_CMD_BUFFER; the buffer itself stays in the queue.
    d->pending = command;
    d->outstanding = true;
    if (ealSemSignal(d->commandSem) != EAL_OK) {
        // A command the task was not woken for is withdrawn, otherwise the next call would wait in
        // awaitIdle for an answer that never comes.
        d->pending = EAL_CMD_NONE;
        d->outstanding = false;
        return EAL_ERR_SYSTEM;
    }
    return EAL_OK;
}

// Success means posted, not carried out; a failure in the task arrives through the error callback.
// Because of awaitIdle the state test sees the result of the previous command: a start right after
// an open waits for the open and then finds the device open.
FacilityCode postCommand(EalDevice* handle, uint32_t command) {
    FacilityCode rc = findDevice(handle);
    if (rc != EAL_OK) return rc;
    awaitIdle(handle);
    rc = postChecked(handle, command);
    releaseDevice(handle);
    return rc;
}

// The caller holds the open lock. The count drops only when the device was really in the table.
void removeFromTable(EalDevice* d) {
    for (uint32_t i = 0; i < kTableSlots; ++i)
        if (gTable[i] == d) {
            gTable[i] = nullptr;
            --gTableCount;
        }
}

// Stops at the first failure and leaves the remaining handles 0. The delete helpers skip 0, so
// ealDeviceFree can also take down a half-built device.
FacilityCode makeDeviceObjects(EalDevice* d) {
    FacilityCode rc = ealSemCreate(&d->commandSem);
    if (rc == EAL_OK) rc = ealSemCreate(&d->doneSem);
    if (rc == EAL_OK) rc = ealMutexCreate(&d->lock);
    if (rc == EAL_OK) rc = ealMutexCreate(&d->callbacks.lock);
    return rc;
}

FacilityCode startControlTask(EalDevice* d, EalTaskInfo* task) {
    RalTaskCreateParms t;
    t.entry = ealControlTask;
    // The task gets the driver, not the device, and deletes it when its loop ends.
    t.argument = d->driver;
    t.priorityLevel = RAL_PRIORITY_NORMAL;
    std::strcpy(t.taskName, "EalCtrl");
    if (ralTaskCreate(&t) != RAL_RC_OK) return EAL_ERR_TASK;
    if (task) *task = {1, t.taskId};
    return EAL_OK;
}

// Steps 2 to 6 of creation, under the open and device-layer locks.
FacilityCode createLocked(uint32_t index, uint32_t type, EalDevice** out, EalTaskInfo* task) {
    uint32_t count = 0;
    FacilityCode rc = ealWithFacility3(dilQueryDevCount(type, &count));
    if (rc != EAL_OK) return rc;
    // With a count of 2, indexes 0 and 1 are accepted.
    if (index >= count) return EAL_ERR_NO_DEVICE;
    EalDevice* d = new (std::nothrow) EalDevice;
    if (d == nullptr) return EAL_ERR_NO_MEMORY;
    d->type = type;
    d->index = index;
    if (type == EAL_TYPE_RECORD)
        d->driver = new (std::nothrow) EalRecordDriver(d);
    else
        d->driver = new (std::nothrow) EalPlaybackDriver(d);
    rc = d->driver ? EAL_OK : EAL_ERR_NO_MEMORY;
    if (rc == EAL_OK) {
        d->state = EAL_STATE_CLOSED;
        d->requested = 1;
        rc = makeDeviceObjects(d);
    }
    // The search needs no bound: ealDevCreate has refused a full table under the same open lock,
    // so a free slot exists.
    uint32_t slot = 0;
    while (rc == EAL_OK && gTable[slot] != nullptr) ++slot;
    if (rc == EAL_OK) {
        gTable[slot] = d;
        ++gTableCount;
        // The task starts last because it waits on the command semaphore and takes the device lock
        // at once, so both must exist and the state must be set.
        rc = startControlTask(d, task);
        if (rc != EAL_OK) removeFromTable(d);
    }
    if (rc != EAL_OK) {
        // No task took over the driver on this path, so it is deleted here.
        delete d->driver;
        ealDeviceFree(d);
        return rc;
    }
    *out = d;
    return EAL_OK;
}

// Runs body on the device's callback block, under the block's lock.
FacilityCode withCallbacks(EalDevice* d, auto body) {
    FacilityCode rc = findDevice(d);
    if (rc != EAL_OK) return rc;
    if (ealLock(d->callbacks.lock) != EAL_OK) {
        rc = EAL_ERR_SYSTEM;
    } else {
        rc = body(d->callbacks);
        ealUnlock(d->callbacks.lock);
    }
    releaseDevice(d);
    return rc;
}

FacilityCode registerCallback(EalDevice* d, uint32_t bit, auto set) {
    return withCallbacks(d, [&](EalCallbackBlock& b) {
        // The first registration stays in force: a second one is refused and leaves the stored
        // callback untouched until it is unregistered.
        if (b.flags & bit) return EAL_ERR_ALREADY_REGISTERED;
        set(b);
        b.flags |= bit;
        return EAL_OK;
    });
}

// Callbacks run under the same block lock, so this waits for one in progress on another task, and
// afterwards the old callback is not called again. The user value goes back to the client if it
// asked for it.
FacilityCode unregisterCallback(EalDevice* d, uint32_t bit, uintptr_t* user, auto clear) {
    return withCallbacks(d, [&](EalCallbackBlock& b) {
        if (!(b.flags & bit)) return EAL_ERR_NOT_REGISTERED;
        const uintptr_t u = clear(b);
        b.flags &= ~bit;
        if (user) *user = u;
        return EAL_OK;
    });
}

// Finds the open device-layer device of the volume index tables.
FacilityCode findIndexed(uint32_t index, uint32_t type, DilDevice** dil) {
    if (index >= kIndexSlots) return EAL_ERR_NO_DEVICE;
    if (type != EAL_TYPE_PLAYBACK && type != EAL_TYPE_RECORD) return EAL_ERR_BAD_TYPE;
    // Types 1 and 2 select rows 0 and 1, the same mapping as in ealIndexEnter; the type test above
    // keeps the subtraction in range.
    EalDriver* driver = gIndex[type - 1][index];
    if (driver == nullptr || driver->dil == nullptr) return EAL_ERR_NOT_OPEN;
    *dil = driver->dil;
    return EAL_OK;
}

// Runs body on that device, under the device-layer lock.
FacilityCode withIndexed(uint32_t index, uint32_t type, auto body) {
    if (!layerOpen()) return EAL_ERR_LAYER_NOT_OPEN;
    if (ealDilLock() != EAL_OK) return EAL_ERR_SYSTEM;
    DilDevice* dil = nullptr;
    FacilityCode rc = findIndexed(index, type, &dil);
    // The lock stays held during body because closing a device takes it too, so the device cannot
    // be closed in the middle of the call.
    if (rc == EAL_OK) rc = body(dil);
    ealDilUnlock();
    return rc;
}

}  // namespace

namespace gainprof {

FacilityCode ealDilLock() { return ealLock(gDilLock); }

}  // namespace gainprof
namespace gainprof {

void ealDilUnlock() { ealUnlock(gDilLock); }

// The caller holds the device-layer lock. An index beyond the tables gives an error but does not
// undo the opening of the device.
FacilityCode ealIndexEnter(EalDriver* driver, bool open) {
    EalDevice* d = driver->device;
    if (d->index >= kIndexSlots) return EAL_ERR_NO_DEVICE;
    gIndex[d->type == EAL_TYPE_RECORD ? 1 : 0][d->index] = open ? driver : nullptr;
    return EAL_OK;
}

void ealDeviceFree(EalDevice* d) {
    ealSemDelete(d->commandSem);
    ealSemDelete(d->doneSem);
    ealMutexDelete(d->lock);
    ealMutexDelete(d->callbacks.lock);
    delete d;
}

}  // namespace gainprof

FacilityCode ealOpen() { return ealOpenEx(8192); }

FacilityCode ealOpenEx(uint32_t extraStack) {
    // Opens are not counted: a repeated open succeeds without effect, and one ealClose closes the
    // layer.
    if (layerOpen()) return EAL_OK;
    RalHandle openLock = 0, dilLock = 0;
    FacilityCode rc = ealMutexCreate(&openLock);
    if (rc == EAL_OK) rc = ealMutexCreate(&dilLock);
    if (rc == EAL_OK) rc = ealWithFacility3(dilOpen(extraStack));
    if (rc != EAL_OK) {
        // Handles that were never made are still 0 and are skipped, so this undoes whichever step
        // failed.
        ealMutexDelete(dilLock);
        ealMutexDelete(openLock);
        return rc;
    }
    std::memset(gTable, 0, sizeof gTable);
    std::memset(gIndex, 0, sizeof gIndex);
    gTableCount = 0;
    gDilLock = dilLock;
    // Stored last, since a nonzero open lock is what marks the layer open; the tables and the
    // device-layer lock must be ready by then.
    gOpenLock = openLock;
    return EAL_OK;
}

FacilityCode ealClose() {
    if (!layerOpen()) return EAL_OK;
    if (ealLock(gOpenLock) != EAL_OK) return EAL_ERR_SYSTEM;
    uint32_t count = gTableCount;
    ealUnlock(gOpenLock);
    if (count != 0) return EAL_ERR_DEVICES_LEFT;
    // The global is zeroed before the mutex is deleted, so a call that tests it from here on
    // answers EAL_ERR_LAYER_NOT_OPEN.
    ealMutexDelete(gOpenLock.exchange(0));
    ealDilLock();
    // The layer is closed whatever the device layer answers; its only
    // failure is a completion thread that did not confirm its end.
    (void)dilClose();
    ealDilUnlock();
    ealMutexDelete(gDilLock.exchange(0));
    return EAL_OK;
}

FacilityCode ealQueryDevCount(uint32_t type, uint32_t* count) {
    if (!layerOpen()) return EAL_ERR_LAYER_NOT_OPEN;
    // Tested before the type, so a null count succeeds even with an invalid type.
    if (count == nullptr) return EAL_OK;
    if (type != EAL_TYPE_PLAYBACK && type != EAL_TYPE_RECORD) return EAL_ERR_BAD_TYPE;
    if (ealDilLock() != EAL_OK) return EAL_ERR_SYSTEM;
    FacilityCode rc = ealWithFacility3(dilQueryDevCount(type, count));
    ealDilUnlock();
    return rc;
}

FacilityCode ealDevCreate(uint32_t index, uint32_t type, EalDevice** device, const EalDevOptions*, EalTaskInfo* task) {
    // Cleared first, so that on every failure the client reads started as 0.
    if (task) *task = {};
    if (!layerOpen()) return EAL_ERR_LAYER_NOT_OPEN;
    if (device == nullptr) return EAL_ERR_NULL_POINTER;
    if (ealLock(gOpenLock) != EAL_OK) return EAL_ERR_SYSTEM;
    FacilityCode rc = EAL_OK;
    EalDevice* made = nullptr;
    if (gTableCount >= kTableSlots) {
        rc = EAL_ERR_TABLE_FULL;
    } else if (type != EAL_TYPE_PLAYBACK && type != EAL_TYPE_RECORD) {
        rc = EAL_ERR_BAD_TYPE;
    } else if (ealDilLock() != EAL_OK) {
        rc = EAL_ERR_SYSTEM;
    } else {
        rc = createLocked(index, type, &made, task);
        ealDilUnlock();
    }
    ealUnlock(gOpenLock);
    if (rc == EAL_OK) *device = made;
    return rc;
}

FacilityCode ealDevDestroy(EalDevice** device) {
    if (device == nullptr) return EAL_ERR_BAD_HANDLE;
    EalDevice* d = *device;
    FacilityCode rc = findDevice(d);
    if (rc != EAL_OK) return rc;
    awaitIdle(d);
    rc = postChecked(d, EAL_CMD_DESTROY);
    if (rc != EAL_OK) {
        releaseDevice(d);
        return rc;
    }
    // The task needs this lock to fetch the command and end its loop.
    ealUnlock(d->lock);
    ealSemWait(d->doneSem);  // the task has ended its loop
    // The device lock must be free here: findDevice takes the open lock first and the device lock
    // second, and the reverse order could deadlock with it.
    ealLock(gOpenLock);
    removeFromTable(d);
    ealUnlock(gOpenLock);
    ealLock(d->lock);
    d->outstanding = false;
    // With no other call in progress the count goes from 2 to 1 here and to 0 in releaseDevice,
    // which frees the device. Otherwise the last call still holding a reference frees it.
    --d->references;  // the table's
    releaseDevice(d);
    *device = nullptr;
    return EAL_OK;
}

FacilityCode ealDevOpen(EalDevice* device, const AudioFormat* format, uint32_t) {
    FacilityCode rc = findDevice(device);
    if (rc != EAL_OK) return rc;
    awaitIdle(device);
    // The device layer keeps a pointer to the format: never replace it
    // under an open device.
    rc = stateCheck(EAL_CMD_OPEN, device->state);
    if (rc == EAL_OK) {
        // A null format keeps the one from the previous open, or the default of a new device.
        if (format) device->format = *format;
        rc = postChecked(device, EAL_CMD_OPEN);
    }
    releaseDevice(device);
    return rc;
}

FacilityCode ealDevStart(EalDevice* device, uint32_t) { return postCommand(device, EAL_CMD_START); }
FacilityCode ealDevStop(EalDevice* device) { return postCommand(device, EAL_CMD_STOP); }
FacilityCode ealDevReset(EalDevice* device) { return postCommand(device, EAL_CMD_RESET); }
FacilityCode ealDevClose(EalDevice* device) { return postCommand(device, EAL_CMD_CLOSE); }

FacilityCode ealDevRegisterBuffer(EalDevice* device, AudioBuffer* buffer) {
    FacilityCode rc = findDevice(device);
    if (rc != EAL_OK) return rc;
    EalDevice* d = device;
    if (buffer == nullptr) {
        rc = EAL_ERR_NULL_POINTER;
    } else if (buffer->ealState != EAL_BUFFER_FREE) {
        rc = EAL_ERR_STATE;
    } else {
        buffer->bytesDone = 0;
        buffer->next = nullptr;
        buffer->prev = d->last;
        buffer->status = 0;
        buffer->reserved[0] = 0;
        buffer->reserved[1] &= 0x7FFFFFFFu;
        if (d->last)
            d->last->next = buffer;
        else
            d->first = buffer;
        d->last = buffer;
        buffer->ealState = EAL_BUFFER_REGISTERED;
        // A device that is not running just collects buffers, and the start submits them. A
        // pending command is not overwritten, and one pending EAL_CMD_BUFFER is enough for several
        // buffers because the submit loop takes all it finds.
        if (d->pending == EAL_CMD_NONE && (d->state == EAL_STATE_RUNNING || d->state == EAL_STATE_STARVED)) {
            d->pending = EAL_CMD_BUFFER;
            rc = ealSemSignal(d->commandSem);
        }
    }
    releaseDevice(d);
    return rc;
}

FacilityCode ealDevRegisterBufDoneCB(EalDevice* device, EalBufDoneCB callback, uintptr_t user) {
    return registerCallback(device, EAL_CB_BUFDONE, [=](EalCallbackBlock& b) {
        b.bufDone = callback;
        b.bufDoneUser = user;
    });
}

FacilityCode ealDevUnregisterBufDoneCB(EalDevice* device, uintptr_t* user) {
    return unregisterCallback(device, EAL_CB_BUFDONE, user, [](EalCallbackBlock& b) {
        b.bufDone = nullptr;
        return b.bufDoneUser;
    });
}

FacilityCode ealDevRegisterStateCB(EalDevice* device, EalStateCB callback, uintptr_t user) {
    return registerCallback(device, EAL_CB_STATE, [=](EalCallbackBlock& b) {
        b.state = callback;
        b.stateUser = user;
    });
}

FacilityCode ealDevUnregisterStateCB(EalDevice* device, uintptr_t* user) {
    return unregisterCallback(device, EAL_CB_STATE, user, [](EalCallbackBlock& b) {
        b.state = nullptr;
        return b.stateUser;
    });
}

FacilityCode ealDevRegisterErrorCB(EalDevice* device, EalErrorCB callback, uintptr_t user) {
    return registerCallback(device, EAL_CB_ERROR, [=](EalCallbackBlock& b) {
        b.error = callback;
        b.errorUser = user;
    });
}

FacilityCode ealDevUnregisterErrorCB(EalDevice* device, uintptr_t* user) {
    return unregisterCallback(device, EAL_CB_ERROR, user, [](EalCallbackBlock& b) {
        b.error = nullptr;
        return b.errorUser;
    });
}

FacilityCode ealMixGetVolume(uint32_t index, uint32_t type, uint32_t* percent) {
    if (percent == nullptr) return EAL_OK;
    return withIndexed(index, type, [&](DilDevice* dil) {
        int32_t value = 0;
        FacilityCode rc = ealWithFacility3(dilGetVolume(dil, 0, &value));
        // The client's value stays unchanged when the device layer fails.
        if (rc == EAL_OK) *percent = static_cast<uint32_t>(value);
        return rc;
    });
}

FacilityCode ealMixSetVolume(uint32_t index, uint32_t type, const uint32_t* percent) {
    if (percent == nullptr) return EAL_OK;
    // 100 passes and 101 is refused; the limit also keeps the signed conversion below in range.
    if (*percent > 100) return EAL_ERR_VOLUME_ABOVE_100;
    return withIndexed(index, type, [&](DilDevice* dil) {
        int32_t value = static_cast<int32_t>(*percent);
        return ealWithFacility3(dilSetVolume(dil, 0, &value));
    });
}
