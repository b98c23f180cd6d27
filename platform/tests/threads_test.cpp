// Threads: start, suspension, exit codes, ids, stack sizes, priorities.
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <thread>
#include <vector>

namespace {

// Hands the argument back as the exit code, which lets a test tell threads apart; on a 64-bit
// system the low 32 bits remain.
uint32_t returnArgument(void* arg) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)); }

// Atomic because the new thread writes these while the test may read them before that thread has
// ended.
struct Observed {
    std::atomic<uint32_t> id{0};
    std::atomic<int> runs{0};
};

uint32_t recordSelf(void* raw) {
    auto* o = static_cast<Observed*>(raw);
    o->id = pkGetCurrentThreadId();
    ++o->runs;
    return 7;
}

// Uses a little of the stack so that a too small stack would fault.
uint32_t touchStack(void*) {
    // volatile keeps the writes in the program, so the stack is really touched.
    volatile char area[2048];
    for (size_t i = 0; i < sizeof area; ++i) area[i] = static_cast<char>(i);
    return static_cast<uint32_t>(area[100]);
}

TEST(platformThread, ExitCodeIdAndEndSignal) {
    Observed seen;
    uint32_t id = 0;
    const PkHandle t = pkCreateThread(0, recordSelf, &seen, false, &id);
    ASSERT_NE(t, 0u);
    EXPECT_NE(id, 0u);
    ASSERT_EQ(pkWaitForSingleObject(t, PK_INFINITE), PK_WAIT_OBJECT_0);
    // A thread handle behaves like a manual-reset event here: a successful wait does not use up
    // the signal.
    EXPECT_EQ(pkWaitForSingleObject(t, 0), PK_WAIT_OBJECT_0) << "stays signalled";
    EXPECT_EQ(seen.id.load(), id) << "the thread sees the id its creator got";
    uint32_t code = 0;
    ASSERT_TRUE(pkGetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_FALSE(pkGetExitCodeThread(t, nullptr));
    EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(pkCloseHandle(t));
    EXPECT_FALSE(pkGetExitCodeThread(t, &code));
    EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_HANDLE);
}

TEST(platformThread, SuspendedThreadWaitsForResume) {
    Observed seen;
    const PkHandle t = pkCreateThread(0, recordSelf, &seen, true, nullptr);
    ASSERT_NE(t, 0u);
    // Waiting on a suspended thread must time out; the 20 ms give a wrongly started one time to
    // show up in runs.
    EXPECT_EQ(pkWaitForSingleObject(t, 20), PK_WAIT_TIMEOUT);
    EXPECT_EQ(seen.runs.load(), 0);
    uint32_t code = 0;
    ASSERT_TRUE(pkGetExitCodeThread(t, &code));
    // A thread that has not run yet reports the same code as a running one.
    EXPECT_EQ(code, PK_STILL_ACTIVE);
    // The priority can be set before it runs.
    EXPECT_TRUE(pkSetThreadPriority(t, PK_THREAD_PRIORITY_HIGHEST));
    // Returns the suspend count before the call: 1 for a thread created suspended. Once it has
    // ended the count is 0, as checked below.
    EXPECT_EQ(pkResumeThread(t), 1u);
    ASSERT_EQ(pkWaitForSingleObject(t, PK_INFINITE), PK_WAIT_OBJECT_0);
    EXPECT_EQ(seen.runs.load(), 1);
    EXPECT_EQ(pkResumeThread(t), 0u);
    EXPECT_EQ(pkGetThreadPriority(t), PK_THREAD_PRIORITY_HIGHEST);
    pkCloseHandle(t);
    // Failure is all ones because 0 is a valid count.
    EXPECT_EQ(pkResumeThread(t), 0xFFFFFFFFu);
    EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_HANDLE);
}

TEST(platformThread, SmallAndOddStackSizesAreRoundedUp) {
    // Covers a single byte, exact multiples of 4096 (the third is 16384), a size that is no such
    // multiple, and 0, which the other tests pass when the size does not matter.
    for (size_t size : {size_t{1}, size_t{4096}, size_t{4096 + 12288}, size_t{70001}, size_t{0}}) {
        const PkHandle t = pkCreateThread(size, touchStack, nullptr, false, nullptr);
        ASSERT_NE(t, 0u) << size << " error " << pkGetLastError();
        EXPECT_EQ(pkWaitForSingleObject(t, PK_INFINITE), PK_WAIT_OBJECT_0);
        pkCloseHandle(t);
    }
}

TEST(platformThread, StartFailuresGiveRuntimeErrorNumbers) {
    pkSetLastError(0);
    errno = 0;
    EXPECT_EQ(pkCreateThread(0, nullptr, nullptr, false, nullptr), 0u);
    // Start failures put a C runtime error number in the last error, not one of the PK_ERROR
    // codes.
    EXPECT_EQ(pkGetLastError(), static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(errno, EINVAL);

    // Rounding this size up could wrap round to a small one and appear to work. Any error but 0 is
    // accepted, since the exact number is not fixed.
    EXPECT_EQ(pkCreateThread(SIZE_MAX - 5, touchStack, nullptr, false, nullptr), 0u);
    EXPECT_NE(pkGetLastError(), 0u);

    Observed seen;
    for (int injected : {EAGAIN, ENOMEM, EACCES}) {
        pkTestSetThreadStartError(injected);
        // A recognisable start value shows whether a failed start wrote to the id.
        uint32_t id = 99;
        EXPECT_EQ(pkCreateThread(0, recordSelf, &seen, false, &id), 0u);
        EXPECT_EQ(pkGetLastError(), static_cast<uint32_t>(injected));
        EXPECT_EQ(id, 99u) << "id untouched on failure";
    }
    // Clears the injected error, which would otherwise stay in force and fail the normal start
    // below.
    pkTestSetThreadStartError(0);
    EXPECT_EQ(seen.runs.load(), 0);
    const PkHandle t = pkCreateThread(0, recordSelf, &seen, false, nullptr);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(pkWaitForSingleObject(t, PK_INFINITE), PK_WAIT_OBJECT_0);
    pkCloseHandle(t);
}

TEST(platformThread, ClosingTheHandleOnlyDetaches) {
    const PkHandle go = pkCreateEvent(true, false);
    const PkHandle done = pkCreateEvent(true, false);
    struct Args {
        PkHandle go, done;
    } args{go, done};
    // Captures nothing so that it can be passed as a function pointer; its data comes through raw.
    auto body = [](void* raw) -> uint32_t {
        auto* a = static_cast<Args*>(raw);
        EXPECT_EQ(pkWaitForSingleObject(a->go, PK_INFINITE), PK_WAIT_OBJECT_0);
        // This is the last use of args, so the test may return and drop them once done is set,
        // even if the thread is still ending.
        pkSetEvent(a->done);
        return 0;
    };
    const PkHandle t = pkCreateThread(0, body, &args, false, nullptr);
    ASSERT_NE(t, 0u);
    // Closed before go is set, so the body cannot have got past its wait yet. Afterwards the done
    // event is what shows that it ran.
    EXPECT_TRUE(pkCloseHandle(t));
    pkSetEvent(go);
    EXPECT_EQ(pkWaitForSingleObject(done, PK_INFINITE), PK_WAIT_OBJECT_0) << "still ran after close";
    pkCloseHandle(go);
    pkCloseHandle(done);
}

TEST(platformThread, IdsAreNonZeroAndDistinct) {
    const uint32_t mine = pkGetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(pkGetCurrentThreadId(), mine);
    std::set<uint32_t> ids{mine};
    std::vector<std::thread> hosts;
    std::vector<uint32_t> hostIds(8);
    // Each thread writes to its own element and the results are read after the joins, so no lock
    // is needed. i is copied because the loop changes it.
    for (size_t i = 0; i < hostIds.size(); ++i) hosts.emplace_back([&, i] { hostIds[i] = pkGetCurrentThreadId(); });
    for (auto& h : hosts) h.join();
    for (uint32_t id : hostIds) ids.insert(id);
    for (int i = 0; i < 8; ++i) {
        uint32_t id = 0;
        const PkHandle t = pkCreateThread(0, returnArgument, nullptr, false, &id);
        ASSERT_NE(t, 0u);
        ids.insert(id);
        EXPECT_EQ(pkWaitForSingleObject(t, PK_INFINITE), PK_WAIT_OBJECT_0);
        pkCloseHandle(t);
    }
    // 1 for this thread, 8 host threads and 8 created ones make 17. Most have ended before later
    // ones start, so an id given out twice would make the set smaller.
    EXPECT_EQ(ids.size(), 17u);
    EXPECT_EQ(ids.count(0u), 0u);
}

TEST(platformThread, PrioritiesAreRecordedAndChecked) {
    // Created suspended, so the priorities are set and read back while the thread cannot end.
    const PkHandle t = pkCreateThread(0, returnArgument, nullptr, true, nullptr);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(pkGetThreadPriority(t), PK_THREAD_PRIORITY_NORMAL);
    for (int p : {PK_THREAD_PRIORITY_LOWEST, PK_THREAD_PRIORITY_BELOW_NORMAL, PK_THREAD_PRIORITY_NORMAL,
                  PK_THREAD_PRIORITY_ABOVE_NORMAL, PK_THREAD_PRIORITY_HIGHEST, PK_THREAD_PRIORITY_TIME_CRITICAL,
                  PK_THREAD_PRIORITY_IDLE}) {
        EXPECT_TRUE(pkSetThreadPriority(t, p)) << p;
        EXPECT_EQ(pkGetThreadPriority(t), p);
    }
    // Each refused value must leave the last accepted one in place, which is IDLE because the list
    // above ends with it.
    for (int bad : {3, -3, 14, 100}) {
        pkSetLastError(0);
        EXPECT_FALSE(pkSetThreadPriority(t, bad)) << bad;
        EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(pkGetThreadPriority(t), PK_THREAD_PRIORITY_IDLE) << "unchanged";
    }
    // The thread has to run and end before its handle can be closed with nothing left suspended,
    // and before the next check on an ended thread.
    pkResumeThread(t);
    EXPECT_EQ(pkWaitForSingleObject(t, PK_INFINITE), PK_WAIT_OBJECT_0);
    EXPECT_TRUE(pkSetThreadPriority(t, PK_THREAD_PRIORITY_LOWEST)) << "an ended thread's handle still works";
    pkCloseHandle(t);
    EXPECT_EQ(pkGetThreadPriority(t), PK_THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_HANDLE);
}

TEST(platformThread, ManyShortThreadsAllSignalTheirEnd) {
    std::vector<PkHandle> threads;
    // Starts at 1 so that each exit code is nonzero and differs from the others; threads[0] ends
    // with 1, hence i + 1 below.
    for (uintptr_t i = 1; i <= 64; ++i) {
        threads.push_back(pkCreateThread(16384, returnArgument, reinterpret_cast<void*>(i), false, nullptr));
        ASSERT_NE(threads.back(), 0u);
    }
    for (size_t i = 0; i < threads.size(); ++i) {
        // Waits in order of creation, whatever order they end in: a thread that ended earlier
        // stays signalled and keeps its exit code until its handle is closed.
        ASSERT_EQ(pkWaitForSingleObject(threads[i], PK_INFINITE), PK_WAIT_OBJECT_0);
        uint32_t code = 0;
        ASSERT_TRUE(pkGetExitCodeThread(threads[i], &code));
        EXPECT_EQ(code, i + 1);
        pkCloseHandle(threads[i]);
    }
}

}  // namespace
