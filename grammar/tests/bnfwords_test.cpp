#include <gtest/gtest.h>

#include <string>

#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/grammartext.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

using grammartext::parse;

namespace {

// The semicolon ends a word only in JSGF; in BNF it is an ordinary word
// character. A character that may start a word but not continue it once made
// the BNF lexer return an empty word without moving on, for ever.
TEST(BnfWords, SemicolonIsAWordCharacterAndTheLexerAlwaysMovesOn) {
    installFormulaLogTables();
    struct Case {
        const char* text;
        int result;
        const char* message;
    } cases[] = {
        {"<a> = x .", 0, ""},
        {"<a> = x; .", 0, ""},
        {"<a> = ; .", 0, ""},
        {"<a> = hello world ;", -21, "Expecting period, terminal or nonterminal"},
        {"<<main>> = hello world ;", -21, "Expecting period, terminal or nonterminal"},
    };
    for (const Case& c : cases) {
        auto p = parse(c.text);
        EXPECT_EQ(p->result, c.result) << c.text;
        EXPECT_EQ(p->message, c.message) << c.text;
    }
}

}  // namespace

}  // namespace grammar
