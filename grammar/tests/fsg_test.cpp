/*
 * Turns small automata into FSG images with fsgImageOf and checks the bytes, the decoded text and
 * what fsgRead and fsgSwap make of them. The round-trip tests build an automaton, take its image,
 * read that into an empty Automaton and take the image again. The damage tests overwrite, cut or
 * scramble a good image, partly at offsets worked out from its layout, and expect particular error
 * codes. compilerTestReset runs before each test.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/compilertestenv.h"
#include "grammar/tests/support/fabuild.h"
#include "grammar/tests/support/fatext.h"
#include "grammar/tests/support/fsgimage.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

class Fsg : public ::testing::Test {
protected:
    void SetUp() override { compilerTestReset(); }
    // One word "hello": 0 -hello-> 1 (final).
    std::vector<uint8_t> hello(int weightMode, Weight w) {
        auto g = std::make_unique<CfgGrammar>(nullptr, nullptr);
        g->terminals.add(SString::fromSbcs("hello"));
        g->weightMode = weightMode;
        Automaton a(g.get(), nullptr);
        auto s = addStates(a, 2);
        appendArc(a, s[0], 0, s[1], w);
        s[1]->setFinal(true);
        return fsgImageOf(a);
    }
};

TEST_F(Fsg, OneWordImageIsByteExact) {
    const std::string expected =
        "6C0000001A000000"
        "5341435156443031"
        "40000000060000000400000001000000200000000100000000000000000000000800000001000000"
        "0000000000000000"
        "10040000"
        "0200000000000000010000000100000001000100000000000100000000000000"
        "68656C6C6F000000"
        "303220474220202018000000020000000000000000000000"
        "0000";
    EXPECT_EQ(hex(hello(0, 0)), expected);
    // The arc's weight sits in bytes 88 to 91, right after its label and target. -50000000 is -0.5
    // times 10^8 and the image's scale is 256, so the code is -128, stored as 80 FF.
    const std::vector<uint8_t> weighted = hello(1, -50000000);
    EXPECT_EQ(hex({weighted.begin() + 88, weighted.begin() + 92}), "80FF0000");
}

TEST_F(Fsg, UnweightedCodesPerState) {
    // No weights are given, so the n arcs share the state's probability evenly and each gets
    // log10(1/n) x 256 cut towards zero: for n = 3, -0.4771 x 256 = -122.1 becomes -122.
    for (const auto& [n, code] : {std::pair{1, 0}, std::pair{2, -77}, std::pair{3, -122}, std::pair{10, -256}}) {
        auto g = wordGrammar(10);
        Automaton a(g.get(), nullptr);
        auto s = addStates(a, 2);
        for (int k = 0; k < n; ++k) appendArc(a, s[0], k, s[1]);
        s[1]->setFinal(true);
        const std::string text = fsgText(fsgImageOf(a));
        const std::string suffix = code == 0 ? "" : "@" + std::to_string(code);
        // The arc may be followed by a space or by a line end. At most one of the searches can
        // hit, so the results differ if the arc is there and are both npos if it is not.
        EXPECT_NE(text.find("0: 1>1" + suffix + " "), text.find("0: 1>1" + suffix + "\n")) << n << "\n" << text;
    }
}

TEST_F(Fsg, FinalStatesAndExitRecords) {
    // Arcs of probability 1 leave an exit of log10(0) by the table's
    // finite S[0]: -900000000, code -2304.
    auto g = wordGrammar(3, 1);
    // An exit is a record with label code 0 leading to the last state, which has no arcs itself. A
    // final state without arcs can serve as that last state; where none exists, as for {} and {0},
    // state 4 is added.
    struct Case {
        const char* name;
        std::vector<int> finals;  // of states 0..3 with arcs 0-w0->1, 1-w1->2, 2-w2->3
        std::string network;
    } cases[] = {
        {"no final state: an extra one", {}, "0: 1>1\n1: 2>2\n2: 3>3\n3:\n4:\n"},
        {"arc-less final last", {3}, "0: 1>1\n1: 2>2\n2: 3>3\n3:\n"},
        {"final with arcs exits to the last", {1, 3}, "0: 1>1\n1: 0>3@-2304 2>2\n2: 3>3\n3:\n"},
        {"only finals with arcs", {0}, "0: 0>4@-2304 1>1\n1: 2>2\n2: 3>3\n3:\n4:\n"},
    };
    for (const auto& c : cases) {
        Automaton a(g.get(), nullptr);
        auto s = addStates(a, 4);
        for (int k = 0; k < 3; ++k) appendArc(a, s[size_t(k)], k, s[size_t(k) + 1]);
        for (int f : c.finals) s[size_t(f)]->setFinal(true);
        const std::string text = fsgText(fsgImageOf(a));
        EXPECT_NE(text.find(c.network), std::string::npos) << c.name << "\n" << text;
    }
    // Two arc-less finals: the first moves last, the other gets an exit of 0.
    Automaton a(g.get(), nullptr);
    auto s = addStates(a, 3);
    appendArc(a, s[0], 0, s[1], -30103000);
    appendArc(a, s[0], 1, s[2], -30103000);
    s[1]->setFinal(true);
    s[2]->setFinal(true);
    const std::string text = fsgText(fsgImageOf(a));
    EXPECT_NE(text.find("0: 1>1@-77 2>2@-77\n1: 0>2\n2:\n"), std::string::npos) << text;
}

// A BNF grammar with tags and an extern: 0 -a:t0-> 1 -EXTERN:x-> 2 -b-> 3,
// 1 final with arcs.
struct Fixture {
    std::unique_ptr<CfgGrammar> g = std::make_unique<CfgGrammar>(nullptr, nullptr);
    Automaton a{g.get(), nullptr};
    explicit Fixture(int weightMode) {
        g->kindFlags |= KIND_BNF;
        g->weightMode = weightMode;
        g->terminals.add(SString::fromSbcs("a"));
        g->terminals.add(SString::fromSbcs("<__W_C__>"));
        g->terminals.add(SString::fromSbcs("bee"));
        g->externals.add(SString::fromSbcs("x"));
        g->tags.add(SString::fromSbcs("t0"));
        g->tags.add(SString::fromSbcs("tag1"));
        auto s = addStates(a, 4);
        // Labels from 3 on, the number of terminals, name externs, so 3 is x. Two arcs, a:t0 and
        // bee:tag1, lead from 0 to 1 at one half each. -47712125 is log10(1/3) x 10^8, which
        // leaves two thirds for ending in state 1. The last arc carries label 1, the <__W_C__>
        // word.
        appendArc(a, s[0], 0, s[1], -30103000, 0);
        appendArc(a, s[0], 2, s[1], -30103000, 1);
        appendArc(a, s[1], 3, s[2], -47712125);
        appendArc(a, s[2], 1, s[3], 0);
        s[1]->setFinal(true);
        s[3]->setFinal(true);
    }
};

TEST_F(Fsg, RoundTripIsAFixedPoint) {
    for (int weightMode : {0, 1}) {
        Fixture f(weightMode);
        const std::vector<uint8_t> first = fsgImageOf(f.a);
        Automaton back(nullptr, nullptr);
        ASSERT_EQ(fsgRead(back, first.data(), uint32_t(first.size()), weightMode), 0);
        ASSERT_NE(back.symbols(), nullptr);
        EXPECT_EQ(back.symbols()->terminals.count(), 3);
        EXPECT_EQ(back.symbols()->externals.count(), 1);
        EXPECT_EQ(back.symbols()->tags.count(), 2);
        EXPECT_EQ(back.wordClassLabel, 1);
        EXPECT_EQ(std::string(static_cast<const char*>(back.symbolName(3, -1).data())), "EXTERN:x");
        EXPECT_EQ(std::string(static_cast<const char*>(back.symbolName(2, 1).data())), "bee:tag1");
        // The shift rounds down: -770000 / 256 is -3007.8 and becomes -3008. The exit record of
        // state 1 comes back as its F, not as an arc.
        if (weightMode == 1) {
            // -30103000 is code -77, read back as ((-77 * 10000) >> 8) * 10000.
            EXPECT_EQ(faText(back, true), "0: 0/0>1@-30080000 2/1>1@-30080000\n1F: 3>2@-47660000\n2: 1>3@0\n3F:\n");
        }
        const std::vector<uint8_t> second = fsgImageOf(back);
        Automaton again(nullptr, nullptr);
        ASSERT_EQ(fsgRead(again, second.data(), uint32_t(second.size()), weightMode), 0);
        EXPECT_EQ(fsgImageOf(again), second);
        // Reading a weighted image has already rounded its weights, so the first image is compared
        // only in mode 0, while the second and third must agree in both modes.
        if (weightMode == 0) {
            EXPECT_EQ(second, first);
        }
    }
}

// Extern codes count down from 65535: one past the declared externs is a
// corrupt image, not an arc that would later vanish.
TEST_F(Fsg, ExternCodeBeyondTheDeclaredExternsIsCorrupt) {
    Fixture f(0);
    const std::vector<uint8_t> image = fsgImageOf(f.a);
    size_t at = 0;  // the extern arc 1 -> 2: label code 65535, target 2
    // A record's first word has the label code in its low half and the target in its high half. A
    // value of 0 in at means not found yet, and the scan stops at the first match.
    for (size_t k = 0; k + 4 <= image.size() && at == 0; k += 4)
        if (endian::read32le(image.data() + k) == 0x0002FFFFu) at = k;
    ASSERT_NE(at, 0u);
    // 65535 is extern 0, the one declared; 65534 and 65520 would be externs 1 and 15.
    for (const uint32_t code : {0xFFFFu, 0xFFFEu, 0xFFF0u}) {
        std::vector<uint8_t> bytes = image;
        endian::write32le(bytes.data() + at, 0x00020000u | code);
        Automaton back(nullptr, nullptr);
        EXPECT_EQ(fsgRead(back, bytes.data(), uint32_t(bytes.size()), 0), code == 0xFFFFu ? 0 : CMP_FSG_CORRUPTED)
            << code;
    }
}

TEST_F(Fsg, UnicodeStringsAndWideTagsRoundTrip) {
    // Set before any string is added, since the texts below are char16_t, and put back to 0 at the
    // end.
    compilerSetStringMode(1);
    auto g = std::make_unique<CfgGrammar>(nullptr, nullptr);
    g->kindFlags |= KIND_BNF;
    const char16_t word[] = u"w\u00e9", tag[] = u"tg";
    g->terminals.add(word);
    g->tags.add(tag);
    Automaton a(g.get(), nullptr);
    auto s = addStates(a, 2);
    appendArc(a, s[0], 0, s[1], 0, 0);
    s[1]->setFinal(true);
    const std::vector<uint8_t> image = fsgImageOf(a);
    Automaton back(nullptr, nullptr);
    ASSERT_EQ(fsgRead(back, image.data(), uint32_t(image.size()), 0), 0);
    EXPECT_TRUE(SString::fromMode(word).equals(back.symbols()->terminals.get(0)));
    EXPECT_TRUE(SString::fromMode(tag).equals(back.symbols()->tags.get(0)));
    EXPECT_EQ(fsgImageOf(back), image);
    std::vector<uint8_t> swapped = image;
    ASSERT_EQ(fsgSwap(swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_NE(swapped, image);
    ASSERT_EQ(fsgSwap(swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_EQ(swapped, image);
    compilerSetStringMode(0);
}

TEST_F(Fsg, DoubleSwapRestoresTheBytes) {
    Fixture f(1);
    const std::vector<uint8_t> image = fsgImageOf(f.a);
    std::vector<uint8_t> swapped = image;
    ASSERT_EQ(fsgSwap(swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_EQ(std::string(swapped.begin() + 8, swapped.begin() + 16), "SACQVD01");
    // The offset comes from image because the first word of swapped is now in the other byte
    // order. The texts keep their order, while the word 64 at offset 16 turns from 40 00 00 00
    // into 00 00 00 40.
    const size_t trailer = fsgWord(image, 0);
    EXPECT_EQ(std::string(swapped.begin() + long(trailer), swapped.begin() + long(trailer) + 8), "02 GB   ");
    EXPECT_EQ(swapped[16], 0);
    EXPECT_EQ(swapped[19], 64);
    ASSERT_EQ(fsgSwap(swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_EQ(swapped, image);
    std::vector<uint8_t> bad = image;
    endian::write32le(&bad[16], 65);
    EXPECT_EQ(fsgSwap(bad.data(), uint32_t(bad.size())), -32);
}

TEST_F(Fsg, FormIsWideWhenAnyNarrowFieldWouldOverflow) {
    // A narrow record has 16 bits each for label code and target. Word L has code L + 1, so 65535
    // words fit and 65536 do not; state ids start at 0, so 65536 states fit, the last being 65535,
    // and 65537 do not.
    struct Case {
        int words, states;
        bool wide;
    } cases[] = {{65535, 2, false}, {65536, 2, true}, {1, 65536, false}, {1, 65537, true}};
    for (const auto& c : cases) {
        auto g = wordGrammar(c.words);
        Automaton a(g.get(), nullptr);
        auto s = addStates(a, c.states);
        for (int k = 0; k + 1 < c.states; ++k) appendArc(a, s[size_t(k)], 0, s[size_t(k) + 1]);
        s.back()->setFinal(true);
        const std::vector<uint8_t> image = fsgImageOf(a);
        EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 16), c.wide ? "SACQVD03" : "SACQVD01")
            << c.words << " " << c.states;
        Automaton back(nullptr, nullptr);
        ASSERT_EQ(fsgRead(back, image.data(), uint32_t(image.size()), 0), 0);
        EXPECT_EQ(back.stateCount, c.states);
        EXPECT_EQ(back.tail->id, c.states - 1);
        EXPECT_EQ(back.wideFormat, c.wide);
    }
}

TEST_F(Fsg, MalformedImagesAreRefused) {
    Fixture f(0);
    const std::vector<uint8_t> image = fsgImageOf(f.a);
    const size_t net = 68;
    // The network section holds the state count, one first-record index per state, the record
    // count and the records. With 4 states the record count is at 88 and the first record at 92.
    // The case 0x40000000 tests wrapping: times 4 bytes it is 2^32, which is 0 in 32 bits.
    const size_t states = fsgWord(image, net);
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        int result;
    } cases[] = {
        {"two grammars", 36, 2, -32},
        {"trailer past the end", 0, 1000, -33},
        {"no states", net, 0, -33},
        {"huge state count", net, 0x40000000, -33},
        {"records past the section", net + 4 + 4 * states, 1000, -33},
        {"first index beyond A", net + 8, 99, -33},
        {"network length past T", 32, 4000, -33},
        {"word section length past T", 48, 4000, -33},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = image;
        endian::write32le(&bad[c.at], c.value);
        Automaton a(nullptr, nullptr);
        EXPECT_EQ(fsgRead(a, bad.data(), uint32_t(bad.size()), 0), c.result) << c.name;
    }
    std::vector<uint8_t> bad = image;
    bad[8] = 'X';
    Automaton a(nullptr, nullptr);
    EXPECT_EQ(fsgRead(a, bad.data(), uint32_t(bad.size()), 0), -33);
    // A target beyond the states: the first record's high half.
    bad = image;
    const size_t record = net + 8 + 4 * states;
    // Byte 2 is the low byte of the target, so the record now points at state 64 of 4.
    bad[record + 2] = 0x40;
    Automaton b(nullptr, nullptr);
    EXPECT_EQ(fsgRead(b, bad.data(), uint32_t(bad.size()), 0), -33);
}

TEST_F(Fsg, TruncatedAndScrambledImagesNeverCrash) {
    Fixture f(1);
    const std::vector<uint8_t> image = fsgImageOf(f.a);
    // Tries every length from 0, where data() may be null. Short of the trailer the answer must be
    // -33; for a cut inside the trailer no particular result is asked.
    for (size_t n = 0; n < image.size(); ++n) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + long(n));
        Automaton a(nullptr, nullptr);
        const int r = fsgRead(a, cut.data(), uint32_t(cut.size()), 1);
        if (n < fsgWord(image, 0)) {
            EXPECT_EQ(r, -33) << n;
        }
        std::vector<uint8_t> swapCut = cut;
        fsgSwap(swapCut.data(), uint32_t(swapCut.size()));
    }
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bad = image;
        // Three overwritten bytes can still leave a readable image, so 0 is accepted beside the
        // two error codes.
        for (int k = 0; k < 3; ++k) bad[random() % bad.size()] = uint8_t(random());
        Automaton a(nullptr, nullptr);
        const int r = fsgRead(a, bad.data(), uint32_t(bad.size()), 1);
        EXPECT_TRUE(r == 0 || r == -32 || r == -33) << r;
        fsgSwap(bad.data(), uint32_t(bad.size()));
    }
}

}  // namespace

}  // namespace grammar
