// The Japanese readings of the symbols, digits and letters that clause
// processing reads aloud, by the character's byte in the host's code page.
#pragma once

#include <cstdint>

namespace jp {

// The reading of a byte as inp value names, one character each (blanks
// separate words); null when the byte has no reading.
const char* jpSymbolReading(uint8_t byte);

}  // namespace jp
