// The small UTF-16 formatter of the string layer: no flags, width or
// precision; the result is bounded by the destination.
#include <cmath>
#include <cstdint>

#include "toolkit/ralwcs.h"

namespace {

constexpr size_t kFormatLimit = 1024;  // units, terminator included

// Appends to a bounded destination, dropping what does not fit.
struct BoundedOut {
    char16_t* dst;
    size_t capacity;  // units for text, terminator excluded
    size_t length = 0;

    void put(char16_t c) {
        if (length < capacity) dst[length++] = c;
    }
    void put(const char16_t* s) {
        for (; *s; ++s) put(*s);
    }
};

bool isSkipped(char16_t c) {
    return c == u' ' || c == u'#' || c == u'*' || c == u'+' || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') ||
           c == u'I' || c == u'L' || c == u'h' || c == u'l';
}

int32_t truncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// One conversion letter; false when the format ends here.
void convert(BoundedOut& out, char16_t letter, va_list& args) {
    char16_t number[40];
    switch (letter) {
    case u'%': out.put(u'%'); break;
    case u'c':
    case u'C': out.put(static_cast<char16_t>(va_arg(args, int))); break;
    case u'd':
    case u'i': out.put(ralItoW(va_arg(args, int32_t), number, 10)); break;
    case u'u': out.put(ralUtoW(va_arg(args, uint32_t), number, 10)); break;
    case u'o': out.put(ralUtoW(va_arg(args, uint32_t), number, 8)); break;
    case u'x':
    case u'X': out.put(ralUtoW(va_arg(args, uint32_t), number, 16)); break;
    case u'p': {
        // A pointer is 64 bits here; all of it is written.
        uint64_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        if (v >> 32) out.put(ralUtoW(static_cast<uint32_t>(v >> 32), number, 16));
        char16_t low[40];
        ralUtoW(static_cast<uint32_t>(v), low, 16);
        if (v >> 32)
            for (size_t n = ralWcsLen(low); n < 8; ++n) out.put(u'0');
        out.put(low);
        break;
    }
    case u'e':
    case u'E':
    case u'f':
    case u'g':
    case u'G': out.put(ralItoW(truncateToInt(va_arg(args, double)), number, 10)); break;
    case u's':
    case u'S': {
        const char16_t* s = va_arg(args, const char16_t*);
        out.put(s != nullptr ? s : u"(null)");
        break;
    }
    default: out.put(u"NotSupported"); break;
    }
}

}  // namespace

int ralWcsSprintf(char16_t* dst, size_t dstSize, const char16_t* format, va_list args) {
    if (dst == nullptr || dstSize == 0) return 0;
    size_t limit = dstSize < kFormatLimit ? dstSize : kFormatLimit;
    BoundedOut out{dst, limit - 1};
    va_list ap;
    va_copy(ap, args);
    for (const char16_t* f = format ? format : u""; *f; ++f) {
        if (*f != u'%') {
            out.put(*f);
            continue;
        }
        ++f;
        while (isSkipped(*f)) ++f;
        if (*f == 0) {
            out.put(u"NotSupported");
            break;
        }
        convert(out, *f, ap);
    }
    va_end(ap);
    dst[out.length] = 0;
    return static_cast<int>(out.length);
}
