// System-code translation tables of the run-time layer.
#include "syslayer/ralrc.h"

#include <iterator>

namespace {

// Each table holds the pairs of its operation, ordered by system code.
constexpr RalRcPair binaryCreatePairs[] = {
    {5, 10016}, {8, 10017}, {14, 10017}, {100, 10002}, {101, 10040}, {104, 10002}, {1130, 10017},
};
constexpr RalRcPair binaryDeletePairs[] = {
    {5, 10016}, {6, 10003}, {8, 10017}, {14, 10017}, {101, 10040}, {102, 10003}, {1130, 10017}, {1435, 10003},
};
// 298 has its own result here, RAL_RC_BSEM_TOO_MANY_POSTS; mutexReleasePairs folds it into the
// general release failure.
constexpr RalRcPair binarySignalPairs[] = {
    {5, 10016},   {6, 10004},   {8, 10017},   {14, 10017},   {101, 10040},
    {104, 10004}, {105, 10004}, {298, 10005}, {1130, 10017},
};
// 121 becomes RAL_RC_WAIT_TIMEOUT rather than the wait failure code, so a caller can tell an
// expired wait from a failed one.
constexpr RalRcPair binaryWaitPairs[] = {
    {5, 10016},   {6, 10006},   {8, 10017},   {14, 10017},  {101, 10040},
    {103, 10006}, {104, 10006}, {105, 10006}, {121, 10042}, {1130, 10017},
};
constexpr RalRcPair mutexCreatePairs[] = {
    {5, 10016}, {8, 10017}, {14, 10017}, {100, 10030}, {101, 10040}, {104, 10030}, {1130, 10017},
};
constexpr RalRcPair mutexDeletePairs[] = {
    {5, 10016}, {6, 10031}, {8, 10017}, {14, 10017}, {101, 10040}, {102, 10031}, {1130, 10017}, {1435, 10031},
};
constexpr RalRcPair mutexReleasePairs[] = {
    {5, 10016},   {6, 10032},   {8, 10017},   {14, 10017},  {101, 10040},
    {103, 10032}, {104, 10032}, {105, 10032}, {298, 10032}, {1130, 10017},
};
constexpr RalRcPair mutexWaitPairs[] = {
    {5, 10016},   {6, 10033},   {8, 10017},   {14, 10017},  {101, 10040},
    {103, 10033}, {104, 10033}, {105, 10033}, {121, 10042}, {1130, 10017},
};
constexpr RalRcPair prioritySetPairs[] = {
    {5, 10016},
    {8, 10017},
    {14, 10017},
    {1444, 10024},
};
// Run-time library error numbers of a failed thread start.
constexpr RalRcPair threadStartPairs[] = {
    {7, 10044},
    {12, 10017},
    {13, 10016},
    {22, 10021},
};

// N comes from the array itself, so adding a pair needs no count updated. The table only points at
// the pairs, which therefore must have static storage.
template <size_t N> constexpr RalRcTable tableOf(const RalRcPair (&pairs)[N]) { return RalRcTable{pairs, N}; }

}  // namespace

// The extern declarations in ralrc.h give these const objects external linkage; without them each
// would be local to its source file.
const RalRcTable ralRcBinaryCreate = tableOf(binaryCreatePairs);
const RalRcTable ralRcBinaryDelete = tableOf(binaryDeletePairs);
const RalRcTable ralRcBinarySignal = tableOf(binarySignalPairs);
const RalRcTable ralRcBinaryWait = tableOf(binaryWaitPairs);
const RalRcTable ralRcMutexCreate = tableOf(mutexCreatePairs);
const RalRcTable ralRcMutexDelete = tableOf(mutexDeletePairs);
const RalRcTable ralRcMutexRelease = tableOf(mutexReleasePairs);
const RalRcTable ralRcMutexWait = tableOf(mutexWaitPairs);
const RalRcTable ralRcPrioritySet = tableOf(prioritySetPairs);
// Keyed by a different number space from the tables above: no memory is 12 here, but 8 or 14
// there. Pick the table by the call that failed.
const RalRcTable ralRcThreadStart = tableOf(threadStartPairs);

// Linear search that doesn't depend on the order of the pairs. 298 gives 10005 with
// ralRcBinarySignal but 10050 with ralRcBinaryWait, which has no such pair. No table lists 0, so a
// success code would also come back as 10050; translate only after a failure.
int32_t ralMapSystemRc(size_t count, const RalRcPair* table, int32_t systemCode) {
    if (table == nullptr) return RAL_RC_SYSTEM_ERROR;
    for (size_t i = 0; i < count; ++i) {
        if (table[i].systemCode == systemCode) return table[i].ralCode;
    }
    return RAL_RC_SYSTEM_ERROR;
}
