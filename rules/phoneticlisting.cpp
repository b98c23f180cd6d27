// The phonetic listing: the phones of the region just processed written to
// logical file sprout in the notation of bracketed input, with syllable and
// accent marks, stress commands and the copied pause and accent commands.
#include <string>

#include "rules/concatlisting.h"
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/ruleio.h"

namespace jp {

using namespace jpw;

namespace {

// Walks the phones of one clause from left to right and writes each to the sprout file at once, so
// the order of the calls is the order of the text. sprout_phrase drives the walk: at a word start
// it puts the stress command and the opening bracket, at a syllable start a point and a digit,
// then has sprout_phones spell the phone, and at a word end it closes the bracket and copies the
// commands that follow. The position is kept in phone_start and phone_end of the shared variables,
// and sprout_phones may push phone_end further when it spells two phones as one.
void write(ProgramInstance* pi, const std::string& text) { plxPrintString(pi, jpFile(pi, kJpSprout), text.c_str()); }

int ph(ProgramInstance* pi, void* t, int f) { return field(pi, JP_PHONE, t, f); }

// The last node of the run of phone sync nodes from `from` up to `to` that
// is a member of s, or null.
void* memberInRun(ProgramInstance* pi, void* from, void* to, int s) {
    // The walk stops at the first phone token, so the nodes seen have nothing but empty phone
    // positions between them. With several members of s in the run, the one nearest the next phone
    // wins.
    void* found = nullptr;
    for (void* n = from; n != nullptr;) {
        if (member(pi, n, s)) found = n;
        if (n == to) return found;
        void* e = plxNextElement(pi, n, JP_PHONE);
        if (e == nullptr || !plxIsSyncNode(e)) return found;
        n = e;
    }
    return found;
}

bool inRun(ProgramInstance* pi, void* from, void* to, void* target) {
    for (void* n = from; n != nullptr;) {
        if (n == target) return true;
        if (n == to) return false;
        void* e = plxNextElement(pi, n, JP_PHONE);
        if (e == nullptr || !plxIsSyncNode(e)) return false;
        n = e;
    }
    return false;
}

// sprout_copy_annotations: the punctuation that owns its pause, and the
// pause, accent and percent commands, between a and b.
void sprout_inter_word(ProgramInstance* pi, void* a, void* b) {
    jpFrame(pi, [pi, a, b] {
        std::string out;
        void* n = a;
        while (!adjacent(pi, n, b, JP_INP)) {
            void* t = tokenAfter(pi, n, JP_INP);
            // Past a, a token that starts at a word node belongs to the next word, and copying
            // stops there even if b is not yet reached.
            if (t == nullptr || (n != a && member(pi, leftOf(t), JP_WORD))) break;
            const int name = jpInpField(pi, t, JP_INP_NAME);
            if (jpInpField(pi, t, JP_INP_CHARACTER_TYPE) == JP_CT_PUNCT) {
                // A mark is copied only when exactly one phone, the pause made for it, lies over
                // its own span. A mark with no phone of its own leaves no trace in the listing.
                if (countTokens(pi, leftOf(t), rightOf(t), JP_PHONE) == 1) out += kJpInpNames[name];
            } else if (name == kInpBackquote) {
                void* c = tokenAfter(pi, rightOf(t), JP_INP);
                const int command = c != nullptr ? jpInpField(pi, c, JP_INP_NAME) : -1;
                void* d = c != nullptr ? tokenAfter(pi, rightOf(c), JP_INP) : nullptr;
                // The letter p alone is not enough: a digit must follow it. The other four
                // commands are taken on their first character.
                const bool pause =
                    command == jpInp("p") && d != nullptr && jpInpField(pi, d, JP_INP_CHARACTER_TYPE) == JP_CT_DIGIT;
                if (pause || command == jpInp("a") || command == jpInp("A") || command == jpInp("%") ||
                    command == jpInp("#")) {
                    out += ' ';
                    // Copies the whole command up to the next blank or up to b. Moving t along
                    // makes the outer loop resume after the last character copied, so none is read
                    // twice.
                    for (void* u = t; u != nullptr && jpInpField(pi, u, JP_INP_NAME) != kInpBlank;
                         u = tokenAfter(pi, rightOf(u), JP_INP)) {
                        if (adjacent(pi, leftOf(u), b, JP_INP)) break;
                        out += kJpInpNames[jpInpField(pi, u, JP_INP_NAME)];
                        t = u;
                    }
                }
            }
            n = rightOf(t);
        }
        if (!out.empty()) write(pi, out);
        return false;  // the copying step always ends by failing
    });
}

// The intonation-phrase group of the word that starts at p: the acc
// phrases up to and including the next typed one. Its number of words.
int groupWords(ProgramInstance* pi, void* p) {
    void* t = tokenAfter(pi, atOrBefore(pi, p, JP_INTON_PHR), JP_INTON_PHR);
    if (t == nullptr) return 1;
    // The one counted here stands for the closing phrase, which neither loop counts. With two
    // accent phrases and a closing one, a word in the second gives 1 + 1 before + 1 from t on = 3;
    // a word in the closing one gives 1 + 2 + 0 = 3.
    int count = 1;
    for (void* u = tokenBefore(pi, leftOf(t), JP_INTON_PHR);
         u != nullptr && field(pi, JP_INTON_PHR, u, JP_IP_TYPE) == JP_PT_ACC;
         u = tokenBefore(pi, leftOf(u), JP_INTON_PHR)) {
        ++count;
    }
    for (void* u = t; u != nullptr && field(pi, JP_INTON_PHR, u, JP_IP_TYPE) == JP_PT_ACC;
         u = tokenAfter(pi, rightOf(u), JP_INTON_PHR)) {
        ++count;
    }
    return count;
}

void sprout_stress_mark(ProgramInstance* pi, void* p) {
    // A word alone in its group has no neighbour to be weighed against, so its level is not
    // written.
    if (groupWords(pi, p) == 1) return;
    void* word = tokenAfter(pi, atOrBefore(pi, p, JP_WORD), JP_WORD);
    if (word == nullptr) return;
    const int level = field(pi, JP_WORD, word, JP_WORD_STRESS_LEVEL);
    if (level == 1) return;
    // Level 1 was passed over above as the unmarked case. Level 2 gives "`2 ", level 0 gives "`0
    // ", and a negative level gives "`00 ", which keeps it apart from 0.
    write(pi, level < 0 ? "`00 " : "`" + std::to_string(level) + " ");
}

// Thins out runs of syllables valued 1. For values 1 1 0 inside a phrase, the first becomes 0
// because an accented one follows, and the second stays 1. At the start of a phrase the first
// stays 1 if its vowel is short and becomes 0 if it is long. Values other than 1 pass unchanged.
int phrase_boundary_value(ProgramInstance* pi, void* p, void* syllable) {
    const int name = field(pi, JP_SYLLABLE, syllable, 0);
    if (name != 1) return name;
    void* q = rightOf(syllable);
    void* next = tokenAfter(pi, q, JP_SYLLABLE);
    // The next syllable counts only if it starts where this one ends, empty positions aside; one
    // beyond a gap does not lower this one.
    const bool nextAccented =
        next != nullptr && leftOf(next) == skipForward(pi, q, JP_SYLLABLE) && field(pi, JP_SYLLABLE, next, 0) == 1;
    if (!nextAccented && !member(pi, q, JP_INTON_PHR)) return name;
    if (!member(pi, p, JP_INTON_PHR)) return 0;
    // Searches backwards from the syllable's end for its last vowel, passing over closing
    // consonants. If no vowel is found the value is 0.
    void* vowel = tokenBefore(pi, atOrBefore(pi, q, JP_PHONE), JP_PHONE);
    while (vowel != nullptr && ph(pi, vowel, JP_PH_CLASS) != JP_CLASS_VOW)
        vowel = tokenBefore(pi, leftOf(vowel), JP_PHONE);
    return vowel != nullptr && ph(pi, vowel, JP_PH_LENGTH) != JP_LONG ? 1 : 0;
}

}  // namespace

// Hands back the value itself and not a PLX status, so a result of 0 or 1 must not be read as
// failure or success.
int jp_phrase_boundary_value(ProgramInstance* pi, void* p, void* s) { return phrase_boundary_value(pi, p, s); }

int sprout_phones(ProgramInstance* pi, TypedSlot* pSlot, TypedSlot* qSlot) {
    void* p = pSlot->value.ptr;
    return jpFrame(pi, [pi, p, qSlot] {
        void* t = tokenAfter(pi, p, JP_PHONE);
        if (t == nullptr) return false;
        std::string out;
        if (ph(pi, t, JP_PH_AFTER) == JP_AFTER_H) out += "h";
        const int name = ph(pi, t, JP_PH_NAME);
        if (ph(pi, t, JP_PH_LENGTH) == JP_LONG) {
            switch (name) {
            case JP_PN_A: out += "A"; break;
            case JP_PN_E: out += "E"; break;
            case JP_PN_I: out += "I"; break;
            case JP_PN_O: out += "O"; break;
            case JP_PN_U: out += "U"; break;
            default: break;
            }
        } else if (name == JP_PN_C) {
            // The same letter as for H: spell in phonetic input picks between the two phones by
            // whether i or y follows.
            out += "h";
        } else {
            void* second = tokenAfter(pi, rightOf(t), JP_PHONE);
            const int next = second != nullptr ? ph(pi, second, JP_PH_NAME) : -1;
            // The quotes make the two letters one group, which phonetic_input hands on as a single
            // spelling. Without them t and s would be read back as two separate phones.
            const char* pair = name == JP_PN_T && next == JP_PN_S    ? "'ts'"
                               : name == JP_PN_T && next == JP_PN_SH ? "'tS'"
                               : name == JP_PN_D && next == JP_PN_ZH ? "'dZ'"
                                                                     : nullptr;
            if (pair != nullptr) {
                out += pair;
                // Moves the caller's end past the second phone; otherwise the next turn of the
                // walk would write it again.
                qSlot->value.ptr = rightOf(second);
            } else {
                out += kJpPhoneNames[name];
            }
        }
        write(pi, out);
        return true;
    });
}

int sprout_phrase(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        JpVariables& v = jpVars(pi);
        void* clauseEnd = v.clause_end.value.ptr;
        if (clauseEnd == nullptr) return true;
        void* runStart = v.utterance_start.value.ptr;
        v.phone_start.value.ptr = skipForward(pi, runStart, JP_PHONE);
        void* e = skipForward(pi, clauseEnd, JP_PHONE);
        while (v.phone_start.value.ptr != e) {
            void* t = tokenAfter(pi, v.phone_start.value.ptr, JP_PHONE);
            if (t == nullptr) break;
            // A phone that starts at or after the clause end belongs to the next clause and is
            // left for its listing.
            if (!precedes(pi, leftOf(t), clauseEnd)) break;
            void* start = leftOf(t);
            if (ph(pi, t, JP_PH_NAME) == JP_PN_PAUSE) {
                // Pauses are not spelled. Restarting the run behind the pause keeps word and
                // syllable nodes in front of it from being taken as starts of the next phone.
                runStart = rightOf(t);
                v.phone_start.value.ptr = skipForward(pi, runStart, JP_PHONE);
                continue;
            }
            // Set before sprout_phones runs, since that changes the slot only for a pair and
            // otherwise leaves this value standing.
            v.phone_end.value.ptr = rightOf(t);
            // A word or syllable begins here when any node of the run passed
            // since the last phone is one of its nodes: an absorbed h leaves an
            // empty position in front of the phone.
            if (void* w = memberInRun(pi, runStart, start, JP_WORD)) {
                // Text before the clause's first word follows no word end, so it is copied here.
                // For later words the copy made at the preceding word end has already covered the
                // gap.
                if (inRun(pi, runStart, start, v.clause_start.value.ptr))
                    sprout_inter_word(pi, v.utterance_start.value.ptr, w);
                sprout_stress_mark(pi, w);
                write(pi, "`[");
            }
            if (void* s = memberInRun(pi, runStart, start, JP_SYLLABLE)) {
                void* syllable = tokenAfter(pi, s, JP_SYLLABLE);
                if (syllable != nullptr) write(pi, "." + std::to_string(phrase_boundary_value(pi, s, syllable)));
            }
            TypedSlot from = node(start);
            sprout_phones(pi, &from, &v.phone_end);
            // Read again from the variable because a pair may have moved it.
            void* end = v.phone_end.value.ptr;
            if (member(pi, end, JP_WORD)) {
                write(pi, "]");
                sprout_inter_word(pi, end, skipForward(pi, end, JP_WORD));
            }
            if (end == clauseEnd || end == e) break;
            // The run starts at the end node itself, so a word or syllable that begins exactly
            // where the last one ended is still found.
            runStart = end;
            v.phone_start.value.ptr = skipForward(pi, end, JP_PHONE);
        }
        return true;
    });
}

}  // namespace jp
