// Buffer queues: queuing, the driver callback, the completion handling with
// its count and wake protocol, and start, stop and reset.
#include "audio/dildevice.h"

#include "platform/threadmsg.h"

#include <new>

using namespace audlink;

namespace {

bool lockPending(DilDevice* d) {
    uint32_t w = pkWaitForSingleObject(d->pending.mutex, PK_INFINITE);
    return w == PK_WAIT_OBJECT_0 || w == PK_WAIT_ABANDONED;
}

void unlockPending(DilDevice* d) { pkReleaseMutex(d->pending.mutex); }

bool isPlayback(const DilDevice* d) { return d->type == DIL_TYPE_PLAYBACK; }

// The direction is the entry point's: the driver refuses a playback call on
// a record device and the other way round.
PkMmResult prepare(DilDevice* d, PkWaveHdr* h, bool playback) {
    return playback ? pkWaveOutPrepareHeader(d->wave, h, sizeof *h) : pkWaveInPrepareHeader(d->wave, h, sizeof *h);
}

PkMmResult unprepare(DilDevice* d, PkWaveHdr* h) {
    return isPlayback(d) ? pkWaveOutUnprepareHeader(d->wave, h, sizeof *h)
                         : pkWaveInUnprepareHeader(d->wave, h, sizeof *h);
}

PkMmResult submit(DilDevice* d, PkWaveHdr* h, bool playback) {
    return playback ? pkWaveOutWrite(d->wave, h, sizeof *h) : pkWaveInAddBuffer(d->wave, h, sizeof *h);
}

// Unprepares and frees a finished header; one the driver will not let go
// of is kept until the device has closed. Returns the driver's result.
PkMmResult releaseHeader(DilDevice* d, PkWaveHdr* h) {
    PkMmResult r;
    {
        std::lock_guard<std::mutex> lk(d->driverLock);
        r = d->driverClosed ? PK_MMSYSERR_NOERROR : unprepare(d, h);
    }
    if (r == PK_MMSYSERR_NOERROR) {
        delete h;
    } else if (lockPending(d)) {
        try {
            d->pending.held.push_back(h);
        } catch (const std::bad_alloc&) {
            // Out of memory: the header is left to the driver, never freed.
        }
        unlockPending(d);
    }
    return r;
}

// With the pending lock held, after any change a waiter looks at: the wake
// event is set while some waiter can go on (its count is 0, or there are
// completions to hand back), and cleared otherwise, so that a waiter that
// cannot go on does not spin and none misses its wake.
void wakeWaiters(DilPending& p) {
    const bool waiters = p.waitingPosted + p.waitingReturned > 0;
    const bool canGoOn = (waiters && !p.unposted.empty()) || (p.waitingPosted && p.posted == 0) ||
                         (p.waitingReturned && p.atDriver == 0);
    if (canGoOn)
        pkSetEvent(p.wake);
    else
        pkResetEvent(p.wake);
}

// Both counts drop; a stop or reset waiting for the last one wakes.
void countHandled(DilDevice* d) {
    if (!lockPending(d)) return;
    DilPending& p = d->pending;
    if (p.posted) --p.posted;
    if (p.atDriver) --p.atDriver;
    wakeWaiters(p);
    unlockPending(d);
}

// Reports one finished buffer; a failure to release it from the driver goes
// to onError first, and the buffer still comes back.
void complete(DilDevice* d, PkWaveHdr* h, FacilityCode earlier) {
    auto* b = reinterpret_cast<AudioBuffer*>(h->user);
    const DilCallbacks* cb = d->callbacks;
    b->status = DIL_BUFFER_DONE;
    b->bytesDone = isPlayback(d) ? h->bufferLength : h->bytesRecorded;
    PkMmResult r = releaseHeader(d, h);
    if (earlier != DIL_OK) cb->onError(cb->user, earlier);
    if (r != PK_MMSYSERR_NOERROR) cb->onError(cb->user, dilMapWaveResult(r));
    cb->onBufferDone(cb->user, b);
    countHandled(d);
}

void postCompletion(DilDevice* d, PkWaveHdr* h) {
    if (!lockPending(d)) return;
    ++d->pending.posted;
    unlockPending(d);
    uint32_t thread = dilCompletionThreadId();
    if (thread &&
        pkPostThreadMessage(thread, DIL_MSG_COMPLETION, reinterpret_cast<uintptr_t>(d), reinterpret_cast<intptr_t>(h)))
        return;
    // Not lost: kept for the completion thread or the next stop, reset or
    // close; a waiter is woken so that it hands the buffer back itself.
    if (!lockPending(d)) return;
    bool kept = true;
    try {
        d->pending.unposted.push_back(h);
    } catch (const std::bad_alloc&) {
        kept = false;
    }
    wakeWaiters(d->pending);
    unlockPending(d);
    if (!kept) countHandled(d);  // out of memory: nothing left to keep it with
}

FacilityCode queueBuffer(DilDevice* d, AudioBuffer* b, bool playback) {
    if (!d) return DIL_ERR_NO_DEVICE;
    if (!b) return DIL_ERR_NULL_POINTER;
    auto* h = new (std::nothrow) PkWaveHdr{};
    if (!h) return DIL_ERR_NO_MEMORY;
    b->status = DIL_BUFFER_QUEUED;
    if (!lockPending(d)) {
        delete h;
        b->status = DIL_BUFFER_DONE;
        return DIL_ERR_EVENT;
    }
    ++d->pending.atDriver;
    unlockPending(d);
    h->data = reinterpret_cast<char*>(b->data);
    h->bufferLength = b->length;
    h->user = reinterpret_cast<uintptr_t>(b);
    PkMmResult r = prepare(d, h, playback);
    if (r == PK_MMSYSERR_NOERROR) r = submit(d, h, playback);
    if (r == PK_MMSYSERR_NOERROR) return DIL_OK;
    if (h->flags & PK_WHDR_PREPARED)
        releaseHeader(d, h);
    else
        delete h;
    if (lockPending(d)) {
        DilPending& p = d->pending;
        if (p.atDriver) --p.atDriver;
        wakeWaiters(p);
        unlockPending(d);
    }
    b->status = DIL_BUFFER_DONE;
    return dilMapWaveResult(r);
}

}  // namespace

namespace audlink {

void dilDriverCallback(PkWaveHandle, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* d = reinterpret_cast<DilDevice*>(instance);
    if (!d) return;
    switch (message) {
    case PK_WOM_OPEN:
    case PK_WIM_OPEN: pkSetEvent(d->openEvent); break;
    case PK_WOM_CLOSE:
    case PK_WIM_CLOSE: pkSetEvent(d->closeEvent); break;
    case PK_WOM_DONE:
    case PK_WIM_DATA:
        if (param1) postCompletion(d, reinterpret_cast<PkWaveHdr*>(param1));
        break;
    default: break;
    }
}

void dilHandleCompletion(DilDevice* d, PkWaveHdr* h) {
    // Completions that could not be posted go first: once this one is
    // counted a waiting close may free the device.
    dilHandUnposted(d);
    complete(d, h, DIL_OK);
}

void dilHandUnposted(DilDevice* d) {
    for (;;) {
        if (!lockPending(d)) return;
        PkWaveHdr* h = nullptr;
        if (!d->pending.unposted.empty()) {
            h = d->pending.unposted.front();
            d->pending.unposted.erase(d->pending.unposted.begin());
        }
        unlockPending(d);
        if (!h) return;
        complete(d, h, DIL_ERR_SYSTEM);
    }
}

FacilityCode dilWaitPending(DilDevice* d, DilWaitMode mode) {
    DilPending& p = d->pending;
    uint32_t& waiting = mode == DIL_WAIT_POSTED ? p.waitingPosted : p.waitingReturned;
    for (;;) {
        dilHandUnposted(d);
        if (!lockPending(d)) return DIL_ERR_SYSTEM;
        const uint32_t count = mode == DIL_WAIT_POSTED ? p.posted : p.atDriver;
        if (count == 0 || !p.unposted.empty()) {
            unlockPending(d);
            if (count == 0) return DIL_OK;
            continue;
        }
        ++waiting;
        wakeWaiters(p);
        unlockPending(d);
        const uint32_t w = pkWaitForSingleObject(p.wake, PK_INFINITE);
        if (!lockPending(d)) return DIL_ERR_SYSTEM;
        --waiting;
        wakeWaiters(p);
        unlockPending(d);
        if (w != PK_WAIT_OBJECT_0) return DIL_ERR_SYSTEM;
    }
}

}  // namespace audlink

extern "C" DIL_EXPORT FacilityCode dilDevWrite(DilDevice* device, AudioBuffer* buffer) {
    return queueBuffer(device, buffer, true);
}

extern "C" DIL_EXPORT FacilityCode dilDevRead(DilDevice* device, AudioBuffer* buffer) {
    return queueBuffer(device, buffer, false);
}

extern "C" DIL_EXPORT FacilityCode dilDevWriteStart(DilDevice* device) {
    if (!device) return DIL_ERR_NO_DEVICE;
    return dilMapWaveResult(pkWaveOutRestart(device->wave));
}

extern "C" DIL_EXPORT FacilityCode dilDevReadStart(DilDevice* device) {
    if (!device) return DIL_ERR_NO_DEVICE;
    // Automatic gain control is always off here: nothing to hand over.
    return dilMapWaveResult(pkWaveInStart(device->wave));
}

extern "C" DIL_EXPORT FacilityCode dilDevWriteStop(DilDevice* device) {
    if (!device) return DIL_ERR_NO_DEVICE;
    FacilityCode rc = dilMapWaveResult(pkWaveOutPause(device->wave));
    if (rc == DIL_OK) dilWaitPending(device, DIL_WAIT_POSTED);
    return rc;
}

extern "C" DIL_EXPORT FacilityCode dilDevReadStop(DilDevice* device) {
    if (!device) return DIL_ERR_NO_DEVICE;
    FacilityCode rc = dilMapWaveResult(pkWaveInStop(device->wave));
    dilWaitPending(device, DIL_WAIT_POSTED);
    return rc;
}

extern "C" DIL_EXPORT FacilityCode dilDevWriteReset(DilDevice* device) {
    if (!device) return DIL_ERR_NO_DEVICE;
    FacilityCode rc = dilMapWaveResult(pkWaveOutReset(device->wave));
    if (rc == DIL_OK) dilWaitPending(device, DIL_WAIT_RETURNED);
    return rc;
}

extern "C" DIL_EXPORT FacilityCode dilDevReadReset(DilDevice* device) {
    if (!device) return DIL_ERR_NO_DEVICE;
    FacilityCode rc = dilMapWaveResult(pkWaveInReset(device->wave));
    if (rc == DIL_OK) dilWaitPending(device, DIL_WAIT_RETURNED);
    return rc;
}
