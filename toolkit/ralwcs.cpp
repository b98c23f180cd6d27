// UTF-16 string functions, character classes and number conversions.
#include "toolkit/ralwcs.h"

#include "syslayer/ralchar.h"
#include "toolkit/ralclasstables.h"

namespace {

// The tokenizer's continuation; it starts at (and returns to) an empty string.
char16_t emptyText[1] = {0};
// Shared by all callers of ralWcsTok, so only one token sequence can run at a time, and its string
// must stay alive until the sequence ends.
char16_t* tokenNext = emptyText;

bool inSet(char16_t c, const char16_t* set) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

// Enough for the longest result, the 32 digits of a 32-bit value in base 2.
constexpr int kMaxDigits = 36;

}  // namespace

char16_t* ralWcsCpy(char16_t* dst, const char16_t* src) {
    if (dst == nullptr || src == nullptr) return dst;
    char16_t* d = dst;
    while ((*d++ = *src++) != 0) {}
    return dst;
}

char16_t* ralWcsCat(char16_t* dst, const char16_t* src) {
    if (dst == nullptr || src == nullptr) return dst;
    ralWcsCpy(dst + ralWcsLen(dst), src);
    return dst;
}

// Writes a terminator after at most n copied units, so dst needs room for its own text plus n + 1
// units.
char16_t* ralWcsNCat(char16_t* dst, const char16_t* src, size_t n) {
    if (dst == nullptr || src == nullptr || n == 0) return dst;
    char16_t* d = dst + ralWcsLen(dst);
    for (size_t i = 0; i < n && src[i] != 0; ++i) *d++ = src[i];
    *d = 0;
    return dst;
}

char16_t* ralWcsNCpy(char16_t* dst, const char16_t* src, size_t n) {
    if (dst == nullptr || src == nullptr || n == 0) return dst;
    size_t i = 0;
    for (; i < n && src[i] != 0; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

int ralWcsCmp(const char16_t* a, const char16_t* b) {
    if (a == nullptr) return b != nullptr ? -1 : 0;
    if (b == nullptr) return 1;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // The order is by 16-bit unit, not by code point: a surrogate such as 0xD800 sorts before
    // 0xFF21. A shorter string compares with its terminator, so "a" against "ab" gives 0 - 0x62 =
    // -98.
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int ralWcsNCmp(const char16_t* a, const char16_t* b, size_t n) {
    if (a == nullptr) return b != nullptr ? -1 : 0;
    if (b == nullptr) return 1;
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
        // Both strings end here, so the units beyond must not be read.
        if (a[i] == 0) break;
    }
    return 0;
}

char16_t* ralWcsChr(const char16_t* s, unsigned c) {
    if (s == nullptr) return nullptr;
    const char16_t unit = static_cast<char16_t>(c);
    for (;; ++s) {
        // Tested before the end check so that c = 0 finds the terminator.
        if (*s == unit) return const_cast<char16_t*>(s);
        if (*s == 0) return nullptr;
    }
}

char16_t* ralWcsRChr(const char16_t* s, unsigned c) {
    if (s == nullptr) return nullptr;
    const char16_t unit = static_cast<char16_t>(c);
    const char16_t* found = nullptr;
    for (;; ++s) {
        if (*s == unit) found = s;
        if (*s == 0) break;
    }
    return const_cast<char16_t*>(found);
}

char16_t* ralWcsPBrk(const char16_t* s, const char16_t* set) {
    if (s == nullptr || set == nullptr) return nullptr;
    for (; *s; ++s)
        if (inSet(*s, set)) return const_cast<char16_t*>(s);
    return nullptr;
}

size_t ralWcsSpn(const char16_t* s, const char16_t* set) {
    if (s == nullptr || set == nullptr) return 0;
    size_t n = 0;
    while (s[n] != 0 && inSet(s[n], set)) ++n;
    return n;
}

// The explicit zero test is what ends this scan at the terminator, since inSet never reports 0 as
// a member.
size_t ralWcsCSpn(const char16_t* s, const char16_t* set) {
    if (s == nullptr || set == nullptr) return 0;
    size_t n = 0;
    while (s[n] != 0 && !inSet(s[n], set)) ++n;
    return n;
}

char16_t* ralWcsStr(const char16_t* s, const char16_t* sub) {
    if (s == nullptr || *s == 0) return nullptr;
    if (sub == nullptr || *sub == 0) return const_cast<char16_t*>(s);
    size_t subLen = ralWcsLen(sub);
    // Near the end of s, its terminator differs from the unit of sub at that place, so ralWcsNCmp
    // stops before reading past s.
    for (; *s; ++s)
        if (ralWcsNCmp(s, sub, subLen) == 0) return const_cast<char16_t*>(s);
    return nullptr;
}

// A non-null s starts a sequence and null continues it. With "a,,b" and ",", the first call
// overwrites the first comma with 0 and returns "a", the second skips the other comma and returns
// "b", and the third returns null. Null delimiters make the whole rest one token.
char16_t* ralWcsTok(char16_t* s, const char16_t* delimiters) {
    if (s != nullptr) tokenNext = s;
    if (delimiters == nullptr) delimiters = emptyText;
    char16_t* p = tokenNext;
    p += ralWcsSpn(p, delimiters);
    if (*p == 0) {
        // Lets go of the finished string, so further calls with null return null without touching
        // it.
        tokenNext = emptyText;
        return nullptr;
    }
    char16_t* token = p;
    p += ralWcsCSpn(p, delimiters);
    if (*p != 0) *p++ = 0;
    tokenNext = p;
    return token;
}

// buffer needs up to 33 units, for base 2. Digits come out lowest first and are then reversed: 30
// in base 16 yields 'E', then '1', and is stored as "1E". The do loop runs once even for 0, giving
// "0".
char16_t* ralUtoW(uint32_t value, char16_t* buffer, int base) {
    if (buffer == nullptr || base < 2 || base > 36) return nullptr;
    char16_t digits[kMaxDigits];
    int n = 0;
    do {
        uint32_t d = value % static_cast<uint32_t>(base);
        digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10);
        value /= static_cast<uint32_t>(base);
    } while (value != 0);
    int out = 0;
    while (n > 0) buffer[out++] = digits[--n];
    buffer[out] = 0;
    return buffer;
}

char16_t* ralItoW(int32_t value, char16_t* buffer, int base) {
    if (buffer == nullptr || base < 2 || base > 36) return nullptr;
    // Only base 10 writes a sign; other bases show the 32-bit pattern, so -1 in base 16 is
    // "FFFFFFFF".
    if (base != 10 || value >= 0) return ralUtoW(static_cast<uint32_t>(value), buffer, base);
    buffer[0] = u'-';
    // The magnitude in unsigned arithmetic, so the smallest int keeps its digits.
    ralUtoW(0u - static_cast<uint32_t>(value), buffer + 1, 10);
    return buffer;
}

int ralIsSpaceW(char16_t c) { return ralRangeFind(c, ralSpaceRangesW, RAL_SPACE_W_COUNT, nullptr) ? 1 : 0; }
int ralIsAlphaW(char16_t c) { return ralRangeFind(c, ralAlphaRangesW, RAL_ALPHA_W_COUNT, nullptr) ? 1 : 0; }
int ralIsDigitW(char16_t c) { return ralRangeFind(c, ralDigitRangesW, RAL_DIGIT_W_COUNT, nullptr) ? 1 : 0; }
int ralIsAlnumW(char16_t c) { return ralIsDigitW(c) || ralIsAlphaW(c) ? 1 : 0; }

char16_t ralToUpperW(char16_t c) {
    int32_t i = 0;
    if (!ralRangeFind(c, ralUpperRangesW, RAL_UPPER_W_COUNT, &i)) return c;
    // i is the index of the matching range and selects its difference from the parallel table:
    // 0x1F83 has difference 8 and becomes 0x1F8B.
    return static_cast<char16_t>(static_cast<int32_t>(c) + ralUpperDiffsW[i]);
}

char16_t ralDigitToAscii(char16_t c) {
    // The digit class decides first, so 0x00B2 comes back unchanged although the map has a run for
    // it. For 0x0663 the run's offset is 0x0660 - 0x30 = 0x0630, which gives 0x33, '3'.
    if (!ralIsDigitW(c)) return c;
    for (const RalDigitMap& m : ralDigitToAsciiTable)
        if (c >= m.low && c <= m.high) return static_cast<char16_t>(c - m.offset);
    return c;
}

int32_t ralWtoi(const char16_t* s) {
    if (s == nullptr) return 0;
    while (ralIsSpaceW(*s)) ++s;
    bool negative = false;
    if (*s == u'-' || *s == u'+') negative = *s++ == u'-';
    // Accumulated in 64 bits and clamped to the 32-bit range of the sign.
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t value = 0;
    for (;; ++s) {
        char16_t d = ralDigitToAscii(*s);
        if (d < u'0' || d > u'9') break;
        value = value * 10 + (d & 0xF);
        if (value > limit) value = limit + 1;  // stays clamped while digits remain
    }
    // Turns the overflow mark limit + 1 back into the limit, so the result fits 32 bits for either
    // sign.
    if (value > limit) value = limit;
    return static_cast<int32_t>(negative ? -value : value);
}
