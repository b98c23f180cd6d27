// The committed class tables are what their generator writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

TEST(toolkitClassTables, CommittedFileMatchesTheGenerator) {
    FILE* pipe = popen(SK_CLASSTABLEGEN, "r");
    ASSERT_NE(pipe, nullptr);
    std::string generated;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) generated.append(buf, n);
    ASSERT_EQ(pclose(pipe), 0);
    std::ifstream in(std::string(SK_SOURCE_DIR) + "/toolkit/ralclasstables.cpp", std::ios::binary);
    std::stringstream committed;
    committed << in.rdbuf();
    EXPECT_EQ(committed.str(), generated);
}
