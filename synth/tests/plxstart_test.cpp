/*
 * Checks what plxStart leaves behind in a fresh program instance. The start records its arguments,
 * registers and attaches the logical files, resets the stream structure, binds the descriptors and
 * installs the interrupt hook. It takes effect once per instance, so every test gets a new one
 * from the fixture. The last test goes on to run a rule of the test program, to show that the
 * started state is enough for it.
 */
#include <gtest/gtest.h>

#include "synth/runtime/logicalfile.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstart.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/streamdump.h"
#include "synth/runtime/tracestate.h"
#include "synth/tests/miniprogram/miniprogram.h"

using namespace plx;

namespace {

struct ProgramStart : ::testing::Test {
    ProgramInstance* pi = nullptr;
    void SetUp() override {
        pi = newProgramInstance();
        ASSERT_NE(pi, nullptr);
    }
    // The files are released while the instance that refers to them still exists, and only if the
    // instance has them.
    void TearDown() override {
        if (pi->files != nullptr) lfFreeAll(pi);
        plxFreeInterest(pi);
        freeProgramInstance(pi);
    }
    // Uses the result of lfFind directly as an index, so the name must be registered and the files
    // must exist, which here means after plxStart.
    const LogicalFile& entry(const char* name) { return pi->files->entries[lfFind(pi, name)]; }
};

TEST_F(ProgramStart, FirstCallSucceedsAndASecondChangesNothing) {
    const char* args[] = {"program", "option"};
    ASSERT_EQ(plxStart(pi, 2, args), 1);
    // The count leaves out the program name: two arguments give 1, and the call without arguments
    // in the next test gives 0 - 1 = -1.
    EXPECT_EQ(pi->trace->startArgumentCount, 1);
    EXPECT_STREQ(pi->trace->startArgument, "option");
    const char* more[] = {"program", "other", "third"};
    EXPECT_EQ(plxStart(pi, 3, more), 0);
    EXPECT_EQ(pi->trace->startArgumentCount, 1);
    EXPECT_STREQ(pi->trace->startArgument, "option");
    EXPECT_EQ(plxStartProgram(pi), 0);
}

TEST_F(ProgramStart, StateAfterStartUp) {
    ASSERT_EQ(plxStart(pi, 0, nullptr), 1);
    EXPECT_EQ(pi->trace->startArgumentCount, -1);
    EXPECT_EQ(pi->trace->startArgument, nullptr);
    EXPECT_EQ(pi->trace->statementCount, 0);
    EXPECT_EQ(pi->trace->statementLimit, 14000);
    EXPECT_EQ(pi->interp->interestMode, 0);
    EXPECT_EQ(pi->interp->consistencyChecks, 1);
    EXPECT_EQ(pi->interp->linkBase, pi->streamCount + 6);

    EXPECT_EQ(lfFind(pi, "wordsin"), 6);
    EXPECT_EQ(lfFind(pi, "errorout"), 11);
    struct Open {
        const char* name;
        int32_t state;
        int input;
    } open[] = {{"pgmin", LF_INPUT, 1},
                {"pgmout", LF_OUTPUT, 0},
                {"cmdin", LF_INPUT, 1},
                {"cmdout", LF_OUTPUT, 0},
                {"prompt", LF_OUTPUT, 0}};
    for (const Open& o : open) {
        EXPECT_EQ(entry(o.name).state, o.state) << o.name;
        EXPECT_EQ(lfIsAttached(pi, lfFind(pi, o.name), "null", o.input, 0), 1) << o.name;
    }
    EXPECT_NE(lfFind(pi, "prmout"), LF_NONE);
    EXPECT_EQ(entry("prmout").state, LF_CLOSED);
    EXPECT_EQ(entry("prmout").inputs, nullptr);
    EXPECT_EQ(entry("prmout").outputs, nullptr);

    // Structure reset, descriptors bound, the interrupt hook recorded.
    EXPECT_EQ(plxDumpStream(pi, 0), "char_count: ||");
    EXPECT_EQ(pi->firstNodeVar->value.ptr, pi->control->firstNode);
    EXPECT_EQ(pi->lexiconDescriptors[0].data, pi->constCells[0]);
    EXPECT_EQ(pi->lexiconDescriptors[0].keyWidth, 1);
    EXPECT_EQ(pi->valueDescriptors[0].data, pi->trueCells[0]);
    ASSERT_NE(pi->files->interruptHook, nullptr);
    // Calling the recorded hook by hand shows that an interrupt becomes a pending abort. It is
    // cleared again afterwards, because the flag stays set by itself.
    pi->files->interruptHook(pi);
    EXPECT_EQ(plxAbortPending(pi), 1);
    plxClearAbort(pi);
}

TEST_F(ProgramStart, RulesRunAfterStartUp) {
    ASSERT_EQ(plxStart(pi, 0, nullptr), 1);
    mini::vars(pi).condition.value.i16 = 1;
    EXPECT_EQ(mini::branchOnCondition(pi), PLX_DONE);
    EXPECT_EQ(mini::vars(pi).marker.value.i16, 2);
}

}  // namespace
