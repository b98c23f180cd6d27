// Thread message queues, kept in one immortal registry by thread id.
#include "platform/threadmsg.h"

#include "platform/kernelobject.h"

#include <atomic>
#include <deque>
#include <unordered_map>

using pk::pkMsgThreadEnding;
using pk::pkThreadWatchEnd;

namespace {

// Gives each thread a message queue that other threads post to by thread id. A queue exists from
// its owner's first get or peek until that thread ends; posts to an id without one fail. Posting
// finds the queue under the registry lock, then appends and signals under the queue's own lock.
// Getting and peeking reach the caller's queue through a thread-local pointer, and so skip the
// registry after the first call.
struct MessageQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<PkMsg> messages;
};

using QueuePtr = std::shared_ptr<MessageQueue>;

struct QueueRegistry {
    std::mutex lock;
    std::unordered_map<uint32_t, QueuePtr> queues;
};

// Immortal: threads may still post while the process exits.
QueueRegistry& registry() {
    static QueueRegistry* instance = new QueueRegistry;
    return *instance;
}

std::atomic<size_t> gQueueLimit{0};

// Raw pointer: the registry owns the queue; trivially destructible so the
// thread-end hook can run in any destruction order.
thread_local MessageQueue* tQueue = nullptr;

// Creates and registers the queue on first use. pkThreadWatchEnd() arranges the end-of-thread call
// that unregisters it, so it also covers threads not started by pkCreateThread.
MessageQueue* ownQueue() {
    if (tQueue) return tQueue;
    auto queue = std::make_shared<MessageQueue>();
    {
        QueueRegistry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.queues[pkGetCurrentThreadId()] = queue;
    }
    pkThreadWatchEnd();
    tQueue = queue.get();
    return tQueue;
}

// Both bounds are inclusive. With 0x400 and 0x4FF, 0x412 matches and PK_WM_QUIT (0x12) does not,
// so a filter can hold back the quit message too.
bool matches(uint32_t message, uint32_t filterMin, uint32_t filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

// Index of the first matching message, or size() when none.
size_t findMatch(const MessageQueue& q, uint32_t filterMin, uint32_t filterMax) {
    size_t i = 0;
    while (i < q.messages.size() && !matches(q.messages[i].message, filterMin, filterMax)) ++i;
    return i;
}

}  // namespace

namespace pk {

// Does nothing without a queue, so repeated calls are harmless. A poster that already copied the
// QueuePtr keeps the queue alive until it is done.
void pkMsgThreadEnding() {
    if (!tQueue) return;
    QueueRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.queues.erase(pkGetCurrentThreadId());
    tQueue = nullptr;
}

}  // namespace pk

bool pkPostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The shared pointer is copied so the registry lock can be dropped before the queue is
    // touched; posts to different threads then do not wait on each other while appending.
    QueuePtr queue;
    {
        QueueRegistry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.queues.find(threadId);
        if (it != r.queues.end()) queue = it->second;
    }
    if (!queue) {
        pkSetLastError(PK_ERROR_INVALID_THREAD_ID);
        return false;
    }
    std::lock_guard<std::mutex> guard(queue->lock);
    const size_t limit = gQueueLimit.load();
    if (limit != 0 && queue->messages.size() >= limit) {
        pkSetLastError(PK_ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    queue->messages.push_back(PkMsg{message, wParam, lParam});
    queue->arrived.notify_one();
    return true;
}

int pkGetMessage(PkMsg* msg, uint32_t filterMin, uint32_t filterMax) {
    if (!msg) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return -1;
    }
    MessageQueue& q = *ownQueue();
    std::unique_lock<std::mutex> lock(q.lock);
    size_t at = 0;
    // The predicate leaves the match's index in at. The lock is held again when wait returns, so
    // the index still fits.
    q.arrived.wait(lock, [&] { return (at = findMatch(q, filterMin, filterMax)) < q.messages.size(); });
    *msg = q.messages[at];
    q.messages.erase(q.messages.begin() + static_cast<std::ptrdiff_t>(at));
    return msg->message == PK_WM_QUIT ? 0 : 1;
}

bool pkPeekMessage(PkMsg* msg, uint32_t filterMin, uint32_t filterMax, uint32_t remove) {
    MessageQueue& q = *ownQueue();
    if (!msg) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard<std::mutex> guard(q.lock);
    const size_t at = findMatch(q, filterMin, filterMax);
    if (at == q.messages.size()) return false;
    *msg = q.messages[at];
    if (remove & PK_PM_REMOVE) q.messages.erase(q.messages.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

void pkTestSetQueueLimit(size_t limit) { gQueueLimit.store(limit); }
