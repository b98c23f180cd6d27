#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/compiler.h"
#include "grammar/src/compilercodes.h"
#include "grammar/src/compilerimp.h"
#include "grammar/src/compilerstate.h"
#include "grammar/src/labeler.h"
#include "grammar/src/poolcloud.h"
#include "grammar/tests/support/logtables.h"
#include "grammar/tests/support/vocfixture.h"

namespace {

// The standard labeler and one pool behind a compiler facade.
struct Engine {
    std::vector<uint8_t> voc = makeVocFixture(VocVariant::Valid);
    std::vector<uint8_t> pool;
    EduCollection collection;
    Labeler labeler;
    PoolCloud cloud;
    KruCompiler compiler{0, 0, 0, 0};
    explicit Engine(const std::vector<PoolEntry>& entries) : pool(makePool(entries, false))
    {
        collection.pBuffer = pool.data();
        collection.ulLoadedSize = uint32_t(pool.size());
        EXPECT_EQ(labeler.bind(voc.data() + kVocBlockOffset, voc.size() - kVocBlockOffset), 0);
        cloud.setLabeler(&labeler);
        EXPECT_EQ(cloud.addPool(&collection), 0);
        EXPECT_EQ(compiler.init(&cloud, "T1", 0, 0, -1, -1, -1), 0);
    }
    int add(const char* name, const char* text, int32_t id)
    {
        return compiler.addSource(SRC_BNF, id, name, text, uint32_t(std::strlen(text)), nullptr);
    }
};

// The strings of a packed list ending in an empty string.
std::vector<std::string> packedList(const void* block)
{
    std::vector<std::string> out;
    for (const char* p = static_cast<const char*>(block); *p != 0; p += std::strlen(p) + 1)
        out.emplace_back(p);
    return out;
}

class Vocabulary : public ::testing::Test {
protected:
    void SetUp() override
    {
        compilerSetStringMode(0);
        compilerClearOutOfMemory();
        compilerSetGlobalOption(7, 0);
        installFormulaLogTables();
    }
};

}  // namespace

TEST_F(Vocabulary, MissingWordsOfAllGrammarsAreNamedOnce)
{
    Engine e(standardPoolEntries());
    ASSERT_EQ(e.add("a", "<<s>> = hello nowhere | world .", 1), 0);
    ASSERT_EQ(e.add("b", "<<t>> = gone | nowhere hello .", 2), 0);
    void* image = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(e.compiler.buildVocabulary("set", &image, &size), CMP_MISSING_BASEFORMS);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(size, 0u);

    void* text = nullptr;
    ASSERT_EQ(e.compiler.lastError(nullptr, nullptr, &text), CMP_MISSING_BASEFORMS);
    ASSERT_NE(text, nullptr);
    std::vector<std::string> names = packedList(text);
    grammarFree(text);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"gone", "nowhere"}));
}

TEST_F(Vocabulary, GrammarWithAllWordsPassesTheLookUp)
{
    Engine e(standardPoolEntries());
    ASSERT_EQ(e.add("a", "<<s>> = hello world | world .", 1), 0);
    void* image = nullptr;
    uint32_t size = 0;
    // The look-up succeeds; what follows it is not built yet.
    EXPECT_NE(e.compiler.buildVocabulary("set", &image, &size), CMP_MISSING_BASEFORMS);
    grammarFree(image);
}
