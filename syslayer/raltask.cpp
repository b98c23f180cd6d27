// Tasks, priorities, delays and memory fill.
#include "syslayer/raltask.h"

#include <cstring>
#include <new>

#include "platform/kernel.h"
#include "syslayer/ralsem.h"
#include "syslayer/raltasklist.h"
#include "syslayer/raltraceat.h"

// Handed to a new thread, which owns it once it runs. The creator holds the
// section until the thread is listed and its priority set.
struct RalTaskStart {
    ral::RalCriticalSection lock{0};
    RalTaskCreateParms parms;
};

namespace {

// The system priority of a level; false for a level that is not one of the five.
bool systemPriority(int32_t level, int* priority) {
    switch (level) {
    case RAL_PRIORITY_LOWEST: *priority = PK_THREAD_PRIORITY_LOWEST; return true;
    case RAL_PRIORITY_BELOW_NORMAL: *priority = PK_THREAD_PRIORITY_BELOW_NORMAL; return true;
    case RAL_PRIORITY_NORMAL: *priority = PK_THREAD_PRIORITY_NORMAL; return true;
    case RAL_PRIORITY_ABOVE_NORMAL: *priority = PK_THREAD_PRIORITY_ABOVE_NORMAL; return true;
    case RAL_PRIORITY_HIGHEST: *priority = PK_THREAD_PRIORITY_HIGHEST; return true;
    default: return false;
    }
}

bool nameTerminated(const char (&name)[RAL_TASK_NAME_SIZE]) {
    return std::memchr(name, '\0', RAL_TASK_NAME_SIZE) != nullptr;
}

// The layer's own checks, in their order; 0 when all pass.
int32_t checkCreate(const RalTaskCreateParms* parms) {
    int unused = 0;
    if (parms->entry == nullptr) return RAL_RC_NO_ENTRY_POINT;
    if (!nameTerminated(parms->taskName)) return RAL_RC_BAD_PARAMETER;
    if (!systemPriority(parms->priorityLevel, &unused)) return RAL_RC_BAD_PRIORITY;
    return RAL_RC_OK;
}

unsigned addressText(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

unsigned entryText(RalTaskEntry entry) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry)); }

void traceCreateExit(const RalTaskCreateParms* parms) {
    if (parms->ralRc != RAL_RC_OK) RAL_TRACE_ABOVE(1, "ralTaskCreate() exited with error RC=%d  \n", parms->ralRc);
    RAL_TRACE_ABOVE(2, "ralTaskCreate() exited with RC=%d  created task/thread ID=%d  \n", parms->ralRc,
                    static_cast<int>(parms->taskId));
}

// The thread could not be started: translate the run-time error number.
void failStart(RalTaskCreateParms* parms, int32_t errorNumber) {
    parms->sysRc = errorNumber;
    parms->ralRc = ralMapSystemRc(ralRcThreadStart.count, ralRcThreadStart.pairs, errorNumber);
}

// Lists the started thread and sets its priority while it still waits on the
// start block, then releases it. The create succeeds from here on; a priority
// problem shows only in sysRc (and the priority call's trace).
void releaseStarted(RalTaskCreateParms* parms, RalTaskStart* start, PkHandle thread) {
    start->parms = *parms;
    RalTaskRecord record;
    record.thread = thread;
    record.taskId = parms->taskId;
    const bool listed = ralTaskListAdd(&record) == RAL_RC_OK;

    RalTaskPriorityParms priority;
    priority.taskId = parms->taskId;
    priority.priorityLevel = parms->priorityLevel;
    const int32_t priorityRc = ralTaskPrioritySet(&priority);

    // Unlisted, nobody would ever close the handle; closing only detaches.
    if (!listed) pkCloseHandle(thread);
    // The thread owns the start block from here. Signalling a semaphore this
    // thread made and holds cannot fail.
    (void)start->lock.leave();

    parms->functionCode = 8;
    parms->sysRc = priorityRc;
    parms->ralRc = RAL_RC_OK;
}

}  // namespace

int32_t ralTaskCreate(RalTaskCreateParms* parms) {
    RAL_TRACE_ABOVE(2, "ralTaskCreate() entered  \n");
    RAL_TRACE_ABOVE(4,
                    "ralTaskCreate() parms:\n\n  function address to get control=%x\n  argument address       "
                    "        =%x\n  priority level                 =%d\n  stack size                     =%d  \n",
                    entryText(parms->entry), addressText(parms->argument), parms->priorityLevel,
                    static_cast<int>(parms->stackSize));
    ralTaskListPurge(0);

    parms->functionCode = RAL_FC_REFUSED;
    parms->sysRc = 0;
    parms->ralRc = checkCreate(parms);
    if (parms->ralRc != RAL_RC_OK) {
        traceCreateExit(parms);
        return parms->ralRc;
    }

    RalTaskStart* start = new (std::nothrow) RalTaskStart();
    if (start == nullptr || start->lock.handle() == 0) {
        delete start;
        parms->ralRc = RAL_RC_NO_MEMORY;
        traceCreateExit(parms);
        return parms->ralRc;
    }

    uint32_t threadId = 0;
    const PkHandle thread = pkCreateThread(parms->stackSize, ralTaskTrampoline, start, false, &threadId);
    parms->ralRc = RAL_RC_OK;
    parms->functionCode = RAL_FC_TASK_CREATE;
    parms->sysRc = static_cast<int32_t>(thread);
    if (thread == 0) {
        const int32_t errorNumber = static_cast<int32_t>(pkGetLastError());
        (void)start->lock.leave();  // held since its creation; released only to delete
        delete start;
        failStart(parms, errorNumber);
    } else {
        parms->taskId = threadId;
        releaseStarted(parms, start, thread);
    }
    traceCreateExit(parms);
    return parms->ralRc;
}

uint32_t ralTaskTrampoline(void* startBlock) {
    RalTaskStart* start = static_cast<RalTaskStart*>(startBlock);
    // An unlimited wait on the start block's own semaphore (its creation was
    // checked) only returns once the creator has finished with it.
    (void)start->lock.enter(RAL_WAIT_FOREVER);
    const uint32_t taskId = start->parms.taskId;
    const RalTaskEntry entry = start->parms.entry;
    void* const argument = start->parms.argument;
    (void)start->lock.leave();  // entered just above
    delete start;

    entry(argument);

    const int32_t rc = ralTaskListMarkEnded(taskId);
    ralTaskListPurge(0);  // closes this thread's own handle too
    return static_cast<uint32_t>(rc);
}

int32_t ralTaskPrioritySet(RalTaskPriorityParms* parms) {
    RAL_TRACE_ABOVE(2, "ralTaskPrioritySet() entered  \n");
    RAL_TRACE_ABOVE(4, "ralTaskPrioritySet() parms:\n\n  task/thread ID=%d\n  priority level=%d  \n",
                    static_cast<int>(parms->taskId), parms->priorityLevel);
    parms->functionCode = RAL_FC_REFUSED;
    parms->sysRc = 0;
    int priority = 0;
    if (!systemPriority(parms->priorityLevel, &priority)) {
        parms->ralRc = RAL_RC_BAD_PRIORITY;
    } else if (!pkPriorityClassIsNormal()) {
        parms->ralRc = RAL_RC_PRIORITY_CLASS;
        parms->sysRc = RAL_SYSRC_PRIORITY_CLASS;
        return parms->ralRc;
    } else {
        // The priority is set under the list lock, so the task cannot close
        // its handle meanwhile.
        bool ok = false;
        uint32_t error = 0;
        parms->ralRc = ralTaskListApply(parms->taskId, [&](RalHandle thread) {
            ok = pkSetThreadPriority(thread, priority);
            if (!ok) error = pkGetLastError();
        });
        if (parms->ralRc == RAL_RC_OK) {
            parms->functionCode = RAL_FC_THREAD_PRIORITY;
            parms->sysRc = ok ? 1 : static_cast<int32_t>(error);
            if (!ok) parms->ralRc = ralMapSystemRc(ralRcPrioritySet.count, ralRcPrioritySet.pairs, parms->sysRc);
        }
    }
    if (parms->ralRc != RAL_RC_OK) RAL_TRACE_ABOVE(1, "ralTaskPrioritySet() exited with error RC=%d  \n", parms->ralRc);
    RAL_TRACE_ABOVE(2, "ralTaskPrioritySet() exited with RC=%d  \n", parms->ralRc);
    return parms->ralRc;
}

int32_t ralTaskDelay(RalTaskDelayParms* parms) {
    RAL_TRACE_ABOVE(2, "ralTaskDelay() entered  \n");
    RAL_TRACE_ABOVE(4, "ralTaskDelay() parms:\n\n  wait millisecs=%d  \n", static_cast<int>(parms->milliseconds));
    pkSleep(parms->milliseconds);
    parms->ralRc = RAL_RC_OK;
    parms->sysRc = 0;
    parms->functionCode = RAL_FC_DELAY;
    RAL_TRACE_ABOVE(2, "ralTaskDelay() exited with RC=%d  \n", parms->ralRc);
    return parms->ralRc;
}

void* ralMemorySet(RalMemorySetParms* parms) {
    RAL_TRACE_ABOVE(2, "ralMemorySet() entered\n");
    RAL_TRACE_ABOVE(4, "ralMemorySet() parms:\n\n  allocated memory block address=%x\n  fill char=%d\n  fill size=%d\n",
                    addressText(parms->address), parms->fillByte, static_cast<int>(parms->size));
    if (parms->address == nullptr) {
        parms->ralRc = RAL_RC_BAD_PARAMETER;
        parms->sysRc = 0;
        parms->functionCode = RAL_FC_REFUSED;
        RAL_TRACE_ABOVE(1, "ralMemorySet() exited with error RC=%x  slRALRC=%d\n", 0u, parms->ralRc);
        return nullptr;
    }
    std::memset(parms->address, parms->fillByte, parms->size);
    parms->ralRc = RAL_RC_OK;
    RAL_TRACE_ABOVE(2, "ralMemorySet() exited with RC=%x\n", addressText(parms->address));
    return parms->address;
}
