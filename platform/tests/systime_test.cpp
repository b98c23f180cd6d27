// Tick count, sleep, version query and the process-wide hooks.
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(platformTime, TickHookFixesAndReleasesTheCount) {
    // Includes 0 and the largest 32-bit value, so neither can be treated as a mark for "not
    // fixed".
    for (uint32_t value : {0x1Fu, 0u, 0xFFFFFFFFu}) {
        pkTestFixTick(true, value);
        EXPECT_EQ(pkGetTickCount(), value);
        pkSleep(2);
        // The sleep still takes real time, but a fixed count must not move with it.
        EXPECT_EQ(pkGetTickCount(), value);
    }
    pkTestFixTick(false, 0);
    const uint32_t before = pkGetTickCount();
    pkSleep(20);
    // Unsigned difference: correct across the 32-bit wrap.
    const uint32_t elapsed = pkGetTickCount() - before;
    EXPECT_GE(elapsed, 20u);
    // A count that ran backwards would wrap to a huge difference and be caught here.
    EXPECT_LT(elapsed, 0x80000000u);
}

TEST(platformTime, SleepLastsAtLeastTheTimeAsked) {
    for (uint32_t ms : {0u, 1u, 15u}) {
        const auto before = std::chrono::steady_clock::now();
        pkSleep(ms);
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(ms));
    }
}

TEST(platformVersion, ReportsNtAndOldSystemHook) {
    uint32_t major = 0, minor = 0, platform = 0;
    ASSERT_TRUE(pkGetVersion(&major, &minor, &platform));
    EXPECT_EQ(major, 5u);
    EXPECT_EQ(minor, 1u);
    EXPECT_EQ(platform, PK_PLATFORM_NT);
    pkTestSetOldSystem(true);
    ASSERT_TRUE(pkGetVersion(&major, &minor, &platform));
    // The hook lowers the major version but leaves the platform as NT, so callers must look at
    // both.
    EXPECT_LT(major, 4u);
    EXPECT_EQ(platform, PK_PLATFORM_NT);
    // The hook acts on the whole process, so it is switched back before other tests run.
    pkTestSetOldSystem(false);
    ASSERT_TRUE(pkGetVersion(&major, &minor, &platform));
    EXPECT_EQ(major, 5u);
    EXPECT_FALSE(pkGetVersion(nullptr, &minor, &platform));
    EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_PARAMETER);
}

TEST(platformPriorityClass, NormalUnlessHooked) {
    EXPECT_TRUE(pkPriorityClassIsNormal());
    pkTestSetPriorityClassNormal(false);
    EXPECT_FALSE(pkPriorityClassIsNormal());
    // Put back to normal for the same reason.
    pkTestSetPriorityClassNormal(true);
    EXPECT_TRUE(pkPriorityClassIsNormal());
}

}  // namespace
