// What the segment-target rules of vowels and consonants read: the current
// phone with its neighbours, node tests at the phone's ends, the word's
// voice and the int16 target variables by reference.
#pragma once

#include <cstdint>

#include "rules/japaneseschema.h"
#include "rules/prosodycontext.h"
#include "rules/variables.h"

namespace jp {

inline int16_t& var(TypedSlot& slot) { return slot.value.i16; }

// The phone between phone_start and phone_end and its neighbours; scans
// pass the transition gaps.
struct PhoneContext {
    ProgramInstance* pi;
    JpVariables& v;
    void* cur;
    void* prev;
    void* next;

    bool curIs(int name) const { return jpp::is(pi, cur, name); }
    bool prevIs(int name) const { return jpp::is(pi, prev, name); }
    bool nextIs(int name) const { return jpp::is(pi, next, name); }
    // A field of the word's klatt record.
    int32_t klatt(int field) const;
    int16_t nf() const { return v.cascade_formants.value.i16; }
    int32_t vocalTract() const { return klatt(JP_KL_VOCAL_TRACT); }
    int32_t breathi() const { return klatt(JP_KL_BREATHI); }
    // The phone before prev (after next), or null.
    void* beforePrev(int bound = jpp::kUnbounded) const;
    void* afterNext(int bound = jpp::kUnbounded) const;
};

PhoneContext phoneContext(ProgramInstance* pi);

// True when n, or a node joined to it by sync nodes of phone alone, is a
// member of stream s: a boundary of s lies where n lies.
bool boundaryAt(ProgramInstance* pi, void* n, int s);
// True when n and m lie at the same place of phone (equal, or joined by sync
// nodes of phone alone).
bool samePlace(ProgramInstance* pi, void* n, void* m);

}  // namespace jp
