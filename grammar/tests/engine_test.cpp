/*
 * Builds a small leaf graph image from text and passes it through the compiler's image swap under
 * three source kinds. The swap works in place and a second call undoes it, so two calls must give
 * back the original bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/timestamp.h"
#include "grammar/src/vocabulary/leafgraph.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

namespace {

TEST(EngineSwap, VocabularyKindsGoToTheVocabularyConverter) {
    installFormulaLogTables();
    compilerSetStringMode(0);
    LeafGraphSettings s;
    s.taskId = "T1";
    s.vocabularyName = "vocab";
    s.name = {'g'};
    const std::string text = "0 1 [10]\n1 2 [11]\n2 3 hello\n3\n";
    std::vector<uint8_t> original;
    ASSERT_EQ(leafgraphBuild(s, text.data(), uint32_t(text.size()), original), 0);

    KruCompilerImp compiler(0, 0);
    for (int32_t kind : {SRC_VOCAB_IMAGE, SRC_READY_NETWORK, SRC_VOCAB_SWAP}) {
        // A fresh copy for each kind, since the swap overwrites the buffer it is given.
        std::vector<uint8_t> image = original;
        ASSERT_EQ(compiler.swapImage(kind, image.data(), uint32_t(image.size())), 0) << kind;
        EXPECT_NE(std::string(image.begin(), image.begin() + 40).find(" BE "), std::string::npos);
        ASSERT_EQ(compiler.swapImage(kind, image.data(), uint32_t(image.size())), 0) << kind;
        EXPECT_EQ(image, original) << kind;
    }
    // Sixty-four bytes of 'x' form no image; they give another error code than a null pointer with
    // size zero does.
    std::vector<uint8_t> junk(64, 'x');
    EXPECT_EQ(compiler.swapImage(SRC_VOCAB_SWAP, junk.data(), uint32_t(junk.size())), -35);
    EXPECT_EQ(compiler.swapImage(SRC_VOCAB_SWAP, nullptr, 0), CMP_INVALID_PARAMETER);
}

}  // namespace

}  // namespace grammar
