// The lexicon generators as processes on real files, and the built-in
// tables they make: the extractor against its committed fixture output,
// clear failures on malformed input, and the packed image validated and
// read back through the lookups.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "textanalysis/gen/lexvalidate.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/latticebuilder.h"
#include "textanalysis/sentencebuffer.h"
#include "textanalysis/tests/processrun.h"
#include "textanalysis/tests/textfixture.h"

namespace dic {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::run;
using test::RunResult;
using test::writeFile;

// Runs the extractor, the symbols generator and the packer as child processes in a scratch
// directory and checks their exit status, messages and output files; a second group of tests
// queries the lexicon linked into the test program. The two halves meet where the packer's output
// for the committed text is compared byte for byte with the built-in image. Word checks go through
// one path: Shift-JIS text is cut into a piece, the main lexicon is searched at its start, and the
// candidates found are tested by a predicate on surface length, reading and sometimes class and
// accent.
std::vector<uint8_t> readingOf(const MorphCandidate& m) {
    return std::vector<uint8_t>(m.reading, m.reading + m.readingLength);
}

// Whether the built-in main lexicon offers, at the start of the Shift-JIS
// text, a candidate the predicate accepts.
template <typename Accept> bool mainLexiconOffers(const std::string& text, Accept accept) {
    SentenceBuffer buffer;
    buffer.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // The piece has to be cut before the search, which looks at position 0 of the current piece.
    buffer.cutNextPiece();
    OverflowReadings overflow;
    auto builder = std::make_unique<LatticeBuilder>(buffer, overflow, builtinLexicon());
    // The search returns how many candidates it stored, numbered from 0, so a result of zero or
    // less skips the loop and gives false.
    const int hits = builder->searchMainLexicon(0, 0, 0);
    for (int i = 0; i < hits; ++i)
        if (accept(builder->candidate(i))) return true;
    return false;
}

// Gives each test an empty directory of its own for generator input, output and captured streams.
// The process id and the test name are both in the path, so tests running at the same time in
// separate processes don't overwrite each other's files.
class DicLexGenTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(SK_TEST_TMP) / ("lexgen_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier process with the same id would otherwise leak old output
        // into this run.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // GoogleTest calls this after a failed ASSERT as well, so the files are gone once the test
    // ends.
    void TearDown() override { fs::remove_all(dir_); }

    const fs::path source_ = fs::path(SK_SOURCE_DIR) / "textanalysis";
    fs::path dir_;
};

// The full set of text files the packer tests start from. The extractor test compares each name
// with its committed copy and the packer test copies each into its working data, so a new data
// file has to be listed here to be covered by either.
constexpr const char* kDataFiles[] = {"main.txt", "lexb.txt",     "lexc.txt",    "tablee.txt", "latin.txt",
                                      "fold.txt", "features.txt", "endings.txt", "units.txt"};

const fs::path kRuleReadings = fs::path(SK_SOURCE_DIR) / "rules/symbolreadings.cpp";

TEST_F(DicLexGenTest, ExtractorWritesTheCommittedFixtureText) {
    const std::string fixture = (source_ / "tests/data/unidic_fixture.csv").string();
    // The directory given as the second argument to run is where the captured output ends up,
    // which is why stdout.txt is read from dir_ further down.
    const RunResult r = run(std::string(SK_LEXEXTRACT) + " " + fixture + " " + dir_.string(), dir_);
    ASSERT_EQ(r.status, 0) << r.errors;
    // Table E comes from its own generator.
    const RunResult e =
        run(std::string(SK_SYMBOLS) + " " + fixture + " " + kRuleReadings.string() + " " + dir_.string(), dir_);
    ASSERT_EQ(e.status, 0) << e.errors;
    // Both generators must have finished by now, because the list includes tablee.txt, which the
    // extractor doesn't write.
    for (const char* name : kDataFiles) {
        EXPECT_EQ(readFile(dir_ / name), readFile(source_ / "tests/data/lexextract" / name)) << name;
    }
    // ...and the packer turns it into a valid image.
    const RunResult packed =
        run(std::string(SK_LEXPACK) + " " + dir_.string() + " " + (dir_ / "image.bin").string(), dir_);
    ASSERT_EQ(packed.status, 0) << packed.errors;
    // These counts belong to the fixture's rows and change with them. Entries outnumber words
    // because one key can have several readings or classes.
    EXPECT_NE(readFile(dir_ / "stdout.txt").find("main lexicon: 23 words, 29 entries"), std::string::npos);
}

// Table E: the rule program's readings by the character the sentence
// buffer makes of each byte, the dictionary's for the characters they leave
// unread; letters, digits and the marks of the text's structure stay out.
TEST_F(DicLexGenTest, SymbolsGeneratorTakesRuleReadingsThenTheDictionary) {
    // The rules are C++ source read as text, so the escapes are doubled here: the file holds the
    // four characters \xB1, and the generator has to turn them into the byte for ±. The entries
    // for "(", "aA", "5" and the backslash are there to be left out.
    writeFile(dir_ / "rules.cpp",
              "constexpr Reading kReadings[] = {\n"
              "    {\"+\", \"purasu\"},\n    {\"@\", \"attomA'ku\"},\n    {\"(\", \"ka'kko\"},\n"
              "    {\"aA\", \"E'\"},\n    {\"5\", \"go'\"},\n    {\"\\xB1\", \"purasu mainasu\"},\n"
              "    {\"\\xA7\", \"se'tsuno i'N\"},\n    {\"\\\\\", \"bakkusura'SSu\"},\n"
              "    {\"\\xA5\", \"e'N\"},\n};\n");
    // Here ＋ also has a rule reading, ① has only the dictionary's, and ÷ occurs only as a verb.
    writeFile(
        dir_ / "lex.csv",
        "＋,5141,5141,3120,名詞,普通名詞,サ変可能,*,*,*,プラス,プラス-plus,＋,プラス,＋,プラス,外,*,*,*,*,*,*,"
        "体,プラス,プラス,プラス,プラス,\"0,1\",C2,*,1,2\n"
        "①,5919,5060,-3487,名詞,数詞,*,*,*,*,イチ,一,①,イチ,①,イチ,漢,*,*,*,*,*,*,数,イチ,イチ,イチ,イチ,2,*,*,1,2\n"
        "÷,13740,4637,6495,動詞,一般,*,*,五段-ラ行,連体形-一般,ワル,割る,÷,ワル,÷,ワル,和,*,*,*,*,*,*,用,ワル,"
        "ワル,ワル,ワル,0,C1,*,1,2\n");
    const RunResult r = run(std::string(SK_SYMBOLS) + " " + (dir_ / "lex.csv").string() + " " +
                                (dir_ / "rules.cpp").string() + " " + dir_.string(),
                            dir_);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string table = readFile(dir_ / "tablee.txt");
    // The fields are key, pronunciation, accent, class and two info bytes. The accent is the
    // number of morae before the first apostrophe: attomA'ku has ア, ッ, ト, マ, ー before it and gives
    // 5, se'tsuno i'N gives 1 and ignores its second mark, and purasu has none and gives 0. Spaces
    // are dropped, so "purasu mainasu" becomes one word. The ① record takes accent 2 from its row
    // and differs from the rule records in class and first info byte.
    for (const char* line :
         {"＋\tプラス\t0\t0\t07\t00\n", "＠\tアットマーク\t5\t0\t07\t00\n", "±\tプラスマイナス\t0\t0\t07\t00\n",
          "§\tセツノイン\t1\t0\t07\t00\n", "￥\tエン\t1\t0\t07\t00\n", "①\tイチ\t2\t15\t47\t00\n"}) {
        EXPECT_NE(table.find(line), std::string::npos) << line << "\n" << table;
    }
    // The last string is a reading, not a key: looking for it shows that the backslash got no
    // record under whatever character it might have been mapped to.
    for (const char* key : {"（", "ａ", "Ａ", "５", "÷", "バックスラッシュ"}) {
        EXPECT_EQ(table.find(key), std::string::npos) << key << "\n" << table;
    }
    // A source without entries, or missing, is refused with a message.
    writeFile(dir_ / "empty.cpp", "// nothing\n");
    const RunResult empty = run(std::string(SK_SYMBOLS) + " " + (dir_ / "lex.csv").string() + " " +
                                    (dir_ / "empty.cpp").string() + " " + dir_.string(),
                                dir_);
    // Status 1 reports input that can't be used, while status 2, checked at the end, is for a call
    // without arguments.
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.errors.find("no {"), std::string::npos) << empty.errors;
    EXPECT_EQ(run(std::string(SK_SYMBOLS) + " " + (dir_ / "lex.csv").string() + " " + (dir_ / "none.cpp").string() +
                      " " + dir_.string(),
                  dir_)
                  .status,
              1);
    EXPECT_EQ(run(std::string(SK_SYMBOLS), dir_).status, 2);
}

// The committed table E was written from the committed rule readings: each
// record those readings make is in it (rerun the generator after they change).
TEST_F(DicLexGenTest, CommittedTableEHoldsTheRuleReadings) {
    // An empty dictionary is accepted, unlike an empty rule source, and leaves a table made from
    // the rule readings alone.
    writeFile(dir_ / "none.csv", "");
    const RunResult r = run(std::string(SK_SYMBOLS) + " " + (dir_ / "none.csv").string() + " " +
                                kRuleReadings.string() + " " + dir_.string(),
                            dir_);
    ASSERT_EQ(r.status, 0) << r.errors;
    std::istringstream rules(readFile(dir_ / "tablee.txt"));
    const std::string committed = readFile(source_ / "data/tablee.txt");
    int records = 0;
    for (std::string line; std::getline(rules, line);) {
        // Blank lines and # lines carry no record and may differ between the two files.
        if (line.empty() || line[0] == '#') continue;
        ++records;
        // The newlines on both sides force a whole-line match, so a record can't pass as part of a
        // longer one. They also mean that a record on the committed file's very first line would
        // not be found.
        EXPECT_NE(committed.find("\n" + line + "\n"), std::string::npos) << line;
    }
    // Without a minimum, a generator that wrote no records would pass, since the loop would have
    // nothing to compare.
    EXPECT_GE(records, 20);
}

TEST_F(DicLexGenTest, ExtractorRefusesMalformedRows) {
    const std::string good = readFile(source_ / "tests/data/unidic_fixture.csv");
    const std::string firstRow = good.substr(0, good.find('\n') + 1);
    // Each row breaks one rule and is otherwise well formed where that matters: the row with the
    // word cost has all 33 fields, so the field count passes and the number check is reached.
    // Forty commas make 41 fields, which the extractor reports as "more" without giving the count.
    const struct {
        std::string csv;
        const char* message;
    } cases[] = {
        {firstRow + "a,b,c\n", "line 2: expected 33 fields, found 3"},
        {firstRow + "\"open,1,2\n", "line 2: a quoted field is not closed"},
        {"x,1,2,cost,名詞,普通名詞,一般,*,*,*,x,x,x,x,x,x,和,*,*,*,*,*,*,体,x,x,x,x,0,C1,*,1,2\n",
         "line 1: the cost is not a number"},
        {"\"a\"b,1,2\n", "line 1: text follows a closing quote"},
        {firstRow + std::string(40, ',') + "\n", "line 2: expected 33 fields, found more"},
    };
    for (const auto& c : cases) {
        writeFile(dir_ / "bad.csv", c.csv);
        const RunResult r =
            run(std::string(SK_LEXEXTRACT) + " " + (dir_ / "bad.csv").string() + " " + dir_.string(), dir_);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
    EXPECT_EQ(
        run(std::string(SK_LEXEXTRACT) + " " + (dir_ / "missing.csv").string() + " " + dir_.string(), dir_).status, 1);
    EXPECT_EQ(run(std::string(SK_LEXEXTRACT), dir_).status, 2);
}

// Twelve words of fifteen morae under one kanji: more than a 200-byte bucket.
const std::string kOverfullBucket = [] {
    // Fifteen morae is the longest reading the packer takes, as the case with sixteen ア shows, so
    // these lines pass the checks on single records and fail only on their total: 12 × 15 is
    // already 180 reading codes before the second characters are counted.
    std::string lines;
    for (const char* second : {"校", "期", "問", "生", "者", "業", "会", "園", "科", "費", "力", "年"}) {
        // The separator goes in front of each line but the first, so the text has no final
        // newline; the test adds that itself.
        if (!lines.empty()) lines += "\n";
        lines += std::string("学") + second + "\tガガガガガガガガガガガガガガガ\t0\t0\t00\t00";
    }
    return lines;
}();

TEST_F(DicLexGenTest, PackerRefusesMalformedTextWithItsLine) {
    // Limits are probed with the first value outside them, 16 for the accent and 180 for the
    // class. Messages with ":2" come from checks on the one inserted line; those with only a file
    // name depend on other records too, such as a class listed twice or a bucket's total size.
    const struct {
        const char* file;
        std::string line;
        const char* message;
    } cases[] = {
        {"main.txt", "東京\tトーキョー\t0\t0\t00", "main.txt:2: expected 6 tab-separated fields, found 5"},
        {"main.txt", "東京\ttokyo\t0\t0\t00\t00", "main.txt:2: the pronunciation is not katakana"},
        {"main.txt", "東京\tトーキョー\t16\t0\t00\t00", "main.txt:2: the accent is not a number from 0 to 15"},
        {"main.txt", "東京\tトーキョー\t1x\t0\t00\t00", "main.txt:2: the accent"},
        {"main.txt", "東京\tトーキョー\t0\t180\t00\t00", "main.txt:2: the class is not a number from 0 to 179"},
        {"main.txt", "東京\tトーキョー\t0\t0\tGG\t00", "main.txt:2: an info byte is not two hex digits"},
        {"main.txt", "\tトーキョー\t0\t0\t00\t00", "main.txt:2: the key is empty"},
        {"main.txt", "ｱ\tア\t0\t0\t00\t00", "main.txt:2: the key is empty, too long or not JIS X 0208 text"},
        {"main.txt", "東京\tアアアアアアアアアアアアアアアア\t0\t0\t00\t00", "main.txt:2: the pronunciation"},
        {"latin.txt", "USA\tユーエスエー\t0\t0\t00\t00", "latin.txt:2: a Latin key holds lower-case letters"},
        {"fold.txt", "國", "fold.txt:2: expected two different"},
        {"features.txt", "0\t01\t00\t20", "features.txt:2: expected a class"},
        {"features.txt", "0\t01\t00\t20\t02\tname", "features.txt: class 0 is listed twice"},
        {"endings.txt", "ending\t1\tか\tカ\t113\t1\t1\tS\t1\t0", "endings.txt:2: expected table, key"},
        {"endings.txt", "ending\t1\tか\tカ\t26\t1\t1\tS\t9\t0", "endings.txt: an ending names a mask"},
        {"endings.txt", "mask\t2\t00", "endings.txt:2: expected a row number and 28 hex digits"},
        {"units.txt", "1\t個\tコココココココココココ", "units.txt:2: expected a unit number"},
        {"lexb.txt", kOverfullBucket, "lexb.txt: the bucket of 学"},
    };
    for (const auto& c : cases) {
        const fs::path data = dir_ / "data";
        // An image from an earlier step would make the check for a missing output file
        // meaningless.
        fs::remove(dir_ / "image.bin");
        // Starting from fresh copies keeps one case's damage out of the next, so each run has a
        // single altered file.
        fs::remove_all(data);
        fs::create_directories(data);
        for (const char* name : kDataFiles) fs::copy_file(source_ / "tests/data/lexextract" / name, data / name);
        // The bad line goes in after the file's first line, and the rest of the file is dropped.
        // For features.txt the whole original follows instead, so the inserted class 0 meets the
        // existing class 0 and is reported as a duplicate. The reads are finished before writeFile
        // is entered, so replacing the file in place works.
        writeFile(data / c.file, readFile(data / c.file).substr(0, readFile(data / c.file).find('\n') + 1) + c.line +
                                     "\n" +
                                     (std::string(c.file) == "features.txt" ? readFile(data / c.file) : std::string()));
        const RunResult r =
            run(std::string(SK_LEXPACK) + " " + data.string() + " " + (dir_ / "image.bin").string(), dir_);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.line << " gave " << r.errors;
        // A refused input must leave no image behind that a later build step could pick up.
        EXPECT_FALSE(fs::exists(dir_ / "image.bin"));
    }
    EXPECT_EQ(
        run(std::string(SK_LEXPACK) + " " + (dir_ / "nothing").string() + " " + (dir_ / "x.bin").string(), dir_).status,
        1);
    EXPECT_EQ(run(std::string(SK_LEXPACK), dir_).status, 2);
}

TEST_F(DicLexGenTest, BuiltInImageIsTheCommittedTextPacked) {
    const RunResult r =
        run(std::string(SK_LEXPACK) + " " + (source_ / "data").string() + " " + (dir_ / "image.bin").string(), dir_);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string out = readFile(dir_ / "stdout.txt");
    EXPECT_NE(out.find("main lexicon: "), std::string::npos);
    EXPECT_NE(out.find("kanji with a reading: "), std::string::npos);
    const std::string image = readFile(dir_ / "image.bin");
    // A size mismatch stops here with two numbers, before the much longer byte comparison.
    ASSERT_EQ(image.size(), builtinLexiconImageSize());
    // The length is passed explicitly because the image is binary and may hold zero bytes. A
    // difference means the committed text and the built-in image were not made from each other, so
    // the image has to be regenerated whenever the data or the packer's output changes.
    EXPECT_EQ(image, std::string(reinterpret_cast<const char*>(builtinLexiconImage()), builtinLexiconImageSize()));
}

TEST(DicBuiltInLexiconTest, PassesTheValidator) {
    lex::ValidationCounts counts;
    std::string error;
    ASSERT_TRUE(lex::validateLexicon(builtinLexiconImage(), builtinLexiconImageSize(), &counts, &error)) << error;
    // Lower bounds let the vocabulary change a little without touching the test, yet catch a table
    // that came out nearly empty.
    EXPECT_GT(counts.mainKeys, 80000u);
    // The sum is exact because JIS X 0208 has 6355 kanji and each is counted on one side or the
    // other, with a reading or without.
    EXPECT_EQ(counts.kanjiWithReading + counts.kanjiWithoutReading, 6355u);
    EXPECT_GT(counts.kanjiWithReading, 5000u);
    EXPECT_GT(counts.latinRecords, 3000u);
    EXPECT_GT(counts.endingRecords[0], 300u);
    EXPECT_EQ(counts.unitRecords, 519u);
}

// Whether the built-in main lexicon holds the word of two characters with
// the katakana reading.
void expectTwoCharacterWord(const char* utf8, const char* reading) {
    // Adds the word to any failure below, which would otherwise not say which call it came from.
    SCOPED_TRACE(utf8);
    const std::string text = test::sjis(utf8);
    const std::string kana = test::sjis(reading);
    std::vector<SjisChar> chars;
    // Full-width kana and the long mark take two bytes each in Shift-JIS; the i + 1 test keeps an
    // odd last byte from being read as half of a pair.
    for (size_t i = 0; i + 1 < kana.size(); i += 2) {
        chars.push_back(makeChar(static_cast<uint8_t>(kana[i]), static_cast<uint8_t>(kana[i + 1])));
    }
    uint8_t codes[16];
    const int length = kanaToMorae(chars.data(), chars.size(), codes, sizeof codes);
    // The conversion must yield something before the length is used to build the expected vector.
    ASSERT_GT(length, 0);
    EXPECT_TRUE(mainLexiconOffers(text, [&](const MorphCandidate& m) {
        // The length test rules out candidates for the first character alone, which the same
        // search can return.
        return m.surfaceLength == 2 && readingOf(m) == std::vector<uint8_t>(codes, codes + length);
    }));
}

// Common kanji words whose UniDic cost is above the default its model gives
// unseen words (most of them katakana loanwords) still make the main lexicon.
TEST(DicBuiltInLexiconTest, SeenKanjiWordsOutrankUnseenLoanwords) {
    // Stopping here on failure avoids a misleading report that each word is missing.
    ASSERT_TRUE(registerBuiltinLexicon());
    for (const auto& [text, reading] : std::initializer_list<std::pair<const char*, const char*>>{
             {"標準", "ヒョージュン"}, {"関係", "カンケー"}, {"場合", "バアイ"}, {"書式", "ショシキ"},
             {"整数", "セースー"}, {"参照", "サンショー"}, {"個数", "コスー"}}) {
        expectTwoCharacterWord(text, reading);
    }
}

// Common words UniDic's costs put above most of their class, which the
// second dictionary's ranks bring in.
TEST(DicBuiltInLexiconTest, WordsTheSecondDictionaryRanksWellAreIn) {
    ASSERT_TRUE(registerBuiltinLexicon());
    // Length counts characters of any script, so 少し, 再び and 静か must be stored with their kana and
    // not as a bare kanji.
    for (const auto& [text, reading] : std::initializer_list<std::pair<const char*, const char*>>{
             {"優先", "ユーセン"}, {"操作", "ソーサ"}, {"少し", "スコシ"}, {"再び", "フタタビ"}, {"静か", "シズカ"}}) {
        expectTwoCharacterWord(text, reading);
    }
}

TEST(DicBuiltInLexiconTest, CommonWordsReadAsTheDictionaryReadsThem) {
    ASSERT_TRUE(registerBuiltinLexicon());
    // For words that inflect, length and reading cover only the stem: 食べる is found as 食べ, two
    // characters read タベ. A small kana shares a code with the one before it, so トーキョー has five
    // characters but four codes. The long mark's code follows the vowel it extends: 244 after ト or
    // コ, 243 after セ.
    const struct {
        const char* text;
        int length;
        int wordClass;
        int accent;
        std::vector<uint8_t> reading;
    } cases[] = {
        {"東京", 2, 12, 0, {36, 244, 12, 244}},  // トーキョー
        {"学校", 2, 0, 0, {160, 253, 4, 244}},   // ガッコー
        {"書く", 1, 40, 1, {0}},                 // the stem of 書く: カ
        {"話す", 1, 42, 2, {72, 96}},            // ハナ
        {"高い", 1, 55, 2, {32, 0}},             // タカ
        {"食べる", 2, 51, 2, {32, 203}},         // タベ
        {"関する", 1, 53, 0, {0, 254}},          // カン, unaccented: 関する is accented on its す
        {"先生", 2, 0, 3, {19, 254, 19, 243}},   // センセー
    };
    for (const auto& c : cases) {
        const std::string text = test::sjis(c.text);
        // One candidate has to match in all four properties; the same spelling may be offered with
        // other classes or readings, and their order doesn't matter.
        const bool found = mainLexiconOffers(text, [&](const MorphCandidate& m) {
            return m.surfaceLength == c.length && m.wordClass == c.wordClass && m.accent == c.accent &&
                   readingOf(m) == c.reading;
        });
        EXPECT_TRUE(found) << c.text;
    }
    // Latin words have a search of their own, so this part sets up the buffer and builder itself
    // instead of using mainLexiconOffers.
    const std::string latin = test::sjis("computer");
    SentenceBuffer buffer;
    buffer.setText(reinterpret_cast<const uint8_t*>(latin.data()), latin.size());
    buffer.cutNextPiece();
    OverflowReadings overflow;
    auto builder = std::make_unique<LatticeBuilder>(buffer, overflow, builtinLexicon());
    // Exactly one hit is required before candidate 0 is read below.
    ASSERT_EQ(builder->searchLatinWords(0, 0), 1);
    EXPECT_EQ(builder->candidate(0).accent, 3);
    // The first six codes are compared: ピュ is the single code 66, and the two long marks differ,
    // 242 after ピュ and 240 after タ.
    EXPECT_EQ(std::vector<uint8_t>(builder->candidate(0).reading, builder->candidate(0).reading + 6),
              (std::vector<uint8_t>{4, 254, 66, 242, 32, 240}));  // コンピューター
}

}  // namespace
}  // namespace dic
