/*
 * Turns Shift-JIS kana into mora codes by way of UTF-16. Each character is first brought to its
 * katakana unit, so hiragana and katakana share one set of tables: a dense one for single kana and
 * a short row list for kana with a following small kana. kanaToMorae ties these together and uses
 * the code it wrote last to resolve ー. Failure is passed up as -1 at each level.
 */
#include "textanalysis/kanatable.h"

#include "textanalysis/jistables.h"

namespace dic {

namespace {

// Mora codes of the katakana U+30A1..U+30F6 (row x 8 + vowel).
constexpr uint8_t kKatakanaMora[0x30F6 - 0x30A1 + 1] = {
    248, 248, 249, 249, 250, 250, 251, 251, 252, 252,                        // ァ..オ
    0,   160, 1,   161, 2,   162, 3,   163, 4,   164,                        // カ..ゴ
    16,  176, 25,  185, 18,  178, 19,  179, 20,  180,                        // サ..ゾ
    32,  192, 41,  185, 253, 50,  178, 35,  195, 36,  196,                   // タ..ド
    96,  97,  98,  99,  100,                                                 // ナ..ノ
    72,  200, 56,  73,  201, 57,  90,  202, 58,  75,  203, 59, 76, 204, 60,  // ハ..ポ
    112, 113, 114, 115, 116,                                                 // マ..モ
    144, 144, 146, 146, 148, 148,                                            // ャ..ヨ
    128, 129, 130, 131, 132,                                                 // ラ..ロ
    152, 152, 249, 251, 252, 254, 202, 0,   160,                             // ヮ..ヶ
};

// Small kana columns of the combination table: ァ ィ ゥ ェ ォ ャ ュ ョ.
constexpr uint16_t kSmallColumns[8] = {0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7};

// The codes follow the order of kSmallColumns, so a change to that order must be made in every
// row. They are signed and wider than a byte so that -1 fits beside codes above 127.
struct CombinationRow {
    uint16_t kana;     // UTF-16 katakana
    int16_t codes[8];  // per small column; -1 for no entry
};

constexpr int16_t N = -1;
constexpr CombinationRow kCombinations[] = {
    {0x30AD, {N, N, N, N, N, 8, 10, 12}},        // キ
    {0x30AE, {N, N, N, N, N, 168, 170, 172}},    // ギ
    {0x30CB, {N, N, N, N, N, 104, 106, 108}},    // ニ
    {0x30D2, {N, N, N, N, N, 80, 82, 84}},       // ヒ
    {0x30D3, {N, N, N, N, N, 208, 210, 212}},    // ビ
    {0x30D4, {N, N, N, N, N, 64, 66, 68}},       // ピ
    {0x30DF, {N, N, N, N, N, 120, 122, 124}},    // ミ
    {0x30EA, {N, N, N, N, N, 136, 138, 140}},    // リ
    {0x30B7, {N, N, N, 27, N, 24, 26, 28}},      // シ
    {0x30B8, {N, N, N, 187, N, 184, 186, 188}},  // ジ
    {0x30C2, {N, N, N, 187, N, 184, 186, 188}},  // ヂ
    {0x30C1, {N, N, N, 43, N, 40, 42, 44}},      // チ
    {0x30C4, {48, N, N, 51, 52, N, N, N}},       // ツ
    {0x30C6, {N, 33, N, N, N, N, 218, N}},       // テ
    {0x30C7, {N, 193, N, N, N, N, 234, N}},      // デ
    {0x30C8, {N, N, 34, N, N, N, N, N}},         // ト
    {0x30C9, {N, N, 194, N, N, N, N, N}},        // ド
    {0x30D5, {88, 89, N, 91, 92, N, 226, N}},    // フ
    {0x30F4, {200, 201, N, 203, 204, N, N, N}},  // ヴ
};
// Kept out of kCombinations so that ウ pairs are found only when the caller asks for them.
constexpr CombinationRow kURow = {0x30A6, {248, 249, 250, 251, 252, N, N, N}};  // ウ

// UTF-16 katakana of a kana character (hiragana shifted), or 0.
uint16_t katakanaUnit(SjisChar c) {
    const unsigned lead = c >> 8;
    // Guards the tableA index. Single-byte characters have lead 0, so half-width katakana are no
    // kana here.
    if (lead < 0x81 || lead > 0x9F) return 0;
    const uint16_t u = jisTables().tableA[(lead - 0x81) * 256 + (c & 0xFF)];
    // The hiragana block lies 0x60 below the katakana: あ is 0x3042, becomes 0x30A2 and reads
    // kKatakanaMora[1] = 248. ー, at U+30FC, is outside both ranges, which is why callers test for
    // it first.
    if (u >= 0x3041 && u <= 0x3096) return static_cast<uint16_t>(u + 0x60);
    if (u >= 0x30A1 && u <= 0x30F6) return u;
    return 0;
}

int smallColumn(uint16_t u) {
    for (int i = 0; i < 8; ++i) {
        if (kSmallColumns[i] == u) return i;
    }
    return -1;
}

}  // namespace

int kanaMora(SjisChar c) {
    const uint16_t u = katakanaUnit(c);
    // The ranges accepted by katakanaUnit match the table exactly; widening one means extending
    // the other.
    return u == 0 ? -1 : kKatakanaMora[u - 0x30A1];
}

int combinedMora(SjisChar c, SjisChar small, bool withU) {
    const uint16_t u = katakanaUnit(c);
    const uint16_t s = katakanaUnit(small);
    if (u == 0 || s == 0) return -1;
    const int column = smallColumn(s);
    if (column < 0) return -1;
    if (withU && u == kURow.kana) return kURow.codes[column];
    for (const CombinationRow& row : kCombinations) {
        // A row that exists can still hold -1 in this column.
        if (row.kana == u) return row.codes[column];
    }
    return -1;
}

uint8_t longVowelAfter(uint8_t previous) {
    // Code 66 has vowel 66 & 7 = 2 and gives 242. A long vowel gives itself again, and the
    // geminate, the nasal and remainders above 4 fall back to vowel 0.
    const unsigned vowel = previous >= kMoraGeminate ? 0 : (previous & 7);
    return static_cast<uint8_t>(kMoraLongBase + (vowel <= 4 ? vowel : 0));
}

int kanaToMorae(const SjisChar* chars, size_t n, uint8_t* out, size_t capacity) {
    size_t length = 0;
    for (size_t i = 0; i < n; ++i) {
        int code;
        if (chars[i] == kLongVowelMark) {
            // A leading ー is treated as if code 0 stood before it, which gives 240.
            code = longVowelAfter(length > 0 ? out[length - 1] : 0);
        } else {
            code = kanaMora(chars[i]);
            // Codes already written stay in `out`, so its content means nothing after -1.
            if (code < 0) return -1;
            if (i + 1 < n && isCombiningSmallKana(chars[i + 1])) {
                const int pair = combinedMora(chars[i], chars[i + 1], false);
                if (pair >= 0) {
                    code = pair;
                    // Skips the small kana merged into this mora: キャー gives 8 and 240. Without an
                    // entry it is read next as a full mora.
                    ++i;
                }
            }
        }
        if (length >= capacity) return -1;
        out[length++] = static_cast<uint8_t>(code);
    }
    return static_cast<int>(length);
}

}  // namespace dic
