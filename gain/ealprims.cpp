// Run-time-layer locks and semaphores as abstraction-layer codes.
#include "gain/ealdevice.h"

#include "syslayer/ralsem.h"

using namespace gainprof;

namespace {

// Wraps the run-time layer's mutexes and binary semaphores so that its callers see
// abstraction-layer codes. Each helper fills a parameter block, makes one call and translates the
// result; locks and waits have no timeout. Handle 0 means never created, and the delete helpers
// accept it as success.
FacilityCode createCode(int32_t rc) { return rc == RAL_RC_NO_MEMORY ? EAL_ERR_NO_MEMORY : EAL_ERR_SYSTEM; }

}  // namespace

namespace gainprof {

FacilityCode ealMutexCreate(RalHandle* handle) {
    RalParms p;
    if (ralMutexSemaphoreCreate(&p) != RAL_RC_OK) return createCode(p.ralRc);
    *handle = static_cast<RalHandle>(p.word3);
    // The handle is written only on success, so a failed creation leaves the caller's 0 in place.
    return EAL_OK;
}

FacilityCode ealMutexDelete(RalHandle handle) {
    if (handle == 0) return EAL_OK;
    RalParms p;
    p.word3 = handle;
    return ralMutexSemaphoreDelete(&p) == RAL_RC_OK ? EAL_OK : EAL_ERR_SEM_DELETE;
}

FacilityCode ealLock(RalHandle handle) {
    RalParms p;
    p.word3 = handle;
    p.word4 = RAL_WAIT_FOREVER;
    return ralMutexSemaphoreTest(&p) == RAL_RC_WAIT_SATISFIED ? EAL_OK : EAL_ERR_SYSTEM;
}

FacilityCode ealUnlock(RalHandle handle) {
    RalParms p;
    p.word3 = handle;
    return ralMutexSemaphoreSignal(&p) == RAL_RC_OK ? EAL_OK : EAL_ERR_SYSTEM;
}

FacilityCode ealSemCreate(RalHandle* handle) {
    RalParms p;
    p.word3 = 0;
    if (ralBinarySemaphoreCreate(&p) != RAL_RC_OK) return createCode(p.ralRc);
    *handle = static_cast<RalHandle>(p.word4);
    return EAL_OK;
}

FacilityCode ealSemDelete(RalHandle handle) {
    if (handle == 0) return EAL_OK;
    RalParms p;
    p.word3 = handle;
    return ralBinarySemaphoreDelete(&p) == RAL_RC_OK ? EAL_OK : EAL_ERR_SEM_DELETE;
}

FacilityCode ealSemSignal(RalHandle handle) {
    RalParms p;
    p.word3 = handle;
    int32_t rc = ralBinarySemaphoreSignal(&p);
    // A semaphore that is already posted will wake its waiter anyway. Two signals before a wait
    // give one wake, which is why the control task reads the pending field instead of counting
    // wakes.
    return rc == RAL_RC_OK || rc == RAL_RC_BSEM_TOO_MANY_POSTS ? EAL_OK : EAL_ERR_SYSTEM;
}

FacilityCode ealSemWait(RalHandle handle) {
    RalParms p;
    p.word3 = handle;
    p.word4 = RAL_WAIT_FOREVER;
    return ralBinarySemaphoreTest(&p) == RAL_RC_WAIT_SATISFIED ? EAL_OK : EAL_ERR_SYSTEM;
}

}  // namespace gainprof
