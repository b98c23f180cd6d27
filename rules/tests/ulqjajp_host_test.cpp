// The Japanese language module as a host sees it: loaded with dlopen, every
// call through the C tables of ulqjajp.h.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "synth/ulqjajp.h"

namespace {

class JpModule : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(SK_ULQJAJP, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto getObject = reinterpret_cast<UlqGetObjectFn>(dlsym(library_, ULQ_GET_OBJECT_NAME));
    ASSERT_NE(getObject, nullptr);
    void* out = nullptr;
    ASSERT_EQ(getObject(ULQ_OBJECT_ENGINE, &out), 1);
    engine_ = static_cast<UlqEngine*>(out);
  }
  void TearDown() override {
    if (engine_ != nullptr) {
      EXPECT_EQ(t().release(engine_), 0);
    }
    if (library_ != nullptr) dlclose(library_);
  }
  const UlqEngineTable& t() const { return *engine_->table; }
  int32_t status() {
    int32_t a = 5, b = 5;
    return t().getStatus(engine_, &a, &b);
  }

  void* library_ = nullptr;
  UlqEngine* engine_ = nullptr;
};

TEST_F(JpModule, EveryEntryRunsAndReturnsZero) {
  std::vector<std::string> positions;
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
  EXPECT_EQ(t().addTextFlush(engine_, ""), 0);
  EXPECT_EQ(t().clearPending(engine_), 0);
  EXPECT_EQ(t().reset(engine_), 0);
  EXPECT_EQ(t().addTextFlush(engine_, "a."), 0);
  EXPECT_EQ(status(), ULQ_STATUS_OK);
  char buffer[64];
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
  EXPECT_EQ(t().abort(engine_), 0);
  EXPECT_EQ(status(), ULQ_STATUS_ABORTED);
  EXPECT_EQ(t().stop(engine_, 0), 0);
  EXPECT_EQ(status(), ULQ_STATUS_OK);
  EXPECT_EQ(t().addTextFlush(engine_, "a."), 0);
}

}  // namespace
