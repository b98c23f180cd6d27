// Code-page conversions: round trips, unmappable and malformed input.
#include "platform/codepage.h"

#include "platform/kernel.h"

#include <gtest/gtest.h>

namespace {

// One text and its exact encoding in a page, checked in both directions.
struct RoundTrip {
    unsigned page;
    std::u16string text;
    std::string bytes;
};

// In the first case the katakana's second byte is 0x41, the same as a plain A, so a converter that
// ignored lead bytes would yield an extra A. The empty text must stay empty both ways.
TEST(platformCodePage, RoundTripsForAllFivePages) {
    const RoundTrip cases[] = {
        {932, u"A\u30A2\u4E2D", "A\x83\x41\x92\x86"},  // katakana a, middle
        {932, u"\uFF71", "\xB1"},                      // half-width katakana a
        {936, u"\u4E2D\u00E9x", "\xD6\xD0\xA8\xA6x"},  // middle, e acute
        {949, u"\uAC00\uD55C", "\xB0\xA1\xC7\xD1"},    // hangul ga, han
        {950, u"\u4E2D\u20AC", "\xA4\xA4\xA3\xE1"},    // middle, euro
        {1252, u"caf\u00E9 \u20AC", "caf\xE9 \x80"},   // e acute, euro
        {1252, u"", ""},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(pkUtf16ToCodePage(c.text, c.page), c.bytes) << c.page;
        EXPECT_EQ(pkCodePageToUtf16(c.bytes, c.page), c.text) << c.page;
    }
}

// Each unmappable character costs one question mark and the text around it survives, as in the
// 1252 case where the e acute after the hangul still becomes E9.
TEST(platformCodePage, UnmappableCharactersBecomeQuestionMarks) {
    const struct {
        unsigned page;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {932, u"a\u0E01b", "a?b"},  // Thai ko kai is in none of the pages
        {936, u"\uAC00", "?"},      // hangul in the simplified Chinese page
        {949, u"x\u00E9", "x?"},      {950, u"\u30A2", "?"}, {1252, u"\uAC00\u00E9", "?\xE9"},
        {1252, u"\U0001F600!", "?!"},  // a surrogate pair is one character
        {932, u"\U0001F600", "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(pkUtf16ToCodePage(c.text, c.page), c.bytes) << c.page;
}

TEST(platformCodePage, LoneSurrogatesBecomeQuestionMarks) {
    // The unit after the high surrogate is no low surrogate, so only the first becomes a question
    // mark and the A must not be swallowed with it. These arrays have no terminator, hence the
    // explicit length of 2.
    const char16_t highThenA[] = {0xD83D, u'A'};
    const char16_t lowAlone[] = {0xDE00, u'B'};
    const char16_t highAtEnd[] = {u'C', 0xD83D};
    EXPECT_EQ(pkUtf16ToCodePage(highThenA, 2, 1252), "?A");
    EXPECT_EQ(pkUtf16ToCodePage(lowAlone, 2, 1252), "?B");
    EXPECT_EQ(pkUtf16ToCodePage(highAtEnd, 2, 932), "C?");
}

// A bad byte is replaced alone: the z or q behind it must come through.
TEST(platformCodePage, MalformedBytesBecomeQuestionMarks) {
    EXPECT_EQ(pkCodePageToUtf16(std::string("ab\x83"), 932), u"ab?") << "lead byte cut off at the end";
    EXPECT_EQ(pkCodePageToUtf16(std::string("\x81z"), 1252), u"?z") << "byte with no character";
    EXPECT_EQ(pkCodePageToUtf16(std::string("\xFFq"), 949), u"?q");
}

TEST(platformCodePage, UnknownPagesGiveNothing) {
    for (unsigned page : {0u, 437u, 1250u, 65001u}) {
        EXPECT_FALSE(pkCodePageSupported(page));
        // Cleared on each round so the error checked below comes from this conversion and not from
        // the round before.
        pkSetLastError(0);
        EXPECT_EQ(pkUtf16ToCodePage(u"abc", page), "");
        EXPECT_EQ(pkGetLastError(), PK_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(pkCodePageToUtf16(std::string("abc"), page), u"");
    }
    for (unsigned page : {932u, 936u, 949u, 950u, 1252u}) EXPECT_TRUE(pkCodePageSupported(page));
}

// Each round adds two UTF-16 units and three bytes, 40000 units and 60000 bytes in total. The odd
// stride puts characters across buffer edges: a cut at 4096 bytes, for instance, falls right after
// an 83 lead byte.
TEST(platformCodePage, LongTextConvertsWhole) {
    std::u16string text;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        text += u"\u30A2z";
        bytes += "\x83\x41z";
    }
    EXPECT_EQ(pkUtf16ToCodePage(text, 932), bytes);
    EXPECT_EQ(pkCodePageToUtf16(bytes, 932), text);
}

}  // namespace
