// UTF-16 string functions, the small formatter, number conversions and the
// character classes.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "toolkit/ralclasstables.h"
#include "toolkit/ralwcs.h"

namespace {

using U = std::u16string;

// ralWcsSprintf takes a va_list, so the tests need this variadic front to pass plain arguments;
// the result is handed through unchanged.
int sprintfW(char16_t* dst, size_t size, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = ralWcsSprintf(dst, size, format, args);
    va_end(args);
    return n;
}

TEST(toolkitWcs, CopyAndConcatenate) {
    char16_t buf[16];
    EXPECT_EQ(ralWcsCpy(buf, u"abc"), buf);
    EXPECT_EQ(U(buf), u"abc");
    ralWcsCat(buf, u"de");
    EXPECT_EQ(U(buf), u"abcde");
    // The count limits what is taken from the source: two units of "fghij" join "abcde", and a
    // count of 0 leaves the text as it was.
    ralWcsNCat(buf, u"fghij", 2);
    EXPECT_EQ(U(buf), u"abcdefg");
    ralWcsNCat(buf, u"x", 0);
    EXPECT_EQ(U(buf), u"abcdefg");
    // A null destination comes back as null, and a null source leaves the buffer alone and returns
    // it.
    EXPECT_EQ(ralWcsCpy(nullptr, u"a"), nullptr);
    EXPECT_EQ(ralWcsCat(buf, nullptr), buf);

    // The '#' filling shows which units a call wrote. With a count of 4, "ab" is followed by two
    // zeros, and the last two units stay '#'.
    char16_t n[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    ralWcsNCpy(n, u"ab", 4);
    EXPECT_EQ(U(n, 6), U(u"ab\0\0##", 6));
    ralWcsNCpy(n, u"wxyz", 3);  // no terminator when the source is long enough
    // The zero at index 3 is left over from the call before; this one wrote three units and
    // nothing behind them.
    EXPECT_EQ(U(n, 6), U(u"wxy\0##", 6));
}

TEST(toolkitWcs, Compare) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        size_t n;
        int cmp;   // sign of ralWcsCmp
        int ncmp;  // sign of ralWcsNCmp
    };
    // Null sorts below the empty string and equals another null. "abc" and "abd" differ as a whole
    // but agree in their first 2 units, and a count of 0 makes "x" and "y" equal. 0xFFFF must
    // compare above 'a', so units count as unsigned.
    const Case cases[] = {
        {nullptr, nullptr, 5, 0, 0}, {nullptr, u"", 5, -1, -1},  {u"", nullptr, 5, 1, 1},    {u"abc", u"abd", 2, -1, 0},
        {u"abc", u"abc", 9, 0, 0},   {u"ab", u"abc", 9, -1, -1}, {u"\xFFFF", u"a", 1, 1, 1}, {u"x", u"y", 0, -1, 0},
    };
    // Reduces a result to -1, 0 or 1, so that the table does not depend on the size of the
    // difference.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(ralWcsCmp(c.a, c.b)), c.cmp);
        EXPECT_EQ(sign(ralWcsNCmp(c.a, c.b, c.n)), c.ncmp);
    }
    // With a null operand the exact values -1 and 1 are expected, not just their sign.
    EXPECT_EQ(ralWcsCmp(nullptr, u""), -1);
    EXPECT_EQ(ralWcsCmp(u"", nullptr), 1);
}

TEST(toolkitWcs, SearchFunctions) {
    // The commas stand at index 1 and 5 and the terminator at 7, so a search for 0 yields s + 7
    // from either end.
    const char16_t* s = u"a,b;c,d";
    EXPECT_EQ(ralWcsChr(s, u','), s + 1);
    EXPECT_EQ(ralWcsChr(s, 0), s + 7);
    EXPECT_EQ(ralWcsChr(s, u'z'), nullptr);
    EXPECT_EQ(ralWcsChr(nullptr, u'a'), nullptr);
    EXPECT_EQ(ralWcsRChr(s, u','), s + 5);
    EXPECT_EQ(ralWcsRChr(s, 0), s + 7);
    EXPECT_EQ(ralWcsPBrk(s, u";,"), s + 1);
    EXPECT_EQ(ralWcsPBrk(s, u"xy"), nullptr);
    EXPECT_EQ(ralWcsPBrk(s, nullptr), nullptr);
    EXPECT_EQ(ralWcsSpn(u"aab,c", u"ab"), 3u);
    EXPECT_EQ(ralWcsCSpn(u"aab,c", u",;"), 3u);
    EXPECT_EQ(ralWcsSpn(nullptr, u"a"), 0u);
    EXPECT_EQ(ralWcsCSpn(u"abc", u""), 3u);
    // An empty text yields null even for an empty pattern, whereas a non-empty text with an empty
    // or null pattern yields its own start.
    EXPECT_EQ(ralWcsStr(u"", u""), nullptr);
    const char16_t* abc = u"abc";
    EXPECT_EQ(ralWcsStr(abc, u""), abc);
    EXPECT_EQ(ralWcsStr(abc, nullptr), abc);
    EXPECT_EQ(ralWcsStr(abc, u"bc"), abc + 1);
    EXPECT_EQ(ralWcsStr(abc, u"bcd"), nullptr);
    EXPECT_EQ(ralWcsStr(nullptr, u"a"), nullptr);
}

TEST(toolkitWcs, TokenizerContinuesAndStopsAtTheEnd) {
    char16_t text[] = u";;one;two;;three;";
    std::vector<U> tokens;
    // The first call hands over the text and the later ones pass null, so the tokenizer itself
    // keeps its place between calls. Runs of separators, also at the start and the end, produce no
    // empty tokens.
    for (char16_t* t = ralWcsTok(text, u";"); t; t = ralWcsTok(nullptr, u";")) tokens.emplace_back(t);
    EXPECT_EQ(tokens, (std::vector<U>{u"one", u"two", u"three"}));
    // Once the text is used up, further calls with null keep returning null.
    EXPECT_EQ(ralWcsTok(nullptr, u";"), nullptr);
    EXPECT_EQ(ralWcsTok(nullptr, u";"), nullptr);
    char16_t only[] = u";;;";
    EXPECT_EQ(ralWcsTok(only, u";"), nullptr);
}

TEST(toolkitWcs, SprintfSkipsFlagsAndIsBounded) {
    char16_t buf[64];
    // Width and precision are read but have no effect, so %5.2d gives "7". The unknown %q turns
    // into "NotSupported", which makes 1 + 1 + 6 + 1 + 12 = 21 units.
    EXPECT_EQ(sprintfW(buf, 64, u"%5.2d|%s|%q", 7, static_cast<const char16_t*>(nullptr)), 21);
    EXPECT_EQ(U(buf), u"7|(null)|NotSupported");

    struct Case {
        const char16_t* format;
        U expected;
    };
    // Each case formats the same argument list.
    const Case cases[] = {
        {u"%d %i %u", u"-5 -5 4294967291"},
        {u"%x %X %o", u"FFFFFFFB FFFFFFFB 37777777773"},
        {u"%-08ld|%%|%d|%+d|%c", u"-5|%|-5|-5|A"},
        {u"%", u"NotSupported"},
        {u"ab%-5", u"abNotSupported"},
    };
    // Formats with fewer conversions leave the remaining arguments unread, and %% takes none. A
    // format that ends inside a conversion, as "%" and "ab%-5" do, yields "NotSupported" at that
    // place.
    for (const Case& c : cases) {
        sprintfW(buf, 64, c.format, -5, -5, -5, u'A');
        EXPECT_EQ(U(buf), c.expected) << std::string(c.expected.begin(), c.expected.end());
    }
    // Floating-point values are printed as integers: -2.9 loses its fraction and becomes -2, and
    // 1e300 is held at INT32_MAX.
    sprintfW(buf, 64, u"%d|%d|%f|%e|%S", INT32_MIN, INT32_MAX, -2.9, 1e300, u"wide");
    EXPECT_EQ(U(buf), u"-2147483648|2147483647|-2|2147483647|wide");
    sprintfW(buf, 64, u"%p", reinterpret_cast<void*>(0x1234abcdULL));
    EXPECT_EQ(U(buf), u"1234ABCD");

    // A small destination cuts the text and stays terminated.
    char16_t small[6] = {1, 1, 1, 1, 1, 1};
    // The size of 5 includes the terminator, so four units fit and 4 is returned, not the full
    // length of 8. The 1 in small[5] must survive as proof that nothing was written past the size.
    EXPECT_EQ(sprintfW(small, 5, u"%s", u"abcdefgh"), 4);
    EXPECT_EQ(U(small), u"abcd");
    EXPECT_EQ(small[5], 1);
    // And never more than 1023 units, whatever the destination.
    std::u16string big(5000, u'x');
    std::u16string out(6000, u'\0');
    EXPECT_EQ(sprintfW(out.data(), out.size(), u"%s", big.c_str()), 1023);
}

TEST(toolkitWcs, ItoW) {
    struct Case {
        int32_t value;
        int base;
        const char16_t* text;
    };
    // Base 10 prints a sign; in the other bases a negative value shows its 32-bit pattern, so -5
    // in base 16 is FFFFFFFB. The longest text is -1 in base 2 with 32 digits, which fits the 40
    // units of buf with its terminator.
    const Case cases[] = {
        {-5, 10, u"-5"},
        {255, 16, u"FF"},
        {0, 10, u"0"},
        {0, 2, u"0"},
        {INT32_MIN, 10, u"-2147483648"},
        {-5, 16, u"FFFFFFFB"},
        {-1, 2, u"11111111111111111111111111111111"},
        {35, 36, u"Z"},
        {INT32_MAX, 10, u"2147483647"},
        {8, 8, u"10"},
    };
    char16_t buf[40];
    for (const Case& c : cases) {
        ASSERT_EQ(ralItoW(c.value, buf, c.base), buf) << c.value;
        EXPECT_EQ(U(buf), U(c.text)) << c.value << " base " << c.base;
    }
    // Bases 2 and 36 are accepted above; 1 and 37, just outside, give null, as does a null buffer.
    EXPECT_EQ(ralItoW(5, buf, 1), nullptr);
    EXPECT_EQ(ralItoW(5, buf, 37), nullptr);
    EXPECT_EQ(ralItoW(5, nullptr, 10), nullptr);
}

TEST(toolkitWcs, Wtoi) {
    struct Case {
        const char16_t* text;
        int32_t value;
    };
    // White space and one sign may come before the digits, and the first other character ends the
    // number. Values out of range stop at the nearest limit instead of wrapping: 3000000000 gives
    // INT32_MAX. Digits of other scripts count by their value, so full-width one and two make 12.
    const Case cases[] = {
        {u"  +42abc", 42},
        {u"\xFF11\xFF12", 12},
        {u"-99999999999", INT32_MIN},
        {u"2147483648", INT32_MAX},
        {u"2147483647", INT32_MAX},
        {u"-2147483648", INT32_MIN},
        {u"-2147483647", -2147483647},
        {u"3000000000", INT32_MAX},
        {u"x12", 0},
        {u"", 0},
        {u"-", 0},
        {u"\x3000\xFEFF-7", -7},
        {u"\x0661\x0662\x0663", 123},
        {u"1\x00B2", 1},        // superscript two is no member of the digit class
        {u"4\x1369", 4},        // a digit-class member without a mapping ends the number
        {u"\x0BE7\x0BE8", 12},  // Tamil one and two
        {u"12 34", 12},
    };
    // The message shows the first unit of the text; for the empty string that is its terminator,
    // so the range stays inside the literal.
    for (const Case& c : cases) EXPECT_EQ(ralWtoi(c.text), c.value) << std::string(c.text, c.text + 1);
    EXPECT_EQ(ralWtoi(nullptr), 0);
}

// A character without a mapping comes back unchanged. 0x0BE6 is such a case, although its
// neighbours 0x0BE7 and 0x0BE8 convert to 1 and 2 in the Wtoi test.
TEST(toolkitWcs, DigitToAscii) {
    EXPECT_EQ(ralDigitToAscii(u'7'), u'7');
    EXPECT_EQ(ralDigitToAscii(0xFF19), u'9');
    EXPECT_EQ(ralDigitToAscii(0x0966), u'0');
    EXPECT_EQ(ralDigitToAscii(0x00B2), 0x00B2);
    EXPECT_EQ(ralDigitToAscii(0x0BE6), 0x0BE6);
    EXPECT_EQ(ralDigitToAscii(u'a'), u'a');
    EXPECT_EQ(ralDigitToAscii(0xFFFF), 0xFFFF);
}

TEST(toolkitWcs, ClassesAndUpperCase) {
    struct Case {
        char16_t c;
        int space, alpha, digit;
    };
    // 0x0000 belongs to no class and 0xFFFF to all three. Pairs such as 0x200B and 0x200C, or
    // 0x4DB4 and 0x4DB5, sit on both sides of the end of a range, where an error of one would
    // show.
    const Case cases[] = {
        {0x0000, 0, 0, 0}, {0xFFFF, 1, 1, 1}, {0xFEFF, 1, 0, 0}, {u' ', 1, 0, 0},   {0x00A0, 1, 0, 0},
        {0x200B, 1, 0, 0}, {0x200C, 0, 0, 0}, {u'A', 0, 1, 0},   {0x00D7, 0, 0, 0}, {0x00B5, 0, 1, 0},
        {0x4DB4, 0, 1, 0}, {0x4DB5, 0, 0, 0}, {0x9FA5, 0, 0, 0}, {0xD7A2, 0, 1, 0}, {0x1885, 0, 1, 0},
        {u'5', 0, 0, 1},   {0x0BE6, 0, 0, 0}, {0x1371, 0, 0, 1}, {0xFF10, 0, 0, 1}, {0x00B2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ralIsSpaceW(c.c), c.space) << std::hex << int{c.c};
        EXPECT_EQ(ralIsAlphaW(c.c), c.alpha) << std::hex << int{c.c};
        EXPECT_EQ(ralIsDigitW(c.c), c.digit) << std::hex << int{c.c};
        // Alphanumeric has no column of its own: it must be exactly 1 when either alpha or digit
        // is set.
        EXPECT_EQ(ralIsAlnumW(c.c), c.alpha || c.digit ? 1 : 0) << std::hex << int{c.c};
    }
    struct Upper {
        char16_t c, upper;
    };
    // Several characters may share one upper case: 'i' and 0x0131 both give 'I'. Characters
    // without one, such as 0x00DF, 0xFFFF and 'A' itself, come back unchanged.
    const Upper uppers[] = {
        {u'a', u'A'},     {u'i', u'I'},     {u'k', u'K'},     {0x00E5, 0x00C5}, {0x00B5, 0x039C},
        {0x00FF, 0x0178}, {0x0131, u'I'},   {0x017F, u'S'},   {0x03C2, 0x03A3}, {0x03B8, 0x0398},
        {0x03C9, 0x03A9}, {0x1F80, 0x1F88}, {0x1FA7, 0x1FAF}, {0x1FF3, 0x1FFC}, {0x0450, 0x0400},
        {0xFF41, 0xFF21}, {u'A', u'A'},     {0x01C5, 0x01C5}, {0x00DF, 0x00DF}, {0xFFFF, 0xFFFF},
        {0x0000, 0x0000}, {0x1E9B, 0x1E60}, {0x01C6, 0x01C4}, {0x0101, 0x0100}, {0x1F70, 0x1FBA},
    };
    for (const Upper& u : uppers) EXPECT_EQ(ralToUpperW(u.c), u.upper) << std::hex << int{u.c};
}

TEST(toolkitWcs, UpperIsTheInverseOfLowerWhereBothExist) {
    // Every upper-case result lowers back to the character, apart from the
    // characters that only fold upwards.
    int roundTrips = 0;
    // Round trips are counted, not demanded of every character, because 0x0131 and 'i' both go up
    // to 'I', which can lower to one of them at most. The loop leaves out 0 and 0xFFFF.
    for (unsigned c = 1; c < 0xFFFF; ++c) {
        char16_t u = ralToUpperW(static_cast<char16_t>(c));
        if (u == c) continue;
        if (ralToLowerW(u) == c) ++roundTrips;
    }
    EXPECT_GT(roundTrips, 500);
    // The other direction is strict: going down, up and down again must end at the same lower-case
    // character, even if the way up lands on a character other than c.
    for (unsigned c = 1; c < 0xFFFF; ++c) {
        char16_t l = ralToLowerW(static_cast<char16_t>(c));
        if (l == c) continue;
        char16_t back = ralToUpperW(l);
        // Where two characters lower to the same one the smaller is its upper case.
        EXPECT_LE(back, c) << std::hex << c;
        EXPECT_EQ(ralToLowerW(back), l) << std::hex << c;
    }
}

// The indexes 277 and 417 below are the last entries for the counts checked here, so a change to a
// table means changing both. The three class tables begin with an entry 0..0, yet 0x0000 is
// expected to be in no class.
TEST(toolkitWcs, TableCounts) {
    EXPECT_EQ(std::size(ralSpaceRangesW), 13u);
    EXPECT_EQ(std::size(ralDigitRangesW), 23u);
    EXPECT_EQ(std::size(ralAlphaRangesW), 278u);
    EXPECT_EQ(std::size(ralUpperRangesW), 418u);
    EXPECT_EQ(std::size(ralDigitToAsciiTable), 20u);
    for (const auto* t : {ralSpaceRangesW, ralDigitRangesW, ralAlphaRangesW}) {
        EXPECT_EQ(t[0].low, 0);
        EXPECT_EQ(t[0].high, 0);
    }
    EXPECT_EQ(ralAlphaRangesW[277].low, 0xFFFF);
    EXPECT_EQ(ralUpperRangesW[417].low, 0xFFFF);
    // Comparing the end of one range with the start of the next rules out overlaps and duplicates
    // as well as wrong order. Ranges may touch but not share a character.
    for (size_t i = 1; i < std::size(ralUpperRangesW); ++i)
        EXPECT_LT(ralUpperRangesW[i - 1].high, ralUpperRangesW[i].low) << i;
    for (size_t i = 1; i < std::size(ralAlphaRangesW); ++i)
        EXPECT_LT(ralAlphaRangesW[i - 1].high, ralAlphaRangesW[i].low) << i;
}

}  // namespace
