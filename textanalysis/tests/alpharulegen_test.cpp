// The derivation of the Latin-word rules from loanword rows, the generator
// and the measurement command run as processes, and the committed data
// against a fresh run when the dictionary is installed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textanalysis/gen/alphaderive.h"
#include "textanalysis/gen/alphameasure.h"
#include "textanalysis/gen/alphasyllables.h"
#include "textanalysis/gen/unidiccsv.h"
#include "textanalysis/tests/processrun.h"

namespace dic::lex {
namespace {

namespace fs = std::filesystem;

// Only the rerun test reads this file, and it skips itself where the file is not installed.
const fs::path kUnidic = "/usr/share/mecab/dic/unidic/lex_3_1.csv";
const fs::path kData = fs::path(SK_SOURCE_DIR) / "textanalysis/data";

using dic::test::readFile;
using dic::test::run;
using dic::test::RunResult;
using dic::test::writeFile;

// A loanword row of the dictionary's CSV (33 fields).
std::string row(const std::string& lemma, const std::string& pron, int cost, const char* aType = "1",
                const char* goshu = "外") {
    // Columns that are not set below stay "*".
    std::vector<std::string> f(33, "*");
    f[0] = pron;
    f[1] = "1";
    f[2] = "1";
    f[3] = std::to_string(cost);
    f[4] = "名詞";
    f[kColLemma] = lemma;
    f[kColPron] = pron;
    f[kColGoshu] = goshu;
    f[kColAType] = aType;
    std::string line;
    // Fields are joined without quoting, so a value with a comma must bring its own quotes, as the
    // accent "1,0" does in the first test.
    for (size_t k = 0; k < f.size(); ++k) line += (k ? "," : "") + f[k];
    return line + "\n";
}

// Gives each test an empty directory of its own. The process id and the test name in its path keep
// tests running at the same time apart.
class AlphaGenTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(SK_TEST_TMP) / ("alphagen_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left, since files from it
        // could satisfy or break the checks.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Six rows leave two words. For gate the cost 500 wins over 900, so its reading is ゲート and not
// ゲイト; the rows for 学校, à la carte and Game yield nothing. The quoted accent "1,0" counts as its
// first number, 1.
TEST(AlphaDeriveTest, LoanwordsOnePerSpellingTheCheapest) {
    std::istringstream csv(row("ゲート-gate", "ゲート", 500) + row("ゲート-gate", "ゲイト", 900) +
                           row("テスト-test", "テスト", 100, "\"1,0\"") + row("学校", "ガッコー", 100, "0", "漢") +
                           row("ア・ラ・カルト-à la carte", "アラカルト", 100) + row("ゲーム-Game", "ゲーム", 100));
    std::vector<Loanword> words;
    std::string error;
    ASSERT_TRUE(collectLoanwords(csv, &words, &error)) << error;
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].spelling, "gate");
    EXPECT_EQ(words[0].pron, "ゲート");
    EXPECT_EQ(words[1].spelling, "test");
    EXPECT_EQ(words[1].accent, 1);
    // The quote is never closed, which must fail the whole read rather than skip the row.
    std::istringstream bad("a,b,\"c\n");
    EXPECT_FALSE(collectLoanwords(bad, &words, &error));
}

TEST(AlphaDeriveTest, HeldOutWordsAreSpreadAndOutsideTheTable) {
    std::vector<Loanword> words;
    // Makes 26 words, "aa" to "zz", all with the same one-mora reading, so only the spelling tells
    // them apart.
    for (char c = 'a'; c <= 'z'; ++c) words.push_back({std::string(2, c), "ア", {248}, 1});
    std::vector<Loanword> training, heldOut;
    holdOut(words, {"aa", "bb"}, 4, &training, &heldOut);
    ASSERT_EQ(heldOut.size(), 4u);
    // Nothing is lost in the split: 4 words held out leave 22 for training, with the excluded "aa"
    // and "bb" among them.
    EXPECT_EQ(training.size() + heldOut.size(), words.size());
    for (const Loanword& w : heldOut) EXPECT_TRUE(w.spelling != "aa" && w.spelling != "bb") << w.spelling;
    EXPECT_NE(heldOut.front().spelling[0] + 1, heldOut[1].spelling[0]);  // spread, not the first four
}

TEST(AlphaDeriveTest, DerivedSetHasItsSizeTheGivenRowsAndReadsItsWords) {
    std::vector<Loanword> words;
    // Words whose letters read alike wherever they stand.
    for (const auto& [spelling, pron] : std::vector<std::pair<std::string, std::string>>{{"tomato", "トマト"},
                                                                                         {"banana", "バナナ"},
                                                                                         {"kimono", "キモノ"},
                                                                                         {"sonata", "ソナタ"},
                                                                                         {"panama", "パナマ"},
                                                                                         {"karate", "カラテ"},
                                                                                         {"kamikaze", "カミカゼ"},
                                                                                         {"bonito", "ボニト"},
                                                                                         {"sakura", "サクラ"},
                                                                                         {"tobira", "トビラ"},
                                                                                         {"matador", "マタドール"},
                                                                                         {"mikado", "ミカド"}}) {
        Loanword w{spelling, pron, {}, 1};
        // The mora codes are derived from the kana here, because the words are built by hand and
        // not collected from a CSV.
        ASSERT_TRUE(loanwordReading(pron, &w.reading)) << pron;
        words.push_back(w);
    }
    const std::vector<AlphaRule> rules = spellingRules(words, 120);
    EXPECT_LE(rules.size(), 120u);
    EXPECT_TRUE(validateRules(rules).empty());
    // The given rows must survive the limit of 120 rules. Only pattern and output are compared, so
    // a changed rest, priority or mode would pass unnoticed here.
    for (const AlphaRule& given : givenSpellingRules()) {
        bool found = false;
        for (const AlphaRule& r : rules) found = found || (r.pattern == given.pattern && r.output == given.output);
        EXPECT_TRUE(found) << given.pattern;
    }
    // Suffix rules stand first; every letter has a rule.
    EXPECT_EQ(rules[0].pattern[0], '!');
    // Letters such as q occur in none of the twelve words but still need a rule, since one letter
    // that no rule reads fails the whole pass.
    for (char c = 'a'; c <= 'z'; ++c) {
        bool found = false;
        for (const AlphaRule& r : rules) found = found || r.pattern == std::string(1, c);
        EXPECT_TRUE(found) << c;
    }
    const PackedRuleSet one(rules), two(syllableRules());
    std::ostringstream misses;
    const AlphaFigures f = measureRules(words, {one.set(), two.set()}, &misses);
    EXPECT_EQ(f.words, 12);
    // Up to two of the twelve words may be misread; the collected misses are printed when there
    // are more.
    EXPECT_GE(f.exact, 10) << misses.str();
}

// validateRules returns its complaints, so an empty result means the rows are usable. The fields
// of a row are pattern, output, rest, priority and mode.
TEST(AlphaDeriveTest, ValidationFindsUnusableRows) {
    EXPECT_FALSE(validateRules({{"ab", "x", "ab", 0, 0}}).empty());  // rest as long as the match
    EXPECT_FALSE(validateRules({{"a", "x", "@", 0, 0}}).empty());    // '@' never remembered
    EXPECT_FALSE(validateRules({{"!s#", "x", "s", 0, 0}}).empty());  // a suffix with a rest
    EXPECT_FALSE(validateRules({{"", "x", "", 0, 0}}).empty());
    // The priority 10 is the fault here; the rule sets use values up to 9.
    EXPECT_FALSE(validateRules({{"a", "x", "", 10, 0}}).empty());
    // A full real set must pass, or a check that refused everything would satisfy the lines above.
    EXPECT_TRUE(validateRules(syllableRules()).empty());
}

// The generator tells its failures apart by exit status: 2 when it is called without arguments, 1
// when the input cannot be used.
TEST_F(AlphaGenTest, GeneratorRefusesBadInput) {
    EXPECT_EQ(run(SK_ALPHARULES, dir_).status, 2);
    const RunResult missing =
        run(std::string(SK_ALPHARULES) + " " + (dir_ / "none.csv").string() + " " + dir_.string(), dir_);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("cannot open"), std::string::npos) << missing.errors;
    writeFile(dir_ / "bad.csv", "a,b,\"c\n");
    EXPECT_EQ(run(std::string(SK_ALPHARULES) + " " + (dir_ / "bad.csv").string() + " " + dir_.string(), dir_).status,
              1);
    // Too few loanwords to hold 1,000 out: refused, nothing written.
    writeFile(dir_ / "few.csv", row("ゲート-gate", "ゲート", 1) + row("テスト-test", "テスト", 1));
    const RunResult few =
        run(std::string(SK_ALPHARULES) + " " + (dir_ / "few.csv").string() + " " + dir_.string(), dir_);
    EXPECT_EQ(few.status, 1);
    EXPECT_NE(few.errors.find("only 2 loanwords"), std::string::npos) << few.errors;
    // A refused run must not leave a rule file that could be taken for a good one.
    EXPECT_FALSE(fs::exists(dir_ / "alpharules1.inc"));
}

TEST_F(AlphaGenTest, RerunOnTheDictionaryLeavesTheCommittedDataUnchanged) {
    if (!fs::exists(kUnidic)) GTEST_SKIP() << "needs " << kUnidic;
    // The generator is given only the CSV and this directory, so the word table has to lie here
    // before the run.
    fs::copy_file(kData / "latin.txt", dir_ / "latin.txt");
    const RunResult r = run(std::string(SK_ALPHARULES) + " " + kUnidic.string() + " " + dir_.string(), dir_);
    ASSERT_EQ(r.status, 0) << r.errors;
    for (const char* name : {"alpharules1.inc", "alpharules2.inc", "alphaheldout.txt"}) {
        // Compared inside EXPECT_TRUE, so a difference reports the file name and does not print
        // both files in full.
        EXPECT_TRUE(readFile(dir_ / name) == readFile(kData / name)) << name << " differs from a fresh run";
    }
    // The test of the compiled-in sets expects the same 969, so a change in the number of rules
    // has to be made in both places.
    EXPECT_NE(r.output.find("set 1: 969 rules"), std::string::npos) << r.output;
}

TEST_F(AlphaGenTest, MeasureCommandReadsTheHeldOutWords) {
    const RunResult r = run(std::string(SK_ALPHAMEASURE) + " " + (kData / "alphaheldout.txt").string(), dir_);
    ASSERT_EQ(r.status, 0) << r.errors;
    // The line break in the expected text pins the whole number; without it 10000 would match as
    // well.
    EXPECT_NE(r.output.find("held-out loanwords: 1000\n"), std::string::npos) << r.output;
    // Only the labels of the two figures are checked, so better or worse rules do not break this
    // test.
    EXPECT_NE(r.output.find("exact: "), std::string::npos);
    EXPECT_NE(r.output.find("mora error: "), std::string::npos);
    // The row stops after two tab-separated fields. The message must name the file and the line,
    // counted from 1.
    writeFile(dir_ / "bad.txt", "school\tスクール\n");
    const RunResult bad = run(std::string(SK_ALPHAMEASURE) + " " + (dir_ / "bad.txt").string(), dir_);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.errors.find("bad.txt:1:"), std::string::npos) << bad.errors;
    // Three arguments are too many; that is a usage error with status 2, unlike the status 1 of a
    // bad file.
    EXPECT_EQ(run(std::string(SK_ALPHAMEASURE) + " a b c", dir_).status, 2);
}

}  // namespace
}  // namespace dic::lex
