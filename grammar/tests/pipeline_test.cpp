#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "grammar/tests/support/facadeimage.h"
#include "grammar/src/cfggen.h"
#include "grammar/src/compiler.h"
#include "grammar/src/compilerimp.h"
#include "grammar/src/compilerstate.h"
#include "grammar/src/fa2fsg.h"
#include "grammar/src/fabase.h"
#include "grammar/tests/support/fatext.h"
#include "grammar/tests/support/logtables.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The arcs of a narrow FSG image, decoded on the test side.
struct Record {
    uint32_t from, label, target;
    int16_t weight;
    uint32_t tag;
};

struct Network {
    uint32_t states = 0;
    std::vector<Record> records;
};

Network decodeNetwork(const Bytes& image)
{
    Network n;
    const size_t at = fsgWord(image, 16) + fsgWord(image, 24);
    n.states = fsgWord(image, at);
    const uint32_t arcs = fsgWord(image, at + 4 + 4 * size_t(n.states));
    const size_t records = at + 8 + 4 * size_t(n.states);
    for (uint32_t s = 0; s < n.states; ++s) {
        const uint32_t first = fsgWord(image, at + 4 + 4 * size_t(s));
        const uint32_t end = s + 1 < n.states ? fsgWord(image, at + 8 + 4 * size_t(s)) : arcs;
        for (uint32_t k = first; k < end && k < arcs; ++k) {
            const uint32_t w1 = fsgWord(image, records + 8 * size_t(k));
            const uint32_t w2 = fsgWord(image, records + 8 * size_t(k) + 4);
            n.records.push_back({s, w1 & 0xFFFF, w1 >> 16, int16_t(w2 & 0xFFFF), w2 >> 16});
        }
    }
    return n;
}

std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int, uint32_t>> sortedRecords(const Bytes& image)
{
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int, uint32_t>> out;
    for (const Record& r : decodeNetwork(image).records)
        out.emplace_back(r.from, r.label, r.target, r.weight, r.tag);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> texts(const StringSet& set)
{
    std::vector<std::string> out;
    for (int k = 0; k < set.count(); ++k)
        out.push_back(static_cast<const char*>(set.get(k)));
    return out;
}

class Pipeline : public testing::Test {
protected:
    void SetUp() override
    {
        compilerSetStringMode(0);
        compilerClearOutOfMemory();
        compilerSetGlobalOption(7, 0);
        installFormulaLogTables();
    }
    static int add(KruCompiler& c, const char* name, const char* text, int32_t id = -1, int32_t kind = SRC_BNF,
                   const CompilerSourceExtra* extra = nullptr)
    {
        return c.addSource(kind, id, name, text, uint32_t(std::strlen(text)), extra);
    }
    static Bytes fsg(KruCompiler& c, const char* name, int* result = nullptr)
    {
        return facadeImage(c, SRC_FSG_IMAGE, name, result);
    }
    // Reads an image into a fresh automaton and writes it again.
    static Bytes rewrite(const Bytes& image, int weightMode, Automaton& into)
    {
        EXPECT_EQ(fsgRead(into, image.data(), uint32_t(image.size()), weightMode), 0);
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(fsgWrite(into, &buffer, &length, 0), 0);
        Bytes b(buffer, buffer + length);
        grammarFree(buffer);
        return b;
    }
};

TEST_F(Pipeline, IncludedGrammarCompletesIntoAnFsgImage)
{
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(add(c, "main", "include 1inc.bnf\n<<s>> = <r> z | w .", 1), CMP_MISSING_INCLUDES);
    int r = 0;
    EXPECT_TRUE(fsg(c, "main", &r).empty());
    EXPECT_EQ(r, CMP_MISSING_INCLUDES);
    const char names[] = "1inc.bnf\0main\0";
    const CompilerSourceExtra include{0, names};
    ASSERT_EQ(add(c, "1inc.bnf", "<r> = x | y .", -1, SRC_BNF_INCLUDE, &include), 0);

    const Bytes image = fsg(c, "main", &r);
    ASSERT_EQ(r, 0);
    ASSERT_GE(image.size(), 100u);
    EXPECT_EQ(std::memcmp(image.data() + 8, "SACQVD01", 8), 0);
    EXPECT_EQ(fsgWord(image, 0), image.size() - fsgWord(image, 4));
    EXPECT_EQ(std::memcmp(image.data() + fsgWord(image, 0), "02 GB   ", 8), 0);
    EXPECT_EQ(fsgWord(image, 36), 1u);
    EXPECT_EQ(fsgWord(image, 52), 4u);  // words x, y, z, w
    // The same source under its full name.
    EXPECT_EQ(fsg(c, "main::s", &r), image);

    // Reading back gives the same words and arcs; one rewrite is a fixed
    // point and reads back the same again.
    Automaton first(nullptr, nullptr, nullptr), second(nullptr, nullptr, nullptr);
    const Bytes once = rewrite(image, 0, first);
    const Bytes twice = rewrite(once, 0, second);
    EXPECT_EQ(once, twice);
    EXPECT_EQ(faText(first), faText(second));
    ASSERT_NE(first.symbols(), nullptr);
    std::vector<std::string> words;
    for (int k = 0; k < first.symbols()->terminals.count(); ++k)
        words.push_back(static_cast<const char*>(first.symbols()->terminals.get(k)));
    // The main text's words come first, then the included ones.
    EXPECT_EQ(words, (std::vector<std::string>{"z", "w", "x", "y"}));
    EXPECT_EQ(decodeNetwork(once).states, decodeNetwork(image).states);
    EXPECT_EQ(sortedRecords(once), sortedRecords(image));

    // Two swaps restore the bytes; one changes them.
    Bytes swapped = image;
    ASSERT_EQ(fsgSwap(swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_NE(swapped, image);
    EXPECT_EQ(std::memcmp(swapped.data() + 8, "SACQVD01", 8), 0);
    ASSERT_EQ(fsgSwap(swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_EQ(swapped, image);
}

TEST_F(Pipeline, TagsAndExternsReadBackUnchanged)
{
    KruCompiler c(0, 0, 0, 0);
    // The extern has no extern source: listed as missing, yet the image is
    // written.
    ASSERT_EQ(add(c, "g", "extern <12> .\n<<s>> = x:5 <12> y:6 | z ."), CMP_MISSING_EXTERNS);
    void* missing = nullptr;
    EXPECT_EQ(c.lastError(nullptr, nullptr, &missing), CMP_MISSING_EXTERNS);
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(static_cast<const char*>(missing), "12");
    grammarFree(missing);
    int r = 0;
    const Bytes image = fsg(c, "g", &r);
    ASSERT_EQ(r, 0);
    // The reader orders each state's arcs as it adds them, so one round
    // trip may reorder records; after it the bytes stay fixed.
    Automaton back(nullptr, nullptr, nullptr), again(nullptr, nullptr, nullptr);
    const Bytes once = rewrite(image, 0, back);
    EXPECT_EQ(rewrite(once, 0, again), once);
    EXPECT_EQ(once.size(), image.size());
    EXPECT_EQ(sortedRecords(once), sortedRecords(image));
    const CfgGrammar* g = back.symbols();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(texts(g->terminals), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(texts(g->externals), (std::vector<std::string>{"12"}));
    EXPECT_EQ(texts(g->tags), (std::vector<std::string>{"5", "6"}));
    // x:5, then the extern, then y:6 into the final state; z beside x.
    const Network n = decodeNetwork(image);
    std::map<uint32_t, uint32_t> tagOfLabel;
    for (const Record& rec : n.records)
        tagOfLabel[rec.label] = rec.tag;
    EXPECT_EQ(tagOfLabel.size(), 4u);  // x, y, z and the extern
    EXPECT_NE(tagOfLabel[1], 0u);
    EXPECT_NE(tagOfLabel[2], 0u);
    EXPECT_EQ(tagOfLabel[3], 0u);
}

TEST_F(Pipeline, TwoWordGrammarImageLayout)
{
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(add(c, "267test", "<<main>> = hello | world .", 267), 0);
    int r = 0;
    const Bytes image = fsg(c, "267test", &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(std::memcmp(image.data() + 8, "SACQVD01", 8), 0);
    EXPECT_EQ(fsgWord(image, 16), 64u);
    EXPECT_EQ(fsgWord(image, 36), 1u);
    EXPECT_EQ(fsgWord(image, 52), 2u);
    EXPECT_EQ(fsgWord(image, 64), 1040u);
    EXPECT_EQ(fsgWord(image, 0), 120u);
    EXPECT_EQ(std::memcmp(image.data() + 120, "02 GB   ", 8), 0);
    const Network n = decodeNetwork(image);
    EXPECT_EQ(n.states, 2u);
    ASSERT_EQ(n.records.size(), 2u);
    std::vector<uint32_t> labels;
    for (const Record& rec : n.records) {
        EXPECT_EQ(rec.from, 0u);
        EXPECT_EQ(rec.target, 1u);
        labels.push_back(rec.label);
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(fsgStrings(image, fsgWord(image, 0) - fsgWord(image, 48), fsgWord(image, 48)),
              (std::vector<std::string>{"hello", "world"}));
    EXPECT_EQ(fsg(c, "267test::main"), image);
}

TEST_F(Pipeline, WeightedPrefixesGiveTheirWeightCodes)
{
    KruCompiler c(0, 0, 0, 0);
    c.setOption(OPT_WEIGHT_MODE, 1);
    ASSERT_EQ(add(c, "g", "<<s>> = a b | a c | d ."), 0);
    int r = 0;
    const Network n = decodeNetwork(fsg(c, "g", &r));
    ASSERT_EQ(r, 0);
    std::map<uint32_t, int> codes;
    for (const Record& rec : n.records)
        if (rec.label != 0)
            codes[rec.label] = rec.weight;
    EXPECT_EQ(codes, (std::map<uint32_t, int>{{1, -45}, {2, -77}, {3, -77}, {4, -122}}));
    EXPECT_EQ(n.states, 3u);
}

TEST_F(Pipeline, ReductionChoicesAndTrees)
{
    struct Case {
        const char* text;
        int minimalization, preMerge, tree;
        int result;
        uint32_t states;  // of the image when it is written
    } cases[] = {
        // Right recursion: the determinized loop has a second a state that
        // only full minimisation folds back; merging leaves cycles alone.
        {"<<r>> = a <r> | b .", 1, 2, 0, 0, 2},
        {"<<r>> = a <r> | b .", 3, 1, 0, 0, 3},
        {"<<r>> = a <r> | b .", 0, 0, 0, 0, 3},
        {"<<r>> = a <r> | b .", 1, 2, 1, -41, 0},
        // An acyclic grammar unwraps into a tree of its paths: 1 + 2 + 4.
        {"<<s>> = <x> <x> . <x> = a | b .", 1, 2, 0, 0, 3},
        {"<<s>> = <x> <x> . <x> = a | b .", 1, 2, 1, 0, 7},
        {"<<s>> = <x> <x> . <x> = a | b .", 2, 0, 0, 0, 3},
        // Centre recursion never gets that far.
        {"<<r>> = a <r> b | c .", 1, 2, 0, CMP_INVALID_GRAMMAR, 0},
    };
    for (const Case& k : cases) {
        KruCompiler c(0, 0, 0, 0);
        c.setOption(OPT_MINIMALIZATION, k.minimalization);
        c.setOption(OPT_PRE_MERGE, k.preMerge);
        c.setOption(OPT_EXPAND_TO_TREE, k.tree);
        ASSERT_EQ(add(c, "g", k.text), 0) << k.text;
        int r = 0;
        const Bytes image = fsg(c, "g", &r);
        EXPECT_EQ(r, k.result) << k.text << " " << k.minimalization << k.preMerge << k.tree;
        if (r == 0) {
            EXPECT_EQ(decodeNetwork(image).states, k.states) << k.text << " " << k.minimalization << k.preMerge
                                                             << k.tree;
        }
    }
}

}  // namespace
