/*
 * Wraps rule bodies in a procedure of their own, so that callers go through a dispatch layer and
 * not straight to the body. Most wrappers pass a body and a JpCall kind to conditional, which runs
 * jpDispatchBody inside jpRule; two use unconditional, which calls the body directly. Bodies that
 * produce a value go through jpFunction, which also takes a result slot.
 */
#include "rules/dispatch.h"

#include "rules/procedures.h"

namespace jp {

namespace {

using Body0 = int (*)(ProgramInstance*);
using Body1 = int (*)(ProgramInstance*, TypedSlot*);
using Body2 = int (*)(ProgramInstance*, TypedSlot*, TypedSlot*);

// The overloads differ only in how many slots the body takes, so a body's signature has to match
// Body0, Body1 or Body2 exactly. The outcome of jpDispatchBody becomes the outcome of the rule.
int conditional(ProgramInstance* pi, JpCall kind, Body0 body) {
    return jpRule(pi, {}, {}, {}, [&](RuleLocals& l) { return jpDispatchBody(pi, l, kind, [&] { return body(pi); }); });
}

int conditional(ProgramInstance* pi, JpCall kind, Body1 body, TypedSlot* p) {
    TypedSlot local{};
    // The body gets the address of the local slot, not the caller's p. The lambdas capture that
    // slot, the kind and the body by reference, so they are valid only while this call is on the
    // stack.
    return jpRule(pi, {{&local, p, PLX_TAG_POINTER}}, {}, {},
                  [&](RuleLocals& l) { return jpDispatchBody(pi, l, kind, [&] { return body(pi, &local); }); });
}

int conditional(ProgramInstance* pi, JpCall kind, Body2 body, TypedSlot* a, TypedSlot* b) {
    TypedSlot la{}, lb{};
    return jpRule(pi, {{&la, a, PLX_TAG_POINTER}, {&lb, b, PLX_TAG_POINTER}}, {}, {},
                  [&](RuleLocals& l) { return jpDispatchBody(pi, l, kind, [&] { return body(pi, &la, &lb); }); });
}

// A body that is always called: one action statement.
int unconditional(ProgramInstance* pi, Body0 body) {
    // Drops the body's return value and reports true, so unlike conditional the outcome of the
    // body doesn't reach the rule.
    return jpRule(pi, {}, {}, {}, [&](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        body(pi);
        return true;
    });
}

}  // namespace

int dispatch_read_symbols(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    return conditional(pi, JpCall::Test, read_symbols, a, b);
}

int empty_letter_rule(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    // Binds both parameters like the other two-slot wrappers, though the body does nothing and
    // succeeds.
    TypedSlot la{}, lb{};
    return jpRule(pi, {{&la, a, PLX_TAG_POINTER}, {&lb, b, PLX_TAG_POINTER}}, {}, {}, [](RuleLocals&) { return true; });
}

int dispatch_phonetic_input(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    return conditional(pi, JpCall::Test, letters_to_phones, a, b);
}

int dispatch_list_phrase(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    return conditional(pi, JpCall::Test, sprout_phones, a, b);
}

int dispatch_list_phones(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    return conditional(pi, JpCall::Action, consprout_spelling, a, b);
}

int dispatch_count_vowel_letters(ProgramInstance* pi, TypedSlot* result, TypedSlot* a, TypedSlot* b) {
    TypedSlot n{}, la{}, lb{};
    // Written out because conditional has no place for a result: the body writes its count to the
    // local n, and jpFunction is given both n and the caller's result slot.
    return jpFunction(
        pi, result, &n, {{&la, a, PLX_TAG_POINTER}, {&lb, b, PLX_TAG_POINTER}}, {}, {}, [&](RuleLocals& l) {
            return jpDispatchBody(pi, l, JpCall::Action, [&] { return count_vowel_letters(pi, &n, &la, &lb); });
        });
}

int dispatch_devoicing(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    return conditional(pi, JpCall::Action, vowel_devoicing, a, b);
}

int dispatch_segment_extra(ProgramInstance* pi) { return conditional(pi, JpCall::Action, segment_extra); }
int dispatch_consonant_targets(ProgramInstance* pi) { return conditional(pi, JpCall::Action, consonant_targets); }
int dispatch_vowel_targets(ProgramInstance* pi) { return conditional(pi, JpCall::Action, vowel_targets); }

int dispatch_vowel_a_rule(ProgramInstance* pi, TypedSlot* p) {
    return conditional(pi, JpCall::Action, vowel_a_rule, p);
}

int dispatch_find_syllable_vowel(ProgramInstance* pi) { return conditional(pi, JpCall::Action, find_syllable_vowel); }

int dispatch_phone_durations(ProgramInstance* pi, TypedSlot* a, TypedSlot* b) {
    return conditional(pi, JpCall::Action, phone_durations, a, b);
}

int dispatch_duration_scaling(ProgramInstance* pi) { return conditional(pi, JpCall::Action, duration_scaling); }

int dispatch_consonant_durations(ProgramInstance* pi, TypedSlot* result) {
    TypedSlot n{};
    // Same result scheme as dispatch_count_vowel_letters, but with no parameters to bind, so the
    // body receives only the local result slot.
    return jpFunction(pi, result, &n, {}, {}, {}, [&](RuleLocals& l) {
        return jpDispatchBody(pi, l, JpCall::Action, [&] { return consonant_durations(pi, &n); });
    });
}

int dispatch_phrase_word_bounds(ProgramInstance* pi) { return conditional(pi, JpCall::Action, phrase_word_bounds); }
int dispatch_f0_targets(ProgramInstance* pi) { return conditional(pi, JpCall::Action, f0_targets); }
int dispatch_f0_accent_targets(ProgramInstance* pi) { return conditional(pi, JpCall::Action, f0_accent_targets); }
int dispatch_f0_phrase_targets(ProgramInstance* pi) { return conditional(pi, JpCall::Action, f0_phrase_targets); }
int select_dialect(ProgramInstance* pi) { return unconditional(pi, set_dialect_variant8); }
int dispatch_utterance_hook(ProgramInstance* pi) { return conditional(pi, JpCall::Action, empty_hook); }
// Called as the last step of init_rule_constants; it leads to dialect_defaults, so the second set
// of defaults is the one that stays.
int apply_default_settings(ProgramInstance* pi) { return unconditional(pi, dialect_defaults); }

}  // namespace jp
