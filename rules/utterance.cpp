// Utterance control: the entry procedures, start-up, the utterance loop and
// the resets and deletions between utterances.
#include <iterator>

#include "rules/constants.h"
#include "rules/procedure.h"
#include "rules/procedures.h"
#include "rules/programinstance.h"
#include "synth/engineexternals.h"
#include "synth/runtime/cursors.h"
#include "synth/runtime/edits.h"
#include "synth/runtime/lexicon.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/ruleio.h"
#include "synth/runtime/ruletests.h"
#include "synth/runtime/scans.h"
#include "synth/runtime/typedvalue.h"
#include "synth/synthexternals.h"
#include "synth/userdict.h"

namespace jp {

namespace {

// Logical files of the program, by their place in the name table.
constexpr int kWordsin = 6;
constexpr int kSprout = 8;
constexpr int kConsprout = 9;
constexpr int kErrorout = 11;

// An encoded value list without values: the insert makes a sync node only.
constexpr uint8_t kNoValues[] = {PLX_ENCODED_SYMBOL};

// The only mode value utterance_loop tests for. It makes the loop return with the streams kept
// when the text so far does not complete a sentence; another value, such as kModeFlush, makes it
// process what is there.
constexpr int16_t kModeAddText = 3;
constexpr int16_t kModeFlush = 0;

// Neither inp, char_count nor ms is in this list. clear_streams deletes the last two itself,
// because char_count has to stop at utterance_text_start instead of input_end, and inp is left to
// the callers.
constexpr uint8_t kStreamsBeforeInput[] = {JP_PHONE, JP_MORPH, JP_WORD, JP_INTON_PHR, JP_KLATT, JP_SYLLABLE, JP_F0};
// The same streams as kStreamsBeforeInput plus ms, for the output mode without speech. A stream
// added to one list normally belongs in the other too.
constexpr uint8_t kSpokenStreams[] = {JP_MORPH, JP_WORD, JP_INTON_PHR, JP_KLATT, JP_SYLLABLE, JP_F0, JP_MS, JP_PHONE};

// The index goes through kJpLfileNames on every call, so the constants above must keep step with
// the order of that table.
uint8_t file(ProgramInstance* pi, int index) { return lfFind(pi, kJpLfileNames[index]); }

// The scan node := the node after the next token of the scan; false when no
// token follows.
bool advanceAcrossToken(ProgramInstance* pi) { return plxScanAdvance(pi) == 0; }

// Wraps the raw scan position in a pointer-tagged slot, as rule variables hold nodes in that form.
// It reads whatever node the last scan left, so call it before another scan moves on.
void storeScanNode(ProgramInstance* pi, TypedSlot* variable) {
    TypedSlot node{};
    node.tag = PLX_TAG_POINTER;
    node.value.ptr = pi->interp->scan.node;
    jpSetPointer(pi, variable, &node);
}

// The nodes around the first token of the stream after `from`: a right
// before it, b right after it. False when no token follows.
bool nextTokenBounds(ProgramInstance* pi, int stream, TypedSlot* from, TypedSlot* a, TypedSlot* b) {
    // A null start counts as "no token follows", so callers need no check of their own. On a false
    // result a may already have been written while b is untouched; use the two only after true.
    if (from->value.ptr == nullptr) return false;
    plxSetLeftCursor(pi, from);
    if (plxScanForward(pi, stream) != 0 || !plxScanSkipSyncs(pi, nullptr)) return false;
    storeScanNode(pi, a);
    if (!advanceAcrossToken(pi)) return false;
    storeScanNode(pi, b);
    return true;
}

// Stops at the first stream that cannot be deleted, leaving the later ones as they were. An empty
// list gives true.
bool deleteStreams(ProgramInstance* pi, const uint8_t* streams, int count, TypedSlot* from, TypedSlot* to) {
    for (int i = 0; i < count; ++i) {
        if (!jpDeleteBetween(pi, streams[i], from, to)) return false;
    }
    return true;
}

// True when n is a node of inp at or after `from`. Compares addresses only:
// after the streams were cleared n may name a node that no longer exists.
bool inpNodeFrom(ProgramInstance* pi, void* from, void* n) {
    // A null start ends the walk at once with false. The cost grows with the number of inp nodes
    // after the start, since there is no shortcut by position.
    for (void* e = from; e != nullptr; e = plxNextSync(pi, e, JP_INP)) {
        if (e == n) return true;
    }
    return false;
}

// The utterance loop as a test whose failure is ignored.
int addText(ProgramInstance* pi, int16_t mode) {
    // The result of utterance_loop is dropped and the body returns true, so a loop that fails does
    // not make the text entry itself fail.
    return jpRule(pi, {}, {}, {}, [pi, mode](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        TypedSlot m = jpShort(mode);
        utterance_loop(pi, &m);
        return true;
    });
}

}  // namespace

}  // namespace jp

// --- Entries ----------------------------------------------------------------------
// The program's link contract with the engine; global, as main is.

int init_entry(plx::ProgramInstance* pi) {
    using namespace jp;
    // The order matters: the constants are set before reset_utterance_state builds records and
    // pointers on them, and the tracks are registered before they are cleared. The results of the
    // single steps are not looked at, so a later step runs whatever an earlier one returned.
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        open_engine_files(pi);
        plxBeginStatementNoAlt(pi, 2);
        init_rule_constants(pi);
        plxBeginStatementNoAlt(pi, 3);
        reset_utterance_state(pi);
        plxBeginStatementNoAlt(pi, 4);
        setDictionaryStream(pi, &v.dictionary_first, &v.dictionary_second, &v.dictionary_third);
        plxBeginStatementNoAlt(pi, 5);
        trackRegisterAll(pi);
        plxBeginStatementNoAlt(pi, 6);
        trackClearAll(pi);
        return true;
    });
}

int terminate_entry(plx::ProgramInstance* pi) {
    using namespace jp;
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        release_text_buffers(pi);
        return true;
    });
}

int add_text_entry(plx::ProgramInstance* pi) { return jp::addText(pi, jp::kModeAddText); }
int add_text_flush_entry(plx::ProgramInstance* pi) { return jp::addText(pi, jp::kModeFlush); }

int clear_pending_entry(plx::ProgramInstance* pi) {
    using namespace jp;
    // Drops pending text in two places: first what is already in the streams, then what still
    // waits in the input file. The counter is zeroed separately because reset_after_utterance
    // leaves it at the last renumbered count, for example 8 when counts 3 and 8 remain.
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        reset_after_utterance(pi);
        jpSetShort(pi, &jpVars(pi).char_counter, 0);
        plxBeginStatementNoAlt(pi, 2);
        read_input_value(pi);
        return true;
    });
}

namespace jp {

// --- Start-up ------------------------------------------------------------------------

int open_engine_files(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        // A nonzero result ends the rule here, before the active streams are set and before a
        // logical file is opened.
        if (openEngineFiles(pi) != 0) return false;
        setSynthContinuous(pi);
        // The first slot is the number of stream slots that follow it, so adding a stream to the
        // call means raising the 2 as well.
        TypedSlot count = jpShort(2), inp = jpShort(JP_INP), charCount = jpShort(JP_CHAR_COUNT);
        setActiveStreams(pi, &count, &inp, &charCount);
        plxOpenInput(pi, file(pi, kWordsin));
        plxOpenOutput(pi, file(pi, kSprout));
        plxOpenOutput(pi, file(pi, kErrorout));
        plxOpenOutput(pi, file(pi, kConsprout));
        return true;
    });
}

int release_text_buffers(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        freeTextBuffers(pi);
        return true;
    });
}

int reset_utterance_state(ProgramInstance* pi) {
    // Runs at start-up and again from reset_after_utterance once the streams have been reset, so
    // it must set up everything from stream_begin and stream_end alone. It also puts output_mode,
    // base_voice and the other settings below back to their initial values.
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        jpSetField(pi, v.default_word_record.slot(), JP_WORD_STRESS_LEVEL, 1);
        jpSetField(pi, v.phrase_record.slot(), JP_IP_BK_INDEX, 1);
        jpSetField(pi, v.default_phrase_record.slot(), JP_IP_BK_INDEX, 1);
        jpSetField(pi, v.default_phrase_record.slot(), JP_IP_TYPE, JP_PT_COMMA);
        jpSetShort(pi, &v.reading_mode, 0);
        jpSetShort(pi, &v.pp_flag, 1);
        jpSetShort(pi, &v.base_voice, 1);
        plxBeginStatementNoAlt(pi, 2);
        // These two come first because count_mark and previous_phone_end are copied from
        // utterance_start further down.
        jpSetPointer(pi, &v.chunk_first_node, &v.stream_begin);
        jpSetPointer(pi, &v.utterance_start, &v.stream_begin);
        plxBeginStatementNoAlt(pi, 3);
        jpSetShort(pi, &v.ty_flag, 1);
        jpSetShort(pi, &v.text_seen, 0);
        jpSetShort(pi, &v.da_flag, 1);
        plxBeginStatementNoAlt(pi, 4);
        // The input end mark: a new sync node of inp right before the end,
        // linked into every stream.
        plxSetRightCursor(pi, &v.stream_end);
        // The value count is 1 but the list holds only the symbol lead-in, so no token enters inp.
        // That keeps the tests for tokens between stream_begin and input_end true to the text
        // alone.
        plxInsertEncodedBefore(pi, JP_INP, 1, kNoValues, 0);
        plxStoreLeftCursor(pi, &v.input_end);
        plxLinkIntoStreams(pi, JP_STREAM_COUNT, kJpAllStreams, &v.input_end);
        plxBeginStatementNoAlt(pi, 5);
        jpSetPointer(pi, &v.count_mark, &v.utterance_start);
        // Can only follow the insertion above, which gives input_end its node. Equal to input_end,
        // it says that no text of a following utterance is waiting.
        jpSetPointer(pi, &v.utterance_text_start, &v.input_end);
        jpSetShort(pi, &v.output_mode, JP_OUTPUT_SPEECH);
        plxBeginStatementNoAlt(pi, 6);
        // The record is assigned by name: the number 1 is decoded into an operand, and
        // plxAssignRecord takes that operand instead of another record.
        TypedSlot one = jpShort(1);
        PlxOperand name;
        plxDecodeOperand(pi, &name, &one);
        plxAssignRecord(pi, v.current_klatt.slot(), name);
        jpSetShort(pi, &v.nucleus_state, 0);
        jpSetPointer(pi, &v.previous_phone_end, &v.utterance_start);
        jpSetLong(pi, &v.stretch_factor, 100);
        plxBeginStatementNoAlt(pi, 7);
        select_dialect(pi);
        jpSetLong(pi, &v.pause_factor, 10);
        return true;
    });
}

// --- The utterance loop ----------------------------------------------------------------

int utterance_loop(ProgramInstance* pi, TypedSlot* mode) {
    TypedSlot m{};
    // jpRule binds the caller's mode to m as a short on entry, so m is read inside the body and
    // not before.
    return jpRule(pi, {{&m, mode, PLX_TAG_SHORT}}, {}, {}, [pi, &m](RuleLocals& l) {
        JpVariables& v = jpVars(pi);
        // The numbers double as statement numbers of the runtime: plxLoopRepeat is given 4 and 5,
        // and jpTestCall comes back with 6 or 7. Renumbering a state means changing those literals
        // too. Number 1 is missing because kStart runs statement 1.
        enum { kStart = 0, kRead = 2, kMarks = 3, kLoop = 4, kClause = 5, kEnd = 6, kNoPhrases = 7, kBackEnd = 8 };
        const bool addTextMode = m.value.i16 == kModeAddText;
        // Where the last pass started, so that a pass that neither read nor
        // consumed anything is not run again forever.
        int passes = 0;
        int16_t charsBefore = 0;
        void* unprocessedBefore = nullptr;
        int alt = kStart;
        for (;;) {
            switch (alt) {
            case kStart:
                plxBeginStatementNoAlt(pi, 1);
                jpSetShort(pi, &v.input_ended, 0);
                // Text left in inp by an earlier call is worked on before more is read. That path
                // also skips begin_utterance, which would throw away the pointers of the utterance
                // in progress, such as unprocessed_start and sentence_break.
                alt = jpNoTokenBetween(pi, JP_INP, &v.stream_begin, &v.input_end) ? kRead : kMarks;
                continue;
            case kRead:
                plxBeginStatementNoAlt(pi, 2);
                begin_utterance(pi);
                // No further chunk is a normal end, so both modes return true. Add-text mode keeps
                // the streams for the next call; otherwise they are emptied and both character
                // counters restart at 0, so that the next text is counted from its own beginning.
                if (read_input_chunk(pi) != PLX_DONE) {
                    if (!addTextMode) {
                        clear_all_streams(pi);
                        jpSetShort(pi, &v.last_reported_orig, 0);
                        jpSetShort(pi, &v.char_counter, 0);
                    }
                    return true;
                }
                // Has to be tested before kMarks, which sets end_marks back to 0. In the other
                // mode the loop goes on to process the text even when the mark is set.
                if (addTextMode && v.end_marks.value.i16 == 1) return true;
                alt = kMarks;
                continue;
            case kMarks:
                plxBeginStatementNoAlt(pi, 3);
                jpSetShort(pi, &v.end_marks, 0);
                alt = kLoop;
                continue;
            case kLoop:
                switch (plxLoopRepeat(pi, 4, 5)) {
                case PLX_LOOP_CONTINUE:
                    // A pass that starts where the last one started would repeat it.
                    if (passes > 0 && v.char_counter.value.i16 == charsBefore &&
                        v.unprocessed_start.value.ptr == unprocessedBefore) {
                        return true;
                    }
                    ++passes;
                    // Taken before input_loop runs, so start is compared with start. If a pass
                    // begins at count 40 and the next one also begins at 40 with the same
                    // unprocessed_start, the loop returns; if either differs, it goes on. The
                    // first pass is exempt because passes is still 0.
                    charsBefore = v.char_counter.value.i16;
                    unprocessedBefore = v.unprocessed_start.value.ptr;
                    input_loop(pi);
                    // Without a sentence break, add-text mode waits for more text and leaves the
                    // clause unprocessed. A flush goes on and processes the clause as it stands.
                    if (addTextMode && v.sentence_break.value.ptr == nullptr) return true;
                    alt = kClause;
                    continue;
                default: return plxAbortPending(pi) == 0;
                }
            case kClause:
                plxBeginStatementNoAlt(pi, 5);
                process_clause(pi, &v.unprocessed_start, &v.previous_word_end);
                alt = kEnd;
                continue;
            case kEnd:
                // end_utterance as a test: it held when resuming passes its
                // failure branch and comes back with the statement's own
                // alternative; then the loop is done.
                plxBeginStatement(pi, kEnd);
                // True from end_utterance means the utterance is finished and its streams are
                // emptied. False is the usual answer while text remains and leads to kNoPhrases,
                // which decides between another pass and the back end.
                alt = jpTestCall(pi, l, kNoPhrases, [pi] { return end_utterance(pi); });
                if (alt == kEnd) return true;
                continue;
            case kNoPhrases:
                plxBeginStatementNoAlt(pi, 7);
                // phrases_ready is the gate to the back end: while it is 0, the loop goes round
                // again to gather more text and nothing is spoken.
                if (v.phrases_ready.value.i16 != 0) {
                    alt = kBackEnd;
                    continue;
                }
                // Clears the old break so that the test after the next input_loop, in add-text
                // mode, reacts to a break found by that pass and not to one already handled.
                jpSetPointer(pi, &v.sentence_break, &v.null_pointer);
                alt = kLoop;
                continue;
            case kBackEnd:
                plxBeginStatementNoAlt(pi, 8);
                back_end(pi);
                // back_end has deleted the spoken text by now, so tokens still in inp belong to
                // the next utterance. With none left the loop is done; otherwise that utterance is
                // begun without a new read.
                if (jpNoTokenBetween(pi, JP_INP, &v.stream_begin, &v.input_end)) return true;
                begin_utterance(pi);
                // begin_utterance puts unprocessed_start back to stream_begin and the counts have
                // been renumbered, so the values saved for the last utterance could match by
                // chance and end the loop too early.
                passes = 0;  // a new utterance
                alt = kLoop;
                continue;
            default: return false;
            }
        }
    });
}

int begin_utterance(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        // While this stays at input_end, the whole text counts as part of this utterance, and
        // reset_after_utterance would delete all of inp up to the end mark.
        jpSetPointer(pi, &v.utterance_text_start, &v.input_end);
        for (TypedSlot* p : {&v.clause_start, &v.intonation_phrase_end, &v.unprocessed_start, &v.count_mark}) {
            jpSetPointer(pi, p, &v.stream_begin);
        }
        jpSetPointer(pi, &v.sentence_break, &v.null_pointer);
        jpSetPointer(pi, &v.clause_end, &v.null_pointer);
        plxBeginStatementNoAlt(pi, 2);
        for (TypedSlot* s :
             {&v.text_seen, &v.utterance_end_flag, &v.counted_chars, &v.clause_limit_reached, &v.phrases_ready,
              &v.token_kind, &v.break_kind, &v.orig_char_total, &v.index_mark_count, &v.last_reported_index}) {
            jpSetShort(pi, s, 0);
        }
        plxBeginStatementNoAlt(pi, 3);
        plxSetLeftCursor(pi, &v.stream_begin);
        // previous_word_end is moved only when the scan of inp from stream_begin can start;
        // otherwise it keeps its old node.
        if (plxScanForward(pi, JP_INP) == 0) jpSetPointer(pi, &v.previous_word_end, &v.stream_begin);
        plxBeginStatementNoAlt(pi, 4);
        // The default record is assigned first and the name set after it, since the assignment
        // would overwrite a name set earlier.
        plxAssign(pi, v.pending_word.slot(), v.default_word_record.slot());
        jpSetField(pi, v.pending_word.slot(), JP_WORD_NAME, 1);
        jpSetPointer(pi, &v.word_start, &v.null_pointer);
        for (TypedSlot* t :
             {&v.previous_end_time, &v.phone_start_time, &v.phone_end_time, &v.gap_end_time, &v.last_target_time,
              &v.last_target_value, &v.syllable_start_time, &v.syllable_end_time, &v.aspiration_end_time}) {
            jpSetLong(pi, t, 0);
        }
        jpSetLong(pi, &v.synthesis_hold, 10000);
        jpSetShort(pi, &v.cascade_formants, 0);
        jpSetShort(pi, &v.nucleus_state, 0);
        jpSetPointer(pi, &v.previous_phone_end, &v.stream_begin);
        jpSetPointer(pi, &v.previous_vowel_end, &v.stream_begin);
        jpSetPointer(pi, &v.previous_voiced_end, &v.utterance_start);
        jpSetPointer(pi, &v.gap_end, &v.null_pointer);
        plxBeginStatementNoAlt(pi, 5);
        dispatch_utterance_hook(pi);
        plxBeginStatementNoAlt(pi, 6);
        // Copied only after the hook has run, so a clause_start changed there is carried into
        // phrase_start.
        jpSetPointer(pi, &v.phrase_start, &v.clause_start);
        plxBeginStatementNoAlt(pi, 7);
        reset_phrase_record(pi);
        return true;
    });
}

// --- The back end -----------------------------------------------------------------------

int reset_phrase_cursors(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        // Both spans start at the clause, while walk_word_span sets only their ends. The starts
        // therefore have to be in place before the first word_step.
        jpSetPointer(pi, &v.phonology_span_start, &v.clause_start);
        jpSetPointer(pi, &v.syllable_span_start, &v.clause_start);
        jpSetShort(pi, &v.phonetic_word_mode, 0);
        return true;
    });
}

int back_end(ProgramInstance* pi) {
    TypedSlot cursor{};
    return jpRule(pi, {}, {&cursor}, {}, [pi, &cursor](RuleLocals& l) {
        JpVariables& v = jpVars(pi);
        enum { kStart = 0, kWord = 2, kStep = 3, kAfter = 4 };
        int alt = kStart;
        for (;;) {
            switch (alt) {
            case kStart:
                plxBeginStatementNoAlt(pi, 1);
                reset_phrase_cursors(pi);
                // An utterance without words skips the loop but still goes through kAfter, so its
                // text and tracks are cleaned up like those of a spoken one.
                if (!jpSkipSyncsForward(pi, JP_WORD, &v.utterance_start, &v.word_start)) {
                    alt = kAfter;
                    continue;
                }
                // The loop runs on its own local pointer. word_start is set again from it for each
                // word, so a rule that moves word_start during word_step or prosody_chain does not
                // throw the loop off its place.
                jpSetPointer(pi, &cursor, &v.word_start);
                alt = kWord;
                continue;
            case kWord:
                // The word token after the loop pointer: word_start before it,
                // word_end right after it.
                plxBeginStatementNoAlt(pi, 2);
                jpSetPointer(pi, &v.word_start, &cursor);
                plxSetLeftCursor(pi, &v.word_start);
                if (plxScanForward(pi, JP_WORD) != 0 || !plxScanSkipSyncs(pi, nullptr) || !advanceAcrossToken(pi)) {
                    alt = kAfter;
                    continue;
                }
                storeScanNode(pi, &v.word_end);
                word_step(pi);
                // The result is ignored: if prosody fails for one word, the next word is still
                // processed. In JP_OUTPUT_NONE the words get word_step only, without durations,
                // pitch or output.
                if (v.output_mode.value.i16 != JP_OUTPUT_NONE) prosody_chain(pi);
                alt = kStep;
                continue;
            case kStep:
                // Goes back to kWord while another word follows cursor. When the words run out,
                // jpAfterLoopStep turns the runtime's exit alternative into kAfter.
                alt = jpAfterLoopStep(pi, l, plxForNextTokenAny(pi, 3, 4, kWord, JP_WORD, &cursor), kAfter);
                continue;
            case kAfter:
                plxBeginStatementNoAlt(pi, 4);
                // Must come before reset_after_utterance, which deletes the word, phone and
                // syllable streams of the phrase.
                sprout_pass(pi);
                plxBeginStatementNoAlt(pi, 5);
                reset_after_utterance(pi);
                return true;
            default: return false;
            }
        }
    });
}

int word_step(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        // Sets the ends of the two spans that the next calls take, so it has to run first.
        // word_back_end then works on the phonology span before syllabify divides the shorter one.
        walk_word_span(pi);
        plxBeginStatementNoAlt(pi, 2);
        word_back_end(pi, &v.phonology_span_start, &v.phonology_span_end);
        plxBeginStatementNoAlt(pi, 3);
        syllabify(pi, &v.syllable_span_start, &v.syllable_span_end);
        return true;
    });
}

int walk_word_span(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        // Gives the later rules context to the right: one word beyond the current one for
        // syllables, two for phonology. For words A B C D with word_end after A, the syllable span
        // ends after B and the phonology span after C. If only B follows, both end after B; at the
        // last word both stay at word_end.
        jpSetPointer(pi, &v.syllable_span_end, &v.word_end);
        jpSetPointer(pi, &v.phonology_span_end, &v.word_end);
        plxSetLeftCursor(pi, &v.word_end);
        if (plxScanForward(pi, JP_WORD) != 0 || !advanceAcrossToken(pi)) return true;
        storeScanNode(pi, &v.syllable_span_end);
        jpSetPointer(pi, &v.phonology_span_end, &v.syllable_span_end);
        if (advanceAcrossToken(pi)) storeScanNode(pi, &v.phonology_span_end);
        return true;
    });
}

int prosody_chain(ProgramInstance* pi) {
    TypedSlot report{};
    return jpRule(pi, {}, {&report}, {}, [pi, &report](RuleLocals& l) {
        JpVariables& v = jpVars(pi);
        enum { kStart = 0, kSyllable = 2, kStep = 3, kOutput = 4 };
        int alt = kStart;
        for (;;) {
            switch (alt) {
            case kStart:
                plxBeginStatementNoAlt(pi, 1);
                // Everything below relies on the word bounds prosody_word_start and
                // prosody_word_end, so a failure here ends the chain with no syllable processed
                // and no output made.
                if (prepare_prosody(pi) != PLX_DONE) return false;
                // Moves both word bounds on to nodes next to a syllable, so that they can be
                // compared. Equal nodes mean the word has no syllable of its own; the chain then
                // goes straight to output, where positions and phrase parameters are still
                // handled.
                if (!jpSkipSyncsForward(pi, JP_SYLLABLE, &v.prosody_word_start, &v.syllable_start) ||
                    !jpSkipSyncsForward(pi, JP_SYLLABLE, &v.prosody_word_end, &v.syllable_loop_end) ||
                    v.syllable_start.value.ptr == v.syllable_loop_end.value.ptr) {
                    alt = kOutput;
                    continue;
                }
                alt = kSyllable;
                continue;
            case kSyllable:
                plxBeginStatementNoAlt(pi, 2);
                plxSetLeftCursor(pi, &v.syllable_start);
                if (plxScanForward(pi, JP_SYLLABLE) != 0 || !plxScanSkipSyncs(pi, nullptr) || !advanceAcrossToken(pi)) {
                    alt = kOutput;
                    continue;
                }
                // syllable_start and syllable_end together mark the current syllable, so the end
                // must be stored before the rules below are called.
                storeScanNode(pi, &v.syllable_end);
                syllable_accent_rules(pi);
                assign_durations(pi);
                assign_f0(pi);
                // Durations and pitch are assigned in every mode that reaches this chain, but
                // segment targets only for speech output.
                if (v.output_mode.value.i16 == JP_OUTPUT_SPEECH) assign_segment_targets(pi);
                alt = kStep;
                continue;
            case kStep:
                // Unlike back_end, this loop steps the shared variable syllable_start itself, so a
                // rule called above that changes it also changes where the loop continues. The
                // bound keeps the loop from running into the next word's syllables.
                alt = jpAfterLoopStep(
                    pi, l,
                    plxForNextTokenBounded(pi, 3, 4, kSyllable, JP_SYLLABLE, &v.syllable_start, &v.syllable_loop_end),
                    kOutput);
                continue;
            case kOutput:
                plxBeginStatementNoAlt(pi, 4);
                if (v.output_mode.value.i16 == JP_OUTPUT_SPEECH) {
                    // The sync node right after word_end in phone, moved on to the
                    // next member of char_count; nothing is reported when a phone
                    // token follows word_end directly.
                    plxSetLeftCursor(pi, &v.word_end);
                    if (plxScanForward(pi, JP_PHONE) == 0) {
                        void* next = plxScanNextElement(pi);
                        if (next != nullptr && plxIsSyncNode(next)) {
                            TypedSlot node{};
                            node.tag = PLX_TAG_POINTER;
                            node.value.ptr = next;
                            plxSetLeftCursor(pi, &node);
                            if (plxTryAlignLeftForward(pi, JP_CHAR_COUNT) == 0) {
                                plxStoreLeftCursor(pi, &report);
                                report_text_position(pi, &report);
                            }
                        }
                    }
                    // Runs whether or not a position was found above, and after the report, so the
                    // position goes out ahead of the parameters up to word_end.
                    emit_phrase_parameters(pi, &v.word_end);
                }
                // The listing covers a whole intonation phrase, so it waits for the word that ends
                // it: in a phrase of three words, the first two pass by and the third triggers it
                // once.
                if (v.output_mode.value.i16 == JP_OUTPUT_CONCAT &&
                    v.prosody_word_end.value.ptr == v.intonation_phrase_end.value.ptr) {
                    consprout_listing(pi, &v.intonation_phrase_start, &v.intonation_phrase_end);
                }
                return true;
            default: return false;
            }
        }
    });
}

int sprout_pass(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        if (jpVars(pi).sprout_enabled.value.i16 == 1) sprout_phrase(pi);
        return true;
    });
}

// --- Ends of utterances -------------------------------------------------------------------

int end_utterance(ProgramInstance* pi) {
    TypedSlot first{};
    return jpRule(pi, {}, {&first}, {}, [pi, &first](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        // The flag is tested before anything is touched, so a false result leaves streams, tracks
        // and counters unchanged and utterance_loop can carry on with them.
        if (v.utterance_end_flag.value.i16 != 1) return false;
        plxBeginStatementNoAlt(pi, 2);
        if (v.output_mode.value.i16 == JP_OUTPUT_CONCAT) {
            // Start and end are the same node, so the listing gets an empty span at the end of the
            // input.
            consprout_listing(pi, &v.input_end, &v.input_end);
        } else {
            plxSetLeftCursor(pi, &v.utterance_start);
            if (plxTryAlignLeftForward(pi, JP_PHONE) == 0) {
                plxStoreLeftCursor(pi, &first);
                report_text_position(pi, &first);
            }
            // A text without phones has nothing to emit. The test covers stream_begin to
            // input_end, and the tracks are cleared afterwards in both cases.
            if (!jpNoTokenBetween(pi, JP_PHONE, &v.stream_begin, &v.input_end)) {
                emit_phrase_parameters(pi, &v.utterance_start);
            }
            trackClearAll(pi);
        }
        plxBeginStatementNoAlt(pi, 5);
        // Comes last because the report and the emission above still read the phone stream. Both
        // counters go to 0 with it, as no text is left that they could refer to.
        clear_all_streams(pi);
        jpSetShort(pi, &v.last_reported_orig, 0);
        jpSetShort(pi, &v.char_counter, 0);
        return true;
    });
}

int clear_streams(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        // The deletions are chained, so the first failure skips the rest. Counts from
        // utterance_text_start on belong to the next utterance and survive, to be renumbered by
        // reset_after_utterance.
        return deleteStreams(pi, kStreamsBeforeInput, std::size(kStreamsBeforeInput), &v.stream_begin, &v.input_end) &&
               jpDeleteBetween(pi, JP_CHAR_COUNT, &v.stream_begin, &v.utterance_text_start) &&
               jpDeleteBetween(pi, JP_MS, &v.stream_begin, &v.input_end);
    });
}

int clear_all_streams(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals&) {
        JpVariables& v = jpVars(pi);
        plxBeginStatementNoAlt(pi, 1);
        // Its result is not used; this procedure succeeds or fails with the deletion of inp alone.
        clear_streams(pi);
        plxBeginStatementNoAlt(pi, 2);
        return jpDeleteBetween(pi, JP_INP, &v.stream_begin, &v.input_end);
    });
}

int reset_after_utterance(ProgramInstance* pi) {
    TypedSlot a{}, b{}, cursor{};
    return jpRule(pi, {}, {&a, &b, &cursor}, {}, [&](RuleLocals& l) {
        JpVariables& v = jpVars(pi);
        // These numbers are private to the switch and differ from the statement numbers: the
        // renumbering loop is statement 6 with exit 7, the blank loop 10 with exit 11. Results of
        // the runtime therefore have to be mapped to a state before they are put into alt.
        enum { kStart = 0, kRenumber = 2, kStep = 3, kBlanks = 4, kBlankRun = 5, kDeleteBlanks = 6 };
        int alt = kStart;
        for (;;) {
            switch (alt) {
            case kStart:
                plxBeginStatementNoAlt(pi, 1);
                trackClearAll(pi);
                // With no words and no further text there is nothing to carry over, so the streams
                // are reset whole and the start-up state rebuilt, including a new input_end.
                // JP_OUTPUT_CONCAT never takes this short way.
                if (v.output_mode.value.i16 != JP_OUTPUT_CONCAT &&
                    jpNoTokenBetween(pi, JP_WORD, &v.stream_begin, &v.stream_end) &&
                    jpNoTokenBetween(pi, JP_INP, &v.utterance_text_start, &v.input_end)) {
                    plxResetStreams(pi, JP_STREAM_COUNT, kJpAllStreams);
                    reset_utterance_state(pi);
                    return true;
                }
                // The character count reached where the next utterance's text
                // starts; 0 when no count precedes it.
                plxBeginStatementNoAlt(pi, 3);
                jpSetShort(pi, &v.last_reported_orig, 0);
                // Has to be read before the deletions below, because that count lies in front of
                // utterance_text_start and is deleted with the spoken text. The three tests are
                // chained, and if one fails the 0 set above stands.
                plxSetLeftCursor(pi, &v.utterance_text_start);
                if (plxTryAlignLeftBackward(pi, JP_CHAR_COUNT) == 0 && plxScanBackward(pi, JP_CHAR_COUNT) == 0 &&
                    plxFetchScanToken(pi, v.char_count_record.slot()) == 0) {
                    jpSetShort(pi, &v.last_reported_orig,
                               static_cast<int16_t>(jpField(pi, v.char_count_record.slot(), JP_CC_NAME)));
                }
                plxBeginStatementNoAlt(pi, 4);
                // The last chunk read may start in the text deleted here; what
                // is left of it then starts at the utterance start.
                if (!inpNodeFrom(pi, v.utterance_text_start.value.ptr, v.chunk_first_node.value.ptr)) {
                    jpSetPointer(pi, &v.chunk_first_node, &v.utterance_start);
                }
                // Both branches cover the same streams over the same spans. Here, though, the
                // results are ignored, so char_count is cut even if an earlier deletion failed,
                // whereas clear_streams stops at the first failure.
                if (v.output_mode.value.i16 == JP_OUTPUT_NONE) {
                    deleteStreams(pi, kSpokenStreams, std::size(kSpokenStreams), &v.stream_begin, &v.input_end);
                    jpDeleteBetween(pi, JP_CHAR_COUNT, &v.stream_begin, &v.utterance_text_start);
                } else {
                    clear_streams(pi);
                }
                jpDeleteBetween(pi, JP_INP, &v.stream_begin, &v.utterance_text_start);
                plxBeginStatementNoAlt(pi, 5);
                // Stays 0 if no count is left; otherwise the loop below leaves it at the new value
                // of the last count.
                jpSetShort(pi, &v.char_counter, 0);
                jpSetPointer(pi, &cursor, &v.stream_begin);
                alt = kRenumber;
                continue;
            case kRenumber:
                // Each remaining count is renamed by the count already spoken.
                plxBeginStatementNoAlt(pi, 6);
                if (!nextTokenBounds(pi, JP_CHAR_COUNT, &cursor, &a, &b)) {
                    alt = kBlanks;
                    continue;
                }
                if (plxFetchScanToken(pi, v.char_count_record.slot()) == 0) {
                    // If the spoken text reached count 42 and counts 45 and 50 remain, they become
                    // 3 and 8, so the next utterance is counted from its own start. The
                    // subtraction needs last_reported_orig unchanged until the loop is over.
                    jpSetShort(pi, &v.char_counter,
                               static_cast<int16_t>(jpField(pi, v.char_count_record.slot(), JP_CC_NAME) -
                                                    v.last_reported_orig.value.i16));
                    // a and b enclose the old count, so the new token is put on exactly its span
                    // and stays tied to the same text.
                    plxSetCursors(pi, &a, &b);
                    plxInsertToken(pi, JP_CHAR_COUNT, &v.char_counter, PLX_SPAN_AS_IS);
                }
                alt = kStep;
                continue;
            case kStep:
                alt = jpAfterLoopStep(pi, l, plxForNextTokenAny(pi, 6, 7, kRenumber, JP_CHAR_COUNT, &cursor), kBlanks);
                continue;
            case kBlanks:
                plxBeginStatementNoAlt(pi, 8);
                // Only now may the offset be cleared, since the loop above subtracted it from the
                // counts.
                jpSetShort(pi, &v.last_reported_orig, 0);
                plxBeginStatementNoAlt(pi, 9);
                plxSetLeftCursor(pi, &v.stream_begin);
                // With no text left there are no leading blanks to remove, and the reset is
                // complete.
                if (plxScanForward(pi, JP_INP) != 0 || !plxScanSkipSyncs(pi, nullptr)) return true;
                storeScanNode(pi, &a);
                alt = kBlankRun;
                continue;
            case kBlankRun:
                switch (plxLoopRepeat(pi, 10, 11)) {
                case PLX_LOOP_CONTINUE:
                    plxBeginStatement(pi, 10);
                    // The name is tested before the scan moves, so the first character that is not
                    // a blank is not crossed. Either failure, another character or no token at
                    // all, ends the run: plxResume then gives the loop's own number 10, and any
                    // other number leads to the failing default.
                    if (plxTestNextField(pi, JP_INP, JP_INP_NAME, jpInp(" ")) != 0 || !advanceAcrossToken(pi)) {
                        alt = plxResume(pi, &l.skip) == 10 ? kDeleteBlanks : -1;
                        continue;
                    }
                    continue;
                default: return plxAbortPending(pi) == 0;
                }
            case kDeleteBlanks:
                plxBeginStatementNoAlt(pi, 11);
                // For text starting with two blanks, b lies after the second one and both are
                // deleted. When there is no leading blank, the span holds no token and the text
                // stays as it is.
                storeScanNode(pi, &b);
                jpDeleteBetween(pi, JP_INP, &a, &b);
                return true;
            default: return false;
            }
        }
    });
}

int read_input_value(ProgramInstance* pi) {
    return jpRule(pi, {}, {}, {}, [pi](RuleLocals& l) {
        JpVariables& v = jpVars(pi);
        enum { kLoop = 0, kAfter = 2 };
        int alt = kLoop;
        for (;;) {
            switch (alt) {
            case kLoop:
                switch (plxLoopRepeat(pi, 1, 2)) {
                case PLX_LOOP_CONTINUE:
                    plxBeginStatement(pi, 1);
                    // Reads until the file gives no more values; a failed read is the normal way
                    // out and leads to kAfter. Each value overwrites the one before in input_char,
                    // so the waiting input is used up without being kept.
                    if (plxReadValue(pi, file(pi, kWordsin), v.input_char.slot()) != 0) {
                        alt = plxResume(pi, &l.skip) == 1 ? kAfter : -1;
                    }
                    continue;
                default: return false;
                }
            case kAfter: {
                plxBeginStatementNoAlt(pi, 2);
                // The operand is made from the address of this local, so caret must stay in scope
                // until plxAssignRecord has run. The assignment replaces the last value read, so
                // input_char does not keep a character of the dropped text.
                uint8_t caret = jpInp("^");
                PlxOperand name = plxValueOperand(&caret, PLX_TAG_SYMBOL);
                plxAssignRecord(pi, v.input_char.slot(), name);
                return true;
            }
            default: return false;
            }
        }
    });
}

}  // namespace jp
