// Code-page conversions through iconv. UTF-16 is exchanged with iconv as
// explicit little-endian bytes, whatever the host order.
#include "platform/codepage.h"

#include "platform/kernel.h"
#include "syslayer/byteorder.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace {

const char* iconvName(unsigned codePage) {
    switch (codePage) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1252: return "CP1252";
    default: return nullptr;
    }
}

bool isHighSurrogate(unsigned char hi) { return hi >= 0xD8 && hi <= 0xDB; }

bool isLowSurrogate(unsigned char hi) { return hi >= 0xDC && hi <= 0xDF; }

// Units of UTF-16LE input that one bad character takes: a surrogate pair
// counts as one character, everything else as one unit.
size_t badUtf16Width(const char* in, size_t left) {
    const auto* b = reinterpret_cast<const unsigned char*>(in);
    if (left >= 4 && isHighSurrogate(b[1]) && isLowSurrogate(b[3])) return 4;
    return left >= 2 ? 2 : left;
}

// Runs iconv over the input; at every character it refuses, writes
// `replacement` and skips `badWidth(in, left)` bytes.
template <typename BadWidth>
std::string convert(iconv_t cd, const char* input, size_t length, const std::string& replacement, BadWidth badWidth) {
    std::string out;
    std::vector<char> buffer(length * 4 + 16);
    char* in = const_cast<char*>(input);
    size_t inLeft = length;
    while (inLeft > 0) {
        char* dst = buffer.data();
        size_t dstLeft = buffer.size();
        const size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer.data(), buffer.size() - dstLeft);
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut off at the end.
        out += replacement;
        const size_t skip = badWidth(in, inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

bool failed(iconv_t cd) { return cd == reinterpret_cast<iconv_t>(-1); }

}  // namespace

bool pkCodePageSupported(unsigned codePage) { return iconvName(codePage) != nullptr; }

std::string pkUtf16ToCodePage(const char16_t* text, size_t length, unsigned codePage) {
    const char* name = iconvName(codePage);
    if (!name || (!text && length != 0)) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return {};
    }
    std::string bytes(length * 2, '\0');
    for (size_t i = 0; i < length; ++i) endian::write16le(reinterpret_cast<uint8_t*>(&bytes[2 * i]), text[i]);
    iconv_t cd = iconv_open(name, "UTF-16LE");
    if (failed(cd)) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return {};
    }
    std::string out = convert(cd, bytes.data(), bytes.size(), "?", badUtf16Width);
    iconv_close(cd);
    return out;
}

std::u16string pkCodePageToUtf16(const char* text, size_t length, unsigned codePage) {
    const char* name = iconvName(codePage);
    if (!name || (!text && length != 0)) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return {};
    }
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (failed(cd)) {
        pkSetLastError(PK_ERROR_INVALID_PARAMETER);
        return {};
    }
    const std::string bytes =
        convert(cd, text, length, std::string("?\0", 2), [](const char*, size_t) { return size_t{1}; });
    iconv_close(cd);
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(endian::read16le(reinterpret_cast<const uint8_t*>(&bytes[i])));
    return out;
}
