// Handle table, semaphores, mutexes, events and waits.
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Runs body on a thread of our own and waits until it has ended.
void runOnPkThread(uint32_t (*body)(void*), void* arg) {
    // The null last argument means the caller does not want the new thread's id, and false starts
    // the thread at once instead of suspended.
    PkHandle t = pkCreateThread(0, body, arg, false, nullptr);
    ASSERT_NE(t, 0u);
    // The handle becomes signalled when the thread ends, so a caller can use a zero timeout
    // straight afterwards on a mutex that the thread still held.
    ASSERT_EQ(pkWaitForSingleObject(t, PK_INFINITE), PK_WAIT_OBJECT_0);
    ASSERT_TRUE(pkCloseHandle(t));
}

TEST(platformHandles, CloseTwiceFailsWithInvalidHandle) {
    // One object of each kind, since all three share the same close call and must reject a second
    // close alike.
    const PkHandle handles[] = {pkCreateSemaphore(0, 1), pkCreateMutex(false), pkCreateEvent(true, false)};
    for (PkHandle h : handles) {
        ASSERT_NE(h, 0u);
        EXPECT_TRUE(pkCloseHandle(h));
        // Zeroed first, so that the code read below has to come from the failing close and not
        // from an earlier call.
        pkSetLastError(0);
        EXPECT_FALSE(pkCloseHandle(h));
        EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_HANDLE);
    }
}

// Checks that a closed handle is not brought back to life by a newer object that takes over its
// place in the table.
TEST(platformHandles, StaleHandleStaysInvalidAfterSlotReuse) {
    const PkHandle first = pkCreateEvent(true, true);
    ASSERT_TRUE(pkCloseHandle(first));
    // Cycle enough objects through the table that the slot comes back.
    std::vector<PkHandle> later;
    for (int i = 0; i < 64; ++i) later.push_back(pkCreateEvent(true, true));
    // A slot may be used again but the handle value may not: if one of the 64 equalled first, old
    // copies of first would silently refer to a different event.
    for (PkHandle h : later) EXPECT_NE(h, first);
    pkSetLastError(0);
    // The later events are all created signalled, so a stale handle that reached one of them would
    // give PK_WAIT_OBJECT_0 here instead of a failure.
    EXPECT_EQ(pkWaitForSingleObject(first, 0), PK_WAIT_FAILED);
    EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_HANDLE);
    for (PkHandle h : later) pkCloseHandle(h);
}

TEST(platformHandles, ReusedSlotsGiveFreshPositiveHandles) {
    PkHandle previous = 0;
    // Each round closes its semaphore before the next one is created, which gives the table a
    // freed slot to hand out again every time.
    for (int i = 0; i < 5000; ++i) {
        const PkHandle h = pkCreateSemaphore(1, 1);
        ASSERT_NE(h, 0u);
        // 0x80000000 is the first value that turns negative when read as a signed 32-bit word, so
        // handles have to stay below it.
        ASSERT_LT(h, 0x80000000u) << "handles are stored as signed 32-bit words";
        // Compares with the round just before, the case where an immediately reused slot would
        // show the same value again.
        ASSERT_NE(h, previous);
        ASSERT_TRUE(pkCloseHandle(h));
        ASSERT_FALSE(pkCloseHandle(h));
        previous = h;
    }
}

// A live handle of the wrong kind must fail with the same error as a handle that does not exist.
// The three objects stay open during the table of cases, so a mismatch is about kind and not about
// a closed handle.
TEST(platformHandles, BadOrMismatchedHandlesFailWithInvalidHandle) {
    const PkHandle sem = pkCreateSemaphore(0, 1);
    const PkHandle mtx = pkCreateMutex(false);
    const PkHandle evt = pkCreateEvent(false, false);
    // The lambdas capture nothing, which lets them convert to a plain function pointer; the handle
    // therefore travels in its own field.
    struct Case {
        const char* what;
        bool (*call)(PkHandle);
        PkHandle handle;
    };
    const Case cases[] = {
        {"close 0", [](PkHandle h) { return pkCloseHandle(h); }, 0},
        {"close garbage", [](PkHandle h) { return pkCloseHandle(h); }, 0xDEADBEEF},
        {"release semaphore on mutex", [](PkHandle h) { return pkReleaseSemaphore(h, 1, nullptr); }, mtx},
        {"release mutex on event", [](PkHandle h) { return pkReleaseMutex(h); }, evt},
        {"set event on semaphore", [](PkHandle h) { return pkSetEvent(h); }, sem},
        {"reset event on mutex", [](PkHandle h) { return pkResetEvent(h); }, mtx},
        {"priority of a semaphore", [](PkHandle h) { return pkSetThreadPriority(h, 0); }, sem},
    };
    for (const Case& c : cases) {
        pkSetLastError(0);
        EXPECT_FALSE(c.call(c.handle)) << c.what;
        EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_HANDLE) << c.what;
    }
    // The wait reports failure through its return code instead of a bool, so it does not fit the
    // table and is checked separately.
    pkSetLastError(0);
    EXPECT_EQ(pkWaitForSingleObject(0, 0), PK_WAIT_FAILED);
    EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_HANDLE);
    for (PkHandle h : {sem, mtx, evt}) pkCloseHandle(h);
}

TEST(platformHandles, LastErrorIsPerThread) {
    pkSetLastError(1234);
    // Starts at 99 so that the 0 expected later proves the new thread really stored its own, still
    // unset error.
    std::atomic<uint32_t> seen{99};
    std::thread([&] {
        seen = pkGetLastError();
        // Written after the read, to show that 77 stays in this thread and does not replace the
        // 1234 of the test's thread.
        pkSetLastError(77);
    }).join();
    EXPECT_EQ(seen.load(), 0u);
    EXPECT_EQ(pkGetLastError(), 1234u);
}

TEST(platformSemaphore, CreateRefusesBadCounts) {
    // The maximum must be at least 1, which rules out 0/0 and 0/-5. The initial count must lie
    // between 0 and the maximum, which rules out -1/1 and 2/1.
    const struct { int32_t initial, maximum; } bad[] = {{0, 0}, {-1, 1}, {2, 1}, {0, -5}};
    for (const auto& b : bad) {
        pkSetLastError(0);
        EXPECT_EQ(pkCreateSemaphore(b.initial, b.maximum), 0u) << b.initial << "/" << b.maximum;
        EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_PARAMETER);
    }
}

// A release is all or nothing: if the new count would pass the maximum, nothing is added. Here the
// count goes 0, 1, then stays 1 when 2 more are refused because 1 + 2 = 3 exceeds 2, then reaches
// 2 and refuses one more.
TEST(platformSemaphore, OverReleaseFailsAndKeepsCount) {
    const PkHandle s = pkCreateSemaphore(0, 2);
    // A count cannot be -1, so the 0 checked below must have been written by the release.
    int32_t previous = -1;
    EXPECT_TRUE(pkReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 0);
    pkSetLastError(0);
    EXPECT_FALSE(pkReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(pkGetLastError(), PK_ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, 0) << "previous is left alone on failure";
    EXPECT_TRUE(pkReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 1);
    // The previous count is optional, and passing null must still give the ordinary overflow
    // failure.
    EXPECT_FALSE(pkReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(pkGetLastError(), PK_ERROR_TOO_MANY_POSTS);
    // Exactly the maximum is left to take.
    EXPECT_EQ(pkWaitForSingleObject(s, 0), PK_WAIT_OBJECT_0);
    EXPECT_EQ(pkWaitForSingleObject(s, 0), PK_WAIT_OBJECT_0);
    // The two waits above used up both counts. A third success would mean that a refused release
    // had added something after all.
    EXPECT_EQ(pkWaitForSingleObject(s, 0), PK_WAIT_TIMEOUT);
    // The count is 0 at this point, so neither value could overflow it; they are refused as
    // arguments, with a different error from too many posts.
    for (int32_t bad : {0, -1}) {
        pkSetLastError(0);
        EXPECT_FALSE(pkReleaseSemaphore(s, bad, nullptr));
        EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_PARAMETER);
    }
    pkCloseHandle(s);
}

// With a maximum of 1 the semaphore acts as a flag. The second release is refused, not saved up,
// so a single wait succeeds and the next one times out.
TEST(platformSemaphore, BinarySemaphoreDoubleSignalStaysSignalled) {
    const PkHandle s = pkCreateSemaphore(0, 1);
    EXPECT_TRUE(pkReleaseSemaphore(s, 1, nullptr));
    EXPECT_FALSE(pkReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(pkGetLastError(), PK_ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(pkWaitForSingleObject(s, 0), PK_WAIT_OBJECT_0);
    EXPECT_EQ(pkWaitForSingleObject(s, 0), PK_WAIT_TIMEOUT);
    pkCloseHandle(s);
}

TEST(platformWait, FiniteWaitTimesOutNoEarlierThanAsked) {
    // No mutex is in the list, because a wait on a free one would take it at once instead of
    // timing out.
    const PkHandle objects[] = {pkCreateSemaphore(0, 1), pkCreateEvent(false, false), pkCreateEvent(true, false)};
    for (PkHandle h : objects) {
        EXPECT_EQ(pkWaitForSingleObject(h, 0), PK_WAIT_TIMEOUT);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(pkWaitForSingleObject(h, 30), PK_WAIT_TIMEOUT);
        // Only the lower bound is checked, as a busy scheduler may return later than 30 ms. The
        // steady clock is used because changes to the wall clock do not move it.
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
        pkCloseHandle(h);
    }
}

TEST(platformWait, ReleaseWakesBlockedWaiters) {
    const PkHandle s = pkCreateSemaphore(0, 3);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (pkWaitForSingleObject(s, PK_INFINITE) == PK_WAIT_OBJECT_0) ++woken;
        });
    }
    // Some waiters may not have reached their wait yet. That does not matter, since unused counts
    // stay in the semaphore until a late waiter takes one.
    EXPECT_TRUE(pkReleaseSemaphore(s, 3, nullptr));
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
    // Three releases met three waiters, so nothing may be left over.
    EXPECT_EQ(pkWaitForSingleObject(s, 0), PK_WAIT_TIMEOUT);
    pkCloseHandle(s);
}

// The handle is closed by one thread while another may be waiting on the object behind it. The
// wait must still end in an orderly way.
TEST(platformWait, CloseDuringWaitKeepsObjectAlive) {
    const PkHandle e = pkCreateEvent(false, false);
    const PkHandle started = pkCreateEvent(true, false);
    std::atomic<uint32_t> result{1};
    std::thread waiter([&] {
        // Set before the wait itself, as a thread cannot announce that it is already blocked. This
        // gap is why two results are accepted at the end.
        pkSetEvent(started);
        // Nobody sets e, so the wait needs a finite timeout; with PK_INFINITE the join could hang.
        result = pkWaitForSingleObject(e, 50);
    });
    ASSERT_EQ(pkWaitForSingleObject(started, PK_INFINITE), PK_WAIT_OBJECT_0);
    pkCloseHandle(e);
    waiter.join();
    // Either the wait began before the close and timed out, or it began after.
    EXPECT_TRUE(result == PK_WAIT_TIMEOUT || result == PK_WAIT_FAILED) << result;
    pkCloseHandle(started);
}

TEST(platformEvent, ManualResetReleasesEveryWaitUntilReset) {
    // Manual reset and initially signalled: successful waits leave the state alone, so both waits
    // below pass without a new set.
    const PkHandle e = pkCreateEvent(true, true);
    EXPECT_EQ(pkWaitForSingleObject(e, 0), PK_WAIT_OBJECT_0);
    EXPECT_EQ(pkWaitForSingleObject(e, 0), PK_WAIT_OBJECT_0);
    EXPECT_TRUE(pkResetEvent(e));
    EXPECT_EQ(pkWaitForSingleObject(e, 0), PK_WAIT_TIMEOUT);
    EXPECT_TRUE(pkSetEvent(e));
    EXPECT_TRUE(pkSetEvent(e));
    EXPECT_EQ(pkWaitForSingleObject(e, 0), PK_WAIT_OBJECT_0);
    pkCloseHandle(e);
}

TEST(platformEvent, AutoResetReleasesOneWaitPerSet) {
    // Auto reset and initially signalled: the first wait that succeeds also clears the event, so
    // the second one times out.
    const PkHandle e = pkCreateEvent(false, true);
    EXPECT_EQ(pkWaitForSingleObject(e, 0), PK_WAIT_OBJECT_0);
    EXPECT_EQ(pkWaitForSingleObject(e, 0), PK_WAIT_TIMEOUT);
    EXPECT_TRUE(pkSetEvent(e));
    EXPECT_TRUE(pkSetEvent(e));  // setting twice does not count twice
    EXPECT_EQ(pkWaitForSingleObject(e, 0), PK_WAIT_OBJECT_0);
    EXPECT_EQ(pkWaitForSingleObject(e, 0), PK_WAIT_TIMEOUT);
    EXPECT_TRUE(pkSetEvent(e));
    // A reset before any wait discards the pending signal, so the next wait finds nothing.
    EXPECT_TRUE(pkResetEvent(e));
    EXPECT_EQ(pkWaitForSingleObject(e, 0), PK_WAIT_TIMEOUT);
    pkCloseHandle(e);
}

TEST(platformEvent, AutoResetHandsOffBetweenThreads) {
    // Ping-pong: each side can run only once the other has set its event.
    const PkHandle ping = pkCreateEvent(false, false);
    const PkHandle pong = pkCreateEvent(false, false);
    constexpr int kRounds = 1000;
    std::atomic<int> count{0};
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_EQ(pkWaitForSingleObject(ping, PK_INFINITE), PK_WAIT_OBJECT_0);
            ++count;
            pkSetEvent(pong);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        pkSetEvent(ping);
        ASSERT_EQ(pkWaitForSingleObject(pong, PK_INFINITE), PK_WAIT_OBJECT_0);
        // The other thread is blocked on ping until the next round, so the count is exact. In
        // round 0 it goes from 0 to 1 before pong is set, and the check expects 0 + 1. A lost or
        // doubled signal would break this or hang the loop.
        ASSERT_EQ(count.load(), i + 1);
    }
    other.join();
    pkCloseHandle(ping);
    pkCloseHandle(pong);
}

TEST(platformMutex, RecursiveOwnerAndOtherThreads) {
    const PkHandle m = pkCreateMutex(false);
    ASSERT_EQ(pkWaitForSingleObject(m, 0), PK_WAIT_OBJECT_0);
    // A second wait by the owner succeeds at once and adds a level. Two waits then need two
    // releases before another thread can get in.
    ASSERT_EQ(pkWaitForSingleObject(m, 0), PK_WAIT_OBJECT_0);
    // Ownership belongs to a thread, so each try runs on a fresh one. If it gets the mutex it
    // releases it again; otherwise its end would abandon the mutex and change what the next wait
    // reports.
    auto otherTry = [m] {
        uint32_t r = 0;
        std::thread([&] {
            r = pkWaitForSingleObject(m, 0);
            if (r == PK_WAIT_OBJECT_0) pkReleaseMutex(m);
        }).join();
        return r;
    };
    EXPECT_EQ(otherTry(), PK_WAIT_TIMEOUT);
    EXPECT_TRUE(pkReleaseMutex(m));
    EXPECT_EQ(otherTry(), PK_WAIT_TIMEOUT) << "one level still held";
    EXPECT_TRUE(pkReleaseMutex(m));
    EXPECT_EQ(otherTry(), PK_WAIT_OBJECT_0);
    pkSetLastError(0);
    EXPECT_FALSE(pkReleaseMutex(m)) << "released more often than taken";
    EXPECT_EQ(pkGetLastError(), PK_ERROR_NOT_OWNER);
    pkCloseHandle(m);
}

TEST(platformMutex, InitialOwnerAndNonOwnerRelease) {
    const PkHandle m = pkCreateMutex(true);
    uint32_t otherWait = 0;
    // The three start values differ from the results expected below or are overwritten by the
    // thread; the join makes them readable without atomics.
    bool otherRelease = true;
    uint32_t otherError = 0;
    std::thread([&] {
        otherRelease = pkReleaseMutex(m);
        // Read on the same thread as the failed release, because the last error is kept per
        // thread.
        otherError = pkGetLastError();
        otherWait = pkWaitForSingleObject(m, 0);
    }).join();
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherError, PK_ERROR_NOT_OWNER);
    EXPECT_EQ(otherWait, PK_WAIT_TIMEOUT);
    // The creator held one level from the start. The stranger's refused release must not have used
    // it up, so this succeeds and the next one fails.
    EXPECT_TRUE(pkReleaseMutex(m));
    EXPECT_FALSE(pkReleaseMutex(m));
    pkCloseHandle(m);
}

struct AbandonArgs {
    PkHandle mutex;
    int levels;
};

// Takes the mutex levels times and returns without releasing it, so that the end of the thread
// leaves it abandoned.
uint32_t takeAndEnd(void* raw) {
    auto* a = static_cast<AbandonArgs*>(raw);
    for (int i = 0; i < a->levels; ++i) {
        if (pkWaitForSingleObject(a->mutex, 0) != PK_WAIT_OBJECT_0) return 1;
    }
    return 0;
}

TEST(platformMutex, OwnerEndingAbandonsOnceToNextWaiter) {
    // Run with one level and with three, to show that the depth held by the ended owner has no
    // influence on the next one.
    for (int levels : {1, 3}) {
        AbandonArgs args{pkCreateMutex(false), levels};
        runOnPkThread(takeAndEnd, &args);
        EXPECT_EQ(pkWaitForSingleObject(args.mutex, 0), PK_WAIT_ABANDONED) << levels;
        // The abandoning wait owns it at one level, whatever the dead owner held.
        EXPECT_TRUE(pkReleaseMutex(args.mutex));
        // With levels at 3, a mutex that kept the old depth would accept this second release; it
        // must be refused because the new owner has one level.
        EXPECT_FALSE(pkReleaseMutex(args.mutex));
        EXPECT_EQ(pkWaitForSingleObject(args.mutex, 0), PK_WAIT_OBJECT_0) << "reported once";
        EXPECT_TRUE(pkReleaseMutex(args.mutex));
        pkCloseHandle(args.mutex);
    }
}

// The owner here is a plain std::thread, so abandonment has to work for threads that
// pkCreateThread did not start.
TEST(platformMutex, AbandonedByHostThreadAndWakesBlockedWaiter) {
    const PkHandle m = pkCreateMutex(false);
    const PkHandle taken = pkCreateEvent(true, false);
    const PkHandle finish = pkCreateEvent(true, false);
    std::thread owner([&] {
        EXPECT_EQ(pkWaitForSingleObject(m, PK_INFINITE), PK_WAIT_OBJECT_0);
        pkSetEvent(taken);
        EXPECT_EQ(pkWaitForSingleObject(finish, PK_INFINITE), PK_WAIT_OBJECT_0);
    });
    // Without this wait the second thread could take the mutex first, and nothing would be
    // abandoned.
    ASSERT_EQ(pkWaitForSingleObject(taken, PK_INFINITE), PK_WAIT_OBJECT_0);
    std::atomic<uint32_t> result{0};
    std::thread waiter([&] {
        // This wait may block before the owner ends or begin after it. The result is
        // PK_WAIT_ABANDONED either way, so no further synchronisation is needed.
        result = pkWaitForSingleObject(m, PK_INFINITE);
        if (result == PK_WAIT_ABANDONED) pkReleaseMutex(m);
    });
    pkSetEvent(finish);
    owner.join();
    waiter.join();
    EXPECT_EQ(result.load(), PK_WAIT_ABANDONED);
    for (PkHandle h : {m, taken, finish}) pkCloseHandle(h);
}

// Closes the handle while still owning the mutex, so the clean-up at the thread's end meets a
// mutex whose handle is already gone.
uint32_t takeCloseAndEnd(void* raw) {
    const PkHandle m = *static_cast<PkHandle*>(raw);
    EXPECT_EQ(pkWaitForSingleObject(m, 0), PK_WAIT_OBJECT_0);
    pkCloseHandle(m);
    return 0;
}

TEST(platformMutex, OwnerEndingAfterClosingItsMutexIsHarmless) {
    PkHandle m = pkCreateMutex(false);
    runOnPkThread(takeCloseAndEnd, &m);
    // The failure confirms that the close inside the thread took effect and that its end did not
    // bring the handle back.
    EXPECT_FALSE(pkCloseHandle(m));
}

TEST(platformMutex, ExcludesUnderContention) {
    const PkHandle m = pkCreateMutex(false);
    constexpr int kThreads = 4, kRounds = 2000;
    int shared = 0;  // guarded by m alone
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_EQ(pkWaitForSingleObject(m, PK_INFINITE), PK_WAIT_OBJECT_0);
                EXPECT_EQ(pkWaitForSingleObject(m, PK_INFINITE), PK_WAIT_OBJECT_0);  // recursive
                ++shared;
                // Drops from two levels to one, so other threads stay out until the second
                // release.
                pkReleaseMutex(m);
                pkReleaseMutex(m);
            }
        });
    }
    for (auto& t : threads) t.join();
    // 4 threads times 2000 rounds give 8000. The counter is a plain int, so two threads inside at
    // once could lose increments and fall short.
    EXPECT_EQ(shared, kThreads * kRounds);
    pkCloseHandle(m);
}

}  // namespace
