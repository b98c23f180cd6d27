/*
 * Tests the image that carries a compiled grammar together with its baseforms: a plain FSG image,
 * zero bytes up to a multiple of 4, then a signed block of settings, phones and word references.
 * Small and Rich build an automaton and a matching Ldfa, writeFsgWithPools turns them into bytes,
 * and readFsgWithPools or fsgPoolsSwap is run on those bytes, whole, damaged or cut short. The
 * result codes separate a missing or broken block (-33), incompatible settings or headers (-34)
 * and failed allocation or counts too large (-50). The last tests wrap the same image into a
 * vocabulary record. The string mode is global and is read while fixtures and settings are built,
 * so it has to be set before them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/automata/fabase.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/stringset.h"
#include "grammar/src/vocabulary/fsgpools.h"
#include "grammar/src/vocabulary/kruvoc.h"
#include "grammar/src/vocabulary/ldfa.h"
#include "grammar/src/vocabulary/ldfanetwork.h"
#include "grammar/src/vocabulary/leafgraph.h"
#include "grammar/tests/support/datedimagetest.h"
#include "grammar/tests/support/fabuild.h"
#include "grammar/tests/support/fatext.h"
#include "grammar/tests/support/fsgimage.h"
#include "grammar/tests/support/poolcloudfixture.h"
#include "grammar/tests/support/vocdecode.h"
#include "grammar/tests/support/vocfixture.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

// Words inside the image only: .at() throws (and fails the test) past its end.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return endian::read32le(&b.at(at + 3) - 3); }
// Reads the same position as le32 but with the high byte first, so a swapped image can be compared
// word by word with the unswapped one.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) { return endian::read32be(&b.at(at + 3) - 3); }
void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) { endian::write32le(&b.at(at + 3) - 3, v); }
// The value is cut to its low 16 bits. The bounds check is on the second byte, at + 1, because
// that is the last one written.
void putLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) { endian::write16le(&b.at(at + 1) - 1, uint16_t(v)); }

// Little-endian bytes written field by field.
struct Bytes {
    std::vector<uint8_t> b;
    // Pushes the low byte first whatever the host's byte order: 5000 is 0x1388 and becomes 88 13
    // 00 00. Each writer returns the object, so an expected block can be written as one chain in
    // layout order.
    Bytes& w32(uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
        return *this;
    }
    Bytes& u16(std::initializer_list<uint16_t> units) {
        for (uint16_t v : units) endian::append16le(b, v);
        return *this;
    }
    // The length is passed explicitly because the texts contain zero bytes that belong to the
    // layout, such as the last byte of the 8-byte signature.
    Bytes& raw(const char* text, size_t n) {
        b.insert(b.end(), text, text + n);
        return *this;
    }
};

// Where the block starts: after the trailer (24 bytes, tag area, second
// area), at a multiple of 4.
size_t blockAt(const std::vector<uint8_t>& image) {
    // Expects the little-endian form, so call it before swapping. For Small the trailer is at 120,
    // the tag area has 2 bytes and the second area none: 120 + 24 + 2 = 146, and rounding up gives
    // 148.
    const size_t t = le32(image, 0);
    return (t + 24 + le32(image, t + 12) + le32(image, t + 20) + 3) & ~size_t(3);
}

// The values written into an image and, in most tests, also the reader's current ones. The string
// mode is taken at the time of the call. The two-character task id fills one 4-byte slot with its
// padding, which puts the phone area at 72, an offset that other tests rely on.
FsgPoolsSettings standardSettings() {
    FsgPoolsSettings s;
    s.stringMode = compilerStringMode();
    s.homophones = 1;
    s.granularity = 2;
    s.generationMode = 2;
    s.option5 = 1;
    s.crossWordPenalty = 5000;
    s.taskId = "T1";
    return s;
}

// Two words, hello and world, from state 0 to the final state 1; the
// Ldfa holds hello = 2 3 4 5 (0), world = 6 7 4 8 (1), silence = "." = 1 (2).
struct Small {
    // Must stay declared before the automaton, whose initializer takes the raw pointer from it.
    std::unique_ptr<CfgGrammar> g = std::make_unique<CfgGrammar>(nullptr, nullptr);
    Automaton a{g.get(), nullptr};
    Ldfa ldfa{LdfaSettings{}, nullptr};
    Small() {
        g->terminals.add(SString::fromSbcs("hello"));
        g->terminals.add(SString::fromSbcs("world"));
        auto s = addStates(a, 2);
        appendArc(a, s[0], 0, s[1]);
        appendArc(a, s[0], 1, s[1]);
        s[1]->setFinal(true);
        // The arguments are the baseform table, each word's list of indices into it, then the
        // indices of the silence and "." baseforms, here both 2. Phones go in through plusOne,
        // while the block holds the plain numbers: hello is written as the units 4 2 3 4 5, its
        // length first.
        EXPECT_EQ(ldfa.adoptBaseforms({plusOne({2, 3, 4, 5}), plusOne({6, 7, 4, 8}), plusOne({1})}, {{0}, {1}}, 2, 2),
                  0);
    }
    // With the standard settings the result has 260 bytes, 148 up to the block and 112 in it. The
    // damage tests use fixed offsets into this image, so changing a word, a phone or the task id
    // here moves them.
    std::vector<uint8_t> image(const FsgPoolsSettings& s = standardSettings()) {
        std::vector<uint8_t> out;
        EXPECT_EQ(writeFsgWithPools(ldfa, a, s, out), 0);
        return out;
    }
};

// A weighted BNF-kind grammar with a tag, a word-class word (no baseform),
// homophones (read's second pronunciation is red's), a word with two
// pronunciations and phone 255; baseforms from a real pool in the width of
// the string mode, looked up through the standard labeler (phone 1 is
// silence and ".").
struct Rich {
    // Declared before the Ldfa, which receives a pointer to its cloud. The pool's width follows
    // the string mode at construction, so a test over both modes has to build a new Rich after
    // each compilerSetStringMode.
    PoolCloudFixture cloud{{{u"hello", {2, 3, 4, 5}},
                            {u"read", {8, 2}},
                            {u"read", {8, 3}},
                            {u"red", {8, 3}},
                            {u"world", {6, 7, 4, 8}},
                            {u"zed", {255, 2}}},
                           {.widePool = compilerStringMode() == 1}};
    std::unique_ptr<CfgGrammar> g = std::make_unique<CfgGrammar>(nullptr, nullptr);
    Automaton a{g.get(), nullptr};
    Ldfa ldfa{LdfaSettings{}, &cloud.cloud};
    Rich() {
        // The order fixes the labels used by the arcs and by the tests: hello 0, read 1, the
        // word-class word 2, red 3, zed 4, world 5.
        for (const char* w : {"hello", "read", "<__W_C__>", "red", "zed", "world"})
            g->terminals.add(SString::fromSbcs(w));
        g->tags.add(SString::fromSbcs("7"));
        g->weightMode = 1;
        g->kindFlags |= KIND_BNF;
        // Names label 2 as the word class. The lookup below must still succeed although that word
        // has no pronunciation in the pool, and its baseform list stays empty.
        a.wordClassLabel = 2;
        auto s = addStates(a, 4);
        appendArc(a, s[0], 0, s[1], -30103000);
        appendArc(a, s[0], 1, s[1], -30103000, 0);
        appendArc(a, s[1], 2, s[2], -47712125);
        appendArc(a, s[1], 3, s[2], -47712125);
        appendArc(a, s[1], 4, s[3], -47712125);
        appendArc(a, s[2], 5, s[3], -30103000);
        // State 2 is final and also has an arc to state 3, so the round trip covers a final state
        // that can be left again.
        s[2]->setFinal(true);
        s[3]->setFinal(true);
        StringSet missing;
        EXPECT_EQ(ldfa.findBaseforms(a, &missing), 0);
    }
};

class FsgPools : public DatedImageTest {};

// Reads an image held in its own heap copy of exactly `length` bytes, so a
// read past the end is caught.
int readCopy(const std::vector<uint8_t>& image, size_t length, FsgPoolsSettings& current, Ldfa& ldfa,
             std::string* faDump = nullptr) {
    // Keeps the allocation at one byte or more when length is 0. The copy is freed on return while
    // callers go on using the Ldfa, so what the reader stores there must not point into the image.
    // The length may not exceed the image's size, because memcpy reads that many bytes from it.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length > 0 ? length : 1]);
    std::memcpy(copy.get(), image.data(), length);
    Automaton out(nullptr, nullptr);
    const int r = readFsgWithPools(copy.get(), uint32_t(length), 0, current, out, ldfa);
    if (faDump != nullptr) *faDump = faText(out);
    return r;
}

// readCopy's result and what the reader printed meanwhile.
struct PrintedRead {
    int result;
    std::string printed;
};
PrintedRead readCopyPrinting(const std::vector<uint8_t>& image, size_t length, FsgPoolsSettings& current, Ldfa& ldfa) {
    testing::internal::CaptureStderr();
    // The read has to finish before the captured text is fetched, so its result is kept in a
    // variable first. Fetching the text also ends the capture, which lets the next call start a
    // new one.
    const int result = readCopy(image, length, current, ldfa);
    return {result, testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST_F(FsgPools, SmallBlockFieldByField) {
    Small small;
    const std::vector<uint8_t> image = small.image();
    // The reference bytes come from a second Small, so they do not depend on anything that writing
    // may have done to the first automaton.
    Small again;
    const std::vector<uint8_t> fsg = fsgImageOf(again.a);

    // FSG part: 64 header + 4 first section + 40 network + 12 words gives
    // the trailer at 120; 24 trailer bytes and a 2-byte tag area end it at
    // 146, so two zero bytes pad the block to 148.
    ASSERT_EQ(fsg.size(), 146u);
    ASSERT_EQ(le32(fsg, 0), 120u);
    ASSERT_EQ(image.size(), 148u + 112u);
    EXPECT_EQ(blockAt(image), 148u);
    // The length in the second header word also covers what follows the FSG part: 2 padding bytes
    // and the 112 of the block. It is the one word of the first 146 bytes that differs, so it is
    // put back before the comparison.
    EXPECT_EQ(le32(image, 4), le32(fsg, 4) + 2 + 112);
    std::vector<uint8_t> head(image.begin(), image.begin() + 146);
    putLe32(head, 4, le32(fsg, 4));
    EXPECT_EQ(head, fsg);
    EXPECT_EQ(image[146], 0);
    EXPECT_EQ(image[147], 0);

    // The 112 bytes are 68 of signature and fields, 4 of task id, 4 for the silence and "."
    // phones, 24 of table, 4 of counts and 8 of references. The table has 12 units: 1 + 4 for
    // hello, 1 + 4 for world and 1 + 1 for silence. The silence phone is thus stored three times,
    // once for each special baseform and once as a table entry.
    Bytes want;
    want.raw("KRUFSGP\0", 8)
        .w32(112)   // block length
        .w32(0)     // string mode
        .w32(1)     // homophones
        .w32(2)     // granularity
        .w32(2)     // generation mode
        .w32(1)     // option 5
        .w32(5000)  // cross-word penalty
        .w32(0)
        .w32(72)  // phone area: (2 + 72) rounded down to 4
        .w32(1)   // silence length
        .w32(1)   // "." length
        .w32(3)   // B
        .w32(24)  // baseform table bytes
        .w32(2)   // W
        .w32(2)   // R
        .raw("T1\0\0", 4)
        .u16({1, 1})                                // silence, "."
        .u16({4, 2, 3, 4, 5, 4, 6, 7, 4, 8, 1, 1})  // the table
        .u16({1, 1})                                // per-word counts
        .w32(0)
        .w32(1);  // references
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 148, image.end()), want.b);
}

TEST_F(FsgPools, LayoutPadsOddCountsAndLongTaskIds) {
    // Three baseforms of 1 phone (4 bytes each, 12 in all), one word over
    // three of them: counts padded to two units; a 5-character task id
    // moves the phone area to 76; no silence or "." baseform.
    Small s;
    s.g->terminals.add(SString::fromSbcs("third"));
    // Replaces what the constructor adopted. The indices -1 stand for no silence and no "."
    // baseform and become two zero lengths in the block. The second word has no baseforms, so a
    // zero count is covered as well.
    ASSERT_EQ(s.ldfa.adoptBaseforms({plusOne({9}), plusOne({8}), plusOne({7})}, {{0, 1, 2}, {}, {1}}, -1, -1), 0);
    FsgPoolsSettings settings = standardSettings();
    settings.taskId = "TASK5";
    const std::vector<uint8_t> image = s.image(settings);
    const size_t at = blockAt(image);
    ASSERT_EQ(image.size(), at + le32(image, at + 8));
    struct Field {
        size_t offset;
        uint32_t value;
    };
    // The phone area starts at 5 + 72 = 77 rounded down to 76, which leaves the task id 8 bytes
    // and so room for its final zero. From there the block holds no special phones, 12 table
    // bytes, three 2-byte counts padded from 6 to 8, and four references of 4 bytes, 112 in all.
    const Field fields[] = {{8, 76 + 0 + 12 + 8 + 16}, {40, 76}, {44, 0}, {48, 0}, {52, 3}, {56, 12}, {60, 3}, {64, 4}};
    for (const Field& f : fields) EXPECT_EQ(le32(image, at + f.offset), f.value) << f.offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[at + 68])), "TASK5");
    const size_t counts = at + 76 + 12;
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + long(counts), image.begin() + long(counts) + 8),
              (std::vector<uint8_t>{3, 0, 0, 0, 1, 0, 0, 0}));
    // The lists are written one after another in word order as 0 1 2 1, so the third word's only
    // reference is the fourth, 12 bytes in.
    EXPECT_EQ(le32(image, counts + 8 + 12), 1u);  // the third word's reference
}

TEST_F(FsgPools, RoundTripGivesTheSameAutomatonAndBaseforms) {
    for (int mode : {0, 1}) {
        compilerSetStringMode(mode);
        Rich rich;
        FsgPoolsSettings settings = standardSettings();
        std::vector<uint8_t> image;
        ASSERT_EQ(writeFsgWithPools(rich.ldfa, rich.a, settings, image), 0) << mode;
        // The text comes from the whole image, block included, and must later equal the text of
        // the rewritten FSG part alone: the appended block may not change how the grammar is
        // dumped.
        const std::string expected = mode == 0 ? fsgText(image) : "";

        // Both targets start without a grammar or a pool, so whatever the checks below find in
        // them was read from the image.
        Automaton out(nullptr, nullptr);
        Ldfa back(LdfaSettings{}, nullptr);
        FsgPoolsSettings current = settings;
        ASSERT_EQ(readFsgWithPools(image.data(), uint32_t(image.size()), 1, current, out, back), 0) << mode;
        ASSERT_NE(out.symbols(), nullptr);
        EXPECT_EQ(out.symbols()->terminals.count(), 6);
        EXPECT_EQ(out.wordClassLabel, 2);
        // The automaton written again is the FSG part byte for byte (the
        // header's trailer length aside).
        std::vector<uint8_t> again = fsgImageOf(out);
        // Cutting at the rewritten size drops the padding and the block, which the plain FSG
        // writer does not produce.
        std::vector<uint8_t> part(image.begin(), image.begin() + long(again.size()));
        putLe32(part, 4, le32(again, 4));
        EXPECT_EQ(part, again) << mode;
        if (mode == 0) {
            EXPECT_EQ(fsgText(again), expected);
        }

        ASSERT_EQ(back.baseformCount(), rich.ldfa.baseformCount()) << mode;
        for (int32_t b = 0; b < back.baseformCount(); ++b)
            EXPECT_EQ(back.baseform(b), rich.ldfa.baseform(b)) << mode << " " << b;
        ASSERT_EQ(back.wordCount(), 6);
        for (int32_t w = 0; w < 6; ++w)
            EXPECT_EQ(back.wordBaseforms(w), rich.ldfa.wordBaseforms(w)) << mode << " " << w;
        EXPECT_EQ(back.wordBaseforms(1).size(), 2u);
        EXPECT_TRUE(back.wordBaseforms(2).empty());
        // Table indices are compared here, not phones: red has to refer to the same entry as read,
        // so a reader or writer that stored the pronunciation twice would fail.
        ASSERT_EQ(back.wordBaseforms(3).size(), 1u);  // red shares one of read's
        const LdfaRun<int32_t> read = back.wordBaseforms(1);
        EXPECT_NE(std::find(read.begin(), read.end(), back.wordBaseforms(3)[0]), read.end());
        // Phone 255 is the largest value one byte can hold and has to come back unchanged in both
        // string modes.
        EXPECT_EQ(back.baseform(back.wordBaseforms(4)[0]), plusOne({255, 2}));
        EXPECT_EQ(back.silenceBaseform(), rich.ldfa.silenceBaseform());
        EXPECT_EQ(back.periodBaseform(), rich.ldfa.periodBaseform());
        EXPECT_EQ(back.baseform(back.silenceBaseform()), plusOne({1}));
    }
}

// Differing homophones, granularity, generation mode or cross-word penalty are no reason to
// refuse. The reader overwrites the caller's values with those of the image, returns 0 and prints
// nothing.
TEST_F(FsgPools, DifferingSettingsAreAdoptedQuietly) {
    struct Case {
        const char* what;
        void (*change)(FsgPoolsSettings&);
    };
    const Case cases[] = {
        {"none", [](FsgPoolsSettings&) {}},
        {"homophones", [](FsgPoolsSettings& s) { s.homophones = 0; }},
        {"granularity", [](FsgPoolsSettings& s) { s.granularity = 1; }},
        {"generation mode", [](FsgPoolsSettings& s) { s.generationMode = 0; }},
        {"cross-word penalty", [](FsgPoolsSettings& s) { s.crossWordPenalty = 10000; }},
        {"all four",
         [](FsgPoolsSettings& s) {
             s.homophones = 7;
             s.granularity = 3;
             s.generationMode = 1;
             s.crossWordPenalty = -1;
         }},
    };
    Small small;
    const FsgPoolsSettings written = standardSettings();
    const std::vector<uint8_t> image = small.image(written);
    compilerSetGlobalOption(7, 1);
    for (const Case& c : cases) {
        // Each case starts from the settings in the image and changes only its own fields, so the
        // unchanged ones also show that adoption leaves equal values alone.
        FsgPoolsSettings current = written;
        c.change(current);
        current.option5 = 9;  // recorded only: neither compared nor adopted
        Ldfa back(LdfaSettings{}, nullptr);
        const PrintedRead read = readCopyPrinting(image, image.size(), current, back);
        EXPECT_EQ(read.result, 0) << c.what;
        EXPECT_EQ(read.printed, "") << c.what;
        EXPECT_EQ(current.homophones, 1) << c.what;
        EXPECT_EQ(current.granularity, 2) << c.what;
        EXPECT_EQ(current.generationMode, 2) << c.what;
        EXPECT_EQ(current.crossWordPenalty, 5000) << c.what;
        EXPECT_EQ(current.option5, 9) << c.what;
        EXPECT_EQ(back.baseformCount(), 3) << c.what;
    }
}

TEST_F(FsgPools, RefusalsLeaveTheSettingsAlone) {
    Small small;
    const std::vector<uint8_t> image = small.image();
    const size_t at = blockAt(image);
    struct Case {
        const char* what;
        size_t length;
        void (*damage)(std::vector<uint8_t>&, size_t at);
        const char* taskId;
        int result;
        const char* printed;
    };
    const auto none = [](std::vector<uint8_t>&, size_t) {};
    // Length 146 ends before the padding, at (148) ends after it with no block, and at + 71 misses
    // the 72 bytes of signature, fields and shortest task id by one. T10 begins with the image's
    // T1, so a comparison of just the first characters would wrongly accept it.
    const Case cases[] = {
        {"plain FSG image", 146, none, "T1", -33, ""},
        {"block exactly at the end", at, none, "T1", -33, ""},
        {"one byte short of the fields", at + 71, none, "T1", -33, ""},
        {"no signature", image.size(), [](std::vector<uint8_t>& b, size_t a) { b[a + 6] = 'X'; }, "T1", -33, ""},
        {"string mode", image.size(), [](std::vector<uint8_t>& b, size_t a) { putLe32(b, a + 12, 1); }, "T1", -34,
         "Incompatible string coding found in loaded FSGwPool: 1 current setting: 0\n"},
        {"mode before signature", image.size(),
         [](std::vector<uint8_t>& b, size_t a) {
             // Mode and signature are both wrong here. The expected -34 and its message show that
             // the string mode is compared before the signature.
             putLe32(b, a + 12, 1);
             b[a] = 0;
         },
         "T1", -34, "Incompatible string coding found in loaded FSGwPool: 1 current setting: 0\n"},
        {"task id", image.size(), none, "T2", -34, ""},
        {"longer task id", image.size(), none, "T10", -34, ""},
        {"FSG header", image.size(), [](std::vector<uint8_t>& b, size_t) { putLe32(b, 36, 2); }, "T1", -32,
         "Only one grammar is allowed\n"},
    };
    compilerSetGlobalOption(7, 1);
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = image;
        c.damage(damaged, at);
        FsgPoolsSettings current = standardSettings();
        // Differs from the 5000 in the image, so a reader that adopted settings before finishing
        // its checks would be noticed.
        current.crossWordPenalty = 1;
        current.taskId = c.taskId;
        Ldfa back(LdfaSettings{}, nullptr);
        const PrintedRead read = readCopyPrinting(damaged, c.length, current, back);
        EXPECT_EQ(read.result, c.result) << c.what;
        EXPECT_EQ(read.printed, c.printed) << c.what;
        EXPECT_EQ(current.crossWordPenalty, 1) << c.what;
        EXPECT_EQ(back.baseformCount(), 0) << c.what;
    }
}

// Offsets in Small's block: silence at 72, "." at 74, the table from 76 to 100, the counts at 100
// and 102, the references at 104 and 108, the end at 112. Each case changes one value, and the
// reader must return -33 and leave the Ldfa empty.
TEST_F(FsgPools, MalformedBlocksGiveCorrupted) {
    Small small;
    const std::vector<uint8_t> image = small.image();
    const size_t at = blockAt(image);
    struct Case {
        const char* what;
        size_t offset;  // in the block
        uint32_t value;
        int width;  // 4 a word, 2 a unit, 1 a byte
    };
    // Examples: 13 baseforms cannot fit into 12 table units. A count of 3 at 86 makes world's last
    // phone, 8, the next entry's length, which runs past the table. Counts of 2 and 1 need three
    // references where two exist, while 0 and 1 leave one over. Reference 3 is one past the last
    // of three baseforms.
    const Case cases[] = {
        {"block longer than the image", 8, 116, 4},
        {"block length below the fields", 8, 68, 4},
        {"phone area outside the block", 40, 116, 4},
        {"phone area inside the fields", 40, 68, 4},
        {"task id without terminator", 68, 0x58585858u, 4},
        {"huge silence", 44, 0xFFFFFFFFu, 4},
        {"huge \".\"", 48, 0x7FFFFFFFu, 4},
        {"more baseforms than fit", 52, 13, 4},
        {"huge baseform count", 52, 0x7FFFFFFFu, 4},
        {"one baseform missing its phones", 52, 4, 4},
        {"huge table", 56, 0xFFFFFFF0u, 4},
        {"table cut inside an entry", 56, 8, 4},
        {"entries out of step with their counts", 76 + 10, 3, 2},
        {"the last entry longer than the table", 76 + 20, 2, 2},
        {"a phone without a text", 76 + 2, 0xFFFF, 2},
        {"more words than the FSG part", 60, 3, 4},
        {"fewer words than the FSG part", 60, 1, 4},
        {"huge reference count", 64, 0x40000000u, 4},
        {"references past the block", 64, 3, 4},
        {"fewer references than counted", 64, 1, 4},
        {"a count past the references", 100, 2, 2},
        {"references left over", 100, 0, 2},
        {"a reference outside the table", 104 + 4, 3, 4},
    };
    // The huge values aim at sums and products that wrap in 32 bits: 0x40000000 references of 4
    // bytes come to 0, and a table of 0xFFFFFFF0 bytes starting at 76 would end at 60. Both would
    // look as if they fitted.
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = image;
        if (c.width == 4)
            putLe32(damaged, at + c.offset, c.value);
        else if (c.width == 2)
            putLe16(damaged, at + c.offset, c.value);
        else
            damaged.at(at + c.offset) = uint8_t(c.value);
        FsgPoolsSettings current = standardSettings();
        Ldfa back(LdfaSettings{}, nullptr);
        EXPECT_EQ(readCopy(damaged, damaged.size(), current, back), -33) << c.what;
        EXPECT_EQ(back.baseformCount(), 0) << c.what;
    }
    // Every truncation inside the block.
    for (size_t length = at; length < image.size(); ++length) {
        FsgPoolsSettings current = standardSettings();
        Ldfa back(LdfaSettings{}, nullptr);
        EXPECT_EQ(readCopy(image, length, current, back), -33) << length;
    }
}

// Counts per word are 16-bit units, so 65536 references would be stored as 0. The writer returns
// -50 instead, and 65535, the largest count that fits, must be written and read back in full.
TEST_F(FsgPools, CountsBeyondSixteenBitsAreNotWritten) {
    Small s;
    std::vector<int32_t> many(65536, 0);
    ASSERT_EQ(s.ldfa.adoptBaseforms({plusOne({2})}, {many, {0}}, -1, -1), 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(writeFsgWithPools(s.ldfa, s.a, standardSettings(), out), -50);
    many.pop_back();
    ASSERT_EQ(s.ldfa.adoptBaseforms({plusOne({2})}, {many, {0}}, -1, -1), 0);
    EXPECT_EQ(writeFsgWithPools(s.ldfa, s.a, standardSettings(), out), 0);
    FsgPoolsSettings current = standardSettings();
    Ldfa back(LdfaSettings{}, nullptr);
    ASSERT_EQ(readCopy(out, out.size(), current, back), 0);
    EXPECT_EQ(back.wordBaseforms(0).size(), 65535u);
}

TEST_F(FsgPools, SwapGivesTheBigEndianFormAndBack) {
    for (int mode : {0, 1}) {
        compilerSetStringMode(mode);
        Rich rich;
        std::vector<uint8_t> image;
        ASSERT_EQ(writeFsgWithPools(rich.ldfa, rich.a, standardSettings(), image), 0);
        // Taken before the swap, because the words it is computed from are read as little-endian.
        const size_t at = blockAt(image);
        std::vector<uint8_t> swapped = image;
        ASSERT_EQ(fsgPoolsSwap(swapped.data(), swapped.size()), 0) << mode;

        // The FSG part is the FSG swap of the little-endian part.
        std::vector<uint8_t> fsgPart(image.begin(), image.begin() + long(at));
        ASSERT_EQ(fsgSwap(fsgPart.data(), uint32_t(fsgPart.size())), 0);
        EXPECT_EQ(std::vector<uint8_t>(swapped.begin(), swapped.begin() + long(at)), fsgPart) << mode;
        // In the block the magic and the task id keep their order, words 2
        // to 16 and the references turn as words, phones as units.
        EXPECT_EQ(std::memcmp(&swapped[at], "KRUFSGP\0T1", 8), 0);
        EXPECT_EQ(std::memcmp(&swapped[at + 68], "T1\0", 3), 0);
        for (size_t k = 8; k < 68; k += 4) EXPECT_EQ(be32(swapped, at + k), le32(image, at + k)) << mode << " " << k;
        // These positions also come from the unswapped image. The references end the block, so
        // their start is found backwards from its length; the range before them covers the special
        // phones, the table and the counts with their padding, all 2-byte units.
        const size_t phoneAt = at + le32(image, at + 40);
        const size_t refsAt = at + le32(image, at + 8) - 4 * le32(image, at + 64);
        for (size_t k = phoneAt; k < refsAt; k += 2) {
            EXPECT_EQ(swapped[k], image[k + 1]) << k;
            EXPECT_EQ(swapped[k + 1], image[k]) << k;
        }
        for (size_t k = refsAt; k < image.size(); k += 4) EXPECT_EQ(be32(swapped, k), le32(image, k)) << k;

        // The same function has to recognise the big-endian form by itself and turn it back into
        // the exact original bytes.
        ASSERT_EQ(fsgPoolsSwap(swapped.data(), swapped.size()), 0) << mode;
        EXPECT_EQ(swapped, image) << mode;
    }
}

TEST_F(FsgPools, SwapRefusesWithoutTouchingTheImage) {
    Small small;
    const std::vector<uint8_t> image = small.image();
    const size_t at = blockAt(image);
    struct Case {
        const char* what;
        size_t length;
        size_t offset;
        uint32_t value;
        int result;
    };
    // Offset 0 means that no word is changed, which works because no case needs to damage the
    // first header word. The tests for the table and the references use sizes beyond the 112-byte
    // block: 1000 bytes, and 100 references of 4 bytes.
    const Case cases[] = {
        {"header word 16", image.size(), 16, 65, -34},
        {"header shorter than 64 bytes", 63, 0, 0, -34},
        {"no signature", image.size(), at, 0, -33},
        {"block cut short", image.size() - 4, 0, 0, -33},
        {"no block", 146, 0, 0, -33},
        {"table past the block", image.size(), at + 56, 1000, -33},
        {"references past the block", image.size(), at + 64, 100, -33},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = image;
        // Done before the resize, while every offset is still inside the image.
        if (c.offset != 0) putLe32(damaged, c.offset, c.value);
        damaged.resize(c.length);
        const std::vector<uint8_t> before = damaged;
        EXPECT_EQ(fsgPoolsSwap(damaged.data(), damaged.size()), c.result) << c.what;
        EXPECT_EQ(damaged, before) << c.what;
    }
    // The same refusals hold for the big-endian form.
    std::vector<uint8_t> big = image;
    // Here the lengths are big-endian, so they have to be converted for checking before any byte
    // is turned; otherwise a refusal would leave a half-swapped image.
    ASSERT_EQ(fsgPoolsSwap(big.data(), big.size()), 0);
    big.resize(big.size() - 4);
    const std::vector<uint8_t> before = big;
    EXPECT_EQ(fsgPoolsSwap(big.data(), big.size()), -33);
    EXPECT_EQ(big, before);
}

TEST_F(FsgPools, PoolsRecordInAVocabularyImage) {
    for (int mode : {0, 1}) {
        compilerSetStringMode(mode);
        const size_t width = mode == 1 ? 2 : 1;
        // Gives a name in the width of the string mode: one byte a character, or two with a zero
        // high byte. There is no terminator, so the expected names further down add it themselves.
        auto text = [&](const std::string& s) {
            std::vector<uint8_t> out;
            for (char ch : s) {
                out.push_back(uint8_t(ch));
                if (width == 2) out.push_back(0);
            }
            return out;
        };
        // A leaf-graph network first, then the pools record.
        LeafGraphSettings ls;
        ls.taskId = "T1";
        ls.vocabularyName = "vocab";
        ls.name = text("net");
        ls.grammarId = 3;
        std::vector<uint8_t> voc;
        const std::string fsm = "0 1 [10]\n1 2 hello\n2\n";
        const std::u16string wide(fsm.begin(), fsm.end());
        ASSERT_EQ(mode == 1 ? leafgraphBuild(ls, wide.data(), uint32_t(wide.size() * 2), voc)
                            : leafgraphBuild(ls, fsm.data(), uint32_t(fsm.size()), voc),
                  0);

        Rich rich;
        std::vector<uint8_t> pools;
        ASSERT_EQ(writeFsgWithPools(rich.ldfa, rich.a, standardSettings(), pools), 0);
        VocSettings vs;
        vs.taskId = "T1";
        vs.name = "vocab";
        vs.stringMode = mode;
        std::vector<LdfaExtern> externs(2);
        externs[0].id = 12;
        externs[0].name = text("12");
        externs[1].id = 345;
        externs[1].name = text("345");
        // Gives one extern an alternative, yet the expected table size has room only for its 13
        // words, the ids, the name offsets and the names: the alternative must leave no trace
        // there.
        externs[1].alternatives.push_back({plusOne({2}), 4});
        ASSERT_EQ(vocAppendPoolsRecord(voc, vs, 267, text("pooled"), externs, -1, pools), 0) << mode;

        const DecodedVocab v = vocDecode(voc);
        ASSERT_TRUE(v.ok) << v.error;
        EXPECT_EQ(v.body[2], 2);
        ASSERT_EQ(v.grammars.size(), 2u);
        const DecodedGrammar& g = v.grammars[1];
        EXPECT_EQ(g.id, 267u);
        EXPECT_EQ(g.name, "pooled");
        int32_t want[28] = {};
        want[0] = int32_t(112 + pools.size());
        want[1] = 2;
        want[2] = 2;
        want[4] = want[5] = want[13] = want[15] = want[20] = 112;
        // The penalty was passed as -1 and is recorded as 10000. An explicit value is kept as it
        // is, as the 5000 in the next test shows.
        want[21] = 10000;
        for (int k = 0; k < 28; ++k) EXPECT_EQ(g.record[k], want[k]) << mode << " word " << k;
        // The image follows the header unchanged.
        const size_t record = v.headerBytes + 8 + size_t(v.body[0]) - size_t(want[0]);
        EXPECT_EQ(std::vector<uint8_t>(voc.begin() + long(record) + 112, voc.begin() + long(record) + want[0]), pools);
        // The word table: no word-end map, strings or alternatives; two
        // externs, names packed from offset 68 (52 + 16).
        const size_t names = 52 + 8 + 8;
        // With their terminators the names take 3 + 4 = 7 characters. That is 7 bytes padded to 8
        // in narrow mode and 14 padded to 16 in wide mode, so the table has 76 or 84 bytes.
        const size_t namesBytes = (7 * width + 3) & ~size_t(3);
        const int32_t table[13] = {int32_t(names + namesBytes), 0, 0, 52, 52, 0, 52, 2, 52, 60, int32_t(names), 0,
                                   int32_t(names + namesBytes)};
        for (int k = 0; k < 13; ++k) EXPECT_EQ(g.table[k], table[k]) << mode << " table word " << k;
        // The last grammar's word table ends the image, so it can be located from the back by its
        // own length.
        const size_t t = voc.size() - size_t(table[0]);
        EXPECT_EQ(le32(voc, t + 52), 12u);
        EXPECT_EQ(le32(voc, t + 56), 345u);
        EXPECT_EQ(le32(voc, t + 60), 0u);
        EXPECT_EQ(le32(voc, t + 64), uint32_t(3 * width));
        EXPECT_EQ(std::vector<uint8_t>(voc.begin() + long(t + names), voc.begin() + long(t + names + 7 * width)), [&] {
            std::vector<uint8_t> n = text("12");
            n.insert(n.end(), width, 0);
            const std::vector<uint8_t> b = text("345");
            n.insert(n.end(), b.begin(), b.end());
            n.insert(n.end(), width, 0);
            return n;
        }());

        // The record's image reads back.
        std::vector<uint8_t> inside(voc.begin() + long(record) + 112, voc.begin() + long(record) + want[0]);
        FsgPoolsSettings current = standardSettings();
        Ldfa back(LdfaSettings{}, nullptr);
        Automaton out(nullptr, nullptr);
        EXPECT_EQ(readFsgWithPools(inside.data(), uint32_t(inside.size()), 1, current, out, back), 0);
        EXPECT_EQ(back.baseformCount(), rich.ldfa.baseformCount());

        // Swapping the vocabulary converts the pools record with it.
        std::vector<uint8_t> swapped = voc;
        ASSERT_EQ(vocabSwap(swapped.data(), swapped.size()), 0) << mode;
        // Swapping the bare image gives the reference. The record's offset is still valid in the
        // swapped vocabulary, because swapping does not change any size.
        std::vector<uint8_t> big = pools;
        ASSERT_EQ(fsgPoolsSwap(big.data(), big.size()), 0);
        EXPECT_EQ(std::vector<uint8_t>(swapped.begin() + long(record) + 112, swapped.begin() + long(record) + want[0]),
                  big)
            << mode;
        ASSERT_EQ(vocabSwap(swapped.data(), swapped.size()), 0) << mode;
        EXPECT_EQ(swapped, voc) << mode;
    }
}

TEST_F(FsgPools, PoolsRecordNeedsABlock) {
    Small small;
    const std::vector<uint8_t> fsg = fsgImageOf(small.a);
    std::vector<uint8_t> padded(fsg);
    padded.resize((fsg.size() + 3) & ~size_t(3), 0);
    std::vector<uint8_t> voc;
    VocSettings vs;
    vs.taskId = "T1";
    // One image ends at 146 and the other is padded to 148. Both are refused, so the reason is the
    // missing block and not the odd length, and the vocabulary has to stay empty for the append
    // that follows.
    const std::vector<const std::vector<uint8_t>*> images = {&fsg, &padded};
    for (const std::vector<uint8_t>* image : images) {
        EXPECT_EQ(vocAppendPoolsRecord(voc, vs, 1, {'g'}, {}, 5000, *image), -33);
        EXPECT_TRUE(voc.empty());
    }
    // A first pools record starts a new image of one grammar.
    ASSERT_EQ(vocAppendPoolsRecord(voc, vs, 1, {'g'}, {}, 5000, small.image()), 0);
    const DecodedVocab v = vocDecode(voc);
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.body[2], 1);
    EXPECT_EQ(v.taskId, "T1");
    ASSERT_EQ(v.grammars.size(), 1u);
    EXPECT_EQ(v.grammars[0].record[21], 5000);
    EXPECT_EQ(v.grammars[0].table[7], 0);
    // Without externs the word table is just its 13 words, 52 bytes.
    EXPECT_EQ(v.grammars[0].table[0], 52);
}

TEST_F(FsgPools, OutOfMemoryIsReported) {
    Small small;
    const std::vector<uint8_t> image = small.image();
    std::vector<uint8_t> out;
    // The image was built beforehand, so only the write under test meets the failure. Passing -1
    // ends it, and the out-of-memory flag is cleared so that the read below does not start with it
    // set.
    grammarTestFailAllocations(0);
    EXPECT_EQ(writeFsgWithPools(small.ldfa, small.a, standardSettings(), out), -50);
    grammarTestFailAllocations(-1);
    EXPECT_TRUE(compilerOutOfMemory());
    compilerClearOutOfMemory();

    FsgPoolsSettings current = standardSettings();
    Ldfa back(LdfaSettings{}, nullptr);
    Automaton read(nullptr, nullptr);
    grammarTestFailAllocations(0, true);
    EXPECT_EQ(readFsgWithPools(image.data(), uint32_t(image.size()), 0, current, read, back), -50);
    grammarTestFailAllocations(-1);
    compilerClearOutOfMemory();
    // A read that fails for lack of memory must not leave some of the baseforms in the Ldfa.
    EXPECT_EQ(back.baseformCount(), 0);
}

}  // namespace grammar
