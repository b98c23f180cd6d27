/*
 * Turns dictionary CSV rows into word ranks in two phases. Each line is decoded from EUC-JP, split
 * and handed to one ranker, which keeps the cost with its pair of context ids and, for words that
 * can be matched, a key of spelling, pronunciation and family. Ranks are computed only after the
 * last file, because a percentile depends on all the costs of its context. The first bad line ends
 * the reading with an error, and the caller's results are then not written.
 */
#include "textanalysis/gen/ipadicranks.h"

#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "textanalysis/gen/lexclasses.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/gen/sharedcost.h"
#include "textanalysis/gen/sourcetext.h"

namespace dic::lex {

namespace {

namespace fs = std::filesystem;

constexpr size_t kIpadicColumns = 13;
enum IpadicColumn : int {
    kIpaSurface = 0,
    kIpaLeft = 1,
    kIpaRight = 2,
    kIpaCost = 3,
    kIpaPos1 = 4,
    kIpaPos2 = 5,
    kIpaCType = 8,
    kIpaCForm = 9,
    kIpaPron = 12,
};
// A smaller context ranks nothing, and its most shared cost is weighted as a default only when at
// least kDefaultRows rows have it.
constexpr size_t kFewestRows = 50;
constexpr int kDefaultRows = 10;
constexpr double kDefaultWeight = 3.0;

// Dependent verbs and adjectives (pos2 other than 自立) join the noun suffixes in kSuffix, so row()
// must look at pos1 again to know which suffixes conjugate.
WordFamily familyOf(std::string_view pos1, std::string_view pos2) {
    if (pos1 == "名詞") return pos2 == "接尾" ? WordFamily::kSuffix : WordFamily::kNoun;
    if (pos1 == "動詞") return pos2 == "自立" ? WordFamily::kVerb : WordFamily::kSuffix;
    if (pos1 == "形容詞") return pos2 == "自立" ? WordFamily::kAdjective : WordFamily::kSuffix;
    if (pos1 == "副詞") return WordFamily::kAdverb;
    if (pos1 == "連体詞") return WordFamily::kAdnominal;
    if (pos1 == "接続詞") return WordFamily::kConjunction;
    if (pos1 == "感動詞") return WordFamily::kInterjection;
    if (pos1 == "接頭詞") return WordFamily::kPrefix;
    return WordFamily::kNone;
}

// More than two characters are required, so that a stem remains once the pair is dropped: する alone
// does not match.
bool endsWith(const std::vector<SjisChar>& chars, SjisChar first, SjisChar second) {
    return chars.size() > 2 && chars[chars.size() - 2] == first && chars.back() == second;
}

// The stem of a verb or adjective's final form, as the main lexicon keeps
// it; false for the forms that have none there.
bool stemOf(std::vector<SjisChar>* surface, std::vector<SjisChar>* pron, std::string_view cType) {
    size_t drop = 1;
    // Six bytes are the two characters of サ変 in UTF-8. A verb in ずる fails the test below and gets
    // no stem.
    if (cType.substr(0, 6) == "サ変") {  // 関する カンスル: the stem 関 カン
        if (!endsWith(*surface, 0x82B7, 0x82E9) || !endsWith(*pron, 0x8358, 0x838B)) return false;  // する スル
        drop = 2;
    }
    if (surface->size() <= drop || pron->size() <= drop) return false;
    surface->resize(surface->size() - drop);
    pron->resize(pron->size() - drop);
    return true;
}

// A numeral kanji from 一 to 九 and the counter つ.
bool isNativeCount(const std::vector<SjisChar>& surface) {
    constexpr SjisChar kHiraganaTsu = 0x82C2;
    if (surface.size() != 2 || surface[1] != kHiraganaTsu) return false;
    const int digit = numeralKanjiIndex(surface[0]);
    return digit >= 1 && digit <= 9;
}

class EucDecoder {
public:
    EucDecoder() : cd_(iconv_open("UTF-8", "EUC-JP")) {}
    ~EucDecoder() {
        if (ready()) iconv_close(cd_);
    }
    EucDecoder(const EucDecoder&) = delete;
    EucDecoder& operator=(const EucDecoder&) = delete;
    bool ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    bool decode(std::string_view in, std::string* out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // A two-byte EUC-JP character can grow to three bytes in UTF-8, hence half as much again:
        // 4 bytes in give room for 10. The unused tail is cut off after the conversion.
        out->assign(in.size() * 3 / 2 + 4, '\0');
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out->data();
        size_t dstLeft = out->size();
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
        out->resize(out->size() - dstLeft);
        return true;
    }

private:
    iconv_t cd_;
};

}  // namespace

// Must agree with familyOf(): the family is part of the key, so a word placed differently here
// would not be found among the ranks.
WordFamily familyOfClass(int wordClass) {
    if (isNounClass(wordClass)) return WordFamily::kNoun;
    if (isSuffixClass(wordClass)) return WordFamily::kSuffix;
    if (isVerbStemClass(wordClass)) return WordFamily::kVerb;
    switch (wordClass) {
    case kAdnominalClass: return WordFamily::kAdnominal;
    case kAdverbClass: return WordFamily::kAdverb;
    case kConjunctionClass: return WordFamily::kConjunction;
    case kInterjectionClass: return WordFamily::kInterjection;
    case kPrefixClass: return WordFamily::kPrefix;
    case kAdjectiveStemClass: return WordFamily::kAdjective;
    default: return WordFamily::kNone;
    }
}

bool IpadicRanker::row(const std::vector<std::string_view>& f, std::string* error) {
    if (f.size() != kIpadicColumns) {
        *error = "expected 13 fields, found " + std::to_string(f.size());
        return false;
    }
    Row r;
    if (!parseInt(f[kIpaLeft], &r.context.first) || !parseInt(f[kIpaRight], &r.context.second)) {
        *error = "a context id is not a number";
        return false;
    }
    if (!parseInt(f[kIpaCost], &r.cost)) {
        *error = "the cost is not a number";
        return false;
    }
    const WordFamily family = familyOf(f[kIpaPos1], f[kIpaPos2]);
    std::vector<SjisChar> surface;
    std::vector<SjisChar> pron;
    // Every row counts towards its context's percentiles; only the words
    // the main lexicon can hold get a key.
    bool keyed = family != WordFamily::kNone && utf8ToSjis(f[kIpaSurface], &surface) &&
                 utf8ToSjis(f[kIpaPron], &pron) && !surface.empty() && !pron.empty() && f[kIpaPron] != "*";
    // Conjugating words are keyed by stem, from their 基本形 row alone; rows of other forms lose
    // their key but still count in the percentiles. Noun suffixes keep their whole spelling.
    if (keyed && (family == WordFamily::kVerb || family == WordFamily::kAdjective ||
                  (family == WordFamily::kSuffix && f[kIpaPos1] != "名詞"))) {
        keyed = f[kIpaCForm] == "基本形" && stemOf(&surface, &pron, f[kIpaCType]);
    }
    if (keyed && f[kIpaPos1] == "名詞" && f[kIpaPos2] == "一般" && isNativeCount(surface)) {
        // Copies the spelling and pronunciation, so it has to come before they are moved into the
        // key.
        nativeCounts_.push_back({surface, pron, r.cost});
    }
    // Without this assignment the key's family stays kNone, the mark by which finish() skips the
    // row.
    if (keyed) r.key = {std::move(surface), std::move(pron), family};
    rows_.push_back(std::move(r));
    return true;
}

SecondDictionary IpadicRanker::finish() const {
    struct Context {
        std::vector<int> sorted;
        std::map<int, int> rowsByCost;
        SharedCost shared;
    };
    std::map<std::pair<int, int>, Context> contexts;
    for (const Row& r : rows_) {
        Context& c = contexts[r.context];
        c.sorted.push_back(r.cost);
        ++c.rowsByCost[r.cost];
    }
    for (auto& [id, c] : contexts) {
        std::sort(c.sorted.begin(), c.sorted.end());
        c.shared = mostSharedCost(c.rowsByCost);
    }
    SecondDictionary out;
    out.nativeCounts = nativeCounts_;
    for (const Row& r : rows_) {
        if (std::get<2>(r.key) == WordFamily::kNone) continue;
        // Entered before the size check, so words of small contexts are known though unranked.
        out.words.insert(r.key);
        const Context& c = contexts[r.context];
        if (c.sorted.size() < kFewestRows) continue;
        // Counts the strictly cheaper rows, so equal costs get equal ranks. With 20 cheaper rows
        // out of 100 the rank is 21/100 = 0.21, or 0.63 if the cost is the shared default; a
        // weighted rank can exceed 1.
        const auto below = std::lower_bound(c.sorted.begin(), c.sorted.end(), r.cost) - c.sorted.begin();
        double rank = static_cast<double>(below + 1) / static_cast<double>(c.sorted.size());
        if (c.shared.rows >= kDefaultRows && r.cost == c.shared.cost) rank *= kDefaultWeight;
        const auto [it, inserted] = out.ranks.try_emplace(r.key, rank);
        // Lower is better, so a key met in several rows or contexts keeps its smallest rank.
        if (!inserted) it->second = std::min(it->second, rank);
    }
    return out;
}

bool readIpadicFile(const std::string& path, IpadicRanker* ranker, std::string* error) {
    EucDecoder decoder;
    if (!decoder.ready()) {
        *error = "EUC-JP cannot be decoded here";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string line;
    std::string text;
    // The number advances on blank lines too, so messages give the true line of the file.
    for (size_t number = 1; std::getline(in, line); ++number) {
        // A carriage return left in place would become part of the last field, the pronunciation.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string message;
        if (!decoder.decode(line, &text)) {
            message = "not EUC-JP text";
        } else if (ranker->row(splitFields(text, ','), &message)) {
            continue;
        }
        *error = path + ":" + std::to_string(number) + ": " + message;
        return false;
    }
    // getline stops the loop at the end of the file and on a read error alike; only bad() tells
    // the error apart.
    if (in.bad()) {
        *error = path + ": cannot be read";
        return false;
    }
    return true;
}

bool readIpadicRanks(const std::string& folder, SecondDictionary* out, size_t* rows, std::string* error) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".csv") files.push_back(it->path());
    }
    if (ec) {
        *error = folder + ": cannot be read";
        return false;
    }
    if (files.empty()) {
        *error = folder + ": holds no CSV file";
        return false;
    }
    // Directory order is unspecified; sorting fixes the order of the native counts and which
    // faulty file is reported first.
    std::sort(files.begin(), files.end());
    // One ranker serves all the files, since rows of the same context may be spread over several
    // of them.
    IpadicRanker ranker;
    for (const fs::path& file : files) {
        if (!readIpadicFile(file.string(), &ranker, error)) return false;
    }
    *rows = ranker.rows();
    *out = ranker.finish();
    return true;
}

}  // namespace dic::lex
