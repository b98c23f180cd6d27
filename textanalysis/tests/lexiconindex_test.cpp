// The indexes derived from the packed lexicon tables answer exactly as the
// scans of the packed tables they replace: key lower bounds against a plain
// lower bound, the page search against the index entries, and every lookup
// of the lattice builder over the corpus sentences against the same lookup
// on the tables without their index, and against builders too short-lived
// to keep walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "textanalysis/latticebuilder.h"
#include "textanalysis/lexiconindex.h"
#include "textanalysis/sentencebuffer.h"
#include "textanalysis/tests/textfixture.h"

namespace dic {
namespace {

std::vector<uint8_t> packKeys(const std::vector<SjisChar>& keys, int stride) {
    std::vector<uint8_t> out(keys.size() * static_cast<size_t>(stride) + 2, 0xEE);
    for (size_t i = 0; i < keys.size(); ++i) {
        out[i * static_cast<size_t>(stride)] = static_cast<uint8_t>(keys[i] >> 8);
        out[i * static_cast<size_t>(stride) + 1] = static_cast<uint8_t>(keys[i]);
    }
    return out;
}

TEST(DicKeyLowerBoundTest, FindsTheFirstKeyNotBelowEveryCharacter) {
    const std::vector<std::vector<SjisChar>> cases = {
        {},
        {0x0000},
        {0xFFFF, 0xFFFF},
        {0x8140, 0x8140, 0x8141, 0x82A0, 0x82FF, 0x8300, 0x889F, 0x889F, 0xEAA4, 0xFFFF},
        {0x0001, 0x00FF, 0x0100, 0x7FFF, 0x8000},
    };
    for (const auto& keys : cases) {
        for (const int stride : {2, 4}) {
            const std::vector<uint8_t> packed = packKeys(keys, stride);
            KeyLowerBound index;
            ASSERT_TRUE(index.build(packed.data(), stride, static_cast<int>(keys.size())));
            ASSERT_EQ(index.count(), static_cast<int>(keys.size()));
            for (int c = 0; c <= 0xFFFF; ++c) {
                const auto expected =
                    std::lower_bound(keys.begin(), keys.end(), static_cast<SjisChar>(c)) - keys.begin();
                ASSERT_EQ(index.find(static_cast<SjisChar>(c)), expected) << std::hex << c << " of " << keys.size();
            }
        }
    }
}

TEST(DicKeyLowerBoundTest, KeysOutOfOrderLeaveItEmpty) {
    const std::vector<uint8_t> packed = packKeys({0x8140, 0x8342, 0x8341}, 2);
    KeyLowerBound index;
    EXPECT_FALSE(index.build(packed.data(), 2, 3));
    EXPECT_TRUE(index.empty());
}

// The page of a pair is the first of the entries the page search reads (all
// but the last slot) not below it.
TEST(DicMainLexiconIndexTest, PagesOfBuiltinPairsAreTheirLowerBounds) {
    ASSERT_TRUE(registerBuiltinLexicon());
    const LexiconTables& t = builtinLexicon();
    ASSERT_NE(t.index, nullptr);
    std::vector<std::pair<SjisChar, SjisChar>> entries;
    for (int k = 0; k + 1 < kMainIndexEntries; ++k) entries.emplace_back(t.mainIndexFirst(k), t.mainIndexSecond(k));
    ASSERT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    std::vector<std::pair<SjisChar, SjisChar>> probes = {{0, 0}, {0xFFFF, 0xFFFF}, {0xFFFF, 0}};
    for (const auto& [c1, c2] : entries) {
        for (const int d1 : {-1, 0, 1}) {
            for (const int d2 : {-1, 0, 1}) {
                probes.emplace_back(static_cast<SjisChar>(c1 + d1), static_cast<SjisChar>(c2 + d2));
            }
        }
    }
    for (const auto& probe : probes) {
        const auto expected = std::lower_bound(entries.begin(), entries.end(), probe) - entries.begin();
        ASSERT_EQ(t.index->main.findPage(t, probe.first, probe.second), expected)
            << std::hex << probe.first << " " << probe.second;
    }
}

std::vector<std::string> corpusSentences() {
    std::ifstream in(std::filesystem::path(SK_SOURCE_DIR) / "textanalysis/tests/data/corpus.tsv", std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t from = line.find('\t');
        const size_t to = line.find('\t', from + 1);
        if (from != std::string::npos && to != std::string::npos) out.push_back(line.substr(from + 1, to - from - 1));
    }
    return out;
}

// What one lookup wrote: its hit count and the candidates, field by field.
std::string written(const LatticeBuilder& builder, int slot, int hits) {
    std::ostringstream out;
    out << hits << ':';
    for (int i = slot; i < slot + hits; ++i) {
        const MorphCandidate& c = builder.candidate(i);
        out << ' ' << c.accent << '/' << +c.readingLength << '/' << +c.surfaceLength << '/' << +c.hiraganaCount << '/'
            << +c.wordClass << '/' << +c.info0 << '/' << +c.info1 << '/' << c.start << '/' << c.positionValue << '/'
            << c.textPosition << '/' << c.sourceKind << '/';
        for (const uint8_t code : c.reading) out << +code << '.';
    }
    return out.str();
}

// Latin words, capitals and symbols after each sentence.
std::string withLatinTail(const std::string& sentence) {
    return test::sjis(sentence + "Ｔｈｅ ｆｉｌｅｓ ｔｈｅｒｅ ＦＩＬＥ ａ ａｂ ａｂｏｕｔ ｚｚｚ ｏｆｆ ＵＳＡ．※〒");
}

// Every lookup at every position of every piece, on `tables`.
std::vector<std::string> lookupsOf(const std::vector<std::string>& sentences, const LexiconTables& tables) {
    std::vector<std::string> out;
    for (const std::string& sentence : sentences) {
        const std::string text = withLatinTail(sentence);
        SentenceBuffer buffer;
        OverflowReadings overflow;
        buffer.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        LatticeBuilder builder(buffer, overflow, tables);
        for (int piece = 0; piece < 64 && buffer.cutNextPiece() >= 0 && buffer.pieceLength() > 0; ++piece) {
            for (int p = 0; p < buffer.pieceLength(); ++p) {
                // Twice: the second main-lexicon walk is the kept one.
                for (int round = 0; round < 2; ++round) {
                    out.push_back(written(builder, 3, builder.searchMainLexicon(3, p, 0)));
                }
                out.push_back(written(builder, 5, builder.searchMainLexicon(5, p, 1)));
                out.push_back(written(builder, 0, builder.searchLexiconB(0, p)));
                out.push_back(written(builder, 0, builder.searchTableE(0, p)));
                out.push_back(written(builder, 0, builder.searchLatinWords(0, p)));
            }
        }
    }
    return out;
}

TEST(DicLexiconIndexTest, LookupsAnswerAsWithoutTheIndex) {
    ASSERT_TRUE(registerBuiltinLexicon());
    const LexiconTables& indexed = builtinLexicon();
    ASSERT_NE(indexed.index, nullptr);
    const auto scanned = std::make_unique<LexiconTables>(indexed);
    scanned->index.reset();
    const std::vector<std::string> sentences = corpusSentences();
    ASSERT_GT(sentences.size(), 200u);
    const std::vector<std::string> expected = lookupsOf(sentences, *scanned);
    const std::vector<std::string> got = lookupsOf(sentences, indexed);
    ASSERT_EQ(got.size(), expected.size());
    size_t hits = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], expected[i]) << i;
        if (got[i].rfind("0:", 0) != 0) ++hits;
    }
    EXPECT_GT(hits, got.size() / 4);
    for (int c = 0; c <= 0xFFFF; ++c) {
        ASSERT_EQ(foldCharacter(indexed, static_cast<SjisChar>(c)), foldCharacter(*scanned, static_cast<SjisChar>(c)))
            << std::hex << c;
    }
}

// The lookups of one piece, in order; each written as `written` gives it.
std::vector<std::string> pieceLookups(LatticeBuilder& builder, const SentenceBuffer& buffer) {
    std::vector<std::string> out;
    for (int p = 0; p < buffer.pieceLength(); ++p) {
        out.push_back(written(builder, 3, builder.searchMainLexicon(3, p, 0)));
        out.push_back(written(builder, 5, builder.searchMainLexicon(5, p, 1)));
        out.push_back(written(builder, 0, builder.searchLatinWords(0, p)));
        // Near the end of the slots a walk writes only what fits.
        out.push_back(written(builder, kCandidateSlots - 2, builder.searchMainLexicon(kCandidateSlots - 2, p, 0)));
        out.push_back(written(builder, kCandidateSlots - 1, builder.searchLatinWords(kCandidateSlots - 1, p)));
    }
    return out;
}

// A builder that lives across sentences keeps the first two levels of the
// walks of character pairs, the decoded entries of nodes and the records of
// Latin keys; its lookups answer as those of builders that live for one
// piece, too short a time to keep any of them.
TEST(DicLexiconIndexTest, KeptAcrossSentencesAnswersAsFreshBuilders) {
    ASSERT_TRUE(registerBuiltinLexicon());
    const LexiconTables& tables = builtinLexicon();
    const std::vector<std::string> sentences = corpusSentences();
    ASSERT_GT(sentences.size(), 200u);
    // Both buffers take the same texts: their positions run on across them.
    SentenceBuffer lasting;
    SentenceBuffer fresh;
    OverflowReadings lastingOverflow;
    const auto keeper = std::make_unique<LatticeBuilder>(lasting, lastingOverflow, tables);
    size_t hits = 0;
    size_t lookups = 0;
    // Twice over the corpus: the second pass finds most of what it needs kept.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& sentence : sentences) {
            const std::string text = withLatinTail(sentence);
            lasting.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
            fresh.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
            for (int piece = 0; piece < 64; ++piece) {
                const int cut = lasting.cutNextPiece();
                ASSERT_EQ(fresh.cutNextPiece(), cut);
                if (cut < 0 || lasting.pieceLength() == 0) break;
                lastingOverflow.clear();
                OverflowReadings freshOverflow;
                const auto builder = std::make_unique<LatticeBuilder>(fresh, freshOverflow, tables);
                const std::vector<std::string> expected = pieceLookups(*builder, fresh);
                const std::vector<std::string> got = pieceLookups(*keeper, lasting);
                ASSERT_EQ(got, expected) << sentence;
                for (const std::string& w : got) hits += w.rfind("0:", 0) != 0 ? 1 : 0;
                lookups += got.size();
            }
        }
    }
    EXPECT_GT(hits, lookups / 5);
}

// Latin words that begin one another, share readings and fill several
// groups: the halving over ordered groups finds what the scan finds.
TEST(DicLexiconIndexTest, LatinGroupsAnswerAsWithoutTheIndex) {
    lex::LexiconSource s;
    for (const char* w : {"a", "ab", "abc", "abcd", "abd", "b", "ba", "bab", "the", "thee", "there", "these", "us"}) {
        s.latin.push_back(test::word(w, "アア", 1, 0, 0, 0, true));
        s.latin.push_back(test::word(w, "イイ", 2, 0, 0, 0, true));
    }
    const std::string letters = "abcdefghij";
    for (const char x : letters) {
        for (const char y : letters)
            s.latin.push_back(test::word(std::string("t") + x + y, "ウウウウ", 1, 0, 0, 0, true));
    }
    const std::unique_ptr<test::FixtureTables> fixture = test::FixtureTables::pack(s);
    ASSERT_NE(fixture->tables.index, nullptr);
    int ordered = 0;
    for (int g = 0; g < kLatinGroups; ++g) {
        if (fixture->tables.latinRecords[g].count > 0 && fixture->tables.index->latinPairs.ordered(g)) ++ordered;
    }
    ASSERT_GE(ordered, 2);
    const auto scanned = std::make_unique<LexiconTables>(fixture->tables);
    scanned->index.reset();
    const std::vector<std::string> sentences = {"ＡＢＣ ａｂ ａｂｄｅ ａ ｂａｂｙ ＢＡ",
                                                "ｔｈｅｒｅ ｔｈｅ Ｔｈｅｓｅ ｔｈｅｅｓ ｔｂ ｔｊｊ",
                                                "ＵＳ ｕｓａ ｔａａ ｔｉｉ ｔｚ ｚ"};
    const std::vector<std::string> expected = lookupsOf(sentences, *scanned);
    const std::vector<std::string> got = lookupsOf(sentences, fixture->tables);
    ASSERT_EQ(got, expected);
    EXPECT_GT(std::count_if(got.begin(), got.end(), [](const std::string& w) { return w.rfind("0:", 0) != 0; }), 10);
}

}  // namespace
}  // namespace dic
