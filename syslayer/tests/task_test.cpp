// Tasks, the task list, priorities, delays and memory fill.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/kernel.h"
#include "syslayer/ralsem.h"
#include "syslayer/raltask.h"

namespace {

// A binary semaphore owned by a test.
class Gate {
public:
    // The initial count of 0 leaves the gate closed, so a pass blocks until someone opens it.
    Gate() {
        RalParms p;
        p.word3 = 0;
        EXPECT_EQ(ralBinarySemaphoreCreate(&p), 0);
        handle_ = static_cast<RalHandle>(p.word4);
    }
    // A gate must outlive each task that uses it. The tests make sure of this by waiting until the
    // task is off the list before the gate goes out of scope.
    ~Gate() {
        RalParms p;
        p.word3 = handle_;
        EXPECT_EQ(ralBinarySemaphoreDelete(&p), 0);
    }
    // Opening a gate that is already open gives 10005 and fails the check, so each open needs a
    // pass before the next.
    void open() {
        RalParms p;
        p.word3 = handle_;
        EXPECT_EQ(ralBinarySemaphoreSignal(&p), 0);
    }
    // Each open lets one caller through and the gate is closed again afterwards. The code is
    // returned unchecked, so the caller must compare it with 10041.
    int32_t pass(int32_t ms = RAL_WAIT_FOREVER) {
        RalParms p;
        p.word3 = handle_;
        p.word4 = ms;
        return ralBinarySemaphoreTest(&p);
    }

private:
    RalHandle handle_ = 0;
};

RalTaskCreateParms block(RalTaskEntry entry, void* argument, int32_t level, const char* name) {
    RalTaskCreateParms p;
    p.entry = entry;
    p.argument = argument;
    p.priorityLevel = level;
    // strncpy fills the rest of the field with zeros, but adds no terminator when the name takes
    // up the whole field.
    std::strncpy(p.taskName, name, sizeof p.taskName);
    return p;
}

// Waits (bounded) until the task's record is gone: it ended and purged itself.
bool waitUntilUnlisted(uint32_t taskId) {
    // The limit turns a task that never ends into a failed check instead of a hung test run. A
    // steady clock isn't moved by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ralTaskListFind(taskId, nullptr) == RAL_RC_TASK_NOT_FOUND) return true;
        std::this_thread::yield();
    }
    return false;
}

// Shared by the tests whose tasks must never start; each expects it to be 0 still. It is atomic
// because a task would count from its own thread.
std::atomic<int> refusedRuns{0};
void countRun(void*) { ++refusedRuns; }

TEST(syslayerTask, CreateChecksInOrderAndStartsNothing) {
    struct Case {
        const char* what;
        RalTaskEntry entry;
        bool terminated;
        int32_t level;
        int32_t rc;
    };
    // Rows with two faults show which check comes first: the entry, then the name's terminator,
    // then the level.
    const Case cases[] = {
        {"null entry", nullptr, true, 8, 10023},
        {"null entry beats bad level", nullptr, true, 6, 10023},
        {"null entry beats bad name", nullptr, false, 6, 10023},
        {"name without terminator", countRun, false, 8, 10021},
        {"bad name beats bad level", countRun, false, 6, 10021},
        {"level 6", countRun, true, 6, 10026},
        {"level 0", countRun, true, 0, 10026},
        {"level 10", countRun, true, 10, 10026},
        {"level 12", countRun, true, 12, 10026},
    };
    // Counts are compared with the value at the start, so records already listed don't matter.
    const size_t before = ralTaskListCount();
    for (const Case& c : cases) {
        RalTaskCreateParms p = block(c.entry, nullptr, c.level, "");
        if (c.terminated)
            std::strcpy(p.taskName, "ok");
        else
            std::memcpy(p.taskName, "ABCDEFGHIJ", 10);
        // A marker: a refusal has to clear the system code, so 55 must not survive.
        p.sysRc = 55;
        EXPECT_EQ(ralTaskCreate(&p), c.rc) << c.what;
        EXPECT_EQ(p.ralRc, c.rc) << c.what;
        EXPECT_EQ(p.functionCode, RAL_FC_REFUSED) << c.what;
        EXPECT_EQ(p.sysRc, 0) << c.what;
        EXPECT_EQ(p.taskId, 0u) << c.what;
        EXPECT_EQ(ralTaskListCount(), before) << c.what;
    }
    EXPECT_EQ(refusedRuns.load(), 0);
}

// Lives on the stack of the test while the task writes to it, so the test must see the task off
// the list before it returns. The starting values -99 and -1 are never expected results, so a
// field the task failed to set is noticed.
struct Observed {
    Gate started;
    Gate finish;
    std::atomic<uint32_t> threadId{0};
    std::atomic<int> priority{-99};
    std::atomic<int32_t> findRc{-1};
};

// Records what the task sees of itself on entry, then waits to be let go.
void observe(void* arg) {
    Observed* o = static_cast<Observed*>(arg);
    o->threadId = pkGetCurrentThreadId();
    RalHandle self = 0;
    // A task's id is its thread id, so the task can look up its own record and handle.
    o->findRc = ralTaskListFind(pkGetCurrentThreadId(), &self);
    if (o->findRc == RAL_RC_OK) o->priority = pkGetThreadPriority(self);
    // Opened only after the fields are stored. A test that has passed this gate can therefore read
    // them.
    o->started.open();
    // Keeps the task alive and listed while the test looks at it.
    o->finish.pass();
}

TEST(syslayerTask, CreatedTaskIsListedWithItsPriorityBeforeItRuns) {
    struct Case {
        int32_t level;
        int priority;
    };
    // These five are the levels that succeed. The numbers between them, such as 6 and 10, are
    // refused in the test above.
    const Case cases[] = {
        {5, PK_THREAD_PRIORITY_LOWEST},       {7, PK_THREAD_PRIORITY_BELOW_NORMAL}, {8, PK_THREAD_PRIORITY_NORMAL},
        {9, PK_THREAD_PRIORITY_ABOVE_NORMAL}, {11, PK_THREAD_PRIORITY_HIGHEST},
    };
    for (const Case& c : cases) {
        Observed o;
        RalTaskCreateParms p = block(observe, &o, c.level, "EalCtrl");
        ASSERT_EQ(ralTaskCreate(&p), 0) << c.level;
        EXPECT_EQ(p.ralRc, 0);
        EXPECT_EQ(p.sysRc, 0) << "the priority result";
        EXPECT_EQ(p.functionCode, 8);
        EXPECT_NE(p.taskId, 0u);
        ASSERT_EQ(o.started.pass(), 10041);
        EXPECT_EQ(o.threadId.load(), p.taskId);
        EXPECT_EQ(o.findRc.load(), 0) << "listed before it runs";
        EXPECT_EQ(o.priority.load(), c.priority) << c.level;
        o.finish.open();
        // Also keeps the next round from destroying the gates while the task is still inside its
        // last pass.
        EXPECT_TRUE(waitUntilUnlisted(p.taskId));
    }
}

TEST(syslayerTask, PriorityClassProblemDoesNotFailARunningTask) {
    pkTestSetPriorityClassNormal(false);
    Observed o;
    RalTaskCreateParms p = block(observe, &o, 8, "EalCtrl");
    const int32_t rc = ralTaskCreate(&p);
    // Put back before the checks, because a failed ASSERT leaves the test at once and later tests
    // would run with the changed class.
    pkTestSetPriorityClassNormal(true);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(p.ralRc, 0);
    // The create call itself returns 0, so this field is the only sign that the priority was not
    // set.
    EXPECT_EQ(p.sysRc, 10047);
    ASSERT_EQ(o.started.pass(), 10041);
    EXPECT_EQ(o.findRc.load(), 0) << "the task stays listed";
    o.finish.open();
    EXPECT_TRUE(waitUntilUnlisted(p.taskId));
}

void returnAtOnce(void* arg) { static_cast<Gate*>(arg)->open(); }

TEST(syslayerTask, TaskThatReturnsAtOnceLeavesNoRecord) {
    const size_t before = ralTaskListCount();
    // Stack sizes of 0 and of a single byte must work as well as 1 MiB.
    for (uint32_t stack : {0u, 1u, 4096u, 12288u, 1u << 20}) {
        Gate ran;
        RalTaskCreateParms p = block(returnAtOnce, &ran, 8, "quick");
        p.stackSize = stack;
        ASSERT_EQ(ralTaskCreate(&p), 0) << stack;
        EXPECT_EQ(ran.pass(), 10041);
        // The task may still be inside open when the pass above returns, so this wait also
        // protects the gate, which is destroyed at the end of each round.
        EXPECT_TRUE(waitUntilUnlisted(p.taskId)) << stack;
    }
    // The result is ignored on purpose: with no ended record left, the purge returns 10049.
    ralTaskListPurge(0);
    EXPECT_EQ(ralTaskListCount(), before);
}

TEST(syslayerTask, NineCharacterNameIsAccepted) {
    Gate ran;
    // Nine letters and the terminator take ten bytes. Ten letters without a terminator are refused
    // in the first test.
    RalTaskCreateParms p = block(returnAtOnce, &ran, 8, "ABCDEFGHI");
    ASSERT_EQ(ralTaskCreate(&p), 0);
    EXPECT_EQ(ran.pass(), 10041);
    EXPECT_TRUE(waitUntilUnlisted(p.taskId));
}

TEST(syslayerTask, ThreadStartFailureIsTranslated) {
    struct Case {
        int error;
        int32_t rc;
    };
    // The forced errors go through the thread start table. Code 11 isn't in it and falls back to
    // 10050.
    const Case cases[] = {{7, 10044}, {12, 10017}, {13, 10016}, {22, 10021}, {11, 10050}};
    const size_t before = ralTaskListCount();
    for (const Case& c : cases) {
        pkTestSetThreadStartError(c.error);
        RalTaskCreateParms p = block(countRun, nullptr, 8, "nostart");
        const int32_t rc = ralTaskCreate(&p);
        // Cleared right after the call, so a failing check can't leave later tasks unable to
        // start.
        pkTestSetThreadStartError(0);
        EXPECT_EQ(rc, c.rc) << c.error;
        EXPECT_EQ(p.ralRc, c.rc) << c.error;
        EXPECT_EQ(p.sysRc, c.error);
        // Not the refused code, because the parameters were good and the call got as far as
        // starting the thread.
        EXPECT_EQ(p.functionCode, RAL_FC_TASK_CREATE);
        EXPECT_EQ(p.taskId, 0u);
        // A failed start must leave no record behind, or the list would name a task that never
        // existed.
        EXPECT_EQ(ralTaskListCount(), before);
    }
    EXPECT_EQ(refusedRuns.load(), 0);
}

TEST(syslayerTaskList, AddFindMarkAndPurge) {
    const size_t before = ralTaskListCount();
    // Thread handle 0 closes with an error; the purge drops such records anyway.
    RalTaskRecord r;
    r.taskId = 0xFFFF0001u;
    EXPECT_EQ(ralTaskListAdd(&r), 0);
    // The same record is changed and added again, yet all three ids are found later on, so the
    // list must keep copies of its own.
    r.taskId = 0xFFFF0002u;
    r.ended = true;
    EXPECT_EQ(ralTaskListAdd(&r), 0);
    r.taskId = 0xFFFF0003u;
    r.ended = false;
    EXPECT_EQ(ralTaskListAdd(&r), 0);
    EXPECT_EQ(ralTaskListCount(), before + 3);

    // The 99 shows that a successful find writes the handle, here the 0 from the record.
    RalHandle h = 99;
    EXPECT_EQ(ralTaskListFind(0xFFFF0002u, &h), 0);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(ralTaskListFind(0xFFFF0009u, &h), 10049);

    // Id 0 removes only ended records.
    EXPECT_EQ(ralTaskListPurge(0), 0);
    EXPECT_EQ(ralTaskListCount(), before + 2);
    EXPECT_EQ(ralTaskListFind(0xFFFF0002u, nullptr), 10049);
    // No ended record is left, and a purge that removes nothing reports 10049.
    EXPECT_EQ(ralTaskListPurge(0), 10049);

    EXPECT_EQ(ralTaskListMarkEnded(0xFFFF0009u), 10049);
    // Marking this one ended lets the purge of 0xFFFF0003 take both, which brings the count back
    // to where it began.
    EXPECT_EQ(ralTaskListMarkEnded(0xFFFF0001u), 0);
    // A given id goes, together with every ended record.
    EXPECT_EQ(ralTaskListPurge(0xFFFF0003u), 0);
    EXPECT_EQ(ralTaskListCount(), before);
    EXPECT_EQ(ralTaskListPurge(0xFFFF0003u), 10049);
}

TEST(syslayerTaskPriority, RefusalsAndTheirCodes) {
    RalTaskPriorityParms p;
    p.taskId = 0xFFFF0100u;
    p.priorityLevel = 8;
    // Level 8 is valid, so the call gets as far as the lookup, which finds no such task.
    EXPECT_EQ(ralTaskPrioritySet(&p), 10049);
    EXPECT_EQ(p.functionCode, RAL_FC_REFUSED);
    EXPECT_EQ(p.sysRc, 0);

    p = RalTaskPriorityParms{};
    p.taskId = 0xFFFF0100u;
    p.priorityLevel = 6;
    // The task is missing here as well, but the bad level is reported first.
    EXPECT_EQ(ralTaskPrioritySet(&p), 10026);
    EXPECT_EQ(p.functionCode, RAL_FC_REFUSED);

    pkTestSetPriorityClassNormal(false);
    p = RalTaskPriorityParms{};
    p.taskId = 0xFFFF0100u;
    p.priorityLevel = 8;
    const int32_t rc = ralTaskPrioritySet(&p);
    pkTestSetPriorityClassNormal(true);
    // The priority class is checked before the task is looked up, so the missing task isn't
    // reported. The more exact reason is left in sysRc.
    EXPECT_EQ(rc, 10047);
    EXPECT_EQ(p.sysRc, 10035);
}

TEST(syslayerTaskPriority, ChangesARunningTask) {
    Observed o;
    RalTaskCreateParms c = block(observe, &o, 8, "prio");
    ASSERT_EQ(ralTaskCreate(&c), 0);
    ASSERT_EQ(o.started.pass(), 10041);
    RalHandle thread = 0;
    // The handle is used only while the task waits at its finish gate, so it stays valid
    // throughout the loop.
    ASSERT_EQ(ralTaskListFind(c.taskId, &thread), 0);
    const int32_t levels[] = {5, 7, 8, 9, 11};
    // Matches levels by index, so level 5 expects -2 and level 11 expects 2.
    const int priorities[] = {-2, -1, 0, 1, 2};
    for (size_t i = 0; i < std::size(levels); ++i) {
        RalTaskPriorityParms p;
        p.taskId = c.taskId;
        p.priorityLevel = levels[i];
        EXPECT_EQ(ralTaskPrioritySet(&p), 0);
        EXPECT_EQ(p.functionCode, RAL_FC_THREAD_PRIORITY);
        EXPECT_EQ(pkGetThreadPriority(thread), priorities[i]);
    }
    o.finish.open();
    EXPECT_TRUE(waitUntilUnlisted(c.taskId));
}

TEST(syslayerTaskDelay, ReturnsZero) {
    for (uint32_t ms : {0u, 1u, 3u}) {
        RalTaskDelayParms p;
        p.milliseconds = ms;
        // A marker that the call has to clear to 0.
        p.sysRc = 9;
        EXPECT_EQ(ralTaskDelay(&p), 0);
        EXPECT_EQ(p.ralRc, 0);
        EXPECT_EQ(p.sysRc, 0);
        EXPECT_EQ(p.functionCode, RAL_FC_DELAY);
    }
}

TEST(syslayerMemorySet, FillsAndReturnsTheAddress) {
    unsigned char buffer[8];
    std::memset(buffer, 0x11, sizeof buffer);
    RalMemorySetParms p;
    // Filling six bytes from the second one leaves a byte on either side to reveal a write out of
    // bounds.
    p.address = buffer + 1;
    p.fillByte = 0x1A2;  // only the low byte fills
    p.size = 6;
    p.sysRc = 123;
    p.functionCode = 456;
    EXPECT_EQ(ralMemorySet(&p), buffer + 1);
    EXPECT_EQ(p.ralRc, 0);
    EXPECT_EQ(p.sysRc, 123) << "left as it was";
    EXPECT_EQ(p.functionCode, 456) << "left as it was";
    const unsigned char expected[8] = {0x11, 0xA2, 0xA2, 0xA2, 0xA2, 0xA2, 0xA2, 0x11};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);

    // With size 0 the fill byte must not reach the buffer, but the address is still returned.
    p.size = 0;
    p.fillByte = 0;
    EXPECT_EQ(ralMemorySet(&p), buffer + 1);
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);
}

TEST(syslayerMemorySet, NullAddressIsRefused) {
    RalMemorySetParms p;
    p.size = 10;
    // The address was never set. The null result doesn't say why, so the caller has to read ralRc.
    EXPECT_EQ(ralMemorySet(&p), nullptr);
    EXPECT_EQ(p.ralRc, 10021);
    EXPECT_EQ(p.sysRc, 0);
    EXPECT_EQ(p.functionCode, RAL_FC_REFUSED);
}

// Ends when let go, which the process does just as it exits.
void endDuringExit(void* arg) {
    // The process exits during the wait, so its result is never seen.
    (void)pkWaitForSingleObject(static_cast<PkHandle>(reinterpret_cast<uintptr_t>(arg)), PK_INFINITE);
}

// Eight tasks wait on one semaphore. The child process releases them all and calls exit at once,
// so they end while the process is shutting down. It must still leave with code 12, whatever the
// tasks do to the task list at that moment.
TEST(syslayerTaskDeathTest, TaskEndingDuringExitDoesNotDisturbTheExitCode) {
    // In this style the test program is started again for the child, instead of carrying on from a
    // plain fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int tasks = 8;
            const PkHandle gate = pkCreateSemaphore(0, tasks);
            for (int i = 0; i < tasks; ++i) {
                // A task that can't be created ends the child with code 1, which doesn't match the
                // expected 12 and so fails the test.
                RalTaskCreateParms p =
                    block(endDuringExit, reinterpret_cast<void*>(static_cast<uintptr_t>(gate)), 8, "late");
                if (ralTaskCreate(&p) != 0) std::_Exit(1);
            }
            pkReleaseSemaphore(gate, tasks, nullptr);
            std::exit(12);
        },
        ::testing::ExitedWithCode(12), "");
}

}  // namespace
