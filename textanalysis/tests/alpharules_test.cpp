// The rewrite passes of the Latin-word reader over small fixture rule sets:
// suffix rules, rests, the accent choice, the spelling decisions and the
// failure results; and the compiled-in sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "textanalysis/alpharuleindex.h"
#include "textanalysis/alpharules.h"
#include "textanalysis/gen/alphaderive.h"
#include "textanalysis/gen/alphameasure.h"
#include "textanalysis/gen/alphasyllables.h"

namespace dic {
namespace {

using lex::AlphaRule;
using lex::PackedRuleSet;

// Pass 1 of `word` through the rules; the output, or "<result>" on failure.
std::string pass(const std::vector<AlphaRule>& rules, const std::string& word, int* accent = nullptr) {
    const PackedRuleSet set(rules);
    char out[kAlphaOutputCapacity];
    int position = -1;
    const int result = applyRules(word.c_str(), set.set(), &position, out, sizeof out);
    if (accent != nullptr) *accent = position;
    return result == kAlphaOk ? std::string(out) : "<" + std::to_string(result) + ">";
}

// Single letters a..f and m, k, s, plus the start mark.
std::vector<AlphaRule> letters(std::vector<AlphaRule> front = {}) {
    for (const char* l : {"a", "b", "c", "d", "e", "f", "i", "k", "m", "n", "s", "t"}) {
        front.push_back({l, std::string(l) == "b" ? "bu" : l, "", 0, 0});
    }
    front.push_back({"%", "", "", 0, 0});
    return front;
}

TEST(AlphaPassTest, SuffixRulesAreWrittenLastInWordOrder) {
    const std::vector<AlphaRule> rules = letters({{"!ness#", "!nesu", "", 1, 0}, {"!ful#", "!furu", "", 0, 0}});
    EXPECT_EQ(pass(rules, "abness"), "abunesu");
    // ness is removed first; ful, removed after it, stands earlier and is written first.
    EXPECT_EQ(pass(rules, "abfulness"), "abufurunesu");
    // A suffix may take the whole word, never the start mark.
    EXPECT_EQ(pass(rules, "ness"), "nesu");
}

TEST(AlphaPassTest, RestIsScannedAgainWithTheRememberedConsonant) {
    const std::vector<AlphaRule> rules =
        letters({{"%pre@", "puri*", "@", 2, 0}, {"a@e#", "e-", "@e#", 7, 0}, {"e#", "", "", 0, 0}});
    EXPECT_EQ(pass(rules, "prefix"), "<16>");  // no rule for x here
    EXPECT_EQ(pass(rules, "pref"), "purif");
    EXPECT_EQ(pass(rules, "make"), "me-k");
    // '@' matches the end mark too.
    EXPECT_EQ(pass(rules, "pre"), "puri");
}

TEST(AlphaPassTest, AccentByPriorityAndMode) {
    const AlphaRule na{"na", "ne-", "", 1, 0};
    const AlphaRule tion{"tion", "shoN", "", 8, -1};
    int accent = 0;
    // tion (8, mode -1) puts the accent on the vowel of the rule before it.
    EXPECT_EQ(pass(letters({tion, na}), "ination", &accent), "ine-shoN");
    EXPECT_EQ(accent, 2);
    // A later rule of lower priority leaves it; one of higher priority takes it.
    EXPECT_EQ(pass(letters({tion, na, {"al#", "aru", "", 5, 0}}), "inational", &accent), "ine-shoNaru");
    EXPECT_EQ(accent, 2);
    EXPECT_EQ(pass(letters({tion, na, {"al#", "aru*", "", 9, 0}}), "inational", &accent), "ine-shoNaru");
    EXPECT_EQ(accent, 10);
    // "*" marks the character just written; priority 0 rules take no part.
    EXPECT_EQ(pass(letters({{"%sch", "suku*", "", 1, 0}}), "schema", &accent), "sukuema");
    EXPECT_EQ(accent, 3);
    pass(letters({{"%sch", "suku*", "", 0, 0}}), "schema", &accent);
    EXPECT_EQ(accent, -1);
}

TEST(AlphaPassTest, TiesWinOnlyAbovePriorityEight) {
    int accent = 0;
    pass(letters({{"ab", "abu", "", 8, 0}, {"cd", "kudo", "", 8, 0}}), "abcd", &accent);
    EXPECT_EQ(accent, 0);  // the first 8 stays
    pass(letters({{"ab", "abu", "", 9, 0}, {"cd", "kudo", "", 9, 0}}), "abcd", &accent);
    EXPECT_EQ(accent, 4);  // the later 9 wins: the first vowel of "kudo"
}

TEST(AlphaPassTest, FailureResults) {
    EXPECT_EQ(pass(letters(), "abq"), "<16>");
    EXPECT_EQ(pass({{"a", "a", "", 0, 0}}, "a"), "<16>");  // nothing reads the start mark
    EXPECT_EQ(pass(letters(), std::string(26, 'a')), std::string(26, 'a'));
    EXPECT_EQ(pass(letters(), std::string(27, 'a')), "<20>");
    // A rest as long as its match never applies (it would not move on).
    EXPECT_EQ(pass(letters({{"ab", "x", "ab", 0, 0}}), "ab"), "abu");
    // Output beyond the buffer is refused, not overrun.
    const PackedRuleSet set(letters({{"a", std::string(100, 'a'), "", 0, 0}}));
    char out[kAlphaOutputCapacity];
    int accent = -1;
    EXPECT_EQ(applyRules("aaa", set.set(), &accent, out, sizeof out), kAlphaTooLong);
}

// Lower-case letters read as "a" each, capitals by their names: the
// spelling decision shows in the reading.
class AlphaKeyTest : public ::testing::Test {
protected:
    AlphaKeyTest() : spelling_(rules()), syllables_(lex::syllableRules()) {}

    static std::vector<AlphaRule> rules() {
        std::vector<AlphaRule> r = lex::letterNameRules();
        r.push_back({"W", "daburyu-", "", 9, 0});
        for (char c = 'a'; c <= 'z'; ++c) r.push_back({std::string(1, c), "a", "", 0, 0});
        r.push_back({"%", "", "", 0, 0});
        return r;
    }

    std::vector<uint8_t> read(const char* key, int* accent = nullptr) {
        uint8_t codes[kAlphaMaxMorae];
        int a = 0;
        const int n = readLatinKey(key, {spelling_.set(), syllables_.set()}, codes, kAlphaMaxMorae, &a);
        if (accent != nullptr) *accent = a;
        return n > 0 ? std::vector<uint8_t>(codes, codes + n) : std::vector<uint8_t>{};
    }

    PackedRuleSet spelling_;
    PackedRuleSet syllables_;
};

TEST_F(AlphaKeyTest, SpellingDecisions) {
    const std::vector<uint8_t> aaaa{248, 248, 248, 248};
    struct Case {
        const char* key;
        bool spelled;
    } cases[] = {
        {"rhythm", true},  // more than 3 letters, no vowel (y does not count)
        {"cwm", true},     // fewer than 4, neither vowel nor y
        {"sky", false},    // fewer than 4 with y
        {"iPod", true},    // fewer than 5 with an inner capital
        {"iPhone", false}, {"a", true}, {"Abcd", false}, {"abcd", false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> codes = read(c.key);
        ASSERT_FALSE(codes.empty()) << c.key;
        const bool allA = codes == std::vector<uint8_t>(codes.size(), 248) && codes.size() == std::string(c.key).size();
        EXPECT_EQ(!allA, c.spelled) << c.key;
    }
    EXPECT_EQ(read("abcd"), aaaa);
}

TEST_F(AlphaKeyTest, SpelledLettersTakeTheLastAccentAndTheirNames) {
    int accent = 0;
    // N H K: enu eichi ke-; the priority-9 tie gives the accent to the last letter.
    EXPECT_EQ(read("nhk", &accent), (std::vector<uint8_t>{251, 98, 251, 249, 41, 3, 243}));
    EXPECT_EQ(accent, 6);
    EXPECT_EQ(read("x"), (std::vector<uint8_t>{251, 253, 2, 18}));
    EXPECT_EQ(read("w"), (std::vector<uint8_t>{192, 202, 138, 242}));  // the given daburyu-
}

TEST(AlphaSyllableTest, SetTwoCodes) {
    const PackedRuleSet set(lex::syllableRules());
    struct Case {
        const char* romanised;
        const char* codes;
    } cases[] = {
        {"ka", "000"},
        {"kya", "010"},
        {"ga", "200"},
        {"a", "310"},
        {"N", "316"},
        {"Q", "315"},
        {"ko-", "00430$"},
        {"kyi", "001"},
        {"tsya", "050"},
        {"chya", "050"},
        {"Na", "120"},
        {"Nyo", "134"},
        {"shiQpu", "031315072"},
        {"k", "002"},
        {"ch", "051"},
        {"w", "312"},
        {"daburyu-", "24025217230$"},
    };
    for (const Case& c : cases) {
        char out[kAlphaOutputCapacity];
        int accent = -1;
        ASSERT_EQ(applyRules(c.romanised, set.set(), &accent, out, sizeof out), kAlphaOk) << c.romanised;
        EXPECT_STREQ(out, c.codes) << c.romanised;
    }
}

TEST(AlphaSyllableTest, EveryReadingSpelledBackGivesItsCodes) {
    const PackedRuleSet syllables(lex::syllableRules());
    const PackedRuleSet none(std::vector<AlphaRule>{});
    for (const char* pron :
         {"スクール", "ティッシュ", "ファイル", "ジェット", "デュエット", "チェンジ", "キャッシュ"}) {
        std::vector<uint8_t> reading;
        ASSERT_TRUE(lex::loanwordReading(pron, &reading)) << pron;
        std::string spelled;
        ASSERT_TRUE(lex::codesToSpelling(reading, &spelled));
        char out[kAlphaOutputCapacity];
        int accent = -1;
        ASSERT_EQ(applyRules(spelled.c_str(), syllables.set(), &accent, out, sizeof out), kAlphaOk) << spelled;
        // Three characters a mora; "$" repeats the vowel before.
        const std::string codes(out);
        ASSERT_EQ(codes.size(), 3 * reading.size()) << pron << " " << codes;
        int previous = 0;
        for (size_t m = 0; m < reading.size(); ++m) {
            const int row = (codes[3 * m] - '0') * 10 + (codes[3 * m + 1] - '0');
            const int vowel = codes[3 * m + 2] == '$' ? previous : codes[3 * m + 2] - '0';
            EXPECT_EQ(row * 8 + vowel, reading[m]) << pron << " " << spelled << " mora " << m;
            previous = vowel;
        }
    }
}

TEST(AlphaBuiltinTest, SetsHoldTheGivenRows) {
    const AlphaRules& rules = builtinAlphaRules();
    EXPECT_EQ(rules.spelling.rules(), 969);
    EXPECT_EQ(rules.spelling.offsetCount, 970);
    for (const AlphaRule& given : lex::givenSpellingRules()) {
        bool found = false;
        for (int k = 0; k < rules.spelling.rules() && !found; ++k) {
            const auto text = [&](const char* pool, const uint16_t* offsets) {
                return std::string(pool + offsets[k], pool + offsets[k + 1]);
            };
            found = text(rules.spelling.patterns, rules.spelling.patternOffsets) == given.pattern &&
                    text(rules.spelling.outputs, rules.spelling.outputOffsets) == given.output &&
                    text(rules.spelling.rests, rules.spelling.restOffsets) == given.rest &&
                    rules.spelling.priorities[k] == given.priority && rules.spelling.modes[k] == given.mode;
        }
        EXPECT_TRUE(found) << given.pattern;
    }
    for (int k = 0; k < rules.syllables.rules(); ++k) EXPECT_EQ(rules.syllables.priorities[k], 0);
}

TEST(AlphaBuiltinTest, ReadsWordsByTheGivenRows) {
    const AlphaRules& rules = builtinAlphaRules();
    uint8_t codes[kAlphaMaxMorae];
    int accent = 0;
    // %school -> suku*-ru: su ku - ru with the accent on ku.
    ASSERT_EQ(readLatinKey("school", rules, codes, kAlphaMaxMorae, &accent), 4);
    EXPECT_EQ(std::vector<uint8_t>(codes, codes + 4), (std::vector<uint8_t>{18, 2, 242, 130}));
    EXPECT_EQ(accent, 2);
    // Too many morae for the capacity is refused.
    EXPECT_EQ(readLatinKey("school", rules, codes, 3, &accent), -kAlphaTooLong);
    for (const char* word : {"q", "aeiou", "xyzzy", "strength", "quiz"}) {
        EXPECT_GT(readLatinKey(word, rules, codes, kAlphaMaxMorae, &accent), 0) << word;
    }
    // A romanisation over 26 characters fails pass 2 (the caller spells the letter).
    EXPECT_EQ(readLatinKey("zzzzzzzzzzzzzzzz", rules, codes, kAlphaMaxMorae, &accent), -kAlphaTooLong);
}

// The same set read without its index: every rule tried at every position.
AlphaRuleSet linear(AlphaRuleSet set) {
    set.leadOffsets = nullptr;
    set.leadRules = nullptr;
    return set;
}

// Both passes of `word` by `rules` and by the same rules without the index
// agree: result, output and accent of each pass (with and without an
// incoming accent), and the mora codes.
void expectIndexedMatchesLinear(const AlphaRules& rules, const std::string& word) {
    const AlphaRules plain{linear(rules.spelling), linear(rules.syllables)};
    for (const int incoming : {-1, 1, 3}) {
        // Pass 2 also reads pass 1's own input, so both sets see every word.
        for (AlphaRuleSet AlphaRules::*set : {&AlphaRules::spelling, &AlphaRules::syllables}) {
            char a[kAlphaOutputCapacity];
            char b[kAlphaOutputCapacity];
            int accentA = incoming;
            int accentB = accentA;
            const int ra = applyRules(word.c_str(), rules.*set, &accentA, a, sizeof a);
            const int rb = applyRules(word.c_str(), plain.*set, &accentB, b, sizeof b);
            ASSERT_EQ(ra, rb) << word;
            if (ra != kAlphaOk) continue;
            EXPECT_STREQ(a, b) << word;
            EXPECT_EQ(accentA, accentB) << word;
        }
    }
    uint8_t codesA[kAlphaMaxMorae] = {};
    uint8_t codesB[kAlphaMaxMorae] = {};
    int accentA = 0;
    int accentB = 0;
    const int na = readLatinKey(word.c_str(), rules, codesA, kAlphaMaxMorae, &accentA);
    const int nb = readLatinKey(word.c_str(), plain, codesB, kAlphaMaxMorae, &accentB);
    ASSERT_EQ(na, nb) << word;
    if (na <= 0) return;
    EXPECT_EQ(std::vector<uint8_t>(codesA, codesA + na), std::vector<uint8_t>(codesB, codesB + nb)) << word;
    EXPECT_EQ(accentA, accentB) << word;
}

// Random words over `alphabet`, 1 to 26 characters.
std::vector<std::string> randomWords(const std::string& alphabet, int count, unsigned seed) {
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

TEST(AlphaIndexTest, BucketsHoldExactlyTheRulesThatMayMatchInOrder) {
    for (const AlphaRuleSet* set : {&builtinAlphaRules().spelling, &builtinAlphaRules().syllables}) {
        ASSERT_NE(set->leadRules, nullptr);
        for (int c = 0; c < kAlphaLeadBuckets; ++c) {
            std::vector<int> expected;
            for (int k = 0; k < set->rules(); ++k) {
                const int length = set->patternOffsets[k + 1] - set->patternOffsets[k];
                const char lead = set->patterns[set->patternOffsets[k]];
                const bool admits =
                    length > 0 && (lead == '!' || static_cast<unsigned char>(lead) == c ||
                                   (lead == '@' && c != 0 &&
                                    std::string("bcdfgjklmnpstvz#").find(static_cast<char>(c)) != std::string::npos));
                if (admits) expected.push_back(k);
            }
            const std::vector<int> bucket(set->leadRules + set->leadOffsets[c],
                                          set->leadRules + set->leadOffsets[c + 1]);
            EXPECT_EQ(bucket, expected) << "character " << c;
        }
    }
}

TEST(AlphaIndexTest, PackedSetsWithEveryKindOfLeadReadAsWithoutTheIndex) {
    const std::vector<AlphaRule> spelling = letters({{"!ness#", "!nesu", "", 1, 0},
                                                     {"!", "", "", 0, 0},
                                                     {"@e#", "u", "", 3, 0},
                                                     {"%pre@", "puri*", "@", 2, 0},
                                                     {"a@e#", "e-", "@e#", 7, 0},
                                                     {"", "x", "", 0, 0},
                                                     {"e#", "", "", 0, 0},
                                                     {"tion", "shoN", "", 8, -1}});
    const PackedRuleSet one(spelling);
    const PackedRuleSet two(lex::syllableRules());
    ASSERT_NE(one.set().leadRules, nullptr);
    const AlphaRules rules{one.set(), two.set()};
    for (const std::string& word : randomWords("abcdefikmnst#%!@x\x80", 3000, 7)) {
        expectIndexedMatchesLinear(rules, word);
    }
}

TEST(AlphaIndexTest, BuiltinSetsReadEveryLoanwordAsWithoutTheIndex) {
    const std::filesystem::path data = std::filesystem::path(SK_SOURCE_DIR) / "textanalysis/data";
    std::vector<lex::Loanword> words;
    std::string error;
    ASSERT_TRUE(lex::readHeldOut((data / "alphaheldout.txt").string(), &words, &error)) << error;
    ASSERT_EQ(words.size(), 1000u);
    // The training words come from the dictionary source when it is installed.
    const std::filesystem::path source = "/usr/share/mecab/dic/unidic/lex_3_1.csv";
    std::vector<lex::Loanword> all;
    if (std::ifstream csv(source, std::ios::binary); csv) {
        ASSERT_TRUE(lex::collectLoanwords(csv, &all, &error)) << error;
        EXPECT_GT(all.size(), words.size());
    }
    std::vector<std::string> spellings;
    for (const auto* list : {&words, &all}) {
        for (const lex::Loanword& w : *list) {
            spellings.push_back(w.spelling);
            std::string upper = w.spelling;
            for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
            spellings.push_back(upper);
        }
    }
    const std::vector<std::string> odd = randomWords("abcdefghijklmnopqrstuvwxyzAZ%#-*!@\xff", 2000, 11);
    spellings.insert(spellings.end(), odd.begin(), odd.end());
    for (const std::string& s : spellings) expectIndexedMatchesLinear(builtinAlphaRules(), s);
}

}  // namespace
}  // namespace dic
