// ABNF texts of other encodings in UTF-16 mode: the start of the text tells
// the encoding, and single-byte texts are widened to UTF-16 units.
#pragma once

#include <cstdint>

namespace grammar {

enum class AbnfEncoding {
    Utf8,          // refused (-59)
    Utf16,         // used unchanged
    Utf16Swapped,  // UTF-16 in the other byte order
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

// For an ABNF source (kinds 8 and 9) in UTF-16 mode: text and length are
// replaced by the UTF-16 form when a conversion was needed, and *owned is
// then the new buffer (the caller owns it; null otherwise). Other kinds and
// modes are left alone. 0, -59 or -50.
int abnfSourceToUtf16(int stringMode, int32_t kind, const void** text, uint32_t* length, void** owned);

}  // namespace grammar
