/*
 * Runs small grammars through the compiler's buildVocabulary and checks the images with vocDecode,
 * a reader that shares no code with the writer. In the usual path an Engine supplies the pool and
 * labeler, sources are added, the build fills an Image, and its bytes are decoded and compared
 * with the expected words, ids and leafemes. Further tests cover the error codes, the state left
 * by a failed build, the byte swap and images that are fed back as sources. A successful build
 * empties the compiler, so anything a test needs from its sources has to be generated before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/compilertestenv.h"
#include "grammar/tests/support/poolcloudfixture.h"
#include "grammar/tests/support/vocdecode.h"
#include "grammar/tests/support/vocfixture.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

// The standard labeler and one pool behind a compiler facade.
struct Engine : PoolCloudFixture {
    // Declared in the derived struct, so it is destroyed before the base whose cloud it was given.
    KruCompiler compiler{0, 0, 0, 0};
    explicit Engine(const std::vector<PoolEntry>& entries) : PoolCloudFixture(entries) {
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(compiler.init(&cloud, "T1", 0, 0, -1, -1, -1), 0);
    }
    // The length passed on leaves out the terminating zero. The result is addSource's code, which
    // the tests check themselves, since some sources are meant to report an error.
    int add(const char* name, const char* text, int32_t id) {
        return compiler.addSource(SRC_BNF, id, name, text, uint32_t(std::strlen(text)), nullptr);
    }
};

// The strings of a packed list ending in an empty string.
std::vector<std::string> packedList(const void* block) {
    // Each step skips a string and its zero: "gone", 0, "nowhere", 0, 0 gives two names. A block
    // that starts with a zero gives an empty list.
    std::vector<std::string> out;
    for (const char* p = static_cast<const char*>(block); *p != 0; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

class Vocabulary : public ::testing::Test {
protected:
    void SetUp() override { compilerTestReset(); }
};

}  // namespace

// "nowhere" is missing from both grammars and "gone" from one, so a list kept per grammar would
// name "nowhere" twice. The error has to come after all grammars were looked up, or "gone" from
// the second would not appear.
TEST_F(Vocabulary, MissingWordsOfAllGrammarsAreNamedOnce) {
    Engine e(standardPoolEntries());
    ASSERT_EQ(e.add("a", "<<s>> = hello nowhere | world .", 1), 0);
    ASSERT_EQ(e.add("b", "<<t>> = gone | nowhere hello .", 2), 0);
    void* image = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(e.compiler.buildVocabulary("set", &image, &size), CMP_MISSING_BASEFORMS);
    // Missing pronunciations yield no image at all, unlike missing externs, which are reported
    // beside a written image.
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(size, 0u);

    void* text = nullptr;
    // lastError repeats the code of the failed build and hands out a packed list, which the caller
    // releases with grammarFree.
    ASSERT_EQ(e.compiler.lastError(nullptr, nullptr, &text), CMP_MISSING_BASEFORMS);
    ASSERT_NE(text, nullptr);
    std::vector<std::string> names = packedList(text);
    grammarFree(text);
    // Sorted because the order of the names is not part of what is tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"gone", "nowhere"}));
}

namespace {

// The compiler fills data and size through pointers; bytes() makes a copy that can be swapped or
// compared without touching the buffer. A null pointer, as after a failed build, gives an empty
// vector, so failures can be compared too.
struct Image : CompilerBuffer {
    std::vector<uint8_t> bytes() const {
        const auto* p = static_cast<const uint8_t*>(data);
        return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + size);
    }
};

// The leafeme runs of the word-end nodes that carry word.
std::vector<std::vector<uint16_t>> runsOf(const DecodedGrammar& g, const std::string& word) {
    // The word is compared with the node's whole text, so a node that names several words does not
    // match. Runs come in node order and repeats are kept, which lets a test count the places
    // where a word ends.
    std::vector<std::vector<uint16_t>> runs;
    for (const DecodedNode& n : g.nodes)
        if (n.words == word) runs.push_back(n.leafemes);
    return runs;
}

}  // namespace

TEST_F(Vocabulary, GrammarWithAllWordsBecomesOneNetworkRecord) {
    Engine e(standardPoolEntries());
    ASSERT_EQ(e.add("a", "<<s>> = hello world | world .", 1), 0);
    Image image;
    ASSERT_EQ(e.compiler.buildVocabulary("set", &image.data, &image.size), CMP_OK);
    const std::vector<uint8_t> le = image.bytes();
    const DecodedVocab v = vocDecode(le);
    // The decoder's error is shown on failure, and the test stops here because the fields below
    // mean nothing in an image that did not decode.
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_NE(v.text.find(" FSG T1 3.3 LE set S "), std::string::npos) << v.text;
    EXPECT_EQ(v.body[1], 33);
    EXPECT_EQ(v.body[2], 1);
    EXPECT_EQ(v.taskId, "T1");
    ASSERT_EQ(v.grammars.size(), 1u);
    const DecodedGrammar& g = v.grammars[0];
    EXPECT_EQ(g.id, 1u);
    // The record's name joins the source name and the rule name.
    EXPECT_EQ(g.name, "a::s");
    EXPECT_EQ(g.words, (std::vector<std::string>{"hello", "world"}));
    // Phone p is leafeme 100 + p: hello {2,3,4,5}, world {6,7,4,8}; world
    // ends a path from the start and one after hello.
    const std::vector<uint16_t> hello = {102, 103, 104, 105}, world = {106, 107, 104, 108};
    EXPECT_EQ(runsOf(g, "hello"), (std::vector<std::vector<uint16_t>>{hello})) << vocText(g);
    EXPECT_EQ(runsOf(g, "world"), (std::vector<std::vector<uint16_t>>{world, world})) << vocText(g);

    // The big-endian copy swaps back to the same bytes.
    std::vector<uint8_t> be = le;
    ASSERT_EQ(e.compiler.swapImage(SRC_VOCAB_SWAP, be.data(), uint32_t(be.size())), CMP_OK);
    // The first swap must change something, or the comparison after the second would also hold for
    // a swap that does nothing.
    EXPECT_NE(be, le);
    // The byte order is named in the text header too, so the swap has to rewrite LE as BE there;
    // looking at the first 64 bytes keeps the search near the start of the image.
    EXPECT_NE(std::string(be.begin(), be.begin() + 64).find(" BE set S "), std::string::npos);
    ASSERT_EQ(e.compiler.swapImage(SRC_VOCAB_SWAP, be.data(), uint32_t(be.size())), CMP_OK);
    EXPECT_EQ(be, le);

    // A finished build empties the compiler for the next set.
    Image again;
    EXPECT_EQ(e.compiler.generateImage(SRC_FSG_IMAGE, "a", &again.data, &again.size), CMP_SOURCE_NOT_FOUND);
}

namespace {

// Everything the compiler still serves of its sources after a failed
// vocabulary build: CFG images, the container and the source records.
std::vector<std::vector<uint8_t>> grammarOutputs(KruCompiler& c, const std::vector<const char*>& names) {
    // Each call adds its code as a one-byte vector, followed by the bytes it produced, so one
    // comparison covers codes and contents. Only the low byte of a code is kept. Three names with
    // records give 3 * 4 + 2 = 14 entries.
    std::vector<std::vector<uint8_t>> out;
    for (const char* name : names) {
        Image cfg;
        out.push_back({uint8_t(c.getImage(SRC_CFG_IMAGE, name, &cfg.data, &cfg.size))});
        out.push_back(cfg.bytes());
        void* record = nullptr;
        out.push_back({uint8_t(c.getSourceInfo(name, &record))});
        // Without a record only the code is added; the list is then shorter and differs from one
        // with the record.
        if (record != nullptr) {
            const auto* p = static_cast<const uint8_t*>(record);
            // The record carries its own length in bytes in its second 32-bit word.
            out.emplace_back(p, p + endian::read32le(p + 4));
            grammarFree(record);
        }
    }
    Image container;
    out.push_back({uint8_t(c.writeSources(&container.data, &container.size))});
    out.push_back(container.bytes());
    return out;
}

}  // namespace

// A build that fails in the vocabulary stage leaves the grammars' outputs
// as a build that stopped short of it (no pool cloud) does, also after a
// second attempt.
TEST_F(Vocabulary, FailedBuildKeepsGrammarOutputs) {
    // Only rule <11> uses a word without a pronunciation, so the build fails while the other rule
    // and the BNF source could be built.
    const char* jsgf = "#JSGF V1.0;\ngrammar g;\npublic <10> = hello {greet} [world];\npublic <11> = world nowhere;\n";
    const char* bnf = "<<s>> = hello \"tag\" | world ( hello | world ) .";
    // An ASSERT that fails in here leaves the lambda only; the test goes on but is marked as
    // failed.
    auto addSources = [&](KruCompiler& c) {
        ASSERT_EQ(c.addSource(SRC_JSGF, 4, "j", jsgf, uint32_t(std::strlen(jsgf)), nullptr), 0);
        ASSERT_EQ(c.addSource(SRC_BNF, 5, "w", bnf, uint32_t(std::strlen(bnf)), nullptr), 0);
    };
    const std::vector<const char*> names = {"j", "j::11", "w"};
    // This compiler is never given a pool cloud, so its build is refused and its outputs serve as
    // the expected ones.
    KruCompiler reference(0, 0, 0, 0);
    addSources(reference);
    Image none;
    ASSERT_EQ(reference.buildVocabulary("set", &none.data, &none.size), CMP_INVALID_PARAMETER);
    const auto expected = grammarOutputs(reference, names);
    // The first entry is the code for the CFG image of "j". It must be success, or two compilers
    // that both serve nothing would compare equal.
    ASSERT_EQ(expected[0], std::vector<uint8_t>{0});

    Engine e(standardPoolEntries());
    addSources(e.compiler);
    // The second round would show a change that the first failed build left in the sources.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Image image;
        EXPECT_EQ(e.compiler.buildVocabulary("set", &image.data, &image.size), CMP_MISSING_BASEFORMS);
        EXPECT_EQ(grammarOutputs(e.compiler, names), expected) << attempt;
    }
}

// Both the names (b, a) and the ids (7, 3) are added in falling order, so sorting by either would
// show in the records.
TEST_F(Vocabulary, GrammarsKeepTheirOrderAndIds) {
    Engine e(standardPoolEntries());
    ASSERT_EQ(e.add("b", "<<s>> = world .", 7), 0);
    ASSERT_EQ(e.add("a", "<<t>> = hello .", 3), 0);
    Image image;
    ASSERT_EQ(e.compiler.buildVocabulary("set", &image.data, &image.size), CMP_OK);
    const DecodedVocab v = vocDecode(image.bytes());
    ASSERT_TRUE(v.ok) << v.error;
    ASSERT_EQ(v.grammars.size(), 2u);
    EXPECT_EQ(v.grammars[0].id, 7u);
    EXPECT_EQ(v.grammars[0].words, std::vector<std::string>{"world"});
    EXPECT_EQ(v.grammars[1].id, 3u);
    EXPECT_EQ(v.grammars[1].words, std::vector<std::string>{"hello"});
}

// Both sources get id 4. That fails the build unless OPT_SEQUENTIAL_IDS is set, when the records
// are numbered 0 and 1 in the order of adding.
TEST_F(Vocabulary, IdsMustDifferUnlessNumbered) {
    for (const bool numbered : {false, true}) {
        Engine e(standardPoolEntries());
        if (numbered) e.compiler.setOption(OPT_SEQUENTIAL_IDS, 1);
        ASSERT_EQ(e.add("a", "<<s>> = hello .", 4), 0);
        ASSERT_EQ(e.add("b", "<<t>> = world .", 4), 0);
        Image image;
        const int r = e.compiler.buildVocabulary("set", &image.data, &image.size);
        if (!numbered) {
            EXPECT_EQ(r, CMP_DUPLICATE_IDS);
            EXPECT_EQ(image.data, nullptr);
            continue;
        }
        ASSERT_EQ(r, CMP_OK);
        const DecodedVocab v = vocDecode(image.bytes());
        ASSERT_TRUE(v.ok) << v.error;
        ASSERT_EQ(v.grammars.size(), 2u);
        EXPECT_EQ(v.grammars[0].id, 0u);
        EXPECT_EQ(v.grammars[1].id, 1u);
    }
}

TEST_F(Vocabulary, ExternWordsComeFromExternSources) {
    const char* grammar = "extern <12> .\n<<s>> = hello <12> .";
    {
        // Without its extern source the extern is listed as missing and the
        // grammar is written without it.
        Engine e(standardPoolEntries());
        // The missing extern is reported when the source is added, but the source is kept: the
        // build below still writes an image from it.
        ASSERT_EQ(e.add("g", grammar, 1), CMP_MISSING_EXTERNS);
        Image image;
        EXPECT_EQ(e.compiler.buildVocabulary("set", &image.data, &image.size), CMP_MISSING_EXTERNS);
        void* text = nullptr;
        ASSERT_EQ(e.compiler.lastError(nullptr, nullptr, &text), CMP_MISSING_EXTERNS);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(packedList(text), std::vector<std::string>{"12"});
        grammarFree(text);
        EXPECT_TRUE(vocDecode(image.bytes()).ok);
    }
    {
        Engine e(standardPoolEntries());
        // The extern is matched by number: source id 12 supplies <12>, whatever its name. The 11
        // is the length of "world hello".
        ASSERT_EQ(e.compiler.addSource(SRC_EXTERN, 12, "names", "world hello", 11, nullptr), CMP_OK);
        ASSERT_EQ(e.add("g", grammar, 1), CMP_OK);
        Image image;
        ASSERT_EQ(e.compiler.buildVocabulary("set", &image.data, &image.size), CMP_OK);
        const DecodedVocab v = vocDecode(image.bytes());
        ASSERT_TRUE(v.ok) << v.error;
        ASSERT_EQ(v.grammars.size(), 1u);
        const DecodedGrammar& g = v.grammars[0];
        EXPECT_EQ(g.table[5], 2) << "one alternative per listed word";
        EXPECT_EQ(g.table[7], 1) << "one extern";
    }
    {
        Engine e(standardPoolEntries());
        ASSERT_EQ(e.compiler.addSource(SRC_EXTERN, 12, "names", "world", 5, nullptr), CMP_OK);
        // <12> and <012> are spelled differently but name the same number. Adding the grammar
        // succeeds; only the build finds the duplicate.
        ASSERT_EQ(e.add("g", "extern <12>, <012> .\n<<s>> = <12> <012> .", 1), CMP_OK);
        Image image;
        EXPECT_EQ(e.compiler.buildVocabulary("set", &image.data, &image.size), CMP_DUPLICATE_EXTERN);
    }
}

TEST_F(Vocabulary, ReadyNetworkMustStandAlone) {
    Engine e(standardPoolEntries());
    ASSERT_EQ(e.add("a", "<<s>> = hello .", 1), 0);
    static const int32_t network = 0;
    const CompilerSourceExtra extra{1, &network};
    // Adding the network beside a grammar is accepted; the refusal comes from the build, which
    // sees all sources together.
    ASSERT_EQ(e.compiler.addSource(SRC_READY_NETWORK, 2, "net", "x", 1, &extra), CMP_OK);
    Image image;
    EXPECT_EQ(e.compiler.buildVocabulary("set", &image.data, &image.size), CMP_INVALID_REQUEST);
}

TEST_F(Vocabulary, NetworkTextJoinsTheGrammars) {
    Engine e(standardPoolEntries());
    ASSERT_EQ(e.add("a", "<<s>> = hello .", 1), 0);
    // One path from state 0 to 3, with the word on its last arc; the line holding only 3 marks the
    // final state. "one" is not in the pool, so the network's word needs no pronunciation there.
    const char* fsm = "0 1 [106]\n1 2 [105]\n2 3 one\n3\n";
    ASSERT_EQ(e.compiler.addSource(SRC_FSM_NETWORK, 2, "net", fsm, uint32_t(std::strlen(fsm)), nullptr), CMP_OK);
    Image image;
    ASSERT_EQ(e.compiler.buildVocabulary("set", &image.data, &image.size), CMP_OK);
    const DecodedVocab v = vocDecode(image.bytes());
    ASSERT_TRUE(v.ok) << v.error;
    ASSERT_EQ(v.grammars.size(), 2u);
    EXPECT_EQ(v.grammars[0].words, std::vector<std::string>{"hello"});
    EXPECT_EQ(v.grammars[1].id, 2u);
    EXPECT_EQ(v.grammars[1].words, std::vector<std::string>{"one"});
}

TEST_F(Vocabulary, PoolsImagesNeedAPoolCloud) {
    KruCompiler compiler{0, 0, 0, 0};
    // init accepts a null cloud and the grammar can be added, so the missing pools matter only to
    // requests that look words up.
    ASSERT_EQ(compiler.init(nullptr, "T1", 0, 0, -1, -1, -1), 0);
    const char* text = "<<s>> = hello .";
    ASSERT_EQ(compiler.addSource(SRC_BNF, 1, "a", text, uint32_t(std::strlen(text)), nullptr), CMP_OK);
    Image image;
    EXPECT_EQ(compiler.generateImage(SRC_FSG_WITH_POOLS, "a", &image.data, &image.size), CMP_INVALID_PARAMETER);
    EXPECT_EQ(compiler.buildVocabulary("set", &image.data, &image.size), CMP_INVALID_PARAMETER);
}

// Generation mode 2: the grammar enters as a pools record holding its
// FSG-with-pools image, and that image, added as a source, reads back.
TEST_F(Vocabulary, PoolsImagesEnterAndReadBack) {
    Engine e(standardPoolEntries());
    // The Engine has already set mode 0; this second init switches the same compiler to mode 2
    // before any source is added.
    ASSERT_EQ(e.compiler.init(&e.cloud, "T1", 2, 0, -1, -1, -1), 0);
    ASSERT_EQ(e.add("a", "<<s>> = hello world | world .", 5), 0);
    Image pools;
    // Generated before the build, which empties the compiler when it succeeds.
    ASSERT_EQ(e.compiler.generateImage(SRC_FSG_WITH_POOLS, "a", &pools.data, &pools.size), CMP_OK);
    const std::vector<uint8_t> image = pools.bytes();
    // Guards the search below, since std::search finds an empty sequence in any image.
    ASSERT_GT(image.size(), 64u);
    Image vocabulary;
    ASSERT_EQ(e.compiler.buildVocabulary("set", &vocabulary.data, &vocabulary.size), CMP_OK);
    const DecodedVocab v = vocDecode(vocabulary.bytes());
    ASSERT_TRUE(v.ok) << v.error;
    ASSERT_EQ(v.grammars.size(), 1u);
    EXPECT_EQ(v.grammars[0].record[1], 2) << "a pools record";
    EXPECT_EQ(v.grammars[0].record[3], 0) << "no nodes";
    EXPECT_EQ(v.grammars[0].id, 5u);
    // The record carries the very image generateImage gave.
    const std::vector<uint8_t> all = vocabulary.bytes();
    EXPECT_NE(std::search(all.begin(), all.end(), image.begin(), image.end()), all.end());
    std::vector<uint8_t> be = all;
    ASSERT_EQ(e.compiler.swapImage(SRC_VOCAB_SWAP, be.data(), uint32_t(be.size())), CMP_OK);
    ASSERT_EQ(e.compiler.swapImage(SRC_VOCAB_SWAP, be.data(), uint32_t(be.size())), CMP_OK);
    EXPECT_EQ(be, all);

    // Read back in a leafemic compiler: the image's mode wins for this
    // source, so it enters as a pools record again.
    Engine f(standardPoolEntries());
    // The image is accepted as a source here; it is the build that refuses it.
    ASSERT_EQ(f.compiler.addSource(SRC_FSG_WITH_POOLS, 6, "p", image.data(), uint32_t(image.size()), nullptr), CMP_OK);
    Image again;
    EXPECT_EQ(f.compiler.buildVocabulary("set", &again.data, &again.size), CMP_INVALID_REQUEST);
    // Swapped on a copy, so the image stays as the reference for both comparisons.
    std::vector<uint8_t> swapped = image;
    ASSERT_EQ(f.compiler.swapImage(SRC_FSG_WITH_POOLS, swapped.data(), uint32_t(swapped.size())), CMP_OK);
    EXPECT_NE(swapped, image);
    ASSERT_EQ(f.compiler.swapImage(SRC_FSG_WITH_POOLS, swapped.data(), uint32_t(swapped.size())), CMP_OK);
    EXPECT_EQ(swapped, image);
}

// A pools image made in leafemic mode enters a vocabulary as a network of
// its words, looked up from the image and not from the pools.
TEST_F(Vocabulary, LeafemicPoolsImageBecomesANetwork) {
    Engine e(standardPoolEntries());
    ASSERT_EQ(e.add("a", "<<s>> = hello world | world .", 5), 0);
    Image pools;
    // Generating the image leaves the source in place, so the same compiler can build the direct
    // vocabulary from it next.
    ASSERT_EQ(e.compiler.generateImage(SRC_FSG_WITH_POOLS, "a", &pools.data, &pools.size), CMP_OK);
    Image direct;
    ASSERT_EQ(e.compiler.buildVocabulary("set", &direct.data, &direct.size), CMP_OK);

    // The second compiler's pool has no entries, so hello and world can only be found through the
    // image.
    Engine f({});
    ASSERT_EQ(f.compiler.addSource(SRC_FSG_WITH_POOLS, 5, "a", pools.data, pools.size, nullptr), CMP_OK);
    Image read;
    ASSERT_EQ(f.compiler.buildVocabulary("set", &read.data, &read.size), CMP_OK);
    const DecodedVocab v = vocDecode(read.bytes());
    const DecodedVocab w = vocDecode(direct.bytes());
    ASSERT_TRUE(v.ok) << v.error;
    ASSERT_TRUE(w.ok) << w.error;
    ASSERT_EQ(v.grammars.size(), 1u);
    EXPECT_EQ(v.grammars[0].words, w.grammars[0].words);
    // The text form covers leafemes, links, weights, words and costs of the nodes, so equal text
    // means the same network by either way.
    EXPECT_EQ(vocText(v.grammars[0]), vocText(w.grammars[0]));
}

}  // namespace grammar
