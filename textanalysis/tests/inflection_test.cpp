// Ending matching and chaining over fixture ending tables packed by the
// generator's packer.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "textanalysis/gen/endingpacker.h"
#include "textanalysis/inflection.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/sentencebuffer.h"
#include "textfixture.h"

namespace dic {
namespace {

using gen::EndingEntry;

// Masks: 1 = after a verb stem (B0.0x01), 2 = after ending 10 (か),
// 3 = after ending 11 (ない), 4 = bytes 1 and 2, 5 = byte 2 only.
constexpr uint8_t kAfterStem = 1, kAfterKa = 2, kAfterNai = 3, kBytes12 = 4, kByte2 = 5;
// These bytes make Mask::ofWord share a bit with mask 1: 0x01 in byte 0 is bit 7 counted from the
// high end, which is the one bit that row holds.
constexpr uint8_t kVerbStemFeatures[4] = {0x01, 0x00, 0x00, 0x00};

// Each test gets a fresh fixture. The constructor fills the mask, accent, phrase and class tables,
// pack() builds the ending tables and points tables_ at everything, and text() sets the piece to
// search. Both pack() and text() have to run before a search.
class InflectionTest : public ::testing::Test {
protected:
    InflectionTest() {
        // Bits count from the high end of byte 0, and ending n is bit n - 1. Ending 10 is bit 9,
        // so byte 1 gets 0x80 >> 1 = 0x40; ending 11 is bit 10 and gives 0x20.
        auto set = [](std::array<uint8_t, kMaskBytes>& m, int bit) {
            m[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        };
        // Entries name masks from 1, so masks_[0] is mask 1. The number 0 is left to mean no mask,
        // and an entry with compatibility 0 matches nothing.
        masks_.resize(5);
        set(masks_[0], 7);   // B0.0x01
        set(masks_[1], 9);   // ending 10
        set(masks_[2], 10);  // ending 11
        // Mask 4 spans two bytes and mask 5 repeats only the second of them, so the cost tests can
        // tell which byte decided a match.
        masks_[3][1] = 0x0F;
        masks_[3][2] = 0xF0;
        masks_[4][2] = 0xF0;
        // The tables read one flat run of bytes, with mask n starting at (n - 1) * kMaskBytes. A
        // test that adds a row to masks_ must add it here too, in the same order.
        for (auto& m : masks_) maskBytes_.insert(maskBytes_.end(), m.begin(), m.end());
        // Accent codes: 1 = accent 0, 2 = accent 5 (past every fixture reading).
        accent_ = {0, 0, 0x00, 0, 0, 0x05};
        // Phrase rows: 1 plain (byte 4 = 0), 2 with byte 4 = 8.
        phrase_ = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0};
        // Ending classes 128.. as words: (0, 1, 0, n) and (0, 0x11, 0, 11).
        const std::vector<std::array<uint8_t, 4>> classes = {
            {0, 1, 0, 10}, {0, 0x11, 0, 11}, {0, 1, 0, 20}, {0, 1, 0, 30}};
        // The last of the four bytes is the ending number: ending 10 gets class 128, 11 gets 129,
        // 20 gets 130 and 30 gets 131. Class 129 differs in its second byte too (0x11), so it also
        // needs a phrase row whose byte 4 is 8.
        for (size_t i = 0; i < classes.size(); ++i) {
            for (int b = 0; b < 4; ++b) features_[(kFirstEndingClass + i) * 4 + b] = classes[i][b];
        }
        lexicon_.features = features_.data();
    }

    // Builds one entry from readable strings. By default it has no cost mask, accent 0 and the
    // plain phrase row, and it neither stands alone nor closes a phrase; accent, phrase and mask
    // numbers all count from 1.
    EndingEntry entry(const char* key, uint8_t number, uint8_t compat, const char* pron, bool alone = false,
                      bool close = false, uint8_t cost = 0, uint8_t accent = 1, uint8_t phrase = 1) {
        EndingEntry e;
        e.key = test::chars(key);
        e.number = number;
        e.compatibilityMask = compat;
        e.costMask = cost;
        e.accentCode = accent;
        e.phraseRow = phrase;
        e.standsAlone = alone;
        e.mayClose = close;
        const std::vector<SjisChar> kana = test::chars(pron);
        // The buffer starts with room for two bytes per kana and two spare, and is cut below to
        // the length that kanaToMorae returns.
        e.reading.resize(kana.size() * 2 + 2);
        const int n = kanaToMorae(kana.data(), kana.size(), e.reading.data(), e.reading.size());
        EXPECT_GT(n, 0) << pron;
        e.reading.resize(static_cast<size_t>(n));
        return e;
    }

    // Packs one or two tables and refreshes every pointer and count in tables_. Call it after
    // adding mask rows: the count comes from masks_, and growing maskBytes_ can move its storage
    // and leave the old pointers dangling.
    void pack(const std::vector<EndingEntry>& first, const std::vector<EndingEntry>& second = {}) {
        std::string error;
        packed_[0] = gen::packEndingTable(first, &error);
        ASSERT_FALSE(packed_[0].empty()) << error;
        if (!second.empty()) {
            packed_[1] = gen::packEndingTable(second, &error);
            ASSERT_FALSE(packed_[1].empty()) << error;
        }
        for (int t = 0; t < 2; ++t) {
            // A table that was not given is passed as null with size 0.
            tables_.table[t] = packed_[t].empty() ? nullptr : packed_[t].data();
            tables_.size[t] = packed_[t].size();
        }
        tables_.compatibilityMasks = maskBytes_.data();
        tables_.compatibilityCount = static_cast<int>(masks_.size());
        tables_.costMasks = maskBytes_.data();
        tables_.costCount = static_cast<int>(masks_.size());
        tables_.accentCodes = accent_.data();
        tables_.accentCount = 2;
        tables_.phraseRows = phrase_.data();
        tables_.phraseCount = 2;
    }

    // Makes the given UTF-8 text the current piece. Positions count characters from 0, so in 書かない
    // the stem 書 is 0 and か is 1.
    void text(const char* utf8) {
        text_ = test::sjis(utf8);
        sentence_.setText(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
        ASSERT_GE(sentence_.cutNextPiece(), 0);
    }

    // The chain ending at result i, word side first, as "number@position".
    std::string chainOf(int i) const {
        std::string out;
        // Links run from the last ending back towards the word, and a negative link ends the
        // chain, so each step is put in front. With ない linked to か this gives "11@3" first and
        // then "10@1 11@3"; the position is that of the ending's last character.
        for (int k = i; k >= 0; k = search_.result(k).link) {
            const EndingResult& r = search_.result(k);
            out = std::to_string(r.number) + "@" + std::to_string(r.lastPosition) + (out.empty() ? "" : " ") + out;
        }
        return out;
    }

    // Lists the chain of every result in the order the search stored them, so comparisons also
    // check that order. A chain's shorter beginnings appear as results of their own.
    std::vector<std::string> chains() const {
        std::vector<std::string> out;
        for (int i = 0; i < search_.resultCount(); ++i) out.push_back(chainOf(i));
        return out;
    }

    // The rows are kept here for tests to edit and count; the search reads the flat copy in
    // maskBytes_.
    std::vector<std::array<uint8_t, kMaskBytes>> masks_;
    std::vector<uint8_t> maskBytes_, accent_, phrase_;
    // Starts as zeros, so a class that no test has set does not carry the number of a fixture
    // ending.
    std::array<uint8_t, kFeatureClasses * kFeatureBytes> features_{};
    LexiconTables lexicon_;
    std::vector<uint8_t> packed_[2];
    EndingTables tables_;
    std::string text_;
    SentenceBuffer sentence_;
    // Declared after the sentence and tables it is built from, since members are initialised in
    // order of declaration. pack() fills tables_ only later, and the search has to see those
    // changes.
    EndingSearch search_{sentence_, tables_, lexicon_};
    OverflowReadings overflow_;
};

// The stem mask lets in か at 1. The mask of ending 10 then lets in な and ない at 2, the shorter one
// first although it was packed later. い never appears: it may only follow ending 11, and the text
// is over by then.
TEST_F(InflectionTest, ChainAfterAStem) {
    pack({entry("か", 10, kAfterStem, "カ", true), entry("ない", 11, kAfterKa, "ナイ", true, true),
          entry("な", 12, kAfterKa, "ナ"), entry("い", 13, kAfterNai, "イ")});
    text("書かない");
    search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 1);
    // な and ない both follow か; the text ends after ない.
    EXPECT_EQ(chains(), (std::vector<std::string>{"10@1", "10@1 12@2", "10@1 11@3"}));
    const EndingResult& nai = search_.result(2);
    EXPECT_EQ(nai.length, 2);
    EXPECT_EQ(nai.hiraganaCount, 2);
    EXPECT_EQ(nai.flags, kEndingClosesPhrase);
}

// At the stem all three entries fail: the first needs ending 10 before it, the second has no mask,
// and number 94 is refused although its mask fits. With the mask of ending 10 only the first one
// matches.
TEST_F(InflectionTest, IncompatibleOrUnmaskedOrNinetyFourNeverMatch) {
    pack({entry("か", 10, kAfterKa, "カ"), entry("か", 20, 0, "カ"), entry("か", 94, kAfterStem, "カ")});
    text("書か");
    EXPECT_EQ(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 1), 0);
    EXPECT_EQ(search_.endingsAfter(Mask::ofEnding(10), 1), 1);
    EXPECT_EQ(search_.result(0).number, 10);
}

// One entry gives two results when ー follows it: ね alone, ending at 1, and ねー, ending at 2. The
// mark adds to the length but not to the hiragana count, which stays 1.
TEST_F(InflectionTest, LongVowelMarkFoundAtBothLengths) {
    pack({entry("ね", 30, kAfterStem, "ネ", true, true)});
    text("書ねー");
    ASSERT_EQ(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 1), 2);
    EXPECT_EQ(search_.result(0).length, 1);
    EXPECT_EQ(search_.result(0).lastPosition, 1);
    EXPECT_EQ(search_.result(1).length, 2);
    EXPECT_EQ(search_.result(1).lastPosition, 2);
    EXPECT_EQ(search_.result(1).hiraganaCount, 1);
}

TEST_F(InflectionTest, ClosingFlagLostBeforeSmallKanaAndN) {
    pack({entry("た", 30, kAfterStem, "タ", false, true)});
    struct Case {
        const char* text;
        uint8_t flags;
    };
    // 書た comes again after the three texts that lose the flag, so a flag left over from an earlier
    // piece would show up here.
    for (const Case& c : {Case{"書た", kEndingClosesPhrase}, Case{"書たよ", kEndingClosesPhrase}, Case{"書たっ", 0},
                          Case{"書たゃ", 0}, Case{"書たん", 0}, Case{"書た", kEndingClosesPhrase}}) {
        text(c.text);
        ASSERT_EQ(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 1), 1) << c.text;
        EXPECT_EQ(search_.result(0).flags, c.flags) << c.text;
    }
}

// The sound-change forms (32-34: 書い, 待っ, 飲ん) need a following ending,
// but close a piece that ends after them; other open endings do not.
TEST_F(InflectionTest, SoundChangeFormsCloseOnlyWhereThePieceEnds) {
    // で does not chain after ん, because its mask accepts only a stem, so each text gives one
    // result and the flag is always that of the first ending. None of the entries is marked as
    // closing; the flag on ん comes from its number and from the piece ending there, with or
    // without a full stop.
    pack({entry("ん", 34, kAfterStem, "ン"), entry("で", 74, kAfterStem, "デ"), entry("か", 26, kAfterStem, "カ")});
    struct Case {
        const char* text;
        uint8_t flags;
    };
    for (const Case& c :
         {Case{"飲ん", kEndingClosesPhrase}, Case{"飲ん。", kEndingClosesPhrase}, Case{"飲んで", 0}, Case{"書か", 0}}) {
        text(c.text);
        ASSERT_EQ(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 1), 1) << c.text;
        EXPECT_EQ(search_.result(0).flags, c.flags) << c.text;
    }
}

TEST_F(InflectionTest, CostFlagOnlyFromTheDecidingByte) {
    // The search mask has bits in bytes 1 and 2; compatibility decides at byte 1.
    Mask mask;
    // 0x01 meets the 0x0F that mask 4 has in byte 1, and 0x80 meets the 0xF0 that masks 4 and 5
    // have in byte 2.
    mask.bytes[1] = 0x01;
    mask.bytes[2] = 0x80;
    // The three entries share a key and come back in the order given. The first is compatible at
    // byte 1, where its cost mask is empty, so its cost bit in byte 2 does not count. The second
    // has cost bits in byte 1. The third is not compatible before byte 2, where its cost bit does
    // count.
    pack({entry("を", 30, kBytes12, "オ", false, false, kByte2),
          entry("を", 20, kBytes12, "オ", false, false, kBytes12),
          entry("を", 10, kByte2, "オ", false, false, kByte2)});
    text("書を");
    ASSERT_EQ(search_.endingsAfter(mask, 1), 3);
    EXPECT_EQ(search_.result(0).flags & kEndingCostly, 0);  // cost bit only in byte 2
    EXPECT_EQ(search_.result(1).flags & kEndingCostly, kEndingCostly);
    EXPECT_EQ(search_.result(2).flags & kEndingCostly, kEndingCostly);  // decided at byte 2
}

TEST_F(InflectionTest, CostFlagFromTheFirstSharedByteAnywhereInTheMask) {
    // The search mask is the compatibility row; the cost row holds one bit.
    struct Case {
        std::vector<int> compatibleBits;
        int costBit;
        bool costly;
    };
    // The single bits lie on both sides of byte borders, such as 47 and 48 or 63 and 64. In the
    // pairs only the lower byte counts: bits 50 and 100 are in bytes 6 and 12, so a cost at 50 is
    // seen and one at 100 is not.
    const std::vector<Case> cases = {
        {{7}, 7, true},          {{47}, 47, true},      {{48}, 48, true},        {{63}, 63, true},
        {{64}, 64, true},        {{111}, 111, true},    {{50, 100}, 100, false}, {{50, 100}, 50, true},
        {{70, 110}, 110, false}, {{62, 64}, 64, false}, {{62, 64}, 62, true},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, kMaskBytes> compatible{};
        std::array<uint8_t, kMaskBytes> cost{};
        for (int bit : c.compatibleBits) compatible[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        cost[c.costBit / 8] = static_cast<uint8_t>(0x80 >> (c.costBit % 8));
        // Each case adds two rows, which pile up after the five of the fixture: the first case
        // uses masks 6 and 7, the next 8 and 9.
        for (const auto& row : {compatible, cost}) {
            masks_.push_back(row);
            maskBytes_.insert(maskBytes_.end(), row.begin(), row.end());
        }
        // Numbers start at 1, so the size after both pushes is the number of the cost row, and the
        // compatibility row is one less.
        const auto costRow = static_cast<uint8_t>(masks_.size());
        pack({entry("を", 30, static_cast<uint8_t>(costRow - 1), "オ", false, false, costRow)});
        text("書を");
        Mask mask;
        std::copy(compatible.begin(), compatible.end(), mask.bytes);
        ASSERT_EQ(search_.endingsAfter(mask, 1), 1) << c.costBit;
        EXPECT_EQ((search_.result(0).flags & kEndingCostly) != 0, c.costly) << c.costBit;
    }
}

// The two entries differ only in number and in standing alone, so the last argument, 1 instead of
// 0, is what drops ending 20.
TEST_F(InflectionTest, ModeOneTakesOnlyStandAloneEndings) {
    pack({entry("か", 10, kAfterStem, "カ", true), entry("か", 20, kAfterStem, "カ", false)});
    text("書か");
    EXPECT_EQ(search_.matchEndings(Mask::ofWord(kVerbStemFeatures), 1, 0, 0, 0), 2);
    EXPECT_EQ(search_.matchEndings(Mask::ofWord(kVerbStemFeatures), 1, 0, 0, 1), 1);
    EXPECT_EQ(search_.result(0).number, 10);
}

// inflections() takes no mask, only a position, and writes candidates from the given index on.
// Accent code 2 is accent 5, which is lowered to the reading length: 2 for ナイ and 1 for ン. An
// ending without a matching class, such as 40, gives no candidate.
TEST_F(InflectionTest, LatticeCandidatesWithClassAndAccent) {
    // ない: phrase row 2 (byte 4 = 8) gives class 129; accent 5 lowered to 2.
    pack({entry("か", 10, kAfterStem, "カ", true), entry("ない", 11, kAfterKa, "ナイ", true, true, 0, 2, 2),
          entry("ん", 20, kAfterKa, "ン", true, false, 0, 2), entry("よ", 40, kAfterKa, "ヨ", true)});
    text("書かない");
    std::vector<MorphCandidate> out(kCandidateSlots);
    ASSERT_EQ(search_.inflections(0, 2, out.data(), kCandidateSlots, overflow_), 1);
    const MorphCandidate& nai = out[0];
    EXPECT_EQ(nai.wordClass, 129);
    EXPECT_EQ(nai.sourceKind, kSourceEnding);
    EXPECT_EQ(nai.surfaceLength, 2);
    EXPECT_EQ(nai.readingLength, 2);
    EXPECT_EQ(nai.accent, 2);
    EXPECT_EQ(nai.start, 2);
    EXPECT_EQ(nai.reading[0], kanaMora(test::ch("な")));
    // ん: accent 5 lowered to 1; a one-mora reading keeps it. よ: no class (40).
    text("書ん");
    // The first argument is the index of the first free slot, so the candidate lands in out[3] and
    // the count returned is still 1.
    ASSERT_EQ(search_.inflections(3, 1, out.data(), kCandidateSlots, overflow_), 1);
    EXPECT_EQ(out[3].wordClass, 130);
    EXPECT_EQ(out[3].accent, 1);
    text("書よ");
    EXPECT_EQ(search_.inflections(0, 1, out.data(), kCandidateSlots, overflow_), 0);
    // A full candidate array takes nothing.
    text("書かない");
    // An index equal to the number of slots leaves no room, so the result is 0 although the same
    // place gave a candidate before.
    EXPECT_EQ(search_.inflections(kCandidateSlots, 2, out.data(), kCandidateSlots, overflow_), 0);
}

// The class is found by comparing features, and the lowest class number wins: ending 10 fits 128
// and 132 and gets 128. Ending 40 has a class here only because 133 is added.
TEST_F(InflectionTest, FirstClassWithTheFeaturesNamesTheEnding) {
    auto setClass = [](auto& features, int cls, std::array<uint8_t, 4> bytes) {
        for (int b = 0; b < 4; ++b) features[static_cast<size_t>(cls * 4 + b)] = bytes[static_cast<size_t>(b)];
    };
    // 132 repeats the features of 128; 133 is the first for ending 40.
    setClass(features_, 132, {0, 1, 0, 10});
    setClass(features_, 133, {0, 1, 0, 40});
    pack({entry("か", 10, kAfterStem, "カ", true), entry("よ", 40, kAfterStem, "ヨ", true)});
    std::vector<MorphCandidate> out(4);
    struct Case {
        const char* text;
        int wordClass;
    };
    for (const Case& c : {Case{"書か", 128}, Case{"書よ", 133}}) {
        text(c.text);
        ASSERT_EQ(search_.inflections(0, 1, out.data(), 4, overflow_), 1) << c.text;
        EXPECT_EQ(out[0].wordClass, c.wordClass) << c.text;
    }
    // Other lexicon features name other classes.
    std::array<uint8_t, kFeatureClasses * kFeatureBytes> other{};
    setClass(other, 140, {0, 1, 0, 10});
    LexiconTables otherLexicon;
    otherLexicon.features = other.data();
    // The lookup must follow the new lexicon and keep nothing from the old one. Only class 140 is
    // set there, so か becomes 140 and よ, which was 133, has no class and gives no candidate.
    search_.setTables(tables_, otherLexicon);
    text("書か");
    ASSERT_EQ(search_.inflections(0, 1, out.data(), 4, overflow_), 1);
    EXPECT_EQ(out[0].wordClass, 140);
    text("書よ");
    EXPECT_EQ(search_.inflections(0, 1, out.data(), 4, overflow_), 0);
}

// A result depends on the piece, the position, the mask, the selected table and the mask rows.
// Each step below changes one or more of these and expects the search to answer for the new state,
// not with what it found earlier.
TEST_F(InflectionTest, EachPieceAndTableWalksItsOwnText) {
    pack({entry("か", 10, kAfterStem, "カ", true), entry("ない", 11, kAfterKa, "ナイ", true, true)},
         {entry("か", 20, kAfterStem, "カ", true)});
    text("書かない");
    ASSERT_EQ(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 1), 2);
    EXPECT_EQ(chains(), (std::vector<std::string>{"10@1", "10@1 11@3"}));
    // The same place with another mask, and in the second table.
    EXPECT_EQ(search_.endingsAfter(Mask::ofEnding(10), 2), 1);
    EXPECT_EQ(chains(), (std::vector<std::string>{"11@3"}));
    // Selector 1 means the second table, which has か as ending 20 and no ない, so the chain stops
    // after one ending.
    search_.setTableSelector(1);
    ASSERT_EQ(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 1), 1);
    EXPECT_EQ(chains(), (std::vector<std::string>{"20@1"}));
    search_.setTableSelector(0);
    // The next piece, as long, has other endings at the same places.
    text("書ないか");
    // ない stands at 1 now, but it needs か before it, so the stem mask finds nothing. か has moved to
    // 3.
    EXPECT_EQ(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 1), 0);
    ASSERT_EQ(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 3), 1);
    EXPECT_EQ(chains(), (std::vector<std::string>{"10@3"}));
    // Other compatibility masks for the same table: ない after a stem.
    std::vector<uint8_t> swapped(maskBytes_);
    // Writes mask 1 over mask 2 in a copy, so ない, packed with mask 2, now accepts a stem.
    std::copy(maskBytes_.begin(), maskBytes_.begin() + kMaskBytes, swapped.begin() + kMaskBytes);
    // Only the pointer in tables_ changes, without a call to setTables(), and the next search must
    // use the new rows. The copy has to live as long as it is searched.
    tables_.compatibilityMasks = swapped.data();
    ASSERT_EQ(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 1), 1);
    EXPECT_EQ(chains(), (std::vector<std::string>{"11@2"}));
}

TEST_F(InflectionTest, RunSearchesMeetThePiecePreparedFor) {
    pack({entry("か", 10, kAfterStem, "カ", true), entry("ない", 11, kAfterKa, "ナイ", true, true)});
    // Paths kept from another piece at the same places must not be met.
    text("書ないか");
    EXPECT_EQ(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 3), 1);
    text("書かない");
    // Called once the new piece is set and before the searches of the run, which then rely on it
    // for that piece.
    search_.prepareRun();
    ASSERT_EQ(search_.endingsAfterInRun(Mask::ofWord(kVerbStemFeatures), 1), 2);
    EXPECT_EQ(chains(), (std::vector<std::string>{"10@1", "10@1 11@3"}));
    // In 書ないか there was か at 3, in this piece there is い. A path kept from the earlier piece would
    // give 1 here.
    EXPECT_EQ(search_.endingsAfterInRun(Mask::ofWord(kVerbStemFeatures), 3), 0);
    // A search of its own between runs finds the same.
    ASSERT_EQ(search_.endingsAfter(Mask::ofEnding(10), 2), 1);
    EXPECT_EQ(chains(), (std::vector<std::string>{"11@3"}));
}

TEST_F(InflectionTest, HeavyLastMoraLowersOneMore) {
    // The reading ヨー has two morae, so accent 5 first becomes 2. That mora is a long vowel and
    // cannot carry the accent, which moves to 1; ナイ, ending in a plain mora, keeps 2 in the
    // lattice test.
    pack({entry("よう", 20, kAfterStem, "ヨー", true, false, 0, 2)});
    text("書よう");
    std::vector<MorphCandidate> out(4);
    ASSERT_EQ(search_.inflections(0, 1, out.data(), 4, overflow_), 1);
    EXPECT_EQ(out[0].readingLength, 2);
    EXPECT_EQ(out[0].accent, 1);  // 5 -> 2, then off the long vowel
}

TEST_F(InflectionTest, ChainsStopAtTheResultTable) {
    // Three endings at あ, each after any of them: 3, 9, 27 ... results per step.
    masks_.push_back({});
    masks_.back()[0] = 0xE0;  // endings 1, 2, 3
    maskBytes_.insert(maskBytes_.end(), masks_.back().begin(), masks_.back().end());
    // The new row is the sixth, and all three entries use it, so any of them may follow any other
    // and only the result table limits the growth. Six characters alone would give 3 + 9 + 27 + 81
    // + 243 + 729 = 1092 results.
    const uint8_t any = static_cast<uint8_t>(masks_.size());
    pack({entry("あ", 1, any, "ア"), entry("あ", 2, any, "ア"), entry("あ", 3, any, "ア")});
    text("ああああああああああああ");
    EXPECT_EQ(search_.endingsAfter(Mask::ofEnding(1), 0), EndingSearch::kResultSlots);
    // The result in the last slot must still be whole: linked to a stored result that ends exactly
    // one character earlier.
    const EndingResult& last = search_.result(EndingSearch::kResultSlots - 1);
    EXPECT_GE(last.link, 0);
    EXPECT_EQ(search_.result(last.link).lastPosition + 1, last.lastPosition);
}

TEST_F(InflectionTest, ChainsFromTheStartUseOwnNumbers) {
    // Second table: the first record (あ, 1) names mask "after ending 10" as
    // the start mask; records are tested by their own number.
    masks_.push_back({});
    masks_.back()[1] = 0x40 | 0x20;  // endings 10 and 11
    maskBytes_.insert(maskBytes_.end(), masks_.back().begin(), masks_.back().end());
    // As the sixth row this is mask 6. In chains from the start a record's mask says which numbers
    // may come next, not which may come before.
    const uint8_t start = static_cast<uint8_t>(masks_.size());
    pack({entry("か", 10, kAfterStem, "カ")},
         {entry("あ", 1, start, "ア"), entry("か", 10, start, "カ"), entry("か", 12, kAfterKa, "カ"),
          entry("な", 11, kAfterKa, "ナ"), entry("な", 12, kAfterKa, "ナ")});
    text("かなな");
    // か 10 is in the start mask and か 12 is not. The mask of か 10 holds 10 and 11, so な 11 follows
    // and な 12 does not. The mask of な 11 holds only 10, so the last な adds nothing.
    ASSERT_EQ(search_.endingChainsFromStart(), 2);
    EXPECT_EQ(chains(), (std::vector<std::string>{"10@0", "10@0 11@1"}));
}

TEST_F(InflectionTest, TruncatedTableReadsNothingPastItsEnd) {
    pack({entry("かない", 10, kAfterStem, "カナイ", true), entry("か", 10, kAfterStem, "カ", true)});
    text("書かない");
    const size_t full = tables_.size[0];
    for (size_t size = 0; size < full; ++size) {
        // Each cut is a block of its own with exactly that many bytes, so a read past the given
        // size also leaves the block, where a memory checker can see it. The whole table gives two
        // results, か and かない, and a cut one may not give more.
        std::vector<uint8_t> cut(packed_[0].begin(), packed_[0].begin() + static_cast<long>(size));
        tables_.table[0] = cut.data();
        tables_.size[0] = size;
        EXPECT_LE(search_.endingsAfter(Mask::ofWord(kVerbStemFeatures), 1), 2);
    }
}

TEST(EndingPackerTest, RejectsWhatTheLayoutCannotHold) {
    std::string error;
    EndingEntry e;
    e.key = {0x8140};  // below あ: no index slot
    e.number = 1;
    EXPECT_TRUE(gen::packEndingTable({e}, &error).empty());
    EXPECT_FALSE(error.empty());
    e.key = {0x82A0};
    e.number = 113;
    EXPECT_TRUE(gen::packEndingTable({e}, &error).empty());
    e.number = 1;
    // Sixteen records under one key are refused; the other tests put at most three under a key.
    std::vector<EndingEntry> many(16, e);
    EXPECT_TRUE(gen::packEndingTable(many, &error).empty());
    // Byte layout of one node with one record: index, node, record.
    e.reading = {0, 8};
    e.accentCode = 3;
    e.phraseRow = 2;
    e.standsAlone = true;
    e.compatibilityMask = 4;
    e.costMask = 5;
    const std::vector<uint8_t> t = gen::packEndingTable({e}, &error);
    ASSERT_EQ(t.size(), static_cast<size_t>(kEndingTrieStart + 5 + 8));
    // The index slot for あ is at byte 2 and holds the big-endian offset of its node, here the
    // first place after the index.
    EXPECT_EQ(readBe16(t.data() + 2), kEndingTrieStart);
    const std::vector<uint8_t> node(t.begin() + kEndingTrieStart, t.end());
    // The node takes five bytes, beginning with the character. The record begins with its own
    // length, 8: six fixed bytes and two of reading. Then come number 1, accent code 3, phrase row
    // 2 with 0x40 added for standing alone, masks 4 and 5, and the reading.
    EXPECT_EQ(node, (std::vector<uint8_t>{0x82, 0xA0, 0, 0x10, 0, 8, 1, 3, 0x42, 4, 5, 0, 8}));
}

}  // namespace
}  // namespace dic
