// Connection costs, type adjustments and the path search over hand-made
// lattices and a small class table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "failingnew.h"
#include "textanalysis/connectionrules.h"
#include "textanalysis/sentencebuffer.h"
#include "textfixture.h"

namespace dic {
namespace {

// Checks how the cost of putting one word after another is found, from single table entries up to
// whole paths. The first tests call the cost, type and flag functions on hand-made rows of four
// feature bytes. The PathSearchTest fixture then puts such rows in a class table, collects
// candidates in a lattice and searches it from a start position, after which a test reads the
// stored paths, the nodes and the best cost per position. One ConnectionRules object serves
// several searches, so later tests compare it with a newly made one. A cost of -1 means refused or
// not found; a best cost of 255 means none was recorded.
constexpr FeatureRow kNoun = {{0x80, 0x80, 0x20, 0x00}};    // type 1
constexpr FeatureRow kLone = {{0x80, 0x80, 0x00, 0x06}};    // stands alone, type 1
constexpr FeatureRow kSuffix = {{0x00, 0x00, 0x01, 0x00}};  // type 3
constexpr FeatureRow kPrefix = {{0x00, 0x00, 0x02, 0x00}};  // type 2
constexpr FeatureRow kChain = {{0x80, 0x80, 0x00, 0x82}};   // start-like, joins at cost 0

// Byte 2 alone does not settle the type: 0x01 there gives 3, but 6 together with 0x01 in byte 3
// and 9 together with 0x10. The last case fills the first two bytes with 0xFF and still gets type
// 1, so those bytes have no say.
TEST(WordTypeTest, FromTheTwoLastFeatureBytes) {
    const std::vector<std::pair<FeatureRow, int>> cases = {
        {{{0, 0, 0x00, 0x01}}, 4},  {{{0, 0, 0x01, 0x01}}, 6},       {{{0, 0, 0x02, 0x01}}, 5},
        {{{0, 0, 0x01, 0x10}}, 9},  {{{0, 0, 0x01, 0x00}}, 3},       {{{0, 0, 0x02, 0x00}}, 2},
        {{{0, 0, 0x10, 0x80}}, 0},  {{{0, 0, 0x10, 0x08}}, 7},       {{{0, 0, 0x00, 0x18}}, 8},
        {{{0, 0, 0x00, 0x10}}, 10}, {{{0xFF, 0xFF, 0x20, 0x00}}, 1},
    };
    for (const auto& [row, type] : cases) {
        // The casts make the message show the bytes as numbers; streamed as they are, they would
        // come out as characters.
        EXPECT_EQ(wordType(row), type) << int(row.b[2]) << " " << int(row.b[3]);
    }
}

// The index into a row counts feature bits from the highest bit of byte 0: byte times 8, plus the
// place of the bit from the top. Byte 1, 0x10 is therefore 8 + 3 = 11, the entry checked first.
TEST(CostTableTest, RowsAsGiven) {
    // Spot checks of the transcribed tables, one per row, and the sparse rows whole.
    EXPECT_EQ(costTable(0)[11], 12);
    EXPECT_EQ(costTable(1)[31], 17);
    EXPECT_EQ(costTable(2)[22], 31);
    EXPECT_EQ(costTable(3)[28], 30);
    EXPECT_EQ(costTable(4)[27], 12);
    EXPECT_EQ(costTable(5)[3], 16);
    EXPECT_EQ(costTable(6)[17], 14);
    EXPECT_EQ(costTable(7)[31], 22);
    EXPECT_EQ(costTable(11)[24], 5);
    EXPECT_EQ(costTable(12)[24], 1);
    EXPECT_EQ(costTable(13)[28], 22);
    // Rows 8, 9 and 10 in that order, as pairs of bit and cost. A bit without a pair must hold -1,
    // so a stray entry fails as surely as a missing one.
    const std::array<std::vector<std::pair<int, int>>, 3> sparse = {{
        {{24, 20}},
        {{23, 12}, {24, 6}, {27, 5}},
        {{18, 12}, {20, 15}, {23, 12}},
    }};
    for (int t = 0; t < 3; ++t) {
        for (int bit = 0; bit < kFeatureBits; ++bit) {
            int expected = -1;
            for (const auto& [b, cost] : sparse[t]) {
                if (b == bit) expected = cost;
            }
            EXPECT_EQ(costTable(8 + t)[bit], expected) << "T" << 8 + t << " bit " << bit;
        }
    }
}

// One pair of neighbouring words: il and ir are the two info bytes of the left and the right word.
// An expected -1 means that the pair is refused. In the cases below, extending is false just where
// the right row is the sentence start.
struct CostCase {
    const char* what;
    FeatureRow left, right;
    InfoBytes il, ir;
    bool extending;
    int expected;
};

// Each row isolates one rule by changing a single input against a neighbouring row where it can.
// For two plain nouns the table gives 15 and the type adjustment adds 7, hence 22; a right-hand
// bias of 7 brings that to 15, and 0x01 in the right word's second info byte raises it by 8 to 30.
TEST(ConnectionCostTest, HandWorkedRows) {
    const FeatureRow b1x30 = {{0x00, 0x10, 0x00, 0x00}};
    // Two bits are set, 0 and 11, with costs 9 and 12 in T0. The expected 19 is 12 + 7; had the
    // first bit won, the result would be 9 + 7 = 16.
    const FeatureRow b0b1x10 = {{0x80, 0x10, 0x00, 0x00}};
    // Holds bits 18 and 20. Bit 20 comes later and would win by the last-bit rule, but its -1 must
    // not undo the 15 already found at bit 18, so the result stays 15 + 7 = 22.
    const FeatureRow properB2x08 = {{0x00, 0x00, 0x28, 0x00}};
    const std::vector<CostCase> cases = {
        // T1 bit 18 (15), type 1 after type 1: 15 + 7 - bias.
        {"noun after noun", kNoun, kNoun, {}, {}, true, 22},
        {"bias 7 makes it cheaper", kNoun, kNoun, {}, {7, 0}, true, 15},
        {"I1.0x01 costs 8", kNoun, kNoun, {}, {0, 0x01}, true, 30},
        {"I1.0x41 refused", kNoun, kNoun, {}, {0, 0x41}, true, -1},
        {"I0.0x80 left refuses type 1", kNoun, kNoun, {0x80, 0}, {}, true, -1},
        // Last set bit wins: B0.0x80 (9) then B1.0x10 (12) in T0.
        {"T0 last bit", b1x30, b0b1x10, {}, {}, true, 19},
        // Bit 20 of T1 (-1) is passed once the cost is positive.
        {"T1 skips B2.0x08", kNoun, properB2x08, {}, {}, true, 22},
        {"stands alone before a word", kLone, kNoun, {}, {}, true, -1},
        {"stands alone before the start", kLone, kSentenceStartRow, {}, {}, false, 0},
        {"prefix before suffix", kPrefix, kSuffix, {}, {}, true, -1},
        // T6 bit 18 (13); a = 2, b = 1 refuses unless IR0.0x10 or IL1.0x02.
        {"prefix before noun refused", kPrefix, kNoun, {}, {}, true, -1},
        {"prefix before noun", kPrefix, kNoun, {}, {0x10, 0}, true, 18},
        {"ending class follows nothing", kNoun, {{0, 0x01, 0, 0}}, {}, {}, true, -1},
        {"word before the start", kNoun, kSentenceStartRow, {}, {}, false, 0},
        {"start-like words join free", kChain, kChain, {}, {}, true, 0},
    };
    for (const CostCase& c : cases) {
        EXPECT_EQ(connectionCost(c.left, c.right, c.il, c.ir, c.extending), c.expected) << c.what;
    }
}

// c is the cost coming in from the tables and expected is the cost after the adjustment, or -1
// when the two word types may not meet.
struct AdjustCase {
    const char* what;
    FeatureRow left, right;
    InfoBytes il, ir;
    int c, expected;
};

// Before the sentence start the bias comes from the left word, as the first case shows: 10 + 7 - 3
// = 14. Between two ordinary words it is the right word's bias that counts.
TEST(TypeAdjustTest, CasesByWordTypes) {
    const FeatureRow number = {{0, 0, 0x20, 0x10}};      // type 10
    const FeatureRow counter = {{0, 0, 0x01, 0x10}};     // type 9
    const FeatureRow inflecting = {{0, 0, 0x00, 0x01}};  // type 4
    const std::vector<AdjustCase> cases = {
        {"type 1 before start", kNoun, kSentenceStartRow, {3, 0}, {}, 10, 14},
        {"type 1 with I1.0x04 before start", kNoun, kSentenceStartRow, {0, 0x04}, {}, 10, -1},
        {"type 1 with I1.0x40 before start", kNoun, kSentenceStartRow, {0, 0x40}, {}, 0, 13},
        {"type 4 before start", inflecting, kSentenceStartRow, {7, 0}, {}, 0, 0},
        {"type 10 before start", number, kSentenceStartRow, {}, {}, 2, 3},
        {"suffix needs I0.0x08 or p", kNoun, kSuffix, {}, {}, 10, -1},
        // d = 0, both agreement bits clear: -3; result 10 - 3 + 7.
        {"suffix after noun", kNoun, kSuffix, {0x08, 0}, {}, 10, 14},
        {"counter after number", number, counter, {}, {0, 0x01}, 10, 11},
        {"counter needs I1.0x01", number, kSuffix, {}, {}, 10, -1},
        {"number before noun refused", number, kNoun, {}, {}, 10, -1},
        {"type 4 before type 5 refused", inflecting, {{0, 0, 0x02, 0x01}}, {}, {}, 0, -1},
        {"floor at 0", kNoun, kNoun, {0, 0x02}, {7, 0}, 0, 0},
    };
    for (const AdjustCase& c : cases) {
        EXPECT_EQ(typeAdjust(c.left, c.right, c.il, c.ir, c.c), c.expected) << c.what;
    }
}

// The same info bit means different things depending on the row: 0x80 in the second info byte
// yields four different results here, for a row with only byte 2 set, for the noun, for the suffix
// and for a type 9 row, where it gives no flag at all.
TEST(WordFlagsTest, FromRowAndInfo) {
    const FeatureRow plain = {{0, 0, 0x20, 0}};
    EXPECT_EQ(wordFlags(plain, {0, 0x80}), kWordNewUnit);
    EXPECT_EQ(wordFlags(plain, {0, 0x20}), kWordUnaccentedCompound);
    EXPECT_EQ(wordFlags(kNoun, {0, 0x80}), kWordTailOne);
    EXPECT_EQ(wordFlags(kNoun, {0x80, 0x41}), kWordBare | kWordI0High);
    EXPECT_EQ(wordFlags(kSuffix, {0, 0x80}), kWordAffixUnit);
    EXPECT_EQ(wordFlags({{0, 0, 0x01, 0x10}}, {0, 0x80}), 0);
}

// A lattice of hand-made candidates over a class table holding the rows above.
class PathSearchTest : public ::testing::Test {
protected:
    // These numbers are the indices of the rows in the constructor below, so both lists must keep
    // the same order. The start class and the chain class share one row and differ only in their
    // number.
    enum : uint8_t { kStartClass = 0, kNounClass = 1, kLoneClass = 2, kSuffixClass = 3, kChainClass = 4 };

    // Writes the rows into the flat table at class * 4 + byte. Classes from 5 upwards stay all
    // zero. This body runs after rules_ has been constructed from tables_, so rules_ has to see
    // the features pointer that is assigned here at the end.
    PathSearchTest() {
        const FeatureRow rows[] = {kChain, kNoun, kLone, kSuffix, kChain};
        for (int c = 0; c < 5; ++c) {
            for (int b = 0; b < 4; ++b) features_[c * 4 + b] = rows[c].b[b];
        }
        tables_.features = features_.data();
    }

    // Appends a candidate and returns its index in the lattice, which is the number that paths and
    // nodes use for it. The indices start again at 0 after lattice_.clear(), so those returned
    // earlier must not be used for the new lattice. By default a word comes from the main lexicon,
    // has one mora and no bias.
    int add(int start, int length, uint8_t wordClass, uint8_t i0 = 0, uint8_t i1 = 0, uint16_t kind = kSourceMain,
            int morae = 1) {
        MorphCandidate c;
        c.start = static_cast<int16_t>(start);
        c.surfaceLength = static_cast<uint8_t>(length);
        c.readingLength = static_cast<uint8_t>(morae);
        c.wordClass = wordClass;
        c.info0 = i0;
        c.info1 = i1;
        c.sourceKind = kind;
        lattice_.push_back(c);
        return static_cast<int>(lattice_.size()) - 1;
    }

    void run(int start, const SentenceBuffer* sentence = nullptr) {
        // The view is built anew for each search because add() may move the vector's storage.
        rules_.search(start, {lattice_.data(), static_cast<int>(lattice_.size()), nullptr}, sentence);
    }

    // Cost of the path whose words are exactly `words`, or -1.
    int costOf(const std::vector<int>& words) const {
        for (int p = 0; p < rules_.pathCount(); ++p) {
            const WordPath& path = rules_.path(p);
            // Comparing the lengths first keeps a path from matching a longer one that begins with
            // the same words, and keeps the loop below within the words that the path really has.
            if (path.words != words.size()) continue;
            bool same = true;
            for (size_t w = 0; w < words.size(); ++w) same = same && path.candidates[w] == words[w];
            if (same) return path.cost;
        }
        // 0 is a valid cost, so a missing path needs a value of its own.
        return -1;
    }

    std::array<uint8_t, kFeatureClasses * kFeatureBytes> features_{};
    LexiconTables tables_;
    std::vector<MorphCandidate> lattice_;
    // Must stay declared after tables_: members are constructed in order of declaration, and this
    // one is given tables_.
    ConnectionRules rules_{tables_};
};

// A word at the start costs 7 less its bias. The user dictionary takes off 7, the table source 5,
// and lexicon B adds 2, which gives 0, 2 and 9 for unbiased words.
TEST_F(PathSearchTest, StartCostBySource) {
    const int main = add(0, 1, kNounClass);
    const int user = add(0, 1, kNounClass, 0, 0, kSourceUserDictionary);
    const int table = add(0, 1, kNounClass, 0, 0, kSourceTable);
    const int lexB = add(0, 1, kNounClass, 0, 0, kSourceLexiconB);
    const int biased = add(0, 1, kNounClass, 5, 0);
    add(0, 1, kSuffixClass);  // a suffix never starts a path
    run(0);
    // All five remain although they end at the same position with different costs: first words are
    // not dropped for being dearer than the best one there.
    EXPECT_EQ(rules_.pathCount(), 5);
    EXPECT_EQ(costOf({main}), 7);
    EXPECT_EQ(costOf({user}), 0);  // 7 less, at the floor
    EXPECT_EQ(costOf({table}), 2);
    EXPECT_EQ(costOf({lexB}), 9);
    EXPECT_EQ(costOf({biased}), 2);
    EXPECT_EQ(rules_.bestCost(1), 0);
}

TEST_F(PathSearchTest, UserWordBeatsTheSameWordByStartCost) {
    // Biased main word (cost 7 - 4 = 3) against the user word (3 - 7, floored).
    const int main = add(0, 2, kNounClass, 4);
    const int user = add(0, 2, kNounClass, 4, 0, kSourceUserDictionary);
    run(0);
    EXPECT_EQ(costOf({main}), 3);
    EXPECT_EQ(costOf({user}), 0);
    // Unbiased, the full 7 shows.
    lattice_.clear();
    const int plain = add(0, 2, kNounClass);
    const int plainUser = add(0, 2, kNounClass, 0, 0, kSourceUserDictionary);
    run(0);
    EXPECT_EQ(costOf({plain}) - costOf({plainUser}), 7);
}

TEST_F(PathSearchTest, TenWordCap) {
    // Bias 7 brings the start cost to 7 - 7 = 0 and chaining words join at 0, so cost cannot end
    // the path before the word limit does.
    for (int i = 0; i < 12; ++i) add(i, 1, kChainClass, 7);
    run(0);
    int longest = 0;
    for (int p = 0; p < rules_.pathCount(); ++p) longest = std::max<int>(longest, rules_.path(p).words);
    EXPECT_EQ(longest, 10);
    EXPECT_EQ(costOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 0);
    EXPECT_EQ(rules_.bestCost(10), 0);
    EXPECT_EQ(rules_.bestCost(11), 255);  // an eleventh word is never added
}

TEST_F(PathSearchTest, CostLimitFortyNineAgainstFifty) {
    // 7 (start) + 22 (noun after noun) + (22 - bias) for the third word.
    const int a = add(0, 1, kNounClass);
    const int b = add(1, 1, kNounClass);
    const int at49 = add(2, 1, kNounClass, 2);
    run(0);
    EXPECT_EQ(costOf({a, b, at49}), 49);
    // One less bias makes the third word cost 21 instead of 20, and 29 + 21 = 50 is refused: the
    // limit itself is already too much.
    lattice_[at49].info0 = 1;
    run(0);
    EXPECT_EQ(costOf({a, b}), 29);
    EXPECT_EQ(costOf({a, b, at49}), -1);
    // The first search had recorded 49 here; the second must clear that, and a refused extension
    // must leave nothing behind.
    EXPECT_EQ(rules_.bestCost(3), 255);
}

TEST_F(PathSearchTest, EqualToBestIsKeptHigherIsRefused) {
    const int a = add(0, 1, kNounClass);
    // Candidates of one start are tried from the highest index down, so the order of these add()
    // calls matters. Added after the twins, this word would be tried while no best cost was
    // recorded at position 2, and it would be kept.
    const int dearer = add(1, 1, kNounClass, 0);  // tried last: 22 > 15
    const int twinA = add(1, 1, kNounClass, 7);
    const int twinB = add(1, 1, kNounClass, 7);
    run(0);
    EXPECT_EQ(costOf({a, twinB}), 22);
    EXPECT_EQ(costOf({a, twinA}), 22);
    EXPECT_EQ(costOf({a, dearer}), -1);
    EXPECT_EQ(rules_.bestCost(2), 22);
}

TEST_F(PathSearchTest, LongerCandidateSavesThreePerCharacter) {
    const int a = add(0, 1, kNounClass);
    const int two = add(1, 2, kNounClass);
    const int five = add(1, 5, kNounClass);
    const int nine = add(1, 9, kNounClass);
    run(0);
    // The saving is 3 for each character beyond the first: 3 for two characters, 12 for five. The
    // three words end at different positions, so none competes with another for a best cost.
    EXPECT_EQ(costOf({a, two}), 7 + 22 - 3);
    EXPECT_EQ(costOf({a, five}), 7 + 22 - 12);
    // The floor applies to the cost of this one step, not to the sum: 22 - 24 becomes 0 and the 7
    // of the first word stays. Without the floor the path would cost 5.
    EXPECT_EQ(costOf({a, nine}), 7);  // 22 - 24, not below 0
}

TEST_F(PathSearchTest, StandAloneWordEndsThePath) {
    const int lone = add(0, 1, kLoneClass);
    add(1, 1, kNounClass);
    run(0);
    EXPECT_EQ(rules_.pathCount(), 1);
    EXPECT_GE(costOf({lone}), 0);
}

// 12 + 12 = 24 morae are accepted and 12 + 13 = 25 are not. The two second words are alike except
// for their reading length, and equal costs are kept, so only the mora count can refuse the longer
// one.
TEST_F(PathSearchTest, MoraLimitOfAPath) {
    const int a = add(0, 1, kNounClass, 7, 0, kSourceMain, 12);
    const int fits = add(1, 1, kChainClass, 7, 0, kSourceMain, 12);
    const int over = add(1, 1, kChainClass, 7, 0, kSourceMain, 13);
    run(0);
    EXPECT_GE(costOf({a, fits}), 0);
    EXPECT_EQ(costOf({a, over}), -1);
}

TEST_F(PathSearchTest, StartNodeNeverFollowsItself) {
    // With length 0 the node ends where it starts, so it is itself among the candidates that begin
    // at its end. Without a special rule it could be appended to itself again and again.
    const int node = add(0, 0, kStartClass, 7, 0, kSourceUnlisted, 0);
    const int word = add(0, 1, kChainClass, 7);
    run(0);
    EXPECT_GE(costOf({node}), 0);
    EXPECT_GE(costOf({node, word}), 0);
    EXPECT_EQ(costOf({node, node}), -1);
    for (int p = 0; p < rules_.pathCount(); ++p) {
        const WordPath& path = rules_.path(p);
        for (int w = 1; w < path.words; ++w) {
            EXPECT_FALSE(path.candidates[w] == node && path.candidates[w - 1] == node);
        }
    }
}

TEST_F(PathSearchTest, WordAfterWoStartsFree) {
    SentenceBuffer sentence;
    const std::string text = test::sjis("あをい。");
    sentence.setText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Cuts the piece that the search will look at. Positions count characters, so the words added
    // at 2 start right after the を at position 1.
    ASSERT_GE(sentence.cutNextPiece(), 0);
    const int plain = add(2, 1, kNounClass);
    const int marked = add(2, 1, kNounClass, 0x80);
    const int lexB = add(2, 1, kNounClass, 0x80, 0, kSourceLexiconB);
    run(2, &sentence);
    EXPECT_EQ(costOf({plain}), 7);
    // 0x80 in the first info byte removes the whole start cost of 7 after を. The lexicon B word
    // carries the same bit and still costs 7 + 2 = 9.
    EXPECT_EQ(costOf({marked}), 0);
    EXPECT_EQ(costOf({lexB}), 9);  // only main-lexicon words
}

TEST_F(PathSearchTest, NodesOncePerCandidateWithFlags) {
    const int a = add(0, 1, kNounClass, 0, 0x80);
    const int b = add(1, 1, kNounClass, 7);
    const int c = add(1, 1, kNounClass, 7);
    run(0);
    // The first word belongs to every path here but gets a single node. The other two have
    // identical contents and still get a node each, since nodes go by candidate index.
    ASSERT_EQ(rules_.nodeCount(), 3);
    EXPECT_EQ(rules_.nodeOf(a), 0);
    EXPECT_EQ(rules_.node(0).flags, kWordTailOne);
    EXPECT_NE(rules_.nodeOf(b), rules_.nodeOf(c));
    EXPECT_EQ(rules_.node(rules_.nodeOf(b)).candidate, b);
}

TEST_F(PathSearchTest, FullPathArrayStopsQuietly) {
    // Five cheap alternatives per position branch far past 710 paths.
    for (int i = 0; i < 10; ++i) {
        // All costs are 0, so no branch is dropped. Paths of one to four words alone number 5 + 25
        // + 125 + 625 = 780, more than the array holds.
        for (int k = 0; k < 5; ++k) add(i, 1, kChainClass, 7);
    }
    run(0);
    EXPECT_EQ(rules_.pathCount(), ConnectionRules::kPathSlots);
}

TEST_F(PathSearchTest, WordsAtTheEndOfTheCostTable) {
    constexpr int kLast = ConnectionRules::kBestCostPositions - 1;
    const int before = add(kLast - 1, 1, kChainClass, 7);  // ends at the last position
    const int over = add(kLast, 2, kChainClass, 7);        // ends past the table
    const int beyond = add(kLast + 2, 1, kChainClass, 7);  // starts past it
    run(kLast - 1);
    EXPECT_EQ(rules_.pathCount(), 2);
    ASSERT_GE(costOf({before}), 0);
    // A word may start at the last position of the table and end beyond it. Its path is stored,
    // but there is no entry to record its cost in, and nothing can follow it.
    EXPECT_GE(costOf({before, over}), 0);
    EXPECT_EQ(costOf({before, over, beyond}), -1);
    EXPECT_EQ(rules_.bestCost(kLast), costOf({before}));
    // bestCost() is asked about a position outside the table and must answer 255, not read past
    // the end.
    EXPECT_EQ(rules_.bestCost(kLast + 1), 255);  // nothing is recorded past the table
    run(kLast + 2);
    EXPECT_EQ(rules_.pathCount(), 0);
    // From an earlier start the search stops there as well.
    run(kLast);
    EXPECT_EQ(rules_.pathCount(), 1);
    EXPECT_GE(costOf({over}), 0);
}

// Runs are found from the lowest to the highest candidate of a start: words
// of other starts in between are skipped.
TEST_F(PathSearchTest, CandidatesOutOfPositionOrder) {
    const int a = add(0, 1, kChainClass, 7);
    const int b = add(1, 1, kChainClass, 7);
    const int stray = add(2, 1, kChainClass, 7);  // inside the run of start 1
    const int c = add(1, 2, kChainClass, 7);
    const int d = add(2, 1, kChainClass, 7);
    run(0);
    EXPECT_GE(costOf({a, b}), 0);
    EXPECT_GE(costOf({a, c}), 0);
    // The stray word lies between the two words of start 1 in the lattice but starts at 2. Taking
    // the whole index range unchecked would join it to a word ending at 1 and skip a character.
    EXPECT_EQ(costOf({a, stray}), -1);
    EXPECT_GE(costOf({a, b, stray}), 0);
    EXPECT_GE(costOf({a, b, d}), 0);
    EXPECT_EQ(costOf({a, c, d}), -1);  // c ends at 3
}

TEST_F(PathSearchTest, StartsThatFillThePathArrayGrowNothing) {
    // The start node and the words at its position all start paths; the
    // words could follow the node, but no slot is left for them.
    add(0, 0, kStartClass, 7, 0, kSourceUnlisted, 0);
    while (static_cast<int>(lattice_.size()) < kCandidateSlots) add(0, 1, kChainClass, 7);
    run(0);
    // Without this check the loop below would also pass on an empty result. One-word paths
    // throughout show that the first words are all entered before any path is extended.
    ASSERT_EQ(rules_.pathCount(), ConnectionRules::kPathSlots);
    for (int p = 0; p < rules_.pathCount(); ++p) EXPECT_EQ(rules_.path(p).words, 1) << p;
}

TEST_F(PathSearchTest, EmptyLatticeOrNoCandidateAtStart) {
    // The vector is still empty, so its data() may be null and the search has to manage on the
    // count of 0 alone.
    run(0);
    EXPECT_EQ(rules_.pathCount(), 0);
    add(0, 1, kNounClass);
    run(3);
    EXPECT_EQ(rules_.pathCount(), 0);
    EXPECT_EQ(rules_.nodeCount(), 0);
}

// Everything one search leaves behind (paths, node numbers, remembered
// costs) must be invisible to the next.
void expectSameSearch(const ConnectionRules& used, const ConnectionRules& fresh, int candidates) {
    // The counts are compared first because the loop reads both objects by the same index. A
    // failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(used.pathCount(), fresh.pathCount());
    for (int p = 0; p < fresh.pathCount(); ++p) {
        const WordPath& a = used.path(p);
        const WordPath& b = fresh.path(p);
        ASSERT_EQ(a.words, b.words) << p;
        EXPECT_EQ(a.cost, b.cost) << p;
        EXPECT_EQ(a.extendable, b.extendable) << p;
        // Compares the slots beyond the path's own words too, so remains of an earlier, longer
        // path show up as a difference.
        for (int w = 0; w < WordPath::kMaxWords; ++w) EXPECT_EQ(a.candidates[w], b.candidates[w]) << p;
    }
    ASSERT_EQ(used.nodeCount(), fresh.nodeCount());
    for (int i = 0; i < kCandidateSlots; ++i) EXPECT_EQ(used.nodeOf(i), fresh.nodeOf(i)) << i;
    for (int i = 0; i < candidates; ++i) EXPECT_EQ(used.bestCost(i), fresh.bestCost(i)) << i;
    // Costs recorded by an earlier search anywhere in the table are gone too.
    for (int i = 0; i <= ConnectionRules::kBestCostPositions; ++i)
        EXPECT_EQ(used.bestCost(i), fresh.bestCost(i)) << "position " << i;
}

TEST_F(PathSearchTest, ASearchAfterABiggerOneMatchesAFreshSearch) {
    for (int i = 0; i < 10; ++i) {
        for (int k = 0; k < 5; ++k) add(i, 1, kChainClass, 7);
    }
    run(0);
    // The second lattice has three candidates and so at most three nodes. More than that in the
    // first search means there is something old to leak.
    ASSERT_GT(rules_.nodeCount(), 3);
    lattice_.clear();
    add(0, 1, kNounClass, 0, 0x80);
    add(1, 1, kNounClass, 7);
    add(1, 2, kLoneClass);
    run(0);
    ConnectionRules fresh{tables_};
    fresh.search(0, {lattice_.data(), static_cast<int>(lattice_.size()), nullptr}, nullptr);
    expectSameSearch(rules_, fresh, 4);
}

// The positions words start from, as the lattice indexed last tells them:
// those of a lattice indexed before are forgotten.
TEST_F(PathSearchTest, StartsOfTheIndexedLattice) {
    constexpr int kLast = ConnectionRules::kBestCostPositions - 1;
    const auto expectStarts = [&](const std::vector<int>& starts) {
        rules_.index({lattice_.data(), static_cast<int>(lattice_.size()), nullptr});
        // The range runs past both ends of the table on purpose: startsAt() must answer false
        // there, for negative positions as well.
        for (int p = -2; p <= ConnectionRules::kBestCostPositions + 2; ++p) {
            const bool listed = std::find(starts.begin(), starts.end(), p) != starts.end();
            EXPECT_EQ(rules_.startsAt(p), listed) << "position " << p;
        }
    };
    add(0, 0, kStartClass, 7, 0, kSourceUnlisted, 0);
    add(2, 1, kNounClass);
    add(2, 3, kChainClass, 7);
    add(5, 1, kNounClass);
    add(9, 0, kChainClass, 7);          // zero length
    add(kLast, 4, kChainClass, 7);      // ends past the table
    add(kLast + 3, 1, kChainClass, 7);  // starts past it
    // Only the start of a word decides. The zero-length word counts, and so does the one that ends
    // beyond the table, while the word starting at kLast + 3 does not.
    expectStarts({0, 2, 5, 9, kLast});
    lattice_.clear();
    add(3, 1, kNounClass);
    expectStarts({3});
    lattice_.clear();
    expectStarts({});
}

// Every search on one indexed lattice matches a fresh search from the same
// start; a new lattice is indexed anew.
TEST_F(PathSearchTest, SearchesOnAnIndexedLatticeMatchFreshSearches) {
    // Indexes once and then searches from every start, while the fresh object indexes for itself
    // each time. The view is taken after all candidates are added and has to be indexed again
    // whenever the lattice changes.
    const auto check = [&](int positions) {
        const LatticeView view{lattice_.data(), static_cast<int>(lattice_.size()), nullptr};
        rules_.index(view);
        for (int start = positions - 1; start >= 0; --start) {
            rules_.searchIndexed(start, view, nullptr);
            ConnectionRules fresh{tables_};
            fresh.search(start, view, nullptr);
            expectSameSearch(rules_, fresh, positions + 2);
        }
    };
    for (int i = 0; i < 6; ++i) {
        add(i, 1, kChainClass, 7);
        add(i, 1, kNounClass);
        add(i, 2, kChainClass, 3);
    }
    check(6);
    // Looks at the last search, the one from start 0, to make sure that the comparisons were not
    // made on nearly empty results.
    ASSERT_GT(rules_.pathCount(), 6);
    lattice_.clear();
    // As many candidates at the same positions as before, but with other classes, lengths and
    // biases, so an index or cost kept from the first lattice cannot be told by its size and must
    // show in the paths.
    for (int i = 0; i < 6; ++i) {
        add(i, 1, kNounClass, 0, 0x80);
        add(i, 2, kNounClass);
        add(i, 1, kChainClass, 5);
    }
    check(6);
}

// Without the cost memo (its allocation refused) every cost is computed:
// the searches find the same paths.
TEST_F(PathSearchTest, SearchesWithoutTheCostMemoMatchSearchesWithIt) {
    for (int i = 0; i < 6; ++i) {
        add(i, 1, kChainClass, 7);
        add(i, 1, kNounClass, 0, 0x80, kSourceLexiconB);
        add(i, 2, kChainClass, 3);
        add(i, 3, kNounClass, 2, 0, kSourceUserDictionary);
    }
    const LatticeView view{lattice_.data(), static_cast<int>(lattice_.size()), nullptr};
    ConnectionRules noMemo{tables_};
    for (int start = 0; start < 6; ++start) {
        rules_.search(start, view, nullptr);
        {
            // The refusal is confined to this block, so the search of rules_ in the next round
            // gets its memory as usual.
            dictest::FailNothrowAfter refuse(0);
            noMemo.search(start, view, nullptr);
            // Shows that the search did ask for memory and was refused; otherwise the two results
            // could agree simply because both used the memo.
            ASSERT_TRUE(dictest::FailNothrowAfter::reached());
        }
        ASSERT_GT(rules_.pathCount(), 1) << start;
        expectSameSearch(noMemo, rules_, 8);
    }
}

TEST_F(PathSearchTest, NewTablesForgetTheCostsOfTheOldOnes) {
    const int a = add(0, 1, kNounClass);
    const int b = add(1, 1, kNounClass);
    run(0);
    // 7 + 22: proves that the cost of this pair of classes was worked out under the old tables, so
    // there is something to forget.
    ASSERT_EQ(costOf({a, b}), 29);
    // The same class numbers, now all chaining rows.
    std::array<uint8_t, kFeatureClasses * kFeatureBytes> other{};
    // The class numbers in the lattice stay as they are and only the rows behind them change. A
    // cost remembered by class number would still give 22 for the pair, where chaining rows join
    // at 0.
    for (int c = 0; c < 5; ++c) {
        for (int k = 0; k < 4; ++k) other[c * 4 + k] = kChain.b[k];
    }
    LexiconTables otherTables;
    otherTables.features = other.data();
    rules_.setTables(otherTables);
    run(0);
    ConnectionRules fresh{otherTables};
    fresh.search(0, {lattice_.data(), static_cast<int>(lattice_.size()), nullptr}, nullptr);
    expectSameSearch(rules_, fresh, 3);
    // Guards against the case that both objects agree only because the new tables made no
    // difference.
    EXPECT_NE(costOf({a, b}), 29);
}

}  // namespace
}  // namespace dic
