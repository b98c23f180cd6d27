// The romaji of mora codes, the words of an output phrase and the breath
// groups of a sentence, from hand-built records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "synth/textbuffer.h"
#include "textanalysis/inputqueue.h"
#include "textanalysis/prosodybuilder.h"
#include "textanalysis/romajiformat.h"
#include "textanalysis/romsettings.h"
#include "textanalysis/tagqueue.h"

namespace dic {
namespace {

// Builds small output records by hand and compares the exact text that comes back for them. Single
// codes go straight to romanizeMora; words and breath groups go through the FormatTest fixture,
// whose context ties the tag queue, the item queue and the positions together. That context keeps
// lastPosition from one call to the next, so a test that formats the same positions again first
// puts it back to -1.
constexpr uint8_t kKa = 0, kZe = 22 * 8 + 3, kTo = 4 * 8 + 4, kTa = 4 * 8, kTSa = 5 * 8, kA = 31 * 8, kLong = 240;
// Below these three, a code is a row times eight plus a vowel part: kZe is 22 * 8 + 3 = 179, and
// kLong starts row 30.
constexpr uint8_t kQ = 253, kN = 254, kEnd = 255;

// All items go into one string because a code may rewrite what is already there: kQ first writes
// Q, which a following consonant replaces, and kLong turns the vowel before it into a capital,
// even across an apostrophe.
std::string romaji(std::initializer_list<int> items) {
    // Codes; -1 stands for an apostrophe written by the caller.
    std::string text;
    for (int item : items) {
        if (item < 0)
            text += '\'';
        else
            romanizeMora(static_cast<uint8_t>(item), text);
    }
    return text;
}

TEST(RomanizeMoraTest, SyllablesGeminatesAndLongVowels) {
    struct Case {
        std::initializer_list<int> codes;
        const char* expected;
    };
    const Case cases[] = {
        {{kKa, -1, kZe}, "ka'ze"},
        {{kTo, kLong}, "tO"},
        {{kTo, -1, kLong}, "tO'"},
        {{kTo, kLong, -1}, "tO'"},
        {{kTo, kLong, kLong}, "tO"},
        {{kN, kLong}, "N"},
        {{kQ, kTa}, "tta"},
        {{kQ, -1, kTa}, "t'ta"},
        {{kQ, kTSa}, "ttSa"},
        {{kTa, kQ}, "taQ"},
        {{kQ, kA}, "Qa"},  // a vowel takes no consonant from it
        {{kQ, kN}, "QN"},
        {{kN, kKa}, "Nka"},
        {{kLong}, ""},
        {{1 * 8 + 1, 27 * 8, kKa}, "ka"},  // full-width-space cells write nothing
        {{kKa, 7, kKa}, "kaka"},           // vowel parts 5 to 7 write nothing
    };
    for (const Case& c : cases) EXPECT_EQ(romaji(c.codes), c.expected);
    std::string text;
    EXPECT_EQ(romanizeMora(kEnd, text), 0);
    EXPECT_EQ(romanizeMora(kKa, text), 1);
}

OutputWord word(uint8_t accent, uint8_t morae, int16_t position, uint8_t level) {
    OutputWord w;
    w.accentOrLength = accent;
    w.morae = morae;
    w.position = position;
    w.level = level;
    return w;
}

// Appending through the counters relies on a new OutputPhrase starting with both at zero. The
// closing kEnd isn't counted in moraCount, so codes needs one place more than its morae.
OutputPhrase phrase(std::initializer_list<OutputWord> words, std::initializer_list<uint8_t> codes) {
    OutputPhrase p;
    for (const OutputWord& w : words) p.words[p.wordCount++] = w;
    for (uint8_t c : codes) p.codes[p.moraCount++] = c;
    p.codes[p.moraCount] = kEnd;
    return p;
}

BreathGroup group(std::initializer_list<OutputPhrase> phrases, uint16_t pause, uint8_t endType) {
    BreathGroup g;
    for (const OutputPhrase& p : phrases) g.phrases[g.phraseCount++] = p;
    g.pause = pause;
    g.endType = endType;
    return g;
}

class FormatTest : public ::testing::Test {
protected:
    FormatTest() : settings_("test"), items_(&settings_), out_(synth::tbufCreate(256)) {
        context_.tags = &tags_;
        context_.items = &items_;
    }
    ~FormatTest() override { synth::tbufFree(out_); }

    // Clears the buffer first, so the result is the text of this call alone, while the queues and
    // the context carry over.
    std::string format(const std::vector<BreathGroup>& groups, bool endOfInput = false) {
        synth::tbufClear(out_);
        EXPECT_EQ(formatSentence(context_, groups, endOfInput, out_), 1);
        return synth::tbufData(out_);
    }
    void tag(const char* text, int16_t position) { ASSERT_EQ(tags_.push(text, std::strlen(text), position), 1); }

    RomSettings settings_;
    InputQueue items_;
    TagQueue tags_;
    FormatContext context_;
    synth::TextBuffer* out_;
};

TEST_F(FormatTest, WordWithLevelAndCoverage) {
    std::string work;
    // The coverage count is the last position covered minus lastPosition. With no word after this
    // one, the sentence position closes the range: 1 - (-1) = 2.
    context_.sentencePosition = 1;
    formatWords(context_, phrase({word(1, 2, 0, 4)}, {kKa, kZe}), nullptr, work);
    EXPECT_EQ(work, "`i4 `g2_ka'ze ");
    EXPECT_EQ(context_.lastPosition, 1);
}

TEST_F(FormatTest, LongestWordIsWrittenWhole) {
    // Every command at its widest: level 6, a ten-digit count, 30 three-letter
    // morae and the nucleus after the last of them.
    OutputPhrase p;
    p.words[p.wordCount++] = word(OutputPhrase::kMaxCodes, OutputPhrase::kMaxCodes, 0, 6);
    for (int i = 0; i < OutputPhrase::kMaxCodes; ++i) p.codes[p.moraCount++] = kTSa;
    p.codes[p.moraCount] = kEnd;
    // Counted from a lastPosition of -1, this gives exactly INT32_MAX, the largest count that
    // fits.
    context_.sentencePosition = INT32_MAX - 1;
    std::string work;
    formatWords(context_, p, nullptr, work);
    std::string expected = "`i0 `g2147483647_";
    for (int i = 0; i < OutputPhrase::kMaxCodes; ++i) expected += "tSa";
    EXPECT_EQ(work, expected + "' ");
}

TEST_F(FormatTest, AccentMarkGoesBeforeTheNucleusOnly) {
    struct Case {
        const char* what;
        uint8_t accent;
        uint8_t morae;
        std::initializer_list<uint8_t> codes;
        const char* expected;
    };
    // The mark follows as many morae as the accent says, and its place is checked before the end
    // code: with kEnd at index 1, accent 1 still gets its mark, while accent 2 is never reached.
    const Case cases[] = {
        {"a word without morae has no mark", 0, 0, {}, "`i3 `g1_ "},
        {"an accent on the first mora", 1, 2, {kKa, kZe}, "`i3 `g1_ka'ze "},
        {"an unaccented word: after the last", 2, 2, {kKa, kZe}, "`i3 `g1_kaze' "},
        {"a nucleus past the word's morae", 3, 2, {kKa, kZe}, "`i3 `g1_kaze "},
        {"the end code stops before the nucleus", 2, 3, {kKa, kEnd, kZe}, "`i3 `g1_ka "},
        {"the end code at the nucleus keeps the mark", 1, 2, {kKa, kEnd}, "`i3 `g1_ka' "},
    };
    for (const Case& c : cases) {
        std::string work;
        context_.lastPosition = -1;
        context_.sentencePosition = 0;
        formatWords(context_, phrase({word(c.accent, c.morae, 0, 3)}, c.codes), nullptr, work);
        EXPECT_EQ(work, c.expected) << c.what;
    }
}

TEST_F(FormatTest, WordPastTheLastCodeStopsAtIt) {
    // The second word starts two codes before the end of the codes: only
    // those are written, with the mark when the nucleus is the code after.
    OutputPhrase p;
    p.words[p.wordCount++] = word(OutputPhrase::kMaxCodes - 2, OutputPhrase::kMaxCodes - 2, 0, 3);
    // Starts at code 28 and claims four morae, but kEnd stands at index 30, so two are written.
    // Accent 2 falls on that kEnd and still gives the mark.
    p.words[p.wordCount++] = word(2, 4, 1, 3);
    for (int i = 0; i < OutputPhrase::kMaxCodes; ++i) p.codes[p.moraCount++] = kKa;
    p.codes[p.moraCount] = kEnd;
    context_.sentencePosition = 1;
    std::string work;
    formatWords(context_, p, nullptr, work);
    std::string first = "`i3 `g1_";
    for (int i = 0; i < OutputPhrase::kMaxCodes - 2; ++i) first += "ka";
    EXPECT_EQ(work, first + "' `i3 `g1_kaka' ");
}

TEST_F(FormatTest, GeminateTakesTheConsonantAfterItWithinAWord) {
    struct Case {
        std::initializer_list<uint8_t> codes;
        uint8_t accent;
        const char* expected;
    };
    // The whole word is written into one string, so the Q of the first case becomes t although the
    // mark for accent 2 already stands behind it.
    const Case cases[] = {
        {{kKa, kQ, kTa}, 2, "`i3 `g3_kat'ta "},  // across the nucleus mark
        {{kQ, kA, kKa}, 3, "`i3 `g3_Qaka' "},
        {{kQ, kTSa, kLong}, 3, "`i3 `g3_ttSA' "},
    };
    for (const Case& c : cases) {
        std::string work;
        context_.lastPosition = -1;
        context_.sentencePosition = 2;
        formatWords(context_, phrase({word(c.accent, 3, 0, 3)}, c.codes), nullptr, work);
        EXPECT_EQ(work, c.expected);
    }
}

TEST_F(FormatTest, CoverageRunsToTheNextWordAndNeverBelowZero) {
    std::string work;
    context_.sentencePosition = 9;
    // The second word starts before the first: its count would be negative.
    const OutputPhrase first = phrase({word(2, 2, 0, 3), word(2, 2, 4, 6)}, {kKa, kZe, kTo, kTa});
    // The first word runs up to position 3, just before the next at 4: 3 - (-1) = 4. The second
    // would end before position 2, so its count is 1 - 3 = -2, written as 0; lastPosition still
    // moves back to 1.
    const OutputPhrase next = phrase({word(1, 1, 2, 1)}, {kKa});
    formatWords(context_, first, &next, work);
    EXPECT_EQ(work, "`i3 `g4_kaze' `i0 `g0_tota' ");
    EXPECT_EQ(context_.lastPosition, 1);
}

TEST_F(FormatTest, GroupEndsAndSentenceTypes) {
    context_.sentencePosition = 3;
    const OutputPhrase a = phrase({word(2, 2, 0, 2)}, {kKa, kZe});
    const OutputPhrase b = phrase({word(1, 2, 2, 2)}, {kTo, kLong});
    // Group a covers up to 1, just before b starts at 2, and b runs to 3, so both count 2. In b
    // the mark is written after the first mora and kLong then changes the o in front of it.
    EXPECT_EQ(format({group({a}, 72, 1), group({b}, 488, 5)}), "`i2 `g2_kaze', `i2 `g2_tO'? ");
    context_.lastPosition = -1;
    EXPECT_EQ(format({group({a}, 150, 3)}), "`i2 `g4_kaze'. ");
    context_.lastPosition = -1;
    EXPECT_EQ(format({group({a}, 488, 6)}), "`i2 `g4_kaze'! ");
}

TEST_F(FormatTest, HiddenGroupIsNotWritten) {
    context_.sentencePosition = 1;
    BreathGroup hidden = group({phrase({word(2, 2, 0, 3)}, {kKa, kZe})}, 0, 2);
    // With both features set on this type 2 group without a pause, its words are left out, yet the
    // call still returns 1, as format() checks.
    hidden.featureA = hidden.featureB = 1;
    EXPECT_EQ(format({hidden}), "");
}

TEST_F(FormatTest, TagsEscapedByModeAndKind) {
    const OutputPhrase a = phrase({word(2, 2, 0, 3)}, {kKa, kZe});
    struct Case {
        int32_t mode;
        const char* tag;
        const char* expected;
    };
    // Mode 0 puts two backslashes before the tag. Mode 1 lets `v5 through as it is but still
    // escapes `g, `i and `ui, the commands that the formatter writes itself.
    const Case cases[] = {
        {0, "`v5", " \\\\`v5 `i3 `g2_kaze'. "}, {1, "`v5", "`v5 `i3 `g2_kaze'. "},
        {1, "`g3", " \\\\`g3 `i3 `g2_kaze'. "}, {1, "`i2", " \\\\`i2 `i3 `g2_kaze'. "},
        {1, "`ui", " \\\\`ui `i3 `g2_kaze'. "},
    };
    for (const Case& c : cases) {
        context_.annotationMode = c.mode;
        context_.lastPosition = -1;
        context_.sentencePosition = 1;
        tag(c.tag, 0);
        EXPECT_EQ(format({group({a}, 150, 3)}), c.expected) << c.tag;
        EXPECT_EQ(tags_.count(), 0);
    }
}

TEST_F(FormatTest, TagAfterTheLastWordAndSpellOut) {
    const OutputPhrase a = phrase({word(2, 2, 0, 3)}, {kKa, kZe});
    context_.sentencePosition = 5;
    // Position 3 lies past the word's start at 0 and within the sentence position 5, so the tag
    // comes after the last word but before the full stop.
    tag("`ts1", 3);
    EXPECT_EQ(format({group({a}, 150, 3)}), "`i3 `g6_kaze' \\\\`ts1. ");
    EXPECT_EQ(context_.spellOut, 0);  // mode 0 never examines tags
    context_.annotationMode = 1;
    context_.lastPosition = -1;
    tag("`ts2", 3);
    EXPECT_EQ(format({group({a}, 150, 3)}), "`i3 `g6_kaze' `ts2. ");
    EXPECT_EQ(context_.spellOut, 2);
}

TEST_F(FormatTest, IndexMarkBeforeTheTextAndFlushAtEndOfInput) {
    // The mark at -1 precedes the text. The one at 5 and the tag at 7 lie beyond sentence position
    // 1 and wait for the end-of-input flush, which here writes the tag before the mark despite its
    // later position.
    ASSERT_TRUE(items_.push(std::make_unique<IndexMarkItem>(-1)));
    ASSERT_TRUE(items_.push(std::make_unique<IndexMarkItem>(5)));
    tag("`p9", 7);
    context_.sentencePosition = 1;
    EXPECT_EQ(format({group({phrase({word(2, 2, 0, 3)}, {kKa, kZe})}, 150, 3)}, true),
              " `ui `i3 `g2_kaze'.  \\\\`p9  `ui");
    EXPECT_TRUE(items_.empty());
    EXPECT_EQ(tags_.count(), 0);
}

}  // namespace
}  // namespace dic
