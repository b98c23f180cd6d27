// One grammar written in each front end's notation compiles through the
// compiler facade to the same FSG image; JSGF constructs give the automata
// worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/xml/xmlservice.h"
#include "grammar/tests/support/compilertestenv.h"
#include "grammar/tests/support/facadeimage.h"
#include "grammar/tests/support/fatext.h"

namespace grammar {

namespace {

using Bytes = std::vector<uint8_t>;

class FrontendsFsg : public testing::Test {
protected:
    void SetUp() override { compilerTestReset(); }
    // The decoded FSG image of a one-source compile, or the failing result.
    std::string compiled(int32_t kind, const std::string& text, int weightMode = 1) {
        KruCompiler c(0, 0, 0, 0);
        c.setXmlAdapter(&adapter_);
        EXPECT_EQ(c.setOption(15, weightMode), 0);
        const int added = c.addSource(kind, -1, "g", text.c_str(), uint32_t(text.size()), nullptr);
        if (added != 0) return "add " + std::to_string(added);
        int r = 0;
        const Bytes b = facadeImage(c, SRC_FSG_IMAGE, "g", &r);
        if (r != 0) return "image " + std::to_string(r);
        return fsgText(b);
    }
    static std::string xml(const std::string& rules) {
        return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
               "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"main\" xmlns=\"x\">" +
               rules + "</grammar>\n";
    }
    static std::string abnf(const std::string& rules) {
        return "#ABNF 1.0;\nlanguage en-US;\nroot $main;\n" + rules + "\n";
    }
    static std::string jsgf(const std::string& rules) { return "#JSGF V1.0;\ngrammar g;\n" + rules + "\n"; }

    XmlParserAdapter adapter_;
};

// An empty bnf or abnf text leaves that notation out of the comparison.
TEST_F(FrontendsFsg, XmlBnfAndAbnfGiveTheSameImage) {
    struct Case {
        const char* what;
        std::string xml;  // rules inside the standard wrapper
        std::string bnf;
        std::string abnf;  // rules after the standard header
    } cases[] = {
        {"tokens in sequence", "<rule id=\"main\" scope=\"public\">good morning</rule>", "<<main>> = good morning .",
         "public $main = good morning;"},
        {"weighted one-of",
         "<rule id=\"main\" scope=\"public\"><one-of><item weight=\"3\">yes</item><item>no</item></one-of></rule>",
         "<<main>> = +3 yes | no .", "public $main = /3/ yes | no;"},
        {"rulerefs",
         "<rule id=\"main\" scope=\"public\">call <ruleref uri=\"#who\"/> <ruleref uri=\"#when\"/></rule>"
         "<rule id=\"who\"><one-of><item>mum</item><item>dad</item></one-of></rule>"
         "<rule id=\"when\"><one-of><item>now</item><item>later</item></one-of></rule>",
         "<<main>> = call <who> <when> . <who> = mum | dad . <when> = now | later .",
         "public $main = call $who $when; $who = mum | dad; $when = now | later;"},
        {"weighted ruleref alternatives",
         "<rule id=\"main\" scope=\"public\"><one-of><item weight=\"2\"><ruleref uri=\"#a\"/></item>"
         "<item>stop</item></one-of></rule><rule id=\"a\">go on</rule>",
         "<<main>> = +2 <a> | stop . <a> = go on .", "public $main = /2/ $a | stop; $a = go on;"},
        {"optional item", "<rule id=\"main\" scope=\"public\">a <item repeat=\"0-1\">b</item> c</rule>",
         "<<main>> = a b? c .", "public $main = a [b] c;"},
        {"weighted optional item",
         "<rule id=\"main\" scope=\"public\">a <item repeat=\"0-1\" repeat-prob=\"0.8\">b</item> c</rule>", "",
         "public $main = a b<0-1 /0.8/> c;"},
        {"zero or more inside", "<rule id=\"main\" scope=\"public\">a <item repeat=\"0-\">b</item> c</rule>",
         "<<main>> = a b* c .", "public $main = a b<0- /0.5/> c;"},
        {"zero or more at the end", "<rule id=\"main\" scope=\"public\">a <item repeat=\"0-\">b</item></rule>",
         "<<main>> = a b* .", "public $main = a b<0- /0.5/>;"},
        {"one or more at the end", "<rule id=\"main\" scope=\"public\">a <item repeat=\"1-\">b</item></rule>",
         "<<main>> = a b+ .", "public $main = a b<1- /0.5/>;"},
        // The loop's way out carries on into the item after it.
        {"one or more inside", "<rule id=\"main\" scope=\"public\"><item repeat=\"1-\">b</item> c</rule>",
         "<<main>> = b+ c .", "public $main = b<1- /0.5/> c;"},
        // ABNF's model gives the same automaton with two states numbered
        // the other way round.
        {"one or more inside after a word",
         "<rule id=\"main\" scope=\"public\">a <item repeat=\"1-\">b</item> c</rule>", "<<main>> = a b+ c .", ""},
        {"exact repeat", "<rule id=\"main\" scope=\"public\"><item repeat=\"3\">b</item> c</rule>",
         "<<main>> = b b b c .", "public $main = b<3> c;"},
        // An item inside a plain item accepts what it accepts alone.
        {"repeat inside a plain item",
         "<rule id=\"main\" scope=\"public\">yes <item><item repeat=\"0-2\">hello</item></item> no</rule>", "",
         "public $main = yes (hello<0-2 /0.5/>) no;"},
        {"repeat inside a plain item at the end",
         "<rule id=\"main\" scope=\"public\"><item><item repeat=\"0-2\">hello</item></item></rule>", "",
         "public $main = (hello<0-2 /0.5/>);"},
        {"repeated ruleref inside a plain item",
         "<rule id=\"main\" scope=\"public\">yes <item><item repeat=\"0-2\"><ruleref uri=\"#d\"/></item></item> "
         "no</rule><rule id=\"d\">hello</rule>",
         "", "public $main = yes ($d<0-2 /0.5/>) no; $d = hello;"},
        {"one-of with an empty first item inside a plain item",
         "<rule id=\"main\" scope=\"public\">yes <item><one-of><item/><item>hello</item></one-of></item> no</rule>", "",
         "public $main = yes ($NULL | hello) no;"},
        {"one-of with a NULL first item inside a plain item",
         "<rule id=\"main\" scope=\"public\">yes <item><one-of><item><ruleref special=\"NULL\"/></item>"
         "<item>hello</item></one-of></item> no</rule>",
         "", "public $main = yes ($NULL | hello) no;"},
        {"exact repeat of a repeat",
         "<rule id=\"main\" scope=\"public\">yes <item repeat=\"2\"><item repeat=\"0-3\">hello</item></item> "
         "no</rule>",
         "", "public $main = yes (hello<0-3 /0.5/>)<2> no;"},
        // The repeat probability is the probability of taking the whole one-of.
        {"weighted optional one-of",
         "<rule id=\"main\" scope=\"public\">hello <item repeat=\"0-1\" repeat-prob=\"0.6\"><one-of>"
         "<item>yes</item><item>no</item></one-of></item></rule>",
         "", "public $main = hello (yes | no) <0-1 /0.6/>;"},
        {"weighted bounded repeat of a one-of",
         "<rule id=\"main\" scope=\"public\">hello <item repeat=\"2-3\" repeat-prob=\"0.6\"><one-of>"
         "<item>yes</item><item>no</item></one-of></item></rule>",
         "", "public $main = hello (yes | no) <2-3 /0.6/>;"},
        // Tags stay on FSG arcs only in grammars of BNF semantics.
        {"tagged tokens",
         "<rule id=\"main\" scope=\"public\"><one-of><item>one<tag>1</tag></item><item>two<tag>2</tag></item>"
         "</one-of></rule>",
         "", "public $main = one {1} | two {2};"},
    };
    for (const Case& k : cases) {
        const std::string fromXml = compiled(SRC_XML, xml(k.xml));
        EXPECT_EQ(fromXml.rfind("narrow", 0), 0u) << k.what << "\n" << fromXml;
        if (!k.bnf.empty()) {
            EXPECT_EQ(fromXml, compiled(SRC_BNF, k.bnf)) << k.what;
        }
        if (!k.abnf.empty()) {
            EXPECT_EQ(fromXml, compiled(SRC_ABNF, abnf(k.abnf))) << k.what;
        }
    }
}

TEST_F(FrontendsFsg, BnfTagsStayOnArcs) {
    EXPECT_EQ(compiled(SRC_BNF, "<<main>> = one:1 | two:2 ."),
              "narrow\nwords: one two\nexterns:\n0: 2>1/2@-77 1>1/1@-77\n1:\ntags: 1 2\n");
}

// Weight codes are trunc(log10(p) x 256): 1/2 -77, 1/3 -122, 1/4 -154,
// 3/4 -31, 1/6 -199; word L is code L + 1, code 0 the exit record.
TEST_F(FrontendsFsg, JsgfConstructsGiveTheirAutomata) {
    struct Case {
        const char* rules;
        const char* image;
    } cases[] = {
        // Tags do not reach the arcs; an unused private rule leaves no word.
        {"public <a> = x {t} | y; <b> = z;", "narrow\nwords: x y\nexterns:\n0: 2>1@-77 1>1@-77\n1:\ntags:\n"},
        {"public <a> = /1/ x | /3/ y;", "narrow\nwords: x y\nexterns:\n0: 2>1@-31 1>1@-154\n1:\ntags:\n"},
        // NULL is skipped in a sequence; VOID cuts its alternative and its
        // word, and the other alternative keeps only its own share.
        {"public <a> = x <NULL> y | <VOID> z;", "narrow\nwords: x y\nexterns:\n0: 1>1@-77\n1: 2>2\n2:\ntags:\n"},
        {"public <a> = <NULL> {n} x;", "narrow\nwords: x\nexterns:\n0: 1>1\n1:\ntags:\n"},
        // x+ = x R | x, [y] = y | empty, each half of its alternative.
        {"public <a> = x+ | [y];",
         "narrow\nwords: x y\nexterns:\n0: 0>2@-154 1>1@-77 2>2@-154\n1: 0>2@-77 1>1@-77\n2:\ntags:\n"},
        // The first public rule is the image's; the second adds no word.
        {"public <a> = <b> c; <b> = d | e; public <c> = f;",
         "narrow\nwords: c d e\nexterns:\n0: 3>1@-77 2>1@-77\n1: 1>2\n2:\ntags:\n"},
        {"public <a> = x+ y;", "narrow\nwords: x y\nexterns:\n0: 1>1\n1: 1>1@-77 2>2@-77\n2:\ntags:\n"},
        {"public <a> = x | y*;",
         "narrow\nwords: x y\nexterns:\n0: 0>2@-154 1>2@-77 2>1@-154\n1: 0>2@-77 2>1@-77\n2:\ntags:\n"},
        // The exit weight is what the arcs leave of 1, so the third taken
        // by VOID goes to the empty path: 1 - 1/3 - 1/6 = 1/2, not 1/6.
        {"public <a> = x | <VOID> | y*;",
         "narrow\nwords: x y\nexterns:\n0: 0>2@-77 1>2@-122 2>1@-199\n1: 0>2@-77 2>1@-77\n2:\ntags:\n"},
    };
    for (const Case& k : cases) EXPECT_EQ(compiled(SRC_JSGF, jsgf(k.rules)), k.image) << k.rules;
}

// Ambiguous weighted repeats make residuals that keep falling loop after
// loop; held at the lowest weight they can neither wrap round to a
// positive weight nor keep making states.
TEST_F(FrontendsFsg, FallingResidualsGiveNoPositiveWeight) {
    struct Case {
        const char* rules;
        int weightMode;
    } cases[] = {
        {"public $main = no [((no)<0- /0.8/> no)<1- /0.2/>];", 1},
        {"public $main = no [((no)<0- /0.8/> no)<1- /0.2/>];", 2},
    };
    for (const Case& k : cases) {
        const std::string image = compiled(SRC_ABNF, abnf(k.rules), k.weightMode);
        EXPECT_EQ(image.rfind("narrow", 0), 0u) << k.rules << "\n" << image;
        size_t at = 0, weights = 0, positive = 0;
        for (; (at = image.find('@', at)) != std::string::npos; ++weights)
            if (image[++at] != '-') ++positive;
        EXPECT_GT(weights, 0u) << k.rules;
        EXPECT_EQ(positive, 0u) << k.rules << " mode " << k.weightMode << "\n" << image.substr(0, 2000);
    }
}

}  // namespace

}  // namespace grammar
