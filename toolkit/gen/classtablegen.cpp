// Writes ralclasstables.cpp: the UTF-16 space, digit and alpha classes, the
// UTF-16 upper-case table (the inverse of the run-time layer's lower-case
// table plus the characters that only fold upwards), the digit-to-ASCII
// table, the Windows-1252 upper-case bytes and the single-byte classes.
// Usage: classtablegen > toolkit/ralclasstables.cpp
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "syslayer/ralchar.h"

namespace {

struct Range {
    uint32_t low;
    uint32_t high;
};

struct CaseEntry {
    uint32_t low;
    uint32_t high;
    int32_t diff;
};

// Ranges in the compact "XXXX" / "XXXX-YYYY" notation, comma separated.
std::vector<Range> parseRanges(const char* text) {
    std::vector<Range> out;
    const char* p = text;
    while (*p) {
        char* end;
        uint32_t low = std::strtoul(p, &end, 16);
        uint32_t high = low;
        if (*end == '-') high = std::strtoul(end + 1, &end, 16);
        out.push_back({low, high});
        p = end;
        while (*p == ',' || *p == ' ') ++p;
    }
    return out;
}

const char* kSpace = "0000, 0009-000D, 0020, 00A0, 1680, 180E, 2000-200B, 2028-2029, 202F, 205F, 3000, FEFF, FFFF";

const char* kDigit =
    "0000, 0030-0039, 0660-0669, 06F0-06F9, 0966-096F, 09E6-09EF, 0A66-0A6F, 0AE6-0AEF, 0B66-0B6F, "
    "0BE7-0BEF, 0C66-0C6F, 0CE6-0CEF, 0D66-0D6F, 0E50-0E59, 0ED0-0ED9, 0F20-0F29, 1040-1049, "
    "1369-1371, 17E0-17E9, 1810-1819, 1946-194F, FF10-FF19, FFFF";

const char* kAlpha =
    "0000, 0041-005A, 0061-007A, 00AA, 00B5, 00BA, 00C0-00D6, 00D8-00F6, 00F8-0236, 0250-02C1, "
    "02C6-02D1, 02E0-02E4, 02EE, 037A, 0386, 0388-038A, 038C, 038E-03A1, 03A3-03CE, 03D0-03F5, "
    "03F7-03FB, 0400-0481, 048A-04CE, 04D0-04F5, 04F8-04F9, 0500-050F, 0531-0556, 0559, 0561-0587, "
    "05D0-05EA, 05F0-05F2, 0621-063A, 0640-064A, 066E-066F, 0671-06D3, 06D5, 06E5-06E6, 06EE-06EF, "
    "06FA-06FC, 06FF, 0710, 0712-072F, 074D-074F, 0780-07A5, 07B1, 0904-0939, 093D, 0950, 0958-0961, "
    "0985-098C, 098F-0990, 0993-09A8, 09AA-09B0, 09B2, 09B6-09B9, 09BD, 09DC-09DD, 09DF-09E1, "
    "09F0-09F1, 0A05-0A0A, 0A0F-0A10, 0A13-0A28, 0A2A-0A30, 0A32-0A33, 0A35-0A36, 0A38-0A39, "
    "0A59-0A5C, 0A5E, 0A72-0A74, 0A85-0A8D, 0A8F-0A91, 0A93-0AA8, 0AAA-0AB0, 0AB2-0AB3, 0AB5-0AB9, "
    "0ABD, 0AD0, 0AE0-0AE1, 0B05-0B0C, 0B0F-0B10, 0B13-0B28, 0B2A-0B30, 0B32-0B33, 0B35-0B39, 0B3D, "
    "0B5C-0B5D, 0B5F-0B61, 0B71, 0B83, 0B85-0B8A, 0B8E-0B90, 0B92-0B95, 0B99-0B9A, 0B9C, 0B9E-0B9F, "
    "0BA3-0BA4, 0BA8-0BAA, 0BAE-0BB5, 0BB7-0BB9, 0C05-0C0C, 0C0E-0C10, 0C12-0C28, 0C2A-0C33, "
    "0C35-0C39, 0C60-0C61, 0C85-0C8C, 0C8E-0C90, 0C92-0CA8, 0CAA-0CB3, 0CB5-0CB9, 0CBD, 0CDE, "
    "0CE0-0CE1, 0D05-0D0C, 0D0E-0D10, 0D12-0D28, 0D2A-0D39, 0D60-0D61, 0D85-0D96, 0D9A-0DB1, "
    "0DB3-0DBB, 0DBD, 0DC0-0DC6, 0E01-0E30, 0E32-0E33, 0E40-0E46, 0E81-0E82, 0E84, 0E87-0E88, 0E8A, "
    "0E8D, 0E94-0E97, 0E99-0E9F, 0EA1-0EA3, 0EA5, 0EA7, 0EAA-0EAB, 0EAD-0EB0, 0EB2-0EB3, 0EBD, "
    "0EC0-0EC4, 0EC6, 0EDC-0EDD, 0F00, 0F40-0F47, 0F49-0F6A, 0F88-0F8B, 1000-1021, 1023-1027, "
    "1029-102A, 1050-1055, 10A0-10C5, 10D0-10F8, 1100-1159, 115F-11A2, 11A8-11F9, 1200-1206, "
    "1208-1246, 1248, 124A-124D, 1250-1256, 1258, 125A-125D, 1260-1286, 1288, 128A-128D, 1290-12AE, "
    "12B0, 12B2-12B5, 12B8-12BE, 12C0, 12C2-12C5, 12C8-12CE, 12D0-12D6, 12D8-12EE, 12F0-130E, 1310, "
    "1312-1315, 1318-131E, 1320-1346, 1348-135A, 13A0-13F4, 1401-166C, 166F-1676, 1681-169A, "
    "16A0-16EA, 1700-170C, 170E-1711, 1720-1731, 1740-1751, 1760-176C, 176E-1770, 1780-17B3, 17D7, "
    "17DC, 1820-1877, 1880-18A8, 1900-191C, 1950-196D, 1970-1974, 1D00-1D6B, 1E00-1E9B, 1EA0-1EF9, "
    "1F00-1F15, 1F18-1F1D, 1F20-1F45, 1F48-1F4D, 1F50-1F57, 1F59, 1F5B, 1F5D, 1F5F-1F7D, 1F80-1FB4, "
    "1FB6-1FBC, 1FBE, 1FC2-1FC4, 1FC6-1FCC, 1FD0-1FD3, 1FD6-1FDB, 1FE0-1FEC, 1FF2-1FF4, 1FF6-1FFC, "
    "2071, 207F, 2102, 2107, 210A-2113, 2115, 2119-211D, 2124, 2126, 2128, 212A-212D, 212F-2131, "
    "2133-2139, 213D-213F, 2145-2149, 3005-3006, 3031-3035, 303B-303C, 3041-3096, 309D-309F, "
    "30A1-30FA, 30FC-30FF, 3105-312C, 3131-318E, 31A0-31B7, 31F0-31FF, 3400-4DB4, 4E00-9FA4, "
    "A000-A48C, AC00-D7A2, F900-FA2D, FA30-FA6A, FB00-FB06, FB13-FB17, FB1D, FB1F-FB28, FB2A-FB36, "
    "FB38-FB3C, FB3E, FB40-FB41, FB43-FB44, FB46-FBB1, FBD3-FD3D, FD50-FD8F, FD92-FDC7, FDF0-FDFB, "
    "FE70-FE74, FE76-FEFC, FF21-FF3A, FF41-FF5A, FF66-FFBE, FFC2-FFC7, FFCA-FFCF, FFD2-FFD7, "
    "FFDA-FFDC, FFFF";

// Characters whose upper case is not the inverse of a lower-case mapping:
// (first, last, upper case of first); each point of the run maps by the
// same difference.
struct UpperExtra {
    uint32_t first;
    uint32_t last;
    uint32_t upper;
};
constexpr UpperExtra kUpperExtras[] = {
    {0x00B5, 0x00B5, 0x039C}, {0x0131, 0x0131, 0x0049}, {0x017F, 0x017F, 0x0053}, {0x03C2, 0x03C2, 0x03A3},
    {0x03D0, 0x03D0, 0x0392}, {0x03D1, 0x03D1, 0x0398}, {0x03D5, 0x03D5, 0x03A6}, {0x03D6, 0x03D6, 0x03A0},
    {0x03F0, 0x03F0, 0x039A}, {0x03F1, 0x03F1, 0x03A1}, {0x03F5, 0x03F5, 0x0395}, {0x1E9B, 0x1E9B, 0x1E60},
    {0x1F80, 0x1F87, 0x1F88}, {0x1F90, 0x1F97, 0x1F98}, {0x1FA0, 0x1FA7, 0x1FA8}, {0x1FB3, 0x1FB3, 0x1FBC},
    {0x1FBE, 0x1FBE, 0x0399}, {0x1FC3, 0x1FC3, 0x1FCC}, {0x1FF3, 0x1FF3, 0x1FFC},
};

// Digit runs and the value that brings each run to '0'.
struct DigitRun {
    uint32_t low;
    uint32_t high;
    int32_t offset;  // -1: low - '0'
};
constexpr DigitRun kDigitRuns[] = {
    {0x0030, 0x0039, 0},  {0x00B2, 0x00B3, 0x80}, {0x00B9, 0x00B9, 0x88}, {0x0660, 0x0669, -1}, {0x06F0, 0x06F9, -1},
    {0x0966, 0x096F, -1}, {0x09E6, 0x09EF, -1},   {0x0A66, 0x0A6F, -1},   {0x0AE6, 0x0AEF, -1}, {0x0BE6, 0x0BEF, -1},
    {0x0B66, 0x0B6F, -1}, {0x0C66, 0x0C6F, -1},   {0x0CE6, 0x0CEF, -1},   {0x0D66, 0x0D6F, -1}, {0x0E50, 0x0E59, -1},
    {0x0ED0, 0x0ED9, -1}, {0x1040, 0x1049, -1},   {0x2070, 0x2079, -1},   {0x2080, 0x2089, -1}, {0xFF10, 0xFF19, -1},
};

// Upper case of every code point: inverse of the lower-case table (the
// smaller code point wins where two lower to the same one), then the extras.
std::vector<CaseEntry> upperTable() {
    std::map<uint32_t, uint32_t> upper;  // code point -> its upper case
    for (int i = 0; i < RAL_LOWER_W_COUNT; ++i) {
        const RalRange& r = ralLowerRangesW[i];
        int32_t diff = ralLowerDiffsW[i];
        if (diff == 0) continue;
        for (uint32_t c = r.low; c <= r.high; ++c) {
            uint32_t lower = static_cast<uint32_t>(static_cast<int32_t>(c) + diff);
            auto it = upper.find(lower);
            if (it == upper.end() || c < it->second) upper[lower] = c;
        }
    }
    for (const UpperExtra& e : kUpperExtras)
        for (uint32_t c = e.first; c <= e.last; ++c) upper[c] = e.upper + (c - e.first);
    // Merge consecutive code points with the same difference into ranges.
    std::vector<CaseEntry> out{{0, 0, 0}};
    for (const auto& [c, u] : upper) {
        int32_t diff = static_cast<int32_t>(u) - static_cast<int32_t>(c);
        CaseEntry& last = out.back();
        if (out.size() > 1 && last.high + 1 == c && last.diff == diff)
            last.high = c;
        else
            out.push_back({c, c, diff});
    }
    out.push_back({0xFFFF, 0xFFFF, 0});
    return out;
}

bool inRanges(const std::vector<Range>& ranges, uint32_t c) {
    if (c == 0) return false;
    return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.low && c <= r.high; });
}

// Unicode code point of a Windows-1252 byte, 0 when the byte is undefined.
uint32_t cp1252ToUnicode(uint8_t byte) {
    if (byte < 0x80) return byte;
    iconv_t cd = iconv_open("UTF-16LE", "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "no CP1252 converter\n");
        std::exit(1);
    }
    char in[1] = {static_cast<char>(byte)};
    char out[4] = {};
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || ol != 2) return 0;
    return static_cast<uint8_t>(out[0]) | static_cast<uint32_t>(static_cast<uint8_t>(out[1])) << 8;
}

void printRanges(const char* name, const std::vector<Range>& ranges) {
    std::printf("const RalRange %s[%zu] = {\n", name, ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i)
        std::printf("%s{0x%04X, 0x%04X},%s", i % 6 == 0 ? "    " : " ", ranges[i].low, ranges[i].high,
                    i % 6 == 5 || i + 1 == ranges.size() ? "\n" : "");
    std::printf("};\n\n");
}

void printBytes(const char* name, const uint8_t* bytes) {
    std::printf("const uint8_t %s[256] = {\n", name);
    for (int i = 0; i < 256; ++i)
        std::printf("%s0x%02X,%s", i % 16 == 0 ? "    " : " ", bytes[i], i % 16 == 15 ? "\n" : "");
    std::printf("};\n\n");
}

void printUpper() {
    std::vector<CaseEntry> table = upperTable();
    std::printf("const RalRange ralUpperRangesW[%zu] = {\n", table.size());
    for (size_t i = 0; i < table.size(); ++i)
        std::printf("%s{0x%04X, 0x%04X},%s", i % 6 == 0 ? "    " : " ", table[i].low, table[i].high,
                    i % 6 == 5 || i + 1 == table.size() ? "\n" : "");
    std::printf("};\n\nconst int32_t ralUpperDiffsW[%zu] = {\n", table.size());
    for (size_t i = 0; i < table.size(); ++i)
        std::printf("%s%d,%s", i % 10 == 0 ? "    " : " ", table[i].diff,
                    i % 10 == 9 || i + 1 == table.size() ? "\n" : "");
    std::printf("};\n\n");
}

void printDigitMap() {
    std::printf("const RalDigitMap ralDigitToAsciiTable[%zu] = {\n", std::size(kDigitRuns));
    for (const DigitRun& r : kDigitRuns) {
        uint32_t offset = r.offset >= 0 ? static_cast<uint32_t>(r.offset) : r.low - '0';
        std::printf("    {0x%04X, 0x%04X, 0x%04X},\n", r.low, r.high, offset);
    }
    std::printf("};\n\n");
}

void printSingleByte(const std::vector<Range>& space, const std::vector<Range>& alpha) {
    uint8_t upper[256];
    for (int i = 0; i < 256; ++i) upper[i] = static_cast<uint8_t>(i);
    for (int i = 255; i >= 0; --i)
        if (ralLowerTable1252[i] != i) upper[ralLowerTable1252[i]] = static_cast<uint8_t>(i);
    printBytes("ralUpperTable1252", upper);

    uint8_t cls1252[256] = {};
    uint8_t clsAscii[256] = {};
    for (int b = 1; b < 256; ++b) {
        uint32_t u = cp1252ToUnicode(static_cast<uint8_t>(b));
        uint8_t bits = 0;
        if (b >= '0' && b <= '9') bits |= 1;
        if (inRanges(alpha, u)) bits |= 2;
        if (inRanges(space, u)) bits |= 4;
        cls1252[b] = bits;
        if (b < 0x80) clsAscii[b] = bits;
    }
    printBytes("ralSbcsClass1252", cls1252);
    printBytes("ralSbcsClassAscii", clsAscii);
}

}  // namespace

int main() {
    std::vector<Range> space = parseRanges(kSpace);
    std::vector<Range> digit = parseRanges(kDigit);
    std::vector<Range> alpha = parseRanges(kAlpha);
    std::printf("// Generated by gen/classtablegen.cpp; do not edit.\n");
    std::printf("#include \"toolkit/ralclasstables.h\"\n\n");
    printRanges("ralSpaceRangesW", space);
    printRanges("ralDigitRangesW", digit);
    printRanges("ralAlphaRangesW", alpha);
    printUpper();
    printDigitMap();
    printSingleByte(space, alpha);
    return 0;
}
