// Character access, case folding and case-insensitive comparison in both
// string modes, and the range-table search behind the Unicode tables.
#include "syslayer/ralchar.h"

#include <cstring>

namespace {

// Copies the two bytes rather than dereferencing a char16_t pointer, so p may sit at an odd
// address.
char16_t unitAt(const void* p) {
    char16_t unit;
    std::memcpy(&unit, p, sizeof unit);
    return unit;
}

// Returns the difference of the first unequal folded bytes: "Ab" against "aC" passes a/a, then
// gives 98 - 99 = -1. Neither pointer may be null, unlike in ralWcsNICmp.
int compareSbcs(const unsigned char* a, const unsigned char* b, uint32_t n) {
    for (; n != 0; --n) {
        const unsigned ca = ralToLower(RAL_MODE_SBCS, *a++);
        const unsigned cb = ralToLower(RAL_MODE_SBCS, *b++);
        if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
        // ca equals cb here, so a zero means both strings ended together; going on would read past
        // their terminators.
        if (ca == 0) return 0;
    }
    return 0;
}

}  // namespace

unsigned ralCharGet(int mode, const void* p) {
    if (mode == RAL_MODE_UTF16) return unitAt(p);
    return *static_cast<const unsigned char*>(p);
}

const void* ralCharNext(int mode, const void* p) {
    return static_cast<const char*>(p) + (mode == RAL_MODE_UTF16 ? 2 : 1);
}

void* ralCharNext(int mode, void* p) { return static_cast<char*>(p) + (mode == RAL_MODE_UTF16 ? 2 : 1); }

unsigned ralToLower(int mode, unsigned c) {
    if (mode == RAL_MODE_SBCS) return c <= 0xFF ? ralLowerTable1252[c] : c;
    if (mode == RAL_MODE_UTF16) return ralToLowerW(static_cast<char16_t>(c));
    return c;
}

int ralStrNICmp(int mode, const void* a, const void* b, uint32_t n) {
    if (mode == RAL_MODE_UTF16) return ralWcsNICmp(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b), n);
    if (mode != RAL_MODE_SBCS) return mode;
    return compareSbcs(static_cast<const unsigned char*>(a), static_cast<const unsigned char*>(b), n);
}

int ralStrICmp(int mode, const void* a, const void* b) { return ralStrNICmp(mode, a, b, 0x7FFFFFFF); }

size_t ralWcsLen(const char16_t* s) {
    if (s == nullptr) return 0;
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

int ralWcsNICmp(const char16_t* a, const char16_t* b, uint32_t n) {
    // Null and empty are settled first because the loop below dereferences both pointers.
    // ralWcsLen runs to the terminator, so both strings must be zero-terminated even when n is
    // small.
    const bool aEmpty = ralWcsLen(a) == 0;
    const bool bEmpty = ralWcsLen(b) == 0;
    if ((aEmpty && bEmpty) || n == 0) return 0;
    if (aEmpty) return -1;
    if (bEmpty) return 1;
    uint32_t i = 0;
    while (a[i] != 0 && b[i] != 0 && i < n) {
        const char16_t fa = ralToLowerW(a[i]);
        const char16_t fb = ralToLowerW(b[i]);
        ++i;
        if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
    }
    // Must precede the subtraction: "abc" against "abd" with n = 2 is equal, yet the units at
    // index 2 would give -1.
    if (i == n) return 0;
    // One string ended: the shorter sorts first.
    return static_cast<int>(a[i]) - static_cast<int>(b[i]);
}

// Binary search, so the ranges must be ascending and disjoint. On a miss *index is the first range
// above c, or count when there is none; for c = 0 it is left unwritten.
bool ralRangeFind(char16_t c, const RalRange* table, int32_t count, int32_t* index) {
    if (c == 0) return false;
    // Signed bounds: an empty table gives hi = -1 and ends the search at once.
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (c < table[mid].low) {
            hi = mid - 1;
        } else if (c > table[mid].high) {
            lo = mid + 1;
        } else {
            // Moves lo to the hit, since both *index and the final test read lo.
            lo = mid;
            break;
        }
    }
    if (index != nullptr) *index = lo;
    // lo may stand one past the last entry; never read there.
    return lo < count && table[lo].low <= c && c <= table[lo].high;
}

// The range index also selects the signed difference in the parallel ralLowerDiffsW, so both
// tables must keep the same order. U+0178 has -121: 376 - 121 = 255, U+00FF.
char16_t ralToLowerW(char16_t c) {
    int32_t i = 0;
    if (!ralRangeFind(c, ralLowerRangesW, RAL_LOWER_W_COUNT, &i)) return c;
    return static_cast<char16_t>(static_cast<int32_t>(c) + ralLowerDiffsW[i]);
}

// The bytes 00 01 read as 1 on a big-endian host and as 256 on a little-endian one.
int ralIsBigEndian() {
    const unsigned char bytes[2] = {0x00, 0x01};
    uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value == 1 ? 1 : 0;
}
