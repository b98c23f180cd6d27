/*
 * Classifies Shift-JIS characters and converts between their forms. Conversions go through UTF-16,
 * where related kana lie at fixed distances: a code is mapped to its unit, shifted by an offset
 * and mapped back through the JIS tables. In the table lookups 0 means that there is no
 * counterpart. The numeral list is converted once, on first use, and then shared by the index
 * lookup and the character classes.
 */
#include "textanalysis/charutil.h"

#include <array>

#include "textanalysis/jistables.h"

namespace dic {

namespace {

SjisChar fromUnicode(uint16_t u) {
    const JisTables& t = jisTables();
    if (u < JisTables::kLowUnits) return t.low[u];
    // Units from 0xE000 up have their own table, indexed from 0; units between the two ranges have
    // no code and give 0.
    if (u >= 0xE000) return t.high[u - 0xE000];
    return 0;
}

uint16_t toUnicode(SjisChar c) {
    const JisTables& t = jisTables();
    const unsigned lead = c >> 8;
    // Each lead byte owns a block of 256 entries: 0x82A0 is entry (0x82 - 0x81) * 256 + 0xA0 =
    // 416. Single-byte codes have lead 0 and fall through to 0.
    if (lead >= 0x81 && lead <= 0x9F) return t.tableA[(lead - 0x81) * 256 + (c & 0xFF)];
    if (lead >= 0xE0 && lead <= 0xFD) return t.tableB[(lead - 0xE0) * 256 + (c & 0xFF)];
    return 0;
}

// The place of an entry is the index that numeralKanjiIndex() returns, so reordering the list
// changes the results for callers.
constexpr uint16_t kNumeralUnicode[19] = {0x3007, 0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D,
                                          0x4E03, 0x516B, 0x4E5D, 0x5341, 0x767E, 0x5343, 0x4E07,
                                          0x5104, 0x5146, 0x6570, 0x4F55, 0x5E7E};

const std::array<SjisChar, 19>& numeralKanji() {
    static const std::array<SjisChar, 19> codes = [] {
        std::array<SjisChar, 19> out{};
        for (size_t i = 0; i < out.size(); ++i) out[i] = fromUnicode(kNumeralUnicode[i]);
        return out;
    }();
    return codes;
}

// Full-width counterparts (UTF-16) of the half-width katakana U+FF61..U+FF9F.
constexpr uint16_t kHalfWidthKana[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

// UTF-16 katakana with a voiced form one unit above: カ..チ at odd units,
// ツ テ ト after the small ッ at even ones, and ハ..ホ in steps of three.
bool hasVoicedForm(uint16_t u) {
    if (u >= 0x30AB && u <= 0x30C1) return (u & 1) != 0;
    if (u >= 0x30C4 && u <= 0x30C8) return (u & 1) == 0;
    return u >= 0x30CF && u <= 0x30DB && (u - 0x30CF) % 3 == 0;
}

// In this group the plain, voiced and semi-voiced forms are neighbours, so the semi-voiced one is
// two units up: 0x30CF, 0x30D0, 0x30D1.
bool hasSemiVoicedForm(uint16_t u) { return u >= 0x30CF && u <= 0x30DB && (u - 0x30CF) % 3 == 0; }

}  // namespace

bool isSeparator(SjisChar c) {
    switch (c) {
    case ' ':
    case '\r':
    case '\n':
    case '\t':
    case ',':
    case '.':
    case kIdeographicStop:
    case kIdeographicComma:
    case kFullStop:
    case kFullComma: return true;
    default: return false;
    }
}

int numeralKanjiIndex(SjisChar c) {
    const auto& codes = numeralKanji();
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == c) return static_cast<int>(i);
    }
    return -1;
}

bool isNumeralKanji(SjisChar c) { return numeralKanjiIndex(c) >= 0; }

// The order of the tests matters: numeral kanji must be caught before the final kanji case, and
// the single marks before the symbol range, which would otherwise take those that lie inside it.
// Whatever matches nothing ends as kanji, so callers should pass double-byte codes.
int characterClass(SjisChar c) {
    if (c >= 0x8340 && c <= 0x8396) return kClassKatakana;
    if ((c >= 0x8260 && c <= 0x8279) || (c >= 0x8281 && c <= 0x829A)) return kClassLatin;
    if (isHiragana(c)) return kClassHiragana;
    if (isFullWidthDigit(c) || isNumeralKanji(c)) return kClassDigit;
    if (c >= 0x83A0 && c <= 0x83D6) return kClassGreek;
    if (c >= 0xFA40 && c <= 0xFA5A) return kClassRoman;
    if (c == kLongVowelMark) return kClassLongVowel;
    if (c == kOpenBracket) return kClassOpenBracket;
    if (c == kMiddleDot) return kClassMiddleDot;
    if (c >= 0x8143 && c <= 0x81AC) return kClassSymbol;
    const unsigned lead = c >> 8;
    if (lead >= 0x81 && lead <= 0x83) return kClassOther;
    return kClassKanji;
}

SjisChar fullWidthAscii(uint8_t b) {
    // These characters get fixed codes instead of the general rule below.
    switch (b) {
    case '\\': return 0x818F;
    case '~': return 0x8150;
    case '-': return 0x817C;
    case '^': return 0x814F;
    case '_': return 0x8151;
    case '|': return 0x8162;
    case '"': return 0xFA57;
    case '\'':
    case '`': return kFullApostrophe;
    default: break;
    }
    if (!isPrintableAscii(b)) return 0;
    // The full-width forms follow ASCII order from 0xFF01: "A" (0x41) becomes 0xFF01 + 0x20 =
    // 0xFF21.
    return fromUnicode(static_cast<uint16_t>(0xFF01 + (b - 0x21)));
}

SjisChar fullWidthKatakana(uint8_t b, uint8_t next, bool* markUsed) {
    *markUsed = false;
    if (!isHalfWidthKatakanaByte(b)) return 0;
    uint16_t u = kHalfWidthKana[b - 0xA1];
    const bool isKana = b >= 0xA6 && b <= 0xDD && b != 0xB0;  // ｦ..ﾝ without ｰ
    // A sound mark after a kana is reported as used even when that kana has no such form, so the
    // caller skips both bytes and gets the plain kana. Byte 0xB6 gives 0x30AB and with 0xDE
    // 0x30AC; 0xCA with 0xDF gives 0x30CF + 2 = 0x30D1.
    if (isKana && (next == 0xDE || next == 0xDF)) {
        *markUsed = true;
        if (next == 0xDE && u == 0x30A6) {
            u = 0x30F4;  // ヴ
        } else if (next == 0xDE && hasVoicedForm(u)) {
            u = static_cast<uint16_t>(u + 1);
        } else if (next == 0xDF && hasSemiVoicedForm(u)) {
            u = static_cast<uint16_t>(u + 2);
        }
    }
    return fromUnicode(u);
}

SjisChar hiraganaToKatakana(SjisChar c) {
    if (!isHiragana(c)) return c;
    const uint16_t u = toUnicode(c);
    if (u < 0x3041 || u > 0x3096) return c;
    // Katakana lie 0x60 above hiragana: 0x3042 becomes 0x30A2. A result without a Shift-JIS code
    // leaves the character as it was.
    const SjisChar k = fromUnicode(static_cast<uint16_t>(u + 0x60));
    return k != 0 ? k : c;
}

void hiraganaToKatakana(SjisChar* chars, size_t n) {
    for (size_t i = 0; i < n; ++i) chars[i] = hiraganaToKatakana(chars[i]);
}

// Compares raw bytes, so the same reading in hiragana and katakana differs; two empty readings are
// equal.
bool equalReadings(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
    if (aLength != bLength) return false;
    for (size_t i = 0; i < aLength; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace dic
