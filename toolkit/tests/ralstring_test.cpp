// The dual-mode string layer in both modes: dispatch, conversions between
// the modes, single-byte classes per code page, line reading, code page by
// language letter and local time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "syslayer/ralcodepage.h"
#include "tktest_util.h"
#include "toolkit/ralstring.h"

namespace {

using U = std::u16string;

// Runs the mode-taking string calls with mode 0 on char text and mode 1 on char16_t text and
// compares the answers with fixed values. Text travels as void pointers, so a test casts a result
// back to the unit type of the mode it passed. The code page set by ralSetCodePage stays in force
// between calls and decides the mode 0 classes, so the fixture puts 1252 back after its tests.
// Line reading works on files written to the test's own folder and opened in binary.
class toolkitModeStrings : public ::testing::Test {
protected:
    // Also runs when an ASSERT ends a test early, so a test stopped under page 936 or 932 does not
    // pass that page on to the next.
    void TearDown() override { ralSetCodePage(1252); }
};

// The same operations in both modes give the same answers on ASCII text.
TEST_F(toolkitModeStrings, DispatchAgreesAcrossModes) {
    struct Text {
        const void* abc;
        const void* abd;
        const void* set;
        const void* bc;
    };
    // The void pointers hide the unit type, so mode 0 must go with this row and mode 1 with the
    // wide one.
    const Text narrow{"abc,b", "abd", ",", "bc"};
    const Text wide{u"abc,b", u"abd", u",", u"bc"};
    for (int mode : {0, 1}) {
        const Text& t = mode == 1 ? wide : narrow;
        int unit = ralCharSize(mode);
        EXPECT_EQ(unit, mode == 1 ? 2 : 1);
        EXPECT_EQ(ralStrLen(mode, t.abc), 5u) << mode;
        // The byte length leaves out the terminator: 5 in mode 0, 10 in mode 1.
        EXPECT_EQ(ralStrByteLen(mode, t.abc), 5u * unit) << mode;
        EXPECT_LT(ralStrCmp(mode, t.abc, t.abd), 0) << mode;
        EXPECT_EQ(ralStrNCmp(mode, t.abc, t.abd, 2), 0) << mode;
        // Turns a hit into a unit index by dividing the byte distance by the unit size: the last b
        // lies 8 bytes in for mode 1, which gives 4.
        auto offset = [&](void* p) { return (static_cast<const char*>(p) - static_cast<const char*>(t.abc)) / unit; };
        EXPECT_EQ(offset(ralStrChr(mode, t.abc, 'b')), 1) << mode;
        EXPECT_EQ(offset(ralStrRChr(mode, t.abc, 'b')), 4) << mode;
        EXPECT_EQ(offset(ralStrPBrk(mode, t.abc, t.set)), 3) << mode;
        EXPECT_EQ(offset(ralStrStr(mode, t.abc, t.bc)), 1) << mode;
        // The third string serves as a set here: a and b are in it, c is not, so the span is 2.
        EXPECT_EQ(ralStrSpn(mode, t.abc, t.abd), 2u) << mode;
        EXPECT_EQ(ralStrChr(mode, t.abc, 'z'), nullptr) << mode;

        // The caller owns the copy and releases it with std::free. The writes below need it
        // because the rows point at string literals.
        void* copy = ralStrDup(mode, t.abc);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ralStrCmp(mode, copy, t.abc), 0);
        ralCharPut(mode, copy, 'X');
        EXPECT_EQ(ralCharGet(mode, copy), unsigned{'X'});
        ralStrLwr(mode, copy);
        EXPECT_EQ(ralCharGet(mode, copy), unsigned{'x'});
        // Points at the terminator, five units in, so the unit before it is number 4, the last b.
        const void* end = static_cast<char*>(copy) + 5 * unit;
        EXPECT_EQ(ralCharPrev(mode, copy, end), static_cast<char*>(copy) + 4 * unit);
        // Nothing comes before the start of the text, which is answered with null.
        EXPECT_EQ(ralCharPrev(mode, copy, copy), nullptr);
        std::free(copy);
    }
    EXPECT_EQ(ralStrDup(0, nullptr), nullptr);
}

TEST_F(toolkitModeStrings, CopyCatAndTokenizeInBothModes) {
    char n[16];
    ralStrCpy(0, n, "ab");
    ralStrCat(0, n, "cd");
    EXPECT_STREQ(n, "abcd");
    char16_t w[16];
    ralStrCpy(1, w, u"ab");
    ralStrCat(1, w, u"cd");
    EXPECT_EQ(U(w), u"abcd");
    // The count of 3 covers x, y and the terminator, so nothing of the earlier abcd shows.
    ralStrNCpy(1, w, u"xy", 3);
    EXPECT_EQ(U(w), u"xy");

    // Tokenizing writes into the text, so it needs an array and not a literal. A null text
    // continues where the last call stopped.
    char16_t wt[] = u"a b";
    EXPECT_EQ(U(static_cast<char16_t*>(ralStrTok(1, wt, u" "))), u"a");
    EXPECT_EQ(U(static_cast<char16_t*>(ralStrTok(1, nullptr, u" "))), u"b");
    EXPECT_EQ(ralStrTok(1, nullptr, u" "), nullptr);
    char nt[] = "a b";
    EXPECT_STREQ(static_cast<char*>(ralStrTok(0, nt, " ")), "a");
}

TEST_F(toolkitModeStrings, WidenSignExtendsAndNarrowKeepsTheLowByte) {
    const char bytes[] = {0x41, static_cast<char>(0xE9), 0};
    ModeString wide(1, bytes);
    ASSERT_NE(wide.get(), nullptr);
    const auto* units = static_cast<const char16_t*>(wide.get());
    EXPECT_EQ(units[0], 0x0041);
    // As a signed char 0xE9 is -23, and widened to 16 bits that is 0xFFE9, not the Latin letter
    // 0x00E9.
    EXPECT_EQ(units[1], 0xFFE9);
    EXPECT_EQ(units[2], 0);
    // Narrowing takes the low byte, so 0xFFE9 becomes 0xE9 again and the round trip loses nothing.
    SbcsString back(1, units);
    EXPECT_EQ(std::string(back.get()), std::string(bytes));
    const char16_t japanese[] = {0x65E5, 0x0041, 0};
    SbcsString cut(1, japanese);
    // 0x65E5 is cut to 0xE5. The literal is in two parts because \xE5A would be read as one
    // escape.
    EXPECT_EQ(std::string(cut.get()),
              "\xE5"
              "A");
    // Other modes copy.
    ModeString plain(0, "text");
    EXPECT_STREQ(static_cast<const char*>(plain.get()), "text");
    SbcsString plainBack(0, "text");
    EXPECT_STREQ(plainBack.get(), "text");
    ModeString none(1, nullptr);
    EXPECT_EQ(none.get(), nullptr);
}

TEST_F(toolkitModeStrings, SingleByteClassesFollowTheCodePage) {
    struct Case {
        unsigned c;
        int digit1252, alpha1252, space1252;
        int alphaDbcs, spaceDbcs;
    };
    // Bytes such as 0xE9 and 0xA0 have a class under 1252 and none under the double-byte page.
    // 0x100 does not fit a byte and 0 is the terminator, so neither has a class on either page.
    const Case cases[] = {
        {'7', 1, 0, 0, 0, 0},  {'a', 0, 1, 0, 1, 0},  {' ', 0, 0, 1, 0, 1},  {'\t', 0, 0, 1, 0, 1},
        {0xE9, 0, 1, 0, 0, 0}, {0xA0, 0, 0, 1, 0, 0}, {0x8A, 0, 1, 0, 0, 0}, {0xD7, 0, 0, 0, 0, 0},
        {0xB2, 0, 0, 0, 0, 0}, {0xFF, 0, 1, 0, 0, 0}, {0x85, 0, 0, 0, 0, 0}, {0x100, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ralSetCodePage(1252), 0);
        EXPECT_EQ(ralIsDigit(0, c.c), c.digit1252) << std::hex << c.c;
        EXPECT_EQ(ralIsAlpha(0, c.c), c.alpha1252) << std::hex << c.c;
        EXPECT_EQ(ralIsSpace(0, c.c), c.space1252) << std::hex << c.c;
        ASSERT_EQ(ralSetCodePage(936), 0);
        // One digit column serves both pages, as the expected digits do not change with the page.
        EXPECT_EQ(ralIsDigit(0, c.c), c.digit1252) << std::hex << c.c;
        EXPECT_EQ(ralIsAlpha(0, c.c), c.alphaDbcs) << std::hex << c.c;
        EXPECT_EQ(ralIsSpace(0, c.c), c.spaceDbcs) << std::hex << c.c;
    }
    // Mode 1 uses the UTF-16 classes whatever the page.
    EXPECT_EQ(ralIsSpace(1, 0xFEFF), 1);
    // A Han character counts as a letter, and the full-width five below as a digit.
    EXPECT_EQ(ralIsAlpha(1, 0x4E00), 1);
    EXPECT_EQ(ralIsDigit(1, 0xFF15), 1);
}

TEST_F(toolkitModeStrings, UpperCaseByMode) {
    // The capital of 0xFF lies at 0x9F in page 1252, away from the distance of 0x20 that takes
    // 0xE9 to 0xC9.
    EXPECT_EQ(ralToUpper(0, 0xFF), 0x9Fu);
    EXPECT_EQ(ralToUpper(0, 0xDF), 0xDFu);
    // The page has no capital for this byte, so it comes back unchanged; mode 1 below can give
    // 0x039C.
    EXPECT_EQ(ralToUpper(0, 0xB5), 0xB5u);
    EXPECT_EQ(ralToUpper(0, 0xE9), 0xC9u);
    EXPECT_EQ(ralToUpper(0, 0x9A), 0x8Au);
    EXPECT_EQ(ralToUpper(0, 'q'), unsigned{'Q'});
    EXPECT_EQ(ralToUpper(0, 0x1FF), 0x1FFu);
    EXPECT_EQ(ralToUpper(1, 0x00B5), 0x039Cu);
    // A mode other than 0 and 1 hands the character back as it is.
    EXPECT_EQ(ralToUpper(2, 'a'), unsigned{'a'});
    char lower[] = "\xC9T\xC9";
    ralStrLwr(0, lower);
    EXPECT_STREQ(lower, "\xE9t\xE9");
}

TEST_F(toolkitModeStrings, AtoiInBothModes) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Leading blanks and a sign are taken, and reading stops at the first other character. Values
    // beyond 32 bits are held at the limits: 2147483648 gives INT32_MAX. The byte 0xA0 is a blank
    // under 1252, so the 5 after it is still read.
    const Case cases[] = {
        {"  +42abc", 42},
        {"-17", -17},
        {"x12", 0},
        {"2147483648", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"\xA0"
         "5",
         5},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ralAtoi(0, c.text), c.value) << c.text;
        U wide(c.text, c.text + std::strlen(c.text));
        // Where char is signed, 0xA0 was copied as 0xFFA0; keeping the low byte makes it 0x00A0,
        // the wide form of that blank.
        for (char16_t& u : wide) u = static_cast<unsigned char>(u);
        EXPECT_EQ(ralAtoi(1, wide.c_str()), c.value) << c.text;
    }
    EXPECT_EQ(ralAtoi(0, nullptr), 0);
    ASSERT_EQ(ralSetCodePage(932), 0);
    EXPECT_EQ(ralAtoi(0,
                      "\xA0"
                      "5"),
              0);  // no blank under a double-byte page
}

TEST_F(toolkitModeStrings, SprintfIsBoundedInBothModes) {
    char n[8];
    // The size includes the terminator, so seven characters fit and the 12 is cut off.
    ralSprintf(0, n, sizeof n, "%s-%d", "abcdef", 12);
    EXPECT_STREQ(n, "abcdef-");
    char16_t w[8];
    // The size counts units, not bytes: 8 for this array, although it takes 16 bytes.
    ralSprintf(1, w, 8, u"%s-%d", u"abcdef", 12);
    EXPECT_EQ(U(w), u"abcdef-");
    // As unsigned, -1 prints as 4294967295; after the three characters of -1| there is room for
    // four digits.
    ralSprintf(1, w, 8, u"%d|%u", -1, -1);
    EXPECT_EQ(U(w), u"-1|4294");
}

TEST_F(toolkitModeStrings, FgetsReadsLinesInBothModes) {
    std::string path = tktest::tempPath("lines.bin");
    // a b c d LF, then e, then a lone odd byte
    const char16_t units[] = {u'a', u'b', u'c', u'd', u'\n', u'e'};
    std::string bytes(reinterpret_cast<const char*>(units), sizeof units);
    tktest::writeFile(path, bytes + "\x01");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char16_t buf[8];
    // Room for 4 means three units and the terminator, so the first line comes in two pieces, abc
    // and then d with its line feed.
    ASSERT_NE(ralFgets(1, buf, 4, f), nullptr);
    EXPECT_EQ(U(buf), u"abc");
    ASSERT_NE(ralFgets(1, buf, 4, f), nullptr);
    EXPECT_EQ(U(buf), u"d\n");
    ASSERT_NE(ralFgets(1, buf, 4, f), nullptr);
    EXPECT_EQ(U(buf), u"e");
    // The single byte left over cannot form a unit, so the read ends as at the end of the file.
    EXPECT_EQ(ralFgets(1, buf, 4, f), nullptr);
    std::fclose(f);

    tktest::writeFile(path, "one\r\ntwo");
    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char nb[16];
    ASSERT_NE(ralFgets(0, nb, sizeof nb, f), nullptr);
    EXPECT_STREQ(nb, "one\r\n");  // binary: the CR stays
    ASSERT_NE(ralFgets(0, nb, sizeof nb, f), nullptr);
    EXPECT_STREQ(nb, "two");
    EXPECT_EQ(ralFgets(0, nb, sizeof nb, f), nullptr);
    std::rewind(f);
    ASSERT_NE(ralFgets(1, buf, 1, f), nullptr);  // room for the terminator only
    EXPECT_EQ(buf[0], 0);
    // Without room even for a terminator the answer is null, unlike the empty text for a size of
    // 1.
    EXPECT_EQ(ralFgets(1, buf, 0, f), nullptr);
    EXPECT_EQ(ralFgets(1, nullptr, 4, f), nullptr);
    std::fclose(f);
}

TEST_F(toolkitModeStrings, CodePageByLanguageLetter) {
    struct Case {
        int letter;
        int page;  // as reported: 0 for the single-byte page
    };
    // The letters are matched in lower case, so J selects no page and callers must lower the
    // letter first. Bits above the low byte are ignored: 0x100 | 'j' still gives 932.
    const Case cases[] = {{'j', 932}, {'c', 936}, {'r', 949}, {'t', 950},
                          {'g', 0},   {'e', 0},   {'J', 0},   {0x100 | 'j', 932}};
    for (const Case& c : cases) {
        // Back to the single-byte page, so that a page left by the previous row cannot pass for
        // this row's result.
        ASSERT_EQ(ralSetCodePage(1252), 0);
        // A letter without a page of its own is no error: the call returns 0 and the page stays
        // single-byte.
        EXPECT_EQ(ralCodePageForLanguage(c.letter), 0) << c.letter;
        EXPECT_EQ(ralCurrentMbcp(), c.page) << c.letter;
    }
}

TEST_F(toolkitModeStrings, LocalTimeFillsTheRecord) {
    RalLocalTime t{};
    ASSERT_EQ(ralLocalTime(&t), &t);
    EXPECT_GE(t.year, 2020);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.minute, 59);
    // 60 leaves room for a leap second.
    EXPECT_LE(t.second, 60);
    EXPECT_GE(t.milliseconds, 0);
    EXPECT_LE(t.milliseconds, 999);
    EXPECT_EQ(ralLocalTime(nullptr), nullptr);
}

}  // namespace
