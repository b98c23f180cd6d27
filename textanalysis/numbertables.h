// The reading entries and sound-change matrices of the number reader.
#pragma once

#include <cstdint>

#include "textanalysis/numberreader.h"

namespace dic::numbers {

inline constexpr int kEntryCount = 59;
inline constexpr int kColumns = 19;  // the last element: 0-9, 十 百 千 万 億 兆, 数 何 幾

// Entries used by value.
enum EntryNumber : int {
    kEntry4a = 11,
    kEntry4 = 14,
    kEntry7a = 23,
    kEntry7 = 26,
    kEntry5a = 15,
    kEntry6a = 19,
    kEntry8a = 27,
    kEntryTen = 35,
    kEntryListFourTen = 53,
    kEntryListFour = 54,
    kEntryListSevenTen = 55,
    kEntryListSeven = 56,
    kEntryLongTwo = 57,
    kEntryLongFive = 58,
};

const NumberEntry& entry(int number);
// The entry of `element` that absorbs `next` (a place unit), or -1.
int compoundEntry(uint8_t element, uint8_t next);
// The plain entry of an element code (0-18).
int plainEntry(uint8_t element);
// True for the plain entries of the digits 1 to 9.
bool isPlainDigitEntry(int number);

// The matrix values at row letter `row` for the last element `column`
// (0 for a row or column outside the tables).
int finalChange(char row, int column);
int initialChange(char row, int column);
int accentValue(char row, int column);

// A replacing final change: its mora codes and the accent it gives.
struct Replacement {
    uint8_t codes[2];
    uint8_t morae;
    uint8_t accent;
};
const Replacement* finalReplacement(int value);
// The single mora that a shortening final change (2, 4, 8) leaves.
uint8_t shortenedMora(int value);

}  // namespace dic::numbers
