// The module-wide mutex that serialises engine construction and destruction.
#pragma once

#include <cstdint>

#include "syslayer/ralrc.h"

namespace dic {

// Run-time wrappers over one mutex handle; each returns the run-time code.
int32_t ralRecMutexSemaphoreDelete(RalHandle mutex);
int32_t ralRecMutexSemaphoreSignal(RalHandle mutex);
int32_t ralRecMutexSemaphoreTest(RalHandle mutex, int32_t milliseconds);

// A recursive mutex of the run-time layer. Failures are traced (run-time
// trace level 4 or more) and otherwise ignored.
class Mutex {
public:
    explicit Mutex(bool initialOwner);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // 1 when obtained within the time (-1: no limit), else 0.
    int32_t wait(int32_t milliseconds);
    // 1 on success, else 0.
    int32_t release();

private:
    RalHandle handle_ = 0;
};

// The module's global Mutex, made on first use and destroyed at unload.
Mutex& engineMutex();

}  // namespace dic
