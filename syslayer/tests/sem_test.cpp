// Binary semaphores, mutex semaphores and RalCriticalSection.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "syslayer/ralsem.h"

namespace {

// Drives binary and mutex semaphores through their parameter blocks, then the RalCriticalSection
// class. The small helpers fill a RalParms, make one call and hand back its code, so a test reads
// as a list of operations on one handle. Later calls take the handle in word3 and the wait time in
// word4. Where a rival for a mutex is needed, a test starts a real thread, because the owning
// thread would be let in again.
RalHandle createBinary(int initial) {
    RalParms p;
    p.word3 = static_cast<uintptr_t>(initial);
    EXPECT_EQ(ralBinarySemaphoreCreate(&p), 0);
    EXPECT_EQ(p.functionCode, RAL_FC_SEMAPHORE_CREATE);
    EXPECT_NE(p.word4, 0);
    EXPECT_EQ(p.sysRc, static_cast<int32_t>(p.word4));
    return static_cast<RalHandle>(p.word4);
}

RalHandle createMutex() {
    RalParms p;
    EXPECT_EQ(ralMutexSemaphoreCreate(&p), 0);
    EXPECT_EQ(p.functionCode, RAL_FC_MUTEX_CREATE);
    // Mutex creation hands the handle back in word3, while binary creation uses word4.
    EXPECT_NE(p.word3, 0u);
    return static_cast<RalHandle>(p.word3);
}

// The default wait of 0 makes a test call return at once instead of blocking.
RalParms onHandle(RalHandle handle, int32_t wait = 0) {
    RalParms p;
    p.word3 = handle;
    p.word4 = wait;
    return p;
}

int32_t testBinary(RalHandle h, int32_t wait = 0) {
    RalParms p = onHandle(h, wait);
    return ralBinarySemaphoreTest(&p);
}

int32_t signalBinary(RalHandle h) {
    RalParms p = onHandle(h);
    return ralBinarySemaphoreSignal(&p);
}

int32_t testMutex(RalHandle h, int32_t wait = 0) {
    RalParms p = onHandle(h, wait);
    return ralMutexSemaphoreTest(&p);
}

int32_t releaseMutex(RalHandle h) {
    RalParms p = onHandle(h);
    return ralMutexSemaphoreSignal(&p);
}

// A 0-ms test of the mutex from another thread.
int32_t testMutexElsewhere(RalHandle h) {
    int32_t rc = 0;
    // The thread is joined before rc is read, so a plain integer is enough here.
    std::thread([&] {
        rc = testMutex(h);
        // Leave nothing owned behind if it was obtained.
        if (rc == RAL_RC_WAIT_SATISFIED) releaseMutex(h);
    }).join();
    return rc;
}

void deleteBinary(RalHandle h) {
    RalParms p = onHandle(h);
    EXPECT_EQ(ralBinarySemaphoreDelete(&p), 0);
    EXPECT_EQ(p.functionCode, RAL_FC_CLOSE);
    // On success the system code is the flag 1, not 0 as after a satisfied wait.
    EXPECT_EQ(p.sysRc, 1);
}

void deleteMutex(RalHandle h) {
    RalParms p = onHandle(h);
    EXPECT_EQ(ralMutexSemaphoreDelete(&p), 0);
}

TEST(syslayerBinarySemaphore, BadInitialValueIsRefusedBeforeCreating) {
    // 0x10000 has a zero low half, so it would slip through if only 16 bits of the word were
    // checked.
    for (intptr_t initial : {2, 3, -1, 0x10000}) {
        RalParms p;
        p.word3 = static_cast<uintptr_t>(initial);
        // A marker that shows whether a refused call touches the word meant for the new handle.
        p.word4 = 77;
        EXPECT_EQ(ralBinarySemaphoreCreate(&p), 10021) << initial;
        EXPECT_EQ(p.ralRc, 10021);
        EXPECT_EQ(p.sysRc, 0);
        EXPECT_EQ(p.functionCode, RAL_FC_REFUSED);
        EXPECT_EQ(p.word4, 77) << "no handle is returned";
    }
}

TEST(syslayerBinarySemaphore, TestSignalCycle) {
    const RalHandle h = createBinary(0);
    RalParms p = onHandle(h, 0);
    EXPECT_EQ(ralBinarySemaphoreTest(&p), 10042);
    EXPECT_EQ(p.functionCode, RAL_FC_WAIT);
    // A wait that runs out shows as 258 from the system and as 10042 from the layer.
    EXPECT_EQ(p.sysRc, 258);

    // The block is filled anew before each call, so codes left by the last one can't satisfy the
    // checks.
    p = onHandle(h);
    EXPECT_EQ(ralBinarySemaphoreSignal(&p), 0);
    EXPECT_EQ(p.functionCode, RAL_FC_SEMAPHORE_RELEASE);
    EXPECT_EQ(p.sysRc, 1) << "the success flag";

    p = onHandle(h, 0);
    EXPECT_EQ(ralBinarySemaphoreTest(&p), 10041);
    EXPECT_EQ(p.ralRc, 10041);
    EXPECT_EQ(p.sysRc, 0);
    EXPECT_EQ(testBinary(h), 10042) << "the signal was consumed";
    deleteBinary(h);
}

TEST(syslayerBinarySemaphore, SecondSignalGives10005AndStaysSignalled) {
    const RalHandle h = createBinary(0);
    EXPECT_EQ(signalBinary(h), 0);
    RalParms p = onHandle(h);
    // The count is already at its maximum, so the system refuses with 298, which the signal table
    // turns into 10005. The earlier signal is kept, and one test uses it up.
    EXPECT_EQ(ralBinarySemaphoreSignal(&p), 10005);
    EXPECT_EQ(p.sysRc, 298);
    EXPECT_EQ(p.functionCode, RAL_FC_SEMAPHORE_RELEASE);
    EXPECT_EQ(testBinary(h), 10041);
    EXPECT_EQ(testBinary(h), 10042) << "the maximum count is 1";
    // Nothing broke: the semaphore goes on working.
    EXPECT_EQ(signalBinary(h), 0);
    EXPECT_EQ(testBinary(h, RAL_WAIT_FOREVER), 10041);
    deleteBinary(h);
}

TEST(syslayerBinarySemaphore, CreatedSignalledAndFiniteWait) {
    // Starting at 1, the semaphore refuses a signal at once. The first wait takes the count and
    // the second runs out after its 5 ms.
    const RalHandle h = createBinary(1);
    EXPECT_EQ(signalBinary(h), 10005);
    EXPECT_EQ(testBinary(h, 5), 10041);
    EXPECT_EQ(testBinary(h, 5), 10042);
    deleteBinary(h);
}

TEST(syslayerBinarySemaphore, SignalFromAnotherThreadEndsAWaitForever) {
    const RalHandle h = createBinary(0);
    std::atomic<int32_t> rc{0};
    std::thread waiter([&] { rc = testBinary(h, RAL_WAIT_FOREVER); });
    // The signal may come before or after the other thread starts to wait. Both orders end well,
    // because the count keeps the signal until someone takes it.
    EXPECT_EQ(signalBinary(h), 0);
    waiter.join();
    EXPECT_EQ(rc.load(), 10041);
    deleteBinary(h);
}

TEST(syslayerMutex, RecursiveOwnerHoldsUntilBothReleases) {
    const RalHandle h = createMutex();
    // The helper gives the mutex back before its thread ends, so the mutex is free for the next
    // call.
    EXPECT_EQ(testMutexElsewhere(h), 10041) << "nobody owns a new mutex";
    EXPECT_EQ(testMutex(h, RAL_WAIT_FOREVER), 10041);
    EXPECT_EQ(testMutex(h, 0), 10041) << "the owner takes it again";
    EXPECT_EQ(testMutexElsewhere(h), 10042);
    RalParms p = onHandle(h);
    EXPECT_EQ(ralMutexSemaphoreSignal(&p), 0);
    EXPECT_EQ(p.functionCode, RAL_FC_MUTEX_RELEASE);
    EXPECT_EQ(testMutexElsewhere(h), 10042) << "still held once";
    EXPECT_EQ(releaseMutex(h), 0);
    EXPECT_EQ(testMutexElsewhere(h), 10041);
    deleteMutex(h);
}

TEST(syslayerMutex, AbandonedMutexCountsAsObtained) {
    const RalHandle h = createMutex();
    // The thread ends while it still owns the mutex, which abandons it.
    std::thread([&] { EXPECT_EQ(testMutex(h, RAL_WAIT_FOREVER), 10041); }).join();
    RalParms p = onHandle(h, 0);
    EXPECT_EQ(ralMutexSemaphoreTest(&p), 10041);
    // The system reports the abandonment as 128, but the layer returns the same 10041 as for an
    // ordinary wait. A caller that must know the difference has to look at sysRc.
    EXPECT_EQ(p.sysRc, 128);
    EXPECT_EQ(p.functionCode, RAL_FC_WAIT);
    EXPECT_EQ(releaseMutex(h), 0) << "the waiter owns it now";
    deleteMutex(h);
}

TEST(syslayerMutex, ReleaseByNonOwnerIsASystemError) {
    const RalHandle h = createMutex();
    RalParms p = onHandle(h);
    // Nobody owns the mutex, so this thread may not release it. The release table has no entry for
    // 288, hence the general 10050.
    EXPECT_EQ(ralMutexSemaphoreSignal(&p), 10050);
    EXPECT_EQ(p.sysRc, 288);
    EXPECT_EQ(p.functionCode, RAL_FC_MUTEX_RELEASE);
    deleteMutex(h);
}

TEST(syslayerMutex, InitialOwnerForm) {
    RalHandle owned = 0;
    RalParms p;
    // This form takes in word3 the address that receives the handle, and in word4 whether the
    // creator owns the mutex from the start.
    p.word3 = reinterpret_cast<uintptr_t>(&owned);
    p.word4 = 1;
    EXPECT_EQ(ralRecMutexSemaphoreCreate(&p), 0);
    EXPECT_EQ(p.functionCode, RAL_FC_MUTEX_CREATE);
    ASSERT_NE(owned, 0u);
    EXPECT_EQ(p.sysRc, static_cast<int32_t>(owned));
    EXPECT_EQ(testMutexElsewhere(owned), 10042) << "the creator owns it";
    EXPECT_EQ(testMutex(owned), 10041) << "recursively";
    // Two releases are needed, one for the ownership from creation and one for the test just
    // above.
    EXPECT_EQ(releaseMutex(owned), 0);
    EXPECT_EQ(releaseMutex(owned), 0);
    EXPECT_EQ(testMutexElsewhere(owned), 10041);
    deleteMutex(owned);

    RalHandle free = 0;
    p = RalParms{};
    p.word3 = reinterpret_cast<uintptr_t>(&free);
    p.word4 = 0;
    EXPECT_EQ(ralRecMutexSemaphoreCreate(&p), 0);
    ASSERT_NE(free, 0u);
    EXPECT_EQ(testMutexElsewhere(free), 10041);
    deleteMutex(free);
}

TEST(syslayerMutex, InitialOwnerFormRefusesANullAddress) {
    RalParms p;
    p.word3 = 0;
    p.word4 = 1;
    EXPECT_EQ(ralRecMutexSemaphoreCreate(&p), 10021);
    EXPECT_EQ(p.functionCode, RAL_FC_REFUSED);
    EXPECT_EQ(p.sysRc, 0);
}

TEST(syslayerSemaphores, ClosedHandlesFailWithTheirOperationsCodes) {
    const RalHandle binary = createBinary(0);
    const RalHandle mutex = createMutex();
    // Nothing here creates a handle after these deletes. A reused value would let the calls below
    // reach another object.
    deleteBinary(binary);
    deleteMutex(mutex);
    struct Case {
        const char* name;
        int32_t (*call)(RalParms*);
        RalHandle handle;
        int32_t rc;
        uint16_t functionCode;
    };
    const Case cases[] = {
        {"binary delete", ralBinarySemaphoreDelete, binary, 10003, RAL_FC_CLOSE},
        {"binary signal", ralBinarySemaphoreSignal, binary, 10004, RAL_FC_SEMAPHORE_RELEASE},
        {"binary test", ralBinarySemaphoreTest, binary, 10006, RAL_FC_WAIT},
        {"mutex delete", ralMutexSemaphoreDelete, mutex, 10031, RAL_FC_CLOSE},
        {"mutex signal", ralMutexSemaphoreSignal, mutex, 10032, RAL_FC_MUTEX_RELEASE},
        {"mutex test", ralMutexSemaphoreTest, mutex, 10033, RAL_FC_WAIT},
        {"binary test of no handle", ralBinarySemaphoreTest, 0, 10006, RAL_FC_WAIT},
    };
    for (const Case& c : cases) {
        RalParms p = onHandle(c.handle, 0);
        EXPECT_EQ(c.call(&p), c.rc) << c.name;
        EXPECT_EQ(p.ralRc, c.rc) << c.name;
        // The system code is 6 in each case, and the operation alone decides what the layer
        // returns.
        EXPECT_EQ(p.sysRc, 6) << c.name;
        EXPECT_EQ(p.functionCode, c.functionCode) << c.name;
    }
}

TEST(syslayerCriticalSection, IsANonRecursiveLock) {
    ral::RalCriticalSection section;
    ASSERT_NE(section.handle(), 0u);
    EXPECT_EQ(section.enter(0), 10041);
    EXPECT_EQ(section.enter(0), 10042) << "a second enter on the same thread does not get in";
    // A finite wait on the same thread has to run out too, since only a leave can let it in.
    EXPECT_EQ(section.enter(3), 10042);
    EXPECT_EQ(section.leave(), 0);
    EXPECT_EQ(section.enter(RAL_WAIT_FOREVER), 10041);
    EXPECT_EQ(section.leave(), 0);

    // Built with 0, the section starts out taken. The leave below works without an earlier enter,
    // so this lock isn't tied to an owning thread.
    ral::RalCriticalSection taken(0);
    EXPECT_EQ(taken.enter(0), 10042);
    EXPECT_EQ(taken.leave(), 0);
    EXPECT_EQ(taken.enter(0), 10041);
}

TEST(syslayerCriticalSection, LeaveLetsAWaitingThreadIn) {
    ral::RalCriticalSection section;
    ASSERT_EQ(section.enter(0), 10041);
    std::atomic<int32_t> rc{0};
    std::thread other([&] {
        rc = section.enter(RAL_WAIT_FOREVER);
        EXPECT_EQ(section.leave(), 0);
    });
    // The section was entered before the other thread started, so that thread can't get in until
    // this call.
    EXPECT_EQ(section.leave(), 0);
    other.join();
    EXPECT_EQ(rc.load(), 10041);
}

TEST(syslayerCriticalSection, FailedCreationHoldsNoHandleAndCannotBeEntered) {
    // An initial value of 2 is refused, as it is for a plain binary semaphore, and the handle
    // stays 0.
    ral::RalCriticalSection broken(2);
    EXPECT_EQ(broken.handle(), 0u);
    EXPECT_EQ(broken.enter(0), 10006);
    // Even an endless wait must return at once with an error, because there is nothing to wait on.
    EXPECT_EQ(broken.enter(RAL_WAIT_FOREVER), 10006);
}

}  // namespace
