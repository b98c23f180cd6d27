// System-code translation: the lookup and the per-operation tables.
#include <gtest/gtest.h>

#include "syslayer/ralrc.h"

namespace {

// Checks how system codes become the layer's own codes. The lookup scans a list of pairs in order,
// and each operation brings its own list, so one system code can give several results: 6 becomes
// 10003 on a binary delete and 10032 on a mutex release. The tests try the lookup alone, then one
// whole table, then chosen codes through several tables.
TEST(syslayerRc, MapSystemRcTakesTheFirstMatchElse10050) {
    // Code 6 appears twice so that the order shows: it must give 111, not 333.
    const RalRcPair pairs[] = {{6, 111}, {8, 222}, {6, 333}};
    EXPECT_EQ(ralMapSystemRc(3, pairs, 6), 111);
    EXPECT_EQ(ralMapSystemRc(3, pairs, 8), 222);
    EXPECT_EQ(ralMapSystemRc(3, pairs, 7), 10050);
    // Only count pairs are searched.
    EXPECT_EQ(ralMapSystemRc(1, pairs, 8), 10050);
    EXPECT_EQ(ralMapSystemRc(0, pairs, 6), 10050);
    // With a count of 0 the list is not read, so a null pointer is allowed.
    EXPECT_EQ(ralMapSystemRc(0, nullptr, 6), 10050);
}

TEST(syslayerRc, BinaryDeleteTableHoldsItsPairsInOrder) {
    // The comparison goes by position, so a pair added, dropped or moved in the table has to
    // change here too.
    const RalRcPair expected[] = {{5, 10016},   {6, 10003},   {8, 10017},    {14, 10017},
                                  {101, 10040}, {102, 10003}, {1130, 10017}, {1435, 10003}};
    // Stops the test on a mismatch, since the loop would otherwise index past the end of a shorter
    // table.
    ASSERT_EQ(ralRcBinaryDelete.count, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(ralRcBinaryDelete.pairs[i].systemCode, expected[i].systemCode) << i;
        EXPECT_EQ(ralRcBinaryDelete.pairs[i].ralCode, expected[i].ralCode) << i;
    }
}

TEST(syslayerRc, OperationTablesTranslate) {
    struct Case {
        const char* table;
        // A reference, so the cases read the layer's own tables rather than copies.
        const RalRcTable& pairs;
        int32_t systemCode;
        int32_t expected;
    };
    // Rows that expect 10050 pin codes the operation's table must not hold. Code 298 has a meaning
    // for a binary signal but none for a binary delete, and 1130 is known to the binary wait but
    // not to the priority call.
    const Case cases[] = {
        {"binary create", ralRcBinaryCreate, 100, 10002}, {"binary create", ralRcBinaryCreate, 104, 10002},
        {"binary create", ralRcBinaryCreate, 8, 10017},   {"binary create", ralRcBinaryCreate, 6, 10050},
        {"binary delete", ralRcBinaryDelete, 6, 10003},   {"binary delete", ralRcBinaryDelete, 1435, 10003},
        {"binary delete", ralRcBinaryDelete, 298, 10050}, {"binary signal", ralRcBinarySignal, 6, 10004},
        {"binary signal", ralRcBinarySignal, 105, 10004}, {"binary signal", ralRcBinarySignal, 298, 10005},
        {"binary wait", ralRcBinaryWait, 6, 10006},       {"binary wait", ralRcBinaryWait, 103, 10006},
        {"binary wait", ralRcBinaryWait, 121, 10042},     {"binary wait", ralRcBinaryWait, 5, 10016},
        {"binary wait", ralRcBinaryWait, 101, 10040},     {"binary wait", ralRcBinaryWait, 1130, 10017},
        {"mutex create", ralRcMutexCreate, 100, 10030},   {"mutex create", ralRcMutexCreate, 14, 10017},
        {"mutex delete", ralRcMutexDelete, 6, 10031},     {"mutex delete", ralRcMutexDelete, 102, 10031},
        {"mutex release", ralRcMutexRelease, 6, 10032},   {"mutex release", ralRcMutexRelease, 298, 10032},
        {"mutex release", ralRcMutexRelease, 288, 10050}, {"mutex wait", ralRcMutexWait, 6, 10033},
        {"mutex wait", ralRcMutexWait, 121, 10042},       {"mutex wait", ralRcMutexWait, 128, 10050},
        {"priority", ralRcPrioritySet, 5, 10016},         {"priority", ralRcPrioritySet, 8, 10017},
        {"priority", ralRcPrioritySet, 14, 10017},        {"priority", ralRcPrioritySet, 1444, 10024},
        {"priority", ralRcPrioritySet, 1130, 10050},      {"priority", ralRcPrioritySet, 6, 10050},
        {"thread start", ralRcThreadStart, 7, 10044},     {"thread start", ralRcThreadStart, 12, 10017},
        {"thread start", ralRcThreadStart, 13, 10016},    {"thread start", ralRcThreadStart, 22, 10021},
        {"thread start", ralRcThreadStart, 11, 10050},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ralMapSystemRc(c.pairs.count, c.pairs.pairs, c.systemCode), c.expected)
            << c.table << " " << c.systemCode;
}

}  // namespace
