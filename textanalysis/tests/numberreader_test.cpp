// The number reader: number codes and counter words read into groups of
// sub-words, shown in the romaji of the output with their accents.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/morphlattice.h"
#include "textanalysis/numberreader.h"
#include "textanalysis/romajiformat.h"

namespace dic {
namespace {

constexpr char kLetters[] = "0123456789abcdefxyz.*/^-,()";

// A number word from the letters of its codes ('W' for the wide comma).
CandidateWord numberWord(std::string_view letters) {
    CandidateWord w;
    w.wordClass = kClassNumber;
    int n = 0;
    for (char c : letters) {
        const int code = c == 'W' ? kNumWideComma : static_cast<int>(std::string_view(kLetters).find(c));
        EXPECT_GE(code, 0) << c;
        if (n < kInlineMorae) w.reading[n] = static_cast<uint8_t>(code);
        ++n;
    }
    w.readingLength = static_cast<uint8_t>(n);
    w.surfaceLength = static_cast<uint8_t>(n);
    return w;
}

// The unit number of a key and reading in the committed unit table.
int unitNumber(const std::string& key, const std::string& pron) {
    std::ifstream in(std::string(SK_SOURCE_DIR) + "/textanalysis/data/units.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string number, k, p;
        std::getline(f, number, '\t');
        std::getline(f, k, '\t');
        std::getline(f, p, '\t');
        if (k == key && p == pron) return std::stoi(number);
    }
    ADD_FAILURE() << "no unit " << key << " " << pron;
    return 0;
}

CandidateWord unitWord(const std::string& key, const std::string& pron) {
    CandidateWord w;
    w.wordClass = kClassUnit;
    w.accent = static_cast<uint16_t>(unitNumber(key, pron));
    std::vector<uint8_t> codes;
    EXPECT_TRUE(lex::pronunciationToReading(pron, &codes)) << pron;
    std::copy(codes.begin(), codes.end(), w.reading);
    w.readingLength = static_cast<uint8_t>(codes.size());
    w.surfaceLength = 1;
    return w;
}

// Sub-words as romaji with the apostrophe after the accent nucleus (after
// the last mora when unaccented), groups separated by " | ".
std::string romaji(const NumberGroups& groups) {
    std::string out;
    for (int g = 0; g < groups.count; ++g) {
        const NumberGroup& group = groups.groups[g];
        if (g > 0) out += " | ";
        int mora = 0;
        for (int s = 0; s < group.subwordCount; ++s) {
            const NumberSubword& sub = group.subwords[s];
            std::string word;
            const int nucleus = sub.accent == 0 ? sub.morae : sub.accent;
            for (int k = 0; k < sub.morae; ++k) {
                romanizeMora(group.reading[mora + k], word);
                if (k + 1 == nucleus) word += "'";
            }
            mora += sub.morae;
            out += (s > 0 ? " " : "") + word;
        }
    }
    return out;
}

std::string read(std::vector<CandidateWord> words, const NumberOptions& options = {}) {
    NumberGroups groups;
    EXPECT_EQ(readNumberWords(words.data(), static_cast<int>(words.size()), OverflowReadings{}, &groups, options), 0);
    return romaji(groups);
}

std::string read(std::string_view letters) { return read({numberWord(letters)}); }

TEST(DicNumberReader, CardinalsWithPlaceUnitsAndGroups) {
    struct Case {
        const char* codes;
        const char* reading;
    } cases[] = {
        {"10000", "itSima'N"},
        {"1d5", "itSima'N | go'"},  // 一万五: a 万 followed by one more element closes its group
        {"1e5", "itSi'oku go'"},    // 一億五: a 億 needs two
        {"100000000", "itSi'oku"},
        {"0", "ze'ro"},
        {"3", "saN'"},
        {"15", "dZUgo'"},      // after 十 a digit joins its sub-word
        {"25", "ni'dZU go'"},  // after 二十 it does not
        {"300", "sa'Nbyaku"},  // the place unit in the entry
        {"1000", "se'N"},      // the 1 before 千 is not read
        {"1c2", "se'N ni'"},   // 千二
        {"1cd", "isseNma'N"},  // 一千万 keeps it
        {"1f", "i'ttSO"},      // 一兆: the geminate before 兆
        {"3e", "sa'Noku"},     // accent three morae back after 3
        {"yb", "na'Nbyaku"},   // 何百
        {"yd", "na'NmaN"},     // 何万: accent 1 after 何
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.codes), c.reading) << c.codes;
}

TEST(DicNumberReader, CommasFractionsPointsAndLists) {
    struct Case {
        const char* codes;
        const char* reading;
    } cases[] = {
        {"1/2", "nibuNno' | itSi'"},  // denominator first, buNno unaccented
        {"1,5", "itSi' | go'"},       // not thousands: a list of two numbers
        {"3,4", "sa'NSi"},            // consecutive: the second read with the list entry
        {"6,7", "roku'SitSi"},        // 7 becomes SitSi after a list comma
        {"03", "zerosa'N"},           // a leading zero: the digit pair as one word
        {"0.5", "rE'teN | go'"},      // the decimal point after 0, 1, 2, 5
        {"1.5", "i'tteN | go'"},
        {"2.5", "nI'teN | go'"},
        {"5.5", "gO'teN | go'"},
        {"3.14", "sa'NteN | itSiyo'N"},  // digits after the point are read in pairs
        {"3^5", "saNkara' | go'"},       // a range
        {"3-45", "saNno' | yoNgO'"},     // a hyphen: the number before it digit by digit
        {"1234", "se'N nicyaku' sa'NdZU yo'N"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.codes), c.reading) << c.codes;
    // Thousands commas make one cardinal; mixed commas are no thousands commas.
    EXPECT_EQ(read("1,234,567"), read("1234567"));
    EXPECT_NE(read("1W234,567"), read("1234567"));
}

TEST(DicNumberReader, SpellOutReadsDigitPairs) {
    const NumberOptions spellOut{0, true};
    EXPECT_EQ(read({numberWord("123")}, spellOut), "itSinI' saN'");
    EXPECT_EQ(read({numberWord("12345")}, spellOut), "itSinI' saNyo'N | go'");
    EXPECT_EQ(read({numberWord("123")}, NumberOptions{2, false}), "itSinI' saN'");
    EXPECT_EQ(read({numberWord("123")}, NumberOptions{1, true}), read("123"));  // only mode 0 is forced
}

// Counters with their sound changes, from the matrices at the counter's
// letters (listed with each unit).
TEST(DicNumberReader, CountersChangeTheNumberAndThemselves) {
    struct Case {
        const char* codes;
        const char* key;
        const char* pron;
        const char* letters;
        const char* reading;
    } cases[] = {
        {"4", "日", "ニチ", "1dgl", "yokka'"},    // yoN -> yoQ, nitSi -> ka, unaccented
        {"4", "日", "カ", "*dal", "yokka'"},      // the native day counter: the same reading
        {"5", "日", "ニチ", "1dgl", "goni'tSi"},  // no change after 5: the accent mode
        {"1", "本", "ホン", "1gca", "ippo'N"},    // 1 -> iQ, h -> p
        {"2", "本", "ホン", "1gca", "niho'N"},
        {"3", "本", "ホン", "1gca", "saNbo'N"},  // voiced after saN
        {"6", "本", "ホン", "1gca", "roppo'N"},
        {"8", "本", "ホン", "1gca", "happo'N"},
        {"10", "本", "ホン", "1gca", "dZuppo'N"},
        {"100", "本", "ホン", "1gca", "cyappo'N"},
        {"1000", "本", "ホン", "1gca", "seNboN'"},  // unaccented after 千 (accent row a)
        {"4", "円", "エン", "1baa", "yoe'N"},       // yoN shortened to yo
        {"9", "時", "ジ", "1caa", "kudZi'"},        // kyU shortened to ku
        {"7", "時", "ジ", "1caa", "SitSidZi'"},     // nana replaced by SitSi
        {"4", "月", "ガツ", "1eaa", "Siga'tsu"},    // yoN shortened to Si
        {"3", "分", "フン", "1gba", "saNpu'N"},     // p after N: its voiced form is rare
        {"4", "分", "フン", "1gba", "yoNpu'N"},
        {"1", "分", "フン", "1gba", "ippu'N"},
        {"10", "分", "フン", "1gba", "dZuppu'N"},
        {"1", "回", "カイ", "1gaa", "ikka'i"},  // no voicing for a counter without voiced forms
        {"3", "階", "カイ", "1gea", "saNga'i"},
        {"5", "％", "パーセント", "3kan", "gopAse'Nto"},
        {"10", "％", "パーセント", "3kan", "dZuppAse'Nto"},
    };
    for (const Case& c : cases) {
        const CounterLetters l = counterLetters(unitNumber(c.key, c.pron));
        EXPECT_EQ((std::string{l.mode, l.finalRow, l.initialRow, l.accentRow}), c.letters) << c.key << c.pron;
        EXPECT_EQ(read({numberWord(c.codes), unitWord(c.key, c.pron)}), c.reading) << c.codes << c.key;
    }
    // 四日 as mora codes: yo, the geminate, ka, one group of one sub-word.
    NumberGroups groups;
    const std::vector<CandidateWord> yokka{numberWord("4"), unitWord("日", "ニチ")};
    ASSERT_EQ(readNumberWords(yokka.data(), 2, OverflowReadings{}, &groups), 0);
    ASSERT_EQ(groups.count, 1);
    EXPECT_EQ((std::vector<uint8_t>(groups.groups[0].reading, groups.groups[0].reading + groups.groups[0].morae)),
              (std::vector<uint8_t>{148, 253, 0}));
    EXPECT_EQ(groups.groups[0].length, 2);
    // A counter on its own (a phrase split before it) keeps its reading, accented by its mode.
    EXPECT_EQ(read({unitWord("本", "ホン")}), "ho'N");
    EXPECT_EQ(read({unitWord("日", "カ")}), "ka'");
    // Read digit by digit (a leading zero) the number keeps its end and the counter its start.
    EXPECT_EQ(read({numberWord("01"), unitWord("本", "ホン")}), "zeroitSiho'N");
}

// Whatever the codes, the group table is never overrun and every character
// lands in some group.
TEST(DicNumberReader, GroupTableStaysBounded) {
    std::mt19937 random(20261227);
    const std::string alphabet = std::string(kLetters) + "W";
    for (int round = 0; round < 20000; ++round) {
        std::string letters;
        const int n = 1 + static_cast<int>(random() % 16);
        for (int k = 0; k < n; ++k) letters += alphabet[random() % (round % 3 == 0 ? 10 : alphabet.size())];
        std::vector<CandidateWord> words{numberWord(letters)};
        if (round % 2 == 0) words.push_back(unitWord("粁", "キロメートル"));
        NumberGroups groups;
        ASSERT_EQ(readNumberWords(words.data(), static_cast<int>(words.size()), OverflowReadings{}, &groups,
                                  NumberOptions{static_cast<int>(round % 3), round % 5 == 0}),
                  0)
            << letters;
        ASSERT_GE(groups.count, 1);
        ASSERT_LE(groups.count, NumberGroups::kGroups);
        int characters = 0;
        for (int g = 0; g < groups.count; ++g) {
            const NumberGroup& group = groups.groups[g];
            ASSERT_LE(group.morae, NumberGroup::kCodes) << letters;
            ASSERT_LE(group.subwordCount, NumberGroup::kSubwords) << letters;
            int morae = 0;
            for (int s = 0; s < group.subwordCount; ++s) {
                morae += group.subwords[s].morae;
                ASSERT_LE(group.subwords[s].accent, group.subwords[s].morae) << letters;
            }
            ASSERT_EQ(morae, group.morae) << letters;
            characters += group.length;
        }
        ASSERT_EQ(characters, n + (words.size() > 1 ? 1 : 0)) << letters;
    }
}

TEST(DicNumberReader, LongNumbersSplitTheirGroups) {
    // 16 nines (through the overflow readings) and a six-mora counter.
    OverflowReadings overflow;
    const uint8_t nines[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    CandidateWord number = numberWord("9");
    number.reading[0] = static_cast<uint8_t>(overflow.store(nines, 16));
    number.readingLength = 16;
    number.surfaceLength = 16;
    std::vector<CandidateWord> words{number, unitWord("粁", "キロメートル")};
    NumberGroups groups;
    ASSERT_EQ(readNumberWords(words.data(), 2, overflow, &groups), 0);
    EXPECT_EQ(romaji(groups),
              "kyUse'N kyU'cyaku kyU'dZU kyU'tSO | kyUse'N kyU'cyaku kyU'dZU kyU'oku | kyUse'N kyU'cyaku kyU'dZU "
              "kyUma'N | kyUse'N kyU'cyaku kyU'dZU kyUkiromE'toru");
    // 9999万 and a seven-mora counter need 23 codes: the counter opens the next group.
    words = {numberWord("9c9b9a9d"), unitWord("糎", "センチメートル")};
    ASSERT_EQ(readNumberWords(words.data(), 2, overflow, &groups), 0);
    EXPECT_EQ(romaji(groups), "kyUse'N kyU'cyaku kyU'dZU kyUma'N | seNtSimE'toru");
    // Eight groups full: the rest is dropped, not written past the table.
    std::vector<CandidateWord> many(9, numberWord("1d5"));
    ASSERT_EQ(readNumberWords(many.data(), 9, OverflowReadings{}, &groups), 0);
    EXPECT_EQ(groups.count, NumberGroups::kGroups);
}

TEST(DicNumberReader, UnreadableWordsAreRefused) {
    NumberGroups groups;
    EXPECT_EQ(readNumberWords(nullptr, 0, OverflowReadings{}, &groups), -1);
    CandidateWord w = numberWord("1");
    w.readingLength = 12;  // an overflow entry that does not exist
    w.reading[0] = 200;
    EXPECT_EQ(readNumberWords(&w, 1, OverflowReadings{}, &groups), -1);
}

// The committed letters were written for the committed unit table: the same
// numbers with the same keys and readings (rerun the generator after the
// units change).
TEST(DicNumberReader, CounterLettersMatchTheUnitTable) {
    const std::string source = std::string(SK_SOURCE_DIR) + "/textanalysis/data/";
    std::vector<std::string> units;
    std::istringstream unitText(testsupport::readText(source + "units.txt"));
    for (std::string line; std::getline(unitText, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        units.push_back(line.substr(0, a) + " " + line.substr(a + 1, b - a - 1) + " " + line.substr(b + 1));
    }
    std::vector<std::string> letters;
    std::istringstream table(testsupport::readText(source + "counterletters.inc"));
    for (std::string line; std::getline(table, line);) {
        if (line.rfind("{", 0) != 0) continue;
        letters.push_back(line.substr(1, line.find(',') - 1) + " " + line.substr(line.find("// ") + 3));
    }
    std::sort(units.begin(), units.end());
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, units);
}

// The generator as a process: letters from the sound-change fields of a
// few counter rows.
TEST(DicNumberReader, CounterLettersGeneratorDerivesTheRows) {
    const std::string dir = testsupport::freshTestDir();
    const char* csv =
        "本,6431,3910,7982,接尾辞,名詞的,助数詞,*,*,*,ホン,本,本,ホン,本,ホン,漢,ホ混合,基本形,*,*,*,"
        "\"B1S6SjShS,B1S8SjShS\",助数,ホン,ホン,ホン,ホン,*,C3,*,1,2\n"
        "円,6431,3910,5000,接尾辞,名詞的,助数詞,*,*,*,エン,円,円,エン,円,エン,漢,*,*,*,*,*,"
        "B4WB,助数,エン,エン,エン,エン,*,C3,*,1,2\n"
        "日,3465,13530,6776,接尾辞,名詞的,助数詞,*,*,*,カ,日,日,カ,日,カ,和,*,*,*,*,*,D,助数,カ,カ,カ,カ,*,C4,*,1,2\n"
        "日,383,11373,4467,名詞,普通名詞,助数詞可能,*,*,*,ニチ,日,日,ニチ,日,ニチ,漢,*,*,チ促,基本形,*,"
        "\"B4WB,B4WB9G\",体,ニチ,ニチ,ニチ,ニチ,1,C3,*,1,2\n"
        "パーセント,6431,3910,5000,接尾辞,名詞的,助数詞,*,*,*,パーセント,パーセント,％,パーセント,％,パーセント,外,*,*,"
        "*,*,*,BjS,助数,パーセント,パーセント,パーセント,パーセント,3,C1,*,1,2\n"
        // A mixed counter whose voiced form is far dearer than its p form.
        "分,383,11373,6727,名詞,普通名詞,助数詞可能,*,*,*,フン,分,分,フン,分,フン,漢,フ混合,基本形,*,*,*,"
        "\"B1S6SjShS,B1S6S8SjShS\",体,フン,フン,フン,フン,1,C3,*,1,2\n"
        "分,383,11373,11136,名詞,普通名詞,助数詞可能,*,*,*,フン,分,分,ブン,分,ブン,漢,フ混合,濁音形,*,*,*,"
        "\"B1S6SjShS,B1S6S8SjShS\",体,ブン,ブン,フン,フン,1,C3,*,1,2\n"
        "分,383,11373,6323,名詞,普通名詞,助数詞可能,*,*,*,フン,分,分,プン,分,プン,漢,フ混合,半濁音形,*,*,*,"
        "\"B1S6SjShS,B1S6S8SjShS\",体,プン,プン,フン,フン,1,C3,*,1,2\n"
        // 本's voiced form is about as common as its p form.
        "本,6431,3910,8532,接尾辞,名詞的,助数詞,*,*,*,ホン,本,本,ボン,本,ボン,漢,ホ混合,濁音形,*,*,*,"
        "\"B1S6SjShS,B1S8SjShS\",助数,ボン,ボン,ホン,ホン,*,C3,*,1,2\n"
        "本,6431,3910,7536,接尾辞,名詞的,助数詞,*,*,*,ホン,本,本,ポン,本,ポン,漢,ホ混合,半濁音形,*,*,*,"
        "\"B1S6SjShS,B1S8SjShS\",助数,ポン,ポン,ホン,ホン,*,C3,*,1,2\n";
    ASSERT_TRUE(testsupport::writeText(dir + "/lex.csv", csv));
    ASSERT_TRUE(testsupport::writeText(
        dir + "/units.txt",
        "# units\n1\t本\tホン\n2\t日\tニチ\n3\t円\tエン\n4\t％\tパーセント\n5\t匹\tヒキ\n6\t分\tフン\n"));
    const testsupport::RunResult r = testsupport::runProgram(SK_COUNTERLETTERS, {dir + "/lex.csv", dir});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string table = testsupport::readText(dir + "/counterletters.inc");
    for (const char* line :
         {"{1, \"1gca\"},", "{2, \"1dgl\"},", "{3, \"1baa\"},", "{4, \"3kan\"},", "{5, \"0aaa\"},", "{6, \"1gba\"},"}) {
        EXPECT_NE(table.find(line), std::string::npos) << line << "\n" << table;
    }
    // A missing dictionary is refused with a message.
    const testsupport::RunResult missing = testsupport::runProgram(SK_COUNTERLETTERS, {dir + "/none.csv", dir});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace dic
