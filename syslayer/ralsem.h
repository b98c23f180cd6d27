// Binary semaphores, mutex semaphores and the critical-section lock.
#pragma once

#include "syslayer/ralrc.h"

// Binary semaphore (maximum count 1). See RalParms for the words each uses.
[[nodiscard]] int32_t ralBinarySemaphoreCreate(RalParms* parms);
[[nodiscard]] int32_t ralBinarySemaphoreDelete(RalParms* parms);
[[nodiscard]] int32_t ralBinarySemaphoreSignal(RalParms* parms);  // 10005 when already signalled
[[nodiscard]] int32_t ralBinarySemaphoreTest(RalParms* parms);    // 10041 obtained, 10042 time-out

// Mutex semaphore: recursive; an abandoned mutex counts as obtained.
[[nodiscard]] int32_t ralMutexSemaphoreCreate(RalParms* parms);
[[nodiscard]] int32_t ralRecMutexSemaphoreCreate(RalParms* parms);  // initial-owner form
[[nodiscard]] int32_t ralMutexSemaphoreDelete(RalParms* parms);
[[nodiscard]] int32_t ralMutexSemaphoreSignal(RalParms* parms);
[[nodiscard]] int32_t ralMutexSemaphoreTest(RalParms* parms);

namespace ral {

// A non-recursive lock on one binary semaphore.
class RalCriticalSection {
public:
    RalCriticalSection();  // initial value 1 (free)
    explicit RalCriticalSection(int32_t initialValue);
    ~RalCriticalSection();
    RalCriticalSection(const RalCriticalSection&) = delete;
    RalCriticalSection& operator=(const RalCriticalSection&) = delete;

    // ralBinarySemaphoreTest's code: 10041 when entered, 10042 on time-out,
    // 10006 when the section holds no semaphore.
    [[nodiscard]] int32_t enter(int32_t milliseconds);
    // ralBinarySemaphoreSignal's code.
    [[nodiscard]] int32_t leave();
    // The semaphore handle; 0 when its creation failed.
    RalHandle handle() const { return handle_; }

private:
    RalHandle handle_ = 0;
};

}  // namespace ral
