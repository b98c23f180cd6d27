// The lattice build over fixture lexicon and ending tables: the order of
// the sources, the number step, the fallback readers and the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "textanalysis/gen/endingpacker.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/morphlattice.h"
#include "latticedump.h"
#include "latticefixture.h"
#include "textfixture.h"

namespace dic {
namespace {

constexpr uint8_t kStemClass = 40;

using test::morae;

// Sets up a small lexicon, an ending table and a unit table whose contents the tests know by
// heart. The tables are handed over as raw pointers into the member vectors, so those must not be
// resized after the constructor.
class LatticeTest : public test::LatticeFixture {
protected:
    LatticeTest() {
        lex::LexiconSource source;
        // Each row gives a word class its four feature bytes. Bit 0x01 of the first byte is what か
        // asks of the word before it; classes 128 and 129 are the endings and carry their ending
        // numbers, 10 and 11, in the last byte.
        source.features.push_back({0, {0x01, 0x00, 0x20, 0x02}});
        source.features.push_back({kStemClass, {0x01, 0x00, 0x00, 0x01}});
        source.features.push_back({128, {0x00, 0x01, 0x00, 10}});
        source.features.push_back({129, {0x00, 0x01, 0x00, 11}});
        source.main.push_back(test::word("書", "カ", 1, kStemClass));
        source.main.push_back(test::word("東京", "トーキョー", 0, 0));
        std::string chain;
        // Words of one to fifteen あ, so a long run of あ has up to fifteen words at each position.
        // FullArrayKeepsTheFirst710 needs that many to fill the array.
        for (int n = 1; n <= 15; ++n) {
            chain += "あ";
            source.main.push_back(test::word(chain, "ア", 0, 0));
        }
        // The kana composition test reaches these three words through their readings.
        source.lexiconB.push_back(test::word("川", "カワ", 2, 0));
        source.lexiconB.push_back(test::word("可愛", "カワイ", 0, 0));
        source.lexiconB.push_back(test::word("可愛い", "カワイー", 0, 0));

        // Endings: か (10) after a verb stem, ない (11) after か; both stand alone.
        masks_ = std::vector<uint8_t>(2 * kMaskBytes, 0);
        // Two mask rows, which the endings name by numbers starting at 1. Mask 1, used by か,
        // accepts a word with bit 0x01 in feature byte 0; mask 2, used by ない, accepts ending 10.
        // That allows 書 + か + ない.
        masks_[0] = 0x01;               // B0.0x01
        masks_[kMaskBytes + 1] = 0x40;  // ending 10
        accent_ = {0, 0, 0x00};
        phrase_ = std::vector<uint8_t>(kPhraseRowBytes, 0);
        // Both endings may stand alone, so the lattice holds them as candidates wherever they are
        // spelled, whether or not a stem comes before.
        auto ending = [](const char* key, uint8_t number, uint8_t mask, const char* pron) {
            gen::EndingEntry e;
            e.key = test::chars(key);
            e.number = number;
            e.compatibilityMask = mask;
            e.costMask = 0;
            e.accentCode = 1;
            e.phraseRow = 1;
            e.standsAlone = true;
            e.mayClose = true;
            e.reading = morae(pron);
            return e;
        };
        std::string error;
        table_ = gen::packEndingTable({ending("か", 10, 1, "カ"), ending("ない", 11, 2, "ナイ")}, &error);
        // An empty table means the packer refused the entries; its message says why.
        EXPECT_FALSE(table_.empty()) << error;
        endings_.table[0] = table_.data();
        endings_.size[0] = table_.size();
        endings_.compatibilityMasks = masks_.data();
        endings_.compatibilityCount = 2;
        // The cost masks share the rows of the compatibility masks, and both endings leave their
        // cost mask at 0.
        endings_.costMasks = masks_.data();
        endings_.costCount = 2;
        endings_.accentCodes = accent_.data();
        endings_.accentCount = 1;
        endings_.phraseRows = phrase_.data();
        endings_.phraseCount = 1;

        // Units: 個 (unit 7, コ).
        const SjisChar ko = test::ch("個");
        // One record: the number 7 in two bytes, high byte first, a key of one character, a
        // reading of one mora, then the key in Shift-JIS and the mora code.
        unitBytes_ = {0, 7, 1, 1, static_cast<uint8_t>(ko >> 8), static_cast<uint8_t>(ko & 0xFF), morae("コ")[0]};
        units_ = {unitBytes_.data(), unitBytes_.size()};
        useLexicon(source);
    }

    static std::string repeatA(int n) {
        std::string out;
        for (int k = 0; k < n; ++k) out += "ア";
        return out;
    }

    // The candidates that start at a position, in array order.
    std::vector<const MorphCandidate*> at(int position) const {
        // The pointers lead into the lattice's own array, so they are to be used before the next
        // build.
        std::vector<const MorphCandidate*> out;
        for (int i = 0; i < lattice_.count(); ++i) {
            if (lattice_.candidate(i).start == position) out.push_back(&lattice_.candidate(i));
        }
        return out;
    }

    // Returns the first match in array order, or null. The start node has class 0 and length 0, so
    // a search for a class 0 word at such a position must give a length, or it finds the node
    // instead.
    const MorphCandidate* find(int position, uint8_t wordClass, int surface = -1) const {
        for (const MorphCandidate* c : at(position)) {
            if (c->wordClass == wordClass && (surface < 0 || c->surfaceLength == surface)) return c;
        }
        return nullptr;
    }

    // Gives at most kInlineMorae codes. For a longer reading the inline bytes are not the morae;
    // fullReading below handles that.
    static std::vector<uint8_t> readingOf(const MorphCandidate& c) {
        return std::vector<uint8_t>(c.reading, c.reading + std::min<int>(c.readingLength, kInlineMorae));
    }

    std::vector<uint8_t> masks_, accent_, phrase_, table_, unitBytes_;
};

// The stem covers 書 alone; か and ない come from the ending table as candidates of their own at
// positions 1 and 2.
TEST_F(LatticeTest, InflectedVerbHoldsStemAndEndings) {
    build("書かない");
    ASSERT_NE(find(0, 0, 0), nullptr);  // the start node first
    EXPECT_EQ(at(0).front()->surfaceLength, 0);
    const MorphCandidate* stem = find(0, kStemClass);
    ASSERT_NE(stem, nullptr);
    EXPECT_EQ(readingOf(*stem), morae("カ"));
    const MorphCandidate* ka = find(1, 128);
    ASSERT_NE(ka, nullptr);
    EXPECT_EQ(ka->sourceKind, kSourceEnding);
    const MorphCandidate* nai = find(2, 129);
    ASSERT_NE(nai, nullptr);
    EXPECT_EQ(nai->surfaceLength, 2);
    EXPECT_EQ(readingOf(*nai), morae("ナイ"));
    // The chain after the stem: か, then ない linked to it.
    const uint8_t features[4] = {0x01, 0x00, 0x00, 0x01};
    // Asks for endings from position 1 with the stem's feature bytes. か fits the stem and ない fits
    // か, so there are two results, and the link of ない is the index of か.
    ASSERT_EQ(endingSearch_.endingsAfter(Mask::ofWord(features), 1), 2);
    EXPECT_EQ(endingSearch_.result(0).number, 10);
    EXPECT_EQ(endingSearch_.result(1).number, 11);
    EXPECT_EQ(endingSearch_.result(1).link, 0);
}

// The path search stops at the stem and leaves the endings out, so the path reads 書 and not 書かない.
TEST_F(LatticeTest, BestPathIsTheStemWithItsEndingsAfter) {
    build("書かない");
    SCOPED_TRACE(test::describeLattice(sentence_, lattice_));
    ConnectionRules rules(lexicon_->tables);
    rules.search(0, lattice_.view(), &sentence_);
    const std::vector<std::string> paths = test::describePaths(sentence_, lattice_, rules);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), "1: 書");  // type 4 before the start: 1 - bias
    // The phrase stage chains the endings after the path's last word.
    const MorphCandidate& stem = lattice_.candidate(rules.path(0).candidates[0]);
    // Takes the feature bytes from the lexicon tables by word class, so the ending search sees the
    // word as the packed lexicon has it rather than a copy written in the test.
    uint8_t features[4];
    for (int b = 0; b < 4; ++b) features[b] = lexicon_->tables.feature(stem.wordClass, b);
    ASSERT_EQ(endingSearch_.endingsAfter(Mask::ofWord(features), stem.start + stem.surfaceLength), 2);
    EXPECT_EQ(endingSearch_.result(1).number, 11);
    EXPECT_EQ(endingSearch_.result(1).link, 0);
}

// A word of up to three morae is flat here, except a single mora, which is accented. For コンピューター
// the third mora from the end is the fourth, a long vowel, so the accent moves back to 3. After a
// dot the count runs on from the first part: ニュー has 2 morae and ヨーク is accented on its first,
// giving 3.
TEST_F(LatticeTest, KatakanaWordAccent) {
    struct Case {
        const char* text;
        const char* pron;
        int accent;
        int surface;
    };
    const std::vector<Case> cases = {
        {"コンピューター", "コンピューター", 3, 7},  // six morae, the fourth long
        {"パン", "パン", 0, 2},
        {"テレビ", "テレビ", 0, 3},
        {"ア", "ア", 1, 1},
        {"ニュー・ヨーク", "ニューヨーク", 3, 7},  // dot: d = 2, m = 3 -> 1 + 2
        {"アイス・", "アイス", 0, 3},              // a trailing dot is dropped
    };
    for (const Case& c : cases) {
        build(c.text);
        // The length tells the word from the start node, which shares position 0 and class 0. It
        // counts characters, so the inner dot is included though it has no mora, and a trailing
        // dot is not.
        const MorphCandidate* word = find(0, 0, c.surface);
        ASSERT_NE(word, nullptr) << c.text;
        EXPECT_EQ(readingOf(*word), morae(c.pron)) << c.text;
        EXPECT_EQ(word->accent, c.accent) << c.text;
        EXPECT_EQ(word->info0, 0x18) << c.text;
    }
}

// The first mark after the symbol becomes one candidate without a reading, and the marks behind it
// start nothing of their own.
TEST_F(LatticeTest, RepeatedLongVowelMarksAfterASymbol) {
    build("＃ーーー");
    EXPECT_EQ(find(0, kClassNoReading, 1) != nullptr, true);
    ASSERT_EQ(at(1).size(), 1u);
    EXPECT_EQ(at(1)[0]->wordClass, kClassNoReading);
    EXPECT_EQ(at(1)[0]->reading[0], kNoReading);
    EXPECT_TRUE(at(2).empty());
    EXPECT_TRUE(at(3).empty());
}

// The closing bracket is position 2, so position 3 gets a start node ahead of its words, in the
// middle of the piece.
TEST_F(LatticeTest, StartNodeAfterClosingPunctuation) {
    build("「あ」東京");
    const std::vector<const MorphCandidate*> after = at(3);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0]->surfaceLength, 0);
    EXPECT_EQ(after[0]->info1, 0x41);
    EXPECT_NE(find(3, 0, 2), nullptr);
}

// Two characters, one mora: the surface and hiragana counts are 2 and the reading length is 1. The
// mora is the one made of the katakana pair キ and ャ.
TEST_F(LatticeTest, SingleKanaWithSmallKanaIsOneMora) {
    build("きゃ");
    const MorphCandidate* kya = find(0, kClassSingleKana);
    ASSERT_NE(kya, nullptr);
    EXPECT_EQ(kya->surfaceLength, 2);
    EXPECT_EQ(kya->readingLength, 1);
    EXPECT_EQ(kya->reading[0], combinedMora(test::ch("キ"), test::ch("ャ"), false));
    EXPECT_EQ(kya->hiraganaCount, 2);
}

TEST_F(LatticeTest, CompositionLooksUpEveryKanaPrefix) {
    // かわ, かわい and かわいい (its last い lengthened) from table D, as
    // lexicon-B words of source kind 6.
    build("かわいい");
    // Sorted before the comparison, so the test does not depend on the order in which the prefixes
    // are looked up.
    std::vector<int> surfaces;
    for (const MorphCandidate* c : at(0)) {
        if (c->sourceKind == kSourceTableD) surfaces.push_back(c->surfaceLength);
    }
    std::sort(surfaces.begin(), surfaces.end());
    EXPECT_EQ(surfaces, (std::vector<int>{2, 3, 4}));
    // Only a pass start composes.
    text_ = test::sjis("書かわいい");
    // Sets the text and the marks by hand in place of build(), so that position 0 is the only pass
    // start named. The same kana now begin at position 1 and must not be composed.
    sentence_.setText(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
    ASSERT_GE(sentence_.cutNextPiece(), 0);
    lattice_.setStartMark(0, kMarkPassStart);
    lattice_.build();
    for (const MorphCandidate* c : at(1)) EXPECT_NE(c->sourceKind, kSourceTableD);
}

// The given word replaces what the lexicon has at position 0, with its own reading and accent.
// Position 1 is marked as lying inside it and gets no candidate, so no path can start at 京.
TEST_F(LatticeTest, GivenReadingPositions) {
    const std::vector<SjisChar> spelling = test::chars("東京");
    const std::vector<uint8_t> reading = morae("トンキン");
    // Holds bare pointers to the spelling and the reading, so both must live until the build is
    // done; the accent comes last.
    GivenWord given{spelling.data(), 2, reading.data(), static_cast<int>(reading.size()), 2};
    lattice_.setGiven(0, 1, &given);
    lattice_.setGiven(1, 2, nullptr);
    build("東京");
    const MorphCandidate* word = find(0, kClassGiven);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->surfaceLength, 2);
    EXPECT_EQ(word->accent, 2);
    EXPECT_EQ(word->info0, 88);
    EXPECT_EQ(word->sourceKind, kSourceGiven);
    EXPECT_EQ(readingOf(*word), reading);
    EXPECT_TRUE(at(1).empty());
    lattice_.clearGiven();
}

// An accent of 255 stands for none given. The lexicon word is then kept if its reading is the
// given one, which keeps its accent and class; otherwise the given word takes its place with
// accent 0.
TEST_F(LatticeTest, GivenReadingWithoutAccentKeepsTheMatchingLexiconWord) {
    const std::vector<SjisChar> spelling = test::chars("東京");
    const std::vector<uint8_t> same = morae("トーキョー");
    GivenWord given{spelling.data(), 2, same.data(), static_cast<int>(same.size()), 255};
    lattice_.setGiven(0, 1, &given);
    lattice_.setGiven(1, 2, nullptr);
    build("東京");
    // The start node, then the lexicon word whose reading is the given one.
    ASSERT_EQ(at(0).size(), 2u);
    EXPECT_EQ(at(0)[1]->sourceKind, kSourceMain);
    EXPECT_EQ(readingOf(*at(0)[1]), same);
    // Another reading leaves nothing of the lexicon: the given word stands in.
    const std::vector<uint8_t> other = morae("トンキン");
    GivenWord differs{spelling.data(), 2, other.data(), static_cast<int>(other.size()), 255};
    // Replaces the word at position 0 only; the mark set on position 1 for the first build still
    // holds.
    lattice_.setGiven(0, 1, &differs);
    build("東京");
    ASSERT_EQ(at(0).size(), 2u);
    EXPECT_EQ(at(0)[1]->wordClass, kClassGiven);
    EXPECT_EQ(at(0)[1]->accent, 0);
    lattice_.clearGiven();
}

// The reading has ten morae, too many to be kept inline. With every overflow entry taken, the
// given word is cut to kInlineMorae rather than dropped, since nothing else covers these
// characters.
TEST_F(LatticeTest, GivenReadingLongerThanTheOverflowTableHolds) {
    const std::vector<SjisChar> spelling = test::chars("東京");
    const std::vector<uint8_t> reading = morae("トーキョートーキョートー");
    ASSERT_GT(reading.size(), 9u);
    for (int k = 0; k < OverflowReadings::kEntries; ++k) overflow_.store(reading.data(), 10);
    GivenWord given{spelling.data(), 2, reading.data(), static_cast<int>(reading.size()), 255};
    lattice_.setGiven(0, 1, &given);
    lattice_.setGiven(1, 2, nullptr);
    build("東京");
    const MorphCandidate* word = find(0, kClassGiven);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->readingLength, kInlineMorae);
    lattice_.clearGiven();
}

// The reading holds codes, not morae: digits as themselves, 10 for 十, 11 for 百, 13 for 万, 14 for
// 億, 19 for the decimal point and 26 for the end marker. A comma has no code but counts in the
// surface, so １，０００万 has five codes over six characters. A refused unit adds the marker and stays
// outside the surface.
TEST_F(LatticeTest, NumberRuns) {
    struct Case {
        const char* text;
        std::vector<uint8_t> codes;
        int surface;
    };
    const std::vector<Case> cases = {
        {"１２３", {1, 2, 3}, 3},
        {"三十五", {3, 10, 5}, 3},
        {"三十五六", {3, 10}, 2},               // a digit after digit after a unit cuts back
        {"１，０００万", {1, 0, 0, 0, 13}, 6},  // thousands commas go before the unit
        {"二三百", {2, 3, 26}, 2},              // refused unit: the end marker
        {"０１万", {0, 1, 26}, 2},
        {"３．５", {3, 19, 5}, 3},
        {"１２三", {1, 2}, 2},
        {"十", {10}, 1},
        {"百億", {11, 14}, 2},
    };
    for (const Case& c : cases) {
        build(c.text);
        const MorphCandidate* number = find(0, kClassNumber);
        ASSERT_NE(number, nullptr) << c.text;
        EXPECT_EQ(readingOf(*number), c.codes) << c.text;
        EXPECT_EQ(number->surfaceLength, c.surface) << c.text;
    }
    // A large unit cannot begin a number, though 十 and 百 can.
    build("万");
    EXPECT_EQ(find(0, kClassNumber), nullptr);
}

TEST_F(LatticeTest, UnitWordsAfterANumber) {
    build("３個");
    const MorphCandidate* unit = find(1, kClassUnit);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->accent, 7);  // the unit number
    EXPECT_EQ(readingOf(*unit), morae("コ"));
    // The same character without a number before it gives no unit word.
    build("個");
    EXPECT_EQ(find(0, kClassUnit), nullptr);
}

// A unit record: number, key length, reading length, key, reading.
std::vector<uint8_t> unitRecord(uint16_t number, const char* key, const char* pron) {
    // Lengths are counted in characters and morae, not bytes, so a one-character key takes two
    // bytes after a length of 1.
    const std::vector<SjisChar> chars = test::chars(key);
    const std::vector<uint8_t> reading = morae(pron);
    std::vector<uint8_t> r{static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number & 0xFF),
                           static_cast<uint8_t>(chars.size()), static_cast<uint8_t>(reading.size())};
    for (SjisChar c : chars) {
        r.push_back(static_cast<uint8_t>(c >> 8));
        r.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    r.insert(r.end(), reading.begin(), reading.end());
    return r;
}

TEST_F(LatticeTest, UnitWordsOfEveryLeadByte) {
    const std::vector<uint8_t> percent = unitRecord(1, "％", "パー");
    const std::vector<uint8_t> yen = unitRecord(2, "円", "エン");
    const std::vector<uint8_t> ko = unitRecord(3, "個", "コ");
    const std::vector<uint8_t> kasho = unitRecord(4, "個所", "カショ");
    const std::vector<uint8_t> hon = unitRecord(5, "本", "ホン");
    // Its key length is 0. Units before it are still found, while 個 and 本 behind it are not.
    const std::vector<uint8_t> broken{0, 9, 0, 1, 0};  // no key: no record after it is read
    auto join = [](std::initializer_list<const std::vector<uint8_t>*> records) {
        std::vector<uint8_t> out;
        for (const auto* r : records) out.insert(out.end(), r->begin(), r->end());
        return out;
    };
    struct Case {
        std::vector<uint8_t> table;
        const char* text;
        std::vector<int> units;  // numbers of the unit words after the digit
    };
    // The first table is in ascending Shift-JIS order of the first character: ％ 0x8193, 円 0x897E,
    // 個 0x8CC2, 本 0x967B. With 個 placed before 円, the search for 円 meets the higher code first and
    // ends there. 個所 also yields 個, the shorter key with the same start.
    const std::vector<Case> cases = {
        {join({&percent, &yen, &ko, &kasho, &hon}), "３％", {1}},
        {join({&percent, &yen, &ko, &kasho, &hon}), "３円", {2}},
        {join({&percent, &yen, &ko, &kasho, &hon}), "３個所", {3, 4}},
        {join({&percent, &yen, &ko, &kasho, &hon}), "３本", {5}},
        {join({&percent, &yen, &ko, &kasho, &hon}), "３あ", {}},
        {join({&percent, &yen, &ko, &kasho, &hon}), "３亜", {}},
        {join({&percent, &yen, &broken, &ko, &hon}), "３円", {2}},
        {join({&percent, &yen, &broken, &ko, &hon}), "３個", {}},
        {join({&percent, &yen, &broken, &ko, &hon}), "３本", {}},
        // Out of order: a lookup ends at the first record past its character.
        {join({&ko, &yen}), "３円", {}},
        {join({&ko, &yen}), "３個", {3}},
    };
    for (const Case& c : cases) {
        // Replaces the fixture's unit table; the case owns the bytes and outlives the build.
        units_ = {c.table.data(), c.table.size()};
        build(c.text);
        std::vector<int> found;
        for (const MorphCandidate* m : at(1)) {
            if (m->wordClass == kClassUnit) found.push_back(m->accent);
        }
        EXPECT_EQ(found, c.units) << c.text;
    }
}

// The full reading of a candidate, inline or from the overflow table.
std::vector<uint8_t> fullReading(const MorphCandidate& c, const OverflowReadings& overflow) {
    // Up to kInlineMorae codes sit in the candidate itself. Beyond that its first byte is the
    // entry number in the overflow table, good only until the table is cleared or refilled.
    if (c.readingLength <= kInlineMorae) return std::vector<uint8_t>(c.reading, c.reading + c.readingLength);
    const uint8_t* codes = overflow.entry(c.reading[0]);
    return std::vector<uint8_t>(codes, codes + c.readingLength);
}

// A second build of an unchanged piece must give the same lattice, and a new piece must not
// inherit anything from the one before. Both pieces have the same words in another order, so a
// leftover hit would show up as 書 at position 0, where 川 now stands.
TEST_F(LatticeTest, RebuildOfAPieceHoldsTheHitsOfTheFirstBuild) {
    build("書かない東京川可愛い");
    const std::string first = test::describeLattice(sentence_, lattice_);
    overflow_.clear();
    // Set again before each direct build(), so the repeat starts from the same kind of position as
    // the first.
    lattice_.setStartMark(0, kMarkPassStart);
    ASSERT_EQ(lattice_.build(), 0);
    EXPECT_EQ(test::describeLattice(sentence_, lattice_), first);
    // The next piece at the same positions has hits of its own.
    build("川可愛い書かない東京");
    EXPECT_NE(find(0, 0, 1), nullptr);  // 川
    EXPECT_NE(find(8, 0, 2), nullptr);  // 東京
    EXPECT_EQ(find(0, kStemClass), nullptr);
    EXPECT_NE(find(4, kStemClass), nullptr);  // 書
}

TEST_F(LatticeTest, RebuildReadsLongReadingsAgain) {
    lex::LexiconSource source;
    source.features.push_back({0, {0x01, 0x00, 0x20, 0x02}});
    // Ten morae for one character: the reading goes to the overflow table, so the candidate
    // depends on an entry there.
    source.main.push_back(test::word("長", "アイウエオカキクケコ", 0, 0));
    source.main.push_back(test::word("東京", "トーキョー", 0, 0));
    useLexicon(source);
    build("東京長");
    const std::vector<uint8_t> longReading = morae("アイウエオカキクケコ");
    const MorphCandidate* word = find(2, 0, 1);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(fullReading(*word, overflow_), longReading);
    // The next build of the piece finds the entries taken by other readings.
    overflow_.clear();
    const std::vector<uint8_t> other = morae("サシスセソタチツテト");
    // These readings take the entry that 長 had in the first build. Had the rebuild kept the old
    // entry number, it would read サシスセソ and so on.
    for (int k = 0; k < 3; ++k) ASSERT_GE(overflow_.store(other.data(), other.size()), 0);
    lattice_.setStartMark(0, kMarkPassStart);
    ASSERT_EQ(lattice_.build(), 0);
    word = find(2, 0, 1);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(fullReading(*word, overflow_), longReading);
    // With the table full, the long reading is left out and the rest stays.
    while (!overflow_.full()) ASSERT_GE(overflow_.store(other.data(), other.size()), 0);
    // The overflow table is not cleared this time, so the build finds it full. A lexicon word
    // whose reading does not fit is left out, unlike a given word, and 東京 with its short reading
    // is not affected.
    lattice_.setStartMark(0, kMarkPassStart);
    ASSERT_EQ(lattice_.build(), 0);
    EXPECT_NE(find(0, 0, 2), nullptr);
    EXPECT_EQ(find(2, 0, 1), nullptr);
}

// The Latin letter gets a word with a reading of four codes and an accent. The Greek letter has no
// reading, but still has a candidate so the position is not left empty.
TEST_F(LatticeTest, LatinLetterAndOtherCharacters) {
    build("Ｘ");
    const MorphCandidate* x = find(0, 0, 1);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(readingOf(*x), (std::vector<uint8_t>{251, 253, 2, 18}));
    EXPECT_EQ(x->accent, 1);
    build("α");
    EXPECT_NE(find(0, kClassNoReading, 1), nullptr);
}

TEST_F(LatticeTest, FullArrayKeepsTheFirst710) {
    std::string text;
    // Sixty あ can match 46 * 15 + 105 = 795 words, as the last fourteen positions have room for 14
    // down to 1. That is more than the array holds before any other source adds to it.
    for (int k = 0; k < 60; ++k) text += "あ";
    build(text.c_str());
    EXPECT_EQ(lattice_.count(), kCandidateSlots);
    // The last slot must hold a real candidate, so the array was filled to its end and not merely
    // counted as full.
    EXPECT_GE(lattice_.candidate(kCandidateSlots - 1).start, 0);
}

}  // namespace
}  // namespace dic
