// Parameter block, return codes and system-code translation of the run-time layer.
#pragma once

#include <cstddef>
#include <cstdint>

// Handle of a kernel object (same value space as the platform's handles; 0 = none).
using RalHandle = uint32_t;

// Wait time that never ends (word 4 of the tests).
inline constexpr int32_t RAL_WAIT_FOREVER = -1;

// The block every synchronisation call fills. Word 3 and word 4 carry the
// call's own inputs and outputs:
//   binary create:        word3 = initial value (0/1), word4 <- handle
//   mutex create:         word3 <- handle
//   initial-owner create: word3 = address of a RalHandle that receives the
//                         handle, word4 = initial-owner flag
//   delete, signal:       word3 = handle
//   test:                 word3 = handle, word4 = wait ms (RAL_WAIT_FOREVER)
struct RalParms {
    int32_t ralRc = 0;          // the layer's return code
    int32_t sysRc = 0;          // system result, or system error after a failure
    uint16_t functionCode = 0;  // RAL_FC_* of the operation that ran
    uintptr_t word3 = 0;
    intptr_t word4 = 0;
};

// Return codes (0 is success).
enum : int32_t {
    RAL_RC_OK = 0,
    RAL_RC_BSEM_NOT_CREATED = 10002,
    RAL_RC_BSEM_DELETE_FAILED = 10003,
    RAL_RC_BSEM_SIGNAL_FAILED = 10004,
    RAL_RC_BSEM_TOO_MANY_POSTS = 10005,
    RAL_RC_BSEM_WAIT_FAILED = 10006,
    RAL_RC_ACCESS_DENIED = 10016,
    RAL_RC_NO_MEMORY = 10017,
    RAL_RC_BAD_PARAMETER = 10021,
    RAL_RC_NO_ENTRY_POINT = 10023,
    RAL_RC_BAD_THREAD_ID = 10024,
    RAL_RC_BAD_PRIORITY = 10026,
    RAL_RC_MUTEX_NOT_CREATED = 10030,
    RAL_RC_MUTEX_DELETE_FAILED = 10031,
    RAL_RC_MUTEX_RELEASE_FAILED = 10032,
    RAL_RC_MUTEX_WAIT_FAILED = 10033,
    RAL_RC_ALREADY_OWNED = 10040,
    RAL_RC_WAIT_SATISFIED = 10041,
    RAL_RC_WAIT_TIMEOUT = 10042,
    RAL_RC_THREAD_NOT_STARTED = 10044,
    RAL_RC_PRIORITY_CLASS = 10047,
    RAL_RC_TASK_NOT_FOUND = 10049,
    RAL_RC_SYSTEM_ERROR = 10050,
};

// sysRc of a priority refusal because the process class is not normal.
inline constexpr int32_t RAL_SYSRC_PRIORITY_CLASS = 10035;

// Function codes: which system operation ran.
enum : uint16_t {
    RAL_FC_REFUSED = 1,   // the layer refused the parameters itself
    RAL_FC_CLOSE = 1500,  // both deletes
    RAL_FC_MUTEX_CREATE = 1501,
    RAL_FC_SEMAPHORE_CREATE = 1502,
    RAL_FC_TASK_CREATE = 1503,
    RAL_FC_MUTEX_RELEASE = 1508,
    RAL_FC_SEMAPHORE_RELEASE = 1509,
    RAL_FC_THREAD_PRIORITY = 1510,
    RAL_FC_DELAY = 1511,
    RAL_FC_WAIT = 1515,  // both tests
};

// One (system code, layer code) translation pair.
struct RalRcPair {
    int32_t systemCode;
    int32_t ralCode;
};

// A per-operation translation table.
struct RalRcTable {
    const RalRcPair* pairs;
    size_t count;
};

// The layer code of the first pair whose system code matches, else 10050.
int32_t ralMapSystemRc(size_t count, const RalRcPair* table, int32_t systemCode);

// Translation tables of the operations.
extern const RalRcTable ralRcBinaryCreate;
extern const RalRcTable ralRcBinaryDelete;
extern const RalRcTable ralRcBinarySignal;
extern const RalRcTable ralRcBinaryWait;
extern const RalRcTable ralRcMutexCreate;
extern const RalRcTable ralRcMutexDelete;
extern const RalRcTable ralRcMutexRelease;
extern const RalRcTable ralRcMutexWait;
extern const RalRcTable ralRcPrioritySet;
extern const RalRcTable ralRcThreadStart;  // run-time error numbers (errno)
