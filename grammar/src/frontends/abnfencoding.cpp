/*
 * Works out a grammar text's encoding from its first bytes and, in UTF-16 mode, produces a UTF-16
 * copy where one is needed. abnfSourceToUtf16 decides whether the mode and kind call for it,
 * abnfConvertToUtf16 does the work, and abnfDetectEncoding picks the branch. Only the header is
 * examined, so the rest of the text is taken to match it. A new buffer belongs to the caller, who
 * frees it with grammarFree.
 */
#include "grammar/src/frontends/abnfencoding.h"

#include <cstring>
#include <initializer_list>

#include "grammar/src/frontends/abnfcodepages.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

bool startsWith(const uint8_t* p, uint32_t length, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(p, prefix, n) == 0;
}

// The ASCII text as UTF-16 of one byte order, after an optional mark.
bool startsWithUtf16(const uint8_t* p, uint32_t length, bool bigEndian, bool mark, const char* ascii) {
    uint32_t at = 0;
    if (mark) {
        // The mark is FE FF for big-endian text and FF FE for little-endian.
        if (length < 2 || p[0] != (bigEndian ? 0xFE : 0xFF) || p[1] != (bigEndian ? 0xFF : 0xFE)) return false;
        at = 2;
    }
    for (const char* c = ascii; *c != 0; ++c, at += 2) {
        // Checked for each character, so a text shorter than the header is a mismatch and is not
        // read past its end.
        if (at + 2 > length) return false;
        if (endian::read16(p + at, endian::orderFor(bigEndian)) != uint8_t(*c)) return false;
    }
    return true;
}

// With a mark, the version and either the semicolon or "UTF-16" must follow; without one, "#ABNF"
// in two-byte units is enough.
bool isUtf16(const uint8_t* p, uint32_t length, bool bigEndian) {
    return startsWithUtf16(p, length, bigEndian, true, "#ABNF 1.0;") ||
           startsWithUtf16(p, length, bigEndian, true, "#ABNF 1.0 UTF-16") ||
           startsWithUtf16(p, length, bigEndian, false, "#ABNF");
}

// "#ABNF 1.0 windows-<page>;" in its three spellings.
bool declares(const uint8_t* p, uint32_t length, const char* page) {
    // Only these three spellings count, so any other mix of capitals is not recognised. The page
    // includes its semicolon, which keeps a longer number from matching.
    for (const char* prefix : {"#ABNF 1.0 windows-", "#ABNF 1.0 Windows-", "#ABNF 1.0 WINDOWS-"}) {
        const size_t n = std::strlen(prefix);
        if (startsWith(p, length, prefix) && startsWith(p + n, uint32_t(length - n), page)) return true;
    }
    return false;
}

const uint16_t* tableOf(AbnfEncoding e) {
    switch (e) {
    case AbnfEncoding::Cp1250: return kAbnfCp1250;
    case AbnfEncoding::Cp1252: return kAbnfCp1252;
    case AbnfEncoding::Cp1253: return kAbnfCp1253;
    default: return nullptr;
    }
}

}  // namespace

AbnfEncoding abnfDetectEncoding(const void* text, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(text);
    if (p == nullptr) return AbnfEncoding::Bytes;
    if (startsWith(p, length, "\xEF\xBB\xBF#ABNF 1.0 UTF-8;") || startsWith(p, length, "\xEF\xBB\xBF#ABNF 1.0;") ||
        startsWith(p, length, "#ABNF 1.0 UTF-8;"))
        return AbnfEncoding::Utf8;
    if (isUtf16(p, length, false)) return AbnfEncoding::Utf16;
    if (isUtf16(p, length, true)) return AbnfEncoding::Utf16Swapped;
    if (declares(p, length, "1250;")) return AbnfEncoding::Cp1250;
    if (declares(p, length, "1253;")) return AbnfEncoding::Cp1253;
    if (declares(p, length, "1252;")) return AbnfEncoding::Cp1252;
    // Reached by a text with no recognised header; its bytes are later widened one by one.
    return AbnfEncoding::Bytes;
}

int abnfConvertToUtf16(const void* text, uint32_t length, void** converted, uint32_t* convertedLength) {
    *converted = nullptr;
    *convertedLength = 0;
    const AbnfEncoding e = abnfDetectEncoding(text, length);
    if (e == AbnfEncoding::Utf8) return CMP_INCOMPATIBLE_CODING;
    // Already in the right form: success with a null buffer tells the caller to go on using its
    // own text.
    if (e == AbnfEncoding::Utf16) return CMP_OK;
    const auto* p = static_cast<const uint8_t*>(text);
    // Computed in 64 bits because doubling a length of 0x80000000 would wrap to 0 in 32. The limit
    // below also leaves room for the two closing zero bytes.
    const uint64_t bytes = e == AbnfEncoding::Utf16Swapped ? length : uint64_t(length) * 2;
    if (bytes > UINT32_MAX - 2) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    // Two zero bytes after the text, as an owned copy of a text carries.
    auto* out = static_cast<uint8_t*>(grammarAlloc(size_t(bytes) + 2));
    if (out == nullptr) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
    if (e == AbnfEncoding::Utf16Swapped) {
        for (uint32_t i = 0; i + 1 < length; i += 2) {
            out[i] = p[i + 1];
            out[i + 1] = p[i];
        }
        // An odd last byte has no partner to swap with and is copied as it is.
        if (length % 2 != 0) out[length - 1] = p[length - 1];
    } else {
        const uint16_t* table = tableOf(e);
        for (uint32_t i = 0; i < length; ++i) {
            uint16_t unit = p[i];
            // Bytes below 0x80 keep their value, and so do 0xA0 to 0xFF in code page 1252, where
            // they equal their Unicode values: 0xE9 becomes 0x00E9. Other high bytes index the
            // table from 0x80, so 0xFF reads entry 127, the last one.
            if (table != nullptr && p[i] >= 0x80 && (e != AbnfEncoding::Cp1252 || p[i] <= 0x9F))
                unit = table[p[i] - 0x80];
            // Stores the unit in the machine's own byte order and works at any buffer alignment.
            std::memcpy(out + size_t(i) * 2, &unit, 2);
        }
    }
    out[bytes] = 0;
    out[bytes + 1] = 0;
    *converted = out;
    *convertedLength = uint32_t(bytes);
    return CMP_OK;
}

// Replaces *text and *length only when a new buffer was made, and then *owned holds that buffer.
// In every other case, failures included, they stay as given and *owned is null.
int abnfSourceToUtf16(int stringMode, int32_t kind, const void** text, uint32_t* length, void** owned) {
    *owned = nullptr;
    if (stringMode != 1 || (kind != 8 && kind != 9)) return CMP_OK;
    void* converted = nullptr;
    uint32_t bytes = 0;
    const int r = abnfConvertToUtf16(*text, *length, &converted, &bytes);
    if (r == CMP_OK && converted != nullptr) {
        *owned = converted;
        *text = converted;
        *length = bytes;
    }
    return r;
}

}  // namespace grammar
