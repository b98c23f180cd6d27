// Shift-JIS character tests and conversions shared by the sentence buffer,
// the lexicon lookups and the later analysis stages. Characters are 16-bit
// values with the lead byte high; single bytes stay below 0x100.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syslayer/byteorder.h"

namespace dic {

using SjisChar = uint16_t;

// Character classes of the sentence buffer.
enum CharClass : int {
    kClassNone = 0,
    kClassKatakana = 1,
    kClassSymbol = 2,
    kClassLatin = 3,
    kClassHiragana = 4,
    kClassDigit = 5,
    kClassGreek = 6,
    kClassRoman = 7,
    kClassLongVowel = 8,
    kClassKanji = 9,
    kClassOpenBracket = 10,
    kClassMiddleDot = 11,
    kClassOther = 12,
    kClassLatinWordEnd = 13,
};

inline constexpr SjisChar kIdeographicComma = 0x8141;  // 、
inline constexpr SjisChar kIdeographicStop = 0x8142;   // 。
inline constexpr SjisChar kFullComma = 0x8143;         // ，
inline constexpr SjisChar kFullStop = 0x8144;          // ．
inline constexpr SjisChar kMiddleDot = 0x8145;         // ・
inline constexpr SjisChar kQuestion = 0x8148;          // ？
inline constexpr SjisChar kExclamation = 0x8149;       // ！
inline constexpr SjisChar kLongVowelMark = 0x815B;     // ー
inline constexpr SjisChar kRepeatMark = 0x8158;        // 々
inline constexpr SjisChar kHiraganaN = 0x82F1;         // ん
inline constexpr SjisChar kOpenBracket = 0x816D;       // ［
inline constexpr SjisChar kCloseBracket = 0x816E;      // ］
inline constexpr SjisChar kFullSpace = 0x8140;
inline constexpr SjisChar kHiraganaHa = 0x82CD;  // は
inline constexpr SjisChar kFullApostrophe = 0xFA56;

// Two-byte codes and lexicon fields are stored lead byte first.
[[nodiscard]] inline uint16_t readBe16(const uint8_t* p) { return endian::read16be(p); }
inline void writeBe16(uint8_t* p, uint16_t v) { endian::write16be(p, v); }
inline SjisChar makeChar(uint8_t lead, uint8_t trail) { return static_cast<SjisChar>((lead << 8) | trail); }
inline bool equalsBytes(SjisChar c, uint8_t lead, uint8_t trail) { return c == makeChar(lead, trail); }
// The two bytes of c, lead first.
inline void splitChar(SjisChar c, uint8_t* out) { writeBe16(out, c); }

inline bool isHalfWidthKatakanaByte(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
inline bool isPrintableAscii(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
inline bool isAsciiDigit(uint8_t b) { return b >= '0' && b <= '9'; }
inline bool isAsciiLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
inline bool isLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool isTrailByte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// A lead byte followed by a trail byte within the `left` bytes at p.
inline bool isDoubleByte(const uint8_t* p, size_t left) { return left >= 2 && isLeadByte(p[0]) && isTrailByte(p[1]); }
inline bool isKatakana(SjisChar c) { return c >= 0x8340 && c <= 0x8396; }
inline bool isHiragana(SjisChar c) { return c >= 0x829F && c <= 0x82F1; }
inline bool isLongVowelMark(SjisChar c) { return c == kLongVowelMark; }
inline bool isFullWidthDigit(SjisChar c) { return c >= 0x824F && c <= 0x8258; }
// Blank, CR, LF, tab, ',' '.' and the full-width 。 、 ． ，.
bool isSeparator(SjisChar c);
// 〇 一 二 三 四 五 六 七 八 九 十 百 千 万 億 兆 数 何 幾.
bool isNumeralKanji(SjisChar c);
// The index of c in that list (0..18), or -1.
int numeralKanjiIndex(SjisChar c);

// The sentence buffer's class of a double-byte character (1..12).
int characterClass(SjisChar c);

// Full-width form of printable ASCII b (0x21..0x7E), else 0.
SjisChar fullWidthAscii(uint8_t b);
// Full-width form of half-width katakana byte b. With a voiced (0xDE) or
// semi-voiced (0xDF) mark as `next`, the combined form where one exists;
// *markUsed tells whether the mark byte belongs to the character (a mark
// that combines with nothing is dropped with it).
SjisChar fullWidthKatakana(uint8_t b, uint8_t next, bool* markUsed);

// Katakana form of a hiragana character, or c itself.
SjisChar hiraganaToKatakana(SjisChar c);
// Converts n characters in place.
void hiraganaToKatakana(SjisChar* chars, size_t n);

// 1 when both readings have the same length and mora codes.
bool equalReadings(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength);

}  // namespace dic
