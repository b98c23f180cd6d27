#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/automata/fabase.h"
#include "grammar/src/compiler/compiler.h"
#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/xml/xmlservice.h"
#include "grammar/tests/support/compilertestenv.h"
#include "grammar/tests/support/facadeimage.h"
#include "grammar/tests/support/fatext.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

using Bytes = std::vector<uint8_t>;

// The arcs of a narrow FSG image, decoded on the test side.
struct Record {
    uint32_t from, label, target;
    int16_t weight;
    uint32_t tag;
};

struct Network {
    uint32_t states = 0;
    std::vector<Record> records;
};

Network decodeNetwork(const Bytes& image) {
    Network n;
    const size_t at = fsgWord(image, 16) + fsgWord(image, 24);
    n.states = fsgWord(image, at);
    const uint32_t arcs = fsgWord(image, at + 4 + 4 * size_t(n.states));
    const size_t records = at + 8 + 4 * size_t(n.states);
    for (uint32_t s = 0; s < n.states; ++s) {
        const uint32_t first = fsgWord(image, at + 4 + 4 * size_t(s));
        const uint32_t end = s + 1 < n.states ? fsgWord(image, at + 8 + 4 * size_t(s)) : arcs;
        for (uint32_t k = first; k < end && k < arcs; ++k) {
            const uint32_t w1 = fsgWord(image, records + 8 * size_t(k));
            const uint32_t w2 = fsgWord(image, records + 8 * size_t(k) + 4);
            n.records.push_back({s, w1 & 0xFFFF, w1 >> 16, int16_t(w2 & 0xFFFF), w2 >> 16});
        }
    }
    return n;
}

std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int, uint32_t>> sortedRecords(const Bytes& image) {
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int, uint32_t>> out;
    for (const Record& r : decodeNetwork(image).records) out.emplace_back(r.from, r.label, r.target, r.weight, r.tag);
    std::sort(out.begin(), out.end());
    return out;
}

// A source record of getSourceInfo in single-byte mode: its words and the
// texts and lists they point at.
struct SourceInfo {
    Bytes block;
    uint32_t word(int w) const { return fsgWord(block, 4 * size_t(w)); }
    std::string text(int w) const {
        std::string out;
        for (size_t at = word(w); at < block.size() && block[at] != 0; ++at) out += char(block[at]);
        return out;
    }
    std::vector<std::string> list(int w) const {
        std::vector<std::string> out;
        for (size_t at = word(w); at < block.size() && block[at] != 0;) {
            out.emplace_back(reinterpret_cast<const char*>(block.data() + at));
            at += out.back().size() + 1;
        }
        return out;
    }
    // Entries of two strings, the second possibly empty; an empty first
    // string ends the list.
    std::vector<std::string> pairs(int w) const {
        std::vector<std::string> out;
        for (size_t at = word(w); at < block.size() && block[at] != 0;)
            for (int k = 0; k < 2 && at < block.size(); ++k) {
                out.emplace_back(reinterpret_cast<const char*>(block.data() + at));
                at += out.back().size() + 1;
            }
        return out;
    }
};

SourceInfo sourceInfo(KruCompiler& c, const char* name) {
    void* record = nullptr;
    SourceInfo info;
    if (c.getSourceInfo(name, &record) != 0) return info;
    const auto* p = static_cast<const uint8_t*>(record);
    info.block.assign(p, p + fsgWord(Bytes(p, p + 8), 4));
    grammarFree(record);
    return info;
}

std::vector<std::string> texts(const StringSet& set) {
    std::vector<std::string> out;
    for (int k = 0; k < set.count(); ++k) out.push_back(static_cast<const char*>(set.get(k)));
    return out;
}

class Pipeline : public testing::Test {
protected:
    void SetUp() override { compilerTestReset(); }
    static int add(KruCompiler& c, const char* name, const char* text, int32_t id = -1, int32_t kind = SRC_BNF,
                   const CompilerSourceExtra* extra = nullptr) {
        return c.addSource(kind, id, name, text, uint32_t(std::strlen(text)), extra);
    }
    static Bytes fsg(KruCompiler& c, const char* name, int* result = nullptr) {
        return facadeImage(c, SRC_FSG_IMAGE, name, result);
    }
    // Reads an image into a fresh automaton and writes it again.
    static Bytes rewrite(const Bytes& image, int weightMode, Automaton& into) {
        EXPECT_EQ(fsgRead(into, image.data(), uint32_t(image.size()), weightMode), 0);
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(fsgWrite(into, &buffer, &length, 0), 0);
        Bytes b(buffer, buffer + length);
        grammarFree(buffer);
        return b;
    }
};

TEST_F(Pipeline, IncludedGrammarCompletesIntoAnFsgImage) {
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(add(c, "main", "include 1inc.bnf\n<<s>> = <r> z | w .", 1), CMP_MISSING_INCLUDES);
    int r = 0;
    EXPECT_TRUE(fsg(c, "main", &r).empty());
    EXPECT_EQ(r, CMP_MISSING_INCLUDES);
    const char names[] = "1inc.bnf\0main\0";
    const CompilerSourceExtra include{0, names};
    ASSERT_EQ(add(c, "1inc.bnf", "<r> = x | y .", -1, SRC_BNF_INCLUDE, &include), 0);

    const Bytes image = fsg(c, "main", &r);
    ASSERT_EQ(r, 0);
    ASSERT_GE(image.size(), 100u);
    EXPECT_EQ(std::memcmp(image.data() + 8, "SACQVD01", 8), 0);
    EXPECT_EQ(fsgWord(image, 0), image.size() - fsgWord(image, 4));
    EXPECT_EQ(std::memcmp(image.data() + fsgWord(image, 0), "02 GB   ", 8), 0);
    EXPECT_EQ(fsgWord(image, 36), 1u);
    EXPECT_EQ(fsgWord(image, 52), 4u);  // words x, y, z, w
    // The same source under its full name.
    EXPECT_EQ(fsg(c, "main::s", &r), image);

    // Reading back gives the same words and arcs; one rewrite is a fixed
    // point and reads back the same again.
    Automaton first(nullptr, nullptr), second(nullptr, nullptr);
    const Bytes once = rewrite(image, 0, first);
    const Bytes twice = rewrite(once, 0, second);
    EXPECT_EQ(once, twice);
    EXPECT_EQ(faText(first), faText(second));
    ASSERT_NE(first.symbols(), nullptr);
    std::vector<std::string> words;
    for (int k = 0; k < first.symbols()->terminals.count(); ++k)
        words.push_back(static_cast<const char*>(first.symbols()->terminals.get(k)));
    // The main text's words come first, then the included ones.
    EXPECT_EQ(words, (std::vector<std::string>{"z", "w", "x", "y"}));
    EXPECT_EQ(decodeNetwork(once).states, decodeNetwork(image).states);
    EXPECT_EQ(sortedRecords(once), sortedRecords(image));

    // Two swaps restore the bytes; one changes them.
    Bytes swapped = image;
    ASSERT_EQ(fsgSwap(swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_NE(swapped, image);
    EXPECT_EQ(std::memcmp(swapped.data() + 8, "SACQVD01", 8), 0);
    ASSERT_EQ(fsgSwap(swapped.data(), uint32_t(swapped.size())), 0);
    EXPECT_EQ(swapped, image);
}

TEST_F(Pipeline, TagsAndExternsReadBackUnchanged) {
    KruCompiler c(0, 0, 0, 0);
    // The extern has no extern source: listed as missing, yet the image is
    // written.
    ASSERT_EQ(add(c, "g", "extern <12> .\n<<s>> = x:5 <12> y:6 | z ."), CMP_MISSING_EXTERNS);
    void* missing = nullptr;
    EXPECT_EQ(c.lastError(nullptr, nullptr, &missing), CMP_MISSING_EXTERNS);
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(static_cast<const char*>(missing), "12");
    grammarFree(missing);
    int r = 0;
    const Bytes image = fsg(c, "g", &r);
    ASSERT_EQ(r, 0);
    // The reader orders each state's arcs as it adds them, so one round
    // trip may reorder records; after it the bytes stay fixed.
    Automaton back(nullptr, nullptr), again(nullptr, nullptr);
    const Bytes once = rewrite(image, 0, back);
    EXPECT_EQ(rewrite(once, 0, again), once);
    EXPECT_EQ(once.size(), image.size());
    EXPECT_EQ(sortedRecords(once), sortedRecords(image));
    const CfgGrammar* g = back.symbols();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(texts(g->terminals), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(texts(g->externals), (std::vector<std::string>{"12"}));
    EXPECT_EQ(texts(g->tags), (std::vector<std::string>{"5", "6"}));
    // x:5, then the extern, then y:6 into the final state; z beside x.
    const Network n = decodeNetwork(image);
    std::map<uint32_t, uint32_t> tagOfLabel;
    for (const Record& rec : n.records) tagOfLabel[rec.label] = rec.tag;
    EXPECT_EQ(tagOfLabel.size(), 4u);  // x, y, z and the extern
    EXPECT_NE(tagOfLabel[1], 0u);
    EXPECT_NE(tagOfLabel[2], 0u);
    EXPECT_EQ(tagOfLabel[3], 0u);
}

TEST_F(Pipeline, TwoWordGrammarImageLayout) {
    KruCompiler c(0, 0, 0, 0);
    ASSERT_EQ(add(c, "267test", "<<main>> = hello | world .", 267), 0);
    int r = 0;
    const Bytes image = fsg(c, "267test", &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(std::memcmp(image.data() + 8, "SACQVD01", 8), 0);
    EXPECT_EQ(fsgWord(image, 16), 64u);
    EXPECT_EQ(fsgWord(image, 36), 1u);
    EXPECT_EQ(fsgWord(image, 52), 2u);
    EXPECT_EQ(fsgWord(image, 64), 1040u);
    EXPECT_EQ(fsgWord(image, 0), 120u);
    EXPECT_EQ(std::memcmp(image.data() + 120, "02 GB   ", 8), 0);
    const Network n = decodeNetwork(image);
    EXPECT_EQ(n.states, 2u);
    ASSERT_EQ(n.records.size(), 2u);
    std::vector<uint32_t> labels;
    for (const Record& rec : n.records) {
        EXPECT_EQ(rec.from, 0u);
        EXPECT_EQ(rec.target, 1u);
        labels.push_back(rec.label);
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(fsgStrings(image, fsgWord(image, 0) - fsgWord(image, 48), fsgWord(image, 48)),
              (std::vector<std::string>{"hello", "world"}));
    EXPECT_EQ(fsg(c, "267test::main"), image);
}

TEST_F(Pipeline, WeightedPrefixesGiveTheirWeightCodes) {
    KruCompiler c(0, 0, 0, 0);
    c.setOption(OPT_WEIGHT_MODE, 1);
    ASSERT_EQ(add(c, "g", "<<s>> = a b | a c | d ."), 0);
    int r = 0;
    const Network n = decodeNetwork(fsg(c, "g", &r));
    ASSERT_EQ(r, 0);
    std::map<uint32_t, int> codes;
    for (const Record& rec : n.records)
        if (rec.label != 0) codes[rec.label] = rec.weight;
    EXPECT_EQ(codes, (std::map<uint32_t, int>{{1, -45}, {2, -77}, {3, -77}, {4, -122}}));
    EXPECT_EQ(n.states, 3u);
}

TEST_F(Pipeline, ReductionChoicesAndTrees) {
    struct Case {
        const char* text;
        int minimalization, preMerge, tree;
        int result;
        uint32_t states;  // of the image when it is written
    } cases[] = {
        // Right recursion: the determinized loop has a second a state that
        // only full minimisation folds back; merging leaves cycles alone.
        {"<<r>> = a <r> | b .", 1, 2, 0, 0, 2},
        {"<<r>> = a <r> | b .", 3, 1, 0, 0, 3},
        {"<<r>> = a <r> | b .", 0, 0, 0, 0, 3},
        {"<<r>> = a <r> | b .", 1, 2, 1, -41, 0},
        // An acyclic grammar unwraps into a tree of its paths: 1 + 2 + 4.
        {"<<s>> = <x> <x> . <x> = a | b .", 1, 2, 0, 0, 3},
        {"<<s>> = <x> <x> . <x> = a | b .", 1, 2, 1, 0, 7},
        {"<<s>> = <x> <x> . <x> = a | b .", 2, 0, 0, 0, 3},
        // Centre recursion never gets that far.
        {"<<r>> = a <r> b | c .", 1, 2, 0, CMP_INVALID_GRAMMAR, 0},
    };
    for (const Case& k : cases) {
        KruCompiler c(0, 0, 0, 0);
        c.setOption(OPT_MINIMALIZATION, k.minimalization);
        c.setOption(OPT_PRE_MERGE, k.preMerge);
        c.setOption(OPT_EXPAND_TO_TREE, k.tree);
        ASSERT_EQ(add(c, "g", k.text), 0) << k.text;
        int r = 0;
        const Bytes image = fsg(c, "g", &r);
        EXPECT_EQ(r, k.result) << k.text << " " << k.minimalization << k.preMerge << k.tree;
        if (r == 0) {
            EXPECT_EQ(decodeNetwork(image).states, k.states)
                << k.text << " " << k.minimalization << k.preMerge << k.tree;
        }
    }
}

// A spliced rule's ways out reach the image: after one or more b the loop
// and c share the state's probability; the reference's weight counts once.
TEST_F(Pipeline, SplicedRulesKeepTheirExitWeightsInTheImage) {
    struct Case {
        const char* text;
        const char* image;
    } cases[] = {
        {"<<s>> = <x> c . <x> = b <t> . <t> = \"\" | b <t> .",
         "narrow\nwords: c b\nexterns:\n0: 2>1\n1: 1>2@-77 2>1@-77\n2:\ntags:\n"},
        {"<<s>> = <r> z | w . <r> = b c? .",
         "narrow\nwords: z w b c\nexterns:\n0: 3>2@-77 2>3@-77\n1: 1>3\n2: 4>1@-77 1>3@-77\n3:\ntags:\n"},
    };
    for (const Case& k : cases) {
        KruCompiler c(0, 0, 0, 0);
        c.setOption(OPT_WEIGHT_MODE, 1);
        ASSERT_EQ(add(c, "g", k.text), 0) << k.text;
        int r = 0;
        EXPECT_EQ(fsgText(fsg(c, "g", &r)), k.image) << k.text;
        EXPECT_EQ(r, 0);
    }
}

// Every start rule after the first is a source of its own, named after
// the grammar and the rule, with an image of its own rule.
TEST_F(Pipeline, LaterStartRulesGetSourcesAndImages) {
    struct Case {
        int32_t kind;
        const char* text;
        std::vector<std::string> fullNames;
        std::vector<std::string> images;  // of each full name, decoded
    } cases[] = {
        {SRC_JSGF,
         "#JSGF V1.0;\ngrammar g;\npublic <a> = <b> c; <b> = d | e; public <c> = f;",
         {"g::a", "g::c"},
         {"narrow\nwords: c d e\nexterns:\n0: 3>1@-77 2>1@-77\n1: 1>2\n2:\ntags:\n",
          "narrow\nwords: f\nexterns:\n0: 1>1\n1:\ntags:\n"}},
        {SRC_BNF,
         "<<a>> = x . <b> = y . <<c>> = z <b> . <<d>> = w .",
         {"g::a", "g::c", "g::d"},
         {"narrow\nwords: x\nexterns:\n0: 1>1\n1:\ntags:\n",
          "narrow\nwords: y z\nexterns:\n0: 2>1\n1: 1>2\n2:\ntags:\n",
          "narrow\nwords: w\nexterns:\n0: 1>1\n1:\ntags:\n"}},
        // One start rule: no further source.
        {SRC_BNF, "<<a>> = x . <b> = y .", {"g::a"}, {"narrow\nwords: x\nexterns:\n0: 1>1\n1:\ntags:\n"}},
    };
    for (const Case& k : cases) {
        // The later rules' images first, so that they build the grammar.
        for (bool laterFirst : {true, false}) {
            KruCompiler c(0, 0, 0, 0);
            ASSERT_EQ(add(c, "g", k.text, -1, k.kind), 0) << k.text;
            EXPECT_EQ(sourceInfo(c, nullptr).list(13), k.fullNames) << k.text;
            std::vector<std::string> images(k.fullNames.size());
            for (size_t n = 0; n < k.fullNames.size(); ++n) {
                const size_t i = laterFirst ? k.fullNames.size() - 1 - n : n;
                int r = 0;
                images[i] = fsgText(fsg(c, k.fullNames[i].c_str(), &r));
                EXPECT_EQ(r, 0) << k.text << " " << k.fullNames[i];
            }
            EXPECT_EQ(images, k.images) << k.text;
            EXPECT_EQ(fsg(c, "g"), fsg(c, k.fullNames[0].c_str())) << k.text;
            // A start-rule source describes itself by its full name.
            if (k.fullNames.size() > 1) {
                const SourceInfo split = sourceInfo(c, k.fullNames[1].c_str());
                EXPECT_EQ(split.word(2), uint32_t(SRC_FSG_IMAGE));
                EXPECT_EQ(split.list(13), std::vector<std::string>{k.fullNames[1]});
            }
        }
    }
}

TEST_F(Pipeline, SourceInfoDescribesTheGrammar) {
    XmlParserAdapter adapter;
    struct Case {
        int32_t kind;
        const char* text;
        uint32_t grammarClass, dtmf;
        std::vector<std::string> words;  // 5, 6, 7, 9, 10, 11
        std::vector<std::string> lexicons;
    } cases[] = {
        {SRC_JSGF,
         "#JSGF V1.0 ISO-8859-2 de;\ngrammar com.x.g;\npublic <a> = /1/ x | /3/ y;",
         4,
         0,
         {"com.x.g", "ISO-8859-2", "de", "", "", "1.0"},
         {}},
        {SRC_JSGF,
         "#JSGF V1.0;\ngrammar g;\npublic <a> = x {this.v = 1} | y;",
         8,
         0,
         {"g", "ISO-8859.1", "En_US", "", "", "1.0"},
         {}},
        {SRC_ABNF,
         "#ABNF 1.0 ISO-8859-1;\nlanguage en-US;\nmode dtmf;\nroot $d;\npublic $d = 1 | 2;",
         16,
         1,
         {"", "ISO-8859-1", "en-US", "", "", "1.0"},
         {}},
        {SRC_ABNF,
         "#ABNF 1.0;\nbase <http://example.com/g/>;\ntag-format <semantics/1.0>;\nlexicon <lex.pls>;\n"
         "lexicon $<a.pls>~<application/pls>;\nroot $a;\n$a = b;",
         16,
         0,
         {"", "ISO-8859.1", "En_US", "semantics/1.0", "http://example.com/g/", "1.0"},
         {"a.pls", "application/pls", "lex.pls", ""}},
        {SRC_XML,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<grammar version=\"1.0\" xml:lang=\"en-US\" "
         "root=\"main\" xmlns=\"x\"><rule id=\"main\" scope=\"public\"><one-of><item>yes</item><item>no</item>"
         "</one-of></rule></grammar>\n",
         16,
         0,
         {"", "ISO-8859-1", "en-US", "", "", "1.0"},
         {}},
        // BNF: translations 2, tags 1, neither 0.
        {SRC_BNF, "<<s>> = x -> one | y .", 2, 0, {"", "ISO-8859.1", "En_US", "", "", "1.0"}, {}},
        {SRC_BNF, "<<s>> = x:1 | y .", 1, 0, {"", "ISO-8859.1", "En_US", "", "", "1.0"}, {}},
        {SRC_BNF, "<<s>> = x | y .", 0, 0, {"", "ISO-8859.1", "En_US", "", "", "1.0"}, {}},
    };
    for (const Case& k : cases) {
        KruCompiler c(0, 0, 0, 0);
        c.setXmlAdapter(&adapter);
        ASSERT_EQ(add(c, "g", k.text, -1, k.kind), 0) << k.text;
        const SourceInfo info = sourceInfo(c, "g");
        ASSERT_FALSE(info.block.empty()) << k.text;
        EXPECT_EQ(info.word(2), uint32_t(k.kind));
        EXPECT_EQ(info.text(4), "g");
        EXPECT_EQ(info.word(8), k.grammarClass) << k.text;
        EXPECT_EQ(info.word(12), k.dtmf) << k.text;
        std::vector<std::string> words;
        for (int w : {5, 6, 7, 9, 10, 11}) words.push_back(info.text(w));
        EXPECT_EQ(words, k.words) << k.text;
        EXPECT_EQ(info.pairs(14), k.lexicons) << k.text;
        // Every text word points inside the block, at a terminated text.
        for (int w : {4, 5, 6, 7, 9, 10, 11, 13, 14}) EXPECT_LT(info.word(w), info.block.size()) << k.text << " " << w;
        EXPECT_EQ(info.block.back(), 0) << k.text;
    }

    // An XML text handed over with its terminator reads as without it.
    const std::string xml = cases[4].text;
    KruCompiler counted(0, 0, 0, 0), terminated(0, 0, 0, 0);
    counted.setXmlAdapter(&adapter);
    terminated.setXmlAdapter(&adapter);
    ASSERT_EQ(counted.addSource(SRC_XML, -1, "g", xml.c_str(), uint32_t(xml.size()), nullptr), 0);
    ASSERT_EQ(terminated.addSource(SRC_XML, -1, "g", xml.c_str(), uint32_t(xml.size() + 1), nullptr), 0);
    EXPECT_EQ(fsg(terminated, "g"), fsg(counted, "g"));

    // A CFG image keeps the class its header counts give, though its
    // translations are not read back.
    KruCompiler first(0, 0, 0, 0);
    ASSERT_EQ(add(first, "g", "<<s>> = x -> one | y ."), 0);
    int r = 0;
    const Bytes image = facadeImage(first, SRC_CFG_IMAGE, "g", &r);
    ASSERT_EQ(r, 0);
    KruCompiler second(0, 0, 0, 0);
    ASSERT_EQ(second.addSource(SRC_CFG_IMAGE, 7, "img", image.data(), uint32_t(image.size()), nullptr), 0);
    const SourceInfo loaded = sourceInfo(second, "img");
    EXPECT_EQ(loaded.word(8), 2u);
    EXPECT_EQ(loaded.word(3), 7u);
    EXPECT_EQ(loaded.text(11), "1.0");
}

// In UTF-16 mode a text in the other byte order (its first unit reads
// 0xFFFE) compiles as its host-order form does; the caller's text is left
// as it was.
TEST_F(Pipeline, SwappedUtf16TextsCompileAsTheirHostOrderForm) {
    auto swapped = [](const std::u16string& text) {
        Bytes b;
        for (char16_t u : text) endian::append16be(b, u);
        return b;
    };
    auto hostOrder = [](const std::u16string& text) {
        Bytes b;
        for (char16_t u : text) endian::append16le(b, u);
        return b;
    };
    struct Case {
        int32_t kind;
        std::u16string text;
    } cases[] = {
        {SRC_JSGF, u"\uFEFF#JSGF V1.0;\ngrammar g;\npublic <a> = x | y z;"},
        {SRC_BNF, u"\uFEFF<<s>> = x | y z ."},
    };
    compilerSetStringMode(1);
    for (const Case& k : cases) {
        KruCompiler plain(1, 0, 0, 0), other(1, 0, 0, 0);
        const Bytes host = hostOrder(k.text);
        Bytes text = swapped(k.text);
        const Bytes before = text;
        ASSERT_EQ(plain.addSource(k.kind, 1, u"g", host.data(), uint32_t(host.size()), nullptr), 0);
        ASSERT_EQ(other.addSource(k.kind, 1, u"g", text.data(), uint32_t(text.size()), nullptr), 0);
        EXPECT_EQ(text, before);
        void* a = nullptr;
        void* b = nullptr;
        uint32_t na = 0, nb = 0;
        ASSERT_EQ(plain.getImage(SRC_FSG_IMAGE, u"g", &a, &na), 0);
        ASSERT_EQ(other.getImage(SRC_FSG_IMAGE, u"g", &b, &nb), 0);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(a), static_cast<uint8_t*>(a) + na),
                  Bytes(static_cast<uint8_t*>(b), static_cast<uint8_t*>(b) + nb));
        grammarFree(a);
        grammarFree(b);
    }
    // An included grammar in the other order completes its includer; with
    // an odd last byte it is no UTF-16 text and is refused.
    KruCompiler c(1, 0, 0, 0);
    const Bytes main = hostOrder(u"include 1inc.bnf\n<<s>> = <r> z .");
    ASSERT_EQ(c.addSource(SRC_BNF, 1, u"main", main.data(), uint32_t(main.size()), nullptr), CMP_MISSING_INCLUDES);
    Bytes include = swapped(u"\uFEFF<r> = x | y .");
    const char16_t names[] = u"1inc.bnf\0main\0";
    const CompilerSourceExtra extra{0, names};
    Bytes odd = include;
    odd.push_back(0x20);
    EXPECT_EQ(c.addSource(SRC_BNF_INCLUDE, -1, u"1inc.bnf", odd.data(), uint32_t(odd.size()), &extra),
              CMP_SYNTAX_ERROR);
    c.implementation()->storeResult(0);
    ASSERT_EQ(c.addSource(SRC_BNF_INCLUDE, -1, u"1inc.bnf", include.data(), uint32_t(include.size()), &extra), 0);
    void* image = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(c.getImage(SRC_FSG_IMAGE, u"main", &image, &size), 0);
    EXPECT_EQ(fsgWord(Bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size), 52), 3u);  // x y z
    grammarFree(image);
    compilerSetStringMode(0);
}

}  // namespace

}  // namespace grammar
