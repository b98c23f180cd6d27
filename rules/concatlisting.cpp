// The concatenative listing: each intonation phrase written to logical file
// consprout as text (phrase type, words, phones with their durations,
// accents, pauses, F0 points, text positions and romaji) for a host that
// joins recorded units itself.
#include <cstring>
#include <string>
#include <vector>

#include "rules/concatlisting.h"
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "rules/prosodycontext.h"
#include "synth/engineexternals.h"
#include "synth/runtime/cursors.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/ruleio.h"
#include "synth/runtime/valuenames.h"

namespace jp {

using namespace jpw;

namespace {

// The text is handed over as a C string, so a zero byte inside it would cut the output short.
void write(ProgramInstance* pi, const std::string& text) { plxPrintString(pi, jpFile(pi, kJpConsprout), text.c_str()); }

std::string num(int32_t n) { return std::to_string(n); }

int ph(ProgramInstance* pi, void* t, int f) { return jpp::ph(pi, t, f); }
const char* phoneName(ProgramInstance* pi, void* t) {
    // A name outside the table gives an empty string, so nothing is printed for it and matchGroup
    // does not match it.
    const int n = ph(pi, t, JP_PH_NAME);
    return n >= 0 && n < JP_PHONE_NAME_COUNT ? kJpPhoneNames[n] : "";
}

// The phone sync node that follows n directly (the end of its transition
// gap), or null.
void* gapEnd(ProgramInstance* pi, void* n) { return jpp::gapEndAfter(pi, n); }

// Writes the position with no space after it and hands marks back unreported, because the caller
// decides when the index marks go out: consprout_word_entry closes its entry first,
// consprout_word_position reports them before the space.
void consprout_position(ProgramInstance* pi, void* q, int16_t& marks) {
    JpVariables& v = jpVars(pi);
    int16_t pos = 0;
    text_pos_of_token(pi, q, pos, v.last_reported_orig.value.i16, v.last_reported_index.value.i16, marks);
    write(pi, "w" + num(pos));
}

void consprout_word_position(ProgramInstance* pi, void* q) {
    int16_t marks = 0;
    consprout_position(pi, q, marks);
    index_mark_reports(pi, marks);
    write(pi, " ");
}

// The ",t" part for the gap from p2 to z; an aspirated next phone takes the
// gap as its own "h(p" part instead.
void consprout_gap(ProgramInstance* pi, void* p2, void* z) {
    // consprout_aspiration lists this gap when the next phone is written, so writing it here too
    // would count its time twice.
    if (ph(pi, tokenAfter(pi, p2, JP_PHONE), JP_PH_AFTER) == JP_AFTER_H) return;
    const int32_t ms = jpp::msSum(pi, p2, z);
    if (ms != 0) write(pi, ",t" + num(ms));
}

// Lists the pauses from x up to the limit set by the next word. When the phone after x is not a
// pause it writes nothing and returns false, so callers can call it without testing first.
int consprout_pauses(ProgramInstance* pi, void* x) {
    return jpFrame(pi, [pi, x] {
        JpVariables& v = jpVars(pi);
        if (!jpp::isPause(pi, tokenAfter(pi, x, JP_PHONE))) return false;
        void* xs = gapEnd(pi, x);
        if (xs == nullptr) xs = x;
        void* w = atOrAfter(pi, xs, JP_WORD);
        // When xs is itself a word node the limit must be the next one: the following sync node,
        // or the right end of the word token. Otherwise the limit would equal the starting point
        // and the loop below would not run.
        if (w == xs) {
            void* e = plxNextElement(pi, xs, JP_WORD);
            w = e == nullptr ? nullptr : plxIsSyncNode(e) ? e : rightOf(e);
        }
        void* l = w != nullptr ? skipForward(pi, w, JP_PHONE) : nullptr;
        // The walk position is the shared phone_start variable and not a local copy, so the loop
        // changes phone_start as it moves.
        void*& walk = v.phone_start.value.ptr;
        walk = skipForward(pi, xs, JP_PHONE);
        const bool pseudo = v.utterance_end_flag.value.i16 == 1;
        while (walk != nullptr && walk != l) {
            void* t = jpp::phoneAfter(pi, walk, JP_CHAR_COUNT);
            // A null l means there is no word limit, and the walk then ends when the phones run
            // out.
            if (t == nullptr || (l != nullptr && !precedes(pi, leftOf(t), l))) break;
            // Other phones before the limit are passed over together with their transition gap;
            // they are listed by consprout_phone.
            if (!jpp::isPause(pi, t)) {
                void* after = rightOf(t);
                void* g = gapEnd(pi, after);
                walk = g != nullptr ? g : after;
                continue;
            }
            void* last = t;
            // Adjacent pauses become one item: pauses of 200 and 300 with no timed gap between
            // them are listed as "#(p500".
            for (void* u = jpp::phoneAfter(pi, rightOf(last), JP_CHAR_COUNT); jpp::isPause(pi, u);
                 u = jpp::phoneAfter(pi, rightOf(last), JP_CHAR_COUNT)) {
                last = u;
            }
            void* pe = rightOf(last);
            v.listing_duration.value.i32 = jpp::msSum(pi, walk, pe);
            // With the utterance end flag at 1 the pause is wrapped as a phrase entry of its own,
            // in the same layout as consprout_phrase: type ".", number 0, one F0 point (0,0) and
            // an empty text part between the percent signs.
            if (pseudo) write(pi, "{. 0 ");
            write(pi, "#(p" + num(v.listing_duration.value.i32));
            void* g = gapEnd(pi, pe);
            if (g == nullptr) g = pe;
            consprout_gap(pi, pe, g);
            write(pi, ") ");
            consprout_word_position(pi, g);
            if (pseudo) write(pi, "} (0,0) % % ");
            if (g == w) break;
            walk = g;
        }
        return true;
    });
}

void consprout_syllable_mark(ProgramInstance* pi, void* p) {
    void* s = tokenAfter(pi, p, JP_SYLLABLE);
    if (s == nullptr) return;
    write(pi, "." + num(jp_phrase_boundary_value(pi, p, s)) + " ");
}

// Lists the gap in front of an aspirated phone as a separate item, so a gap of 30 gives "h(p30) ".
// It has to run before the phone's own spelling is written.
bool consprout_aspiration(ProgramInstance* pi, void* p) {
    if (ph(pi, tokenAfter(pi, p, JP_PHONE), JP_PH_AFTER) != JP_AFTER_H) return false;
    write(pi, "h(p" + num(jpp::msSum(pi, skipBack(pi, p, JP_PHONE), p)) + ") ");
    return true;
}

// Splits a long vowel into two items after consprout_spelling has written the plain vowel. A d of
// 121 gives "(p60,t0) a:" and leaves 61 in d for the second item, so the odd millisecond is kept
// and the total does not change.
void consprout_long_vowel_half(ProgramInstance* pi, void* p, int32_t& d) {
    void* t = tokenAfter(pi, p, JP_PHONE);
    if (!jpp::isLong(pi, t)) return;
    const int32_t h = d / 2;
    write(pi, "(p" + num(h) + ",t0) ");
    switch (ph(pi, t, JP_PH_NAME)) {
    case JP_PN_A: write(pi, "a:"); break;
    case JP_PN_E: write(pi, "e:"); break;
    case JP_PN_I: write(pi, "i:"); break;
    case JP_PN_O: write(pi, "o:"); break;
    case JP_PN_U: write(pi, "u:"); break;
    default: break;
    }
    d -= h;
}

// One phone item for the phone or group after p; z := the end of its gap,
// or the phone's end when no gap follows, so that the walk moves on.
void consprout_phone(ProgramInstance* pi, void* p, void*& p2, void*& z) {
    JpVariables& v = jpVars(pi);
    consprout_aspiration(pi, p);
    // p2 comes in as the end of the single phone; consprout_spelling moves it only when a group
    // such as "ky" matched, so the duration below covers the whole group.
    TypedSlot from = node(p), to = node(p2);
    consprout_spelling(pi, &from, &to);
    p2 = to.value.ptr;
    void* last = tokenBefore(pi, p2, JP_PHONE);
    // The last phone of the group decides about the burst, and its time is taken out of the main
    // part: 90 in total with a burst of 20 is listed as "(p70,b20". A group that ends in a
    // fricative, such as "ts", has no burst part.
    const int32_t burst = jpp::isStop(pi, last) ? ph(pi, last, JP_PH_DURATION) : 0;
    v.listing_duration.value.i32 = jpp::msSum(pi, p, p2) - burst;
    consprout_long_vowel_half(pi, p, v.listing_duration.value.i32);
    write(pi, "(p" + num(v.listing_duration.value.i32));
    if (burst != 0) write(pi, ",b" + num(burst));
    void* g = gapEnd(pi, p2);
    z = g != nullptr ? g : p2;
    consprout_gap(pi, p2, z);
    write(pi, ") ");
}

// The syllable node in the run of phone sync nodes in front of the phone
// that starts at `start`: an absorbed h leaves its gap before p, so the
// syllable may begin there.
void* syllableNode(ProgramInstance* pi, void* p, void* start) {
    // Goes forward from the earliest candidate to start and returns the first node that also
    // belongs to the syllable stream. Meeting a phone token instead of a sync node ends the run,
    // and the null result means no syllable mark is written.
    for (void* n = skipBack(pi, p, JP_PHONE); n != nullptr;) {
        if (member(pi, n, JP_SYLLABLE)) return n;
        if (n == start) return nullptr;
        void* e = plxNextElement(pi, n, JP_PHONE);
        if (e == nullptr || !plxIsSyncNode(e)) return nullptr;
        n = e;
    }
    return nullptr;
}

void consprout_word_entry(ProgramInstance* pi, void* x, void* y) {
    void* word = tokenBefore(pi, y, JP_WORD);
    // A zeroed record stands in when no word token ends at y, so the two fields can still be
    // formatted.
    std::vector<unsigned char> blank(static_cast<size_t>(kJpRecordSize[JP_WORD]), 0);
    const unsigned char* record = word != nullptr ? plxTokenRecord(word) : blank.data();
    write(pi, "<" + plxFormatField(pi, record, JP_WORD, JP_WORD_CATEGORY) + "," +
                  plxFormatField(pi, record, JP_WORD, JP_WORD_STRESS_LEVEL) + " [");
    void* p = skipForward(pi, x, JP_PHONE);
    void* e = skipForward(pi, y, JP_PHONE);
    // Stays at x when the word has no phones, so the text position below still has a node to start
    // from.
    void* z = x;
    while (p != nullptr && p != e) {
        void* t = tokenAfter(pi, p, JP_PHONE);
        if (t == nullptr || !precedes(pi, leftOf(t), e)) break;
        void* p2 = rightOf(t);
        // The syllable mark must come before the phone item, since it belongs to the syllable that
        // starts with this phone.
        if (void* s = syllableNode(pi, p, leftOf(t))) consprout_syllable_mark(pi, s);
        consprout_phone(pi, p, p2, z);
        p = z;
    }
    write(pi, "] ");
    int16_t marks = 0;
    consprout_position(pi, atOrAfter(pi, z, JP_CHAR_COUNT), marks);
    write(pi, "> ");
    // The index marks are reported after the closing bracket, so the entry is complete in the file
    // by then.
    index_mark_reports(pi, marks);
    consprout_pauses(pi, y);
}

void consprout_f0_points(ProgramInstance* pi, void* p, void* p3) {
    JpVariables& v = jpVars(pi);
    void*& origin = v.f0_origin.value.ptr;
    // The first time of a phrase that opens the clause counts from the utterance start, which
    // takes in what lies before the phrase; other phrases count from their own start.
    origin = p == v.clause_start.value.ptr ? v.utterance_start.value.ptr : p;
    void* end = skipForward(pi, p3, JP_F0);
    for (void* n = skipForward(pi, p, JP_F0); n != nullptr && n != end;) {
        void* t = tokenAfter(pi, n, JP_F0);
        if (t == nullptr) break;
        // Rounds to the nearest ten and drops the last digit: 1234 becomes 123 and 1236 becomes
        // 124.
        const int32_t value = (field(pi, JP_F0, t, 0) + 5) / 10;
        write(pi, "(" + num(jpp::msSum(pi, origin, leftOf(t))) + "," + num(value) + ")");
        // Later times are distances from the end of the previous point, not from the phrase start.
        origin = rightOf(t);
        n = skipForward(pi, rightOf(t), JP_F0);
    }
}

// The word tokens from a to b, both moved over word sync nodes.
template <class Each> void eachWord(ProgramInstance* pi, void* a, void* b, Each&& each) {
    // A null end places no limit, and the loop then stops where no further word token is found.
    void* end = skipForward(pi, b, JP_WORD);
    for (void* n = skipForward(pi, a, JP_WORD); n != nullptr && n != end;) {
        void* w = tokenAfter(pi, n, JP_WORD);
        if (w == nullptr) break;
        each(w);
        n = skipForward(pi, rightOf(w), JP_WORD);
    }
}

// One phrase entry. Its words and F0 points are those from the phrase's
// own start, so that a listing of several phrases names each word once.
void consprout_phrase(ProgramInstance* pi, void* t) {
    JpVariables& v = jpVars(pi);
    void* p = leftOf(t);
    void* p2 = rightOf(t);
    void* p3 = nullptr;
    // The phrase must be followed directly by another sync node p3. When a token or nothing
    // follows, the phrase is not listed at all.
    if (void* e = plxNextElement(pi, p2, JP_INTON_PHR); e != nullptr && plxIsSyncNode(e)) p3 = e;
    if (p3 == nullptr) return;
    write(pi, "{" + plxFormatField(pi, plxTokenRecord(t), JP_INTON_PHR, JP_IP_TYPE) + " " +
                  num(field(pi, JP_INTON_PHR, t, JP_IP_NAME)));
    // "$" marks the phrase whose end is the end of the clause.
    if (p2 == v.clause_end.value.ptr) write(pi, "$");
    write(pi, " ");
    // Phrase number 1 takes in the pauses at the start of the utterance, ahead of its own words.
    if (field(pi, JP_INTON_PHR, t, JP_IP_NAME) == 1) consprout_pauses(pi, v.utterance_start.value.ptr);
    eachWord(pi, p, p3, [&](void* w) { consprout_word_entry(pi, leftOf(w), rightOf(w)); });
    write(pi, "} ");
    consprout_f0_points(pi, p, p3);
    write(pi, " %");
    // The second pass prints the inp tokens of the words and stops at p2, while the entries above
    // ran on to p3. The cursors bound what plxPrintTokens prints, so they are set anew for each
    // word.
    eachWord(pi, p, p2, [&](void* w) {
        write(pi, " ");
        TypedSlot l = node(leftOf(w)), r = node(rightOf(w));
        plxSetCursors(pi, &l, &r);
        plxPrintTokens(pi, jpFile(pi, kJpConsprout), JP_INP, JP_INP_NAME, "");
    });
    write(pi, " % ");
}

}  // namespace

int consprout_utterance_start(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        void* q = atOrAfter(pi, skipForward(pi, v.utterance_start.value.ptr, JP_PHONE), JP_CHAR_COUNT);
        consprout_word_position(pi, q);
        if (v.utterance_end_flag.value.i16 == 1) consprout_pauses(pi, v.utterance_start.value.ptr);
        return true;
    });
}

// Walks the phrase tokens between the two nodes. When no word lies between the utterance start and
// a, the start position is written first. The host is notified at the end even when a null bound
// means that no phrase was listed.
int consprout_listing(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    void* from = a->value.ptr;
    void* to = b->value.ptr;
    return jpFrame(pi, [pi, from, to] {
        JpVariables& v = jpVars(pi);
        if (from != nullptr && skipBack(pi, from, JP_WORD) == v.utterance_start.value.ptr)
            consprout_utterance_start(pi);
        if (from != nullptr && to != nullptr) {
            void* p = skipForward(pi, from, JP_INTON_PHR);
            void* e = skipForward(pi, to, JP_INTON_PHR);
            for (void* n = p; n != nullptr && n != e;) {
                void* t = tokenAfter(pi, n, JP_INTON_PHR);
                if (t == nullptr) break;
                consprout_phrase(pi, t);
                n = skipForward(pi, rightOf(t), JP_INTON_PHR);
            }
        }
        hostNotify(pi);
        return true;
    });
}

namespace {

// Unused places in phones are null and end the match; text is what the listing prints for the
// group.
struct Group {
    const char* phones[3];
    const char* text;
};

// Left column of the table first, then the right one.
constexpr Group kGroups[] = {
    {{"b", "y"}, "by"},  {{"t", "S"}, "ch"},       {{"d", "y"}, "dy"},      {{"g", "y"}, "gy"},
    {{"h", "y"}, "hy"},  {{"d", "Z"}, "j"},        {{"k", "y"}, "ky"},      {{"m", "y"}, "my"},
    {{"n", "y"}, "ny"},  {{"p", "y"}, "py"},       {{"r", "y"}, "ry"},      {{"t", "s"}, "ts"},
    {{"b", "b"}, "Qb"},  {{"t", "t", "S"}, "Qch"}, {{"d", "d", "Z"}, "Qj"}, {{"d", "d"}, "Qd"},
    {{"f", "f"}, "Qf"},  {{"g", "g"}, "Qg"},       {{"h", "h"}, "Qh"},      {{"k", "k", "y"}, "Qky"},
    {{"k", "k"}, "Qk"},  {{"p", "p", "y"}, "Qpy"}, {{"p", "p"}, "Qp"},      {{"s", "s"}, "Qs"},
    {{"S", "S"}, "Qsh"}, {{"t", "t", "s"}, "Qts"}, {{"t", "t"}, "Qt"},      {{"z", "z"}, "Qz"},
};

// The end of the group's phones after t, or null when they do not match.
void* matchGroup(ProgramInstance* pi, void* t, const Group& g) {
    // The phones must follow one another directly. End moves on with each matched phone, so the
    // result is the right end of the last one.
    void* end = nullptr;
    for (const char* want : g.phones) {
        if (want == nullptr) break;
        if (t == nullptr || std::strcmp(phoneName(pi, t), want) != 0) return nullptr;
        end = rightOf(t);
        t = tokenAfter(pi, end, JP_PHONE);
    }
    return end;
}

}  // namespace

// Writes the spelling of the phone at a and moves b only when a group matched, so the caller must
// preset b to the end of the single phone. Returns false when no phone follows a.
int consprout_spelling(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    void* p = a->value.ptr;
    return jpFrame(pi, [pi, p, b] {
        void* t = tokenAfter(pi, p, JP_PHONE);
        if (t == nullptr) return false;
        // Long vowels are settled before the groups; consprout_long_vowel_half adds the second
        // half later.
        if (jpp::isLong(pi, t)) {
            const int n = ph(pi, t, JP_PH_NAME);
            if (n == JP_PN_A || n == JP_PN_E || n == JP_PN_I || n == JP_PN_O || n == JP_PN_U)
                write(pi, phoneName(pi, t));
            return true;
        }
        // The first match wins, so a longer group must stay in front of its own beginning: with
        // "Qk" ahead of "Qky", k k y would be spelled "Qk" and the y listed separately.
        for (const Group& g : kGroups) {
            if (void* end = matchGroup(pi, t, g)) {
                write(pi, g.text);
                b->value.ptr = end;
                return true;
            }
        }
        const int n = ph(pi, t, JP_PH_NAME);
        write(pi, n == JP_PN_C ? "h" : n == JP_PN_NN ? "_n" : n == JP_PN_SH ? "sh" : phoneName(pi, t));
        return true;
    });
}

}  // namespace jp
