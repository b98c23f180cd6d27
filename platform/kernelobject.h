// Internal: the kernel-object record, the handle table and the per-thread
// state shared by the kernel and thread-message sources.
#pragma once

#include "platform/kernel.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pk {

enum class PkKind { Semaphore, Mutex, Event, Thread };

// One record for every kind; all fields are guarded by the table lock.
struct PkObject {
    explicit PkObject(PkKind k) : kind(k) {}
    const PkKind kind;
    std::condition_variable changed;  // waiters, under the table lock
    // semaphore
    int32_t count = 0;
    int32_t maximum = 0;
    // mutex
    uint32_t owner = 0;  // thread id, 0 when free
    uint32_t recursion = 0;
    bool abandoned = false;
    // event
    bool manualReset = false;
    bool signalled = false;
    // thread
    uint32_t threadId = 0;
    uint32_t suspendCount = 0;
    bool ended = false;
    uint32_t exitCode = PK_STILL_ACTIVE;
    int priority = PK_THREAD_PRIORITY_NORMAL;
};

using PkObjectPtr = std::shared_ptr<PkObject>;

// The one lock over the handle table and every object's state.
std::mutex& pkTableLock();
// Enters an object; 0 when the table is full or memory ran out.
PkHandle pkTableInsert(const PkObjectPtr& object);
// The object of a live handle, or null; caller holds the table lock.
PkObjectPtr pkTableLookup(PkHandle handle);
// Drops a slot without the close checks (failed thread start).
void pkTableErase(PkHandle handle);

// Ends the calling thread's kernel presence: abandons the mutexes it owns
// and drops its message queue. Safe to call more than once.
void pkThreadEnding();
// Records that the calling thread took a mutex for the first level.
void pkThreadOwnsMutex(const PkObjectPtr& mutex);
// Forgets a mutex that the calling thread released fully.
void pkThreadReleasedMutex(const PkObject* mutex);
// Makes sure pkThreadEnding runs when the calling thread ends, also for
// threads not started by pkCreateThread.
void pkThreadWatchEnd();
// Gives the calling thread the id its creator chose.
void pkThreadAdoptId(uint32_t id);
// A fresh non-zero thread id.
uint32_t pkNewThreadId();

// Drops the calling thread's message queue, if it has one.
void pkMsgThreadEnding();

}  // namespace pk
