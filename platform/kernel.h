// Kernel-object stand-in: handles, semaphores, mutexes, events, waits,
// threads, priorities, tick count, sleep and the OS version query.
//
// Handles are 32-bit values that index one checked, process-wide handle
// table; a closed or never issued value fails with PK_ERROR_INVALID_HANDLE.
// Every call that fails sets the calling thread's last error (pkGetLastError).
// Process-wide registries are never destroyed, so threads that still run
// while the process exits can keep using their handles.
#pragma once

#include <cstddef>
#include <cstdint>

using PkHandle = uint32_t;  // 0 = no handle

inline constexpr uint32_t PK_INFINITE = 0xFFFFFFFFu;

// Wait results.
inline constexpr uint32_t PK_WAIT_OBJECT_0 = 0;
inline constexpr uint32_t PK_WAIT_ABANDONED = 128;
inline constexpr uint32_t PK_WAIT_TIMEOUT = 258;
inline constexpr uint32_t PK_WAIT_FAILED = 0xFFFFFFFFu;

// System error numbers (pkGetLastError).
inline constexpr uint32_t PK_ERROR_SUCCESS = 0;
inline constexpr uint32_t PK_ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t PK_ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t PK_ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t PK_ERROR_NOT_OWNER = 288;
inline constexpr uint32_t PK_ERROR_TOO_MANY_POSTS = 298;
inline constexpr uint32_t PK_ERROR_INVALID_THREAD_ID = 1444;
inline constexpr uint32_t PK_ERROR_NOT_ENOUGH_QUOTA = 1816;

// Thread priorities (recorded only; the host scheduler is not touched).
inline constexpr int PK_THREAD_PRIORITY_IDLE = -15;
inline constexpr int PK_THREAD_PRIORITY_LOWEST = -2;
inline constexpr int PK_THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int PK_THREAD_PRIORITY_NORMAL = 0;
inline constexpr int PK_THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int PK_THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int PK_THREAD_PRIORITY_TIME_CRITICAL = 15;
// pkGetThreadPriority on a bad handle.
inline constexpr int PK_THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Exit code of a thread that has not ended yet (pkGetExitCodeThread).
inline constexpr uint32_t PK_STILL_ACTIVE = 259;

// Version query: platform id of the NT line.
inline constexpr uint32_t PK_PLATFORM_NT = 2;

// Last error of the calling thread; 0 in a new thread.
uint32_t pkGetLastError();
void pkSetLastError(uint32_t error);

// Semaphore with a count in 0..maximum. Fails (returns 0) with 87 when
// maximum <= 0, initial < 0 or initial > maximum; 8 when out of memory.
PkHandle pkCreateSemaphore(int32_t initial, int32_t maximum);
// Adds count (> 0, else 87) to the count; *previous (may be null) gets the
// count before. Beyond the maximum: false with 298, count unchanged.
// Not a semaphore handle: false with 6.
bool pkReleaseSemaphore(PkHandle semaphore, int32_t count, int32_t* previous);

// Recursive mutex, owned by the calling thread (recursion count 1) when
// initialOwner. Fails (returns 0) with 8 when out of memory.
// When the owner thread ends while owning it, the next wait that obtains
// it returns PK_WAIT_ABANDONED (once) and owns it.
PkHandle pkCreateMutex(bool initialOwner);
// Drops one level of the caller's ownership. Caller not the owner: false
// with 288. Not a mutex handle: false with 6.
bool pkReleaseMutex(PkHandle mutex);

// Event; a manual-reset event stays signalled until reset, an auto-reset
// event releases one waiter and resets. Fails (returns 0) with 8.
PkHandle pkCreateEvent(bool manualReset, bool initialState);
// Set or reset the event; not an event handle: false with 6.
bool pkSetEvent(PkHandle event);
bool pkResetEvent(PkHandle event);

// Waits up to milliseconds (PK_INFINITE: no limit; 0: test only) on a
// semaphore (takes one count), mutex (takes ownership, recursively for the
// owner), event (auto-reset events reset) or thread (signalled once the
// thread has ended). Returns PK_WAIT_OBJECT_0, PK_WAIT_ABANDONED (mutex
// whose owner ended), PK_WAIT_TIMEOUT, or PK_WAIT_FAILED with 6 for a bad
// handle. Measured on the monotonic clock; never alertable.
[[nodiscard]] uint32_t pkWaitForSingleObject(PkHandle object, uint32_t milliseconds);

// Closes a handle; the object lives on while a waiter or a running thread
// still uses it. Bad or already closed handle: false with 6. Closing a
// thread handle only forgets it: the thread runs on.
bool pkCloseHandle(PkHandle object);

// Thread entry; its result becomes the thread's exit code.
using PkThreadEntry = uint32_t (*)(void*);

// Starts a thread running entry(arg). stackSize 0 takes the default size;
// other sizes are rounded up to the host minimum and the page size.
// suspended: the thread waits for pkResumeThread before entering entry.
// *threadId (may be null) gets its id, non-zero. Returns the thread handle,
// or 0 with the last error (and errno) set to the run-time error number:
// 22 (EINVAL) for a null entry, 12 (ENOMEM), 11 (EAGAIN) when the host
// refuses another thread.
PkHandle pkCreateThread(size_t stackSize, PkThreadEntry entry, void* arg, bool suspended, uint32_t* threadId);
// Releases a suspended thread. Returns the suspend count before (1, or 0
// when it was running), or 0xFFFFFFFF with 6 for a bad handle.
uint32_t pkResumeThread(PkHandle thread);
// *exitCode gets the entry's result, or PK_STILL_ACTIVE while it runs.
// Bad handle: false with 6; null exitCode: false with 87.
bool pkGetExitCodeThread(PkHandle thread, uint32_t* exitCode);
// Records one of the PK_THREAD_PRIORITY_* values; never touches the host
// scheduler. Bad handle: false with 6; other values: false with 87.
bool pkSetThreadPriority(PkHandle thread, int priority);
// The recorded priority (NORMAL at start), or
// PK_THREAD_PRIORITY_ERROR_RETURN with 6 for a bad handle.
int pkGetThreadPriority(PkHandle thread);
// Id of the calling thread (any thread, also ones not made here); non-zero,
// unique while the process runs.
uint32_t pkGetCurrentThreadId();

// True when the process runs in the normal priority class (always, unless
// the test hook says otherwise).
bool pkPriorityClassIsNormal();

// Milliseconds since an arbitrary start on the monotonic clock, wrapping
// at 32 bits; the fixed value while the test hook fixes it.
uint32_t pkGetTickCount();
// Sleeps at least milliseconds (PK_INFINITE: for ever); not alertable.
void pkSleep(uint32_t milliseconds);

// Reports NT 5.1 (major 5, minor 1, PK_PLATFORM_NT); NT 3.51 while the
// old-system hook is on. Any null pointer: false with 87.
bool pkGetVersion(uint32_t* major, uint32_t* minor, uint32_t* platformId);

// Test hooks (process-wide).
void pkTestFixTick(bool fixed, uint32_t value);
void pkTestSetPriorityClassNormal(bool normal);
void pkTestSetOldSystem(bool old);
// While not 0, every pkCreateThread fails with this run-time error number.
void pkTestSetThreadStartError(int runtimeError);
