/*
 * Feeds small text networks to leafgraphBuild, decodes the image it fills and compares the result
 * as text or as single header words. Most tests go through the fixture's build(), which leaves the
 * image, the decoded form and the return code behind for the assertions that follow, so grammar()
 * is meaningful only after a successful build. Other tests call the path counter and the leafeme
 * index directly. The last ones damage or randomise texts and accept just two outcomes: a
 * decodable image or -60.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/timestamp.h"
#include "grammar/src/vocabulary/kruvoc.h"
#include "grammar/src/vocabulary/leafemeindex.h"
#include "grammar/src/vocabulary/leafgraph.h"
#include "grammar/tests/support/logtables.h"
#include "grammar/tests/support/vocdecode.h"

namespace grammar {

namespace {

class LeafGraph : public ::testing::Test {
protected:
    // The fixed date makes the header text reproducible: the chain test expects it to end in
    // 07/04/2004. The settings are filled afresh for each test, so a test may change them without
    // affecting the next.
    void SetUp() override {
        installFormulaLogTables();
        compilerSetStringMode(0);
        timestampFixDate(true, 2004, 7, 4);
        settings.grammarId = 267;
        settings.taskId = "T1";
        settings.vocabularyName = "vocab";
        settings.name = {'n', 'e', 't'};
    }
    // The fixed date is set through a free function and would outlive the fixture, so it is
    // switched off here.
    void TearDown() override { timestampFixDate(false, 0, 0, 0); }

    // Builds text into a new image and decodes it; the network as text.
    std::string build(const std::string& text) {
        // leafgraphBuild appends to an image that already holds a grammar. Without the clear, a
        // second build in one test would leave the earlier grammar at index 0, and grammar() would
        // show that one.
        image.clear();
        rc = leafgraphBuild(settings, text.data(), uint32_t(text.size()), image);
        // A failed build returns its code as text, so a test can compare it like any other result.
        // decoded then still holds the previous build.
        if (rc != 0) return "rc " + std::to_string(rc);
        decoded = vocDecode(image);
        EXPECT_TRUE(decoded.ok) << decoded.error;
        return decoded.grammars.empty() ? "" : vocText(decoded.grammars[0]);
    }
    // at(0) throws if nothing has been decoded yet, instead of reading past an empty vector.
    const DecodedGrammar& grammar() const { return decoded.grammars.at(0); }

    LeafGraphSettings settings;
    std::vector<uint8_t> image;
    DecodedVocab decoded;
    int rc = 0;
};

// Five leafeme arcs, one word arc from state 5 to 6, and state 6 as the final state.
const char* const kChain = "0 1 [10]\n1 2 [11]\n2 3 [12]\n3 4 [13]\n4 5 [14]\n5 6 hello\n6\n";

TEST_F(LeafGraph, ChainBecomesOneWordEndNode) {
    // Each line gives a node's position, its leafemes and, after the arrow, its words or
    // successors, with F(cost) where it is final. The root is node 1 here, without leafemes of its
    // own.
    EXPECT_EQ(build(kChain), "0: [10 11 12 13 14] -> word=hello F(0)\n1: [] -> 0\n");
    const DecodedGrammar& g = grammar();
    EXPECT_EQ(g.record[1], 1);
    EXPECT_EQ(g.record[3], 2);
    EXPECT_EQ(g.record[4], -1);  // no tags
    EXPECT_EQ(g.record[5], 112);
    EXPECT_EQ(g.record[11], 1);  // the root's position
    EXPECT_EQ(g.record[16], 3);  // two lists + 1
    EXPECT_EQ(g.record[24], 1);
    EXPECT_EQ(g.record[27], 0);  // one path, halved
    EXPECT_EQ(g.links, (std::vector<int32_t>{-2, 0, -3, -2}));
    EXPECT_EQ(g.words, (std::vector<std::string>{"hello"}));
    EXPECT_EQ(g.id, 267u);
    EXPECT_EQ(g.name, "net");
    EXPECT_EQ(decoded.taskId, "T1");
    EXPECT_EQ(decoded.body[1], 33);
    EXPECT_EQ(decoded.body[2], 1);
    EXPECT_EQ(decoded.body[4], 0);
    EXPECT_EQ(decoded.text, "040 FSG T1 3.3 LE vocab S 07/04/2004");
}

TEST_F(LeafGraph, MaximumNodeLengthCutsChains) {
    settings.maxNodeLength = 2;
    // The cut runs from the front: [10 11], [12 13], then the remainder [14], which shares its
    // node with the word. From the root the path is 1, 2, 3, 0.
    EXPECT_EQ(build(kChain), "0: [14] -> word=hello F(0)\n1: [] -> 2\n2: [10 11] -> 3\n3: [12 13] -> 0\n");
    // None of these limits cuts the chain: 5 is exactly its length. The 22 characters compared
    // reach just past the arrow.
    for (int32_t m : {5, 255, 256, -1}) {
        settings.maxNodeLength = m;
        EXPECT_EQ(build(kChain).substr(0, 22), "0: [10 11 12 13 14] ->") << m;
    }
}

TEST_F(LeafGraph, WordArcsMergeIntoHomophoneGroups) {
    // Both word arcs share source, target and weight, so one node carries both words and can still
    // absorb leafeme 10.
    EXPECT_EQ(build("0 1 [10]\n1 2 hello\n1 2 world\n2\n"), "0: [10] -> word=hello|world F(0)\n1: [] -> 0\n");
    EXPECT_EQ(decoded.body[4], 1);
    EXPECT_EQ(grammar().homophones, (std::vector<int32_t>{2, 0, -1, 6, -1}));
    // Different weights or targets: no merge, and the node carries no word.
    EXPECT_EQ(build("0 1 [10]\n1 2 hello\n1 2 world 0.5\n2\n"),
              "0: [] -> word=hello F(0)\n1: [] -> word=world F(0)\n2: [] -> 3\n3: [10] -> 0 1@5000\n");
    EXPECT_EQ(decoded.body[4], 0);
    // The two words lead to states 2 and 3, so they stay in separate nodes. The 36 characters
    // cover the first line and the start of the second.
    EXPECT_EQ(build("0 1 [10]\n1 2 hello\n1 3 world\n2\n3\n").substr(0, 36), "0: [] -> word=hello F(0)\n1: [] -> wo");
}

TEST_F(LeafGraph, WeightsAndFinalCosts) {
    // A weighted leafeme arc ends the chain and carries the link weight.
    EXPECT_EQ(build("0 1 [10]\n1 2 [11] 0.5\n2 3 w\n3 0.25\n"),
              "0: [11] -> word=w F(2500)\n1: [] -> 2\n2: [10] -> 0@5000\n");
    // Weights are multiplied by this scale: 0.5 now gives 10000 and 0.25 gives 5000, twice the
    // figures above.
    settings.weightScale = 20000;
    EXPECT_EQ(build("0 1 [10]\n1 2 [11] 0.5\n2 3 w\n3 0.25\n"),
              "0: [11] -> word=w F(5000)\n1: [] -> 2\n2: [10] -> 0@10000\n");
}

TEST_F(LeafGraph, EveryWordArcGetsItsNode) {
    // Words c and d both lead into state 3, from different states.
    const std::string text = build("0 1 a\n0 2 b\n1 3 c\n2 3 d\n3\n");
    for (const char* w : {"word=a", "word=b", "word=c F(0)", "word=d F(0)"})
        EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    // Four word nodes and the root.
    EXPECT_EQ(grammar().record[3], 5);
}

TEST_F(LeafGraph, SpecialAndEmptyArcs) {
    const std::string text = build("0 1 <s>\n1 2 <epsilon>\n2 3 [7]\n3 4 <sil>(3)\n4 5 w\n5\n");
    // Entry nodes: the special arc's own node and the leafeme node ending
    // behind a special-only state.
    EXPECT_EQ(text, "0: [] -> word=w F(0)\n1: [] -> 4\n2: [7] -> 0\n3: [] -> 1\n4: [] -> 2\n");
    EXPECT_EQ(grammar().record[10], 2);
}

TEST_F(LeafGraph, CyclesTerminateAndPathsAreMemoised) {
    // A silence self-loop before the word.
    EXPECT_NE(build("0 0 [1]\n0 1 w\n1\n").find("word=w"), std::string::npos);
    // The count is stored halved: two paths give 1, where the single path of the chain test gives
    // 0.
    EXPECT_EQ(grammar().record[27], 1);  // root>w and root>loop>w

    // A chain of 40 diamonds has 2^40 paths: memoised, counted modulo 2^32.
    std::vector<std::vector<int32_t>> children;
    // Each diamond takes three entries: a top with two children, both of which lead to entry top +
    // 3, the top of the next diamond.
    for (int i = 0; i < 40; ++i) {
        const int32_t top = int32_t(children.size());
        children.push_back({top + 1, top + 2});
        children.push_back({top + 3});
        children.push_back({top + 3});
    }
    // The size is read before the push, so entry 120 links to 121, the empty end node added next.
    children.push_back({int32_t(children.size()) + 1});
    children.push_back({});
    std::vector<uint8_t> flags(children.size(), 0);
    flags.back() = LG_WORD_END;
    EXPECT_EQ(leafgraphCountPaths(children, flags, LG_WORD_END), 0u);  // 2^40 mod 2^32
    // Keeps the first 20 diamonds. Their last links point to entry 60, so the next node pushed
    // must land exactly there.
    children.resize(3 * 20);
    children.push_back({int32_t(children.size()) + 1});
    children.push_back({});
    flags.assign(children.size(), 0);
    flags.back() = LG_WORD_END;
    EXPECT_EQ(leafgraphCountPaths(children, flags, LG_WORD_END), 1u << 20);
    // Parallel links count separately, so the doubled link gives two paths.
    EXPECT_EQ(leafgraphCountPaths({{1, 1}, {}}, {0, LG_FINAL}, LG_FINAL), 2u);
    // The link from 1 back to 0 closes a cycle and adds no path; only 0, 1, 2 is counted.
    EXPECT_EQ(leafgraphCountPaths({{1}, {0, 2}, {}}, {0, 0, LG_WORD_END}, LG_WORD_END), 1u);
}

TEST_F(LeafGraph, WideFanKeepsBreadthFirstOrder) {
    std::string text;
    for (int i = 1; i <= 60000; ++i)
        text += "0 " + std::to_string(i) + " [" + std::to_string(i) + "]\n" + std::to_string(i) + "\n";
    build(text);
    ASSERT_EQ(rc, 0);
    const DecodedGrammar& g = grammar();
    ASSERT_EQ(g.nodes.size(), 60001u);
    // The root, then the final leafeme nodes in creation order.
    for (size_t p = 1; p <= 60000; p += 997) EXPECT_EQ(g.nodes[p].leafemes, (std::vector<uint16_t>{uint16_t(p)})) << p;
    // Steps of 997 from 1 do not land on 60000, so the last node is checked on its own.
    EXPECT_EQ(g.nodes[60000].leafemes, (std::vector<uint16_t>{60000}));
    EXPECT_EQ(g.record[11], 0);
}

TEST_F(LeafGraph, RunSharingReusesEarliestRun) {
    const char* text = "0 1 [5]\n1 2 [6]\n2 3 a\n0 4 [6]\n4 5 b\n0 6 [5]\n6 7 [6]\n7 8 c\n3\n5\n8\n";
    build(text);
    std::vector<uint32_t> first;
    for (const DecodedNode& n : grammar().nodes)
        if (!n.leafemes.empty()) first.push_back(n.firstLeafeme);
    EXPECT_EQ(grammar().record[12], 2);  // [5 6] once; [6] inside it
    settings.runSharing = 0;
    build(text);
    // Without sharing each node stores its own run: 2 + 1 + 2 leafemes.
    EXPECT_EQ(grammar().record[12], 5);

    LeafemeIndex index;
    const uint16_t array[] = {1, 2, 1, 2, 3, 2, 3};
    for (uint16_t u : array) index.append(u);
    const uint16_t q1[] = {2, 3};
    const uint16_t q2[] = {1, 2, 1};
    const uint16_t q3[] = {3, 1};
    // The run 2 3 occurs at positions 3 and 5, and the earliest wins. The run 3 1 never occurs,
    // which gives -1.
    EXPECT_EQ(index.find(q1, 2), 3);
    EXPECT_EQ(index.find(q2, 3), 0);
    EXPECT_EQ(index.find(q3, 2), -1);
    EXPECT_EQ(index.find(q1, 1), 1);
}

// The index agrees with a plain search for the earliest occurrence, over
// alphabets small enough to keep every state's transitions in place and
// wide enough to move the busy ones into their tables.
TEST(LeafemeIndexSearch, AgreesWithAPlainSearch) {
    std::mt19937 random(7);
    for (const int alphabet : {2, 5, 40, 3000}) {
        std::vector<uint16_t> array;
        LeafemeIndex index;
        for (int i = 0; i < 3000; ++i) {
            const auto u = uint16_t(random() % unsigned(alphabet));
            array.push_back(u);
            index.append(u);
        }
        for (int probe = 0; probe < 2000; ++probe) {
            std::vector<uint16_t> run;
            const size_t length = 1 + random() % 6;
            // Even probes copy a slice of the array and so must be found; odd ones are drawn at
            // random and may be absent.
            if (probe % 2 == 0) {
                const size_t at = random() % (array.size() - length);
                run.assign(array.begin() + long(at), array.begin() + long(at + length));
            } else {
                for (size_t i = 0; i < length; ++i) run.push_back(uint16_t(random() % unsigned(alphabet)));
            }
            const auto it = std::search(array.begin(), array.end(), run.begin(), run.end());
            const int32_t expected = it == array.end() ? -1 : int32_t(it - array.begin());
            ASSERT_EQ(index.find(run.data(), run.size()), expected) << "alphabet " << alphabet;
        }
    }
}

TEST_F(LeafGraph, PredecessorTable) {
    settings.predecessorFlag = 1;
    settings.maxNodeLength = 2;
    build(kChain);
    EXPECT_EQ(grammar().record[26], 1);
    // With the nodes linked 1, 2, 3, 0, each entry names the node before it: 3 precedes node 0,
    // and the root at position 1 has -1.
    EXPECT_EQ(grammar().predecessors, (std::vector<int32_t>{3, -1, 1, 2}));
}

TEST_F(LeafGraph, MalformedTextAndAppending) {
    // State 9 appears only as a target, and no line marks a final state.
    EXPECT_EQ(build("0 1 [10]\n1 9 w\n"), "rc -60");
    EXPECT_EQ(build("0 1 hello world\n"), "rc -60");

    ASSERT_EQ(build(kChain).empty(), false);
    const std::vector<uint8_t> first = image;
    settings.grammarId = 300;
    settings.name = {'t', 'w', 'o'};
    // Called directly because build() would clear the image. The 17 is the text's length without
    // its terminating NUL.
    ASSERT_EQ(leafgraphBuild(settings, "0 1 [20]\n1 2 x\n2\n", 17, image), 0);
    // Kept apart from decoded, which still describes the first image and serves as the reference
    // below.
    const DecodedVocab two = vocDecode(image);
    ASSERT_TRUE(two.ok) << two.error;
    ASSERT_EQ(two.grammars.size(), 2u);
    EXPECT_EQ(two.body[2], 2);
    EXPECT_EQ(two.grammars[0].name, "net");
    EXPECT_EQ(two.grammars[1].name, "two");
    EXPECT_EQ(two.grammars[1].id, 300u);
    EXPECT_EQ(vocText(two.grammars[0]), vocText(decoded.grammars[0]));
    EXPECT_EQ(vocText(two.grammars[1]), "0: [20] -> word=x F(0)\n1: [] -> 0\n");
    // The first record is copied byte for byte.
    const size_t body = 48;
    // record[0] is used as the record's length in bytes. The comparison starts at byte 48 + 24 =
    // 72 of both images; they cannot be compared whole, since the count in body[2] goes from 1 to
    // 2.
    const size_t recordBytes = size_t(decoded.grammars[0].record[0]);
    EXPECT_TRUE(std::equal(first.begin() + long(body) + 24, first.begin() + long(body + 24 + recordBytes),
                           image.begin() + long(body) + 24));
}

TEST_F(LeafGraph, DamagedTextsFailCleanlyOrBuildSoundImages) {
    const std::string seeds[] = {kChain, "0 1 [10]\n1 2 hello\n1 2 world\n2 0.5\n",
                                 "0 1 <s>\n1 2 <epsilon>\n2 3 [7]\n3 4 <sil>(3)\n4 5 w\n5\n",
                                 "0 0 [1]\n0 1 w\n1 2 \"q r\"\n2\n"};
    const char alphabet[] = " \n[]()#\"\\-.0123456789ab<>";
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat with short periods, so they are dropped before
        // callers take remainders.
        return seed >> 8;
    };
    int built = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string text = seeds[round % 4];
        // The bound is drawn again on each pass, but it lies between 1 and 3, so a text gets at
        // least one and at most three changes.
        for (int k = 0; k < 1 + int(next() % 3); ++k)
            text[next() % text.size()] = alphabet[next() % (sizeof alphabet - 1)];
        // Unlike the string, the vector has no terminating NUL after the text, so the builder has
        // only the length to go by.
        std::vector<uint8_t> bytes(text.begin(), text.end());
        std::vector<uint8_t> out;
        const int r = leafgraphBuild(settings, bytes.data(), uint32_t(bytes.size()), out);
        ASSERT_TRUE(r == 0 || r == -60) << r << " for\n" << text;
        if (r != 0) continue;
        ++built;
        const DecodedVocab d = vocDecode(out);
        EXPECT_TRUE(d.ok) << d.error << " for\n" << text;
        std::vector<uint8_t> swapped = out;
        ASSERT_EQ(vocabSwap(swapped.data(), swapped.size()), 0) << text;
        // The second swap starts from an image in the other byte order, so vocabSwap must find its
        // way in both, and the two together must restore every byte.
        ASSERT_EQ(vocabSwap(swapped.data(), swapped.size()), 0) << text;
        EXPECT_EQ(swapped, out) << text;
    }
    // Refused texts skip the image checks, so this makes sure that enough rounds reached them.
    EXPECT_GT(built, 100);
}

}  // namespace

// Network texts made of random lines, well-formed or not: each build gives 0
// with an image that decodes and swaps back, or -60; nothing else.
TEST_F(LeafGraph, RandomTextsBuildOrAreRefused) {
    std::mt19937 random(5);
    // Valid labels mixed with an unclosed bracket and bare numbers, so that some arcs may be
    // refused.
    const char* const labels[] = {"[3]", "[40]", "[7]", "w", "x", "<epsilon>", "<s>", "\"a b\"", "[", "9", "1.5"};
    int built = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        const int lines = 1 + int(random() % 12);
        const unsigned states = 1 + random() % 8;
        for (int l = 0; l < lines; ++l) {
            const unsigned kind = random() % 10;
            if (kind == 0) {
                text += std::to_string(random() % states);  // a final state
            } else if (kind == 1) {
                text += std::to_string(random() % states) + " " + std::to_string(random() % 3) + ".25";
            } else {
                // Sources stay below states, but a target may equal it: with 3 states, an arc can
                // lead to state 3, which no line starts from.
                text += std::to_string(random() % states) + " " + std::to_string(random() % (states + 1)) + " " +
                        labels[random() % (sizeof labels / sizeof *labels)];
                if (random() % 4 == 0) text += " 0." + std::to_string(random() % 100);
            }
            // About one line in seven ends in a comment and a carriage return, which must not
            // disturb the parsing.
            text += random() % 7 == 0 ? " # note\r\n" : "\n";
        }
        image.clear();
        rc = leafgraphBuild(settings, text.data(), uint32_t(text.size()), image);
        ASSERT_TRUE(rc == 0 || rc == -60) << rc << "\n" << text;
        if (rc != 0) continue;
        ++built;
        const DecodedVocab v = vocDecode(image);
        ASSERT_TRUE(v.ok) << v.error << "\n" << text;
        std::vector<uint8_t> swapped = image;
        ASSERT_EQ(vocabSwap(swapped.data(), swapped.size()), 0) << text;
        ASSERT_EQ(vocabSwap(swapped.data(), swapped.size()), 0) << text;
        EXPECT_EQ(swapped, image) << text;
    }
    EXPECT_GT(built, 150) << "the texts should not all be refused";
}

}  // namespace grammar
