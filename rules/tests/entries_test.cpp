// The entry procedures through the engine object in-process: start-up
// state, resets, flushed and pending text, and a raise three procedures
// deep.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "rules/constants.h"
#include "rules/variables.h"
#include "synth/engineobject.h"
#include "synth/enginestate.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/streamdump.h"
#include "synth/runtime/typedvalue.h"

using namespace jp;
using namespace plx;
using namespace synth;

namespace {

class JpEntries : public ::testing::Test {
protected:
    void SetUp() override {
        void* out = nullptr;
        ASSERT_EQ(engGetObject(ULQ_OBJECT_ENGINE, &out), 1);
        engine_ = static_cast<EngineObject*>(out);
        ASSERT_NE(engine_->instance, nullptr);
        pi_ = engine_->instance;
    }
    void TearDown() override { EXPECT_EQ(engine_->release(), 0); }

    JpVariables& v() { return jpVars(pi_); }
    int32_t status() {
        int32_t a = 0, b = 0;
        return engine_->getStatus(&a, &b);
    }
    int16_t field(TypedSlot* record, int f) {
        const StreamDesc& s = pi_->streams[record->tag];
        int16_t value = 0;
        std::memcpy(&value, s.getters[f](plxSlotRecord(record)), 2);
        return value;
    }
    // No stream holds a token: every line of the dump is sync nodes only.
    bool noTokens() {
        std::istringstream lines(plxDumpStreams(pi_));
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            ++count;
            const std::string body = line.substr(line.find(':') + 1);
            if (body.find_first_not_of(" |") != std::string::npos) return false;
        }
        return count == JP_STREAM_COUNT;
    }

    void expectStartState() {
        EXPECT_EQ(v().dialect.value.i16, JP_VARIANT_8);
        EXPECT_EQ(v().output_mode.value.i16, JP_OUTPUT_SPEECH);
        EXPECT_EQ(v().base_voice.value.i16, 1);
        EXPECT_EQ(v().pp_flag.value.i16, 1);
        EXPECT_EQ(v().ty_flag.value.i16, 1);
        EXPECT_EQ(v().da_flag.value.i16, 1);
        EXPECT_EQ(v().pause_factor.value.i32, 10);
        EXPECT_EQ(v().stretch_factor.value.i32, 100);
        EXPECT_EQ(v().sentence_end_pause.value.i16, 700);
        EXPECT_EQ(v().default_pause.value.i16, 300);
        EXPECT_EQ(v().phonetic_input_mode.value.i16, 1);
        // The klatt record: the default named 1.
        EXPECT_EQ(field(v().current_klatt.slot(), JP_KL_NAME), 1);
        EXPECT_EQ(field(v().current_klatt.slot(), JP_KL_SR), 11025);
        EXPECT_EQ(field(v().current_klatt.slot(), JP_KL_PSGAIN), 202);
        EXPECT_EQ(field(v().default_word_record.slot(), JP_WORD_STRESS_LEVEL), 1);
        EXPECT_EQ(plxSlotRecord(v().default_phrase_record.slot())[2], JP_PT_COMMA);
        for (int voice = 0; voice < JP_TABLE_VOICES; ++voice) {
            for (int c = 0; c < JP_VOICE_VALUES; ++c) EXPECT_EQ(v().voices[voice][c].value.i16, kJpVoices[voice][c]);
        }
        // Voice 1 and constant set 1 agree in b, f, s and v.
        const int columns[] = {JP_VOICE_B, JP_VOICE_F, JP_VOICE_S, JP_VOICE_V};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v().voice_constants[0][i].value.i16, kJpVoices[0][columns[i]]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v().voice_constants[1][i].value.i16, kJpVoices[1][columns[i]]);
        // The input end mark sits before the end node in all ten streams.
        void* end = v().input_end.value.ptr;
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(v().utterance_text_start.value.ptr, end);
        for (int s = 0; s < JP_STREAM_COUNT; ++s) {
            EXPECT_EQ(plxIsMember(pi_, end, s), 1) << s;
            EXPECT_EQ(plxNextSync(pi_, end, s), v().stream_end.value.ptr) << s;
        }
        EXPECT_EQ(v().utterance_start.value.ptr, v().stream_begin.value.ptr);
        EXPECT_TRUE(noTokens());
    }

    EngineObject* engine_ = nullptr;
    ProgramInstance* pi_ = nullptr;
};

TEST_F(JpEntries, InitializeAndResetLeaveTheStartState) {
    ASSERT_EQ(engine_->initialize(), 0);
    expectStartState();
    // A changed variant and output mode come back with the next reset.
    v().dialect.value.i16 = JP_VARIANT_3;
    v().output_mode.value.i16 = JP_OUTPUT_NONE;
    ASSERT_EQ(engine_->reset(), 0);
    expectStartState();
    EXPECT_EQ(engine_->terminate(), 0);
}

TEST_F(JpEntries, FlushLeavesNoTokenAndClearPendingDropsTheRest) {
    ASSERT_EQ(engine_->initialize(), 0);
    for (const char* text : {"", "kore wa pe'n desu.", "`esp0 `espr1 ka'ze."}) {
        EXPECT_EQ(engine_->addTextFlush(text), 0) << text;
        EXPECT_EQ(status(), ULQ_STATUS_OK);
        EXPECT_TRUE(noTokens()) << text;
        // Without flush a last sentence waits for the next word.
        EXPECT_EQ(engine_->addText(text), 0) << text;
        EXPECT_EQ(status(), ULQ_STATUS_OK);
    }
    EXPECT_FALSE(noTokens());
    EXPECT_EQ(engine_->clearPending(), 0);
    expectStartState();
    // Only the flushed listing was written; the pending one was dropped.
    char buffer[64];
    int32_t length = -1;
    EXPECT_EQ(engine_->readPhonetic(buffer, 63, &length), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "`[.1ka.0ze].");
    EXPECT_EQ(engine_->terminate(), 0);
}

TEST_F(JpEntries, RaiseThreeProceduresDeepFailsTheOperation) {
    ASSERT_EQ(engine_->initialize(), 0);
    // clear_pending_entry -> reset_after_utterance -> reset_utterance_state,
    // whose input end mark cannot go before the first node.
    v().stream_end.value.ptr = v().stream_begin.value.ptr;
    EXPECT_EQ(engine_->clearPending(), 1);
    EXPECT_EQ(pi_->engine->status.load(), ULQ_STATUS_RULE_FAILED);
    EXPECT_EQ(plxAbortPending(pi_), 1);
    // Failed until stop(0), whose reset makes the instance whole again.
    EXPECT_EQ(engine_->addTextFlush("a."), 1);
    EXPECT_EQ(engine_->stop(0), 0);
    expectStartState();
}

}  // namespace

namespace {

TEST(JpVoices, BuiltInVoicesAndConstantSets) {
    const int16_t voice1[] = {0, 50, 65, 30, 0, 0, 46, 92};
    const int16_t voice8[] = {0, 30, 61, 44, 18, 20, 50, 90};
    for (int c = 0; c < JP_VOICE_VALUES; ++c) {
        EXPECT_EQ(kJpVoices[0][c], voice1[c]) << c;
        EXPECT_EQ(kJpVoices[7][c], voice8[c]) << c;
        // Voice 9 is voice 5 with s 50 instead of 70.
        EXPECT_EQ(kJpVoices[8][c], c == JP_VOICE_S ? 50 : kJpVoices[4][c]) << c;
    }
    EXPECT_EQ(kJpVoices[4][JP_VOICE_S], 70);
}

}  // namespace
