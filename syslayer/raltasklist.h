// Internal: task-list access for the task calls.
#pragma once

#include <functional>

#include "syslayer/raltask.h"

// Runs action on the thread handle of the first record with taskId while the
// list lock is held, so an ending task cannot close the handle meanwhile.
// 0, or 10049 when no record has the id.
int32_t ralTaskListApply(uint32_t taskId, const std::function<void(RalHandle)>& action);
