// EUC-JP and ISO-2022-JP to Shift-JIS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textanalysis/jisconvert.h"

namespace dic {
namespace {

// The buffer is filled with 0xEE, so a zero at out[n] must have been written by the converter. The
// length returned leaves that zero out and may not exceed the input's.
std::string euc(const std::string& in) {
    std::vector<unsigned char> out(in.size() + 1, 0xEE);
    const size_t n = eucJpToShiftJis(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.data());
    EXPECT_LE(n, in.size());
    EXPECT_EQ(out[n], 0);
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

std::string iso(const std::string& in) {
    std::vector<unsigned char> out(in.size() + 1, 0xEE);
    const size_t n = iso2022JpToShiftJis(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.data());
    EXPECT_LE(n, in.size());
    EXPECT_EQ(out[n], 0);
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

// The strings are built from literals and end at the first zero byte, so a case cannot contain
// one.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

// An odd row takes the lower trail bytes and the even row after it the upper ones under the same
// lead: 0x2121 gives 0x8140 and 0x2221 gives 0x819F. Trail 0x7F is skipped between cells 0x5F and
// 0x60, and the lead jumps from 0x9F to 0xE0 after row 0x5E.
TEST(DicJisPairTest, FormulaAtRowAndCellBoundaries) {
    struct Pair {
        unsigned r, c;
        uint16_t sjis;
    };
    const Pair pairs[] = {
        {0x21, 0x21, 0x8140}, {0x21, 0x7E, 0x819E}, {0x22, 0x21, 0x819F}, {0x22, 0x7E, 0x81FC},
        {0x21, 0x5F, 0x817E}, {0x21, 0x60, 0x8180}, {0x24, 0x22, 0x82A0}, {0x30, 0x21, 0x889F},
        {0x5E, 0x7E, 0x9FFC}, {0x5F, 0x21, 0xE040}, {0x74, 0x26, 0xEAA4}, {0x7E, 0x7E, 0xEFFC},
    };
    for (const Pair& p : pairs) EXPECT_EQ(jisPairToShiftJis(p.r, p.c), p.sjis) << std::hex << p.r << " " << p.c;
}

// Whatever forms no valid pair is copied byte by byte, and reading goes on at the next byte, so a
// stray 0xFF or 0xA0 does not shift the pairs behind it.
TEST(DicEucJpTest, Conversions) {
    // Literals are split before a letter such as A because a hex escape would take it in as
    // another digit.
    const Case cases[] = {
        {"kana pair", "\xA4\xA2", "\x82\xA0"},
        {"pair and full stop", "\xA4\xA2\xA1\xA3", "\x82\xA0\x81\x42"},
        {"half-width kana", "\x8E\xB1", "\xB1"},
        {"ascii kept", "abc 123\n", "abc 123\n"},
        {"pair starter with ascii",
         "\xA4"
         "A",
         "\xA4"
         "A"},
        {"pair starter with 0xFF", "\xA4\xFF", "\xA4\xFF"},
        {"0xFF is no starter", "\xFF\xA4\xA2", "\xFF\x82\xA0"},
        {"0xA0 is no starter", "\xA0\xA4\xA2", "\xA0\x82\xA0"},
        {"single shift with ascii",
         "\x8E"
         "A",
         "\x8E"
         "A"},
        {"single shift beyond kana", "\x8E\xE0", "\x8E\xE0"},
        {"single shift 3 copied", "\x8F\xA1", "\x8F\xA1"},
        {"starter at the end", "A\xA4", "A\xA4"},
        {"single shift at the end", "A\x8E", "A\x8E"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(euc(c.in), c.out) << c.name;
}

// Escapes leave no output, even when cut short by the end of the text. In two-byte mode a byte
// that cannot start a pair is copied alone and pairing resumes after it: a space before 0x24 0x22
// still gives 0x82A0. A line end is copied and returns to single-byte mode, so the same two bytes
// after it stay as they are.
TEST(DicIso2022JpTest, Conversions) {
    const Case cases[] = {
        {"designations", "\x1B$B$\"\x1B(BA",
         "\x82\xA0"
         "A"},
        {"old two-byte designation", "\x1B$@$\"", "\x82\xA0"},
        {"roman designation", "\x1B$B$\"\x1B(JA",
         "\x82\xA0"
         "A"},
        {"bare ESC K", "\x1BK$\"", "\x82\xA0"},
        {"bare ESC other", "\x1B$B$\"\x1BH$\"", "\x82\xA0$\""},
        {"line feed ends two-byte mode", "\x1B$B$\"\n$\"", "\x82\xA0\n$\""},
        {"carriage return ends two-byte mode", "\x1B$B$\"\r$\"", "\x82\xA0\r$\""},
        {"single-byte mode copies", "ab$\"", "ab$\""},
        {"only escapes", "\x1B$B\x1B(B", ""},
        {"odd byte at the end", "\x1B$B$\"$", "\x82\xA0$"},
        {"ESC at the end", "A\x1B", "A"},
        {"designation cut short", "A\x1B$", "A"},
        {"designation without final", "A\x1B(", "A"},
        {"byte outside a pair", "\x1B$B \x24\x22", " \x82\xA0"},
        {"high byte in two-byte mode", "\x1B$B\xA4$\"", "\xA4\x82\xA0"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(iso(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace dic
