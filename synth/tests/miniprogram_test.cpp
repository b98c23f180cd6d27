// The test program against the run-time: construction, start-up of the
// control stack and the entry points over the engine's text buffers.
#include "synth/tests/miniprogram/miniprogram.h"

#include <gtest/gtest.h>

#include <string>

#include "synth/klatt/audiocontext.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/tracestate.h"
#include "synth/textbuffer.h"

using namespace plx;
using namespace synth;
using namespace klatt;

namespace {

// Fails the first allocation, then the second, and so on until construction succeeds. The program
// makes eight: the block, five tables and two cell arrays. So n = 9 is the first that gets
// through, with 8 failures counted.
TEST(MiniProgramTest, ConstructorFreesEverythingOnAnyFailedAllocation) {
    freeProgramInstance(nullptr);
    int failures = 0;
    for (int n = 1; n < 50; ++n) {
        mini::failAllocation(n);
        ProgramInstance* pi = newProgramInstance();
        // Injection is switched off before anything else runs, so a leftover failure number cannot
        // reach later tests.
        mini::failAllocation(0);
        if (pi != nullptr) {
            freeProgramInstance(pi);
            break;
        }
        ++failures;
    }
    EXPECT_GE(failures, 8);  // every allocation of the program's tables
    EXPECT_EQ(plxInitModules(nullptr), 0);
    plxFreeModules(nullptr);
}

TEST(MiniProgramTest, InstanceCarriesTheContract) {
    ProgramInstance* pi = newProgramInstance();
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->frameSize, 25);
    EXPECT_EQ(pi->lfileCount, 12);
    const char* names[] = {"pgmin",   "pgmout",  "cmdin",  "cmdout",    "prompt",   "prmout",
                           "wordsin", "cmdfile", "sprout", "consprout", "execfile", "errorout"};
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(pi->lfileNames[i], names[i]);
    EXPECT_STREQ(pi->streams[mini::kCharCount].name, "char_count");
    EXPECT_STREQ(pi->streams[mini::kInp].name, "inp");
    EXPECT_EQ(pi->lexiconDescriptors->entryCount, mini::kLexiconEntries);
    EXPECT_EQ(pi->constCells[0], mini::lexiconData());
    EXPECT_EQ(*pi->trueCells[0], 1);
    // The run-time's module states exist; the fresh ones hold their start values.
    ASSERT_NE(pi->trace, nullptr);
    EXPECT_STREQ(pi->trace->categories[0], "STATEMENT");
    ASSERT_NE(pi->interp, nullptr);
    EXPECT_EQ(pi->interp->resetLevel, -1);
    ASSERT_NE(pi->control, nullptr);
    EXPECT_STREQ(pi->control->undefinedText, "---");
    EXPECT_EQ(pi->control->orderCache[0], -1);
    EXPECT_EQ(pi->control->orderCache[1], -1);
    ASSERT_NE(pi->files, nullptr);
    EXPECT_EQ(pi->files->pgmin, LF_NONE);
    ASSERT_NE(pi->audio, nullptr);
    // Synthesis polls the logical files' stop request.
    lfSetStopRequest(pi, 1);
    EXPECT_EQ(pi->audio->stopRequest->load(), 1);

    // The schema is shared by all instances, so an earlier test may have left a 1 here. Clearing
    // it first proves that plxControlSetup calls the program's initStreamKeyOffsets.
    pi->streams[mini::kInp].featureRowSize = 0;
    ASSERT_EQ(plxControlSetup(pi), 1);
    EXPECT_EQ(pi->streams[mini::kInp].featureRowSize, 1);
    EXPECT_EQ(pi->streams[mini::kInp].featureLength, 1);
    EXPECT_EQ(pi->control->valueTop, PLX_VALUE_STACK_EMPTY);
    plxFreeControlBuffers(pi);
    plxFreeValueStack(pi);
    EXPECT_EQ(pi->control->stack, nullptr);
    EXPECT_EQ(pi->control->valueStack, nullptr);
    freeProgramInstance(pi);
}

// The engine's create/free pair as the run-time sees it: an opaque token.
struct EngineHookProbe {
    // Only the address of this array matters: the run-time hands it back to the free hook, and the
    // probe compares it without looking inside. The members are static because the hooks are plain
    // functions with no object to work on.
    static inline unsigned char token[8];
    static inline int made = 0, freed = 0;
    static inline bool failCreate = false;
    static inline EngineState* lastFreed = nullptr;

    static EngineState* create() {
        if (failCreate) return nullptr;
        ++made;
        return reinterpret_cast<EngineState*>(token);
    }
    static void free(EngineState* state) {
        ++freed;
        lastFreed = state;
    }
    static EngineState* expected() { return reinterpret_cast<EngineState*>(token); }

    // The static counters outlive a probe, so each new one resets them before it registers the
    // hooks.
    EngineHookProbe() {
        made = freed = 0;
        failCreate = false;
        lastFreed = nullptr;
        plxSetEngineStateHooks(&kHooks);
    }
    // Unregistering here keeps the hooks from leaking into other tests, which expect an instance
    // without an engine.
    ~EngineHookProbe() { plxSetEngineStateHooks(nullptr); }

    static constexpr PlxEngineStateHooks kHooks = {create, free};
};

TEST(MiniProgramTest, EngineStateComesFromTheRegisteredHooks) {
    {
        ProgramInstance* bare = newProgramInstance();
        ASSERT_NE(bare, nullptr);
        EXPECT_EQ(bare->engine, nullptr);  // no engine registered
        freeProgramInstance(bare);
    }
    EngineHookProbe probe;
    ProgramInstance* pi = newProgramInstance();
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->engine, EngineHookProbe::expected());
    EXPECT_EQ(EngineHookProbe::made, 1);
    freeProgramInstance(pi);
    EXPECT_EQ(EngineHookProbe::freed, 1);
    EXPECT_EQ(EngineHookProbe::lastFreed, EngineHookProbe::expected());

    // The engine state comes last: when it cannot be made the others stay for
    // the caller to free, and nothing is freed through the engine's hook.
    EngineHookProbe::failCreate = true;
    // The braces zero the instance, so the states that plxInitModules has not made are null when
    // plxFreeModules runs on it.
    ProgramInstance states{};
    EXPECT_EQ(plxInitModules(&states), -2);
    EXPECT_NE(states.files, nullptr);
    EXPECT_NE(states.audio, nullptr);
    EXPECT_EQ(states.engine, nullptr);
    plxFreeModules(&states);
    EXPECT_EQ(states.files, nullptr);
    EXPECT_EQ(newProgramInstance(), nullptr);
    // The one free counted is that of the first, successful instance. The two failed attempts must
    // not add to it, as they never got an engine state.
    EXPECT_EQ(EngineHookProbe::freed, 1);
}

int ignoreErrors(ProgramInstance*, const char*, const char*, const char*, const char*) { return 0; }

// The engine's side of start-up, as far as it concerns the logical files.
class MiniEntryTest : public ::testing::Test {
protected:
    // The order matters: control state first, then the logical files, then their names, because
    // lfFind can only attach a buffer to a file that is already defined.
    void SetUp() override {
        pi_ = newProgramInstance();
        ASSERT_NE(pi_, nullptr);
        ASSERT_EQ(plxControlSetup(pi_), 1);
        ASSERT_EQ(plxResetRunState(pi_), 1);
        ASSERT_EQ(lfSetupInteractive(pi_, pi_->lfileCount, ignoreErrors), 1);
        for (int i = pi_->files->firstProgramFile; i < pi_->lfileCount; ++i) lfDefine(pi_, pi_->lfileNames[i]);
        text_ = tpairCreate();
        concat_ = tpairCreate();
        const DeviceDriver* engine = &devEngineTemplate();
        ASSERT_EQ(lfAttachBuffer(pi_, lfFind(pi_, "consprout"), "Concatenative ULQ Output", engine, concat_, 1), 1);
        // wordsin reads from the same pair that sprout and errorout write to, so a test feeds and
        // checks the program through text_ alone. consprout has its own pair, which keeps its
        // output out of takeAll.
        ASSERT_EQ(lfAttachBuffer(pi_, lfFind(pi_, "wordsin"), "ULQinput", engine, text_, 0), 1);
        ASSERT_EQ(lfAttachBuffer(pi_, lfFind(pi_, "sprout"), "ULQoutput", engine, text_, 1), 1);
        ASSERT_EQ(lfAttachBuffer(pi_, lfFind(pi_, "errorout"), "ULQoutput", engine, text_, 1), 1);
    }
    // The files are released before the buffer pairs attached to them, so no file is left holding
    // a freed pair.
    void TearDown() override {
        lfFreeAll(pi_);
        freeProgramInstance(pi_);
        tpairFree(text_);
        tpairFree(concat_);
    }

    // Returns at most 255 bytes and removes them from the output, so a second call sees only what
    // was written since. The string is built from the reported length and needs no terminator.
    std::string takeAll() {
        char buffer[256];
        int32_t len = 0;
        tpairTakeOutput(text_, buffer, sizeof buffer - 1, &len);
        return std::string(buffer, static_cast<size_t>(len));
    }

    ProgramInstance* pi_ = nullptr;
    TextBufferPair* text_ = nullptr;
    TextBufferPair* concat_ = nullptr;
};

TEST_F(MiniEntryTest, AddTextCopiesTheInputLinesToTheListing) {
    ASSERT_EQ(init_entry(pi_), PLX_DONE);
    tpairPutInput(text_, "ka ki\nku");
    EXPECT_EQ(add_text_entry(pi_), PLX_DONE);
    EXPECT_EQ(takeAll(), "ka ki \nku \n");
    // The count covers the space and newline that end each line: 7 for "ka ki \n" and 4 for "ku
    // \n". The last input line arrives although it has no newline of its own.
    EXPECT_EQ(mini::vars(pi_).total.value.i32, 11);
    tpairPutInput(text_, "a.\n");
    EXPECT_EQ(add_text_flush_entry(pi_), PLX_DONE);
    EXPECT_EQ(takeAll(), "a. \n");
    // Neither line may show up in the listing, and the unfinished second one must be gone from the
    // input as well.
    tpairPutInput(text_, "dropped\nlines");
    EXPECT_EQ(clear_pending_entry(pi_), PLX_DONE);
    EXPECT_EQ(takeAll(), "");
    EXPECT_EQ(tbufLength(text_->input), 0);
    EXPECT_EQ(terminate_entry(pi_), PLX_DONE);
    EXPECT_EQ(plxAbortPending(pi_), 0);
}

TEST_F(MiniEntryTest, InitFailsWhenAFileCannotBeOpened) {
    // Without the file, lfOpen cannot return 1 and init_entry raises. The pending abort tells this
    // apart from an ordinary rule failure.
    lfUndefine(pi_, lfFind(pi_, "wordsin"));  // no input left to open
    EXPECT_EQ(init_entry(pi_), PLX_FAILED);
    EXPECT_EQ(plxAbortPending(pi_), 1);
}

}  // namespace
