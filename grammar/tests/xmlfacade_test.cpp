// SRGS XML grammars through the compiler facade: result codes, the CFG
// image, and agreement with the same grammar written in BNF.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/xml/xmlservice.h"
#include "grammar/tests/support/compilertestenv.h"
#include "grammar/tests/support/grammartext.h"

namespace grammar {

namespace {

using Bytes = std::vector<uint8_t>;

// Compiles grammar sources through KruCompiler, reads the images back and compares them as text.
// compilerTestReset runs before each test, so compiler state does not pass from one test to the
// next.
class XmlFacade : public testing::Test {
protected:
    void SetUp() override { compilerTestReset(); }
    // The length excludes the terminating null. The result code is handed back unchecked, so a
    // caller can expect a failure as well as a success.
    static int add(KruCompiler& c, const char* name, const std::string& text, int32_t kind = SRC_XML) {
        return c.addSource(kind, -1, name, text.c_str(), uint32_t(text.size()), nullptr);
    }
    // getImage hands over a buffer that the caller owns; it is copied into the vector and released
    // with grammarFree. EXPECT is used because gtest's ASSERT macros cannot return from a function
    // with a result.
    static Bytes image(KruCompiler& c, const char* name) {
        void* buffer = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(c.getImage(SRC_CFG_IMAGE, name, &buffer, &size), 0) << name;
        Bytes b(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        grammarFree(buffer);
        return b;
    }
    // The model of an image read back, with rule names stripped of their
    // qualifier and anonymous rules numbered in order of appearance, so
    // that front ends that qualify and number differently compare.
    static std::string decoded(const Bytes& b) {
        CfgGrammar g(nullptr, nullptr);
        EXPECT_EQ(g.loadImage(b.data(), uint32_t(b.size())), 0);
        std::string text = grammartext::print(g);
        std::string out;
        // Drops everything between '<' and the first dot of a name, so "<x.main>" becomes
        // "<main>". Names without a dot are copied as they are.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '<') {
                size_t close = text.find('>', i);
                size_t dot = text.find('.', i);
                // The dot must lie before the closing '>'. Otherwise a dot found later in the text
                // would swallow everything up to it.
                if (dot != std::string::npos && dot < close) {
                    out += '<';
                    // i rests on the dot, and the loop's own increment moves past it to the first
                    // letter of the bare name.
                    i = dot;
                    continue;
                }
            }
            out += text[i];
        }
        std::string renumbered;
        // The position of a name in this list is its new number: <T5> <T9> <T5> becomes <T0> <T1>
        // <T0>.
        std::vector<std::string> seen;
        for (size_t i = 0; i < out.size(); ++i) {
            // Each name starting with T counts as anonymous here, so a named rule in a compared
            // grammar must not begin with that letter or it would be renumbered too.
            if (out.compare(i, 2, "<T") == 0) {
                size_t close = out.find('>', i);
                std::string name = out.substr(i, close - i + 1);
                size_t k = 0;
                while (k < seen.size() && seen[k] != name) ++k;
                if (k == seen.size()) seen.push_back(name);
                renumbered += "<T" + std::to_string(k) + ">";
                i = close;
                continue;
            }
            renumbered += out[i];
        }
        return renumbered;
    }

    // The compilers get only a pointer to this adapter. As a fixture member it outlives each
    // compiler, because those are locals of the test bodies.
    XmlParserAdapter adapter_;
};

const char* kGrammar =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"main\" xmlns=\"http://www.w3.org/2001/06/grammar\">\n"
    "  <rule id=\"main\" scope=\"public\"><one-of><item>yes</item><item>no</item></one-of></rule>\n"
    "</grammar>\n";

TEST_F(XmlFacade, ResultCodes) {
    {
        // No adapter is set on this compiler. XML sources depend on one, and without it even a
        // valid grammar is answered with CMP_NOT_IMPLEMENTED.
        KruCompiler c(0, 0, 0, 0);
        EXPECT_EQ(add(c, "g", kGrammar), CMP_NOT_IMPLEMENTED);
    }
    struct Case {
        std::string text;
        // The inputs differ from a valid grammar in one respect each: -55 for a UTF-8 declaration,
        // -53 for mismatched tags, -54 for xml:lang on a rule, -103 for an external DTD and -21
        // for a grammar without xml:lang.
        int result;
    } cases[] = {
        {kGrammar, 0},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><grammar version=\"1.0\" xml:lang=\"en\" root=\"m\">"
         "<rule id=\"m\">a</rule></grammar>",
         -55},
        {"<a></b>", -53},
        {"<grammar version=\"1.0\" xml:lang=\"en\" root=\"m\"><rule id=\"m\" xml:lang=\"en\">a</rule></grammar>", -54},
        {"<!DOCTYPE grammar SYSTEM \"g.dtd\"><grammar version=\"1.0\" xml:lang=\"en\" root=\"m\"><rule "
         "id=\"m\">a</rule></grammar>",
         -103},
        {"<grammar version=\"1.0\" root=\"m\"><rule id=\"m\">a</rule></grammar>", -21},
    };
    for (const Case& k : cases) {
        // A new compiler for each case keeps an error from one source from influencing the next.
        KruCompiler c(0, 0, 0, 0);
        c.setXmlAdapter(&adapter_);
        EXPECT_EQ(add(c, "g", k.text), k.result) << k.text;
    }
}

TEST_F(XmlFacade, MissingImportIsReported) {
    KruCompiler c(0, 0, 0, 0);
    c.setXmlAdapter(&adapter_);
    const std::string text =
        "<grammar version=\"1.0\" xml:lang=\"en\" root=\"m\"><rule id=\"m\">a <ruleref uri=\"other.grxml#r\"/>"
        "</rule></grammar>";
    EXPECT_EQ(add(c, "g", text), CMP_MISSING_INCLUDES);
    void* missing = nullptr;
    // The third output receives the names of the sources still needed. The ASSERT guards the
    // string comparison below, which needs a filled pointer.
    ASSERT_EQ(c.lastError(nullptr, nullptr, &missing), CMP_MISSING_INCLUDES);
    ASSERT_NE(missing, nullptr);
    // Only the document part of the reference is reported; the rule fragment "#r" is cut off.
    EXPECT_STREQ(static_cast<const char*>(missing), "other.grxml");
    // The list belongs to the caller, who releases it with grammarFree just like an image.
    grammarFree(missing);
}

TEST_F(XmlFacade, ImagesMatchTheSameGrammarInBnf) {
    struct Case {
        std::string xml;  // rule bodies inside the standard wrapper
        // The same grammar in the other notation: weight="3" is written +3, and repeat="0-1" is
        // written b?.
        std::string bnf;
    } cases[] = {
        {"<rule id=\"main\" scope=\"public\"><one-of><item>yes</item><item>no</item></one-of></rule>",
         "<<main>> = yes | no ."},
        {"<rule id=\"main\" scope=\"public\">call <ruleref uri=\"#who\"/> now</rule>"
         "<rule id=\"who\"><one-of><item weight=\"3\">mum</item><item>dad</item></one-of></rule>",
         "<<main>> = call <who> now . <who> = +3 mum | dad ."},
        {"<rule id=\"main\" scope=\"public\">a <item repeat=\"0-1\">b</item> c</rule>", "<<main>> = a b? c ."},
    };
    for (const Case& k : cases) {
        // One compiler holds both sources under different names, so the qualifiers of their rules
        // differ. decoded strips them before the texts are compared.
        KruCompiler c(0, 0, 0, 0);
        c.setXmlAdapter(&adapter_);
        const std::string xml =
            "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"main\" xmlns=\"x\">" + k.xml + "</grammar>";
        // ASSERT, since an image can only be asked for once its source has compiled.
        ASSERT_EQ(add(c, "x", xml), 0) << k.xml;
        ASSERT_EQ(add(c, "b", k.bnf, SRC_BNF), 0) << k.bnf;
        EXPECT_EQ(decoded(image(c, "x")), decoded(image(c, "b"))) << k.xml;
    }
}

TEST_F(XmlFacade, ImagesMatchTheSameGrammarInAbnf) {
    struct Case {
        std::string xml;
        // weight="2" corresponds to /2/ and a tag element to {t}, which stays between the rule
        // reference and the word after it.
        std::string abnf;
    } cases[] = {
        {"<rule id=\"main\" scope=\"public\"><one-of><item weight=\"2\">yes</item><item>no</item></one-of></rule>",
         "public $main = /2/ yes | no;"},
        {"<rule id=\"main\" scope=\"public\">call <ruleref uri=\"#who\"/> <tag>t</tag> now</rule>"
         "<rule id=\"who\"><one-of><item>mum</item><item>dad</item></one-of></rule>",
         "public $main = call $who {t} now; $who = mum | dad;"},
    };
    for (const Case& k : cases) {
        KruCompiler c(0, 0, 0, 0);
        c.setXmlAdapter(&adapter_);
        const std::string xml =
            "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"main\" xmlns=\"x\">" + k.xml + "</grammar>";
        // ABNF states language and root in its header, matching the xml:lang and root attributes
        // of the XML wrapper. Both must name the same values for the images to agree.
        const std::string abnf = "#ABNF 1.0;\nlanguage en-US;\nroot $main;\n" + k.abnf + "\n";
        ASSERT_EQ(add(c, "x", xml), 0) << k.xml;
        ASSERT_EQ(add(c, "a", abnf, SRC_ABNF), 0) << k.abnf;
        EXPECT_EQ(decoded(image(c, "x")), decoded(image(c, "a"))) << k.xml;
    }
}

TEST_F(XmlFacade, ExampleGrammarCompiles) {
    // Binary mode hands the compiler the bytes as stored, with no newline conversion on platforms
    // that do one.
    std::ifstream in(std::string(SK_SOURCE_DIR) + "/examples/grampack/digits.grxml", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    KruCompiler c(0, 0, 0, 0);
    c.setXmlAdapter(&adapter_);
    ASSERT_EQ(add(c, "digits", text.str()), 0);
    EXPECT_FALSE(image(c, "digits").empty());
}

TEST_F(XmlFacade, FixturesGiveTheirCodes) {
    struct Case {
        const char* file;
        int result;
    } cases[] = {
        {"valid.grxml", 0},
        {"utf8.grxml", -55},
        {"truncated.grxml", -21},  // end of input inside content is a syntax code
        {"metadata-rdf.grxml", -54},
        {"doctype-system.grxml", -103},
        {"repeat-too-high.grxml", -21},
    };
    for (const Case& k : cases) {
        std::ifstream in(std::string(SK_SOURCE_DIR) + "/grammar/tests/data/xml/" + k.file, std::ios::binary);
        // An unreadable fixture would otherwise be compiled as empty text and show up as a
        // puzzling result code.
        ASSERT_TRUE(in.good()) << k.file;
        std::stringstream text;
        text << in.rdbuf();
        KruCompiler c(0, 0, 0, 0);
        c.setXmlAdapter(&adapter_);
        EXPECT_EQ(add(c, "f", text.str()), k.result) << k.file;
    }
}

}  // namespace

}  // namespace grammar
