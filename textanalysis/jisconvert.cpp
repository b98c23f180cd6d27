/*
 * Rewrites EUC-JP or ISO-2022-JP bytes as Shift-JIS in one left-to-right pass. Both converters
 * reduce a double-byte character to its row and cell and share jisPairToShiftJis for the
 * arithmetic. EUC-JP marks a pair by the high bit of its bytes, while ISO-2022-JP needs a mode
 * that escape sequences switch. No step writes more bytes than it consumes, which keeps the output
 * within its promised size.
 */
#include "textanalysis/jisconvert.h"

namespace dic {

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kSingleShift2 = 0x8E;

unsigned char* putShiftJis(unsigned char* out, uint16_t code) {
    *out++ = static_cast<unsigned char>(code >> 8);
    *out++ = static_cast<unsigned char>(code & 0xFF);
    return out;
}

bool isEucPairByte(unsigned char b) { return b > 0xA0 && b != 0xFF; }

bool isJisByte(unsigned char b) { return b >= 0x21 && b <= 0x7E; }

}  // namespace

uint16_t jisPairToShiftJis(unsigned r, unsigned c) {
    // Two rows share a lead byte: the odd row takes the lower trails, the even row those from
    // 0x9F. The lead jumps from 0x9F to 0xE0 at row 0x5F, and odd-row trails skip 0x7F. Row 0x24,
    // cell 0x22 gives lead 0x12 + 0x70 = 0x82 and trail 0x22 + 0x7E = 0xA0.
    const unsigned lead = ((r + 1) >> 1) + (r < 0x5F ? 0x70 : 0xB0);
    const unsigned trail = c + ((r & 1) == 0 ? 0x7E : (c < 0x60 ? 0x1F : 0x20));
    return static_cast<uint16_t>((lead << 8) | (trail & 0xFF));
}

size_t eucJpToShiftJis(const unsigned char* in, size_t length, unsigned char* out) {
    unsigned char* const start = out;
    size_t i = 0;
    while (i < length) {
        const unsigned char b = in[i];
        const bool hasNext = i + 1 < length;
        if (isEucPairByte(b) && hasNext) {
            const unsigned char next = in[i + 1];
            if (isEucPairByte(next)) {
                out = putShiftJis(out, jisPairToShiftJis(b & 0x7F, next & 0x7F));
            } else {
                *out++ = b;
                *out++ = next;
            }
            i += 2;
        } else if (b == kSingleShift2 && hasNext) {
            const unsigned char next = in[i + 1];
            // Half-width katakana are single bytes in Shift-JIS, so the prefix is dropped.
            if (next >= 0xA1 && next <= 0xDF) {
                *out++ = next;
            } else {
                *out++ = b;
                *out++ = next;
            }
            i += 2;
        } else {
            *out++ = b;  // also a pair starter or single shift that ends the text
            ++i;
        }
    }
    *out = '\0';
    return static_cast<size_t>(out - start);
}

size_t iso2022JpToShiftJis(const unsigned char* in, size_t length, unsigned char* out) {
    unsigned char* const start = out;
    bool twoByte = false;
    size_t i = 0;
    while (i < length) {
        const unsigned char b = in[i];
        if (b == kEscape) {
            if (i + 1 >= length) break;  // a bare escape at the end designates nothing
            const unsigned char next = in[i + 1];
            const size_t skip = (next == '$' || next == '(') ? 3 : 2;
            // An escape sequence cut off by the end of the text must not carry i past length.
            i = skip < length - i ? i + skip : length;
            twoByte = next == '$' || next == 'K';
        } else if (b == '\r' || b == '\n') {
            // A missing return escape therefore garbles no more than the rest of its line.
            twoByte = false;
            *out++ = b;
            ++i;
        } else if (twoByte && i + 1 < length && isJisByte(b) && isJisByte(in[i + 1])) {
            out = putShiftJis(out, jisPairToShiftJis(b, in[i + 1]));
            i += 2;
        } else {
            // Single-byte mode, or a byte that cannot start a pair: copied as it is.
            *out++ = b;
            ++i;
        }
    }
    *out = '\0';
    return static_cast<size_t>(out - start);
}

}  // namespace dic
