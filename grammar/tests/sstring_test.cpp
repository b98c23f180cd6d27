/*
 * Checks SString and the free text-position functions in single-byte and UTF-16 form. SString
 * takes its character width from the compiler's string mode, so two fixtures set that mode before
 * a test builds strings, and the UTF-16 one restores 0 afterwards. The position functions are
 * given the mode as an argument and need no fixture. Tests with failing allocations check that a
 * string keeps its old text and that the out-of-memory flag is raised.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/sstring.h"

namespace grammar {

namespace {

// The text of a string in single-byte mode.
std::string sb(const SString& s) { return s.data() ? static_cast<const char*>(s.data()) : ""; }
// A string without a buffer has null data and reads as empty text here.
std::u16string wide(const SString& s) { return s.data() ? static_cast<const char16_t*>(s.data()) : u""; }

class SStringSingleByte : public ::testing::Test {
protected:
    // The flag is cleared for each test because the allocation test below leaves it raised.
    void SetUp() override {
        compilerSetStringMode(0);
        compilerClearOutOfMemory();
    }
};

class SStringUtf16 : public ::testing::Test {
protected:
    void SetUp() override {
        compilerSetStringMode(1);
        compilerClearOutOfMemory();
    }
    void TearDown() override { compilerSetStringMode(0); }
};

TEST_F(SStringSingleByte, LengthsAndEmptyStates) {
    SString none;
    EXPECT_EQ(none.length(), 0);
    EXPECT_EQ(none.byteLength(), 0);
    EXPECT_EQ(none.storedBytes(), 0u);
    EXPECT_EQ(none.charAt(0), 0u);
    // Lengths leave the terminator out and storedBytes counts it, hence 5 and 6. A string that was
    // never given text stores 0 bytes, not 1.
    SString hello = SString::fromSbcs("hello");
    EXPECT_EQ(hello.length(), 5);
    EXPECT_EQ(hello.byteLength(), 5);
    EXPECT_EQ(hello.storedBytes(), 6u);
    EXPECT_EQ(SString::fromSbcs(nullptr).length(), 0);
    // Room for 20 characters means at least 21 bytes, as the terminator needs a place too.
    SString room = SString::withRoom(20);
    EXPECT_EQ(room.length(), 0);
    EXPECT_GE(room.capacity(), 21u);
}

TEST_F(SStringSingleByte, MidCharAtAndRanges) {
    const SString hello = SString::fromSbcs("hello");
    // Both bounds of mid are inclusive and are clipped to the text: {2, 99} takes characters 2 to
    // 4, {-2, 1} takes 0 and 1. Reversed bounds, or a start past the end, give an empty string.
    struct Case {
        int first, last;
        const char* expected;
    } cases[] = {{2, 99, "llo"}, {1, 3, "ell"}, {0, 0, "h"}, {3, 1, ""}, {-2, 1, "he"}, {7, 9, ""}};
    for (const Case& c : cases) EXPECT_EQ(sb(hello.mid(c.first, c.last)), c.expected) << c.first << ".." << c.last;
    EXPECT_EQ(sb(hello.mid(2)), "llo");
    EXPECT_EQ(hello.charAt(5), 0u);
    EXPECT_EQ(hello.charAt(-1), 0u);
    EXPECT_EQ(hello.charAt(4), unsigned('o'));
    EXPECT_EQ(SString::fromRange(nullptr, 0, 3).length(), 0);
}

TEST_F(SStringSingleByte, SpacesTrimAndCompact) {
    SString s = SString::fromSbcs("  a   b ");
    // Leading and trailing blanks go, inner runs shrink to one, and the new length is returned: 8
    // characters become 3.
    EXPECT_EQ(s.compactSpaces(), 3);
    EXPECT_EQ(sb(s), "a b");
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(s.byteLength(), 3);
    EXPECT_EQ(s.storedBytes(), 4u);  // the byte length with its terminator

    SString t = SString::fromSbcs("x y \t\n");
    // Tab and line feed count as blanks at the end, while the space between x and y stays.
    EXPECT_EQ(t.trimRight(), 3);
    EXPECT_EQ(sb(t), "x y");
    SString blank = SString::fromSbcs("   ");
    EXPECT_EQ(blank.compactSpaces(), 0);
    EXPECT_EQ(sb(blank), "");
}

TEST_F(SStringSingleByte, FindStartsEndsEquals) {
    const SString s = SString::fromSbcs("grammar.bnf");
    EXPECT_EQ(s.find(unsigned('m')), 3);
    EXPECT_EQ(s.find(unsigned('z')), -1);
    EXPECT_EQ(s.find(SString::fromSbcs(".bnf")), 7);
    EXPECT_EQ(s.find(SString::fromSbcs("xyz")), -1);
    // The argument is a set of characters, not a text to find: the dot at index 7 matches although
    // "._" does not occur.
    EXPECT_EQ(s.findAnyOf(SString::fromSbcs("._")), 7);
    EXPECT_EQ(s.findAnyOf(SString::fromSbcs("_")), -1);
    EXPECT_TRUE(s.startsWith("gram"));
    EXPECT_FALSE(s.startsWith("gramx"));
    EXPECT_TRUE(s.endsWith(".bnf"));
    EXPECT_FALSE(s.endsWith("grammar.bnf!"));  // longer than the string
    EXPECT_TRUE(s.equals(SString::fromSbcs("grammar.bnf")));
    EXPECT_FALSE(s.equals(SString::fromSbcs("grammar.bn")));
    EXPECT_TRUE(s.equals("grammar.bnf"));
    EXPECT_FALSE(SString().equals(SString::fromSbcs("")));  // byte lengths 0 and 1 differ
    // Compared with plain text, a string without a buffer does equal the empty text, unlike in the
    // SString comparison above.
    EXPECT_TRUE(SString().equals(""));
}

TEST_F(SStringSingleByte, AssignAppendFormatAndConcatenate) {
    SString s = SString::fromSbcs("n=");
    s.appendInt(-12);
    s.appendSbcs(" u=");
    // The largest 32-bit value must not come out as -1.
    s.appendUnsigned(4294967295u);
    s.appendSbcs(" l=");
    s.appendUnsignedLong(7);
    EXPECT_EQ(sb(s), "n=-12 u=4294967295 l=7");
    EXPECT_EQ(sb(formatHex(0xBEEF)), "0xbeef");
    EXPECT_EQ(sb(SString::fromSbcs("a") + SString::fromSbcs("b") + "c"), "abc");
    s.append(s);  // appending itself reads the old text
    EXPECT_EQ(sb(s), "n=-12 u=4294967295 l=7n=-12 u=4294967295 l=7");
    s.assign("x");
    EXPECT_EQ(sb(s), "x");
    // The copy has text of its own, so appending to it leaves s alone.
    SString copy(s);
    copy.appendSbcs("y");
    EXPECT_EQ(sb(s), "x");
    EXPECT_EQ(sb(copy), "xy");
}

TEST_F(SStringSingleByte, ResizeKeepsTextAndFailureLeavesStringUnchanged) {
    SString s = SString::fromSbcs("abc");
    // After resize, storedBytes reports the size asked for, 64, and not the length of the text;
    // only the three characters are compared.
    ASSERT_NE(s.resize(64), nullptr);
    EXPECT_EQ(std::memcmp(s.data(), "abc", 3), 0);
    EXPECT_EQ(s.storedBytes(), 64u);
    s.assign("abc");
    // Makes the next allocation fail. The string must then keep both its text and its stored size
    // of 4.
    grammarTestFailAllocations(0);
    EXPECT_EQ(s.resize(1000), nullptr);
    EXPECT_TRUE(compilerOutOfMemory());
    EXPECT_EQ(sb(s), "abc");
    EXPECT_EQ(s.storedBytes(), 4u);
    grammarTestFailAllocations(0);
    // The joined text needs 9 bytes, so this relies on assign having left a smaller buffer than
    // the 64 bytes asked for earlier.
    s.appendSbcs("defgh");
    EXPECT_EQ(sb(s), "abc");
}

// A text built a character at a time is moved to a larger buffer a
// logarithmic number of times, not once per character.
TEST_F(SStringSingleByte, AppendingPieceByPieceGrowsTheBufferGeometrically) {
    SString s = SString::fromSbcs("");
    int moves = 0;
    uint32_t capacity = s.capacity();
    for (int i = 0; i < 100000; ++i) {
        s.appendSbcs("a");
        if (s.capacity() != capacity) ++moves;
        capacity = s.capacity();
    }
    EXPECT_EQ(s.length(), 100000);
    EXPECT_EQ(s.charAt(99999), unsigned('a'));
    // Doubling from one byte passes 100001 bytes after 17 moves (2^17 = 131072), and growing by
    // half takes about 29, so 40 leaves room for either. Growth by a fixed small step would exceed
    // it.
    EXPECT_LE(moves, 40);
}

TEST_F(SStringUtf16, ModeTextAndWideningFromSingleByte) {
    const SString s = SString::fromMode(u"abcd");
    EXPECT_EQ(s.length(), 4);
    EXPECT_EQ(s.byteLength(), 8);
    // Four units of two bytes plus a two-byte terminator.
    EXPECT_EQ(s.storedBytes(), 10u);
    EXPECT_TRUE(s.startsWith(u"ab"));
    EXPECT_FALSE(s.startsWith(u"ax"));
    EXPECT_FALSE(s.startsWith(u"abcde"));
    EXPECT_TRUE(s.endsWith(u"cd"));
    EXPECT_EQ(s.charAt(3), unsigned(u'd'));
    EXPECT_EQ(wide(s.mid(1, 2)), u"bc");
    // Single-byte text widens by sign extension.
    const SString w = SString::fromSbcs("A\xE9");
    EXPECT_EQ(w.charAt(0), 0x41u);
    // Byte 0xE9 read as a signed char is -23, which is 0xFFE9 in 16 bits and not 0x00E9.
    EXPECT_EQ(w.charAt(1), 0xFFE9u);
    // The ideographic space U+3000 counts as a blank, and the run between x and y is replaced by
    // one ordinary space, so 6 units become 3.
    SString c = SString::fromMode(u"\u3000x\u3000\u3000y\u3000");
    EXPECT_EQ(c.compactSpaces(), 3);
    EXPECT_EQ(wide(c), u"x y");
    EXPECT_EQ(c.byteLength(), 6);
    SString n = SString::fromMode(u"id");
    n.appendInt(42);
    EXPECT_EQ(wide(n), u"id42");
    EXPECT_EQ(wide(formatHex(255)), u"0xff");
    EXPECT_EQ(s.find(SString::fromMode(u"cd")), 2);
}

TEST(TextPositions, AdvanceBackAtAndIndexInBothModes) {
    // The text starts one byte into the buffer so that t0 - 1, used below, is still a valid
    // pointer.
    const char buffer[] = "_hello";
    const char* t0 = buffer + 1;
    EXPECT_EQ(ralStrAdvance(0, t0, 2), t0 + 2);
    EXPECT_EQ(ralStrAdvance(0, t0, -1), nullptr);
    EXPECT_EQ(ralStrAdvance(0, nullptr, 1), nullptr);
    EXPECT_EQ(ralStrBack(0, t0, t0 + 4, 3), t0 + 1);
    EXPECT_EQ(ralStrBack(0, t0, t0 + 1, 2), nullptr);  // past the start
    EXPECT_EQ(ralStrBack(0, t0 + 2, t0 + 1, 0), nullptr);
    EXPECT_EQ(ralStrAt(0, t0, 4), t0 + 4);
    // Index 5 is the terminator, which is not a character of the text, so the result is null.
    EXPECT_EQ(ralStrAt(0, t0, 5), nullptr);
    EXPECT_EQ(ralCharAt(0, t0, 1), unsigned('e'));
    EXPECT_EQ(ralCharAt(0, t0, 9), 0u);
    EXPECT_EQ(ralCharIndex(0, t0, t0 + 3), 3);
    EXPECT_EQ(ralCharIndex(0, t0, t0 - 1), -1);
    EXPECT_EQ(ralCharIndex(0, nullptr, t0), -1);

    // Counts here are characters, so two steps move four bytes. Byte offset 3 falls inside the
    // second unit (bytes 2 and 3) and is rounded up to index 2.
    const char16_t* t1 = u"wxyz";
    EXPECT_EQ(ralStrAdvance(1, t1, 2), t1 + 2);
    EXPECT_EQ(ralStrBack(1, t1, t1 + 3, 2), t1 + 1);
    EXPECT_EQ(ralCharAt(1, t1, 3), unsigned(u'z'));
    // A position inside a unit counts as the next character.
    EXPECT_EQ(ralCharIndex(1, t1, reinterpret_cast<const uint8_t*>(t1) + 3), 2);
    EXPECT_EQ(sstrCharSelf(0x3042), 0x3042u);
    EXPECT_EQ(sstrCharEquals('a', 'a'), 1);
    EXPECT_EQ(sstrCharEquals('a', 'b'), 0);
}

}  // namespace

}  // namespace grammar
