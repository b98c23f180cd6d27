// Ending numbers follow the roles the analysis stages give them:
//   11         the stem い of いる after て (as a predecessor its bit is the
//              verb-stem bit, so the verb suffixes follow it);
//   26-40      verb suffixes by conjugation form, 41-50 adjective suffixes;
//   51-68      the forms of ない, ます, た and たい;
//   69-112     particles (73 って, 74 て; 94 is never matched).
// A record's compatibility mask holds the bits of what may precede it: a
// verb stem (B1 0x20), an adjective stem (B1 0x40), a noun-like word (B0
// 0x01), or ending n (bit n - 1).
#include "textanalysis/gen/endinginventory.h"

#include <algorithm>
#include <iterator>

#include "textanalysis/gen/unidiccsv.h"

namespace dic::lex {

namespace {

constexpr int kVerb = -1;       // a verb stem: mask bit 10 (B1 0x20)
constexpr int kAdjective = -2;  // an adjective stem: mask bit 9 (B1 0x40)
constexpr int kNoun = -3;       // a noun-like word: mask bit 7 (B0 0x01)

constexpr int kSuffixRowsNeeded = 50;  // a suffix must recur to be a paradigm's
constexpr size_t kFormsPerNumber = 3;
constexpr int kFormCostRange = 2000;  // variants dearer than the usual form by more are dialect

struct FormNumber {
    const char* cForm;
    int number;
};

constexpr FormNumber kVerbForms[] = {
    {"未然形-一般", 26}, {"終止形-一般", 28},   {"連体形-一般", 29},   {"仮定形-一般", 30},
    {"命令形", 31},      {"連用形-イ音便", 32}, {"連用形-促音便", 33}, {"連用形-撥音便", 34},
    {"意志推量形", 35},  {"仮定形-融合", 39},   {"連用形-一般", 40},
};

constexpr FormNumber kAdjectiveForms[] = {
    {"連用形-一般", 41}, {"終止形-一般", 42}, {"連用形-促音便", 43}, {"仮定形-一般", 44}, {"連体形-一般", 45},
    {"未然形-一般", 46}, {"意志推量形", 47},  {"連用形-ウ音便", 48}, {"仮定形-融合", 50},
};

struct WordRole {
    int number;
    const char* pos1;
    const char* pos2;
    const char* lemma;
    const char* cForm;  // nullptr: any
};

constexpr WordRole kWordRoles[] = {
    {11, "動詞", "非自立可能", "居る", "連用形-一般"},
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
    {68, "助動詞", nullptr, "たい", "終止形-一般"},
    {69, "助詞", "格助詞", "が", nullptr},
    {70, "助詞", "格助詞", "を", nullptr},
    {71, "助詞", "格助詞", "に", nullptr},
    {72, "助詞", "格助詞", "へ", nullptr},
    {73, "助詞", "副助詞", "って", nullptr},
    {74, "助詞", "接続助詞", "て", nullptr},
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

// What may precede each number.
std::vector<int> predecessors(int number) {
    static const std::vector<int> kPredicateEnds = {kNoun, 28, 29, 42, 45, 51, 55, 59, 61, 62, 65, 68, 77};
    static const std::vector<int> kTeForm = {kVerb, 32, 33, 34, 40, 41, 53};
    static const std::vector<int> kPast = {kVerb, 32, 33, 34, 40, 43, 52, 58};
    if (number == 11) return {74};
    if (number >= 26 && number <= 40) return {kVerb};
    if (number >= 41 && number <= 50) return {kAdjective};
    if (number >= 51 && number <= 57) return {kVerb, 26};
    if ((number >= 58 && number <= 61) || number == 63) return {kVerb, 40};
    if (number == 62 || (number >= 64 && number <= 66)) return kPast;
    if (number == 67 || number == 68) return {kVerb, 40};
    if (number == 74 || number == 97) return kTeForm;
    if (number == 82) return {30, 44, 54};
    if (number == 101 || number == 93) return {kVerb, 40};
    if (number == 94) return {};
    return kPredicateEnds;
}

// Endings that need a following one.
bool mayClose(int number) {
    static const std::set<int> kOpen = {11, 26, 30, 32, 33, 34, 43, 44, 46, 52, 54, 56, 58, 60};
    return kOpen.count(number) == 0;
}

bool standsAlone(int number) { return number >= 69 && number != 94; }

MaskRow maskOf(const std::vector<int>& bits) {
    MaskRow row{};
    for (int p : bits) {
        const int bit = p == kVerb ? 10 : p == kAdjective ? 9 : p == kNoun ? 7 : p - 1;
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

bool readingFits(const std::string& pron) {
    std::vector<uint8_t> reading;
    return pronunciationToReading(pron, &reading) && !reading.empty() && reading.size() <= kUnitMorae;
}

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

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void EndingExtractor::suffixRow(const std::vector<std::string>& f, int number) {
    std::vector<SjisChar> surface, base, pron, pronBase;
    if (!utf8ToSjis(f[kColSurface], &surface) || !utf8ToSjis(f[kColOrthBase], &base) ||
        !utf8ToSjis(f[kColPron], &pron) || !utf8ToSjis(f[kColPronBase], &pronBase) || base.size() < 2 ||
        pronBase.size() < 2 || !isHiragana(base.back())) {
        return;
    }
    base.pop_back();
    pronBase.pop_back();
    std::vector<SjisChar> key, keyPron;
    if (!suffixAfter(surface, base, &key) || !suffixAfter(pron, pronBase, &keyPron) || !cleanHiragana(key)) return;
    const std::string pronText = sjisToUtf8(keyPron);
    if (!readingFits(pronText) || !pronAgrees(key, pronText)) return;
    ++suffixes_[{number, sjisToUtf8(key), pronText}];
}

void EndingExtractor::row(const std::vector<std::string>& f, int cost) {
    const std::string& pos1 = f[kColPos1];
    const std::string& cType = f[kColCType];
    if (pos1 == "動詞" && f[kColPos2] == "一般" &&
        (startsWith(cType, "五段-") || startsWith(cType, "上一段-") || startsWith(cType, "下一段-"))) {
        const int n = formNumber(kVerbForms, std::size(kVerbForms), f[kColCForm]);
        if (n != 0) suffixRow(f, n);
    } else if (pos1 == "形容詞" && f[kColPos2] == "一般" && cType == "形容詞") {
        const int n = formNumber(kAdjectiveForms, std::size(kAdjectiveForms), f[kColCForm]);
        if (n != 0) suffixRow(f, n);
    }
    const bool suffix = pos1 == "接尾辞" && f[kColPos2] == "名詞的" && f[kColPos3] == "助数詞";
    if (suffix || (pos1 == "名詞" && f[kColPos2] == "普通名詞" && f[kColPos3] == "助数詞可能")) {
        std::vector<SjisChar> key;
        if (utf8ToSjis(f[kColSurface], &key) && !key.empty() && readingFits(f[kColPron])) {
            // Counter suffixes rank before the nouns that may count, shorter
            // spellings before longer ones (row costs rank loanwords first).
            const CounterRank rank{suffix ? 0 : 1, static_cast<int>(key.size()), cost};
            auto [it, inserted] = counters_.try_emplace({f[kColSurface], f[kColPron]}, rank);
            if (!inserted) it->second = std::min(it->second, rank);
        }
    }
    for (const WordRole& role : kWordRoles) {
        if (pos1 != role.pos1 || f[kColLemma] != role.lemma || (role.pos2 != nullptr && f[kColPos2] != role.pos2) ||
            (role.cForm != nullptr && f[kColCForm] != role.cForm)) {
            continue;
        }
        std::vector<SjisChar> key;
        if (!utf8ToSjis(f[kColSurface], &key) || !cleanHiragana(key) || !readingFits(f[kColPron]) ||
            !pronAgrees(key, f[kColPron])) {
            continue;
        }
        auto [it, inserted] = words_[role.number].try_emplace(f[kColSurface], Form{f[kColSurface], f[kColPron], cost});
        if (!inserted && cost < it->second.cost) it->second = Form{f[kColSurface], f[kColPron], cost};
    }
}

std::vector<std::pair<int, EndingExtractor::Form>> EndingExtractor::chosenEndings() const {
    std::vector<std::pair<int, Form>> out;
    for (const auto& [k, rows] : suffixes_) {
        if (rows >= kSuffixRowsNeeded) out.push_back({std::get<0>(k), Form{std::get<1>(k), std::get<2>(k), 0}});
    }
    for (const auto& [number, forms] : words_) {
        std::vector<Form> list;
        for (const auto& entry : forms) list.push_back(entry.second);
        std::stable_sort(list.begin(), list.end(), [](const Form& a, const Form& b) { return a.cost < b.cost; });
        if (list.size() > kFormsPerNumber) list.resize(kFormsPerNumber);
        for (const Form& form : list) {
            if (form.cost <= list.front().cost + kFormCostRange) out.push_back({number, form});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.key < b.second.key;
    });
    return out;
}

std::string EndingExtractor::endingsText() const {
    const std::vector<std::pair<int, Form>> chosen = chosenEndings();
    EndingSource source;
    std::vector<std::string> pron[2];
    std::set<int> numbers;
    for (const auto& c : chosen) numbers.insert(c.first);
    // First table: masks of what may precede; second table: masks of what may
    // follow, its first record (never matched) naming what may start a chain.
    std::map<MaskRow, int> maskNumbers;
    const auto maskNumber = [&](const MaskRow& row) {
        auto [it, inserted] = maskNumbers.try_emplace(row, static_cast<int>(source.compatibility.size()) + 1);
        if (inserted) source.compatibility.push_back(row);
        return static_cast<uint8_t>(it->second);
    };
    std::map<int, std::vector<int>> followers;
    for (int n : numbers) {
        for (int p : predecessors(n)) {
            if (p > 0) followers[p].push_back(n);
        }
    }
    std::vector<int> starters;
    for (int n : numbers) {
        if (standsAlone(n)) starters.push_back(n);
    }
    gen::EndingEntry first;
    first.number = kEndingNotMatched;
    pronunciationToReading("ア", &first.reading);
    utf8ToSjis("あ", &first.key);
    first.accentCode = 1;
    first.phraseRow = 1;
    std::vector<gen::EndingEntry> second{first};
    std::vector<std::string> secondPron{"ア"};
    for (const auto& [number, form] : chosen) {
        gen::EndingEntry e;
        utf8ToSjis(form.key, &e.key);
        pronunciationToReading(form.pron, &e.reading);
        e.number = static_cast<uint8_t>(number);
        e.accentCode = 1;
        e.phraseRow = 1;
        e.standsAlone = standsAlone(number);
        e.mayClose = mayClose(number);
        e.compatibilityMask = maskNumber(maskOf(predecessors(number)));
        source.table[0].push_back(e);
        pron[0].push_back(form.pron);
        second.push_back(e);
        secondPron.push_back(form.pron);
    }
    second[0].compatibilityMask = maskNumber(maskOf(starters));
    for (size_t i = 1; i < second.size(); ++i)
        second[i].compatibilityMask = maskNumber(maskOf(followers[second[i].number]));
    source.table[1] = second;
    pron[1] = secondPron;
    // One accent code for each table's selector: the ending joins the unit and
    // keeps its accent.
    source.accentCodes = {{0x8A, 0xA0, 0x00}, {0x8A, 0xA0, 0x00}};
    source.phraseRows = {PhraseRow{}};
    int wordClass = kFirstEndingClass;
    for (int n : starters) {
        if (wordClass > kLastEndingClass) break;
        source.classes.push_back({wordClass++, {0x00, 0x01, 0x00, static_cast<uint8_t>(n)}});
    }
    return "# Endings and their tables (textanalysis/gen/endinginventory.cpp; see README.md).\n"
           "# ending\ttable\tkey\tpronunciation\tnumber\taccent code\tphrase row\tflags\tmask\tcost mask\n" +
           formatEndingSource(source, pron);
}

size_t EndingExtractor::endingCount() const { return chosenEndings().size(); }

std::string EndingExtractor::unitsText() const {
    struct Counter {
        std::string key, pron;
        CounterRank rank;
    };
    std::vector<Counter> list;
    for (const auto& [k, rank] : counters_) list.push_back({k.first, k.second, rank});
    std::stable_sort(list.begin(), list.end(), [](const Counter& a, const Counter& b) { return a.rank < b.rank; });
    if (list.size() > static_cast<size_t>(kUnitRecords)) list.resize(kUnitRecords);
    std::string out =
        "# Unit words: the counter suffixes, then the nouns that may count, each shorter first and by cost\n"
        "# (see README.md).\n"
        "# unit number\tkey\tpronunciation\n";
    for (size_t i = 0; i < list.size(); ++i) {
        out += std::to_string(i + 1) + "\t" + list[i].key + "\t" + list[i].pron + "\n";
    }
    return out;
}

size_t EndingExtractor::unitCount() const { return std::min(counters_.size(), static_cast<size_t>(kUnitRecords)); }

}  // namespace dic::lex
