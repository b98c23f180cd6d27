/*
 * Checks the tokens QnlexLexer yields for grammar text by comparing a printed dump with a literal
 * string. For each Case a fresh Dump pulls tokens one by one and has describe render what they
 * carry. The sub-mode does double work: it steers the lexer before a token is read, and it tells
 * describe which string set an index belongs to. Two more tests drive the stop flag and UTF-16
 * text. The string mode is shared state, so it must be set before lexing and put back to 0 after
 * the UTF-16 test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "grammar/src/frontends/qnlex.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/stringset.h"

namespace grammar {

namespace {

// A null lookup prints as "?", because building a std::string from a null pointer is undefined.
// The cast reads single-byte characters, so this helper fits string mode 0 only.
std::string text(const void* p) { return p != nullptr ? static_cast<const char*>(p) : "?"; }

// Lexes single-byte text and dumps "code value @line:column" per token up
// to the end or the first error. subModes gives the sub-mode of each token
// (the last one repeats).
struct Dump {
    // The lexer gets pointers to these sets and files token texts in them; many tokens then carry
    // just an index, which describe looks up here.
    StringSet tags, rules, strings, terminals;

    std::string operator()(int mode, const std::vector<int>& subModes, const std::string& input,
                           const std::atomic<int>* stop = nullptr) {
        // The string mode must agree with the 0 passed as the lexer's first argument, or sets and
        // lexer would disagree on character width.
        compilerSetStringMode(0);
        QnlexLexer lex(0, stop, input.data(), uint32_t(input.size()), mode, &tags, &rules, &strings, &terminals);
        std::string out;
        for (size_t k = 0;; ++k) {
            // subModes needs at least one entry, since size() - 1 wraps around on an empty vector.
            // With {4, 4, 8} the first two tokens are read under 4 and the later ones under 8.
            const int sub = subModes[k < subModes.size() ? k : subModes.size() - 1];
            lex.subMode = sub;
            TokenValue v;
            const int code = lex.nextToken(v);
            int line = 0, column = 0;
            // Asked after nextToken, this gives the start of the token just read: in "hello->world
            // " the arrow is at 1:6. At the end of those 13 characters it gives 1:14.
            lex.position(&line, &column, nullptr);
            if (!out.empty()) out += " ";
            out += std::to_string(code);
            out += describe(code, v, sub);
            out += "@" + std::to_string(line) + ":" + std::to_string(column);
            // Code 0 is the end and codes from 1000 up are errors; both are printed before the
            // loop stops. The bound on k ends a scan that reaches neither, after 52 tokens at most
            // (k = 0 to 51).
            if (code == 0 || code >= 1000 || k > 50) break;
        }
        return out;
    }

    // sub must be the value the token was read under, because one code can index different sets.
    // The prefix t marks a text from terminals and g one from strings, so a text filed in the
    // wrong set shows as a mismatch.
    std::string describe(int code, const TokenValue& v, int sub) {
        switch (code) {
        case TOK_TOKEN:
        case TOK_NAME:
        case TOK_QNAME:
        case TOK_NONNEGATIVENUMBER:
            return (sub != 0 ? " t'" + text(terminals.get(v.first)) : " g'" + text(strings.get(v.first))) + "'";
        case TOK_NMTOKEN:
        case TOK_SQCHARS:
        case TOK_NCTOKEN:
        case TOK_NUMBER:
            // A number read under the repeat flag carries plain text even in a body: under 0x90
            // the 3 of <3-5> prints as '3', while under 0x10 a lone 7 prints as t'7'.
            if ((sub & ABNF_BODY) != 0 && !(code == TOK_NUMBER && (sub & ABNF_REPEAT) != 0))
                return " t'" + text(terminals.get(v.first)) + "'";
            return " '" + text(v.text) + "'";
        case TOK_DQCHARS:
            if ((sub & ABNF_DQ_TERMINAL) != 0) return " t'" + text(terminals.get(v.first)) + "'";
            return " '" + text(v.text) + "'";
        case TOK_RULEREF:
        case TOK_ROOTRULEREF:
        // v.first is printed as a raw number, such as the -2 expected for <a b>; the name is found
        // through v.second.
        case TOK_QRULEREFA: return " " + std::to_string(v.first) + "'" + text(rules.get(v.second)) + "'";
        case TOK_QRULEREF: return " '" + text(rules.get(v.first)) + "'.'" + text(rules.get(v.second)) + "'";
        case TOK_TAG: return " '" + text(tags.get(v.first)) + "'";
        case TOK_EXTREF:
        case TOK_EXTREFM: {
            std::string s = " '" +
                            text(((sub & ABNF_BODY) != 0 || (sub & ABNF_LEXICON_URI) != 0) ? rules.get(v.first)
                                                                                           : strings.get(v.first)) +
                            "'";
            // In a body v.second is the rule after the #, and -3 marks a reference without one, so
            // $<lib.gram> prints as #root.
            if ((sub & ABNF_BODY) != 0) s += v.second == -3 ? "#root" : "#'" + text(rules.get(v.second)) + "'";
            if (code == TOK_EXTREFM) s += "~'" + text(strings.get(v.third)) + "'";
            return s;
        }
        case TOK_VERSION:
        case TOK_WEIGHT:
        case TOK_FPNUMBER:
        case TOK_LATTACH:
        case TOK_SI_LITERAL:
        case TOK_TRANSLATE_REFERENCE:
        case TOK_TRANSLATE_TEXT:
        case TOK_ABNF_HEADER_VERSION_WITH_CHAR_ENCODING: return " '" + text(v.text) + "'";
        default: return "";
        }
    }
};

struct Case {
    int mode;
    std::vector<int> subModes;
    const char* input;
    const char* tokens;
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Dump dump;
        EXPECT_EQ(dump(c.mode, c.subModes, c.input), c.tokens) << c.input;
    }
}

// Inputs mostly end in a space so that the last word is closed. A colon tag takes its position
// from the colon, as "x:5" gives '5'@1:2. A carriage return counts as a line break only with a
// line feed after it; alone it ends the scan with 1001.
TEST(QnlexTest, BnfTokens) {
    runCases({
        {0, {1}, "hello->world ", "281 t'hello'@1:1 291@1:6 281 t'world'@1:8 0@1:14"},
        {0, {1}, "+2.5 x ", "264 '2.5'@1:1 281 t'x'@1:6 0@1:8"},
        {0, {1}, "+.5 + x ", "264 '.5'@1:1 268@1:5 281 t'x'@1:7 0@1:9"},
        {0, {1}, "x:5 y :\"q r\" ", "281 t'x'@1:1 279 '5'@1:2 281 t'y'@1:5 279 '\"q r\"'@1:7 0@1:14"},
        {0, {1}, "<a b> <<r>> . ", "275 -2'a b'@1:1 287 -2'r'@1:7 280@1:13 0@1:15"},
        {0, {1}, "\"\" \"a\\\"b\" ", "283@1:1 281 t'a\"b'@1:4 0@1:11"},
        {0,
         {1},
         "( ) * , = ? { | } ",
         "266@1:1 267@1:3 277@1:5 278@1:7 274@1:9 285@1:11 289@1:13 257@1:15 290@1:17 0@1:19"},
        {0, {1}, "a\\.b c\\d -x ", "281 t'a.b'@1:1 281 t'c\\d'@1:6 281 t'-x'@1:10 0@1:13"},
        {0, {1}, "// note\r\nx\n  y ", "281 t'x'@2:1 281 t'y'@3:3 0@3:5"},
        {0, {1}, "// note\rx\n", "1001@1:1"},
        {0, {1}, "a / b", "281 t'a'@1:1 1001@1:3"},
        {0, {1}, "\"a\nb\"", "1001@1:1"},
        {0, {1}, "x [", "281 t'x'@1:1 284@1:3 0@1:4"},
        // Keywords only at the start of a statement, in any case.
        {0, {4}, "EXTERN Include x ", "270@1:1 288@1:8 281 t'x'@1:16 0@1:18"},
        {0, {1}, "extern ", "281 t'extern'@1:1 0@1:8"},
        // Include file names go to the grammar strings and keep their dots.
        {0, {0}, "1common.bnf ", "281 g'1common.bnf'@1:1 0@1:13"},
        // A token still open at the end is dropped.
        {0, {1}, "x y", "281 t'x'@1:1 0@1:3"},
        {0, {1}, "\"open", "0@1:1"},
    });
}

// Translation text keeps its blanks, so "(one {1} two)" yields 'one ' and ' two' around the
// number. Braces holding a number become one token placed at the brace, while {x} gives separate
// brace tokens.
TEST(QnlexTest, BnfTranslationTokens) {
    runCases({
        {0,
         {2},
         "(one {1} two) .",
         "266@1:1 293 'one '@1:2 292 '1'@1:6 293 ' two'@1:9 267@1:13 293 ' '@1:14 280@1:15 0@1:16"},
        {0,
         {2},
         "a/.b\\.c{x} |",
         "293 'a'@1:1 280@1:2 293 'b.c'@1:4 289@1:8 293 'x'@1:9 290@1:10 293 ' '@1:11 257@1:12 0@1:13"},
        {0, {2}, "/x // c\n.", "293 '/x '@1:1 280@2:1 0@2:2"},
    });
}

// A slash opens a weight only if a second slash closes it: "/2/" is 264, but "/2 " is an ordinary
// word and "/2.5 " is an error. An unclosed quote is an error here, whereas mode 0 just reports
// the end.
TEST(QnlexTest, JsgfTokens) {
    runCases({
        {1, {1}, "/0.5/ /2/ /2 ", "264 '0.5'@1:1 264 '2'@1:7 263 t'/2'@1:11 0@1:14"},
        {1, {1}, "/2.5 ", "1001@1:1"},
        {1, {1}, "/1e-3/ /.5/ +7 + / ", "264 '1e-3'@1:1 264 '.5'@1:8 263 t'+7'@1:13 268@1:16 276@1:18 0@1:20"},
        {1,
         {1},
         "<com.acme.cities.town> <com.acme.cities.*> ",
         "272 'com.acme.cities'.'town'@1:1 273 -2'com.acme.cities'@1:24 0@1:44"},
        {1, {1}, "<NULL> <VOID> <a b> <1.x> ", "265@1:1 283@1:8 275 -2'a b'@1:15 275 -2'1.x'@1:21 0@1:27"},
        {1, {1}, "{a\\}b} \"q\\\"r\" \"\" ", "279 'a}b'@1:1 281 t'q\"r'@1:8 283@1:15 0@1:18"},
        {1, {1}, "PUBLIC x; ", "281 t'PUBLIC'@1:1 281 t'x'@1:8 280@1:9 0@1:11"},
        {1,
         {0},
         "#JSGF V1.0 UTF-8 en-US; grammar a.b; public ",
         "282 'V1.0'@1:1 262 g'UTF-8'@1:12 262 g'en-US'@1:18 280@1:23 260@1:25 271 g'a.b'@1:33 280@1:36 269@1:38 "
         "0@1:45"},
        {1, {0}, "#JSGF v1.0;", "1001@1:1"},
        {1, {1}, "a ? b", "281 t'a'@1:1 1001@1:3"},
        {1, {1}, "/* a */ x /** b **/ y // c\n", "281 t'x'@1:9 281 t'y'@1:21 0@2:1"},
        {1, {1}, "a+b ", "281 t'a'@1:1 268@1:2 281 t'b'@1:3 0@1:5"},
        {1, {1}, "\"open", "1001@1:1"},
    });
}

TEST(QnlexTest, AbnfTokens) {
    runCases({
        {2, {4, 4, 8}, "#ABNF 1.0; language en;", "312@1:1 280@1:10 1001@1:12"},
        {2,
         {4, 4, 8},
         "#ABNF 1.0 UTF-8;\nlanguage en;",
         "319 'UTF-8'@1:1 280@1:16 313 'language'@2:1 313 'en'@2:10 280@2:12 0@2:13"},
        // A byte-order mark is skipped and does not move the position.
        {2, {4, 4, 0x50}, "\xEF\xBB\xBF#ABNF 1.0;\n$x ", "312@1:1 280@1:10 275 -2'x'@2:1 0@2:4"},
        {2, {0x50}, "\n$<lib.gram#city> $<lib.gram> ", "317 'lib.gram'#'city'@2:1 317 'lib.gram'#root@2:18 0@2:30"},
        {2, {0x50}, "\n$<a.b>~<x/y> ", "318 'a.b'#root~'x/y'@2:1 0@2:14"},
        {2, {0x50}, "\n/* a **/ $x ", "275 -2'x'@2:10 0@2:13"},
        {2, {0x50}, "\n{!{ a } b }!} {!done} {x} ", "279 ' a } b '@2:1 279 '!done'@2:15 279 'x'@2:23 0@2:27"},
        {2, {0x50}, "\n\"  new   york \" ", "314 t'new york'@2:1 0@2:17"},
        {2, {0x10}, "\n\"  a  \" 'b  c' ", "314 '  a  '@2:1 315 t'b  c'@2:9 0@2:16"},
        {2,
         {0x90},
         "\n<3-5> /0.5/ /.5/ / ",
         "300@2:1 310 '3'@2:2 304@2:3 310 '5'@2:4 301@2:5 264 '0.5'@2:7 264 '.5'@2:13 276@2:18 0@2:20"},
        {2,
         {0x10},
         "\ne-mail o'clock 3d 7 ",
         "313 t'e-mail'@2:1 313 t'o'clock'@2:8 322 t'3d'@2:16 310 t'7'@2:19 0@2:21"},
        {2,
         {0x10},
         "\n!en-US $NULL $VOID $GARBAGE :\"lit\" ",
         "316 'en-US'@2:1 265@2:8 283@2:14 294@2:20 321 'lit'@2:29 0@2:36"},
        {2, {0x28}, "\npublic PRIVATE root ", "269@2:1 320@2:8 313 'root'@2:16 0@2:21"},
        {2, {0x108}, "\n<http://x.org/g> ", "317 'http://x.org/g'@2:1 0@2:18"},
        {2, {0x10}, "\n2.5 .5 ", "311 '2.5'@2:1 311 '.5'@2:5 0@2:8"},
        {2, {0x10}, "\nword%", "1001@2:1"},
        {2, {0x10}, "\n{open", "1001@2:1"},
        {2, {0x10}, "$x", "1001@1:1"},
    });
}

TEST(QnlexTest, StopRequestEndsTheScan) {
    compilerSetStringMode(0);
    std::atomic<int> stop{0};
    Dump dump;
    EXPECT_EQ(dump(0, {1}, "x y ", &stop), "281 t'x'@1:1 281 t'y'@1:3 0@1:5");
    // With the flag raised beforehand, the first nextToken already returns 1200, which is above
    // 1000 and so ends the dump.
    stop = 1;
    EXPECT_EQ(dump(0, {1}, "x y ", &stop), "1200@1:1");
}

TEST(QnlexTest, Utf16TextSkipsItsByteOrderMark) {
    compilerSetStringMode(1);
    const char16_t input[] = u"\xFEFF<a> = w\u00E9 .";
    StringSet tags, rules, strings, terminals;
    // The size is in bytes and leaves out the two-byte terminator: 11 units, mark included, make
    // 22 bytes.
    QnlexLexer lex(1, nullptr, input, uint32_t(sizeof input - 2), LEXMODE_BNF, &tags, &rules, &strings, &terminals);
    TokenValue v;
    EXPECT_EQ(lex.nextToken(v), TOK_RULEREF);
    int line = 0, column = 0;
    lex.position(&line, &column, nullptr);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(lex.nextToken(v), TOK_RULEASSIGN);
    EXPECT_EQ(lex.nextToken(v), TOK_TOKEN);
    // In mode 1 the set holds UTF-16 units, so the stored word has to be read as char16_t.
    const auto* word = static_cast<const char16_t*>(terminals.get(v.first));
    EXPECT_EQ(std::u16string(word), u"w\u00E9");
    EXPECT_EQ(lex.nextToken(v), TOK_TERMINATOR);
    EXPECT_EQ(lex.nextToken(v), TOK_EOF);
    // The checks above are EXPECT, which carry on after a failure, so this reset runs in that case
    // too.
    compilerSetStringMode(0);
}

}  // namespace

}  // namespace grammar
