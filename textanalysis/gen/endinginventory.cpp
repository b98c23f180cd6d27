// Ending numbers follow the roles the analysis stages give them:
//   1-25       auxiliaries: 1-10 conjugating like verbs, 12-14 the stems of
//              the verbs that follow て, 16-25 the copula and its kin;
//   26-40      verb suffixes by conjugation form, 41-50 adjective suffixes;
//   51-68      the forms of ない, ます, た and たい;
//   69-112     particles (73 って, 74 て; 94 is never matched).
// A record's compatibility mask holds the bits of what may precede it: a
// verb stem of one conjugation type (B1 0x08 godan, 0x10 ichidan, 0x02
// sa-irregular; the three stems of 来 B1 0x80, B2 0x80, B2 0x40), an
// adjective stem (B1 0x40), a noun taking suru (B0 0x02), a noun-like word
// (B0 0x01), or ending n (bit n - 1). The numbers 10, 12, 13 and 15 share
// their bits with the adjective, ichidan, godan and sa-irregular stems, so
// that the stems of those numbers take the suffixes of their type; 14 (くる
// after て) has bit 13 to itself.
#include "textanalysis/gen/endinginventory.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "textanalysis/charutil.h"
#include "textanalysis/gen/unidiccsv.h"

namespace dic::lex {

namespace {

constexpr int kColCounterNumberForms = 22;

// Predecessors that are words, by the mask bit of their class row.
constexpr int kAdjective = -2;  // bit 9 (B1 0x40)
constexpr int kNoun = -3;       // bit 7 (B0 0x01)
constexpr int kGodan = -4;      // bit 12 (B1 0x08)
constexpr int kIchidan = -5;    // bit 11 (B1 0x10)
constexpr int kKahen = -6;      // the ka-irregular type; its three stems follow
constexpr int kSahen = -7;      // bit 14 (B1 0x02)
constexpr int kSahenNoun = -8;  // bit 6 (B0 0x02)
// The three stems of the ka-irregular verb, by the reading of their forms.
constexpr int kKahenKo = -9;   // bit 16 (B2 0x80)
constexpr int kKahenKi = -10;  // bit 8 (B1 0x80)
constexpr int kKahenKu = -11;  // bit 17 (B2 0x40)

bool kahenStem(int type) { return type == kKahenKo || type == kKahenKi || type == kKahenKu; }

constexpr int kSuffixRowsNeeded = 50;  // a suffix must recur to be a paradigm's
constexpr int kRareFormRows = 20;      // fewer for the forms that few words have
// A conjugation type giving less than this share of a suffix's rows makes
// the suffix costly after that type.
constexpr int kCostlyShare = 10;
constexpr size_t kFormsPerNumber = 3;
constexpr int kFormCostRange = 2000;    // variants dearer than the usual form by more are dialect
constexpr SjisChar kSmallTsu = 0x82C1;  // っ

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

struct FormNumber {
    const char* cForm;
    int number;
};

constexpr FormNumber kVerbForms[] = {
    {"未然形-一般", 26}, {"終止形-一般", 28},   {"連体形-一般", 29},   {"仮定形-一般", 30},
    {"命令形", 31},      {"連用形-イ音便", 32}, {"連用形-促音便", 33}, {"連用形-撥音便", 34},
    {"意志推量形", 35},  {"仮定形-融合", 39},   {"連用形-一般", 40},
};

// The ichidan and irregular forms that have numbers of their own.
constexpr FormNumber kIchidanForms[] = {{"意志推量形", 36}, {"命令形", 37}};
constexpr FormNumber kIrregularForms[] = {{"未然形-サ", 27}, {"未然形-セ", 27}, {"命令形", 38}};

constexpr FormNumber kAdjectiveForms[] = {
    {"連用形-一般", 41}, {"終止形-一般", 42}, {"連用形-促音便", 43}, {"仮定形-一般", 44}, {"連体形-一般", 45},
    {"意志推量形", 47},  {"語幹-サ", 48},     {"終止形-促音便", 49}, {"仮定形-融合", 50},
};
// The adjective's 連用形 before って (高くって) has a number of its own.
constexpr int kAdjectiveGeminateForm = 46;

struct WordRole {
    int number;
    const char* pos1;
    const char* pos2;
    const char* lemma;
    const char* cForm;  // nullptr: any
    bool stem = false;  // the base form less its last kana (verbs that take suffixes)
    // A contraction of て and the verb after it (ちゃう of てしまう): it
    // follows the verb forms that て follows, not て.
    bool forTe = false;
    // The lemma contracted with the particle after it (ちゃ, じゃ of ては,
    // では): only the rows spelt otherwise than the lemma and its voiced
    // kana, ranked among themselves.
    bool contracted = false;
};

constexpr WordRole kWordRoles[] = {
    {1, "助動詞", nullptr, "れる", nullptr},
    {2, "助動詞", nullptr, "られる", nullptr},
    {3, "助動詞", nullptr, "せる", nullptr},
    {4, "助動詞", nullptr, "させる", nullptr},
    {5, "動詞", "非自立可能", "為る", nullptr},
    {6, "動詞", "非自立可能", "有る", nullptr},
    {7, "動詞", "非自立可能", "出来る", nullptr},
    {8, "接尾辞", "名詞的", "さ", nullptr},
    {9, "助動詞", nullptr, "ず", nullptr},
    {10, "助動詞", nullptr, "らしい", "語幹-一般"},
    {11, "助動詞", nullptr, "まい", nullptr},
    {12, "動詞", "非自立可能", "居る", "連用形-一般"},
    {12, "動詞", "非自立可能", "見る", "連用形-一般"},
    {13, "動詞", "非自立可能", "置く", "終止形-一般", true},
    {13, "動詞", "非自立可能", "仕舞う", "終止形-一般", true},
    {13, "動詞", "非自立可能", "下さる", "終止形-一般", true},
    // The contractions of てしまう (書いちゃう, 飲んじゃう, 食べちまう) are
    // stems of the same godan kind as しま.
    {13, "助動詞", nullptr, "ちゃう", "終止形-一般", true, true},
    {13, "助動詞", nullptr, "ちまう", "終止形-一般", true, true},
    {14, "動詞", "非自立可能", "来る", nullptr},
    {15, "形状詞", "助動詞語幹", "そう-様態", nullptr},
    {16, "助動詞", nullptr, "だ", "仮定形-一般"},
    {17, "形状詞", "助動詞語幹", "様", nullptr},
    {18, "形状詞", "助動詞語幹", "みたい", nullptr},
    {19, "助動詞", nullptr, "だ", "連用形-ニ"},
    {20, "助動詞", nullptr, "だ", "終止形-一般"},
    {21, "助動詞", nullptr, "だ", "連体形-一般"},
    {22, "助動詞", nullptr, "です", nullptr},
    {23, "助動詞", nullptr, "だ", "連用形-促音便"},
    {23, "助動詞", nullptr, "だ", "意志推量形"},
    {24, "助動詞", nullptr, "だ", "連用形-一般"},
    {25, "助動詞", nullptr, "だ", "連用形-融合"},
    {51, "助動詞", nullptr, "ない", "終止形-一般"},
    {52, "助動詞", nullptr, "ない", "連用形-促音便"},
    {53, "助動詞", nullptr, "ない", "連用形-一般"},
    {54, "助動詞", nullptr, "ない", "仮定形-一般"},
    {55, "助動詞", nullptr, "ない", "連体形-一般"},
    {56, "助動詞", nullptr, "ない", "未然形-一般"},
    {57, "助動詞", nullptr, "ない", "意志推量形"},
    {58, "助動詞", nullptr, "ます", "連用形-一般"},
    {59, "助動詞", nullptr, "ます", "終止形-一般"},
    {60, "助動詞", nullptr, "ます", "未然形-一般"},
    {61, "助動詞", nullptr, "ます", "連体形-一般"},
    {62, "助動詞", nullptr, "た", "終止形-一般"},
    {63, "助動詞", nullptr, "ます", "意志推量形"},
    {64, "助動詞", nullptr, "た", "仮定形-一般"},
    {65, "助動詞", nullptr, "た", "連体形-一般"},
    {66, "助動詞", nullptr, "た", "意志推量形"},
    {67, "助動詞", nullptr, "たい", "連用形-一般"},
    {67, "助動詞", nullptr, "たい", "連用形-促音便"},  // たかっ of たかった
    {68, "助動詞", nullptr, "たい", "終止形-一般"},
    {69, "助詞", "格助詞", "が", nullptr},
    {70, "助詞", "格助詞", "を", nullptr},
    {71, "助詞", "格助詞", "に", nullptr},
    {72, "助詞", "格助詞", "へ", nullptr},
    {73, "助詞", "副助詞", "って", nullptr},
    {74, "助詞", "接続助詞", "て", nullptr},
    // ちゃ, じゃ of ては, では: ちゃ follows what て follows (書いちゃ,
    // 書かなくちゃ), じゃ what で does (飲んじゃ).
    {74, "助詞", "接続助詞", "て", nullptr, false, false, true},
    {75, "助詞", "格助詞", "で", nullptr},
    {76, "助詞", "終助詞", "か", nullptr},
    {77, "助詞", "準体助詞", "の", nullptr},
    {78, "助詞", "格助詞", "と", nullptr},
    {79, "助詞", "格助詞", "から", nullptr},
    {80, "助詞", "終助詞", "ね", nullptr},
    {81, "助詞", "終助詞", "よ", nullptr},
    {82, "助詞", "接続助詞", "ば", nullptr},
    {83, "助詞", "終助詞", "な", nullptr},
    {84, "助詞", "終助詞", "わ", nullptr},
    {85, "助詞", "係助詞", "は", nullptr},
    {86, "助詞", "係助詞", "も", nullptr},
    {87, "助詞", "係助詞", "こそ", nullptr},
    {88, "助詞", "副助詞", "まで", nullptr},
    {89, "助詞", "格助詞", "より", nullptr},
    {90, "助詞", "終助詞", "や", nullptr},
    {91, "助詞", "接続助詞", "し", nullptr},
    {92, "助詞", "接続助詞", "から", nullptr},
    {93, "助詞", "接続助詞", "つつ", nullptr},
    {95, "助詞", "接続助詞", "けれど", nullptr},
    {96, "助詞", "接続助詞", "が", nullptr},
    {97, "助詞", "副助詞", "たり", nullptr},
    {98, "助詞", "副助詞", "など", nullptr},
    {99, "助詞", "副助詞", "だけ", nullptr},
    {100, "助詞", "副助詞", "しか", nullptr},
    {101, "助詞", "接続助詞", "ながら", nullptr},
    {102, "助詞", "副助詞", "さえ", nullptr},
    {103, "助詞", "副助詞", "ばかり", nullptr},
    {104, "助詞", "副助詞", "ほど", nullptr},
    {105, "助詞", "副助詞", "くらい", nullptr},
    {106, "助詞", "副助詞", "なんか", nullptr},
    {107, "助詞", "終助詞", "ぞ", nullptr},
    {108, "助詞", "終助詞", "ぜ", nullptr},
    {109, "助詞", "終助詞", "さ", nullptr},
    {110, "助詞", "副助詞", "しも", nullptr},
    {111, "助詞", "副助詞", "や", nullptr},
    {112, "助詞", "副助詞", "ずつ", nullptr},
};

// The verb-like auxiliaries: れる, られる, せる, させる, する, ある, できる and
// くる after て. They conjugate like verbs, and one number stands for all the
// forms of each.
const std::vector<int>& verbLikeAuxiliaries() {
    static const std::vector<int> kNumbers = {1, 2, 3, 4, 5, 6, 7, 14};
    return kNumbers;
}

bool isVerbLikeAuxiliary(int number) {
    const std::vector<int>& all = verbLikeAuxiliaries();
    return std::find(all.begin(), all.end(), number) != all.end();
}

std::vector<int> joined(std::vector<int> list, const std::vector<int>& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

// What may precede each number (the verb suffixes 26-50 take the types
// they were found with).
std::vector<int> predecessors(int number) {
    const std::vector<int>& verbLike = verbLikeAuxiliaries();
    // The verb-like auxiliaries end a predicate in their final form (するので,
    // されるのは), and so do ず's forms (ませんが).
    static const std::vector<int> kPredicateEnds =
        joined(joined({kNoun}, verbLike), {9, 28, 29, 42, 45, 51, 55, 59, 61, 62, 65, 68, 77, 20, 22});
    static const std::vector<int> kNominal = {kNoun, 15, 17, 18, 77};
    // The verb-like auxiliaries' stem forms take what a verb's stem form takes.
    static const std::vector<int> kTeForm =
        joined(joined({kIchidan, kKahenKi}, verbLike), {32, 33, 34, 40, 41, 53, 67});
    static const std::vector<int> kPast =
        joined(joined({kIchidan, kKahenKi}, verbLike), {22, 23, 32, 33, 34, 40, 43, 52, 58, 67});
    static const std::vector<int> kStemForms = joined(joined({kIchidan, kKahenKi}, verbLike), {40});
    // The adverbial particles close a noun phrase that the case particles
    // and the copula follow (だけを, などの, くらいです).
    static const std::vector<int> kAdverbial = {98, 99, 103, 104, 105, 106, 112};
    if (number == 1 || number == 3) return {5, 26, 27};
    // られる also follows the causatives (食べさせられる, 書かせられる).
    if (number == 2) return {kIchidan, kKahenKo, 3, 4, 7, 14};
    if (number == 4) return {kIchidan, kKahenKo, 7, 14};
    if (number == 5) return {kSahenNoun, 78};
    if (number == 7) return {kSahenNoun};
    if (number == 6) return {24, 74, 75};
    if (number == 8 || (number >= 41 && number <= 50)) return {kAdjective};
    if (number == 9) return {26, 27, 60, kIchidan, kKahenKo, 1, 2, 3, 4, 7, 14};
    if (number == 10 || number == 16) return kPredicateEnds;
    if (number == 11) return {28, 26, kIchidan, kKahenKo, 14};
    if (number >= 12 && number <= 14) return {74};
    if (number == 15) return {kAdjective, kIchidan, kKahenKi, 40};
    // よう and みたい follow what ends a predicate too (するように, できるように).
    if (number == 17 || number == 18) return joined(joined({kNoun}, verbLike), {28, 29, 45, 51, 55, 62, 65, 77});
    // です follows the final forms of adjectives, ない and たい (高いです,
    // 書きたいです) and ません (ませんでした); its でしょう and だ's だろう also
    // follow a verb's and た's (書くでしょう, 書いただろう).
    if (number == 22) return joined({kNoun, 9, 15, 17, 18, 28, 29, 42, 51, 62, 68, 77}, kAdverbial);
    if (number == 23) return joined(joined(kNominal, {28, 29, 42, 51, 62, 68}), kAdverbial);
    if (number >= 19 && number <= 25) return joined(kNominal, kAdverbial);
    if (number >= 26 && number <= 40) return {};  // by the suffix's types
    if (number >= 51 && number <= 57) return {kIchidan, kKahenKo, 1, 2, 3, 4, 5, 7, 14, 26, 27};
    if ((number >= 58 && number <= 61) || number == 63) return kStemForms;
    if (number == 62 || (number >= 64 && number <= 66)) return kPast;
    if (number == 67 || number == 68) return kStemForms;
    if (number == 74 || number == 97) return kTeForm;
    // ば after the conditionals, the verb-like auxiliaries' among them (書かれれば).
    if (number == 82) return joined(verbLike, {30, 44, 54});
    if (number == 101 || number == 93) return kStemForms;
    if (number == 94) return {};
    // は and も also follow the conjunctive て (書いては, 飲んでも) and the
    // case and adverbial particles (には, からも, などは, だけは).
    if (number == 85 || number == 86) {
        std::vector<int> out = kPredicateEnds;
        out.insert(out.end(), {74, 71, 72, 75, 78, 79, 88, 89, 98, 99, 102, 103, 104, 105, 106, 112});
        return out;
    }
    const bool caseParticle = (number >= 69 && number <= 72) || number == 75 || (number >= 77 && number <= 79) ||
                              number == 88 || number == 89;
    // から also follows the conjunctive て (してから, 読んでから).
    if (number == 79) return joined(joined(kPredicateEnds, kAdverbial), {74});
    return caseParticle ? joined(kPredicateEnds, kAdverbial) : kPredicateEnds;
}

// The verb forms that て follows, and so the contractions of て with the
// verb after it; not the adjective and ない continuatives. The キ stem of 来
// (来ちゃう) shares its bit with ず's forms, so ちゃ may follow ず's なく too:
// the ちゃ of ては, which follows なく (書かなくちゃ), reads that.
const std::vector<int>& verbTeForms() {
    static const std::vector<int> kForms =
        joined(joined({kIchidan, kKahenKi}, verbLikeAuxiliaries()), {32, 33, 34, 40});
    return kForms;
}

std::vector<int> predecessorsOf(const WordRole& role) { return role.forTe ? verbTeForms() : predecessors(role.number); }

// Endings that need a following one; the auxiliaries 1-25 close in their
// final, attributive, imperative and volitional forms.
bool mayClose(int number, const std::string& cForm) {
    static const std::set<int> kOpen = {10, 12, 13, 15, 26, 27, 30, 32, 33, 34, 43, 44, 46, 52, 54, 56, 58, 60};
    if (kOpen.count(number) != 0) return false;
    // だ's に and で end an adverb or a clause as the case particles do
    // (ように, ようで, そうに).
    if (number > 25 || number == 19 || number == 24 || cForm == "*" || cForm.empty()) return true;
    // The verb-like auxiliaries also end a clause in their continuative, as
    // a verb does (処理が行われ、, 問題があり、).
    return startsWith(cForm, "終止形") || startsWith(cForm, "連体形") || startsWith(cForm, "命令形") ||
           startsWith(cForm, "意志推量形") || (isVerbLikeAuxiliary(number) && cForm == "連用形-一般");
}

// Particles, and the forms of する: it has no stem, so where no noun takes it
// (にした, そうした) its forms are a word of their own.
bool standsAlone(int number) { return (number >= 69 && number != 94) || number == 5; }

// The endings that follow the sound-change stems (書い, 待っ, 飲ん) take a
// voiced first kana after the nasal and voiced i changes (飲んで, 泳いだ,
// 読んだり): that spelling is a form of its own, which the dictionary ranks
// far dearer than the plain one for being rarer, not for being dialect.
constexpr int kVoicedIChange = 32;
constexpr int kNasalChange = 34;

bool followsSoundChanges(const WordRole& role) {
    const std::vector<int> preceding = predecessorsOf(role);
    return std::find(preceding.begin(), preceding.end(), kNasalChange) != preceding.end();
}

constexpr SjisChar kChi = 0x82BF;  // ち
constexpr SjisChar kJi = 0x82B6;   // じ

// Whether hiragana `voiced` is the voiced kana of `plain` (て で, た だ): one
// code above か..ち at odd codes, つ て と at even ones, は..ほ in steps of three;
// the voiced ち is also written じ, as it is said (じゃう of ちゃう).
bool voicedKanaOf(SjisChar voiced, SjisChar plain) {
    const bool voices = (plain >= 0x82A9 && plain <= 0x82BF && (plain & 1) != 0) ||
                        (plain >= 0x82C2 && plain <= 0x82C6 && (plain & 1) == 0) ||
                        (plain >= 0x82CD && plain <= 0x82D9 && (plain - 0x82CD) % 3 == 0);
    return (voices && voiced == plain + 1) || (plain == kChi && voiced == kJi);
}

// Whether hiragana `c` is the voiced kana of some plain one (じ of し and ち).
bool voicedKana(SjisChar c) { return voicedKanaOf(c, static_cast<SjisChar>(c - 1)) || voicedKanaOf(c, kChi); }

// Whether a contracted role's row is spelt with a first kana other than its
// lemma's and the voiced one (ちゃ, じゃ of て; not て, で).
bool contractedSpelling(const std::vector<SjisChar>& key, const std::vector<SjisChar>& lemma) {
    return key.front() != lemma.front() && !voicedKanaOf(key.front(), lemma.front());
}

MaskRow maskOf(const std::vector<int>& bits) {
    MaskRow row{};
    for (int p : bits) {
        const int bit = p == kAdjective   ? 9
                        : p == kNoun      ? 7
                        : p == kGodan     ? 12
                        : p == kIchidan   ? 11
                        : p == kKahen     ? 13
                        : p == kSahen     ? 14
                        : p == kSahenNoun ? 6
                        : p == kKahenKo   ? 16
                        : p == kKahenKi   ? 8
                        : p == kKahenKu   ? 17
                                          : p - 1;
        row[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
    return row;
}

bool cleanHiragana(const std::vector<SjisChar>& key) {
    // あ..ん without the small vowels, ゎ, ゐ and ゑ.
    static const std::set<SjisChar> kLeftOut = {0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82EC, 0x82EE, 0x82EF};
    static const std::set<SjisChar> kSmall = {0x82E1, 0x82E3, 0x82E5};
    return !key.empty() && kSmall.count(key.front()) == 0 &&
           std::all_of(key.begin(), key.end(), [](SjisChar c) { return isHiragana(c) && kLeftOut.count(c) == 0; });
}

// The pronunciation reads the spelling kana for kana, but for the particle
// spellings は, へ, を and the long vowel written う.
bool pronAgrees(const std::vector<SjisChar>& key, const std::string& pronText) {
    std::vector<SjisChar> pron;
    if (!utf8ToSjis(pronText, &pron) || pron.size() != key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const SjisChar k = hiraganaToKatakana(key[i]);
        if (k == pron[i]) continue;
        const bool particle = (key[i] == 0x82CD && pron[i] == 0x838F) || (key[i] == 0x82D6 && pron[i] == 0x8347) ||
                              (key[i] == 0x82F0 && pron[i] == 0x8349);
        const bool longVowel = key[i] == 0x82A4 && pron[i] == kLongVowelMark && i > 0;
        if (!particle && !longVowel) return false;
    }
    return true;
}

// Whether a counter takes the native reading of 三 (みっつ, みつき, みっか) by
// the first alternative of its number forms ("B1WS2WB3WB4WBjS": a leading
// form for the numbers not listed, then each number with its forms).
bool countsNatively(const std::string& numberForms) {
    const std::string first = numberForms.substr(0, numberForms.find(','));
    if (first.empty() || first == "*") return false;
    char three = first[0];
    for (size_t k = 1; k + 1 < first.size(); ++k) {
        if (first[k] == '3') three = first[k + 1];
    }
    return three == 'W' || three == 'D';
}

bool readingFits(const std::string& pron) {
    std::vector<uint8_t> reading;
    return pronunciationToReading(pron, &reading) && !reading.empty() && reading.size() <= kUnitMorae;
}

// The one JIS X 0208 kanji `text` spells, or 0.
SjisChar soleKanji(const std::string& text) {
    std::vector<SjisChar> chars;
    if (!utf8ToSjis(text, &chars) || chars.size() != 1 || chars[0] < 0x889F) return 0;
    return characterClass(chars[0]) == kClassKanji || isNumeralKanji(chars[0]) ? chars[0] : 0;
}

// The noun for the number of the things a suffix counts is read with the
// suffix, its final ツ チ ク キ made the geminate before ス (冊数 サッスー,
// 人数 ニンズー).
bool numberOfThem(const std::string& suffixPron, const std::string& nounPron) {
    constexpr size_t kKanaBytes = 3;  // a katakana in UTF-8
    std::vector<std::string> stems{suffixPron};
    for (const char* last : {"ツ", "チ", "ク", "キ"}) {
        if (std::string_view(suffixPron).ends_with(last))
            stems.push_back(suffixPron.substr(0, suffixPron.size() - kKanaBytes) + "ッ");
    }
    for (const std::string& stem : stems) {
        if (nounPron == stem + "スー" || nounPron == stem + "ズー") return true;
    }
    return false;
}

constexpr std::string_view kNumberOf = "数";

// The groups of the unit table, in its order.
constexpr int kCounterSuffixes = 0;
constexpr int kCountingNounSuffixes = 1;
constexpr int kCountingNouns = 2;

// The suffix of `text` after `stem`, or false.
bool suffixAfter(const std::vector<SjisChar>& text, const std::vector<SjisChar>& stem, std::vector<SjisChar>* out) {
    if (text.size() <= stem.size() || !std::equal(stem.begin(), stem.end(), text.begin())) return false;
    out->assign(text.begin() + static_cast<long>(stem.size()), text.end());
    return true;
}

int formNumber(const FormNumber* forms, size_t count, const std::string& cForm) {
    for (size_t i = 0; i < count; ++i) {
        if (cForm == forms[i].cForm) return forms[i].number;
    }
    return 0;
}

// Accent codes from the dictionary's combination types of attached words
// (F1 follows the preceding accent, F2@x accents an unaccented unit at the
// ending's mora x, F3@x moves an accent to mora x, F4@x always puts it
// there, F5 makes the whole unaccented). The codes join the whole ending to
// the unit (attachment 15) and give the rule per state of the unit: byte 0
// high half when it is unaccented, low half when accented on its last mora,
// byte 1 high half when accented earlier. A rule r below 8 puts the accent
// at the unit's morae + r, 13-15 one to three morae before its end, 9
// removes it, 10 keeps it. Byte 2 low half: the ending's own accent.
AccentRow accentCode(const std::string& type, int x) {
    constexpr uint8_t kKeep = 0x0A;
    constexpr uint8_t kNone = 0x09;
    constexpr uint8_t kWholeEnding = 0x0F;
    const uint8_t own = static_cast<uint8_t>(x >= 1 && x <= 15 ? x : 0);
    if (type == "F5") return {kNone << 4 | kNone, kNone << 4 | kWholeEnding, 0};
    if (x < -3 || x > 7) return {kKeep << 4 | kKeep, kKeep << 4 | kWholeEnding, 0};
    const uint8_t r = static_cast<uint8_t>(x >= 0 ? x : 16 + x);
    if (type == "F2") return {static_cast<uint8_t>(r << 4 | kKeep), kKeep << 4 | kWholeEnding, own};
    if (type == "F3") return {static_cast<uint8_t>(kKeep << 4 | r), static_cast<uint8_t>(r << 4 | kWholeEnding), own};
    if (type == "F4") return {static_cast<uint8_t>(r << 4 | r), static_cast<uint8_t>(r << 4 | kWholeEnding), own};
    return {kKeep << 4 | kKeep, kKeep << 4 | kWholeEnding, 0};  // F1 and the rest follow the unit
}

// The combination type for a preceding `pos` ("動詞%F2@1,形容詞%F4@-2"): the
// entry of that part of speech, else the first; "*" follows the unit.
AccentRow accentCodeOf(const std::string& aConType, const std::string& pos) {
    std::vector<std::string> entries;
    size_t at = 0;
    while (at <= aConType.size()) {
        const size_t comma = aConType.find(',', at);
        entries.push_back(aConType.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    std::string chosen = entries.front();
    for (const std::string& e : entries) {
        if (startsWith(e, (pos + "%").c_str())) {
            chosen = e;
            break;
        }
    }
    const size_t percent = chosen.find('%');
    if (percent != std::string::npos) chosen = chosen.substr(percent + 1);
    const size_t mark = chosen.find('@');
    const std::string type = chosen.substr(0, mark);
    int x = 0;
    if (mark != std::string::npos) {
        const std::string value = chosen.substr(mark + 1);
        const bool negative = !value.empty() && value[0] == '-';
        const std::string digits = negative ? value.substr(1) : value;
        if (digits.empty() || digits.size() > 2 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return accentCode("F1", 0);
        }
        x = std::stoi(digits) * (negative ? -1 : 1);
    }
    return accentCode(type, x);
}

// The part of speech whose combination type applies: the verb's unless a
// noun or only an adjective may precede.
std::string precedingPos(const std::vector<int>& preceding) {
    const auto has = [&](int p) { return std::find(preceding.begin(), preceding.end(), p) != preceding.end(); };
    if (has(kNoun) || has(kSahenNoun)) return "名詞";
    if (has(kAdjective) && preceding.size() == 1) return "形容詞";
    return "動詞";
}

}  // namespace

void EndingExtractor::suffixRow(const std::vector<std::string>& f, int number, int type) {
    std::vector<SjisChar> surface, base, pron, pronBase;
    if (!utf8ToSjis(f[kColSurface], &surface) || !utf8ToSjis(f[kColOrthBase], &base) ||
        !utf8ToSjis(f[kColPron], &pron) || !utf8ToSjis(f[kColPronBase], &pronBase)) {
        return;
    }
    // The stem: the base form less its last kana (less する for sa-irregular verbs).
    const size_t drop = type == kSahen ? 2 : 1;
    if (base.size() <= drop || pronBase.size() <= drop || !isHiragana(base.back())) return;
    base.resize(base.size() - drop);
    pronBase.resize(pronBase.size() - drop);
    std::vector<SjisChar> key, keyPron;
    if (!suffixAfter(surface, base, &key) || !suffixAfter(pron, pronBase, &keyPron) || !cleanHiragana(key)) return;
    const std::string pronText = sjisToUtf8(keyPron);
    if (!readingFits(pronText) || !pronAgrees(key, pronText)) return;
    if (type == kAdjective && number == 41 && key.back() == kSmallTsu) number = kAdjectiveGeminateForm;
    ++suffixes_[{number, sjisToUtf8(key), pronText}][type];
}

namespace {

int conjugationType(const std::string& cType) {
    if (startsWith(cType, "五段-")) return kGodan;
    if (startsWith(cType, "上一段-") || startsWith(cType, "下一段-")) return kIchidan;
    if (cType == "カ行変格") return kKahen;
    if (cType == "サ行変格") return kSahen;
    return 0;
}

int verbFormNumber(int type, const std::string& cForm) {
    if (type == kIchidan) {
        if (const int n = formNumber(kIchidanForms, std::size(kIchidanForms), cForm)) return n;
    }
    if (type == kKahen || type == kSahen) {
        if (const int n = formNumber(kIrregularForms, std::size(kIrregularForms), cForm)) return n;
    }
    return formNumber(kVerbForms, std::size(kVerbForms), cForm);
}

// The spelling and pronunciation of a role's row: the row's own, or for a
// stem role the base form less its last kana.
bool roleForm(const WordRole& role, const std::vector<std::string>& f, std::string* key, std::string* pron) {
    if (!role.stem) {
        *key = f[kColSurface];
        *pron = f[kColPron];
        return true;
    }
    std::vector<SjisChar> k, p;
    if (!utf8ToSjis(f[kColSurface], &k) || !utf8ToSjis(f[kColPron], &p) || k.size() < 2 || p.size() < 2) return false;
    k.pop_back();
    p.pop_back();
    *key = sjisToUtf8(k);
    *pron = sjisToUtf8(p);
    return true;
}

}  // namespace

// A row of 来 written with its kanji: a bare stem row names the type of its
// reading; a longer row gives a suffix after the stem of its own reading.
void EndingExtractor::kahenRow(const std::vector<std::string>& f, int cost) {
    std::vector<SjisChar> surface, pron;
    if (!utf8ToSjis(f[kColSurface], &surface) || !utf8ToSjis(f[kColPron], &pron) || surface.empty() ||
        isHiragana(surface.front()) || isKatakana(surface.front()) || surface.size() > pron.size()) {
        return;
    }
    const size_t stemMorae = pron.size() - (surface.size() - 1);
    const std::string stemPron = sjisToUtf8(std::vector<SjisChar>(pron.begin(), pron.begin() + stemMorae));
    if (surface.size() == 1) {
        const std::string& cForm = f[kColCForm];
        const int type = cForm == "未然形-一般" ? kKahenKo : cForm == "連用形-一般" ? kKahenKi : kKahenKu;
        // The cheapest bare row of each type: other rows are classical or dialect.
        auto [it, inserted] = kahenStems_.try_emplace(type, cost, stemPron);
        if (!inserted && cost < it->second.first) it->second = {cost, stemPron};
        return;
    }
    const std::vector<SjisChar> key(surface.begin() + 1, surface.end());
    const std::string keyPron = sjisToUtf8(std::vector<SjisChar>(pron.begin() + stemMorae, pron.end()));
    const int number = verbFormNumber(kKahen, f[kColCForm]);
    if (number == 0 || !cleanHiragana(key) || !readingFits(keyPron) || !pronAgrees(key, keyPron)) return;
    kahenSuffixes_.insert({number, sjisToUtf8(key), keyPron, stemPron});
}

void EndingExtractor::row(const std::vector<std::string>& f, int cost) {
    const std::string& pos1 = f[kColPos1];
    const std::string& cType = f[kColCType];
    const int type = pos1 == "動詞" ? conjugationType(cType) : 0;
    // The ka-irregular verb is 来る alone (a dependent verb in the dictionary);
    // its stem's reading changes with the form.
    if (type == kKahen) {
        if (f[kColOrthBase] == "来る") kahenRow(f, cost);
    } else if (type != 0 && f[kColPos2] == "一般") {
        const int n = verbFormNumber(type, f[kColCForm]);
        if (n != 0) suffixRow(f, n, type);
    } else if (pos1 == "形容詞" && f[kColPos2] == "一般" && cType == "形容詞") {
        const int n = formNumber(kAdjectiveForms, std::size(kAdjectiveForms), f[kColCForm]);
        if (n != 0) suffixRow(f, n, kAdjective);
    }
    const bool suffix = pos1 == "接尾辞" && f[kColPos2] == "名詞的" && f[kColPos3] == "助数詞";
    // The voiced and p forms of a counter (本 ボン, ポン) are left out: the
    // number reader makes them from the base form after the number.
    const bool changedForm = f[kColIForm] == "濁音形" || f[kColIForm] == "半濁音形";
    if (!changedForm && (suffix || (pos1 == "名詞" && f[kColPos2] == "普通名詞" && f[kColPos3] == "助数詞可能"))) {
        std::vector<SjisChar> key;
        if (utf8ToSjis(f[kColSurface], &key) && !key.empty() && readingFits(f[kColPron])) {
            // Counter suffixes rank before the nouns that may count, shorter
            // spellings before longer ones (row costs rank loanwords first).
            const CounterRank rank{suffix ? kCounterSuffixes : kCountingNouns, static_cast<int>(key.size()), cost};
            auto [it, inserted] = counters_.try_emplace({f[kColSurface], f[kColPron]}, rank);
            if (!inserted) it->second = std::min(it->second, rank);
            if (countsNatively(f[kColCounterNumberForms])) nativeCounters_.insert(it->first);
        }
    }
    countingRow(f, cost, changedForm);
    for (size_t r = 0; r < std::size(kWordRoles); ++r) {
        const WordRole& role = kWordRoles[r];
        if (pos1 != role.pos1 || f[kColLemma] != role.lemma || (role.pos2 != nullptr && f[kColPos2] != role.pos2) ||
            (role.cForm != nullptr && f[kColCForm] != role.cForm)) {
            continue;
        }
        // A stem takes the godan suffixes (its number's bit is the godan bit),
        // so only a godan row gives it (not the potential ちゃえる of ちゃう).
        if (role.stem && conjugationType(cType) != kGodan) continue;
        std::string keyText, pronText;
        std::vector<SjisChar> key;
        if (!roleForm(role, f, &keyText, &pronText) || !utf8ToSjis(keyText, &key) || !cleanHiragana(key) ||
            !readingFits(pronText) || !pronAgrees(key, pronText)) {
            continue;
        }
        std::vector<SjisChar> lemma;
        const bool hasLemma = utf8ToSjis(f[kColLemma], &lemma) && !lemma.empty();
        if (role.contracted && !(hasLemma && contractedSpelling(key, lemma))) continue;
        // A contraction's voiced spelling is that of its own first kana (じゃ of ちゃ).
        const bool voiced = followsSoundChanges(role) && hasLemma &&
                            (role.contracted ? voicedKana(key.front()) : voicedKanaOf(key.front(), lemma.front()));
        Form form{keyText, pronText, cost, f[kColCForm], f[kColAConType], {}, {}};
        if (role.forTe) form.types = verbTeForms();
        // A verb after て that keeps its own accent (C1: くださ'い) accents an
        // unaccented verb before it there (参照してくださ'い, but 見'てください).
        const std::string_view ownAccent = std::string_view(f[kColAType]).substr(0, f[kColAType].find(','));
        if (role.number == 13 && role.stem && form.aConType == "C1" && ownAccent.size() == 1 && ownAccent[0] >= '1' &&
            ownAccent[0] <= '7') {
            form.aConType = "F2@" + std::string(ownAccent);
        }
        // A particle contracted to ん (の) follows a predicate (行くんだ); after
        // a noun it is dear, so that ん after a kanji is the nasal change of a
        // verb stem (遊んで, 学んで) before a noun reading and the particle.
        if (standsAlone(role.number) && keyText == "ん") form.costly = {kNoun};
        const auto keep = [&](bool afterSoundChange, const Form& kept) {
            auto [it, inserted] = words_[{r, f[kColCForm], afterSoundChange}].try_emplace(keyText, kept);
            if (!inserted && cost < it->second.cost) it->second = kept;
        };
        // A voiced spelling ranked among the plain ones keeps its place there
        // (and what it may follow); among the voiced ones it is kept again.
        keep(false, form);
        if (voiced) {
            Form afterChange = form;
            afterChange.types = {kVoicedIChange, kNasalChange};
            keep(true, afterChange);
        }
    }
}

std::vector<std::pair<int, EndingExtractor::Form>> EndingExtractor::chosenEndings() const {
    std::vector<std::pair<int, Form>> out;
    auto suffixes = suffixes_;
    for (const auto& [number, key, pron, stemPron] : kahenSuffixes_) {
        for (const auto& [type, stem] : kahenStems_) {
            if (stem.second == stemPron) ++suffixes[{number, key, pron}][type];
        }
    }
    for (const auto& [k, byType] : suffixes) {
        int rows = 0;
        int most = 0;
        bool kahen = false;
        for (const auto& [type, n] : byType) {
            rows += n;
            most = std::max(most, n);
            kahen = kahen || kahenStem(type);
        }
        const int number = std::get<0>(k);
        // 来 is one verb, and the sentence-final 促音便 (痛っ) has one suffix.
        const bool any = kahen || number == 49;
        const bool rare = number == 27 || number == 38 || number == 46 || number == 48;
        if (rows < (any ? 1 : rare ? kRareFormRows : kSuffixRowsNeeded)) continue;
        Form form{std::get<1>(k), std::get<2>(k), 0, "", "", {}, {}};
        for (const auto& [type, n] : byType) {
            // A type seen in a handful of rows only is an accident of spelling.
            if (!kahenStem(type) && n * 100 < most) continue;
            form.types.push_back(type);
            if (!kahenStem(type) && n * kCostlyShare < most) form.costly.push_back(type);
        }
        out.push_back({number, form});
    }
    // A spelling kept under one number by two roles (じま of しまう and of
    // ちまう) is one record that follows what either role's form follows.
    std::map<std::pair<int, std::string>, size_t> seen;
    for (const auto& [role, forms] : words_) {
        const int number = kWordRoles[std::get<0>(role)].number;
        std::vector<Form> list;
        for (const auto& entry : forms) list.push_back(entry.second);
        std::stable_sort(list.begin(), list.end(), [](const Form& a, const Form& b) { return a.cost < b.cost; });
        if (list.size() > kFormsPerNumber) list.resize(kFormsPerNumber);
        for (const Form& form : list) {
            if (form.cost > list.front().cost + kFormCostRange) continue;
            const auto [it, inserted] = seen.try_emplace({number, form.key}, out.size());
            if (inserted) {
                out.push_back({number, form});
                continue;
            }
            Form& keptForm = out[it->second].second;
            // A spelling of two forms closes a phrase where either does (れ,
            // 未然形 and 連用形 of れる: 処理が行われ、), read as the form that closes.
            if (!mayClose(number, keptForm.cForm) && mayClose(number, form.cForm)) {
                keptForm.cForm = form.cForm;
                keptForm.aConType = form.aConType;
            }
            std::vector<int>& kept = keptForm.types;
            const std::vector<int> types = form.types.empty() ? predecessors(number) : form.types;
            if (kept.empty()) kept = predecessors(number);
            for (int type : types) {
                if (std::find(kept.begin(), kept.end(), type) == kept.end()) kept.push_back(type);
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.key < b.second.key;
    });
    return out;
}

namespace {

// Numbers rows from 1 in their order of first use, appending each new one.
template <typename Row> class RowNumbers {
public:
    explicit RowNumbers(std::vector<Row>* rows) : rows_(rows) {}
    uint8_t operator()(const Row& row) {
        auto [it, inserted] = numbers_.try_emplace(row, static_cast<int>(rows_->size()) + 1);
        if (inserted) rows_->push_back(row);
        return static_cast<uint8_t>(it->second);
    }

private:
    std::vector<Row>* rows_;
    std::map<Row, int> numbers_;
};

// The second table's first record (never matched): its mask names what may
// start a chain, the last ending of a run read back to front.
gen::EndingEntry chainStart() {
    gen::EndingEntry first;
    first.number = kEndingNotMatched;
    pronunciationToReading("ア", &first.reading);
    utf8ToSjis("あ", &first.key);
    first.accentCode = 1;
    first.phraseRow = 1;
    return first;
}

// What a phrase ending in the ending expects of the next phrase, from the
// ending's part of speech and conjugation form: features B bytes 0 and 3
// (the junction rule meets byte 0 with the next phrase's first word kinds:
// 0x80 noun or verb, 0x40 adjective, 0x20 content word).
enum class Junction { kNone, kClauseEnd, kAttributive, kContinuative, kDependent };

PhraseRow rowOf(Junction j) {
    switch (j) {
    case Junction::kClauseEnd: return {0x00, 0x00, 0x00, 0x20, 0x00, 0x00};     // joins only a quoting と
    case Junction::kAttributive: return {0xA0, 0x00, 0x00, 0x00, 0x00, 0x00};   // a noun follows
    case Junction::kContinuative: return {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00};  // a predicate follows
    case Junction::kDependent: return {0xE0, 0x00, 0x00, 0x00, 0x00, 0x00};     // any content word follows
    default: return {};
    }
}

Junction junctionOfForm(const std::string& cForm) {
    if (startsWith(cForm, "連体形") || startsWith(cForm, "語幹")) return Junction::kAttributive;
    if (startsWith(cForm, "連用形")) return Junction::kContinuative;
    if (startsWith(cForm, "終止形") || startsWith(cForm, "命令形") || startsWith(cForm, "意志推量形")) {
        return Junction::kClauseEnd;
    }
    return Junction::kNone;  // 未然形 and 仮定形 need a following ending
}

// The conjugation form of a suffix number.
std::string suffixForm(int number) {
    if (number == kAdjectiveGeminateForm) return "連用形-一般";
    for (const FormNumber& f : kVerbForms) {
        if (f.number == number) return f.cForm;
    }
    for (const FormNumber& f : kIchidanForms) {
        if (f.number == number) return f.cForm;
    }
    for (const FormNumber& f : kIrregularForms) {
        if (f.number == number) return f.cForm;
    }
    for (const FormNumber& f : kAdjectiveForms) {
        if (f.number == number) return f.cForm;
    }
    return "";
}

Junction junctionOf(int number, const std::string& cForm, const std::vector<int>& preceding) {
    if (number >= 26 && number <= 50) return junctionOfForm(suffixForm(number));
    const WordRole* role = nullptr;
    for (const WordRole& r : kWordRoles) {
        if (r.number == number) {
            role = &r;
            break;
        }
    }
    if (role == nullptr) return Junction::kNone;
    if (std::string(role->pos1) != "助詞") return junctionOfForm(cForm);
    const std::string pos2 = role->pos2;
    if (pos2 == "終助詞") return Junction::kClauseEnd;
    if (pos2 == "準体助詞") return Junction::kAttributive;
    if (pos2 != "接続助詞") return Junction::kDependent;
    // A conjunctive particle after the continuative or conditional form
    // goes on to a predicate; one after the final form closes its clause.
    const bool afterFinal = std::find(preceding.begin(), preceding.end(), 28) != preceding.end();
    return afterFinal ? Junction::kClauseEnd : Junction::kContinuative;
}

}  // namespace

std::string EndingExtractor::endingsText() const {
    const std::vector<std::pair<int, Form>> chosen = chosenEndings();
    EndingSource source;
    std::vector<std::string> pron[2];
    RowNumbers<MaskRow> maskNumber(&source.compatibility);
    RowNumbers<MaskRow> costNumber(&source.cost);
    // Code 1 stands in front so that every code of the second table, which
    // the ending-table selector shifts by one, has a number from 1.
    const AccentRow follow = accentCode("F1", 0);
    source.accentCodes = {follow};
    RowNumbers<AccentRow> codeNumber(&source.accentCodes);
    // Row 1 is the row of zeros: the chain start and the endings that need a following one.
    RowNumbers<PhraseRow> phraseNumber(&source.phraseRows);
    phraseNumber(PhraseRow{});
    const auto precedingOf = [](int number, const Form& form) {
        return form.types.empty() ? predecessors(number) : form.types;
    };
    // The second table is searched over a run of text read back to front,
    // so a chain there starts with an ending that may close a phrase.
    std::set<int> closers;
    std::set<int> starters;
    for (const auto& [number, form] : chosen) {
        if (mayClose(number, form.cForm)) closers.insert(number);
        if (standsAlone(number)) starters.insert(number);
    }
    std::vector<gen::EndingEntry> second{chainStart()};
    std::vector<std::string> secondPron{"ア"};
    for (const auto& [number, form] : chosen) {
        gen::EndingEntry e;
        utf8ToSjis(form.key, &e.key);
        pronunciationToReading(form.pron, &e.reading);
        e.number = static_cast<uint8_t>(number);
        const std::vector<int> preceding = precedingOf(number, form);
        e.accentCode =
            codeNumber(form.aConType.empty() ? follow : accentCodeOf(form.aConType, precedingPos(preceding)));
        e.phraseRow = phraseNumber(rowOf(junctionOf(number, form.cForm, preceding)));
        e.standsAlone = standsAlone(number);
        e.mayClose = mayClose(number, form.cForm);
        e.compatibilityMask = maskNumber(maskOf(preceding));
        e.costMask = form.costly.empty() ? 0 : costNumber(maskOf(form.costly));
        source.table[0].push_back(e);
        pron[0].push_back(form.pron);
        // Read back to front, the key is reversed and an ending is followed
        // by what may precede it in the text.
        second.push_back(e);
        std::reverse(second.back().key.begin(), second.back().key.end());
        --second.back().accentCode;
        secondPron.push_back(form.pron);
    }
    second[0].compatibilityMask = maskNumber(maskOf(std::vector<int>(closers.begin(), closers.end())));
    source.table[1] = second;
    pron[1] = secondPron;
    int wordClass = kFirstEndingClass;
    for (int n : starters) {
        if (wordClass > kLastEndingClass) break;
        source.classes.push_back({wordClass++, {0x00, 0x01, 0x00, static_cast<uint8_t>(n)}});
    }
    return "# Endings and their tables (textanalysis/gen/endinginventory.cpp; see README.md).\n"
           "# ending\ttable\tkey\tpronunciation\tnumber\taccent code\tphrase row\tflags\tmask\tcost mask\n" +
           formatEndingSource(source, pron);
}

// Sino-Japanese noun suffixes of one kanji that the dictionary does not
// tag as counters (冊 サツ, 人 ニン, 軒 ケン), and the nouns for the number of
// the things they count (冊数, 人数, 軒数).
void EndingExtractor::countingRow(const std::vector<std::string>& f, int cost, bool changedForm) {
    const std::string& surface = f[kColSurface];
    if (isNounSuffixRow(f) && f[kColGoshu] == "漢" && !changedForm && soleKanji(surface) != 0 &&
        readingFits(f[kColPron])) {
        auto [it, inserted] = nounSuffixes_.try_emplace({surface, f[kColPron]}, cost);
        if (!inserted) it->second = std::min(it->second, cost);
    } else if (f[kColPos1] == "名詞" && f[kColPos2] == "普通名詞" && std::string_view(surface).ends_with(kNumberOf)) {
        const std::string counted = surface.substr(0, surface.size() - kNumberOf.size());
        if (soleKanji(counted) != 0) numberNouns_[counted].insert(f[kColPron]);
    }
}

// A noun suffix counts when the dictionary has the noun for the number of
// them read with its reading; that reading is the one that counts (人 ニン of
// 人数, not ジン). They follow the counter suffixes.
std::map<std::pair<std::string, std::string>, EndingExtractor::CounterRank> EndingExtractor::allCounters() const {
    std::map<std::pair<std::string, std::string>, CounterRank> all = counters_;
    std::set<std::string> counterKeys;
    for (const auto& [k, rank] : counters_) counterKeys.insert(k.first);
    for (const auto& [k, cost] : nounSuffixes_) {
        const std::string& key = k.first;
        const std::string& pron = k.second;
        const auto it = numberNouns_.find(key);
        if (counterKeys.count(key) != 0 || it == numberNouns_.end()) continue;
        if (std::any_of(it->second.begin(), it->second.end(),
                        [&](const std::string& noun) { return numberOfThem(pron, noun); })) {
            all.emplace(k, CounterRank{kCountingNounSuffixes, 1, cost});
        }
    }
    return all;
}

size_t EndingExtractor::endingCount() const { return chosenEndings().size(); }

std::set<std::string> EndingExtractor::endingKeys() const {
    std::set<std::string> keys;
    for (const auto& [number, form] : chosenEndings()) keys.insert(form.key);
    return keys;
}

std::string EndingExtractor::unitsText() const {
    struct Counter {
        std::string key, pron;
        CounterRank rank;
    };
    std::vector<Counter> list;
    for (const auto& [k, rank] : allCounters()) list.push_back({k.first, k.second, rank});
    std::stable_sort(list.begin(), list.end(), [](const Counter& a, const Counter& b) { return a.rank < b.rank; });
    if (list.size() > static_cast<size_t>(kUnitRecords)) list.resize(kUnitRecords);
    // The number reader reads Sino-Japanese numerals: of the readings of one
    // spelling, those that count natively take the last of its places, so
    // that the unit lookup meets the others first (月 ガツ before ツキ, 日 ニチ
    // before カ).
    std::map<std::string, std::vector<size_t>> places;
    for (size_t i = 0; i < list.size(); ++i) places[list[i].key].push_back(i);
    for (const auto& [key, at] : places) {
        std::vector<Counter> own;
        for (size_t i : at) own.push_back(list[i]);
        std::stable_partition(own.begin(), own.end(), [&](const Counter& c) {
            return nativeCounters_.count({c.key, c.pron}) == 0;
        });
        for (size_t k = 0; k < at.size(); ++k) list[at[k]] = own[k];
    }
    std::string out =
        "# Unit words: the counter suffixes, the noun suffixes that count, then the nouns that may count, each\n"
        "# shorter first and by cost\n"
        "# (see README.md).\n"
        "# unit number\tkey\tpronunciation\n";
    for (size_t i = 0; i < list.size(); ++i) {
        out += std::to_string(i + 1) + "\t" + list[i].key + "\t" + list[i].pron + "\n";
    }
    return out;
}

size_t EndingExtractor::unitCount() const { return std::min(allCounters().size(), static_cast<size_t>(kUnitRecords)); }

}  // namespace dic::lex
