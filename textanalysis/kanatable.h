// The kana table and combination table: every hiragana and katakana
// character as one mora code, and the pairs with a following small kana
// that make one mora.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textanalysis/charutil.h"

namespace dic {

inline constexpr uint8_t kMoraGeminate = 253;
inline constexpr uint8_t kMoraNasal = 254;
inline constexpr uint8_t kMoraLongBase = 240;  // row 30: 240 + vowel

// The mora code of a kana character (small forms as their large forms), or -1.
int kanaMora(SjisChar c);
// The one mora of kana c followed by small kana `small`, or -1 when the
// pair has no entry. withU enables the ウ row (katakana word reader only).
int combinedMora(SjisChar c, SjisChar small, bool withU);
// ャ ュ ョ ァ ィ ゥ ェ ォ and their hiragana forms. Inline: the lexicon walk
// asks it for the character after every match.
inline bool isCombiningSmallKana(SjisChar c) {
    switch (c) {
    case 0x829F:
    case 0x82A1:
    case 0x82A3:
    case 0x82A5:
    case 0x82A7:  // ぁぃぅぇぉ
    case 0x82E1:
    case 0x82E3:
    case 0x82E5:  // ゃゅょ
    case 0x8340:
    case 0x8342:
    case 0x8344:
    case 0x8346:
    case 0x8348:  // ァィゥェォ
    case 0x8383:
    case 0x8385:
    case 0x8387:  // ャュョ
        return true;
    default: return false;
    }
}
// The long-vowel code that lengthens the mora `previous` (vowel 0 when it has none).
uint8_t longVowelAfter(uint8_t previous);

// Reads a kana string as mora codes: pairs through the combination table,
// ッ/っ as the geminate, ー as the long vowel of the preceding mora. The
// number of codes written, or -1 for a character that is no kana or a
// reading longer than `capacity`.
int kanaToMorae(const SjisChar* chars, size_t n, uint8_t* out, size_t capacity);

}  // namespace dic
