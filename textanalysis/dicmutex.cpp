/*
 * Wraps the run-time layer's recursive mutex calls, which take their arguments in a RalParms
 * block, behind plain functions and an owning class. The constructor obtains the handle, wait and
 * release work on it, and the destructor deletes it. Run-time codes become 1 or 0 in wait and
 * release, while constructor and destructor failures reach the caller only through the trace.
 */
#include "textanalysis/dicmutex.h"

#include "syslayer/ralsem.h"
#include "syslayer/raltrace.h"

namespace dic {

namespace {

constexpr int kErrorTraceLevel = 4;

bool errorTraceOn() { return ralTraceLevel(RAL_TRACE_RAL) >= kErrorTraceLevel; }

}  // namespace

int32_t ralRecMutexSemaphoreDelete(RalHandle mutex) {
    RalParms parms;
    parms.word3 = mutex;
    return ralMutexSemaphoreDelete(&parms);
}

int32_t ralRecMutexSemaphoreSignal(RalHandle mutex) {
    RalParms parms;
    parms.word3 = mutex;
    return ralMutexSemaphoreSignal(&parms);
}

int32_t ralRecMutexSemaphoreTest(RalHandle mutex, int32_t milliseconds) {
    RalParms parms;
    parms.word3 = mutex;
    parms.word4 = milliseconds;
    return ralMutexSemaphoreTest(&parms);
}

Mutex::Mutex(bool initialOwner) {
    RalParms parms;
    // The handle's address is passed, not its value, so that creation can fill it in.
    parms.word3 = reinterpret_cast<uintptr_t>(&handle_);
    parms.word4 = initialOwner ? 1 : 0;
    const int32_t rc = ::ralRecMutexSemaphoreCreate(&parms);
    if (rc != RAL_RC_OK && errorTraceOn()) {
        ralTrace(RAL_TRACE_RAL, "ERROR-Internal Error: Mutex::Mutex: ralRecMutexSemaphoreCreate failure irc = %d.\n",
                 rc);
    }
}

Mutex::~Mutex() {
    const int32_t rc = ralRecMutexSemaphoreDelete(handle_);
    if (rc != RAL_RC_OK && errorTraceOn()) {
        ralTrace(RAL_TRACE_RAL, "ERROR-Internal Error: Mutex::~Mutex: ralRecMutexSemaphoreDelete failure irc = %d.\n",
                 rc);
    }
}

int32_t Mutex::wait(int32_t milliseconds) {
    // Any other code, a timeout included, counts as not obtained, so a caller must release only
    // after a 1.
    if (ralRecMutexSemaphoreTest(handle_, milliseconds) == RAL_RC_WAIT_SATISFIED) return 1;
    if (errorTraceOn())
        ralTrace(RAL_TRACE_RAL, "ERROR-Internal Error: Mutex::wait: ralRecMutexSemaphoreTest failure.\n");
    return 0;
}

int32_t Mutex::release() {
    if (ralRecMutexSemaphoreSignal(handle_) == RAL_RC_OK) return 1;
    if (errorTraceOn())
        ralTrace(RAL_TRACE_RAL, "ERROR-Internal Error: Mutex::release: ralRecMutexSemaphoreSignal failure.\n");
    return 0;
}

Mutex& engineMutex() {
    // Starts unowned; the language makes initialisation of a local static happen once even with
    // concurrent first calls.
    static Mutex mutex(false);
    return mutex;
}

}  // namespace dic
