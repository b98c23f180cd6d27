// Semaphores, mutexes, events and the wait on any kernel object.
#include "platform/kernelobject.h"

#include <chrono>
#include <new>

using namespace pk;

namespace {

// One copy per thread, so a failure on one thread does not disturb the error another is about to
// read.
thread_local uint32_t tLastError = 0;

// Not yet obtainable: keep waiting.
constexpr uint32_t kNotReady = 0xFFFFFFFEu;

// A null object from makeObject and a refused insert both end here as error 8, so callers pass the
// object on unchecked. pkTableInsert takes the table lock itself, so the caller must not hold it.
PkHandle createObject(PkObjectPtr object) {
    const PkHandle handle = object ? pkTableInsert(object) : 0;
    if (handle == 0) pkSetLastError(PK_ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

PkObjectPtr makeObject(PkKind kind) {
    try {
        return std::make_shared<PkObject>(kind);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The object of a handle of the given kind, or null with 6; table lock held.
PkObjectPtr lookupKind(PkHandle handle, PkKind kind) {
    PkObjectPtr object = pkTableLookup(handle);
    if (!object || object->kind != kind) {
        pkSetLastError(PK_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

// Caller holds the table lock. The owner's own takes only raise recursion: three takes need three
// releases before another thread can get the mutex.
uint32_t tryTakeMutex(const PkObjectPtr& m, uint32_t self) {
    if (m->owner == self) {
        ++m->recursion;
        return PK_WAIT_OBJECT_0;
    }
    if (m->owner != 0) return kNotReady;
    m->owner = self;
    m->recursion = 1;
    // Done on the first level only, matching the single pkThreadReleasedMutex call when recursion
    // returns to 0.
    pkThreadOwnsMutex(m);
    // Read and cleared in one step under the lock, so just one taker sees PK_WAIT_ABANDONED. That
    // taker owns the mutex like any other.
    const bool abandoned = m->abandoned;
    m->abandoned = false;
    return abandoned ? PK_WAIT_ABANDONED : PK_WAIT_OBJECT_0;
}

// Takes the object for the caller when it is signalled; table lock held.
uint32_t tryAcquire(const PkObjectPtr& object, uint32_t self) {
    switch (object->kind) {
    case PkKind::Semaphore:
        if (object->count == 0) return kNotReady;
        --object->count;
        return PK_WAIT_OBJECT_0;
    case PkKind::Mutex: return tryTakeMutex(object, self);
    case PkKind::Event:
        if (!object->signalled) return kNotReady;
        if (!object->manualReset) object->signalled = false;
        return PK_WAIT_OBJECT_0;
    // An ended thread stays signalled and nothing is consumed, so any number of waits on it
    // succeed.
    case PkKind::Thread: return object->ended ? PK_WAIT_OBJECT_0 : kNotReady;
    }
    return kNotReady;
}

}  // namespace

uint32_t pkGetLastError() { return tLastError; }
void pkSetLastError(uint32_t error) { tLastError = error; }

PkHandle pkCreateSemaphore(int32_t initial, int32_t maximum) {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return 0;
    }
    PkObjectPtr object = makeObject(PkKind::Semaphore);
    if (object) {
        object->count = initial;
        object->maximum = maximum;
    }
    return createObject(object);
}

bool pkReleaseSemaphore(PkHandle semaphore, int32_t count, int32_t* previous) {
    std::lock_guard<std::mutex> guard(pkTableLock());
    PkObjectPtr s = lookupKind(semaphore, PkKind::Semaphore);
    if (!s) return false;
    if (count <= 0) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return false;
    }
    // Comparing with the room left avoids the overflow that count + s->count could cause. With
    // maximum 5 and count 3, releasing 3 fails because 3 > 2, while releasing 2 fills it.
    if (count > s->maximum - s->count) {
        pkSetLastError(PK_ERROR_TOO_MANY_POSTS);
        return false;
    }
    if (previous) *previous = s->count;
    s->count += count;
    // Wakes all waiters; each retries tryAcquire under the lock, and those that find the count
    // back at 0 wait again.
    s->changed.notify_all();
    return true;
}

// The lock is taken only after createObject returns, because the insert locks the same
// non-recursive mutex. No other thread has been given the handle yet, so the take finds the mutex
// free.
PkHandle pkCreateMutex(bool initialOwner) {
    PkObjectPtr object = makeObject(PkKind::Mutex);
    const PkHandle handle = createObject(object);
    if (handle != 0 && initialOwner) {
        std::lock_guard<std::mutex> guard(pkTableLock());
        tryTakeMutex(object, pkGetCurrentThreadId());
    }
    return handle;
}

bool pkReleaseMutex(PkHandle mutex) {
    std::lock_guard<std::mutex> guard(pkTableLock());
    PkObjectPtr m = lookupKind(mutex, PkKind::Mutex);
    if (!m) return false;
    if (m->owner == 0 || m->owner != pkGetCurrentThreadId()) {
        pkSetLastError(PK_ERROR_NOT_OWNER);
        return false;
    }
    // Inner levels only count down; the owner and the waiters are touched when the last level
    // goes.
    if (--m->recursion == 0) {
        m->owner = 0;
        pkThreadReleasedMutex(m.get());
        m->changed.notify_all();
    }
    return true;
}

PkHandle pkCreateEvent(bool manualReset, bool initialState) {
    PkObjectPtr object = makeObject(PkKind::Event);
    if (object) {
        object->manualReset = manualReset;
        object->signalled = initialState;
    }
    return createObject(object);
}

bool pkSetEvent(PkHandle event) {
    std::lock_guard<std::mutex> guard(pkTableLock());
    PkObjectPtr e = lookupKind(event, PkKind::Event);
    if (!e) return false;
    // The signal is a flag, not a counter: two sets before any wait release one waiter of an
    // auto-reset event.
    e->signalled = true;
    e->changed.notify_all();
    return true;
}

bool pkResetEvent(PkHandle event) {
    std::lock_guard<std::mutex> guard(pkTableLock());
    PkObjectPtr e = lookupKind(event, PkKind::Event);
    if (!e) return false;
    // No notify, since a reset makes nothing obtainable.
    e->signalled = false;
    return true;
}

uint32_t pkWaitForSingleObject(PkHandle object, uint32_t milliseconds) {
    const uint32_t self = pkGetCurrentThreadId();
    // Fixed once up front, so wake-ups that obtain nothing do not lengthen the wait. The value is
    // unused for PK_INFINITE.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(pkTableLock());
    // Held across the wait so that a close on another thread cannot free it.
    PkObjectPtr target = pkTableLookup(object);
    if (!target) {
        pkSetLastError(PK_ERROR_INVALID_HANDLE);
        return PK_WAIT_FAILED;
    }
    for (;;) {
        // Tried before any waiting, so a timeout of 0 still takes an object that is ready. It runs
        // again after each wake-up, which also covers spurious ones and objects another waiter
        // took first.
        const uint32_t result = tryAcquire(target, self);
        if (result != kNotReady) return result;
        if (milliseconds == 0) return PK_WAIT_TIMEOUT;
        if (milliseconds == PK_INFINITE) {
            target->changed.wait(lock);
        } else if (target->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // The state may have changed between the timeout and regaining the lock, so one last
            // try prefers success over PK_WAIT_TIMEOUT.
            const uint32_t last = tryAcquire(target, self);
            return last != kNotReady ? last : PK_WAIT_TIMEOUT;
        }
    }
}
