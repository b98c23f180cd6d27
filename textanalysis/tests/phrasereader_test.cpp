// Phrase readings: the accent units and the ending combination on their
// own, whole phrases read over fixture tables (codes, accents, features,
// end kinds, word entries), the split and the failures, number phrases.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "textanalysis/kanatable.h"
#include "textanalysis/numberwords.h"
#include "textanalysis/phraseaccent.h"
#include "textanalysis/phrasereader.h"
#include "phrasefixture.h"

namespace dic {
namespace {

// Word classes of the fixture lexicon, each with a feature row of its own. The bare 26 and 40 in
// the ending masks and entries further down are ending numbers (か and き) that happen to share
// these values, so changing a class here must not touch those.
constexpr int kStem = 40;
constexpr int kPrefix = 26;

// Writes each unit as morae/accent, so "1/0 1/1" is an unaccented one-mora unit followed by one
// accented on its first mora. Accent segments have the same type and go through here too, and a
// count of 0 gives the empty string the tables use for "no segments".
std::string unitsOf(const AccentUnit* units, int n) {
    std::string out;
    for (int k = 0; k < n; ++k)
        out += (k ? " " : "") + std::to_string(units[k].morae) + "/" + std::to_string(units[k].accent);
    return out;
}

// The default lastMora of 0 is the code of ka, an ordinary mora that can carry an accent. Only the
// case of a suffix after N needs another value.
UnitWord unitWord(int category, int accent, int morae, uint8_t lastMora = 0, uint8_t flags = 0) {
    UnitWord w;
    w.category = category;
    w.accent = accent;
    w.morae = morae;
    w.lastMora = lastMora;
    w.flags = flags;
    return w;
}

// Accents are counted from the start of the joined unit. A compound of 2 + 3 morae whose second
// word has its accent on mora 2 gives 2 + 2 = 4, hence "5/4"; if the second word is unaccented or
// accented on its last mora, the accent goes to its first mora, 2 + 1 = 3. A code 0 suffix accents
// the mora before it, mora 2 after ka, but steps back to mora 1 when that mora is N.
TEST(AccentUnitsTest, CompoundRules) {
    struct Case {
        const char* what;
        std::vector<UnitWord> words;
        const char* units;
    };
    const Case cases[] = {
        {"prefix code 8, noun", {unitWord(2, 8, 1), unitWord(12, 1, 1)}, "1/0 1/1"},
        {"prefix code 9, noun", {unitWord(2, 9, 1), unitWord(12, 0, 2)}, "1/1 2/0"},
        {"prefix code 3 joins the noun", {unitWord(2, 3, 1), unitWord(11, 0, 2)}, "3/0"},
        {"suffix code 0 after N", {unitWord(12, 0, 2, kMoraNasal), unitWord(3, 0, 1)}, "3/1"},
        {"suffix code 0 after ka", {unitWord(12, 0, 2, 0), unitWord(3, 0, 1)}, "3/2"},
        {"suffix code 9 starts a unit", {unitWord(12, 0, 2), unitWord(3, 9, 2)}, "2/0 2/1"},
        {"suffix code 6 unaccents", {unitWord(12, 2, 2), unitWord(3, 6, 1)}, "3/0"},
        {"suffix code 2 past the unit", {unitWord(12, 0, 2), unitWord(3, 2, 2)}, "4/4"},
        {"compound, unaccented second", {unitWord(12, 1, 2), unitWord(11, 0, 3)}, "5/3"},
        {"compound after one mora", {unitWord(12, 1, 1), unitWord(11, 0, 3)}, "4/0"},
        {"compound, final accent", {unitWord(12, 1, 2), unitWord(11, 3, 3)}, "5/3"},
        {"compound, inner accent", {unitWord(12, 1, 2), unitWord(11, 2, 3)}, "5/4"},
        {"unaccented compound flag", {unitWord(12, 1, 2), unitWord(11, 2, 3, 0, kWordUnaccentedCompound)}, "5/0"},
        {"new-unit flag", {unitWord(12, 1, 2), unitWord(11, 2, 3, 0, kWordNewUnit)}, "2/1 3/2"},
        {"category 8 after a content word", {unitWord(12, 1, 2), unitWord(8, 1, 1)}, "3/0"},
        {"category 4 after category 8 stays", {unitWord(12, 1, 2), unitWord(8, 1, 1), unitWord(4, 1, 2)}, "5/0"},
        {"prefix after a code-7 prefix", {unitWord(2, 7, 1), unitWord(2, 1, 1), unitWord(12, 0, 2)}, "4/0"},
        {"category 7 word", {unitWord(12, 0, 2), unitWord(7, 1, 1)}, "3/3"},
    };
    for (const Case& c : cases) {
        AccentUnit units[kAccentUnits];
        const int n = accentUnits(c.words.data(), static_cast<int>(c.words.size()), units);
        EXPECT_EQ(unitsOf(units, n), c.units) << c.what;
        // Checked apart from the expected strings: the rules may join or separate words, but the
        // unit lengths must add up to the word lengths. Two words of 2 and 3 morae must give 5 in
        // total, whether as "5/3" or as "2/1 3/2".
        int morae = 0;
        for (int k = 0; k < n; ++k) morae += units[k].morae;
        int words = 0;
        for (const UnitWord& w : c.words) words += w.morae;
        EXPECT_EQ(morae, words) << c.what << ": every mora in some unit";
    }
}

EndingAccent endingAccent(int morae, std::array<uint8_t, 3> code, int wordClass = 0) {
    EndingAccent e;
    e.morae = morae;
    e.wordClass = wordClass;
    e.code[0] = code[0];
    e.code[1] = code[1];
    e.code[2] = code[2];
    return e;
}

// The first pair is the last unit together with the endings it took in; each further pair is a
// segment of endings that stayed outside it. "4/0 2/0" is a 3-mora unit that took one mora of a
// 3-mora ending and left two.
std::string combined(const CombinedEndings& c) {
    std::string out = std::to_string(c.first.morae) + "/" + std::to_string(c.first.accent);
    for (int k = 0; k < c.furtherCount; ++k) {
        out += " " + std::to_string(c.further[k].morae) + "/" + std::to_string(c.further[k].accent);
    }
    return out;
}

// Each case starts from one last unit given as morae, accent, position. An accent may lie past the
// unit's end, as in {2, 3, 0}: when a 2-mora ending merges it falls inside the result, "4/3", and
// when the ending stays apart it is cut back to the unit's last mora, "2/2 2/0".
TEST(CombineEndingsTest, RulesAndAttachment) {
    // Mora 2 is the long vowel, which is what the r 15 case depends on: the accent cannot rest
    // there and ends on mora 1, giving "4/1". Reordering these codes changes that result.
    const uint8_t codes[8] = {0, 240, 36, 0, 0, 0, 0, 0};  // ka a(long) to ...
    struct Case {
        const char* what;
        AccentUnit last;
        std::vector<EndingAccent> endings;
        int tail, endKind;
        const char* want;
    };
    const Case cases[] = {
        {"att 10, r 8, unaccented stays", {3, 0, 0}, {endingAccent(2, {0x80, 0x00, 0x00})}, 0, 1, "5/0"},
        {"att 10, r 8 with a new accent", {3, 0, 0}, {endingAccent(2, {0x80, 0x00, 0x02})}, 0, 1, "5/5"},
        {"att 10, r 1 on the last mora", {1, 1, 0}, {endingAccent(1, {0x81, 0x10, 0x00})}, 0, 1, "2/2"},
        {"earlier accent forces att 0", {3, 1, 0}, {endingAccent(2, {0x80, 0x80, 0x03})}, 0, 1, "3/1 2/2"},
        {"att 1 takes one mora", {3, 0, 0}, {endingAccent(3, {0x90, 0x01, 0x00})}, 0, 1, "4/0 2/0"},
        {"att 2 with two outside", {3, 0, 0}, {endingAccent(1, {0x00, 0x02, 0x20})}, 0, 1, "4/3"},
        {"r 15 backs off a long vowel", {3, 0, 0}, {endingAccent(1, {0xF0, 0x01, 0x00})}, 0, 1, "4/1"},
        {"reset merges the segments", {2, 3, 0}, {endingAccent(2, {0x80, 0x01, 0x01})}, 0, 1, "4/3"},
        {"tail kind 2 keeps the accent", {2, 3, 0}, {endingAccent(2, {0x80, 0x00, 0x00})}, 2, 1, "2/2 2/0"},
        {"class 2 before a comma", {3, 0, 0}, {endingAccent(2, {0x80, 0x00, 0x00}, 2)}, 0, 3, "5/4"},
    };
    // The last case has the same accent code and unit as the first, with word class 2 and end kind
    // 3 instead of 0 and 1. That alone turns "5/0" into "5/4", an accent on the next to last mora.
    for (const Case& c : cases) {
        CombinedEndings out;
        combineEndings(c.last, c.endings.data(), static_cast<int>(c.endings.size()), c.tail, c.endKind, codes, 8, 0,
                       &out);
        EXPECT_EQ(combined(out), c.want) << c.what;
    }
}

class PhraseReaderTest : public ::testing::Test {
protected:
    // Builds a tiny grammar: the stem 書 takes か or き, か takes ない, き takes まし, まし takes た, and ね
    // follows ない or た. The tables are packed before the pipeline is made, because the pipeline is
    // constructed from them.
    PhraseReaderTest() {
        lex::LexiconSource source;
        source.features = {{0, {0x01, 0x00, 0x20, 0x02}},
                           {kPrefix, {0x00, 0x00, 0x02, 0x00}},
                           {kStem, {0x00, 0x20, 0x20, 0x00}},
                           {124, {0x01, 0x00, 0x20, 0x10}},
                           {126, {0x01, 0x00, 0x20, 0x02}}};
        source.main = {test::word("書", "カ", 1, kStem), test::word("お", "オ", 8, kPrefix, 0, 0x02),
                       test::word("茶", "チャ", 1, 0), test::word("学校", "ガッコー", 0, 0)};
        lexicon_ = test::FixtureTables::pack(source);
        // Matches the 0x20 in the second byte of the kStem feature row. No other row above has
        // that bit, so か and き attach to 書 but not to 茶, 学校 or お.
        const std::array<uint8_t, 3> stem = {0x00, 0x20, 0x00};
        // Masks are numbered by the order of these calls, starting at 1, and the entries below
        // refer to them by that number. Inserting one in the middle would silently change what the
        // later endings may follow.
        endings_.addMask(stem, {});      // 1
        endings_.addMask({}, {26});      // 2
        endings_.addMask({}, {40});      // 3
        endings_.addMask({}, {58});      // 4
        endings_.addMask({}, {51, 62});  // 5
        // Accent codes: 1 moves the accent onto the ending, 2 leaves it, 3 puts it on the ending's
        // first mora and takes two morae.
        endings_.accent = {0x81, 0x10, 0x00, 0x80, 0x80, 0x00, 0x11, 0x12, 0x00};
        // Rows of six bytes, picked by number from the entries. ない uses the second row, starting
        // 0x20, and た the third, starting 0x84; the tests look for these bytes in featuresB to see
        // which ending supplied them.
        endings_.phrase = {0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0x84, 0, 0, 0, 0, 0};
        using E = test::FixtureEndings;
        endings_.pack({E::entry("か", "カ", 26, 1, 1, 1, false), E::entry("ない", "ナイ", 51, 2, 2, 2, true),
                       E::entry("き", "キ", 40, 1, 2, 1, true), E::entry("まし", "マシ", 58, 3, 3, 1, false),
                       E::entry("た", "タ", 62, 4, 2, 3, true), E::entry("ね", "ネ", 80, 5, 2, 1, true)});
        pipeline_ = std::make_unique<test::PhrasePipeline>(lexicon_->tables, endings_.tables, units_);
    }

    // The records of the longest candidate of `text`.
    std::vector<const PhraseReading*> read(std::string_view text) {
        // A text without a candidate is reported here but does not stop the test, and the result
        // is then empty. Callers therefore assert the record count before they index into it.
        pipeline_->build(text);
        const PhraseCandidate* best = pipeline_->longest();
        EXPECT_NE(best, nullptr) << text;
        std::vector<const PhraseReading*> records;
        if (best != nullptr) {
            EXPECT_EQ(pipeline_->read(*best, &records), 0) << text;
        }
        return records;
    }

    std::unique_ptr<test::FixtureTables> lexicon_;
    test::FixtureEndings endings_;
    UnitTable units_;
    // Declared last so that it is destroyed first, before the lexicon, the endings and the units
    // it was constructed from.
    std::unique_ptr<test::PhrasePipeline> pipeline_;
};

TEST_F(PhraseReaderTest, InflectedVerbs) {
    struct Case {
        const char* text;
        const char* pron;
        const char* units;
        const char* segments;
    };
    // 書かない: か moves the stem's accent from mora 1 to mora 2, and ない adds two morae without
    // changing it, giving "4/2". 書きました: き leaves the accent, まし puts it on its own first mora,
    // mora 3, and た stays outside as "1/0". The morae of units and segments together equal those
    // of the pronunciation, here 4 + 1 = 5.
    const Case cases[] = {
        {"書かない", "カカナイ", "4/2", ""},         // kaka'nai
        {"書きました", "カキマシタ", "4/3", "1/0"},  // kakima'shi, ta
        {"書かないね", "カカナイネ", "4/2", "1/0"},
        {"書かないねー", "カカナイネー", "4/2", "2/0"},  // matched before ー: one more mora
    };
    for (const Case& c : cases) {
        const std::vector<const PhraseReading*> records = read(c.text);
        // Set after read() so that the trace belongs to this text. Failures inside read() itself
        // carry only the text.
        SCOPED_TRACE(pipeline_->trace());
        ASSERT_EQ(records.size(), 1u) << c.text;
        const PhraseReading& r = *records[0];
        EXPECT_EQ(test::codesOf(r.codes, r.morae), test::codesOf(test::morae(c.pron))) << c.text;
        EXPECT_EQ(unitsOf(r.units, r.unitCount), c.units) << c.text;
        EXPECT_EQ(unitsOf(r.segments, r.segmentCount), c.segments) << c.text;
    }
}

TEST_F(PhraseReaderTest, WordEntriesFeaturesAndLastEnding) {
    std::vector<const PhraseReading*> records = read("書かない");
    ASSERT_EQ(records.size(), 1u);
    const PhraseReading& r = *records[0];
    EXPECT_EQ(r.lastEnding, 51);
    EXPECT_EQ(r.length, 4);
    // Not a copy of the stem's lexicon row, which is 00 20 20 00: a record holds its word features
    // in a different form. featuresB below, by contrast, equals the phrase row of ない byte for
    // byte.
    EXPECT_EQ(std::vector<uint8_t>(r.featuresA, r.featuresA + 4), (std::vector<uint8_t>{0x20, 0x80, 0x00, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(r.featuresB, r.featuresB + 6), (std::vector<uint8_t>{0x20, 0, 0, 0, 0, 0}));

    // Replaces the pointers in the vector, while r still refers to the record of the first text.
    // From here on only m is looked at.
    records = read("書きました");
    ASSERT_EQ(records.size(), 1u);
    const PhraseReading& m = *records[0];
    std::string entries;
    for (int k = 0; k < m.wordCount; ++k) {
        entries += (k ? " " : "") + std::to_string(m.words[k].startMora) + ":" + std::to_string(m.words[k].type);
    }
    EXPECT_EQ(entries, "0:2 1:9 2:9 4:9");          // the stem, き and まし inside its unit, た's own unit
    EXPECT_EQ(m.featuresB[0], 0x84);                // た's phrase row
    EXPECT_EQ(pipeline_->counters().words, 3 + 4);  // both readings
}

// Everything a record holds that later stages read.
std::string describe(const PhraseReading& r) {
    std::string out = test::codesOf(r.codes, r.morae) + " | " + unitsOf(r.units, r.unitCount) + " | " +
                      unitsOf(r.segments, r.segmentCount) + " |";
    for (int k = 0; k < r.wordCount; ++k)
        out += " " + std::to_string(r.words[k].startMora) + ":" + std::to_string(r.words[k].type);
    for (uint8_t b : r.featuresA) out += " " + std::to_string(b);
    for (uint8_t b : r.featuresB) out += " " + std::to_string(b);
    return out + " | " + std::to_string(r.lastEnding) + " " + std::to_string(r.endKind);
}

TEST_F(PhraseReaderTest, ReadingDoesNotDependOnThePhraseReadBefore) {
    // Going forward and then backward gives each text a different predecessor in the two passes.
    // 書かない, which has no segments, comes first after 書きました, which has one, and later after お茶, so
    // a segment or feature byte left over from an earlier phrase would show up as a difference.
    const std::vector<std::string> texts = {"書きました", "書かない", "お茶", "書かないねー", "書かないね", "学校"};
    std::vector<std::string> forward;
    for (const std::string& text : texts) {
        const std::vector<const PhraseReading*> records = read(text);
        ASSERT_EQ(records.size(), 1u) << text;
        // Kept as text rather than as a pointer, so the comparison does not depend on a record
        // staying unchanged through the later reads.
        forward.push_back(describe(*records[0]));
    }
    // The test comes before the decrement, so the body sees 5 down to 0. With an unsigned index, a
    // condition of i >= 0 would always hold.
    for (size_t i = texts.size(); i-- > 0;) {
        const std::vector<const PhraseReading*> records = read(texts[i]);
        ASSERT_EQ(records.size(), 1u) << texts[i];
        EXPECT_EQ(describe(*records[0]), forward[i]) << texts[i];
    }
}

TEST_F(PhraseReaderTest, EndKindBySentenceMark) {
    struct Case {
        const char* text;
        int kind;
    };
    // A text that ends without any mark gets the same end kind as one ending in a comma.
    const Case cases[] = {{"書かない", kEndComma},
                          {"書かない。", kEndFullStop},
                          {"書かない？", kEndQuestion},
                          {"書かない！", kEndExclamation},
                          {"書かない、", kEndComma}};
    for (const Case& c : cases) {
        const std::vector<const PhraseReading*> records = read(c.text);
        ASSERT_EQ(records.size(), 1u) << c.text;
        EXPECT_EQ(records[0]->endKind, c.kind) << c.text;
    }
}

// The fixture gives お accent code 8, the prefix rule that leaves the noun in a unit of its own.
// Prefix and noun are one mora each, so the reading has two units instead of one of 2 morae.
TEST_F(PhraseReaderTest, PrefixAndNounUnits) {
    const std::vector<const PhraseReading*> records = read("お茶");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(unitsOf(records[0]->units, records[0]->unitCount), "1/0 1/1");  // the noun keeps its accent
    EXPECT_EQ(records[0]->units[1].position, 1);
}

// A hand-built candidate of `n` nouns of `morae` morae each.
PhraseCandidate nouns(int n, int morae) {
    PhraseCandidate c;
    for (int w = 0; w < n; ++w) {
        CandidateWord& word = c.words[w];
        word.readingLength = static_cast<uint8_t>(morae);
        std::fill(word.reading, word.reading + morae, uint8_t{0});
        word.surfaceLength = 1;
        word.start = static_cast<int16_t>(w);
        word.textPosition = static_cast<int16_t>(w);
        c.length = static_cast<uint16_t>(c.length + 1);
        c.readingLength = static_cast<uint8_t>(c.readingLength + morae);
    }
    c.wordCount = static_cast<uint8_t>(n);
    return c;
}

// A split function returns the index of the last word of the first part, so firstWord + 2 keeps
// three words in it. A negative result means there is no place to split.
int splitAfterThird(const PhraseCandidate&, int firstWord, int, int) { return firstWord + 2; }
int noSplit(const PhraseCandidate&, int, int, int) { return -1; }

// Six nouns of 5 morae make 30, over the limit of 25, and are divided into 15 and 15. The first
// record ends with kEndRunsOn because the phrase continues in the next one.
TEST_F(PhraseReaderTest, SplitAtTwentyFiveMorae) {
    pipeline_->build("書");
    std::vector<const PhraseReading*> records;
    ASSERT_EQ(pipeline_->read(nouns(6, 5), &records, splitAfterThird), 0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->morae, 15);
    EXPECT_EQ(records[0]->endKind, kEndRunsOn);
    EXPECT_EQ(records[1]->morae, 15);
    // The fourth noun's index in the whole candidate. It does not restart at 0 with the new
    // record, and it is not a mora count, which would be 15.
    EXPECT_EQ(records[1]->units[0].position, 3);

    // Twenty-five morae need no split; twenty-six without a split point fail.
    ASSERT_EQ(pipeline_->read(nouns(5, 5), &records, noSplit), 0);
    EXPECT_EQ(records.size(), 1u);
    // Both values are taken after the successful read above, so the checks below see only what the
    // failing read leaves behind.
    const int used = pipeline_->pool().used();
    const PhraseCounters before = pipeline_->counters();
    PhraseCandidate over = nouns(5, 5);
    // Raises the word lengths to 4 x 5 + 6 = 26 while the candidate's own readingLength stays 25.
    // The limit is thus applied to the sum over the words, not to the stored total.
    over.words[4].readingLength = 6;
    EXPECT_EQ(pipeline_->read(over, &records, noSplit), -6);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(pipeline_->pool().used(), used);  // the failed record went back
    EXPECT_EQ(pipeline_->counters().morae, before.morae);
}

TEST_F(PhraseReaderTest, FullPoolFailsAndKeepsTheSelector) {
    pipeline_->build("書");
    // Takes every slot and gives none back, so the next phrase finds no record.
    while (pipeline_->pool().take() != nullptr) {}
    PhraseEnd end;
    PhraseRun run;
    // Starts at a value other than the 0 that a successful call writes, so an untouched selector
    // can be told from a written one.
    int selector = 1;
    EXPECT_EQ(pipeline_->reader().makePhrases(nouns(1, 2), end, nullptr, &selector, &run, nullptr), -1);
    EXPECT_EQ(selector, 1);
    EXPECT_EQ(run.count, 0);
    // Nothing was kept of the drained slots, so reset() is the way to get them back. The same call
    // then succeeds, which shows that the failure came from the pool and not from the candidate.
    pipeline_->pool().reset();
    EXPECT_EQ(pipeline_->reader().makePhrases(nouns(1, 2), end, nullptr, &selector, &run, nullptr), 0);
    EXPECT_EQ(selector, 0);
}

// The reading of a number word holds one code per digit, not morae, so its reading length and
// surface length are both the digit count. The morae come later from the number reader.
PhraseCandidate numberPhrase(const std::vector<uint8_t>& codes) {
    PhraseCandidate c;
    CandidateWord& w = c.words[0];
    w.wordClass = 124;
    w.readingLength = static_cast<uint8_t>(codes.size());
    std::copy(codes.begin(), codes.end(), w.reading);
    w.surfaceLength = static_cast<uint8_t>(codes.size());
    c.wordCount = 1;
    c.length = w.surfaceLength;
    c.type = kPhraseNumber;
    return c;
}

// Number groups as a number reader would give them: いち に | さん.
int twoGroups(const CandidateWord*, int, const OverflowReadings&, NumberGroups* out, const NumberOptions&) {
    *out = NumberGroups{};
    // The result is fixed whatever the words are. It fits numberPhrase({1, 2, 3}): the first group
    // covers two digits and the second one. Subwords are morae and accent, so {2, 2} and {1, 1}
    // make up the 3 morae of イチニ and appear later as the units "2/2 1/1".
    const std::vector<uint8_t> first = test::morae("イチニ");
    const std::vector<uint8_t> second = test::morae("サン");
    NumberGroup& a = out->groups[0];
    std::copy(first.begin(), first.end(), a.reading);
    a.morae = 3;
    a.length = 2;
    a.subwordCount = 2;
    a.subwords[0] = {2, 2};
    a.subwords[1] = {1, 1};
    NumberGroup& b = out->groups[1];
    std::copy(second.begin(), second.end(), b.reading);
    b.morae = 2;
    b.length = 1;
    b.subwordCount = 1;
    b.subwords[0] = {2, 0};
    out->count = 2;
    return 0;
}

// The second group stays filled in but lies beyond the count, so a reader that ignored the count
// would add サン to the result.
int oneGroup(const CandidateWord* words, int count, const OverflowReadings& overflow, NumberGroups* out,
             const NumberOptions& options) {
    twoGroups(words, count, overflow, out, options);
    out->count = 1;
    return 0;
}

int unreadable(const CandidateWord*, int, const OverflowReadings&, NumberGroups*, const NumberOptions&) { return -1; }

TEST_F(PhraseReaderTest, NumberPhrasesByTheirGroups) {
    pipeline_->build("書");
    PhraseCandidate c = numberPhrase({1, 2, 3});
    // The number word has to be copied to the second slot before the first is cleared, because
    // `school` is a reference to that first slot.
    c.words[1] = c.words[0];
    c.words[1].start = 1;
    c.words[1].textPosition = 1;
    CandidateWord& school = c.words[0];  // a leading noun
    school = CandidateWord{};
    const std::vector<uint8_t> gakkou = test::morae("ガッコー");
    std::copy(gakkou.begin(), gakkou.end(), school.reading);
    school.readingLength = 4;
    school.surfaceLength = 2;
    c.wordCount = 2;
    c.length = 5;
    std::vector<const PhraseReading*> records;

    // A single group fits into one record with the noun before it, and that record is plain
    // although the candidate's type is kPhraseNumber.
    pipeline_->reader().setNumberReader(oneGroup);
    ASSERT_EQ(pipeline_->read(c, &records), 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::codesOf(records[0]->codes, records[0]->morae), test::codesOf(test::morae("ガッコーイチニ")));
    EXPECT_EQ(records[0]->type, kPhrasePlain);

    // Two groups: the leading word and the first group in one record, the
    // last group in a record of its own.
    pipeline_->reader().setNumberReader(twoGroups);
    ASSERT_EQ(pipeline_->read(c, &records), 0);
    ASSERT_EQ(records.size(), 2u);
    const PhraseReading& first = *records[0];
    EXPECT_EQ(test::codesOf(first.codes, first.morae), test::codesOf(test::morae("ガッコーイチニ")));
    EXPECT_EQ(unitsOf(first.units, first.unitCount), "4/0 2/2 1/1");
    EXPECT_EQ(first.units[1].position, 1);
    std::string entries;
    for (int k = 0; k < first.wordCount; ++k) {
        entries +=
            (k ? " " : "") + std::to_string(first.words[k].startMora) + ":" + std::to_string(first.words[k].type);
    }
    // Start morae: 学校 at 0, イチ at 4 after the four morae of ガッコー, and ニ at 6. Each subword of the
    // group gets its own entry although the candidate has a single number word.
    EXPECT_EQ(entries, "0:8 4:1 6:1");
    EXPECT_EQ(first.endKind, kEndRunsOn);
    EXPECT_EQ(first.featuresA[0], 8);
    EXPECT_EQ(first.featuresA[1], 0x20);
    EXPECT_EQ(first.featuresB[0], 0x21);
    // Two characters of 学校 and the two digits of the first group. With the one digit of the last
    // record this makes up the candidate's length of 5.
    EXPECT_EQ(first.length, 4);
    const PhraseReading& last = *records[1];
    // The division falls inside the number word, so the second record starts at the same word the
    // first one ended in.
    EXPECT_EQ(last.firstWord, 1);
    EXPECT_EQ(test::codesOf(last.codes, last.morae), test::codesOf(test::morae("サン")));
    EXPECT_EQ(last.length, 1);
    EXPECT_EQ(last.endKind, kEndComma);

    const int used = pipeline_->pool().used();
    // A negative result of the number reader becomes the result of the read, and no pool slot
    // stays taken.
    pipeline_->reader().setNumberReader(unreadable);
    EXPECT_EQ(pipeline_->read(c, &records), -1);
    EXPECT_EQ(pipeline_->pool().used(), used);
}

// What recordSplit() saw on its latest call. It is kept in a global because a split function gets
// no context argument; -1 means it has not been called.
struct SplitSeen {
    int estimate = -1;
    int numberLength = -1;
};
SplitSeen gSplitSeen;

int recordSplit(const PhraseCandidate& c, int firstWord, int, int estimate) {
    gSplitSeen = {estimate, c.words[1].readingLength};
    // Ends the first part at its own first word, so the noun stands alone and the number goes into
    // the second record.
    return firstWord;
}

// During the split the number word counts as 4 x 4 + 2 = 18 morae instead of its 4 digits. The
// estimate of 28 exceeds 25 and forces a split, although the final reading has only 10 + 3 = 13
// morae.
TEST_F(PhraseReaderTest, NumberWordsCountByTheirDigitsWhileSplitting) {
    pipeline_->build("書");
    // A 10-mora noun and a four-digit number: 10 + 4 x 4 + 2 = 28 morae estimated.
    PhraseCandidate c = nouns(1, 1);
    const PhraseCandidate number = numberPhrase({1, 2, 3, 4});
    c.words[1] = number.words[0];
    c.words[1].start = 1;
    c.wordCount = 2;
    c.length = 5;
    c.type = kPhraseNumber;
    c.words[0].readingLength = 10;  // through the overflow readings
    // For a reading this long the first byte holds the number returned by store() in place of a
    // mora code.
    c.words[0].reading[0] = static_cast<uint8_t>(pipeline_->overflow().store(std::vector<uint8_t>(10, 0).data(), 10));
    std::vector<const PhraseReading*> records;
    pipeline_->reader().setNumberReader(oneGroup);
    ASSERT_EQ(pipeline_->read(c, &records, recordSplit), 0);
    EXPECT_EQ(gSplitSeen.estimate, 28);
    EXPECT_EQ(gSplitSeen.numberLength, 18);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->morae, 10);
    EXPECT_EQ(test::codesOf(records[1]->codes, records[1]->morae), test::codesOf(test::morae("イチニ")));
}

TEST(SlotPoolTest, TakesInOrderAndReturnsSlotsToTheFreeEnd) {
    struct Record {
        // The pool writes the slot number into this member of the record. The 7 below is a nonzero
        // default, so a record reset to its defaults can be told from one filled with zeros.
        int16_t slot = -1;
        int value = 7;
    };
    auto pool = std::make_unique<SlotPool<Record, 4>>();
    Record* a = pool->take();
    Record* b = pool->take();
    Record* c = pool->take();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->slot, 1);
    b->value = 1;
    pool->release(1);
    pool->release(1);  // twice: ignored
    EXPECT_EQ(pool->used(), 2);
    // Released slots queue up behind the free ones: after 0, 1 and 2 are taken and 1 is released,
    // the free order is 3, 1.
    EXPECT_EQ(pool->take()->slot, 3);  // the first free slot, not the one just released
    Record* again = pool->take();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->slot, 1);
    EXPECT_EQ(again->value, 7);  // taken records start cleared
    EXPECT_EQ(pool->take(), nullptr);
    std::vector<int> order;
    for (int s = pool->firstUsed(); s != pool->kNone; s = pool->nextUsed(s)) order.push_back(s);
    // Used slots are linked in the order they were taken, not by number, so slot 1 is now last.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 3, 1}));
    pool->release(1);  // the last one in use
    EXPECT_EQ(pool->lastUsed(), 3);
    // Together with the releases of slot 1 above, from the middle and from the end of the used
    // list, these remove its first entry twice and then its only one.
    pool->release(0);
    pool->release(2);
    pool->release(3);
    EXPECT_EQ(pool->used(), 0);
    EXPECT_EQ(pool->firstUsed(), pool->kNone);
    EXPECT_NE(pool->take(), nullptr);
}

// reset() after takes and releases leaves the pool as a new one.
TEST(SlotPoolTest, AResetPoolTakesLikeANewOne) {
    struct Record {
        int16_t slot = -1;
    };
    constexpr int kSlots = 6;
    auto pool = std::make_unique<SlotPool<Record, kSlots>>();
    const std::vector<int> fresh = {0, 1, 2, 3, 4, 5};
    for (int round = 0; round < 3; ++round) {
        // Takes 2, 3 and 4 records in the three rounds and then releases some, which leaves the
        // free slots out of order. After the first round they are 2, 3, 4, 5, 0, so without a full
        // reset the next take would give slot 2.
        for (int i = 0; i < round + 2; ++i) ASSERT_NE(pool->take(), nullptr);
        pool->release(0);
        if (round == 2) pool->release(1);
        pool->reset();
        EXPECT_EQ(pool->used(), 0);
        std::vector<int> taken;
        // One take more than there are slots: the last must return null, and a seventh record
        // would make the list differ from `fresh`.
        for (int i = 0; i <= kSlots; ++i) {
            const Record* r = pool->take();
            if (r == nullptr) break;
            taken.push_back(r->slot);
        }
        EXPECT_EQ(taken, fresh) << round;
        std::vector<int> order;
        // The size limit ends the walk if the links ever form a ring, so a broken list fails the
        // comparison instead of hanging the test.
        for (int s = pool->firstUsed(); s != pool->kNone && order.size() <= kSlots; s = pool->nextUsed(s))
            order.push_back(s);
        EXPECT_EQ(order, fresh) << round;
        // This reset starts from a full pool, unlike the one above, and gives the next round its
        // empty start.
        pool->reset();
    }
}

}  // namespace
}  // namespace dic
