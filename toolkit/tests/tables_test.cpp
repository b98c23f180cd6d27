// The committed class tables are what their generator writes.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/bytes.h"
#include "testsupport/process.h"

TEST(toolkitClassTables, CommittedFileMatchesTheGenerator) {
    const testsupport::RunResult generated = testsupport::runProgram(SK_CLASSTABLEGEN, {});
    ASSERT_EQ(generated.code, 0) << generated.err;
    EXPECT_EQ(testsupport::readText(std::string(SK_SOURCE_DIR) + "/toolkit/ralclasstables.cpp"), generated.out);
}
