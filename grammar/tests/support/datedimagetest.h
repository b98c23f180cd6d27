// Base fixture of the tests that compare written images byte for byte.
#pragma once

#include <gtest/gtest.h>

#include "grammar/src/support/timestamp.h"
#include "grammar/tests/support/compilertestenv.h"

namespace grammar {

// The compiler state reset around each test, and the date of the images'
// text headers fixed at 07/04/2004 as the expected bytes spell it.
class DatedImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        compilerTestReset();
        timestampFixDate(true, 2004, 7, 4);
    }
    void TearDown() override {
        timestampFixDate(false, 0, 0, 0);
        compilerTestReset();
    }
};

}  // namespace grammar
