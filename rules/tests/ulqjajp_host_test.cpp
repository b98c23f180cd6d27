// The Japanese language module as a host sees it: loaded with dlopen, every
// call through the C tables of ulqjajp.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/tests/support/ulqjajphost.h"

namespace {

class JpModule : public jphost::ModuleTest {
protected:
    // Only the returned status matters to these tests; the two output values are dropped.
    int32_t status() {
        int32_t a = 5, b = 5;
        return t().getStatus(engine_, &a, &b);
    }
};

TEST_F(JpModule, EveryEntryRunsAndReturnsZero) {
    std::vector<std::string> positions;
    // The table is called directly, not through the fixture's initialize(), so initialized_ stays
    // false. This test terminates the engine itself, and TearDown then only releases it.
    ASSERT_EQ(t().initialize(engine_), 0);
    t().setPositionCallback(
        engine_,
        [](int v, void* u) {
            static_cast<std::vector<std::string>*>(u)->push_back(std::to_string(v));
            return 0;
        },
        &positions);
    EXPECT_EQ(t().addText(engine_, "kore"), 0);
    EXPECT_EQ(status(), ULQ_STATUS_OK);
    EXPECT_EQ(t().addTextFlush(engine_, "kore wa pe'n desu."), 0);
    EXPECT_EQ(status(), ULQ_STATUS_OK);
    // An empty text is accepted and returns 0 like the others.
    EXPECT_EQ(t().addTextFlush(engine_, ""), 0);
    EXPECT_EQ(t().clearPending(engine_), 0);
    EXPECT_EQ(t().reset(engine_), 0);
    EXPECT_EQ(t().addTextFlush(engine_, "a."), 0);
    EXPECT_EQ(status(), ULQ_STATUS_OK);
    char buffer[64];
    // Starting from -1 shows that the 0 expected below was written by the call.
    int32_t length = -1;
    EXPECT_EQ(t().readPhonetic(engine_, buffer, 63, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(t().readConcat(engine_, buffer, 63, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(t().terminate(engine_), 0);
    EXPECT_EQ(t().terminate(engine_), 1);  // a second terminate is refused
}

TEST_F(JpModule, AbortBeforeAddTextFailsItAndStopClearsIt) {
    ASSERT_EQ(t().initialize(engine_), 0);
    // The abort comes while no text is being spoken and still sets the aborted status, which stays
    // until stop clears it. The text added after that goes through normally.
    EXPECT_EQ(t().abort(engine_), 0);
    EXPECT_EQ(status(), ULQ_STATUS_ABORTED);
    EXPECT_EQ(t().stop(engine_, 0), 0);
    EXPECT_EQ(status(), ULQ_STATUS_OK);
    EXPECT_EQ(t().addTextFlush(engine_, "a."), 0);
}

}  // namespace
