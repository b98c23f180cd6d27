// Conversions between UTF-16 and the code pages 932, 936, 949, 950 and
// 1252 through iconv (no locale involved). A character that the target
// cannot represent becomes '?' (U+003F); so does every byte of multi-byte
// input that starts no valid character, and every lone surrogate (a
// surrogate pair counts as one character). An unknown code page, or null
// text with a non-zero length, gives an empty result with last error 87.
#pragma once

#include <cstddef>
#include <string>

// True for the five supported pages.
bool pkCodePageSupported(unsigned codePage);

std::string pkUtf16ToCodePage(const char16_t* text, size_t length, unsigned codePage);
std::u16string pkCodePageToUtf16(const char* text, size_t length, unsigned codePage);

inline std::string pkUtf16ToCodePage(const std::u16string& text, unsigned codePage) {
    return pkUtf16ToCodePage(text.data(), text.size(), codePage);
}
inline std::u16string pkCodePageToUtf16(const std::string& text, unsigned codePage) {
    return pkCodePageToUtf16(text.data(), text.size(), codePage);
}
