/*
 * Checks the fixed conversion tables and the functions that look values up in them. The table
 * tests compare chosen rows, the generator's output and the direction in which values run, which
 * the searches and interpolations build on. The function tests then cover exact hits, ties,
 * interpolation and input beyond either end, partly through the typed-slot externals and partly
 * through the plain value functions behind them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "synth/runtime/numeric.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"

using namespace plx;

namespace {

struct Row {
    int index;
    int32_t value;
};

void expectRows(const int16_t* table, std::initializer_list<Row> rows, const char* name) {
    for (const Row& r : rows) EXPECT_EQ(table[r.index], r.value) << name << "[" << r.index << "]";
}

TEST(NumericTables, HoldTheirGivenRows) {
    EXPECT_EQ(std::size(kPlxPercentTable), 101u);
    EXPECT_EQ(std::size(kPlxSpeedRateTable), 251u);
    EXPECT_EQ(std::size(kPlxSpeedStretchTable), 151u);
    EXPECT_EQ(std::size(kPlxOctaveTable), 2u * 121u);
    EXPECT_EQ(std::size(kPlxIntervalTable), 265u);
    EXPECT_EQ(std::size(kPlxAttenuationTable), 128u);
    expectRows(kPlxPercentTable,
               {{0, 400}, {1, 402}, {10, 427}, {25, 497}, {50, 786}, {75, 1649}, {90, 2851}, {100, 4221}}, "percent");
    expectRows(kPlxSpeedRateTable, {{0, 71}, {1, 72}, {50, 176}, {100, 351}, {150, 597}, {200, 912}, {250, 1297}},
               "rate");
    expectRows(kPlxSpeedStretchTable, {{0, 739}, {1, 710}, {10, 495}, {50, 100}, {100, 14}, {150, 2}}, "stretch");
    expectRows(kPlxIntervalTable,
               {{0, 0}, {1, 5678}, {2, 7098}, {4, 8517}, {16, 11357}, {64, 14196}, {263, 17090}, {264, 17098}},
               "interval");
    expectRows(kPlxAttenuationTable, {{0, 16384}, {1, 16376}, {2, 16368}, {127, 15399}}, "attenuation");
    // The table holds pairs, with cents in steps of 10 from 4800 at even indexes and the pitch at
    // odd ones. Its 121 rows span 1200 cents, so the last pitch, 26163, is about twice the first,
    // 13081.
    for (int i = 0; i < PLX_OCTAVE_ENTRIES; ++i) EXPECT_EQ(kPlxOctaveTable[2 * i], 4800 + 10 * i);
    EXPECT_EQ(kPlxOctaveTable[1], 13081);
    EXPECT_EQ(kPlxOctaveTable[3], 13157);
    EXPECT_EQ(kPlxOctaveTable[241], 26163);
}

// The checked-in tables are exactly what their generator writes.
TEST(NumericTables, MatchTheirGenerator) {
    if (testsupport::runProgram("python3", {"-c", "pass"}).code != 0) GTEST_SKIP() << "python3 not available";
    const std::string source = std::string(SK_SOURCE_DIR) + "/synth/runtime/";
    const testsupport::RunResult generated = testsupport::runProgram("python3", {source + "numerictables_gen.py"});
    // A failed run stops here and shows the script's error text instead of a long text difference.
    // The comparison covers the whole file, so a table edited by hand fails until the generator
    // produces the same text.
    ASSERT_EQ(generated.code, 0) << generated.err;
    EXPECT_EQ(generated.out, testsupport::readText(source + "numerictables.cpp"));
}

TEST(NumericTables, AreMonotonic) {
    // rising is strict and rejects equal neighbours, while falling lets a value repeat. In the
    // octave table only the odd entries are compared, since the even ones are cents.
    auto rising = [](const int16_t* t, int n) {
        for (int i = 1; i < n; ++i) {
            if (t[i] <= t[i - 1]) return false;
        }
        return true;
    };
    auto falling = [](const int16_t* t, int n) {
        for (int i = 1; i < n; ++i) {
            if (t[i] > t[i - 1]) return false;
        }
        return true;
    };
    EXPECT_TRUE(rising(kPlxPercentTable, PLX_PERCENT_ENTRIES));
    EXPECT_TRUE(rising(kPlxSpeedRateTable, PLX_SPEED_RATE_ENTRIES));
    EXPECT_TRUE(rising(kPlxIntervalTable, PLX_INTERVAL_ENTRIES));
    EXPECT_TRUE(falling(kPlxSpeedStretchTable, PLX_SPEED_STRETCH_ENTRIES));
    EXPECT_TRUE(falling(kPlxAttenuationTable, PLX_ATTENUATION_ENTRIES));
    for (int i = 1; i < PLX_OCTAVE_ENTRIES; ++i) EXPECT_GT(kPlxOctaveTable[2 * i + 1], kPlxOctaveTable[2 * i - 1]);
}

// Externals through typed operands: in, out.
int16_t call(int (*f)(ProgramInstance*, TypedSlot*, TypedSlot*), int16_t in) {
    // The externals are called with a null program instance, so the ones tested this way must work
    // without it.
    TypedSlot a{PLX_TAG_SHORT, -1, {}};
    TypedSlot out{PLX_TAG_SHORT, -1, {}};
    a.value.i16 = in;
    EXPECT_EQ(f(nullptr, &a, &out), 0);
    return out.value.i16;
}

TEST(NumericExternals, NearestEntrySearches) {
    struct Case {
        int (*f)(ProgramInstance*, TypedSlot*, TypedSlot*);
        int16_t in, out;
    } cases[] = {
        {plxPitchToPercent, 786, 50},   {plxPitchToPercent, 4221, 100}, {plxPitchToPercent, 9000, 100},
        {plxPitchToPercent, 0, 0},      {plxPitchToPercent, 401, 0},  // halfway: lower index
        {plxPitchToPercent, 403, 1},    {plxRateToSpeed, 70, 0},        {plxRateToSpeed, 2000, 250},
        {plxRateToSpeed, 176, 50},      {plxPercentToPitch, 50, 786},   {plxPercentToPitch, -5, 400},
        {plxPercentToPitch, 500, 4221}, {plxSpeedToRate, 100, 351},     {plxSpeedToRate, 300, 1297},
        {plxSpeedToRate, -1, 71},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.f, c.in), c.out) << c.in;
    // Every value exactly between two neighbours goes to the lower one; one
    // past the middle to the upper.
    for (int lo = 0; lo + 1 < PLX_PERCENT_ENTRIES; ++lo) {
        // An odd sum has no whole number in the middle and is skipped. For 400 and 402 the middle
        // is 401, which belongs to index 0, and 402 to index 1.
        int32_t sum = kPlxPercentTable[lo] + kPlxPercentTable[lo + 1];
        if (sum % 2 != 0) continue;
        EXPECT_EQ(plxNearestEntry(kPlxPercentTable, PLX_PERCENT_ENTRIES, sum / 2), lo);
        EXPECT_EQ(plxNearestEntry(kPlxPercentTable, PLX_PERCENT_ENTRIES, sum / 2 + 1), lo + 1);
    }
    EXPECT_EQ(plxNearestEntry(kPlxSpeedRateTable, PLX_SPEED_RATE_ENTRIES, 71), 0);
}

TEST(NumericExternals, SemitonesAndPitch) {
    struct Case {
        int32_t semitones;
        int16_t pitch;
    } cases[] = {{48, 13081}, {49, 13859}, {47, 12347}, {36, 6540}, {60, 26163}, {24, 3270}};
    for (const Case& c : cases) EXPECT_EQ(plxSemitonesToPitchValue(c.semitones), c.pitch) << c.semitones;
    TypedSlot s{PLX_TAG_LONG, -1, {}};
    TypedSlot out{PLX_TAG_SHORT, -1, {}};
    s.value.i32 = 0x10000 + 48;  // only the low 16 bits count
    plxSemitonesToPitch(nullptr, &s, &out);
    EXPECT_EQ(out.value.i16, 13081);
    // Far below the table the shift empties the value instead of overflowing.
    EXPECT_EQ(plxSemitonesToPitchValue(-300), 0);

    // The expected cents go up to the next row of 10. 262 is 26200 in table units, an octave above
    // 13100, which lies between the rows 13081 and 13157; the upper one is 4810, and 4810 + 1200 =
    // 6010. 0 is treated as 1 and 1000 as 327.
    struct Back {
        int16_t pitch;
        int16_t cents;
    } back[] = {{131, 4810}, {262, 6010}, {300, 6240}, {100, 4340}, {0, -3630}, {1000, 6390}};
    // Outside 1 .. 327 the input is clamped.
    for (const Back& b : back) EXPECT_EQ(plxPitchToSemitonesValue(b.pitch), b.cents) << b.pitch;
}

TEST(NumericExternals, IntervalAndAttenuation) {
    // In the comments below, I(p) is the interval table read at position p, with 16 positions to a
    // row. I(16) is therefore row 1, 5678, and I(20) lies a quarter of the way to row 2: 5678 +
    // 355 = 6033.
    EXPECT_EQ(plxIntervalValue(0, 16, 1, 16), 0);  // no division by zero
    // c * d = 0 measures 20 - b from b: I(0) - I(20), I(20) interpolated.
    EXPECT_EQ(plxIntervalValue(1, 0, 0, 0), -(5678 + ((4 * (7098 - 5678)) >> 4)));
    // b = 16, s = 16: I(16) - I(32) = 5678 - 7098.
    EXPECT_EQ(plxIntervalValue(1, 16, 4, 4), 5678 - 7098);
    EXPECT_EQ(plxIntervalValue(2, 16, 4, 4), (5678 - 7098) / 2);
    // Positions past the table use its last interpolated row.
    EXPECT_EQ(plxIntervalValue(1, 5000, 1, 100), 0);
    // 4200 / 16 is 262.5, halfway between rows 262 and 263, which gives 17086. The other position,
    // 4200 + 1 * 100, is past the table and reads row 263, 17090.
    EXPECT_EQ(plxIntervalValue(1, 4200, 1, 100), 17086 - 17090);

    EXPECT_EQ(plxAttenuateValue(1234, 0, 99), 1234);
    // 16384 stands for a factor of one, so this input returns the table row itself. The expected
    // values fit a row number that is the product of the last two arguments: 1 * 2 gives row 2,
    // 16368, and 10 * 100 is cut to 127.
    EXPECT_EQ(plxAttenuateValue(16384, 1, 1), 16376);
    EXPECT_EQ(plxAttenuateValue(16384, 10, 100), 15399);  // k clamped to 127
    EXPECT_EQ(plxAttenuateValue(32767, 1, 0), 32767);     // saturates
    EXPECT_EQ(plxAttenuateValue(-16384, 1, 2), -16368);

    TypedSlot v{PLX_TAG_SHORT, -1, {}};
    TypedSlot out{PLX_TAG_LONG, -1, {}};
    v.value.i16 = 150;
    plxSpeedToStretch(nullptr, &v, &out);
    EXPECT_EQ(out.value.i32, 2);
    // A speed below 0 reads row 0, just as 150 above reads the last row.
    v.value.i16 = -9;
    plxSpeedToStretch(nullptr, &v, &out);
    EXPECT_EQ(out.value.i32, 739);
    // A missing output is allowed.
    EXPECT_EQ(plxPercentToPitch(nullptr, &v, nullptr), 0);
}

}  // namespace
