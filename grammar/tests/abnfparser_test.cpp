/*
 * Tests the ABNF parser by feeding it short grammars and comparing the printed rule model, the
 * recorded declarations or the error with its position. The first fixture calls the parser
 * directly through parseAbnf. The second, built on it, goes through the compiler: a main grammar
 * named "m" is added first and reports missing includes when it refers to other grammars, which
 * are then added to resolve the references. The last test runs truncated and random text through
 * the parser.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/frontends/abnfparser.h"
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

// Base of both fixtures. The log tables and the compiler option are global state, so they are set
// again before each test and do not depend on which test ran earlier.
class AbnfParserTest : public testing::Test {
protected:
    void SetUp() override {
        installFormulaLogTables();
        compilerSetGlobalOption(7, 0);
    }
};

std::unique_ptr<grammartext::Parsed> parseAbnf(const std::string& text) { return parse(text, FORMAT_ABNF); }

// Printed weights are shares of their rule's total: /2/ b | c has total 3 and prints 0.67 and
// 0.33, and /.5/ with /1.5/ has total 2 and prints 0.25 and 0.75. Rules named T and a number are
// generated for groups and repeats. They are printed even when their content was copied into the
// rule that uses them, as <T1> is after b <3>.
TEST_F(AbnfParserTest, RuleBodiesParseIntoExpectedModels) {
    struct Case {
        const char* body;  // after "#ABNF 1.0;\n"
        const char* model;
    } cases[] = {
        {"$a = b c;", "<g.a> [1] = [1.00] b c\n"},
        // Weights may be mixed with unweighted alternatives (weight 1).
        {"$a = /2/ b | c;", "<g.a> [1] = [0.67] b | [0.33] c\n"},
        {"$a = /.5/ b | /1.5/ c;", "<g.a> [1] = [0.25] b | [0.75] c\n"},
        // Exactly three: one alternative of three copies, inlined.
        // Three b in a chain (0, 2, 1, 3).
        {"$a = b <3>;", "<g.a> [1] = [1.00] b b b\n<T1> = [1.00] b b b\n"},
        // Not inlined: the first item of an alternative followed by "|".
        {"$a = b <3> | c b <3>;", "<g.a> [1] = [0.50] <T1> | [0.50] c <T1>\n<T1> = [1.00] b b b\n"},
        {"$a = b <0-1 /0.8/>;", "<g.a> [1] = [1.00] <T1>\n<T1> = [0.80] b | [0.20]\n"},
        // Without a probability the way out weighs 1 - 1.
        {"$a = b <0->;", "<g.a> [1] = [1.00] <T1>\n<T1> = [1.00] b <T1> | [0.00]\n"},
        {"$a = b <0- /0.25/>;", "<g.a> [1] = [1.00] <T1>\n<T1> = [0.25] b <T1> | [0.75]\n"},
        {"$a = b <2->;", "<g.a> [1] = [1.00] b b <T2>\n<T1> = [1.00] b b <T2>\n<T2> = [1.00] b <T2> | [0.00]\n"},
        {"$a = b <1-3 /0.5/>;",
         "<g.a> [1] = [1.00] b <T3>\n<T1> = [1.00] b <T3>\n<T2> = [0.50] b | [0.50]\n<T3> = [0.50] b <T2> | [0.50]\n"},
        {"$a = b <0-2 /0.5/>;", "<g.a> [1] = [1.00] <T2>\n<T1> = [0.50] b | [0.50]\n<T2> = [0.50] b <T1> | [0.50]\n"},
        {"$a = b <2-2>;", "<g.a> [1] = [1.00] b b\n<T1> = [1.00] b b\n"},
        // Zero repeats and empty groups stand for nothing.
        {"$a = b <0> c;", "<g.a> [1] = [1.00] c\n"},
        {"$a = b <0-0> | c;", "<g.a> [1] = [0.50] | [0.50] c\n"},
        {"$a = () c | $NULL;", "<g.a> [1] = [0.50] c | [0.50]\n"},
        // An optional word and the same word repeated zero or one times
        // share one rule, whichever comes first.
        {"$a = [w] | w <0-1>;", "<g.a> [1] = [0.50] <T1> | [0.50] <T1>\n<T1> = [0.50] w | [0.50]\n"},
        {"$a = w <0-1> | [w];", "<g.a> [1] = [0.50] <T1> | [0.50] <T1>\n<T1> = [1.00] w | [0.00]\n"},
        {"$a = [w x];", "<g.a> [1] = [1.00] <T1>\n<T1> = [0.50] w x | [0.50]\n"},
        // Groups are shared; tags attach to the last item, or to an empty
        // rule at the start of a sequence.
        {"$a = (b | c) | (b | c) d;", "<g.a> [1] = [0.50] <T1> | [0.50] <T1> d\n<T1> = [0.50] b | [0.50] c\n"},
        {"$a = b {t} c {u};", "<g.a> [1] = [1.00] b:t c:u\n"},
        {"$a = {t} b;", "<g.a> [1] = [1.00] <T1>:t b\n<T1> = [1.00]\n"},
        {"$a = $NULL {t} b;", "<g.a> [1] = [1.00] <T1>:t b\n<T1> = [1.00]\n"},
        {"$a = (b c) {t};", "<g.a> [1] = [1.00] <T1>:t\n<T1> = [1.00] b c\n"},
        {"$a = {!{ x } y }!} b;", "<g.a> [1] = [1.00] <T1>: x } y  b\n<T1> = [1.00]\n"},
        {"$a = b {!x};", "<g.a> [1] = [1.00] b:!x\n"},
        // Terminals of every kind.
        {"$a = \"  new \t york \" 'it  is' 42 3rd o'clock e-mail _x;",
         "<g.a> [1] = [1.00] new york it  is 42 3rd o'clock e-mail _x\n"},
        {"$a = $VOID | b;", "<g.a> [1] = [0.50] <T1> | [0.50] b\n<T1> [40] =\n"},
        {"$a = $b $<lib.gram#city> $<lib.gram>; $b = x;",
         "<g.a> [1] = [1.00] <b> <lib.gram.city> <lib.gram.--ROOT-->\n<g.b> = [1.00] x\n"},
        {"$a = w!fr :\"lit\" $b!de (c)!en; $b = x;", "<g.a> [1] = [1.00] w <b> c\n<g.b> = [1.00] x\n<T1> = [1.00] c\n"},
        {"$a = public private;", "<g.a> [1] = [1.00] public private\n"},
    };
    for (const Case& c : cases) {
        auto p = parseAbnf(std::string("#ABNF 1.0;\n") + c.body);
        EXPECT_EQ(p->result, 0) << c.body << ": " << p->message;
        // Both checks are non-fatal, so one wrong case does not hide the results of those after
        // it.
        EXPECT_EQ(print(*p->grammar), c.model) << c.body;
    }
}

// The printed model rounds to two decimals; here the weights themselves are read with a tolerance
// of 1e-4. The first alternative is the repeated word with 0.8, the second the way out with 1 -
// 0.8 = 0.2.
TEST_F(AbnfParserTest, RepeatProbabilityAndItsComplement) {
    auto p = parseAbnf("#ABNF 1.0;\n$a = b <0-1 /0.8/>;");
    ASSERT_EQ(p->result, 0) << p->message;
    // The repeat becomes a generated rule, reached through the first item of $a.
    const CfgRule* r = p->grammar->rules->alternatives->items->rule;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->alternativeCount, 2);
    EXPECT_NEAR(warithToDouble(r->alternatives->weight), 0.8, 1e-4);
    EXPECT_NEAR(warithToDouble(nextOf(r->alternatives)->weight), 0.2, 1e-4);
}

// Imports are written as source:rule/media type/base. The second reference to lib.gram gives no
// media type yet shows the one from the first. n.gram has none, hence its two slashes in a row. A
// reference without "#" is recorded under NAME_ROOT.
TEST_F(AbnfParserTest, ReferencesToOtherGrammarsRecordImports) {
    auto p = parseAbnf("#ABNF 1.0;\nbase <http://h/>;\n$a = $<lib.gram#x>~<application/srgs> $<lib.gram> $<n.gram>;");
    ASSERT_EQ(p->result, 0) << p->message;
    const CfgGrammarBuild& g = *p->grammar;
    std::string imports;
    for (const CfgImport* i = g.sources->imports; i != nullptr; i = nextOf(i))
        imports += sstr(g.sourceNameText(i->source)) + ":" +
                   (i->ruleName == NAME_ROOT ? std::string("root") : sstr(g.ruleNameText(i->ruleName))) + "/" +
                   sstr(g.grammarStringText(i->source->mediaType)) + "/" +
                   sstr(g.grammarStringText(i->source->baseUri)) + " ";
    EXPECT_EQ(imports,
              "lib.gram:x/application/srgs/http://h/ lib.gram:root/application/srgs/http://h/ n.gram:root//http://h/ ");
}

// The language belongs to w alone: the item after it keeps the default qualifier.
TEST_F(AbnfParserTest, LanguageAttachmentGoesToTheTerminal) {
    auto p = parseAbnf("#ABNF 1.0;\n$a = w!fr-CA :'x' v;");
    ASSERT_EQ(p->result, 0) << p->message;
    const CfgGrammarBuild& g = *p->grammar;
    const CfgItem* w = g.rules->alternatives->items;
    EXPECT_EQ(sstr(g.grammarStringText(w->qualifier)), "fr-CA");
    EXPECT_EQ(nextOf(w)->qualifier, QUAL_LOCAL);
}

// Three grammars cover the declarations: one with encoding, language, mode and root, one with the
// remaining declarations, and one with a tag format written without angle brackets.
TEST_F(AbnfParserTest, HeaderAndDeclarationsSetTheMainGrammar) {
    auto p = parseAbnf("#ABNF 1.0 ISO-8859-1;\nlanguage en-US;\nmode dtmf;\nroot $d;\npublic $d = 1 | 2;");
    ASSERT_EQ(p->result, 0) << p->message;
    const CfgGrammarBuild& g = *p->grammar;
    EXPECT_EQ(sstr(g.grammarStringText(g.codePage)), "ISO-8859-1");
    EXPECT_EQ(sstr(g.grammarStringText(g.language)), "en-US");
    // The mask picks out both flags, so the comparison fails if either one is missing.
    EXPECT_EQ(g.kindFlags & (KIND_DTMF | KIND_SRGS), KIND_DTMF | KIND_SRGS);
    EXPECT_EQ(g.versionMajor, 1);
    EXPECT_EQ(g.versionMinor, 0);
    ASSERT_NE(g.startRule, nullptr);
    EXPECT_EQ(g.startRule, g.rules);
    EXPECT_EQ(sstr(g.ruleNameText(g.startRule->name)), "d");
    // The root is recorded twice, as the grammar's start rule and by name in the source.
    EXPECT_EQ(g.sources->rootRule, g.startRule->name);

    auto q = parseAbnf(
        "#ABNF 1.0;\nmode voice;\nbase <http://example.com/g/>;\ntag-format <semantics/1.0>;\n"
        "lexicon <lex.pls>;\nlexicon $<a.pls>~<application/pls>;\nmeta \"author\" is 'me';\n"
        "http-equiv 'Expires' is \"0\";\nfancy;\n{header};\n{second};\n$a = b;");
    ASSERT_EQ(q->result, 0) << q->message;
    const CfgGrammarBuild& h = *q->grammar;
    // Without an encoding or a language declaration these defaults apply; their spelling differs
    // from the names used in the first grammar.
    EXPECT_EQ(sstr(h.grammarStringText(h.codePage)), "ISO-8859.1");
    EXPECT_EQ(sstr(h.grammarStringText(h.language)), "En_US");
    EXPECT_EQ(h.kindFlags & KIND_DTMF, 0);
    EXPECT_EQ(sstr(h.grammarStringText(h.baseUri)), "http://example.com/g/");
    EXPECT_EQ(sstr(h.grammarStringText(h.tagFormat)), "semantics/1.0");
    // Header tags do not close the header, so both are counted, and the unknown declaration
    // "fancy" before them is accepted. The first in the list is the first in the text, unlike the
    // lexicons.
    ASSERT_EQ(h.headerTagCount, 2);
    EXPECT_EQ(grammartext::text(h.tags.get(h.headerTags->text)), "header");
    ASSERT_NE(h.lexicons, nullptr);  // newest first
    EXPECT_EQ(sstr(h.lexicons->uri), "a.pls");
    EXPECT_EQ(sstr(h.lexicons->mediaType), "application/pls");
    ASSERT_NE(nextOf(h.lexicons), nullptr);
    EXPECT_EQ(sstr(nextOf(h.lexicons)->uri), "lex.pls");
    // A lexicon without a media type reads back as an empty string.
    EXPECT_EQ(sstr(nextOf(h.lexicons)->mediaType), "");

    auto r = parseAbnf("#ABNF 1.0;\ntag-format semantics-ms;\n$a = b;");
    ASSERT_EQ(r->result, 0) << r->message;
    EXPECT_EQ(sstr(r->grammar->grammarStringText(r->grammar->tagFormat)), "semantics-ms");
}

// The second case shows that the declared root is moved to the front of the rule list and marked
// [1], although $a comes first in the text and neither rule is declared public.
TEST_F(AbnfParserTest, RootIsTheDeclaredRuleElseTheFirst) {
    struct Case {
        const char* text;
        const char* model;
    } cases[] = {
        // The first rule becomes public and the start rule even when private.
        {"#ABNF 1.0;\nprivate $z = a;\npublic $b = c;", "<g.z> [1] = [1.00] a\n<g.b> [1] = [1.00] c\n"},
        {"#ABNF 1.0;\nroot $b;\n$a = x;\n$b = y;", "<g.b> [1] = [1.00] y\n<g.a> = [1.00] x\n"},
    };
    for (const Case& c : cases) {
        auto p = parseAbnf(c.text);
        ASSERT_EQ(p->result, 0) << c.text << ": " << p->message;
        EXPECT_EQ(print(*p->grammar), c.model) << c.text;
        // The start rule is the head of the rule list, whichever way it was chosen.
        EXPECT_EQ(p->grammar->startRule, p->grammar->rules) << c.text;
    }
}

TEST_F(AbnfParserTest, ErrorsGiveTheirMessageAndPosition) {
    struct Case {
        const char* text;
        // For the state budget, 1000001 is refused at its number in column 9. Two counts of 600000
        // pass one by one but not together, so the error comes at the second ">" in column 28. The
        // twenty-digit count does not fit in 64 bits and must get the same message, not wrap round
        // to a small number.
        const char* message;
        int line, column;
    } cases[] = {
        {"$a = b;", "ABNF header expecting", 1, 1},
        {"#ABNF 1.0\n$a = b;", "Expecting ';'", 2, 1},
        {"#ABNF 1.0;\n", "RULEREF expected", 2, 1},
        {"#ABNF 1.0;\n= b;", "NMTOKEN or RULEREF expected", 2, 1},
        {"#ABNF 1.0;\nlanguage en\n$a = b;", "';' expected", 3, 1},
        {"#ABNF 1.0;\nfancy;\n= b;", "NMTOKEN or RULEREF expected", 3, 1},
        {"#ABNF 1.0;\nfancy;", "No rule found", 2, 7},
        {"#ABNF 1.0;\nbase <a>;\nbase <b>;\n$a = b;", "multiple base declaration", 3, 1},
        {"#ABNF 1.0;\nbase x;\n$a = b;", "baseURI expected", 2, 6},
        {"#ABNF 1.0;\nlanguage en;\nlanguage de;\n$a = b;", "multiple language declaration", 3, 1},
        {"#ABNF 1.0;\nlanguage 'en';\n$a = b;", "languageCode expected", 2, 10},
        {"#ABNF 1.0;\nmode speech;\n$a = b;", "'voice' or 'dtmf' keyword expected", 2, 6},
        {"#ABNF 1.0;\nroot $a;\nroot $a;\n$a = b;", "multiple root reference declaration", 3, 1},
        {"#ABNF 1.0;\nroot a;\n$a = b;", "ruleref expected", 2, 6},
        {"#ABNF 1.0;\ntag-format <a>;\ntag-format <b>;\n$a = b;", "multiple tag-format declaration", 3, 1},
        {"#ABNF 1.0;\ntag-format 'x';\n$a = b;", "tagFormat expected", 2, 12},
        {"#ABNF 1.0;\nlexicon x;\n$a = b;", "lexiconURI expected", 2, 9},
        {"#ABNF 1.0;\nmeta x is 'y';\n$a = b;", "quoted string expected", 2, 6},
        {"#ABNF 1.0;\nmeta 'x' be 'y';\n$a = b;", "'is' expected", 2, 10},
        {"#ABNF 1.0;\nhttp-equiv 'x' is y;\n$a = b;", "quoted string expected", 2, 19},
        // A header tag needs its ";"; it does not end the grammar.
        {"#ABNF 1.0;\n{tag}\n$a = b;", "';' expected", 3, 1},
        {"#ABNF 1.0;\n$a = b;\n$a = c;", "Multiple rule declaration", 3, 1},
        {"#ABNF 1.0;\npublic b = c;", "Expecting rule definition", 2, 8},
        {"#ABNF 1.0;\n$a b;", "Expecting assignment", 2, 4},
        {"#ABNF 1.0;\n$a = b )", "Expecting semicolon", 2, 8},
        {"#ABNF 1.0;\nroot $x;\n$a = b;", "Root rule definition referenced in <grammar> declaration not found", 3, 8},
        {"#ABNF 1.0;\n$a = /0/ b;", "wrong weight", 2, 6},
        {"#ABNF 1.0;\n$a = b <0-1 /0/>;", "wrong weight", 2, 13},
        {"#ABNF 1.0;\n$a = b <x>;", "number expected", 2, 9},
        {"#ABNF 1.0;\n$a = b <2-3;", "'>' expected", 2, 12},
        {"#ABNF 1.0;\n$a = b <4-2>;", "negative repetition range", 2, 12},
        // Counts are held to the compiler's state budget only.
        {"#ABNF 1.0;\n$a = b <1000001>;", "grammar too large to compile", 2, 9},
        {"#ABNF 1.0;\n$a = b <0-99999999999999999999>;", "grammar too large to compile", 2, 11},
        {"#ABNF 1.0;\n$a = (b <600000>) c <600000>;", "grammar too large to compile", 2, 28},
        {"#ABNF 1.0;\n$a = $NULL <2>;", "Expecting terminal", 2, 12},
        {"#ABNF 1.0;\n$a = b {t} <2>;", "Expecting terminal", 2, 12},
        {"#ABNF 1.0;\n$a = b", "EOF is not expected here (missing ';' or terminal)", 2, 6},
        {"#ABNF 1.0;\n$a = ;", "Expecting terminal", 2, 6},
        {"#ABNF 1.0;\n$a = 3.5;", "Expecting terminal", 2, 6},
        {"#ABNF 1.0;\n$a = (b | c;", "Expecting \")\"", 2, 12},
        {"#ABNF 1.0;\n$a = [b | c);", "Expecting \"]\"", 2, 12},
        {"#ABNF 1.0;\n$a = $GARBAGE;", "Special rule $GARBAGE is not supported", 2, 6},
    };
    for (const Case& c : cases) {
        auto p = parseAbnf(c.text);
        // Result, message, line and column are checked separately, and the text is printed with
        // each failure, since many cases share a message.
        EXPECT_EQ(p->result, CMP_SYNTAX_ERROR) << c.text;
        EXPECT_EQ(p->message, c.message) << c.text;
        EXPECT_EQ(p->line, c.line) << c.text;
        EXPECT_EQ(p->column, c.column) << c.text;
    }
}

// These texts fail while being split into tokens, before a grammar rule could name what it
// expected. The empty message is what sets them apart from the parser errors above.
TEST_F(AbnfParserTest, LexerRefusalsAreSyntaxErrorsWithoutMessage) {
    const char* texts[] = {
        "#ABNF 1.0; $a = b;",  // more than the header on line 1
        "#ABNF 1.0;\n$a = AT&T;",
        "#ABNF 1.0;\n$a = Mr.;",
        "#ABNF 1.0;\n$a = $<media?x=1>;",
        "#ABNF 1.0;\nlexicon <u>~<t>;\n$a = b;",
    };
    for (const char* t : texts) {
        auto p = parseAbnf(t);
        EXPECT_EQ(p->result, CMP_SYNTAX_ERROR) << t;
        EXPECT_EQ(p->message, "") << t;
    }
}

TEST_F(AbnfParserTest, ByteOrderMarkIsSkippedAndPositionsCountAfterIt) {
    // A hex escape takes in as many hex digits as follow it. "#" is not one, so the mark can stand
    // directly before the header in one literal; a letter from a to f there would need the literal
    // to be split.
    auto p = parseAbnf("\xEF\xBB\xBF#ABNF 1.0;\n$a = b;");
    EXPECT_EQ(p->result, 0) << p->message;
    auto q = parseAbnf("\xEF\xBB\xBF#ABNF 1.0; $a = b;");
    EXPECT_EQ(q->result, CMP_SYNTAX_ERROR);
    // The second text breaks the rule that the header stands alone, and the mark in front must not
    // shift the reported line.
    EXPECT_EQ(q->line, 1);
}

// The 100000 brackets are left open on purpose: the parser has to give up at its own nesting
// limit, with this message, long before the end of the text. Round and square brackets are both
// tried, as either could recurse.
TEST_F(AbnfParserTest, DeepNestingFailsInsteadOfOverflowingTheStack) {
    for (const char* open : {"(", "["}) {
        std::string body;
        for (int i = 0; i < 100000; ++i) body += open;
        auto p = parseAbnf("#ABNF 1.0;\n$a = " + body + " x;");
        EXPECT_EQ(p->result, CMP_SYNTAX_ERROR) << open;
        EXPECT_EQ(p->message, "Too deep parenthesis nesting") << open;
    }
}

// A range with an upper end becomes a chain of nested optional parts, one inside the other. Work
// that recursed once per part would need 5000 stack frames for this short text.
TEST_F(AbnfParserTest, LongRepeatRangeBuildsWithoutRecursion) {
    auto p = parseAbnf("#ABNF 1.0;\n$a = b <0-5000>;");
    ASSERT_EQ(p->result, 0) << p->message;
    int rules = 0;
    for (const CfgRule* r = p->grammar->rules; r != nullptr; r = nextOf(r)) ++rules;
    EXPECT_EQ(rules, 5002);  // a, its merged body and the 5000 nested parts
}

// Through the compiler: references to other grammars become imports that
// are parsed in import mode and resolved.
class AbnfImportTest : public AbnfParserTest {
protected:
    void SetUp() override {
        // This override replaces the base version, so the tables and the option are set up only if
        // it is called here.
        AbnfParserTest::SetUp();
        // Mode 0 fits the byte strings that these tests pass as names and text.
        compilerSetStringMode(0);
    }
    int addMain(const std::string& text) {
        return compiler.addSource(SRC_ABNF, -1, "m", text.c_str(), uint32_t(text.size()), nullptr);
    }
    // The extra data is a list of zero-terminated names, here the import's own name and then "m",
    // the grammar that refers to it. For other.gram the bytes are "other.gram", 0, "m", 0. Both
    // names and extra are locals that stay alive until addSource returns.
    int addImport(const std::string& name, const std::string& text) {
        std::string names = name + '\0' + "m" + '\0';
        const CompilerSourceExtra extra{1, names.data()};
        return compiler.addSource(SRC_ABNF + 1, -1, name.c_str(), text.c_str(), uint32_t(text.size()), &extra);
    }
    // Returns null when "m" is not found. The source keeps ownership of the grammar, so the
    // pointer must not be freed by the caller.
    CfgGrammarBuild* mainGrammar() {
        CompilerSource* s = compiler.findSource(-1, SString::fromSbcs("m"), -1, nullptr);
        return s != nullptr ? s->grammar.get() : nullptr;
    }
    // GoogleTest builds a new fixture object for each test, so a test starts with a compiler that
    // has no sources from another.
    KruCompilerImp compiler{0, 0};
};

// The main grammar alone is reported as incomplete; adding the import then succeeds and resolves
// both references. The one without a rule name ends at the private $top, because the import
// declares it as its root.
TEST_F(AbnfImportTest, ReferencesToRootAndNamedRulesResolve) {
    ASSERT_EQ(addMain("#ABNF 1.0 UTF-8;\nlanguage en;\n$a = $<other.gram> $<other.gram#r>;"), CMP_MISSING_INCLUDES);
    ASSERT_EQ(addImport("other.gram",
                        "#ABNF 1.0;\nlanguage de;\nmode dtmf;\nbase <http://x/>;\nroot $top;\n"
                        "private $top = t;\npublic $r = q;"),
              0);
    CfgGrammarBuild* g = mainGrammar();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(print(*g),
              "<m.a> [1] = [1.00] <other.gram.top> <other.gram.r>\n<other.gram.r> = [1.00] q\n"
              "<other.gram.top> = [1.00] t\n");
    // The import's header values leave the main grammar's alone; its base
    // declaration still sets the grammar.
    EXPECT_EQ(sstr(g->grammarStringText(g->codePage)), "UTF-8");
    EXPECT_EQ(sstr(g->grammarStringText(g->language)), "en");
    // The import's "mode dtmf" must not turn the main grammar into a DTMF one.
    EXPECT_EQ(g->kindFlags & KIND_DTMF, 0);
    EXPECT_EQ(sstr(g->grammarStringText(g->baseUri)), "http://x/");
    ASSERT_NE(g->startRule, nullptr);
    EXPECT_EQ(sstr(g->ruleNameText(g->startRule->name)), "a");
}

TEST_F(AbnfImportTest, ExampleGrammarCompiles) {
    std::ifstream in(std::string(SK_SOURCE_DIR) + "/examples/grampack/pizza.abnf", std::ios::binary);
    // The extra parentheses round the first argument make this a variable; without them the line
    // would declare a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(addMain(text), 0);
    CfgGrammarBuild* g = mainGrammar();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->startRule, nullptr);
    EXPECT_EQ(g->startRule, g->rules);
    EXPECT_EQ(sstr(g->ruleNameText(g->startRule->name)), "order");
    EXPECT_EQ(sstr(g->grammarStringText(g->language)), "en-US");
    EXPECT_EQ(sstr(g->grammarStringText(g->tagFormat)), "semantics/1.0");
    // The double-quoted word is normalised; the single-quoted one is not.
    const int before = g->terminals.count();
    EXPECT_GE(g->terminals.add("green peppers"), 0);
    EXPECT_GE(g->terminals.add("deep dish pizza"), 0);
    // Adding a terminal that is already there returns its index without growing the table. An
    // unchanged count therefore shows that the parser had stored both words in exactly this form.
    EXPECT_EQ(g->terminals.count(), before);
}

TEST_F(AbnfImportTest, RepeatsGiveTheirAutomata) {
    struct Case {
        const char* body;  // after "#ABNF 1.0;\n"
        // An arc is written word>state, with its weight after "@". In the second case 256 log10
        // 0.8 is -24.8 and 256 log10 0.2 is -178.9, and the fractions are cut off to give -24 and
        // -178. State 0 has an arc for b and one that goes straight to c, so the optional part
        // needs no state of its own.
        const char* fsg;
    } cases[] = {
        // Three b in a chain (0, 2, 1, 3).
        {"$a = b <3>;", "narrow\nwords: b\nexterns:\n0: 1>2\n1: 1>3\n2: 1>1\n3:\ntags:\n"},
        // 256 log10 of 0.8 and 0.2.
        {"$a = b <0-1 /0.8/> c;", "narrow\nwords: b c\nexterns:\n0: 2>2@-178 1>1@-24\n1: 2>2\n2:\ntags:\n"},
    };
    for (const Case& c : cases) {
        // The cases share one compiler and the name "m", so it is reset before each. The option is
        // set after that, so the case does not depend on whether a reset keeps it.
        compiler.reset();
        compiler.setOption(OPT_WEIGHT_MODE, 1);
        const std::string text = std::string("#ABNF 1.0;\n") + c.body;
        ASSERT_EQ(addMain(text), 0) << c.body;
        void* buffer = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(compiler.getImage(SRC_FSG_IMAGE, "m", &buffer, &size), 0) << c.body;
        // The image is copied into a vector first, so the returned buffer can be freed before the
        // text is compared.
        const std::vector<uint8_t> image(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        grammarFree(buffer);
        EXPECT_EQ(fsgText(image), c.fsg) << c.body;
    }
}

// A main grammar without a root declaration falls back to its first rule, but an import does not:
// the reference stays unresolved although $r is public.
TEST_F(AbnfImportTest, RootReferenceNeedsADeclaredRoot) {
    ASSERT_EQ(addMain("#ABNF 1.0;\n$a = $<other.gram>;"), CMP_MISSING_INCLUDES);
    EXPECT_EQ(addImport("other.gram", "#ABNF 1.0;\npublic $r = q;"), -28);
}

// $p exists in the import, yet the result is the same -28 as for a root that was not declared.
TEST_F(AbnfImportTest, PrivateRuleOfAnotherGrammarIsNotVisible) {
    ASSERT_EQ(addMain("#ABNF 1.0;\n$a = $<other.gram#p>;"), CMP_MISSING_INCLUDES);
    EXPECT_EQ(addImport("other.gram", "#ABNF 1.0;\npublic $r = q;\nprivate $p = z;"), -28);
}

// Outside input never crashes a parse: every prefix of the example and
// random texts end with success or an error result.
TEST_F(AbnfParserTest, TruncatedAndRandomTextsEndCleanly) {
    std::ifstream in(std::string(SK_SOURCE_DIR) + "/examples/grampack/pizza.abnf", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    // The range includes both ends, so the empty text and the complete example are parsed too.
    for (size_t n = 0; n <= text.size(); ++n) {
        auto p = parseAbnf(text.substr(0, n));
        EXPECT_LE(p->result, 0) << n;
    }
    // Characters are drawn one at a time, so the words in this string serve as a supply of
    // letters; punctuation is plentiful to make brackets, ranges and weights likely.
    const std::string alphabet = "$<>()[]{}|;=/ -.ab1!:\'\"#\n~ NULL VOID public root base";
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing text comes
    // up again in the next run. Taking remainders keeps it equal across libraries, which a
    // standard distribution would not.
    std::mt19937 random(17);
    for (int round = 0; round < 2000; ++round) {
        // A valid header comes first, as without it the parse would end there and the random part
        // would go untested. That part has 0 to 59 characters.
        std::string soup = "#ABNF 1.0;\n";
        const size_t length = random() % 60;
        for (size_t k = 0; k < length; ++k) soup += alphabet[random() % alphabet.size()];
        auto p = parseAbnf(soup);
        EXPECT_LE(p->result, 0) << soup;
        if (p->result == CMP_SYNTAX_ERROR) {
            // Syntax errors must carry a real position; for other error results the line is not
            // checked.
            EXPECT_GE(p->line, 1) << soup;
        }
    }
}

}  // namespace

}  // namespace grammar
