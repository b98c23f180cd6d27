// The sentence buffer: cutting text into pieces, character reading and
// classes, tags, reading annotations and the long-piece cut.
#include "textanalysis/sentencebuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textanalysis/tests/textfixture.h"

namespace dic {
namespace {

using test::ch;
using test::chars;
using test::sjis;

// Feeds Shift-JIS bytes to a SentenceBuffer and checks what cutNextPiece() leaves behind: the
// piece as 16-bit character codes, the mark that ended it, the tags, the position and the result
// code. Text is set before a cut, and a further cut goes on where the last one stopped. The
// results seen here are 0 for a finished sentence, 1 for a piece ended by a comma, a tag, the
// length limit or the end of the text, 2 for text that stops inside a character, and negative
// values for nothing left, a leading mark or too many tags.
class DicSentenceBufferTest : public ::testing::Test {
protected:
    // Setting a new text does not start the buffer afresh: characters read from earlier texts stay
    // counted in consumed(), and stored annotations remain.
    void read(const std::string& utf8) {
        text_ = sjis(utf8);
        buffer_.setText(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
    }
    std::vector<SjisChar> piece() const {
        return std::vector<SjisChar>(buffer_.piece(), buffer_.piece() + buffer_.pieceLength());
    }
    // As a std::string, so that EXPECT_EQ compares the characters and not two pointers.
    std::string mark() const { return buffer_.sentenceMark(); }

    // Declared before buffer_ and so destroyed after it: the bytes handed to setText() stay valid
    // until the next read().
    std::string text_;
    SentenceBuffer buffer_;
};

TEST_F(DicSentenceBufferTest, SentenceMarksEndPiecesWithTheirMark) {
    read("今日は。明日も。");
    EXPECT_EQ(buffer_.cutNextPiece(), 0);
    EXPECT_EQ(piece(), chars("今日は"));
    EXPECT_EQ(mark(), ".");
    EXPECT_TRUE(buffer_.sentenceEnd());
    EXPECT_EQ(buffer_.cutNextPiece(), 0);
    EXPECT_EQ(piece(), chars("明日も"));
    EXPECT_EQ(mark(), ".");
    // The text ends with its mark, so nothing is left for a third cut.
    EXPECT_EQ(buffer_.cutNextPiece(), -1);
}

TEST_F(DicSentenceBufferTest, TextWithoutMarkEndsAtItsEndThenGivesEmpty) {
    read("あいう");
    EXPECT_EQ(buffer_.cutNextPiece(), 1);
    EXPECT_EQ(piece(), chars("あいう"));
    EXPECT_TRUE(buffer_.sentenceEnd());
    EXPECT_TRUE(buffer_.endOfText());
    EXPECT_EQ(buffer_.cutNextPiece(), -1);
    EXPECT_EQ(buffer_.position(), 3);  // the pending step of the end was taken back once
}

struct MarkCase {
    const char* text;
    int result;
    const char* piece;
    // Empty when the piece ended without a mark, as at the end of the text, a tab or a blank
    // between digits.
    const char* mark;
    bool sentenceEnd;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in ::testing::Test a
// second time beside the fixture's own base.
class DicSentenceBufferMarks : public DicSentenceBufferTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(DicSentenceBufferMarks, EndsThePieceAtItsMark) {
    const MarkCase& c = GetParam();
    read(c.text);
    EXPECT_EQ(buffer_.cutNextPiece(), c.result) << c.text;
    EXPECT_EQ(piece(), chars(c.piece).empty() ? std::vector<SjisChar>() : chars(c.piece)) << c.text;
    EXPECT_EQ(mark(), c.mark) << c.text;
    EXPECT_EQ(buffer_.sentenceEnd(), c.sentenceEnd) << c.text;
}

// Only the first cut of each text is checked. Many cases put one character in two surroundings:
// "、" stays in the piece in "3、5" but ends it in "あ、い". A mark or full-width space with nothing
// before it gives -4, except "？", which gives 0 with an empty piece.
INSTANTIATE_TEST_SUITE_P(
    Cases, DicSentenceBufferMarks,
    ::testing::Values(MarkCase{"3．5です", 1, "３．５です", "", true},  // the stop stands between digits
                      MarkCase{"3、5", 1, "３、５", "", true}, MarkCase{"3.5", 1, "３．５", "", true},
                      MarkCase{"Ａ．Ｂ", 1, "Ａ．Ｂ", "", true},  // after a Latin letter
                      MarkCase{"Ａ． Ｂ", 0, "Ａ", ".", true},    // ...unless a blank follows
                      MarkCase{"Ａ，Ｂ", 1, "Ａ，Ｂ", "", true}, MarkCase{"あ，い", 1, "あ", ",", false},
                      MarkCase{"あ、い", 1, "あ", ",", false},
                      MarkCase{"あ、 `v2い", 1, "あ", ",", true},  // a tag after the comma ends the sentence
                      MarkCase{"あ？い", 0, "あ", "?", true}, MarkCase{"あ！", 0, "あ", "!", true},
                      MarkCase{"あ・・い", 0, "あ", ".", true},  // a run of middle dots is a full stop
                      MarkCase{"あ・い", 1, "あ・い", "", true},
                      MarkCase{"あ い", 1, "あ", ",", false},      // a blank acts as a comma
                      MarkCase{"ab cd", 1, "ａｂｃｄ", "", true},  // ...but not after a Latin word
                      MarkCase{"あ\tい", 0, "あ", "", true}, MarkCase{"3\n4", 0, "３", "", true},  // LF between digits
                      MarkCase{"あ\nい", 1, "あい", "", true}, MarkCase{"あ\r\nい", 1, "あい", "", true},
                      MarkCase{"3 4", 0, "３", "", true}, MarkCase{"３　４", 0, "３", "", true},
                      MarkCase{"あ　い", 1, "あ", ",", false},  // a full-width space inside: 、
                      MarkCase{"、あ", -4, "", ",", false}, MarkCase{"．あ", -4, "", ".", false},
                      MarkCase{"　あ", -4, "", "", false}, MarkCase{",あ", -4, "", ",", false},
                      MarkCase{"｡あ", -4, "", ".", false}, MarkCase{"？", 0, "", "?", true},
                      MarkCase{"あ`v2い", 1, "あ", "`", true}),
    // Named by position: the texts are not identifiers.
    [](const ::testing::TestParamInfo<MarkCase>& i) { return "case" + std::to_string(i.index); });

TEST_F(DicSentenceBufferTest, OtherBytesAreSkipped) {
    // Only 0x82 0xA0 forms a character. The earlier 0xA0 stands alone and is no lead byte, and
    // 0x20 lies below 0x40, the lowest trail byte.
    const uint8_t text[] = {0x7F, 0x80, 0xA0, 0xFD, 0x01, 0x82, 0xA0, 0x81, 0x20};
    buffer_.setText(text, sizeof text);
    EXPECT_EQ(buffer_.cutNextPiece(), 1);
    EXPECT_EQ(piece(), chars("あ"));  // 0x81 0x20 has no valid trail byte
}

TEST_F(DicSentenceBufferTest, CharacterClassesFollowTheTable) {
    read("カ、");
    // Characters that look related can differ in class: small α is 6 but capital Α is 12, and 万
    // and 幾 count with the digits (5), not with 漢 (9).
    const struct {
        const char* text;
        int cls;
    } cases[] = {{"カ", 1}, {"＋", 2}, {"Ａ", 3}, {"ｚ", 3}, {"あ", 4},  {"５", 5},  {"〇", 5}, {"万", 5},
                 {"幾", 5}, {"α", 6},  {"ー", 8}, {"漢", 9}, {"［", 10}, {"・", 11}, {"Α", 12}, {"─", 9}};
    for (const auto& c : cases) EXPECT_EQ(characterClass(ch(c.text)), c.cls) << c.text;
    EXPECT_EQ(characterClass(0xFA4A), 7);  // roman numeral one
    // Index -1 is allowed and gives the class of a kanji such as 漢, so looking back from the first
    // character still yields a class.
    EXPECT_EQ(buffer_.classAt(-1), 9);     // before the piece
}

TEST(DicCharClassCacheTest, GivesCharacterClassForEveryCodeWhenAskedAndAskedAgain) {
    CharClassCache cache;
    // The second pass asks again after the first has gone through all codes, so an entry left
    // under the wrong code would show.
    for (int pass = 0; pass < 2; ++pass) {
        // An int counter, because a 16-bit one would wrap from 0xFFFF to 0 and the loop would not
        // end.
        for (int code = 0; code <= 0xFFFF; ++code) {
            const auto c = static_cast<SjisChar>(code);
            ASSERT_EQ(cache.classOf(c), characterClass(c)) << "pass " << pass << " code " << code;
        }
    }
}

TEST_F(DicSentenceBufferTest, LatinLetterBeforeWhiteSpaceGetsClass13) {
    read("ab\tc");
    EXPECT_EQ(buffer_.cutNextPiece(), 0);  // the tab ends the sentence
    read("ab c");
    EXPECT_EQ(buffer_.cutNextPiece(), 1);
    // The blank is not stored, so "ab c" gives three characters; class 13 on the "b" is what still
    // tells that a word ended there.
    ASSERT_EQ(buffer_.pieceLength(), 3);
    EXPECT_EQ(buffer_.classAt(0), 3);
    EXPECT_EQ(buffer_.classAt(1), 13);
    EXPECT_EQ(buffer_.classAt(2), 3);
}

TEST_F(DicSentenceBufferTest, AsciiBecomesFullWidthWithTheTellingRows) {
    read("\\~-^_|\"'A1`");
    EXPECT_EQ(buffer_.cutNextPiece(), 1);
    // The backslash becomes the yen sign 0x818F and the tilde the overline 0x8150. The backquote
    // at the end has nothing after it to make a tag, so it is kept as a character and shares
    // 0xFA56 with the apostrophe.
    const std::vector<SjisChar> want = {0x818F, 0x8150, 0x817C, 0x814F, 0x8151, 0x8162,
                                        0xFA57, 0xFA56, 0x8260, 0x8250, 0xFA56};
    EXPECT_EQ(piece(), want);
}

TEST_F(DicSentenceBufferTest, HalfWidthKanaMergeTheirVoicedMarks) {
    // A mark that fits its kana merges into one character, one that does not is dropped (ｱﾞ gives
    // ア), and one with no kana before it stands as ゛.
    const struct {
        const char* text;
        const char* want;
    } cases[] = {{"ｶﾞ", "ガ"}, {"ﾊﾟ", "パ"}, {"ｳﾞ", "ヴ"}, {"ｱﾞ", "ア"}, {"ｶ", "カ"},
                 {"ﾂﾞ", "ヅ"}, {"ﾎﾟ", "ポ"}, {"ｰ", "ー"},  {"ﾞ", "゛"},  {"ｦ", "ヲ"}};
    for (const auto& c : cases) {
        read(c.text);
        EXPECT_EQ(buffer_.cutNextPiece(), 1) << c.text;
        EXPECT_EQ(piece(), chars(c.want)) << c.text;
    }
    read("ｱﾞｲ");
    buffer_.cutNextPiece();
    EXPECT_EQ(piece(), chars("アイ"));  // the mark is consumed with its kana
}

TEST_F(DicSentenceBufferTest, TextEndingInsideACharacterResumesTheSameSentence) {
    std::string text = sjis("あい");
    buffer_.setText(reinterpret_cast<const uint8_t*>(text.data()), 3);  // one byte of い
    EXPECT_EQ(buffer_.cutNextPiece(), 2);
    EXPECT_TRUE(buffer_.resume());
    EXPECT_EQ(piece(), chars("あ"));
    // extendText() gets the whole text from its start, not just the new bytes. The sentence is
    // read again, and い at text position 1 shows that あ was not counted twice.
    buffer_.extendText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(buffer_.cutNextPiece(), 1);
    EXPECT_EQ(piece(), chars("あい"));
    EXPECT_EQ(buffer_.textPositionAt(1), 1);

    buffer_.setText(reinterpret_cast<const uint8_t*>(text.data()), 1);
    buffer_.reset();
    EXPECT_EQ(buffer_.cutNextPiece(), -1);  // nothing read before the cut character
}

TEST_F(DicSentenceBufferTest, TagsQueueWithTheirPositions) {
    read("`v2あ");
    EXPECT_EQ(buffer_.cutNextPiece(), 1);
    EXPECT_EQ(piece(), chars("あ"));
    ASSERT_EQ(buffer_.tags().count(), 1);
    EXPECT_STREQ(buffer_.tags().at(0).text.get(), "`v2");
    // The tag's position is the number of characters before it, here none, while the text position
    // of あ also counts the three characters of "`v2".
    EXPECT_EQ(buffer_.tags().at(0).position, 0);
    EXPECT_EQ(buffer_.textPositionAt(0), 3);  // the tag counts its length

    SentenceBuffer other;
    // The first cut stops at "`ts1" and the second at "`p150", each tag ending the piece before
    // it; the third runs to the end of the text.
    const std::string text = sjis("あ`ts1い`p150う`");
    other.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(other.cutNextPiece(), 1);
    EXPECT_STREQ(other.sentenceMark(), "`");
    EXPECT_EQ(other.tags().at(0).position, 1);
    EXPECT_EQ(other.tags().at(0).kind, TagQueue::kKindTs);
    EXPECT_EQ(other.cutNextPiece(), 1);
    EXPECT_EQ(other.pauseTotal(), 150);
    EXPECT_EQ(other.cutNextPiece(), 1);  // a backquote starting no tag is a character
    EXPECT_EQ(other.pieceLength(), 2);
    EXPECT_EQ(other.charAt(1), 0xFA56);
}

TEST_F(DicSentenceBufferTest, The129thTagFails) {
    std::string text;
    // No character stands before the tags, so none of them ends a piece and a single cut meets all
    // 129. The queue holds 128 and keeps them when the next one fails.
    for (int i = 0; i < 129; ++i) text += "`a";
    text += "b";
    read(text);
    EXPECT_EQ(buffer_.cutNextPiece(), -5);
    EXPECT_EQ(buffer_.tags().count(), 128);
}

TEST_F(DicSentenceBufferTest, PauseTotalAndPositionSaturate) {
    // 30000 + 30000 already exceeds 32767, and the third number does not fit in 32 bits, so
    // reading its digits must not overflow either.
    read("`p30000`p30000`p99999999999あ");
    buffer_.cutNextPiece();
    EXPECT_EQ(buffer_.pauseTotal(), 32767);
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "あ";
    read(text);
    int16_t result = 1;
    int cuts = 0;
    // Pieces of 62 characters need about 646 cuts for 40000 characters; the bound of 1000 keeps a
    // buffer that stops advancing from hanging the test.
    while (result == 1 && cuts < 1000) {
        result = buffer_.cutNextPiece();
        ++cuts;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(buffer_.position(), 32767);
}

// Gives 2 * count characters, kana at even and kanji at odd indexes. Pair haAt has は as its kana,
// at index 2 * haAt; -1 puts in none.
std::string pairs(int count, int haAt) {
    std::string text;
    for (int i = 0; i < count; ++i) text += i == haAt ? "は漢" : "あ漢";
    return text;
}

TEST_F(DicSentenceBufferTest, LongPiecesAreCutAtTheLastKanaKanjiBoundary) {
    read(pairs(35, -1));  // 70 characters: a kanji at every odd index
    EXPECT_EQ(buffer_.cutNextPiece(), 1);
    // Index 60 is あ and index 61 a kanji, the last such boundary within the limit of 62. The comma
    // checked next stands just behind the piece and is not part of its length.
    EXPECT_EQ(buffer_.pieceLength(), 61);
    EXPECT_EQ(buffer_.charAt(61), kIdeographicComma);
    EXPECT_STREQ(buffer_.sentenceMark(), ",");
    EXPECT_FALSE(buffer_.sentenceEnd());
    // The index of the last character kept, one less than the piece length; the next piece starts
    // at 61 and has the remaining 70 - 61 = 9 characters.
    EXPECT_EQ(buffer_.position(), 60);
    EXPECT_EQ(buffer_.cutNextPiece(), 1);  // the rest is read again
    EXPECT_EQ(buffer_.pieceLength(), 9);
    EXPECT_EQ(buffer_.textPositionAt(0), 61);

    // は stands at index 2 * 20 = 40. The cut after it wins over the later kana-kanji boundary at
    // 61.
    read(pairs(35, 20));
    buffer_.cutNextPiece();
    EXPECT_EQ(buffer_.pieceLength(), 41);  // after は

    // The symbol has index 50, after 25 pairs, and likewise wins over the kana-kanji boundaries
    // that follow it.
    std::string symbol = pairs(25, -1) + "＋" + pairs(10, -1);
    read(symbol);
    buffer_.cutNextPiece();
    EXPECT_EQ(buffer_.pieceLength(), 51);  // after the symbol

    std::string kana;
    for (int i = 0; i < 70; ++i) kana += "あ";
    read(kana);
    EXPECT_EQ(buffer_.cutNextPiece(), 1);
    EXPECT_EQ(buffer_.pieceLength(), 62);  // no rule: at the limit

    // あ takes three bytes in UTF-8, hence the factors of 3. The opening bracket is at index 50 and
    // the closing one at 61, in a text of 82 characters.
    read(kana.substr(0, 3 * 50) + "［" + kana.substr(0, 3 * 10) + "］" + kana.substr(0, 3 * 20));
    buffer_.cutNextPiece();
    EXPECT_EQ(buffer_.pieceLength(), 62);  // the closing bracket lies past the limit
}

TEST_F(DicSentenceBufferTest, LongPieceCutAvoidsAnnotatedWordsButNeverReachesZero) {
    std::string kana;
    for (int i = 0; i < 70; ++i) kana += "あ";
    const uint8_t morae[] = {248, 249};
    read(kana);
    // The annotated word covers indexes 58 to 63, so a cut at 62 would split it and moves back to
    // its start.
    ASSERT_EQ(buffer_.storeReadingAnnotation(58, "x", "y", 255, morae, 2, 6), 0);
    EXPECT_EQ(buffer_.cutNextPiece(), 1);
    EXPECT_EQ(buffer_.pieceLength(), 58);

    SentenceBuffer other;
    other.setText(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
    // This word covers all 70 characters. Moving back to its start would leave an empty piece and
    // no progress, so the cut stays at 62.
    ASSERT_EQ(other.storeReadingAnnotation(0, "x", "y", 255, morae, 2, 70), 0);
    EXPECT_EQ(other.cutNextPiece(), 1);
    EXPECT_EQ(other.pieceLength(), 62);
    EXPECT_EQ(other.cutNextPiece(), 1);
    EXPECT_EQ(other.pieceLength(), 8);
}

TEST_F(DicSentenceBufferTest, ReadingAnnotationsAreFoundByPositionPlusConsumed) {
    const uint8_t morae[] = {0, 1};
    EXPECT_EQ(buffer_.storeReadingAnnotation(-1, "a", "b", 0, morae, 2, 1), -1);
    EXPECT_EQ(buffer_.storeReadingAnnotation(3, "", "b", 0, morae, 2, 1), -1);
    // The array has two elements, so a count of 26 has to be refused before that many are read.
    EXPECT_EQ(buffer_.storeReadingAnnotation(3, "a", "b", 0, morae, 26, 1), -1);
    ASSERT_EQ(buffer_.storeReadingAnnotation(5, "a", "b", 1, morae, 2, 1), 0);
    read("あいう");
    buffer_.cutNextPiece();
    // The text has only three characters: an annotation may lie beyond the text given so far.
    ASSERT_NE(buffer_.findReadingAnnotation(5), nullptr);
    read("えお");  // three characters read so far become consumed
    EXPECT_EQ(buffer_.consumed(), 3);
    // Stored at 5 and now found at 2, since 2 + 3 consumed characters = 5.
    ASSERT_NE(buffer_.findReadingAnnotation(2), nullptr);
    EXPECT_EQ(buffer_.findReadingAnnotation(2)->accent, 1);
    buffer_.dropReadingAnnotations();
    EXPECT_EQ(buffer_.findReadingAnnotation(2), nullptr);
}

}  // namespace
}  // namespace dic
