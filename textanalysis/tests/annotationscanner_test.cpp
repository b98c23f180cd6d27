// The reading-annotation scanner: which forms are reduced to their written
// form, what reading each keeps, and what is copied unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textanalysis/annotationscanner.h"
#include "textfixture.h"

namespace dic {
namespace {

// Runs the annotation scanner over short inputs and checks its three outputs together: the reduced
// text, a map with one entry per byte of that text, and the readings kept. Most cases go through a
// helper that converts UTF-8 to Shift-JIS and scans into empty outputs. The last test calls the
// scanner directly, with raw bytes and outputs that already hold something.
struct Scanned {
    std::string text;
    std::vector<uint8_t> map;
    std::vector<ScannedReading> readings;
};

Scanned scan(const std::string& utf8) {
    const std::string sjis = test::sjis(utf8);
    Scanned s;
    scanAnnotations(reinterpret_cast<const uint8_t*>(sjis.data()), sjis.size(), 0, &s.text, &s.map, &s.readings);
    return s;
}

TEST(AnnotationScannerTest, FormsAndWhatTheyLeave) {
    struct Case {
        const char* input;
        const char* text;  // what the analysis reads
        int readings;      // readings kept
        // Counted in characters of the reduced text, not bytes: in "今日は 漢字" three kana and a blank
        // precede the word, so it is 4, where a byte offset would be 7.
        size_t character;  // of the first reading
        // Small kana add no mora and a long mark adds one, so とうきょう and とーきょー both give 4; the "^"
        // in とう^きょう is not counted either.
        int morae;         // of the first reading
    };
    const Case cases[] = {
        {"漢字~かんじ", "漢字", 1, 0, 3},
        {"今日は 漢字~カンジ/かんじ。", "今日は 漢字。", 1, 4, 3},
        {"`s1 とうきょう `s2東京`s3へ", "東京へ", 1, 0, 4},
        {"`S1とーきょー`s2東京`S3", "東京", 1, 0, 4},
        {"東京~とう^きょう", "東京", 1, 0, 4},
        // Not completed, or not after a separator: copied unchanged.
        {"漢字~", "漢字~", 0, 0, 0},
        {"漢字~かんじx", "漢字~かんじx", 0, 0, 0},
        {"`s1とう`s2東京", "`s1とう`s2東京", 0, 0, 0},
        // A reading that cannot be kept leaves the written form alone.
        {"東~ああああああああああああああああああああああああああああああ", "東", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Scanned s = scan(c.input);
        EXPECT_EQ(s.text, test::sjis(c.text));
        EXPECT_EQ(s.map.size(), s.text.size());
        // Has to stop the test on a mismatch, since the lines below index the first reading.
        ASSERT_EQ(static_cast<int>(s.readings.size()), c.readings);
        if (c.readings == 0) continue;
        EXPECT_EQ(s.readings[0].character, c.character);
        EXPECT_EQ(s.readings[0].kana.count, c.morae);
    }
}

TEST(AnnotationScannerTest, MapMarksTheAnnotatedWord) {
    const Scanned s = scan("あ 漢字~かんじ");
    // The kana takes two bytes and the blank one, giving three zeros; 漢字 takes four, the first
    // marked 1 and the rest 2. The reading itself leaves no entries.
    const std::vector<uint8_t> expected = {0, 0, 0, 1, 2, 2, 2};
    EXPECT_EQ(s.map, expected);
    ASSERT_EQ(s.readings.size(), 1u);
    EXPECT_EQ(s.readings[0].writtenCharacters, 2);
    EXPECT_EQ(s.readings[0].written, test::sjis("漢字"));
}

TEST(AnnotationScannerTest, WordsOfMoreThan32CharactersAreNotForms) {
    std::string word;
    for (int i = 0; i < 33; ++i) word += "字";
    const Scanned s = scan(word + "~じ");
    EXPECT_TRUE(s.readings.empty());
    EXPECT_EQ(s.text, test::sjis(word + "~じ"));
    // One 字 is three bytes in UTF-8, so dropping three leaves 32 characters, the longest word
    // still accepted.
    const Scanned fits = scan(word.substr(3) + "~じ");
    EXPECT_EQ(fits.readings.size(), 1u);
}

TEST(AnnotationScannerTest, TextWithoutFormsIsCopiedUpToItsFirstNul) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string input;  // Shift-JIS
        std::string text;
    };
    const std::string kana = test::sjis("かな");
    // The s suffix keeps the NULs inside the literals; a plain "\0" would convert to an empty
    // string.
    const Case cases[] = {
        {"plain", kana, kana},
        {"cut at a NUL", kana + "\0"s + kana, kana},
        {"NUL first", "\0"s + kana, ""},
        // Trail bytes that are "~" and "`" as single bytes start nothing.
        {"trail tilde", "\x81\x7E"s + kana, "\x81\x7E"s + kana},
        {"trail backquote", "\x81\x60"s + kana, "\x81\x60"s + kana},
        {"trail backquote before a NUL", "\x81\x60\0~"s + kana, "\x81\x60"},
        {"lone lead byte at the end", kana + "\x88", kana + "\x88"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text and map start with one entry each to show that the scanner appends. The entry's
        // mark differs from the plain one, so overwriting it would show.
        std::string text = "x";
        std::vector<uint8_t> map = {kAnnotationFirst};
        std::vector<ScannedReading> readings;
        scanAnnotations(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size(), 1, &text, &map, &readings);
        EXPECT_EQ(text, "x" + c.text);
        std::vector<uint8_t> expected(text.size(), kAnnotationPlain);
        expected[0] = kAnnotationFirst;
        EXPECT_EQ(map, expected);
        EXPECT_TRUE(readings.empty());
    }
}

}  // namespace
}  // namespace dic
