// Threads on pthreads: ids, start, suspension, exit codes, recorded
// priorities and the per-thread ownership record behind mutex abandonment.
#include "platform/kernelobject.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <pthread.h>
#include <unistd.h>

using namespace pk;

namespace {

// Runs threads on detached pthreads and keeps what callers can ask about them in a PkObject
// guarded by the table lock. Creation fills that object, puts it in the handle table and passes it
// to the host thread in a StartBlock; the thread waits there until its suspend count is zero, runs
// the entry function, cleans up and then publishes its exit code. Each thread also has a
// thread-local record of owned mutexes, whose destructor runs the same cleanup for threads started
// elsewhere. Ids come from this shared counter.
std::atomic<uint32_t> gNextThreadId{0x100};
// 0 means no id yet: created threads adopt one before their entry function runs, others draw one
// on first request.
thread_local uint32_t tThreadId = 0;

// Mutexes the thread owns; abandoned when it ends. Only its thread touches
// the list; the mutex states themselves are under the table lock.
struct ThreadRecord {
    // Weak pointers, so that being listed here does not keep a closed mutex alive.
    std::vector<std::weak_ptr<PkObject>> ownedMutexes;
    ~ThreadRecord() { pkThreadEnding(); }
};

// The record is built at a thread's first call, and that also registers its destructor to run at
// thread exit.
ThreadRecord& threadRecord() {
    thread_local ThreadRecord record;
    return record;
}

// Empties the list first, so a second call returns early without taking the table lock. Mutexes
// that are gone, or that this thread no longer owns, are passed over; the rest become free but
// marked abandoned, and their waiters are woken.
void abandonOwnedMutexes() {
    std::vector<std::weak_ptr<PkObject>> owned;
    owned.swap(threadRecord().ownedMutexes);
    if (owned.empty()) return;
    const uint32_t self = pkGetCurrentThreadId();
    std::lock_guard<std::mutex> guard(pkTableLock());
    for (const auto& weak : owned) {
        PkObjectPtr m = weak.lock();
        if (!m || m->owner != self) continue;
        m->owner = 0;
        m->recursion = 0;
        m->abandoned = true;
        m->changed.notify_all();
    }
}

struct StartBlock {
    PkObjectPtr thread;
    PkThreadEntry entry;
    void* arg;
};

// Takes ownership of the StartBlock and frees it before anything can block. The local shared
// pointer keeps the thread object alive even if its handle is closed while the thread runs.
void* threadMain(void* raw) {
    StartBlock* start = static_cast<StartBlock*>(raw);
    PkObjectPtr self = std::move(start->thread);
    const PkThreadEntry entry = start->entry;
    void* const arg = start->arg;
    delete start;
    pkThreadAdoptId(self->threadId);
    {
        std::unique_lock<std::mutex> lock(pkTableLock());
        // A thread created suspended parks here; the wait gives up the table lock, so
        // pkResumeThread can take it and lower the count.
        self->changed.wait(lock, [&] { return self->suspendCount == 0; });
    }
    // Runs without the table lock, since the entry function may itself call functions that take
    // it.
    const uint32_t exitCode = entry(arg);
    // Abandon and drop the queue before waiters on the thread wake up.
    pkThreadEnding();
    std::lock_guard<std::mutex> guard(pkTableLock());
    // The exit code is stored before ended is set, all under one lock, so whoever sees ended also
    // sees the final code.
    self->exitCode = exitCode;
    self->ended = true;
    self->changed.notify_all();
    return nullptr;
}

// Takes the larger of the compile-time and run-time minimums; sysconf may return -1, in which case
// the constant stands.
size_t hostMinimumStack() {
    size_t minimum = PTHREAD_STACK_MIN;
    const long reported = sysconf(_SC_THREAD_STACK_MIN);
    if (reported > 0 && static_cast<size_t>(reported) > minimum) minimum = static_cast<size_t>(reported);
    return minimum;
}

// Sanitizer-instrumented frames are several times larger: a stack sized for
// the plain build would overflow under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kStackFactor = 4;
#else
constexpr size_t kStackFactor = 1;
#endif
#else
constexpr size_t kStackFactor = 1;
#endif

// 0 when the size cannot be represented.
size_t roundStackSize(size_t requested) {
    const long pageValue = sysconf(_SC_PAGESIZE);
    const size_t page = pageValue > 0 ? static_cast<size_t>(pageValue) : 4096;
    if (requested > SIZE_MAX / kStackFactor) return 0;
    const size_t size = std::max(requested * kStackFactor, hostMinimumStack());
    if (size > SIZE_MAX - (page - 1)) return 0;
    return (size + page - 1) / page * page;
}

// Nonzero makes pkCreateThread fail with this error before it allocates anything.
std::atomic<int> gThreadStartError{0};

PkHandle failStart(int runtimeError) {
    errno = runtimeError;
    pkSetLastError(static_cast<uint32_t>(runtimeError));
    return 0;
}

// Starts the detached host thread; 0 or the host's error number.
int startHostThread(size_t stackSize, StartBlock* start) {
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) return rc;
    rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (rc == 0 && stackSize != 0) {
        const size_t rounded = roundStackSize(stackSize);
        rc = rounded == 0 ? ENOMEM : pthread_attr_setstacksize(&attr, rounded);
    }
    pthread_t id;
    if (rc == 0) rc = pthread_create(&id, &attr, threadMain, start);
    pthread_attr_destroy(&attr);
    return rc;
}

// Call with the table lock held, as the callers here do, and keep it while using the object's
// fields.
PkObjectPtr lookupThread(PkHandle handle) {
    PkObjectPtr object = pkTableLookup(handle);
    if (!object || object->kind != PkKind::Thread) {
        pkSetLastError(PK_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

bool isPriorityLevel(int priority) {
    switch (priority) {
    case PK_THREAD_PRIORITY_IDLE:
    case PK_THREAD_PRIORITY_LOWEST:
    case PK_THREAD_PRIORITY_BELOW_NORMAL:
    case PK_THREAD_PRIORITY_NORMAL:
    case PK_THREAD_PRIORITY_ABOVE_NORMAL:
    case PK_THREAD_PRIORITY_HIGHEST:
    case PK_THREAD_PRIORITY_TIME_CRITICAL: return true;
    default: return false;
    }
}

}  // namespace

namespace pk {

// The loop skips 0 when the counter wraps, because 0 stands for "no id yet" in tThreadId.
uint32_t pkNewThreadId() {
    uint32_t id;
    do {
        id = gNextThreadId.fetch_add(1, std::memory_order_relaxed);
    } while (id == 0);
    return id;
}

void pkThreadAdoptId(uint32_t id) { tThreadId = id; }

}  // namespace pk

uint32_t pkGetCurrentThreadId() {
    if (tThreadId == 0) tThreadId = pkNewThreadId();
    return tThreadId;
}

namespace pk {

void pkThreadOwnsMutex(const PkObjectPtr& mutex) { threadRecord().ownedMutexes.push_back(mutex); }

// Drops at most one entry for this mutex, and every entry whose mutex is gone. A list of A, a
// closed one and A again is left with a single A.
void pkThreadReleasedMutex(const PkObject* mutex) {
    bool removed = false;
    std::erase_if(threadRecord().ownedMutexes, [&](const std::weak_ptr<PkObject>& weak) {
        const PkObjectPtr m = weak.lock();
        if (!m) return true;  // closed meanwhile
        if (removed || m.get() != mutex) return false;
        removed = true;
        return true;
    });
}

// Calling the accessor is enough: it builds the record, whose destructor later runs
// pkThreadEnding().
void pkThreadWatchEnd() { threadRecord(); }

// Runs twice on a thread from pkCreateThread, once in threadMain and once from the record's
// destructor; the second pass finds an empty list and no queue.
void pkThreadEnding() {
    abandonOwnedMutexes();
    pkMsgThreadEnding();
}

}  // namespace pk

PkHandle pkCreateThread(size_t stackSize, PkThreadEntry entry, void* arg, bool suspended, uint32_t* threadId) {
    if (!entry) return failStart(EINVAL);
    if (const int injected = gThreadStartError.load()) return failStart(injected);
    PkObjectPtr object;
    StartBlock* start = nullptr;
    try {
        object = std::make_shared<PkObject>(PkKind::Thread);
        start = new StartBlock{object, entry, arg};
    } catch (const std::bad_alloc&) {
        return failStart(ENOMEM);
    }
    // Id and suspend count are set before the object enters the table and before the host thread
    // starts, as no lock is held here and both can be read from then on.
    object->threadId = pkNewThreadId();
    object->suspendCount = suspended ? 1 : 0;
    const PkHandle handle = pkTableInsert(object);
    if (handle == 0) {
        delete start;
        return failStart(ENOMEM);
    }
    const int rc = startHostThread(stackSize, start);
    if (rc != 0) {
        // No thread took the block over, so it is freed here, and the handle is withdrawn before
        // the error is reported.
        delete start;
        pkTableErase(handle);
        return failStart(rc);
    }
    if (threadId) *threadId = object->threadId;
    return handle;
}

// Returns the count before the call: 1 for a thread created suspended, which then starts, and 0 if
// called again. The count does not go below 0. A bad handle gives 0xFFFFFFFF.
uint32_t pkResumeThread(PkHandle thread) {
    std::lock_guard<std::mutex> guard(pkTableLock());
    PkObjectPtr t = lookupThread(thread);
    if (!t) return 0xFFFFFFFFu;
    const uint32_t previous = t->suspendCount;
    if (previous > 0 && --t->suspendCount == 0) t->changed.notify_all();
    return previous;
}

// Does not wait for the end; until the thread publishes its code, this reads whatever value the
// object holds.
bool pkGetExitCodeThread(PkHandle thread, uint32_t* exitCode) {
    std::lock_guard<std::mutex> guard(pkTableLock());
    PkObjectPtr t = lookupThread(thread);
    if (!t) return false;
    if (!exitCode) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return false;
    }
    *exitCode = t->exitCode;
    return true;
}

// Only records the level for pkGetThreadPriority; the host thread's scheduling is not changed
// here.
bool pkSetThreadPriority(PkHandle thread, int priority) {
    std::lock_guard<std::mutex> guard(pkTableLock());
    PkObjectPtr t = lookupThread(thread);
    if (!t) return false;
    if (!isPriorityLevel(priority)) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return false;
    }
    t->priority = priority;
    return true;
}

int pkGetThreadPriority(PkHandle thread) {
    std::lock_guard<std::mutex> guard(pkTableLock());
    PkObjectPtr t = lookupThread(thread);
    return t ? t->priority : PK_THREAD_PRIORITY_ERROR_RETURN;
}

void pkTestSetThreadStartError(int runtimeError) { gThreadStartError.store(runtimeError); }
