// libulqjajp.so from a host's side: the module loaded with dlopen and its
// engine taken, and a host that records every callback in order. The test
// hands the module's path in SK_ULQJAJP.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <string>
#include <vector>

#include "synth/ulqjajp.h"

namespace jphost {

// The engine object of the module; initialize and terminate are the test's.
class ModuleTest : public ::testing::Test {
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
            if (initialized_) {
                EXPECT_EQ(t().terminate(engine_), 0);
            }
            EXPECT_EQ(t().release(engine_), 0);
        }
        if (library_ != nullptr) dlclose(library_);
    }
    const UlqEngineTable& t() const { return *engine_->table; }

    // Initializes the engine; TearDown then terminates it.
    void initialize() {
        ASSERT_EQ(t().initialize(engine_), 0);
        initialized_ = true;
    }
    // Drains a listing in pieces smaller than most listings.
    std::string drain(int32_t (*read)(UlqEngine*, char*, int32_t, int32_t*)) {
        std::string all;
        for (;;) {
            char buf[17];
            int32_t len = -1;
            EXPECT_EQ(read(engine_, buf, 16, &len), 0);
            if (len <= 0) break;
            all.append(buf, static_cast<size_t>(len));
        }
        return all;
    }
    std::string phonetic() { return drain(t().readPhonetic); }
    std::string concat() { return drain(t().readConcat); }

    void* library_ = nullptr;
    UlqEngine* engine_ = nullptr;
    bool initialized_ = false;
};

}  // namespace jphost
