#include "textanalysis/gen/lexclasses.h"

#include <string>

namespace dic::lex {

namespace {

// Feature bytes of the class families.
constexpr uint8_t kNounRow[4] = {0x01, 0x00, 0x20, 0x02};
constexpr uint8_t kProperRow[4] = {0x01, 0x00, 0x20, 0x02};
constexpr uint8_t kAdverbRow[4] = {0x01, 0x00, 0x20, 0x02};
constexpr uint8_t kAdnominalRow[4] = {0x00, 0x00, 0x20, 0x01};
constexpr uint8_t kConjunctionRow[4] = {0x01, 0x00, 0x20, 0x80};
constexpr uint8_t kInterjectionRow[4] = {0x01, 0x00, 0x20, 0x40};
constexpr uint8_t kPrefixRow[4] = {0x00, 0x00, 0x02, 0x00};
constexpr uint8_t kSuffixRow[4] = {0x01, 0x00, 0x01, 0x02};
constexpr uint8_t kSahenSuffixRow[4] = {0x03, 0x00, 0x01, 0x02};
constexpr uint8_t kCounterRow[4] = {0x01, 0x00, 0x01, 0x12};
// Verb stems carry B1 0x20 and one bit of their conjugation type, which the
// ending masks test: 0x08 godan, 0x10 ichidan, 0x04 ka-irregular, 0x02
// sa-irregular. Nouns taking suru add B0 0x02 for the endings of suru.
constexpr uint8_t kSahenNounRow[4] = {0x03, 0x00, 0x20, 0x02};
constexpr uint8_t kGodanStemRow[4] = {0x00, 0x28, 0x20, 0x00};
constexpr uint8_t kIchidanStemRow[4] = {0x00, 0x30, 0x20, 0x00};
// The ka-irregular verb changes its stem's reading with the form: one stem
// per reading, each with a mask bit of its own that only the endings of its
// forms carry (B1 0x80 ki, B2 0x80 ko, B2 0x40 ku).
constexpr uint8_t kKahenKiStemRow[4] = {0x00, 0xA0, 0x20, 0x00};
constexpr uint8_t kKahenKoStemRow[4] = {0x00, 0x20, 0xA0, 0x00};
constexpr uint8_t kKahenKuStemRow[4] = {0x00, 0x20, 0x60, 0x00};
constexpr uint8_t kSahenStemRow[4] = {0x00, 0x22, 0x20, 0x00};
constexpr uint8_t kAdjectiveStemRow[4] = {0x00, 0x40, 0x20, 0x00};
constexpr uint8_t kGodanSuffixStemRow[4] = {0x00, 0x28, 0x01, 0x00};
constexpr uint8_t kAdjectiveSuffixStemRow[4] = {0x00, 0x40, 0x01, 0x00};
// Fallback words: content-word rows (B2 0x20), so that words may follow them.
constexpr uint8_t kFallbackRow[4] = {0x01, 0x00, 0x20, 0x02};
// A lone kana is no content word: with B2 0x20 it would sit inside a long
// phrase and swallow a particle (時刻 + は + 無視される), so nothing follows it.
constexpr uint8_t kSingleKanaRow[4] = {0x01, 0x00, 0x00, 0x02};

ClassRow row(int number, const char* name, const uint8_t (&b)[4]) {
    return ClassRow{number, name, {b[0], b[1], b[2], b[3]}};
}

// 五段 rows of cType "五段-X行", in class order from 40.
constexpr std::string_view kGodanRows[] = {"カ行", "ガ行", "サ行", "タ行", "ナ行", "バ行", "マ行", "ラ行", "ワア行"};

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

const std::vector<ClassRow>& classRows() {
    static const std::vector<ClassRow> rows = [] {
        std::vector<ClassRow> r;
        r.push_back(row(0, "common noun; sentence start, katakana and Latin words", kNounRow));
        r.push_back(row(1, "noun taking suru", kSahenNounRow));
        r.push_back(row(2, "replacement for an ending-class word whose B2 lacks 0x20", {0x00, 0x00, 0x00, 0x02}));
        r.push_back(row(3, "noun usable as na-adjective", kNounRow));
        r.push_back(row(4, "noun usable as adverb", kAdverbRow));
        r.push_back(row(5, "noun taking suru, usable as na-adjective", kSahenNounRow));
        r.push_back(row(6, "noun usable as counter", kNounRow));
        r.push_back(row(7, "proper noun", kProperRow));
        r.push_back(row(8, "person's name", kProperRow));
        r.push_back(row(9, "one character without reading", kFallbackRow));
        r.push_back(row(10, "surname", kProperRow));
        r.push_back(row(11, "given name", kProperRow));
        r.push_back(row(12, "place name", kProperRow));
        r.push_back(row(13, "country name", kProperRow));
        r.push_back(row(14, "Latin word ending a blank-separated word", kNounRow));
        r.push_back(row(15, "numeral word", kNounRow));
        r.push_back(row(16, "pronoun", kNounRow));
        r.push_back(row(17, "na-adjective", kNounRow));
        r.push_back(row(18, "taru-adjective", kNounRow));
        r.push_back(row(19, "auxiliary stem used as na-adjective", kNounRow));
        r.push_back(row(20, "replacement for an ending-class word whose B2 is 0", {0x00, 0x00, 0x00, 0x00}));
        r.push_back(row(21, "adnominal", kAdnominalRow));
        r.push_back(row(22, "adverb", kAdverbRow));
        r.push_back(row(23, "tail of kind 2", kFallbackRow));
        r.push_back(row(24, "conjunction", kConjunctionRow));
        r.push_back(row(25, "interjection", kInterjectionRow));
        r.push_back(row(26, "prefix", kPrefixRow));
        r.push_back(row(27, "noun suffix", kSuffixRow));
        r.push_back(row(28, "noun suffix taking suru", kSahenSuffixRow));
        r.push_back(row(29, "noun suffix usable as adverb", kSuffixRow));
        r.push_back(row(30, "counter suffix", kCounterRow));
        r.push_back(row(31, "na-adjective suffix", kSuffixRow));
        r.push_back(row(32, "verb suffix stem", kGodanSuffixStemRow));
        r.push_back(row(33, "adjective suffix stem", kAdjectiveSuffixStemRow));
        static const char* const godan[] = {
            "godan verb stem, ka row", "godan verb stem, ga row", "godan verb stem, sa row",
            "godan verb stem, ta row", "godan verb stem, na row", "godan verb stem, ba row",
            "godan verb stem, ma row", "godan verb stem, ra row", "godan verb stem, wa row"};
        for (int i = 0; i < 9; ++i) r.push_back(row(40 + i, godan[i], kGodanStemRow));
        r.push_back(row(kGodanRaIStemClass, "godan verb stem, ra row, continuative and imperative in i (kudasaru)",
                        kGodanStemRow));
        r.push_back(row(50, "kami-ichidan verb stem", kIchidanStemRow));
        r.push_back(row(51, "shimo-ichidan verb stem", kIchidanStemRow));
        r.push_back(row(52, "ka-irregular verb stem of the ku forms (kuru, kureba)", kKahenKuStemRow));
        r.push_back(row(53, "sa-irregular verb stem (suru)", kSahenStemRow));
        r.push_back(row(54, "ka-irregular verb stem of the ki forms (kimasu, kita)", kKahenKiStemRow));
        r.push_back(row(55, "adjective stem", kAdjectiveStemRow));
        r.push_back(row(56, "ka-irregular verb stem of the ko forms (konai, koyou)", kKahenKoStemRow));
        r.push_back(row(kGodanKaGeminateStemClass, "godan verb stem, ka row, continuative in Q (iku)", kGodanStemRow));
        r.push_back(row(117, "unlisted kanji", kFallbackRow));
        r.push_back(row(122, "single kana", kSingleKanaRow));
        r.push_back(row(124, "number", {0x01, 0x00, 0x20, 0x10}));
        // A counter is a suffix of the number before it (B2 0x01): it may end
        // the phrase and take the endings of a noun.
        r.push_back(row(125, "unit", {0x01, 0x00, 0x01, 0x10}));
        r.push_back(row(126, "word with a given reading", kNounRow));
        return r;
    }();
    return rows;
}

ClassChoice classifyRow(const PosFields& f) {
    ClassChoice c;
    const auto word = [&](int cls) {
        c.stored = StoredAs::kWord;
        c.wordClass = cls;
        return c;
    };
    const auto stem = [&](int cls, int drop) {
        c.stored = StoredAs::kStem;
        c.wordClass = cls;
        c.stemDrop = drop;
        return c;
    };
    if (f.pos1 == "名詞") {
        if (f.pos2 == "普通名詞") {
            if (f.pos3 == "一般") return word(0);
            if (f.pos3 == "サ変可能") return word(1);
            if (f.pos3 == "形状詞可能") return word(3);
            if (f.pos3 == "副詞可能") return word(4);
            if (f.pos3 == "サ変形状詞可能") return word(5);
            if (f.pos3 == "助数詞可能") return word(6);
            return c;
        }
        if (f.pos2 == "固有名詞") {
            if (f.pos3 == "人名") return word(f.pos4 == "姓" ? 10 : f.pos4 == "名" ? 11 : 8);
            if (f.pos3 == "地名") return word(f.pos4 == "国" ? 13 : 12);
            return word(7);
        }
        if (f.pos2 == "数詞") return word(15);
        return c;
    }
    if (f.pos1 == "代名詞") return word(16);
    if (f.pos1 == "形状詞") {
        if (f.pos2 == "一般") return word(17);
        if (f.pos2 == "タリ") return word(18);
        if (f.pos2 == "助動詞語幹") return word(19);
        return c;
    }
    if (f.pos1 == "連体詞") return word(21);
    if (f.pos1 == "副詞") return word(22);
    if (f.pos1 == "接続詞") return word(24);
    if (f.pos1 == "感動詞") return word(25);
    if (f.pos1 == "接頭辞") return word(26);
    if (f.pos1 == "接尾辞") {
        if (f.pos2 == "名詞的") {
            if (f.pos3 == "サ変可能") return word(28);
            if (f.pos3 == "副詞可能") return word(29);
            if (f.pos3 == "助数詞") return word(30);
            return word(27);
        }
        if (f.pos2 == "形状詞的") return word(31);
        if (f.pos2 == "動詞的" && startsWith(f.cType, "五段")) return stem(32, 1);
        if (f.pos2 == "形容詞的" && f.cType == "形容詞") return stem(33, 1);
        return c;
    }
    if (f.pos1 == "動詞") {
        for (int i = 0; i < 9; ++i) {
            if (f.cType == std::string("五段-") + std::string(kGodanRows[i])) return stem(40 + i, 1);
        }
        if (startsWith(f.cType, "上一段")) return stem(50, 1);
        if (startsWith(f.cType, "下一段")) return stem(51, 1);
        if (f.cType == "カ行変格") {
            // The bare stem rows of 来 give the ko and ki readings, the final
            // form less る the ku reading.
            c.kanjiAlone = true;
            if (f.cForm == "未然形-一般") return stem(56, 0);
            if (f.cForm == "連用形-一般") return stem(54, 0);
            return stem(52, 1);
        }
        if (f.cType == "サ行変格") return stem(kSahenStemClass, 2);
        return c;  // classical conjugations are not stored
    }
    if (f.pos1 == "形容詞" && f.cType == "形容詞") return stem(55, 1);
    return c;  // particles, auxiliaries and symbols belong to other tables
}

bool isKahenStemClass(int wordClass) { return wordClass == 52 || wordClass == 54 || wordClass == 56; }

uint8_t infoByte0(int cost, std::string_view goshu, bool hasKanji, bool takesPrefix) {
    static constexpr int kBiasLimits[7] = {2000, 4000, 5000, 6000, 7000, 8000, 9000};
    int bias = 0;
    while (bias < 7 && cost >= kBiasLimits[bias]) ++bias;
    uint8_t info = static_cast<uint8_t>(7 - bias);
    if (hasKanji) info |= 0x08;
    if (takesPrefix) info |= 0x10;
    if (goshu == "漢") info |= 0x40;
    return info;
}

bool takesPrefix(int wordClass, bool hiraganaOnly) {
    return !hiraganaOnly && (wordClass <= 6 || (wordClass >= 17 && wordClass <= 19));
}

uint8_t infoByte1(int wordClass) {
    const bool suffix = isSuffixClass(wordClass);
    uint8_t info = wordClass == kPrefixClass || suffix ? 0x80 : 0x00;
    // Without 0x02 the connection rules refuse a suffix after a word without
    // kanji: kana ones after kana words (これら), but also those with a kanji
    // after loanwords (ディレクトリ内, セキュリティ上, インストール済み).
    if (suffix) info |= 0x02;
    return info;
}

}  // namespace dic::lex
