// Latin-letter words in the lattice: the run the reader takes, when it is
// spelled letter by letter, the candidate it makes, and the reading through
// the whole analysis.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "textanalysis/alphaword.h"
#include "textanalysis/analysisengine.h"
#include "textanalysis/gen/alphaderive.h"
#include "textanalysis/gen/alphasyllables.h"
#include "textanalysis/latinreadings.h"
#include "textanalysis/morphlattice.h"
#include "textanalysis/romsettings.h"
#include "latticefixture.h"
#include "textfixture.h"

namespace dic {
namespace {

using Codes = std::vector<uint8_t>;

const Codes kNameU{146, 242};
const Codes kNameS{251, 18};

// Every lower-case letter reads "a": the candidate's length shows the run.
std::vector<lex::AlphaRule> plainRules() {
    std::vector<lex::AlphaRule> r = lex::letterNameRules();
    for (char c = 'a'; c <= 'z'; ++c) r.push_back({std::string(1, c), "a", "", 0, 0});
    r.push_back({"%", "", "", 0, 0});
    return r;
}

class AlphaWordTest : public test::LatticeFixture {
protected:
    AlphaWordTest() {
        lex::LexiconSource source;
        source.features.push_back({0, {0x01, 0x00, 0x20, 0x02}});
        // The Latin-word table holds "abc" but no "us".
        source.latin.push_back(test::word("abc", "エービーシー", 3, 0, 0x17, 0, true));
        useLexicon(source);
        lattice_.setAlphaRules(&builtinAlphaRules());
    }

    // The candidates with a reading at a position (the start node left out).
    std::vector<MorphCandidate> at(int position) const {
        std::vector<MorphCandidate> out;
        for (int i = 0; i < lattice_.count(); ++i) {
            const MorphCandidate& c = lattice_.candidate(i);
            if (c.start == position && c.surfaceLength > 0) out.push_back(c);
        }
        return out;
    }

    static Codes inlineReading(const MorphCandidate& c) {
        return Codes(c.reading, c.reading + std::min<int>(c.readingLength, kInlineMorae));
    }

    static void expectLetter(const std::vector<MorphCandidate>& hits, const Codes& name) {
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].surfaceLength, 1);
        EXPECT_EQ(inlineReading(hits[0]), name);
        EXPECT_EQ(hits[0].accent, 1);
        EXPECT_EQ(hits[0].info0, kAlphaWordInfo0);
        EXPECT_EQ(hits[0].info1, 0);
    }
};

TEST_F(AlphaWordTest, TwoCapitalsNotInTheTableAreSpelled) {
    build("ＵＳ");
    expectLetter(at(0), kNameU);
    expectLetter(at(1), kNameS);
    // The table's own word still comes from the table.
    build("ａｂｃ");
    ASSERT_FALSE(at(0).empty());
    EXPECT_EQ(at(0)[0].sourceKind, kSourceTable);
}

TEST_F(AlphaWordTest, WordReadByTheRules) {
    build("ｓｃｈｏｏｌ");
    const std::vector<MorphCandidate> hits = at(0);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].surfaceLength, 6);
    EXPECT_EQ(inlineReading(hits[0]), (Codes{18, 2, 242, 130}));  // su ku - ru
    EXPECT_EQ(hits[0].accent, 2);
    EXPECT_EQ(hits[0].wordClass, 0);
    EXPECT_EQ(hits[0].info0, kAlphaWordInfo0);
    EXPECT_EQ(hits[0].info1, kAlphaWordInfo1);
    // A capital first is part of the word; a capital after a lower-case letter ends it.
    build("Ｓｃｈｏｏｌ");
    ASSERT_EQ(at(0).size(), 1u);
    EXPECT_EQ(at(0)[0].surfaceLength, 6);
    build("ｓｃｈｏｏｌＵＳ");
    ASSERT_EQ(at(0).size(), 1u);
    EXPECT_EQ(at(0)[0].surfaceLength, 6);
    expectLetter(at(6), kNameU);
    expectLetter(at(7), kNameS);
}

TEST_F(AlphaWordTest, SpellOutReadsEveryLetterByItsName) {
    lattice_.setSpellOut(true);
    build("ｕｓ");
    expectLetter(at(0), kNameU);
    expectLetter(at(1), kNameS);
}

TEST_F(AlphaWordTest, RunLengthAndMoraLimits) {
    const lex::PackedRuleSet spelling(plainRules());
    const lex::PackedRuleSet syllables(lex::syllableRules());
    const AlphaRules rules{spelling.set(), syllables.set()};
    lattice_.setAlphaRules(&rules);
    const std::string sixteen = "ｂｂｂｂｂｂｂａｂｂｂｂｂｂｂｂ";
    build(sixteen.c_str());
    ASSERT_EQ(at(0).size(), 1u);
    EXPECT_EQ(at(0)[0].surfaceLength, 16);
    EXPECT_EQ(at(0)[0].readingLength, 16);
    // A run of 17 is read as a single letter.
    build((sixteen + "ｂ").c_str());
    expectLetter(at(0), Codes{201, 241});
    // With the overflow readings full, at most 8 morae.
    const uint8_t ten[10] = {};
    while (!overflow_.full()) ASSERT_GE(overflow_.store(ten, sizeof ten), 0);
    build("ｂａｂａｂａｂａ");
    ASSERT_EQ(at(0).size(), 1u);
    EXPECT_EQ(at(0)[0].readingLength, 8);
    build("ｂａｂａｂａｂａｂ");
    expectLetter(at(0), Codes{201, 241});
}

TEST_F(AlphaWordTest, WithoutRulesEveryLetterIsSpelled) {
    lattice_.setAlphaRules(nullptr);
    build("ｓｃｈｏｏｌ");
    ASSERT_EQ(at(0).size(), 1u);
    EXPECT_EQ(at(0)[0].surfaceLength, 1);
}

TEST_F(AlphaWordTest, ReadingsKeptFromEarlierBuildsFollowTheRulesAndTheLimit) {
    build("ｓｃｈｏｏｌ");
    ASSERT_EQ(at(0).size(), 1u);
    EXPECT_EQ(at(0)[0].readingLength, 4);
    // Other rules read the word anew.
    const lex::PackedRuleSet spelling(plainRules());
    const lex::PackedRuleSet syllables(lex::syllableRules());
    const AlphaRules rules{spelling.set(), syllables.set()};
    lattice_.setAlphaRules(&rules);
    build("ｓｃｈｏｏｌ");
    ASSERT_EQ(at(0).size(), 1u);
    EXPECT_EQ(at(0)[0].readingLength, 6);
    // Nine morae read while the overflow readings had room are too many once they are full.
    build("ｂａｂａｂａｂａｂ");
    ASSERT_EQ(at(0).size(), 1u);
    EXPECT_EQ(at(0)[0].readingLength, 9);
    const uint8_t ten[10] = {};
    while (!overflow_.full()) ASSERT_GE(overflow_.store(ten, sizeof ten), 0);
    build("ｂａｂａｂａｂａｂ");
    expectLetter(at(0), Codes{201, 241});
}

// Keys of 1 to 20 letters, some with capitals, from a fixed generator.
std::vector<std::string> sampleKeys(int count) {
    std::vector<std::string> keys;
    uint32_t state = 12345;
    auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    for (int k = 0; k < count; ++k) {
        std::string key;
        const uint32_t length = 1 + next(k % 50 == 0 ? 20 : 10);
        for (uint32_t c = 0; c < length; ++c) {
            const char letter = static_cast<char>('a' + next(26));
            key += next(8) == 0 ? static_cast<char>(letter - 'a' + 'A') : letter;
        }
        keys.push_back(key);
    }
    return keys;
}

TEST(LatinReadingsTest, EveryKeyReadsAsTheRulesReadIt) {
    const AlphaRules& rules = builtinAlphaRules();
    LatinReadings readings;
    readings.reset(&rules);
    // Far more keys than the readings keep, a few of them again and again.
    const std::vector<std::string> keys = sampleKeys(12000);
    for (size_t i = 0; i < 2 * keys.size(); ++i) {
        const std::string& key = i % 3 == 0 ? keys[i % 40] : keys[i % keys.size()];
        const LatinReadings::Reading& kept = readings.read(key.c_str(), key.size());
        uint8_t codes[kAlphaMaxMorae] = {};
        int accent = 0;
        const int morae = readLatinKey(key.c_str(), rules, codes, kAlphaMaxMorae, &accent);
        ASSERT_EQ(kept.morae, morae) << key;
        if (morae <= 0) continue;
        ASSERT_EQ(kept.accent, accent) << key;
        ASSERT_EQ(Codes(kept.codes, kept.codes + morae), Codes(codes, codes + morae)) << key;
    }
}

TEST(AlphaRunTest, WordEndLetterEndsTheRun) {
    SentenceBuffer sentence;
    const std::string text = test::sjis("ａｂ ｃｄ");
    sentence.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_GE(sentence.cutNextPiece(), 0);
    char key[kAlphaMaxRun + 1];
    EXPECT_EQ(takeLatinRun(sentence, 0, key), 2);
    EXPECT_STREQ(key, "ab");
    EXPECT_EQ(takeLatinRun(sentence, 2, key), 2);
    EXPECT_STREQ(key, "cd");
}

// The whole analysis with the compiled-in tables.
std::string analyse(const char* utf8) {
    RomSettings settings("alpha");
    AnalysisEngine engine(&settings);
    EXPECT_EQ(settings.errorBits(), 0);
    const std::string sjis = test::sjis(utf8);
    EXPECT_EQ(engine.addText(sjis.data(), static_cast<int32_t>(sjis.size()), 0), 1);
    std::string out;
    for (int call = 0; call < 100; ++call) {
        char* text = nullptr;
        const int32_t status = engine.process(&text, 1);
        if (status == 2) out += text;
        if (status != 1 && status != 2) break;
    }
    return out;
}

// The morae of the output, commands, accents and blanks left out.
std::string morae(const std::string& out) {
    std::string plain;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '`') {
            while (i < out.size() && out[i] != ' ' && out[i] != '_') ++i;
        } else if (out[i] != '\'' && out[i] != ' ' && out[i] != '.') {
            plain += out[i];
        }
    }
    return plain;
}

// The words of the output with their accents: commands and punctuation left
// out, one entry per blank-separated word.
std::vector<std::string> words(const std::string& out) {
    std::vector<std::string> found;
    std::string word;
    for (size_t i = 0; i <= out.size(); ++i) {
        const char c = i < out.size() ? out[i] : ' ';
        if (c == '`') {
            while (i < out.size() && out[i] != ' ' && out[i] != '_') ++i;
        } else if (c == ' ') {
            if (!word.empty()) found.push_back(word);
            word.clear();
        } else if (c != '.' && c != ',') {
            word += c;
        }
    }
    return found;
}

TEST(AlphaAnalysisTest, CapitalsReadAsLetterNames) {
    EXPECT_EQ(morae(analyse("ＵＳ。")), "yUesu") << analyse("ＵＳ。");
    EXPECT_EQ(morae(analyse("ｓｃｈｏｏｌ。")), "sukUru") << analyse("ｓｃｈｏｏｌ。");
}

// Letters spelled one by one are content words of one phrase, so they form one
// accent unit and take the compound accent: the first mora of the last name
// (ＵＳ: 2 + 1), as the lexicon's own initialisms read (ＪＲ, ＯＢ, ＮＨＫ).
// None of these letters is a lexicon word on its own.
TEST(AlphaAnalysisTest, SpelledLettersTakeTheCompoundAccent) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"Ｕ。", {"yU'"}},      {"ＵＳ。", {"yUe'su"}}, {"ＳＵ。", {"esuyU'"}},
        {"ＲＫ。", {"ArukE'"}}, {"ＫＲ。", {"kEA'ru"}}, {"ＵＳ、ＵＳ。", {"yUe'su", "yUe'su"}},
    };
    for (const Case& c : cases) {
        const std::string out = analyse(c.text);
        EXPECT_EQ(words(out), c.words) << c.text << " -> " << out;
    }
}

}  // namespace
}  // namespace dic
