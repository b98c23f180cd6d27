// Character helpers: access, case folding, comparisons, range search and the
// generated case tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "syslayer/ralchar.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"

namespace {

// Pins down character access, lowering, comparison, length and range search through tables of
// inputs with exact results. The mode argument picks the path: 1 means 16-bit units and 0 single
// bytes, while other values are treated differently from helper to helper. The wide case tables
// are checked for shape, then against the single-byte fold, then as text against a fresh run of
// their generator. The comparisons rest on the same folding, so a change to a table can show up in
// several tests.
TEST(syslayerChar, CharGetReadsUnsignedUnitsOfEachMode) {
    const unsigned char utf16[] = {0x41, 0x00, 0xE9, 0xFF};
    EXPECT_EQ(ralCharGet(1, utf16), 0x41u);
    // 0xFFE9 has its top bit set, so a read through a signed 16-bit type would widen to 0xFFFFFFE9
    // and fail here.
    EXPECT_EQ(ralCharGet(1, ralCharNext(1, utf16)), 0xFFE9u);
    const unsigned char sbcs[] = {0xE9, 0x41};
    EXPECT_EQ(ralCharGet(0, sbcs), 233u);
    EXPECT_EQ(ralCharGet(0, ralCharNext(0, sbcs)), 0x41u);
    // Modes other than 1 are single-byte.
    EXPECT_EQ(ralCharGet(7, sbcs), 233u);
    EXPECT_EQ(static_cast<const unsigned char*>(ralCharNext(7, sbcs)), sbcs + 1);
    char buffer[4] = {};
    EXPECT_EQ(static_cast<char*>(ralCharNext(1, buffer)), buffer + 2);
}

struct LowerCase {
    int mode;
    unsigned in;
    unsigned out;
};

TEST(syslayerChar, ToLowerFoldsByMode) {
    // Mode 0 follows Windows-1252, so 0x8A lowers to 0x9A and 0x9F to 0xFF. A value above one
    // byte, such as 0x130, comes back unchanged there, while mode 1 uses the low 16 bits and turns
    // 0x10041 into 0x61. Modes 2 and -1 return the character as given.
    const LowerCase cases[] = {
        {0, 0xC9, 0xE9},  {0, 0xD7, 0xD7}, {0, 0xDF, 0xDF},    {0, 0x130, 0x130}, {0, 0x41, 0x61},
        {0, 0x5A, 0x7A},  {0, 0x5B, 0x5B}, {0, 0x8A, 0x9A},    {0, 0x8C, 0x9C},   {0, 0x8E, 0x9E},
        {0, 0x9F, 0xFF},  {0, 0xDE, 0xFE}, {0, 0xC0, 0xE0},    {0, 0xE9, 0xE9},   {0, 0x00, 0x00},
        {1, 0x130, 0x69}, {1, 0x41, 0x61}, {1, 0x10041, 0x61}, {2, 0x41, 0x41},   {-1, 0xC9, 0xC9},
    };
    for (const LowerCase& c : cases)
        EXPECT_EQ(ralToLower(c.mode, c.in), c.out) << "mode " << c.mode << " char " << std::hex << c.in;
}

TEST(syslayerChar, ToLowerWFollowsTheRangeTable) {
    // The mode column only fills the shared struct, as ralToLowerW takes no mode. Differences go
    // both ways: 0x0100 goes up to 0x0101, 0x0220 down to 0x019E. 0x01C4 lowers to 0x01C6, but
    // 0x01C5 between them stays.
    const LowerCase cases[] = {
        {1, 0x212A, 0x006B}, {1, 0x01C5, 0x01C5}, {1, 0xFF21, 0xFF41}, {1, 0xFF3A, 0xFF5A}, {1, 0xFFFF, 0xFFFF},
        {1, 0x0130, 0x0069}, {1, 0x0100, 0x0101}, {1, 0x0101, 0x0101}, {1, 0x012E, 0x012F}, {1, 0x0139, 0x013A},
        {1, 0x0178, 0x00FF}, {1, 0x0181, 0x0253}, {1, 0x01C4, 0x01C6}, {1, 0x01C7, 0x01C9}, {1, 0x01CA, 0x01CC},
        {1, 0x01C8, 0x01C8}, {1, 0x01F2, 0x01F2}, {1, 0x01B8, 0x01B9}, {1, 0x01BC, 0x01BD}, {1, 0x01BA, 0x01BA},
        {1, 0x0220, 0x019E}, {1, 0x0386, 0x03AC}, {1, 0x03A2, 0x03A2}, {1, 0x03A3, 0x03C3}, {1, 0x03F4, 0x03B8},
        {1, 0x0400, 0x0450}, {1, 0x0410, 0x0430}, {1, 0x042F, 0x044F}, {1, 0x0531, 0x0561}, {1, 0x1E94, 0x1E95},
        {1, 0x1E96, 0x1E96}, {1, 0x1EF8, 0x1EF9}, {1, 0x1F0F, 0x1F07}, {1, 0x1F5F, 0x1F57}, {1, 0x1F5A, 0x1F5A},
        {1, 0x1FEC, 0x1FE5}, {1, 0x1FFB, 0x1F7D}, {1, 0x2126, 0x03C9}, {1, 0x212B, 0x00E5}, {1, 0x2160, 0x2160},
        {1, 0x24B6, 0x24B6}, {1, 0x0061, 0x0061}, {1, 0x00D7, 0x00D7}, {1, 0x0000, 0x0000},
    };
    for (const LowerCase& c : cases) EXPECT_EQ(ralToLowerW(static_cast<char16_t>(c.in)), c.out) << std::hex << c.in;
}

TEST(syslayerChar, CaseTablesHaveTheirShape) {
    // These must stop the test on failure, because the checks below index entry 403 directly.
    ASSERT_EQ(RAL_LOWER_W_COUNT, 404);
    ASSERT_EQ(sizeof ralLowerRangesW / sizeof ralLowerRangesW[0], 404u);
    EXPECT_EQ(ralLowerRangesW[0].low, 0x0000);
    EXPECT_EQ(ralLowerRangesW[403].low, 0xFFFF);
    EXPECT_EQ(ralLowerDiffsW[0], 0);
    EXPECT_EQ(ralLowerDiffsW[403], 0);
    for (int i = 0; i < RAL_LOWER_W_COUNT; ++i) {
        EXPECT_LE(ralLowerRangesW[i].low, ralLowerRangesW[i].high) << i;
        if (i > 0) {
            // Strictly rising ranges mean a character lies in one range at most, so a lookup has a
            // single answer.
            EXPECT_GT(ralLowerRangesW[i].low, ralLowerRangesW[i - 1].high) << i;
        }
        // Lowering never leaves the 16-bit range.
        const int32_t low = ralLowerRangesW[i].low + ralLowerDiffsW[i];
        // One difference applies to a whole range, so checking both ends covers everything
        // between. The sum is held in 32 bits because a 16-bit result would wrap and hide the
        // overflow.
        const int32_t high = ralLowerRangesW[i].high + ralLowerDiffsW[i];
        EXPECT_GE(low, 0) << i;
        EXPECT_LE(high, 0xFFFF) << i;
    }
    // Over Latin-1 both tables agree, apart from the four letters that
    // Windows-1252 places in 0x80..0x9F.
    for (unsigned c = 0; c < 256; ++c) {
        if (c >= 0x80 && c <= 0x9F) continue;
        EXPECT_EQ(ralToLower(0, c), ralToLowerW(static_cast<char16_t>(c))) << std::hex << c;
    }
}

TEST(syslayerChar, CommittedTablesMatchTheGenerator) {
    const testsupport::RunResult generated = testsupport::runProgram(SK_CASETABLEGEN, {});
    // Checked first, with the generator's error text, so a failed run isn't reported as a
    // difference in the tables.
    ASSERT_EQ(generated.code, 0) << generated.err;
    // Without this, empty output would match an empty text read from the source tree.
    ASSERT_FALSE(generated.out.empty());
    // An edit made by hand to the table file fails here. Change the generator and commit what it
    // prints.
    EXPECT_EQ(generated.out, testsupport::readText(std::string(SK_SOURCE_DIR) + "/syslayer/ralcasetables.cpp"));
}

TEST(syslayerChar, SingleByteComparisons) {
    // The result is the difference of the first folded pair that differs, here -1.
    EXPECT_EQ(ralStrICmp(0, "ABC", "abd"), 'c' - 'd');
    EXPECT_EQ(ralStrICmp(0, "abc", "ABC"), 0);
    // The end of the shorter string counts as 0, so the result is 0 - 'c', or -99.
    EXPECT_EQ(ralStrICmp(0, "ab", "abc"), -'c');
    EXPECT_EQ(ralStrICmp(0, "\xC9T\xC9", "\xE9t\xE9"), 0);
    EXPECT_EQ(ralStrICmp(0, "\x8A", "\x9A"), 0);
    // Bytes compare unsigned: 0xE9 sorts after 'a'.
    EXPECT_EQ(ralStrICmp(0, "\xE9", "a"), 0xE9 - 0x61);
    EXPECT_EQ(ralStrNICmp(0, "abcX", "ABCy", 3), 0);
    // One character more than the call above brings in the pair X and y, which folds to 'x' - 'y'.
    EXPECT_LT(ralStrNICmp(0, "abcX", "ABCy", 4), 0);
    EXPECT_EQ(ralStrNICmp(0, "a", "b", 0), 0);
    // Equal strings end the comparison at their terminator, long before the count. This count
    // would be -1 if it were taken as signed.
    EXPECT_EQ(ralStrNICmp(0, "same", "SAME", 0xFFFFFFFFu), 0);
    EXPECT_EQ(ralStrNICmp(0, "same", "SAME", 0x7FFFFFFFu), 0);
    // Another mode is returned without reading the strings.
    EXPECT_EQ(ralStrNICmp(5, nullptr, nullptr, 9), 5);
    EXPECT_EQ(ralStrICmp(-3, nullptr, nullptr), -3);
}

TEST(syslayerChar, Utf16Comparisons) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        uint32_t n;
        int sign;
    };
    // A null string counts as an empty one, and a limit of 0 makes any two strings equal. Both
    // sides are folded through the wide table, so U+212A equals k.
    const Case cases[] = {
        {nullptr, u"", 10, 0},
        {u"", nullptr, 10, 0},
        {nullptr, nullptr, 10, 0},
        {u"", u"a", 10, -1},
        {u"a", u"", 10, 1},
        {nullptr, u"a", 10, -1},
        {u"ab", u"AB", 1, 0},
        {u"ab", u"AB", 0x7FFFFFFF, 0},
        {u"a", u"AB", 0x7FFFFFFF, -1},
        {u"AB", u"a", 0x7FFFFFFF, 1},
        {u"abc", u"abd", 2, 0},
        {u"abc", u"ABD", 3, -1},
        {u"\u0130", u"i", 5, 0},
        {u"\u212A", u"k", 5, 0},
        {u"a", u"b", 0, 0},
        {u"\u00C0x", u"\u00E0X", 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        const int r = ralWcsNICmp(c.a, c.b, c.n);
        // Reduces the result to -1, 0 or 1, since the table fixes only the sign.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "n " << c.n;
    }
    // Exact values: the empty cases and the folded difference.
    EXPECT_EQ(ralWcsNICmp(u"", u"a", 5), -1);
    EXPECT_EQ(ralWcsNICmp(u"a", u"", 5), 1);
    EXPECT_EQ(ralWcsNICmp(u"abc", u"ABD", 3), 'c' - 'd');
    // The strings agree on one character, then the first one ends. The expected value is minus the
    // unit as written, -66 for 'B', not -98 for its folded form.
    EXPECT_EQ(ralWcsNICmp(u"a", u"AB", 9), -'B');
    // Mode 1 of the dual-mode comparisons goes through the same code.
    EXPECT_EQ(ralStrICmp(1, u"\u00C0B", u"\u00E0b"), 0);
    EXPECT_EQ(ralStrNICmp(1, u"abX", u"ABy", 2), 0);
}

TEST(syslayerChar, WcsLen) {
    EXPECT_EQ(ralWcsLen(nullptr), 0u);
    EXPECT_EQ(ralWcsLen(u""), 0u);
    EXPECT_EQ(ralWcsLen(u"abc"), 3u);
    // Units are counted, not characters, so a lone surrogate adds one like any other unit.
    EXPECT_EQ(ralWcsLen(u"\xFFFF\xD800"), 2u);
}

TEST(syslayerChar, RangeFind) {
    const RalRange table[] = {{0x0000, 0x0005}, {0x0010, 0x0020}, {0x0030, 0x0030}, {0x0100, 0x0200}};
    const int32_t count = 4;
    struct Case {
        char16_t c;
        bool found;
        // For a miss this is the index of the first range above the character: 0x0006 lies between
        // ranges 0 and 1 and gives 1.
        int32_t index;
    };
    const Case cases[] = {
        {0x0001, true, 0},
        {0x0005, true, 0},
        {0x0006, false, 1},
        {0x000F, false, 1},
        {0x0010, true, 1},
        {0x0020, true, 1},
        {0x0021, false, 2},
        {0x0030, true, 2},
        {0x0031, false, 3},
        {0x0150, true, 3},
        {0x0200, true, 3},
        // Above the last range the search ends one past it; nothing is read there.
        {0x0201, false, 4},
        {0xFFFF, false, 4},
    };
    for (const Case& c : cases) {
        // No search can yield -7, so a call that fails to write the index is noticed.
        int32_t index = -7;
        EXPECT_EQ(ralRangeFind(c.c, table, count, &index), c.found) << std::hex << unsigned(c.c);
        EXPECT_EQ(index, c.index) << std::hex << unsigned(c.c);
        EXPECT_EQ(ralRangeFind(c.c, table, count, nullptr), c.found);
    }
    // Character 0 is never found, and the index stays unwritten.
    int32_t index = -7;
    EXPECT_FALSE(ralRangeFind(0, table, count, &index));
    EXPECT_EQ(index, -7);
    // An empty table is never read.
    EXPECT_FALSE(ralRangeFind(0x41, nullptr, 0, &index));
    // Unlike the search for character 0, a search of an empty table does write the index.
    EXPECT_EQ(index, 0);
    const RalRange one[] = {{0x0041, 0x0041}};
    EXPECT_TRUE(ralRangeFind(0x41, one, 1, nullptr));
    EXPECT_FALSE(ralRangeFind(0x40, one, 1, nullptr));
    EXPECT_FALSE(ralRangeFind(0x42, one, 1, nullptr));
}

// The UTF-16 units spelled out as bytes in the first test depend on this.
TEST(syslayerChar, HostIsLittleEndian) { EXPECT_EQ(ralIsBigEndian(), 0); }

}  // namespace
