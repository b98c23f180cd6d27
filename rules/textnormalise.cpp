// Text normalisation and word creation: the clause driver over the inp
// tokens of one sentence, its token handlers, the readings of symbols,
// digits and letters, and the word and klatt tokens of letter runs.
#include <array>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "rules/readingclasses.h"
#include "rules/symbolreadings.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/typedvalue.h"

namespace jp {

using namespace jpw;

namespace {

// Builds the inverse of kJpInpNames for names of exactly one character. The loop runs from the
// highest code down, so when two codes share a character the lowest one is written last and wins.
// Bytes without such a name stay 0.
constexpr std::array<uint8_t, 256> makeCodeOfByte() {
    std::array<uint8_t, 256> codes{};
    for (int code = JP_INP_NAME_COUNT - 1; code > 0; --code) {
        const char* name = kJpInpNames[code];
        if (name[0] != '\0' && name[1] == '\0') codes[static_cast<uint8_t>(name[0])] = static_cast<uint8_t>(code);
    }
    return codes;
}
constexpr std::array<uint8_t, 256> kCodeOfByte = makeCodeOfByte();

// The way back from an inp code to its character. Codes out of range and names longer than one
// character give 0. The result is unsigned, so word_end_test can compare it with case labels such
// as 0x94.
uint8_t byteOfCode(int code) {
    if (code <= 0 || code >= JP_INP_NAME_COUNT) return 0;
    const char* name = kJpInpNames[code];
    return name[1] == '\0' ? static_cast<uint8_t>(name[0]) : 0;
}

constexpr uint8_t k0x81 = jpInp("\x81");

int nameOf(ProgramInstance* pi, void* token) { return jpInpField(pi, token, JP_INP_NAME); }
int typeOf(ProgramInstance* pi, void* token) { return jpInpField(pi, token, JP_INP_CHARACTER_TYPE); }

// The token right after n in inp (sync nodes passed), or null.
void* next(ProgramInstance* pi, void* n) { return tokenAfter(pi, n, JP_INP); }

bool isBlankAfter(ProgramInstance* pi, void* n) { return jpInpAfter(pi, n) == kInpBlank; }

// A null token gives false here and in isLetter, so the result of next() can be passed in without
// a check at the end of the input.
bool isPunct(ProgramInstance* pi, void* token) { return token != nullptr && typeOf(pi, token) == JP_CT_PUNCT; }
bool isLetter(ProgramInstance* pi, void* token) { return token != nullptr && typeOf(pi, token) == JP_CT_LETTER; }

// The end of the run of letters after p, not past limit when one is given.
void* letterRunEnd(ProgramInstance* pi, void* p, void* limit = nullptr) {
    // Without a letter after p the result is p itself, which callers can take as an empty run.
    void* q = p;
    for (void* t = next(pi, q); isLetter(pi, t) && (limit == nullptr || !adjacent(pi, q, limit, JP_INP));
         t = next(pi, q)) {
        q = rightOf(t);
    }
    return q;
}

// Runs scan_token over p to q under another reading mode and puts the old mode back whatever the
// status. The mode is how the caller's choice gets to read_symbols. q is the end of the span on
// entry and the end scan_token reports on return.
int withReadingMode(ProgramInstance* pi, int16_t mode, void* p, void*& q) {
    JpVariables& v = jpVars(pi);
    const int16_t saved = v.reading_mode.value.i16;
    v.reading_mode.value.i16 = mode;
    const int status = scan_token(pi, p, q);
    v.reading_mode.value.i16 = saved;
    return status;
}

// Mode 2 has no type filter in read_symbols, so vowels are read by name too, which mode 0 would
// leave alone.
int spell_letters(ProgramInstance* pi, void* p, void*& q) { return withReadingMode(pi, 2, p, q); }

bool closingMark(int name) {
    return name == jpInp("\"") || name == jpInp("\x94") || name == jpInp("'") || name == jpInp(")") ||
           name == jpInp("]");
}

// True when the span stands directly between two equal straight quotes or apostrophes, or between
// \x93 and \x94. A negative neighbour means there is no token on that side, so nothing can match.
bool matching_quotes_test(ProgramInstance* pi, void* p, void* q) {
    const int before = jpInpBefore(pi, p);
    const int after = jpInpAfter(pi, q);
    if (before < 0 || after < 0) return false;
    if (before == after && (before == kInpApostrophe || before == jpInp("\""))) return true;
    return before == jpInp("\x93") && after == jpInp("\x94");
}

// Inserts a blank right after node p.
void insertBlankAfter(ProgramInstance* pi, void* p) {
    // The new node gives the blank a span of its own, from p to n; what followed p now follows n.
    void* n = newNodeAfter(pi, JP_INP, p);
    replace(pi, JP_INP, p, n, {kInpBlank});
}

// Keeps a fresh reading at p from running into the text before it. With "x" in front, a blank goes
// between "x" and the reading. None is added after a blank, at the start of the utterance or when
// one already follows p, and the frame's body reports success in those cases too.
int separate_reading(ProgramInstance* pi, void* p) {
    return jpFrame(pi, [pi, p] {
        const JpVariables& v = jpVars(pi);
        const int before = jpInpBefore(pi, p);
        const bool utteranceStart = p == v.utterance_start.value.ptr || p == v.stream_begin.value.ptr || before < 0;
        if (before == kInpBlank || utteranceStart || isBlankAfter(pi, p)) return true;
        insertBlankAfter(pi, p);
        return true;
    });
}

// Takes one blank per call and leaves q untouched on failure, so process_clause can go on to its
// next handler.
int skip_blank(ProgramInstance* pi, void* p, void*& q) {
    void* t = next(pi, p);
    if (t == nullptr || nameOf(pi, t) != kInpBlank) return PLX_FAILED;
    q = rightOf(t);
    return PLX_DONE;
}

// Turns two blanks right before a into one. process_clause calls it at the top of each turn, so a
// run of three shrinks in steps: after the second blank is passed the two become one, and after
// the third the same happens again. Nodes carrying a text position are kept, so blanks on either
// side of a char_count node stay apart.
int collapse_double_blank(ProgramInstance* pi, void* a) {
    return jpFrame(pi, [pi, a] {
        void* second = tokenBefore(pi, a, JP_INP);
        if (second == nullptr || nameOf(pi, second) != kInpBlank) return true;
        void* between = leftOf(second);
        void* first = tokenBefore(pi, between, JP_INP);
        if (first == nullptr || nameOf(pi, first) != kInpBlank || member(pi, between, JP_CHAR_COUNT)) return true;
        if (plxPrevElement(pi, between, JP_INP) != first) return true;  // other sync nodes between them stay
        return replace(pi, JP_INP, leftOf(first), rightOf(second), {kInpBlank});
    });
}

// Decides whether a mark is read out as a symbol or ends a phrase. For a phrase end it leaves a
// nonzero break_kind, on which process_clause calls build_phrases.
int punctuation_token(ProgramInstance* pi, void* p, void*& q) {
    void* t = next(pi, p);
    if (!isPunct(pi, t)) return PLX_FAILED;
    return jpFrame(pi, [&] {
        JpVariables& v = jpVars(pi);
        void* end = rightOf(t);
        // Kind 10 is outside the range for which process_clause makes words, so a mark that only
        // breaks the phrase gets none. On the paths that read the mark, scan_token changes the
        // kind to 2 and the reading does get words.
        v.token_kind.value.i16 = 10;
        // A mark is read aloud when an intonation phrase boundary already stands at the last word
        // node, when it is enclosed in matching quotes, when text follows it directly as in "a.b",
        // or when a blank precedes it.
        void* wordNode = atOrBefore(pi, p, JP_WORD);
        const bool readAloud = member(pi, wordNode, JP_INTON_PHR) || matching_quotes_test(pi, p, end) ||
                               !word_end_test(pi, end) || jpInpBefore(pi, p) == kInpBlank;
        if (readAloud) {
            // Marks that follow directly are read in the same scan, and break_kind keeps the 0
            // process_clause gave it, so no phrase is built here.
            for (void* u = next(pi, end); isPunct(pi, u); u = next(pi, end)) end = rightOf(u);
            scan_token(pi, p, end);
            q = end;
            return true;
        }
        const int first = nameOf(pi, t);
        auto after = [&]() { return jpInpAfter(pi, end); };
        // Moves end over following tokens as long as their names are in the list; it may move
        // nothing.
        auto passRun = [&](std::initializer_list<int> names) {
            for (;;) {
                const int n = after();
                bool in = false;
                for (int m : names) in = in || n == m;
                if (!in) return;
                end = rightOf(next(pi, end));
            }
        };
        int16_t kind = 0;
        if (first == jpInp(".")) {
            kind = 13;
        } else if (first == jpInp(":")) {
            kind = 7;
        } else if (first == jpInp("?")) {
            kind = 14;
            if (after() == jpInp("?") || after() == jpInp("!")) {
                kind = 15;
                passRun({jpInp("?"), jpInp("!")});
            }
        } else if (first == jpInp("!")) {
            kind = 4;
            passRun({jpInp("!")});
            if (after() == jpInp("?")) {
                kind = 3;
                passRun({jpInp("?"), jpInp("!")});
            }
        } else if (first == jpInp(";")) {
            kind = 8;
        } else if (first == jpInp(",")) {
            kind = 1;
        }
        // The kind is fixed before the marks that follow are skipped, so in "..." the first dot
        // decides and the others are just taken along.
        v.break_kind.value.i16 = kind;
        // skip_closing_marks
        for (void* u = next(pi, end); u != nullptr && (closingMark(nameOf(pi, u)) || isPunct(pi, u));
             u = next(pi, end)) {
            end = rightOf(u);
        }
        // Skipping can uncover text that goes straight on, as in x."a where the quote hid the "a".
        // The marks are then read as symbols and the break is withdrawn, since the word has not
        // ended.
        if (!word_end_test(pi, end)) {
            scan_token(pi, p, end);
            v.break_kind.value.i16 = 0;
        }
        q = end;
        return true;
    });
}

// An apostrophe with a blank or the edge of the text on both sides is read as a symbol. Any other
// one stays in the stream with an undefined character type, so isPunct and isLetter stop matching
// it, and it is passed without a word because token_kind stays 0.
int apostrophe_token(ProgramInstance* pi, void* p, void*& q) {
    void* t = next(pi, p);
    if (t == nullptr || nameOf(pi, t) != kInpApostrophe) return PLX_FAILED;
    return jpFrame(pi, [&] {
        const JpVariables& v = jpVars(pi);
        void* end = rightOf(t);
        const int before = jpInpBefore(pi, p);
        const int after = jpInpAfter(pi, end);
        const bool alone = (before < 0 || before == kInpBlank || p == v.utterance_start.value.ptr) &&
                           (after < 0 || after == kInpBlank || end == v.input_end.value.ptr);
        if (alone) {
            scan_token(pi, p, end);
        } else {
            setField(pi, JP_INP, t, JP_INP_CHARACTER_TYPE, JP_CT_UNDEFINED);
        }
        q = end;
        return true;
    });
}

// Chooses between leaving a run of letters as a word and spelling it. "kore" before a blank has
// vowels and stays as written; a run of several letters with neither vowel nor glide is spelled,
// and so is a run that does not stop at a word end.
int letter_token(ProgramInstance* pi, void* p, void*& q) {
    if (!isLetter(pi, next(pi, p))) return PLX_FAILED;
    return jpFrame(pi, [&] {
        JpVariables& v = jpVars(pi);
        void* end = letterRunEnd(pi, p);
        // Set before any scan because scan_token tests for kind 1 when it decides about a
        // separating blank.
        v.token_kind.value.i16 = 1;
        if (!word_end_test(pi, end)) {
            spell_letters(pi, p, end);
            q = end;
            return true;
        }
        int letters = 0;
        bool voweled = false;
        for (void* n = p; !adjacent(pi, n, end, JP_INP);) {
            void* t = next(pi, n);
            if (t == nullptr) break;
            ++letters;
            const int type = jpInpField(pi, t, JP_INP_LETTER_TYPE);
            voweled = voweled || type == JP_LT_VOW || type == JP_LT_GLID;
            n = rightOf(t);
        }
        // Mode 0 makes read_symbols refuse a vowel, so a lone "a" stays a word of its own while a
        // lone consonant can get its reading.
        if (letters == 1) {
            withReadingMode(pi, 0, p, end);
        } else if (!voweled) {
            spell_letters(pi, p, end);
        }
        q = end;
        return true;
    });
}

// The last handler in process_clause: it takes any single token, so it fails only when nothing
// follows p. The \x81 token is consumed without a scan, which leaves token_kind at 0 and makes no
// word.
int other_token(ProgramInstance* pi, void* p, void*& q) {
    void* t = next(pi, p);
    if (t == nullptr) return PLX_FAILED;
    return jpFrame(pi, [&] {
        void* end = rightOf(t);
        if (nameOf(pi, t) != k0x81) scan_token(pi, p, end);
        q = end;
        return true;
    });
}

// Makes word tokens from the letters now in the span, after readings have replaced the symbols.
// Each run of letters becomes one word and anything else is stepped over, so "ab cd" gives two
// words.
int words_from_letters(ProgramInstance* pi, void* start, void* end) {
    return jpFrame(pi, [pi, start, end] {
        JpVariables& v = jpVars(pi);
        if (v.phonetic_word_mode.value.i16 == 1) {
            // The phones of bracketed input take the word over the phone span.
            create_word(pi, start, end);
            v.phonetic_word_mode.value.i16 = 0;
            return true;
        }
        // Mode 2 makes no word for this span. Like mode 1 it is cleared on use, so it affects one
        // call only.
        if (v.phonetic_word_mode.value.i16 == 2) {
            v.phonetic_word_mode.value.i16 = 0;
            return true;
        }
        void* a = start;
        while (a != nullptr && !adjacent(pi, a, end, JP_INP)) {
            void* t = next(pi, a);
            if (t == nullptr) break;
            if (isLetter(pi, t)) {
                // The span may end inside a run (cut at the clause limit): the
                // word stops at its end.
                void* e = letterRunEnd(pi, a, end);
                create_word(pi, a, e);
                a = e;
            } else {
                a = rightOf(t);
            }
        }
        return true;
    });
}

}  // namespace

// True when a word may end at p: at the end of the input, or before a blank, a punctuation mark or
// one of the listed characters. The handlers use it to tell a complete word or a closing mark from
// one with text running on.
bool word_end_test(ProgramInstance* pi, void* p) {
    if (p == jpVars(pi).input_end.value.ptr) return true;
    void* t = next(pi, p);
    if (t == nullptr) return true;
    const int name = nameOf(pi, t);
    if (name == kInpBlank || isPunct(pi, t)) return true;
    switch (byteOfCode(name)) {
    case '(':
    case ')':
    case ']':
    case '}':
    case '/':
    case '_':
    case '+':
    case '=':
    case '>':
    case '\\':
    case '-':
    case 0xAD:
    case 0x96:
    case 0x97:
    case '"':
    case 0x94:
    case 0x99:
    case 0xAE:
    case 0x85: return true;
    default: break;
    }
    // An apostrophe ends the word only if the word also ends after it, so one before a blank
    // counts and one before a letter does not. The recursion passes over several apostrophes in a
    // row.
    return name == kInpApostrophe && word_end_test(pi, rightOf(t));
}

// Replaces the single token between a and b by the characters of its reading. It fails, leaving
// the token, when the span is not exactly one token, when there is no reading or when the reading
// mode excludes its type.
int read_symbols(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    void* p = a->value.ptr;
    void* q = b->value.ptr;
    return jpFrame(pi, [pi, p, q] {
        const JpVariables& v = jpVars(pi);
        void* t = next(pi, p);
        if (t == nullptr || rightOf(t) != q) return false;
        const int name = nameOf(pi, t);
        if (jpReadingClass(static_cast<uint8_t>(name)) == 0) return false;
        const char* reading = jpSymbolReading(byteOfCode(name));
        if (reading == nullptr) return false;
        const int type = typeOf(pi, t);
        // Mode 1 lets through only digits, letters and fractions, and mode 0 everything but vowel
        // letters. Other modes, such as the 2 used for spelling, exclude nothing.
        switch (v.reading_mode.value.i16) {
        case 1:
            if (type != JP_CT_DIGIT && type != JP_CT_LETTER && type != JP_CT_FRACTION) return false;
            break;
        case 0:
            if (type == JP_CT_LETTER && jpInpField(pi, t, JP_INP_LETTER_TYPE) == JP_LT_VOW) return false;
            break;
        default: break;
        }
        // A reading longer than 64 characters is cut at the size of this buffer.
        uint8_t codes[64];
        int count = 0;
        for (const char* c = reading; *c != '\0' && count < 64; ++c)
            codes[count++] = kCodeOfByte[static_cast<uint8_t>(*c)];
        if (!replaceCodes(pi, JP_INP, p, q, codes, count)) return false;
        // Done after the replacement, so the blank goes in front of the whole reading; p is still
        // its left node.
        separate_reading(pi, p);
        return true;
    });
}

// Offers each token from p to q to the symbol rules and counts characters against the clause limit
// on the way. Tokens without a reading simply stay, as the dispatcher's result is not used.
int scan_token(ProgramInstance* pi, void* p, void*& q) {
    return jpFrame(pi, [&] {
        JpVariables& v = jpVars(pi);
        int16_t m = 0, n = 0;
        void* end = q;
        count_chars_between(pi, p, end, m, n);
        void* a = p;
        while (!adjacent(pi, a, end, JP_INP)) {
            void* t = next(pi, a);
            if (t == nullptr) break;
            // Both nodes are taken before the dispatch, which may put a whole reading between
            // them. Going on from b skips that reading, so its letters are not read a second time.
            void* start = leftOf(t);
            void* b = rightOf(t);
            TypedSlot left = node(start), right = node(b);
            dispatch_read_symbols(pi, &left, &right);
            n = static_cast<int16_t>(n - 1);
            scan_char_count(pi, start, b, end, m, n);
            if (v.clause_limit_reached.value.i16 != 0 || b == end) break;
            a = b;
        }
        if (v.clause_limit_reached.value.i16 == 0) {
            // Separates the scanned part from text that follows directly. In "5a" the digit is
            // scanned with token_kind 0, so a blank goes in before "a"; otherwise the letters of
            // the reading and the "a" would form one run and one word.
            void* after = next(pi, end);
            const bool stop = after == nullptr || end == v.input_end.value.ptr || nameOf(pi, after) == kInpBlank ||
                              isPunct(pi, after) || (v.token_kind.value.i16 == 1 && isLetter(pi, after));
            if (!stop && !word_end_test(pi, end)) insertBlankAfter(pi, end);
        }
        // Set last, since the test above needs the caller's kind. The value 2 makes process_clause
        // call words_from_letters for the span.
        v.token_kind.value.i16 = 2;
        q = end;
        return true;
    });
}

// Handles a token marked as coming after a slash, together with all that follows it up to the
// blank. Everything in that span is read in mode 2, vowels and punctuation included.
int afterslash_test(ProgramInstance* pi, void* p, void*& q) {
    void* t = next(pi, p);
    if (t == nullptr || jpInpField(pi, t, JP_INP_AFTERSLASH) != JP_AFTERSLASH_YES) return PLX_FAILED;
    return jpFrame(pi, [&] {
        // escaped_punctuation: up to a blank or the input end, a punctuation
        // mark right before it staying outside.
        const JpVariables& v = jpVars(pi);
        void* end = rightOf(t);
        for (;;) {
            void* u = next(pi, end);
            if (u == nullptr || end == v.input_end.value.ptr || nameOf(pi, u) == kInpBlank) break;
            if (isPunct(pi, u)) {
                // Looks one token past the mark. In "a.b. c" the first dot has "b" after it and is
                // read with the span, while the second has a blank after it and is left for
                // punctuation_token to end the phrase.
                void* w = next(pi, rightOf(u));
                if (w == nullptr || rightOf(u) == v.input_end.value.ptr || nameOf(pi, w) == kInpBlank) break;
            }
            end = rightOf(u);
        }
        withReadingMode(pi, 2, p, end);
        // withReadingMode has just restored the earlier mode; this drops it, so the text after the
        // escape starts in mode 0 whatever was set before.
        jpVars(pi).reading_mode.value.i16 = 0;
        q = end;
        return true;
    });
}

// Like afterslash_test without the exception for a last punctuation mark: the span runs to the
// blank or the input end and takes that mark in. With a blank right after p it is empty.
int brace_escape_helper(ProgramInstance* pi, void* p, void*& q) {
    return jpFrame(pi, [&] {
        const JpVariables& v = jpVars(pi);
        void* end = p;
        for (void* u = next(pi, end); u != nullptr && end != v.input_end.value.ptr && nameOf(pi, u) != kInpBlank;
             u = next(pi, end)) {
            end = rightOf(u);
        }
        withReadingMode(pi, 2, p, end);
        jpVars(pi).reading_mode.value.i16 = 0;
        q = end;
        return true;
    });
}

int create_word(ProgramInstance* pi, void* p, void* q) {
    return jpFrame(pi, [pi, p, q] {
        JpVariables& v = jpVars(pi);
        // The first node of a word needs a text position, so a node without one is linked into
        // char_count after the nearest earlier node that has it.
        if (!member(pi, p, JP_CHAR_COUNT)) {
            void* before = plxNearestMember(pi, p, JP_CHAR_COUNT, true);
            if (before != nullptr && before != p) linkAfter(pi, p, before, JP_CHAR_COUNT);
        }
        // Both ends must be in the word streams before the records are inserted between them.
        link(pi, p, kWordStreams);
        link(pi, q, kWordStreams);
        insertRecord(pi, JP_WORD, p, q, v.pending_word.slot());
        insertRecord(pi, JP_KLATT, p, q, v.current_klatt.slot());
        // reset_word_record
        plxAssign(pi, v.pending_word.slot(), v.default_word_record.slot());
        // The word record starts again from the default with name 3, so fields set for this word
        // do not carry over to the next. The klatt record is not reset here and serves the
        // following words as it stands.
        jpSetField(pi, v.pending_word.slot(), JP_WORD_NAME, 3);
        return true;
    });
}

// Walks the inp tokens from start to end, lets one handler consume a piece at a time and turns the
// result into words and phrases. It returns early once a phrase is ready, the length control steps
// in or the input end is reached; unprocessed_start then tells the caller where to resume.
int process_clause(ProgramInstance* pi, TypedSlot* startSlot, TypedSlot* endSlot) {
    // The nodes are copied out first because a caller may pass unprocessed_start itself as the
    // slot, and the loop below moves it.
    void* start = startSlot->value.ptr;
    void* end = endSlot->value.ptr;
    return jpFrame(pi, [pi, start, end] {
        JpVariables& v = jpVars(pi);
        if (start == nullptr || end == nullptr) return false;
        // With the input finished and no tokens left there is nothing to walk, but what was
        // already built still has to be triggered as a phrase.
        if (v.input_ended.value.i16 == 1 && countTokens(pi, start, end, JP_INP) <= 0) {
            phrase_trigger(pi, end);
            return true;
        }
        v.clause_at_end.value.i16 = 0;
        void* a = skipForward(pi, start, JP_INP);
        void* b = skipForward(pi, end, JP_INP);
        while (a != b && next(pi, a) != nullptr) {
            // The handlers report through these two fields, so they are cleared each turn; a blank
            // must not inherit the kind of the word before it.
            v.token_kind.value.i16 = 0;
            v.break_kind.value.i16 = 0;
            collapse_double_blank(pi, a);
            // The handlers are tried in order and the first success sets c. Annotations and
            // escapes come before punctuation and letters so that their characters are not taken
            // as plain text, and other_token stands last as the catch-all.
            void* c = nullptr;
            if (skip_blank(pi, a, c) != PLX_DONE && parse_annotation(pi, a, c) != PLX_DONE &&
                parse_escape(pi, a, c) != PLX_DONE && punctuation_token(pi, a, c) != PLX_DONE &&
                apostrophe_token(pi, a, c) != PLX_DONE && letter_token(pi, a, c) != PLX_DONE &&
                other_token(pi, a, c) != PLX_DONE) {
                return true;
            }
            if (c == nullptr || c == a) return true;  // nothing consumed: the clause cannot go on
            // Kinds 1 to 9 stand for text that was kept or read as letters. Kind 0 (blanks, passed
            // tokens) and kind 10 (phrase marks) make no words.
            if (v.token_kind.value.i16 > 0 && v.token_kind.value.i16 < 10) words_from_letters(pi, a, c);
            // Moved only after the words of this piece exist, so a later call neither repeats nor
            // skips it.
            v.unprocessed_start.value.ptr = c;
            if (c == v.input_end.value.ptr) v.clause_at_end.value.i16 = 1;
            if (phrase_length_control(pi, c) == PLX_DONE) return true;
            // Runs after the words of the piece are made, so the phrase can include them.
            if (v.break_kind.value.i16 != 0) build_phrases(pi, a, c);
            if (v.clause_at_end.value.i16 == 1) {
                // At the end of the text read so far the clause is only linked up if more input
                // may come. If the input is finished, the rest is triggered as a phrase unless one
                // is already ready.
                if (v.input_ended.value.i16 == 0) {
                    link_clause_end(pi, v.unprocessed_start.value.ptr, c);
                } else if (v.phrases_ready.value.i16 != 1) {
                    phrase_trigger(pi, end);
                }
                return true;
            }
            if (v.phrases_ready.value.i16 == 1) return true;
            a = skipForward(pi, c, JP_INP);
        }
        return true;
    });
}

}  // namespace jp
