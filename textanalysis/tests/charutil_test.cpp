// Character utilities and the kana table.
#include "textanalysis/charutil.h"

#include <gtest/gtest.h>

#include <vector>

#include "textanalysis/kanatable.h"
#include "textanalysis/tests/textfixture.h"

namespace dic {
namespace {

using test::ch;
using test::chars;

// Single-byte and double-byte ranges must not overlap: 0xE0 starts a two-byte character, so it
// cannot be half-width katakana, and 0xA0 lies just past the first lead range, which 0x9F still
// belongs to.
TEST(DicCharUtilTest, ByteTests) {
    EXPECT_TRUE(isPrintableAscii(0x21));
    EXPECT_TRUE(isPrintableAscii(0x7E));
    EXPECT_FALSE(isPrintableAscii(0x7F));
    EXPECT_FALSE(isPrintableAscii(0x20));
    EXPECT_TRUE(isHalfWidthKatakanaByte(0xA1));
    EXPECT_FALSE(isHalfWidthKatakanaByte(0xE0));
    EXPECT_TRUE(isLeadByte(0x9F) && isLeadByte(0xE0) && isLeadByte(0xFC));
    EXPECT_FALSE(isLeadByte(0xA0) || isLeadByte(0xFD));
    EXPECT_TRUE(isTrailByte(0x40) && isTrailByte(0x80) && isTrailByte(0xFC));
    // 0x7F is a hole inside the trail range, although 0x40 and 0x80 on either side of it are
    // accepted.
    EXPECT_FALSE(isTrailByte(0x7F) || isTrailByte(0x3F));
    const uint8_t bytes[] = {0x82, 0xA0};
    EXPECT_TRUE(isDoubleByte(bytes, 2));
    // A lead byte whose trail byte lies beyond the given length does not count as a character.
    EXPECT_FALSE(isDoubleByte(bytes, 1));
    EXPECT_EQ(readBe16(bytes), 0x82A0);
}

TEST(DicCharUtilTest, CharacterSets) {
    for (const char* k : {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千", "万", "億",
                          "兆", "数", "何", "幾"}) {
        EXPECT_TRUE(isNumeralKanji(ch(k))) << k;
    }
    EXPECT_FALSE(isNumeralKanji(ch("円")));
    // The index follows the order of the list above with 〇 as 0, so 十 gives 10.
    EXPECT_EQ(numeralKanjiIndex(ch("十")), 10);
    for (const char* s : {"。", "、", "．", "，"}) EXPECT_TRUE(isSeparator(ch(s))) << s;
    for (const SjisChar c : {SjisChar(' '), SjisChar('\t'), SjisChar(','), SjisChar('.')}) EXPECT_TRUE(isSeparator(c));
    EXPECT_FALSE(isSeparator(ch("・")));
    EXPECT_TRUE(isKatakana(ch("ヶ")) && isHiragana(ch("ん")) && isFullWidthDigit(ch("９")));
}

TEST(DicCharUtilTest, HiraganaToKatakana) {
    // The conversion works in place, one character for one: small kana stay small, while ー, ヴ and
    // 漢 pass through unchanged.
    std::vector<SjisChar> text = chars("きゃっとーヴ漢");
    hiraganaToKatakana(text.data(), text.size());
    EXPECT_EQ(text, chars("キャットーヴ漢"));
}

// Kana that sound alike share a code, such as じ and ぢ (185) or し and シ (25). Since 0 is the valid
// code of か, a character without a mora gives -1.
TEST(DicKanaTableTest, MoraCodesOfTheTable) {
    const struct {
        const char* kana;
        int code;
    } cases[] = {{"か", 0},   {"し", 25},  {"シ", 25},  {"ち", 41},  {"つ", 50},  {"ひ", 73},  {"ふ", 90},
                 {"じ", 185}, {"ぢ", 185}, {"ず", 178}, {"づ", 178}, {"ゎ", 152}, {"ゐ", 249}, {"ゑ", 251},
                 {"を", 252}, {"っ", 253}, {"ん", 254}, {"ヴ", 202}, {"ヵ", 0},   {"ヶ", 160}, {"ぱ", 56},
                 {"ぁ", 248}, {"ょ", 148}, {"わ", 152}, {"ぽ", 60},  {"ろ", 132}};
    for (const auto& c : cases) EXPECT_EQ(kanaMora(ch(c.kana)), c.code) << c.kana;
    EXPECT_EQ(kanaMora(ch("漢")), -1);
}

// Small kana merge with the kana before them and ー becomes a vowel code: トーキョー gives ト 36, ー 244,
// キョ 12, ー 244.
TEST(DicKanaTableTest, PronunciationsBecomeMorae) {
    const struct {
        const char* kana;
        std::vector<uint8_t> codes;
    } cases[] = {
        {"トーキョー", {36, 244, 12, 244}},
        {"ガッコー", {160, 253, 4, 244}},
        {"ワ", {152}},
        {"シャシュショシェ", {24, 26, 28, 27}},
        {"ティディトゥドゥテュデュ", {33, 193, 34, 194, 218, 234}},
        {"ファフィフェフォフュ", {88, 89, 91, 92, 226}},
        {"ヴァヴィヴェヴォ", {200, 201, 203, 204}},
        {"ツァツェツォ", {48, 51, 52}},
        {"ウィ", {250, 249}},  // ウ combines only in the katakana word reader
        {"キィ", {1, 249}},    // a pair without an entry is two morae
        {"ンー", {254, 240}},  // no vowel: long vowel a
        {"きゃ", {8}},
    };
    for (const auto& c : cases) {
        const std::vector<SjisChar> text = chars(c.kana);
        uint8_t out[16];
        const int n = kanaToMorae(text.data(), text.size(), out, sizeof out);
        // A negative count must stop the test here, because out + n below would then be no valid
        // range.
        ASSERT_GE(n, 0) << c.kana;
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.codes) << c.kana;
    }
    // With the flag set, ウィ becomes the one mora 249 instead of the pair 250, 249 expected above.
    EXPECT_EQ(combinedMora(ch("ウ"), ch("ィ"), true), 249);
    const std::vector<SjisChar> long15 = chars("アアアアアアアアアアアアアアアア");
    uint8_t out[15];
    // Output that does not fit the buffer is reported as -1, not cut short.
    EXPECT_EQ(kanaToMorae(long15.data(), long15.size(), out, sizeof out), -1);
}

}  // namespace
}  // namespace dic
