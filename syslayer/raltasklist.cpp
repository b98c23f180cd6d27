// The process-wide list of known tasks and its lock.
#include "syslayer/raltasklist.h"

#include <new>

#include "platform/kernel.h"
#include "syslayer/ralsem.h"

namespace {

struct TaskList {
    ral::RalCriticalSection lock;  // initial value 1
    RalTaskRecord* head = nullptr;
    RalTaskRecord* tail = nullptr;
};

// Immortal: tasks may still end while the process exits, and they enter this
// lock on their way out, so it is never destroyed.
TaskList& taskList() {
    static TaskList* const list = new TaskList();
    return *list;
}

// Created during static initialisation, before main.
[[maybe_unused]] TaskList& taskListAtStart = taskList();

void unlink(TaskList& list, RalTaskRecord* record) {
    if (record->previous != nullptr)
        record->previous->next = record->next;
    else
        list.head = record->next;
    if (record->next != nullptr)
        record->next->previous = record->previous;
    else
        list.tail = record->previous;
}

RalTaskRecord* findRecord(TaskList& list, uint32_t taskId) {
    for (RalTaskRecord* r = list.head; r != nullptr; r = r->next)
        if (r->taskId == taskId) return r;
    return nullptr;
}

// Runs body under the list lock; a lock that cannot be entered leaves the
// list untouched and returns the lock's code.
template <class Body> int32_t underLock(Body body) {
    TaskList& list = taskList();
    const int32_t entered = list.lock.enter(RAL_WAIT_FOREVER);
    if (entered != RAL_RC_WAIT_SATISFIED) return entered;
    const int32_t rc = body(list);
    (void)list.lock.leave();  // entered above, so it is held and cannot fail
    return rc;
}

}  // namespace

int32_t ralTaskListAdd(const RalTaskRecord* record) {
    RalTaskRecord* copy = new (std::nothrow) RalTaskRecord(*record);
    if (copy == nullptr) return RAL_RC_NO_MEMORY;
    copy->next = nullptr;
    const int32_t rc = underLock([copy](TaskList& list) {
        copy->previous = list.tail;
        if (list.tail != nullptr)
            list.tail->next = copy;
        else
            list.head = copy;
        list.tail = copy;
        return RAL_RC_OK;
    });
    if (rc != RAL_RC_OK) delete copy;
    return rc;
}

int32_t ralTaskListPurge(uint32_t taskId) {
    return underLock([taskId](TaskList& list) {
        bool removed = false;
        RalTaskRecord* r = list.head;
        while (r != nullptr) {
            RalTaskRecord* const next = r->next;
            if (r->taskId == taskId || r->ended) {
                // A handle that does not close is dropped with its record;
                // it is never retried.
                pkCloseHandle(r->thread);
                unlink(list, r);
                delete r;
                removed = true;
            }
            r = next;
        }
        return removed ? RAL_RC_OK : RAL_RC_TASK_NOT_FOUND;
    });
}

int32_t ralTaskListFind(uint32_t taskId, RalHandle* thread) {
    return underLock([taskId, thread](TaskList& list) {
        const RalTaskRecord* r = findRecord(list, taskId);
        if (r == nullptr) return RAL_RC_TASK_NOT_FOUND;
        if (thread != nullptr) *thread = r->thread;
        return RAL_RC_OK;
    });
}

int32_t ralTaskListMarkEnded(uint32_t taskId) {
    return underLock([taskId](TaskList& list) {
        RalTaskRecord* r = findRecord(list, taskId);
        if (r == nullptr) return RAL_RC_TASK_NOT_FOUND;
        r->ended = true;
        return RAL_RC_OK;
    });
}

int32_t ralTaskListApply(uint32_t taskId, const std::function<void(RalHandle)>& action) {
    return underLock([taskId, &action](TaskList& list) {
        const RalTaskRecord* r = findRecord(list, taskId);
        if (r == nullptr) return RAL_RC_TASK_NOT_FOUND;
        action(r->thread);
        return RAL_RC_OK;
    });
}

size_t ralTaskListCount() {
    size_t count = 0;
    underLock([&count](TaskList& list) {
        for (const RalTaskRecord* r = list.head; r != nullptr; r = r->next) ++count;
        return RAL_RC_OK;
    });
    return count;
}
