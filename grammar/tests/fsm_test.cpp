/*
 * Checks the reader of finite-state machines written as text, from single characters up to the
 * finished automaton. Characters pass through FsmCharReader to FsmTokenReader, fsmParseLine turns
 * tokens into one arc or final state, and fsmGenerate fills an FsmSource with states, arcs and
 * words. The fixture's build replaces its source on each call, so pointers taken from an earlier
 * one end there. The string mode is shared by the whole process and must be set before fsmGenerate
 * runs. A last test covers the date stamp, whose fixed date is shared in the same way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/frontends/fsmgenerate.h"
#include "grammar/src/frontends/fsmlexer.h"
#include "grammar/src/frontends/fsmparser.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/timestamp.h"
#include "grammar/tests/support/fatext.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

namespace {

class FsmText : public ::testing::Test {
protected:
    void SetUp() override {
        installFormulaLogTables();
        compilerSetStringMode(0);
    }
    // Runs even when an ASSERT leaves a test early, so the UTF-16 test cannot leave mode 1 behind
    // for later tests.
    void TearDown() override { compilerSetStringMode(0); }

    // Builds from text; the result code.
    int build(const std::string& text, bool wordMode) {
        source = std::make_unique<FsmSource>();
        // An exact-size heap copy so that a read past the end is caught.
        buffer.assign(text.begin(), text.end());
        return fsmGenerate(*source, buffer.empty() ? nullptr : buffer.data(), uint32_t(buffer.size()), nullptr,
                           wordMode);
    }
    // Reads the entry as one-byte characters ended by a zero, so it fits string mode 0 only; the
    // UTF-16 test casts the entry itself.
    std::string word(int index) const {
        const void* w = source->words.get(index);
        return w != nullptr ? std::string(static_cast<const char*>(w)) : std::string("<none>");
    }
    // Ids count from 0 and are not the numbers in the text: after "3 4 a", state 3 has id 0. An
    // unknown id gives null, so ask only for states the text creates.
    FsmState* state(int id) const {
        for (FaState* s = source->automaton->head; s != nullptr; s = s->next)
            if (s->id == id) return static_cast<FsmState*>(s);
        return nullptr;
    }

    std::unique_ptr<FsmSource> source;
    std::vector<char> buffer;
};

struct TokenCase {
    const char* text;
    std::vector<int> kinds;  // up to and including the end token
};

// In these lists 0 is the error, 1 the end and 2 a line break. Text that only resembles a number
// or bracket falls back to a word (6), as 12a and [x] do, while an integer too large to hold is an
// error. Quotes keep blanks, # and line breaks inside one word, but a character right after the
// closing quote is an error. A comment ends before its line break, which still counts as a token.
TEST_F(FsmText, TokenKindsOfEveryForm) {
    const std::vector<TokenCase> cases = {
        {"12 -3 [7] 0.5 .25 -0.5", {3, 3, 4, 5, 5, 5, 1}},
        {"hello w(7) <s> <s>(2) <epsilon> ~SIL ()", {6, 7, 8, 9, 10, 8, 9, 1}},
        {"- 12a [x] [12](3) w(x) w(1)2 ]", {6, 6, 6, 7, 6, 6, 6, 1}},
        {"\"a b#\nc\" \"\" \"x\"y", {6, 8, 0}},
        {"\"open", {0}},
        {"[ (", {0}},
        {"a#comment\nb", {6, 2, 6, 1}},
        {"# only a comment", {1}},
        {"a\\#b \\\"q\\\" \\x", {6, 6, 0}},
        {"a\\", {0}},
        {"99999999999", {0}},
        {"a\r\nb\rc\n", {6, 2, 6, 2, 6, 2, 1}},
    };
    for (const TokenCase& c : cases) {
        FsmCharReader chars(c.text, 0, uint32_t(std::strlen(c.text)));
        FsmTokenReader tokens(chars);
        std::vector<int> got;
        FsmTokenValue v;
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            const int k = tokens.nextToken(&v);
            got.push_back(k);
            // Stopping here leaves a stream that ends too soon with a shorter list, so the
            // comparison fails without reading past the end or an error.
            if (k == FSM_T_END || k == FSM_T_ERROR) break;
        }
        EXPECT_EQ(got, c.kinds) << c.text;
    }
}

TEST_F(FsmText, TokenValues) {
    const char* text = "-12 [34] -0.5 w(7) \"a b\" 42";
    FsmCharReader chars(text, 0, uint32_t(std::strlen(text)));
    FsmTokenReader tokens(chars);
    FsmTokenValue v;
    ASSERT_EQ(tokens.nextToken(&v), FSM_T_INTEGER);
    EXPECT_EQ(v.integer, -12);
    ASSERT_EQ(tokens.nextToken(&v), FSM_T_BRACKET);
    EXPECT_EQ(v.integer, 34);
    ASSERT_EQ(tokens.nextToken(&v), FSM_T_REAL);
    EXPECT_EQ(v.weight, -50000000);  // the sign is not part of the cost
    ASSERT_EQ(tokens.nextToken(&v), FSM_T_WORD_NUMBER);
    EXPECT_STREQ(static_cast<const char*>(v.text), "w");
    EXPECT_EQ(v.integer, 7);
    ASSERT_EQ(tokens.nextToken(&v), FSM_T_WORD);
    EXPECT_STREQ(static_cast<const char*>(v.text), "a b");
    ASSERT_EQ(tokens.nextToken(&v), FSM_T_INTEGER);
    // An integer keeps its spelling as well as its value, which lets a numeric label serve as a
    // word.
    EXPECT_STREQ(static_cast<const char*>(v.text), "42");
}

TEST_F(FsmText, LineNumbersForEveryLineBreak) {
    const char* text = "a\rb\r\nc\nd";
    FsmCharReader chars(text, 0, uint32_t(std::strlen(text)));
    FsmTokenReader tokens(chars);
    FsmTokenValue v;
    std::vector<int> lines;
    for (int k = tokens.nextToken(&v); k != FSM_T_END; k = tokens.nextToken(&v))
        if (k == FSM_T_WORD) lines.push_back(tokens.tokenLine());
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(FsmText, TokenLengthLimitInBothModes) {
    for (int mode : {0, 1}) {
        // The limit is 80 bytes in both modes: 80 characters of one byte, or 40 of two. The
        // reader's length argument counts bytes, so 40 characters in mode 1 pass 80.
        const int limit = mode == 1 ? 40 : 80;
        for (int n : {limit, limit + 1}) {
            std::vector<uint8_t> text;
            for (int i = 0; i < n; ++i) {
                text.push_back('x');
                if (mode == 1) text.push_back(0);
            }
            FsmCharReader chars(text.data(), mode, uint32_t(text.size()));
            FsmTokenReader tokens(chars);
            FsmTokenValue v;
            EXPECT_EQ(tokens.nextToken(&v), n == limit ? FSM_T_WORD : FSM_T_ERROR) << mode << " " << n;
        }
    }
}

struct LineCase {
    const char* text;
    int result;
    int32_t source;
    int32_t destination;
    Weight weight;
};

// A missing state number is -1. A real number is a cost, negated and scaled by 10^8, so 0.5 gives
// -50000000. The integer in "3 2" is a final weight given as a logarithm: log10 2 is 0.30103,
// hence 30103000. After a label an integer is refused, as in "0 1 w 2".
TEST_F(FsmText, LineForms) {
    const std::vector<LineCase> cases = {
        {"0 1 hello 0.5", FSM_L_WORD, 0, 1, -50000000},
        {"1", FSM_L_FINAL, 1, -1, 0},
        {"3 0.25", FSM_L_FINAL, 3, -1, -25000000},
        {"3 2", FSM_L_FINAL, 3, -1, 30103000},
        {"0 1 <epsilon>", FSM_L_EPSILON, 0, 1, 0},
        {"0 1 <s>", FSM_L_SPECIAL, 0, 1, 0},
        {"0 1 [12] 1.5", FSM_L_BRACKET, 0, 1, -150000000},
        {"\n\n0 1 w(7)", FSM_L_WORD, 0, 1, 0},
        {"", FSM_L_END, -1, -1, 0},
        {"a 1 w", FSM_L_ERROR, -1, -1, 0},
        {"0 0.5 w", FSM_L_ERROR, 0, -1, 0},  // a cost before the label
        {"0 1 w 0.5 x", FSM_L_ERROR, 0, 1, 0},
        {"0 1 w 2", FSM_L_ERROR, 0, 1, 0},
        {"0 w", FSM_L_ERROR, 0, -1, 0},
        {"0 1 w \"x\"y", FSM_L_ERROR, 0, 1, 0},
    };
    for (const LineCase& c : cases) {
        FsmParser parser(c.text, 0, uint32_t(std::strlen(c.text)));
        FsmLine line;
        const int r = fsmParseLine(parser, &line);
        EXPECT_EQ(r, c.result) << c.text;
        // For a refused line only the result is compared; the other columns of those rows are not
        // checked.
        if (r == FSM_L_ERROR) continue;
        EXPECT_EQ(line.source, c.source) << c.text;
        EXPECT_EQ(line.destination, c.destination) << c.text;
        EXPECT_EQ(line.weight, c.weight) << c.text;
    }
}

TEST_F(FsmText, WordModeArcsAndFinals) {
    ASSERT_EQ(build("0 1 hello 0.5\n1\n", true), 0);
    EXPECT_EQ(faText(*source->automaton, true), "0: 0>1@-50000000\n1F:\n");
    EXPECT_EQ(word(0), "hello");
    EXPECT_EQ(state(1)->finalWeight, 0);
    EXPECT_EQ(source->start, state(0));
    EXPECT_EQ(source->automaton->stateCount, 2);
    EXPECT_EQ(source->automaton->arcCount, 1);
    EXPECT_EQ(state(0)->outgoing, 1);
    EXPECT_EQ(state(1)->incoming, 1);
    EXPECT_EQ(state(0)->wordArcs, 1);

    // The smallest line start, 3, becomes id 0 and 4 becomes id 1. State 3 has both an arc and a
    // final weight, from two separate lines.
    ASSERT_EQ(build("3 4 a # a comment\n3 2\n4 0.25\n", true), 0);
    EXPECT_EQ(state(0)->finalWeight, 30103000);  // state 3 holds log10 2
    EXPECT_TRUE(state(0)->isFinal());
    EXPECT_EQ(state(1)->finalWeight, -25000000);
}

TEST_F(FsmText, LabelsInBothModes) {
    const std::string text = "0 1 w(7)\n0 2 <s>(4)\n0 3 <epsilon>\n1 2 <s>\n1 3 42\n3\n";
    ASSERT_EQ(build(text, true), 0);
    EXPECT_EQ(word(0), "w");
    EXPECT_EQ(word(1), "<s>");
    EXPECT_EQ(word(2), "42");  // a numeric label keeps its own text
    // In word mode <s> is an ordinary word, so <s>(4) and the later plain <s> share number 1; only
    // <epsilon> stays apart, as -1.
    EXPECT_EQ(faText(*source->automaton), "0: -1>3 0>1 1>2\n1: 1>2 2>3\n2:\n3F:\n");
    EXPECT_TRUE(state(0)->has(FSM_HAS_EPSILON_ARC));
    EXPECT_FALSE(state(0)->has(FSM_HAS_SPECIAL_ARC));

    ASSERT_EQ(build(text + "2 3 [12]\n", false), 0);
    // Outside word mode <s> becomes -2 with its number after the slash, 4 or 0, and a bracket
    // label becomes -3. The label 42 still ends in 2, its number in word mode.
    EXPECT_EQ(faText(*source->automaton), "0: -1>3 -2/4>2 8192/0>1\n1: -2>2 8192/2>3\n2: -3/12>3\n3F:\n");
    EXPECT_TRUE(state(0)->has(FSM_HAS_SPECIAL_ARC | FSM_HAS_EPSILON_ARC));
    EXPECT_TRUE(state(1)->has(FSM_HAS_SPECIAL_ARC));
    EXPECT_EQ(state(1)->wordArcs, 1);

    EXPECT_EQ(build("0 1 [12]\n1\n", true), -60);  // no leafemes in word mode

    // Leafeme numbers are 16-bit: the largest is kept, a larger one refused.
    ASSERT_EQ(build("0 1 [65535]\n1\n", false), 0);
    EXPECT_EQ(faText(*source->automaton), "0: -3/65535>1\n1F:\n");
    // Cut to 16 bits, 65536 would become 0 and 70000 would become 4464; 4294967297 would become 1
    // even in 32 bits. Each must be refused before such a cut.
    for (const char* text : {"0 1 [65536]\n1\n", "0 1 [70000]\n1\n", "0 1 [4294967297]\n1\n"})
        EXPECT_EQ(build(text, false), -60) << text;
}

TEST_F(FsmText, WordModeSortsArcsByLabel) {
    // Words a, b, c get 0, 1, 2; state 0 lists them as a, c, b.
    ASSERT_EQ(build("1 2 a\n1 2 b\n1 2 c\n0 1 a\n0 1 c 0.5\n0 1 b\n0 1 b(3)\n2\n", true), 0);
    // Both arcs for b stay, since sorting merges nothing. The 26 characters end at the minus sign,
    // so the digits of c's weight are not compared.
    EXPECT_EQ(faText(*source->automaton, true).substr(0, 26), "0: 0>1@0 1>1@0 1>1@0 2>1@-");
}

// The line starts set the range of states: 0 and 2 make three states, although 1 is only a
// destination.
TEST_F(FsmText, StateNumbering) {
    // -1 as the smallest line start is a real state number.
    ASSERT_EQ(build("-1 0 a\n0\n", true), 0);
    EXPECT_EQ(faText(*source->automaton), "0: 0>1\n1F:\n");
    // Destinations may lie inside the range without starting a line.
    ASSERT_EQ(build("0 1 a\n2 0 b\n", true), 0);
    EXPECT_EQ(source->automaton->stateCount, 3);
}

// Each text must give -60. In "0 5 a" followed by "1" the lines start at 0 and 1, so 5 lies
// outside the range. The range from -2147483648 to 2147483647 has 2^32 states, a count that would
// wrap to 0 in 32 bits.
TEST_F(FsmText, MalformedTextIsCorrupt) {
    const char* const bad[] = {
        "",                               // no state at all
        "# nothing\n",                    //
        "0 5 a\n1\n",                     // destination above the range
        "5 0 a\n5\n",                     // destination below the range
        "0 0.5 a\n",                      // a cost before the label
        "0 1 a b\n1\n",                   //
        "0 1 \"a\"b\n1\n",                // a character after the closing quote
        "0 1 \"abc\n1\n",                 // unclosed quote
        "0 1 a\\x\n1\n",                  // bad escape
        "4294967296 1 a\n",               // state number beyond 32 bits
        "-2147483648 1 a\n2147483647\n",  // a range of 2^32 states
        "0 1 hello\n1\n2000000000\n",     // numbers far beyond what the text could use
        "-2000000000 1 hello\n1\n",       //
    };
    for (const char* text : bad) EXPECT_EQ(build(text, true), -60) << text;
    std::string longToken(81, 'x');
    EXPECT_EQ(build("0 1 " + longToken + "\n1\n", true), -60);
    EXPECT_EQ(build("0 1 " + longToken.substr(1) + "\n1\n", true), 0);
}

TEST_F(FsmText, QuotedLabelsAndUtf16) {
    ASSERT_EQ(build("0 1 \"new #\nyork\"\n1\n", true), 0);
    EXPECT_EQ(word(0), "new #\nyork");

    compilerSetStringMode(1);
    const std::u16string text = u"0 1 h\u00e9llo 0.5\n1\n";
    source = std::make_unique<FsmSource>();
    // The length is in bytes: these 16 characters pass 32. The call has no mode argument, so the
    // string mode set above decides how the bytes are read.
    ASSERT_EQ(fsmGenerate(*source, text.data(), uint32_t(text.size() * 2), nullptr, true), 0);
    const char16_t* w = static_cast<const char16_t*>(source->words.get(0));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"h\u00e9llo");
    EXPECT_EQ(source->automaton->head->arcs->weight, -50000000);
}

TEST(Timestamp, FormatsMonthDayYear) {
    timestampFixDate(true, 2026, 1, 5);
    char text[16];
    Timestamp().formatDate(text, sizeof text);
    EXPECT_STREQ(text, "01/05/2026");
    timestampFixDate(true, 2004, 7, 4);
    Timestamp().formatDate(text, sizeof text);
    EXPECT_STREQ(text, "07/04/2004");
    // Goes back to the real clock, both for the checks below and for later tests in this process.
    timestampFixDate(false, 0, 0, 0);
    const Timestamp now;
    EXPECT_GE(now.year, 2000);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
}

}  // namespace

}  // namespace grammar
