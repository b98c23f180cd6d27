// Intonation-phrase construction: the words read since the last break
// grouped into accent phrases and one final phrase with the break's type,
// tones and pause, and the sentence end that fixes the back end's region.
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/typedvalue.h"

namespace jp {

using namespace jpw;

namespace {

// Divides the words read since the last phrase into accent phrases, one a word, and a closing
// phrase whose type, tones and pause follow from break_kind. build_phrases does the work;
// phrase_trigger and phrase_length_control reach it through build_phrases_for_span, which forces a
// sentence end. One shared phrase_record is filled, inserted and reset for each phrase, so
// settings must be made just before the insertion. Break kinds of kSentenceBreak and above also
// fix the region for the back end, and this must happen before the closing phrase gets its
// settings.
constexpr int16_t kLongPauseBreak = 4;
constexpr int16_t kSentenceBreak = 11;
constexpr int16_t kPeriodBreak = 13;

void setPhrase(ProgramInstance* pi, int f, int32_t value) { jpSetField(pi, jpVars(pi).phrase_record.slot(), f, value); }
int32_t phrase(ProgramInstance* pi, int f) { return jpField(pi, jpVars(pi).phrase_record.slot(), f); }

void* wordNodeAtOrBefore(ProgramInstance* pi, void* p) { return skipBack(pi, atOrBefore(pi, p, JP_WORD), JP_WORD); }

// Being a word node is not enough: the element just before p must be a word token. If an empty
// position lies between the word and p, the answer is false.
bool wordTokenRightBefore(ProgramInstance* pi, void* p) {
    if (!member(pi, p, JP_WORD)) return false;
    void* e = plxPrevElement(pi, p, JP_WORD);
    return e != nullptr && !plxIsSyncNode(e);
}

void link_streams(ProgramInstance* pi, void* a, void* b) {
    for (uint8_t s : kWordStreams) linkBefore(pi, a, b, s);
}

void insert_pause_phone(ProgramInstance* pi, void* c, void* d) {
    JpVariables& v = jpVars(pi);
    // A length of 0 is how callers ask for no pause. It is left at 0 here; reset_phrase_record
    // restores the default.
    if (v.pause_length.value.i16 == 0 || c == nullptr || d == nullptr) return;
    void* last = atOrBefore(pi, d, JP_PHONE);
    void* t = last != nullptr ? plxPrevElement(pi, last, JP_PHONE) : nullptr;
    // A pause phone of the AP manner right before d already serves as the pause, so a second one
    // is not put in.
    const bool apPause = t != nullptr && !plxIsSyncNode(t) && field(pi, JP_PHONE, t, JP_PH_NAME) == JP_PN_PAUSE &&
                         field(pi, JP_PHONE, t, JP_PH_MANNER_OF_ARTIC) == JP_MANNER_AP;
    if (!apPause) {
        link(pi, c, {JP_PHONE});
        link(pi, d, {JP_PHONE});
        if (replace(pi, JP_PHONE, c, d, {JP_PN_PAUSE})) {
            setField(pi, JP_PHONE, tokenAfter(pi, c, JP_PHONE), JP_PH_DURATION, v.pause_length.value.i16);
        }
    }
    v.pause_length.value.i16 = JP_DEFAULT_PAUSE;
}

void insert_phrase_token(ProgramInstance* pi, void* a, void* b, void* c, void* d) {
    JpVariables& v = jpVars(pi);
    // Numbers the phrases in sequence: if the last was 4, this one is 5. The pause must be made
    // before the reset, which overwrites pause_length with the default.
    setPhrase(pi, JP_IP_NAME, v.last_phrase_name.value.i16 + 1);
    insertRecord(pi, JP_INTON_PHR, a, b, v.phrase_record.slot());
    insert_pause_phone(pi, c, d);
    reset_phrase_record(pi);
}

// Later steps override earlier ones. Kind 15 sets the second question type and its tones, then as
// a sentence end takes the sentence pause and break index 2; a pending kind of 4 turns these into
// 750 and 3.
void phrase_type_settings(ProgramInstance* pi) {
    JpVariables& v = jpVars(pi);
    const int16_t kind = v.break_kind.value.i16;
    // comma_settings
    if (kind == 1) {
        plxAssign(pi, v.phrase_record.slot(), v.default_phrase_record.slot());
        v.pause_length.value.i16 = JP_DEFAULT_PAUSE;
    }
    // question_test, question_settings, window_size_setting
    if (kind == 14 || kind == 3 || kind == 15) {
        setPhrase(pi, JP_IP_TYPE, kind == 15 ? JP_PT_QUESTION2 : JP_PT_QUESTION);
        setPhrase(pi, JP_IP_NUC_TONE, JP_NT_L);
        setPhrase(pi, JP_IP_BOUND_TONE, JP_BOUND_HB);
        setPhrase(pi, JP_IP_PHR_TONE, JP_PHR_H);
        // Only the second question type gets a window size by default, and one already set in the
        // record is kept.
        if (phrase(pi, JP_IP_WIND_SIZE) == 0 && phrase(pi, JP_IP_TYPE) == JP_PT_QUESTION2)
            setPhrase(pi, JP_IP_WIND_SIZE, 7);
    }
    // phrase_break_settings
    if (kind == 8) {
        plxAssign(pi, v.phrase_record.slot(), v.default_phrase_record.slot());
        v.pause_length.value.i16 = 200;
    } else if (kind == 7) {
        setPhrase(pi, JP_IP_TYPE, JP_PT_COLON);
        setPhrase(pi, JP_IP_BOUND_TONE, JP_BOUND_HB);
        // No pause phone results, since insert_pause_phone returns at once on 0.
        v.pause_length.value.i16 = 0;
    }
    // sentence_end_settings
    if (v.phrases_ready.value.i16 == 1 && kind >= kPeriodBreak) {
        // phrases_ready is set by close_sentence_phrases, which is why build_phrases calls that
        // first. Kinds 11 and 12 close the region too but do not get this pause.
        v.pause_length.value.i16 = JP_SENTENCE_END_PAUSE;
        setPhrase(pi, JP_IP_BK_INDEX, 2);
    }
    // pause_command_settings
    if (v.pending_break_kind.value.i16 == kLongPauseBreak) {
        v.pause_length.value.i16 = 750;
        setPhrase(pi, JP_IP_BK_INDEX, 3);
    }
    // Both kinds are used up here, so that the next phrase does not inherit this break.
    v.pending_break_kind.value.i16 = 0;
    v.break_kind.value.i16 = 0;
}

void close_sentence_phrases(ProgramInstance* pi, void* p, void* q) {
    JpVariables& v = jpVars(pi);
    v.phrases_ready.value.i16 = 1;
    v.clause_end.value.ptr = wordNodeAtOrBefore(pi, p);
    v.clause_start.value.ptr = skipForward(pi, v.clause_start.value.ptr, JP_WORD);
    // Phrase tokens can begin and end only at nodes of their stream, so both ends of the region
    // are linked into it.
    link(pi, v.clause_end.value.ptr, {JP_INTON_PHR});
    link(pi, v.clause_start.value.ptr, {JP_INTON_PHR});
    v.utterance_text_start.value.ptr = q;
    // Putting q into all these streams gives them a common boundary where the region ends and the
    // following text begins.
    link(pi, q, {JP_INP, JP_PHONE, JP_MORPH, JP_WORD, JP_INTON_PHR, JP_KLATT, JP_SYLLABLE, JP_F0, JP_MS});
    if (!member(pi, q, JP_CHAR_COUNT)) rebuild_char_counts(pi, q);
    v.count_mark.value.ptr = nullptr;
    v.unprocessed_start.value.ptr = nullptr;
}

}  // namespace

int reset_phrase_record(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        // The number must be saved before the assignment below replaces the whole record, or the
        // numbering would start over.
        v.last_phrase_name.value.i16 = static_cast<int16_t>(phrase(pi, JP_IP_NAME));
        plxAssign(pi, v.phrase_record.slot(), v.default_phrase_record.slot());
        v.pause_length.value.i16 = JP_DEFAULT_PAUSE;
        return true;
    });
}

int build_phrases(ProgramInstance* pi, void* p, void* q) {
    return jpFrame(pi, [pi, p, q] {
        JpVariables& v = jpVars(pi);
        // Fails when no word has been read since the start of the utterance.
        if (atOrBefore(pi, p, JP_WORD) == v.utterance_start.value.ptr) return false;
        void* ip = skipBack(pi, atOrBefore(pi, p, JP_INTON_PHR), JP_INTON_PHR);
        void* from = member(pi, ip, JP_WORD) ? ip : atOrAfter(pi, ip, JP_WORD);
        void* first = tokenAfter(pi, from, JP_WORD);
        // Fails when no word starts between the last phrase and p, as when two breaks follow each
        // other directly.
        if (first == nullptr || !precedes(pi, leftOf(first), p)) return false;
        if (v.break_kind.value.i16 >= kSentenceBreak) close_sentence_phrases(pi, p, q);
        // open_phrase_span
        void* start = skipForward(pi, atOrAfter(pi, v.phrase_start.value.ptr, JP_WORD), JP_WORD);
        void* end = wordNodeAtOrBefore(pi, p);
        if (start == nullptr || end == nullptr) return false;
        v.phrase_start.value.ptr = start;
        v.phrase_end.value.ptr = end;
        link(pi, start, {JP_INTON_PHR});
        link(pi, end, {JP_INTON_PHR});
        // phrase_word_walk: an accent phrase for each word but the last
        for (void* w = tokenAfter(pi, start, JP_WORD); w != nullptr; w = tokenAfter(pi, rightOf(w), JP_WORD)) {
            void* a = leftOf(w);
            void* e = rightOf(w);
            // The word that reaches the end is left for the closing phrase: three words give two
            // accent phrases and a closing one, and a single word gives only the closing one.
            if (e == end || !precedes(pi, e, end)) break;
            void* b = skipForward(pi, e, JP_WORD);
            // The phrase stops at the word's end and the next starts at b, so a gap between words
            // lies in neither.
            link(pi, e, {JP_INTON_PHR});
            link(pi, b, {JP_INTON_PHR});
            // Needed on each pass, because inserting a phrase resets the record and brings back
            // the default pause.
            v.pause_length.value.i16 = 0;
            setPhrase(pi, JP_IP_TYPE, JP_PT_ACC);
            insert_phrase_token(pi, a, e, nullptr, nullptr);
        }
        // close_last_phrase
        void* s = plxPrevSync(pi, end, JP_INTON_PHR);
        phrase_type_settings(pi);
        // The phrase covers the word, while the pause phone covers the break itself from p to q.
        insert_phrase_token(pi, s, end, p, q);
        void* after = q;
        // Passes over the blanks after the break, so that the search for the next phrase's first
        // word begins behind them.
        for (void* t = tokenAfter(pi, after, JP_INP); t != nullptr && field(pi, JP_INP, t, JP_INP_NAME) == kInpBlank;
             t = tokenAfter(pi, after, JP_INP)) {
            after = rightOf(t);
        }
        if (after != q) v.phrase_start.value.ptr = after;
        return true;
    });
}

int build_phrases_for_span(ProgramInstance* pi, void* p) {
    return jpFrame(pi, [pi, p] {
        JpVariables& v = jpVars(pi);
        void* s = nullptr;
        if (wordTokenRightBefore(pi, p)) {
            // The word ends exactly at p, which leaves no room for a pause. The new node takes
            // over as the word's end, and the span from s to p becomes the break.
            s = newNodeBefore(pi, JP_INP, p);
            link_streams(pi, s, p);
        } else {
            s = wordNodeAtOrBefore(pi, p);
        }
        v.break_kind.value.i16 = kPeriodBreak;
        // With no words left to phrase the region must still be closed, so the closing step is
        // then run alone.
        if (build_phrases(pi, s, p) != PLX_DONE) close_sentence_phrases(pi, s, p);
        return true;
    });
}

int phrase_trigger(ProgramInstance* pi, void* p) {
    return jpFrame(pi, [pi, p] {
        if (tokenBefore(pi, atOrBefore(pi, p, JP_WORD), JP_WORD) != nullptr) {
            build_phrases_for_span(pi, p);
        } else {
            // There is no word before p to make a phrase from, so only the end of the utterance is
            // noted.
            jpVars(pi).utterance_end_flag.value.i16 = 1;
        }
        return true;
    });
}

int phrase_length_control(ProgramInstance* pi, void* p) {
    return jpFrame(pi, [pi, p] {
        JpVariables& v = jpVars(pi);
        // Tested first, so a limit already reached closes the region whatever break is waiting.
        if (v.clause_limit_reached.value.i16 == 1) {
            build_phrases_for_span(pi, p);
            return true;
        }
        // A waiting sentence break closes the region by itself, and a forced one here would only
        // replace its kind.
        if (v.break_kind.value.i16 >= kSentenceBreak) return false;
        if (v.clause_at_end.value.i16 == 1 && v.input_ended.value.i16 == 1) return false;
        // The count is compared only at nodes of the character count stream. Reaching the limit
        // exactly is enough to close.
        if (!member(pi, p, JP_CHAR_COUNT)) return false;
        if (chunk_char_count(pi) >= JP_CLAUSE_CHAR_LIMIT) {
            build_phrases_for_span(pi, p);
            return true;
        }
        return false;
    });
}

int link_clause_end(ProgramInstance* pi, void*, void* q) {
    return jpFrame(pi, [pi, q] {
        // The node is made in every case, but joins the word streams only if a word ends right at
        // q, or the phone stream alone if just a phone does. Otherwise it stays in inp only.
        void* s = newNodeBefore(pi, JP_INP, q);
        if (wordTokenRightBefore(pi, q)) {
            link_streams(pi, s, q);
        } else if (member(pi, q, JP_PHONE)) {
            void* e = plxPrevElement(pi, q, JP_PHONE);
            if (e != nullptr && !plxIsSyncNode(e)) linkBefore(pi, s, q, JP_PHONE);
        }
        return true;
    });
}

}  // namespace jp
