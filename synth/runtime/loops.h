// The loop operations of rule procedures. Each returns 2 to enter or go on
// with the loop, 0 when it ends and 1 when its scan cannot be set up.
#pragma once

#include "synth/runtime/program.h"

namespace plx {

constexpr int PLX_LOOP_CONTINUE = 2;

// Counting loops over a numeric variable.
int plxForBegin(ProgramInstance* instance, int n, int m, TypedSlot* variable, TypedSlot* start);
int plxForStep(ProgramInstance* instance, int n, int m, TypedSlot* variable, TypedSlot* limit, TypedSlot* step);
// 2 (with the current statement pending) when the limit is passed, else 0.
int plxForCheck(ProgramInstance* instance, TypedSlot* variable, TypedSlot* limit, TypedSlot* step);
int plxLoopWhileEqual(ProgramInstance* instance, TypedSlot* a, TypedSlot* b);
int plxLoopRepeat(ProgramInstance* instance, int n, int m);

// Token loops along stream s from the variable's node: each turn moves the
// variable to the node after the next token and makes `alternative` pending.
// The plain form ends on reaching the end variable's node, the bounded one a
// token before it, the any form at the end of the stream.
int plxForNextToken(ProgramInstance* instance, int n, int m, int alternative, int stream, TypedSlot* variable,
                    TypedSlot* end);
int plxForNextTokenBounded(ProgramInstance* instance, int n, int m, int alternative, int stream, TypedSlot* variable,
                           TypedSlot* end);
int plxForNextTokenAny(ProgramInstance* instance, int n, int m, int alternative, int stream, TypedSlot* variable);

}  // namespace plx
