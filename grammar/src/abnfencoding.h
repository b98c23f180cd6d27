// ABNF texts of other encodings in UTF-16 mode: the start of the text tells
// the encoding, and single-byte texts are widened to UTF-16 units.
#pragma once

#include <cstdint>

enum class AbnfEncoding {
    Utf8,         // refused (-59)
    Utf16,        // used unchanged
    Utf16Swapped, // UTF-16 in the other byte order
    Cp1250,
    Cp1252,
    Cp1253,
    Bytes,  // every byte becomes the unit of the same value
};

// The encoding of an ABNF text from its first bytes.
AbnfEncoding abnfDetectEncoding(const void* text, uint32_t length);

// The text as UTF-16 units of the host's byte order: 0 with *converted
// null when the text is used as it stands, or 0 with a new buffer
// (grammarAlloc; the caller frees it with grammarFree) and its byte length;
// -59 for UTF-8; -50 (out-of-memory flag set) without memory. The caller's
// text is never written.
int abnfConvertToUtf16(const void* text, uint32_t length, void** converted, uint32_t* convertedLength);
