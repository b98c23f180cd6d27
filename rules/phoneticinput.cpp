// Bracketed phonetic input: the text between a backquote-bracket and the
// closing bracket spelled directly in phones, with stress digits, as one
// word whose phones the word phonology takes as they are.
#include <vector>

#include "rules/commands.h"
#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/frontprocedures.h"
#include "rules/procedures.h"
#include "synth/runtime/multistream.h"

namespace jp {

using namespace jpw;
using namespace jpcmd;

namespace {

constexpr int16_t kNoStress = -1;
constexpr int kHighestStressDigit = 2;

struct Spelling {
    char letter;
    uint8_t phone;
    bool isLong;
};
// Single letters, in the order they are tested; h is decided by what follows.
constexpr Spelling kSpellings[] = {
    {'p', JP_PN_P, false},  {'b', JP_PN_B, false}, {'t', JP_PN_T, false}, {'d', JP_PN_D, false},  {'k', JP_PN_K, false},
    {'g', JP_PN_G, false},  {'f', JP_PN_F, false}, {'s', JP_PN_S, false}, {'S', JP_PN_SH, false}, {'z', JP_PN_Z, false},
    {'Z', JP_PN_ZH, false}, {'m', JP_PN_M, false}, {'n', JP_PN_N, false}, {'N', JP_PN_NN, false}, {'r', JP_PN_R, false},
    {'y', JP_PN_Y, false},  {'w', JP_PN_W, false}, {'i', JP_PN_I, false}, {'e', JP_PN_E, false},  {'a', JP_PN_A, false},
    {'u', JP_PN_U, false},  {'o', JP_PN_O, false}, {'I', JP_PN_I, true},  {'E', JP_PN_E, true},   {'A', JP_PN_A, true},
    {'U', JP_PN_U, true},   {'O', JP_PN_O, true},
};

// The one-character text of an inp token, 0 for longer names.
char letterOf(ProgramInstance* pi, void* token) {
    if (token == nullptr) return 0;
    const char* name = kJpInpNames[nameOf(pi, token)];
    return name[0] != '\0' && name[1] == '\0' ? name[0] : 0;
}

// The letter after s, digits passed over.
char letterAfterDigits(ProgramInstance* pi, void* s) {
    void* t = next(pi, s);
    while (t != nullptr && typeOf(pi, t) == JP_CT_DIGIT) t = next(pi, rightOf(t));
    return letterOf(pi, t);
}

// The phones of the spelling of the span from r to s; false when it has none.
bool spell(ProgramInstance* pi, void* r, void* s, uint8_t (&phones)[2], int& count, bool& isLong) {
    void* first = next(pi, r);
    if (first == nullptr) return false;
    const char c = letterOf(pi, first);
    void* second = next(pi, rightOf(first));
    const char c2 = second != nullptr && adjacent(pi, rightOf(second), s, JP_INP) ? letterOf(pi, second) : 0;
    isLong = false;
    count = 1;
    if (c == 'p' || c == 'b') {
        phones[0] = c == 'p' ? JP_PN_P : JP_PN_B;
        return true;
    }
    if ((c == 't' && (c2 == 's' || c2 == 'S')) || (c == 'd' && c2 == 'Z')) {
        phones[0] = c == 't' ? JP_PN_T : JP_PN_D;
        phones[1] = c2 == 's' ? JP_PN_S : c2 == 'S' ? JP_PN_SH : JP_PN_ZH;
        count = 2;
        return true;
    }
    if (c == 'h') {
        const char after = letterAfterDigits(pi, s);
        phones[0] = after == 'i' || after == 'y' ? JP_PN_C : JP_PN_H;
        return true;
    }
    for (const Spelling& sp : kSpellings) {
        if (sp.letter != c) continue;
        phones[0] = sp.phone;
        isLong = sp.isLong;
        return true;
    }
    return false;
}

bool isVowelAfter(ProgramInstance* pi, void* r) {
    void* t = tokenAfter(pi, r, JP_PHONE);
    return t != nullptr && field(pi, JP_PHONE, t, JP_PH_CLASS) == JP_CLASS_VOW;
}

// Takes the empty phone positions between a and b out of phone, so that
// only the phones made lie between the two.
void tidyPhoneSpan(ProgramInstance* pi, void* a, void* b) {
    void* n = a;
    while (n != b) {
        void* e = plxNextElement(pi, n, JP_PHONE);
        if (e == nullptr) return;
        if (!plxIsSyncNode(e)) {
            n = rightOf(e);
            continue;
        }
        if (e != b) {
            unlink(pi, e, JP_PHONE);
            continue;
        }
        if (n != a) unlink(pi, n, JP_PHONE);
        return;
    }
}

}  // namespace

int letters_to_phones(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    void* r = a->value.ptr;
    void* s = b->value.ptr;
    return jpFrame(pi, [pi, r, s] {
        if (r == nullptr || s == nullptr || r == s) return false;
        uint8_t phones[2] = {};
        int count = 0;
        bool isLong = false;
        if (!spell(pi, r, s, phones, count, isLong)) return false;
        link(pi, r, {JP_PHONE});
        link(pi, s, {JP_PHONE});
        if (!replaceCodes(pi, JP_PHONE, r, s, phones, count)) return false;
        if (isLong) setSpan(pi, JP_PHONE, r, s, JP_PH_LENGTH, JP_LONG);
        return true;
    });
}

int phonetic_input(ProgramInstance* pi, void* a, void*& b, int16_t mode) {
    void* p = passWord(pi, a, {kInpBackquote, jpInp("[")});
    if (p == nullptr) return PLX_FAILED;
    return jpFrame(pi, [&] {
        JpVariables& v = jpVars(pi);
        v.vowel_count.value.i16 = 0;
        int16_t pending = kNoStress;
        // Q: the first position at least one token after P before a `]`.
        void* first = next(pi, p);
        if (first == nullptr) return false;
        void* q = rightOf(first);
        for (void* t = next(pi, q);; t = next(pi, q)) {
            if (t == nullptr) return false;
            if (nameOf(pi, t) == jpInp("]")) break;
            q = rightOf(t);
        }
        void* end = rightOf(next(pi, q));
        if (mode != v.phonetic_input_mode.value.i16 && !word_end_test(pi, end)) return false;

        // Every node linked into phone here, so that a failure leaves none.
        std::vector<void*> linked;
        auto linkPhone = [&](void* n) {
            if (member(pi, n, JP_PHONE)) return;
            link(pi, n, {JP_PHONE});
            linked.push_back(n);
        };
        auto fail = [&] {
            deleteTokens(pi, JP_PHONE, a, end);
            for (void* n : linked) unlink(pi, n, JP_PHONE);
            return false;
        };
        linkPhone(a);
        linkPhone(end);
        for (void* r = p; r != q && precedes(pi, r, q);) {
            void* t = next(pi, r);
            if (t == nullptr) return fail();
            const int name = nameOf(pi, t);
            if (name == jpInp(".")) {
                r = rightOf(t);
                continue;
            }
            if (typeOf(pi, t) == JP_CT_DIGIT) {
                const int d = name - jpInp("0");
                if (d > kHighestStressDigit) return fail();
                pending = static_cast<int16_t>(d);
                r = rightOf(t);
                continue;
            }
            // quoted_phone_group: a group closes before the bracket or not at all.
            void* from = r;
            void* s = rightOf(t);
            void* after = s;
            if (name == kInpApostrophe) {
                from = rightOf(t);
                void* close = nullptr;
                for (void* u = next(pi, from); u != nullptr && precedes(pi, leftOf(u), q); u = next(pi, rightOf(u))) {
                    if (nameOf(pi, u) == kInpApostrophe) {
                        close = u;
                        break;
                    }
                }
                if (close == nullptr || leftOf(close) == from) return fail();
                s = leftOf(close);
                after = rightOf(close);
            }
            linkPhone(from);
            linkPhone(s);
            TypedSlot left = node(from), right = node(s);
            if (dispatch_phonetic_input(pi, &left, &right) != PLX_DONE) return fail();
            if (isVowelAfter(pi, from)) {
                v.vowel_count.value.i16 = static_cast<int16_t>(v.vowel_count.value.i16 + 1);
                // set_vowel_stress: the pending digit is used up by this vowel.
                setSpan(pi, JP_PHONE, from, s, JP_PH_STRESS, pending);
                pending = kNoStress;
            }
            r = after;
        }
        if (v.vowel_count.value.i16 == 0) return fail();
        tidyPhoneSpan(pi, a, end);
        link(pi, a, {JP_MORPH});
        link(pi, end, {JP_MORPH});
        replace(pi, JP_MORPH, a, end, {JP_MORPH_ROOT});
        v.phonetic_word_mode.value.i16 = 1;
        b = end;
        return true;
    });
}

int phonetic_word_test(ProgramInstance* pi, void* p) {
    return jpFrame(pi, [pi, p] { return passWord(pi, p, {kInpBackquote, jpInp("[")}) != nullptr; });
}

}  // namespace jp
