// The compiled-in ending and unit tables: inflected words read as the stem
// from the lexicon followed by a chain of endings, and counters after a
// number.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "textanalysis/analysistables.h"
#include "textanalysis/connectionrules.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/gen/lexpacker.h"
#include "textanalysis/morphlattice.h"
#include "latticedump.h"
#include "textfixture.h"

namespace dic {
namespace {

std::vector<uint8_t> morae(const std::string& pron) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(lex::pronunciationToReading(pron, &out)) << pron;
    return out;
}

class BuiltinEndingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerBuiltinLexicon());
        ASSERT_TRUE(registerBuiltinAnalysisTables());
        lookups_ = std::make_unique<LatticeBuilder>(sentence_, overflow_, builtinLexicon());
        search_ = std::make_unique<EndingSearch>(sentence_, builtinEndings(), builtinLexicon());
        lattice_ = std::make_unique<MorphLattice>(sentence_, *lookups_, *search_, overflow_, builtinUnits());
    }

    void build(const std::string& utf8) {
        text_ = test::sjis(utf8);
        sentence_.setText(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
        ASSERT_GE(sentence_.cutNextPiece(), 0);
        lattice_->setStartMark(0, kMarkPassStart);
        ASSERT_EQ(lattice_->build(), 0);
    }

    // The surface and reading of one ending result.
    std::string describe(const EndingResult& r) const {
        std::vector<SjisChar> surface;
        for (int k = 0; k < r.length; ++k) surface.push_back(sentence_.charAt(r.lastPosition - r.length + 1 + k));
        return lex::sjisToUtf8(surface);
    }

    // The chains of endings after the word ending at `end` that close a
    // phrase at the end of the piece, each as "surface/reading|...".
    std::vector<std::string> closingChains(const MorphCandidate& word) {
        uint8_t features[4];
        for (int b = 0; b < 4; ++b) features[b] = builtinLexicon().feature(word.wordClass, b);
        const int count = search_->endingsAfter(Mask::ofWord(features), word.start + word.surfaceLength);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            const EndingResult& last = search_->result(i);
            if (last.lastPosition != sentence_.pieceLength() - 1 || (last.flags & kEndingClosesPhrase) == 0) continue;
            std::vector<int> chain;
            for (int k = i; k >= 0; k = search_->result(k).link) chain.insert(chain.begin(), k);
            std::string text;
            for (int k : chain) {
                const EndingResult& r = search_->result(k);
                const uint8_t* record = search_->record(r, 0);
                std::string reading;
                for (int m = kEndingRecordHead; m < record[0]; ++m) reading += std::to_string(record[m]) + ",";
                text += (text.empty() ? "" : "|") + describe(r) + "/" + std::to_string(r.number) + "/" + reading;
            }
            out.push_back(text);
        }
        return out;
    }

    std::string text_;
    SentenceBuffer sentence_;
    OverflowReadings overflow_;
    std::unique_ptr<LatticeBuilder> lookups_;
    std::unique_ptr<EndingSearch> search_;
    std::unique_ptr<MorphLattice> lattice_;
};

std::string readingText(const std::string& pron) {
    std::string out;
    for (uint8_t m : morae(pron)) out += std::to_string(m) + ",";
    return out;
}

// The best path is the stem alone (an ending class follows nothing on a
// path); the phrase stage then chains the endings after it, and one chain
// splits the rest of the word as the dictionary does.
TEST_F(BuiltinEndingsTest, InflectedWordsAreTheStemAndItsEndings) {
    struct Ending {
        const char* surface;
        int number;
        const char* pron;
    };
    struct Case {
        const char* text;
        const char* stem;
        const char* stemPron;
        std::vector<Ending> endings;
    };
    const Case cases[] = {
        {"書かない", "書", "カ", {{"か", 26, "カ"}, {"ない", 51, "ナイ"}}},
        {"書きました", "書", "カ", {{"き", 40, "キ"}, {"まし", 58, "マシ"}, {"た", 62, "タ"}}},
        {"高かった", "高", "タカ", {{"かっ", 43, "カッ"}, {"た", 62, "タ"}}},
        {"書いて", "書", "カ", {{"い", 32, "イ"}, {"て", 74, "テ"}}},
        {"待って", "待", "マ", {{"っ", 33, "ッ"}, {"て", 74, "テ"}}},
        {"書いている", "書", "カ", {{"い", 32, "イ"}, {"て", 74, "テ"}, {"い", 11, "イ"}, {"る", 28, "ル"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        build(c.text);
        SCOPED_TRACE(test::describeLattice(sentence_, *lattice_));
        ConnectionRules rules(builtinLexicon());
        rules.search(0, lattice_->view(), &sentence_);
        const std::vector<std::string> paths = test::describePaths(sentence_, *lattice_, rules);
        ASSERT_FALSE(paths.empty());
        ASSERT_EQ(paths.front().substr(paths.front().find(':')), std::string(": ") + c.stem);
        // The cheapest path's word: the stem with its reading.
        int best = 0;
        for (int p = 1; p < rules.pathCount(); ++p) {
            if (rules.path(p).cost < rules.path(best).cost) best = p;
        }
        const WordPath& path = rules.path(best);
        const MorphCandidate& stem = lattice_->candidate(path.candidates[path.words - 1]);
        EXPECT_EQ(std::vector<uint8_t>(stem.reading, stem.reading + stem.readingLength), morae(c.stemPron));
        std::string expected;
        for (const Ending& e : c.endings) {
            expected += (expected.empty() ? "" : "|") + std::string(e.surface) + "/" + std::to_string(e.number) + "/" +
                        readingText(e.pron);
        }
        const std::vector<std::string> chains = closingChains(stem);
        EXPECT_NE(std::find(chains.begin(), chains.end(), expected), chains.end()) << ::testing::PrintToString(chains);
    }
}

TEST_F(BuiltinEndingsTest, HardCodedNumbersHoldTheirEndings) {
    // って is 73 with the geminate and te; ending 94 is never matched.
    build("って");
    const int found = search_->matchEndings(Mask::all(), 0, 0, 0, 0);
    ASSERT_EQ(found, 2);  // っ (33) and って
    bool quote = false;
    std::string seen;
    for (int i = 0; i < found; ++i) {
        const EndingResult& r = search_->result(i);
        seen += std::to_string(r.number) + "/" + std::to_string(r.length) + " ";
        const uint8_t* record = search_->record(r, 0);
        EXPECT_NE(r.number, kEndingNotMatched);
        if (r.number == 73 && r.length == 2) {
            quote = true;
            EXPECT_EQ(std::vector<uint8_t>(record + kEndingRecordHead, record + record[0]),
                      (std::vector<uint8_t>{253, 35}));
        }
    }
    EXPECT_TRUE(quote) << seen;
    // Particles stand as words: their class among 128..179 ends in their number.
    build("は");
    const MorphLattice& lattice = *lattice_;
    bool particle = false;
    for (int i = 0; i < lattice.count(); ++i) {
        const MorphCandidate& c = lattice.candidate(i);
        if (c.sourceKind != kSourceEnding) continue;
        particle = true;
        EXPECT_GE(c.wordClass, kFirstEndingClass);
        EXPECT_EQ(builtinLexicon().feature(c.wordClass, 3), 85);
        EXPECT_EQ(std::vector<uint8_t>(c.reading, c.reading + c.readingLength), morae("ワ"));
    }
    EXPECT_TRUE(particle);
}

TEST_F(BuiltinEndingsTest, ChainsFromTheSentenceStartUseTheSecondTable) {
    build("のは");
    ASSERT_EQ(search_->endingChainsFromStart(), 2);
    EXPECT_EQ(search_->result(0).number, 77);
    EXPECT_EQ(search_->result(1).number, 85);
    EXPECT_EQ(search_->result(1).link, 0);
}

TEST_F(BuiltinEndingsTest, CountersFollowANumber) {
    struct Case {
        const char* text;
        const char* pron;
    };
    const Case cases[] = {{"３個", "コ"}, {"５枚", "マイ"}, {"２回", "カイ"}, {"１０年", "ネン"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        build(c.text);
        SCOPED_TRACE(test::describeLattice(sentence_, *lattice_));
        bool found = false;
        for (int i = 0; i < lattice_->count(); ++i) {
            const MorphCandidate& u = lattice_->candidate(i);
            if (u.wordClass != kClassUnit) continue;
            EXPECT_EQ(u.start + u.surfaceLength, sentence_.pieceLength());
            EXPECT_GE(u.accent, 1);  // the unit number
            found = found || std::vector<uint8_t>(u.reading, u.reading + u.readingLength) == morae(c.pron);
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(BuiltinEndingsTest, UnitTableHoldsItsRecordsInFirstCharacterOrder) {
    const UnitTable& units = builtinUnits();
    int records = 0;
    SjisChar previous = 0;
    for (size_t at = 0; at < units.size; ++records) {
        ASSERT_LE(at + 4, units.size);
        const int keyLength = units.data[at + 2];
        const int readingLength = units.data[at + 3];
        ASSERT_GE(keyLength, 1);
        ASSERT_GE(readingLength, 1);
        ASSERT_LE(readingLength, 9);
        const SjisChar first = readBe16(units.data + at + 4);
        EXPECT_GE(first, previous);
        previous = first;
        at += 4 + 2 * static_cast<size_t>(keyLength) + static_cast<size_t>(readingLength);
        ASSERT_LE(at, units.size);
    }
    EXPECT_EQ(records, 519);
}

// The packer puts the ending tables, their rows, the ending classes and the
// unit table into sections of the image; registration finds them again.
TEST(AnalysisTablesTest, PackedSectionsRegisterAndSearch) {
    lex::LexiconSource source;
    source.features.push_back({0, {0x01, 0x00, 0x20, 0x02}});
    source.main.push_back(test::word("書", "カ", 1, 40));
    lex::EndingSource endings;
    gen::EndingEntry ka;
    ka.key = test::chars("か");
    ka.reading = morae("カ");
    ka.number = 26;
    ka.accentCode = 1;
    ka.phraseRow = 1;
    ka.compatibilityMask = 1;
    ka.standsAlone = true;
    endings.table[0] = {ka};
    endings.table[1] = {ka};
    endings.compatibility = {lex::MaskRow{0x01}};
    endings.accentCodes = {lex::AccentRow{0x8A, 0xA0, 0x00}};
    endings.phraseRows = {lex::PhraseRow{}};
    endings.classes = {{128, {0x00, 0x01, 0x00, 26}}};
    lex::UnitEntry unit;
    unit.number = 7;
    unit.key = test::chars("個");
    unit.reading = morae("コ");

    std::vector<uint8_t> image;
    lex::PackCounts counts;
    std::string error;
    ASSERT_TRUE(lex::packLexicon(source, endings, {unit}, &image, &counts, &error)) << error;
    LexiconTables lexicon;
    ASSERT_TRUE(registerLexiconPages(&lexicon, image.data(), image.size()));
    EXPECT_EQ(lexicon.feature(128, 3), 26);
    EndingTables tables;
    UnitTable units;
    ASSERT_TRUE(registerAnalysisTables(image.data(), image.size(), &tables, &units));
    EXPECT_EQ(tables.compatibilityCount, 1);
    EXPECT_EQ(tables.costCount, 0);
    EXPECT_EQ(tables.accentCount, 1);
    EXPECT_EQ(tables.phraseCount, 1);
    EXPECT_EQ(std::vector<uint8_t>(units.data, units.data + units.size),
              (std::vector<uint8_t>{0, 7, 1, 1, 0x8C, 0xC2, morae("コ")[0]}));

    const std::string text = test::sjis("書か");
    SentenceBuffer sentence;
    sentence.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_GE(sentence.cutNextPiece(), 0);
    EndingSearch search(sentence, tables, lexicon);
    const uint8_t stem[4] = {0x01, 0x00, 0x00, 0x00};
    ASSERT_EQ(search.endingsAfter(Mask::ofWord(stem), 1), 1);
    EXPECT_EQ(search.result(0).number, 26);

    // An image packed without them has none: registration refuses it.
    std::vector<uint8_t> plain;
    ASSERT_TRUE(lex::packLexicon(source, &plain, &counts, &error)) << error;
    EXPECT_FALSE(registerAnalysisTables(plain.data(), plain.size(), &tables, &units));
    EXPECT_EQ(tables.table[0], nullptr);
    EXPECT_EQ(units.data, nullptr);
}

}  // namespace
}  // namespace dic
