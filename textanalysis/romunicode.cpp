/*
 * Converts zero-terminated text between UTF-16 and Shift-JIS through lookup tables. Each direction
 * has its own buffer, so a result survives a call in the other direction. The whole buffer is
 * zeroed before a conversion, which is what terminates the output. Null text gives a null result
 * and counts as success.
 */
#include "textanalysis/romunicode.h"

#include <algorithm>
#include <new>

#include "textanalysis/jistables.h"
#include "textanalysis/romsettings.h"

namespace dic {

namespace {

constexpr char kBlank = ' ';
constexpr char16_t kReplacement = 0xFFFD;

// Appends the Shift-JIS form of one UTF-16 unit.
char* putLocal(char* out, char16_t unit, bool backslashFlag) {
    const JisTables& t = jisTables();
    // A unit that neither table covers keeps code 0 and comes out as a blank.
    uint16_t code = 0;
    if (unit == 0x5C && !backslashFlag) {
        code = 0x5C;
    } else if (unit < JisTables::kLowUnits) {
        code = t.low[unit];
    } else if (unit >= 0xE000) {
        code = t.high[unit - 0xE000];
    }
    // Codes below 0x100 take one byte; the others go out lead byte first, so 0x82A0 becomes 0x82,
    // 0xA0.
    if (code == 0) {
        *out++ = kBlank;
    } else if (code < 0x100) {
        *out++ = static_cast<char>(code);
    } else {
        *out++ = static_cast<char>(code >> 8);
        *out++ = static_cast<char>(code & 0xFF);
    }
    return out;
}

// The lead bytes form two ranges, each with its own table counted from its first byte; 0xA0 to
// 0xDF between them are single-byte codes.
bool isLeadA(unsigned char b) { return b >= 0x81 && b <= 0x9F; }
bool isLeadB(unsigned char b) { return b >= 0xE0 && b <= 0xFD; }

char16_t mappedOrReplacement(uint16_t unit) { return unit != 0 ? static_cast<char16_t>(unit) : kReplacement; }

}  // namespace

// Old contents are dropped, since each conversion writes from the start. On failure the size
// returns to 0, so the next call allocates again instead of using a lost buffer.
bool RomUnicode::reserveLocal(size_t bytes) {
    if (localSize_ >= bytes) return true;
    local_.reset(new (std::nothrow) char[bytes]);
    localSize_ = local_ ? bytes : 0;
    return local_ != nullptr;
}

bool RomUnicode::reserveUnicode(size_t units) {
    if (unicodeSize_ >= units) return true;
    unicode_.reset(new (std::nothrow) char16_t[units]);
    unicodeSize_ = unicode_ ? units : 0;
    return unicode_ != nullptr;
}

int32_t RomUnicode::unicodeToLocal(const char16_t* text, char** out, int32_t backslashFlag) {
    if (text == nullptr) {
        *out = nullptr;
        return 0;
    }
    size_t units = 0;
    while (text[units] != 0) ++units;
    // Two bytes per unit and the terminator always fit.
    const size_t bytes = (2 * units + 1024) / 1024 * 1024;
    // The size is a multiple of 1024 with room for the NUL: 10 units ask for 1024 bytes, 512 units
    // for 2048.
    if (!reserveLocal(bytes)) {
        settings_->raiseError(kErrorNoMemory);
        *out = nullptr;
        return 1;
    }
    std::fill_n(local_.get(), localSize_, '\0');
    char* end = local_.get();
    for (size_t i = 0; i < units; ++i) end = putLocal(end, text[i], backslashFlag != 0);
    *out = local_.get();
    return 0;
}

int32_t RomUnicode::localToUnicode(const char* text, char16_t** out) {
    if (text == nullptr) {
        *out = nullptr;
        return 0;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t bytes = 0;
    while (in[bytes] != 0) ++bytes;
    // No byte yields more than one unit, so the byte count plus a terminator is enough.
    if (!reserveUnicode(bytes + 1)) {
        settings_->raiseError(kErrorNoMemory);
        *out = nullptr;
        return 1;
    }
    std::fill_n(unicode_.get(), unicodeSize_, u'\0');
    const JisTables& t = jisTables();
    char16_t* put = unicode_.get();
    for (size_t i = 0; i < bytes;) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            *put++ = b;
            ++i;
        } else if (isLeadA(b) || isLeadB(b)) {
            if (i + 1 >= bytes) break;  // a lead byte right before the end is dropped
            // Each lead byte owns 256 slots, one per possible second byte: 0x82 0xA0 gives 1 * 256
            // + 160 = 416 in tableA.
            const unsigned index = (b - (isLeadA(b) ? 0x81u : 0xE0u)) * 256u + in[i + 1];
            *put++ = mappedOrReplacement(isLeadA(b) ? t.tableA[index] : t.tableB[index]);
            i += 2;
        } else if (b >= 0xA0 && b <= 0xDF) {
            *put++ = mappedOrReplacement(t.singleByte[b - 0xA0]);
            ++i;
        } else {
            ++i;  // 0x80, 0xFE and 0xFF are skipped
        }
    }
    *out = unicode_.get();
    return 0;
}

}  // namespace dic
