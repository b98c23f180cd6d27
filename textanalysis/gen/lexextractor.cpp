#include "textanalysis/gen/lexextractor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <map>
#include <tuple>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "textanalysis/charutil.h"
#include "textanalysis/gen/endinginventory.h"
#include "textanalysis/gen/ipadicranks.h"
#include "textanalysis/gen/lexclasses.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/gen/lexpacker.h"
#include "textanalysis/gen/sharedcost.h"
#include "textanalysis/gen/sourcetext.h"
#include "textanalysis/gen/unidiccsv.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/lexicon.h"

namespace dic::lex {

namespace {

// The largest count up to n for which fits(count) holds, when it holds for
// every smaller count too (0 when none does but 0 itself).
template <typename Fits> size_t largestFitting(size_t n, const Fits& fits) {
    if (fits(n)) return n;
    size_t low = 0;
    size_t high = n;
    while (low + 1 < high) {
        const size_t mid = low + (high - low) / 2;
        if (fits(mid)) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return low;
}

using Chars = std::vector<SjisChar>;

// Readings a main-lexicon key keeps, cheapest first:
// with three, 行 kept イ ギョー コー and lost the stem オコナ of 行う.
constexpr int kReadingsPerKey = 4;
constexpr int kLexiconCReadings = 5;
constexpr size_t kMaxLatinKey = 17;
constexpr double kKatakanaWeight = 5.0;
constexpr double kUnseenWeight = 3.0;
// The nouns taking suru share one default cost with far more common words
// (削除, 圧縮 beside 駁撃): their unseen readings weigh less. Measured on the
// corpus and the benchmark text: 1 lets so many rare ones in that they push
// out 最も and 容量, 2 gains less.
constexpr int kSahenNounClass = 1;
constexpr double kSahenUnseenWeight = 1.5;
constexpr int kUnseenRows = 10;
// A kanji key ranks by the second dictionary's rank where that is better,
// weighed five and a half times: a word both dictionaries rank well is
// common (優先, 少し, 操作), but every word let in pushes a word out.
// Measured on the corpus and the benchmark text: 4 pushed out words the
// first dictionary ranks better (容量, 正し タダシ), 6 left out 言葉, 10 and
// more let in little.
constexpr double kSecondDictionaryWeight = 5.5;
constexpr uint8_t kCostBiasBits = 0x07;         // of info byte 0: 7 the cheapest
constexpr SjisChar kHiraganaI = 0x82A2;         // い
constexpr SjisChar kHiraganaTe = 0x82C4;        // て
constexpr SjisChar kHiraganaTsu = 0x82C2;       // つ
constexpr SjisChar kHiraganaO = 0x82A8;         // お
constexpr SjisChar kHiraganaGo = 0x82B2;        // ご
constexpr SjisChar kKatakanaSmallTsu = 0x8362;  // ッ
constexpr SjisChar kHiraganaSmallTsu = 0x82C1;  // っ

// One way to store a key, from the cheapest dictionary row that gives it.
struct Candidate {
    Chars key;
    Chars pron;  // katakana as stored
    int accent = 0;
    int wordClass = 0;
    uint8_t info0 = 0;
    uint8_t info1 = 0;
    int cost = 0;
    // An adjective stem ranks by the cheapest row of any of its forms: its
    // final form is rarer than the word (詳しい beside 詳しく).
    int rankCost = 0;
    bool aligned = false;
    std::pair<int, int> context{-1, -1};  // left and right context ids of that row
    // Spelt as its lemma, without an initial change (not 言す of 言わす, not
    // ズケ of 付ける).
    bool standardForm = false;
};

struct LatinCandidate {
    std::string key;
    Chars pron;
    int accent = 0;
    int wordClass = 0;
    uint8_t info0 = 0;
    uint8_t info1 = 0;
    int cost = 0;
};

// The godan, ichidan and adjective stems.
bool isStemClass(int wordClass) { return (wordClass >= 40 && wordClass <= 51) || wordClass == 55; }

// The stem classes split from a row's class rank among that class's stems.
int rankingClass(int wordClass) {
    if (wordClass == kGodanRaIStemClass) return kGodanRaStemClass;
    if (wordClass == kGodanKaGeminateStemClass) return kGodanKaStemClass;
    return wordClass;
}

// The kanji rows of JIS X 0208, numeral kanji included.
bool isKanji(SjisChar c) { return c >= 0x889F && (characterClass(c) == kClassKanji || isNumeralKanji(c)); }

// The kana that stand alone as particles.
bool isParticleKana(SjisChar c) {
    static constexpr SjisChar kParticles[] = {0x82AA, 0x82CD, 0x82F0, 0x82C9, 0x82D6,
                                              0x82C5, 0x82C6, 0x82E0, 0x82CC, 0x82E2};  // が は を に へ で と も の や
    return std::find(std::begin(kParticles), std::end(kParticles), c) != std::end(kParticles);
}

bool isKana(SjisChar c) { return isHiragana(c) || isKatakana(c) || c == kLongVowelMark; }

// Whether kana are said as they are written: mora for mora, a vowel said
// long, or は, へ, を said ワ, エ, オ. Other kana spellings are old or eye
// spellings (さう ソー, につ ニッ, スリツパ) that today's text writes
// otherwise; as words they would misread the kana they match (について
// read にっ いて).
bool readsAsSpelt(const Chars& key, const Chars& pron) {
    uint8_t written[64];
    uint8_t said[64];
    const int n = kanaToMorae(key.data(), key.size(), written, sizeof written);
    const int m = kanaToMorae(pron.data(), pron.size(), said, sizeof said);
    if (n < 0 || m < 0) return true;  // not ours to judge
    if (n != m) return false;
    const auto pair = [](uint8_t w, uint8_t s, SjisChar wKana, SjisChar sKana) {
        return static_cast<int>(w) == kanaMora(wKana) && static_cast<int>(s) == kanaMora(sKana);
    };
    for (int i = 0; i < n; ++i) {
        const uint8_t w = written[i];
        const uint8_t s = said[i];
        if (w == s) continue;
        if (s / 8 == kMoraLongBase / 8 && w / 8 == 31) continue;  // a vowel said long (とう トー)
        if (pair(w, s, 0x836E, 0x838F) || pair(w, s, 0x8377, 0x8347) || pair(w, s, 0x8392, 0x8349)) {
            continue;  // ハ ワ, ヘ エ, ヲ オ
        }
        return false;
    }
    return true;
}

// Characters the sentence buffer never hands to a lookup inside a word.
bool breaksPiece(SjisChar c) {
    return c == kIdeographicComma || c == kIdeographicStop || c == kFullComma || c == kFullStop || c == kQuestion ||
           c == kExclamation || c == kFullSpace;
}

// The first value of aType ("1", "0,2", "*").
int firstAccent(std::string_view aType) {
    const size_t comma = aType.find(',');
    int accent = 0;
    if (!parseInt(aType.substr(0, comma), &accent)) return 0;
    return accent;
}

int moraCount(const Chars& pron) {
    uint8_t codes[kMaxEntryMorae];
    return kanaToMorae(pron.data(), pron.size(), codes, sizeof codes);
}

// The part of a lemma before "-" (its English spelling or sense), and what follows.
std::string_view lemmaHead(std::string_view lemma) { return lemma.substr(0, lemma.find('-')); }

std::string_view lemmaTail(std::string_view lemma) {
    const size_t dash = lemma.find('-');
    return dash == std::string_view::npos ? std::string_view() : lemma.substr(dash + 1);
}

bool isLatinKey(std::string_view text) {
    if (text.empty() || text.size() > kMaxLatinKey || text[0] == '\'') return false;
    return std::all_of(text.begin(), text.end(), [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '\''; });
}

WordEntry toEntry(const Candidate& c) {
    WordEntry e;
    e.key = c.key;
    uint8_t codes[kMaxEntryMorae];
    const int length = kanaToMorae(c.pron.data(), c.pron.size(), codes, sizeof codes);
    if (length > 0) e.reading.assign(codes, codes + length);
    return e;
}

class Extractor {
public:
    explicit Extractor(const SecondDictionary* second) : second_(second) {}
    bool row(const std::vector<std::string>& f, std::string* error);
    bool finish(const std::string& folder, ExtractCounts* counts, std::string* error);

private:
    void addCandidate(Candidate c, bool stem = false);
    void noteAdjectiveForm(const std::vector<std::string>& f, const ClassChoice& choice, int cost);
    void noteIForm(std::string_view cForm, const Chars& surface, std::string_view pronText);
    void noteKaContinuative(std::string_view cForm, const Chars& surface, std::string_view pronText);
    void classIStems();
    void addEndAccentedStems();
    void dropConjunctionsSpeltAsEndings();
    std::vector<Candidate> nativeCounts() const;
    void alignKanji();
    void rankAdjectivesByForms();
    std::vector<Candidate> chooseMain();
    bool unseen(const Candidate& c) const;
    // The weighed rank of the second dictionary; HUGE_VAL where it has none.
    double secondRank(const Candidate& c) const;
    std::vector<Candidate> chooseLexiconB(const std::map<Chars, std::vector<Candidate>>& byKey,
                                          const std::vector<FoldPair>& fold);
    std::vector<Candidate> chooseLexiconC(const std::vector<Candidate>& lexiconB);
    std::vector<LatinCandidate> chooseLatin();
    std::vector<FoldPair> chooseFold();

    // (key, pron, role) -> the cheapest row's candidate: stems of different
    // conjugations keep their own classes (開 ヒラ of 開く and of 開ける take
    // different endings), prefixes and suffixes theirs (readingRole).
    std::map<std::tuple<Chars, Chars, int>, Candidate> candidates_;
    const SecondDictionary* second_;  // may be null
    size_t secondRanked_ = 0;
    std::map<std::string, LatinCandidate> latin_;
    std::set<SjisChar> lemmaChars_;
    std::map<std::pair<SjisChar, SjisChar>, std::set<std::string>> foldSupport_;
    std::map<SjisChar, std::vector<Candidate>> singleKanji_;
    // Per context id pair, how many stored rows have each cost.
    std::map<std::pair<int, int>, std::map<int, int>> contextCosts_;
    size_t aligned_ = 0;
    EndingExtractor endings_;
    // (stem, stem reading) of the ra-row verbs whose imperative and whose
    // continuative before a sound change end in い (下さい, 御座い).
    std::set<std::pair<Chars, Chars>> iImperatives_;
    std::set<std::pair<Chars, Chars>> iContinuatives_;
    // (stem, stem reading) of the ka-row verbs whose continuative before a
    // sound change is っ (行っ), and of those whose is い (書い).
    std::set<std::pair<Chars, Chars>> kaGeminates_;
    std::set<std::pair<Chars, Chars>> kaIForms_;
    // (stem, stem reading) -> the cheapest row of any form of the
    // adjectives with that stem.
    std::map<std::pair<Chars, Chars>, int> adjectiveFormCosts_;
    // Sa-irregular stems of verbs accented on their する, kept aside.
    std::vector<Candidate> endAccentedStems_;
    // The accent rule (aConType) of the counter つ's cheapest row, and its cost.
    std::string tsuCounterRule_;
    int tsuCounterCost_ = 0;
};

bool isNameClass(int wordClass) { return wordClass >= 7 && wordClass <= 13 && wordClass != 9; }

// Prefixes and suffixes join their neighbours unlike words: a reading used
// both ways keeps each (上 ジョー the prefix and the suffix of カーネル上).
int readingRole(int wordClass, bool stem) {
    if (stem) return wordClass;
    if (wordClass == 26) return -2;
    return wordClass >= 27 && wordClass <= 33 ? -3 : -1;
}

void Extractor::addCandidate(Candidate c, bool stem) {
    auto [it, inserted] = candidates_.try_emplace({c.key, c.pron, readingRole(c.wordClass, stem)}, c);
    if (!inserted && c.cost < it->second.cost) it->second = c;
}

// A ra-row form that ends in い where the verb's other forms have り or れ:
// the stem before it, with its reading.
// Adds to `stems` the stem and its reading before a form's last kana, when
// both the spelling and the reading end in `last`.
void noteStemBefore(SjisChar last, const Chars& surface, std::string_view pronText,
                    std::set<std::pair<Chars, Chars>>* stems) {
    Chars pron;
    if (surface.size() < 2 || surface.back() != last || !utf8ToSjis(pronText, &pron) || pron.size() < 2 ||
        pron.back() != hiraganaToKatakana(last)) {
        return;
    }
    stems->insert({Chars(surface.begin(), surface.end() - 1), Chars(pron.begin(), pron.end() - 1)});
}

void Extractor::noteIForm(std::string_view cForm, const Chars& surface, std::string_view pronText) {
    auto* stems = cForm == "命令形" ? &iImperatives_ : cForm == "連用形-イ音便" ? &iContinuatives_ : nullptr;
    if (stems != nullptr) noteStemBefore(kHiraganaI, surface, pronText, stems);
}

void Extractor::noteKaContinuative(std::string_view cForm, const Chars& surface, std::string_view pronText) {
    if (cForm == "連用形-促音便") noteStemBefore(kHiraganaSmallTsu, surface, pronText, &kaGeminates_);
    if (cForm == "連用形-イ音便") noteStemBefore(kHiraganaI, surface, pronText, &kaIForms_);
}

// Ra-row stems with both forms in い take い after them (下さい), which the
// other ra-row stems must not (と of 取る before いう); ka-row stems whose
// continuative is っ take っ, not い (行い is no form of 行く).
void Extractor::classIStems() {
    std::vector<Candidate> moved;
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        const Candidate& c = it->second;
        const std::pair<Chars, Chars> stem{c.key, c.pron};
        const bool iStem =
            c.wordClass == kGodanRaStemClass && iImperatives_.count(stem) != 0 && iContinuatives_.count(stem) != 0;
        const bool geminateStem =
            c.wordClass == kGodanKaStemClass && kaGeminates_.count(stem) != 0 && kaIForms_.count(stem) == 0;
        if (iStem || geminateStem) {
            moved.push_back(c);
            moved.back().wordClass = iStem ? kGodanRaIStemClass : kGodanKaGeminateStemClass;
            it = candidates_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Candidate& c : moved) addCandidate(c, true);
}

// The stems of verbs accented on their する join the candidates where the
// same spelling has a word of the same reading, not a name (関 カン, 対 タイ):
// else the rarer verb took the place of the kanji's reading in compounds (概
// ガイ of 概する had left 概念 without 概) or of its other words.
void Extractor::addEndAccentedStems() {
    std::set<std::pair<Chars, Chars>> words;
    for (const auto& [key, c] : candidates_) {
        if (std::get<2>(key) == readingRole(c.wordClass, false) && !isNameClass(c.wordClass)) {
            words.insert({c.key, c.pron});
        }
    }
    for (const Candidate& c : endAccentedStems_) {
        if (words.count({c.key, c.pron}) != 0) addCandidate(c, true);
    }
}

// A stem's characters and reading: the base form less the kana the stem
// drops, which must be the same in both, or a written い or う pronounced
// as a long vowel (新しい アタラシー).
bool stemOf(Chars* surface, Chars* pron, int stemDrop) {
    const size_t drop = static_cast<size_t>(stemDrop);
    if (surface->size() <= drop || pron->size() <= drop) return false;
    for (size_t i = 0; i < drop; ++i) {
        const SjisChar written = (*surface)[surface->size() - drop + i];
        const SjisChar said = (*pron)[pron->size() - drop + i];
        const bool lengthens = said == kLongVowelMark && (written == 0x82A2 || written == 0x82A4);  // い, う
        if (!isHiragana(written) || (hiraganaToKatakana(written) != said && !lengthens)) return false;
    }
    surface->resize(surface->size() - drop);
    pron->resize(pron->size() - drop);
    return true;
}

void Extractor::noteAdjectiveForm(const std::vector<std::string>& f, const ClassChoice& choice, int cost) {
    Chars base;
    Chars pron;
    if (!utf8ToSjis(f[kColOrthBase], &base) || !utf8ToSjis(f[kColPronBase], &pron)) return;
    if (!stemOf(&base, &pron, choice.stemDrop)) return;
    auto [it, inserted] = adjectiveFormCosts_.try_emplace({base, pron}, cost);
    if (!inserted) it->second = std::min(it->second, cost);
}

bool Extractor::row(const std::vector<std::string>& f, std::string* error) {
    int cost = 0;
    if (!parseInt(f[kColCost], &cost)) {
        *error = "the cost is not a number";
        return false;
    }
    endings_.row(f, cost);
    const std::string_view lemma = f[kColLemma];
    Chars lemmaKey;
    if (utf8ToSjis(lemmaHead(lemma), &lemmaKey)) {
        for (const SjisChar c : lemmaKey) lemmaChars_.insert(c);
    }
    Chars surface;
    if (!utf8ToSjis(f[kColSurface], &surface) || surface.empty() || surface.size() > 62) return true;
    if (std::any_of(surface.begin(), surface.end(), breaksPiece)) return true;
    // One Latin letter is a letter name or part of a word for the Latin-letter
    // reader; read as a unit symbol (Ａ アンペア, ｇ グラム) it would break
    // the words it starts (ABI, glibc). After a number the unit table reads it.
    // Digits are the number reader's (０ ゼロ, not レー or マル; １９ not
    // ナインティーン); as a word of their own they would also split the number
    // they start (３|１６６).
    // A conjunction spelt from ん (んで, んじゃ for それで, それじゃ) would take
    // the ん and voiced て of every verb of the nasal change (読んで, 死んで) for
    // a conjunction after a noun reading of the stem; its kana read the same.
    // Nor the conjunction て (a spelling of で): a conjunction may follow
    // any word, so it took the て of a verb for itself after another reading
    // of the stem or a prefix (来て read らいて, 全て ぜんて).
    if ((surface.size() == 1 && characterClass(surface[0]) == kClassLatin) ||
        std::all_of(surface.begin(), surface.end(), isFullWidthDigit) ||
        (f[kColPos1] == "接続詞" && (surface[0] == kHiraganaN || surface == Chars{kHiraganaTe}))) {
        return true;
    }
    // Variant kanji: a spelling that differs from its lemma in one kanji.
    if (lemmaKey.size() == surface.size() && lemmaKey != surface) {
        int differences = 0;
        std::pair<SjisChar, SjisChar> pair;
        for (size_t i = 0; i < surface.size(); ++i) {
            if (surface[i] != lemmaKey[i]) {
                ++differences;
                pair = {surface[i], lemmaKey[i]};
            }
        }
        if (differences == 1 && isKanji(pair.first) && isKanji(pair.second))
            foldSupport_[pair].insert(std::string(lemma));
    }
    if (surface == Chars{kHiraganaTsu} && f[kColPos1] == "接尾辞" && f[kColPos3] == "助数詞" &&
        (tsuCounterRule_.empty() || cost < tsuCounterCost_)) {
        tsuCounterRule_ = f[kColAConType];
        tsuCounterCost_ = cost;
    }
    const ClassChoice choice =
        classifyRow({f[kColPos1], f[kColPos2], f[kColPos3], f[kColPos4], f[kColCType], f[kColCForm]});
    if (choice.stored == StoredAs::kNothing) return true;
    // Stems come from the final form, but for the ka-irregular stems whose
    // bare rows give them.
    const bool bareStem = choice.stored == StoredAs::kStem && choice.stemDrop == 0;
    if (choice.wordClass == kGodanRaStemClass) noteIForm(f[kColCForm], surface, f[kColPron]);
    if (choice.wordClass == kGodanKaStemClass) noteKaContinuative(f[kColCForm], surface, f[kColPron]);
    if (choice.stored == StoredAs::kStem && choice.wordClass == kAdjectiveStemClass) noteAdjectiveForm(f, choice, cost);
    if (choice.stored == StoredAs::kStem && !bareStem && f[kColCForm] != "終止形-一般") return true;
    if (bareStem && !std::none_of(surface.begin(), surface.end(), isHiragana)) return true;
    Chars pron;
    if (!utf8ToSjis(f[kColPron], &pron) || pron.empty()) return true;
    if (choice.stored == StoredAs::kStem) {
        // The stem keeps the characters before the ending, and the reading the
        // morae before it.
        const bool saidLong = !pron.empty() && pron.back() == kLongVowelMark;
        if (!stemOf(&surface, &pron, choice.stemDrop)) return true;
        // A verb's final う said as a long vowel may have changed the sound
        // before it: 言う is said ユー, but its other forms イワ, イッ, イエ.
        // Such a stem keeps the lemma's reading or is left out. (An
        // adjective's い said long keeps its stem: 新しい アタラシー, いい イー
        // of the lemma 良い ヨイ.)
        if (saidLong && choice.wordClass == kGodanWaStemClass) {
            Chars lemmaPron;
            if (!utf8ToSjis(f[kColLForm], &lemmaPron) || lemmaPron.size() != pron.size() + choice.stemDrop ||
                !std::equal(pron.begin(), pron.end(), lemmaPron.begin())) {
                return true;
            }
        }
        if (choice.kanjiAlone && (surface.size() != 1 || !isKanji(surface[0]))) return true;
        if (isCombiningSmallKana(pron.back())) return true;
    }
    const int morae = moraCount(pron);
    int accent = firstAccent(f[kColAType]);
    // A sa-irregular verb accented on its する (関する カンスル, 3) has a stem
    // that cannot hold the accent; leaving the row out lost the verb (に関する
    // read as the noun せき and する). Such a stem is stored unaccented, as
    // UniDic's first accent of such verbs often is (達する 0,3), where
    // addEndAccentedStems finds it a word of the same spelling and reading.
    // Not so the stems in kana only, which read as written anyway and as words
    // of their own split other words (ぐ of 防ぐ, しい of 新しい), nor those
    // ending in the geminate, which took a following で (節で せっで).
    const bool hasKanji = std::any_of(surface.begin(), surface.end(), isKanji);
    const bool endAccented = choice.wordClass == kSahenStemClass && hasKanji && morae > 0 && accent > morae &&
                             pron.back() != kKatakanaSmallTsu;
    if (endAccented) accent = 0;
    if (morae <= 0 || accent < 0 || accent > morae) return true;
    const bool kanaOnly = std::all_of(surface.begin(), surface.end(), isKana);
    if (kanaOnly && !readsAsSpelt(surface, pron)) return true;
    // An interjection of one kana (は, と, い) would stand for that kana
    // wherever the text has it, mostly a particle or a word's kana.
    if (kanaOnly && surface.size() == 1 && f[kColPos1] == "感動詞") return true;
    // Nor a particle's kana before a kanji (が行 ガギョー, は行, を格, の簾):
    // such a word takes the particle for itself (処理が行われます read
    // ga gyō wa re masu).
    if (surface.size() > 1 && isParticleKana(surface[0]) && isKanji(surface[1])) return true;
    const bool hiraganaOnly = std::all_of(surface.begin(), surface.end(), isHiragana);
    // Nor a sa-irregular stem in hiragana (いっ of 逸する, す of 為る): it
    // reads as written anyway and took the kana of other words' endings (示す
    // read 示 シメセ of 示せる, す).
    if (choice.wordClass == kSahenStemClass && hiraganaOnly) return true;
    // A suffix in hiragana only where the second dictionary has it too: the
    // first has many rare ones (しい of 為, ざ, ぺ), which took the kana of
    // the word before (詳しい read 詳 ツマビラカ, しい).
    if (second_ != nullptr && isSuffixClass(choice.wordClass) && hiraganaOnly &&
        second_->words.count({surface, pron, familyOfClass(choice.wordClass)}) == 0) {
        return true;
    }
    // A prefix in hiragana other than お and ご takes the kana of the word
    // after it for itself (まる of ダッシュで始まるファイル: 始 シ, まる, ファイル).
    if (choice.wordClass == kPrefixClass && hiraganaOnly && surface != Chars{kHiraganaO} &&
        surface != Chars{kHiraganaGo}) {
        return true;
    }
    Candidate c;
    c.key = surface;
    c.pron = pron;
    c.accent = accent;
    c.wordClass = choice.wordClass;
    // A spelling that leaves out its lemma's kana (待 マチ of 待ち) takes no
    // prefix: after お it would read the kana that follow it again.
    const bool spelledAsLemma = f[kColOrth] == lemmaHead(lemma);
    const bool prefixed = takesPrefix(choice.wordClass, hiraganaOnly) && spelledAsLemma;
    c.info0 = infoByte0(cost, f[kColGoshu], hasKanji, prefixed);
    c.info1 = infoByte1(choice.wordClass);
    c.cost = cost;
    c.rankCost = cost;
    c.standardForm = spelledAsLemma && (f[kColIForm] == "基本形" || f[kColIForm] == "*");
    if (parseInt(f[1], &c.context.first) && parseInt(f[2], &c.context.second)) ++contextCosts_[c.context][cost];
    if (endAccented) {
        endAccentedStems_.push_back(c);
        return true;
    }
    addCandidate(c, choice.stored == StoredAs::kStem);
    // Loanwords whose lemma gives the English spelling, from their standard spelling.
    const std::string_view english = lemmaTail(lemma);
    if (choice.stored == StoredAs::kWord && f[kColGoshu] == "外" && isLatinKey(english) && lemmaKey == surface) {
        LatinCandidate l{std::string(english), pron, accent, choice.wordClass, c.info0, c.info1, cost};
        auto [it, inserted] = latin_.try_emplace(l.key, l);
        if (!inserted && cost < it->second.cost) it->second = l;
    }
    return true;
}

// A kanji with no word of its own takes the reading that two-kanji
// compounds leave for it once the other kanji's known reading is removed.
void Extractor::alignKanji() {
    std::map<SjisChar, std::vector<Chars>> known;
    for (const auto& [key, c] : candidates_) {
        if (c.key.size() == 1 && isKanji(c.key[0])) known[c.key[0]].push_back(c.pron);
    }
    std::map<SjisChar, std::map<Chars, std::pair<int, int>>> votes;  // reading -> (count, best cost)
    for (const auto& [key, c] : candidates_) {
        if (c.key.size() != 2 || !isKanji(c.key[0]) || !isKanji(c.key[1])) continue;
        for (int side = 0; side < 2; ++side) {
            const SjisChar target = c.key[side];
            const SjisChar other = c.key[1 - side];
            if (known.count(target) != 0) continue;
            const auto it = known.find(other);
            if (it == known.end()) continue;
            for (const Chars& reading : it->second) {
                if (reading.size() >= c.pron.size()) continue;
                const bool matches = side == 1 ? std::equal(reading.begin(), reading.end(), c.pron.begin())
                                               : std::equal(reading.rbegin(), reading.rend(), c.pron.rbegin());
                if (!matches) continue;
                const Chars rest = side == 1 ? Chars(c.pron.begin() + static_cast<long>(reading.size()), c.pron.end())
                                             : Chars(c.pron.begin(), c.pron.end() - static_cast<long>(reading.size()));
                if (rest.front() == kLongVowelMark || isCombiningSmallKana(rest.front()) || moraCount(rest) <= 0)
                    continue;
                auto& vote = votes[target][rest];
                vote.first += 1;
                vote.second = vote.first == 1 ? c.cost : std::min(vote.second, c.cost);
            }
        }
    }
    // One kanji among kana (慌て, お茶): the kana of the spelling, read as
    // they are written, leave the kanji's part of the pronunciation.
    for (const auto& [key, c] : candidates_) {
        if (c.key.size() < 2) continue;
        const auto kanji = std::find_if(c.key.begin(), c.key.end(), isKanji);
        if (kanji == c.key.end() || std::count_if(c.key.begin(), c.key.end(), isKanji) != 1 ||
            !std::all_of(c.key.begin(), c.key.end(), [](SjisChar k) { return isKanji(k) || isHiragana(k); }) ||
            known.count(*kanji) != 0) {
            continue;
        }
        const size_t before = static_cast<size_t>(kanji - c.key.begin());
        const size_t after = c.key.size() - before - 1;
        if (before + after >= c.pron.size()) continue;
        bool matches = true;
        for (size_t i = 0; i < before && matches; ++i) matches = hiraganaToKatakana(c.key[i]) == c.pron[i];
        for (size_t i = 0; i < after && matches; ++i) {
            matches = hiraganaToKatakana(c.key[c.key.size() - 1 - i]) == c.pron[c.pron.size() - 1 - i];
        }
        if (!matches) continue;
        const Chars rest(c.pron.begin() + static_cast<long>(before), c.pron.end() - static_cast<long>(after));
        if (rest.front() == kLongVowelMark || isCombiningSmallKana(rest.front()) || moraCount(rest) <= 0) continue;
        auto& vote = votes[*kanji][rest];
        vote.first += 1;
        vote.second = vote.first == 1 ? c.cost : std::min(vote.second, c.cost);
    }
    for (const auto& [kanji, readings] : votes) {
        const auto best = std::max_element(readings.begin(), readings.end(), [](const auto& a, const auto& b) {
            return a.second.first != b.second.first ? a.second.first < b.second.first
                                                    : a.second.second > b.second.second;
        });
        Candidate c;
        c.key = {kanji};
        c.pron = best->first;
        c.accent = 0;  // a fragment of a compound has no accent of its own
        c.wordClass = 0;
        c.info0 = infoByte0(best->second.second, "", true, false);
        c.cost = best->second.second;
        c.aligned = true;
        addCandidate(c);
        ++aligned_;
    }
}

// Katakana keys weigh more: the katakana fallback reads an unlisted run as
// one word already, and UniDic gives the loanwords it never saw a low cost,
// so they would otherwise crowd out kanji words no fallback can read.
double rankWeight(const Chars& key) {
    const bool katakana =
        std::all_of(key.begin(), key.end(), [](SjisChar c) { return isKatakana(c) || c == kLongVowelMark; });
    return katakana ? kKatakanaWeight : 1.0;
}

// Kana keys keep the first dictionary's rank: the second ranks kana such
// as the pronoun ん and the verb stems た and わ well.
double Extractor::secondRank(const Candidate& c) const {
    if (second_ == nullptr || std::none_of(c.key.begin(), c.key.end(), isKanji)) return HUGE_VAL;
    const auto it = second_->ranks.find({c.key, c.pron, familyOfClass(c.wordClass)});
    return it != second_->ranks.end() ? kSecondDictionaryWeight * it->second : HUGE_VAL;
}

// A word the dictionary's model never saw has the one cost shared by most
// rows of its context ids; a seen word's cost (関係 4100 beside 3947) says
// little about its frequency, so such words rank after the seen ones.
bool Extractor::unseen(const Candidate& c) const {
    const auto it = contextCosts_.find(c.context);
    if (it == contextCosts_.end()) return false;
    const SharedCost shared = mostSharedCost(it->second);
    return c.rankCost == c.cost && shared.rows >= kUnseenRows && shared.cost == c.cost;
}

// The native counts of the second dictionary (一つ ヒトツ), which the first
// has only as a numeral and a counter: common nouns, accented as the
// counter つ's aConType accents a number before it (counterAccentJoin).
std::vector<Candidate> Extractor::nativeCounts() const {
    std::vector<Candidate> out;
    if (second_ == nullptr) return out;
    const CounterAccentJoin join = counterAccentJoin(tsuCounterRule_);
    for (const NativeCount& n : second_->nativeCounts) {
        Candidate c;
        c.key = n.key;
        c.pron = n.pron;
        const int morae = moraCount(c.pron);
        if (morae < 2) continue;
        // つ is the last mora.
        c.accent = join == CounterAccentJoin::kCounterFirstMora ? morae
                   : join == CounterAccentJoin::kUnaccented     ? 0
                                                                : morae - 1;
        c.wordClass = 0;
        c.info0 = infoByte0(n.cost, "和", true, takesPrefix(c.wordClass, false));
        c.info1 = infoByte1(c.wordClass);
        c.cost = n.cost;
        c.rankCost = n.cost;
        c.standardForm = true;
        // Where the first dictionary has the word itself, it is that one's.
        const auto known = candidates_.lower_bound({c.key, Chars{}, INT_MIN});
        if (known != candidates_.end() && std::get<0>(known->first) == c.key) continue;
        if (std::none_of(out.begin(), out.end(), [&](const Candidate& o) { return o.key == c.key; })) out.push_back(c);
    }
    return out;
}

// A kanji whose every reading joins another word (a prefix or suffix: 冊
// サツ, 員 イン, 剤 ザイ) could not be read where it starts a word, after a
// blank or a number the unit table does not know (3 冊 read saN): its
// cheapest suffix reading in its base form, else its cheapest other affix
// reading, also stands as a common noun. None where it has another reading.
std::optional<Candidate> standingReading(const std::vector<Candidate>& readings) {
    const Candidate* affix = nullptr;
    for (const Candidate& c : readings) {
        if (!isSuffixClass(c.wordClass) && c.wordClass != kPrefixClass) return std::nullopt;
        // Suffixes first, and base forms: not 匹 ピキ, 遍 ペン.
        const auto order = [](const Candidate& a) {
            return (isSuffixClass(a.wordClass) ? 2 : 0) + (a.standardForm ? 1 : 0);
        };
        if (affix == nullptr || order(c) > order(*affix)) affix = &c;
    }
    if (affix == nullptr) return std::nullopt;
    Candidate noun = *affix;
    noun.wordClass = 0;
    // At the dearest cost bias it tied with the unlisted kanji, which reads
    // nothing, and lost (校 of 3校).
    if ((noun.info0 & kCostBiasBits) == 0) noun.info0 |= 1;
    noun.info1 = infoByte1(noun.wordClass);
    return noun;
}

std::vector<Candidate> Extractor::chooseMain() {
    std::map<Chars, std::vector<Candidate>> byKey;
    for (const auto& [key, c] : candidates_) byKey[c.key].push_back(c);
    // One reading of a key; the main lexicon takes the best-ranked readings.
    struct Key {
        const Chars* chars;
        int cost;
        double rank = 0;  // cost percentile within the class, weighted
        const Candidate* reading = nullptr;
    };
    std::vector<Key> keys;
    std::vector<Candidate> always;
    const std::vector<Candidate> counts = nativeCounts();  // kept, like the kanji
    std::map<int, std::vector<std::pair<size_t, const Candidate*>>> byClass;
    for (auto& [chars, list] : byKey) {
        // A single kanji's names come after its other readings: a name's cost
        // says how often it is that name, not how often the kanji is read so
        // (続 ツズキ, a surname, had pushed out ツズ of 続く).
        const bool kanji = chars.size() == 1 && isKanji(chars[0]);
        std::stable_sort(list.begin(), list.end(), [kanji](const Candidate& a, const Candidate& b) {
            if (kanji && isNameClass(a.wordClass) != isNameClass(b.wordClass)) return isNameClass(b.wordClass);
            return a.rankCost < b.rankCost;
        });
        // The ka-irregular stems are one verb whose reading changes with its
        // form: they stay together, beside the key's other readings.
        const auto kahen = std::stable_partition(list.begin(), list.end(),
                                                 [](const Candidate& c) { return !isKahenStemClass(c.wordClass); });
        std::vector<Candidate> stems;
        for (auto it = kahen; it != list.end(); ++it) {
            // The cheapest reading of each stem: other rows are classical or dialect.
            const auto same = [&](const Candidate& c) { return c.wordClass == it->wordClass; };
            if (std::none_of(stems.begin(), stems.end(), same)) stems.push_back(*it);
        }
        list.erase(kahen, list.end());
        if (list.size() > static_cast<size_t>(kReadingsPerKey)) {
            // A kanji's verb and adjective stems read it only before their
            // endings: those in their standard form stay beside its four
            // readings (突 ツ of 突く came fifth, after ズキ, a voiced form
            // of ツキ).
            const auto past = list.begin() + kReadingsPerKey;
            const auto cut = kanji ? std::stable_partition(
                                         past, list.end(),
                                         [](const Candidate& c) { return isStemClass(c.wordClass) && c.standardForm; })
                                   : past;
            list.erase(cut, list.end());
        }
        list.insert(list.end(), stems.begin(), stems.end());
        if (kanji) {
            always.insert(always.end(), list.begin(), list.end());  // every kanji keeps its readings
            if (const auto alone = standingReading(list)) always.push_back(*alone);
        } else {
            for (const Candidate& c : list) {
                byClass[rankingClass(c.wordClass)].push_back({keys.size(), &c});
                keys.push_back({&chars, c.cost, 0, &c});
            }
        }
    }
    // Costs rank words only against words of their own class (the costs also
    // carry each class's connection behaviour); names count three times.
    // Readings are ranked one by one, so that a key's rare reading neither
    // keeps out its common one (異な: the stem of 異なる beside the adnominal
    // イナ) nor comes in with it.
    for (auto& [cls, members] : byClass) {
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.second->rankCost < b.second->rankCost; });
        const double weight = isNameClass(cls) ? 3.0 : 1.0;
        for (size_t i = 0; i < members.size(); ++i) {
            Key& k = keys[members[i].first];
            const double unseenWeight =
                unseen(*members[i].second) ? (cls == kSahenNounClass ? kSahenUnseenWeight : kUnseenWeight) : 1.0;
            k.rank = weight * unseenWeight * rankWeight(*k.chars) * static_cast<double>(i + 1) /
                     static_cast<double>(members.size());
            if (const double second = secondRank(*members[i].second); weight * second < k.rank) {
                k.rank = weight * second;
                ++secondRanked_;
            }
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.cost != b.cost ? a.cost < b.cost : *a.chars < *b.chars;
    });
    const auto entriesFor = [&](size_t n) {
        std::vector<Candidate> chosen = always;
        chosen.insert(chosen.end(), counts.begin(), counts.end());
        for (size_t i = 0; i < n && i < keys.size(); ++i) chosen.push_back(*keys[i].reading);
        return chosen;
    };
    const auto fits = [&](size_t n) {
        std::vector<WordEntry> entries;
        for (const Candidate& c : entriesFor(n)) entries.push_back(toEntry(c));
        const int pages = mainPagesNeeded(entries);
        return pages >= 0 && pages <= kMainWordPages;
    };
    const size_t high = largestFitting(keys.size(), fits);
    // Words sharing their first two characters must fit the two pages the
    // lookup walks: the dearest of an oversized run are left out.
    std::map<std::pair<SjisChar, SjisChar>, std::vector<size_t>> runs;
    for (size_t i = 0; i < high; ++i) {
        const Chars& k = *keys[i].chars;
        runs[{k[0], k.size() > 1 ? k[1] : 0}].push_back(i);
    }
    std::vector<bool> dropped(high, false);
    for (auto& [pair, members] : runs) {
        for (;;) {
            std::vector<WordEntry> entries;
            for (const size_t i : members) entries.push_back(toEntry(*keys[i].reading));
            if (mainRunBytes(entries) <= kMainRunLimit) break;
            dropped[members.back()] = true;  // members are in rank order
            members.pop_back();
        }
    }
    std::vector<Candidate> chosen = always;
    std::vector<Candidate> taken = counts;
    for (size_t i = 0; i < high; ++i) {
        if (!dropped[i]) taken.push_back(*keys[i].reading);
    }
    // A key's readings stay in their order, cheapest first.
    std::stable_sort(taken.begin(), taken.end(), [](const Candidate& a, const Candidate& b) {
        return a.key != b.key ? a.key < b.key : a.cost < b.cost;
    });
    chosen.insert(chosen.end(), taken.begin(), taken.end());
    return chosen;
}

std::vector<Candidate> Extractor::chooseLexiconB(const std::map<Chars, std::vector<Candidate>>& byKey,
                                                 const std::vector<FoldPair>& fold) {
    // The lookup folds every character, so no key holds a variant form.
    std::set<SjisChar> variants;
    for (const FoldPair& p : fold) variants.insert(p.variant);
    // Two-kanji words by first kanji, the kanji in the order of their cheapest word.
    std::map<SjisChar, std::vector<Candidate>> buckets;
    for (const auto& [chars, list] : byKey) {
        if (chars.size() != 2 || !isKanji(chars[0]) || !isKanji(chars[1])) continue;
        if (variants.count(chars[0]) != 0 || variants.count(chars[1]) != 0) continue;
        const int cls = characterClass(chars[0]);
        if (cls != kClassKanji) continue;
        buckets[chars[0]].push_back(list.front());
    }
    std::vector<std::pair<int, SjisChar>> order;
    for (auto& [kanji, words] : buckets) {
        std::stable_sort(words.begin(), words.end(),
                         [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
        order.emplace_back(words.front().cost, kanji);
    }
    std::sort(order.begin(), order.end());
    if (order.size() > static_cast<size_t>(kLexiconBBuckets)) order.resize(kLexiconBBuckets);
    std::vector<Candidate> chosen;
    for (const auto& [cost, kanji] : order) {
        std::vector<WordEntry> bucket;
        std::vector<Candidate> taken;
        for (const Candidate& c : buckets[kanji]) {
            WordEntry e;
            e.key = c.key;
            uint8_t codes[kMaxEntryMorae];
            const int length = kanaToMorae(c.pron.data(), c.pron.size(), codes, sizeof codes);
            e.reading.assign(codes, codes + length);
            bucket.push_back(e);
            std::vector<WordEntry> sorted = bucket;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const WordEntry& a, const WordEntry& b) { return a.key < b.key; });
            std::vector<const WordEntry*> pointers;
            for (const WordEntry& w : sorted) pointers.push_back(&w);
            if (bucketBytes(pointers) > static_cast<size_t>(kBucketBytes)) {
                bucket.pop_back();
                break;
            }
            taken.push_back(c);
        }
        chosen.insert(chosen.end(), taken.begin(), taken.end());
    }
    return chosen;
}

std::vector<Candidate> Extractor::chooseLexiconC(const std::vector<Candidate>& lexiconB) {
    std::map<SjisChar, int> uses;
    for (const Candidate& c : lexiconB) {
        for (const SjisChar k : c.key) ++uses[k];
    }
    std::map<SjisChar, std::vector<Candidate>> readings;
    for (const auto& [key, c] : candidates_) {
        if (c.key.size() == 1 && uses.count(c.key[0]) != 0) readings[c.key[0]].push_back(c);
    }
    std::vector<std::pair<int, SjisChar>> order;
    for (auto& [kanji, list] : readings) order.emplace_back(-uses[kanji], kanji);
    std::sort(order.begin(), order.end());
    if (order.size() > static_cast<size_t>(kLexiconCBuckets)) order.resize(kLexiconCBuckets);
    std::vector<Candidate> chosen;
    for (const auto& [count, kanji] : order) {
        auto& list = readings[kanji];
        std::stable_sort(list.begin(), list.end(),
                         [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
        // One entry per reading: stems of two conjugations may share it.
        std::set<Chars> seen;
        list.erase(
            std::remove_if(list.begin(), list.end(), [&](const Candidate& c) { return !seen.insert(c.pron).second; }),
            list.end());
        if (list.size() > static_cast<size_t>(kLexiconCReadings)) list.resize(kLexiconCReadings);
        for (Candidate c : list) {
            c.accent = 0;
            c.wordClass = 0;
            c.info0 = 0;
            c.info1 = 0;
            chosen.push_back(c);
        }
    }
    return chosen;
}

std::vector<LatinCandidate> Extractor::chooseLatin() {
    std::vector<LatinCandidate> all;
    for (const auto& [key, l] : latin_) {
        if (moraCount(l.pron) > 0) all.push_back(l);
    }
    std::stable_sort(all.begin(), all.end(), [](const LatinCandidate& a, const LatinCandidate& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.key < b.key;
    });
    // Lay the cheapest words out as the packer does (a group per new first
    // letter, 999 bytes of records a group) until the groups are used up.
    const auto fits = [&](size_t n) {
        std::vector<const LatinCandidate*> sorted;
        for (size_t i = 0; i < n; ++i) sorted.push_back(&all[i]);
        std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
        int groups = 0;
        size_t used = 0;
        char first = 0;
        for (const LatinCandidate* l : sorted) {
            const size_t length = 7 + 2 * l->key.size() + static_cast<size_t>(moraCount(l->pron));
            if (groups == 0 || l->key[0] != first || used + length + 1 > static_cast<size_t>(kGroupBytes)) {
                ++groups;
                used = 0;
                first = l->key[0];
            }
            used += length;
        }
        return groups <= kLatinGroups;
    };
    const size_t high = largestFitting(all.size(), fits);
    all.resize(high);
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return all;
}

// Pairs supported by two lemmas or more whose variant never appears in a
// lemma (a character of a lemma is a standard form in its own right).
std::vector<FoldPair> Extractor::chooseFold() {
    std::map<SjisChar, std::pair<size_t, SjisChar>> best;  // variant -> (support, standard)
    for (const auto& [pair, lemmas] : foldSupport_) {
        if (lemmas.size() < 2 || lemmaChars_.count(pair.first) != 0) continue;
        auto& b = best[pair.first];
        if (lemmas.size() > b.first || (lemmas.size() == b.first && pair.second < b.second))
            b = {lemmas.size(), pair.second};
    }
    std::vector<std::pair<size_t, FoldPair>> ranked;
    for (const auto& [variant, b] : best) {
        if (best.count(b.second) != 0) continue;  // no chains
        ranked.push_back({b.first, FoldPair{variant, b.second}});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (ranked.size() > static_cast<size_t>(kFoldPairs)) ranked.resize(kFoldPairs);
    std::vector<FoldPair> pairs;
    for (const auto& r : ranked) pairs.push_back(r.second);
    std::sort(pairs.begin(), pairs.end(), [](const FoldPair& a, const FoldPair& b) { return a.variant < b.variant; });
    // More than 255 variants under one lead byte would not fit its group count.
    std::map<int, int> perLead;
    std::vector<FoldPair> kept;
    for (const FoldPair& p : pairs) {
        if (++perLead[p.variant >> 8] <= 255) kept.push_back(p);
    }
    return kept;
}

constexpr const char* kHeader =
    "# Generated by textanalysis_lexextract from the UniDic 3.1.1 lexicon (lex_3_1.csv); see README.md.\n";

bool writeFile(const std::string& path, const std::string& text, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        *error = path + ": cannot be written";
        return false;
    }
    return true;
}

std::string wordLines(std::vector<Candidate> list, const char* what) {
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.cost != b.cost) return a.cost < b.cost;
        return a.pron < b.pron;
    });
    std::string text = kHeader;
    text += std::string("# ") + what + "\n# key\tpronunciation\taccent\tclass\tinfo0\tinfo1\n";
    for (const Candidate& c : list) {
        text += formatWordLine(sjisToUtf8(c.key), sjisToUtf8(c.pron), c.accent, c.wordClass, c.info0, c.info1);
        text += '\n';
    }
    return text;
}

void Extractor::rankAdjectivesByForms() {
    for (auto& [id, c] : candidates_) {
        if (c.wordClass != kAdjectiveStemClass || std::none_of(c.key.begin(), c.key.end(), isKanji)) continue;
        const auto it = adjectiveFormCosts_.find({c.key, c.pron});
        if (it != adjectiveFormCosts_.end()) c.rankCost = std::min(c.cost, it->second);
    }
}

// A conjunction spelt as an ending (から, けれど, で, じゃ) may follow any word,
// so it took the particle for itself (三時から read 三 as a numeral word and
// 時 as とき before the conjunction); the ending reads the same kana.
void Extractor::dropConjunctionsSpeltAsEndings() {
    const std::set<std::string> endings = endings_.endingKeys();
    std::erase_if(candidates_, [&](const auto& entry) {
        const Candidate& c = entry.second;
        return c.wordClass == kConjunctionClass && endings.count(sjisToUtf8(c.key)) != 0;
    });
}

bool Extractor::finish(const std::string& folder, ExtractCounts* counts, std::string* error) {
    dropConjunctionsSpeltAsEndings();
    addEndAccentedStems();
    classIStems();
    rankAdjectivesByForms();
    // Each pass can read kanji whose compounds the previous pass completed.
    for (int pass = 0; pass < 4; ++pass) {
        const size_t before = aligned_;
        alignKanji();
        if (aligned_ == before) break;
    }
    const std::vector<Candidate> main = chooseMain();
    std::map<Chars, std::vector<Candidate>> byKey;
    for (const Candidate& c : main) byKey[c.key].push_back(c);
    const std::vector<FoldPair> fold = chooseFold();
    const std::vector<Candidate> lexiconB = chooseLexiconB(byKey, fold);
    const std::vector<Candidate> lexiconC = chooseLexiconC(lexiconB);
    const std::vector<LatinCandidate> latin = chooseLatin();

    std::string latinText = kHeader;
    latinText += "# Latin words: English spelling\tpronunciation\taccent\tclass\tinfo0\tinfo1\n";
    for (const LatinCandidate& l : latin) {
        latinText += formatWordLine(l.key, sjisToUtf8(l.pron), l.accent, l.wordClass, l.info0, l.info1) + "\n";
    }
    std::string foldText = kHeader;
    foldText += "# variant\tstandard\n";
    for (const FoldPair& p : fold) foldText += sjisToUtf8({p.variant}) + "\t" + sjisToUtf8({p.standard}) + "\n";
    std::string featureText =
        "# The feature rows of our classes (textanalysis/gen/lexclasses.cpp; see README.md).\n"
        "# class\tB0\tB1\tB2\tB3\tname\n";
    for (const ClassRow& r : classRows()) {
        char line[64];
        std::snprintf(line, sizeof line, "%d\t%02X\t%02X\t%02X\t%02X\t", r.number, r.bytes[0], r.bytes[1], r.bytes[2],
                      r.bytes[3]);
        featureText += std::string(line) + r.name + "\n";
    }

    counts->mainEntries = main.size();
    counts->mainKeys = byKey.size();
    counts->alignedKanji = aligned_;
    counts->secondRanked = secondRanked_;
    counts->lexiconB = lexiconB.size();
    counts->lexiconC = lexiconC.size();
    counts->latin = latin.size();
    counts->fold = fold.size();
    counts->endings = endings_.endingCount();
    counts->units = endings_.unitCount();
    return writeFile(folder + "/main.txt", wordLines(main, "Main lexicon"), error) &&
           writeFile(folder + "/lexb.txt", wordLines(lexiconB, "Lexicon B: two-kanji words"), error) &&
           writeFile(folder + "/lexc.txt", wordLines(lexiconC, "Lexicon C: kanji readings for kana composition"),
                     error) &&
           writeFile(folder + "/latin.txt", latinText, error) && writeFile(folder + "/fold.txt", foldText, error) &&
           writeFile(folder + "/features.txt", featureText, error) &&
           writeFile(folder + "/endings.txt", kHeader + endings_.endingsText(), error) &&
           writeFile(folder + "/units.txt", kHeader + endings_.unitsText(), error);
}

}  // namespace

bool extractLexicon(std::istream& csv, const std::string& folder, ExtractCounts* counts, std::string* error,
                    const SecondDictionary* second) {
    *counts = ExtractCounts();
    auto extractor = std::make_unique<Extractor>(second);
    const auto row = [&](const std::vector<std::string>& fields, std::string* message) {
        return extractor->row(fields, message);
    };
    if (!forEachUnidicRow(csv, row, &counts->rows, error)) return false;
    return extractor->finish(folder, counts, error);
}

}  // namespace dic::lex
