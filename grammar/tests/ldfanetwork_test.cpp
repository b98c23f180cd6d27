#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "grammar/src/automata/fabase.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/vocabulary/kruvoc.h"
#include "grammar/src/vocabulary/ldfa.h"
#include "grammar/src/vocabulary/ldfanetwork.h"
#include "grammar/tests/support/datedimagetest.h"
#include "grammar/tests/support/fabuild.h"
#include "grammar/tests/support/poolcloudfixture.h"
#include "grammar/tests/support/vocdecode.h"
#include "grammar/tests/support/vocfixture.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

constexpr Weight kHalf = -30103000;     // log10(0.5)
constexpr Weight kQuarter = -60206000;  // log10(0.25)

// Phone p is leafeme 100 + p; phone 1 is silence and ".".
std::vector<PoolEntry> poolWords() {
    return {{u"hello", {2, 3, 4, 5}},    {u"world", {6, 7, 4, 8}}, {u"hi", {6, 7}},
            {u"high", {6, 7}},           {u"ab", {2, 3}},          {u"abc", {2, 3, 4}},
            {u"abcde", {2, 3, 4, 5, 6}}, {u"odd", {2, 200}}};
}

// The standard labeler, except that phone 1 (silence and ".") gives the
// two leafemes 101 and 109.
LabelerSpec twoUnitPauseSpec() {
    LabelerSpec s = standardLabelerSpec();
    s.treeList = {-1, 1, 9, 2, 3, 4, 5, 6, 7, 8};
    s.listStarts = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10};
    s.roots.push_back(9);
    s.nodes.push_back({0, 0, -1, 109});
    return s;
}

// A grammar over the given words (labels in this order), tags and externs.
struct Grammar {
    std::unique_ptr<CfgGrammar> symbols = std::make_unique<CfgGrammar>(nullptr, nullptr);
    std::unique_ptr<Automaton> fa;
    std::vector<FaState*> s;
    Grammar(const std::vector<std::string>& words, int states, int weightMode = 0,
            const std::vector<std::string>& tags = {}, const std::vector<std::string>& externs = {}) {
        for (const std::string& w : words) symbols->terminals.add(SString::fromSbcs(w.c_str()));
        for (const std::string& t : tags) symbols->tags.add(SString::fromSbcs(t.c_str()));
        for (const std::string& x : externs) symbols->externals.add(SString::fromSbcs(x.c_str()));
        symbols->weightMode = weightMode;
        symbols->kindFlags |= KIND_BNF;
        fa = std::make_unique<Automaton>(symbols.get(), nullptr);
        s = addStates(*fa, states);
    }
    void arc(int from, int32_t label, int to, Weight w = 0, int32_t tag = FA_NO_TAG) {
        appendArc(*fa, s[size_t(from)], label, s[size_t(to)], w, tag);
    }
    void final(int state) { s[size_t(state)]->setFinal(true); }
};

// The word on the one arc 0 -> 1, state 1 final.
Grammar oneWordGrammar(const std::string& word = "hello") {
    Grammar g({word}, 2);
    g.arc(0, 0, 1);
    g.final(1);
    return g;
}

int32_t wordAt(const std::vector<uint8_t>& b, size_t at) { return int32_t(endian::read32le(&b.at(at + 3) - 3)); }

std::vector<int32_t> wordsAt(const std::vector<uint8_t>& b, size_t at, int32_t count) {
    std::vector<int32_t> out;
    for (int32_t k = 0; k < count; ++k) out.push_back(wordAt(b, at + size_t(k) * 4));
    return out;
}

// Where the parts of grammar g of a decoded image start.
struct Layout {
    size_t record = 0;
    size_t directory = 0;
    size_t table = 0;
};
Layout layoutOf(const std::vector<uint8_t>& image, const DecodedVocab& v, size_t g) {
    Layout l;
    const size_t body = v.headerBytes + 8;
    l.record = body + 24;
    for (size_t k = 0; k < g; ++k) l.record += size_t(v.grammars[k].record[0]);
    l.directory = body + size_t(v.body[0]);
    l.table = l.directory + size_t(wordAt(image, l.directory));
    for (size_t k = 0; k < g; ++k) l.table += size_t(v.grammars[k].table[0]);
    return l;
}

class LdfaNetwork : public DatedImageTest {
protected:
    // Builds the grammar's vocabulary into image (appending when it is not
    // empty); the network of the last grammar as text.
    std::string build(const Grammar& g, const std::vector<LdfaExtern>* externs = nullptr, int32_t id = 267) {
        Ldfa ldfa(settings, &cloud->cloud);
        LdfaGrammarInput input;
        input.grammarId = id;
        input.name = {'g', uint8_t('0' + id % 10)};
        if (compilerStringMode() == 1) input.name = {'g', 0, uint8_t('0' + id % 10), 0};
        input.externs = externs;
        VocSettings voc;
        voc.taskId = "T1";
        voc.name = "vocab";
        voc.homophones = settings.homophones;
        voc.stringMode = compilerStringMode();
        rc = ldfaBuildGrammarVocabulary(ldfa, *g.fa, input, voc, image, stop);
        if (rc != 0) return "rc " + std::to_string(rc);
        decoded = vocDecode(image);
        EXPECT_TRUE(decoded.ok) << decoded.error;
        return decoded.grammars.empty() ? "" : vocText(decoded.grammars.back());
    }
    // Builds the grammar into a fresh image; the result code.
    int buildAlone(const Grammar& g, const std::vector<LdfaExtern>* externs = nullptr) {
        image.clear();
        build(g, externs);
        return rc;
    }
    const DecodedGrammar& grammar(size_t k = 0) const { return decoded.grammars.at(k); }
    // The first node of the start state's words: the leading pause's
    // second link (its first is the silence).
    int32_t firstWordNode() const {
        const DecodedGrammar& g = grammar();
        const int32_t pause = g.nodes.at(size_t(g.record[11])).links.at(0);
        return g.nodes.at(size_t(pause)).links.at(1);
    }
    // Leafeme counts of the nodes from node to the first word end.
    std::vector<size_t> runLengths(int32_t node) const {
        const DecodedGrammar& g = grammar();
        std::vector<size_t> out;
        for (;;) {
            const DecodedNode& n = g.nodes.at(size_t(node));
            out.push_back(n.leafemes.size());
            if (!n.words.empty() || n.links.empty()) return out;
            node = n.links[0];
        }
    }
    // Position of the (only) node ending word w.
    int32_t nodeOf(const std::string& w) const {
        const DecodedGrammar& g = grammar();
        for (size_t p = 0; p < g.nodes.size(); ++p)
            if (g.nodes[p].words == w) return int32_t(p);
        return -1;
    }

    std::unique_ptr<PoolCloudFixture> cloud = std::make_unique<PoolCloudFixture>(poolWords());
    LdfaSettings settings;
    std::vector<uint8_t> image;
    DecodedVocab decoded;
    const std::atomic<int>* stop = nullptr;
    int rc = 0;
};

TEST(LdfaLinkWeight, ScalesTheWeightDifference) {
    struct Case {
        Weight weight, parent;
        int32_t penalty, expected;
    };
    const Case
        cases[] =
            {
                {kHalf, 0, 10000, 3010},      {kQuarter, 0, 10000, 6020}, {kQuarter, kHalf, 10000, 3010},
                {kHalf, 0, 5000, 1505},       {kHalf, 0, 0, 0},           {0, 0, 10000, 0},
                {LOG_ZERO, 0, 10000, 214748},  // log of zero: 2147483648 / 10000, truncated
                {-9999, 0, 10000, 0},         {-19999, 0, 10000, 1},
            };
    for (const Case& c : cases)
        EXPECT_EQ(ldfaLinkWeight(c.weight, c.parent, c.penalty), c.expected) << c.weight << " " << c.parent;
}

TEST_F(LdfaNetwork, OneWordGivesPausesSilenceAndTheImageLayout) {
    Grammar g = oneWordGrammar();
    // Nodes as made: 0 root, 1 trailing pause, 2 leading pause, 3 hello,
    // 4 and 5 the silences of states 0 and 1; written by class: the word
    // end, the final pause, then the entry nodes.
    EXPECT_EQ(build(g),
              "0: [102 103 104 105] -> 5 1 word=hello\n"
              "1: [101] ->\n"
              "2: [] -> 3\n"
              "3: [101] -> 4 0\n"
              "4: [101] -> 0\n"
              "5: [101] -> 1\n");
    const DecodedGrammar& n = grammar();
    // Three terminators (serials 0..2): o = -3, span 7.
    EXPECT_EQ(n.links, (std::vector<int32_t>{-6, -5, 3, -4, 4, 0, -3, 5, 1, -6}));
    const std::vector<int32_t> header(n.record, n.record + 28);
    EXPECT_EQ(header, (std::vector<int32_t>{212, 1,   0, 6,  -1, 112, -1, 0,     1, 1, 5, 2, 5, 160,
                                            10,  172, 7, -1, -1, -1,  -1, 10000, 0, 0, 0, 0, 0, 1}));
    const std::vector<int32_t> table(n.table, n.table + 13);
    EXPECT_EQ(table, (std::vector<int32_t>{64, 6, 1, 52, 56, 0, 64, 0, 64, 64, 64, 0, 64}));
    EXPECT_EQ(n.words, (std::vector<std::string>{"hello"}));
    EXPECT_EQ(n.id, 267u);
    EXPECT_EQ(n.name, "g7");

    EXPECT_EQ(decoded.text, "040 FSG T1 3.3 LE vocab S 07/04/2004");
    EXPECT_EQ(decoded.headerBytes, 40u);
    // 48 + 236 (body header and record) + 40 (directory) + 64 (word table).
    ASSERT_EQ(image.size(), 388u);
    EXPECT_EQ(decoded.length, 348u);
    EXPECT_EQ(std::vector<int32_t>(decoded.body, decoded.body + 6), (std::vector<int32_t>{236, 33, 1, 0, 0, 340}));
    EXPECT_EQ(decoded.taskId, "T1");
    // Node table (count | first << 8, first link) and the padded leafemes.
    EXPECT_EQ(wordsAt(image, 48 + 24 + 112, 12), (std::vector<int32_t>{4 | 1 << 8, 7, 1, 1, 0, 2, 1, 4, 1, 5, 1, 8}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 48 + 24 + 160, image.begin() + 48 + 24 + 172),
              (std::vector<uint8_t>{101, 0, 102, 0, 103, 0, 104, 0, 105, 0, 0, 0}));
}

TEST_F(LdfaNetwork, RunSharingReusesTheEarliestEqualRun) {
    // Two pauses and three silences of [101], then hello's and world's four
    // units each; shared, [101] is stored once and world shares no run.
    struct Case {
        int32_t sharing;
        int32_t leafemes;
    };
    const Case cases[] = {{1, 9}, {0, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sharing);
        settings.runSharing = c.sharing;
        Grammar g({"hello", "world"}, 3);
        g.arc(0, 0, 1);
        g.arc(1, 1, 2);
        g.final(2);
        ASSERT_EQ(buildAlone(g), 0);
        const DecodedGrammar& n = grammar();
        EXPECT_EQ(n.record[12], c.leafemes);
        const DecodedNode& pause = n.nodes.at(size_t(n.record[8]));
        const DecodedNode& lead = n.nodes.at(size_t(n.nodes.at(size_t(n.record[11])).links.at(0)));
        EXPECT_EQ(lead.firstLeafeme == pause.firstLeafeme, c.sharing != 0);
        EXPECT_EQ(n.nodes.at(size_t(nodeOf("world"))).leafemes, (std::vector<uint16_t>{106, 107, 104, 108}));
    }
}

TEST_F(LdfaNetwork, HomophonesAndDuplicatesFollowTheSetting) {
    struct Case {
        int32_t homophones;
        bool sameWord;  // "hi" twice (with another tag) instead of "hi" and "high"
        std::string text;
        std::vector<int32_t> homophoneTable;
    };
    const std::string oneEnd =
        "0: [106 107] -> 5 1 word=WORDS\n"
        "1: [101] ->\n"
        "2: [] -> 3\n"
        "3: [101] -> 4 0\n"
        "4: [101] -> 0\n"
        "5: [101] -> 1\n";
    auto with = [&](const std::string& words) {
        std::string t = oneEnd;
        t.replace(t.find("WORDS"), 5, words);
        return t;
    };
    // Without the setting the equal arrays share [106]; each word keeps
    // its last unit.
    auto twoEnds = [](const std::string& a, const std::string& b) {
        return "0: [107] -> 6 2 word=" + a + "\n1: [107] -> 6 2 word=" + b +
               "\n2: [101] ->\n3: [] -> 4\n4: [101] -> 5 7\n5: [101] -> 7\n6: [101] -> 2\n7: [106] -> 0 1\n";
    };
    const Case cases[] = {
        {1, false, with("hi|high"), {2, 0, -1, 3, -1}},
        {0, false, twoEnds("hi", "high"), {}},
        {1, true, with("hi"), {}},  // the duplicate is dropped
        {0, true, twoEnds("hi", "hi"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        settings.homophones = c.homophones;
        Grammar g({"hi", "high"}, 2, 0, {"7"});
        g.arc(0, 0, 1);
        g.arc(0, c.sameWord ? 0 : 1, 1, 0, c.sameWord ? 0 : FA_NO_TAG);
        g.final(1);
        image.clear();
        EXPECT_EQ(build(g), c.text);
        EXPECT_EQ(grammar().homophones, c.homophoneTable);
        EXPECT_EQ(decoded.body[4], c.homophones);
        if (!c.homophoneTable.empty()) {
            const Layout l = layoutOf(image, decoded, 0);
            EXPECT_EQ(uint32_t(wordAt(image, l.table + 52)), VOC_HOMOPHONE_REF | 0u);
        }
    }
}

TEST_F(LdfaNetwork, SharedPrefixesAreCutToTheGranularity) {
    struct Case {
        int32_t granularity;
        std::vector<uint16_t> ab, abc, prefix;
    };
    const Case cases[] = {
        {1, {103}, {103, 104}, {102}},
        {2, {102, 103}, {102, 103, 104}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.granularity);
        settings.granularity = c.granularity;
        Grammar g({"abc", "ab"}, 2);
        g.arc(0, 0, 1);
        g.arc(0, 1, 1);
        g.final(1);
        ASSERT_EQ(buildAlone(g), 0);
        const DecodedGrammar& n = grammar();
        const int32_t ab = nodeOf("ab"), abc = nodeOf("abc");
        ASSERT_GE(ab, 0);
        ASSERT_GE(abc, 0);
        EXPECT_EQ(n.nodes[size_t(ab)].leafemes, c.ab);
        EXPECT_EQ(n.nodes[size_t(abc)].leafemes, c.abc);
        const int32_t pause = n.nodes.at(size_t(n.record[11])).links.at(0);
        const std::vector<int32_t>& starts = n.nodes.at(size_t(pause)).links;  // silence, then the words
        if (c.prefix.empty()) {
            // The shorter array sorts first.
            EXPECT_EQ(starts, (std::vector<int32_t>{starts[0], ab, abc}));
        } else {
            ASSERT_EQ(starts.size(), 2u);
            const DecodedNode& shared = n.nodes.at(size_t(starts[1]));
            EXPECT_EQ(shared.leafemes, c.prefix);
            EXPECT_EQ(shared.links, (std::vector<int32_t>{ab, abc}));
        }
    }
}

TEST_F(LdfaNetwork, MaximumNodeLengthSplitsLongRuns) {
    struct Case {
        int32_t maximum;
        std::vector<size_t> lengths;
    };
    const Case cases[] = {
        {2, {2, 2, 1}},       {3, {3, 2}},          {5, {5}}, {-1, {5}}, {256, {5}},
        {1, {1, 1, 1, 1, 1}}, {0, {1, 1, 1, 1, 1}},  // no node can be shorter than one unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        settings.maxNodeLength = c.maximum;
        Grammar g = oneWordGrammar("abcde");
        ASSERT_EQ(buildAlone(g), 0);
        EXPECT_EQ(runLengths(firstWordNode()), c.lengths);
        EXPECT_EQ(grammar().nodes.at(size_t(nodeOf("abcde"))).leafemes.back(), 106);
    }
}

TEST_F(LdfaNetwork, FinalStatesLinkToTheEndNodeLast) {
    // hello, optionally followed by world.
    Grammar g({"hello", "world"}, 3);
    g.arc(0, 0, 1);
    g.arc(1, 1, 2);
    g.final(1);
    g.final(2);
    build(g);
    ASSERT_EQ(rc, 0);
    const DecodedGrammar& n = grammar();
    const int32_t end = n.record[8];  // the trailing pause, the only final-flag node
    EXPECT_EQ(n.record[9], end);
    const std::vector<int32_t>& afterHello = n.nodes.at(size_t(nodeOf("hello"))).links;
    ASSERT_EQ(afterHello.size(), 3u);  // silence, world's node, the end node
    EXPECT_EQ(afterHello[1], nodeOf("world"));
    EXPECT_EQ(afterHello[2], end);
    EXPECT_EQ(n.nodes.at(size_t(nodeOf("world"))).links.back(), end);
    // The start state is not final: the end node is not among its links.
    const int32_t pause = n.nodes.at(size_t(n.record[11])).links.at(0);
    EXPECT_EQ(n.nodes.at(size_t(pause)).links.size(), 2u);
    // Paths: each word end with and without the silence before it.
    EXPECT_EQ(n.record[27], 1);
}

TEST_F(LdfaNetwork, LinkWeightsAreScaledAndSorted) {
    // hello sorts first by its units; the lighter world sorts first by weight.
    Grammar g({"hello", "world"}, 2, 1);
    g.arc(0, 0, 1, kQuarter);
    g.arc(0, 1, 1, kHalf);
    g.final(1);
    build(g);
    ASSERT_EQ(rc, 0);
    const DecodedGrammar& n = grammar();
    const int32_t pause = n.nodes.at(size_t(n.record[11])).links.at(0);
    const DecodedNode& start = n.nodes.at(size_t(pause));
    ASSERT_EQ(start.links.size(), 3u);
    EXPECT_EQ(start.links[1], nodeOf("world"));
    EXPECT_EQ(start.links[2], nodeOf("hello"));
    EXPECT_EQ(start.weights, (std::vector<int32_t>{0, 3010, 6020}));
    EXPECT_EQ(n.record[24], 1);
    ASSERT_NE(n.record[17], -1);
    // The terminator after the start list: log of zero scaled, 214748.
    const Layout l = layoutOf(image, decoded, 0);
    const uint32_t terminator = start.firstLink + 3;
    EXPECT_LT(n.links.at(terminator), 0);
    EXPECT_EQ(wordAt(image, l.record + size_t(n.record[17]) + terminator * 4), 214748);

    // A shared prefix carries its best arc; the others are relative to it.
    Grammar p({"ab", "abc"}, 2, 1);
    p.arc(0, 0, 1, kHalf);
    p.arc(0, 1, 1, kQuarter);
    p.final(1);
    ASSERT_EQ(buildAlone(p), 0);
    const DecodedGrammar& q = grammar();
    const int32_t qPause = q.nodes.at(size_t(q.record[11])).links.at(0);
    EXPECT_EQ(q.nodes.at(size_t(qPause)).weights, (std::vector<int32_t>{0, 3010}));
    const DecodedNode& shared = q.nodes.at(size_t(q.nodes.at(size_t(qPause)).links.at(1)));
    EXPECT_EQ(shared.leafemes, (std::vector<uint16_t>{102}));
    EXPECT_EQ(shared.links, (std::vector<int32_t>{nodeOf("ab"), nodeOf("abc")}));
    EXPECT_EQ(shared.weights, (std::vector<int32_t>{0, 3010}));

    // A negative penalty makes the word links lighter than the silence
    // link: that one still stays first, so silence never links to itself.
    settings.crossWordPenalty = -10000;
    ASSERT_EQ(buildAlone(g), 0);
    const DecodedGrammar& neg = grammar();
    const int32_t negPause = neg.nodes.at(size_t(neg.record[11])).links.at(0);
    const DecodedNode& negStart = neg.nodes.at(size_t(negPause));
    EXPECT_EQ(negStart.weights, (std::vector<int32_t>{0, -6020, -3010}));
    const int32_t silence = negStart.links.at(0);
    EXPECT_EQ(neg.nodes.at(size_t(silence)).links, (std::vector<int32_t>{nodeOf("hello"), nodeOf("world")}));
    EXPECT_EQ(neg.record[21], -10000);
    settings.crossWordPenalty = 10000;

    // Unweighted: no link weights, weight mode 0.
    Grammar u({"hello"}, 2, 0);
    u.arc(0, 0, 1, kHalf);
    u.final(1);
    buildAlone(u);
    EXPECT_EQ(grammar().record[17], -1);
    EXPECT_EQ(grammar().record[24], 0);
}

TEST_F(LdfaNetwork, ExternAlternativesBecomeArcsAndTables) {
    // hello (tag "42") and extern 5 with two pronunciations, none sharing
    // a first unit with hello.
    Grammar g({"hello"}, 2, 1, {"42"}, {"5"});
    g.arc(0, 0, 1, 0, 0);
    g.arc(0, 1, 1);
    g.final(1);
    std::vector<LdfaExtern> externs(1);
    externs[0].id = 5;
    externs[0].name = {'5'};
    externs[0].alternatives = {{plusOne({8, 2}), 0}, {plusOne({6, 7}), 1}};
    build(g, &externs);
    ASSERT_EQ(rc, 0);
    const DecodedGrammar& n = grammar();
    const Layout l = layoutOf(image, decoded, 0);
    // Word ends in unit order: hello, alternative 1, alternative 0.
    ASSERT_EQ(n.record[7], 2);
    EXPECT_EQ(n.nodes[0].leafemes, (std::vector<uint16_t>{102, 103, 104, 105}));
    EXPECT_EQ(n.nodes[1].leafemes, (std::vector<uint16_t>{106, 107}));
    EXPECT_EQ(n.nodes[2].leafemes, (std::vector<uint16_t>{108, 102}));
    EXPECT_EQ(n.nodes[0].words + n.nodes[1].words + n.nodes[2].words, "hello<alt 1><alt 0>");
    EXPECT_EQ(wordsAt(image, l.table + 52, 3),
              (std::vector<int32_t>{0, int32_t(VOC_EXTERN_REF | 1), int32_t(VOC_EXTERN_REF | 0)}));
    // Tag table: hello's tag, then the alternatives' annotations.
    ASSERT_NE(n.record[4], -1);
    EXPECT_EQ(wordsAt(image, l.record + size_t(n.record[4]), 3), (std::vector<int32_t>{42, 1, 0}));
    EXPECT_EQ(n.record[25], 1);
    // Each of the two alternatives weighs half the extern arc.
    const int32_t pause = n.nodes.at(size_t(n.record[11])).links.at(0);
    EXPECT_EQ(n.nodes.at(size_t(pause)).weights, (std::vector<int32_t>{0, 0, 3010, 3010}));
    // Alternatives (annotation, id), ids, name offsets and names.
    EXPECT_EQ(n.table[5], 2);
    EXPECT_EQ(n.table[7], 1);
    EXPECT_EQ(wordsAt(image, l.table + size_t(n.table[6]), 4), (std::vector<int32_t>{0, 5, 1, 5}));
    EXPECT_EQ(wordsAt(image, l.table + size_t(n.table[8]), 1), (std::vector<int32_t>{5}));
    EXPECT_EQ(wordsAt(image, l.table + size_t(n.table[9]), 1), (std::vector<int32_t>{0}));
    EXPECT_EQ(wordAt(image, l.table + size_t(n.table[10])), int32_t('5'));
    EXPECT_EQ(n.table[12] - n.table[10], 4);
}

TEST_F(LdfaNetwork, ExternsWithoutAlternativesLeaveNoArcButAreListed) {
    std::vector<LdfaExtern> empty(1);
    empty[0].id = 12;
    empty[0].name = {'1', '2'};
    const std::vector<LdfaExtern>* lists[] = {&empty, nullptr};
    for (const std::vector<LdfaExtern>* externs : lists) {
        SCOPED_TRACE(externs == nullptr ? "no lists" : "empty list");
        Grammar g({"hello"}, 2, 0, {}, {"12"});
        g.arc(0, 1, 1);
        g.final(1);
        ASSERT_EQ(buildAlone(g, externs), 0);
        const DecodedGrammar& n = grammar();
        EXPECT_EQ(n.record[7], -1);  // no word ends
        const Layout l = layoutOf(image, decoded, 0);
        EXPECT_EQ(n.table[5], 0);
        EXPECT_EQ(n.table[7], 1);
        EXPECT_EQ(wordAt(image, l.table + size_t(n.table[8])), 12);
        EXPECT_EQ(wordAt(image, l.table + size_t(n.table[10])), int32_t('1' | '2' << 8));
    }
}

TEST_F(LdfaNetwork, PhoneticNetworkEndsInOneFinalState) {
    // hello, optionally followed by world: two final states before the merge.
    settings.generationMode = 1;
    Grammar g({"hello", "world"}, 3);
    g.arc(0, 0, 1);
    g.arc(1, 1, 2);
    g.final(1);
    g.final(2);
    build(g);
    ASSERT_EQ(rc, 0);
    const DecodedGrammar& n = grammar();
    EXPECT_EQ(n.record[2], 2);
    EXPECT_EQ(n.record[22], 2);
    const int32_t end = n.record[8];
    EXPECT_EQ(n.record[9], end);
    EXPECT_EQ(n.nodes.at(size_t(end)).leafemes, (std::vector<uint16_t>{1}));  // "." as a phone
    // hello is doubled: into the old state (which keeps world) and into the
    // final one, where "." follows the word; the two share [2 3 4].
    std::vector<int32_t> hello;
    for (size_t p = 0; p < n.nodes.size(); ++p)
        if (n.nodes[p].words == "hello") hello.push_back(int32_t(p));
    ASSERT_EQ(hello.size(), 2u);
    const DecodedNode& a = n.nodes[size_t(hello[0])];
    const DecodedNode& b = n.nodes[size_t(hello[1])];
    const DecodedNode& toFinal = a.leafemes.size() == 2 ? a : b;
    const DecodedNode& toWorld = a.leafemes.size() == 2 ? b : a;
    EXPECT_EQ(toFinal.leafemes, (std::vector<uint16_t>{5, 1}));
    EXPECT_EQ(toWorld.leafemes, (std::vector<uint16_t>{5}));
    EXPECT_EQ(toFinal.links.back(), end);
    ASSERT_EQ(toWorld.links.size(), 2u);
    EXPECT_EQ(toWorld.links[1], nodeOf("world"));
    const DecodedNode& world = n.nodes.at(size_t(nodeOf("world")));
    EXPECT_EQ(world.leafemes, (std::vector<uint16_t>{6, 7, 4, 8, 1}));
    EXPECT_EQ(world.links.back(), end);
    EXPECT_EQ(n.nodes.at(size_t(firstWordNode())).leafemes, (std::vector<uint16_t>{2, 3, 4}));
}

TEST_F(LdfaNetwork, PhoneticWordClassArcsFoldIntoTheirSources) {
    // hello leads into state 1, the source of a word-class arc to state 2,
    // where world goes on; in the second case state 1 also has hi.
    for (const bool alsoHi : {false, true}) {
        SCOPED_TRACE(alsoHi);
        settings.generationMode = 1;
        Grammar g({"hello", "world", "class", "hi"}, 4);
        g.fa->wordClassLabel = 2;
        g.arc(0, 0, 1);
        g.arc(1, 2, 2);
        if (alsoHi) g.arc(1, 3, 3);
        g.arc(2, 1, 3);
        g.final(3);
        ASSERT_EQ(buildAlone(g), 0);
        const DecodedGrammar& n = grammar();
        EXPECT_EQ(n.record[22], 1);
        const int32_t world = nodeOf("world");
        ASSERT_GE(world, 0);
        EXPECT_EQ(n.nodes[size_t(world)].leafemes, (std::vector<uint16_t>{6, 7, 4, 8, 1}));
        std::vector<const DecodedNode*> hello;
        for (const DecodedNode& node : n.nodes)
            if (node.words == "hello") hello.push_back(&node);
        if (!alsoHi) {
            // The class source is gone: hello leads straight to world.
            ASSERT_EQ(hello.size(), 1u);
            EXPECT_EQ(hello[0]->leafemes, (std::vector<uint16_t>{2, 3, 4, 5}));
            EXPECT_EQ(hello[0]->links.size(), 2u);
            EXPECT_EQ(hello[0]->links.back(), world);
        } else {
            // hello is doubled: on to hi in the old state and on to world.
            ASSERT_EQ(hello.size(), 2u);
            const int32_t hi = nodeOf("hi");
            std::vector<int32_t> next = {hello[0]->links.back(), hello[1]->links.back()};
            std::sort(next.begin(), next.end());
            std::vector<int32_t> want = {hi, world};
            std::sort(want.begin(), want.end());
            EXPECT_EQ(next, want);
        }
    }
}

TEST_F(LdfaNetwork, WideStringModeWritesSixteenBitTexts) {
    compilerSetStringMode(1);
    cloud = std::make_unique<PoolCloudFixture>(poolWords(), PoolCloudOptions{.widePool = true});
    settings.homophones = 1;
    Grammar g({"hi", "high", "hello"}, 2, 0, {}, {"5"});
    g.arc(0, 0, 1);
    g.arc(0, 1, 1);
    g.arc(0, 2, 1);
    g.arc(0, 3, 1);
    g.final(1);
    std::vector<LdfaExtern> externs(1);
    externs[0].id = 5;
    externs[0].name = {'5', 0};
    externs[0].alternatives = {{plusOne({8}), 3}};
    build(g, &externs);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(decoded.text, "040 FSG T1 3.3 LE vocab U 07/04/2004");
    EXPECT_EQ(decoded.body[3], 1);
    const DecodedGrammar& n = grammar();
    EXPECT_EQ(n.words, (std::vector<std::string>{"hi", "high", "hello"}));
    EXPECT_EQ(n.name, "g7");
    EXPECT_GE(nodeOf("hi|high"), 0);
    EXPECT_GE(nodeOf("hello"), 0);
    EXPECT_EQ(n.homophones, (std::vector<int32_t>{2, 0, -1, 6, -1}));  // byte offsets of 16-bit words
    const Layout l = layoutOf(image, decoded, 0);
    EXPECT_EQ(n.table[6] - n.table[4], 28);  // "hi", "high", "hello" with terminators, padded
    EXPECT_EQ(wordAt(image, l.table + size_t(n.table[10])), int32_t('5'));
    std::vector<uint8_t> big = image;
    ASSERT_EQ(vocabSwap(big.data(), big.size()), 0);
    EXPECT_EQ(big[l.table + size_t(n.table[4])], 0);  // "h" as a big-endian unit
    EXPECT_EQ(big[l.table + size_t(n.table[4]) + 1], 'h');
    ASSERT_EQ(vocabSwap(big.data(), big.size()), 0);
    EXPECT_EQ(big, image);
    compilerSetStringMode(0);
}

TEST_F(LdfaNetwork, EnrollmentSplitsPausesSilenceAndWords) {
    cloud = std::make_unique<PoolCloudFixture>(poolWords(), PoolCloudOptions{.labeler = twoUnitPauseSpec()});
    settings.enrollment = 1;
    Grammar g = oneWordGrammar();
    // Made: 0 root, 1 [109] (the last unit of "."), 2 [101] the trailing
    // chain (the end node), 3-4 the leading chain, 5-8 hello from its last
    // unit back, 9-10 and 11-12 the silence chains. Entries are the nodes
    // one further than silence's first.
    EXPECT_EQ(build(g),
              "0: [105] -> 12 6 word=hello\n"
              "1: [109] ->\n"
              "2: [] -> 7\n"
              "3: [109] -> 11 10\n"
              "4: [109] -> 10\n"
              "5: [109] -> 6\n"
              "6: [101] -> 1\n"
              "7: [101] -> 3\n"
              "8: [104] -> 0\n"
              "9: [103] -> 8\n"
              "10: [102] -> 9\n"
              "11: [101] -> 4\n"
              "12: [101] -> 5\n");
    const DecodedGrammar& n = grammar();
    EXPECT_EQ(std::vector<int32_t>(n.record + 7, n.record + 12), (std::vector<int32_t>{0, 1, 1, 5, 2}));
    EXPECT_EQ(n.record[16], 14);  // ten terminators
    EXPECT_EQ(n.record[27], 1);

    // A granularity above 1 keeps the pauses and silence whole.
    settings.granularity = 2;
    ASSERT_EQ(buildAlone(g), 0);
    const DecodedGrammar& whole = grammar();
    EXPECT_EQ(whole.nodes.at(size_t(whole.record[8])).leafemes, (std::vector<uint16_t>{101, 109}));
    EXPECT_EQ(runLengths(firstWordNode()), (std::vector<size_t>{1, 1, 1, 1}));
}

TEST_F(LdfaNetwork, SecondGrammarAppendsLeavingTheFirstUnchanged) {
    Grammar first = oneWordGrammar();
    build(first, nullptr, 267);
    ASSERT_EQ(rc, 0);
    const std::vector<uint8_t> before = image;
    const DecodedVocab one = decoded;
    const Layout a = layoutOf(before, one, 0);

    Grammar second({"world", "hi"}, 2, 1);
    second.arc(0, 0, 1, kHalf);
    second.arc(0, 1, 1, kHalf);
    second.final(1);
    build(second, nullptr, 268);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(decoded.grammars.size(), 2u);
    EXPECT_EQ(decoded.body[2], 2);
    const Layout b = layoutOf(image, decoded, 0);
    const size_t recordBytes = size_t(one.grammars[0].record[0]);
    const size_t tableBytes = size_t(one.grammars[0].table[0]);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + long(b.record), image.begin() + long(b.record + recordBytes)),
              std::vector<uint8_t>(before.begin() + long(a.record), before.begin() + long(a.record + recordBytes)));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + long(b.table), image.begin() + long(b.table + tableBytes)),
              std::vector<uint8_t>(before.begin() + long(a.table), before.begin() + long(a.table + tableBytes)));
    EXPECT_EQ(decoded.grammars[0].id, 267u);
    EXPECT_EQ(decoded.grammars[0].name, "g7");
    EXPECT_EQ(decoded.grammars[1].id, 268u);
    EXPECT_EQ(decoded.grammars[1].name, "g8");
    EXPECT_EQ(decoded.grammars[1].words, (std::vector<std::string>{"world", "hi"}));
    EXPECT_EQ(decoded.text, one.text);
}

TEST_F(LdfaNetwork, BigEndianFormSwapsBackByteForByte) {
    settings.homophones = 1;
    Grammar g({"hi", "high", "hello"}, 3, 1, {"3"}, {"5"});
    g.arc(0, 0, 1, kHalf, 0);
    g.arc(0, 1, 1, kHalf);
    g.arc(1, 2, 2, kQuarter);
    g.arc(1, 3, 2);
    g.final(1);
    g.final(2);
    std::vector<LdfaExtern> externs(1);
    externs[0].id = 5;
    externs[0].name = {'5'};
    externs[0].alternatives = {{plusOne({2, 3}), 4}};
    build(g, &externs);
    ASSERT_EQ(rc, 0);
    build(g, &externs, 268);  // two grammars
    ASSERT_EQ(rc, 0);
    const std::vector<uint8_t> little = image;
    const DecodedVocab v = decoded;
    std::vector<uint8_t> big = image;
    ASSERT_EQ(vocabSwap(big.data(), big.size()), 0);
    const std::string text(big.begin(), big.begin() + 36);
    EXPECT_EQ(text, "040 FSG T1 3.3 BE vocab S 07/04/2004");
    EXPECT_EQ(std::string(big.begin() + 40, big.begin() + 44), "SCOV");
    // Every header word of both records and word tables is reversed.
    for (size_t k = 0; k < 2; ++k) {
        const Layout l = layoutOf(little, v, k);
        for (size_t w = 0; w < 28; ++w)
            for (size_t i = 0; i < 4; ++i) EXPECT_EQ(big[l.record + w * 4 + i], little[l.record + w * 4 + 3 - i]);
        for (size_t w = 0; w < 13; ++w)
            for (size_t i = 0; i < 4; ++i) EXPECT_EQ(big[l.table + w * 4 + i], little[l.table + w * 4 + 3 - i]);
    }
    EXPECT_NE(big, little);
    ASSERT_EQ(vocabSwap(big.data(), big.size()), 0);
    EXPECT_EQ(big, little);
}

TEST_F(LdfaNetwork, FailuresAreReported) {
    Grammar g({"hello", "nowhere"}, 2);
    g.arc(0, 0, 1);
    g.arc(0, 1, 1);
    g.final(1);
    EXPECT_EQ(build(g), "rc -1");  // looked up here: a word without pronunciation
    EXPECT_TRUE(image.empty());

    Grammar odd = oneWordGrammar("odd");
    EXPECT_EQ(build(odd), "rc -43");  // phone 200 is beyond the labeler's

    Grammar ok = oneWordGrammar();
    std::atomic<int> flag{1};
    stop = &flag;
    EXPECT_EQ(build(ok), "rc -63");
    stop = nullptr;

    image = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(build(ok), "rc -35");  // not a vocabulary image to append to
}

}  // namespace

}  // namespace grammar
