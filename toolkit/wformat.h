// Formatting of UTF-16 text with flags, width, precision and length letters,
// for console output in mode 1.
#pragma once

#include <cstdarg>
#include <string>

namespace tk {

// Appends the formatted text to out. %s and %ls take UTF-16 strings, %S and
// %hs single-byte strings, %c a UTF-16 unit, %C and %hc a byte; numbers as
// in printf. An unknown conversion is copied as it stands.
void toolFormatW(std::u16string& out, const char16_t* format, va_list args);

}  // namespace tk
