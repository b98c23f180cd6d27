// Mode dispatchers of the string layer: mode 1 goes to the UTF-16
// functions, every other mode to single-byte ones.
#include "toolkit/ralstring.h"

#include <cstdlib>
#include <cstring>

#include "toolkit/ralclasstables.h"

namespace {

bool wide(int mode) { return mode == RAL_MODE_UTF16; }
const char16_t* w(const void* p) { return static_cast<const char16_t*>(p); }
char16_t* w(void* p) { return static_cast<char16_t*>(p); }
const char* b(const void* p) { return static_cast<const char*>(p); }
char* b(void* p) { return static_cast<char*>(p); }

// The single-byte class table of the selected code page.
const uint8_t* sbcsClasses() { return ralGetCodePage() == 0 ? ralSbcsClass1252 : ralSbcsClassAscii; }

// The range test guards the 256-entry table. A negative char converted to unsigned is far above
// 0xFF and has no class, so bytes from 0x80 must come in through unsigned char.
int sbcsHas(unsigned c, uint8_t bit) { return c <= 0xFF && (sbcsClasses()[c] & bit) ? 1 : 0; }

}  // namespace

int ralIsDigitSbcs(unsigned c) { return sbcsHas(c, RAL_SBCS_DIGIT); }
int ralIsAlphaSbcs(unsigned c) { return sbcsHas(c, RAL_SBCS_ALPHA); }
int ralIsSpaceSbcs(unsigned c) { return sbcsHas(c, RAL_SBCS_SPACE); }
unsigned ralToUpperSbcs(unsigned c) { return c <= 0xFF ? ralUpperTable1252[c] : c; }

// A null on either side makes the call do nothing; otherwise dst must have room for src and its
// terminator.
void ralStrCpy(int mode, void* dst, const void* src) {
    if (wide(mode))
        ralWcsCpy(w(dst), w(src));
    else if (dst && src)
        std::strcpy(b(dst), b(src));
}

// Both branches pad the rest of the n characters with zeros, and a source of n or more characters
// leaves dst without a terminator.
void ralStrNCpy(int mode, void* dst, const void* src, size_t n) {
    if (wide(mode))
        ralWcsNCpy(w(dst), w(src), n);
    else if (dst && src)
        std::strncpy(b(dst), b(src), n);
}

void ralStrCat(int mode, void* dst, const void* src) {
    if (wide(mode))
        ralWcsCat(w(dst), w(src));
    else if (dst && src)
        std::strcat(b(dst), b(src));
}

// Only mode 1 gives null an order, before any string; the other modes need two real strings.
int ralStrCmp(int mode, const void* a, const void* c) {
    if (wide(mode)) return ralWcsCmp(w(a), w(c));
    return std::strcmp(b(a), b(c));
}

int ralStrNCmp(int mode, const void* a, const void* c, size_t n) {
    if (wide(mode)) return ralWcsNCmp(w(a), w(c), n);
    return std::strncmp(b(a), b(c), n);
}

// Searching for 0 finds the terminator in either branch rather than giving null.
void* ralStrChr(int mode, const void* s, unsigned c) {
    if (wide(mode)) return ralWcsChr(w(s), c);
    return const_cast<char*>(std::strchr(b(s), static_cast<int>(c)));
}

void* ralStrPBrk(int mode, const void* s, const void* set) {
    if (wide(mode)) return ralWcsPBrk(w(s), w(set));
    return const_cast<char*>(std::strpbrk(b(s), b(set)));
}

void* ralStrRChr(int mode, const void* s, unsigned c) {
    if (wide(mode)) return ralWcsRChr(w(s), c);
    return const_cast<char*>(std::strrchr(b(s), static_cast<int>(c)));
}

size_t ralStrSpn(int mode, const void* s, const void* set) {
    if (wide(mode)) return ralWcsSpn(w(s), w(set));
    return std::strspn(b(s), b(set));
}

// An empty s differs by mode: mode 1 gives null even for an empty sub, while strstr then returns
// s.
void* ralStrStr(int mode, const void* s, const void* sub) {
    if (wide(mode)) return ralWcsStr(w(s), w(sub));
    return const_cast<char*>(std::strstr(b(s), b(sub)));
}

// Each branch has its own continuation, tokenNext for mode 1 and strtok's internal state
// otherwise, so a token sequence must finish in the mode it began in. Both cut s in place.
void* ralStrTok(int mode, void* s, const void* delimiters) {
    if (wide(mode)) return ralWcsTok(w(s), w(delimiters));
    return std::strtok(b(s), b(delimiters));
}

size_t ralStrLen(int mode, const void* s) {
    if (wide(mode)) return ralWcsLen(w(s));
    return s ? std::strlen(b(s)) : 0;
}

size_t ralStrByteLen(int mode, const void* s) { return wide(mode) ? 2 * ralWcsLen(w(s)) : ralStrLen(mode, s); }

int ralCharSize(int mode) { return wide(mode) ? 2 : 1; }

// Positions are compared and stepped in bytes, so in mode 1 pos must lie a whole number of 16-bit
// units after start.
const void* ralCharPrev(int mode, const void* start, const void* pos) {
    if (start == nullptr || pos == nullptr || b(pos) <= b(start)) return nullptr;
    return b(pos) - ralCharSize(mode);
}

int ralIsDigit(int mode, unsigned c) { return wide(mode) ? ralIsDigitW(static_cast<char16_t>(c)) : ralIsDigitSbcs(c); }

int ralIsAlpha(int mode, unsigned c) { return wide(mode) ? ralIsAlphaW(static_cast<char16_t>(c)) : ralIsAlphaSbcs(c); }

int ralIsSpace(int mode, unsigned c) { return wide(mode) ? ralIsSpaceW(static_cast<char16_t>(c)) : ralIsSpaceSbcs(c); }

// Parsing stops at the first character that is no digit, so "12x" gives 12 and text without digits
// gives 0. Mode 1 also takes digits of other scripts through ralWtoi; the loop here takes only '0'
// to '9'. Skipping blanks ends at the terminator because byte 0 has no class bits.
int32_t ralAtoi(int mode, const void* s) {
    if (wide(mode)) return ralWtoi(w(s));
    if (s == nullptr) return 0;
    // Blanks of the code page, a sign and ASCII digits, clamped to 32 bits.
    const unsigned char* p = static_cast<const unsigned char*>(s);
    while (ralIsSpaceSbcs(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Clamping at each digit keeps the next multiplication far inside 64 bits: "2147483650"
        // drops to 2147483647 at its last digit, and further digits would leave it there.
        if (value > limit) value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

void ralCharPut(int mode, void* pos, unsigned c) {
    if (pos == nullptr) return;
    if (wide(mode))
        *w(pos) = static_cast<char16_t>(c);
    else
        *b(pos) = static_cast<char>(c);
}

void* ralStrDup(int mode, const void* s) {
    if (s == nullptr) return nullptr;
    // Adds one terminator of the mode's width: three characters take 3 * 2 + 2 = 8 bytes in mode 1
    // and 4 otherwise.
    size_t bytes = ralStrByteLen(mode, s) + ralCharSize(mode);
    void* copy = std::malloc(bytes);
    if (copy != nullptr) std::memcpy(copy, s, bytes);
    return copy;
}

void* ralStrWiden(int mode, const char* s) {
    if (!wide(mode)) return ralStrDup(mode, s);
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s);
    auto* out = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    if (out == nullptr) return nullptr;
    // Sign extension: bytes 0x80..0xFF become 0xFF80..0xFFFF.
    for (size_t i = 0; i <= n; ++i)
        out[i] = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(s[i])));
    return out;
}

char* ralStrNarrow(int mode, const void* s) {
    if (!wide(mode)) return static_cast<char*>(ralStrDup(mode, s));
    if (s == nullptr) return nullptr;
    size_t n = ralWcsLen(w(s));
    auto* out = static_cast<char*>(std::malloc(n + 1));
    if (out == nullptr) return nullptr;
    // Keeping the low byte undoes the sign extension of ralStrWiden: 0xE9 widens to 0xFFE9 and
    // narrows back to 0xE9. Running to n inclusive copies the terminator too.
    for (size_t i = 0; i <= n; ++i) out[i] = static_cast<char>(w(s)[i] & 0xFF);
    return out;
}

void ralVSprintf(int mode, void* dst, size_t size, const void* format, va_list args) {
    if (dst == nullptr || size == 0) return;
    if (wide(mode)) {
        // args is handed on directly here, so the caller must not read further arguments from it
        // afterwards.
        ralWcsSprintf(w(dst), size, w(format), args);
        return;
    }
    if (format == nullptr) {
        *b(dst) = 0;
        return;
    }
    va_list ap;
    // Formatting from a copy leaves the caller's args at its old position.
    va_copy(ap, args);
    std::vsnprintf(b(dst), size, b(format), ap);
    va_end(ap);
}

void ralSprintf(int mode, void* dst, size_t size, const void* format, ...) {
    va_list args;
    va_start(args, format);
    ralVSprintf(mode, dst, size, format, args);
    va_end(args);
}

unsigned ralToUpper(int mode, unsigned c) {
    if (mode == RAL_MODE_SBCS) return ralToUpperSbcs(c);
    if (wide(mode)) return ralToUpperW(static_cast<char16_t>(c));
    return c;
}

void* ralStrLwr(int mode, void* s) {
    if (s == nullptr) return s;
    if (wide(mode)) {
        // Each unit is replaced by exactly one unit, so the string never needs more room.
        for (char16_t* p = w(s); *p; ++p) *p = ralToLowerW(*p);
    } else {
        for (unsigned char* p = static_cast<unsigned char*>(s); *p; ++p)
            *p = static_cast<unsigned char>(ralToLower(RAL_MODE_SBCS, *p));
    }
    return s;
}
