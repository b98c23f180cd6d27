/*
 * Runs whole grammars through the compiler facade and checks what comes back: result codes, error
 * positions, stderr text and the bytes of images and containers. A test typically adds sources to
 * a fresh compiler, takes an image or container as a byte vector and compares 32-bit words at
 * fixed offsets, so these expectations pin the binary layout. Images and containers are then fed
 * back, whole, byte-swapped or damaged, to show which are accepted. String mode, global option 7
 * and the allocation countdown are set by free functions rather than on a compiler, so tests that
 * change them put them back. Buffers handed out by the facade are released with grammarFree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/compilertestenv.h"
#include "grammar/tests/support/facadeimage.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

using Bytes = std::vector<uint8_t>;

// Reads little-endian whatever the host, and as signed so that fields holding -1 compare directly.
// There is no bounds check: the caller must know that offset + 4 lies within the buffer.
int32_t word(const uint8_t* b, size_t offset) { return int32_t(endian::read32le(b + offset)); }

class BnfFacade : public testing::Test {
protected:
    void SetUp() override { compilerTestReset(); }
    // The length comes from strlen, so this serves one-byte text without embedded zeros; the
    // two-byte tests call addSource themselves with a length in bytes.
    static int add(KruCompiler& c, const char* name, const char* text, int32_t id = -1, int32_t kind = SRC_BNF,
                   const CompilerSourceExtra* extra = nullptr) {
        return c.addSource(kind, id, name, text, uint32_t(std::strlen(text)), extra);
    }
    static Bytes image(KruCompiler& c, const char* name, int* result = nullptr) {
        return facadeImage(c, SRC_CFG_IMAGE, name, result);
    }
};

TEST_F(BnfFacade, GrammarImageThroughTheFacade) {
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(add(c, "267test", "<<main>> = hello .", 267), 0);
    int r = 0;
    const Bytes b = image(c, "267test", &r);
    ASSERT_EQ(r, 0);
    ASSERT_GE(b.size(), 104u);
    EXPECT_EQ(std::memcmp(b.data(), "CFGQVDL\0", 8), 0);
    // The word at offset 16 is the size of the whole image, header included. The container test
    // relies on it to find where the image ends.
    EXPECT_EQ(word(b.data(), 16), int32_t(b.size()));
    EXPECT_EQ(word(b.data(), 20), 9);
    EXPECT_EQ(word(b.data(), 24), 47);
    EXPECT_EQ(word(b.data(), 28), 2);
    EXPECT_EQ(word(b.data(), 64), 1);
    EXPECT_EQ(word(b.data(), 68), 1);
    EXPECT_EQ(word(b.data(), 72), 1);
    EXPECT_EQ(word(b.data(), 120), -1);
    EXPECT_EQ(word(b.data(), 132), 1);
    // The full name carries the start rule.
    EXPECT_EQ(std::string(static_cast<const char*>(c.implementation()->sources()[0]->fullName.data())),
              "267test::main");
    // The smallest grammar under the name "g" is 236 bytes.
    ASSERT_EQ(add(c, "g", "<a> = x ."), 0);
    EXPECT_EQ(image(c, "g").size(), 236u);
    // r still holds 0 from the first image, so the next check proves that the failed lookup wrote
    // its own result. The bytes come back empty.
    EXPECT_EQ(image(c, "nothing", &r).size(), 0u);
    EXPECT_EQ(r, CMP_SOURCE_NOT_FOUND);
}

TEST_F(BnfFacade, FailuresOfParseAndChecks) {
    struct Case {
        const char* text;
        int result;
        int line, column;
        const char* stderrText;
    } cases[] = {
        {"<a> = +0 x .", -21, 1, 7, nullptr},
        {"<a> = x .\n <b> = y ?? .", -21, 2, 11, nullptr},
        {"<a> = <b> <c> .", -28, -1, -1,
         "Nonterminal <b> in g is not defined\n\nNonterminal <c> in g is not defined\n\n"},
        {"// nothing but a comment\n", -22, -1, -1, nullptr},
        {"extern <a> .", -22, -1, -1, nullptr},
        {"", -22, -1, -1, nullptr},
    };
    for (const Case& k : cases) {
        KruCompiler c(0, 0, 0, 0);
        // Option 7 is on just around the add, while stderr is captured, so that the message text
        // can be compared. A null stderrText means the output is not checked for that case.
        compilerSetGlobalOption(7, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(add(c, "g", k.text), k.result) << k.text;
        const std::string err = testing::internal::GetCapturedStderr();
        compilerSetGlobalOption(7, 0);
        if (k.stderrText != nullptr) {
            EXPECT_EQ(err, k.stderrText) << k.text;
        }
        // Starting from 0 makes the expected -1 meaningful: lastError has to write it even where
        // there is no position.
        int line = 0, column = 0;
        EXPECT_EQ(c.lastError(&line, &column, nullptr), k.result) << k.text;
        EXPECT_EQ(line, k.line) << k.text;
        EXPECT_EQ(column, k.column) << k.text;
        // The failed grammar is gone.
        EXPECT_TRUE(c.implementation()->sources().empty()) << k.text;
    }
}

// An unresolved include does not end the build. The main grammar stays pending, lastError names
// what is wanted, and adding that text under the same name and referrer completes it.
TEST_F(BnfFacade, IncludesArriveLater) {
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(add(c, "main", "include 1inc.bnf\n<s> = <r> z .", 1), CMP_MISSING_INCLUDES);
    void* text = nullptr;
    ASSERT_EQ(c.lastError(nullptr, nullptr, &text), CMP_MISSING_INCLUDES);
    const char* t = static_cast<const char*>(text);
    EXPECT_STREQ(t, "1inc.bnf");
    // The text holds two terminated strings back to back, the missing name and then its referrer.
    // "1inc.bnf" takes 8 characters and a terminator, so the referrer starts at 9.
    EXPECT_STREQ(t + 9, "main");
    grammarFree(text);
    // Same layout as the text from lastError: the included name, a zero, then the grammar that
    // asked for it. The literal's own terminator closes the second string.
    const char names[] = "1inc.bnf\0main";
    const CompilerSourceExtra include{0, names};
    ASSERT_EQ(add(c, "1inc.bnf", "<r> = x | y .", -1, SRC_BNF_INCLUDE, &include), 0);
    // With its only include delivered, the main grammar is no longer pending and its image can be
    // taken.
    EXPECT_EQ(c.implementation()->pendingSource(), nullptr);
    const Bytes b = image(c, "main");
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(word(b.data(), 64), 2);  // <s> and <r>

    // An error in the included text fails the main grammar at its position.
    KruCompiler d(0, 0, 0, 0);
    ASSERT_EQ(add(d, "main", "include 1inc.bnf\n<s> = <r> .", 1), CMP_MISSING_INCLUDES);
    EXPECT_EQ(add(d, "1inc.bnf", "<r> = x |", -1, SRC_BNF_INCLUDE, &include), -21);
    int line = 0, column = 0;
    EXPECT_EQ(d.lastError(&line, &column, nullptr), -21);
    EXPECT_EQ(line, 1);
    // Line and column count within the included text, not the main one. "<r> = x |" has 9
    // characters, so column 10 is just past its end, where the next token was expected.
    EXPECT_EQ(column, 10);
}

// Imports through the compiler's source list, behind the JSGF front end
// while one is registered: two imported grammars exporting <x> make the
// reference ambiguous.
TEST_F(BnfFacade, AmbiguousImportsThroughTheJsgfFrontEnd) {
    KruCompiler c(0, 0, 0, 0);
    const int first =
        add(c, "main", "grammar main; import <pkg.a.*>; import <pkg.b.*>; public <s> = <x>;", 1, SRC_JSGF);
    ASSERT_EQ(first, CMP_MISSING_INCLUDES);
    const char namesA[] = "pkg.a\0main";
    const char namesB[] = "pkg.b\0main";
    const CompilerSourceExtra a{0, namesA}, b{0, namesB};
    // One import is still outstanding, so the result is again CMP_MISSING_INCLUDES. The clash over
    // <x> can only show once pkg.b has arrived as well, which is why its add is the one that
    // fails.
    EXPECT_EQ(add(c, "pkg.a", "grammar pkg.a; public <x> = wa;", -1, SRC_JSGF_INCLUDE, &a), CMP_MISSING_INCLUDES);
    compilerSetGlobalOption(7, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(add(c, "pkg.b", "grammar pkg.b; public <x> = wb;", -1, SRC_JSGF_INCLUDE, &b), -49);
    const std::string err = testing::internal::GetCapturedStderr();
    compilerSetGlobalOption(7, 0);
    // Each candidate is written as the source name, "<" and its referrer.
    EXPECT_EQ(err, "Rule reference <x> is ambiguous, found in: pkg.a<main and pkg.b<main\n");
}

TEST_F(BnfFacade, ImagesRoundTripThroughAddSource) {
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(add(c, "g", "<a> = (x | y) z:3 <b>* . <b> = {w v} | +2 u ."), 0);
    const Bytes original = image(c, "g");
    ASSERT_EQ(c.addSource(SRC_CFG_IMAGE, -1, "img", original.data(), uint32_t(original.size()), nullptr), 0);
    // The image was added under another name, "img", yet reads back byte for byte, so the name
    // given to addSource leaves no trace in it.
    EXPECT_EQ(image(c, "img"), original);

    // Swapping twice restores the bytes.
    Bytes swapped = original;
    ASSERT_EQ(c.swapImage(SRC_CFG_IMAGE, swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_NE(swapped, original);
    ASSERT_EQ(c.swapImage(SRC_CFG_IMAGE, swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_EQ(swapped, original);

    // Each case changes one byte of a valid image. Offset 6 is the last letter of the "CFGQVDL"
    // signature, offset 20 the low byte of the word that is otherwise 9, and offset 64 the low
    // byte of the rule count. The signature, that word and the contents each have their own result
    // code.
    struct Corrupt {
        size_t offset;
        uint8_t value;
        int result;
    } corrupt[] = {{6, 'X', -102}, {20, 8, -103}, {64, 9, -104}, {104 + 12, 7, -104}};
    for (const Corrupt& k : corrupt) {
        KruCompiler d(0, 0, 0, 0);
        Bytes bad = original;
        bad[k.offset] = k.value;
        EXPECT_EQ(d.addSource(SRC_CFG_IMAGE, -1, "bad", bad.data(), uint32_t(bad.size()), nullptr), k.result)
            << k.offset;
        // A refused image must not stay behind in the source list.
        EXPECT_TRUE(d.implementation()->sources().empty());
    }
}

// Pins the container layout for one source: a 48-byte header, one 16-byte entry at 48, the names
// at 64 and the image at 80. The name takes 13 characters and a terminator, 14 bytes rounded up to
// 16, hence 64 + 16 = 80.
TEST_F(BnfFacade, ContainerOfTheSources) {
    for (int sequential : {0, 1}) {
        KruCompiler c(0, 0, 0, 0);
        c.setOption(OPT_SEQUENTIAL_IDS, sequential);
        ASSERT_EQ(add(c, "267test", "<<main>> = hello .", 267), 0);
        void* buffer = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(c.writeSources(&buffer, &size), 0);
        const auto* b = static_cast<const uint8_t*>(buffer);
        EXPECT_EQ(std::memcmp(b, "CFGS", 4), 0);
        EXPECT_EQ(word(b, 4), int32_t(size));
        EXPECT_EQ(word(b, 12), 1);
        EXPECT_EQ(word(b, 16), 48);
        EXPECT_EQ(word(b, 20), 16);
        EXPECT_EQ(word(b, 24), 64);
        EXPECT_EQ(word(b, 28), 16);  // "267test::main" and its terminator, aligned
        EXPECT_EQ(word(b, 32), 1);
        EXPECT_EQ(word(b, 36), 80);
        EXPECT_EQ(word(b, 44), 0);
        // The entry starts with the grammar's id, 267 as given to add, or a number counted from 0
        // when OPT_SEQUENTIAL_IDS is set.
        EXPECT_EQ(word(b, 48), sequential != 0 ? 0 : 267);
        EXPECT_EQ(word(b, 52), 64);
        EXPECT_EQ(word(b, 56), 80);
        EXPECT_EQ(word(b, 60), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(b + 64), "267test::main");
        EXPECT_EQ(std::memcmp(b + 80, "CFGQVDL", 8), 0);
        // The image's own size plus its offset gives the container's size, so nothing follows the
        // image.
        EXPECT_EQ(uint32_t(word(b, 80 + 16)) + 80, size);

        // swapImage works in place, so a copy is swapped and the written buffer stays as the
        // reference. The signature is swapped as a 32-bit word too, turning "CFGS" into "SGFC"; a
        // second swap restores all bytes.
        Bytes container(b, b + size);
        ASSERT_EQ(c.swapImage(SRC_CFGS, container.data(), size), 0);
        EXPECT_EQ(std::memcmp(container.data(), "SGFC", 4), 0);
        ASSERT_EQ(c.swapImage(SRC_CFGS, container.data(), size), 0);
        EXPECT_EQ(std::memcmp(container.data(), b, size), 0);
        grammarFree(buffer);
    }
    KruCompiler empty(0, 0, 0, 0);
    void* buffer = nullptr;
    uint32_t size = 0;
    // Without sources there is nothing to write, and the call fails instead of giving an empty
    // container.
    EXPECT_EQ(empty.writeSources(&buffer, &size), CMP_INVALID_REQUEST);
}

TEST_F(BnfFacade, Utf16GrammarImage) {
    KruCompiler c(1, 0, 0, 0);
    const char16_t name[] = u"g";
    const std::u16string text = u"<a> = x | +3 y .";
    // Lengths are in bytes, not characters, so the count of 16-bit units is doubled.
    ASSERT_EQ(c.addSource(SRC_BNF, -1, name, text.c_str(), uint32_t(text.size() * 2), nullptr), 0);
    void* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(c.getImage(SRC_CFG_IMAGE, name, &buffer, &size), 0);
    const Bytes b(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    grammarFree(buffer);
    // Grammar strings "g", "ISO-8859.1", "En_US" in 16-bit units.
    EXPECT_EQ(word(b.data(), 84), 2 * 19);
    const size_t strings = 104 + 32 + 60 + 48;
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(b.data() + strings)), u"g");
    // "g" and its terminator are two units, so the next string starts 4 bytes on.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(b.data() + strings + 4)), u"ISO-8859.1");
    const char16_t copy[] = u"copy";
    ASSERT_EQ(c.addSource(SRC_CFG_IMAGE, -1, copy, b.data(), uint32_t(b.size()), nullptr), 0);
    ASSERT_EQ(c.getImage(SRC_CFG_IMAGE, copy, &buffer, &size), 0);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size), b);
    grammarFree(buffer);
    compilerSetStringMode(0);
}

TEST_F(BnfFacade, OutOfMemoryAtEveryAllocation) {
    // Each run fails one more allocation later; every run ends in 0 or -50
    // and leaves nothing behind (the sanitizer build checks for leaks).
    const char* text = "<s> = (a | b:1) <t>* -> (x {1} y) | +2 c . <t> = d? e .";
    int failures = 0, last = -1;
    // The bound must exceed the number of allocations in one add and image, so that the final runs
    // succeed. If the build outgrows 400 allocations, last stays -1 and the final check fails; the
    // bound then has to be raised.
    for (long n = 0; n < 400; ++n) {
        KruCompiler c(0, 0, 0, 0);
        grammarTestFailAllocations(n);
        const int r = add(c, "g", text);
        int imageResult = 0;
        // The image is taken under the same countdown, so once n is larger than the allocations of
        // add, the failure moves on into the image writer.
        const Bytes b = r == 0 ? image(c, "g", &imageResult) : Bytes();
        // Injection ends before the checks.
        grammarTestFailAllocations(-1);
        EXPECT_TRUE(r == 0 || r == CMP_OUT_OF_MEMORY) << n << " " << r;
        EXPECT_TRUE(imageResult == 0 || imageResult == CMP_OUT_OF_MEMORY) << n << " " << imageResult;
        if (r != 0 || imageResult != 0) ++failures;
        last = r == 0 && imageResult == 0 && !b.empty() ? 0 : -1;
        // Clears the out-of-memory condition so that one run cannot affect the next.
        compilerClearOutOfMemory();
    }
    EXPECT_GT(failures, 20);
    EXPECT_EQ(last, 0);
}

TEST_F(BnfFacade, ContainerReadBackAsImageSources) {
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(add(c, "267test", "<<main>> = hello | world .", 267), 0);
    const Bytes original = image(c, "267test");
    void* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(c.writeSources(&buffer, &size), 0);
    const Bytes container(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    grammarFree(buffer);

    // A filter is a list of grammar ids closed by -1 and passed with tag 1. Id 267 is in the
    // container and is accepted, 5 is not and gives CMP_FILTER_RULE_NOT_FOUND, and tag 2 is
    // refused. For the empty list no record is passed at all, so its tag plays no part.
    struct Case {
        std::vector<int32_t> filter;  // empty: no filter record
        int32_t tag;
        int result;
    } cases[] = {
        {{}, 1, 0},
        {{267, -1}, 1, 0},
        {{5, -1}, 1, CMP_FILTER_RULE_NOT_FOUND},
        {{-1}, 2, CMP_INVALID_PARAMETER},
    };
    for (const Case& k : cases) {
        KruCompiler d(0, 0, 0, 0);
        const CompilerSourceExtra filter{k.tag, k.filter.data()};
        EXPECT_EQ(d.addSource(SRC_CFGS, 9, "cont", container.data(), uint32_t(container.size()),
                              k.filter.empty() ? nullptr : &filter),
                  k.result);
        if (k.result == 0) {
            // Sources read from a container are named after it: "cont", then "::", then the full
            // name stored inside.
            EXPECT_EQ(image(d, "cont::267test::main"), original);
        }
    }

    // Another string mode, a foreign byte order and damaged offsets.
    Bytes wide = container;
    // The word at 44 is the string mode, 0 for one-byte strings as written above.
    wide[44] = 1;
    KruCompiler e(0, 0, 0, 0);
    compilerSetGlobalOption(7, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.addSource(SRC_CFGS, 9, "cont", wide.data(), uint32_t(wide.size()), nullptr), -59);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Incompatible string coding found in loaded FSGwPool: 1 current setting: 0\n");
    compilerSetGlobalOption(7, 0);
    Bytes swapped = container;
    ASSERT_EQ(e.swapImage(SRC_CFGS, swapped.data(), uint32_t(swapped.size())), -59);  // refused: stored -59
    // A new compiler is needed because e keeps its -59 and refuses further work. The swapped
    // container is then rejected by addSource until it is swapped back.
    KruCompiler f(0, 0, 0, 0);
    ASSERT_EQ(f.swapImage(SRC_CFGS, swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_EQ(f.addSource(SRC_CFGS, 9, "cont", swapped.data(), uint32_t(swapped.size()), nullptr), -45);
    // Offsets 52 and 56 hold the positions of the name and the image. Setting the third byte to
    // 0x7F adds 0x7F0000, so 64 becomes 8323136, far beyond the end.
    for (size_t offset : {size_t(52), size_t(56)}) {
        KruCompiler g(0, 0, 0, 0);
        Bytes bad = container;
        bad[offset + 2] = 0x7F;
        EXPECT_EQ(g.addSource(SRC_CFGS, 9, "cont", bad.data(), uint32_t(bad.size()), nullptr), -104) << offset;
    }
    KruCompiler h(0, 0, 0, 0);
    // 40 bytes are less than the 48-byte header.
    EXPECT_EQ(h.addSource(SRC_CFGS, 9, "cont", container.data(), 40, nullptr), -104);
}

// Two-byte names start on even offsets, as written; an odd one is refused,
// never read as misaligned characters.
TEST_F(BnfFacade, TwoByteContainerWithAnOddNameOffsetIsRefused) {
    static const char16_t name[] = u"267test";
    static const char16_t text[] = u"<<main>> = hello .";
    Bytes container;
    {
        KruCompiler c(1, 0, 0, 0);
        // The two bytes of the terminator are left out of the length.
        ASSERT_EQ(c.addSource(SRC_BNF, 267, name, text, uint32_t(sizeof text - 2), nullptr), 0);
        void* buffer = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(c.writeSources(&buffer, &size), 0);
        container.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        grammarFree(buffer);
    }
    static const char16_t contName[] = u"cont";
    struct Case {
        int delta;
        int result;
    } cases[] = {{0, 0}, {1, -104}, {-1, -104}};
    for (const Case& k : cases) {
        Bytes bytes = container;
        // Adding uint32_t(-1) wraps round and subtracts 1, so both signs give an odd offset next
        // to the original. The delta of 0 shows that the rewritten container is otherwise
        // accepted.
        endian::write32le(bytes.data() + 52, endian::read32le(bytes.data() + 52) + uint32_t(k.delta));
        KruCompiler d(1, 0, 0, 0);
        EXPECT_EQ(d.addSource(SRC_CFGS, 9, contName, bytes.data(), uint32_t(bytes.size()), nullptr), k.result)
            << k.delta;
    }
    compilerSetStringMode(0);
}

}  // namespace

}  // namespace grammar
