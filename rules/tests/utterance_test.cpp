// Utterance control on hand-built streams: what the deletions between
// utterances keep, the renumbering of the text positions, and the
// utterance loop's end when no phase moves on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rules/constants.h"
#include "rules/procedures.h"
#include "rules/tests/support/frontengine.h"
#include "rules/variables.h"
#include "synth/engineobject.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/streamdump.h"
#include "synth/runtime/typedvalue.h"

using namespace jp;
using namespace plx;
using namespace synth;

namespace {

class JpUtterance : public jptest::EngineTest {
protected:
    void TearDown() override {
        EXPECT_EQ(plxTopRecordType(pi_), PLX_REC_BOTTOM);
        EngineTest::TearDown();
    }

    void* begin() { return v().stream_begin.value.ptr; }
    void* inputEnd() { return v().input_end.value.ptr; }

    void symbolToken(int stream, void* a, void* b, const char* name) {
        uint8_t code = 0;
        for (int i = 0; i < JP_INP_NAME_COUNT; ++i) {
            if (std::strcmp(kJpInpNames[i], name) == 0) {
                code = static_cast<uint8_t>(i);
                break;
            }
        }
        ASSERT_EQ(plxInsertTokenAt(pi_, stream, a, b, plxValueOperand(&code, PLX_TAG_SYMBOL)), 1);
    }
    void countToken(void* a, void* b, int16_t name, int16_t orig) {
        unsigned char record[6] = {};
        std::memcpy(record, &name, 2);
        std::memcpy(record + 2, &orig, 2);
        ASSERT_EQ(plxInsertTokenAt(pi_, JP_CHAR_COUNT, a, b, plxValueOperand(record, JP_CHAR_COUNT)), 1);
    }

    // A spoken sentence "ab" and the start " c" of the next one:
    //   inp:        begin [a] x [b] U [ ] y1 [ ] y2 [c] input_end
    //   char_count: begin [2] U [5, orig 7] input_end, without the first
    //               count unless `countBefore`
    //   word:       begin [1] U
    void buildSpokenSentence(bool countBefore) {
        void* u = plxInsertSync(pi_, JP_INP, begin(), inputEnd());
        void* x = plxInsertSync(pi_, JP_INP, begin(), u);
        void* y1 = plxInsertSync(pi_, JP_INP, u, inputEnd());
        void* y2 = plxInsertSync(pi_, JP_INP, y1, inputEnd());
        symbolToken(JP_INP, begin(), x, "a");
        symbolToken(JP_INP, x, u, "b");
        symbolToken(JP_INP, u, y1, " ");
        symbolToken(JP_INP, y1, y2, " ");
        symbolToken(JP_INP, y2, inputEnd(), "c");
        for (int s = 0; s < JP_STREAM_COUNT; ++s) {
            if (s != JP_INP) {
                ASSERT_EQ(plxProject(pi_, u, s), 1);
            }
        }
        if (countBefore) {
            countToken(begin(), u, 2, 0);
        }
        countToken(u, inputEnd(), 5, 7);
        int16_t one = 1;
        ASSERT_EQ(plxInsertTokenAt(pi_, JP_WORD, begin(), u, plxValueOperand(&one, PLX_TAG_SHORT)), 1);
        v().utterance_text_start.value.ptr = u;
    }

    std::string dump(int stream) { return plxDumpStream(pi_, stream); }
};

int16_t orig(void* token) {
    int16_t value = 0;
    std::memcpy(&value, plxTokenRecord(token) + 2, 2);
    return value;
}

TEST_F(JpUtterance, ResetAfterUtteranceDropsTheSpokenPartAndRenumbers) {
    buildSpokenSentence(true);
    ASSERT_EQ(plxRunEntry(pi_, reset_after_utterance), PLX_DONE);
    // The spoken characters and the blanks that followed them are gone; the
    // count of the rest is renamed from 5 to the 3 characters after "ab".
    EXPECT_EQ(dump(JP_INP), "inp: |||c||");
    EXPECT_EQ(dump(JP_WORD), "word: |||");
    EXPECT_EQ(dump(JP_CHAR_COUNT), "char_count: ||3||");
    void* count = plxNextElement(pi_, plxNextSync(pi_, begin(), JP_CHAR_COUNT), JP_CHAR_COUNT);
    ASSERT_NE(count, nullptr);
    EXPECT_FALSE(plxIsSyncNode(count));
    EXPECT_EQ(orig(count), 0);  // a new token from the default record
    EXPECT_EQ(v().last_reported_orig.value.i16, 0);
    EXPECT_EQ(v().char_counter.value.i16, 3);
}

TEST_F(JpUtterance, NoCountBeforeTheNextTextRenumbersFromZero) {
    buildSpokenSentence(false);
    // A count left in the record variable from earlier must not shift the
    // new names.
    int16_t stale = 9;
    std::memcpy(v().char_count_record.record(), &stale, 2);
    ASSERT_EQ(plxRunEntry(pi_, reset_after_utterance), PLX_DONE);
    EXPECT_EQ(v().char_counter.value.i16, 5);
    EXPECT_EQ(dump(JP_CHAR_COUNT), "char_count: ||5||");
}

TEST_F(JpUtterance, ChunkStartInTheSpokenTextMovesToTheUtteranceStart) {
    // The last chunk read starts in the spoken text (between a and b), or
    // in the text kept (before c).
    for (const bool spoken : {true, false}) {
        SCOPED_TRACE(spoken ? "spoken" : "kept");
        ASSERT_EQ(engine_->reset(), 0);
        buildSpokenSentence(true);
        void* chunk = spoken ? plxNextSync(pi_, begin(), JP_INP) : plxPrevSync(pi_, inputEnd(), JP_INP);
        v().chunk_first_node.value.ptr = chunk;
        ASSERT_EQ(plxRunEntry(pi_, reset_after_utterance), PLX_DONE);
        EXPECT_EQ(v().chunk_first_node.value.ptr, spoken ? v().utterance_start.value.ptr : chunk);
    }
}

TEST_F(JpUtterance, ResetWithNothingPendingStartsAfresh) {
    v().output_mode.value.i16 = JP_OUTPUT_NONE;
    v().dialect.value.i16 = JP_VARIANT_2;
    ASSERT_EQ(plxRunEntry(pi_, reset_after_utterance), PLX_DONE);
    // All streams reset and the per-utterance state with them.
    EXPECT_EQ(v().output_mode.value.i16, JP_OUTPUT_SPEECH);
    EXPECT_EQ(v().dialect.value.i16, JP_VARIANT_8);
    EXPECT_EQ(dump(JP_INP), "inp: |||");
    EXPECT_EQ(plxNextSync(pi_, begin(), JP_WORD), inputEnd());
}

TEST_F(JpUtterance, ClearAllStreamsEmptiesEveryStreamUpToTheInputEnd) {
    buildSpokenSentence(true);
    ASSERT_EQ(plxRunEntry(pi_, clear_all_streams), PLX_DONE);
    // Text positions are cleared only up to where the next text starts.
    EXPECT_EQ(dump(JP_CHAR_COUNT), "char_count: ||5||");
    for (int s = 0; s < JP_STREAM_COUNT; ++s) {
        if (s == JP_CHAR_COUNT) continue;
        const std::string line = dump(s);
        EXPECT_EQ(line.find_first_not_of("|", line.find(':') + 2), std::string::npos) << line;
    }
}

TEST_F(JpUtterance, EndUtteranceIsATestOfTheEndFlag) {
    buildSpokenSentence(true);
    ASSERT_EQ(plxRunEntry(pi_, end_utterance), PLX_FAILED);
    EXPECT_NE(dump(JP_INP), "inp: |||");
    v().utterance_end_flag.value.i16 = 1;
    v().char_counter.value.i16 = 4;
    v().last_reported_orig.value.i16 = 2;
    ASSERT_EQ(plxRunEntry(pi_, end_utterance), PLX_DONE);
    EXPECT_EQ(v().char_counter.value.i16, 0);
    EXPECT_EQ(v().last_reported_orig.value.i16, 0);
    EXPECT_EQ(dump(JP_INP).find_first_not_of("|", 5), std::string::npos) << dump(JP_INP);
}

TEST_F(JpUtterance, LoopOverLeftTextEndsWhenNoPhaseMovesOn) {
    buildSpokenSentence(true);
    for (int16_t mode : {int16_t{0}, int16_t{3}}) {
        TypedSlot m{};
        m.tag = PLX_TAG_SHORT;
        m.value.i16 = mode;
        static TypedSlot* modeSlot = nullptr;
        modeSlot = &m;
        EXPECT_EQ(plxRunEntry(pi_, [](ProgramInstance* p) { return utterance_loop(p, modeSlot); }), PLX_DONE) << mode;
        EXPECT_EQ(plxAbortPending(pi_), 0);
    }
}

}  // namespace

namespace {

// word: begin [1] w1 [2] w2 [3] u, with u the end of the spoken text.
class JpWordSpans : public JpUtterance {
protected:
    void SetUp() override {
        JpUtterance::SetUp();
        u_ = plxInsertSync(pi_, JP_WORD, begin(), inputEnd());
        w1_ = plxInsertSync(pi_, JP_WORD, begin(), u_);
        w2_ = plxInsertSync(pi_, JP_WORD, w1_, u_);
        void* nodes[] = {begin(), w1_, w2_, u_};
        for (int16_t i = 0; i < 3; ++i) {
            int16_t name = static_cast<int16_t>(i + 1);
            ASSERT_EQ(plxInsertTokenAt(pi_, JP_WORD, nodes[i], nodes[i + 1], plxValueOperand(&name, PLX_TAG_SHORT)), 1);
        }
    }
    void* u_ = nullptr;
    void* w1_ = nullptr;
    void* w2_ = nullptr;
};

TEST_F(JpWordSpans, WalkWordSpanReachesOneAndTwoWordsOn) {
    const struct {
        void* wordEnd;
        void* syllableEnd;
        void* phonologyEnd;
    } cases[] = {{w1_, w2_, u_}, {w2_, u_, u_}, {u_, u_, u_}};
    for (const auto& c : cases) {
        v().word_end.value.ptr = c.wordEnd;
        ASSERT_EQ(plxRunEntry(pi_, walk_word_span), PLX_DONE);
        EXPECT_EQ(v().syllable_span_end.value.ptr, c.syllableEnd);
        EXPECT_EQ(v().phonology_span_end.value.ptr, c.phonologyEnd);
    }
}

TEST_F(JpWordSpans, BackEndWalksEveryWordThenDropsTheSpokenText) {
    v().utterance_text_start.value.ptr = u_;
    v().output_mode.value.i16 = JP_OUTPUT_NONE;
    ASSERT_EQ(plxRunEntry(pi_, back_end), PLX_DONE);
    // The last turn took the third word; the reset after it deleted them all.
    EXPECT_EQ(v().word_start.value.ptr, w2_);
    EXPECT_EQ(v().word_end.value.ptr, u_);
    EXPECT_EQ(v().syllable_span_end.value.ptr, u_);
    EXPECT_EQ(dump(JP_WORD).find_first_not_of("|", 6), std::string::npos) << dump(JP_WORD);
}

}  // namespace
