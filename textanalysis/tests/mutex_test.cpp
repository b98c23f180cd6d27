// The module's engine mutex over the run-time layer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "syslayer/raltrace.h"
#include "textanalysis/dicmutex.h"

namespace dic {
namespace {

// Collects trace lines while installed, at the given run-time trace level.
class TraceCapture {
public:
    explicit TraceCapture(int level) {
        ralTraceSetLevel(RAL_TRACE_RAL, level);
        ralTraceSetSink(&TraceCapture::receive, this);
    }
    ~TraceCapture() {
        ralTraceSetSink(nullptr, nullptr);
        ralTraceSetLevel(RAL_TRACE_RAL, 0);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // The module's own lines (after the tick and its blank); the layer's
    // entry traces are left out.
    std::vector<std::string> lines;

private:
    static void receive(int, const char* text, void* user) {
        const std::string line = text;
        const size_t start = line.find("ERROR-Internal Error: Mutex::");
        if (start != std::string::npos) static_cast<TraceCapture*>(user)->lines.push_back(line.substr(start));
    }
};

TEST(DicMutexTest, WaitIsRecursiveAndReleaseBalances) {
    Mutex mutex(false);
    EXPECT_EQ(mutex.wait(-1), 1);
    EXPECT_EQ(mutex.wait(0), 1);
    EXPECT_EQ(mutex.release(), 1);
    EXPECT_EQ(mutex.release(), 1);
}

TEST(DicMutexTest, AnotherThreadTimesOutWhileHeld) {
    Mutex mutex(true);  // owned by this thread from the start
    int32_t otherResult = -1;
    std::thread other([&] { otherResult = mutex.wait(0); });
    other.join();
    EXPECT_EQ(otherResult, 0);
    EXPECT_EQ(mutex.release(), 1);
    std::thread later([&] {
        otherResult = mutex.wait(-1);
        if (otherResult == 1) mutex.release();
    });
    later.join();
    EXPECT_EQ(otherResult, 1);
}

TEST(DicMutexTest, FailuresAreTracedFromLevelFour) {
    Mutex mutex(false);
    {
        TraceCapture trace(3);
        EXPECT_EQ(mutex.release(), 0);  // not owned
        EXPECT_TRUE(trace.lines.empty());
    }
    TraceCapture trace(4);
    EXPECT_EQ(mutex.release(), 0);
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0], "ERROR-Internal Error: Mutex::release: ralRecMutexSemaphoreSignal failure. ");
    mutex.wait(-1);
    std::thread other([&] { EXPECT_EQ(mutex.wait(0), 0); });
    other.join();
    mutex.release();
    ASSERT_EQ(trace.lines.size(), 2u);
    EXPECT_EQ(trace.lines[1], "ERROR-Internal Error: Mutex::wait: ralRecMutexSemaphoreTest failure. ");
}

TEST(DicMutexTest, WrappersReportRunTimeCodes) {
    Mutex probe(false);  // makes sure the layer is up
    EXPECT_EQ(ralRecMutexSemaphoreTest(0, 0), RAL_RC_MUTEX_WAIT_FAILED);
    EXPECT_NE(ralRecMutexSemaphoreSignal(0), RAL_RC_OK);
    EXPECT_NE(ralRecMutexSemaphoreDelete(0), RAL_RC_OK);
}

TEST(DicMutexTest, EngineMutexIsOneObject) {
    EXPECT_EQ(&engineMutex(), &engineMutex());
    EXPECT_EQ(engineMutex().wait(-1), 1);
    EXPECT_EQ(engineMutex().release(), 1);
}

}  // namespace
}  // namespace dic
