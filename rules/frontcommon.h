// Small shared pieces of the front-half procedures: the frame of a
// procedure written against plain node pointers, inp symbol tests and the
// logical files.
#pragma once

#include <cstdint>

#include "rules/japaneseschema.h"
#include "rules/procedure.h"
#include "rules/streamwalk.h"
#include "rules/variables.h"

namespace jp {

// Runs body() inside a rule frame without arguments; body returns true
// when the procedure succeeds.
template <class Body> int jpFrame(ProgramInstance* pi, Body&& body) {
    return jpRule(pi, {}, {}, {}, [&](RuleLocals&) { return body(); });
}

inline int jpStatus(bool ok) { return ok ? PLX_DONE : PLX_FAILED; }

constexpr uint8_t kInpBlank = jpInp(" ");
constexpr uint8_t kInpBackquote = jpInp("`");
constexpr uint8_t kInpApostrophe = jpInp("'");
constexpr uint8_t kInpBackslash = jpInp("\\");

// The name of the inp token after (before) n, -1 when none.
inline int jpInpAfter(ProgramInstance* pi, void* n) { return jpw::nameAfter(pi, n, JP_INP); }
inline int jpInpBefore(ProgramInstance* pi, void* n) {
    void* t = jpw::tokenBefore(pi, n, JP_INP);
    return t == nullptr ? -1 : jpw::field(pi, JP_INP, t, JP_INP_NAME);
}
inline int jpInpField(ProgramInstance* pi, void* token, int f) { return jpw::field(pi, JP_INP, token, f); }

// Logical files by their place in the program's name table.
uint8_t jpFile(ProgramInstance* pi, int index);
constexpr int kJpWordsin = 6;
constexpr int kJpSprout = 8;
constexpr int kJpConsprout = 9;

}  // namespace jp
