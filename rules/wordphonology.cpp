// Word phonology: a word's letters to phones with their length and accent
// marks, the syllables over them, the devoicing of high vowels, the
// folding of h into the phone after it, and the syllables' accent as the
// phones' stress.
#include <cstring>

#include "rules/commands.h"
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "synth/runtime/multistream.h"

namespace jp {

using namespace jpw;

namespace {

// Letter codes in the input stream. Both can stand between a vowel and its accent mark, and a Q
// also borrows its phone from the consonant after it.
constexpr uint8_t kQ = jpInp("Q");
constexpr uint8_t kN = jpInp("N");

void* nextPhone(ProgramInstance* pi, void* n) { return tokenAfter(pi, n, JP_PHONE); }
void* prevPhone(ProgramInstance* pi, void* n) { return tokenBefore(pi, n, JP_PHONE); }
int ph(ProgramInstance* pi, void* t, int f) { return field(pi, JP_PHONE, t, f); }
bool isVowel(ProgramInstance* pi, void* t) { return t != nullptr && ph(pi, t, JP_PH_CLASS) == JP_CLASS_VOW; }
bool isConsonant(ProgramInstance* pi, void* t) { return t != nullptr && ph(pi, t, JP_PH_CLASS) == JP_CLASS_CON; }
// A missing token gives -1, so the rules below can compare the names of neighbours without a null
// test; ph itself needs a real token.
int phName(ProgramInstance* pi, void* t) { return t == nullptr ? -1 : ph(pi, t, JP_PH_NAME); }

// True when n, or a sync node of phone joined to it, is a member of s.
bool runMember(ProgramInstance* pi, void* n, int s) {
    if (member(pi, n, s)) return true;
    // Sync nodes with no phone between them are one position for the phones. Both walks stop at
    // the first phone token, so a boundary on the far side of a phone is never found.
    for (void* e = plxNextElement(pi, n, JP_PHONE); e != nullptr && plxIsSyncNode(e);
         e = plxNextElement(pi, e, JP_PHONE)) {
        if (member(pi, e, s)) return true;
    }
    for (void* e = plxPrevElement(pi, n, JP_PHONE); e != nullptr && plxIsSyncNode(e);
         e = plxPrevElement(pi, e, JP_PHONE)) {
        if (member(pi, e, s)) return true;
    }
    return false;
}

// The callers take a and b from the input stream, so both are linked into the phone stream before
// the phone is put between them.
bool insertPhone(ProgramInstance* pi, void* a, void* b, int name) {
    link(pi, a, {JP_PHONE});
    link(pi, b, {JP_PHONE});
    return replace(pi, JP_PHONE, a, b, {static_cast<uint8_t>(name)});
}

// Compares the whole record byte by byte, so two phones of one name that differ in another field
// are not the same here.
bool sameRecord(ProgramInstance* pi, void* a, void* b) {
    return std::memcmp(plxTokenRecord(a), plxTokenRecord(b), static_cast<size_t>(pi->streams[JP_PHONE].recordSize)) ==
           0;
}

// Walks the input letters from start to end. On each turn a and b are the edges of what the new
// phone covers, and b becomes the next a. For a vowel followed by an apostrophe, b moves behind
// the mark, so one stressed phone covers both letters.
int reading_marks_to_phones(ProgramInstance* pi, void* start, void* end) {
    return jpFrame(pi, [pi, start, end] {
        // In this mode the phones of the word are left as they stand; word_back_end sets it for a
        // single word at a time.
        if (jpVars(pi).phonetic_word_mode.value.i16 == 1) return true;
        void* a = start;
        while (a != nullptr && a != end) {
            void* e = plxNextElement(pi, a, JP_INP);
            if (e == nullptr) break;
            if (plxIsSyncNode(e)) {
                a = e;
                continue;
            }
            void* t = e;
            void* b = rightOf(t);
            const int name = jpInpField(pi, t, JP_INP_NAME);
            bool stressed = false;
            if (jpInpField(pi, t, JP_INP_LETTER_TYPE) == JP_LT_VOW) {
                void* u = tokenAfter(pi, b, JP_INP);
                const int after = u != nullptr ? jpInpField(pi, u, JP_INP_NAME) : -1;
                // The mark comes directly after the vowel. Moving b past it lets the phone cover
                // the mark, and the loop goes on behind it.
                if (after == kInpApostrophe && rightOf(u) != nullptr && precedes(pi, leftOf(u), end)) {
                    b = rightOf(u);
                    stressed = true;
                } else if (after == kN || after == kQ) {
                    // In a sequence such as a, N, apostrophe, d, the stress belongs to the a. Here
                    // b stays put, so the N still gets its own turn and phone. The mark must end
                    // before the span does and have another letter after it, or the vowel stays
                    // unstressed.
                    void* w = tokenAfter(pi, rightOf(u), JP_INP);
                    if (w != nullptr && jpInpField(pi, w, JP_INP_NAME) == kInpApostrophe &&
                        precedes(pi, rightOf(w), end) && tokenAfter(pi, rightOf(w), JP_INP) != nullptr) {
                        stressed = true;
                    }
                }
            }
            void* consonant = nullptr;
            // Q takes the phone of the consonant after it, even across an apostrophe. Q followed
            // by t gives two t phones in a row, the pair that syllable_nasal_test looks for.
            if (name == kQ) {
                void* u = tokenAfter(pi, b, JP_INP);
                if (u != nullptr && jpInpField(pi, u, JP_INP_NAME) == kInpApostrophe)
                    u = tokenAfter(pi, rightOf(u), JP_INP);
                if (u != nullptr && jpInpField(pi, u, JP_INP_LETTER_TYPE) == JP_LT_CON &&
                    precedes(pi, leftOf(u), end)) {
                    consonant = u;
                }
            }
            if (consonant != nullptr) {
                insertPhone(pi, a, b, jpInpField(pi, consonant, JP_INP_PHON_FORM));
            } else if (name == kInpApostrophe || name == kQ) {
                // No phone: the phone before reaches over the mark. A word's own
                // boundary never leaves phone.
                link(pi, b, {JP_PHONE});
                if (!member(pi, a, JP_WORD) && prevPhone(pi, a) != nullptr) unlink(pi, a, JP_PHONE);
            } else {
                insertPhone(pi, a, b, jpInpField(pi, t, JP_INP_PHON_FORM));
                // Length and stress are set after insertPhone, because they go into the record of
                // the phone it has just put there. An upper-case vowel letter makes a long phone.
                if (jpInpField(pi, t, JP_INP_LETTER_TYPE) == JP_LT_VOW &&
                    jpInpField(pi, t, JP_INP_LETCASE) == JP_LETCASE_UPPER) {
                    setSpan(pi, JP_PHONE, a, b, JP_PH_LENGTH, JP_LONG);
                }
                if (stressed) setSpan(pi, JP_PHONE, a, b, JP_PH_STRESS, 1);
            }
            a = b;
        }
        return true;
    });
}

// The end of the syllable whose vowel ends at e.
void* syllable_nasal_test(ProgramInstance* pi, void* e) {
    void* x = e;
    void* t = nextPhone(pi, x);
    // Looks ahead over consonants only. If the word ends before another vowel comes, they have no
    // later syllable to open, and this syllable takes them all.
    while (isConsonant(pi, t) && !runMember(pi, x, JP_WORD)) {
        x = rightOf(t);
        t = nextPhone(pi, x);
    }
    if (runMember(pi, x, JP_WORD)) {
        e = x;
    } else {
        // Inside a word the syllable keeps at most one consonant after its vowel: an NN, or the
        // first of two equal ones. In k a t t a the end moves behind the first t, giving kat and
        // ta. Any other consonant opens the next syllable.
        void* first = nextPhone(pi, e);
        void* second =
            first != nullptr && !runMember(pi, rightOf(first), JP_WORD) ? nextPhone(pi, rightOf(first)) : nullptr;
        if (phName(pi, first) == JP_PN_NN) {
            e = rightOf(first);
        } else if (isConsonant(pi, first) && isConsonant(pi, second) && sameRecord(pi, first, second)) {
            e = rightOf(first);
        }
    }
    // The end must be in the syllable stream before insert_syllable runs, which searches backwards
    // from it for the previous boundary.
    link(pi, e, {JP_SYLLABLE});
    return e;
}

// Puts one syllable between the nearest earlier syllable boundary and e, so syllables have to be
// built from left to right. Its number is 1 for an accented vowel and 0 otherwise; a stressed
// vowel that ends the word also gives 0.
void insert_syllable(ProgramInstance* pi, void* v, void* e) {
    void* s = plxPrevSync(pi, e, JP_SYLLABLE);
    void* vowel = prevPhone(pi, v);
    const bool accented = vowel != nullptr && ph(pi, vowel, JP_PH_STRESS) == 1 && !runMember(pi, v, JP_WORD);
    if (s == nullptr || s == e) return;
    insertNumber(pi, JP_SYLLABLE, s, e, accented ? 1 : 0);
}

int build_syllables(ProgramInstance* pi, void* start, void* end) {
    return jpFrame(pi, [pi, start, end] {
        // Each vowel closes one syllable. Consonants are passed over here, since the boundaries
        // already assign them to a side.
        for (void* t = nextPhone(pi, start); t != nullptr && precedes(pi, leftOf(t), end);
             t = nextPhone(pi, rightOf(t))) {
            if (!isVowel(pi, t)) continue;
            void* v = rightOf(t);
            void* e = syllable_nasal_test(pi, v);
            insert_syllable(pi, v, e);
            if (e == end || !precedes(pi, e, end)) break;
        }
        return true;
    });
}

// Handles one word. The phones need their stress before build_syllables, which reads it to number
// the syllables.
int word_phonology(ProgramInstance* pi, void* start, void* end) {
    return jpFrame(pi, [pi, start, end] {
        replace(pi, JP_MORPH, start, end, {JP_MORPH_ROOT});
        reading_marks_to_phones(pi, start, end);
        build_syllables(pi, start, end);
        return true;
    });
}

bool highShortVowel(ProgramInstance* pi, void* t) {
    return isVowel(pi, t) && ph(pi, t, JP_PH_PLACE_OF_ARTIC) == JP_PLACE_HIGH && ph(pi, t, JP_PH_LENGTH) == JP_NOT_LONG;
}

bool stopPTK(int name) { return name == JP_PN_P || name == JP_PN_T || name == JP_PN_K; }

bool fricative(ProgramInstance* pi, void* t) {
    return t != nullptr && (ph(pi, t, JP_PH_MANNER_OF_ARTIC) == JP_MANNER_FRIC || phName(pi, t) == JP_PN_F);
}

// True for the second of two phones with one name when a syllable boundary lies between them, as
// for the second t of kat-ta.
bool geminateOpener(ProgramInstance* pi, void* consonant) {
    void* before = leftOf(consonant);
    if (!runMember(pi, before, JP_SYLLABLE)) return false;
    return phName(pi, prevPhone(pi, before)) == phName(pi, consonant);
}

// The outcome of the ordered rules for the vowel after v: true to devoice.
bool devoiceRules(ProgramInstance* pi, void* v) {
    void* vowel = nextPhone(pi, v);
    // The vowel has to start exactly at v; nextPhone may also return one that lies further on.
    if (!highShortVowel(pi, vowel) || leftOf(vowel) != v) return false;
    void* w = rightOf(vowel);
    void* c = prevPhone(pi, v);
    // The common conditions: a voiceless consonant before the vowel, and a syllable that ends with
    // the vowel. A closed syllable keeps its vowel voiced.
    if (!isConsonant(pi, c) || ph(pi, c, JP_PH_VOICING) != JP_NOT_VOIC || !member(pi, w, JP_SYLLABLE)) return false;
    // 3: a geminate before the syllable's onset
    if (geminateOpener(pi, c)) return false;
    // The doubled consonant may stand one phone further back. In a t t s u the onset is t s, so
    // the test on s finds nothing and has to be repeated for the t before it.
    if (phName(pi, c) == JP_PN_SH || phName(pi, c) == JP_PN_S) {
        void* c0 = prevPhone(pi, leftOf(c));
        if (isConsonant(pi, c0) && geminateOpener(pi, c0)) return false;
    }
    // 4: never two devoiced vowels in a row
    void* back = prevPhone(pi, leftOf(c));
    while (isConsonant(pi, back)) back = prevPhone(pi, leftOf(back));
    // vowel_devoicing goes from left to right and stores each result at once, so the voicing read
    // here is already the decision for the earlier vowel.
    if (isVowel(pi, back) && ph(pi, back, JP_PH_VOICING) == JP_NOT_VOIC) return false;
    // Counted back from the vowel: for d e s u, p1 is s, p2 is e and p3 is d.
    void* p1 = c;
    void* p2 = prevPhone(pi, leftOf(p1));
    void* p3 = p2 != nullptr ? prevPhone(pi, leftOf(p2)) : nullptr;
    const bool phraseEnd = member(pi, w, JP_INTON_PHR);
    const int vowelName = phName(pi, vowel);
    // 5, 6: desu and masu at a phrase end
    if (vowelName == JP_PN_U && phraseEnd && phName(pi, p1) == JP_PN_S && phName(pi, p2) == JP_PN_E &&
        phName(pi, p3) == JP_PN_D) {
        return true;
    }
    // Rules 5 and 6 answer before rule 8 can keep a phrase-final vowel voiced. This one also wants
    // the accent on the syllable before the last: ma with 1 and su with 0 devoices the u, while
    // other accents go on to the later rules.
    if (vowelName == JP_PN_U && phraseEnd && phName(pi, p1) == JP_PN_S && phName(pi, p2) == JP_PN_A &&
        phName(pi, p3) == JP_PN_M) {
        void* last = tokenBefore(pi, w, JP_SYLLABLE);
        void* before = last != nullptr ? tokenBefore(pi, leftOf(last), JP_SYLLABLE) : nullptr;
        if (last != nullptr && before != nullptr && field(pi, JP_SYLLABLE, last, 0) == 0 &&
            field(pi, JP_SYLLABLE, before, 0) == 1) {
            return true;
        }
    }
    // 7: a voiced phone or h, f, c after the vowel
    void* after = nextPhone(pi, w);
    // The phone after the vowel may belong to the next word. With no phone there, this rule does
    // not apply.
    if (after != nullptr && (ph(pi, after, JP_PH_VOICING) == JP_VOIC || phName(pi, after) == JP_PN_H ||
                             phName(pi, after) == JP_PN_F || phName(pi, after) == JP_PN_C)) {
        return false;
    }
    // 8: the end of a typed phrase
    if (phraseEnd) {
        void* phrase = tokenBefore(pi, w, JP_INTON_PHR);
        if (phrase != nullptr && rightOf(phrase) == w && field(pi, JP_INTON_PHR, phrase, JP_IP_TYPE) != JP_PT_ACC) {
            return false;
        }
    }
    // 9: fricatives on both sides
    if (fricative(pi, c) && fricative(pi, after)) return false;
    // 10: a second candidate right after; the accent decides
    if (stopPTK(phName(pi, c)) && after != nullptr && (phName(pi, after) == JP_PN_SH || phName(pi, after) == JP_PN_S)) {
        void* second = nextPhone(pi, rightOf(after));
        void* opener = second != nullptr ? nextPhone(pi, rightOf(second)) : nullptr;
        if (highShortVowel(pi, second) && opener != nullptr && stopPTK(phName(pi, opener)) &&
            runMember(pi, leftOf(opener), JP_SYLLABLE)) {
            void* next = tokenAfter(pi, w, JP_SYLLABLE);
            // In k i s u k both vowels are candidates. If su is accented, the i is devoiced and
            // rule 4 then keeps the u voiced. If not, the i stays voiced and the u is judged on
            // its own turn.
            return next != nullptr && field(pi, JP_SYLLABLE, next, 0) == 1;
        }
    }
    return true;
}

// Deletes each h in the span. When its syllable still has a vowel after it, the phone next to the
// h is marked JP_AFTER_H if it is a vowel or a glide: h a becomes an a with that mark. Any other h
// goes without leaving a mark.
int absorb_h(ProgramInstance* pi, void* start, void* end) {
    return jpFrame(pi, [pi, start, end] {
        void* a = start;
        while (a != nullptr && precedes(pi, a, end)) {
            void* t = nextPhone(pi, a);
            if (t == nullptr || !precedes(pi, leftOf(t), end)) break;
            if (phName(pi, t) != JP_PN_H) {
                a = rightOf(t);
                continue;
            }
            void* from = leftOf(t);
            void* b = rightOf(t);
            // An h that ends its syllable has no phone to fold into, even if another syllable
            // follows.
            void* following = runMember(pi, b, JP_SYLLABLE) ? nullptr : nextPhone(pi, b);
            bool vowelInSyllable = false;
            for (void* u = following; u != nullptr; u = nextPhone(pi, rightOf(u))) {
                if (isVowel(pi, u)) {
                    vowelInSyllable = true;
                    break;
                }
                if (runMember(pi, rightOf(u), JP_SYLLABLE)) break;
            }
            // A vowel was found only by starting from following, so following is not null here.
            if (vowelInSyllable) {
                if (isVowel(pi, following) || ph(pi, following, JP_PH_MANNER_OF_ARTIC) == JP_MANNER_GLID) {
                    setField(pi, JP_PHONE, following, JP_PH_AFTER, JP_AFTER_H);
                }
            }
            // The h leaves an empty phone position behind.
            deleteTokens(pi, JP_PHONE, from, b);
            a = b;
        }
        return true;
    });
}

// Writes the syllable's number over the stress of all its phones, consonants included. This
// replaces the marks from the letters: a stressed vowel at the end of a word, whose syllable got
// 0, loses its 1.
int syllable_stress_to_phones(ProgramInstance* pi, void* start, void* end) {
    return jpFrame(pi, [pi, start, end] {
        for (void* s = tokenAfter(pi, start, JP_SYLLABLE); s != nullptr && precedes(pi, leftOf(s), end);
             s = tokenAfter(pi, rightOf(s), JP_SYLLABLE)) {
            // The syllable edges need not be in the phone stream, so the span runs from the first
            // phone node at or after the left edge to the last one at or before the right edge.
            setSpan(pi, JP_PHONE, atOrAfter(pi, leftOf(s), JP_PHONE), atOrBefore(pi, rightOf(s), JP_PHONE),
                    JP_PH_STRESS, field(pi, JP_SYLLABLE, s, 0));
        }
        return true;
    });
}

}  // namespace

// Takes the words from start to end one by one and publishes the edges of the current word in the
// shared variables. Null edges fail the step.
int word_back_end(ProgramInstance* pi, TypedSlot* startSlot, TypedSlot* endSlot) {
    void* start = startSlot->value.ptr;
    void* end = endSlot->value.ptr;
    return jpFrame(pi, [pi, start, end] {
        JpVariables& v = jpVars(pi);
        if (start == nullptr || end == nullptr) return false;
        for (void* w = tokenAfter(pi, skipForward(pi, start, JP_WORD), JP_WORD);
             w != nullptr && precedes(pi, leftOf(w), end); w = tokenAfter(pi, rightOf(w), JP_WORD)) {
            v.word_loop_start.value.ptr = leftOf(w);
            v.word_loop_end.value.ptr = rightOf(w);
            if (phonetic_word_test(pi, leftOf(w)) == PLX_DONE) v.phonetic_word_mode.value.i16 = 1;
            // Only this dialect has its words rebuilt here. For the others the loop does no more
            // than set the variables and run the test.
            if (v.dialect.value.i16 == JP_VARIANT_8) word_phonology(pi, leftOf(w), rightOf(w));
            // Cleared after each word, so that a phonetic word does not make the next one skip its
            // letters.
            v.phonetic_word_mode.value.i16 = 0;
            if (rightOf(w) == end) break;
        }
        // The next word step goes on where this one stopped.
        v.phonology_span_start.value.ptr = end;
        return true;
    });
}

// Offers each phone in the span to devoiceRules by its left edge; consonants drop out at the first
// test. Voicing is only ever taken away here, never given back.
int vowel_devoicing(ProgramInstance* pi, TypedSlot* startSlot, TypedSlot* endSlot) {
    void* start = startSlot->value.ptr;
    void* end = endSlot->value.ptr;
    return jpFrame(pi, [pi, start, end] {
        JpVariables& v = jpVars(pi);
        for (void* t = nextPhone(pi, start); t != nullptr && precedes(pi, leftOf(t), end);
             t = nextPhone(pi, rightOf(t))) {
            v.devoicing_position.value.ptr = leftOf(t);
            if (devoiceRules(pi, leftOf(t))) setField(pi, JP_PHONE, t, JP_PH_VOICING, JP_NOT_VOIC);
        }
        return true;
    });
}

int syllabify(ProgramInstance* pi, TypedSlot* startSlot, TypedSlot* endSlot) {
    void* start = startSlot->value.ptr;
    void* end = endSlot->value.ptr;
    return jpFrame(pi, [pi, startSlot, endSlot, start, end] {
        // An empty or missing span succeeds and leaves syllable_span_start where it was.
        if (start == nullptr || end == nullptr || start == end) return true;
        // Devoicing comes before absorb_h because rule 7 looks for an h after the vowel, and
        // absorb_h deletes it.
        dispatch_devoicing(pi, startSlot, endSlot);
        absorb_h(pi, start, end);
        syllable_stress_to_phones(pi, start, end);
        jpVars(pi).syllable_span_start.value.ptr = end;
        return true;
    });
}

}  // namespace jp
