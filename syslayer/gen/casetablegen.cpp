// Writes ralcasetables.cpp: the Windows-1252 lower-case byte table and the
// UTF-16 lower-case range table, expanded from their compact row forms.
// Usage: casetablegen > syslayer/ralcasetables.cpp
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// One row of the UTF-16 table. step 0: one range entry first..last; step k:
// single-point entries first, first+k, ... up to last.
struct Row {
    uint16_t first;
    uint16_t last;
    uint16_t step;
    int32_t diff;
};

constexpr Row lowerRows[] = {
    {0x0000, 0x0000, 0, 0},    {0x0041, 0x005A, 0, 32},    {0x00C0, 0x00D6, 0, 32},    {0x00D8, 0x00DE, 0, 32},
    {0x0100, 0x012E, 2, 1},    {0x0130, 0x0130, 0, -199},  {0x0132, 0x0136, 2, 1},     {0x0139, 0x0147, 2, 1},
    {0x014A, 0x0176, 2, 1},    {0x0178, 0x0178, 0, -121},  {0x0179, 0x017D, 2, 1},     {0x0181, 0x0181, 0, 210},
    {0x0182, 0x0184, 2, 1},    {0x0186, 0x0186, 0, 206},   {0x0187, 0x0187, 0, 1},     {0x0189, 0x018A, 0, 205},
    {0x018B, 0x018B, 0, 1},    {0x018E, 0x018E, 0, 79},    {0x018F, 0x018F, 0, 202},   {0x0190, 0x0190, 0, 203},
    {0x0191, 0x0191, 0, 1},    {0x0193, 0x0193, 0, 205},   {0x0194, 0x0194, 0, 207},   {0x0196, 0x0196, 0, 211},
    {0x0197, 0x0197, 0, 209},  {0x0198, 0x0198, 0, 1},     {0x019C, 0x019C, 0, 211},   {0x019D, 0x019D, 0, 213},
    {0x019F, 0x019F, 0, 214},  {0x01A0, 0x01A4, 2, 1},     {0x01A6, 0x01A6, 0, 218},   {0x01A7, 0x01A7, 0, 1},
    {0x01A9, 0x01A9, 0, 218},  {0x01AC, 0x01AC, 0, 1},     {0x01AE, 0x01AE, 0, 218},   {0x01AF, 0x01AF, 0, 1},
    {0x01B1, 0x01B2, 0, 217},  {0x01B3, 0x01B5, 2, 1},     {0x01B7, 0x01B7, 0, 219},   {0x01B8, 0x01BC, 4, 1},
    {0x01C4, 0x01CA, 3, 2},    {0x01CD, 0x01DB, 2, 1},     {0x01DE, 0x01EE, 2, 1},     {0x01F1, 0x01F1, 0, 2},
    {0x01F4, 0x01F4, 0, 1},    {0x01F6, 0x01F6, 0, -97},   {0x01F7, 0x01F7, 0, -56},   {0x01F8, 0x021E, 2, 1},
    {0x0220, 0x0220, 0, -130}, {0x0222, 0x0232, 2, 1},     {0x0386, 0x0386, 0, 38},    {0x0388, 0x038A, 0, 37},
    {0x038C, 0x038C, 0, 64},   {0x038E, 0x038F, 0, 63},    {0x0391, 0x03A1, 0, 32},    {0x03A3, 0x03AB, 0, 32},
    {0x03D8, 0x03EE, 2, 1},    {0x03F4, 0x03F4, 0, -60},   {0x03F7, 0x03F7, 0, 1},     {0x03F9, 0x03F9, 0, -7},
    {0x03FA, 0x03FA, 0, 1},    {0x0400, 0x040F, 0, 80},    {0x0410, 0x042F, 0, 32},    {0x0460, 0x0480, 2, 1},
    {0x048A, 0x04BE, 2, 1},    {0x04C1, 0x04CD, 2, 1},     {0x04D0, 0x04F4, 2, 1},     {0x04F8, 0x04F8, 0, 1},
    {0x0500, 0x050E, 2, 1},    {0x0531, 0x0556, 0, 48},    {0x1E00, 0x1E94, 2, 1},     {0x1EA0, 0x1EF8, 2, 1},
    {0x1F08, 0x1F0F, 0, -8},   {0x1F18, 0x1F1D, 0, -8},    {0x1F28, 0x1F2F, 0, -8},    {0x1F38, 0x1F3F, 0, -8},
    {0x1F48, 0x1F4D, 0, -8},   {0x1F59, 0x1F5F, 2, -8},    {0x1F68, 0x1F6F, 0, -8},    {0x1FB8, 0x1FB9, 0, -8},
    {0x1FBA, 0x1FBB, 0, -74},  {0x1FC8, 0x1FCB, 0, -86},   {0x1FD8, 0x1FD9, 0, -8},    {0x1FDA, 0x1FDB, 0, -100},
    {0x1FE8, 0x1FE9, 0, -8},   {0x1FEA, 0x1FEB, 0, -112},  {0x1FEC, 0x1FEC, 0, -7},    {0x1FF8, 0x1FF9, 0, -128},
    {0x1FFA, 0x1FFB, 0, -126}, {0x2126, 0x2126, 0, -7517}, {0x212A, 0x212A, 0, -8383}, {0x212B, 0x212B, 0, -8262},
    {0xFF21, 0xFF3A, 0, 32},   {0xFFFF, 0xFFFF, 0, 0},
};

constexpr size_t expectedLowerCount = 404;

struct Entry {
    uint16_t low;
    uint16_t high;
    int32_t diff;
};

std::vector<Entry> expand(const Row* rows, size_t count) {
    std::vector<Entry> out;
    for (size_t r = 0; r < count; ++r) {
        const Row& row = rows[r];
        if (row.step == 0) {
            out.push_back({row.first, row.last, row.diff});
            continue;
        }
        for (uint32_t c = row.first; c <= row.last; c += row.step)
            out.push_back({static_cast<uint16_t>(c), static_cast<uint16_t>(c), row.diff});
    }
    return out;
}

bool sortedAndDisjoint(const std::vector<Entry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].low > entries[i].high) return false;
        if (i > 0 && entries[i].low <= entries[i - 1].high) return false;
    }
    return true;
}

// Windows-1252 lower case: ASCII and Latin-1 capitals plus the four letters
// that the page places in 0x80..0x9F.
void lower1252(uint8_t table[256]) {
    for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
    for (int b = 0x41; b <= 0x5A; ++b) table[b] = static_cast<uint8_t>(b + 0x20);
    for (int b = 0xC0; b <= 0xDE; ++b)
        if (b != 0xD7) table[b] = static_cast<uint8_t>(b + 0x20);
    table[0x8A] = 0x9A;
    table[0x8C] = 0x9C;
    table[0x8E] = 0x9E;
    table[0x9F] = 0xFF;
}

void writeByteTable(const uint8_t table[256]) {
    std::printf("const uint8_t ralLowerTable1252[256] = {\n");
    for (int b = 0; b < 256; ++b) {
        std::printf("%s0x%02X,%s", b % 16 == 0 ? "    " : " ", table[b], b % 16 == 15 ? "\n" : "");
    }
    std::printf("};\n\n");
}

void writeRangeTable(const std::vector<Entry>& entries) {
    std::printf("const RalRange ralLowerRangesW[RAL_LOWER_W_COUNT] = {\n");
    for (size_t i = 0; i < entries.size(); ++i) {
        std::printf("%s{0x%04X, 0x%04X},%s", i % 4 == 0 ? "    " : " ", entries[i].low, entries[i].high,
                    i % 4 == 3 || i + 1 == entries.size() ? "\n" : "");
    }
    std::printf("};\n\n");
    std::printf("const int32_t ralLowerDiffsW[RAL_LOWER_W_COUNT] = {\n");
    for (size_t i = 0; i < entries.size(); ++i) {
        std::printf("%s%d,%s", i % 10 == 0 ? "    " : " ", entries[i].diff,
                    i % 10 == 9 || i + 1 == entries.size() ? "\n" : "");
    }
    std::printf("};\n");
}

}  // namespace

int main() {
    const std::vector<Entry> lower = expand(lowerRows, sizeof lowerRows / sizeof lowerRows[0]);
    if (lower.size() != expectedLowerCount || !sortedAndDisjoint(lower)) {
        std::fprintf(stderr, "casetablegen: lower-case table has %zu entries or is not sorted\n", lower.size());
        return 1;
    }
    uint8_t bytes[256];
    lower1252(bytes);

    std::printf("// Generated by syslayer/gen/casetablegen.cpp; do not edit.\n");
    std::printf("#include \"syslayer/ralchar.h\"\n\n");
    writeByteTable(bytes);
    writeRangeTable(lower);
    return 0;
}
