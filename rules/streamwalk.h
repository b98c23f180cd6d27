// Reading and editing the streams from hand-written rule procedures: the
// walks along one stream that the procedures of the text, phrase, phonology
// and listing phases share, token fields by number, and the cursor-based
// edits of the run-time wrapped for nodes held in plain pointers.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "rules/runtimenames.h"
#include "synth/runtime/program.h"

namespace jp {

namespace jpw {

// A pointer operand for a node.
TypedSlot node(void* n);

bool member(ProgramInstance* pi, const void* n, int s);
// The first token after (before) n in stream s over adjacent sync nodes;
// null when the stream ends first or n is no member of s.
void* tokenAfter(ProgramInstance* pi, void* n, int s);
void* tokenBefore(ProgramInstance* pi, void* n, int s);
// The node after (before) a token.
void* rightOf(void* token);
void* leftOf(void* token);
// n moved over the adjacent sync nodes of s (no token crossed).
void* skipForward(ProgramInstance* pi, void* n, int s);
void* skipBack(ProgramInstance* pi, void* n, int s);
// True when n and m are joined by sync nodes of s alone (in either order
// along the stream; n == m counts).
bool adjacent(ProgramInstance* pi, void* n, void* m, int s);
// The nearest member of s at or before (after) n; null when none.
void* atOrBefore(ProgramInstance* pi, void* n, int s);
void* atOrAfter(ProgramInstance* pi, void* n, int s);
// True when a precedes b in time.
bool precedes(ProgramInstance* pi, void* a, void* b);

// Fields of a token of stream s.
int32_t field(ProgramInstance* pi, int s, void* token, int f);
void setField(ProgramInstance* pi, int s, void* token, int f, int32_t value);
// The name of the token after n in s, or -1 when none follows.
int nameAfter(ProgramInstance* pi, void* n, int s);

// A new sync node of s right before `before` (after `after`).
void* newNodeBefore(ProgramInstance* pi, int s, void* before);
void* newNodeAfter(ProgramInstance* pi, int s, void* after);
// Tokens of s between a and b replaced by one token per symbol code (or
// deleted for none); false when the span cannot be prepared.
bool replace(ProgramInstance* pi, int s, void* a, void* b, std::initializer_list<uint8_t> codes);
bool replaceCodes(ProgramInstance* pi, int s, void* a, void* b, const uint8_t* codes, int count);
// One token with the record of a record variable (or a numeric name).
bool insertRecord(ProgramInstance* pi, int s, void* a, void* b, TypedSlot* record);
bool insertNumber(ProgramInstance* pi, int s, void* a, void* b, int16_t name);
bool deleteTokens(ProgramInstance* pi, int s, void* a, void* b);
// Sets a field on every token of s between a and b.
void setSpan(ProgramInstance* pi, int s, void* a, void* b, int f, int32_t value);
// Makes n a member of the streams, placed by its position.
void link(ProgramInstance* pi, void* n, std::initializer_list<uint8_t> streams);
// Links n into s just before `before` (just after `after`).
void linkBefore(ProgramInstance* pi, void* n, void* before, int s);
void linkAfter(ProgramInstance* pi, void* n, void* after, int s);
// Takes n out of s.
void unlink(ProgramInstance* pi, void* n, int s);
// The number of tokens of s between a and b (b after a), -1 when b is not
// met.
int countTokens(ProgramInstance* pi, void* a, void* b, int s);

// The streams the word boundaries are linked into.
inline constexpr std::initializer_list<uint8_t> kWordStreams = {2, 3, 4, 6, 7, 8, 9};

}  // namespace jpw

}  // namespace jp
