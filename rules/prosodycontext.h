// The questions the prosody phases ask of the streams: the phone before or
// after a node (transition gaps passed, optionally not past a node of a
// bounding stream), the gap after a node, phone features, and times as sums
// of Ms names between nodes with the edits that lay and rescale them.
#pragma once

#include <cstdint>

#include "rules/japaneseschema.h"
#include "rules/variables.h"

namespace jp {

namespace jpp {

// No bounding stream: the scans run to the ends of phone.
constexpr int kUnbounded = -1;

// The first phone token after (before) n over sync nodes of phone; a scan
// stops (null) at a sync node that is a member of `bound`.
void* phoneAfter(ProgramInstance* pi, void* n, int bound = kUnbounded);
void* phoneBefore(ProgramInstance* pi, void* n, int bound = kUnbounded);
// The end node of the transition gap that follows n in phone, null when a
// phone token (or nothing) follows n directly.
void* gapEndAfter(ProgramInstance* pi, void* n);
// The start node of the gap that precedes n, null when none.
void* gapStartBefore(ProgramInstance* pi, void* n);

// A phone feature; -1 for a null token.
int ph(ProgramInstance* pi, void* t, int f);
inline int name(ProgramInstance* pi, void* t) { return ph(pi, t, JP_PH_NAME); }
inline bool is(ProgramInstance* pi, void* t, int n) { return t != nullptr && name(pi, t) == n; }
inline bool isVowel(ProgramInstance* pi, void* t) { return ph(pi, t, JP_PH_CLASS) == JP_CLASS_VOW; }
inline bool isConsonant(ProgramInstance* pi, void* t) { return ph(pi, t, JP_PH_CLASS) == JP_CLASS_CON; }
inline bool voiced(ProgramInstance* pi, void* t) { return ph(pi, t, JP_PH_VOICING) == JP_VOIC; }
inline bool unvoiced(ProgramInstance* pi, void* t) { return t != nullptr && !voiced(pi, t); }
inline bool devoiced(ProgramInstance* pi, void* t) { return isVowel(pi, t) && !voiced(pi, t); }
inline bool isLong(ProgramInstance* pi, void* t) { return ph(pi, t, JP_PH_LENGTH) == JP_LONG; }
inline bool manner(ProgramInstance* pi, void* t, int m) { return ph(pi, t, JP_PH_MANNER_OF_ARTIC) == m; }
inline bool isStop(ProgramInstance* pi, void* t) { return manner(pi, t, JP_MANNER_STOP); }
inline bool isFricative(ProgramInstance* pi, void* t) { return manner(pi, t, JP_MANNER_FRIC); }
inline bool isNasal(ProgramInstance* pi, void* t) { return manner(pi, t, JP_MANNER_NAS); }
inline bool isGlide(ProgramInstance* pi, void* t) { return manner(pi, t, JP_MANNER_GLID); }
inline bool sonorant(ProgramInstance* pi, void* t) { return ph(pi, t, JP_PH_SONORITY) == JP_SON; }
inline bool place(ProgramInstance* pi, void* t, int p) { return ph(pi, t, JP_PH_PLACE_OF_ARTIC) == p; }
inline bool isHigh(ProgramInstance* pi, void* t) { return place(pi, t, JP_PLACE_HIGH); }
inline bool back(ProgramInstance* pi, void* t) { return ph(pi, t, JP_PH_BACKNESS) == JP_BACK_BACK; }
inline bool front(ProgramInstance* pi, void* t) { return ph(pi, t, JP_PH_BACKNESS) == JP_BACK_FRONT; }
inline bool afterH(ProgramInstance* pi, void* t) { return ph(pi, t, JP_PH_AFTER) == JP_AFTER_H; }
inline bool tvoic(ProgramInstance* pi, void* t) { return ph(pi, t, JP_PH_TRANSITION) == JP_TRANS_TVOIC; }
inline bool isPause(ProgramInstance* pi, void* t) { return is(pi, t, JP_PN_PAUSE); }

// The sum of the Ms names between a and b (the run-time's span length); 0
// when either is null or they coincide.
int32_t msSum(ProgramInstance* pi, void* a, void* b);
// One Ms token of `length` ms in place of those between a and b (both made
// members of Ms first). Lengths beyond int16 are held at 32767 so that time
// never runs backwards.
bool layMs(ProgramInstance* pi, void* a, void* b, int32_t length);
// The Ms tokens between a and b rescaled to add up to `total`.
bool scaleMs(ProgramInstance* pi, void* a, void* b, int32_t total);
// A node of Ms `offset` ms after a (the Ms token there split); null when it
// cannot be made.
void* msPoint(ProgramInstance* pi, void* a, int32_t offset);

// The pointer variable's node.
inline void*& ptr(TypedSlot& slot) { return slot.value.ptr; }

// A token record copied into a record variable; false (the variable
// unchanged) when there is no token.
bool fetchRecord(ProgramInstance* pi, TypedSlot* record, int stream, void* token);
// A field of the token after n in stream s, or `otherwise` when none.
int32_t fieldAfter(ProgramInstance* pi, void* n, int s, int f, int32_t otherwise);

// The token of s that ends at n (over sync nodes), null when none.
void* tokenEndingAt(ProgramInstance* pi, void* n, int s);

}  // namespace jpp

}  // namespace jp
