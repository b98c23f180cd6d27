/*
 * Holds the constant tables for reading numbers aloud and the lookups into them. A caller finds an
 * entry number by element code, with or without an absorbed place unit, and passes it to entry()
 * for the morae and accent. For the counter after the number, a row letter and the number's last
 * element select a value in one of three matrices. A final-change value then leads either to a
 * two-mora replacement or to a single shortened mora. Nothing here keeps state, and the returned
 * references and pointers refer to the static tables.
 */
#include "textanalysis/numbertables.h"

namespace dic::numbers {

namespace {

// Mora codes the entries are written in.
enum : uint8_t {
    kKa = 0,
    kKu = 2,
    kKyu = 10,
    kSa = 16,
    kSu = 18,
    kSe = 19,
    kShi = 25,
    kChi = 41,
    kCho = 44,
    kPya = 64,
    kHa = 72,
    kHya = 80,
    kNa = 96,
    kNi = 97,
    kMa = 112,
    kRo = 132,
    kYo = 148,
    kGo = 164,
    kZe = 179,
    kJu = 186,
    kBya = 208,
    kLongI = 241,
    kLongU = 242,
    kLongO = 244,
    kI = 249,
    kO = 252,
    kQ = 253,
    kN = 254,
};

// Keyed by an element letter and the place unit it absorbs; each element
// owns a contiguous range whose last entry is its plain reading. 53-58
// are the alternatives of the list and digit-pair readings.
struct Keyed {
    uint8_t element;
    uint8_t unit;  // 0xFF: none
    NumberEntry reading;
};
// Place units are 10 to 12, so this value cannot collide with one.
constexpr uint8_t kNone = 0xFF;
constexpr uint8_t A = kNumTen, B = kNumHundred, C = kNumThousand;

// The position is the entry number, and EntryNumber in the header names several by value, so
// inserting or moving a line shifts them: {4, A} must stay at 11 and the plain 4 at 14. The digit
// 1 absorbs only the thousand; before a ten or hundred it has no compound.
constexpr Keyed kEntries[kEntryCount] = {
    {0, kNone, {{kZe, kRo}, 2, 1}},
    {1, C, {{kI, kQ, kSe, kN}, 4, 3}},
    {1, kNone, {{kI, kChi}, 2, 2}},
    {2, A, {{kNi, kJu, kLongU}, 3, 1}},
    {2, B, {{kNi, kHya, kKu}, 3, 3}},
    {2, C, {{kNi, kSe, kN}, 3, 2}},
    {2, kNone, {{kNi}, 1, 1}},
    {3, A, {{kSa, kN, kJu, kLongU}, 4, 1}},
    {3, B, {{kSa, kN, kBya, kKu}, 4, 1}},
    {3, C, {{kSa, kN, kZe, kN}, 4, 3}},
    {3, kNone, {{kSa, kN}, 2, 0}},
    {4, A, {{kYo, kN, kJu, kLongU}, 4, 1}},
    {4, B, {{kYo, kN, kHya, kKu}, 4, 1}},
    {4, C, {{kYo, kN, kSe, kN}, 4, 3}},
    {4, kNone, {{kYo, kN}, 2, 1}},
    {5, A, {{kGo, kJu, kLongU}, 3, 2}},
    {5, B, {{kGo, kHya, kKu}, 3, 3}},
    {5, C, {{kGo, kSe, kN}, 3, 2}},
    {5, kNone, {{kGo}, 1, 1}},
    {6, A, {{kRo, kKu, kJu, kLongU}, 4, 3}},
    {6, B, {{kRo, kQ, kPya, kKu}, 4, 4}},
    {6, C, {{kRo, kKu, kSe, kN}, 4, 3}},
    {6, kNone, {{kRo, kKu}, 2, 2}},
    {7, A, {{kNa, kNa, kJu, kLongU}, 4, 2}},
    {7, B, {{kNa, kNa, kHya, kKu}, 4, 2}},
    {7, C, {{kNa, kNa, kSe, kN}, 4, 3}},
    {7, kNone, {{kNa, kNa}, 2, 1}},
    {8, A, {{kHa, kChi, kJu, kLongU}, 4, 3}},
    {8, B, {{kHa, kQ, kPya, kKu}, 4, 4}},
    {8, C, {{kHa, kQ, kSe, kN}, 4, 3}},
    {8, kNone, {{kHa, kChi}, 2, 2}},
    {9, A, {{kKyu, kLongU, kJu, kLongU}, 4, 1}},
    {9, B, {{kKyu, kLongU, kHya, kKu}, 4, 1}},
    {9, C, {{kKyu, kLongU, kSe, kN}, 4, 3}},
    {9, kNone, {{kKyu, kLongU}, 2, 1}},
    {kNumTen, kNone, {{kJu, kLongU}, 2, 1}},
    {kNumHundred, kNone, {{kHya, kKu}, 2, 2}},
    {kNumThousand, kNone, {{kSe, kN}, 2, 1}},
    {kNumMan, kNone, {{kMa, kN}, 2, 1}},
    {kNumOku, kNone, {{kO, kKu}, 2, 1}},
    {kNumChou, kNone, {{kCho, kLongO}, 2, 1}},
    {kNumSuu, A, {{kSu, kLongU, kJu, kLongU}, 4, 1}},
    {kNumSuu, B, {{kSu, kLongU, kHya, kKu}, 4, 1}},
    {kNumSuu, C, {{kSu, kLongU, kSe, kN}, 4, 1}},
    {kNumSuu, kNone, {{kSu, kLongU}, 2, 1}},
    {kNumNan, A, {{kNa, kN, kJu, kLongU}, 4, 1}},
    {kNumNan, B, {{kNa, kN, kBya, kKu}, 4, 1}},
    {kNumNan, C, {{kNa, kN, kZe, kN}, 4, 1}},
    {kNumNan, kNone, {{kNa, kN}, 2, 1}},
    {kNumIku, A, {{kI, kKu, kJu, kLongU}, 4, 1}},
    {kNumIku, B, {{kI, kKu, kHya, kKu}, 4, 1}},
    {kNumIku, C, {{kI, kKu, kSe, kN}, 4, 1}},
    {kNumIku, kNone, {{kI, kKu}, 2, 1}},
    {4, A, {{kShi, kJu, kLongU}, 3, 2}},
    {4, kNone, {{kShi}, 1, 1}},
    {7, A, {{kShi, kChi, kJu, kLongU}, 4, 3}},
    {7, kNone, {{kShi, kChi}, 2, 2}},
    {2, kNone, {{kNi, kLongI}, 2, 1}},
    {5, kNone, {{kGo, kLongO}, 2, 1}},
};
// Searches by key stop here. The entries behind repeat keys of earlier ones, such as {4, A}, and
// are reached by number only.
constexpr int kRangedEntries = 53;

// The matrices, one string per row letter, one character per column
// (0-9, a-f, x-z); final-change values 10 are written 'A'.
constexpr const char* kFinal[] = {
    "0000000000000000000", "0000200000000000000", "0000200608000000000", "0000300608000000000",
    "0000400608000000000", "00000050709A0000000", "01000050709A0000000", "0100000070900000000",
    "00000050009A0000000", "0100000000900000000", "0000000000900000000",
};
// Row 'c' has 1 in column 3 and 2 in column 1, so the same counter can change differently after 三
// and 一.
constexpr const char* kInitial[] = {
    "0000000000000000000", "0202202020222200020", "0201002020221100010", "0001002020221100010",
    "0001000000001100000", "0001000000000000000", "0000300000000000000",
};
// Columns 12 to 15, 千 to 兆, hold 1 in each row except 'n', and columns 16 to 18 hold 0 throughout.
constexpr const char* kAccent[] = {
    "0000000000001111000", "0000010000001111000", "0001010000001111000", "0001110000001111000", "2222022020441111000",
    "3330033030551111000", "0111001010661111000", "0300003030551111000", "0220022000001111000", "0330330000001111000",
    "0002220002001111000", "0330703330331111000", "0220022020221111000", "0000000000000000000",
};

// Every row string must have kColumns characters, as only the column number is checked. An unknown
// row letter or column gives 0, the same as no change.
int matrixValue(const char* const* rows, int rowCount, char row, int column) {
    const int r = row - 'a';
    if (r < 0 || r >= rowCount || column < 0 || column >= kColumns) return 0;
    const char v = rows[r][column];
    return v == 'A' ? 10 : v - '0';
}

// Indexed by value - 1. The empty places belong to 2, 4 and 8, which shorten instead of replacing:
// finalChange('f', 8) is 7, and the seventh entry gives {kHa, kQ}.
constexpr Replacement kReplacements[] = {
    {{kI, kQ}, 2, 1},     {{0, 0}, 0, 0},    {{kYo, kQ}, 2, 2}, {{0, 0}, 0, 0},    {{kRo, kQ}, 2, 1},
    {{kShi, kChi}, 2, 2}, {{kHa, kQ}, 2, 1}, {{0, 0}, 0, 0},    {{kJu, kQ}, 2, 1}, {{kHya, kQ}, 2, 1},
};

}  // namespace

// Does not check the number, so a -1 from the searches below must be caught first.
const NumberEntry& entry(int number) { return kEntries[number].reading; }

// For 3 and kNumHundred this gives 8, the entry that reads both elements at once; on -1 the pair
// has no joint reading.
int compoundEntry(uint8_t element, uint8_t next) {
    for (int k = 0; k < kRangedEntries; ++k) {
        if (kEntries[k].element == element && kEntries[k].unit == next) return k;
    }
    return -1;
}

int plainEntry(uint8_t element) {
    for (int k = 0; k < kRangedEntries; ++k) {
        if (kEntries[k].element == element && kEntries[k].unit == kNone) return k;
    }
    return -1;
}

bool isPlainDigitEntry(int number) {
    // Leaves out zero, the compounds and the alternatives from 53 on, even those without a unit.
    return number >= 2 && number <= 34 && kEntries[number].unit == kNone && kEntries[number].element >= 1;
}

// The row counts here and below are literals and must grow with their matrices, or a new row reads
// as 0.
int finalChange(char row, int column) { return matrixValue(kFinal, 11, row, column); }
int initialChange(char row, int column) { return matrixValue(kInitial, 7, row, column); }
int accentValue(char row, int column) { return matrixValue(kAccent, 14, row, column); }

// A null result covers no change as well as the shortening values, so the caller has to tell 0
// from 2, 4 and 8 itself.
const Replacement* finalReplacement(int value) {
    if (value < 1 || value > 10) return nullptr;
    const Replacement& r = kReplacements[value - 1];
    return r.morae > 0 ? &r : nullptr;
}

// Meaningful for 2, 4 and 8 only, since any other value also gives kKu. finalChange('c', 9) is 8,
// which leaves kKu for 九.
uint8_t shortenedMora(int value) { return value == 2 ? kYo : value == 4 ? kShi : kKu; }

}  // namespace dic::numbers
