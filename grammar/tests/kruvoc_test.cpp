/*
 * Builds binary vocabulary images from FSM texts, then decodes, byte-swaps, extends and damages
 * them to pin down the format. VocImage::twoGrammars supplies the image for the swap and append
 * tests, and vocDecode turns it back into header text, body words and grammar records that can be
 * compared. The string mode is shared state that twoGrammars reads, so a test that needs a certain
 * mode sets it before building. Offsets add up in this order: padded text header, 8 bytes of tag
 * and length, 24 bytes of body words, then the first grammar's 112-byte record and its nodes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/vocabulary/kruvoc.h"
#include "grammar/src/vocabulary/leafgraph.h"
#include "grammar/tests/support/datedimagetest.h"
#include "grammar/tests/support/vocdecode.h"

namespace grammar {

namespace {

class VocImage : public DatedImageTest {
protected:
    // A two-grammar image from FSM network texts.
    std::vector<uint8_t> twoGrammars(const std::string& task, std::vector<uint8_t> name,
                                     const std::string& vocabulary = "vocab") {
        LeafGraphSettings s;
        s.taskId = task;
        s.vocabularyName = vocabulary;
        s.name = name;
        s.predecessorFlag = 1;
        // Starts empty, so the first build creates the headers and the second one appends to a
        // finished image.
        std::vector<uint8_t> image;
        const std::string texts[2] = {"0 1 [10]\n1 2 hello\n1 2 world\n2 0.5\n",
                                      "0 1 [20] 0.3\n0 1 [20]\n1 2 x\n1 3 y 0.2\n2\n3\n"};
        for (int k = 0; k < 2; ++k) {
            s.grammarId = k == 0 ? 0 : 7;
            if (compilerStringMode() == 1) {
                const std::u16string wide(texts[k].begin(), texts[k].end());
                // The length argument counts bytes, not characters, so 16-bit text passes twice
                // its size. EXPECT is used because ASSERT only works in functions that return
                // void.
                EXPECT_EQ(leafgraphBuild(s, wide.data(), uint32_t(wide.size() * 2), image), 0);
            } else {
                EXPECT_EQ(leafgraphBuild(s, texts[k].data(), uint32_t(texts[k].size()), image), 0);
            }
        }
        return image;
    }
};

// The header length covers the text and its terminating zero, rounded up to a multiple of 4: 36 +
// 1 gives 40, 43 + 1 is exactly 44, and 44 + 1 goes up to 48.
TEST_F(VocImage, TextHeaderLengthRounding) {
    struct Case {
        std::string name;
        size_t textLength;
        int h;
    };
    // "0hh FSG T1 3.3 LE " + name + " S 07/04/2004": 31 characters besides the name.
    const Case cases[] = {
        {"vocab", 36, 40}, {"vocabular", 40, 44}, {"vocabularyab", 43, 44}, {"vocabularyabc", 44, 48}};
    for (const Case& c : cases) {
        VocSettings s;
        s.taskId = "T1";
        s.name = c.name;
        std::vector<uint8_t> out;
        vocTextHeader(s, out);
        ASSERT_EQ(out.size(), size_t(c.h) + 8) << c.name;
        // Built from a bare pointer, so the string ends at the first zero byte and its size leaves
        // out the padding.
        const std::string text(reinterpret_cast<const char*>(out.data()));
        EXPECT_EQ(text.size(), c.textLength) << c.name;
        EXPECT_EQ(std::stoi(text.substr(0, 3)), c.h);
        EXPECT_EQ(text.substr(3), " FSG T1 3.3 LE " + c.name + " S 07/04/2004");
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + c.h, out.end()),
                  (std::vector<uint8_t>{0x56, 0x4F, 0x43, 0x53, 0, 0, 0, 0}));
    }
}

TEST_F(VocImage, SwapTwiceRestoresAndOnceFlipsEveryField) {
    for (int mode : {0, 1}) {
        compilerSetStringMode(mode);
        // A task id that itself reads " LE " must survive.
        std::vector<uint8_t> name = mode == 1 ? std::vector<uint8_t>{'n', 0, 0xE9, 0} : std::vector<uint8_t>{'n'};
        const std::vector<uint8_t> original = twoGrammars(mode == 1 ? "LE" : "T1", name);
        const DecodedVocab d = vocDecode(original);
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.grammars.size(), 2u);
        EXPECT_EQ(d.body[3], mode);
        std::vector<uint8_t> image = original;
        ASSERT_EQ(vocabSwap(image.data(), image.size()), 0);
        const std::string text(reinterpret_cast<const char*>(image.data()));
        // With the task id "LE" the header holds " LE 3.3 LE ", and only the marker after the
        // version may turn into BE.
        EXPECT_NE(text.find(mode == 1 ? " LE 3.3 BE " : " BE "), std::string::npos) << text;
        const size_t h = size_t(d.headerBytes);
        // The tag is reversed as one 32-bit word, so VOCS reads SCOV.
        EXPECT_EQ(std::string(image.begin() + long(h), image.begin() + long(h) + 4), "SCOV");
        // Every 32-bit header field reads byte-reversed.
        for (size_t at = h + 4; at < h + 8 + 24 + 112; at += 4)
            EXPECT_TRUE(image[at] == original[at + 3] && image[at + 3] == original[at]) << at;
        // This call starts from an image whose lengths and counts are already reversed, so it
        // checks the other direction of the swap.
        ASSERT_EQ(vocabSwap(image.data(), image.size()), 0);
        EXPECT_EQ(image, original) << mode;
    }
}

// A long set name makes a header of four digits, which the swap and the
// append must read as written.
TEST_F(VocImage, HeaderOfThousandBytesSwapsAndAppends) {
    const std::vector<uint8_t> original = twoGrammars("T1", {'n'}, std::string(990, 'v'));
    const DecodedVocab d = vocDecode(original);
    ASSERT_TRUE(d.ok) << d.error;
    // The text is 19 + 990 + 13 = 1022 characters, 1023 with its zero, which rounds up to 1024.
    EXPECT_EQ(d.headerBytes, 1024u);
    EXPECT_EQ(d.text, "1024 FSG T1 3.3 LE " + std::string(990, 'v') + " S 07/04/2004");
    EXPECT_EQ(d.grammars.size(), 2u);
    std::vector<uint8_t> image = original;
    ASSERT_EQ(vocabSwap(image.data(), image.size()), 0);
    EXPECT_EQ(std::string(image.begin() + 1024, image.begin() + 1028), "SCOV");
    ASSERT_EQ(vocabSwap(image.data(), image.size()), 0);
    EXPECT_EQ(image, original);
}

TEST_F(VocImage, SwapRefusesForeignImages) {
    std::vector<uint8_t> image = twoGrammars("T1", {'n'});
    const DecodedVocab d = vocDecode(image);
    std::vector<uint8_t> bad = image;
    bad[d.headerBytes + 8 + 4] = 34;  // version
    EXPECT_EQ(vocabSwap(bad.data(), bad.size()), -35);
    // The text header of this image is exactly 40 bytes, so the cut leaves neither tag nor length.
    EXPECT_EQ(vocabSwap(image.data(), 40), -35);
    // Truncated images fail instead of reading past the end.
    for (size_t cut : {size_t(60), image.size() / 2, image.size() - 4}) {
        // The body words run from byte 48 to 72, so a cut at 60 ends among them, while the last
        // cut loses just the final four bytes.
        std::vector<uint8_t> part(image.begin(), image.begin() + long(cut));
        EXPECT_EQ(vocabSwap(part.data(), part.size()), -35) << cut;
    }
    std::vector<uint8_t> garbage(200, 0x41);
    EXPECT_EQ(vocabSwap(garbage.data(), garbage.size()), -35);
}

TEST_F(VocImage, AppendingKeepsEarlierGrammars) {
    const std::vector<uint8_t> image = twoGrammars("T1", {'n'});
    const DecodedVocab d = vocDecode(image);
    ASSERT_TRUE(d.ok) << d.error;
    // The length runs from the tag to the end of the image, and body word 5 is the same count
    // without the 8 bytes of tag and length. Both have to grow when a grammar is appended.
    EXPECT_EQ(d.length, image.size() - d.headerBytes);
    EXPECT_EQ(uint32_t(d.body[5]), d.length - 8);
    EXPECT_EQ(d.body[4], 1);  // the first grammar made the image, with a homophone group
    EXPECT_EQ(d.grammars[0].id, 0u);
    EXPECT_EQ(d.grammars[1].id, 7u);
    // Weights are stored times 10000, so the final 0.5 becomes 5000. The two words join the same
    // pair of states and therefore share one node.
    EXPECT_EQ(vocText(d.grammars[0]), "0: [10] -> word=hello|world F(5000)\n1: [] -> 0\n");
    // Two leafeme arcs into one state share the node; links by weight.
    EXPECT_EQ(vocText(d.grammars[1]),
              "0: [] -> word=x F(0)\n1: [] -> word=y F(0)\n2: [] -> 3 3@3000\n3: [20] -> 0 1@2000\n");
    // One entry per node: 0 and 1 both follow node 3, node 2 is the start and has none, and node 3
    // follows node 2 although two links lead there.
    EXPECT_EQ(d.grammars[1].predecessors, (std::vector<int32_t>{3, 3, -1, 2}));
    EXPECT_EQ(d.grammars[1].record[7], 1);
    EXPECT_EQ(d.grammars[1].record[8], 0);
    EXPECT_EQ(d.grammars[1].record[9], 1);
    // Two links from node 2 to node 3, times two onward links from node 3, make the four.
    EXPECT_EQ(d.grammars[1].record[27], 2);  // four paths

    std::vector<uint8_t> notVoc(100, 0);
    VocSettings s;
    VocGrammar g;
    // Only an empty vector starts a new image; one with contents must already be a vocabulary.
    EXPECT_EQ(vocAppendGrammar(notVoc, s, g), -35);
}

TEST_F(VocImage, FirstLeafemeBeyond24BitsIsRefused) {
    VocNetwork n;
    // The node's first word keeps the 1 in its low byte and the leafeme in the upper three, so
    // 0xFFFFFF is the largest that fits and 0x1000000 would need a 25th bit.
    n.nodes = {{1, 0xFFFFFF, 0}};
    std::vector<uint8_t> out;
    EXPECT_TRUE(vocNetworkRecord(n, out));
    EXPECT_EQ(out[112 + 0], 1);
    EXPECT_EQ(out[112 + 3], 0xFF);
    n.nodes = {{1, 0x1000000, 0}};
    out.clear();
    EXPECT_FALSE(vocNetworkRecord(n, out));
    VocSettings s;
    VocGrammar g;
    g.network = n;
    std::vector<uint8_t> image;
    EXPECT_EQ(vocAppendGrammar(image, s, g), -50);
    // A refused grammar must not leave a header behind without its grammar.
    EXPECT_TRUE(image.empty());
}

}  // namespace

}  // namespace grammar
