// The pair index of a rule set: the passes read every word as they do
// through the lead index alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "textanalysis/alpharules.h"
#include "textanalysis/gen/alphameasure.h"

namespace dic {
namespace {

// Random words over `alphabet`, 1 to 26 characters.
std::vector<std::string> randomWords(const std::string& alphabet, int count, unsigned seed) {
    // A fixed seed repeats the same engine sequence, so a failing word can be met again on the
    // next run.
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(1, kAlphaMaxInput);
    std::vector<std::string> words;
    for (int w = 0; w < count; ++w) {
        std::string word;
        for (int n = length(random); n > 0; --n) word += alphabet[letter(random)];
        words.push_back(word);
    }
    return words;
}

// One index kept over all words, as an engine keeps it.
void expectPairsMatchLeadIndex(const std::string& word, AlphaRulePairs& pairs) {
    const AlphaRules& rules = builtinAlphaRules();
    // Each call gets its own copy of the incoming accent, because applyRules writes its result
    // through the same pointer.
    for (const int incoming : {-1, 1, 3}) {
        for (const bool syllables : {false, true}) {
            // Both sets read the raw word, so the syllable rules also meet letters that the
            // spelling pass would have rewritten first.
            const AlphaRuleSet& set = syllables ? rules.syllables : rules.spelling;
            AlphaPairIndex& index = syllables ? pairs.syllables : pairs.spelling;
            char a[kAlphaOutputCapacity];
            char b[kAlphaOutputCapacity];
            int accentA = incoming;
            int accentB = incoming;
            // Only this call gets the pair index; the next one leaves the argument out and serves
            // as the reference.
            const int ra = applyRules(word.c_str(), set, &accentA, a, sizeof a, &index);
            const int rb = applyRules(word.c_str(), set, &accentB, b, sizeof b);
            // A failed ASSERT leaves only this helper: the rest of the word is skipped and the
            // test goes on with the next word.
            ASSERT_EQ(ra, rb) << word;
            // When both fail alike, output and accent are not compared.
            if (ra != kAlphaOk) continue;
            EXPECT_STREQ(a, b) << word;
            EXPECT_EQ(accentA, accentB) << word;
        }
    }
    uint8_t codesA[kAlphaMaxMorae] = {};
    uint8_t codesB[kAlphaMaxMorae] = {};
    int accentA = 0;
    int accentB = 0;
    const int na = readLatinKey(word.c_str(), rules, codesA, kAlphaMaxMorae, &accentA, &pairs);
    const int nb = readLatinKey(word.c_str(), rules, codesB, kAlphaMaxMorae, &accentB);
    ASSERT_EQ(na, nb) << word;
    // Failures come back as zero or a negative count, which must not reach the ranges codesA + na
    // and codesB + nb below.
    if (na <= 0) return;
    EXPECT_EQ(std::vector<uint8_t>(codesA, codesA + na), std::vector<uint8_t>(codesB, codesB + nb)) << word;
    EXPECT_EQ(accentA, accentB) << word;
}

TEST(AlphaPairIndexTest, BuiltinSetsReadAsThroughTheLeadIndex) {
    const std::filesystem::path data = std::filesystem::path(SK_SOURCE_DIR) / "textanalysis/data";
    std::vector<lex::Loanword> words;
    std::string error;
    ASSERT_TRUE(lex::readHeldOut((data / "alphaheldout.txt").string(), &words, &error)) << error;
    std::vector<std::string> spellings;
    for (const lex::Loanword& w : words) {
        spellings.push_back(w.spelling);
        std::string upper = w.spelling;
        // The shift is right only for the letters a to z ('g' becomes 'G'); any other character in
        // a spelling would turn into something unrelated.
        for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
        spellings.push_back(upper);
    }
    // Besides letters, the alphabet has the marks that rule patterns use, and a byte above 127,
    // which is negative where char is signed and would show up a lookup that indexes by plain
    // char.
    const std::vector<std::string> odd = randomWords("abcdefghijklmnopqrstuvwxyzAZ%#-*!@\xff", 2000, 5);
    spellings.insert(spellings.end(), odd.begin(), odd.end());
    // Built once outside the loop, so whatever one word leaves in the index is there when the next
    // is read.
    AlphaRulePairs pairs(builtinAlphaRules());
    for (const std::string& s : spellings) expectPairsMatchLeadIndex(s, pairs);
}

}  // namespace
}  // namespace dic
