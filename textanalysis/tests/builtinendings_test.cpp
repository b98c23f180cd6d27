// The compiled-in ending and unit tables: inflected words read as the stem
// from the lexicon followed by a chain of endings, and counters after a
// number.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "textanalysis/analysisengine.h"
#include "textanalysis/analysistables.h"
#include "textanalysis/connectionrules.h"
#include "textanalysis/junctionrule.h"
#include "textanalysis/gen/lexclasses.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/gen/lexpacker.h"
#include "textanalysis/morphlattice.h"
#include "textanalysis/romsettings.h"
#include "engineoutput.h"
#include "latticedump.h"
#include "romajinotation.h"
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
        {"書いている", "書", "カ", {{"い", 32, "イ"}, {"て", 74, "テ"}, {"い", 12, "イ"}, {"る", 28, "ル"}}},
        // The voiced forms after the nasal and voiced i changes.
        {"読んで", "読", "ヨ", {{"ん", 34, "ン"}, {"で", 74, "デ"}}},
        {"泳いで", "泳", "オヨ", {{"い", 32, "イ"}, {"で", 74, "デ"}}},
        {"飲んでも", "飲", "ノ", {{"ん", 34, "ン"}, {"で", 74, "デ"}, {"も", 86, "モ"}}},
        {"読んだり", "読", "ヨ", {{"ん", 34, "ン"}, {"だり", 97, "ダリ"}}},
        {"読んだら", "読", "ヨ", {{"ん", 34, "ン"}, {"だら", 64, "ダラ"}}},
        {"書いても", "書", "カ", {{"い", 32, "イ"}, {"て", 74, "テ"}, {"も", 86, "モ"}}},
        // The contractions of てしまう are stems that take the godan suffixes.
        {"飲んじゃう", "飲", "ノ", {{"ん", 34, "ン"}, {"じゃ", 13, "ジャ"}, {"う", 28, "ウ"}}},
        {"書いちゃった", "書", "カ", {{"い", 32, "イ"}, {"ちゃ", 13, "チャ"}, {"っ", 33, "ッ"}, {"た", 62, "タ"}}},
        {"飲んじまう", "飲", "ノ", {{"ん", 34, "ン"}, {"じま", 13, "ジマ"}, {"う", 28, "ウ"}}},
        // The contractions of ては and では are the particle て.
        {"書いちゃ", "書", "カ", {{"い", 32, "イ"}, {"ちゃ", 74, "チャ"}}},
        {"飲んじゃ", "飲", "ノ", {{"ん", 34, "ン"}, {"じゃ", 74, "ジャ"}}},
        {"書かなくちゃ", "書", "カ", {{"か", 26, "カ"}, {"なく", 53, "ナク"}, {"ちゃ", 74, "チャ"}}},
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

// The voiced て and たり, which the dictionary ranks apart from the plain
// ones, follow the nasal and voiced i changes only: after an ichidan stem or
// the geminate change no chain takes them (だ ranks among the plain forms
// and keeps what they follow).
TEST_F(BuiltinEndingsTest, VoicedFormsFollowOnlyTheVoicingChanges) {
    for (const char* text : {"食べで", "待っで", "待っだり", "食べだり"}) {
        SCOPED_TRACE(text);
        build(text);
        for (int i = 0; i < lattice_->count(); ++i) {
            const MorphCandidate& word = lattice_->candidate(i);
            if (word.start != 0 || word.surfaceLength == 0) continue;
            for (const std::string& chain : closingChains(word)) {
                EXPECT_EQ(chain.find("で/74/"), std::string::npos) << chain;
                EXPECT_EQ(chain.find("だり/97/"), std::string::npos) << chain;
            }
        }
    }
}

// 来 is stored once per stem reading; only the stem whose reading goes with
// the form has a chain of endings that closes the word (homographs of other
// verbs, 来す and 来たる, are the path costs' to tell apart).
TEST_F(BuiltinEndingsTest, KuruTakesTheStemReadingOfItsForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"来ない", "コ"}, {"来られる", "コ"}, {"来よう", "コ"}, {"来ます", "キ"}, {"来た", "キ"},
        {"来て", "キ"},   {"来る", "ク"},     {"来れば", "ク"}, {"来ちゃ", "キ"}, {"来ちゃう", "キ"},
    };
    for (const auto& [text, stemPron] : cases) {
        SCOPED_TRACE(text);
        build(text);
        std::vector<std::vector<uint8_t>> closing;
        for (int i = 0; i < lattice_->count(); ++i) {
            const MorphCandidate& stem = lattice_->candidate(i);
            if (stem.start != 0 || stem.surfaceLength != 1 || !lex::isKahenStemClass(stem.wordClass)) continue;
            if (!closingChains(stem).empty()) closing.emplace_back(stem.reading, stem.reading + stem.readingLength);
        }
        EXPECT_EQ(closing, std::vector<std::vector<uint8_t>>{morae(stemPron)})
            << test::describeLattice(sentence_, *lattice_);
    }
}

// An ending's phrase row tells what the next phrase may be: a noun after the
// attributive form, a predicate after the continuative, anything after a case
// particle; a final form or particle closes the clause.
TEST_F(BuiltinEndingsTest, PhraseRowsFollowTheEndingsRoles) {
    constexpr uint8_t kNone[6] = {};
    constexpr uint8_t kClauseEnd[6] = {0x00, 0x00, 0x00, 0x20, 0x00, 0x00};
    constexpr uint8_t kNounFollows[6] = {0xA0, 0x00, 0x00, 0x00, 0x00, 0x00};
    constexpr uint8_t kPredicateFollows[6] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00};
    constexpr uint8_t kAnyFollows[6] = {0xE0, 0x00, 0x00, 0x00, 0x00, 0x00};
    struct Case {
        const char* text;
        int number;
        const uint8_t* row;
    };
    const Case cases[] = {
        {"る", 29, kNounFollows},
        {"い", 45, kNounFollows},
        {"の", 77, kNounFollows},
        {"る", 28, kClauseEnd},
        {"か", 76, kClauseEnd},
        {"から", 92, kClauseEnd},
        {"て", 74, kPredicateFollows},
        {"く", 41, kPredicateFollows},
        {"ながら", 101, kPredicateFollows},
        {"を", 70, kAnyFollows},
        {"は", 85, kAnyFollows},
        {"まで", 88, kAnyFollows},
        {"なかっ", 52, kPredicateFollows},
        {"なけれ", 54, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.number));
        build(c.text);
        const int found = search_->matchEndings(Mask::all(), 0, 0, 0, 0);
        const uint8_t* row = nullptr;
        for (int i = 0; i < found; ++i) {
            const EndingResult& r = search_->result(i);
            if (r.number != c.number || r.length != sentence_.pieceLength()) continue;
            row = builtinEndings().phraseRow(search_->record(r, 0)[3] & 0x3F);
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(row, row + 6), std::vector<uint8_t>(c.row, c.row + 6));
    }
    // Before a noun phrase (its first word's kind 0x80) the attributive form
    // joins and the final form breaks.
    uint8_t noun[4] = {0x80, 0x00, 0x00, 0x00};
    EXPECT_NE(junctionRule(kNounFollows, noun, 29, 0), 0);
    EXPECT_EQ(junctionRule(kClauseEnd, noun, 28, 0), 0);
}

// Through the whole analysis, each form of 来 reads with its own stem.
TEST(BuiltinKuruTest, FormsReadThroughTheAnalysis) {
    RomSettings settings("kuru");
    AnalysisEngine engine(&settings);
    ASSERT_EQ(settings.errorBits(), 0);
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"来ない。", {"ko", "na", "i"}}, {"来ます。", {"ki", "ma", "su"}}, {"来た。", {"ki", "ta"}},
        {"来る。", {"ku", "ru"}},        {"来れば。", {"ku", "re", "ba"}},
    };
    for (const auto& [text, morae] : cases) {
        SCOPED_TRACE(text);
        const std::string sjis = test::sjis(text);
        ASSERT_EQ(engine.addText(sjis.data(), static_cast<int32_t>(sjis.size()), 0), 1);
        std::string out;
        for (int call = 0; call < 100; ++call) {
            char* romaji = nullptr;
            const int32_t status = engine.process(&romaji, 1);
            if (status == 2) out += romaji;
            if (status != 1 && status != 2) break;
        }
        test::RomajiSentence parsed;
        std::string problem;
        ASSERT_TRUE(test::parseSentence(out, &parsed, &problem)) << out << "\n" << problem;
        EXPECT_EQ(parsed.morae, morae) << out;
    }
}

// Particles after another particle join its phrase. They followed only
// words, predicates and て, so after など or だけ the chain ended: は stood
// alone as the interjection "ha", and だけです read ne'koda kede'su.
TEST(BuiltinParticleTest, ParticlesFollowOtherParticles) {
    const test::SpokenCase cases[] = {
        {"猫などは好きだ。", "nekonadowa sukida"},
        {"猫だけは好きだ。", "nekodakewa sukida"},
        {"猫などもいる。", "nekonadomo iru"},
        {"猫ばかりは。", "nekobakariwa"},
        {"家には猫がいる。", "ieniwa nekogairu"},
        {"明日からは休む。", "asukarawa yasumu"},
        // The case particles and the copula after the adverbial ones.
        {"猫だけを見る。", "nekodakeo miru"},
        {"猫などの動物。", "nekonadono dObutsu"},
        {"猫だけです。", "nekodakedesu"},
        {"十分くらいの距離。", "dZuppuNkuraino kyori"},
    };
    test::expectSpoken(cases);
}

TEST_F(BuiltinEndingsTest, HardCodedNumbersHoldTheirEndings) {
    // って is 73 with the geminate and te; ending 94 is never matched.
    build("って");
    const int found = search_->matchEndings(Mask::all(), 0, 0, 0, 0);
    ASSERT_EQ(found, 3);  // っ (33 of verbs, 49 of adjectives) and って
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

// Every number the analysis stages test by value holds endings, each with
// the dictionary's spelling and pronunciation of its role.
TEST_F(BuiltinEndingsTest, NumberedRolesHoldTheirForms) {
    struct Case {
        int number;
        const char* surface;
        const char* pron;
    };
    const Case cases[] = {
        {1, "れる", "レル"},  {2, "られる", "ラレル"}, {3, "せる", "セル"},      {4, "させる", "サセル"},
        {5, "する", "スル"},  {6, "ある", "アル"},     {7, "できる", "デキル"},  {8, "さ", "サ"},
        {9, "ず", "ズ"},      {10, "らし", "ラシ"},    {11, "まい", "マイ"},     {12, "い", "イ"},
        {12, "み", "ミ"},     {13, "しま", "シマ"},    {14, "くる", "クル"},     {15, "そう", "ソー"},
        {16, "なら", "ナラ"}, {17, "よう", "ヨー"},    {18, "みたい", "ミタイ"}, {19, "に", "ニ"},
        {20, "だ", "ダ"},     {21, "な", "ナ"},        {22, "です", "デス"},     {23, "だっ", "ダッ"},
        {24, "で", "デ"},     {25, "じゃ", "ジャ"},    {27, "せ", "セ"},         {36, "よう", "ヨー"},
        {37, "ろ", "ロ"},     {38, "しろ", "シロ"},    {48, "さ", "サ"},         {73, "って", "ッテ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + c.surface);
        build(c.surface);
        const int found = search_->matchEndings(Mask::all(), 0, 0, 0, 0);
        bool hit = false;
        for (int i = 0; i < found; ++i) {
            const EndingResult& r = search_->result(i);
            const uint8_t* record = search_->record(r, 0);
            hit = hit || (r.number == c.number && r.length == sentence_.pieceLength() &&
                          std::vector<uint8_t>(record + kEndingRecordHead, record + record[0]) == morae(c.pron));
        }
        EXPECT_TRUE(hit);
    }
}

// The stems of 書く (godan), 食べる (ichidan), 来る (ka-irregular) and 察する
// (sa-irregular) take the suffixes of their own type only.
TEST_F(BuiltinEndingsTest, MasksTellTheConjugationTypesApart) {
    struct Case {
        int stemClass;
        const char* text;
        int number;
        bool follows;
    };
    const Case cases[] = {
        {40, "く", 28, true},
        {51, "く", 28, false},
        {52, "く", 28, false},
        {40, "る", 28, true},
        {51, "る", 28, true},
        {40, "ない", 51, false},
        {51, "ない", 51, true},
        {56, "ない", 51, true},
        {51, "よう", 36, true},
        {40, "よう", 36, false},
        {51, "ろ", 37, true},
        {40, "ろ", 37, false},
        {52, "る", 28, true},
        {53, "しろ", 38, true},
        {40, "しろ", 38, false},
        {53, "せ", 27, true},
        {1, "できる", 7, true},
        {0, "できる", 7, false},
        {1, "する", 5, true},
        {0, "する", 5, false},
        {55, "さ", 48, true},
        {40, "さ", 48, false},
        {51, "られる", 2, true},
        {40, "られる", 2, false},
        // The three stems of 来 (ku, ki, ko) each take the endings of their own forms.
        {52, "ない", 51, false},
        {54, "ない", 51, false},
        {52, "ます", 59, false},
        {56, "ます", 59, false},
        {54, "ます", 59, true},
        {54, "た", 62, true},
        {56, "た", 62, false},
        {54, "る", 28, false},
        {56, "る", 28, false},
        {56, "よう", 35, true},
        {54, "よう", 35, false},
        {56, "い", 38, true},
        {56, "られる", 2, true},
        {54, "られる", 2, false},
        {52, "れ", 30, true},
        {56, "れ", 30, false},
        {55, "くっ", 46, true},
        {55, "っ", 49, true},
        {40, "っ", 49, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stemClass) + " + " + c.text);
        build(c.text);
        uint8_t features[4];
        for (int b = 0; b < 4; ++b) features[b] = builtinLexicon().feature(c.stemClass, b);
        const int found = search_->matchEndings(Mask::ofWord(features), 0, 0, 0, 0);
        bool hit = false;
        for (int i = 0; i < found; ++i) {
            hit =
                hit || (search_->result(i).number == c.number && search_->result(i).length == sentence_.pieceLength());
        }
        EXPECT_EQ(hit, c.follows);
    }
    // し after a sa-irregular stem is costly: few rows of that type end so.
    // 来 is one verb, never a minority: る after its ku stem is not costly.
    struct Costly {
        int stemClass;
        const char* text;
        int number;
        bool costly;
    };
    for (const Costly& c : {Costly{53, "し", 40, true}, Costly{42, "し", 40, false}, Costly{52, "る", 28, false}}) {
        SCOPED_TRACE(std::to_string(c.stemClass) + " + " + c.text);
        build(c.text);
        uint8_t features[4];
        for (int b = 0; b < 4; ++b) features[b] = builtinLexicon().feature(c.stemClass, b);
        const int found = search_->matchEndings(Mask::ofWord(features), 0, 0, 0, 0);
        bool flagged = false;
        bool hit = false;
        for (int i = 0; i < found; ++i) {
            if (search_->result(i).number != c.number) continue;
            hit = true;
            flagged = (search_->result(i).flags & kEndingCostly) != 0;
        }
        EXPECT_TRUE(hit);
        EXPECT_EQ(flagged, c.costly);
    }
    // The word masks of the conjugation types and of the three stems of 来 differ.
    std::vector<std::vector<uint8_t>> masks;
    for (int cls : {40, 51, 52, 53, 54, 55, 56}) {
        uint8_t features[4];
        for (int b = 0; b < 4; ++b) features[b] = builtinLexicon().feature(cls, b);
        const Mask m = Mask::ofWord(features);
        masks.emplace_back(m.bytes, m.bytes + kMaskBytes);
    }
    for (size_t a = 0; a < masks.size(); ++a) {
        for (size_t b = a + 1; b < masks.size(); ++b) EXPECT_NE(masks[a], masks[b]);
    }
}

// Accent codes follow the dictionary's combination type for the preceding
// part of speech; the second table's records (keys back to front) name
// their code one lower, as the ending-table selector adds one.
TEST_F(BuiltinEndingsTest, AccentCodesFollowTheCombinationTypes) {
    struct Case {
        const char* surface;
        int number;
        std::vector<uint8_t> code;
    };
    const Case cases[] = {
        {"ない", 51, {0xA0, 0x0F, 0x00}},  // F3@0: an accent moves to the junction
        {"ます", 59, {0x11, 0x1F, 0x01}},  // F4@1: always on its first mora
        {"た", 62, {0x1A, 0xAF, 0x01}},    // F2@1: an unaccented unit takes it there
        {"が", 69, {0xAA, 0xAF, 0x00}},    // F1: follows the unit
        {"です", 22, {0x1A, 0xAF, 0x01}},  // F2@1 after a noun
    };
    const EndingTables& tables = builtinEndings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        std::vector<SjisChar> backwards = test::chars(c.surface);
        std::reverse(backwards.begin(), backwards.end());
        std::vector<uint8_t> codes[2];
        for (int table = 0; table < 2; ++table) {
            build(table == 0 ? std::string(c.surface) : lex::sjisToUtf8(backwards));
            const int found = search_->matchEndings(Mask::all(), 0, 0, table, 0);
            for (int i = 0; i < found; ++i) {
                const EndingResult& r = search_->result(i);
                if (r.number != c.number || r.length != sentence_.pieceLength()) continue;
                const uint8_t* code = tables.accentCode(search_->record(r, table)[2] + table);
                ASSERT_NE(code, nullptr);
                codes[table].assign(code, code + kAccentCodeBytes);
            }
        }
        EXPECT_EQ(codes[0], c.code);
        EXPECT_EQ(codes[1], c.code);
    }
}

// The fallback rows connect: a word may follow an unlisted kanji, a tail of
// kind 2 or a character without reading. A single kana is no content word:
// nothing follows it, so a lone kana cannot swallow the particle after it.
TEST_F(BuiltinEndingsTest, FallbackClassesLetWordsFollow) {
    const FeatureRow noun = FeatureRow::of(builtinLexicon(), 0);
    constexpr uint8_t kClassTailOfKind2 = 23;
    for (int cls : {int{kClassNoReading}, int{kClassTailOfKind2}, int{kClassUnlisted}}) {
        SCOPED_TRACE(cls);
        EXPECT_GE(connectionCost(FeatureRow::of(builtinLexicon(), cls), noun, InfoBytes{}, InfoBytes{}, true), 0);
    }
    EXPECT_EQ(connectionCost(FeatureRow::of(builtinLexicon(), kClassSingleKana), noun, InfoBytes{}, InfoBytes{}, true),
              -1);
}

// A suffix written in kana follows a word written in kana (これ + ら); a
// word follows a character without reading.
TEST_F(BuiltinEndingsTest, KanaSuffixesAndFallbacksConnectOnPaths) {
    for (const auto& [text, words] : {std::pair{"これら", "これ | ら"}, std::pair{"「値", "「 | 値"}}) {
        SCOPED_TRACE(text);
        build(text);
        ConnectionRules rules(builtinLexicon());
        rules.search(0, lattice_->view(), &sentence_);
        const std::vector<std::string> paths = test::describePaths(sentence_, *lattice_, rules);
        bool found = false;
        for (const std::string& p : paths) found = found || p.substr(p.find(':') + 2) == words;
        EXPECT_TRUE(found) << ::testing::PrintToString(paths);
    }
}

// Stems of two conjugations with one spelling and reading are both in the
// lexicon: な of 成る (godan, takes る) and of 無い (adjective, takes い).
TEST_F(BuiltinEndingsTest, StemsOfTwoConjugationsShareASpelling) {
    for (const auto& [text, ending] : {std::pair{"なる", 28}, std::pair{"ない", 42}}) {
        SCOPED_TRACE(text);
        build(text);
        bool chained = false;
        for (int i = 0; i < lattice_->count(); ++i) {
            const MorphCandidate& stem = lattice_->candidate(i);
            if (stem.start != 0 || stem.surfaceLength != 1 || stem.sourceKind != kSourceMain) continue;
            uint8_t features[4];
            for (int b = 0; b < 4; ++b) features[b] = builtinLexicon().feature(stem.wordClass, b);
            const int n = search_->endingsAfter(Mask::ofWord(features), 1);
            for (int k = 0; k < n; ++k) chained = chained || search_->result(k).number == ending;
        }
        EXPECT_TRUE(chained) << test::describeLattice(sentence_, *lattice_);
    }
}

// The second table reads a run back to front: のは as は, then the の before it.
TEST_F(BuiltinEndingsTest, ChainsFromTheSentenceStartUseTheSecondTable) {
    build("はの");
    ASSERT_EQ(search_->endingChainsFromStart(), 2);
    EXPECT_EQ(search_->result(0).number, 85);
    EXPECT_EQ(search_->result(1).number, 77);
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
