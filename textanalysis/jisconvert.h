// Conversions of EUC-JP and ISO-2022-JP input text into Shift-JIS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dic {

// Shift-JIS form of the JIS X 0208 pair (row r, cell c, both 0x21..0x7E).
uint16_t jisPairToShiftJis(unsigned r, unsigned c);

// Each converter reads exactly `length` bytes, writes at most `length` bytes
// to `out` (which needs length + 1) and a terminating NUL, and returns the
// number of bytes written. Bytes that cannot be paired are copied.
size_t eucJpToShiftJis(const unsigned char* in, size_t length, unsigned char* out);
size_t iso2022JpToShiftJis(const unsigned char* in, size_t length, unsigned char* out);

}  // namespace dic
