/*
 * Tests the step from grammar text to a parser. Unless the caller gives a format code,
 * detectGrammarFormat derives one from the first words; createGrammarParser writes the code back,
 * puts a lexer of the matching mode into the grammar where the format needs one, and hands out a
 * parser over it. The remaining tests look at the error state a parser keeps, where the first
 * failure decides both result and message. The string mode is global, so tests that depend on it
 * set it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "grammar/src/compiler/cfgi.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/grammartext.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

namespace {

// The codes are 2 for JSGF, 4 for BNF, 8 for ABNF and 16 for XML, with -1 for no match. The ABNF
// header counts only at the very first character, so a leading blank or comment defeats it, while
// JSGF may follow comments. An opening <?xml needs version as its next word; with encoding there
// instead, the text is taken as BNF.
TEST(CfgiTest, FormatDetectionFromTheFirstWords) {
    compilerSetStringMode(0);
    struct Case {
        const char* text;
        int format;
    } cases[] = {
        {"#ABNF 1.0;\n$a = b;", 8},
        {" #ABNF 1.0;", -1},
        {"// c\n#ABNF 1.0;", -1},
        {"#JSGF V1.0;", 2},
        {"// c\ngrammar g;", 2},
        {"/* c */ grammar g;", 2},
        {"<?xml version=\"1.0\"?><grammar/>", 16},
        {"< ?xml version", 4},
        {"<?xml encoding=\"x\"?>", 4},
        {"<a> = x .", 4},
        {"x", -1},
        {"<", -1},
        {"", -1},
        {"grammar", -1},  // the last character is not scanned
        {"Grammar g;", -1},
        {"a b c d e <", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(detectGrammarFormat(0, c.text), c.format) << c.text;

    // The first argument tells 8-bit text (0) from UTF-16 (1), and the string mode is switched to
    // match. It is set back at the end because later tests share it.
    compilerSetStringMode(1);
    EXPECT_EQ(detectGrammarFormat(1, u"#ABNF 1.0;"), 8);
    EXPECT_EQ(detectGrammarFormat(1, u"<a> = x ."), 4);
    compilerSetStringMode(0);
}

// Holds plain copies of the outcome, because the grammar, its lexer and the parser are all
// destroyed when runFactory returns.
struct FactoryRun {
    int result;
    int format;
    bool haveParser;
    int lexerMode;  // -1: no lexer
};

FactoryRun runFactory(const char* text, int format) {
    compilerSetStringMode(0);
    CfgGrammarBuild g(SString::fromSbcs("g"), 4, nullptr);
    CfgSource* s = g.findOrAddSource(g.sourceName, SString(), -1, -1);
    s->text = text;
    s->textLength = uint32_t(std::strlen(text));
    g.currentSource = s;
    // A lexer from an earlier source must go in every case.
    g.setLexer(new QnlexLexer(0, nullptr, "", 0, LEXMODE_BNF, &g.tags, &g.ruleNames, &g.grammarStrings, &g.terminals));
    std::unique_ptr<ParserBase> parser;
    // The code goes in and comes out: -1 asks for detection, and for the text "<a> = x ." it comes
    // back as 4.
    int code = format;
    const int r = createGrammarParser(&parser, &code, 0, 0, &g, SString::fromSbcs("g"), s, nullptr);
    const auto* lexer = static_cast<const QnlexLexer*>(g.lexer());
    return {r, code, parser != nullptr, lexer != nullptr ? lexer->mode() : -1};
}

// Codes 5 and 9 are 4 and 8 with the lowest bit set. They select the same lexer mode as the even
// code and come back unchanged.
TEST(CfgiTest, FactoryResults) {
    struct Case {
        const char* text;
        int format;
        int result;
        int formatAfter;
        bool parser;
        int lexerMode;
    } cases[] = {
        {"<a> = x .", 4, 0, 4, true, LEXMODE_BNF},
        {"<a> = x .", 5, 0, 5, true, LEXMODE_BNF},
        {"<a> = x .", -1, 0, 4, true, LEXMODE_BNF},
        // Detection failing keeps the earlier lexer.
        {"x", -1, -32, -1, false, LEXMODE_BNF},
    };
    for (const Case& c : cases) {
        const FactoryRun r = runFactory(c.text, c.format);
        EXPECT_EQ(r.result, c.result) << c.text << " " << c.format;
        EXPECT_EQ(r.format, c.formatAfter) << c.text << " " << c.format;
        EXPECT_EQ(r.haveParser, c.parser) << c.text << " " << c.format;
        EXPECT_EQ(r.lexerMode, c.lexerMode) << c.text << " " << c.format;
    }
    // Formats whose front end is not registered answer -6 and leave no
    // lexer; registered ones give a parser over a lexer of their mode (none
    // for XML).
    struct Other {
        const char* text;
        int format;
        int formatAfter;
        int lexerMode;
    } others[] = {
        {"grammar g;", -1, 2, LEXMODE_JSGF},
        {"#ABNF 1.0;", 8, 8, LEXMODE_ABNF},
        {"#ABNF 1.0;", 9, 9, LEXMODE_ABNF},
        {"<?xml version=\"1.0\"?>", 16, 16, -1},
    };
    // Both outcomes are accepted, depending on which front ends are registered. The format code is
    // written back in either case, so it is compared before the branch. The earlier lexer was a
    // BNF one, so the modes expected here also show that it was replaced.
    for (const Other& o : others) {
        const FactoryRun r = runFactory(o.text, o.format);
        EXPECT_EQ(r.format, o.formatAfter) << o.text;
        if (r.result == 0) {
            EXPECT_TRUE(r.haveParser) << o.text;
            EXPECT_EQ(r.lexerMode, o.lexerMode) << o.text;
        } else {
            EXPECT_EQ(r.result, -6) << o.text;
            EXPECT_FALSE(r.haveParser) << o.text;
            EXPECT_EQ(r.lexerMode, -1) << o.text;
        }
    }
}

TEST(CfgiTest, MainGrammarDefaultsAndImportMode) {
    installFormulaLogTables();
    // The text names no code page, language or version, so the values below are the defaults of a
    // main grammar.
    auto p = grammartext::parse("<a> = x .");
    CfgGrammarBuild& g = *p->grammar;
    EXPECT_EQ(grammartext::sstr(g.grammarStringText(g.codePage)), "ISO-8859.1");
    EXPECT_EQ(grammartext::sstr(g.grammarStringText(g.language)), "En_US");
    EXPECT_EQ(grammartext::sstr(g.grammarNameText()), "g");
    EXPECT_EQ(g.versionMajor, 1);
    EXPECT_EQ(g.versionMinor, 0);
    EXPECT_EQ(g.kindFlags, KIND_BNF);

    // A source parsed in import mode leaves the header alone; its root rule
    // is still public.
    CfgSource* inc = g.findOrAddSource(g.grammarStrings.add(SString::fromSbcs("1inc.bnf")), SString(), -1, -1);
    const std::string text = "<<r>> = y .";
    inc->text = text.c_str();
    inc->textLength = uint32_t(text.size());
    g.currentSource = inc;
    // A marker value: had the import parse filled in the header as the main parse did, the
    // language would no longer be -1 afterwards.
    g.language = -1;
    std::unique_ptr<ParserBase> parser;
    int code = 5;
    ASSERT_EQ(createGrammarParser(&parser, &code, 0, 0, &g, SString::fromSbcs("1inc.bnf"), inc, nullptr), 0);
    EXPECT_EQ(parser->parse(), 0);
    EXPECT_EQ(g.language, -1);
    EXPECT_EQ(grammartext::print(g), "<a> = [1.00] x\n<r> [1] = [1.00] y\n");
}

TEST(CfgiTest, ErrorStateAfterTheFirstFailure) {
    installFormulaLogTables();
    // Through a parser whose lexer fails at once: a lexer failure has no
    // message, and later peeks keep the error.
    auto p = grammartext::parse("? <a> = x .");
    // The question mark gets through the lexer and is refused by the parser, which supplies the
    // message. In the second text the lexer itself fails on the slash, so the message stays empty
    // although the result is the same.
    EXPECT_EQ(p->result, -21);
    EXPECT_EQ(p->message, "Expecting rule or extern definition");
    auto q = grammartext::parse("<a> = x / .");
    EXPECT_EQ(q->result, -21);
    EXPECT_EQ(q->message, "");
}

// A parser that only exercises the base: its parse reads tokens, fails
// twice and peeks again.
class ProbeParser : public ParserBase {
public:
    using ParserBase::ParserBase;
    // Consumes the first token, so firstPeek describes the second one. Two failures follow to show
    // that the second does not replace the message of the first, and the last peek must then
    // report the error instead of a token.
    int parse() override {
        take(nullptr);
        firstPeek = peek();
        fail("first");
        fail("second");
        afterFail = peek();
        return result_;
    }
    int firstPeek = 0, afterFail = 0;
};

TEST(CfgiTest, PeekAndFailAfterAnError) {
    compilerSetStringMode(0);
    struct Case {
        const char* text;
        int firstPeek;
        int result;
        const char* message;
    } cases[] = {
        {"<a> = x .", TOK_RULEASSIGN, -21, "first"},
        {"<a> /", LOOKAHEAD_ERROR, -21, ""},  // the lexer failed first
        {"<a>", LOOKAHEAD_END, -21, "first"},
    };
    // In the second case the peek has already hit the lexer error, so even the first call of fail
    // comes too late to set a message. Reaching the end of the text, as in the third case, is no
    // error by itself, and "first" is recorded.
    for (const Case& c : cases) {
        CfgGrammarBuild g(SString::fromSbcs("g"), 4, nullptr);
        const std::string text = c.text;
        g.setLexer(new QnlexLexer(0, nullptr, text.data(), uint32_t(text.size()), LEXMODE_BNF, &g.tags, &g.ruleNames,
                                  &g.grammarStrings, &g.terminals));
        ProbeParser p(&g, SString::fromSbcs("g"), nullptr, 0);
        EXPECT_EQ(p.parse(), c.result) << c.text;
        EXPECT_EQ(p.firstPeek, c.firstPeek) << c.text;
        EXPECT_EQ(p.afterFail, LOOKAHEAD_ERROR) << c.text;
        SString message;
        EXPECT_EQ(p.getResult(&message), c.result);
        EXPECT_EQ(grammartext::sstr(message), c.message) << c.text;
    }
}

TEST(CfgiTest, LexerFailuresMapToResults) {
    struct Case {
        int code, result;
    } cases[] = {{1001, -21}, {1006, -25}, {1007, -56}, {1008, -57}, {1009, -26}, {1100, -50}, {1200, -63}};
    // Code 1001 maps to -21, the same result that fail gives for a syntax error in the parser.
    for (const Case& c : cases) EXPECT_EQ(lexerCodeResult(c.code), c.result) << c.code;
}

}  // namespace

}  // namespace grammar
