// Input reading and text positions: the host's text into inp chunk by
// chunk, the char_count tokens that count it, the sentence-break decisions
// of the utterance loop, and the position and index-mark reports.
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "rules/programinstance.h"
#include "synth/engineexternals.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/ruleio.h"
#include "synth/runtime/typedvalue.h"

namespace jp {

using namespace jpw;

// The index is used unchecked, so it must be a valid position in kJpLfileNames.
uint8_t jpFile(ProgramInstance* pi, int index) { return lfFind(pi, kJpLfileNames[index]); }

namespace {

// Both codes are worked out at compile time by jpInp, so they compare directly with what inputName
// returns.
constexpr uint8_t kAcute = jpInp("\xB4");
constexpr uint8_t kHyphen = jpInp("-");

// The node before the run of blanks that ends right before n; null when no
// blank stands there.
void* beforeBlanks(ProgramInstance* pi, void* n) {
    // Stays null until one blank is seen, then moves left with each further blank. With "ab" and
    // two blanks before n, it ends at the node between "b" and the first blank.
    void* found = nullptr;
    for (void* t = tokenBefore(pi, n, JP_INP); t != nullptr && field(pi, JP_INP, t, JP_INP_NAME) == kInpBlank;
         t = tokenBefore(pi, leftOf(t), JP_INP)) {
        found = leftOf(t);
    }
    return found;
}

void* insertBlankBefore(ProgramInstance* pi, void* before) {
    // The node has to exist before the token can be laid between it and its right neighbour. The
    // result is the left edge of the new blank.
    void* n = newNodeBefore(pi, JP_INP, before);
    replace(pi, JP_INP, n, before, {kInpBlank});
    return n;
}

// A null end counts as no text, so callers may pass positions that have not been set yet.
bool anyInpToken(ProgramInstance* pi, void* a, void* b) {
    if (a == nullptr || b == nullptr) return false;
    return countTokens(pi, a, b, JP_INP) > 0;
}

// Reads the next value into input_char; false at the end of the text.
bool readValue(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    return plxReadValue(pi, jpFile(pi, kJpWordsin), v.input_char.slot()) == 0;
}

int inputName(ProgramInstance* pi) { return jpField(pi, jpVars(pi).input_char.slot(), JP_INP_NAME); }

// The chunk of a blank run whose first blank has just been read: one
// blank token for one blank, two for more; the character after the run
// starts the next chunk.
bool readBlankRun(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    void* inputEnd = v.input_end.value.ptr;
    // Taken before anything is inserted, because the blank added below would itself make the
    // stream look as if it had text.
    const bool hadText = tokenAfter(pi, v.stream_begin.value.ptr, JP_INP) != nullptr;
    int blanks = 1;
    for (;;) {
        if (!readValue(pi)) {
            // Blanks that run into the end of the text get no token. The caller tells this case by
            // input_ended and blank_chunk both being 1.
            v.end_marks.value.i16 += 1;
            v.input_ended.value.i16 = 1;
            v.blank_chunk.value.i16 = 1;
            if (!hadText) v.chunk_first_node.value.ptr = v.utterance_start.value.ptr;
            return true;
        }
        if (inputName(pi) != kInpBlank) break;
        // Every blank is counted although at most two become tokens: four blanks add four to
        // char_counter, the first of them in read_chunk_chars, and leave two tokens.
        v.char_counter.value.i16 += 1;
        ++blanks;
    }
    // The character that ended the run stays in input_char, not yet counted. The next
    // read_chunk_chars takes it from there instead of reading.
    v.char_pending.value.i16 = 1;
    void* n = insertBlankBefore(pi, inputEnd);
    v.chunk_first_node.value.ptr = n;
    if (hadText) linkBefore(pi, n, inputEnd, JP_CHAR_COUNT);
    // This goes in directly before the input end, so after the first blank, and chunk_first_node
    // still marks the start of the run.
    if (blanks >= 2) insertBlankBefore(pi, inputEnd);
    v.blank_chunk.value.i16 = 1;
    return true;
}

// phrase_start := the node after the latest blank before the input end.
void moveBackToLatestBlank(ProgramInstance* pi, void* inputEnd) {
    // With no blank in the stream phrase_start stays as it was.
    for (void* t = tokenBefore(pi, inputEnd, JP_INP); t != nullptr; t = tokenBefore(pi, leftOf(t), JP_INP)) {
        if (field(pi, JP_INP, t, JP_INP_NAME) == kInpBlank) {
            jpVars(pi).phrase_start.value.ptr = rightOf(t);
            return;
        }
    }
}

}  // namespace

// Reads one chunk: either a run of blanks, handed to readBlankRun, or characters up to the next
// blank, the character limit or the end of the text. Callers test the result against PLX_DONE and
// look at blank_chunk, chunk_full and input_ended to see how it stopped.
int read_chunk_chars(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        const int16_t startCount = v.char_counter.value.i16;
        v.chunk_full.value.i16 = 0;
        v.blank_chunk.value.i16 = 0;
        bool first = true;
        bool afterBackslash = false;
        int previous = -1;
        v.chunk_end_node.value.ptr = v.input_end.value.ptr;
        void* inputEnd = v.input_end.value.ptr;
        for (;;) {
            // The end of the text is the failure of the read alone: a ^ in the
            // text is an ordinary character.
            bool ended = false;
            // A pending character is already in input_char, left by the chunk before, and reading
            // here would lose it.
            if (v.char_pending.value.i16 == 0) ended = !readValue(pi);
            if (ended) {
                v.end_marks.value.i16 += 1;
                v.input_ended.value.i16 = 1;
                // text_seen is not cleared in this function, so text from an earlier chunk also
                // makes the end count as success. Without any, the position is reported if the
                // stream is still empty, and the read fails.
                if (v.text_seen.value.i16 != 0) return true;
                if (tokenAfter(pi, v.stream_begin.value.ptr, JP_INP) == nullptr) report_text_position(pi, &v.input_end);
                return false;
            }
            v.char_counter.value.i16 += 1;
            v.char_pending.value.i16 = 0;
            int name = inputName(pi);
            // A backslash is counted but makes no token; it marks the character after it instead.
            // A second backslash in a row falls through and becomes an ordinary, marked character.
            if (name == kInpBackslash && !afterBackslash) {
                afterBackslash = true;
                previous = name;
                continue;
            }
            if (name == kInpBlank) {
                if (!first) {
                    // The blank belongs to the next chunk. It is uncounted here and left pending,
                    // so that the next call counts it exactly once.
                    v.char_counter.value.i16 -= 1;
                    v.char_pending.value.i16 = 1;
                    return true;
                }
                return readBlankRun(pi);
            }
            if (name == kAcute) {
                // The acute becomes an apostrophe, and the letter type keeps the two apart. The
                // type is set after the record is assigned so that the assignment cannot replace
                // it.
                uint8_t code = kInpApostrophe;
                plxAssignRecord(pi, v.input_char.slot(), plxValueOperand(&code, PLX_TAG_SYMBOL));
                jpSetField(pi, v.input_char.slot(), JP_INP_LETTER_TYPE, JP_LT_ACUTE_ACC);
                name = kInpApostrophe;
            }
            // Any character that gets this far clears the marks, so end_marks counts the ends met
            // since the last such character.
            v.end_marks.value.i16 = 0;
            if (first) {
                // A chunk that starts right after a non-blank, as after a full chunk, gets a blank
                // between. It stands for no input character, so char_counter does not change.
                const int before = jpInpBefore(pi, inputEnd);
                if (before >= 0 && before != kInpBlank) {
                    void* n = insertBlankBefore(pi, inputEnd);
                    linkBefore(pi, n, inputEnd, JP_CHAR_COUNT);
                }
            }
            void* n = newNodeBefore(pi, JP_INP, inputEnd);
            insertRecord(pi, JP_INP, n, inputEnd, v.input_char.slot());
            // When the element before the input end in the phone stream is a token and not a sync
            // node, the new node is put into the phone and Ms streams too.
            void* phoneBefore = plxIsMember(pi, n, JP_PHONE) ? nullptr : plxPrevElement(pi, inputEnd, JP_PHONE);
            if (phoneBefore != nullptr && !plxIsSyncNode(phoneBefore)) {
                linkBefore(pi, n, inputEnd, JP_PHONE);
                linkBefore(pi, n, inputEnd, JP_MS);
            }
            // The break falls between the mark and the hyphen, since n is the left edge of the
            // hyphen. As previous starts at -1 in every call, both characters must come in the
            // same chunk.
            if (name == kHyphen && (previous == jpInp("!") || previous == jpInp(".") || previous == jpInp(":") ||
                                    previous == jpInp("?"))) {
                v.sentence_break.value.ptr = n;
            }
            if (first) {
                v.chunk_first_node.value.ptr = n;
                // insert_chunk_count needs a start that is a node of the count stream, so the
                // first node of the chunk is linked there.
                linkBefore(pi, n, inputEnd, JP_CHAR_COUNT);
                first = false;
            }
            if (afterBackslash) {
                setField(pi, JP_INP, tokenAfter(pi, n, JP_INP), JP_INP_AFTERSLASH, JP_AFTERSLASH_YES);
                afterBackslash = false;
            }
            previous = name;
            v.text_seen.value.i16 = 1;
            // A phrase_start still at the input end would leave the new character outside the
            // phrase, so it moves to just after the latest blank.
            if (v.phrase_start.value.ptr == inputEnd) moveBackToLatestBlank(pi, inputEnd);
            // The limit is measured in characters counted, so backslashes use it up too, though
            // they make no token.
            if (v.char_counter.value.i16 - startCount >= JP_CHUNK_CHAR_LIMIT) {
                v.chunk_full.value.i16 = 1;
                return true;
            }
        }
    });
}

// Lays one count token over the chunk. Its name is the running total of characters read and not
// the length of the chunk, so lengths come from differences between tokens.
int insert_chunk_count(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        void* end = v.chunk_end_node.value.ptr;
        void* start = v.chunk_first_node.value.ptr;
        if (start == nullptr || !anyInpToken(pi, v.unprocessed_start.value.ptr, v.input_end.value.ptr)) {
            // The two chunks share one count token.
            void* t = tokenBefore(pi, end, JP_CHAR_COUNT);
            start = t != nullptr ? leftOf(t) : start;
        }
        if (start == nullptr || !member(pi, start, JP_CHAR_COUNT)) start = atOrBefore(pi, start, JP_CHAR_COUNT);
        // An empty span gets no token. read_input_chunk ignores this result and goes on.
        if (start == nullptr || start == end) return false;
        return insertNumber(pi, JP_CHAR_COUNT, start, end, v.char_counter.value.i16);
    });
}

int read_input_chunk(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        if (v.input_ended.value.i16 == 1) return false;
        if (read_chunk_chars(pi) != PLX_DONE) return false;
        insert_chunk_count(pi);
        // A blank chunk is followed at once by the chunk after it, so one successful call brings
        // in the blanks and the word behind them.
        if (v.blank_chunk.value.i16 == 1) {
            if (v.input_ended.value.i16 == 0) {
                if (read_chunk_chars(pi) != PLX_DONE) return false;
                insert_chunk_count(pi);
            } else {
                // The text ended in blanks. If there was text before them nothing is reported
                // here; input made up of blanks alone still gets its listing or position report.
                if (v.text_seen.value.i16 != 0 || tokenAfter(pi, v.stream_begin.value.ptr, JP_INP) != nullptr)
                    return false;
                if (v.output_mode.value.i16 == JP_OUTPUT_CONCAT) {
                    consprout_listing(pi, &v.input_end, &v.input_end);
                } else {
                    report_text_position(pi, &v.chunk_end_node);
                }
                return false;
            }
        }
        // The word before the blanks is now known to be complete, so its end is recorded. Without
        // a blank in front the old value stays.
        if (void* b = beforeBlanks(pi, v.chunk_first_node.value.ptr)) v.previous_word_end.value.ptr = b;
        return true;
    });
}

// Breaks at p when the token before it is "." or "?", unless that mark itself follows "{". So
// "hai." breaks after the period, while "{." does not.
int sentence_break_test(ProgramInstance* pi, void* p) {
    return jpFrame(pi, [pi, p] {
        void* t = tokenBefore(pi, p, JP_INP);
        if (t == nullptr) return false;
        const int name = field(pi, JP_INP, t, JP_INP_NAME);
        if (name != jpInp(".") && name != jpInp("?")) return false;
        if (jpInpBefore(pi, leftOf(t)) == jpInp("{")) return false;
        jpVars(pi).sentence_break.value.ptr = p;
        return true;
    });
}

int force_sentence_break(ProgramInstance* pi, int16_t count) {
    return jpFrame(pi, [pi, count] {
        JpVariables& v = jpVars(pi);
        void* unprocessed = v.unprocessed_start.value.ptr;
        if (count < JP_INPUT_CHAR_LIMIT || !anyInpToken(pi, unprocessed, v.input_end.value.ptr)) return false;
        // A full chunk may be broken at once. Otherwise at least five count tokens must follow the
        // unprocessed start, which has to be a node of the count stream for the walk to begin.
        if (v.chunk_full.value.i16 != 1) {
            if (!member(pi, unprocessed, JP_CHAR_COUNT)) return false;
            int counts = 0;
            for (void* t = tokenAfter(pi, unprocessed, JP_CHAR_COUNT); t != nullptr && counts < 5;
                 t = tokenAfter(pi, rightOf(t), JP_CHAR_COUNT)) {
                ++counts;
            }
            if (counts < 5) return false;
        }
        if (void* b = beforeBlanks(pi, v.chunk_first_node.value.ptr)) v.previous_word_end.value.ptr = b;
        // A word end with no text between it and the unprocessed start would give an empty
        // utterance.
        if (!anyInpToken(pi, unprocessed, v.previous_word_end.value.ptr)) {
            v.previous_word_end.value.ptr = v.chunk_end_node.value.ptr;
            // That node is the input end itself: a break there takes in all the
            // text read and leaves none to go on from after the utterance.
            // Unless the text has ended, read the next chunk first; the break
            // then falls before the blank in front of it.
            read_input_chunk(pi);
        }
        // Read again only now, because read_input_chunk may have moved previous_word_end.
        v.sentence_break.value.ptr = v.previous_word_end.value.ptr;
        return true;
    });
}

// Reads chunks until the text ends, a read fails, a break is found or the character limit is
// reached. For "Hai. Sore" the first chunk gives "Hai."; only the second, with the blank and
// "Sore", moves previous_word_end behind the period, where sentence_break_test finds it.
int input_loop(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        int32_t n = chunk_char_count(pi);
        if (force_sentence_break(pi, static_cast<int16_t>(n)) == PLX_DONE) return true;
        for (;;) {
            const int16_t before = v.char_counter.value.i16;
            const bool read = read_input_chunk(pi) == PLX_DONE;
            n += v.char_counter.value.i16 - before;
            if (v.input_ended.value.i16 == 1) {
                v.previous_word_end.value.ptr = v.input_end.value.ptr;
                return true;
            }
            if (!read) return true;  // stopped: nothing more can be read in this call
            if (v.sentence_break.value.ptr != nullptr) {
                // One more chunk is read past the break, so that text stands behind it unless the
                // input has ended.
                read_input_chunk(pi);
                return true;
            }
            if (n >= JP_INPUT_CHAR_LIMIT) {
                v.sentence_break.value.ptr = v.previous_word_end.value.ptr;
                return true;
            }
            if (sentence_break_test(pi, v.previous_word_end.value.ptr) == PLX_DONE) return true;
        }
    });
}

// --- Counting ----------------------------------------------------------------------

int16_t count_inp_tokens(ProgramInstance* pi, void* a, void* b) {
    // Ends that are not inp nodes are moved forward first. A null end or a negative count gives 0.
    if (a == nullptr || b == nullptr) return 0;
    a = skipForward(pi, a, JP_INP);
    b = skipForward(pi, b, JP_INP);
    const int n = countTokens(pi, a, b, JP_INP);
    return static_cast<int16_t>(n < 0 ? 0 : n);
}

int16_t chars_since_count(ProgramInstance* pi, void* p, int16_t n) {
    JpVariables& v = jpVars(pi);
    if (p == nullptr || !anyInpToken(pi, p, v.input_end.value.ptr)) return n;
    // Count names are running totals, so the characters since a token are char_counter minus its
    // name. With char_counter 42, a preceding token named 30 and n 5, this branch gives 17.
    if (v.counted_chars.value.i16 != 0) {
        void* x = atOrAfter(pi, p, JP_CHAR_COUNT);
        void* t = x != nullptr ? plxPrevElement(pi, x, JP_CHAR_COUNT) : nullptr;
        const int m = t != nullptr && !plxIsSyncNode(t) ? field(pi, JP_CHAR_COUNT, t, JP_CC_NAME) : 0;
        return static_cast<int16_t>(n + v.char_counter.value.i16 - m);
    }
    // Here the incoming count is replaced, not added to.
    void* x = skipForward(pi, p, JP_INP);
    // With the same 42 and 30 the result here is 12, whatever n was. With no count token in front
    // it is the whole of char_counter.
    void* t = member(pi, x, JP_CHAR_COUNT) ? plxPrevElement(pi, x, JP_CHAR_COUNT) : nullptr;
    if (t != nullptr && !plxIsSyncNode(t)) {
        return static_cast<int16_t>(v.char_counter.value.i16 - field(pi, JP_CHAR_COUNT, t, JP_CC_NAME));
    }
    return v.char_counter.value.i16;
}

int16_t chunk_char_count(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    // advance_count_mark
    v.counted_chars.value.i16 = static_cast<int16_t>(
        v.counted_chars.value.i16 + count_inp_tokens(pi, v.count_mark.value.ptr, v.unprocessed_start.value.ptr));
    // The mark moves only after the tokens up to it have been added, so no stretch is counted
    // twice. If 10 were counted, 6 tokens are passed and 12 characters follow, the result is 28.
    v.count_mark.value.ptr = v.unprocessed_start.value.ptr;
    const int16_t m = chars_since_count(pi, v.count_mark.value.ptr, 0);
    return static_cast<int16_t>(v.counted_chars.value.i16 + m);
}

void scan_char_count(ProgramInstance* pi, void* a, void* b, void*& c, int16_t& n, int16_t base) {
    n = static_cast<int16_t>(n + count_inp_tokens(pi, a, b));
    // c is changed only when the limit is reached; until then n just keeps adding up over the
    // calls.
    if (base + n >= JP_CLAUSE_CHAR_LIMIT) {
        jpVars(pi).clause_limit_reached.value.i16 = 1;
        c = b;
    }
}

void count_chars_between(ProgramInstance* pi, void* a, void* b, int16_t& m, int16_t& n) {
    JpVariables& v = jpVars(pi);
    m = static_cast<int16_t>(v.counted_chars.value.i16 + count_inp_tokens(pi, v.count_mark.value.ptr, a));
    // Tokens are counted up to the first count node at or after b, and chars_since_count takes
    // over from there.
    void* q = atOrAfter(pi, b, JP_CHAR_COUNT);
    n = count_inp_tokens(pi, a, q);
    n = chars_since_count(pi, q, n);
}

// Splits the count token that spans p into two, so that p becomes a node of the count stream. If a
// token named 30 has 3 inp tokens after p, the left part is named 27 and the right part keeps 30.
int rebuild_char_counts(ProgramInstance* pi, void* p) {
    return jpFrame(pi, [pi, p] {
        if (p == nullptr || member(pi, p, JP_CHAR_COUNT)) return true;
        void* left = atOrBefore(pi, p, JP_CHAR_COUNT);
        void* t = left != nullptr ? plxNextElement(pi, left, JP_CHAR_COUNT) : nullptr;
        if (t == nullptr || plxIsSyncNode(t)) {
            link(pi, p, {JP_CHAR_COUNT});
            return true;
        }
        void* right = rightOf(t);
        // All three values are read before p is linked in, since the old token is replaced by the
        // two inserted below.
        const int16_t name = static_cast<int16_t>(field(pi, JP_CHAR_COUNT, t, JP_CC_NAME));
        const int16_t orig = static_cast<int16_t>(field(pi, JP_CHAR_COUNT, t, JP_CC_ORIG));
        const int16_t index = static_cast<int16_t>(field(pi, JP_CHAR_COUNT, t, JP_CC_USR_INDX));
        const int16_t inside = count_inp_tokens(pi, p, right);
        link(pi, p, {JP_CHAR_COUNT});
        insertNumber(pi, JP_CHAR_COUNT, left, p, static_cast<int16_t>(name - inside));
        insertNumber(pi, JP_CHAR_COUNT, p, right, name);
        void* kept = tokenAfter(pi, p, JP_CHAR_COUNT);
        // The original position and the index go to the right part, whose end is where the old
        // token ended.
        setField(pi, JP_CHAR_COUNT, kept, JP_CC_ORIG, orig);
        setField(pi, JP_CHAR_COUNT, kept, JP_CC_USR_INDX, index);
        return true;
    });
}

// --- Reports -------------------------------------------------------------------------

void text_pos_of_token(ProgramInstance* pi, void* p, int16_t& pos, int16_t& last, int16_t& lastIndex, int16_t& marks) {
    pos = 0;
    marks = 0;
    if (!member(pi, p, JP_CHAR_COUNT)) return;
    // The nearest token to the left with a nonzero orig decides. With last at 12 and orig 20, pos
    // is 8 and last becomes 20, so asking again at the same node gives 0.
    for (void* t = tokenBefore(pi, p, JP_CHAR_COUNT); t != nullptr; t = tokenBefore(pi, leftOf(t), JP_CHAR_COUNT)) {
        const int16_t orig = static_cast<int16_t>(field(pi, JP_CHAR_COUNT, t, JP_CC_ORIG));
        if (orig != 0) {
            pos = static_cast<int16_t>(orig - last);
            last = orig;
            break;
        }
    }
    // A second walk is needed because the nearest nonzero index may sit on a different token from
    // the nearest nonzero orig.
    for (void* t = tokenBefore(pi, p, JP_CHAR_COUNT); t != nullptr; t = tokenBefore(pi, leftOf(t), JP_CHAR_COUNT)) {
        const int16_t index = static_cast<int16_t>(field(pi, JP_CHAR_COUNT, t, JP_CC_USR_INDX));
        if (index != 0) {
            marks = static_cast<int16_t>(index - lastIndex);
            lastIndex = index;
            break;
        }
    }
}

int index_mark_reports(ProgramInstance* pi, int16_t n) {
    return jpFrame(pi, [pi, n] {
        // A zero or negative n makes no calls.
        for (int i = 1; i <= n; ++i) hostReportIndex(pi);
        return true;
    });
}

int report_text_position(ProgramInstance* pi, TypedSlot* p) {
    void* node = p->value.ptr;
    return jpFrame(pi, [pi, node] {
        JpVariables& v = jpVars(pi);
        // Leaving here keeps the last reported values unchanged as well.
        if (v.output_mode.value.i16 == JP_OUTPUT_CONCAT) return true;
        int16_t pos = 0, marks = 0;
        text_pos_of_token(pi, node, pos, v.last_reported_orig.value.i16, v.last_reported_index.value.i16, marks);
        // The host is given the advance since the last report, not an absolute position, and the
        // index marks follow it.
        TypedSlot increment = jpShort(pos);
        hostReportPosition(pi, &increment);
        index_mark_reports(pi, marks);
        return true;
    });
}

}  // namespace jp
