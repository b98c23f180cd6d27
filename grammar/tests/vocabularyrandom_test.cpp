// Random grammars through the whole vocabulary build under every mix of the
// settings that shape the network: every build succeeds, decodes, names only
// the grammar's words at its word ends and swaps back to the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/compilertestenv.h"
#include "grammar/tests/support/poolcloudfixture.h"
#include "grammar/tests/support/vocdecode.h"

namespace grammar {

namespace {

// Prefixes of one another, homophones and a word with two pronunciations.
const std::vector<PoolEntry> kEntries = {
    {u"a", {2, 3}},    {u"ab", {2, 3, 4}}, {u"abc", {2, 3, 4, 5}},   {u"same", {6, 7}},
    {u"twin", {6, 7}}, {u"multi", {2, 4}}, {u"multi", {5, 6, 7, 8}}, {u"long", {2, 3, 4, 5, 6, 7, 8, 2, 3}},
    {u"x", {8}},
};
// Eight spellings for nine entries, since multi has two pronunciations. Each word here needs an
// entry in kEntries, or builds would fail for a missing pronunciation.
const char* const kWords[] = {"a", "ab", "abc", "same", "twin", "multi", "long", "x"};

// A BNF rule body of words, groups, optional and repeated parts and weights.
std::string randomBody(std::mt19937& random, int depth, bool repeats) {
    // Draws are taken straight from the generator, whose sequence the C++ standard fixes, so a
    // seed gives the same grammars on every platform.
    std::string out;
    const int alternatives = 1 + int(random() % 3);
    for (int a = 0; a < alternatives; ++a) {
        if (a > 0) out += " | ";
        // One alternative in four gets a weight from 1 to 3, written before its items as "+2 ".
        if (random() % 4 == 0) out += "+" + std::to_string(1 + random() % 3) + " ";
        const int items = 1 + int(random() % 3);
        for (int i = 0; i < items; ++i) {
            // Groups open only at depths 0 and 1, which ends the recursion: at depth 2 each item
            // is a word.
            if (depth < 2 && random() % 4 == 0)
                out += "(" + randomBody(random, depth + 1, repeats) + ")";
            else
                out += kWords[random() % (sizeof kWords / sizeof *kWords)];
            static const char* const ops[] = {"", "", "", "?", "*", "+"};
            // The order of ops matters: without repeats only the first four are drawn, so "*" and
            // "+" are out of reach and "?" comes one time in four.
            out += ops[random() % (repeats ? 6 : 4)];
            out += " ";
        }
    }
    return out;
}

struct Settings {
    int generationMode, homophones, granularity, enrollment, maxNodeLength, weighted;
};

std::string describe(const Settings& s) {
    std::ostringstream out;
    out << "mode " << s.generationMode << " homophones " << s.homophones << " granularity " << s.granularity
        << " enrollment " << s.enrollment << " node length " << s.maxNodeLength << " weighted " << s.weighted;
    return out.str();
}

}  // namespace

TEST(VocabularyRandom, EveryBuildDecodesAndSwapsBack) {
    compilerTestReset();
    PoolCloudFixture pools(kEntries);
    // The fixed seed makes a failing round repeatable, and the messages print its grammar and
    // settings.
    std::mt19937 random(11);
    for (int round = 0; round < 160; ++round) {
        // Values in braces are evaluated from left to right, so the draws follow the member order
        // of Settings; reordering members changes all later rounds. A node length of -1, drawn one
        // time in three, leaves the length unchecked below.
        const Settings s{int(random() % 3),
                         int(random() % 2),
                         1 + int(random() % 3),
                         int(random() % 2),
                         random() % 3 == 0 ? -1 : 1 + int(random() % 3),
                         int(random() % 2)};
        // Weighted repeats can have no finite deterministic form (the
        // determinization then runs until stopped), so weighted grammars
        // here are acyclic.
        const std::string grammar = "<<s>> = " + randomBody(random, 0, s.weighted == 0) + ".";
        KruCompiler compiler(0, 0, 0, 0);
        // No tree: repeats would refuse it (-41), which is not what is tested here.
        ASSERT_EQ(compiler.init(&pools.cloud, "T1", s.generationMode, s.homophones, -1, s.granularity, 0), 0);
        compiler.setOption(OPT_ENROLLMENT, s.enrollment);
        compiler.setOption(20, s.maxNodeLength);
        // The text can hold weights in either case, so the option and not the grammar decides
        // whether they count.
        compiler.setOption(OPT_WEIGHT_MODE, s.weighted != 0 ? 1 : 3);
        ASSERT_EQ(compiler.addSource(SRC_BNF, 9, "g", grammar.c_str(), uint32_t(grammar.size()), nullptr), CMP_OK)
            << grammar;
        void* data = nullptr;
        uint32_t size = 0;
        const int r = compiler.buildVocabulary("set", &data, &size);
        ASSERT_EQ(r, CMP_OK) << grammar << "\n" << describe(s);
        const auto* p = static_cast<const uint8_t*>(data);
        // Copied so that the compiler's buffer can be released before the checks, which may end
        // the test early.
        const std::vector<uint8_t> image(p, p + size);
        grammarFree(data);

        const DecodedVocab v = vocDecode(image);
        ASSERT_TRUE(v.ok) << v.error << "\n" << grammar << "\n" << describe(s);
        ASSERT_EQ(v.grammars.size(), 1u);
        const DecodedGrammar& g = v.grammars[0];
        EXPECT_EQ(g.id, 9u);
        // Mode 2 writes a pools record without nodes, so there are no word ends or node lengths to
        // check.
        if (s.generationMode != 2) {
            const std::set<std::string> words(g.words.begin(), g.words.end());
            for (const DecodedNode& n : g.nodes) {
                std::stringstream members(n.words);
                // A word end can name several words, as homophones do, joined by "|": "same|twin"
                // is checked as two words. Nodes without a word give no members.
                for (std::string w; std::getline(members, w, '|');)
                    EXPECT_TRUE(words.count(w) == 1) << w << "\n"
                                                     << grammar << "\n"
                                                     << describe(s) << "\n"
                                                     << vocText(g);
            }
            // Mode 1 may hold one leafeme more than the limit: with length 3 a node has at most 4
            // there and 3 in mode 0. The nine-phone word long is well above each limit drawn.
            if (s.maxNodeLength > 0) {
                for (const DecodedNode& n : g.nodes)
                    EXPECT_LE(n.leafemes.size(), size_t(s.maxNodeLength) + (s.generationMode == 1 ? 1 : 0))
                        << grammar << "\n"
                        << describe(s) << "\n"
                        << vocText(g);
            }
        }
        std::vector<uint8_t> swapped = image;
        // Swapping is done in place. The second call must accept an image in the other byte order
        // and restore each byte, whatever the settings wrote.
        ASSERT_EQ(compiler.swapImage(SRC_VOCAB_SWAP, swapped.data(), uint32_t(swapped.size())), CMP_OK);
        ASSERT_EQ(compiler.swapImage(SRC_VOCAB_SWAP, swapped.data(), uint32_t(swapped.size())), CMP_OK);
        EXPECT_EQ(swapped, image) << grammar << "\n" << describe(s);
    }
}

}  // namespace grammar
