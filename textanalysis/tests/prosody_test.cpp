// The prosody stage on hand-built phrases: breath groups at the 25-mora
// limit, accent levels, the sound rules of the packing and the pauses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textanalysis/inputqueue.h"
#include "textanalysis/prosodybuilder.h"
#include "textanalysis/romajiformat.h"
#include "textanalysis/romsettings.h"
#include "textanalysis/tagqueue.h"
#include "synth/textbuffer.h"

namespace dic {
namespace {

constexpr uint8_t kKa = 0, kTa = 32, kQ = 253, kN = 254, kHya = 80, kPya = 64, kTsu = 50;

// One accent unit of `morae` codes kKa (or `codes`) at `position`.
ProsodyPhrase phrase(int morae, int accent, int16_t position, uint8_t endType, std::vector<uint8_t> codes = {}) {
    ProsodyPhrase p;
    p.endType = endType;
    p.moraCount = static_cast<uint8_t>(morae);
    for (int i = 0; i < morae; ++i) p.codes[i] = i < static_cast<int>(codes.size()) ? codes[i] : kKa;
    p.unitCount = 1;
    p.units[0] = {static_cast<uint8_t>(morae), static_cast<uint8_t>(accent), position, 3};
    return p;
}

// Features that make two neighbouring phrases join (junction code 0x8A).
ProsodyPhrase joining(ProsodyPhrase p) {
    p.featuresA[0] = 0x80;
    p.featuresB[0] = 0x80;
    return p;
}

std::vector<int> groupMorae(const ProsodyBuilder& b) {
    std::vector<int> out;
    for (const BreathGroup& g : b.groups()) out.push_back(g.totalMorae);
    return out;
}

TEST(ProsodyTest, OneLoanwordMakesOneGroupEndingTheSentence) {
    // コンピューター。: ko N pyu - ta -, nucleus 3.
    std::vector<ProsodyPhrase> phrases = {phrase(6, 3, 0, 4, {4, kN, 66, 242, kTa, 240})};
    ProsodyBuilder builder;
    ASSERT_EQ(builder.build(phrases, 0), 0);
    ASSERT_EQ(builder.groups().size(), 1u);
    const BreathGroup& g = builder.groups()[0];
    EXPECT_EQ(g.pause, 488);
    EXPECT_EQ(g.endType, 4);
    ASSERT_EQ(g.phraseCount, 1);
    const OutputWord& w = g.phrases[0].words[0];
    EXPECT_EQ(w.accentOrLength, 3);
    EXPECT_EQ(w.level, 3);  // 4 for an early nucleus, lowered as the group's last word

    RomSettings settings("test");
    InputQueue items(&settings);
    TagQueue tags;
    FormatContext context;
    context.tags = &tags;
    context.items = &items;
    context.sentencePosition = 7;
    synth::TextBuffer* out = synth::tbufCreate(64);
    ASSERT_EQ(formatSentence(context, builder.groups(), false, out), 1);
    EXPECT_STREQ(synth::tbufData(out), "`i3 `g8_koNpyU'tA. ");
    synth::tbufFree(out);
}

TEST(ProsodyTest, BreathLimitSplitsLongJoinedRuns) {
    struct Case {
        std::vector<int> morae;
        std::vector<int> groups;
    };
    const Case cases[] = {
        {{13, 12}, {25}},
        {{13, 13}, {13, 13}},
        // 40 morae: the target is 13 (17 before a full stop); the boundary at
        // 20 scores highest, and the rest fits.
        {{10, 10, 10, 10}, {20, 20}},
        // 30 morae: the target is 20 before a full stop.
        {{5, 5, 5, 5, 5, 5}, {20, 10}},
    };
    for (const Case& c : cases) {
        std::vector<ProsodyPhrase> phrases;
        int16_t position = 0;
        for (size_t i = 0; i < c.morae.size(); ++i) {
            const uint8_t endType = i + 1 == c.morae.size() ? 4 : 1;
            phrases.push_back(joining(phrase(c.morae[i], 0, position, endType)));
            position = static_cast<int16_t>(position + c.morae[i]);
        }
        ProsodyBuilder builder;
        ASSERT_EQ(builder.build(phrases, 0), 0);
        EXPECT_EQ(groupMorae(builder), c.groups) << c.morae.size() << " phrases";
        const auto& groups = builder.groups();
        for (size_t g = 0; g + 1 < groups.size(); ++g) EXPECT_LE(groups[g].pause, 72);
        EXPECT_EQ(groups.back().pause, 488);
    }
}

TEST(ProsodyTest, UnjoinedPhrasesAreGroupsOfTheirOwn) {
    // Zero features join nothing: each phrase ends a group.
    std::vector<ProsodyPhrase> phrases = {phrase(3, 1, 0, 1), phrase(2, 0, 3, 3), phrase(4, 2, 5, 4)};
    ProsodyBuilder builder;
    ASSERT_EQ(builder.build(phrases, 0), 0);
    EXPECT_EQ(groupMorae(builder), (std::vector<int>{3, 2, 4}));
    EXPECT_EQ(builder.groups()[1].pause, 150);                    // a comma
    EXPECT_EQ(builder.groups()[0].phrases[0].words[0].level, 3);  // nucleus 1 of 3: level 4, then lowered
}

TEST(ProsodyTest, AccentLevelsOfWordsAndEndings) {
    // A word accented on its last mora, then a two-mora ending.
    ProsodyPhrase p = phrase(5, 3, 0, 4);
    p.units[0].morae = 3;
    p.endingCount = 1;
    p.endings[0] = {2, 0, 3, 1};
    std::vector<ProsodyPhrase> phrases = {p};
    ProsodyBuilder builder;
    ASSERT_EQ(builder.build(phrases, 0), 0);
    const OutputPhrase& out = builder.groups()[0].phrases[0];
    ASSERT_EQ(out.wordCount, 2);
    EXPECT_EQ(out.words[0].level, 3);
    EXPECT_EQ(out.words[1].level, 5);  // an ending is level 1, lowered as the last word
    EXPECT_EQ(out.words[1].morae, 2);
    EXPECT_EQ(out.words[1].position, 3);
}

TEST(ProsodyTest, SoundRulesOfThePacking) {
    struct Case {
        std::vector<uint8_t> codes;
        std::vector<uint8_t> packed;
    };
    const Case cases[] = {
        {{kQ}, {kTsu}},            // a lone geminate terminates and is said as tsu
        {{kQ, kTa}, {kTsu, kTa}},  // group-initial geminate
        {{kKa, kQ, kHya}, {kKa, kQ, kPya}},
        {{kKa, kTa, kQ}, {kKa, kTa}},  // a trailing geminate is dropped
    };
    for (const Case& c : cases) {
        std::vector<ProsodyPhrase> phrases = {phrase(static_cast<int>(c.codes.size()), 0, 0, 4, c.codes)};
        ProsodyBuilder builder;
        ASSERT_EQ(builder.build(phrases, 0), 0);
        ASSERT_EQ(builder.groups().size(), 1u);
        const OutputPhrase& out = builder.groups()[0].phrases[0];
        EXPECT_EQ(std::vector<uint8_t>(out.codes, out.codes + out.moraCount), c.packed);
        EXPECT_EQ(out.words[0].morae, c.packed.size());
    }
}

TEST(ProsodyTest, TagEndedGroupTakesThePauseTotal) {
    std::vector<ProsodyPhrase> phrases = {phrase(2, 1, 0, 2)};
    ProsodyBuilder builder;
    ASSERT_EQ(builder.build(phrases, 0x12345), 0);
    EXPECT_EQ(builder.groups()[0].pause, 0xFFFF);  // saturated
    phrases = {phrase(2, 1, 0, 2)};
    ASSERT_EQ(builder.build(phrases, 300), 0);
    EXPECT_EQ(builder.groups()[0].pause, 300);
}

TEST(ProsodyTest, DeaccentingJunctionDropsTheFirstWordsAccent) {
    // p[2] bit 7 turns the junction code into 0x8F.
    ProsodyPhrase a = joining(phrase(3, 1, 0, 1));
    a.featuresB[2] = 0x80;
    ProsodyPhrase b = joining(phrase(3, 2, 3, 4));
    std::vector<ProsodyPhrase> phrases = {a, b};
    ProsodyBuilder builder;
    ASSERT_EQ(builder.build(phrases, 0), 0);
    ASSERT_EQ(builder.groups().size(), 1u);
    const OutputPhrase& out = builder.groups()[0].phrases[0];
    EXPECT_EQ(out.words[0].accentOrLength, 3);  // unaccented: its length
    EXPECT_EQ(out.words[0].level, 3);
}

}  // namespace
}  // namespace dic
