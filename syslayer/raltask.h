// Tasks, priorities, delays, memory fill and the process-wide task list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syslayer/ralrc.h"

// Entry of a task; its result is not used.
using RalTaskEntry = void (*)(void* argument);

// Priority levels of a task.
enum : int32_t {
    RAL_PRIORITY_LOWEST = 5,
    RAL_PRIORITY_BELOW_NORMAL = 7,
    RAL_PRIORITY_NORMAL = 8,
    RAL_PRIORITY_ABOVE_NORMAL = 9,
    RAL_PRIORITY_HIGHEST = 11,
};

inline constexpr size_t RAL_TASK_NAME_SIZE = 10;  // name plus terminator

struct RalTaskCreateParms {
    int32_t ralRc = 0;
    int32_t sysRc = 0;
    uint16_t functionCode = 0;
    uint32_t taskId = 0;  // out: the system thread id
    RalTaskEntry entry = nullptr;
    void* argument = nullptr;
    int32_t priorityLevel = RAL_PRIORITY_NORMAL;
    uint32_t stackSize = 0;                  // 0: the system default
    char taskName[RAL_TASK_NAME_SIZE] = {};  // must hold a terminator
};

struct RalTaskPriorityParms {
    int32_t ralRc = 0;
    int32_t sysRc = 0;
    uint16_t functionCode = 0;
    uint32_t taskId = 0;
    int32_t priorityLevel = RAL_PRIORITY_NORMAL;
};

struct RalTaskDelayParms {
    int32_t ralRc = 0;
    int32_t sysRc = 0;
    uint16_t functionCode = 0;
    uint32_t milliseconds = 0;
};

struct RalMemorySetParms {
    int32_t ralRc = 0;
    int32_t sysRc = 0;
    uint16_t functionCode = 0;
    void* address = nullptr;
    int32_t fillByte = 0;
    uint32_t size = 0;
};

// Starts a task; 0 once its thread runs (a priority problem then shows only in
// sysRc and the trace), else 10023, 10021, 10026, 10017 or a start failure.
int32_t ralTaskCreate(RalTaskCreateParms* parms);
int32_t ralTaskPrioritySet(RalTaskPriorityParms* parms);
int32_t ralTaskDelay(RalTaskDelayParms* parms);  // always 0
// Fills the block and returns its address; null (ralRc 10021) for a null address.
void* ralMemorySet(RalMemorySetParms* parms);

// One known task in the process-wide list.
struct RalTaskRecord {
    RalHandle thread = 0;
    uint32_t taskId = 0;
    bool ended = false;
    RalTaskRecord* next = nullptr;
    RalTaskRecord* previous = nullptr;
};

int32_t ralTaskListAdd(const RalTaskRecord* record);          // appends a copy; 10017 without memory
int32_t ralTaskListPurge(uint32_t taskId);                    // 0 when any removed, else 10049
int32_t ralTaskListFind(uint32_t taskId, RalHandle* thread);  // 0 or 10049
int32_t ralTaskListMarkEnded(uint32_t taskId);                // 0 or 10049
// Thread body of every task; its argument is the task's start block.
uint32_t ralTaskTrampoline(void* startBlock);

// Test hook: the number of records in the task list.
size_t ralTaskListCount();
