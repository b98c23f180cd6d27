// Image sources of the engine compiler (FSG images and FSM texts), the FSG
// byte-order conversion, and the descriptors of FSG, FSG-with-pools and
// vocabulary images, all through the compiler facades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/vocabulary/kruvoc.h"
#include "grammar/tests/support/datedimagetest.h"
#include "grammar/tests/support/facadeimage.h"
#include "grammar/tests/support/fatext.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a little-endian 32-bit word. An offset that leaves fewer than four bytes records a test
// failure and gives 0xDEADBEEF, so a wrong layout shows up as a failed test and not as a stray
// read. ADD_FAILURE is used because the fatal gtest assertions cannot stand in a function that
// returns a value.
uint32_t word(const Bytes& b, size_t at) {
    if (at + 4 > b.size()) {
        ADD_FAILURE() << "word at " << at << " outside " << b.size();
        return 0xDEADBEEF;
    }
    return endian::read32le(b, at);
}

// Unlike word(), this checks no bounds: the caller must leave at least four bytes from the offset
// on.
void putWord(Bytes& b, size_t at, uint32_t v) { endian::write32le(&b[at], v); }

// Single-byte text at an offset of a block (empty when it runs out).
std::string textAt(const Bytes& b, size_t at) {
    std::string out;
    while (at < b.size() && b[at] != 0) out += char(b[at++]);
    return out;
}

// The strings packed from an offset up to the end of the block.
std::vector<std::string> textsFrom(const Bytes& b, size_t at, size_t end) {
    // A zero byte met at the start of a text gives an empty string, so padding shows up as extra
    // empty entries. Comparing the whole list therefore also proves that a descriptor carries no
    // padding.
    std::vector<std::string> out;
    while (at < end) {
        out.push_back(textAt(b, at));
        // The extra 1 steps over the terminator, and it also keeps the loop moving when the text
        // is empty.
        at += out.back().size() + 1;
    }
    return out;
}

Bytes asBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The text is copied by its stated byte length, not up to a zero byte. A string without data gives
// an empty result, as std::string must not be built from a null pointer.
std::string sbcs(const SString& s) {
    return s.data() != nullptr ? std::string(static_cast<const char*>(s.data()), size_t(s.byteLength()))
                               : std::string();
}

// The record of the first arc of a narrow FSG image: label, target, weight
// code and tag code.
struct FirstRecord {
    // On disk a record is two words: the label in the low half of the first and the target in its
    // high half, then the signed weight in the low half of the second and the tag in its high
    // half.
    uint32_t label, target;
    int16_t weight;
    uint32_t tag;
};

// The network section starts at the sum of words 16 and 24 and opens with its state count n. After
// it come n + 1 words, the last of them the arc count, and then the records, which is where 8 + 4
// * n comes from. With 2 states the records start 16 bytes into the section.
FirstRecord firstRecord(const Bytes& image) {
    const size_t net = word(image, 16) + word(image, 24);
    const size_t records = net + 8 + 4 * size_t(word(image, net));
    const uint32_t w0 = word(image, records), w1 = word(image, records + 4);
    return {w0 & 0xFFFF, w0 >> 16, int16_t(w1 & 0xFFFF), w1 >> 16};
}

// An FSG-with-pools image made by hand: the FSG image padded to 4, then a
// pools block whose task id and baseform count are given (the phone area
// holds a few zero units).
Bytes withPools(Bytes image, const std::string& taskId, uint32_t baseforms) {
    // Taken before the padding, so that the total length in word 4 later grows by the padding
    // bytes as well as by the block.
    const size_t fsgLength = image.size();
    image.resize((image.size() + 3) & ~size_t(3), 0);
    const size_t block = image.size();
    // Rounds the end of the task id, terminator included, up to a multiple of 4. The id starts at
    // 68, so "42" ends at 71 and gives (2 + 72) & ~3 = 72; the two zero words behind it make a
    // block of 80 bytes.
    const uint32_t phoneArea = uint32_t((taskId.size() + 72) & ~size_t(3));
    const uint32_t blockBytes = phoneArea + 8;
    image.resize(block + blockBytes, 0);
    // Eight bytes are copied from a seven-letter literal, so the signature includes its
    // terminating zero.
    std::memcpy(&image[block], "KRUFSGP", 8);
    putWord(image, block + 8, blockBytes);
    putWord(image, block + 40, phoneArea);
    putWord(image, block + 52, baseforms);
    std::memcpy(&image[block + 68], taskId.c_str(), taskId.size() + 1);
    putWord(image, 4, word(image, 4) + uint32_t(image.size() - fsgLength));
    return image;
}

// Shared helpers for driving a compiler facade. They copy each returned buffer into a Bytes value
// and free it at once, so the tests that use them own no facade memory.
class KruImages : public DatedImageTest {
protected:
    static int add(KruCompiler& c, int32_t kind, const char* name, const Bytes& data, int32_t id = -1,
                   const CompilerSourceExtra* extra = nullptr) {
        // The facade takes the id before the name, while the helper puts it last so that it can
        // default to -1.
        return c.addSource(kind, id, name, data.data(), uint32_t(data.size()), extra);
    }
    static int addText(KruCompiler& c, int32_t kind, const char* name, const std::string& text, int32_t id = -1) {
        // The length leaves out the terminator, so the text reader has to stop by length.
        return c.addSource(kind, id, name, text.data(), uint32_t(text.size()), nullptr);
    }
    // The FSG image of a grammar text compiled on its own.
    static Bytes compiled(int32_t kind, const std::string& text, int weightOption = 0) {
        // A private compiler keeps the sources of a test's own compiler out of the result, and
        // lets every call reuse the name "g" and the id 1.
        KruCompiler c(0, 0, 0, 0);
        c.setOption(OPT_WEIGHT_MODE, weightOption);
        const int added = addText(c, kind, "g", text, 1);
        // Grammars with externs are compiled here without their extern sources. That result still
        // leaves an image to fetch, so it counts as success.
        EXPECT_TRUE(added == CMP_OK || added == CMP_MISSING_EXTERNS) << added;
        int r = -99;
        Bytes image = facadeImage(c, SRC_FSG_IMAGE, "g", &r);
        EXPECT_EQ(r, 0) << text;
        return image;
    }
    static Bytes generated(KruCompiler& c, int32_t kind, const char* name, int* result) {
        // Starting from null and zero makes the copy below an empty vector when the call fails
        // without setting its outputs.
        void* buffer = nullptr;
        uint32_t size = 0;
        *result = c.generateImage(kind, name, &buffer, &size);
        Bytes out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        grammarFree(buffer);
        return out;
    }
    // The descriptor of the first length bytes, read from a buffer of just
    // that size (so that a read past it is caught).
    static int describe(Compiler& c, const Bytes& data, int32_t kind, Bytes* out, size_t length = SIZE_MAX) {
        // The default length of SIZE_MAX is cut down to the whole input by min, while a smaller
        // one gives a truncated image.
        const Bytes input(data.begin(), data.begin() + long(std::min(length, data.size())));
        void* block = nullptr;
        const int r = c.readImageDescriptor(input.data(), uint32_t(input.size()), kind, &block);
        // Cleared first, so a refused input leaves an empty result and not the descriptor of an
        // earlier call.
        out->clear();
        if (r == CMP_OK && block != nullptr) {
            // The facade does not return the size of the block. A descriptor holds its own total
            // length in its third word, so the first 12 bytes are read to learn how much to copy.
            const uint32_t size = word(Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 12), 8);
            out->assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
        }
        grammarFree(block);
        return r;
    }
    // A word of an image set to another value, and the result its
    // descriptor must give then.
    struct WordPatch {
        // Printed when the expectation fails, to tell the patches of one table apart.
        const char* what;
        size_t at;
        uint32_t value;
        int expected;
    };
    // Describes each patch on its own copy of the image.
    static void expectPatchedDescriptors(Compiler& c, const Bytes& image, int32_t kind,
                                         const std::vector<WordPatch>& patches) {
        Bytes d;
        for (const WordPatch& p : patches) {
            // A fresh copy for each patch keeps the damage of one from hiding the effect of the
            // next.
            Bytes bad = image;
            putWord(bad, p.at, p.value);
            EXPECT_EQ(describe(c, bad, kind, &d), p.expected) << p.what;
        }
    }
};

// ---- FSG image sources ------------------------------------------------------

TEST_F(KruImages, FsgImageSourceGivesTheSameImageBack) {
    // The grammars cover a plain choice, paths of different lengths that share a first word, and
    // arcs with tags.
    const char* grammars[] = {
        "<<s>> = hello | world .",
        "<<s>> = a b c | a c | d .",
        "<<s>> = x:5 y:6 | z .",
    };
    for (const char* text : grammars) {
        // One pass through the reader fixes the order of each state's arcs;
        // from then on an image source hands back the image it was given.
        Bytes image = compiled(SRC_BNF, text);
        {
            KruCompiler once(0, 0, 0, 0);
            ASSERT_EQ(add(once, SRC_FSG_IMAGE, "img", image, 3), CMP_OK) << text;
            int r = -99;
            const Bytes back = facadeImage(once, SRC_FSG_IMAGE, "img", &r);
            ASSERT_EQ(r, 0);
            // Only the size is compared in this pass, since the arcs may come back in another
            // order.
            EXPECT_EQ(back.size(), image.size()) << text;
            image = back;
        }
        // A new compiler is needed because the first one already holds a source with the name
        // "img" and the id 3.
        KruCompiler c(0, 0, 0, 0);
        ASSERT_EQ(add(c, SRC_FSG_IMAGE, "img", image, 3), CMP_OK) << text;
        int r = -99;
        EXPECT_EQ(facadeImage(c, SRC_FSG_IMAGE, "img", &r), image) << text;
        EXPECT_EQ(r, 0);
        // The image from generateImage must match the one from facadeImage byte for byte.
        EXPECT_EQ(generated(c, SRC_FSG_IMAGE, "img", &r), image) << text;
        EXPECT_EQ(r, 0);
        // The record keeps its name and id; the automaton carries the name.
        const CompilerSource* s = c.implementation()->sources().back().get();
        EXPECT_EQ(s->kind, SRC_FSG_IMAGE);
        EXPECT_EQ(s->id, 3);
        EXPECT_EQ(sbcs(s->fullName), "img");
        ASSERT_NE(s->finished, nullptr);
        EXPECT_EQ(sbcs(s->finished->name), "img");
        // No grammar model behind an image: no CFG image of it.
        EXPECT_EQ(facadeImage(c, SRC_CFG_IMAGE, "img", &r).size(), 0u);
        // The source exists but cannot give this kind of image, so the result is an invalid
        // request and not CMP_SOURCE_NOT_FOUND.
        EXPECT_EQ(r, CMP_INVALID_REQUEST);
    }
}

TEST_F(KruImages, FsgImageSourceReadsWithTheSourceWeightMode) {
    const Bytes weighted = compiled(SRC_FSM_TEXT, "0 1 hello 0.5\n1\n");
    // Checks the premise: the source image must carry a weight other than 0, or the mode 0 case
    // below would pass without showing anything. The text was compiled with option 0, yet its
    // weight 0.5 is kept as -128.
    ASSERT_EQ(firstRecord(weighted).weight, -128);
    struct Case {
        int weightOption;
        int16_t code;
    };
    // Weight mode 1 keeps the arc weights; 0 writes uniform ones (one arc: 0).
    for (const Case k : {Case{1, -128}, Case{0, 0}}) {
        KruCompiler c(0, 0, 0, 0);
        c.setOption(OPT_WEIGHT_MODE, k.weightOption);
        ASSERT_EQ(add(c, SRC_FSG_IMAGE, "img", weighted), CMP_OK);
        int r = -99;
        const Bytes back = facadeImage(c, SRC_FSG_IMAGE, "img", &r);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(firstRecord(back).weight, k.code) << k.weightOption;
        // With mode 0 the weight code in the image changes, so only mode 1 can return identical
        // bytes.
        if (k.weightOption == 1) {
            EXPECT_EQ(back, weighted);
        }
    }
}

TEST_F(KruImages, FsgImageSourceExternCheck) {
    // The grammar names its extern by the id 12, and an extern source with that id must already be
    // present when the image is added.
    const Bytes image = compiled(SRC_BNF, "extern <12> .\n<<s>> = x <12> | y .");
    {
        KruCompiler c(0, 0, 0, 0);
        // A missing extern is reported but does not reject the source, as the image request
        // further down shows.
        ASSERT_EQ(add(c, SRC_FSG_IMAGE, "img", image), CMP_MISSING_EXTERNS);
        void* list = nullptr;
        EXPECT_EQ(c.lastError(nullptr, nullptr, &list), CMP_MISSING_EXTERNS);
        ASSERT_NE(list, nullptr);
        // The error list holds the ids of the missing externs as text. The caller owns it and has
        // to free it.
        EXPECT_STREQ(static_cast<const char*>(list), "12");
        grammarFree(list);
        // Still an image to hand out.
        int r = -99;
        EXPECT_FALSE(facadeImage(c, SRC_FSG_IMAGE, "img", &r).empty());
        EXPECT_EQ(r, 0);
    }
    KruCompiler c(0, 0, 0, 0);
    // It is the id 12 that satisfies the reference; the image knows nothing of the name "ext".
    ASSERT_EQ(addText(c, SRC_EXTERN, "ext", "one two", 12), CMP_OK);
    EXPECT_EQ(add(c, SRC_FSG_IMAGE, "img", image), CMP_OK);
}

TEST_F(KruImages, MalformedFsgImageSourcesKeepTheirRecord) {
    // Each case damages a copy of this one valid image in a single place, so its result can be put
    // down to that place.
    const Bytes good = compiled(SRC_BNF, "<<s>> = hello | world .");
    struct Case {
        const char* what;
        Bytes image;
        int expected;
    };
    std::vector<Case> cases;
    Bytes badName = good;
    std::memcpy(&badName[8], "SACQVD02", 8);
    cases.push_back({"name at offset 8", badName, CMP_FSG_CORRUPTED});
    Bytes twoGrammars = good;
    // Word 36 is the number of grammars in the image. More than one is a format error and not
    // corruption.
    putWord(twoGrammars, 36, 2);
    cases.push_back({"two grammars", twoGrammars, CMP_FSG_FORMAT});
    cases.push_back({"cut before the trailer", Bytes(good.begin(), good.begin() + 80), CMP_FSG_CORRUPTED});
    Bytes badTarget = good;
    const size_t net = word(good, 16) + word(good, 24);
    const size_t records = net + 8 + 4 * size_t(word(good, net));
    // Keeps the label in the low half and sets only the target to 0x7FFF, state 32767, far above
    // the few states of this grammar.
    putWord(badTarget, records, (word(good, records) & 0xFFFF) | 0x7FFF0000u);
    cases.push_back({"arc to a state beyond the count", badTarget, CMP_FSG_CORRUPTED});
    for (const Case& k : cases) {
        KruCompiler c(0, 0, 0, 0);
        EXPECT_EQ(add(c, SRC_FSG_IMAGE, "img", k.image, 4), k.expected) << k.what;
        EXPECT_EQ(c.implementation()->storedResult(), k.expected) << k.what;
        // A refused image still leaves a record behind. It holds the result but no automaton, and
        // later requests by name find it.
        ASSERT_EQ(c.implementation()->sources().size(), 1u) << k.what;
        const CompilerSource* s = c.implementation()->sources().front().get();
        EXPECT_EQ(s->result, k.expected) << k.what;
        EXPECT_EQ(s->finished, nullptr) << k.what;
        // Found, but without an automaton to write.
        int r = -99;
        EXPECT_TRUE(facadeImage(c, SRC_FSG_IMAGE, "img", &r).empty());
        // Compare the end of this test, where no record was made and the same request gives
        // CMP_SOURCE_NOT_FOUND.
        EXPECT_EQ(r, CMP_INVALID_REQUEST) << k.what;
    }

    // An extra record is refused before any record is made.
    KruCompiler c(0, 0, 0, 0);
    // The refusal depends on the kind and the extra record, not on the data: the FSM text kind
    // gets the bytes of an FSG image here and still reports the parameter and not a corrupted
    // text.
    const CompilerSourceExtra extra{1, nullptr};
    for (int32_t kind : {SRC_FSG_IMAGE, SRC_FSG_WITH_POOLS, SRC_FSM_TEXT})
        EXPECT_EQ(add(c, kind, "img", good, 4, &extra), CMP_INVALID_PARAMETER) << kind;
    EXPECT_TRUE(c.implementation()->sources().empty());
    int r = -99;
    facadeImage(c, SRC_FSG_IMAGE, "img", &r);
    EXPECT_EQ(r, CMP_SOURCE_NOT_FOUND);
}

// ---- FSM text sources -------------------------------------------------------

TEST_F(KruImages, FsmTextEntersAsAWeightedGrammar) {
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(addText(c, SRC_FSM_TEXT, "fsm", "0 1 hello 0.5\n1\n", 8), CMP_OK);
    const CompilerSource* s = c.implementation()->sources().back().get();
    ASSERT_NE(s->grammar, nullptr);
    // An FSM text has no grammar name of its own, so the model gets this fixed one, while the
    // automaton below takes the source name.
    EXPECT_EQ(sbcs(s->grammar->grammarNameText()), "--restored_from_fsm--");
    // Weight mode 1 comes with the source kind; no weight option is set on this compiler.
    EXPECT_EQ(s->grammar->weightMode, 1);
    ASSERT_EQ(s->grammar->terminals.count(), 1);
    EXPECT_STREQ(static_cast<const char*>(s->grammar->terminals.get(0)), "hello");
    ASSERT_NE(s->expanded, nullptr);
    // The automaton refers to the grammar owned by the same record for its symbols, so the grammar
    // has to live as long as the automaton is used.
    EXPECT_EQ(s->expanded->symbols(), s->grammar.get());
    EXPECT_EQ(sbcs(s->expanded->name), "fsm");

    int r = -99;
    const Bytes image = facadeImage(c, SRC_FSG_IMAGE, "fsm", &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(std::memcmp(image.data() + 8, "SACQVD01", 8), 0);
    EXPECT_EQ(word(image, 52), 1u);  // one word
    const FirstRecord first = firstRecord(image);
    // Labels of words start at 1, so terminal 0 of the model appears in the record as label 1.
    EXPECT_EQ(first.label, 1u);  // hello
    EXPECT_EQ(first.weight, -128);
    EXPECT_EQ(first.tag, 0u);
    const size_t net = word(image, 16) + word(image, 24);
    // The second word of the first record, read whole: tag 0 in the high half and 0xFF80, which is
    // -128 in 16 bits, in the low half.
    EXPECT_EQ(word(image, net + 8 + 4 * size_t(word(image, net)) + 4), 0x0000FF80u);
    // The word strings follow the network section and the extern section, whose lengths are words
    // 32 and 40.
    EXPECT_EQ(textAt(image, size_t(net) + word(image, 32) + word(image, 40)), "hello");
    EXPECT_EQ(generated(c, SRC_FSG_IMAGE, "fsm", &r), image);
    EXPECT_EQ(r, 0);
    // Its grammar model holds the words and no rules.
    const Bytes cfg = facadeImage(c, SRC_CFG_IMAGE, "fsm", &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(std::memcmp(cfg.data(), "CFGQVDL", 8), 0);
    // Word 16 of the CFG image counts the rules and word 22 the words.
    EXPECT_EQ(word(cfg, 4 * 16), 0u);
    EXPECT_EQ(word(cfg, 4 * 22), 1u);
}

TEST_F(KruImages, Utf16FsmTextAndItsImageAsASource) {
    // The first constructor argument of 1 selects 16-bit text, for the names as well as for the
    // contents.
    KruCompiler c(1, 0, 0, 0);
    // Needed for the second half of the test: an image source takes its weight mode from this
    // option, and mode 0 would replace the weight.
    c.setOption(OPT_WEIGHT_MODE, 1);
    const std::u16string text = u"0 1 h\u00e9llo 0.5\n1\n";
    // The length is in bytes, so it is twice the number of UTF-16 units.
    ASSERT_EQ(c.addSource(SRC_FSM_TEXT, -1, u"fsm", text.data(), uint32_t(2 * text.size()), nullptr), CMP_OK);
    void* buffer = nullptr;
    uint32_t size = 0;
    // Called directly and not through facadeImage, because the source name is a 16-bit string
    // here.
    ASSERT_EQ(c.getImage(SRC_FSG_IMAGE, u"fsm", &buffer, &size), 0);
    const Bytes image(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    grammarFree(buffer);
    EXPECT_EQ(firstRecord(image).weight, -128);
    const size_t net = word(image, 16) + word(image, 24);
    const size_t words = net + word(image, 32) + word(image, 40);
    // Five units and a terminator make 12 bytes, low byte first, so the accented letter U+00E9 is
    // stored as E9 00.
    EXPECT_EQ(Bytes(image.begin() + long(words), image.begin() + long(words) + 12),
              (Bytes{'h', 0, 0xE9, 0, 'l', 0, 'l', 0, 'o', 0, 0, 0}));

    // No first pass is needed to settle the arc order as in the narrow round trip: the only arc
    // has nothing to be ordered against.
    ASSERT_EQ(c.addSource(SRC_FSG_IMAGE, -1, u"img", image.data(), uint32_t(image.size()), nullptr), CMP_OK);
    ASSERT_EQ(c.getImage(SRC_FSG_IMAGE, u"img", &buffer, &size), 0);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size), image);
    grammarFree(buffer);
}

TEST_F(KruImages, FsmTextsAreDeterminizedAndMinimized) {
    // Two paths with the same words merge: a deterministic chain of two arcs.
    KruCompiler c(0, 0, 0, 0);
    // The input has five states and four arcs. States 1 and 2 are both reached by "a", and states
    // 3 and 4 are both final, so each pair collapses and three states with two arcs remain.
    ASSERT_EQ(addText(c, SRC_FSM_TEXT, "fsm", "0 1 a\n0 2 a\n1 3 b\n2 4 b\n3\n4\n"), CMP_OK);
    int r = -99;
    const Bytes image = facadeImage(c, SRC_FSG_IMAGE, "fsm", &r);
    ASSERT_EQ(r, 0);
    const size_t net = word(image, 16) + word(image, 24);
    EXPECT_EQ(word(image, net), 3u);                      // states
    // The arc count is the last of the n + 1 words behind the state count: for 3 states it is 16
    // bytes into the section.
    EXPECT_EQ(word(image, net + 4 + 4 * size_t(3)), 2u);  // arc records
    EXPECT_EQ(word(image, 52), 2u);                       // words a, b
}

TEST_F(KruImages, MalformedFsmTextIsReturnedNotStored) {
    const char* texts[] = {
        "0 1 [12]\n1\n",         // a leafeme in word mode
        "0 x\n",                 // a word where the destination belongs
        "0 7 hello\n1\n",        // a destination no line starts with
        "0 0.5 hello\n1\n",      // a weight before the label
        "0 1 hello 0.5 x\n1\n",  // more after the weight
        "0 1 \"hello\"x\n1\n",   // a character after a closing quote
        "hello\n",               // no state number
    };
    for (const char* text : texts) {
        KruCompiler c(0, 0, 0, 0);
        // A valid source comes first, so that the compiler has a stored result of CMP_OK which the
        // bad text must leave alone.
        ASSERT_EQ(addText(c, SRC_EXTERN, "ext", "one", 5), CMP_OK);
        EXPECT_EQ(addText(c, SRC_FSM_TEXT, "fsm", text, 2), CMP_FSM_CORRUPTED) << text;
        // This differs from a malformed FSG image, whose error is also kept as the stored result
        // of the compiler.
        EXPECT_EQ(c.implementation()->storedResult(), CMP_OK) << text;
        EXPECT_EQ(c.lastError(nullptr, nullptr, nullptr), CMP_OK) << text;
        // The record stays: the same name and id again is a duplicate.
        EXPECT_EQ(addText(c, SRC_FSM_TEXT, "fsm", "0 1 a\n1\n", 2), CMP_DUPLICATE_IDS) << text;
        // Two records are the extern and the failed text; the duplicate attempt has added none.
        ASSERT_EQ(c.implementation()->sources().size(), 2u);
        EXPECT_EQ(c.implementation()->sources().back()->result, CMP_FSM_CORRUPTED);
        int r = -99;
        EXPECT_TRUE(facadeImage(c, SRC_FSG_IMAGE, "fsm", &r).empty());
        EXPECT_EQ(r, CMP_INVALID_REQUEST) << text;
    }
}

// ---- byte order -----------------------------------------------------------

TEST_F(KruImages, FsgSwapTwiceRestores) {
    const Bytes images[] = {
        compiled(SRC_BNF, "<<s>> = x:5 y:6 | z ."),
        compiled(SRC_FSM_TEXT, "0 1 hello 0.5\n1 2 world\n2\n1\n"),
    };
    for (const Bytes& original : images) {
        KruCompiler c(0, 0, 0, 0);
        Bytes image = original;
        // Works in place on the caller's buffer, hence the copy made above.
        ASSERT_EQ(c.swapImage(SRC_FSG_IMAGE, image.data(), uint32_t(image.size())), 0);
        EXPECT_NE(image, original);
        EXPECT_EQ(std::memcmp(image.data() + 8, "SACQVD01", 8), 0);  // the magic keeps its characters
        // The first section offset is 64, or 0x40, so its bytes read the other way round give
        // 0x40000000.
        EXPECT_EQ(word(image, 16), 0x40000000u);
        EXPECT_EQ(word(image, 0), endian::swap32(word(original, 0)));
        // The second call starts from an image whose lengths and offsets are in the other byte
        // order, and it still has to find every field to turn it back.
        ASSERT_EQ(c.swapImage(SRC_FSG_IMAGE, image.data(), uint32_t(image.size())), 0);
        EXPECT_EQ(image, original);
    }
    KruCompiler c(0, 0, 0, 0);
    EXPECT_EQ(c.swapImage(SRC_FSG_IMAGE, nullptr, 0), CMP_INVALID_PARAMETER);
    // Long enough to be read as a header but without the magic. The call must refuse it before it
    // changes a byte, which the last check confirms.
    Bytes junk(80, 'x');
    EXPECT_EQ(c.swapImage(SRC_FSG_IMAGE, junk.data(), uint32_t(junk.size())), CMP_FSG_FORMAT);
    EXPECT_EQ(junk, Bytes(80, 'x'));
}

// ---- FSG descriptors ------------------------------------------------------

TEST_F(KruImages, FsgDescriptorFields) {
    const Bytes image = compiled(SRC_BNF, "extern <12>, <7> .\n<<s>> = x <12> | y <7> | <12> z .");
    // The state and arc counts are read from the image itself, so the expected descriptor does not
    // depend on how the grammar was minimized.
    const size_t net = word(image, 16) + word(image, 24);
    const uint32_t states = word(image, net), arcs = word(image, net + 4 + 4 * size_t(states));
    KruCompiler c(0, 0, 0, 0);
    Bytes d;
    ASSERT_EQ(describe(c, image, SRC_FSG_IMAGE, &d), 0);
    // The extern section holds 12 and 7, padded to 8 bytes.
    const size_t externs = net + word(image, 32);
    ASSERT_EQ(word(image, 40), 8u);
    ASSERT_EQ(textAt(image, externs), "12");
    ASSERT_EQ(textAt(image, externs + 3), "7");
    // Thirteen words make a header of 52 bytes. Word 1 is that length and word 2 the total: "12"
    // and "7" with their terminators take 3 + 2 bytes, hence 57. Word 12 is the offset of the
    // names.
    const std::vector<uint32_t> expected = {512, 52, 52 + 5, 0, 0, 0, 0, 0, states, arcs, 0, 3, 52};
    ASSERT_EQ(d.size(), 57u);
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(word(d, 4 * k), expected[k]) << "word " << k;
    EXPECT_EQ(textsFrom(d, 52, d.size()), (std::vector<std::string>{"12", "7"}));

    // A name met twice is listed once; empty names (padding) not at all.
    Bytes twice = image;
    // Turns the section from "12", "7" and padding into "12", "12" and padding. The new text uses
    // one padding byte, so the section keeps its length of 8.
    twice[externs + 3] = '1', twice[externs + 4] = '2', twice[externs + 5] = 0;
    ASSERT_EQ(describe(c, twice, SRC_FSG_IMAGE, &d), 0);
    // 52 header bytes and a single "12" with its terminator.
    EXPECT_EQ(word(d, 8), 55u);
    EXPECT_EQ(textsFrom(d, 52, d.size()), (std::vector<std::string>{"12"}));
}

TEST_F(KruImages, FsgWithPoolsDescriptorFields) {
    const Bytes fsg = compiled(SRC_BNF, "extern <12> .\n<<s>> = x:5 <12> | y .");
    const Bytes image = withPools(fsg, "42", 3);
    const size_t net = word(fsg, 16) + word(fsg, 24);
    const uint32_t states = word(fsg, net), arcs = word(fsg, net + 4 + 4 * size_t(states));
    // Word 0 of an image is the offset of its trailer, and the size of the tag area stands 12
    // bytes into that.
    const uint32_t tagArea = word(fsg, word(fsg, 0) + 12);
    // A grammar without tags gives 2 here, as the vocabulary test shows. A larger value makes sure
    // that the descriptor reports the size of a real tag area.
    ASSERT_GT(tagArea, 2u);  // the tag 5

    // The generic compiler describes the pools block as well.
    Compiler generic(0, 0, 0, 0);
    Bytes d;
    ASSERT_EQ(describe(generic, image, SRC_FSG_WITH_POOLS, &d), 0);
    // Compared with the plain descriptor, the kind becomes 1024, word 3 is the task id "42" as a
    // number, word 6 the size of the tag area and word 7 the baseform count passed to withPools.
    const std::vector<uint32_t> expected = {1024, 52, 55, 42, 0, 0, tagArea, 3, states, arcs, 0, 2, 52};
    ASSERT_EQ(d.size(), 55u);
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(word(d, 4 * k), expected[k]) << "word " << k;
    EXPECT_EQ(textAt(d, 52), "12");
    ASSERT_EQ(describe(generic, fsg, SRC_FSG_IMAGE, &d), 0);
    EXPECT_EQ(word(d, 0), 512u);

    // The engine compiler describes either kind as its FSG image.
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(describe(c, image, SRC_FSG_WITH_POOLS, &d), 0);
    // The same image, but with kind 512 and zeros where the task id, tag area and baseform count
    // stood: the pools block is left out.
    const std::vector<uint32_t> fsgPart = {512, 52, 55, 0, 0, 0, 0, 0, states, arcs, 0, 2, 52};
    for (size_t k = 0; k < fsgPart.size(); ++k) EXPECT_EQ(word(d, 4 * k), fsgPart[k]) << "word " << k;

    struct Case {
        const char* what;
        Bytes image;
        int expected;
    };
    // The block starts at the FSG length rounded up to 4, the same sum that withPools uses.
    const size_t block = (fsg.size() + 3) & ~size_t(3);
    Bytes noSignature = image;
    noSignature[block + 2] = 'X';
    Bytes openTaskId = image;
    // Overwrites everything from the task id to the end of the image, so that no zero byte is left
    // to end the id.
    std::fill(openTaskId.begin() + long(block) + 68, openTaskId.end(), uint8_t('9'));
    Bytes farTrailer = image;
    // Word 0 is the trailer offset; set to the image size, it points just past the last byte.
    putWord(farTrailer, 0, uint32_t(image.size()));
    const Case bad[] = {
        {"no pools signature", noSignature, CMP_FSG_CORRUPTED},
        {"pools block at the image end", Bytes(image.begin(), image.begin() + long(block)), CMP_FSG_CORRUPTED},
        {"task id without terminator", openTaskId, CMP_FSG_CORRUPTED},
        {"trailer beyond the image", farTrailer, CMP_FSG_CORRUPTED},
    };
    for (const Case& k : bad) {
        Bytes out;
        EXPECT_EQ(describe(generic, k.image, SRC_FSG_WITH_POOLS, &out), k.expected) << k.what;
    }
}

TEST_F(KruImages, MalformedFsgDescriptorInputsAreRefused) {
    const Bytes image = compiled(SRC_BNF, "extern <12> .\n<<s>> = x:5 <12> | y .");
    const Bytes pools = withPools(image, "42", 1);
    // Some of these values aim at 32-bit sums. The first section offset 0xFFFFFFFC plus the 4 in
    // word 24 wraps to 0, which would look like a valid position. Offset 68 is the state count, as
    // the network section starts at 64 + 4.
    const std::vector<WordPatch> patches = {
        {"two grammars", 36, 2, CMP_FSG_FORMAT},
        {"network beyond the image", 32, 0x7FFFFFF0u, CMP_FSG_CORRUPTED},
        {"state count beyond the section", 68, 0x10000000u, CMP_FSG_CORRUPTED},
        {"extern section beyond the image", 40, 0xFFFFFFF0u, CMP_FSG_CORRUPTED},
        {"first section offset wraps", 16, 0xFFFFFFFCu, CMP_FSG_CORRUPTED},
    };
    Compiler generic(0, 0, 0, 0);
    expectPatchedDescriptors(generic, image, SRC_FSG_IMAGE, patches);
    Bytes d;
    Bytes badName = image;
    badName[15] = '9';
    EXPECT_EQ(describe(generic, badName, SRC_FSG_IMAGE, &d), CMP_FSG_CORRUPTED);
    // An extern name that runs to the end of its section.
    Bytes open = image;
    const size_t externs = word(image, 16) + word(image, 24) + word(image, 32);
    // Fills the section, padding included, so that no terminator is left inside its bounds.
    std::fill(open.begin() + long(externs), open.begin() + long(externs + word(image, 40)), uint8_t('1'));
    EXPECT_EQ(describe(generic, open, SRC_FSG_IMAGE, &d), CMP_FSG_CORRUPTED);

    // Every cut of an image is refused: the trailer and its tag area end it;
    // a pools image needs its block up to the task id's terminator.
    for (size_t n = 0; n < image.size(); ++n) EXPECT_NE(describe(generic, image, SRC_FSG_IMAGE, &d, n), 0) << n;
    // The padded FSG image, 68 bytes up to the task id, and "42" with its terminator.
    const size_t taskEnd = ((image.size() + 3) & ~size_t(3)) + 68 + 3;
    for (size_t n = 0; n < taskEnd; ++n) EXPECT_NE(describe(generic, pools, SRC_FSG_WITH_POOLS, &d, n), 0) << n;
    // Nine bytes of the 80-byte block are still absent here, and the image is accepted all the
    // same: the descriptor needs nothing behind the task id.
    EXPECT_EQ(describe(generic, pools, SRC_FSG_WITH_POOLS, &d, taskEnd), 0);
    // Kinds without a descriptor leave the output alone.
    void* untouched = &d;
    EXPECT_EQ(generic.readImageDescriptor(image.data(), uint32_t(image.size()), SRC_EXTERN, &untouched), 0);
    EXPECT_EQ(untouched, &d);
}

// ---- vocabulary descriptors -------------------------------------------------

class KruImageDescriptors : public KruImages {
protected:
    static VocSettings settings() {
        VocSettings s;
        s.taskId = "T1";
        s.name = "vocab";
        s.homophones = 1;
        return s;
    }
    // One network grammar with two externs and a pools record behind it.
    static Bytes twoGrammarImage(const Bytes& poolsImage) {
        VocGrammar g;
        g.id = 267;
        g.name = {'g', '1'};
        VocNetwork& n = g.network;
        // The network has 3 nodes, 5 links and 4 leafemes, and the field test expects these
        // numbers in the descriptor. Changing the lists here means changing the expected words
        // there.
        n.nodes = {{2, 0, 0}, {1, 2, 2}, {1, 3, 3}};
        n.leafemes = {101, 102, 103, 104};
        n.links = {1, 2, -1, -2, -3};
        n.weighted = true;
        n.linkWeights = {5, 6, 0, 0, 0};
        n.weightMode = 1;
        n.tagCount = 4;
        n.predecessorFlag = 0;
        n.terminatorSpan = 4;
        g.words.wordEndMap = {0};
        g.words.wordStrings = {'h', 'e', 'l', 'l', 'o', 0};
        g.words.wordCount = 1;
        g.words.externIds = {12, 7};
        // Offsets into the name bytes below: "12" with its terminator takes three bytes, so "7"
        // starts at 3.
        g.words.externNameOffsets = {0, 3};
        g.words.externNames = {'1', '2', 0, '7', 0};
        Bytes image;
        EXPECT_EQ(vocAppendGrammar(image, settings(), g), 0);

        // The 112-byte header, then the pools.
        Bytes record(112 + poolsImage.size(), 0);
        // A record starts with its own length, then its type. Type 2 marks the one that carries a
        // pools image.
        putWord(record, 0, uint32_t(record.size()));
        putWord(record, 4, 2);
        for (size_t w : {4, 5, 13, 15, 20}) putWord(record, 4 * w, 112);
        putWord(record, 4 * 21, 10000);
        std::copy(poolsImage.begin(), poolsImage.end(), record.begin() + 112);
        Bytes table;
        // The word table stays empty because the names of a pools record are taken from the
        // externs of its FSG image.
        vocWordTable(VocWordTable{}, 0, 0, table);
        EXPECT_EQ(vocAppendRecord(image, settings(), 268, {'g', '2'}, record, table), 0);
        return image;
    }
    // The text header opens with its own length as three decimal digits, so "012" means 12 bytes.
    // std::stoi throws if no digits stand there.
    static size_t headerBytes(const Bytes& image) {
        return size_t(std::stoi(std::string(image.begin(), image.begin() + 3)));
    }
};

TEST_F(KruImageDescriptors, VocabularyImageFields) {
    const Bytes fsg = compiled(SRC_BNF, "extern <12> .\n<<s>> = x <12> | y .");
    const Bytes image = twoGrammarImage(withPools(fsg, "42", 3));
    KruCompiler c(0, 0, 0, 0);
    Bytes d;
    ASSERT_EQ(describe(c, image, SRC_VOCAB_IMAGE, &d), 0);

    // Header, the network entry with its 8 bytes of extern names, the pools
    // entry with its one name, then the task id.
    const uint32_t networkEntry = 32, poolsEntry = networkEntry + 56 + 8, taskAt = poolsEntry + 55;
    const std::vector<uint32_t> header = {2048, 32, taskAt + 3, 33, 2, 0, 1, taskAt};
    ASSERT_EQ(d.size(), size_t(taskAt + 3));
    for (size_t k = 0; k < header.size(); ++k) EXPECT_EQ(word(d, 4 * k), header[k]) << "header word " << k;
    EXPECT_EQ(textAt(d, taskAt), "T1");

    // The last word is the offset of the names, counted from the start of the whole descriptor and
    // not of the entry: 32 + 56 = 88.
    const std::vector<uint32_t> network = {2048, 56, 64, 0, 0, 1, 4, 0, 3, 5, 4, 1, 2, networkEntry + 56};
    for (size_t k = 0; k < network.size(); ++k)
        EXPECT_EQ(word(d, networkEntry + 4 * k), network[k]) << "network word " << k;
    // The five name bytes are padded with zeros to 8, which keeps the next entry aligned.
    EXPECT_EQ(Bytes(d.begin() + networkEntry + 56, d.begin() + poolsEntry), (Bytes{'1', '2', 0, '7', 0, 0, 0, 0}));

    const size_t net = word(fsg, 16) + word(fsg, 24);
    const uint32_t states = word(fsg, net), arcs = word(fsg, net + 4 + 4 * size_t(states));
    // Inside a vocabulary the engine compiler does describe the pools block, with kind 1024,
    // unlike for a standalone FSG image with pools. The offset of the name is again counted from
    // the whole block.
    const std::vector<uint32_t> pools = {1024, 52, 55, 42, 0, 0, 2, 3, states, arcs, 0, 2, poolsEntry + 52};
    for (size_t k = 0; k < pools.size(); ++k) EXPECT_EQ(word(d, poolsEntry + 4 * k), pools[k]) << "pools word " << k;
    EXPECT_EQ(textAt(d, poolsEntry + 52), "12");

    // The same image without its text header; a record of type 0.
    const size_t h = headerBytes(image);
    Bytes bare;
    ASSERT_EQ(describe(c, Bytes(image.begin() + long(h), image.end()), SRC_VOCAB_IMAGE, &bare), 0);
    EXPECT_EQ(bare, d);
    Bytes typeZero = image;
    // Skips the text header, "VOCS" with its length (8 bytes), the body header (24) and the length
    // word of the first record, to reach its type.
    putWord(typeZero, h + 8 + 24 + 4, 0);
    ASSERT_EQ(describe(c, typeZero, SRC_VOCAB_IMAGE, &bare), 0);
    // 10240 is 0x2800: the 0x800 of a network entry with 0x2000 added.
    EXPECT_EQ(word(bare, networkEntry), 10240u);
}

TEST_F(KruImageDescriptors, VocabularySetNestsBothDescriptors) {
    const Bytes image = twoGrammarImage(withPools(compiled(SRC_BNF, "<<s>> = x | y ."), "42", 1));
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(addText(c, SRC_BNF, "g", "<<s>> = hello | world .", 1), 0);
    void* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(c.writeSources(&buffer, &size), 0);
    const Bytes container(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    grammarFree(buffer);

    // Text header, "SETS" and its length, the image after its text header,
    // then the container.
    const size_t h = headerBytes(image);
    Bytes set(image.begin(), image.begin() + long(h));
    set.insert(set.end(), {'S', 'E', 'T', 'S'});
    // The stored length counts "SETS" and the length word itself, so 8 is added to the two parts.
    // The text header stays outside it.
    endian::append32le(set, uint32_t(8 + image.size() - h + container.size()));
    set.insert(set.end(), image.begin() + long(h), image.end());
    set.insert(set.end(), container.begin(), container.end());

    Bytes vocab, cfgs, d;
    ASSERT_EQ(describe(c, image, SRC_VOCAB_IMAGE, &vocab), 0);
    ASSERT_EQ(describe(c, container, SRC_CFGS, &cfgs), 0);
    ASSERT_EQ(describe(c, set, SRC_VOCAB_SET, &d), 0);
    ASSERT_EQ(d.size(), 12 + vocab.size() + cfgs.size());
    // 2112 is 2048 + 64, the kinds of the two nested descriptors together. The set's own header is
    // three words: this kind, the offset of the first block and the total length.
    EXPECT_EQ(word(d, 0), 2112u);
    EXPECT_EQ(word(d, 4), 12u);
    EXPECT_EQ(word(d, 8), uint32_t(d.size()));
    // The nested blocks are the standalone ones with their offsets moved.
    const uint32_t vocabAt = 12, cfgsAt = uint32_t(12 + vocab.size());
    EXPECT_EQ(word(d, vocabAt + 28), word(vocab, 28) + vocabAt);
    EXPECT_EQ(textAt(d, word(d, vocabAt + 28)), "T1");
    // Offsets inside an entry have to move too, here the name offset in word 13 of the network
    // entry.
    EXPECT_EQ(word(d, vocabAt + 32 + 52), word(vocab, 32 + 52) + vocabAt);
    EXPECT_EQ(word(d, cfgsAt), 64u);
    ASSERT_EQ(word(cfgs, 16), 1u);
    for (size_t w = 0; w < 19; ++w) {
        // These words of the grammar entry are text offsets and grow by the position of the nested
        // block. The others are plain values and must come through unchanged.
        const bool text = w == 5 || w == 6 || w == 7 || w == 8 || w == 10 || w == 11 || w == 18;
        EXPECT_EQ(word(d, cfgsAt + 20 + 4 * w), word(cfgs, 20 + 4 * w) + (text ? cfgsAt : 0)) << w;
    }
    EXPECT_EQ(textAt(d, word(d, cfgsAt + 20 + 4 * 18)), "hello");
    // Following the moved offset must lead to the same text as in the standalone descriptor, which
    // equal numbers alone would not show.
    EXPECT_EQ(textAt(d, word(d, cfgsAt + 20 + 4 * 5)), textAt(cfgs, word(cfgs, 20 + 4 * 5)));

    // A set read as a vocabulary image describes its image; a plain image
    // is not a set.
    ASSERT_EQ(describe(c, set, SRC_VOCAB_IMAGE, &d), 0);
    EXPECT_EQ(d, vocab);
    // Without "SETS" behind the text header the input is the wrong kind of image, -102, and not a
    // damaged one, -104.
    EXPECT_EQ(describe(c, image, SRC_VOCAB_SET, &d), -102);
    // Every cut of a set is refused.
    for (size_t n = 0; n < set.size(); ++n) EXPECT_NE(describe(c, set, SRC_VOCAB_SET, &d, n), 0) << n;
}

TEST_F(KruImageDescriptors, MalformedVocabularyImagesAreRefused) {
    const Bytes image = twoGrammarImage(withPools(compiled(SRC_BNF, "<<s>> = x | y ."), "42", 1));
    const size_t h = headerBytes(image), body = h + 8, record = body + 24;
    // Follows the offsets in the image: the body starts with the offset of the directory, the
    // directory with the offset of its word table, and each record with its length, which leads to
    // the next one. The patches below depend on these positions.
    const size_t directory = body + word(image, body);
    const size_t secondRecord = record + word(image, record);
    const size_t table = directory + word(image, directory);
    // The values fall on both sides of the valid range: a directory offset of 8 lies inside the
    // 24-byte body header, and a count of 3 is one more than the records present. A count of
    // 0xFFFFFFFF would overflow a 32-bit size computed from it. The last patch overwrites the
    // start of the FSG magic, and that error is passed on as it is and not turned into -104.
    const std::vector<WordPatch> patches = {
        {"VOCS length beyond the data", h + 4, 0x00FFFFFFu, -104},
        {"directory beyond the image", body, 0x00FFFFF0u, -104},
        {"directory offset inside the body header", body, 8, -104},
        {"more grammars than records", body + 8, 3, -104},
        {"far too many grammars", body + 8, 0xFFFFFFFFu, -104},
        {"record shorter than its header", record, 16, -104},
        {"record running into the directory", record, 0x10000, -104},
        {"directory id table beyond it", directory + 8, 0x10000, -104},
        {"word table beyond the image", table, 0x10000, -104},
        {"extern names ending before they start", table + 48, 0, -104},
        {"extern names beyond their table", table + 48, 0x10000, -104},
        {"pools image that is no FSG image", secondRecord + 112 + 8, 0x58585858u, CMP_FSG_CORRUPTED},
    };
    KruCompiler c(0, 0, 0, 0);
    expectPatchedDescriptors(c, image, SRC_VOCAB_IMAGE, patches);
    Bytes d;
    // The task id must end inside its field.
    Bytes openTask = image;
    // Fills from the start of the task id up to the id table of the directory, so no zero byte
    // ends the id before the next table begins.
    std::fill(openTask.begin() + long(directory + 24), openTask.begin() + long(directory + word(image, directory + 8)),
              uint8_t('T'));
    EXPECT_EQ(describe(c, openTask, SRC_VOCAB_IMAGE, &d), -104);

    // No "VOCS" where the image must begin.
    Bytes swapped = image;
    std::memcpy(&swapped[h], "SCOV", 4);  // the other byte order
    const Bytes noTerminator(40, 'x');
    // The explicit length of 20 is needed because the literal contains zero bytes. Its text header
    // is a proper 12 bytes long, so only the four letters after it are wrong.
    const Bytes notVocs = asBytes(std::string("012 FSG T1\0\0VOXS\0\0\0\0", 20));
    for (const Bytes* bad : std::vector<const Bytes*>{&swapped, &noTerminator, &notVocs})
        EXPECT_EQ(describe(c, *bad, SRC_VOCAB_IMAGE, &d), -102);
    // Every cut of an image is refused.
    for (size_t n = 0; n < image.size(); ++n) EXPECT_NE(describe(c, image, SRC_VOCAB_IMAGE, &d, n), 0) << n;
}

}  // namespace

}  // namespace grammar
