// The left and right cursors of rule procedures, the boundary marks they
// set, and the links of their nodes into further streams. Operations with a
// result return 0 on success and 1 on failure; a cursor that the storing or
// linking operations cannot resolve raises, as does a null node.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace plx {

// Cursors from pointer variables: resolved, offset 0.
void plxSetCursors(ProgramInstance* instance, TypedSlot* left, TypedSlot* right);
void plxSetLeftCursor(ProgramInstance* instance, TypedSlot* variable);
void plxSetRightCursor(ProgramInstance* instance, TypedSlot* variable);
// The left cursor becomes relative: stream s, offset the count (int16 or
// int32; any other kind raises).
void plxSetLeftCursorOffset(ProgramInstance* instance, int stream, TypedSlot* count);

void plxAlignLeftBackward(ProgramInstance* instance, int stream);
void plxAlignRightBackward(ProgramInstance* instance, int stream);
void plxAlignLeftForward(ProgramInstance* instance, int stream);
void plxAlignRightForward(ProgramInstance* instance, int stream);
int plxTryAlignLeftBackward(ProgramInstance* instance, int stream);
int plxTryAlignLeftForward(ProgramInstance* instance, int stream);

void plxLeftSkipSyncsBack(ProgramInstance* instance, int stream);
void plxRightSkipSyncsBack(ProgramInstance* instance, int stream);
void plxLeftSkipSyncsForward(ProgramInstance* instance, int stream);
int plxTryLeftSkipSyncsBack(ProgramInstance* instance, int stream);
int plxTryLeftSkipSyncsForward(ProgramInstance* instance, int stream);

// Resolve for insertion (a split when inside a token) and store the node.
void plxStoreLeftCursor(ProgramInstance* instance, TypedSlot* variable);
void plxStoreRightCursor(ProgramInstance* instance, TypedSlot* variable);
// State 0 when both cursors name the same position, else 1; returns 1 when
// a cursor cannot be resolved.
int plxCompareCursors(ProgramInstance* instance);

void plxSetBoundary(ProgramInstance* instance, int stream);
void plxClearBoundary(ProgramInstance* instance, int stream);
void plxLinkIntoStreams(ProgramInstance* instance, int count, const uint8_t* streams, TypedSlot* variable);
void plxLinkIntoStream(ProgramInstance* instance, int stream);
void plxLinkRightBeforeLeft(ProgramInstance* instance, int stream);
void plxLinkRightAfterLeft(ProgramInstance* instance, int stream);

}  // namespace plx
