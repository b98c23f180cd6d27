// Reading typed values from logical files, the error reporter, the
// inspector and the escaping of reported texts, on the test program's
// inp (character mode, quotes "|") and char_count (numbers) streams.
#include "synth/runtime/valueinput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "synth/runtime/devicedriver.h"
#include "synth/runtime/errorreport.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/plxstart.h"
#include "synth/runtime/ruleio.h"
#include "synth/runtime/valuenames.h"
#include "synth/tests/miniprogram/miniprogram.h"
#include "synth/textbuffer.h"

using namespace plx;
using namespace synth;

namespace {

class ValueInput : public ::testing::Test {
protected:
    void SetUp() override {
        pi_ = newProgramInstance();
        ASSERT_NE(pi_, nullptr);
        ASSERT_EQ(plxStart(pi_, 0, nullptr), 1);
        for (TextBuffer** b : {&input_, &errors_, &echo_}) *b = tbufCreate(0);
        in_ = lfFind(pi_, "wordsin");
        ASSERT_EQ(lfAttachOutput(pi_, pi_->files->pgmout, "errors", &devMemoryTemplate(), errors_, 0), 1);
    }
    void TearDown() override {
        lfFreeAll(pi_);
        freeProgramInstance(pi_);
        for (TextBuffer* b : {input_, errors_, echo_}) tbufFree(b);
    }

    // The text arrives on wordsin from a memory file under `name`.
    void put(const std::string& text, const char* name = "mem") {
        tbufClear(input_);
        tbufAppend(input_, text.c_str(), 0);
        tbufSetPos(input_, 0);
        lfClearLine(pi_, in_);
        if (!attached_) {
            ASSERT_EQ(lfAssignInput(pi_, in_, name, &devMemoryTemplate(), input_), 1);
            attached_ = true;
        }
        plxOpenInput(pi_, in_);
    }

    // Every value of the stream until the read ends.
    std::vector<std::string> readAll(int stream) {
        alignas(TypedSlot) unsigned char buffer[plxRecordSlotSize(8)] = {};
        auto* slot = reinterpret_cast<TypedSlot*>(buffer);
        slot->tag = static_cast<int16_t>(stream);
        slot->field = -1;
        std::vector<std::string> values;
        while (values.size() < 50 && plxReadValue(pi_, in_, slot) == 0) {
            values.push_back(plxFormatField(pi_, plxSlotRecord(slot), stream, 0));
        }
        return values;
    }

    std::string errors() const { return tbufData(errors_); }

    ProgramInstance* pi_ = nullptr;
    TextBuffer* input_ = nullptr;
    TextBuffer* errors_ = nullptr;
    TextBuffer* echo_ = nullptr;
    uint8_t in_ = LF_NONE;
    bool attached_ = false;
};

using Values = std::vector<std::string>;

TEST_F(ValueInput, CharacterModeReadsOneValuePerCharacterAndQuotedNames) {
    put("ka|GAP|\n");
    // The memory device ends the line with " \n": the blank is a value too.
    EXPECT_EQ(readAll(mini::kInp), (Values{"k", "a", "GAP", " "}));
    put("i\n\n\nu.\n");  // empty lines are passed over
    EXPECT_EQ(readAll(mini::kInp), (Values{"i", " ", " ", " ", "u", ".", " "}));
    EXPECT_EQ(errors(), "");
}

TEST_F(ValueInput, WordModeNumbersSkipLeadingBlanksAndConsumeTheLineEnd) {
    put("  12 -7\n+ - 0040\n");
    EXPECT_EQ(readAll(mini::kCharCount), (Values{"12", "-7", "0", "0", "40"}));
    // The last value of a line takes its line end with it.
    put("5\n6\n");
    alignas(TypedSlot) unsigned char buffer[plxRecordSlotSize(2)] = {};
    auto* slot = reinterpret_cast<TypedSlot*>(buffer);
    slot->tag = mini::kCharCount;
    ASSERT_EQ(plxReadValue(pi_, in_, slot), 0);
    EXPECT_EQ(tbufAtEnd(lfLine(pi_, in_)), 1);
    // A number cut by a quote that never closes ends the values.
    put("'12\n3\n");
    EXPECT_EQ(readAll(mini::kCharCount), Values{});
}

TEST_F(ValueInput, EscapesAreReadByBase) {
    put("\\x41\\101\\q\\777\\x1234\\t\\X4ag\n");
    const int expected[] = {'A', 'A', 'q', 0xFF, 0x34, '\t', 0x4a, 'g'};
    for (int e : expected) {
        if (e == 'g') {
            EXPECT_EQ(lfReadChar(pi_, in_), 'g');  // the first non-digit stays
            continue;
        }
        ASSERT_EQ(lfReadChar(pi_, in_), '\\');
        EXPECT_EQ(plxReadEscape(pi_, in_), e);
    }
    // Escaped names: a backslash never quotes or delimits.
    put("\\x61\\141\\k|\\|| \n");
    EXPECT_EQ(readAll(mini::kInp), (Values{"a", "a", "k", "|", " "}));
}

TEST_F(ValueInput, BadValuesAreReportedAndSkipped) {
    put("|k\t|\n");
    EXPECT_EQ(readAll(mini::kInp), (Values{" "}));
    EXPECT_EQ(errors(), "Error: PLEXIO: \"k'\\t'\" is not a token name in stream \"inp\"");
    // Bytes outside the alphabet do not end the text: a tab, a CR, 0xFF.
    tbufClear(errors_);
    put("k\ta\r\xFFu\n");
    EXPECT_EQ(readAll(mini::kInp), (Values{"k", "a", "u", " "}));
    EXPECT_EQ(errors(),
              "Error: PLEXIO: \"'\\t'\" is not a token name in stream \"inp\""
              "Error: PLEXIO: \"'\\r'\" is not a token name in stream \"inp\""
              "Error: PLEXIO: \"'\\xff'\" is not a token name in stream \"inp\"");
}

TEST_F(ValueInput, EndsOfTheValues) {
    put("k|GA\n");
    EXPECT_EQ(readAll(mini::kInp), (Values{"k"}));
    EXPECT_EQ(errors(), "Error: PLEXIO: \"GA |\" is not a token name in stream \"inp\"");
    tbufClear(errors_);
    put("x9 4\n");
    EXPECT_EQ(readAll(mini::kCharCount), (Values{"4"}));
    EXPECT_EQ(errors(), "Error: PLEXIO: \"x9\" is not a token name in stream \"char_count\"");
    // A NUL, a stop request and the end of the input end them at once.
    put("k");
    tbufPutChar(input_, '\0', 0);
    lfSetStopRequest(pi_, 1);
    EXPECT_EQ(readAll(mini::kInp), Values{});
    lfSetStopRequest(pi_, 0);
    put("");
    EXPECT_EQ(readAll(mini::kInp), Values{});
    // The operand must be a record.
    TypedSlot number{};
    number.tag = PLX_TAG_SHORT;
    EXPECT_THROW(plxReadValue(pi_, in_, &number), PlxRaised);
    pi_->interp->abortFlag = 0;
}

TEST_F(ValueInput, TheInspectorAsksAnInteractiveWindowAgain) {
    put("kxa\nu\n", "cmdwin");
    ASSERT_EQ(lfAttachOutput(pi_, in_, "echo", &devMemoryTemplate(), echo_, 0), 1);
    EXPECT_EQ(readAll(mini::kInp), (Values{"k", "u", " "}));
    // The file echoes its lines; the bad value's line is asked for again.
    EXPECT_STREQ(tbufData(echo_), "kxa \nError in <xa >, re-enter:\nu \n");
    EXPECT_EQ(plxInspector(pi_, lfFind(pi_, "sprout"), "x"), 1);  // no window there
}

TEST_F(ValueInput, ReportsGoToCmdoutForCmdin) {
    TextBuffer* commands = tbufCreate(0);
    ASSERT_EQ(lfAttachOutput(pi_, pi_->files->cmdout, "commands", &devMemoryTemplate(), commands, 0), 1);
    EXPECT_EQ(plxReportError(pi_, pi_->files->cmdin, "MOD", "%d and %s", 5, "six"), 0);
    EXPECT_STREQ(tbufData(commands), "Error: MOD: 5 and six");
    EXPECT_EQ(errors(), "");
    const std::string big(2000, 'z');
    plxReportError(pi_, in_, "MOD", "%s", big.c_str());
    EXPECT_LT(errors().size(), static_cast<size_t>(LF_PRINTF_BUFFER + 20));
    lfFreeAll(pi_);
    tbufFree(commands);
}

TEST_F(ValueInput, TokensReportHowTheyEnded) {
    put("  12 7\n\n");
    std::string text;
    EXPECT_EQ(plxReadToken(pi_, mini::kCharCount, in_, &text), ' ');  // ended by a blank
    EXPECT_EQ(text, "12");
    EXPECT_EQ(plxReadToken(pi_, mini::kCharCount, in_, &text), ' ');  // the line's own blank
    EXPECT_EQ(text, "7");
    EXPECT_EQ(plxReadToken(pi_, mini::kCharCount, in_, &text), '\n');
    EXPECT_EQ(plxReadToken(pi_, mini::kCharCount, in_, &text), '\n');  // the empty line
    EXPECT_EQ(text, "");
    EXPECT_EQ(plxReadToken(pi_, mini::kCharCount, in_, &text), 0);  // the end
    EXPECT_EQ(plxReadToken(pi_, 99, in_, &text), 0);
    // Without an interactive window a bad name cannot be re-entered.
    EXPECT_EQ(plxCheckTokenName(pi_, in_, mini::kInp, "q"), 1);
    EXPECT_EQ(errors(), "Error: PLEXIO: \"q\" is not a token name in stream \"inp\"");
    // A record of a stream outside the schema reads nothing.
    unsigned char record[4] = {};
    EXPECT_EQ(plxReadValueText(pi_, in_, plxValueOperand(record, 42)), 1);
}

TEST(ValueText, IntegerTexts) {
    const struct {
        const char* text;
        int result;
    } rows[] = {{"12", 1}, {"-7", 1}, {"+", 1},  {"-", 1},  {"007", 1},
                {"", 0},   {"1-", 0}, {"a1", 0}, {" 1", 0}, {"+-1", 0}};
    for (const auto& r : rows) EXPECT_EQ(plxIsIntegerText(r.text), r.result) << r.text;
    EXPECT_EQ(plxIsIntegerText(nullptr), 0);
}

TEST(ValueText, EscapingControlCharacters) {
    const struct {
        const char* text;
        size_t size;
        const char* out;
    } rows[] = {{"k\ta", 75, "k'\\t'a"},
                {"\a\b\n\v\f\r", 75, "'\\a''\\b''\\n''\\v''\\f''\\r'"},
                {"\x01\x7f\xc3", 75, "'\\x 1''\\x7f''\\xc3'"},
                {"abcdefghijklmnop", 12, "abcd"},  // stops 8 bytes before the end
                {"\t\t\t", 14, "'\\t''\\t'"},
                {"abc", 8, ""}};
    for (const auto& r : rows) {
        char out[80];
        std::memset(out, 'X', sizeof out);
        plxEscapeChar(r.text, out, r.size);
        EXPECT_STREQ(out, r.out) << r.size;
        EXPECT_LT(std::strlen(out), r.size);
    }
    char one[1] = {'X'};
    plxEscapeChar("abc", one, 1);
    EXPECT_EQ(one[0], '\0');
}

}  // namespace
