// Binary semaphores, mutex semaphores and RalCriticalSection.
#include "syslayer/ralsem.h"

#include "platform/kernel.h"
#include "syslayer/raltraceat.h"

namespace {

// The parameter blocks carry handles in the unsigned word3, so each call turns that word back into
// a kernel handle here.
PkHandle handleIn(uintptr_t word) { return static_cast<PkHandle>(word); }

// The layer refused the parameters itself.
void refuse(RalParms* parms, int32_t rc) {
    parms->ralRc = rc;
    // Clears what an earlier call on the same block may have left, so a refusal never shows a
    // stale system error.
    parms->sysRc = 0;
    parms->functionCode = RAL_FC_REFUSED;
}

// A system call ran: record its result, or translate the system error.
void settle(RalParms* parms, uint16_t functionCode, bool ok, int32_t result, const RalRcTable& table) {
    parms->functionCode = functionCode;
    parms->ralRc = RAL_RC_OK;
    parms->sysRc = result;
    // On success sysRc keeps the call's own result: the new handle for a create, 1 for a close or
    // release.
    if (ok) return;
    // The last error belongs to the thread and later system calls may overwrite it, so callers run
    // settle directly after their system call, before tracing.
    parms->sysRc = static_cast<int32_t>(pkGetLastError());
    parms->ralRc = ralMapSystemRc(table.count, table.pairs, parms->sysRc);
}

// Wait results: 0 satisfied, 258 time-out, 128 (mutex only) abandoned but
// satisfied; a failed wait translates its error; anything else 10050.
void settleWait(RalParms* parms, uint32_t result, bool abandonedCounts, const RalRcTable& table) {
    parms->functionCode = RAL_FC_WAIT;
    parms->sysRc = static_cast<int32_t>(result);
    // With abandonedCounts false, a result of 128 falls through to the last branch and ends as
    // RAL_RC_SYSTEM_ERROR, with 128 kept in sysRc.
    if (result == PK_WAIT_OBJECT_0 || (abandonedCounts && result == PK_WAIT_ABANDONED)) {
        parms->ralRc = RAL_RC_WAIT_SATISFIED;
    } else if (result == PK_WAIT_TIMEOUT) {
        parms->ralRc = RAL_RC_WAIT_TIMEOUT;
    } else if (result == PK_WAIT_FAILED) {
        // The raw wait result only says that the wait failed, so the system error replaces it in
        // sysRc before being translated.
        parms->sysRc = static_cast<int32_t>(pkGetLastError());
        parms->ralRc = ralMapSystemRc(table.count, table.pairs, parms->sysRc);
    } else {
        parms->ralRc = RAL_RC_SYSTEM_ERROR;
    }
}

// A time-out is a normal answer to a wait, not an error: 10042 gets no error line in the trace,
// while 10050 does.
bool isWaitOutcome(int32_t rc) { return rc >= RAL_RC_WAIT_SATISFIED && rc <= 10043; }

// Narrows the signed word to 32 bits and then reads it as unsigned: 500 stays 500, and -1 becomes
// 4294967295.
uint32_t waitMilliseconds(const RalParms* parms) { return static_cast<uint32_t>(static_cast<int32_t>(parms->word4)); }

// The exit lines of a call that returns only its code.
void traceExit(const char* call, int32_t rc, bool failed) {
    if (failed) RAL_TRACE_ABOVE(1, "%s() exited with error RC=%d  \n", call, rc);
    RAL_TRACE_ABOVE(2, "%s() exited with RC=%d  \n", call, rc);
}

}  // namespace

// Takes the initial count in word3 and returns the handle in word4. The other binary calls expect
// the handle in word3, so a caller must move it across.
int32_t ralBinarySemaphoreCreate(RalParms* parms) {
    RAL_TRACE_ABOVE(2, "ralBinarySemaphoreCreate() entered  \n");
    RAL_TRACE_ABOVE(4, "ralBinarySemaphoreCreate() parms:\n\n  initial semaphore value=%d  \n",
                    static_cast<int>(parms->word3));
    if (parms->word3 != 0 && parms->word3 != 1) {
        refuse(parms, RAL_RC_BAD_PARAMETER);
    } else {
        // The maximum count of 1 is what makes the semaphore binary: a release while the count is
        // already 1 fails instead of adding up.
        const PkHandle handle = pkCreateSemaphore(static_cast<int32_t>(parms->word3), 1);
        settle(parms, RAL_FC_SEMAPHORE_CREATE, handle != 0, static_cast<int32_t>(handle), ralRcBinaryCreate);
        // On failure word4 keeps its old content, so callers must check the return code before
        // using it as a handle.
        if (handle != 0) parms->word4 = static_cast<intptr_t>(handle);
    }
    if (parms->ralRc != RAL_RC_OK)
        RAL_TRACE_ABOVE(1, "ralBinarySemaphoreCreate() exited with error RC=%d  \n", parms->ralRc);
    RAL_TRACE_ABOVE(2, "ralBinarySemaphoreCreate() exited with:\n\n  RC=%d\n  created semaphore ID=%d  \n",
                    parms->ralRc, static_cast<int>(parms->word4));
    return parms->ralRc;
}

int32_t ralBinarySemaphoreDelete(RalParms* parms) {
    RAL_TRACE_ABOVE(2, "ralBinarySemaphoreDelete() entered  \n");
    RAL_TRACE_ABOVE(4, "ralBinarySemaphoreDelete() parms:\n\n  semaphore ID=%d  \n", static_cast<int>(parms->word3));
    const bool ok = pkCloseHandle(handleIn(parms->word3));
    settle(parms, RAL_FC_CLOSE, ok, ok ? 1 : 0, ralRcBinaryDelete);
    traceExit("ralBinarySemaphoreDelete", parms->ralRc, parms->ralRc != RAL_RC_OK);
    return parms->ralRc;
}

int32_t ralBinarySemaphoreSignal(RalParms* parms) {
    RAL_TRACE_ABOVE(2, "ralBinarySemaphoreSignal() entered  \n");
    RAL_TRACE_ABOVE(4, "ralBinarySemaphoreSignal() parms:\n\n  semaphore ID=%d  \n", static_cast<int>(parms->word3));
    // A semaphore has no owner, so a thread other than the one that waited may release it. The
    // task start relies on this: the creator signals and the new thread wakes.
    const bool ok = pkReleaseSemaphore(handleIn(parms->word3), 1, nullptr);
    settle(parms, RAL_FC_SEMAPHORE_RELEASE, ok, ok ? 1 : 0, ralRcBinarySignal);
    traceExit("ralBinarySemaphoreSignal", parms->ralRc, parms->ralRc != RAL_RC_OK);
    return parms->ralRc;
}

int32_t ralBinarySemaphoreTest(RalParms* parms) {
    RAL_TRACE_ABOVE(2, "ralBinarySemaphoreTest() entered  \n");
    RAL_TRACE_ABOVE(4, "ralBinarySemaphoreTest() parms:\n\n  semaphore ID=%d\n  wait millisecs=%d  \n",
                    static_cast<int>(parms->word3), static_cast<int>(parms->word4));
    // A satisfied wait takes the count from 1 to 0, so a second wait, even by the same thread,
    // blocks until someone signals.
    const uint32_t result = pkWaitForSingleObject(handleIn(parms->word3), waitMilliseconds(parms));
    // Semaphores have no owner that could abandon them, hence false.
    settleWait(parms, result, false, ralRcBinaryWait);
    traceExit("ralBinarySemaphoreTest", parms->ralRc, !isWaitOutcome(parms->ralRc));
    return parms->ralRc;
}

int32_t ralMutexSemaphoreCreate(RalParms* parms) {
    RAL_TRACE_ABOVE(2, "ralMutexSemaphoreCreate() entered  \n");
    const PkHandle handle = pkCreateMutex(false);
    settle(parms, RAL_FC_MUTEX_CREATE, handle != 0, static_cast<int32_t>(handle), ralRcMutexCreate);
    // Unlike the binary create, the handle comes back in word3, where the signal, test and delete
    // calls read it, so the same block can be passed on.
    if (handle != 0) parms->word3 = handle;
    if (parms->ralRc != RAL_RC_OK)
        RAL_TRACE_ABOVE(1, "ralMutexSemaphoreCreate() exited with error RC=%d  \n", parms->ralRc);
    RAL_TRACE_ABOVE(2, "ralMutexSemaphoreCreate() exited with:\n\n  RC=%d\n  created semaphore ID=%d  \n", parms->ralRc,
                    static_cast<int>(parms->word3));
    return parms->ralRc;
}

int32_t ralRecMutexSemaphoreCreate(RalParms* parms) {
    RAL_TRACE_ABOVE(2, "ralMutexSemaphoreCreate() entered  \n");
    // Here word3 is an input, the address that receives the handle, and a nonzero word4 makes the
    // calling thread the first owner.
    RalHandle* out = reinterpret_cast<RalHandle*>(parms->word3);
    // Nowhere to store the handle: refuse before creating anything.
    if (out == nullptr) {
        refuse(parms, RAL_RC_BAD_PARAMETER);
        return parms->ralRc;
    }
    const PkHandle handle = pkCreateMutex(parms->word4 != 0);
    settle(parms, RAL_FC_MUTEX_CREATE, handle != 0, static_cast<int32_t>(handle), ralRcMutexCreate);
    if (handle != 0) *out = handle;
    return parms->ralRc;
}

int32_t ralMutexSemaphoreDelete(RalParms* parms) {
    RAL_TRACE_ABOVE(2, "ralMutexSemaphoreDelete() entered  \n");
    RAL_TRACE_ABOVE(4, "ralMutexSemaphoreDelete() parms:\n\n  semaphore ID=%d  \n", static_cast<int>(parms->word3));
    const bool ok = pkCloseHandle(handleIn(parms->word3));
    settle(parms, RAL_FC_CLOSE, ok, ok ? 1 : 0, ralRcMutexDelete);
    traceExit("ralMutexSemaphoreDelete", parms->ralRc, parms->ralRc != RAL_RC_OK);
    return parms->ralRc;
}

int32_t ralMutexSemaphoreSignal(RalParms* parms) {
    RAL_TRACE_ABOVE(2, "ralMutexSemaphoreSignal() entered  \n");
    RAL_TRACE_ABOVE(4, "ralMutexSemaphoreSignal() parms:\n\n  semaphore ID=%d  \n", static_cast<int>(parms->word3));
    // Only the owning thread can release a mutex, and it must do so once for each satisfied wait.
    const bool ok = pkReleaseMutex(handleIn(parms->word3));
    settle(parms, RAL_FC_MUTEX_RELEASE, ok, ok ? 1 : 0, ralRcMutexRelease);
    traceExit("ralMutexSemaphoreSignal", parms->ralRc, parms->ralRc != RAL_RC_OK);
    return parms->ralRc;
}

int32_t ralMutexSemaphoreTest(RalParms* parms) {
    RAL_TRACE_ABOVE(2, "ralMutexSemaphoreTest() entered  \n");
    RAL_TRACE_ABOVE(4, "ralMutexSemaphoreTest() parms:\n\n  semaphore ID=%d  wait millisecs=%d  \n",
                    static_cast<int>(parms->word3), static_cast<int>(parms->word4));
    const uint32_t result = pkWaitForSingleObject(handleIn(parms->word3), waitMilliseconds(parms));
    // After an abandoned wait the caller owns the mutex and must release it. The return code looks
    // like a normal success; only sysRc, 128 instead of 0, tells that the previous owner ended
    // while holding it.
    settleWait(parms, result, true, ralRcMutexWait);
    traceExit("ralMutexSemaphoreTest", parms->ralRc, !isWaitOutcome(parms->ralRc));
    return parms->ralRc;
}

namespace ral {

RalCriticalSection::RalCriticalSection() : RalCriticalSection(1) {}

// A value of 1 starts the section free and 0 starts it held, so the first enter waits for a leave.
// Any other value is refused by the create and leaves the section without a semaphore.
RalCriticalSection::RalCriticalSection(int32_t initialValue) {
    RalParms parms;
    // Going through uint32_t avoids sign extension: -1 arrives as 4294967295, which the create's
    // range check refuses.
    parms.word3 = static_cast<uintptr_t>(static_cast<uint32_t>(initialValue));
    const int32_t rc = ralBinarySemaphoreCreate(&parms);
    if (rc != RAL_RC_OK) {
        RAL_TRACE_ABOVE(1, "Ral Critical Section creation failed %d\n", rc);
        return;
    }
    handle_ = static_cast<RalHandle>(parms.word4);
}

RalCriticalSection::~RalCriticalSection() {
    if (handle_ == 0) return;
    RalParms parms;
    parms.word3 = handle_;
    // A destructor cannot report; the delete fails only for a bad handle.
    (void)ralBinarySemaphoreDelete(&parms);
}

// Not recursive: a thread that enters again without leaving waits on itself until the time-out.
int32_t RalCriticalSection::enter(int32_t milliseconds) {
    RalParms parms;
    parms.word3 = handle_;
    parms.word4 = milliseconds;
    return ralBinarySemaphoreTest(&parms);
}

// No check is made that the caller is the one who entered. Leaving a section that is already free
// returns 10005 and changes nothing.
int32_t RalCriticalSection::leave() {
    RalParms parms;
    parms.word3 = handle_;
    return ralBinarySemaphoreSignal(&parms);
}

}  // namespace ral
