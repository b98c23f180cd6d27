/*
 * Checks how words become unit strings for a network. An Ldfa looks words up in a pool, keeps each
 * distinct pronunciation once under an index, and then translates those pronunciations into units,
 * so findBaseforms has to succeed before translateBaseforms, and units is read last. Two free
 * functions work on arcs instead: ldfaPronunciationArcs replaces word arcs with one arc per
 * pronunciation, and ldfaSortAndShare orders arcs by their units, merges equals and finds common
 * prefixes. The final test feeds the lookup from a compiled grammar rather than a word list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <cstring>

#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/automata/fabase.h"
#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/stringset.h"
#include "grammar/src/support/warith.h"
#include "grammar/src/vocabulary/ldfa.h"
#include "grammar/src/vocabulary/ldfanetwork.h"
#include "grammar/src/vocabulary/ldfawork.h"
#include "grammar/tests/support/logtables.h"
#include "grammar/tests/support/poolcloudfixture.h"
#include "grammar/tests/support/vocfixture.h"

namespace grammar {

namespace {

// Reads entries as narrow strings, so it is valid only in string mode 0, which the fixture sets.
std::vector<std::string> setContents(const StringSet& set) {
    std::vector<std::string> out;
    for (int i = 0; i < set.count(); ++i) out.emplace_back(static_cast<const char*>(set.get(i)));
    return out;
}

class LdfaTest : public ::testing::Test {
protected:
    // The string mode is held outside the objects under test, so a mode left by another test would
    // change how the narrow literals here are read.
    void SetUp() override { compilerSetStringMode(0); }
};

}  // namespace

TEST_F(LdfaTest, SettingsNormalise) {
    struct Case {
        int32_t cwp, root, maxLen, wantCwp, wantRoot, wantLen;
    };
    // Only -1 selects the default penalty of 10000; -2 and 0 pass through unchanged. The node
    // length is held to at most 255: 256 and 1000 both become 255, as does -1, while 5 stays.
    const Case cases[] = {
        {-1, -1, -1, 10000, 10000, 255}, {5000, 0, 256, 5000, 0, 255}, {0, 7, 255, 0, 7, 255}, {1, 1, 5, 1, 1, 5},
        {-2, -2, 1000, -2, -2, 255},
    };
    for (const Case& c : cases) {
        LdfaSettings s;
        s.crossWordPenalty = c.cwp;
        s.rootPenalty = c.root;
        s.maxNodeLength = c.maxLen;
        // No pool is needed, since only the normalised settings are read back.
        const LdfaSettings n = Ldfa(s, nullptr).settings();
        EXPECT_EQ(n.crossWordPenalty, c.wantCwp);
        EXPECT_EQ(n.rootPenalty, c.wantRoot);
        EXPECT_EQ(n.maxNodeLength, c.wantLen);
    }
}

TEST_F(LdfaTest, WordsGetInternedBaseformsAndLeafemes) {
    // "hi" and "high" are homophones; "read" has two pronunciations.
    PoolCloudFixture c(
        {{u"hello", {2, 3, 4, 5}}, {u"hi", {6, 7}}, {u"high", {6, 7}}, {u"read", {8, 2}}, {u"read", {8, 3}}});
    Ldfa ldfa(LdfaSettings{}, &c.cloud);
    StringSet missing;
    // Word 2 is the word-class label: never looked up.
    const std::vector<const void*> words = {"Hello", "hi", "no-such-class", "HIGH", "read"};
    ASSERT_EQ(ldfa.findBaseforms(words, 2, &missing), 0);
    EXPECT_EQ(missing.count(), 0);

    ASSERT_EQ(ldfa.wordBaseforms(0).size(), 1u);
    EXPECT_EQ(ldfa.baseform(ldfa.wordBaseforms(0)[0]), plusOne({2, 3, 4, 5}));
    EXPECT_TRUE(ldfa.wordBaseforms(2).empty());
    ASSERT_EQ(ldfa.wordBaseforms(1).size(), 1u);
    EXPECT_EQ(ldfa.wordBaseforms(1), ldfa.wordBaseforms(3));  // one index for equal pronunciations
    ASSERT_EQ(ldfa.wordBaseforms(4).size(), 2u);
    EXPECT_EQ(ldfa.baseform(ldfa.wordBaseforms(4)[0]), plusOne({8, 2}));
    EXPECT_EQ(ldfa.baseform(ldfa.wordBaseforms(4)[1]), plusOne({8, 3}));

    // Silence and "." are both phone 1 here: one baseform, after the words'.
    EXPECT_EQ(ldfa.baseformCount(), 5);
    // Indexes 0 to 3 are taken by hello, the pronunciation hi and high share, and the two of read,
    // which leaves 4 for the pause.
    EXPECT_EQ(ldfa.silenceBaseform(), 4);
    EXPECT_EQ(ldfa.periodBaseform(), 4);
    EXPECT_EQ(ldfa.baseform(4), plusOne({1}));

    // Units exist only after this step. The labeler here maps phone p to 100 + p, so {8, 3}
    // becomes {108, 103}.
    ASSERT_EQ(ldfa.translateBaseforms(), 0);
    EXPECT_EQ(ldfa.units(ldfa.wordBaseforms(0)[0]), (std::vector<uint16_t>{102, 103, 104, 105}));
    EXPECT_EQ(ldfa.units(ldfa.wordBaseforms(4)[1]), (std::vector<uint16_t>{108, 103}));
    EXPECT_EQ(ldfa.units(ldfa.silenceBaseform()), (std::vector<uint16_t>{101}));
    // An index outside the table, above or below, yields an empty result instead of an error.
    EXPECT_TRUE(ldfa.units(99).empty());
    EXPECT_TRUE(ldfa.baseform(-1).empty());
}

TEST_F(LdfaTest, MissingWordsAreAllCollectedAndListsDropped) {
    PoolCloudFixture c(standardPoolEntries());
    Ldfa ldfa(LdfaSettings{}, &c.cloud);
    StringSet missing;
    // The lookup carries on past the first miss, so "gone" is reported along with "nowhere". The
    // null entry is not reported as missing.
    const std::vector<const void*> words = {"hello", "nowhere", "world", "gone", nullptr};
    EXPECT_EQ(ldfa.findBaseforms(words, -1, &missing), -1);
    EXPECT_EQ(setContents(missing), (std::vector<std::string>{"nowhere", "gone"}));
    // One miss empties the lists of the words that were found too, so a caller cannot go on with a
    // partial result.
    for (int32_t w = 0; w < 5; ++w) EXPECT_TRUE(ldfa.wordBaseforms(w).empty()) << w;
    EXPECT_EQ(ldfa.silenceBaseform(), -1);
    EXPECT_EQ(ldfa.periodBaseform(), -1);

    // Without any pool every word is missing.
    Ldfa bare(LdfaSettings{}, nullptr);
    StringSet none;
    EXPECT_EQ(bare.findBaseforms({"hello"}, -1, &none), -1);
    EXPECT_EQ(setContents(none), (std::vector<std::string>{"hello"}));
}

TEST_F(LdfaTest, PhoneNumbersUpTo255StayDistinct) {
    // Phones 254 and 255 would collide in byte-wide baseform strings.
    PoolCloudFixture c({{u"a", {255}}, {u"b", {254}}, {u"c", {255, 254}}});
    LdfaSettings phonetic;
    // In this mode the units are the phone numbers themselves: 255 stays 255 and is not passed
    // through the labeler.
    phonetic.generationMode = 1;
    Ldfa ldfa(phonetic, &c.cloud);
    ASSERT_EQ(ldfa.findBaseforms({"a", "b", "c"}, -1, nullptr), 0);
    EXPECT_EQ(ldfa.baseform(ldfa.wordBaseforms(0)[0]), plusOne({255}));
    EXPECT_NE(ldfa.wordBaseforms(0), ldfa.wordBaseforms(1));
    ASSERT_EQ(ldfa.translateBaseforms(), 0);
    EXPECT_EQ(ldfa.units(ldfa.wordBaseforms(2)[0]), (std::vector<uint16_t>{255, 254}));
}

TEST_F(LdfaTest, UntranslatableBaseformsGive43) {
    // Leafemic mode needs a labeler, and each phone must be one it knows.
    PoolCloudFixture unbound(standardPoolEntries(), {.bindLabeler = false});
    Ldfa noLabeler(LdfaSettings{}, &unbound.cloud);
    // Lookup uses only the pool, so it succeeds without a labeler; the failure appears at
    // translation.
    ASSERT_EQ(noLabeler.findBaseforms({"hello"}, -1, nullptr), 0);
    EXPECT_EQ(noLabeler.translateBaseforms(), -43);

    PoolCloudFixture c({{u"odd", {2, 200}}});
    Ldfa unknownPhone(LdfaSettings{}, &c.cloud);
    ASSERT_EQ(unknownPhone.findBaseforms({"odd"}, -1, nullptr), 0);
    EXPECT_EQ(unknownPhone.translateBaseforms(), -43);
}

namespace {

// An annotation of -1 means none. Fields not set here keep their defaults.
LdfaStateArc arc(int32_t word, int32_t target, const std::vector<uint16_t>& units, int32_t annotation = -1) {
    LdfaStateArc a;
    a.word = word;
    a.target = target;
    a.units = units;
    a.annotation = annotation;
    return a;
}

std::vector<int32_t> words(const std::vector<LdfaStateArc>& arcs) {
    std::vector<int32_t> out;
    for (const LdfaStateArc& a : arcs) out.push_back(a.word);
    return out;
}

// For each arc, the number of leading units it has in common with the next arc in sorted order,
// after the cut.
std::vector<int32_t> shared(const std::vector<LdfaStateArc>& arcs) {
    std::vector<int32_t> out;
    for (const LdfaStateArc& a : arcs) out.push_back(a.shared);
    return out;
}

}  // namespace

TEST_F(LdfaTest, ArcsSortByStoredBytesAndShareCutPrefixes) {
    const std::vector<uint16_t> xy = {101, 102}, xyz = {101, 102, 103}, wide = {0x0100}, narrow = {0x0002};
    // 0x0100 is stored 00 01, so it sorts before 0x0002 (02 00).
    std::vector<LdfaStateArc> arcs = {arc(0, 1, narrow), arc(1, 1, xyz), arc(2, 1, xy), arc(3, 1, wide)};
    // The return value is the number of duplicate arcs removed, not an error code.
    EXPECT_EQ(ldfaSortAndShare(arcs, false, 1), 0);
    EXPECT_EQ(words(arcs), (std::vector<int32_t>{3, 0, 2, 1}));
    // [x y] then [x y z]: all of [x y] is shared, so it keeps its last unit.
    EXPECT_EQ(shared(arcs), (std::vector<int32_t>{0, 0, 1, 0}));

    struct Case {
        int32_t granularity;
        int32_t want;
    };
    const std::vector<uint16_t> longer = {101, 102, 103, 104}, longest = {101, 102, 103, 104, 105};
    // All four units of the shorter array match the longer one. One is held back so that the
    // shorter word keeps a unit of its own, leaving 3, which is then rounded down to a multiple of
    // the granularity: 2 gives 2, 3 gives 3, 4 gives 0. Granularity 0 acts like 1.
    for (const Case& c : {Case{0, 3}, Case{1, 3}, Case{2, 2}, Case{3, 3}, Case{4, 0}}) {
        std::vector<LdfaStateArc> two = {arc(0, 1, longest), arc(1, 1, longer)};
        ldfaSortAndShare(two, false, c.granularity);
        ASSERT_EQ(words(two), (std::vector<int32_t>{1, 0}));
        EXPECT_EQ(two[0].shared, c.want) << c.granularity;
    }
}

TEST_F(LdfaTest, HomophonesGroupAndDuplicatesDrop) {
    const std::vector<uint16_t> same = {104, 105}, other = {106};
    struct Case {
        const char* what;
        bool homophones;
        std::vector<LdfaStateArc> arcs;
        std::vector<int32_t> listed;
        std::vector<int32_t> group;  // of the first listed arc
        // Counts only true repeats; an arc moved into a homophone group is not counted.
        int dropped;
    };
    // Arcs group only if both units and target agree. A repeat is dropped whether it matches the
    // head or a group member, but in the last case the annotations 3 and -1 differ, so the same
    // word joins the group instead of being dropped.
    const Case cases[] = {
        {"two words, one target", true, {arc(0, 1, same), arc(1, 1, same)}, {0}, {1}, 0},
        {"homophones off", false, {arc(0, 1, same), arc(1, 1, same)}, {0, 1}, {}, 0},
        {"other targets", true, {arc(0, 1, same), arc(1, 2, same)}, {0, 1}, {}, 0},
        {"word twice", true, {arc(0, 1, same), arc(0, 1, same), arc(2, 1, other)}, {0, 2}, {}, 1},
        {"repeat of a member", true, {arc(0, 1, same), arc(1, 1, same), arc(1, 1, same)}, {0}, {1}, 1},
        {"annotated head keeps both", true, {arc(0, 1, same, 3), arc(0, 1, same)}, {0}, {0}, 0},
    };
    for (const Case& c : cases) {
        // The call reorders and removes arcs in place, so it works on a copy of the constant case.
        std::vector<LdfaStateArc> arcs = c.arcs;
        EXPECT_EQ(ldfaSortAndShare(arcs, c.homophones, 1), c.dropped) << c.what;
        EXPECT_EQ(words(arcs), c.listed) << c.what;
        ASSERT_FALSE(arcs.empty());
        EXPECT_EQ(words(arcs[0].homophones), c.group) << c.what;
    }
}

TEST_F(LdfaTest, PronunciationArcsKeepFirstsInOrderAndPutFurtherOnesAhead) {
    // Words 0..3 have two, no, three and one pronunciation; label 4 is an
    // extern with two alternatives.
    Ldfa ldfa(LdfaSettings{}, nullptr);
    // The six baseforms get indexes 0 to 5, and the second argument lists the indexes belonging to
    // each word; word 1 has an empty list.
    ASSERT_EQ(ldfa.adoptBaseforms({u"\x02", u"\x03", u"\x04", u"\x05", u"\x06", u"\x07"}, {{0, 1}, {}, {2, 3, 4}, {5}},
                                  -1, -1),
              0);
    LdfaExtern x;
    // Each alternative pairs a baseform with an annotation. Their baseforms are numbered after the
    // words' six, as 6 and 7, and the resulting arc's tag is the alternative's position.
    x.alternatives = {{u"\x08", 7}, {u"\x09", 9}};
    const std::vector<LdfaExtern> externs = {x};
    const Weight w = warithFromInt(3);
    auto state = [&](const std::vector<int32_t>& labels) {
        LdfaWorkState s;
        for (size_t k = 0; k < labels.size(); ++k) {
            LdfaStateArc a;
            a.word = labels[k];
            // The target records the arc's input position, so the expected rows show which input
            // arc each result came from.
            a.target = int32_t(k);
            a.weight = w;
            s.arcs.push_back(a);
        }
        return s;
    };
    struct Want {
        int32_t word, target, baseform, tag, annotation;
        Weight weight;
    };
    // Weights are logarithms, so sharing the extern arc's weight between two alternatives
    // subtracts the log of 2.
    const Weight half = wrapSub(w, warithFromInt(2));
    struct Case {
        const char* what;
        std::vector<int32_t> labels;
        std::vector<Want> want;
    };
    // In the second case the first pronunciations 0, 2 and 6 stay in input order and word 1
    // vanishes. Further ones are each put at the front as they are met, 1, 3, 4, then 7, so they
    // come out reversed: 7, 4, 3, 1, 0, 2, 6.
    const Case cases[] = {
        {"one each, in place", {3, 1, 3}, {{3, 0, 5, -1, -1, w}, {3, 2, 5, -1, -1, w}}},
        {"several",
         {0, 1, 2, 4},
         {{4, 3, 7, 1, 9, half},
          {2, 2, 4, -1, -1, w},
          {2, 2, 3, -1, -1, w},
          {0, 0, 1, -1, -1, w},
          {0, 0, 0, -1, -1, w},
          {2, 2, 2, -1, -1, w},
          {4, 3, 6, 0, 7, half}}},
        {"none left", {1, 1}, {}},
    };
    for (const Case& c : cases) {
        LdfaWork work;
        // Labels from this number up are externs, so label 4 means externs[0].
        work.words = 4;
        work.states = {state(c.labels), state({3})};
        ASSERT_EQ(ldfaPronunciationArcs(ldfa, work, &externs), 0) << c.what;
        const std::vector<LdfaStateArc>& arcs = work.states[0].arcs;
        ASSERT_EQ(arcs.size(), c.want.size()) << c.what;
        for (size_t k = 0; k < arcs.size(); ++k) {
            const Want& e = c.want[k];
            EXPECT_EQ(arcs[k].word, e.word) << c.what << " " << k;
            EXPECT_EQ(arcs[k].target, e.target) << c.what << " " << k;
            EXPECT_EQ(arcs[k].baseform, e.baseform) << c.what << " " << k;
            EXPECT_EQ(arcs[k].tag, e.tag) << c.what << " " << k;
            EXPECT_EQ(arcs[k].annotation, e.annotation) << c.what << " " << k;
            EXPECT_EQ(arcs[k].weight, e.weight) << c.what << " " << k;
        }
        // The second state must be expanded on its own, unaffected by what the first one gained or
        // lost.
        ASSERT_EQ(work.states[1].arcs.size(), 1u) << c.what;
        EXPECT_EQ(work.states[1].arcs[0].baseform, 5) << c.what;
    }
}

TEST_F(LdfaTest, GrammarWordsAreLookedUpFromTheFinishedAutomaton) {
    // These calls set state outside the compiler object, so they come before it is created.
    compilerClearOutOfMemory();
    compilerSetGlobalOption(7, 0);
    installFormulaLogTables();
    KruCompiler c(0, 0, 0, 0);
    const char* text = "<<s>> = hello world | nowhere hello .";
    ASSERT_EQ(c.addSource(SRC_BNF, 1, "g", text, uint32_t(std::strlen(text)), nullptr), 0);
    void* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(c.getImage(SRC_FSG_IMAGE, "g", &buffer, &size), 0);
    Automaton automaton(nullptr, nullptr);
    // The result is kept and checked only after the buffer is freed, because a failing ASSERT
    // returns at once and would leak it.
    const int read = fsgRead(automaton, buffer, size, 0);
    // The automaton is still used below, so it must not depend on the image buffer after reading.
    grammarFree(buffer);
    ASSERT_EQ(read, 0);

    PoolCloudFixture cloud(standardPoolEntries());
    StringSet missing;
    EXPECT_EQ(Ldfa(LdfaSettings{}, &cloud.cloud).findBaseforms(automaton, &missing), -1);
    EXPECT_EQ(setContents(missing), (std::vector<std::string>{"nowhere"}));

    PoolCloudFixture full({{u"hello", {2, 3}}, {u"nowhere", {4}}, {u"world", {5}}});
    Ldfa ldfa(LdfaSettings{}, &full.cloud);
    // hello stands in both alternatives of the rule but adds only one baseform.
    ASSERT_EQ(ldfa.findBaseforms(automaton, nullptr), 0);
    EXPECT_EQ(ldfa.baseformCount(), 4);  // three words, then silence
}

}  // namespace grammar
