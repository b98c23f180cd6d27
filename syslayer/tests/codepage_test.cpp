// Code-page selection: the five pages, refusal of others, no locale change.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "syslayer/ralcodepage.h"

namespace {

// Checks that choosing a code page changes the layer's current page and leaves the locale alone.
// The choice outlives the call, so the rows run as one sequence.
TEST(syslayerCodePage, SelectsTheFivePagesOnly) {
    struct Case {
        int page;
        int rc;
        int current;  // ralGetCodePage afterwards
    };
    // 1252 is accepted but reads back as 0. A refused page keeps the last choice: 437 after 950
    // leaves 950.
    const Case cases[] = {
        {932, 0, 932}, {936, 0, 936}, {949, 0, 949},    {950, 0, 950}, {1252, 0, 0},  {950, 0, 950}, {437, -1, 950},
        {0, -1, 950},  {-1, -1, 950}, {65001, -1, 950}, {1252, 0, 0},  {1250, -1, 0}, {932, 0, 932},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ralSetCodePage(c.page), c.rc) << c.page;
        EXPECT_EQ(ralGetCodePage(), c.current) << c.page;
        EXPECT_EQ(ralCurrentMbcp(), c.current) << c.page;
    }
}

TEST(syslayerCodePage, SelectionLeavesTheLocaleAlone) {
    // Copied, because a later setlocale call may overwrite the returned text.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (int page : {932, 936, 949, 950, 1252}) {
        ASSERT_EQ(ralSetCodePage(page), 0);
        EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before) << page;
        EXPECT_DOUBLE_EQ(std::strtod("1.5", nullptr), 1.5) << page;
    }
}

}  // namespace
