// The test program's rule procedures end to end: values read from a
// memory file into inp, a token loop, matching, printing to sprout, and
// the edits of the time axis, each run inside its rule frame.
#include "synth/runtime/ruleio.h"

#include <gtest/gtest.h>

#include <string>

#include "synth/runtime/cursors.h"
#include "synth/runtime/devicedriver.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstart.h"
#include "synth/runtime/streamdump.h"
#include "synth/tests/miniprogram/miniprogram.h"
#include "synth/textbuffer.h"

using namespace plx;
using namespace synth;

namespace {

// Starts the program and connects three of its files to text buffers: wordsin reads input_, sprout
// writes listing_, and pgmout writes errors_, where the tests look for messages. plxStart has to
// come first, since the files are looked up by name right after it.
class RuleProgram : public ::testing::Test {
protected:
    void SetUp() override {
        pi_ = newProgramInstance();
        ASSERT_NE(pi_, nullptr);
        ASSERT_EQ(plxStart(pi_, 0, nullptr), 1);
        for (TextBuffer** b : {&input_, &errors_, &listing_}) *b = tbufCreate(0);
        in_ = lfFind(pi_, "wordsin");
        out_ = lfFind(pi_, "sprout");
        ASSERT_EQ(lfAttachOutput(pi_, pi_->files->pgmout, "errors", &devMemoryTemplate(), errors_, 0), 1);
        ASSERT_EQ(lfAssignInput(pi_, in_, "mem", &devMemoryTemplate(), input_), 1);
        ASSERT_EQ(lfAttachOutput(pi_, out_, "listing", &devMemoryTemplate(), listing_, 0), 1);
    }
    void TearDown() override {
        // The files are attached to the buffers, so they are released before the buffers are
        // freed.
        lfFreeAll(pi_);
        freeProgramInstance(pi_);
        for (TextBuffer* b : {input_, errors_, listing_}) tbufFree(b);
    }

    // Loads the text, opens both files and runs the reading rule, which leaves the tokens in inp
    // and the cursors and variables set for what follows.
    void read(const char* text) {
        tbufAppend(input_, text, 0);
        plxOpenInput(pi_, in_);
        plxOpenOutput(pi_, out_);
        ASSERT_EQ(mini::readIntoInp(pi_, in_), PLX_DONE);
    }
    std::string dump(int s) { return plxDumpStream(pi_, s); }
    mini::Variables& v() { return mini::vars(pi_); }

    ProgramInstance* pi_ = nullptr;
    TextBuffer* input_ = nullptr;
    TextBuffer* errors_ = nullptr;
    TextBuffer* listing_ = nullptr;
    uint8_t in_ = LF_NONE;
    uint8_t out_ = LF_NONE;
};

TEST_F(RuleProgram, ReadCountMatchAndPrint) {
    read("ka|GAP|\n");
    EXPECT_EQ(v().value.value.i16, 4);
    // A plain letter is a token by itself, a longer name stands between bars, and the end of the
    // line adds the blank as the fourth token.
    EXPECT_EQ(dump(mini::kInp), "inp: |k|a|GAP| |");
    EXPECT_EQ(mini::countInpTokens(pi_), PLX_DONE);
    EXPECT_EQ(v().seen.value.i16, 4);
    // Symbols are compared by code: k is 2 and a is 1, so the first list matches "ka" and the
    // second fails on its second symbol.
    const uint8_t ka[] = {2, 1};
    const uint8_t kk[] = {2, 2};
    EXPECT_EQ(mini::matchInpAtStart(pi_, ka, 2), PLX_DONE);
    EXPECT_EQ(v().marker.value.i16, 1);
    EXPECT_EQ(mini::matchInpAtStart(pi_, kk, 2), PLX_DONE);
    EXPECT_EQ(v().marker.value.i16, 0);
    EXPECT_EQ(mini::printInp(pi_, out_), PLX_DONE);
    // A separator follows each token, the last one too. Two backspaces and two blanks then wipe
    // out that final ", ".
    EXPECT_STREQ(tbufData(listing_), "k, a, GAP,  , \b\b  ");
    EXPECT_STREQ(tbufData(errors_), "");
    EXPECT_EQ(plxAbortPending(pi_), 0);
}

TEST_F(RuleProgram, CharactersOutsideTheAlphabetAreReportedAndSkipped) {
    read("kxa\n");
    EXPECT_EQ(dump(mini::kInp), "inp: |k|a| |");
    EXPECT_STREQ(tbufData(errors_), "Error: PLEXIO: \"x\" is not a token name in stream \"inp\"");
}

TEST_F(RuleProgram, PrintingStringsOperandsAndTokensWithoutSeparator) {
    read("ika\n");
    plxOpenOutput(pi_, out_);
    EXPECT_EQ(plxPrintString(pi_, out_, "<"), 1);
    v().value.value.i16 = -3;
    plxPrintOperand(pi_, out_, &v().value);
    TypedSlot* token = mini::inpToken(pi_);
    token->field = 1;  // class of the last value read: the blank, punct
    plxPrintOperand(pi_, out_, token);
    EXPECT_EQ(token->field, -1);
    plxSetCursors(pi_, &v().first, &v().last);
    // Field 1 is the class, so i, k, a and the blank print as vow, con, vow and punct.
    plxPrintTokens(pi_, out_, mini::kInp, 1, "");
    EXPECT_STREQ(tbufData(listing_), "<-3punctvowconvowpunct");
    // A left cursor without a node makes the printing raise. The test catches this outside any
    // rule frame, so it has to reset the abort flag itself before the next call.
    TypedSlot none{};
    none.tag = PLX_TAG_POINTER;
    plxSetLeftCursor(pi_, &none);
    EXPECT_THROW(plxPrintTokens(pi_, out_, mini::kInp, 0, ","), PlxRaised);
    pi_->interp->abortFlag = 0;
    EXPECT_THROW(plxOpenInput(pi_, 200), PlxRaised);
    pi_->interp->abortFlag = 0;
}

TEST_F(RuleProgram, EncodedInsertsReplacementScalingAndSplitting) {
    // Each value takes two bytes, high byte first: 0x00, 100 is 100 and 0x00, 200 is 200.
    const uint8_t tens[] = {202, 0x00, 100, 0x00, 100, 0x00, 200};
    EXPECT_EQ(mini::insertEncoded(pi_, mini::kMs, tens, 7, false), PLX_DONE);
    EXPECT_EQ(dump(mini::kMs), "Ms: |100|100|200||");
    const uint8_t seven[] = {202, 0x00, 7};
    EXPECT_EQ(mini::insertEncoded(pi_, mini::kMs, seven, 3, true), PLX_DONE);
    EXPECT_EQ(dump(mini::kMs), "Ms: |100|100|200||7|");  // a new node before the last
    // The argument is the total to reach. The values add up to 407, and 814 is twice that, so each
    // one doubles: 7 becomes 14.
    EXPECT_EQ(mini::scaleMs(pi_, 814), PLX_DONE);
    EXPECT_EQ(dump(mini::kMs), "Ms: |200|200|400||14|");

    const uint8_t kai[] = {2, 1, 3};
    EXPECT_EQ(mini::replaceAll(pi_, mini::kInp, kai, 3), PLX_DONE);
    EXPECT_EQ(dump(mini::kInp), "inp: |k|a|i|");

    // An offset of 30 falls inside the first token of 200, which is split into 30 and 170. The new
    // node between them is stored in mark.
    EXPECT_EQ(mini::storeMsOffset(pi_, 30), PLX_DONE);
    EXPECT_EQ(dump(mini::kMs), "Ms: |30|170|200|400||14|");
    EXPECT_EQ(plxNextSync(pi_, v().first.value.ptr, mini::kMs), v().mark.value.ptr);
    // A list that cannot be decoded raises: the procedure fails.
    const uint8_t bad[] = {99, 1};
    EXPECT_EQ(mini::insertEncoded(pi_, mini::kMs, bad, 2, false), PLX_FAILED);
    EXPECT_EQ(plxAbortPending(pi_), 1);
    plxClearAbort(pi_);
    // An offset that runs off the end stores the last node.
    EXPECT_EQ(mini::storeMsOffset(pi_, 9000), PLX_DONE);
    EXPECT_EQ(v().mark.value.ptr, v().last.value.ptr);
    EXPECT_EQ(plxAbortPending(pi_), 0);
}

}  // namespace
