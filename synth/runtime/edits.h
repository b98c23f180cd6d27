// Edits of rule procedures over the span between the cursors: resets,
// deletions, field settings, insertions, replacements, span lengths and
// scaling. Results are 0 on success and 1 on failure.
//
// The span preparation `mode` is a byte: 0 takes the span between the
// cursors as they are (they must differ); -49, -50 and -51 (passed as 207,
// 206 and 205) make an insertion point at the left cursor, extended forward,
// backward or both ways over coincident nodes and zero-valued tokens.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace plx {

constexpr int PLX_SPAN_AS_IS = 0;
constexpr int PLX_SPAN_FORWARD = -49;
constexpr int PLX_SPAN_BACKWARD = -50;
constexpr int PLX_SPAN_BOTH = -51;

// Prepares the span of stream s; true when both cursors end resolved at
// nodes of s. Nodes inserted before a failure stay.
bool plxPrepareSpan(ProgramInstance* instance, int stream, int mode);

// count 0 resets every stream, count = stream count rolls the node pool
// back and resets all with default tokens, else the listed streams; a
// failed reset raises. The scan position is cleared.
void plxResetStreams(ProgramInstance* instance, int count, const uint8_t* streams);
// Removes the left cursor's node from s; returns 1.
int plxDeleteAtCursor(ProgramInstance* instance, int stream);
int plxDeleteSpan(ProgramInstance* instance, int stream, int mode);
// Set the field of every token of s in the span; 1 when the value's kind
// is not the field's.
int plxSetFieldSpan(ProgramInstance* instance, int stream, int field, TypedSlot* value, int mode);
int plxSetSymbolSpan(ProgramInstance* instance, int stream, int field, uint8_t symbol, int mode);
int plxSetShortSpan(ProgramInstance* instance, int stream, int field, int16_t value, int mode);
// One token in place of the span; a failed insertion raises.
int plxInsertToken(ProgramInstance* instance, int stream, TypedSlot* value, int mode);
// A new sync node of s right before the right cursor node (or right after
// the left one), linked into the cursor node's other streams when
// `project` is set, then the encoded values between the cursors. Failures
// raise.
void plxInsertEncodedBefore(ProgramInstance* instance, int stream, int length, const uint8_t* list, int project);
void plxInsertEncodedAfter(ProgramInstance* instance, int stream, int length, const uint8_t* list, int project);
// One token per symbol byte (or 2-byte big-endian sign-magnitude number),
// separated by new sync nodes; `length` counts the values.
int plxReplaceSpan(ProgramInstance* instance, int stream, int length, const uint8_t* symbols, int mode);
int plxReplaceSpanNumbers(ProgramInstance* instance, int stream, int length, const uint8_t* numbers, int mode);
// The sum of the numeric keys of s between the cursors into `result`
// (0 when undefined); unresolvable cursors raise.
void plxSpanLength(ProgramInstance* instance, int stream, TypedSlot* result);
// Scales the numeric keys of the span so that they add up to `value`.
int plxScaleSpan(ProgramInstance* instance, int stream, TypedSlot* value, int mode);

}  // namespace plx
