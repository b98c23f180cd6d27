// The split point of a phrase candidate over 25 morae: the best-rated word
// boundary within 16 morae, else the one closest to half the estimate.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "textanalysis/lexicon.h"
#include "textanalysis/sentenceanalyser.h"

namespace dic {
namespace {

// Classes of the built-in feature rows by their B2 byte.
constexpr uint8_t kNoun = 0;     // 0x20
constexpr uint8_t kPrefix = 26;  // 0x02
constexpr uint8_t kSuffix = 27;  // 0x01

PhraseCandidate candidate(const std::vector<std::pair<uint8_t, uint8_t>>& words) {
    PhraseCandidate c;
    for (const auto& [wordClass, morae] : words) {
        CandidateWord& w = c.words[c.wordCount++];
        w.wordClass = wordClass;
        w.readingLength = morae;
    }
    return c;
}

TEST(SplitPointTest, RatedBoundaryOrHalfTheEstimate) {
    ASSERT_TRUE(registerBuiltinLexicon());
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> words;
        int estimate;
        int expected;
    };
    const Case cases[] = {
        {"after the suffix", {{kNoun, 5}, {kNoun, 5}, {kSuffix, 3}, {kNoun, 5}, {kNoun, 5}}, 23, 2},
        {"closest to half", {{kNoun, 5}, {kNoun, 5}, {kNoun, 5}, {kNoun, 5}, {kNoun, 5}}, 25, 1},
        {"before a prefix", {{kNoun, 3}, {kPrefix, 2}, {kNoun, 10}, {kNoun, 12}}, 27, 0},
        {"later of equal ratings", {{kSuffix, 3}, {kNoun, 3}, {kSuffix, 3}, {kNoun, 20}}, 29, 2},
        {"first word over 16", {{kNoun, 17}, {kNoun, 10}}, 27, -1},
    };
    for (const Case& c : cases) {
        const PhraseCandidate p = candidate(c.words);
        EXPECT_EQ(SentenceAnalyser::splitPoint(p, 0, p.wordCount - 1, c.estimate), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace dic
