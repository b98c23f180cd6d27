// The rule program in process: the engine object initialized, text put into
// the input buffer, an entry run on it and the streams read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "rules/streamwalk.h"
#include "rules/variables.h"
#include "synth/engineobject.h"
#include "synth/enginestate.h"
#include "synth/runtime/rules.h"
#include "synth/textbuffer.h"

namespace jp::jptest {

using namespace jpw;

// The utterance loop up to the first closed sentence, then the word steps of
// the back end, afterWord(pi) after each. False when the input could not be
// read or no phrase became ready; the streams keep what was built.
template <typename AfterWord> bool runFrontHalf(ProgramInstance* pi, AfterWord&& afterWord) {
    JpVariables& v = jpVars(pi);
    v.input_ended.value.i16 = 0;
    begin_utterance(pi);
    if (read_input_chunk(pi) != PLX_DONE) return false;
    v.end_marks.value.i16 = 0;
    for (int pass = 0; pass < 1000 && v.phrases_ready.value.i16 == 0; ++pass) {
        const int16_t before = v.char_counter.value.i16;
        input_loop(pi);
        process_clause(pi, &v.unprocessed_start, &v.previous_word_end);
        if (v.utterance_end_flag.value.i16 == 1 || v.phrases_ready.value.i16 == 1) break;
        v.sentence_break.value.ptr = nullptr;
        if (v.input_ended.value.i16 == 1 && v.char_counter.value.i16 == before) break;
    }
    if (v.phrases_ready.value.i16 == 0) return false;
    reset_phrase_cursors(pi);
    for (void* w = tokenAfter(pi, v.utterance_start.value.ptr, JP_WORD); w != nullptr;
         w = tokenAfter(pi, rightOf(w), JP_WORD)) {
        v.word_start.value.ptr = leftOf(w);
        v.word_end.value.ptr = rightOf(w);
        word_step(pi);
        afterWord(pi);
    }
    return true;
}

inline int frontHalfEntry(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        runFrontHalf(pi, [](ProgramInstance*) {});
        return true;
    });
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        void* out = nullptr;
        ASSERT_EQ(synth::engGetObject(ULQ_OBJECT_ENGINE, &out), 1);
        engine_ = static_cast<synth::EngineObject*>(out);
        pi_ = engine_->instance;
        ASSERT_EQ(engine_->initialize(), 0);
    }
    void TearDown() override { EXPECT_EQ(engine_->release(), 0); }

    void run(const std::string& text, int (*entry)(ProgramInstance*) = frontHalfEntry) {
        ASSERT_NE(tpairPutInput(pi_->engine->textPair, text.c_str()), 0);
        ASSERT_EQ(plxRunEntry(pi_, entry), PLX_DONE);
    }
    JpVariables& v() { return jpVars(pi_); }
    std::vector<void*> tokens(int s) {
        std::vector<void*> all;
        for (void* t = tokenAfter(pi_, v().stream_begin.value.ptr, s); t != nullptr;
             t = tokenAfter(pi_, rightOf(t), s)) {
            all.push_back(t);
        }
        return all;
    }
    int f(int s, void* t, int fieldNo) { return jpw::field(pi_, s, t, fieldNo); }

    synth::EngineObject* engine_ = nullptr;
    ProgramInstance* pi_ = nullptr;
};

}  // namespace jp::jptest
