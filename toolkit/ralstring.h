// The dual-mode string layer: every function takes the string mode first
// (1 UTF-16, any other value single-byte text of the selected code page)
// and dispatches to the UTF-16 functions or to single-byte ones. Strings
// are passed as void pointers and counts are in characters of the mode.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "syslayer/ralchar.h"
#include "syslayer/ralcodepage.h"
#include "toolkit/ralwcs.h"

void ralStrCpy(int mode, void* dst, const void* src);
void ralStrNCpy(int mode, void* dst, const void* src, size_t n);
void ralStrCat(int mode, void* dst, const void* src);
int ralStrCmp(int mode, const void* a, const void* b);
int ralStrNCmp(int mode, const void* a, const void* b, size_t n);
void* ralStrChr(int mode, const void* s, unsigned c);
void* ralStrPBrk(int mode, const void* s, const void* set);
void* ralStrRChr(int mode, const void* s, unsigned c);
size_t ralStrSpn(int mode, const void* s, const void* set);
void* ralStrStr(int mode, const void* s, const void* sub);
void* ralStrTok(int mode, void* s, const void* delimiters);
size_t ralStrLen(int mode, const void* s);
size_t ralStrByteLen(int mode, const void* s);  // terminator excluded
int ralCharSize(int mode);
// pos minus one character, or null when pos is not after start.
const void* ralCharPrev(int mode, const void* start, const void* pos);
int ralIsDigit(int mode, unsigned c);
int ralIsAlpha(int mode, unsigned c);
int ralIsSpace(int mode, unsigned c);
int32_t ralAtoi(int mode, const void* s);
void ralCharPut(int mode, void* pos, unsigned c);
// Heap copies (malloc); null for a null string or without memory.
void* ralStrDup(int mode, const void* s);
// Mode 1: single-byte text to UTF-16, each byte sign-extended; other modes
// a copy.
void* ralStrWiden(int mode, const char* s);
// Mode 1: UTF-16 to single bytes, keeping each unit's low byte; other modes
// a copy.
char* ralStrNarrow(int mode, const void* s);
// Bounded formatting: dst holds size characters of the mode; the result is
// cut to fit. Mode 1 takes a UTF-16 format (ralWcsSprintf).
void ralSprintf(int mode, void* dst, size_t size, const void* format, ...);
void ralVSprintf(int mode, void* dst, size_t size, const void* format, va_list args);
// Mode 0: the Windows-1252 upper case of c <= 255; mode 1: ralToUpperW;
// other modes: c unchanged.
unsigned ralToUpper(int mode, unsigned c);
// Lowers s in place; returns s.
void* ralStrLwr(int mode, void* s);

// Single-byte classes of the selected code page: Windows-1252 letters and
// blanks for 1252, ASCII only for the double-byte pages. Bytes only: any c
// above 255 is in no class.
int ralIsDigitSbcs(unsigned c);
int ralIsAlphaSbcs(unsigned c);
int ralIsSpaceSbcs(unsigned c);
unsigned ralToUpperSbcs(unsigned c);

// Reads one line of at most n - 1 characters, keeping its line feed
// (mode 1: 16-bit units in host order); null at the end of the file.
void* ralFgets(int mode, void* buffer, int n, FILE* file);

// Selects the code page for a language letter (c 936, j 932, r 949,
// t 950, else 1252); 0, or -1 when it cannot be selected.
int ralCodePageForLanguage(int letter);

struct RalLocalTime {
    int year;
    int month;  // 1..12
    int day;
    int hour;
    int minute;
    int second;
    int milliseconds;
};
RalLocalTime* ralLocalTime(RalLocalTime* record);

// Owns a heap string made from single-byte text in a mode (ralStrWiden).
class ModeString {
public:
    ModeString(int mode, const char* text) : text_(ralStrWiden(mode, text)) {}
    ~ModeString();
    ModeString(const ModeString&) = delete;
    ModeString& operator=(const ModeString&) = delete;
    void* get() const { return text_; }

private:
    void* text_;
};

// Owns a single-byte heap string made from text of a mode (ralStrNarrow).
class SbcsString {
public:
    SbcsString(int mode, const void* text) : text_(ralStrNarrow(mode, text)) {}
    ~SbcsString();
    SbcsString(const SbcsString&) = delete;
    SbcsString& operator=(const SbcsString&) = delete;
    char* get() const { return text_; }

private:
    char* text_;
};
