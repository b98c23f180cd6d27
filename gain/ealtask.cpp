// The device's control task: the state machine over the commands, the
// submit loop, handing back buffers, and the device-layer callbacks.
#include "gain/ealdevice.h"

using namespace gainprof;

namespace {

// Device-layer results of driver operations.
FacilityCode mapDriver(FacilityCode code, FacilityCode otherwise) {
    if (code == 0) return 0;
    // These three causes keep their own number under facility 3; any other failure becomes the
    // code of the operation that failed.
    switch (code) {
    case DIL_ERR_ALLOCATED:
    case DIL_ERR_BAD_FORMAT:
    case DIL_ERR_NO_MEMORY: return ealWithFacility3(code);
    default: return otherwise;
    }
}

// These are the commands a client call may wait for, so the task signals the done semaphore for
// them. EAL_CMD_NONE, EAL_CMD_BUFFER and EAL_CMD_WAIT_FAILED (0, 2 and 9) fall outside.
bool isClientCommand(uint32_t command) {
    return command == EAL_CMD_DESTROY || (command >= EAL_CMD_START && command <= EAL_CMD_CLOSE);
}

// A buffer without a predecessor is in the queue only if it is the head. One detached by
// ealHandBackAll has null links and fails this test.
bool isLinked(const EalDevice* d, const AudioBuffer* b) { return b->prev ? b->prev->next == b : d->first == b; }

// Device lock held.
void unlink(EalDevice* d, AudioBuffer* b) {
    if (!isLinked(d, b)) return;
    if (b->prev)
        b->prev->next = b->next;
    else
        d->first = b->next;
    if (b->next)
        b->next->prev = b->prev;
    else
        d->last = b->prev;
    // The cursor steps back so that takeNext keeps its place. With A, B, C queued and the cursor
    // on B, removing B moves it to A; the next search passes A, already submitted, and finds C.
    if (d->cursor == b) d->cursor = b->prev;
    b->next = b->prev = nullptr;
}

// The next registered buffer after the cursor (device lock held).
FacilityCode takeNext(EalDevice* d, AudioBuffer** out) {
    // Any pending command ends the submit loop, so a stop or reset need not wait until the whole
    // queue is handed over.
    if (d->pending != EAL_CMD_NONE) return EAL_ERR_STATE;
    AudioBuffer* b = d->cursor ? d->cursor : d->first;
    while (b && b->ealState != EAL_BUFFER_REGISTERED) b = b->next;
    // The two codes differ in whether a buffer was handed over before; submitLoop treats both as a
    // normal end.
    if (b == nullptr) return d->cursor ? EAL_ERR_QUEUE_DONE : EAL_ERR_QUEUE_EMPTY;
    d->cursor = b;
    b->ealState = EAL_BUFFER_SUBMITTED;
    *out = b;
    return EAL_OK;
}

FacilityCode submitLoop(EalDriver* drv) {
    EalDevice* d = drv->device;
    AudioBuffer* b = nullptr;
    if (ealLock(d->lock) != EAL_OK) return EAL_ERR_SYSTEM;
    FacilityCode rc = takeNext(d, &b);
    // The lock is not held during the submit, because the buffer-done callback takes it.
    ealUnlock(d->lock);
    while (rc == EAL_OK) {
        // Called for each buffer, but the client hears of it only when the device was not running
        // yet, for example after it had starved.
        if (ealChangeState(d, EAL_STATE_RUNNING, 1) != EAL_OK) {
            ealLock(d->lock);
            // The buffer was not handed over, so it becomes available again, and without a cursor
            // the next search starts at the head.
            b->ealState = EAL_BUFFER_REGISTERED;
            d->cursor = nullptr;
            ealUnlock(d->lock);
            return EAL_ERR_SYSTEM;
        }
        FacilityCode submitted = drv->submit(b);
        AudioBuffer* failed = nullptr;
        ealLock(d->lock);
        if (submitted != EAL_OK) {
            // A refused buffer leaves the queue under the lock. It is reported after the unlock,
            // so the client can register buffers from the callback.
            unlink(d, b);
            failed = b;
        }
        rc = takeNext(d, &b);
        ealUnlock(d->lock);
        if (failed) {
            failed->ealState = EAL_BUFFER_RETURNED;
            ealReportBufferDone(d, failed);
            ealReportError(d, submitted);
        }
    }
    // A pending command, an exhausted queue and an empty queue are the ordinary ways out of the
    // loop, not errors.
    if (rc == EAL_ERR_STATE || rc == EAL_ERR_QUEUE_DONE || rc == EAL_ERR_QUEUE_EMPTY) return EAL_OK;
    return rc;
}

FacilityCode openDevice(EalDriver* drv) {
    if (ealDilLock() != EAL_OK) return EAL_ERR_SYSTEM;
    FacilityCode rc = drv->open();
    FacilityCode indexed = rc == EAL_OK ? ealIndexEnter(drv, true) : EAL_OK;
    ealDilUnlock();
    if (rc != EAL_OK) return rc;
    rc = ealChangeState(drv->device, EAL_STATE_OPEN, 1);
    // An index beyond the volume tables still leaves the device open; the state callback comes
    // first, and the code then reaches the client as an error.
    return rc != EAL_OK ? rc : indexed;
}

FacilityCode startDevice(EalDriver* drv) {
    EalDevice* d = drv->device;
    if (ealDilLock() != EAL_OK) return EAL_ERR_SYSTEM;
    FacilityCode rc = drv->start();
    ealDilUnlock();
    if (rc != EAL_OK) return rc;
    ealLock(d->lock);
    bool haveBuffers = d->first != nullptr;
    ealUnlock(d->lock);
    // Without buffers the device starts out starved, and the first one registered wakes the task
    // to submit it.
    rc = ealChangeState(d, haveBuffers ? EAL_STATE_RUNNING : EAL_STATE_STARVED, 1);
    if (rc == EAL_OK && haveBuffers) rc = submitLoop(drv);
    return rc;
}

FacilityCode resetDevice(EalDriver* drv) {
    FacilityCode rc = drv->reset();
    if (rc != EAL_OK) return rc;
    // The client gets its buffers back before it is told of the open state.
    ealHandBackAll(drv->device);
    return ealChangeState(drv->device, EAL_STATE_OPEN, 1);
}

FacilityCode closeDevice(EalDriver* drv) {
    // The reset comes first so that the buffers can be handed back before the device closes. If it
    // fails, the device stays open and the error is reported.
    FacilityCode rc = drv->reset();
    if (rc != EAL_OK) return rc;
    ealHandBackAll(drv->device);
    if (ealDilLock() != EAL_OK) return EAL_ERR_SYSTEM;
    rc = drv->close();
    if (rc == EAL_OK) ealIndexEnter(drv, false);
    ealDilUnlock();
    if (rc != EAL_OK) return rc;
    return ealChangeState(drv->device, EAL_STATE_CLOSED, 1);
}

// Unlike a reset, this does not hand back the queue.
FacilityCode stopDevice(EalDriver* drv) {
    FacilityCode rc = drv->stop();
    if (rc != EAL_OK) return rc;
    return ealChangeState(drv->device, EAL_STATE_OPEN, 1);
}

// One command in one state; *ended once the task must leave its loop,
// with *endCode the code it ends with.
FacilityCode act(EalDriver* drv, uint32_t state, uint32_t command, bool* ended, FacilityCode* endCode) {
    EalDevice* d = drv->device;
    switch (state) {
    case EAL_STATE_CLOSED:
        switch (command) {
        case EAL_CMD_OPEN: return openDevice(drv);
        // The driver has no device-layer device in this state, so only the queue is emptied and no
        // state change is reported.
        case EAL_CMD_RESET: ealHandBackAll(d); return EAL_OK;
        case EAL_CMD_DESTROY: *ended = true; return ealChangeState(d, EAL_STATE_ENDED, 1);
        case EAL_CMD_NONE: return EAL_OK;
        }
        break;
    case EAL_STATE_OPEN:
        switch (command) {
        case EAL_CMD_START: return startDevice(drv);
        case EAL_CMD_RESET: return resetDevice(drv);
        case EAL_CMD_CLOSE: return closeDevice(drv);
        case EAL_CMD_NONE:
        // A buffer registered while a stop is being carried out can leave this command behind; the
        // buffer waits in the queue for the next start.
        case EAL_CMD_BUFFER: return EAL_OK;
        }
        break;
    case EAL_STATE_RUNNING:
    case EAL_STATE_STARVED:
        switch (command) {
        case EAL_CMD_BUFFER: return submitLoop(drv);
        // The queue ran dry. The 0 marks a change that no client command asked for; the other
        // changes pass 1.
        case EAL_CMD_NONE: return ealChangeState(d, EAL_STATE_STARVED, 0);
        case EAL_CMD_STOP: return stopDevice(drv);
        case EAL_CMD_RESET: return resetDevice(drv);
        }
        break;
    }
    *ended = true;
    *endCode = EAL_ERR_SYSTEM;
    // A pair of state and command not listed above, EAL_CMD_WAIT_FAILED included, ends the task.
    return EAL_OK;
}

uint32_t takeCommand(EalDevice* d) {
    if (ealSemWait(d->commandSem) != EAL_OK || ealLock(d->lock) != EAL_OK) return EAL_CMD_WAIT_FAILED;
    uint32_t command = d->pending;
    // Read and cleared under one lock, so whatever takeNext finds pending later is a newer
    // command.
    d->pending = EAL_CMD_NONE;
    ealUnlock(d->lock);
    return command;
}

uint32_t currentState(EalDevice* d) {
    ealLock(d->lock);
    uint32_t state = d->state;
    ealUnlock(d->lock);
    return state;
}

}  // namespace

namespace gainprof {

EalDriver::EalDriver(EalDevice* owner) : device(owner), callbacks{ealOnDeviceError, ealOnBufferDone, this} {}

FacilityCode EalDriver::open() {
    return mapDriver(dilDevOpen(device->index, device->type, &dil, &device->format, &callbacks, &openFlags),
                     EAL_ERR_DRIVER_OPEN);
}

FacilityCode EalDriver::close() {
    FacilityCode rc = mapDriver(dilDevClose(dil), EAL_ERR_DRIVER_CLOSE);
    // findIndexed takes a null pointer as not open; after a failed close the pointer is kept.
    if (rc == EAL_OK) dil = nullptr;
    return rc;
}

FacilityCode EalRecordDriver::start() { return mapDriver(dilDevReadStart(dil), EAL_ERR_DRIVER_START); }
FacilityCode EalRecordDriver::submit(AudioBuffer* b) { return mapDriver(dilDevRead(dil, b), EAL_ERR_DRIVER_SUBMIT); }
// Keeps the device layer's number for any failure, where the playback reset maps most of them to
// EAL_ERR_DRIVER_RESET.
FacilityCode EalRecordDriver::reset() { return ealWithFacility3(dilDevReadReset(dil)); }
FacilityCode EalRecordDriver::stop() { return mapDriver(dilDevReadStop(dil), EAL_ERR_DRIVER_STOP); }

FacilityCode EalPlaybackDriver::start() { return mapDriver(dilDevWriteStart(dil), EAL_ERR_DRIVER_START); }
FacilityCode EalPlaybackDriver::submit(AudioBuffer* b) { return mapDriver(dilDevWrite(dil, b), EAL_ERR_DRIVER_SUBMIT); }
FacilityCode EalPlaybackDriver::reset() { return mapDriver(dilDevWriteReset(dil), EAL_ERR_DRIVER_RESET); }
FacilityCode EalPlaybackDriver::stop() { return mapDriver(dilDevWriteStop(dil), EAL_ERR_DRIVER_STOP); }

FacilityCode ealChangeState(EalDevice* d, uint32_t newState, uint32_t requested) {
    if (ealLock(d->lock) != EAL_OK) return EAL_ERR_SYSTEM;
    uint32_t oldState = d->state;
    uint32_t oldRequested = d->requested;
    d->state = newState;
    d->requested = requested;
    ealUnlock(d->lock);
    // A repeated state is not reported, though the requested value has been updated.
    if (newState == oldState) return EAL_OK;
    if (ealLock(d->callbacks.lock) != EAL_OK) {
        ealLock(d->lock);
        d->state = oldState;
        d->requested = oldRequested;
        ealUnlock(d->lock);
        return EAL_ERR_SYSTEM;
    }
    if (d->callbacks.flags & EAL_CB_STATE) d->callbacks.state(d, newState, oldState, requested, d->callbacks.stateUser);
    ealUnlock(d->callbacks.lock);
    return EAL_OK;
}

void ealReportError(EalDevice* d, FacilityCode code) {
    if (ealLock(d->callbacks.lock) != EAL_OK) return;
    if (d->callbacks.flags & EAL_CB_ERROR) d->callbacks.error(d, code, d->callbacks.errorUser);
    ealUnlock(d->callbacks.lock);
}

void ealReportBufferDone(EalDevice* d, AudioBuffer* buffer) {
    if (ealLock(d->callbacks.lock) != EAL_OK) return;
    if (d->callbacks.flags & EAL_CB_BUFDONE) d->callbacks.bufDone(d, buffer, d->callbacks.bufDoneUser);
    ealUnlock(d->callbacks.lock);
}

void ealHandBackAll(EalDevice* d) {
    // A snapshot: buffers the client registers again meanwhile stay queued.
    if (ealLock(d->lock) != EAL_OK) return;
    AudioBuffer* b = d->first;
    d->first = d->last = d->cursor = nullptr;
    ealUnlock(d->lock);
    while (b) {
        // Read before the callback, because the client may register the buffer again there, which
        // rewrites its links.
        AudioBuffer* next = b->next;
        b->next = b->prev = nullptr;
        b->ealState = EAL_BUFFER_RETURNED;
        ealReportBufferDone(d, b);
        b = next;
    }
}

void ealOnBufferDone(void* user, AudioBuffer* buffer) {
    EalDevice* d = static_cast<EalDriver*>(user)->device;
    if (buffer->status != DIL_BUFFER_DONE) return;
    if (ealLock(d->lock) != EAL_OK) return;
    unlink(d, buffer);
    // Signals without a command, so the task wakes to EAL_CMD_NONE and reports the starved state.
    // A pending command has already woken it and must not be disturbed.
    if (d->first == nullptr && d->state == EAL_STATE_RUNNING && d->pending == EAL_CMD_NONE) ealSemSignal(d->commandSem);
    ealUnlock(d->lock);
    buffer->ealState = EAL_BUFFER_RETURNED;
    ealReportBufferDone(d, buffer);
}

void ealOnDeviceError(void* user, FacilityCode code) {
    // Clears one bit of the code, so 0xB0012 is reported as 0x30012.
    ealReportError(static_cast<EalDriver*>(user)->device, code & ~0x80000u);
}

void ealControlTask(void* argument) {
    EalDriver* drv = static_cast<EalDriver*>(argument);
    EalDevice* d = drv->device;
    bool ended = false;
    while (!ended) {
        uint32_t command = takeCommand(d);
        FacilityCode endCode = EAL_OK;
        // The state cannot change between this read and the action, since state changes are made
        // by this task. A failed command is reported and the loop goes on.
        FacilityCode rc = act(drv, currentState(d), command, &ended, &endCode);
        if (rc != EAL_OK) ealReportError(d, rc);
        if (ended) {
            if (endCode != EAL_OK) ealReportError(d, endCode);
            ealLock(d->lock);
            // The driver is deleted below, so the device must not keep a pointer to it.
            d->driver = nullptr;
            ealUnlock(d->lock);
        }
        // After a destroy the device may be freed once this is signalled.
        if (isClientCommand(command)) ealSemSignal(d->doneSem);
    }
    // The task owns the driver. Nothing of the device may be touched here, as it may already be
    // freed.
    delete drv;
}

}  // namespace gainprof
