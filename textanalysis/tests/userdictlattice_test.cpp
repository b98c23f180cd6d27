// The active user dictionary in the lattice: its candidates at each
// position, the restriction where the text gives a reading, the array and
// overflow limits, and the start-of-path bonus that lets an entry win over
// the lexicon's own word.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "textanalysis/connectionrules.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/kanatable.h"
#include "textanalysis/morphlattice.h"
#include "textanalysis/userdict.h"
#include "textanalysis/userdictaccess.h"
#include "textanalysis/userdictwords.h"
#include "latticedump.h"
#include "latticefixture.h"
#include "textfixture.h"

namespace dic {
namespace {

using test::morae;

// The lexicon has a single main word, 今日 read キョー, for the entries to compete with. dict_ is
// declared before access_, so access_ is destroyed first, while the dictionary it may still have
// active exists.
class DicUserDictLattice : public test::LatticeFixture {
protected:
    DicUserDictLattice() {
        lex::LexiconSource source;
        source.features.push_back({0, {0x01, 0x00, 0x20, 0x02}});
        source.main.push_back(test::word("今日", "キョー", 1, 0));
        useLexicon(source);
        // A fixed seed makes the skip list levels come out the same on each run; create() without
        // one takes its seed from the clock.
        dict_ = RomUserDictionary::create(3);
        access_.activate(dict_.get());
        lattice_.setUserDictionary(&access_);
    }

    // The fatal assertion needs a void function and leaves only this helper: after a failed add
    // the test body still runs on.
    void addWord(const char* key, const char* reading, int32_t kind = 0) {
        const std::string k = test::sjis(key);
        const std::string r = test::sjis(reading);
        ASSERT_EQ(userDictAddWord(*dict_, k.data(), static_cast<int32_t>(k.size()), r.data(),
                                  static_cast<int32_t>(r.size()), kind, 0x80000),
                  0)
            << key;
    }

    // Keeps the lattice's own order, which the tests index into. The pointers refer to the
    // lattice's candidates, so they are fetched again after each build.
    std::vector<const MorphCandidate*> fromDictionary(int position) const {
        std::vector<const MorphCandidate*> out;
        for (int i = 0; i < lattice_.count(); ++i) {
            const MorphCandidate& c = lattice_.candidate(i);
            if (c.start == position && c.sourceKind == kSourceUserDictionary) out.push_back(&c);
        }
        return out;
    }

    std::unique_ptr<RomUserDictionary> dict_;
    UserDictAccess access_;
};

// 今日 read こんにち: the entry is 7 cheaper as a path's first word, and the
// path cost floors at 0, so the lexicon's 今日 (キョー) must cost more than
// that bonus can make up: the two may not tie.
TEST_F(DicUserDictLattice, EntryWinsOverTheLexiconAtThePieceStart) {
    addWord("今日", "こんにち");
    build("今日");
    const std::vector<const MorphCandidate*> user = fromDictionary(0);
    ASSERT_EQ(user.size(), 1u) << test::describeLattice(sentence_, lattice_);
    EXPECT_EQ(user[0]->surfaceLength, 2);
    EXPECT_EQ(user[0]->wordClass, 0);
    EXPECT_EQ(user[0]->accent, 0);
    EXPECT_EQ(std::vector<uint8_t>(user[0]->reading, user[0]->reading + user[0]->readingLength), morae("コンニチ"));

    ConnectionRules rules(lexicon_->tables);
    rules.search(0, lattice_.view(), &sentence_);
    // A path may cost 0, so -1 marks that no path was seen yet; the ASSERT_GE checks below depend
    // on it.
    int userCost = -1;
    int lexiconCost = -1;
    for (int p = 0; p < rules.pathCount(); ++p) {
        const WordPath& path = rules.path(p);
        const MorphCandidate& last = lattice_.candidate(path.candidates[path.words - 1]);
        // Keeps the paths that cover both characters: a last word at 0 of length 2 ends at 2,
        // while a path ending at 1 is skipped.
        if (last.start + last.surfaceLength != 2) continue;
        int& cost = last.sourceKind == kSourceUserDictionary ? userCost : lexiconCost;
        if (cost < 0 || path.cost < cost) cost = path.cost;
    }
    const std::vector<std::string> paths = test::describePaths(sentence_, lattice_, rules);
    ASSERT_GE(userCost, 0) << ::testing::PrintToString(paths);
    ASSERT_GE(lexiconCost, 0) << ::testing::PrintToString(paths);
    EXPECT_LT(userCost, lexiconCost) << ::testing::PrintToString(paths);
    EXPECT_EQ(rules.bestCost(2), userCost);
}

TEST_F(DicUserDictLattice, EveryPrefixThatIsAKeyGivesACandidate) {
    addWord("今", "いま");
    addWord("今日", "きょ^う");
    addWord("今日は", "こんにちは", 2);
    addWord("日", "ひ");
    // Three of the four keys are prefixes of the text from position 0, with lengths 1, 2 and 3. 日
    // matches from position 1 and must not show up among them.
    build("今日は");
    const std::vector<const MorphCandidate*> first = fromDictionary(0);
    ASSERT_EQ(first.size(), 3u) << test::describeLattice(sentence_, lattice_);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(first[k]->surfaceLength, k + 1);
    // The mark in きょ^う stands after the first mora, which gives accent 1; a reading without a mark
    // gave 0 in the test above.
    EXPECT_EQ(first[1]->accent, 1);
    // Kind 2 yields class 126 with its own info values, where the default kind 0 yields class 0.
    EXPECT_EQ(first[2]->wordClass, 126);
    EXPECT_EQ(first[2]->info0, 88);
    EXPECT_EQ(first[2]->info1, 1);
    EXPECT_EQ(first[2]->readingLength, 5);
    ASSERT_EQ(fromDictionary(1).size(), 1u);
    EXPECT_EQ(fromDictionary(1)[0]->textPosition, sentence_.textPositionAt(1));
}

TEST_F(DicUserDictLattice, SpellOutLeavesLatinLettersToTheLetterReader) {
    addWord("ABC", "えー^びーしー");
    // The key was added in half-width letters and the text is full-width, so the match shows that
    // both reach the same normalised form.
    build("ＡＢＣ");
    ASSERT_EQ(fromDictionary(0).size(), 1u);
    // えー, びー and しー are two morae each, which makes 6; the accent mark is not counted.
    EXPECT_EQ(fromDictionary(0)[0]->readingLength, 6);
    lattice_.setSpellOut(true);
    build("ＡＢＣ");
    EXPECT_TRUE(fromDictionary(0).empty());
    // Spelling out is switched off again first, so that the empty result below can come only from
    // the dictionary no longer being active.
    lattice_.setSpellOut(false);
    access_.activate(nullptr);
    build("ＡＢＣ");
    EXPECT_TRUE(fromDictionary(0).empty());
}

// Where the text gives a word's reading, only an entry of that spelling and
// mora count may stand.
TEST_F(DicUserDictLattice, AnnotatedWordRestrictsTheEntries) {
    addWord("今", "いま");
    addWord("今日", "こんにち");
    build("今日");
    const std::vector<SjisChar> spelling = test::chars("今日");
    const std::vector<uint8_t> reading = morae("コンニチ");
    MorphCandidate slots[kCandidateSlots];
    GivenWord given;
    given.spelling = spelling.data();
    given.length = 2;
    given.reading = reading.data();
    given.readingLength = 4;
    // With no given word both 今 and 今日 match. With one, 今 is turned away without using up a slot,
    // so 今日 lands in slot 0.
    EXPECT_EQ(access_.prefixEntries(sentence_, 0, slots, 0, overflow_, nullptr), 2);
    ASSERT_EQ(access_.prefixEntries(sentence_, 0, slots, 0, overflow_, &given), 1);
    EXPECT_EQ(slots[0].surfaceLength, 2);
    // The spelling still matches, but 3 morae against the entry's 4 is enough to reject it.
    given.readingLength = 3;
    EXPECT_EQ(access_.prefixEntries(sentence_, 0, slots, 0, overflow_, &given), 0);
    const std::vector<SjisChar> other = test::chars("昨日");
    given.spelling = other.data();
    // The count goes back to 4, which leaves the spelling as the one difference.
    given.readingLength = 4;
    EXPECT_EQ(access_.prefixEntries(sentence_, 0, slots, 0, overflow_, &given), 0);
}

TEST_F(DicUserDictLattice, FullArrayAndFullOverflowDropCandidates) {
    addWord("今", "いま");
    addWord("今日", "こんにちはこんにちはこ");  // 11 morae: an overflow reading
    build("今日");
    MorphCandidate slots[kCandidateSlots];
    // One slot is free and the shorter prefix comes first, so 今 takes it and 今日 is dropped. The
    // result counts the candidates written, not the matches.
    EXPECT_EQ(access_.prefixEntries(sentence_, 0, slots, kCandidateSlots - 1, overflow_, nullptr), 1);
    EXPECT_EQ(slots[kCandidateSlots - 1].surfaceLength, 1);
    EXPECT_EQ(access_.prefixEntries(sentence_, 0, slots, kCandidateSlots, overflow_, nullptr), 0);

    overflow_.clear();
    ASSERT_EQ(access_.prefixEntries(sentence_, 0, slots, 0, overflow_, nullptr), 2);
    ASSERT_EQ(slots[1].readingLength, 11);
    // For a reading this long, reading[0] holds the number of its overflow entry instead of a mora
    // code.
    EXPECT_EQ(std::vector<uint8_t>(overflow_.entry(slots[1].reading[0]), overflow_.entry(slots[1].reading[0]) + 11),
              morae("コンニチハコンニチハコ"));
    const uint8_t codes[10] = {};
    while (!overflow_.full()) overflow_.store(codes, 10);
    // The two morae of 今 need no overflow entry, so it still gets through; 今日 finds no room for
    // its 11 and is left out.
    EXPECT_EQ(access_.prefixEntries(sentence_, 0, slots, 0, overflow_, nullptr), 1);
}

}  // namespace
}  // namespace dic
