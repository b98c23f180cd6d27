/*
 * Tests the binary image of a grammar: writing, loading, byte swapping, packing into containers
 * and describing. Text is parsed, checked and written to a byte vector, and tests then read or
 * damage single words at fixed offsets. An image has 8 signature bytes and 24 header words, so
 * records begin at byte 104: rules of 16 bytes, alternatives of 20 and items of 16, each table
 * with one extra closing record, then tags and translations, and the strings last. Changing a
 * record size or the header shifts nearly all offsets used here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/frontends/parserbase.h"
#include "grammar/src/model/cfgimage.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/grammartext.h"
#include "grammar/tests/support/logtables.h"
#include "syslayer/byteorder.h"

namespace grammar {

using grammartext::parse;
using grammartext::print;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads little-endian whatever the host order is, so a word of a swapped image shows up with its
// bytes reversed.
int32_t word(const Bytes& b, size_t offset) { return int32_t(endian::read32le(b, offset)); }

void setWord(Bytes& b, size_t offset, int32_t v) { endian::write32le(&b[offset], uint32_t(v)); }

class CfgImageTest : public testing::Test {
protected:
    void SetUp() override {
        installFormulaLogTables();
        compilerSetGlobalOption(7, 0);
        compilerSetStringMode(0);
    }

    // Parses and checks a BNF grammar and writes its image.
    Bytes image(const char* text) {
        // The parsed grammar is kept in a member so that a test can print or rewrite it after the
        // image is made; the next call replaces it. EXPECT is used because ASSERT works only in
        // functions that return void.
        parsed_ = parse(text);
        EXPECT_EQ(parsed_->result, 0) << text;
        EXPECT_EQ(grammartext::check(*parsed_->grammar), 0) << text;
        const uint32_t size = parsed_->grammar->imageSize();
        Bytes b(size);
        EXPECT_EQ(cfgWriteImage(parsed_->grammar.get(), b.data(), size), int(size));
        return b;
    }

    // Loads an image into a fresh grammar; the result.
    int load(const Bytes& b, std::unique_ptr<CfgGrammar>* out = nullptr) {
        auto g = std::make_unique<CfgGrammar>(nullptr, nullptr);
        const int r = g->loadImage(b.data(), uint32_t(b.size()));
        // The grammar is handed out even when loading failed, so the caller has to look at the
        // result first.
        if (out != nullptr) *out = std::move(g);
        return r;
    }

    std::unique_ptr<grammartext::Parsed> parsed_;
};

TEST_F(CfgImageTest, SmallestGrammarByteByByte) {
    const Bytes b = image("<a> = x .");
    ASSERT_EQ(b.size(), 236u);
    EXPECT_EQ(std::memcmp(b.data(), "CFGQVDL\0", 8), 0);
    const int32_t header[24] = {
        0,    // grammar name "g"
        0,    // source name "g"
        236,  // total size
        9,   47,
        2,       // BNF
        1,   0,  // version
        1,   2,  // code page, language
        0,   0,
        0,  // header tags
        0,  // start rule
        1,   1,  1, 0, 0,
        19,  // "g" "ISO-8859.1" "En_US"
        1,   2,
        0,  // tags
        2,  // rule names
    };
    // Header word k lies at byte 8 + 4k: the total size is word 2 at byte 16, the version word 3
    // at byte 20 and the rule count word 14 at byte 64.
    for (int k = 0; k < 24; ++k) EXPECT_EQ(word(b, 8 + 4 * size_t(k)), header[k]) << "word " << k + 2;
    // A closing record carries the end of the last range. The rule's first alternative is 0 and
    // the closing rule says 1, so the rule owns alternative 0 alone; the item index in the closing
    // alternative works the same way. The 26 words take 104 bytes, which puts the strings at 208.
    const int32_t records[] = {
        // rule (-2, "a", flags 0, first alternative 0) and its closing record
        -2,
        0,
        0,
        0,
        -1,
        -1,
        0,
        1,
        // alternative (weight 0, rule 0, 0, item 0, translation 0), closing
        0,
        0,
        0,
        0,
        0,
        INT32_MIN,
        -1,
        0,
        1,
        0,
        // item (terminal, tag 0, no language, "x"), closing
        1,
        0,
        -2,
        0,
        -1,
        0,
        -2,
        -1,
    };
    for (size_t k = 0; k < sizeof records / sizeof records[0]; ++k)
        EXPECT_EQ(word(b, 104 + 4 * k), records[k]) << "record word " << k;
    // Three string tables follow, each padded to four bytes: 19 bytes of header strings become 20,
    // and the terminal x and the rule name a take 2 bytes each and become 4. That makes 28, and
    // 208 + 28 = 236.
    const std::string strings(reinterpret_cast<const char*>(b.data()) + 208, 28);
    EXPECT_EQ(strings, std::string("g\0ISO-8859.1\0En_US\0\0x\0\0\0a\0\0\0", 28));
}

// One rule, one alternative and one item again, so the tables start at 104, 136 and 176 as in the
// smallest grammar.
TEST_F(CfgImageTest, RootRuleImageLayout) {
    const Bytes b = image("<<main>> = hello .");
    EXPECT_EQ(word(b, 20), 9);
    EXPECT_EQ(word(b, 24), 47);
    EXPECT_EQ(word(b, 28), 2);
    EXPECT_EQ(word(b, 64), 1);
    EXPECT_EQ(word(b, 68), 1);
    EXPECT_EQ(word(b, 72), 1);
    EXPECT_EQ(word(b, 104 + 8), 1);  // public
    const int32_t closing[] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(word(b, 120 + 4 * size_t(k)), closing[k]);
    EXPECT_EQ(word(b, 136 + 20 + 0), INT32_MIN);  // closing alternative at 156
    EXPECT_EQ(word(b, 176 + 16 + 4), 0);          // closing item: T at 196
    EXPECT_EQ(word(b, 16), int32_t(b.size()));
}

TEST_F(CfgImageTest, SharedGroupIsOneRecord) {
    const Bytes b = image("<a> = (x | y) z . <b> = (x | y) w .");
    EXPECT_EQ(word(b, 64), 3);  // a, b and the group
    // The alternative count is read from the header, and one is added for the closing record. With
    // one alternative each for a and b and two for the group, items start at 104 + 64 + 100 = 268.
    const size_t items = 104 + 16 * 4 + 20 * (size_t(word(b, 68)) + 1);
    // First item of a and of b: references (-2, record 2).
    EXPECT_EQ(word(b, items + 8), -2);
    EXPECT_EQ(word(b, items + 12), 2);
    // Rule a has two items, the group and z, so the first item of b is 2 * 16 = 32 bytes further
    // on.
    EXPECT_EQ(word(b, items + 32 + 8), -2);
    EXPECT_EQ(word(b, items + 32 + 12), 2);
}

TEST_F(CfgImageTest, TagsAndTranslationsAreWritten) {
    const Bytes b = image("<a> = x:1 y:2 -> (one {1} two) | z .");
    EXPECT_EQ(word(b, 76), 2);  // tag references
    EXPECT_EQ(word(b, 80), 2);  // translations
    // One rule, two alternatives and three items, each plus a closing record, take 32, 60 and 64
    // bytes, so the tags start at 260. Tag references are one word each, and translations are
    // pairs of a tag and a number.
    const size_t tagTable = 104 + 32 + 60 + 64;
    EXPECT_EQ(word(b, tagTable), 0);
    EXPECT_EQ(word(b, tagTable + 4), 1);
    // Translations: ("one ", 1), (" two", 0) as tags 2 and 3.
    EXPECT_EQ(word(b, tagTable + 8), 2);
    EXPECT_EQ(word(b, tagTable + 12), 1);
    EXPECT_EQ(word(b, tagTable + 16), 3);
    EXPECT_EQ(word(b, tagTable + 20), 0);
    // Second alternative starts at item 2 and translation 2.
    EXPECT_EQ(word(b, 136 + 20 + 12), 2);
    EXPECT_EQ(word(b, 136 + 20 + 16), 2);
}

TEST_F(CfgImageTest, RoundTripThroughTheReader) {
    // Between them the texts cover groups, tags, repetition, optional parts, weights, a root rule
    // and an extern. Printing compares the loaded grammar with the parsed one, and writing it
    // again must give the same bytes.
    for (const char* text :
         {"<a> = x .", "<a> = (x | y) z:3 <b>* . <b> = {w v} | +2 u .", "<<m>> = <e> a . extern <e> ."}) {
        const Bytes b = image(text);
        std::unique_ptr<CfgGrammar> g;
        ASSERT_EQ(load(b, &g), 0) << text;
        EXPECT_EQ(g->imageSize(), b.size()) << text;
        EXPECT_EQ(print(*g), print(*parsed_->grammar)) << text;
        Bytes again(b.size());
        ASSERT_EQ(cfgWriteImage(g.get(), again.data(), uint32_t(again.size())), int(b.size()));
        EXPECT_EQ(again, b) << text;
    }
}

TEST_F(CfgImageTest, WriterRefusesAShortBuffer) {
    const Bytes b = image("<a> = x .");
    Bytes small(b.size() - 4);
    EXPECT_EQ(cfgWriteImage(parsed_->grammar.get(), small.data(), uint32_t(small.size())), -1);
}

TEST_F(CfgImageTest, SignatureVersionAndSize) {
    const Bytes good = image("<a> = x .");
    // There is one code per kind of refusal: -102 for the signature, -103 for the version and -104
    // for a size that does not fit. One byte too many is refused like one too few, since the
    // header states the exact total.
    Bytes badSignature = good;
    badSignature[6] = 'X';
    EXPECT_EQ(load(badSignature), -102);
    Bytes version8 = good;
    setWord(version8, 20, 8);
    EXPECT_EQ(load(version8), -103);
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(load(longer), -104);
    EXPECT_EQ(load(Bytes(good.begin(), good.begin() + 50)), -104);
}

TEST_F(CfgImageTest, CorruptImagesNeverReadOutsideTheirBuffer) {
    const Bytes good = image("<a> = (x | y) z:3 <b>* . <b> = {w v} | u .");
    // Every truncation.
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + long(n));
        EXPECT_NE(load(cut), 0) << n;
    }
    // Every word of header and records set to values just outside the
    // tables, and to huge ones.
    const size_t stringsAt = size_t(good.size()) - 44;
    // The signature in front and the strings behind are left out; the words between them are
    // changed one at a time.
    for (size_t offset = 8; offset < stringsAt; offset += 4) {
        for (int32_t v : {-7, -1, 1000, 0x40000000, INT32_MAX}) {
            Bytes bad = good;
            setWord(bad, offset, v);
            // Some of these values are legal in some words, so a successful load is accepted too.
            // A read outside the buffer would show as a crash or under a memory checker, not in
            // the result code.
            const int r = load(bad);
            EXPECT_TRUE(r == 0 || r == -104 || r == -103) << offset << " " << v << " " << r;
        }
    }
    // Specific faults: start rule, referenced rule, header tags, strings.
    struct Fault {
        size_t offset;
        int32_t value;
    } faults[] = {
        {60, 5},
        {56, 1},
        {8, 9},
        {44, 99},
    };
    // Offset 60 is the start rule and 56 the header tags. Offsets 8 and 44 are string indexes for
    // the grammar name and the language; the header has only three strings, so 9 and 99 lie past
    // the end.
    for (const Fault& f : faults) {
        Bytes bad = good;
        setWord(bad, f.offset, f.value);
        EXPECT_EQ(load(bad), -104) << f.offset;
    }
}

TEST_F(CfgImageTest, SwappingTwiceRestoresTheBytes) {
    const Bytes good = image("<a> = x:1 -> t | +3 y . <b> = <a> w .");
    Bytes b = good;
    ASSERT_EQ(cfgSwapImage(b.data(), uint32_t(b.size())), 0);
    EXPECT_NE(b, good);
    EXPECT_EQ(std::memcmp(b.data(), "CFGQVDL", 8), 0);
    // Weights keep the writer's order; header words are converted.
    EXPECT_EQ(word(b, 136), word(good, 136));
    EXPECT_EQ(word(b, 20), 0x09000000);
    ASSERT_EQ(cfgSwapImage(b.data(), uint32_t(b.size())), 0);
    EXPECT_EQ(b, good);

    Bytes v8 = good;
    // Version 8 is refused in both byte orders, so the swapper looks at the version before and
    // after conversion.
    setWord(v8, 20, 8);
    EXPECT_EQ(cfgSwapImage(v8.data(), uint32_t(v8.size())), -103);
    setWord(v8, 20, 0x08000000);
    EXPECT_EQ(cfgSwapImage(v8.data(), uint32_t(v8.size())), -103);
    Bytes huge = good;
    // 0x10000000 rules of 16 bytes make 2^32, which wraps to 0 in 32 bits. A size check done in
    // that width could take the table for an empty one.
    setWord(huge, 64, 0x10000000);
    EXPECT_EQ(cfgSwapImage(huge.data(), uint32_t(huge.size())), -104);
    EXPECT_EQ(huge.size(), good.size());
}

// A container of the images by hand: header, one entry per image, names,
// images.
Bytes container(const std::vector<Bytes>& images) {
    // For two images the parts are 48 bytes of header, 32 of entries and 16 of names, so the first
    // image lies at byte 96. The names stay zero.
    const uint32_t entries = uint32_t(images.size());
    const uint32_t names = 8 * entries;
    Bytes c(48 + 16 * entries + names);
    uint32_t imageBytes = 0;
    for (const Bytes& i : images) imageBytes += uint32_t(i.size());
    setWord(c, 0, int32_t(CFGS_MAGIC));
    setWord(c, 4, int32_t(c.size() + imageBytes));
    setWord(c, 12, int32_t(entries));
    setWord(c, 16, 48);
    setWord(c, 20, int32_t(16 * entries));
    setWord(c, 24, int32_t(48 + 16 * entries));
    setWord(c, 28, int32_t(names));
    setWord(c, 32, int32_t(entries));
    setWord(c, 36, int32_t(48 + 16 * entries + names));
    setWord(c, 40, int32_t(imageBytes));
    uint32_t at = uint32_t(c.size());
    for (uint32_t e = 0; e < entries; ++e) {
        setWord(c, 48 + 16 * e, int32_t(e + 7));
        setWord(c, 48 + 16 * e + 4, int32_t(48 + 16 * entries + 8 * e));
        // An entry stores only where its image starts. The image's length is in its own header, at
        // byte 16.
        setWord(c, 48 + 16 * e + 8, int32_t(at));
        at += uint32_t(images[e].size());
    }
    for (const Bytes& i : images) c.insert(c.end(), i.begin(), i.end());
    return c;
}

TEST_F(CfgImageTest, ContainerSwapsWithItsImages) {
    const Bytes one = image("<a> = x .");
    const Bytes two = image("<a> = x y | z . <b> = <a> .");
    const Bytes good = container({one, two});
    Bytes c = good;
    ASSERT_EQ(cfgSwapContainer(c.data(), uint32_t(c.size())), 0);
    EXPECT_EQ(std::memcmp(c.data(), "SGFC", 4), 0);
    EXPECT_EQ(word(c, 48), 0x07000000);
    ASSERT_EQ(cfgSwapContainer(c.data(), uint32_t(c.size())), 0);
    EXPECT_EQ(c, good);

    Bytes badMagic = good;
    badMagic[1] = 'X';
    EXPECT_EQ(cfgSwapContainer(badMagic.data(), uint32_t(badMagic.size())), -45);
    // An image size that leaves the image area, and a zero size, are refused.
    for (int32_t size : {0, 4, int32_t(good.size()) * 2}) {
        Bytes bad = good;
        setWord(bad, 48 + 32 + 16 + 16, size);  // first image, word 4
        EXPECT_EQ(cfgSwapContainer(bad.data(), uint32_t(bad.size())), -104) << size;
    }
    // Forty bytes cannot hold the 48-byte container header.
    EXPECT_EQ(cfgSwapContainer(c.data(), 40), -104);
}

TEST_F(CfgImageTest, DescriptorsOfImagesAndContainers) {
    const Bytes one = image("<a> = x .");
    void* block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(cfgReadDescriptor(one.data(), uint32_t(one.size()), 32, &block, &size), 0);
    // The strings: the terminal, then "g", "En_US", "ISO-8859.1" (each
    // header text once).
    ASSERT_EQ(size, 76u + 21u);
    // The block belongs to the caller and must be released with grammarFree, so it is copied
    // first.
    const Bytes d(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    grammarFree(block);
    // The descriptor is 19 words, 76 bytes, followed by the strings. x is at 76, g at 78, En_US at
    // 80 and ISO-8859.1 at 86, ending at 97, the total in word 2. Equal texts are stored once,
    // which is why 78 appears several times.
    const int32_t words[19] = {32, 76, 97, 9, 4, 78, 78, 86, 80, 128, 78, 78, 0, 0, 1, 1, 1, 1, 76};
    for (int k = 0; k < 19; ++k) EXPECT_EQ(word(d, 4 * size_t(k)), words[k]) << "word " << k;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()) + 76, 21),
              std::string("x\0g\0En_US\0ISO-8859.1\0", 21));

    const Bytes two = image("<a> = y z | w .");
    const Bytes c = container({one, two});
    ASSERT_EQ(cfgReadDescriptor(c.data(), uint32_t(c.size()), 64, &block, &size), 0);
    const Bytes cd(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    grammarFree(block);
    EXPECT_EQ(word(cd, 0), 64);
    EXPECT_EQ(word(cd, 4), 20);
    EXPECT_EQ(word(cd, 8), int32_t(size));
    EXPECT_EQ(word(cd, 16), 2);
    // A container's descriptor has 20 bytes in front and 76 per image, with the strings of all
    // images behind them. The first strings start at 20 + 152 = 172 and take 21 bytes, so those of
    // the second image start at 193. Offsets count from the start of the whole block.
    const size_t second = 20 + 76;
    EXPECT_EQ(word(cd, 20 + 4 * 18), int32_t(20 + 2 * 76));
    EXPECT_EQ(word(cd, second + 4 * 17), 3);  // y z w
    EXPECT_EQ(word(cd, second + 4 * 16), 2);  // alternatives
    EXPECT_EQ(word(cd, second + 4 * 18), int32_t(20 + 2 * 76 + 21));
    EXPECT_STREQ(reinterpret_cast<const char*>(cd.data()) + word(cd, second + 4 * 8), "En_US");

    Bytes bad = one;
    bad[0] = 'X';
    EXPECT_EQ(cfgReadDescriptor(bad.data(), uint32_t(bad.size()), 32, &block, &size), -102);
    EXPECT_EQ(cfgReadDescriptor(one.data(), 60, 32, &block, &size), -104);
    Bytes swapped = c;
    ASSERT_EQ(cfgSwapContainer(swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_EQ(cfgReadDescriptor(swapped.data(), uint32_t(swapped.size()), 64, &block, &size), -102);
    Bytes badArea = c;
    // The image area starts at byte 96, so giving it the size of the whole container makes it run
    // past the end.
    setWord(badArea, 40, int32_t(c.size()));
    EXPECT_EQ(cfgReadDescriptor(badArea.data(), uint32_t(badArea.size()), 64, &block, &size), -104);
}

// Only complete units are swapped: of six bytes the last two stay as they are in the 32-bit case,
// and of five the last one in the 16-bit case.
TEST_F(CfgImageTest, ByteSwapHelpers) {
    uint8_t b[6] = {1, 2, 3, 4, 5, 6};
    swapBytes32(b, 6);
    EXPECT_EQ(Bytes(b, b + 6), (Bytes{4, 3, 2, 1, 5, 6}));
    uint8_t c[5] = {1, 2, 3, 4, 5};
    swapBytes16(c, 5);
    EXPECT_EQ(Bytes(c, c + 5), (Bytes{2, 1, 4, 3, 5}));
}

}  // namespace

}  // namespace grammar
