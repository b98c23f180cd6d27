// Accent-phrase candidates over fixture tables: the chains after a path,
// the skip rules and limits, the types, the single-kanji rule, and the
// junction features and rule that compare neighbouring candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "textanalysis/junctionrule.h"
#include "textanalysis/phrasebuilder.h"
#include "textanalysis/phrasefeatures.h"
#include "phrasefixture.h"

namespace dic {
namespace {

constexpr int kStem = 50;             // an ichidan stem: any kana may follow it
constexpr int kGodanKa = 40;          // a godan stem (B1 0x08) of the カ row
constexpr int kGodanKaGeminate = 57;  // of the カ row, continuative in っ (行く)
constexpr int kPrefix = 26;
constexpr int kPronoun = 16;
constexpr int kAdverb = 22;
constexpr int kMarked = 25;
constexpr int kBare = 9;

class PhraseBuilderTest : public ::testing::Test {
protected:
    PhraseBuilderTest() {
        lex::LexiconSource source;
        source.features = {{0, {0x01, 0x00, 0x20, 0x02}},
                           {kPronoun, {0x01, 0x00, 0x20, 0x02}},
                           {kAdverb, {0x01, 0x00, 0x28, 0x02}},
                           {kMarked, {0x01, 0x00, 0x20, 0x20}},
                           {kPrefix, {0x00, 0x00, 0x02, 0x00}},
                           {kStem, {0x00, 0x20, 0x20, 0x00}},
                           {kGodanKa, {0x00, 0x28, 0x20, 0x00}},
                           {124, {0x01, 0x00, 0x20, 0x10}},
                           {kGodanKaGeminate, {0x00, 0x28, 0x20, 0x00}},
                           {kBare, {0x01, 0x00, 0x00, 0x02}}};
        source.main = {test::word("書", "カ", 1, kStem),
                       test::word("行", "イ", 0, kStem),
                       test::word("歩", "アル", 2, kStem),
                       test::word("長", "チョーチョーチョーチョーチョーチョーチョー", 0, kStem),
                       test::word("聞", "キ", 0, kGodanKa),
                       test::word("往", "イ", 0, kGodanKaGeminate),
                       test::word("お", "オ", 8, kPrefix, 0, 0x02),
                       test::word("茶", "チャ", 0, 0),
                       test::word("これ", "コレ", 0, kPronoun),
                       test::word("ゆっくり", "ユックリ", 3, kAdverb),
                       test::word("の", "ノ", 1, kPronoun),
                       test::word("ね", "ネ", 1, kMarked)};
        lexicon_ = test::FixtureTables::pack(source);

        const std::array<uint8_t, 3> stem = {0x00, 0x20, 0x00};
        endings_.addMask(stem, {});                                        // 1: after a verb stem
        endings_.addMask({}, {26});                                        // 2
        endings_.addMask(stem, {100});                                     // 3: ぞ after itself
        endings_.addMask(stem, {41, 42, 43, 44, 45, 46, 47, 48, 49, 50});  // 4
        endings_.accent = {0x80, 0x00, 0x00};
        endings_.phrase = std::vector<uint8_t>(kPhraseRowBytes, 0);
        using E = test::FixtureEndings;
        std::vector<gen::EndingEntry> table = {
            E::entry("か", "カ", 26, 1, 1, 1, false), E::entry("ない", "ナイ", 51, 2, 1, 1, true),
            E::entry("って", "ッテ", 73, 1, 1, 1, true), E::entry("ぞ", "ゾ", 100, 3, 1, 1, true)};
        for (int n = 41; n <= 50; ++n) table.push_back(E::entry("が", "ガ", n, 4, 1, 1, true));
        endings_.pack(table);
        pipeline_ = std::make_unique<test::PhrasePipeline>(lexicon_->tables, endings_.tables, units_);
    }

    std::vector<std::string> candidates(std::string_view text) {
        pipeline_->build(text);
        std::vector<std::string> out = pipeline_->describeAll();
        std::sort(out.begin(), out.end());
        return out;
    }

    bool has(const std::vector<std::string>& list, const std::string& prefix) const {
        return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    }

    std::unique_ptr<test::FixtureTables> lexicon_;
    test::FixtureEndings endings_;
    UnitTable units_;
    std::unique_ptr<test::PhrasePipeline> pipeline_;
};

TEST_F(PhraseBuilderTest, PathWithItsEndingChainsAndAlone) {
    const std::vector<std::string> list = candidates("書かない");
    SCOPED_TRACE(pipeline_->trace());
    // か cannot close a phrase, so only the chain through ない is a candidate.
    EXPECT_FALSE(has(list, "書+か cost"));
    const PhraseCandidate* bare = nullptr;
    const PhraseCandidate* inflected = nullptr;
    for (int i = 0; i < pipeline_->count(); ++i) {
        const PhraseCandidate& c = pipeline_->candidate(i);
        if (c.wordCount == 1 && c.endingCount == 0) bare = &c;
        if (c.wordCount == 1 && c.endingCount == 2) inflected = &c;
    }
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(inflected, nullptr);
    EXPECT_EQ(pipeline_->describe(*inflected).rfind("書+か+ない ", 0), 0u);
    EXPECT_EQ(inflected->cost, bare->cost + 2 * 3);  // 3 for every ending
    EXPECT_EQ(inflected->length, 4);
    EXPECT_EQ(inflected->readingLength, 4);
    EXPECT_EQ(inflected->hiraganaCount, 3);
    EXPECT_EQ(inflected->endings[0].endingNumber(), 26);
    EXPECT_EQ(inflected->endings[1].endingNumber(), 51);
    EXPECT_EQ(inflected->endings[1].lastPosition, 3);
    EXPECT_EQ(inflected->words[0].readingLength, 1);
    EXPECT_EQ(inflected->words[0].accent, 1);
}

TEST_F(PhraseBuilderTest, PrefixNeverEndsAPhrase) {
    const std::vector<std::string> list = candidates("お茶");
    SCOPED_TRACE(pipeline_->trace());
    EXPECT_TRUE(has(list, "お|茶 cost"));
    EXPECT_FALSE(has(list, "お cost"));
    EXPECT_FALSE(has(list, "^|お cost"));
}

TEST_F(PhraseBuilderTest, ChainLimitsOfFifteenEndingsAndTwentyFiveMorae) {
    // Fifteen ぞ after a one-mora stem: 16 morae, kept; sixteen are too many endings.
    std::string text = "書";
    for (int k = 0; k < 16; ++k) text += "ぞ";
    pipeline_->build(text);
    int longestChain = 0;
    for (int i = 0; i < pipeline_->count(); ++i)
        longestChain = std::max<int>(longestChain, pipeline_->candidate(i).endingCount);
    EXPECT_EQ(longestChain, 15);

    // After a 14-mora stem, eleven ぞ make 25 morae, twelve would make 26.
    text = "長";
    for (int k = 0; k < 12; ++k) text += "ぞ";
    pipeline_->build(text);
    longestChain = 0;
    for (int i = 0; i < pipeline_->count(); ++i) {
        const PhraseCandidate& c = pipeline_->candidate(i);
        EXPECT_LE(c.readingLength, kMaxPhraseMorae);
        longestChain = std::max<int>(longestChain, c.endingCount);
    }
    EXPECT_EQ(longestChain, 11);
}

TEST_F(PhraseBuilderTest, CandidateArrayStopsAt686) {
    // Ten endings that follow each other: 10, 100, then the result table fills.
    EXPECT_EQ(pipeline_->build("書ががが"), kPhraseCandidateSlots);
}

TEST_F(PhraseBuilderTest, SingleKanjiRefusesGeminateTe) {
    ASSERT_TRUE(inSingleKanjiList(test::ch("行")));
    ASSERT_TRUE(inSingleKanjiList(test::ch("録")));
    ASSERT_FALSE(inSingleKanjiList(test::ch("歩")));
    const std::vector<std::string> listed = candidates("行って");
    SCOPED_TRACE(pipeline_->trace());
    EXPECT_FALSE(has(listed, "行+って")) << ::testing::PrintToString(listed);
    EXPECT_TRUE(has(listed, "行 cost"));
    const std::vector<std::string> other = candidates("歩って");
    EXPECT_TRUE(has(other, "歩+って cost")) << ::testing::PrintToString(other);
}

TEST_F(PhraseBuilderTest, GodanStemTakesTheKanaOfItsRowAndNoWord) {
    struct Case {
        const char* text;
        const char* candidate;
        bool kept;
    };
    const Case cases[] = {
        {"聞かない", "聞+か+ない cost", true},  // the カ row
        {"聞って", "聞+って", false},           // a ka-row stem takes い, not っ
        {"往って", "往+って cost", true},       // but 行く the geminate
        {"往かない", "往+か+ない cost", true},  // and the カ row
        {"聞が", "聞+が", false},               // the ガ row
        {"書が", "書+が cost", true},           // an ichidan stem is bound to no row
        {"書茶", "書|茶 cost", true},           // a word may follow an ichidan stem
        {"聞茶", "聞|茶", false},               // but never a godan one
    };
    for (const Case& c : cases) {
        const std::vector<std::string> list = candidates(c.text);
        EXPECT_EQ(has(list, c.candidate), c.kept) << c.text << " " << ::testing::PrintToString(list);
    }
}

TEST_F(PhraseBuilderTest, TypesOfHiraganaCandidates) {
    struct Case {
        const char* text;
        const char* candidate;
    };
    const Case cases[] = {
        {"の", "の cost"},              // one character: 5
        {"ね", "ね cost"},              // one character, B3.0x20: 6
        {"これ", "これ cost"},          // longer: 4
        {"ゆっくり", "ゆっくり cost"},  // longer, B2.0x08: 2
        {"茶", "茶 cost"},              // no kana: 0
    };
    const int types[] = {kPhraseOneKana, kPhraseOneKanaMarked, kPhraseKanaOther, kPhraseKanaWord, kPhrasePlain};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::vector<std::string> list = candidates(cases[i].text);
        const std::string want = std::string(cases[i].candidate) + " ";
        const auto it =
            std::find_if(list.begin(), list.end(), [&](const std::string& s) { return s.rfind(want, 0) == 0; });
        ASSERT_NE(it, list.end()) << cases[i].text << ": " << ::testing::PrintToString(list);
        EXPECT_EQ(it->substr(it->rfind(' ') + 1), std::to_string(types[i])) << *it;
    }
}

TEST_F(PhraseBuilderTest, ReplacementClassesOfEndingWords) {
    lex::LexiconSource source;
    source.features = {{0, {0x01, 0x00, 0x20, 0x02}},
                       {128, {0x00, 0x01, 0x00, 10}},
                       {129, {0x00, 0x01, 0x40, 11}},
                       {130, {0x00, 0x11, 0x20, 12}}};
    const auto fixture = test::FixtureTables::pack(source);
    EXPECT_EQ(replacementClass(fixture->tables, 128), 20);
    EXPECT_EQ(replacementClass(fixture->tables, 129), 2);
    EXPECT_EQ(replacementClass(fixture->tables, 130), 0);
    EXPECT_EQ(replacementClass(fixture->tables, 0), 0);
    EXPECT_EQ(replacementClass(fixture->tables, 77), 77);
}

TEST(PhraseEndingsTest, EndingsPastTheKeptResultsMakeTheSameCandidates) {
    // Two stems of one spelling and different masks each meet 726 results
    // after them: the second set no longer fits among the kept results.
    constexpr int kIchidan = 50;
    constexpr int kGodan = 40;  // of the カ row, which か belongs to
    lex::LexiconSource source;
    source.features = {
        {0, {0x01, 0x00, 0x20, 0x02}}, {kIchidan, {0x00, 0x20, 0x20, 0x00}}, {kGodan, {0x00, 0x28, 0x20, 0x00}}};
    source.main = {test::word("書", "カ", 1, kIchidan), test::word("書", "カ", 1, kGodan)};
    const auto lexicon = test::FixtureTables::pack(source);
    // Fifteen closing か after a stem, fifteen open が after those and after each other.
    test::FixtureEndings endings;
    endings.addMask({0x00, 0x20, 0x00}, {});
    endings.addMask({}, {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55,
                         61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75});
    endings.accent = {0x80, 0x00, 0x00};
    endings.phrase = std::vector<uint8_t>(kPhraseRowBytes, 0);
    std::vector<gen::EndingEntry> table;
    for (int n = 41; n <= 55; ++n) table.push_back(test::FixtureEndings::entry("か", "カ", n, 1, 1, 1, true));
    for (int n = 61; n <= 75; ++n) table.push_back(test::FixtureEndings::entry("が", "ガ", n, 2, 1, 1, false));
    endings.pack(table);
    UnitTable units;
    test::PhrasePipeline pipeline(lexicon->tables, endings.tables, units);
    const int count = pipeline.build("書かがが");
    SCOPED_TRACE(pipeline.trace());
    std::vector<int> numbers[2];
    for (int i = 0; i < count; ++i) {
        const PhraseCandidate& c = pipeline.candidate(i);
        if (c.wordCount != 1 || c.endingCount == 0) continue;
        EXPECT_EQ(c.endingCount, 1);
        EXPECT_EQ(c.length, 2);
        EXPECT_EQ(c.readingLength, 2);
        EXPECT_EQ(c.hiraganaCount, 1);
        numbers[c.words[0].wordClass == kGodan ? 1 : 0].push_back(c.endings[0].endingNumber());
    }
    for (std::vector<int>& n : numbers) std::sort(n.begin(), n.end());
    EXPECT_EQ(numbers[0].size(), 15u);
    EXPECT_EQ(numbers[0], numbers[1]);
}

TEST(PhraseWordFlagsTest, EveryWordTakesTheFlagsOfItsOwnInfoBytes) {
    // Words of one class that differ only in their info bytes, read in turns
    // by one builder: a flag kept from an earlier word would show.
    constexpr int kOpen = 30;  // a class whose flags read both info bytes
    lex::LexiconSource source;
    source.features = {{0, {0x01, 0x00, 0x20, 0x02}}, {kOpen, {0x00, 0x20, 0x20, 0x00}}};
    struct Case {
        const char* text;
        int info0;
        int info1;
    };
    const Case cases[] = {{"茶", 0, 0x80}, {"書", 0, 0x00}, {"歩", 0x80, 0x41}, {"聞", 0x80, 0x20}};
    for (const Case& c : cases) source.main.push_back(test::word(c.text, "チャ", 0, kOpen, c.info0, c.info1));
    const auto lexicon = test::FixtureTables::pack(source);
    test::FixtureEndings endings;
    endings.addMask({0x00, 0x20, 0x00}, {});
    endings.accent = {0x80, 0x00, 0x00};
    endings.phrase = std::vector<uint8_t>(kPhraseRowBytes, 0);
    endings.pack({test::FixtureEndings::entry("か", "カ", 26, 1, 1, 1, true)});
    UnitTable units;
    test::PhrasePipeline pipeline(lexicon->tables, endings.tables, units);
    const FeatureRow row = FeatureRow::of(lexicon->tables, kOpen);
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            pipeline.build(c.text);
            const PhraseCandidate* word = pipeline.longest();
            ASSERT_NE(word, nullptr) << c.text;
            ASSERT_EQ(word->wordCount, 1) << c.text;
            const InfoBytes info{static_cast<uint8_t>(c.info0), static_cast<uint8_t>(c.info1)};
            EXPECT_EQ(word->words[0].flags, wordFlags(row, info)) << c.text;
        }
    }
}

// One-word and two-word candidates over the fixture classes.
PhraseCandidate candidateOf(std::initializer_list<int> classes, int type = kPhrasePlain) {
    PhraseCandidate c;
    for (int cls : classes) {
        c.words[c.wordCount].wordClass = static_cast<uint8_t>(cls);
        c.words[c.wordCount].readingLength = 1;
        ++c.wordCount;
    }
    c.type = static_cast<uint8_t>(type);
    return c;
}

TEST_F(PhraseBuilderTest, JunctionFeaturesOfCandidates) {
    struct Case {
        PhraseCandidate c;
        std::array<uint8_t, 4> want;
    };
    PhraseCandidate stemWithEnding = candidateOf({kStem});
    stemWithEnding.endingCount = 1;
    stemWithEnding.endings[0].number = 26;
    PhraseCandidate stemWithStrongEnding = stemWithEnding;
    stemWithStrongEnding.endings[0].number = 31;
    const Case cases[] = {
        {candidateOf({0}), {0x20, 0, 0, 0}},              // a noun: B2.0x21
        {candidateOf({0, 0}), {0x20, 0, 0, 0}},           // masks share bits: one byte
        {candidateOf({kPrefix, 0}), {0x00, 0x20, 0, 0}},  // prefix mask 0 in byte 0
        {candidateOf({kAdverb}), {0x30, 0, 0, 0}},        // B2.0x08 adds 0x10
        {candidateOf({kMarked}), {0x20, 0, 0, 0}},
        {candidateOf({kPronoun}, kPhraseOneKanaMarked), {0x02, 0, 0, 0}},
        {stemWithEnding, {0x20, 0, 0, 0}},        // B1.0x20 before an ending off the list
        {stemWithStrongEnding, {0x80, 0, 0, 0}},  // ... and on it
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint8_t f[4] = {9, 9, 9, 9};
        pipeline_->builder().junctionFeatures(f, cases[i].c);
        EXPECT_EQ(std::vector<uint8_t>(f, f + 4), std::vector<uint8_t>(cases[i].want.begin(), cases[i].want.end()))
            << "case " << i;
    }
}

TEST_F(PhraseBuilderTest, FeaturesBByTheBareRule) {
    struct Case {
        PhraseCandidate c;
        uint8_t want;
    };
    PhraseCandidate high = candidateOf({0});
    high.words[0].flags = kWordI0High;
    PhraseCandidate unread = candidateOf({0});
    unread.words[0].readingLength = 0;
    unread.endingCount = 1;
    unread.endings[0].number = 26;
    const Case cases[] = {
        {candidateOf({0}), 0xA3},        // B2 exactly 0x20 alone: 0xA0 and 0x03
        {candidateOf({0, 0}), 0xA0},     // ... not for two words
        {high, 0x03},                    // I0.0x80
        {candidateOf({kAdverb}), 0xD0},  // B2.0x08
        {candidateOf({kMarked}), 0xA3},  // B3.0x20 adds 0x02
        {candidateOf({kStem}), 0xA0},
        {candidateOf({kBare}), 0x84},  // nothing set
        {candidateOf({kBare}, kPhraseReread), 0xA0},
        {unread, 0x02},  // one word without a reading, with endings
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint8_t b[6];
        phraseFeaturesB(cases[i].c, 0, lexicon_->tables, endings_.tables, 0, b);
        EXPECT_EQ(b[0], cases[i].want) << "case " << i;
    }
}

TEST(EndingFeatureRuleTest, FeaturesAByEndingNumber) {
    struct Case {
        int number;
        std::array<uint8_t, 4> want;
        bool marks;
    };
    // Applied on 0x02 0x02 0xFF 0x00.
    const Case cases[] = {
        {5, {0x02, 0x80, 0xFF, 0x00}, false},  {30, {0x02, 0x80, 0xC0, 0x00}, false},
        {31, {0x02, 0x80, 0x30, 0x00}, false}, {41, {0x40, 0x02, 0xC0, 0x00}, false},
        {44, {0x40, 0x02, 0x03, 0x00}, false}, {48, {0x40, 0x02, 0x0C, 0x00}, false},
        {51, {0x02, 0x80, 0x00, 0x00}, false}, {19, {0x02, 0x20, 0xFF, 0x00}, false},
        {94, {0x02, 0x22, 0xFF, 0x00}, false}, {73, {0x02, 0x02, 0x0C, 0x00}, false},
        {76, {0x02, 0x02, 0xFF, 0x10}, true},  {82, {0x02, 0x02, 0x0C, 0x00}, true},
        {84, {0x02, 0x02, 0xFF, 0x01}, false}, {101, {0x02, 0x02, 0xC0, 0x00}, false},
    };
    for (const Case& c : cases) {
        uint8_t f[4] = {0x02, 0x02, 0xFF, 0x00};
        EXPECT_EQ(applyEndingFeature(f, c.number), c.marks) << c.number;
        EXPECT_EQ(std::vector<uint8_t>(f, f + 4), std::vector<uint8_t>(c.want.begin(), c.want.end())) << c.number;
    }
}

TEST(JunctionRuleTest, HandWorkedPairs) {
    struct Case {
        std::array<uint8_t, 4> p, q;
        int lastEnding, flag, want;
    };
    const Case cases[] = {
        {{33, 0, 0, 0}, {0x20, 0, 0, 0}, 0, 0, 0x97},          // a fixed strong junction
        {{0xA3, 0, 0, 0}, {0x20, 0, 0, 0}, 0, 0, 0x81},        // noun, noun: kind 4, e 0
        {{0x84, 0, 0, 0}, {0x20, 0, 0, 0}, 0, 0, 0},           // nothing in common
        {{0x84, 0, 0, 0x20}, {0x20, 0, 0, 0x40}, 0, 0, 0x81},  // the byte-3 pair joins anyway
        {{0xA0, 0x0C, 0x01, 0}, {0x20, 0, 0x30, 0}, 0, 0, 0},  // p[2] bit 0 and no common form
        {{0xA0, 0x0C, 0x01, 0}, {0x20, 0, 0x30, 0}, 0, 1, 0x81},
        {{0xA0, 0x0C, 0x01, 0}, {0x20, 0, 0x0C, 0}, 0, 0, 0x81},
        {{0xA0, 0, 0, 0}, {0x20, 0, 0, 0}, 76, 0, 0x80},  // kinds 2 and 4 by the last ending
        {{0xA0, 0, 0, 0}, {0x20, 0, 0, 0}, 22, 0, 0x83},
        {{0xA0, 0, 0, 0}, {0x20, 0, 0, 0}, 30, 0, 0x82},
        {{0xA0, 0, 0, 0}, {0x20, 0, 0, 0}, 88, 0, 0x84},
        {{0xA0, 0, 0, 0}, {0x20, 0, 0, 0}, 100, 0, 0x87},
        {{0x80, 0, 0, 0}, {0x80, 0, 0, 0}, 0, 0, 0x8A},  // kind 8 by the last ending
        {{0x80, 0, 0, 0}, {0x80, 0, 0, 0}, 30, 0, 0x88},
        {{0x80, 0, 0, 0x80}, {0x80, 0, 0, 0}, 0, 0, 0x8E},
        {{0x80, 0, 0, 0x01}, {0x80, 0, 0, 0}, 0, 0, 0x89},
        {{0x80, 0, 0, 0}, {0x80, 0, 0, 0}, 85, 0, 0x8B},
        {{0x80, 0, 0, 0}, {0x80, 0, 0, 0}, 87, 0, 0x8C},
        {{0x80, 0, 0x10, 0}, {0x80, 0, 0, 0}, 100, 0, 0x8D},
        {{0x80, 0, 0x80, 0}, {0x80, 0, 0, 0}, 0, 0, 0x8F},
        {{0x80, 0, 0, 0}, {0x80, 0x80, 0, 0}, 0, 0, 0xCA},  // d2 adds 0x40
        {{0x04, 0, 0, 0}, {0x04, 0, 0, 0}, 0, 0, 0x97},     // kind 9
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint8_t q[4];
        std::copy(cases[i].q.begin(), cases[i].q.end(), q);
        EXPECT_EQ(junctionRule(cases[i].p.data(), q, cases[i].lastEnding, cases[i].flag), cases[i].want)
            << "case " << i;
    }
    uint8_t q[4] = {2, 0, 0, 0};
    const uint8_t p[4] = {0xA0, 0, 0, 0};
    EXPECT_EQ(junctionRule(p, q, 0, 0), 0x8A);  // as 0xE4: bits 0x20 and 0x80 in common, kind 8
    EXPECT_EQ(q[0], 0xE4);                      // written back

    EXPECT_EQ(junctionWeight(0x97), 0);
    EXPECT_EQ(junctionWeight(0x81), 1);
    EXPECT_EQ(junctionWeight(0x8B), 8);
    EXPECT_EQ(junctionWeight(0xD0), 10);
}

TEST_F(PhraseBuilderTest, JunctionScoreOfNeighbours) {
    // Noun then noun: the rule joins them (0x81, weight 1).
    const JunctionScore nouns = pipeline_->builder().junction(candidateOf({0}), candidateOf({0}));
    EXPECT_FALSE(nouns.forbidden);
    EXPECT_EQ(nouns.adjustment, 3);
    EXPECT_EQ(nouns.bonus, 0);
    // A word whose features B are 0x84 before a noun: no common bit.
    const JunctionScore apart = pipeline_->builder().junction(candidateOf({kBare}), candidateOf({kPronoun}));
    EXPECT_EQ(apart.adjustment, 0);
    EXPECT_EQ(apart.bonus, 0);
}

TEST(EndingFeaturesTest, BitsByEndingNumber) {
    struct Case {
        int number;
        uint8_t flag;
        std::array<uint8_t, 6> want;
    };
    const Case cases[] = {
        {83, 0, {0, 0, 0, 0, 0, 0x02}}, {76, 0, {0, 0, 0, 0, 0, 0x10}}, {80, 0, {0, 0, 0, 0, 0, 0x08}},
        {81, 0, {0, 0, 0, 0, 0, 0x04}}, {84, 0, {0, 0, 0, 0, 0, 0x01}}, {85, 0, {0, 0x0C, 0, 0, 0, 0}},
        {86, 1, {0xC0, 0, 0, 0, 0, 0}}, {87, 0, {0, 0, 0, 0, 0, 0}},    {50, 1, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t g[6] = {};
        PhraseBuilder::endingFeatures(g, c.number, c.flag);
        EXPECT_EQ(std::vector<uint8_t>(g, g + 6), std::vector<uint8_t>(c.want.begin(), c.want.end())) << c.number;
    }
}

}  // namespace
}  // namespace dic
