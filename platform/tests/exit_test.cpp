// The process may exit while threads still use handles and queues.
#include "platform/kernel.h"
#include "platform/threadmsg.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Busy {
    uint32_t queueOwner;
    PkHandle ready;
};

// Keeps the handle table and the queue registry busy until the process ends.
uint32_t churn(void* raw) {
    auto* b = static_cast<Busy*>(raw);
    pkSetEvent(b->ready);
    for (;;) {
        const PkHandle e = pkCreateEvent(false, true);
        (void)pkWaitForSingleObject(e, 0);  // only the handle traffic matters here
        pkCloseHandle(e);
        pkPostThreadMessage(b->queueOwner, PK_WM_USER, 0, 0);
    }
}

uint32_t ownQueue(void* raw) {
    auto* b = static_cast<Busy*>(raw);
    PkMsg msg;
    pkPeekMessage(&msg, 0, 0, PK_PM_NOREMOVE);
    b->queueOwner = pkGetCurrentThreadId();
    pkSetEvent(b->ready);
    while (pkGetMessage(&msg, 0, 0) > 0) {}
    return 0;
}

void exitWhileThreadsRun() {
    static Busy busy{0, pkCreateEvent(false, false)};
    // A failed wait ends the child with another code, failing the test.
    pkCreateThread(0, ownQueue, &busy, false, nullptr);
    if (pkWaitForSingleObject(busy.ready, PK_INFINITE) != PK_WAIT_OBJECT_0) std::exit(1);
    for (int i = 0; i < 3; ++i) {
        pkCreateThread(0, churn, &busy, false, nullptr);
        if (pkWaitForSingleObject(busy.ready, PK_INFINITE) != PK_WAIT_OBJECT_0) std::exit(1);
    }
    std::exit(12);
}

TEST(platformExit, ExitWithRunningThreadsKeepsTheExitCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 5; ++round) {
        EXPECT_EXIT(exitWhileThreadsRun(), ::testing::ExitedWithCode(12), "");
    }
}

}  // namespace
