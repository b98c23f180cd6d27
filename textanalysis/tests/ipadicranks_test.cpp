// The second dictionary's ranks: percentiles within a context, the default
// cost weighed, stems keyed as the main lexicon keeps them, and its files
// read as EUC-JP with clear failures.
#include "textanalysis/gen/ipadicranks.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <string>
#include <vector>

#include "textanalysis/gen/lexdata.h"
#include "textanalysis/gen/sourcetext.h"
#include "testsupport/tempdir.h"
#include "textanalysis/tests/processrun.h"

namespace dic::lex {
namespace {

namespace fs = std::filesystem;

// A failed conversion is recorded with the UTF-8 text but does not stop the test, so a bad literal
// shows up here as well as in the comparison that uses it.
std::vector<SjisChar> chars(const char* utf8) {
    std::vector<SjisChar> out;
    EXPECT_TRUE(utf8ToSjis(utf8, &out)) << utf8;
    return out;
}

// Takes the stem, not the dictionary form: 書く is looked up as 書 with カ, since that is how the
// ranker keys inflected words.
IpadicKey key(const char* surface, const char* pron, WordFamily family) {
    return {chars(surface), chars(pron), family};
}

// Builds the 13 fields the ranker demands: the one context number fills both id fields, the cost
// comes fourth, and the surface and pronunciation are repeated at the end as base form and
// reading.
std::string row(const std::string& surface, int left, int cost, const std::string& pos1, const std::string& pos2,
                const std::string& cType, const std::string& cForm, const std::string& pron) {
    return surface + "," + std::to_string(left) + "," + std::to_string(left) + "," + std::to_string(cost) + "," + pos1 +
           "," + pos2 + ",*,*," + cType + "," + cForm + "," + surface + "," + pron + "," + pron;
}

// The views point into the line, so the string must outlive every use of them; a temporary is fine
// only within the same full expression.
std::vector<std::string_view> fields(const std::string& line) { return splitFields(line, ','); }

// Context 10: 60 nouns, 12 of them at the default cost 2000; context 20: 50
// rows, verbs and adjectives and a particle; context 30: too few rows.
std::vector<std::string> fixtureRows() {
    // The order matters to the tests below: indexes 0 to 59 are context 10, 60 to 109 context 20
    // and 110 to 119 context 30, which makes 120 rows in all.
    std::vector<std::string> rows;
    rows.push_back(row("優先", 10, 1000, "名詞", "サ変接続", "*", "*", "ユーセン"));
    rows.push_back(row("保留", 10, 2000, "名詞", "サ変接続", "*", "*", "ホリュー"));
    rows.push_back(row("中", 10, 1100, "名詞", "接尾", "*", "*", "チュー"));
    // 46 rows of one word at costs 1030 to 1480. They give a single key, ranked by its cheapest
    // row, yet each row counts towards the size of the context.
    for (int i = 3; i < 49; ++i) rows.push_back(row("名", 10, 1000 + 10 * i, "名詞", "一般", "*", "*", "メー"));
    // With 保留 these make the 12 rows at 2000, the dearest of the context, so exactly 48 rows are
    // cheaper.
    for (int i = 0; i < 11; ++i) rows.push_back(row("某", 10, 2000, "名詞", "一般", "*", "*", "ボー"));
    rows.push_back(row("書く", 20, 500, "動詞", "自立", "五段・カ行イ音便", "基本形", "カク"));
    // An inflected form other than the final one gets no key, but its cost of 400 still pushes 書く
    // at 500 one place down.
    rows.push_back(row("書か", 20, 400, "動詞", "自立", "五段・カ行イ音便", "未然形", "カカ"));
    rows.push_back(row("関する", 20, 600, "動詞", "自立", "サ変・−スル", "基本形", "カンスル"));
    // Dropping する from する leaves an empty stem, so this row counts in its context and yields no
    // key.
    rows.push_back(row("する", 20, 100, "動詞", "自立", "サ変・スル", "基本形", "スル"));
    rows.push_back(row("新しい", 20, 700, "形容詞", "自立", "形容詞・イ段", "基本形", "アタラシイ"));
    rows.push_back(row("の", 20, 50, "助詞", "連体化", "*", "*", "ノ"));
    // Brings the context to 50 rows at costs above all the others, so the ranks of the first six
    // rows depend on those six alone.
    for (int i = 6; i < 50; ++i)
        rows.push_back(row("某る", 20, 800 + i, "動詞", "自立", "五段・ラ行", "基本形", "ボル"));
    // Ten rows are too few to rank a context, so 稀 is expected among the words and not among the
    // ranks.
    for (int i = 0; i < 10; ++i) rows.push_back(row("稀", 30, i, "名詞", "一般", "*", "*", "マレ"));
    return rows;
}

// A rank is the number of strictly cheaper rows in the context plus one, divided by the rows of
// the context, and tripled at the default cost. 保留 has 48 cheaper rows of 60, so 3 * 49 / 60 =
// 2.45: a rank can exceed 1.
TEST(DicIpadicRanksTest, RanksArePercentilesWithinTheirContext) {
    IpadicRanker ranker;
    std::string error;
    // Kept alive: the fields view the strings.
    const std::vector<std::string> rows = fixtureRows();
    // Stops at the first refused row, because one lost row would shift the ranks of its whole
    // context.
    for (const std::string& r : rows) ASSERT_TRUE(ranker.row(fields(r), &error)) << error;
    const SecondDictionary second = ranker.finish();
    const auto& ranks = second.ranks;
    // Ranks are above zero, the least being 1 / rows, so -1 cannot be mistaken for one.
    const auto rankOf = [&](const IpadicKey& k) {
        const auto it = ranks.find(k);
        return it == ranks.end() ? -1.0 : it->second;
    };
    // Ties do not count as cheaper: 中 at 1100 shares its cost with one 名 row, and only 1000 and
    // the seven costs 1030 to 1090 lie below it, hence 9 / 60. In context 20 the unranked rows の,
    // する and 書か are the three below 書く, hence 4 / 50.
    const struct {
        const char* surface;
        const char* pron;
        WordFamily family;
        double rank;  // -1: no key
    } cases[] = {
        {"優先", "ユーセン", WordFamily::kNoun, 1.0 / 60},
        {"中", "チュー", WordFamily::kSuffix, 9.0 / 60},         // 1000 and 1030-1090 below it
        {"保留", "ホリュー", WordFamily::kNoun, 3.0 * 49 / 60},  // the default cost of 12 rows
        {"名", "メー", WordFamily::kNoun, 2.0 / 60},             // its best row, 1030
        {"書", "カ", WordFamily::kVerb, 4.0 / 50},               // the final form's stem; 未然形 rows rank nothing
        {"書か", "カカ", WordFamily::kVerb, -1},
        {"関", "カン", WordFamily::kVerb, 5.0 / 50},  // サ変 drops する
        {"する", "スル", WordFamily::kVerb, -1},      // no stem
        {"", "", WordFamily::kVerb, -1},
        {"新し", "アタラシ", WordFamily::kAdjective, 6.0 / 50},
        {"の", "ノ", WordFamily::kNone, -1},          // particles are no family
        {"稀", "マレ", WordFamily::kNoun, -1},        // ten rows: too few
        {"優先", "ユーセン", WordFamily::kVerb, -1},  // matched within the family only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.surface) + " " + c.pron);
        if (c.rank < 0) {
            EXPECT_LT(rankOf(key(c.surface, c.pron, c.family)), 0);
        } else {
            EXPECT_DOUBLE_EQ(rankOf(key(c.surface, c.pron, c.family)), c.rank);
        }
    }
    // Every accepted row is counted, also those that give no key.
    EXPECT_EQ(ranker.rows(), rows.size());
    // The words of small contexts are known, unranked.
    EXPECT_EQ(second.words.count(key("稀", "マレ", WordFamily::kNoun)), 1u);
    EXPECT_EQ(second.words.count(key("書か", "カカ", WordFamily::kVerb)), 0u);
    // The one word without a rank is 稀; 書か, する and の are in neither table.
    EXPECT_EQ(second.words.size(), ranks.size() + 1);
}

// The native counts are the common nouns of a numeral from 一 to 九 and つ.
TEST(DicIpadicRanksTest, NativeCountsAreCollected) {
    IpadicRanker ranker;
    std::string error;
    // The list keeps its strings alive for the whole loop, so the views stay valid during each
    // call. Context 40 has only six rows, fewer than the ten that were too few to rank, so
    // collecting counts does not depend on ranking.
    for (const std::string& r : {
             row("一つ", 40, 1738, "名詞", "一般", "*", "*", "ヒトツ"),
             row("九つ", 40, 5189, "名詞", "一般", "*", "*", "ココノツ"),
             row("十つ", 40, 5000, "名詞", "一般", "*", "*", "ジュッツ"),
             row("三つ", 41, 5000, "名詞", "固有名詞", "*", "*", "ミツ"),
             row("一人", 40, 5000, "名詞", "一般", "*", "*", "ヒトリ"),
             row("一つ一つ", 40, 5000, "名詞", "一般", "*", "*", "ヒトツヒトツ"),
             row("つ", 40, 5000, "名詞", "一般", "*", "*", "ツ"),
         }) {
        ASSERT_TRUE(ranker.row(fields(r), &error)) << error;
    }
    const SecondDictionary second = ranker.finish();
    // Stops here on a wrong size, as the lines below index the list. 十つ fails on its numeral, 三つ
    // as a proper noun, 一人 for lacking つ, 一つ一つ for its length and つ for having no numeral.
    ASSERT_EQ(second.nativeCounts.size(), 2u);
    EXPECT_EQ(second.nativeCounts[0].key, chars("一つ"));
    EXPECT_EQ(second.nativeCounts[0].pron, chars("ヒトツ"));
    EXPECT_EQ(second.nativeCounts[0].cost, 1738);
    EXPECT_EQ(second.nativeCounts[1].key, chars("九つ"));
}

// Samples the class numbers on both sides of several borders. 55 is an adjective between the verbs
// 51 and 57, so the verbs are not one unbroken range.
TEST(DicIpadicRanksTest, ClassesMapToTheirFamilies) {
    const struct {
        int wordClass;
        WordFamily family;
    } cases[] = {
        {0, WordFamily::kNoun},          {1, WordFamily::kNoun},    {17, WordFamily::kNoun},
        {21, WordFamily::kAdnominal},    {22, WordFamily::kAdverb}, {24, WordFamily::kConjunction},
        {25, WordFamily::kInterjection}, {26, WordFamily::kPrefix}, {27, WordFamily::kSuffix},
        {33, WordFamily::kSuffix},       {40, WordFamily::kVerb},   {51, WordFamily::kVerb},
        {55, WordFamily::kAdjective},    {57, WordFamily::kVerb},   {117, WordFamily::kNone},
        {124, WordFamily::kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(familyOfClass(c.wordClass), c.family) << c.wordClass;
}

// The messages carry no file or line; the folder reader puts those in front. An empty field is
// refused like a word in place of a number, and a field too many like a field too few.
TEST(DicIpadicRanksTest, MalformedRowsAreRefused) {
    const struct {
        std::string line;
        const char* message;
    } cases[] = {
        {"a,1,1,100,名詞,一般,*,*,*,*,a,ア", "expected 13 fields, found 12"},
        {"a,1,1,100,名詞,一般,*,*,*,*,a,ア,ア,x", "expected 13 fields, found 14"},
        {"a,1,1,cost,名詞,一般,*,*,*,*,a,ア,ア", "the cost is not a number"},
        {"a,x,1,100,名詞,一般,*,*,*,*,a,ア,ア", "a context id is not a number"},
        {"a,1,,100,名詞,一般,*,*,*,*,a,ア,ア", "a context id is not a number"},
    };
    for (const auto& c : cases) {
        // A fresh ranker for each line, so no result depends on a row refused before it.
        IpadicRanker ranker;
        std::string error;
        EXPECT_FALSE(ranker.row(fields(c.line), &error)) << c.line;
        EXPECT_EQ(error, c.message);
    }
}

// Gives each test an empty folder of its own and writes dictionary files in the encoding the
// reader expects.
class DicIpadicFilesTest : public ::testing::Test {
protected:
    static std::string eucJp(const std::string& utf8) {
        iconv_t cd = iconv_open("EUC-JP", "UTF-8");
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
        // Room enough for this text: ASCII stays one byte, and the three-byte kana and kanji of
        // UTF-8 become two.
        std::string out(utf8.size() * 2 + 4, '\0');
        // iconv takes a non-const pointer to its input but does not write through it.
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = utf8.size();
        char* o = out.data();
        size_t outLeft = out.size();
        EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1));
        iconv_close(cd);
        // outLeft counts the unused bytes, so the difference is the length written.
        out.resize(out.size() - outLeft);
        return out;
    }

    // Ends rows with CR LF, while other tests here write LF alone; the reader has to take both
    // without the CR ending up in the last field.
    void writeRows(const fs::path& file, const std::vector<std::string>& rows) {
        std::string text;
        for (const std::string& r : rows) text += r + "\r\n";
        test::writeFile(file, eucJp(text));
    }

    // Declared before dir_, which is initialised from it.
    testsupport::TempDir temp_{"ipadic"};
    fs::path dir_ = temp_.path();
};

TEST_F(DicIpadicFilesTest, ReadsEveryCsvFileOfTheFolder) {
    const std::vector<std::string> rows = fixtureRows();
    // Split over two files; other files are not read.
    writeRows(dir_ / "Noun.csv", std::vector<std::string>(rows.begin(), rows.begin() + 59));
    // The split falls inside context 10: its last row, index 59, lands in this file. The ranks
    // come out right only if the rows of both files are gathered before a context is ranked.
    writeRows(dir_ / "Verb.csv", std::vector<std::string>(rows.begin() + 59, rows.end()));
    // These bytes are not EUC-JP, so reading this file would make the call fail.
    test::writeFile(dir_ / "matrix.def", "\xFF\xFF not a table\n");
    SecondDictionary second;
    size_t count = 0;
    std::string error;
    ASSERT_TRUE(readIpadicRanks(dir_.string(), &second, &count, &error)) << error;
    EXPECT_EQ(count, rows.size());
    // The expected result comes from the same rows fed directly, so this test checks the reading
    // and the test above the numbers.
    IpadicRanker ranker;
    for (const std::string& r : rows) ASSERT_TRUE(ranker.row(fields(r), &error));
    const SecondDictionary expected = ranker.finish();
    EXPECT_EQ(second.ranks, expected.ranks);
    EXPECT_EQ(second.words, expected.words);
}

TEST_F(DicIpadicFilesTest, FailuresNameTheFileAndLine) {
    SecondDictionary ranks;
    size_t count = 0;
    std::string error;
    EXPECT_FALSE(readIpadicRanks((dir_ / "missing").string(), &ranks, &count, &error));
    EXPECT_EQ(error, (dir_ / "missing").string() + ": cannot be read");
    // The folder is still empty at this point; this check has to come before the first file is
    // written.
    EXPECT_FALSE(readIpadicRanks(dir_.string(), &ranks, &count, &error));
    EXPECT_EQ(error, dir_.string() + ": holds no CSV file");

    // A valid first file, so the errors below must name B.csv and count lines from its own start.
    writeRows(dir_ / "A.csv", {row("優先", 10, 1000, "名詞", "サ変接続", "*", "*", "ユーセン")});
    test::writeFile(dir_ / "B.csv", eucJp(row("中", 10, 1100, "名詞", "接尾", "*", "*", "チュー")) + "\n\xA4\n");
    EXPECT_FALSE(readIpadicRanks(dir_.string(), &ranks, &count, &error));
    EXPECT_EQ(error, (dir_ / "B.csv").string() + ":2: not EUC-JP text");
    test::writeFile(dir_ / "B.csv", "\n" + eucJp("中,10,10,100,名詞") + "\n");
    EXPECT_FALSE(readIpadicRanks(dir_.string(), &ranks, &count, &error));
    EXPECT_EQ(error, (dir_ / "B.csv").string() + ":2: expected 13 fields, found 5");
}

// The extractor as a process: the second dictionary is read and counted, a
// bad one stops it with the reader's message.
TEST_F(DicIpadicFilesTest, ExtractorTakesTheSecondDictionaryFolder) {
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    const fs::path second = dir_ / "second";
    fs::create_directories(second);
    const std::vector<std::string> rows = fixtureRows();
    // Nine keys come of these rows: 優先, 保留, 中, 名 and 某 as nouns, 書, 関 and 某 as verb stems, and 新し.
    writeRows(second / "Noun.csv", rows);
    const std::string fixture = (fs::path(SK_SOURCE_DIR) / "textanalysis/tests/data/unidic_fixture.csv").string();
    const auto r =
        test::run(std::string(SK_LEXEXTRACT) + " " + fixture + " " + out.string() + " " + second.string(), dir_);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(test::readFile(dir_ / "stdout.txt")
                  .find("second dictionary: " + std::to_string(rows.size()) + " rows, 9 keys ranked"),
              std::string::npos)
        << test::readFile(dir_ / "stdout.txt");
    // The fixture's words all fit: the ranks change nothing.
    for (const char* name : {"main.txt", "lexb.txt", "lexc.txt"}) {
        EXPECT_EQ(test::readFile(out / name),
                  test::readFile(fs::path(SK_SOURCE_DIR) / "textanalysis/tests/data/lexextract" / name))
            << name;
    }
    // The same call with a folder that does not exist: the exit status is 1, and the program puts
    // its own name before the reader's message.
    const auto bad = test::run(
        std::string(SK_LEXEXTRACT) + " " + fixture + " " + out.string() + " " + (dir_ / "none").string(), dir_);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.errors.find("textanalysis_lexextract: " + (dir_ / "none").string() + ": cannot be read"),
              std::string::npos)
        << bad.errors;
}

// A native count enters the main lexicon as a common noun, accented as the
// counter つ accents a number before it (C3: on its first mora), and not
// where the first dictionary has the word.
TEST_F(DicIpadicFilesTest, NativeCountsEnterTheMainLexicon) {
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    const fs::path second = dir_ / "second";
    fs::create_directories(second);
    std::vector<std::string> rows = fixtureRows();
    rows.push_back(row("一つ", 40, 1738, "名詞", "一般", "*", "*", "ヒトツ"));
    // Also a row of the first dictionary below, so this one must not be added a second time.
    rows.push_back(row("二つ", 40, 5025, "名詞", "一般", "*", "*", "フタツ"));
    writeRows(second / "Noun.csv", rows);
    const fs::path fixture = fs::path(SK_SOURCE_DIR) / "textanalysis/tests/data/unidic_fixture.csv";
    const fs::path first = dir_ / "first.csv";
    // Adds to the first dictionary the counter つ, whose C3 rule the native counts need for their
    // accent, and 二つ with an accent of its own, 2.
    test::writeFile(first,
                    test::readFile(fixture) +
                        "つ,8383,1819,8497,接尾辞,名詞的,助数詞,*,*,*,ツ,つ,つ,ツ,つ,ツ,和,*,*,*,*,*,"
                        "B1WS2WB3D4D5WB6D7WB8D9WB,助数,ツ,ツ,ツ,ツ,*,C3,*,6685589076320768,24322\n"
                        "二つ,1285,1285,3000,名詞,普通名詞,一般,*,*,*,フタツ,二つ,二つ,フタツ,二つ,フタツ,和,*,*,*,*,"
                        "*,*,体,フタツ,フタツ,フタツ,フタツ,2,C1,*,1,1\n");
    const auto r =
        test::run(std::string(SK_LEXEXTRACT) + " " + first.string() + " " + out.string() + " " + second.string(), dir_);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string main = test::readFile(out / "main.txt");
    // ヒト has two morae and the accent falls on the first mora of つ, so 2 + 1 = 3.
    EXPECT_NE(main.find("\n一つ\tヒトツ\t3\t0\t1F\t00\n"), std::string::npos) << main;
    EXPECT_NE(main.find("\n二つ\tフタツ\t2\t0\t"), std::string::npos) << main;
    // By the same rule 二つ would get 3, so a line with 3 would mean the second dictionary's row
    // came in beside the first's.
    EXPECT_EQ(main.find("二つ\tフタツ\t3"), std::string::npos) << main;
}

}  // namespace
}  // namespace dic::lex
