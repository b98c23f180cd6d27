// Ranks from a second dictionary, the IPA dictionary's source CSV files
// (EUC-JP, 13 fields: surface, left and right ids, cost, four part-of-speech
// fields, conjugation type and form, base form, reading, pronunciation).
// Its costs are a second opinion on how common a word is: the first
// dictionary's costs put some of the commonest words (優先, 少し, 操作)
// above most of their class.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "textanalysis/charutil.h"

namespace dic::lex {

// The word families the two dictionaries share; a reading is matched only
// within its family.
enum class WordFamily : char {
    kNone = 0,
    kNoun = 'N',
    kAdverb = 'A',
    kVerb = 'V',
    kAdjective = 'J',
    kAdnominal = 'D',
    kConjunction = 'C',
    kInterjection = 'I',
    kPrefix = 'P',
    kSuffix = 'S',
};

// The family of one of our word classes (lexclasses.cpp).
WordFamily familyOfClass(int wordClass);

// (spelling, katakana pronunciation, family) -> rank. Verbs and adjectives
// are keyed by their stems as the main lexicon stores them (書 カ, 食べ タベ,
// 関 カン of 関する).
using IpadicKey = std::tuple<std::vector<SjisChar>, std::vector<SjisChar>, WordFamily>;

// A native count, 一つ ヒトツ to 九つ ココノツ: the first dictionary splits
// it into the numeral and the counter つ, which the number reader reads as
// Sino-Japanese numbers do (itSitsu); the second has it as a noun.
struct NativeCount {
    std::vector<SjisChar> key;
    std::vector<SjisChar> pron;
    int cost = 0;
};

struct SecondDictionary {
    std::map<IpadicKey, double> ranks;
    std::set<IpadicKey> words;  // every key, ranked or not
    std::vector<NativeCount> nativeCounts;
};

// A row's rank is its cost's percentile among the rows of its context ids
// (costs compare only there), three times that for the cost most of them
// share (the model's default for words it never saw); a key takes the best
// rank of its rows. Context ids of fewer than 50 rows rank nothing (their
// percentiles say little); their words are still known.
class IpadicRanker {
public:
    // One row's fields; false with a message when it has not 13 fields or
    // its ids or cost are no numbers.
    bool row(const std::vector<std::string_view>& fields, std::string* error);
    SecondDictionary finish() const;
    size_t rows() const { return rows_.size(); }

private:
    struct Row {
        IpadicKey key;
        std::pair<int, int> context;
        int cost;
    };
    std::vector<Row> rows_;
    std::vector<NativeCount> nativeCounts_;
};

// Hands every row of one CSV file to the ranker; false with
// "path:line: message" as below.
bool readIpadicFile(const std::string& path, IpadicRanker* ranker, std::string* error);

// Reads every *.csv file of `folder`, in name order; false with
// "file:line: message" for a file that cannot be read, a line that is no
// EUC-JP text or a malformed row, or when the folder holds no CSV file.
// Rows spelt or pronounced outside JIS X 0208 are passed over.
bool readIpadicRanks(const std::string& folder, SecondDictionary* out, size_t* rows, std::string* error);

}  // namespace dic::lex
