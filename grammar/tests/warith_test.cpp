/*
 * Checks arithmetic on weights held as base 10 logarithms scaled by 1e8, where LOG_ZERO stands for
 * probability zero. Text and integers are turned into weights, then added, subtracted and
 * compared; fixed inputs have exact answers, while random ones are held against long double
 * logarithms within a tolerance. The arithmetic reads log tables that all tests in the process
 * share, so the fixture installs formula tables before each of its tests. The table tests swap
 * those tables through warithInit and therefore reinstall them by hand wherever a check needs them
 * present.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "grammar/src/support/warith.h"
#include "grammar/tests/support/logtables.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace grammar {

namespace {

// Installing in SetUp rather than once per suite keeps a test independent of the table state that
// an earlier warithInit left behind.
class Weights : public ::testing::Test {
protected:
    void SetUp() override { installFormulaLogTables(); }
    // The leading 0 selects byte text; the UTF-16 test passes 1 instead. Scale 0 asks for the
    // logarithm, any other scale used here for the plain value times that scale.
    static Weight parse(const char* text, int32_t scale = 0) { return warithParse(0, text, scale); }
};

// Reference value computed without the tables: p = 2 gives 0.30102999... * 1e8, rounded to
// 30103000. p must be above zero, as the logarithm has no finite value there.
int64_t exactWeight(long double p) { return std::llround(std::log10(p) * 1e8L); }

TEST_F(Weights, ParseTable) {
    struct Case {
        const char* text;
        // With a scale the result is linear: "1e2" at 3 gives 300 and "0.001" at 1000 gives 1. A
        // scaled "0" is then the plain number 0, whereas at scale 0 it is LOG_ZERO, the same
        // answer that malformed text gets.
        int32_t scale;
        Weight expected;
    } cases[] = {
        {"1", 0, 0},
        {"10", 0, 100000000},
        {"1e-3", 0, -300000000},
        {"2", 0, 30103000},
        {"0.5", 0, -30103000},
        {"0.05", 0, -130103000},
        {"  0.5", 0, -30103000},
        {"5.", 0, 69897000},
        {"5", 0, 69897000},
        {"1e-", 0, 0},  // a '-' without digits is exponent 0
        {"0", 0, LOG_ZERO},
        {"0.00", 0, LOG_ZERO},
        {"1.5ex", 0, LOG_ZERO},
        {"1.5e", 0, LOG_ZERO},
        {"12345678901", 0, LOG_ZERO},
        {"1234567890", 0, LOG_ZERO},  // the tenth significant digit
        {"1.2.3", 0, LOG_ZERO},
        {"1e+3", 0, LOG_ZERO},
        {"1e20", 0, LOG_ZERO},
        {"2x", 0, LOG_ZERO},
        {"", 0, LOG_ZERO},
        {".", 0, LOG_ZERO},
        {"-1", 0, LOG_ZERO},
        {"0.5", -100000000, -50000000},
        {"2", -100000000, -200000000},
        {"0", -100000000, 0},
        {"1e2", 3, 300},
        {"0.001", 1000, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text, c.scale), c.expected) << '"' << c.text << "\" scale " << c.scale;
    EXPECT_EQ(parse("5."), parse("5"));
    EXPECT_EQ(warithParse(0, nullptr, 0), LOG_ZERO);
}

// The fixed seed repeats the same 5000 inputs on each run. The tolerance of 2000 is 0.00002 in
// log10 units, the room left for interpolating between table entries.
TEST_F(Weights, ParseInterpolatesCloseToTheTrueLogarithm) {
    std::mt19937 rng(7);
    for (int n = 0; n < 5000; ++n) {
        // The range is 100 to 900000099, so at most nine digits are printed; a tenth significant
        // digit would make the parser answer LOG_ZERO.
        const uint32_t digits = 100 + rng() % 900000000;
        const int shift = int(rng() % 12) - 8;
        char text[64];
        // The shift runs from -8 to 3, and %d prints no '+' for positive values, which matters
        // because the parser refuses "1e+3".
        std::snprintf(text, sizeof text, "%ue%d", digits, shift);
        const Weight w = parse(text);
        const long double value = digits * std::pow(10.0L, shift);
        EXPECT_NEAR(double(w), double(exactWeight(value)), 2000) << text;
    }
    // Digits after the '.' are bounded: more than fit 31 bits are refused.
    EXPECT_NE(parse("0.123456789"), LOG_ZERO);
    EXPECT_NE(parse("1.23456789"), LOG_ZERO);
    EXPECT_EQ(parse("0.12345678901"), LOG_ZERO);
}

TEST_F(Weights, FullwidthDigitsInUtf16) {
    EXPECT_EQ(warithParse(1, u"\uFF12", 0), 30103000);
    // The ideographic space U+3000 is skipped like a blank, then fullwidth 1 and 0 read as 10,
    // whose weight is 1e8.
    EXPECT_EQ(warithParse(1, u"\u3000\uFF11\uFF10", 0), 100000000);
    EXPECT_EQ(warithParse(1, u"0.5", 0), -30103000);
    EXPECT_EQ(warithParse(1, u"2\uFFFF", 0), LOG_ZERO);  // in every class, no digit value
    EXPECT_EQ(warithParse(1, u"2\u3042", 0), LOG_ZERO);  // a letter ends it
}

TEST_F(Weights, FromInt) {
    EXPECT_EQ(warithFromInt(1), 0);
    EXPECT_EQ(warithFromInt(0), LOG_ZERO);
    EXPECT_EQ(warithFromInt(-5), LOG_ZERO);
    EXPECT_EQ(warithFromInt(1000), 300000000);
    EXPECT_EQ(warithFromInt(3), 47712125);
    EXPECT_EQ(warithFromInt(10), 100000000);
    for (int32_t n : {7, 99, 123, 4567, 99999, 1000001, 123456789, 2147483647})
        EXPECT_NEAR(double(warithFromInt(n)), double(exactWeight(n)), 2000) << n;
}

TEST_F(Weights, LogAddAndLogSubCases) {
    Weight x = -30103000;
    // The sum is one of probabilities, not of weights: 0.5 + 0.5 = 1, and log10(1) is 0.
    warithLogAdd(&x, -30103000);
    EXPECT_EQ(x, 0);  // two halves make one
    x = -5;
    warithLogAdd(&x, LOG_ZERO);
    EXPECT_EQ(x, -5);
    x = LOG_ZERO;
    warithLogAdd(&x, -7);
    EXPECT_EQ(x, -7);
    x = 0;
    warithLogAdd(&x, -800000000);  // too small to count
    EXPECT_EQ(x, 0);
    x = -800000000;
    // The same pair with its sides swapped: the larger operand has to win even when it is the
    // second argument, so x takes its value.
    warithLogAdd(&x, 0);
    EXPECT_EQ(x, 0);

    // Starts at 1, which the first check does not expect, so a call that leaves r unwritten fails
    // there.
    Weight r = 1;
    warithLogSub(-10, &r, -5);
    EXPECT_EQ(r, LOG_ZERO);  // y greater than x
    warithLogSub(-10, &r, LOG_ZERO);
    EXPECT_EQ(r, -10);
    // A first operand of log zero yields the second operand here, unlike the in-place form below,
    // which stays at LOG_ZERO.
    warithLogSub(LOG_ZERO, &r, -10);
    EXPECT_EQ(r, -10);
    warithLogSub(0, &r, -800000000);
    EXPECT_EQ(r, 0);
    warithLogSub(-100, &r, -100);
    EXPECT_EQ(r, -100 - kLogSubInfinity);  // d = 0 reads the stand-in
    warithLogSub(0, &r, -30103000);
    EXPECT_NEAR(double(r), -30103000.0, 1000);  // 1 - 1/2

    x = LOG_ZERO;
    warithLogSubInPlace(&x, -10);
    EXPECT_EQ(x, LOG_ZERO);
    x = 0;
    warithLogSubInPlace(&x, -30103000);
    // r still holds the result of the three-argument call on the same operands, so both forms must
    // agree to the last unit.
    EXPECT_EQ(x, r);
}

TEST_F(Weights, LogAddAndLogSubAgainstDoubles) {
    std::mt19937 rng(99);
    for (int n = 0; n < 20000; ++n) {
        // Weights run from 0 down to -899999999, which is probability 1 down to about 1e-9.
        // Distances can thus pass 800000000, the point from which the smaller operand no longer
        // counts.
        const Weight a = -Weight(rng() % 900000000);
        const Weight b = -Weight(rng() % 900000000);
        const long double pa = std::pow(10.0L, a * 1e-8L), pb = std::pow(10.0L, b * 1e-8L);
        Weight sum = a;
        warithLogAdd(&sum, b);
        // Interpolation with the truncated slope is off by less than 1000.
        if (std::llabs(int64_t(a) - b) < 800000000) {
            ASSERT_NEAR(double(sum), double(exactWeight(pa + pb)), 1100) << a << " " << b;
        }
        // The subtraction needs the larger weight first, since a greater second operand gives
        // LOG_ZERO.
        const Weight hi = a > b ? a : b, lo = a > b ? b : a;
        const int64_t d = int64_t(hi) - lo;
        Weight diff = 0;
        warithLogSub(hi, &diff, lo);
        // The lower bound is a distance of 0.1 in log10 units. Nearer to zero the logarithm of the
        // difference falls so steeply that no fixed tolerance would fit.
        if (d >= 10000000 && d < 800000000) {  // away from the pole at d = 0
            ASSERT_NEAR(double(diff), double(exactWeight(std::pow(10.0L, hi * 1e-8L) - std::pow(10.0L, lo * 1e-8L))),
                        2000)
                << hi << " " << lo;
        }
    }
}

TEST_F(Weights, DoublesClosenessAndLabelPairs) {
    EXPECT_EQ(warithToDouble(LOG_ZERO), 0.0);
    EXPECT_DOUBLE_EQ(warithToDouble(0), 1.0);
    EXPECT_NEAR(warithToDouble(-30103000), 0.5, 1e-7);
    EXPECT_TRUE(weightsClose(0, 9999));
    EXPECT_TRUE(weightsClose(9999, 0));
    // The bound is exclusive: a distance of 9999 is close, 10000 is not, whichever side is larger.
    EXPECT_FALSE(weightsClose(0, 10000));
    // The distance is 2^32 - 1, which a 32-bit subtraction would wrap to -1 and so report as
    // close.
    EXPECT_FALSE(weightsClose(INT32_MAX, INT32_MIN));  // no overflow
    EXPECT_TRUE(labelPairEquals(3, 4, LabelPair{3, 4}));
    EXPECT_FALSE(labelPairEquals(3, 5, LabelPair{3, 4}));
    EXPECT_EQ(wrapSub(LOG_ZERO, 1), INT32_MAX);
    EXPECT_EQ(wrapAdd(INT32_MAX, 1), LOG_ZERO);
}

// Held between the lowest weight above log zero and the largest one,
// exact inside.
TEST_F(Weights, SaturatingSumsAndDifferences) {
    // Worked cases: -2008607415 + -139795015 is below the 32-bit range and is held at LOG_ZERO +
    // 1, while their difference -1868812400 is exact. An operand of LOG_ZERO does not come out as
    // LOG_ZERO either: plus 0 it gives LOG_ZERO + 1.
    struct Case {
        Weight a, b, sum, difference;
    } cases[] = {
        {-30103000, -47712125, -77815125, 17609125},         {-2008607415, -139795015, LOG_ZERO + 1, -1868812400},
        {-2018298416, 200000000, -1818298416, LOG_ZERO + 1}, {LOG_ZERO + 1, -1, LOG_ZERO + 1, LOG_ZERO + 2},
        {LOG_ZERO, 0, LOG_ZERO + 1, LOG_ZERO + 1},           {INT32_MAX, 1, INT32_MAX, INT32_MAX - 1},
        {0, LOG_ZERO + 1, LOG_ZERO + 1, INT32_MAX},          {1, LOG_ZERO, LOG_ZERO + 1, INT32_MAX},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(saturatingAdd(k.a, k.b), k.sum) << k.a << " + " << k.b;
        EXPECT_EQ(saturatingSub(k.a, k.b), k.difference) << k.a << " - " << k.b;
    }
}

// ---- table presence ------------------------------------------------------

TEST(WeightTables, MissingShortOrOutsideTablesAreAbsent) {
    const FormulaLogTables t = makeFormulaLogTables();
    const std::vector<uint8_t> full = makeLabelerBlock(t);
    struct Case {
        const char* what;
        // The header is 40 words, so a block of 160 bytes has the table lengths and offsets but no
        // table data, and one of 100 bytes ends inside the header.
        std::vector<uint8_t> block;
        int expected;
    } cases[] = {
        {"complete", makeLabelerBlock(t), 0},
        {"M absent", makeLabelerBlock(t, 0), -62},
        {"A negative length", makeLabelerBlock(t, -1, int32_t(0x80000000)), -62},
        {"M one short", makeLabelerBlock(t, WARITH_M_SIZE - 1), -62},
        {"S one short", makeLabelerBlock(t, -1, -1, WARITH_S_SIZE - 1), -62},
        {"header only", std::vector<uint8_t>(full.begin(), full.begin() + 160), -62},
        {"header cut", std::vector<uint8_t>(100, 0), -62},
    };
    // S's offset pointing past the end of the block.
    std::vector<uint8_t> outside = makeLabelerBlock(t);
    // Word 39 is the last header word. The rest of the block stays complete, so the -62 below can
    // only come from this offset.
    putWordLe(outside, 39, uint32_t(outside.size() - 100));
    for (const Case& c : cases) {
        // Tables are put back before each case, which shows that a failing warithInit removes
        // tables that were present instead of keeping the old ones.
        installFormulaLogTables();
        EXPECT_EQ(warithInit(c.block.data(), c.block.size()), c.expected) << c.what;
        EXPECT_EQ(warithTablesPresent(), c.expected == 0) << c.what;
    }
    installFormulaLogTables();
    EXPECT_EQ(warithInit(outside.data(), outside.size()), -62);
    EXPECT_FALSE(warithTablesPresent());

    // Absent tables are never read; a null block leaves them absent.
    EXPECT_EQ(warithInit(nullptr, 0), 0);
    EXPECT_FALSE(warithTablesPresent());
    EXPECT_EQ(warithParse(0, "0.5", 0), LOG_ZERO);
    EXPECT_EQ(warithParse(0, "0.5", -100000000), -50000000);  // scaled parses need no table
    EXPECT_EQ(warithFromInt(3), LOG_ZERO);
    Weight x = -10;
    // Without tables no correction can be looked up, so the sum stays at the larger operand and
    // the difference below at its first operand.
    warithLogAdd(&x, -20);
    EXPECT_EQ(x, -10);
    Weight r = 0;
    warithLogSub(-10, &r, -20);
    EXPECT_EQ(r, -10);

    // A null block keeps tables that are present.
    installFormulaLogTables();
    EXPECT_EQ(warithInit(nullptr, 0), 0);
    EXPECT_TRUE(warithTablesPresent());
}

TEST(WeightTables, GeneratorWritesTheFormulaBlock) {
    const std::string path = testsupport::testDir() + "/logtables.bin";
    // ASSERT stops the test here when the generator fails, as there would be no sensible block to
    // read back.
    ASSERT_EQ(testsupport::runProgram(SK_LOGTABLEGEN, {path}).code, 0);
    std::vector<uint8_t> bytes = testsupport::readBytes(path);
    const FormulaLogTables t = makeFormulaLogTables();
    EXPECT_EQ(bytes, makeLabelerBlock(t));
    EXPECT_EQ(bytes.size(), size_t(40 + WARITH_M_SIZE + WARITH_A_SIZE + WARITH_S_SIZE) * 4);
    EXPECT_EQ(warithInit(bytes.data(), bytes.size()), 0);
    // Spot values of the formulas.
    EXPECT_EQ(t.m[100], 30103000);
    // Both points fit log10(1 + i/100): i = 100 gives log10(2) and i = 900 gives log10(10).
    EXPECT_EQ(t.m[900], 100000000);
    // The correction for two equal addends is log10(2), which is why two halves sum to exactly 0
    // above.
    EXPECT_EQ(t.a[0], 30103000);
    EXPECT_EQ(t.s[0], kLogSubInfinity);
    EXPECT_GT(t.s[1], t.s[2]);
    // Run without an output path, the generator reports exit code 5.
    EXPECT_EQ(testsupport::runProgram(SK_LOGTABLEGEN, {}).code, 5);
}

}  // namespace

}  // namespace grammar
