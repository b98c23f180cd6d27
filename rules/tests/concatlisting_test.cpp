// The concatenative listing in process, on streams the prosody has not
// timed: no phone has a transition gap behind it (nor a burst or a length),
// and the word entry must still move on past each phone and end.
#include <gtest/gtest.h>

#include <string>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/procedures.h"
#include "rules/streamwalk.h"
#include "rules/variables.h"
#include "synth/engineobject.h"
#include "synth/enginestate.h"
#include "synth/runtime/rules.h"
#include "synth/textbuffer.h"

namespace {

using namespace jpw;

// The front half up to the first closed sentence and the word steps of the
// back end, then the listing of the whole utterance.
int untimedListingEntry(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        v.input_ended.value.i16 = 0;
        begin_utterance(pi);
        if (read_input_chunk(pi) != PLX_DONE) return true;
        v.end_marks.value.i16 = 0;
        for (int pass = 0; pass < 1000 && v.phrases_ready.value.i16 == 0; ++pass) {
            const int16_t before = v.char_counter.value.i16;
            input_loop(pi);
            process_clause(pi, &v.unprocessed_start, &v.previous_word_end);
            if (v.utterance_end_flag.value.i16 == 1 || v.phrases_ready.value.i16 == 1) break;
            v.sentence_break.value.ptr = nullptr;
            if (v.input_ended.value.i16 == 1 && v.char_counter.value.i16 == before) break;
        }
        if (v.phrases_ready.value.i16 == 0) return true;
        reset_phrase_cursors(pi);
        for (void* w = tokenAfter(pi, v.utterance_start.value.ptr, JP_WORD); w != nullptr;
             w = tokenAfter(pi, rightOf(w), JP_WORD)) {
            v.word_start.value.ptr = leftOf(w);
            v.word_end.value.ptr = rightOf(w);
            word_step(pi);
        }
        v.output_mode.value.i16 = JP_OUTPUT_CONCAT;
        consprout_listing(pi, &v.utterance_start, &v.clause_end);
        return true;
    });
}

class JpUntimedListing : public ::testing::Test {
protected:
    void SetUp() override {
        void* out = nullptr;
        ASSERT_EQ(engGetObject(ULQ_OBJECT_ENGINE, &out), 1);
        engine_ = static_cast<EngineObject*>(out);
        ASSERT_EQ(engine_->initialize(), 0);
    }
    void TearDown() override { EXPECT_EQ(engine_->release(), 0); }

    std::string listing(const std::string& text) {
        EXPECT_EQ(engine_->reset(), 0);
        ProgramInstance* pi = engine_->instance;
        EXPECT_NE(tpairPutInput(pi->engine->textPair, text.c_str()), 0);
        EXPECT_EQ(plxRunEntry(pi, untimedListingEntry), PLX_DONE);
        std::string all;
        for (;;) {
            char buf[64];
            int32_t len = -1;
            EXPECT_EQ(engine_->readConcat(buf, 63, &len), 0);
            if (len <= 0) break;
            all.append(buf, static_cast<size_t>(len));
        }
        return all;
    }

    EngineObject* engine_ = nullptr;
};

TEST_F(JpUntimedListing, PhonesWithoutGapsAreEachListedOnce) {
    struct Case {
        const char* text;
        const char* phones;
    } cases[] = {
        {"ka'ta.", "<undef,1 [.1 k(p0) a(p0) .0 t(p0) a(p0) ] w0> #(p0) w0 }  % ka'ta % "},
        {"kyo'oto.", " ky(p0) "},
        {"ma'.", "[.0 m(p0) a(p0) ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = listing(c.text);
        EXPECT_NE(text.find(c.phones), std::string::npos) << text;
    }
}

}  // namespace
