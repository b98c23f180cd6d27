/*
 * Parses short BNF texts and compares the resulting grammar model, or the error message and
 * position, with what is expected. Most tests go through parse, whose result carries the code, the
 * message, the position and the grammar, and through print, which renders the rules as one line
 * each. Together the expected texts describe how groups, repeats, weights, tags and translations
 * are turned into plain rules. The two-byte test instead builds the grammar and its parser by hand
 * and reads the stored strings directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "grammar/src/frontends/bnfparser.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/warith.h"
#include "grammar/tests/support/grammartext.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

using grammartext::parse;
using grammartext::print;

namespace {

class BnfParserTest : public testing::Test {
protected:
    // Both are set before a test parses anything: the log tables for the weights, and option 7,
    // which the facade tests also turn on when they compare message text.
    void SetUp() override {
        installFormulaLogTables();
        compilerSetGlobalOption(7, 1);
    }
};

// In the printed model each alternative starts with its probability in brackets, and <T1>, <T2>
// are rules generated for groups and repeats. An alternative without a weight counts as 1, so "x |
// +3 y" gives 1/4 = 0.25 and 3/4 = 0.75. A bracketed number after a rule name, as in "<top> [1]",
// marks its kind.
TEST_F(BnfParserTest, TextsParseIntoExpectedModels) {
    // A translation is stored as pieces of text, each with the number in braces that follows it,
    // or @0 if none does. "(one {1} two)" thus becomes "one "@1 and " two"@0, with the blanks
    // kept. Outside brackets a period ends the rule; inside them it is text, as in "(a . b)".
    struct Case {
        const char* text;
        const char* model;
    } cases[] = {
        {"<a> = x | +3 y .", "<a> = [0.25] x | [0.75] y\n"},
        {"<a> = x .", "<a> = [1.00] x\n"},
        // Groups with one alternative are inlined; the group stays behind.
        {"<a> = (x y) z .", "<a> = [1.00] x y z\n<T1> = [1.00] x y\n"},
        // A braced group of several items is not inlined.
        {"<a> = {x y} z .", "<a> = [1.00] {<T1>} z\n<T1> = [1.00] x y\n"},
        // A braced group of one item passes the braced flag on.
        {"<a> = {x} z .", "<a> = [1.00] {x} z\n<T1> = [1.00] x\n"},
        {"<a> = (x | y) z .", "<a> = [1.00] <T1> z\n<T1> = [0.50] x | [0.50] y\n"},
        // Repeats: R = p R | p, R = p R | empty, R = p | empty.
        {"<a> = x+ .", "<a> = [1.00] <T1>\n<T1> = [0.50] x <T1> | [0.50] x\n"},
        {"<a> = x* .", "<a> = [1.00] <T1>\n<T1> = [0.50] x <T1> | [0.50]\n"},
        {"<a> = x? .", "<a> = [1.00] <T1>\n<T1> = [0.50] x | [0.50]\n"},
        // The empty word makes the empty alternative and is skipped later.
        {"<a> = \"\" | x \"\" y .", "<a> = [0.50] | [0.50] x y\n"},
        {"<a> = x:5 y .", "<a> = [1.00] x:5 y\n"},
        {"<a> = x :\"q\" .", "<a> = [1.00] x:\"q\"\n"},
        {"<<top>> = <b> . <b> = w .", "<top> [1] = [1.00] <b>\n<b> = [1.00] w\n"},
        {"// comment\n<a> = \"two words\" // more\n .", "<a> = [1.00] two words\n"},
        {"<a> = a\\.b c-d e->f .", "<a> = [1.00] a.b c-d e -> \"f\"@0\n"},
        {"<a> = x -> (one {1} two) .", "<a> = [1.00] x -> \"one \"@1 \" two\"@0\n"},
        {"<a> = x -> one (two) .", "<a> = [1.00] x -> \"one (two)\"@0\n"},
        {"<a> = x -> (a)(b) .", "<a> = [1.00] x -> \"a(b)\"@0\n"},
        {"<a> = x -> {2} .", "<a> = [1.00] x -> \"\"@2\n"},
        {"<a> = x -> . ", "<a> = [1.00] x -> \"\"@0\n"},
        {"<a> = x -> (a . b) | y .", "<a> = [0.50] x -> \"a . b\"@0 | [0.50] y\n"},
        // Brackets opened before any text are all dropped.
        {"<a> = x -> ((a|b).c) .", "<a> = [1.00] x -> \"a|b.c\"@0\n"},
    };
    for (const Case& c : cases) {
        auto p = parse(c.text);
        EXPECT_EQ(p->result, 0) << c.text << ": " << p->message;
        EXPECT_EQ(print(*p->grammar), c.model) << c.text;
    }
}

TEST_F(BnfParserTest, WeightsNormaliseToProbabilities) {
    auto p = parse("<a> = x | +3 y | +0.5 z .");
    ASSERT_EQ(p->result, 0);
    const CfgRule* a = p->grammar->rules;
    ASSERT_EQ(a->alternativeCount, 3);
    // The weights 1, 3 and 0.5 add up to 4.5, and each is divided by that sum.
    const double expected[] = {1 / 4.5, 3 / 4.5, 0.5 / 4.5};
    int k = 0;
    // Alternatives are linked in the order they were written, so k runs along with the expected
    // values. The stored weight is converted back to a double, hence the tolerance.
    for (const CfgAlternative* alt = a->alternatives; alt != nullptr; alt = nextOf(alt), ++k)
        EXPECT_NEAR(warithToDouble(alt->weight), expected[k], 1e-4) << k;
}

// Line and column count from 1 and point at the offending token, such as the ")" at column 9 of
// "<a> = x ) .". In "<a> = x -> {1 ." the open brace keeps the period from ending the rule, so the
// error falls at column 16, one past the 15 characters.
TEST_F(BnfParserTest, SyntaxErrorsGiveTheirMessageAndPosition) {
    struct Case {
        const char* text;
        const char* message;
        int line, column;
    } cases[] = {
        {"<a> = +0 x .", "wrong weight", 1, 7},
        {"include <x>", "Expecting file name", 1, 9},
        {"x = y .", "Expecting rule or extern definition", 1, 1},
        {"<a> = x .\n<a> = y .", "Multiple rule declaration", 2, 1},
        {"<a> x .", "Expecting assignment", 1, 5},
        {"<a> = x y", "Expecting period, terminal or nonterminal", 1, 9},
        {"<a> = x ) .", "Expecting period, terminal or nonterminal", 1, 9},
        {"extern x", "Expecting rule reference", 1, 8},
        {"<a> = \"\"* .", "Expecting terminal", 1, 9},
        {"<a> = (x .", "Expecting right parenthesis", 1, 10},
        {"<a> = {x ) .", "Expecting right brace", 1, 10},
        {"<a> = | x .", "Expecting token", 1, 7},
        {"<a> = x -> (a} .", "Invalid parentheses nesting in translation", 1, 14},
        {"<a> = x -> {1 .", "Expecting period, terminal or nonterminal", 1, 16},
        {"<a> = x -> a . <b> = y.", "", 0, 0},
    };
    for (const Case& c : cases) {
        auto p = parse(c.text);
        if (c.line == 0) {
            EXPECT_EQ(p->result, 0) << c.text << ": " << p->message;
            continue;
        }
        EXPECT_EQ(p->result, -21) << c.text;
        EXPECT_EQ(p->message, c.message) << c.text;
        EXPECT_EQ(p->line, c.line) << c.text;
        EXPECT_EQ(p->column, c.column) << c.text;
    }
}

TEST_F(BnfParserTest, TranslationTokensOutsideTheTranslationSetAreRefused) {
    // ">" in a translation is text; a "<" too; only a stray "}" at depth 0
    // ends it, which then leaves the rule unterminated.
    auto p = parse("<a> = x -> a } .");
    // The message is the rule's own, not the one about nesting in translations: that one needs an
    // open bracket, as in "(a}".
    EXPECT_EQ(p->result, -21);
    EXPECT_EQ(p->message, "Expecting period, terminal or nonterminal");
}

// A lone slash, a line break inside quotes and a carriage return within a comment are refused
// while tokens are read. They give the same -21 as syntax errors but leave the message empty.
TEST_F(BnfParserTest, LexerErrorsComeOutWithoutMessage) {
    for (const char* text : {"<a> = x / y .", "<a> = \"x\ny\" .", "// a\rb\n<a> = x ."}) {
        auto p = parse(text);
        EXPECT_EQ(p->result, -21) << text;
        EXPECT_EQ(p->message, "") << text;
    }
}

TEST_F(BnfParserTest, FirstErrorIsKept) {
    auto p = parse("<a> = x .\n<a> = ( y .\n<b> = .");
    EXPECT_EQ(p->result, -21);
    EXPECT_EQ(p->message, "Multiple rule declaration");
    EXPECT_EQ(p->line, 2);
}

// With the last argument true, tags must be numbers. A quoted "7" is refused as well, although its
// content is a digit.
TEST_F(BnfParserTest, NumericTags) {
    auto ok = parse("<a> = x :7 .", FORMAT_BNF, true);
    EXPECT_EQ(ok->result, 0);
    EXPECT_EQ(print(*ok->grammar), "<a> = [1.00] x:7\n");
    for (const char* text : {"<a> = x :a .", "<a> = x :\"7\" ."}) {
        auto p = parse(text, FORMAT_BNF, true);
        EXPECT_EQ(p->result, -21) << text;
        EXPECT_EQ(p->message, "Nonnumeric annotation") << text;
    }
}

// Two groups and two repeats give two generated rules, not four: equal content is stored once and
// both named rules refer to it.
TEST_F(BnfParserTest, IdenticalGroupsAndRepeatsAreShared) {
    auto p = parse("<a> = (x | y) z <b>* . <b> = (x | y) w <b>* .");
    ASSERT_EQ(p->result, 0) << p->message;
    EXPECT_EQ(print(*p->grammar),
              "<a> = [1.00] <T1> z <T2>\n"
              "<b> = [1.00] <T1> w <T2>\n"
              "<T1> = [0.50] x | [0.50] y\n"
              "<T2> = [0.50] <b> <T2> | [0.50]\n");
}

// Two groups may be merged only if their tags and translations agree too. Otherwise <r2> would
// give the output written for <r1>, "one" in place of "uno".
TEST_F(BnfParserTest, GroupsDifferingInTranslationsOrTagsAreNotShared) {
    struct Case {
        const char* text;
        int groups;
    } cases[] = {
        {"<r1> = (a -> one | b -> two) . <r2> = (a -> uno | b -> dos) .", 2},
        {"<r1> = (a -> one | b -> two) . <r2> = (a -> one | b -> two) .", 1},
        {"<r1> = (a:1 b:2 | c) . <r2> = (a:1 b:3 | c) .", 2},
        {"<r1> = (a:1 | c) . <r2> = (a:2 | c) .", 2},
        {"<r1> = (a:1 b | c) . <r2> = (a:1 b | c) .", 1},
    };
    for (const Case& c : cases) {
        auto p = parse(c.text);
        ASSERT_EQ(p->result, 0) << c.text;
        // Counts the generated rules still in use; those flagged RULE_MERGED have been replaced by
        // an equal one and are skipped.
        int groups = 0;
        for (const CfgRule* r = p->grammar->rules; r != nullptr; r = nextOf(r))
            if (r->qualifier == QUAL_ANONYMOUS && !r->has(RULE_MERGED)) ++groups;
        EXPECT_EQ(groups, c.groups) << c.text;
    }
    // The count alone would not show which text survived, so the second group's translation is
    // looked for as well.
    auto p = parse("<r1> = (a -> one | b -> two) . <r2> = (a -> uno | b -> dos) .");
    EXPECT_NE(print(*p->grammar).find("\"uno\"@0"), std::string::npos) << print(*p->grammar);
}

// Nesting is limited so that a long run of brackets ends in an error instead of exhausting the
// stack. A depth of 999 must still work.
TEST_F(BnfParserTest, DeepNestingFailsInsteadOfOverflowing) {
    const std::string deep = "<a> = " + std::string(200000, '(') + "x" + std::string(200000, ')') + " .";
    auto p = parse(deep);
    EXPECT_EQ(p->result, -21);
    EXPECT_EQ(p->message, "Too deep parenthesis nesting");

    const std::string ok = "<a> = " + std::string(999, '{') + "x" + std::string(999, '}') + " .";
    EXPECT_EQ(parse(ok)->result, 0);

    // Translations have a limit of their own. The brackets here are never closed, yet the depth is
    // what gets reported.
    const std::string translation = "<a> = x -> a" + std::string(1002, '(') + " .";
    auto t = parse(translation);
    EXPECT_EQ(t->result, -21);
    EXPECT_EQ(t->message, "Too deep parenthesis nesting in translation");
}

// An extern list ends with a period, an include with its line. Extern names become rules of kind
// [4] without alternatives, and each include adds a source that is still without text here.
TEST_F(BnfParserTest, ExternAndIncludeStatements) {
    auto p = parse("extern <e1>, <e2>.\ninclude \"common words.bnf\"\ninclude other.bnf\n<s> = <e1> x .");
    ASSERT_EQ(p->result, 0) << p->message;
    EXPECT_EQ(print(*p->grammar), "<e1> [4] =\n<e2> [4] =\n<s> = [1.00] <e1> x\n");
    std::string names;
    // Each source is printed as its name, "<" and its referrer. The grammar itself comes first
    // with no referrer; both includes name g.
    for (const CfgSource* s = p->grammar->sources; s != nullptr; s = nextOf(s))
        names += grammartext::sstr(p->grammar->grammarStringText(s->name)) + "<" + grammartext::sstr(s->referrer) + ";";
    EXPECT_EQ(names, "g<;common words.bnf<g;other.bnf<g;");
}

// A name both defined and declared extern is only a warning, worded differently depending on which
// comes first. Parsing succeeds either way, and in the second text <a> keeps its extern mark [4]
// along with its alternative.
TEST_F(BnfParserTest, ExternWarningsBothWays) {
    testing::internal::CaptureStderr();
    auto p = parse("<s> = <a> . <a> = x . extern <a> .");
    const std::string err1 = testing::internal::GetCapturedStderr();
    ASSERT_EQ(p->result, 0) << p->message;
    EXPECT_NE(err1.find("Terminal <a> that is defined is also declared as external\n"), std::string::npos) << err1;
    EXPECT_EQ(grammartext::check(*p->grammar), 0);

    testing::internal::CaptureStderr();
    auto q = parse("extern <a> . <s> = <a> . <a> = x .");
    const std::string err2 = testing::internal::GetCapturedStderr();
    ASSERT_EQ(q->result, 0) << q->message;
    EXPECT_NE(err2.find("External nonterminal <a> is also defined\n"), std::string::npos) << err2;
    EXPECT_EQ(print(*q->grammar), "<a> [4] = [1.00] x\n<s> = [1.00] <a>\n");
}

TEST_F(BnfParserTest, Utf16Text) {
    compilerSetStringMode(1);
    const std::u16string text = u"<r\u00E9gle> = caf\u00E9:1 | +3 th\u00E9 -> (un {1} deux) .";
    CfgGrammarBuild g(SString::fromSbcs("g"), FORMAT_BNF, nullptr);
    CfgSource* s = g.findOrAddSource(g.sourceName, SString(), -1, -1);
    // The source is given a pointer into text, which therefore has to outlive the parse; the
    // length is in bytes.
    s->text = text.c_str();
    s->textLength = uint32_t(text.size() * 2);
    g.currentSource = s;
    std::unique_ptr<ParserBase> parser;
    int code = FORMAT_BNF;
    ASSERT_EQ(createGrammarParser(&parser, &code, 0, 1, &g, SString::fromSbcs("g"), s, nullptr), 0);
    EXPECT_EQ(parser->parse(), 0);
    // Reads a stored string as 16-bit units up to its zero terminator.
    auto u16 = [](const void* p) { return std::u16string(static_cast<const char16_t*>(p)); };
    const CfgRule* r = g.rules;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(u16(g.ruleNames.get(r->name)), u"r\u00E9gle");
    ASSERT_EQ(r->alternativeCount, 2);
    const CfgAlternative* first = r->alternatives;
    const CfgAlternative* second = nextOf(first);
    EXPECT_EQ(u16(g.terminals.get(first->items->name)), u"caf\u00E9");
    EXPECT_EQ(u16(g.tags.get(first->items->tags->text)), u"1");
    EXPECT_NEAR(warithToDouble(second->weight), 0.75, 1e-4);
    ASSERT_NE(second->translations, nullptr);
    // The translation "(un {1} deux)" is split after the reference, so the first piece carries 1
    // and the blank before the brace, and " deux" is the next in the list.
    EXPECT_EQ(u16(g.tags.get(second->translations->text)), u"un ");
    EXPECT_EQ(second->translations->reference, 1);
    EXPECT_EQ(u16(g.tags.get(nextOf(second->translations)->text)), u" deux");
    EXPECT_EQ(u16(g.grammarStrings.get(g.codePage)), u"ISO-8859.1");
    // Back to one-byte strings, as the other tests expect.
    compilerSetStringMode(0);
}

// A word counts only once a character after it has ended it. The x at the very end is lost, so the
// parser finds nothing after "=" and asks for a token instead of the missing period.
TEST_F(BnfParserTest, AnOpenTokenAtTheEndIsDropped) {
    auto p = parse("<a> = x");
    EXPECT_EQ(p->result, -21);
    EXPECT_EQ(p->message, "Expecting token");
    // The final include loses its name without a line end after it.
    auto q = parse("<a> = x .\ninclude common.bnf");
    EXPECT_EQ(q->result, -21);
    EXPECT_EQ(q->message, "Expecting file name");
}

}  // namespace

}  // namespace grammar
