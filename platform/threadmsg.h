// Per-thread message queues: post, get and peek, FIFO per queue.
// A thread's queue comes into being at its first pkPeekMessage or
// pkGetMessage and goes away when the thread ends.
#pragma once

#include <cstddef>
#include <cstdint>

struct PkMsg {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

inline constexpr uint32_t PK_WM_QUIT = 0x12;
inline constexpr uint32_t PK_WM_USER = 0x400;
inline constexpr uint32_t PK_PM_NOREMOVE = 0;
inline constexpr uint32_t PK_PM_REMOVE = 1;

// Appends a message to the thread's queue. No such thread or no queue yet:
// false with 1444 (PK_ERROR_INVALID_THREAD_ID); queue at the test limit:
// false with 1816 (PK_ERROR_NOT_ENOUGH_QUOTA).
bool pkPostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Takes the first message with filterMin <= message <= filterMax (both 0:
// any) from the caller's queue, blocking until there is one. Returns 0 for
// PK_WM_QUIT, a positive value otherwise, -1 with 87 for a null msg.
int pkGetMessage(PkMsg* msg, uint32_t filterMin, uint32_t filterMax);

// Like pkGetMessage without blocking: true and *msg filled when a matching
// message is there, removed when remove has PK_PM_REMOVE set; false when
// none (or null msg, with 87). Creates the caller's queue.
bool pkPeekMessage(PkMsg* msg, uint32_t filterMin, uint32_t filterMax, uint32_t remove);

// Test hook: a queue holding limit messages refuses more; 0 = unbounded.
void pkTestSetQueueLimit(size_t limit);
