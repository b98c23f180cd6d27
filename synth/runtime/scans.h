// Stream selection and the scan of rule procedures: a scan node moving
// along one stream, refused by the boundary rules of the selected streams,
// with pattern matching along the scan stream. Results: 0 done, 1 not
// possible.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace plx {

// Boundary marks live in bit 1 of a node's next link in a stream.
constexpr uintptr_t PLX_BOUNDARY_MARK = 2;

// --- The scan move (shared with loops and retry points) -------------------
enum class PlxMove { Refused, Node, Token };
// One move of the scan node in the scan direction; a token is crossed only
// when `crossing` is set. The move reports whether it crossed a token.
PlxMove plxScanMove(ProgramInstance* instance, bool crossing, bool boundaryRules);
// Moves over directly adjacent sync nodes until a token is next (true), the
// node `target` is reached (true) or no element follows (false).
bool plxScanSkipSyncs(ProgramInstance* instance, const void* target);
// The element after the scan node in the scan direction, or null.
void* plxScanNextElement(const ProgramInstance* instance);

// --- Selection and scans ----------------------------------------------------
// Raises for a count or stream outside the schema. Returns the count.
int plxSelectStreams(ProgramInstance* instance, int count, const uint8_t* streams);
int plxScanBackward(ProgramInstance* instance, int stream);
int plxScanForward(ProgramInstance* instance, int stream);
// Forward, with the boundary rules applying to the first move too.
int plxScanForwardStrict(ProgramInstance* instance, int stream);
int plxScanStep(ProgramInstance* instance);
int plxScanAdvance(ProgramInstance* instance);
int plxScanToCursor(ProgramInstance* instance);
// Moves to the next node in every listed stream and pushes retry point n.
int plxScanToSync(ProgramInstance* instance, int n, int count, const uint8_t* streams);
void plxBindScanNode(ProgramInstance* instance, int n, TypedSlot* variable);
// The record of the first token before the scan node in the scan stream.
int plxFetchScanToken(ProgramInstance* instance, TypedSlot* record);
int plxTestNextField(ProgramInstance* instance, int stream, int field, uint8_t symbol);
// Consecutive tokens in the scan direction against the symbols (bytes) or
// numbers (2-byte big-endian sign-magnitude).
int plxMatchSequence(ProgramInstance* instance, int stream, int length, const uint8_t* symbols);
int plxMatchNumbers(ProgramInstance* instance, int stream, int length, const uint8_t* numbers);
// Starts a loop's scan at the variable's node: 1 set up, 0 not possible.
int plxLoopScanSetup(ProgramInstance* instance, int n, int m, int stream, TypedSlot* variable);

}  // namespace plx
