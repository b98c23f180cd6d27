// Character helpers of both string modes, range tables, tick and byte order.
#pragma once

#include <cstddef>
#include <cstdint>

// String mode: 1 is UTF-16 (host-order 16-bit units); any other value is
// single-byte text.
inline constexpr int RAL_MODE_SBCS = 0;
inline constexpr int RAL_MODE_UTF16 = 1;

// A closed range of a sorted, disjoint range table.
struct RalRange {
    uint16_t low;
    uint16_t high;
};

// The character at p: the 16-bit unit in mode 1, else the (unsigned) byte.
unsigned ralCharGet(int mode, const void* p);
// p advanced by one character: 2 bytes in mode 1, else 1.
const void* ralCharNext(int mode, const void* p);
void* ralCharNext(int mode, void* p);

// Mode 0: the Windows-1252 lower case of c <= 255 (larger c unchanged);
// mode 1: ralToLowerW of c's low 16 bits; other modes: c unchanged.
unsigned ralToLower(int mode, unsigned c);
// Case-insensitive comparison of at most n characters; a mode other than 0
// and 1 returns the mode itself.
int ralStrNICmp(int mode, const void* a, const void* b, uint32_t n);
int ralStrICmp(int mode, const void* a, const void* b);

// Units before the terminating 0; 0 for null.
size_t ralWcsLen(const char16_t* s);
// Case-insensitive comparison of at most n units (null counts as empty).
int ralWcsNICmp(const char16_t* a, const char16_t* b, uint32_t n);

// True when c (never 0) lies in a range of the table; the index of the range
// where the search ended goes to *index when index is given.
bool ralRangeFind(char16_t c, const RalRange* table, int32_t count, int32_t* index);
// c lowered by the UTF-16 lower-case table.
char16_t ralToLowerW(char16_t c);

// Milliseconds since system start, 32 bits, wrapping.
uint32_t ralTickCount();
// 1 when the host is big-endian, else 0.
int ralIsBigEndian();

// The case tables.
inline constexpr int RAL_LOWER_W_COUNT = 404;
extern const uint8_t ralLowerTable1252[256];
extern const RalRange ralLowerRangesW[RAL_LOWER_W_COUNT];
extern const int32_t ralLowerDiffsW[RAL_LOWER_W_COUNT];
