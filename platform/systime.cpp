// Tick count, sleep, the version query and the process-wide test hooks.
#include "platform/kernel.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> gTickFixed{false};
std::atomic<uint32_t> gFixedTick{0};
std::atomic<bool> gPriorityClassNormal{true};
std::atomic<bool> gOldSystem{false};

}  // namespace

uint32_t pkGetTickCount() {
    if (gTickFixed.load()) return gFixedTick.load();
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Keeps the low 32 bits: 4294967296 ms gives 0 and 4294967301 ms gives 5. Unsigned subtraction
    // of two ticks still gives the right span across one wrap.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void pkSleep(uint32_t milliseconds) {
    if (milliseconds == PK_INFINITE) {
        // As a plain duration PK_INFINITE would end after about 49.7 days, so it loops instead.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool pkPriorityClassIsNormal() { return gPriorityClassNormal.load(); }

bool pkGetVersion(uint32_t* major, uint32_t* minor, uint32_t* platformId) {
    // Checked before any write, so a failed call leaves the outputs untouched.
    if (!major || !minor || !platformId) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return false;
    }
    // Loaded once, so major and minor agree even if the hook flips during the call.
    const bool old = gOldSystem.load();
    *major = old ? 3 : 5;
    *minor = old ? 51 : 1;
    *platformId = PK_PLATFORM_NT;
    return true;
}

void pkTestFixTick(bool fixed, uint32_t value) {
    // The value goes in before the flag, so a reader that sees the flag newly set does not pick up
    // the earlier value.
    gFixedTick.store(value);
    gTickFixed.store(fixed);
}

void pkTestSetPriorityClassNormal(bool normal) { gPriorityClassNormal.store(normal); }
void pkTestSetOldSystem(bool old) { gOldSystem.store(old); }
