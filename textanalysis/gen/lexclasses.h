// Our part-of-speech classes: the feature rows of the 180 classes and the
// mapping from a dictionary row's pos1-pos4, cType and goshu onto a class
// and its info bytes (textanalysis/data/README.md describes them bit by bit).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace dic::lex {

struct ClassRow {
    int number;
    const char* name;
    uint8_t bytes[4];  // B0..B3
};

// The classes with a feature row, ascending.
const std::vector<ClassRow>& classRows();

struct PosFields {
    std::string_view pos1, pos2, pos3, pos4, cType, cForm;
};

// How the lexicon stores a dictionary row.
enum class StoredAs { kNothing, kWord, kStem };

struct ClassChoice {
    StoredAs stored = StoredAs::kNothing;
    int wordClass = 0;
    // Kana the stem drops from the dictionary form (る of 一段 verbs, い of adjectives).
    int stemDrop = 0;
    // Only the stem that is one kanji is stored (来: its kana stems would
    // match any such kana of the text, its compounds are rare).
    bool kanjiAlone = false;
};

ClassChoice classifyRow(const PosFields& fields);

// The ra-row godan stems whose continuative and imperative end in い
// instead of り and れ (下さい, なさい, 御座い): the lexicon's rows of
// these forms name them, classifyRow gives them the ra-row class.
inline constexpr int kGodanRaStemClass = 47;
inline constexpr int kGodanRaIStemClass = 49;
inline constexpr int kGodanWaStemClass = 48;
// The ka-row godan stems whose continuative before a sound change is っ
// (行っ), not い: 行い is no form of 行く.
inline constexpr int kGodanKaStemClass = 40;
inline constexpr int kGodanKaGeminateStemClass = 57;
// The sa-irregular stems (関 of 関する).
inline constexpr int kSahenStemClass = 53;
inline constexpr int kPrefixClass = 26;
inline constexpr int kAdnominalClass = 21;
inline constexpr int kAdverbClass = 22;
inline constexpr int kConjunctionClass = 24;
inline constexpr int kInterjectionClass = 25;
inline constexpr int kAdjectiveStemClass = 55;

// The noun classes (0-19), the suffix classes (27-33: of nouns, of verbs
// and adjectives), the verb stem classes (40-57 but the adjective stems).
inline bool isNounClass(int wordClass) { return wordClass >= 0 && wordClass <= 19; }
inline bool isSuffixClass(int wordClass) { return wordClass >= 27 && wordClass <= 33; }
inline bool isVerbStemClass(int wordClass) {
    return wordClass >= 40 && wordClass <= kGodanKaGeminateStemClass && wordClass != kAdjectiveStemClass;
}

// The stem classes of the ka-irregular verb (one per stem reading).
bool isKahenStemClass(int wordClass);

// Info byte 0: cost bias in bits 0-2, 0x08 written with a kanji, 0x10 may
// follow a prefix, 0x40 Sino-Japanese (goshu 漢).
uint8_t infoByte0(int cost, std::string_view goshu, bool hasKanji, bool takesPrefix);
// Whether a prefix may come before a word: the nouns and na-adjectives not
// written in hiragana only (全情報, 未定義, 再統合; not 全て, 短い).
bool takesPrefix(int wordClass, bool hiraganaOnly);
// Info byte 1: 0x80 for prefixes and suffixes (the junction starts no new
// accent unit); 0x02 for suffixes (they may follow a word without kanji).
uint8_t infoByte1(int wordClass);

}  // namespace dic::lex
