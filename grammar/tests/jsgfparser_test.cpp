/*
 * Checks the JSGF reader at two levels. The parser tests run a text through parseJsgf and compare
 * the printed rule model, the header values, the recorded imports, or the message and position of
 * an error. The import tests go through KruCompilerImp, where a main grammar is added first,
 * reports its missing imports, and is resolved when the import arrives; some go on to the finished
 * automaton. Both levels depend on shared logarithm tables and a shared string mode, which the
 * fixtures set before each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/frontends/jsgfparser.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/warith.h"
#include "grammar/tests/support/fatext.h"
#include "grammar/tests/support/grammartext.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

using grammartext::parse;
using grammartext::print;
using grammartext::sstr;

namespace {

class JsgfParserTest : public testing::Test {
protected:
    // Weights are kept as logarithms, so the tables have to be in place before any text is parsed.
    // Both calls change shared state and are repeated for each test.
    void SetUp() override {
        installFormulaLogTables();
        compilerSetGlobalOption(7, 0);
    }
};

std::unique_ptr<grammartext::Parsed> parseJsgf(const std::string& text) { return parse(text, FORMAT_JSGF); }

TEST_F(JsgfParserTest, RuleBodiesParseIntoExpectedModels) {
    struct Case {
        const char* body;  // after "grammar g;\n"
        // The printed model shows a bracketed number after the name of a public rule, the
        // probability before each alternative, and <T1> for a rule the parser made itself. Weights
        // are divided by their sum: /0.5/, /.5/ and /1e0/ add up to 2 and give 0.25, 0.25 and
        // 0.50. An optional part gives half to its empty alternative, so 0.25 and 0.75 become
        // 0.125 and 0.375, printed as 0.13 and 0.38.
        const char* model;
    } cases[] = {
        {"public <a> = /1/ x | /3/ y;", "<g.a> [1] = [0.25] x | [0.75] y\n"},
        {"public <a> = /0.5/ x | /.5/ y | /1e0/ z;", "<g.a> [1] = [0.25] x | [0.25] y | [0.50] z\n"},
        {"<a> = x y;", "<g.a> = [1.00] x y\n"},
        // A group of one alternative is inlined and stays behind.
        {"<a> = (x y) z;", "<g.a> = [1.00] x y z\n<T1> = [1.00] x y\n"},
        {"<a> = (x | y) z;", "<g.a> = [1.00] <T1> z\n<T1> = [0.50] x | [0.50] y\n"},
        // An optional part: its alternatives and an empty one, renormalised.
        {"<a> = [x] y;", "<g.a> = [1.00] <T1> y\n<T1> = [0.50] x | [0.50]\n"},
        {"<a> = [/1/ x | /3/ y];", "<g.a> = [1.00] <T1>\n<T1> = [0.13] x | [0.38] y | [0.50]\n"},
        {"<a> = x+;", "<g.a> = [1.00] <T1>\n<T1> = [0.50] x <T1> | [0.50] x\n"},
        {"<a> = x*;", "<g.a> = [1.00] <T1>\n<T1> = [0.50] x <T1> | [0.50]\n"},
        // The same repeat twice is built once.
        {"<a> = x* | y x*;", "<g.a> = [0.50] <T1> | [0.50] y <T1>\n<T1> = [0.50] x <T1> | [0.50]\n"},
        // Tags: any number after a primary.
        {"<a> = x {one} {two} y;", "<g.a> = [1.00] x:one:two y\n"},
        {"<a> = (x | y) {t};", "<g.a> = [1.00] <T1>:t\n<T1> = [0.50] x | [0.50] y\n"},
        // NULL: an empty alternative first, skipped later; with a tag an
        // empty rule carries it.
        {"<a> = <NULL> | x <NULL> y;", "<g.a> = [0.50] | [0.50] x y\n"},
        {"<a> = <NULL> {t} x;", "<g.a> = [1.00] <T1>:t x\n<T1> = [1.00]\n"},
        // VOID and the empty quoted word: a rule that matches nothing.
        {"<a> = <VOID> | x;", "<g.a> = [0.50] <T1> | [0.50] x\n<T1> [40] =\n"},
        {"<a> = \"\" | x;", "<g.a> = [0.50] <T1> | [0.50] x\n<T1> [40] =\n"},
        // Quoted words, escapes, numbers, "&" in words; keywords in bodies
        // are words.
        {"<a> = \"new york\" a\\+b 42 +7 AT&T public grammar;",
         "<g.a> = [1.00] new york a+b 42 +7 AT&T public grammar\n"},
        {"<a> = <b> <x.y.c>; <b> = w;", "<g.a> = [1.00] <b> <x.y.c>\n<g.b> = [1.00] w\n"},
        {"/* doc */ public <a> = x; // rest\n/** more */ <b> = y;", "<g.a> [1] = [1.00] x\n<g.b> = [1.00] y\n"},
    };
    for (const Case& c : cases) {
        // The fixed first line names the grammar g, which is why the rules of the model are
        // qualified with g.
        auto p = parseJsgf(std::string("grammar g;\n") + c.body);
        EXPECT_EQ(p->result, 0) << c.body << ": " << p->message;
        EXPECT_EQ(print(*p->grammar), c.model) << c.body;
    }
}

TEST_F(JsgfParserTest, WeightsGiveTheirProbabilities) {
    auto p = parseJsgf("#JSGF V1.0;\ngrammar g;\npublic <a> = /1/ x | /3/ y;");
    ASSERT_EQ(p->result, 0) << p->message;
    const CfgRule* a = p->grammar->rules;
    // Stops the test before the second alternative is followed, since that pointer would be null
    // with only one.
    ASSERT_EQ(a->alternativeCount, 2);
    // The weight goes through a logarithm and back, so it is close to 1/4 but not exact. The
    // alternatives stay in the order of the text.
    EXPECT_NEAR(warithToDouble(a->alternatives->weight), 0.25, 1e-4);
    EXPECT_NEAR(warithToDouble(nextOf(a->alternatives)->weight), 0.75, 1e-4);
}

TEST_F(JsgfParserTest, HeaderValuesOfTheMainGrammar) {
    // The first two rows show the defaults: version 1.0, code page ISO-8859.1 and language En_US,
    // whether the header line is missing or names just a version. The language is the third value,
    // so it can only be given together with a code page. Keywords are accepted in capitals.
    struct Case {
        const char* text;
        int major, minor;
        const char* codePage;
        const char* language;
        const char* grammarName;
    } cases[] = {
        {"grammar g;\n<a> = x;", 1, 0, "ISO-8859.1", "En_US", "g"},
        {"#JSGF V1.0;\ngrammar g;\n<a> = x;", 1, 0, "ISO-8859.1", "En_US", "g"},
        {"#JSGF V2.13 UTF-8;\ngrammar com.acme.g;\n<a> = x;", 2, 13, "UTF-8", "En_US", "com.acme.g"},
        {"#JSGF  V1.0 ISO8859-1 en-US;\ngrammar g;\n<a> = x;", 1, 0, "ISO8859-1", "en-US", "g"},
        {"#JSGF V1.0;\nGRAMMAR g;\nPUBLIC <a> = x;", 1, 0, "ISO-8859.1", "En_US", "g"},
    };
    for (const Case& c : cases) {
        auto p = parseJsgf(c.text);
        ASSERT_EQ(p->result, 0) << c.text << ": " << p->message;
        const CfgGrammarBuild& g = *p->grammar;
        EXPECT_EQ(g.versionMajor, c.major) << c.text;
        EXPECT_EQ(g.versionMinor, c.minor) << c.text;
        EXPECT_EQ(sstr(g.grammarStringText(g.codePage)), c.codePage) << c.text;
        EXPECT_EQ(sstr(g.grammarStringText(g.language)), c.language) << c.text;
        EXPECT_EQ(sstr(g.grammarNameText()), c.grammarName) << c.text;
        // A JSGF grammar is recognised by the absence of both flags.
        EXPECT_EQ(g.kindFlags & (KIND_BNF | KIND_SRGS), 0) << c.text;
    }
}

TEST_F(JsgfParserTest, VersionTexts) {
    struct Case {
        const char* text;
        bool ok;
        int major, minor;
    } cases[] = {
        {"V1.0", true, 1, 0},  {"V10.25", true, 10, 25}, {"V99999999999.1", true, INT32_MAX, 1},
        {"v1.0", false, 0, 0}, {"V1", false, 0, 0},      {"V.1", false, 0, 0},
        {"V1.", false, 0, 0},  {"V1.0x", false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t major = 0, minor = 0;
        EXPECT_EQ(jsgfParseVersion(0, c.text, &major, &minor), c.ok) << c.text;
        // After a refusal the two outputs are not looked at, so callers should use them only when
        // the function returns true.
        if (c.ok) {
            EXPECT_EQ(major, c.major) << c.text;
            EXPECT_EQ(minor, c.minor) << c.text;
        }
    }
}

TEST_F(JsgfParserTest, StartRuleIsTheFirstPublicRuleElseTheFirstDefined) {
    // The order of the text decides, not the names: <z> is chosen over <a> in the last row. A
    // public rule wins over a private one that was defined earlier.
    struct Case {
        const char* body;
        const char* start;
    } cases[] = {
        {"<b> = y; public <a> = x; public <c> = z;", "<g.a>"},
        {"<b> = y; <a> = x;", "<g.b>"},
        {"public <z> = y; public <a> = x;", "<g.z>"},
    };
    for (const Case& c : cases) {
        auto p = parseJsgf(std::string("grammar g;\n") + c.body);
        ASSERT_EQ(p->result, 0) << c.body << ": " << p->message;
        ASSERT_NE(p->grammar->startRule, nullptr) << c.body;
        const CfgRule* s = p->grammar->startRule;
        EXPECT_EQ(sstr(p->grammar->formatReference(s->qualifier, s->name)), c.start) << c.body;
    }
}

TEST_F(JsgfParserTest, ImportsAndDottedReferencesRecordImports) {
    // A reference is split at its last dot into grammar and rule, so <lib.num.digit> means digit
    // from lib.num and <x.y> means y from x. The fully dotted <com.acme.other.c> in the rule body
    // adds an import without an import statement.
    auto p = parseJsgf(
        "grammar g;\nimport <com.acme.util.*> <lib.num.digit>;\nimport <x.y>;\n"
        "public <a> = <util.b> <com.acme.other.c> <plain.d>;");
    ASSERT_EQ(p->result, 0) << p->message;
    const CfgGrammarBuild& g = *p->grammar;
    std::string imports;
    // The imports hang on the first source, which is the main grammar itself. A negative rule name
    // stands for the wildcard, so it must be tested before the name is looked up.
    for (const CfgImport* i = g.sources->imports; i != nullptr; i = nextOf(i))
        imports += sstr(g.sourceNameText(i->source)) + ":" +
                   (i->ruleName < 0 ? std::string("*") : sstr(g.ruleNameText(i->ruleName))) + " ";
    // The undotted qualifier "plain" records no import.
    EXPECT_EQ(imports, "com.acme.util:* lib.num:digit x:y com.acme.other:c ");
    // Starts at the second source, since the first is the main grammar. The referrer matters
    // because the compiler matches an incoming import by its name and its referrer.
    for (const CfgSource* s = nextOf(g.sources); s != nullptr; s = nextOf(s)) EXPECT_EQ(sstr(s->referrer), "g");
}

TEST_F(JsgfParserTest, SyntaxErrorsGiveTheirMessageAndPosition) {
    // Lines and columns count from 1 and point at the token that did not fit. In the first row /3/
    // starts in column 18, behind "public <a> = x | ". At the end of the text the position is one
    // past the last character, as with column 11 for the ten characters of "grammar g;". A missing
    // semicolon is therefore reported at the start of the next line.
    struct Case {
        const char* text;
        const char* message;
        int line, column;
    } cases[] = {
        {"grammar g;\npublic <a> = x | /3/ y;", "it is not possible to combine alternatives with and without weights",
         2, 18},
        {"grammar g;\npublic <a> = /1/ x | y;", "it is not possible to combine alternatives with and without weights",
         2, 22},
        {"grammar g;", "No rule found", 1, 11},
        {"grammar g;\npublic <a> = x* {t};", "Expecting terminal", 2, 17},
        {"grammar g;\npublic <a> = x {t}*;", "Expecting terminal", 2, 19},
        {"grammar g;\n<a> = <NULL>*;", "Expecting terminal", 2, 13},
        {"grammar g;\n<a> = ;", "Expecting terminal", 2, 7},
        {"grammar g;\n<a> = {t} x;", "Expecting terminal", 2, 7},
        {"grammar g;\n<a> = /0/ x;", "wrong weight", 2, 7},
        {"grammar g;\n<a> = /12345678901/ x;", "wrong weight", 2, 7},
        {"#JSGF V1.0\ngrammar g;", "Expecting ;", 2, 1},
        {"g;", "Expecting \"grammar\" keyword", 1, 1},
        {"grammar ;", "Expecting grammar name", 1, 9},
        {"grammar g\n<a> = x;", "Expecting \";\"", 2, 1},
        {"grammar g;\nimport x;", "Expecting rule reference or ;", 2, 8},
        {"grammar g;\nimport <a>;", "Expecting rule reference or ;", 2, 8},
        {"grammar g;\nx = y;", "Expecting rule definition", 2, 1},
        {"grammar g;\npublic public <a> = x;", "Expecting rule definition", 2, 8},
        {"grammar g;\n<a> = x;\n<a> = y;", "Multiple rule declaration", 3, 1},
        {"grammar g;\n<a> x;", "Expecting assignment", 2, 5},
        {"grammar g;\n<a> = x )", "Expecting semicolon", 2, 9},
        {"grammar g;\n<a> = (x | y;", "Expecting \")\"", 2, 13},
        {"grammar g;\n<a> = [x | y);", "Expecting \"]\"", 2, 13},
        {"grammar g;\n<a> = x y", "Expecting terminal", 2, 9},
    };
    for (const Case& c : cases) {
        auto p = parseJsgf(c.text);
        EXPECT_EQ(p->result, CMP_SYNTAX_ERROR) << c.text;
        EXPECT_EQ(p->message, c.message) << c.text;
        EXPECT_EQ(p->line, c.line) << c.text;
        EXPECT_EQ(p->column, c.column) << c.text;
    }
}

// These texts hold something that forms no token, so the parser has no expectation to report.
// Callers must be ready for a syntax error with an empty message.
TEST_F(JsgfParserTest, LexerRefusalsAreSyntaxErrorsWithoutMessage) {
    const char* texts[] = {
        "#JSGF v1.0;\ngrammar g;\n<a> = x;",  // lower-case version letter
        "grammar g;\n<a> = what?;",          "grammar g;\n<a> = 3:30;", "grammar g;\n<$a> = x;",
        "grammar g;\n<a> = /2.5 x;",
    };
    for (const char* t : texts) {
        auto p = parseJsgf(t);
        EXPECT_EQ(p->result, CMP_SYNTAX_ERROR) << t;
        EXPECT_EQ(p->message, "") << t;
    }
}

TEST_F(JsgfParserTest, ByteOrderMarkFailsAtTheFirstLine) {
    // In one-byte text the three mark bytes are ordinary characters that cannot begin a grammar.
    // Only the UTF-16 test below has a mark that is accepted.
    auto p = parseJsgf("\xEF\xBB\xBF#JSGF V1.0;\ngrammar g;\n<a> = x;");
    EXPECT_EQ(p->result, CMP_SYNTAX_ERROR);
    EXPECT_EQ(p->line, 1);
}

TEST_F(JsgfParserTest, FirstErrorIsKept) {
    auto p = parseJsgf("grammar g;\n<a> = x | /2/ y;\n<a> = ;");
    EXPECT_EQ(p->result, CMP_SYNTAX_ERROR);
    EXPECT_EQ(p->message, "it is not possible to combine alternatives with and without weights");
    EXPECT_EQ(p->line, 2);
}

TEST_F(JsgfParserTest, DeepNestingFailsInsteadOfOverflowingTheStack) {
    // Groups and optional parts are tested separately, since both open a nested level and both
    // need the limit. The missing closing brackets do not matter, because the nesting error comes
    // first.
    for (const char* open : {"(", "["}) {
        std::string body;
        for (int i = 0; i < 100000; ++i) body += open;
        auto p = parseJsgf("grammar g;\n<a> = " + body + " x;");
        EXPECT_EQ(p->result, CMP_SYNTAX_ERROR) << open;
        EXPECT_EQ(p->message, "Too deep parenthesis nesting") << open;
    }
    // Nesting within the limit parses.
    std::string ok = "grammar g;\n<a> = ";
    // Together with the loop above this fixes the limit between 200 and 100000 levels; lowering it
    // below 200 breaks this check.
    for (int i = 0; i < 200; ++i) ok += "(";
    ok += "x";
    for (int i = 0; i < 200; ++i) ok += ")";
    auto p = parseJsgf(ok + ";");
    EXPECT_EQ(p->result, 0) << p->message;
}

// Through the compiler: the main grammar waits for its imports, which are
// then parsed in import mode into the same model and resolved.
class JsgfImportTest : public JsgfParserTest {
protected:
    // The override replaces the base SetUp, so the base has to be called by hand to install the
    // tables. String mode 0 then selects one-byte text.
    void SetUp() override {
        JsgfParserTest::SetUp();
        compilerSetStringMode(0);
    }
    // Returns CMP_MISSING_INCLUDES when the text names imports, which is the normal first step and
    // not a failure. The grammar then waits in the compiler until addImport delivers them.
    int addMain(const std::string& name, const std::string& text) {
        return compiler.addSource(SRC_JSGF, -1, name.c_str(), text.c_str(), uint32_t(text.size()), nullptr);
    }
    // The import satisfies the missing entry (name, referrer).
    int addImport(const std::string& name, const std::string& referrer, const std::string& text) {
        // Two zero-terminated strings one after the other, for example "lib.num", zero, "m", zero.
        // They stay in this local so that the pointer in extra is valid during the call.
        std::string names = name + '\0' + referrer + '\0';
        const CompilerSourceExtra extra{1, names.data()};
        return compiler.addSource(SRC_JSGF + 1, -1, name.c_str(), text.c_str(), uint32_t(text.size()), &extra);
    }
    // The grammar belongs to the compiler's source, so the pointer must not be used after reset().
    // An unknown name gives null.
    CfgGrammarBuild* grammarOf(const char* name) {
        CompilerSource* s = compiler.findSource(-1, SString::fromSbcs(name), -1, nullptr);
        return s != nullptr ? s->grammar.get() : nullptr;
    }
    // Each test gets a new fixture and so a new compiler. A test that adds the same name twice has
    // to call reset() in between.
    KruCompilerImp compiler{0, 0};
};

TEST_F(JsgfImportTest, Utf16TextParses) {
    // The mode has to be switched before the compiler and the strings are made. The inner block
    // destroys them before the mode is switched back.
    compilerSetStringMode(1);
    {
        KruCompilerImp wide(1, 0);
        const std::u16string text = u"\uFEFF#JSGF V2.5 UTF-16 fr;\ngrammar g;\npublic <a> = caf\u00E9 /1/ | x;";
        // A weight after a word is no primary.
        EXPECT_EQ(wide.addSource(SRC_JSGF, -1, u"g", text.data(), uint32_t(text.size() * 2), nullptr),
                  CMP_SYNTAX_ERROR);
        // The length is passed in bytes, hence twice the number of UTF-16 units. The name g can be
        // added again although the first text under that name failed.
        const std::u16string good = u"\uFEFF#JSGF V2.5 UTF-16 fr;\ngrammar g;\npublic <a> = caf\u00E9 | x\u3000y;";
        ASSERT_EQ(wide.addSource(SRC_JSGF, -1, u"g", good.data(), uint32_t(good.size() * 2), nullptr), 0);
        CompilerSource* s = wide.findSource(-1, SString::fromMode(u"g"), -1, nullptr);
        ASSERT_NE(s, nullptr);
        const CfgGrammarBuild& g = *s->grammar;
        EXPECT_EQ(g.versionMajor, 2);
        EXPECT_EQ(g.versionMinor, 5);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.grammarStrings.get(g.codePage))), u"UTF-16");
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.grammarStrings.get(g.language))), u"fr");
        const CfgAlternative* first = g.startRule->alternatives;
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.terminals.get(first->items->name))), u"caf\u00E9");
        // The ideographic space separates words.
        const CfgItem* x = nextOf(first)->items;
        // If the ideographic space were taken as part of a word, this alternative would have one
        // item and no second one to read.
        ASSERT_NE(nextOf(x), nullptr);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.terminals.get(nextOf(x)->name))), u"y");
    }
    // JsgfParserTest does not set the string mode itself, so its tests need the mode put back
    // here.
    compilerSetStringMode(0);
}

TEST_F(JsgfImportTest, WildcardImportResolvesBySuffix) {
    // The qualifier util is the last part of com.acme.util, which the wildcard import makes
    // visible. A reference cannot be settled until that grammar arrives, so the first call asks
    // for it.
    ASSERT_EQ(addMain("m", "grammar m;\nimport <com.acme.util.*>;\npublic <a> = <util.b> w;"), CMP_MISSING_INCLUDES);
    ASSERT_EQ(addImport("com.acme.util", "m", "grammar com.acme.util;\npublic <b> = z;"), 0);
    CfgGrammarBuild* g = grammarOf("m");
    ASSERT_NE(g, nullptr);
    // After resolution the short reference <util.b> is printed with its full name. The imported
    // rule is public in its own file but shows no public mark here, so it cannot become the start
    // rule.
    EXPECT_EQ(print(*g), "<m.a> [1] = [1.00] <com.acme.util.b> w\n<com.acme.util.b> = [1.00] z\n");
    ASSERT_NE(g->startRule, nullptr);
    EXPECT_EQ(sstr(g->ruleNameText(g->startRule->name)), "a");
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which callers check so that the test does not run on no text.
std::string readExample(const std::string& relative) {
    std::ifstream in(std::string(SK_SOURCE_DIR) + "/examples/grampack/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(JsgfImportTest, ExampleGrammarCompilesWithItsImport) {
    const std::string main = readExample("commands.jsgf");
    const std::string numbers = readExample("com/example/numbers.jsgf");
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(numbers.empty());
    ASSERT_EQ(addMain("commands", main), CMP_MISSING_INCLUDES);
    ASSERT_EQ(addImport("com.example.numbers", "commands", numbers), 0);
    CfgGrammarBuild* g = grammarOf("commands");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->startRule, nullptr);
    // The start rule still comes from the main grammar, although the import adds public rules to
    // the same model.
    EXPECT_EQ(sstr(g->ruleNameText(g->startRule->name)), "command");
    EXPECT_EQ(sstr(g->grammarStringText(g->codePage)), "ISO8859-1");
    EXPECT_EQ(sstr(g->grammarStringText(g->language)), "en-US");
    // The count of the main rule is the imported public rule.
    bool countResolved = false;
    // Walks every item of every alternative, because the test does not fix where the example uses
    // the count. The qualifier is negative for a rule without one, so it is tested before the name
    // lookup.
    for (const CfgRule* r = g->rules; r != nullptr; r = nextOf(r))
        for (const CfgAlternative* a = r->alternatives; a != nullptr; a = nextOf(a))
            for (const CfgItem* i = a->items; i != nullptr; i = nextOf(i))
                if (i->rule != nullptr && i->rule->qualifier >= 0 &&
                    sstr(g->ruleNameText(i->rule->qualifier)) == "com.example.numbers" &&
                    sstr(g->ruleNameText(i->rule->name)) == "count")
                    countResolved = true;
    EXPECT_TRUE(countResolved);
}

// The FSG image of a grammar through the whole pipeline, as text.
std::string fsgOf(KruCompilerImp& compiler, const std::string& text) {
    // Failures come back as text, so the comparison in the calling test shows them in place of the
    // automaton.
    if (compiler.addSource(SRC_JSGF, -1, "f", text.c_str(), uint32_t(text.size()), nullptr) != 0) return "parse failed";
    void* buffer = nullptr;
    uint32_t size = 0;
    const int r = compiler.getImage(SRC_FSG_IMAGE, "f", &buffer, &size);
    if (r != 0) return "image failed " + std::to_string(r);
    // The image is copied because getImage hands over a buffer that the caller has to release with
    // grammarFree.
    const std::vector<uint8_t> image(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    grammarFree(buffer);
    return fsgText(image);
}

TEST_F(JsgfImportTest, GrammarsGiveTheirAutomata) {
    struct Case {
        const char* body;  // after "grammar f;\n"
        // A line such as "0: 2>1@-31" means that state 0 goes to state 1 on word 2 with weight
        // -31. The weights are cut and not rounded: 256 log10 0.75 is about -31.98 and appears as
        // -31. A step without a weight has probability 1.
        const char* fsg;
    } cases[] = {
        // Words are numbered from 1 in the order of the words line; label 0
        // ends a phrase. Weights are 256 log10 p: -154 is 0.25, -31 0.75,
        // -77 0.5, -122 one third.
        {"public <a> = /1/ x | /3/ y;", "narrow\nwords: x y\nexterns:\n0: 2>1@-31 1>1@-154\n1:\ntags:\n"},
        {"public <a> = [x] y;", "narrow\nwords: x y\nexterns:\n0: 2>2@-77 1>1@-77\n1: 2>2\n2:\ntags:\n"},
        // x+ or nothing is one state with a loop.
        {"public <a> = x+ | <NULL>;", "narrow\nwords: x\nexterns:\n0: 0>1@-77 1>0@-77\n1:\ntags:\n"},
        {"public <a> = y* z;", "narrow\nwords: y z\nexterns:\n0: 1>0@-77 2>1@-77\n1:\ntags:\n"},
        // The void alternative goes; the others keep their third.
        {"public <a> = x {t} | <VOID> | y;", "narrow\nwords: x y\nexterns:\n0: 2>1@-122 1>1@-122\n1:\ntags:\n"},
        {"<p> = q; public <a> = <p> z;", "narrow\nwords: q z\nexterns:\n0: 1>1\n1: 2>2\n2:\ntags:\n"},
    };
    for (const Case& c : cases) {
        // Every round adds its grammar under the name f, so the previous one has to go first.
        compiler.reset();
        compiler.setOption(OPT_WEIGHT_MODE, 1);  // weights are significant
        EXPECT_EQ(fsgOf(compiler, std::string("grammar f;\n") + c.body), c.fsg) << c.body;
    }
}

TEST_F(JsgfImportTest, DottedReferenceImportsItself) {
    // There is no import statement here. The dotted reference alone makes the compiler ask for
    // lib.num.
    ASSERT_EQ(addMain("m", "grammar m;\npublic <a> = <lib.num.digit>+;"), CMP_MISSING_INCLUDES);
    ASSERT_EQ(addImport("lib.num", "m", "#JSGF V1.0;\ngrammar lib.num;\npublic <digit> = one | two;\n<x> = q;"), 0);
    CfgGrammarBuild* g = grammarOf("m");
    ASSERT_NE(g, nullptr);
    // Header values stay the main grammar's; the import's public rule is
    // marked public only in import mode.
    EXPECT_EQ(g->versionMajor, 1);
    EXPECT_EQ(sstr(g->grammarNameText()), "m");
    const CfgRule* digit = nullptr;
    // The qualifier test limits the search to rules that carry a grammar name, and the pointer is
    // checked before its flags are read.
    for (const CfgRule* r = g->rules; r != nullptr; r = nextOf(r))
        if (r->qualifier >= 0 && sstr(g->ruleNameText(r->name)) == "digit") digit = r;
    ASSERT_NE(digit, nullptr);
    EXPECT_TRUE(digit->has(RULE_IMPORTED_PUBLIC));
    EXPECT_FALSE(digit->has(RULE_PUBLIC));
}

TEST_F(JsgfImportTest, SingleRuleImportMakesThatRuleVisibleUnqualified) {
    // Both rules of lib.num are public, but the statement names digit alone. So <digit> can be
    // used without a qualifier and <other> cannot.
    ASSERT_EQ(addMain("m", "grammar m;\nimport <lib.num.digit>;\npublic <a> = <digit>;"), CMP_MISSING_INCLUDES);
    ASSERT_EQ(addImport("lib.num", "m", "grammar lib.num;\npublic <digit> = one;\npublic <other> = two;"), 0);
    CfgGrammarBuild* g = grammarOf("m");
    ASSERT_NE(g, nullptr);
    // The first 34 characters are exactly the main rule with its resolved reference. The imported
    // rules that follow are not part of this check.
    EXPECT_EQ(print(*g).substr(0, 34), "<m.a> [1] = [1.00] <lib.num.digit>");

    // Makes the name m free for the second half. The pointer g is not valid after this.
    compiler.reset();
    ASSERT_EQ(addMain("m", "grammar m;\nimport <lib.num.digit>;\npublic <a> = <other>;"), CMP_MISSING_INCLUDES);
    // The main grammar was accepted earlier because its references could not be judged yet. The
    // unknown rule therefore shows up as the result of adding the last import.
    EXPECT_EQ(addImport("lib.num", "m", "grammar lib.num;\npublic <digit> = one;\npublic <other> = two;"), -28);
}

TEST_F(JsgfImportTest, UndottedQualifierNeverMatchesAGrammarOfThatName) {
    // A short qualifier matches the end of a longer dotted name, as util does in com.acme.util.
    // The name digits has no dot in front of it, so the reference stays unresolved even with the
    // wildcard import and the rule present.
    ASSERT_EQ(addMain("m", "grammar m;\nimport <digits.*>;\npublic <a> = <digits.number>;"), CMP_MISSING_INCLUDES);
    EXPECT_EQ(addImport("digits", "m", "grammar digits;\npublic <number> = one;"), -28);
}

TEST_F(JsgfImportTest, PrivateRuleOfAnImportIsNotVisible) {
    // The wildcard covers the public rules of lib.num. <x> is defined there but not public, so the
    // reference fails like one to a rule that does not exist.
    ASSERT_EQ(addMain("m", "grammar m;\nimport <lib.num.*>;\npublic <a> = <x>;"), CMP_MISSING_INCLUDES);
    EXPECT_EQ(addImport("lib.num", "m", "grammar lib.num;\npublic <digit> = one;\n<x> = q;"), -28);
}

// Parses text in import mode into the source of that name that the main
// grammar recorded; the parser's result and message.
std::pair<int, std::string> parseImportInto(grammartext::Parsed& p, const char* name, const std::string& text) {
    // Does by hand the steps that come before an import is parsed: find the recorded source,
    // attach the text and make it the current source. The parser then adds its rules to the same
    // model as the main grammar.
    CfgGrammarBuild* g = p.grammar.get();
    CfgSource* s = g->sources;
    while (s != nullptr && sstr(g->sourceNameText(s)) != name) s = nextOf(s);
    if (s == nullptr) return {1, "no such source"};
    s->loaded = true;
    // The source only points at the text, so the caller's string has to live until parse() has
    // returned.
    s->text = text.c_str();
    s->textLength = uint32_t(text.size());
    g->currentSource = s;
    std::unique_ptr<ParserBase> parser;
    // The code after FORMAT_JSGF selects import mode, in which the header is compared with the
    // main grammar's and not stored.
    int code = FORMAT_JSGF + 1;
    const int r = createGrammarParser(&parser, &code, 0, 0, g, SString::fromSbcs(name), s, nullptr);
    if (r != 0) return {r, ""};
    parser->parse();
    SString message;
    // The result and message are ready only after parse(); before that there is nothing to report.
    const int result = parser->getResult(&message);
    return {result, sstr(message)};
}

TEST_F(JsgfParserTest, ImportedHeaderMustAgreeWithTheMainGrammar) {
    // Code page and language are compared when the import gives them, and the main grammar's
    // defaults count too: UTF-8 does not fit a main grammar without a header, whose code page is
    // ISO-8859.1. A value the import leaves out is not compared, and neither is a different
    // version.
    struct Case {
        const char* mainHeader;
        const char* importHeader;
        const char* message;
    } cases[] = {
        {"", "#JSGF V1.0 UTF-8;\n", "Code page of base grammar and imported grammar don't match"},
        {"#JSGF V1.0 UTF-8;\n", "#JSGF V1.0 UTF-8 de;\n", "Language of base grammar and imported grammar don't match"},
        {"#JSGF V1.0 UTF-8 en;\n", "#JSGF V1.0 UTF-8 de;\n",
         "Language of base grammar and imported grammar don't match"},
        {"#JSGF V1.0 UTF-8 en;\n", "#JSGF V2.0 UTF-8 en;\n", ""},
        {"#JSGF V1.0 UTF-8 en;\n", "", ""},
        {"", "#JSGF V1.0;\n", ""},
    };
    for (const Case& c : cases) {
        // The reference <lib.g.b> is there to make the parser record the source lib.g, which
        // parseImportInto then looks up.
        auto p = parseJsgf(std::string(c.mainHeader) + "grammar m;\npublic <a> = <lib.g.b>;");
        ASSERT_EQ(p->result, 0) << c.mainHeader;
        // Saved before the import is parsed, so that the check below would notice a V2.0 import
        // overwriting the main grammar's version.
        const int32_t version = p->grammar->versionMajor;
        const auto [result, message] =
            parseImportInto(*p, "lib.g", std::string(c.importHeader) + "grammar lib.g;\npublic <b> = z;");
        EXPECT_EQ(result, message.empty() ? 0 : CMP_SYNTAX_ERROR) << c.importHeader;
        EXPECT_EQ(message, c.message) << c.importHeader;
        // An import leaves the main grammar's values alone.
        EXPECT_EQ(p->grammar->versionMajor, version) << c.importHeader;
        EXPECT_EQ(sstr(p->grammar->grammarNameText()), "m") << c.importHeader;
    }
}

// Outside input never crashes a parse: every prefix of the example and
// random texts end with success or an error result.
TEST_F(JsgfParserTest, TruncatedAndRandomTextsEndCleanly) {
    std::ifstream in(std::string(SK_SOURCE_DIR) + "/examples/grampack/commands.jsgf", std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    // Runs from the empty text to the whole file, both included, so that the text breaks off once
    // inside every token.
    for (size_t n = 0; n <= text.size(); ++n) {
        auto p = parseJsgf(text.substr(0, n));
        // Success is 0 and errors are negative, so a positive result would be neither.
        EXPECT_LE(p->result, 0) << n;
    }
    const std::string alphabet = "<>()[]{}|;=*+/ .ab1\\\"#\nVgrammar public import NULL VOID";
    // The fixed seed gives the same texts in every run, and the remainder is used because the
    // sequence of mt19937 is set by the standard while that of the library's distributions is not.
    // A failure can so be repeated from the printed text.
    std::mt19937 random(17);
    for (int round = 0; round < 2000; ++round) {
        // The valid first line gets the parser past the grammar name, so the random characters
        // reach the code for imports and rules.
        std::string soup = "grammar g;\n";
        const size_t length = random() % 60;
        for (size_t k = 0; k < length; ++k) soup += alphabet[random() % alphabet.size()];
        auto p = parseJsgf(soup);
        EXPECT_LE(p->result, 0) << soup;
        // A syntax error has to carry a line number of at least 1. Other errors are not held to
        // that here.
        if (p->result == CMP_SYNTAX_ERROR) {
            EXPECT_GE(p->line, 1) << soup;
        }
    }
}

}  // namespace

}  // namespace grammar
