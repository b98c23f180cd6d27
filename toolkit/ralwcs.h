// UTF-16 string functions (16-bit units, host order), character classes and
// number conversions. Null pointers are accepted as stated with each one.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "syslayer/ralchar.h"

char16_t* ralWcsCpy(char16_t* dst, const char16_t* src);
char16_t* ralWcsCat(char16_t* dst, const char16_t* src);
// Appends at most n units, then a terminator.
char16_t* ralWcsNCat(char16_t* dst, const char16_t* src, size_t n);
// Copies at most n units, zero-filling after a shorter source; no
// terminator when the source has n units or more.
char16_t* ralWcsNCpy(char16_t* dst, const char16_t* src, size_t n);
// A null a is -1 against a non-null b (0 against null); a null b is +1.
int ralWcsCmp(const char16_t* a, const char16_t* b);
int ralWcsNCmp(const char16_t* a, const char16_t* b, size_t n);
// The terminator counts as part of the string (c = 0 finds it).
char16_t* ralWcsChr(const char16_t* s, unsigned c);
char16_t* ralWcsRChr(const char16_t* s, unsigned c);
char16_t* ralWcsPBrk(const char16_t* s, const char16_t* set);
size_t ralWcsSpn(const char16_t* s, const char16_t* set);
size_t ralWcsCSpn(const char16_t* s, const char16_t* set);
// Null for a null or empty s; s itself for a null or empty sub.
char16_t* ralWcsStr(const char16_t* s, const char16_t* sub);
// Tokenizer with one process-wide continuation.
char16_t* ralWcsTok(char16_t* s, const char16_t* delimiters);

// Formats into dst, which holds dstSize units, cutting the result to
// dstSize - 1 units (and to 1023). Flags, width, precision and length
// letters are skipped; see the implementation for the conversions.
// Returns the units written, terminator excluded.
int ralWcsSprintf(char16_t* dst, size_t dstSize, const char16_t* format, va_list args);

// Integer to text in base 2..36 (upper-case digits): base 10 is signed,
// every other base unsigned 32-bit. buffer holds at least 36 units; null
// for a null buffer or a bad base.
char16_t* ralItoW(int32_t value, char16_t* buffer, int base);
// Unsigned 32-bit value to text, base 2..36.
char16_t* ralUtoW(uint32_t value, char16_t* buffer, int base);
// Maps a decimal digit of any listed script to '0'..'9'; other units unchanged.
char16_t ralDigitToAscii(char16_t c);
// Text to int: spaces, an optional sign, digits; clamped to 32 bits.
int32_t ralWtoi(const char16_t* s);

int ralIsSpaceW(char16_t c);
int ralIsAlphaW(char16_t c);
int ralIsDigitW(char16_t c);
int ralIsAlnumW(char16_t c);
char16_t ralToUpperW(char16_t c);
