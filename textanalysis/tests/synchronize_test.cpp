// stop and synchronize against a process running on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "textanalysis/romimpl.h"
#include "textanalysis/romsettings.h"

namespace dic {
namespace {

// An engine whose process holds until the test lets it finish.
class HeldEngine final : public RomImpl {
public:
    explicit HeldEngine(RomSettings* settings) : RomImpl(settings) {}

    int32_t process(char**, int32_t) override {
        if (abortRequested()) return 3;
        setBusy(true);
        started.set_value();
        finish.get_future().wait();
        const bool stopped = abortRequested();
        ended.store(true);
        setBusy(false);
        return stopped ? 3 : 0;
    }
    int32_t currentPosition() override { return -1; }
    void reset() override {
        resetAfterEnd.store(ended.load());
        ++resets;
    }

    std::promise<void> started;
    std::promise<void> finish;
    std::atomic<bool> ended{false};
    std::atomic<bool> resetAfterEnd{false};
    std::atomic<int> resets{0};
};

TEST(DicSynchronizeTest, WaitsForTheRunningProcessThenResets) {
    RomSettings settings(nullptr);
    HeldEngine engine(&settings);
    std::future<void> started = engine.started.get_future();
    int32_t processResult = -1;
    std::thread worker([&] {
        char* out = nullptr;
        processResult = engine.process(&out, 0);
    });
    started.wait();
    EXPECT_EQ(engine.stop(), 1);
    // The release comes late so that synchronize is already waiting; the
    // outcome does not depend on how late.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine.finish.set_value();
    });
    EXPECT_EQ(engine.synchronize(), 1);
    releaser.join();
    worker.join();
    EXPECT_EQ(processResult, 3);  // stopped while running
    EXPECT_EQ(engine.resets.load(), 1);
    EXPECT_TRUE(engine.resetAfterEnd.load());
    EXPECT_FALSE(engine.abortRequested());
}

}  // namespace
}  // namespace dic
