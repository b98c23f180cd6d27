// Shift-JIS <-> UTF-16 tables and converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"
#include "textanalysis/jis0208pairs.h"
#include "textanalysis/jistables.h"
#include "textanalysis/romsettings.h"
#include "textanalysis/romunicode.h"

namespace dic {
namespace {

// Runs the generator and compares its output with the list in the source tree, so a change to
// either alone fails here.
TEST(DicJisTablesTest, CommittedPairListMatchesGenerator) {
    const std::string out = testsupport::testDir() + "/jis0208.inc";
    const testsupport::RunResult r = testsupport::runProgram(SK_JIS0208GEN, {out});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string generated = testsupport::readText(out);
    // Two empty texts would compare equal and hide a generator that wrote nothing.
    EXPECT_FALSE(generated.empty());
    EXPECT_EQ(generated, testsupport::readText(std::string(SK_SOURCE_DIR) + "/textanalysis/jis0208pairs.inc"));
}

// A code below 0x100 stands for a single byte. The half-width kana fill 0xA1 to 0xDF without a
// gap, 63 codes, and with 6879 pairs make 6942.
TEST(DicJisTablesTest, PairListHoldsTheJisRepertoireAndHalfWidthKana) {
    size_t doubleByte = 0;
    size_t singleByte = 0;
    for (const JisPair& pair : kJis0208Pairs) {
        const unsigned lead = pair.sjis >> 8;
        if (lead == 0) {
            ++singleByte;
            EXPECT_GE(pair.sjis, 0xA1);
            EXPECT_LE(pair.sjis, 0xDF);
            continue;
        }
        ++doubleByte;
        // Leads 0x85 to 0x87 and those from 0xEB up hold no pair of the list; the reading test
        // below relies on 0x87 and 0xF0 being unmapped.
        const bool jisLead =
            (lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA);
        EXPECT_TRUE(jisLead) << std::hex << pair.sjis;
    }
    EXPECT_EQ(doubleByte, 6879u);
    EXPECT_EQ(singleByte, 63u);
    EXPECT_EQ(jisPairCount(), 6942u);
}

class DicRomUnicodeTest : public ::testing::Test {
protected:
    // Copies the text at once, since the pointer is good only until the next call in this
    // direction. A null result becomes a visible mark, so it cannot pass for an empty text.
    std::string toLocal(const std::u16string& text, int32_t flag) {
        char* out = nullptr;
        EXPECT_EQ(unicode.unicodeToLocal(text.c_str(), &out, flag), 0);
        return out != nullptr ? std::string(out) : std::string("<null>");
    }
    std::u16string toUnicode(const std::string& text) {
        char16_t* out = nullptr;
        EXPECT_EQ(unicode.localToUnicode(text.c_str(), &out), 0);
        return out != nullptr ? std::u16string(out) : std::u16string(u"<null>");
    }

    // Declared before the converter, which is given its address.
    RomSettings settings{nullptr};
    RomUnicode unicode{&settings};
};

// The lead byte goes first: 0x82A0 becomes 0x82 0xA0, and 0xB1 stays one byte.
std::string bytes(uint16_t code) {
    if (code < 0x100) return std::string(1, static_cast<char>(code));
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

struct TellingRow {
    uint16_t sjis;
    char16_t unicode;
};

// Most of these rows are ones on which Shift-JIS tables commonly disagree, such as 0x8160 as
// U+301C or U+FF5E and 0x8161 as U+2016 or U+2225. The values fix this converter's choice.
TEST_F(DicRomUnicodeTest, TellingRowsMapBothWaysWithEitherFlag) {
    const TellingRow rows[] = {
        {0x7E, 0x007E},   {0x8150, 0xFFE3}, {0x8160, 0x301C}, {0x8161, 0x2016}, {0x817C, 0xFF0D},
        {0x818F, 0xFFE5}, {0x8191, 0x00A2}, {0x8192, 0x00A3}, {0x81CA, 0x00AC}, {0x8140, 0x3000},
        {0x82A0, 0x3042}, {0x8341, 0x30A2}, {0x88EA, 0x4E00}, {0xA1, 0xFF61},   {0xDF, 0xFF9F},
    };
    for (const TellingRow& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.sjis);
        EXPECT_EQ(toUnicode(bytes(row.sjis)), std::u16string(1, row.unicode));
        for (int32_t flag : {0, 1}) EXPECT_EQ(toLocal(std::u16string(1, row.unicode), flag), bytes(row.sjis));
    }
}

// Two codes read as the same backslash, so the way back needs the flag: 0 gives the single byte, 1
// the double-byte code. The yen sign and the overline are accepted on the way out only and ignore
// the flag.
TEST_F(DicRomUnicodeTest, BackslashRowsFollowTheFlag) {
    EXPECT_EQ(toUnicode("\x5C"), u"\\");
    EXPECT_EQ(toUnicode("\x81\x5F"), u"\\");
    EXPECT_EQ(toLocal(u"\\", 0), "\x5C");
    EXPECT_EQ(toLocal(u"\\", 1), "\x81\x5F");
    for (int32_t flag : {0, 1}) {
        EXPECT_EQ(toLocal(u"\u00A5", flag), "\x5C");
        EXPECT_EQ(toLocal(u"\u203E", flag), "\x7E");
    }
}

// U+FF5E and U+2225 are the other tables' choices for 0x8160 and 0x8161 and have no code here. A
// surrogate is looked up as a single unit and gives one blank too.
TEST_F(DicRomUnicodeTest, CharactersWithoutCodeGiveBlank) {
    const char16_t unmapped[] = {0xFF3C, 0xFF5E, 0xAC00, 0xA000, 0xDFFF, 0xD800, 0xE000, 0xFFFF,
                                 0x2225, 0x00E9, 0x0080, 0x009F, 0x00A0, 0x00A1, 0x00DF, 0x00FF};
    for (char16_t unit : unmapped) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(unit));
        for (int32_t flag : {0, 1}) EXPECT_EQ(toLocal(std::u16string(1, unit), flag), " ");
    }
    // A blank in place of é keeps the following character intact.
    EXPECT_EQ(toLocal(u"\u00E9A", 0), " A");
}

TEST_F(DicRomUnicodeTest, LatinOneHasCodesOnlyForJisCharacters) {
    const char16_t withCode[] = {0xA2, 0xA3, 0xA5, 0xA7, 0xA8, 0xAC, 0xB0, 0xB1, 0xB4, 0xB6, 0xD7, 0xF7};
    for (char16_t unit = 0x80; unit <= 0xFF; ++unit) {
        const bool listed = std::find(std::begin(withCode), std::end(withCode), unit) != std::end(withCode);
        const std::string local = toLocal(std::u16string(1, unit), 1);
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(unit));
        if (listed) {
            EXPECT_NE(local, " ");
            // The yen sign goes out as 0x5C, which reads back as a backslash, so it cannot
            // round-trip.
            if (unit != 0xA5) {
                EXPECT_EQ(toUnicode(local), std::u16string(1, unit));
            }
        } else {
            EXPECT_EQ(local, " ");
        }
    }
}

// Asserts rather than expects, so one broken rule does not report thousands of pairs.
TEST_F(DicRomUnicodeTest, EveryJisCodeRoundTripsWithFlagOne) {
    size_t checked = 0;
    for (const JisPair& pair : kJis0208Pairs) {
        const std::string local = bytes(pair.sjis);
        const std::u16string unit = toUnicode(local);
        ASSERT_EQ(unit, std::u16string(1, pair.unicode)) << std::hex << pair.sjis;
        ASSERT_EQ(toLocal(unit, 1), local) << std::hex << pair.sjis;
        // With flag 0 the backslash of 0x815F comes back as 0x5C; the last line of the test checks
        // that case.
        if (pair.sjis != 0x815F) {
            ASSERT_EQ(toLocal(unit, 0), local) << std::hex << pair.sjis;
        }
        ++checked;
    }
    EXPECT_EQ(checked, jisPairCount());
    EXPECT_EQ(toLocal(toUnicode("\x81\x5F"), 0), "\x5C");
}

TEST_F(DicRomUnicodeTest, AsciiMapsToItself) {
    for (int code = 1; code < 0x80; ++code) {
        // The backslash turns into two bytes with flag 1 and has its own test. Code 0 is left out
        // of the loop because it ends the text.
        if (code == 0x5C) continue;
        const char c = static_cast<char>(code);
        const std::string one(1, c);
        EXPECT_EQ(toUnicode(one), std::u16string(1, static_cast<char16_t>(c)));
        EXPECT_EQ(toLocal(std::u16string(1, static_cast<char16_t>(c)), 1), one);
    }
}

// 0x80, 0xFE and 0xFF vanish, as does a lead byte with nothing after it. A pair without a mapping
// gives one U+FFFD for both its bytes, while 0xA0 gives one for itself alone, so the A behind
// either is kept.
TEST_F(DicRomUnicodeTest, ShiftJisReadingEdges) {
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"lone 0xFF", "\xFF", u""},
        {"skipped bytes",
         "A\x80"
         "B\xFE"
         "C\xFF",
         u"ABC"},
        {"lead byte before the end", "A\x82", u"A"},
        {"lead byte B before the end", "A\xE0", u"A"},
        {"vendor row continues",
         "\x87\x40"
         "A",
         u"\uFFFD"
         "A"},
        {"unmapped lead row",
         "\xF0\x40"
         "A",
         u"\uFFFD"
         "A"},
        {"unmapped cell",
         "\x82\x40"
         "A",
         u"\uFFFD"
         "A"},
        {"0xA0 continues",
         "\xA0"
         "A",
         u"\uFFFD"
         "A"},
        {"mixed", "a\x82\xA0\xB1z", u"a\u3042\uFF71z"},
    };
    for (const Case& c : cases) EXPECT_EQ(toUnicode(c.in), c.out) << c.name;
}

TEST_F(DicRomUnicodeTest, NullTextGivesNullAndZero) {
    // Starts from a pointer that is not null and is never followed, so the null found afterwards
    // must have been stored by the call.
    char* local = reinterpret_cast<char*>(1);
    char16_t* wide = reinterpret_cast<char16_t*>(1);
    EXPECT_EQ(unicode.unicodeToLocal(nullptr, &local, 0), 0);
    EXPECT_EQ(local, nullptr);
    EXPECT_EQ(unicode.localToUnicode(nullptr, &wide), 0);
    EXPECT_EQ(wide, nullptr);
}

TEST_F(DicRomUnicodeTest, BuffersGrowAndAreReused) {
    // Double-byte output for every unit fills the buffer to its bound.
    for (size_t units : {0u, 1u, 511u, 512u, 513u, 3000u, 100u}) {
        // The sizes step over 512 and up to 3000, then drop to 100: a shorter text in a buffer
        // already grown must end at its own length, with nothing left of the longer one.
        const std::u16string text(units, u'\u3042');
        std::string expected;
        for (size_t i = 0; i < units; ++i) expected += "\x82\xA0";
        EXPECT_EQ(toLocal(text, 0), expected) << units;
        EXPECT_EQ(toUnicode(expected), text) << units;
    }
    // The returned text lives until the next call of the same direction.
    char* first = nullptr;
    ASSERT_EQ(unicode.unicodeToLocal(u"\u3042", &first, 0), 0);
    char16_t* wide = nullptr;
    // A call in the other direction comes between, so the check below holds only if the two
    // directions keep separate buffers.
    ASSERT_EQ(unicode.localToUnicode("A", &wide), 0);
    EXPECT_STREQ(first, "\x82\xA0");
}

}  // namespace
}  // namespace dic
