// Character classes, code page map and the character input of the XML layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grammar/src/xml/xmlchardata.h"
#include "grammar/src/xml/xmli.h"

namespace grammar {

namespace {

// Copies up to the first zero unit, so this helper cannot build text with an embedded null.
std::u16string u16(const char16_t* s) { return std::u16string(s); }

TEST(XmlCharClasses, RangeTablesHoldTheAppendixCounts) {
    // The counts are written out as numbers, so a range lost from or added to a table fails here
    // before the finer checks.
    EXPECT_EQ(xmlBaseCharRangeCount, 202);
    EXPECT_EQ(xmlIdeographicRangeCount, 3);
    EXPECT_EQ(xmlCombiningCharRangeCount, 95);
    EXPECT_EQ(xmlExtenderRangeCount, 11);
    EXPECT_EQ(xmlDigitRangeCount, 15);
    // Ranges are sorted and disjoint, so the two-bit table cannot lose one.
    const XmlCharRange* tables[] = {xmlBaseCharRanges, xmlIdeographicRanges, xmlCombiningCharRanges, xmlExtenderRanges,
                                    xmlDigitRanges};
    const int counts[] = {202, 3, 95, 11, 15};
    for (int t = 0; t < 5; ++t) {
        for (int i = 0; i < counts[t]; ++i) {
            EXPECT_LE(tables[t][i].low, tables[t][i].high);
            // The first range has no predecessor. The comparison is strict: a range may start
            // right after the previous one ends, but must not share a code point with it.
            if (i > 0) {
                EXPECT_GT(tables[t][i].low, tables[t][i - 1].high);
            }
        }
    }
}

TEST(XmlCharClasses, EveryRangeCodePointGetsItsClass) {
    struct Table {
        const XmlCharRange* ranges;
        int count;
        // Ideographs share the letter kind and extenders the combining kind, so five tables map to
        // three kinds.
        uint32_t kind;
    } tables[] = {{xmlBaseCharRanges, xmlBaseCharRangeCount, XK_LETTER},
                  {xmlIdeographicRanges, xmlIdeographicRangeCount, XK_LETTER},
                  {xmlCombiningCharRanges, xmlCombiningCharRangeCount, XK_COMBINING},
                  {xmlExtenderRanges, xmlExtenderRangeCount, XK_COMBINING},
                  {xmlDigitRanges, xmlDigitRangeCount, XK_DIGIT}};
    long total = 0;
    for (const Table& t : tables) {
        for (int i = 0; i < t.count; ++i) {
            for (uint32_t c = t.ranges[i].low; c <= t.ranges[i].high; ++c) {
                uint32_t cls = xmlCharClass(c);
                // The low nine bits of the class word hold the kind; the flags lie above them.
                ASSERT_EQ(cls & 0x1FF, t.kind) << std::hex << c;
                ASSERT_NE(cls & XC_NAME, 0u) << std::hex << c;
                // Within these tables letters alone may start a name. Underscore and colon may
                // too, but they belong to none of the ranges.
                ASSERT_EQ((cls & XC_NAME_START) != 0, t.kind == XK_LETTER) << std::hex << c;
                ++total;
            }
        }
    }
    // Letters, digits, combining characters and extenders together.
    long counted = 0;
    // The opposite direction: the loop above shows that each listed code point has its kind, and
    // this count shows that no other 16-bit code point has one. A stray letter outside the ranges
    // would make counted exceed total.
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        uint32_t k = xmlCharClass(c) & 0x1FF;
        if ((xmlCharClass(c) & XC_NON_XML) == 0 && (k == XK_LETTER || k == XK_DIGIT || k == XK_COMBINING)) ++counted;
    }
    EXPECT_EQ(counted, total);
}

TEST(XmlCharClasses, SingleCodePoints) {
    struct Case {
        uint32_t c;
        // The expected word is the kind combined with the flags of each production that admits the
        // character. 'g' lacks XC_HEX where 'A' has it, ':' lacks XC_ENCODING where '_' has it,
        // and code points from 0x100 up lack XC_LATIN1.
        uint32_t word;
    } cases[] = {
        {'A', XK_LETTER | XC_NAME | XC_NAME_START | XC_VERSION | XC_ENCODING | XC_HEX | XC_PUBID | XC_LATIN1},
        {'g', XK_LETTER | XC_NAME | XC_NAME_START | XC_VERSION | XC_ENCODING | XC_PUBID | XC_LATIN1},
        {'7', XK_DIGIT | XC_NAME | XC_VERSION | XC_ENCODING | XC_HEX | XC_PUBID | XC_LATIN1},
        {'_', XK_UNDERSCORE | XC_NAME | XC_NAME_START | XC_VERSION | XC_ENCODING | XC_PUBID | XC_LATIN1},
        {':', XK_COLON | XC_NAME | XC_NAME_START | XC_VERSION | XC_PUBID | XC_LATIN1},
        {'-', XK_MINUS | XC_NAME | XC_VERSION | XC_ENCODING | XC_PUBID | XC_LATIN1},
        {'.', XK_DOT | XC_NAME | XC_VERSION | XC_ENCODING | XC_PUBID | XC_LATIN1},
        {'<', XK_LT | XC_LATIN1},
        {'|', XK_BAR | XC_LATIN1},
        {'!', XK_BANG | XC_PUBID | XC_LATIN1},
        {'"', XK_QUOT | XC_LATIN1},
        {'\'', XK_APOS | XC_PUBID | XC_LATIN1},
        {' ', XK_SPACE | XC_PUBID | XC_LATIN1},
        {'\t', XK_TAB | XC_LATIN1},
        {'\r', XK_CR | XC_PUBID | XC_LATIN1},
        {'\n', XK_LF | XC_PUBID | XC_LATIN1},
        {0, XK_END | XC_LATIN1},
        {0x01, XC_NON_XML | XC_LATIN1},
        {0x7F, XC_NON_XML | XC_LATIN1},
        {0x84, XC_NON_XML | XC_LATIN1},
        {0x85, XC_LATIN1},
        {0x9F, XC_NON_XML | XC_LATIN1},
        {0xB7, XK_COMBINING | XC_NAME | XC_LATIN1},
        {0xC0, XK_LETTER | XC_NAME | XC_NAME_START | XC_LATIN1},
        {0xD7, XC_LATIN1},
        {0x0E01, XK_LETTER | XC_NAME | XC_NAME_START},
        {0x4E00, XK_LETTER | XC_NAME | XC_NAME_START},
        {0x0300, XK_COMBINING | XC_NAME},
        {0x0660, XK_DIGIT | XC_NAME},
        {0x2000, 0},
        {0xD800, XK_NON_XML},
        {0xDFFF, XK_NON_XML},
        {0xFDD0, XK_NON_XML},
        {0xFDDF, XK_NON_XML},
        {0xFEFF, XK_BOM},
        {0xFFFF, XK_FFFF},
        {0x10000, XK_NON_XML},
    };
    for (const Case& c : cases) EXPECT_EQ(xmlCharClass(c.c), c.word) << std::hex << c.c;
    // Low control characters carry non-XML as a flag, while 0xD800 has it as its kind.
    // xmlClassKind folds the flag into XK_NON_XML, so callers need only one comparison.
    EXPECT_EQ(xmlClassKind(xmlCharClass(0x80)), XK_NON_XML);
    EXPECT_EQ(xmlClassKind(xmlCharClass(0)), XK_END);
    EXPECT_EQ(xmlClassKind(xmlCharClass('<')), XK_LT);
}

TEST(XmlCodePage, Windows1252Map) {
    const XmlCodePageMap* map = xmlWindows1252Map();
    // high is indexed by byte minus 0x80: entry 0x00 is byte 0x80, the euro sign, and entry 0x1F
    // is byte 0x9F.
    EXPECT_EQ(map->high[0x00], 0x20AC);
    EXPECT_EQ(map->high[0x1F], 0x0178);
    // Bytes that Windows-1252 leaves undefined are marked with 0xFFFF in the map.
    for (int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(map->high[undefined - 0x80], 0xFFFF) << undefined;
    for (int b = 0xA0; b <= 0xFF; ++b) EXPECT_EQ(map->high[b - 0x80], b);
    EXPECT_EQ(xmlByteOfCodePoint(map, 0x20AC), 0x80);
    EXPECT_EQ(xmlByteOfCodePoint(map, 'a'), 'a');
    EXPECT_EQ(xmlByteOfCodePoint(map, 0xE9), 0xE9);
    // Code point 0x80 has no byte under this map, because byte 0x80 already stands for U+20AC.
    EXPECT_EQ(xmlByteOfCodePoint(map, 0x80), -1);
    EXPECT_EQ(xmlByteOfCodePoint(map, 0x100), -1);
    // 0xFFFF occurs in the map as the mark for undefined bytes, so a plain search would find it;
    // the answer must still be -1.
    EXPECT_EQ(xmlByteOfCodePoint(map, 0xFFFF), -1);
    // A null map means Latin-1, where code points up to 0xFF are their own bytes and larger ones
    // have none.
    EXPECT_EQ(xmlByteOfCodePoint(nullptr, 0x80), 0x80);
    EXPECT_EQ(xmlByteOfCodePoint(nullptr, 0xFF), 0xFF);
    EXPECT_EQ(xmlByteOfCodePoint(nullptr, 0x20AC), -1);
}

// What readAll saw before it stopped, along with the position and the error at that point.
struct Read {
    std::vector<uint32_t> chars;
    std::vector<uint32_t> kinds;
    int line;
    int column;
    int error;
};

// Reads until an error, the end or the limit. The limit bounds the loop should the input never
// report its end.
Read readAll(XmlInput& in, int limit = 100) {
    Read r{{}, {}, 0, 0, 0};
    for (int i = 0; i < limit; ++i) {
        uint32_t c, k, cls;
        r.error = in.next(&c, &k, &cls);
        // Leaves before storing, so neither the end mark nor a refused character is counted in
        // chars.
        if (r.error != 0 || k == XK_END) break;
        r.chars.push_back(c);
        r.kinds.push_back(k);
    }
    r.line = in.line();
    r.column = in.column();
    return r;
}

TEST(XmlInputTest, LinesAndColumns) {
    struct Case {
        std::string text;
        int line;
        int column;
        size_t count;
    } cases[] = {
        {"", 1, 0, 0},
        {"abc", 1, 3, 3},
        {"a\r\nb", 2, 1, 4},
        {"a\rb", 2, 1, 3},
        {"a\nb\n", 3, 0, 4},
        {"a\r\r\nb", 3, 1, 5},
        {std::string("ab\0cd", 5), 1, 2, 2},  // code point 0 ends the input
    };
    for (const Case& c : cases) {
        // The size is passed explicitly so that the case with an embedded null reaches the reader
        // with all five bytes.
        XmlInput in(0, c.text.data(), c.text.size());
        Read r = readAll(in);
        EXPECT_EQ(r.error, 0) << c.text.c_str();
        EXPECT_EQ(r.line, c.line) << c.text.c_str();
        EXPECT_EQ(r.column, c.column) << c.text.c_str();
        EXPECT_EQ(r.chars.size(), c.count) << c.text.c_str();
    }
}

TEST(XmlInputTest, EndIsStickyAndWhitespaceIsOneKind) {
    XmlInput in(0, " \t\r\nx", 5);
    Read r = readAll(in);
    ASSERT_EQ(r.kinds.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.kinds[i], XK_WHITESPACE);
    // c and cls start at values the end does not give, so the checks below prove that next writes
    // its outputs on each call.
    uint32_t c = 1, k = 0, cls = 1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(in.next(&c, &k, &cls), 0);
        EXPECT_EQ(c, 0u);
        EXPECT_EQ(k, XK_END);
        EXPECT_EQ(cls, 0u);
    }
}

TEST(XmlInputTest, NonXmlCharacterStopsWithoutMoving) {
    // The literal is split because a hex escape takes all following hex digits: "\x01b" would be
    // read as one escape.
    XmlInput in(0,
                "a\x01"
                "b",
                3);
    uint32_t c, k, cls;
    EXPECT_EQ(in.next(&c, &k, &cls), 0);
    EXPECT_EQ(in.next(&c, &k, &cls), XML_ERR_NON_XML_CHAR);
    // Asking again gives the same error, as the input stays on the refused character and the
    // column remains 1.
    EXPECT_EQ(in.next(&c, &k, &cls), XML_ERR_NON_XML_CHAR);
    EXPECT_EQ(in.character(), 1u);
    EXPECT_EQ(in.column(), 1);
}

TEST(XmlInputTest, Utf16ByteOrderMarkAndOddLength) {
    std::u16string text = u16(u"\uFEFFa\uFEFFb");
    // The length is in bytes. A leading byte order mark is dropped, while the second one is
    // delivered with its own kind, so three characters come from four units.
    XmlInput in(1, text.data(), text.size() * 2 + 1);  // odd byte ignored
    Read r = readAll(in);
    ASSERT_EQ(r.chars.size(), 3u);
    EXPECT_EQ(r.chars[0], u'a');
    EXPECT_EQ(r.kinds[1], XK_BOM);
    EXPECT_EQ(r.chars[2], u'b');

    // A surrogate unit is no character in this reader, which takes each 16-bit unit by itself.
    std::u16string bad = u16(u"a\xD800");
    XmlInput in2(1, bad.data(), bad.size() * 2);
    EXPECT_EQ(readAll(in2).error, XML_ERR_NON_XML_CHAR);
    std::u16string nonchar = u16(u"\xFDD0");
    XmlInput in3(1, nonchar.data(), 2);
    EXPECT_EQ(readAll(in3).error, XML_ERR_NON_XML_CHAR);
}

TEST(XmlInputTest, MapAppliesToHighBytesAndLookAhead) {
    const char text[] = "\x80\x81\xE9";
    XmlInput plain(0, text, 3);
    // The first character is available before next is called, because the reader keeps one
    // character of look-ahead.
    EXPECT_EQ(plain.character(), 0x80u);
    EXPECT_EQ(plain.kind(), XK_NON_XML);

    XmlInput mapped(0, text, 3);
    // The look-ahead was decoded without a map at construction, so setMap has to decode it again.
    // Otherwise the first character would still be the refused 0x80.
    mapped.setMap(xmlWindows1252Map());
    Read r = readAll(mapped);
    EXPECT_EQ(r.error, 0);
    ASSERT_EQ(r.chars.size(), 3u);
    EXPECT_EQ(r.chars[0], 0x20ACu);
    // An undefined byte is delivered as 0xFFFF with its own kind and is not an error at this
    // level.
    EXPECT_EQ(r.chars[1], 0xFFFFu);
    EXPECT_EQ(r.kinds[1], XK_FFFF);
    EXPECT_EQ(r.chars[2], 0xE9u);
}

TEST(XmlInputTest, NullTextIsEmpty) {
    // The stated length of 10 is ignored when the text is null; nothing is read and the input is
    // at its end at once.
    XmlInput in(0, nullptr, 10);
    EXPECT_EQ(in.kind(), XK_END);
    XmlInput in1(1, nullptr, 10);
    EXPECT_EQ(in1.kind(), XK_END);
}

}  // namespace

}  // namespace grammar
