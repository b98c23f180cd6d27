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
#include "grammar/src/vocabulary/ldfa.h"
#include "grammar/tests/support/logtables.h"
#include "grammar/tests/support/poolcloudfixture.h"
#include "grammar/tests/support/vocfixture.h"

namespace grammar {

namespace {

std::vector<std::string> setContents(const StringSet& set) {
    std::vector<std::string> out;
    for (int i = 0; i < set.count(); ++i) out.emplace_back(static_cast<const char*>(set.get(i)));
    return out;
}

class LdfaTest : public ::testing::Test {
protected:
    void SetUp() override { compilerSetStringMode(0); }
};

}  // namespace

TEST_F(LdfaTest, SettingsNormalise) {
    struct Case {
        int32_t cwp, root, maxLen, wantCwp, wantRoot, wantLen;
    };
    const Case cases[] = {
        {-1, -1, -1, 10000, 10000, 255}, {5000, 0, 256, 5000, 0, 255}, {0, 7, 255, 0, 7, 255}, {1, 1, 5, 1, 1, 5},
        {-2, -2, 1000, -2, -2, 255},
    };
    for (const Case& c : cases) {
        LdfaSettings s;
        s.crossWordPenalty = c.cwp;
        s.rootPenalty = c.root;
        s.maxNodeLength = c.maxLen;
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
    EXPECT_EQ(ldfa.silenceBaseform(), 4);
    EXPECT_EQ(ldfa.periodBaseform(), 4);
    EXPECT_EQ(ldfa.baseform(4), plusOne({1}));

    ASSERT_EQ(ldfa.translateBaseforms(), 0);
    EXPECT_EQ(ldfa.units(ldfa.wordBaseforms(0)[0]), (std::vector<uint16_t>{102, 103, 104, 105}));
    EXPECT_EQ(ldfa.units(ldfa.wordBaseforms(4)[1]), (std::vector<uint16_t>{108, 103}));
    EXPECT_EQ(ldfa.units(ldfa.silenceBaseform()), (std::vector<uint16_t>{101}));
    EXPECT_TRUE(ldfa.units(99).empty());
    EXPECT_TRUE(ldfa.baseform(-1).empty());
}

TEST_F(LdfaTest, MissingWordsAreAllCollectedAndListsDropped) {
    PoolCloudFixture c(standardPoolEntries());
    Ldfa ldfa(LdfaSettings{}, &c.cloud);
    StringSet missing;
    const std::vector<const void*> words = {"hello", "nowhere", "world", "gone", nullptr};
    EXPECT_EQ(ldfa.findBaseforms(words, -1, &missing), -1);
    EXPECT_EQ(setContents(missing), (std::vector<std::string>{"nowhere", "gone"}));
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
    ASSERT_EQ(noLabeler.findBaseforms({"hello"}, -1, nullptr), 0);
    EXPECT_EQ(noLabeler.translateBaseforms(), -43);

    PoolCloudFixture c({{u"odd", {2, 200}}});
    Ldfa unknownPhone(LdfaSettings{}, &c.cloud);
    ASSERT_EQ(unknownPhone.findBaseforms({"odd"}, -1, nullptr), 0);
    EXPECT_EQ(unknownPhone.translateBaseforms(), -43);
}

namespace {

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
    EXPECT_EQ(ldfaSortAndShare(arcs, false, 1), 0);
    EXPECT_EQ(words(arcs), (std::vector<int32_t>{3, 0, 2, 1}));
    // [x y] then [x y z]: all of [x y] is shared, so it keeps its last unit.
    EXPECT_EQ(shared(arcs), (std::vector<int32_t>{0, 0, 1, 0}));

    struct Case {
        int32_t granularity;
        int32_t want;
    };
    const std::vector<uint16_t> longer = {101, 102, 103, 104}, longest = {101, 102, 103, 104, 105};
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
        int dropped;
    };
    const Case cases[] = {
        {"two words, one target", true, {arc(0, 1, same), arc(1, 1, same)}, {0}, {1}, 0},
        {"homophones off", false, {arc(0, 1, same), arc(1, 1, same)}, {0, 1}, {}, 0},
        {"other targets", true, {arc(0, 1, same), arc(1, 2, same)}, {0, 1}, {}, 0},
        {"word twice", true, {arc(0, 1, same), arc(0, 1, same), arc(2, 1, other)}, {0, 2}, {}, 1},
        {"repeat of a member", true, {arc(0, 1, same), arc(1, 1, same), arc(1, 1, same)}, {0}, {1}, 1},
        {"annotated head keeps both", true, {arc(0, 1, same, 3), arc(0, 1, same)}, {0}, {0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<LdfaStateArc> arcs = c.arcs;
        EXPECT_EQ(ldfaSortAndShare(arcs, c.homophones, 1), c.dropped) << c.what;
        EXPECT_EQ(words(arcs), c.listed) << c.what;
        ASSERT_FALSE(arcs.empty());
        EXPECT_EQ(words(arcs[0].homophones), c.group) << c.what;
    }
}

TEST_F(LdfaTest, GrammarWordsAreLookedUpFromTheFinishedAutomaton) {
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
    const int read = fsgRead(automaton, buffer, size, 0);
    grammarFree(buffer);
    ASSERT_EQ(read, 0);

    PoolCloudFixture cloud(standardPoolEntries());
    StringSet missing;
    EXPECT_EQ(Ldfa(LdfaSettings{}, &cloud.cloud).findBaseforms(automaton, &missing), -1);
    EXPECT_EQ(setContents(missing), (std::vector<std::string>{"nowhere"}));

    PoolCloudFixture full({{u"hello", {2, 3}}, {u"nowhere", {4}}, {u"world", {5}}});
    Ldfa ldfa(LdfaSettings{}, &full.cloud);
    ASSERT_EQ(ldfa.findBaseforms(automaton, nullptr), 0);
    EXPECT_EQ(ldfa.baseformCount(), 4);  // three words, then silence
}

}  // namespace grammar
