// Thread message queues: delivery order, quit, peek, filters, limits.
#include "platform/threadmsg.h"

#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Lies above the other message numbers used here, so a filter on this value alone skips them.
constexpr uint32_t kData = PK_WM_USER + 100;

// Four threads post 2500 messages each, with the sender in wParam and its running number in
// lParam. Order is promised within one sender, while the senders may mix freely.
TEST(platformThreadMsg, FourSendersInOrderThenQuitEndsTheLoop) {
    constexpr int kSenders = 4, kPerSender = 2500;
    const uint32_t self = pkGetCurrentThreadId();
    PkMsg msg{};
    EXPECT_FALSE(pkPeekMessage(&msg, PK_WM_USER, PK_WM_USER, PK_PM_NOREMOVE));  // creates the queue
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    for (int s = 0; s < kSenders; ++s) {
        // s is copied because the loop changes it while the threads run; the rest is shared by
        // reference.
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i) {
                if (!pkPostThreadMessage(self, kData, static_cast<uintptr_t>(s), i)) ++failures;
            }
        });
    }
    std::thread quitter([&] {
        // Joining the senders first puts the quit message behind all 10000 others. A separate
        // thread does this so that the test's own thread can read meanwhile.
        for (auto& t : senders) t.join();
        pkPostThreadMessage(self, PK_WM_QUIT, 0, 0);
    });
    std::array<intptr_t, kSenders> next{};
    int received = 0, outOfOrder = 0, result;
    // A positive result is a message, 0 is quit and -1 an error. Testing for more than 0 ends the
    // loop on an error too.
    while ((result = pkGetMessage(&msg, 0, 0)) > 0) {
        ASSERT_EQ(msg.message, kData);
        // Guards the array index used just below.
        ASSERT_LT(msg.wParam, static_cast<uintptr_t>(kSenders));
        if (msg.lParam != next[msg.wParam]) ++outOfOrder;
        // Continues from the number received, so one gap is counted once and not again for every
        // later message.
        next[msg.wParam] = msg.lParam + 1;
        ++received;
    }
    quitter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(msg.message, PK_WM_QUIT);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(received, kSenders * kPerSender);
    EXPECT_EQ(outOfOrder, 0);
    for (intptr_t n : next) EXPECT_EQ(n, kPerSender);
}

TEST(platformThreadMsg, PostingWithoutAQueueFails) {
    // A live thread that never peeks or gets has no queue.
    PkHandle release = pkCreateEvent(true, false);
    uint32_t idleId = 0;
    // The lambda reads the event through a pointer to release, so that variable must live until
    // the thread has ended.
    const PkHandle idle = pkCreateThread(
        0, [](void* ev) { return pkWaitForSingleObject(*static_cast<PkHandle*>(ev), PK_INFINITE); }, &release, false,
        &idleId);
    ASSERT_NE(idle, 0u);
    // A live thread without a queue, id 0 and an id not expected to exist must all give the same
    // error.
    for (uint32_t target : {idleId, 0u, 0xFFFFFFF0u}) {
        pkSetLastError(0);
        EXPECT_FALSE(pkPostThreadMessage(target, PK_WM_USER, 0, 0)) << target;
        EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_THREAD_ID);
    }
    pkSetEvent(release);
    EXPECT_EQ(pkWaitForSingleObject(idle, PK_INFINITE), PK_WAIT_OBJECT_0);
    pkCloseHandle(idle);
    pkCloseHandle(release);
}

// Two manual-reset events that steer the thread: ready says its queue exists, leave lets it end.
struct QueueOwner {
    PkHandle ready;
    PkHandle leave;
};

uint32_t peekThenLeave(void* raw) {
    auto* q = static_cast<QueueOwner*>(raw);
    PkMsg msg;
    // The peek is made for its side effect of creating the queue, so its result is ignored.
    pkPeekMessage(&msg, PK_WM_USER, PK_WM_USER, PK_PM_NOREMOVE);
    pkSetEvent(q->ready);
    EXPECT_EQ(pkWaitForSingleObject(q->leave, PK_INFINITE), PK_WAIT_OBJECT_0);
    return 0;
}

TEST(platformThreadMsg, QueueExistsFromFirstPeekUntilThreadEnds) {
    QueueOwner q{pkCreateEvent(true, false), pkCreateEvent(true, false)};
    uint32_t id = 0;
    const PkHandle t = pkCreateThread(0, peekThenLeave, &q, false, &id);
    ASSERT_NE(t, 0u);
    // Posting before ready is set could reach the thread while it still has no queue, and fail.
    ASSERT_EQ(pkWaitForSingleObject(q.ready, PK_INFINITE), PK_WAIT_OBJECT_0);
    EXPECT_TRUE(pkPostThreadMessage(id, PK_WM_USER, 1, 2));
    // The posted message is still unread, so the thread ends with a queue that is not empty.
    pkSetEvent(q.leave);
    ASSERT_EQ(pkWaitForSingleObject(t, PK_INFINITE), PK_WAIT_OBJECT_0);
    EXPECT_FALSE(pkPostThreadMessage(id, PK_WM_USER, 1, 2));
    EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_THREAD_ID);
    pkCloseHandle(t);
    pkCloseHandle(q.ready);
    pkCloseHandle(q.leave);
}

TEST(platformThreadMsg, HostThreadQueueGoesAwayAtItsEnd) {
    std::atomic<uint32_t> id{0};
    std::thread([&] {
        PkMsg msg;
        // Even a peek that finds nothing creates the queue, so the failure below comes from the
        // thread's end.
        pkPeekMessage(&msg, 0, 0, PK_PM_NOREMOVE);
        id = pkGetCurrentThreadId();
    }).join();
    EXPECT_FALSE(pkPostThreadMessage(id, PK_WM_USER, 0, 0));
    EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_THREAD_ID);
}

TEST(platformThreadMsg, PeekRemoveFlagsAndFilters) {
    const uint32_t self = pkGetCurrentThreadId();
    PkMsg msg{};
    pkPeekMessage(&msg, 0, 0, PK_PM_NOREMOVE);
    ASSERT_TRUE(pkPostThreadMessage(self, PK_WM_USER + 1, 10, -1));
    ASSERT_TRUE(pkPostThreadMessage(self, PK_WM_USER + 5, 20, -2));
    // The queue now holds PK_WM_USER + 1, PK_WM_USER + 5 and quit, in that order; the steps below
    // take them out of turn.
    ASSERT_TRUE(pkPostThreadMessage(self, PK_WM_QUIT, 0, 0));

    ASSERT_TRUE(pkPeekMessage(&msg, 0, 0, PK_PM_NOREMOVE));
    EXPECT_EQ(msg.message, PK_WM_USER + 1);
    EXPECT_EQ(msg.wParam, 10u);
    EXPECT_EQ(msg.lParam, -1);
    // A filter skips earlier messages without disturbing them.
    ASSERT_TRUE(pkPeekMessage(&msg, PK_WM_USER + 5, PK_WM_USER + 9, PK_PM_REMOVE));
    EXPECT_EQ(msg.wParam, 20u);
    // The same filter now finds nothing, although two messages are still queued: neither the
    // earlier one nor the quit passes it.
    EXPECT_FALSE(pkPeekMessage(&msg, PK_WM_USER + 5, PK_WM_USER + 9, PK_PM_REMOVE));
    // The upper bound is included, so PK_WM_USER + 1 matches. It is still here because the first
    // peek did not remove it.
    EXPECT_EQ(pkGetMessage(&msg, PK_WM_USER, PK_WM_USER + 1), 1);
    EXPECT_EQ(msg.lParam, -1);
    EXPECT_EQ(pkGetMessage(&msg, 0, 0), 0);
    // Taking the quit removed it, so the queue is empty again.
    EXPECT_FALSE(pkPeekMessage(&msg, 0, 0, PK_PM_REMOVE));

    // Pointer-sized parameters come through whole.
    const uintptr_t big = ~uintptr_t{0} - 1;
    const intptr_t low = INTPTR_MIN + 3;
    ASSERT_TRUE(pkPostThreadMessage(self, PK_WM_USER, big, low));
    ASSERT_EQ(pkGetMessage(&msg, 0, 0), 1);
    EXPECT_EQ(msg.wParam, big);
    EXPECT_EQ(msg.lParam, low);

    EXPECT_EQ(pkGetMessage(nullptr, 0, 0), -1);
    EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(pkPeekMessage(nullptr, 0, 0, PK_PM_REMOVE));
}

TEST(platformThreadMsg, GetBlocksUntilAMatchingMessageArrives) {
    const uint32_t self = pkGetCurrentThreadId();
    PkMsg msg{};
    pkPeekMessage(&msg, 0, 0, PK_PM_NOREMOVE);
    std::thread poster([self] {
        pkPostThreadMessage(self, PK_WM_USER + 7, 1, 0);
        pkPostThreadMessage(self, kData, 2, 0);
    });
    // The first post does not match and must not end the wait. The test holds whether the posts
    // come before or after this call.
    EXPECT_EQ(pkGetMessage(&msg, kData, kData), 1);
    EXPECT_EQ(msg.wParam, 2u);
    poster.join();
    // The skipped message is still queued; the join ensures that both posts are finished.
    EXPECT_TRUE(pkPeekMessage(&msg, 0, 0, PK_PM_REMOVE));
    EXPECT_EQ(msg.message, PK_WM_USER + 7);
}

TEST(platformThreadMsg, QueueLimitRefusesPosts) {
    const uint32_t self = pkGetCurrentThreadId();
    PkMsg msg{};
    pkPeekMessage(&msg, 0, 0, PK_PM_NOREMOVE);
    pkTestSetQueueLimit(2);
    EXPECT_TRUE(pkPostThreadMessage(self, PK_WM_USER, 1, 0));
    EXPECT_TRUE(pkPostThreadMessage(self, PK_WM_USER, 2, 0));
    pkSetLastError(0);
    EXPECT_FALSE(pkPostThreadMessage(self, PK_WM_USER, 3, 0));
    EXPECT_EQ(pkGetLastError(), PK_ERROR_NOT_ENOUGH_QUOTA);
    // Takes the oldest message, which makes room for exactly one more under the limit of 2.
    ASSERT_EQ(pkGetMessage(&msg, 0, 0), 1);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_TRUE(pkPostThreadMessage(self, PK_WM_USER, 4, 0)) << "room again";
    // Zero lifts the limit of 2, so the hundred posts below fit and later tests are not held to
    // it.
    pkTestSetQueueLimit(0);
    for (uintptr_t i = 0; i < 100; ++i) EXPECT_TRUE(pkPostThreadMessage(self, PK_WM_USER, i, 0));
    int drained = 0;
    while (pkPeekMessage(&msg, 0, 0, PK_PM_REMOVE)) ++drained;
    // Messages 2 and 4 were still queued, and 100 more make 102. The refused message 3 must not be
    // among them.
    EXPECT_EQ(drained, 102);
}

}  // namespace
