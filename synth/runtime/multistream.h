// The multi-stream structure: sync nodes shared by streams, tokens between
// them, the time chain through all sync nodes with its floating marks and
// order cache, and the operations that change, measure and navigate it.
//
// Every function takes the instance first. Nodes are sync nodes; elements
// are sync nodes or tokens. Streams are numbered 0 .. stream count - 1.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"
#include "synth/runtime/typedvalue.h"

namespace plx {

constexpr int PLX_ORDER_CACHE_SIZE = 50;
constexpr uint8_t PLX_LIST_END = 255;

struct PlxOrderEntry {
    const void* a;
    const void* b;
    int32_t result;
    int32_t hits;
};

// Hangs on ControlState::interestList. ControlState::orderCache holds the
// cache version and replacement cursor; the change counter is per instance.
struct PlxInterest {
    uint8_t list[256];  // interest streams, ended by PLX_LIST_END
    PlxOrderEntry cache[PLX_ORDER_CACHE_SIZE];
    int32_t changeCounter;
};

// --- Elements -----------------------------------------------------------
bool plxIsSyncNode(const void* element);
void* plxTokenLeft(const void* token);
void* plxTokenRight(const void* token);
unsigned char* plxTokenRecord(void* token);
int plxIsMember(const ProgramInstance* instance, const void* node, int stream);
// Raw neighbour elements of a sync node in a stream.
void* plxPrevElement(const ProgramInstance* instance, const void* node, int stream);
void* plxNextElement(const ProgramInstance* instance, const void* node, int stream);
int plxIsFloating(const void* node);
int plxIsSolo(const void* node);
int plxIsInterestOnly(const void* node);
void* plxTimePrev(const void* node);
void* plxTimeNext(const ProgramInstance* instance, const void* node);
// The key of a token as a number; false for symbol keys.
bool plxTokenNumericKey(const ProgramInstance* instance, void* token, int stream, int32_t* key);

// --- Navigation ---------------------------------------------------------
void* plxPrevSync(const ProgramInstance* instance, const void* node, int stream);
void* plxNextSync(const ProgramInstance* instance, const void* node, int stream);
void* plxNearestMember(ProgramInstance* instance, void* node, int stream, bool backward);
int plxPrecedes(ProgramInstance* instance, const void* a, const void* b);
// The same answer by the backward time links alone, without the cache.
int plxPrecedesUncached(const ProgramInstance* instance, const void* a, const void* b);
// The same answer by walking a stream that both belong to (or the nearest
// member of one of A's streams).
int plxPrecedesByStreams(ProgramInstance* instance, const void* a, const void* b);
int plxZeroSpan(ProgramInstance* instance, void* node, int stream);
void* plxSkipZeroBackward(const ProgramInstance* instance, int stream, void* node);
void* plxSkipZeroForward(const ProgramInstance* instance, int stream, void* node);

// --- Changes ------------------------------------------------------------
void* plxInsertSync(ProgramInstance* instance, int stream, void* a, void* b);
// `value` is a key value (negative kind) or a whole record of the stream.
// 0 when out of memory, B does not follow A in the stream or the value is
// a record of another stream.
int plxInsertTokenAt(ProgramInstance* instance, int stream, void* a, void* b, const PlxOperand& value);
// 1 done; 0 when B does not follow A in the stream (nothing is deleted).
int plxDeleteBetween(ProgramInstance* instance, int stream, void* a, void* b);
// 0 when refused: X has tokens on both sides in a stream that is not the
// time axis, or X is the first or last node.
int plxRemoveNode(ProgramInstance* instance, int stream, void* node);
int plxResetStream(ProgramInstance* instance, int stream);
int plxResetStreamsAll(ProgramInstance* instance, int withDefaults);
// Rolls the node pool back to the mark of the last full reset.
int plxResetStreamsQuick(ProgramInstance* instance, int withDefaults);
int plxProject(ProgramInstance* instance, void* node, int stream);
int plxLinkAfter(ProgramInstance* instance, void* node, void* after, int stream);
int plxLinkBefore(ProgramInstance* instance, void* node, void* before, int stream);
int plxProjectLike(ProgramInstance* instance, void* node, void* like, bool before);
void* plxSplit(ProgramInstance* instance, int stream, void* node, int32_t offset);
int plxMerge(ProgramInstance* instance, int stream, void* node);

// --- Interest streams ---------------------------------------------------
int plxCreateInterest(ProgramInstance* instance);
void plxFreeInterest(ProgramInstance* instance);
void plxAddInterestStream(ProgramInstance* instance, int stream);
void plxClearInterestList(ProgramInstance* instance);
// Sets or clears the per-stream flag (the host's active streams).
void plxSetInterestFlag(ProgramInstance* instance, int stream, bool on);

// --- Measures and cursors -------------------------------------------------
constexpr uint8_t PLX_CURSOR_RESOLVED = 1;
constexpr uint8_t PLX_CURSOR_RELATIVE = 2;

int32_t plxSpanLength(ProgramInstance* instance, const StreamCursor* a, const StreamCursor* b, int stream,
                      bool ordered);
// Stores the resolved node and remaining offset; codes 1 .. 4, 0 for a
// cursor without a node of its stream.
int plxResolve(ProgramInstance* instance, StreamCursor* cursor);

enum class PlxSnap { None, Backward, Forward };
// Each returns 1 on success and 0 on failure.
int plxResolveForInsertion(ProgramInstance* instance, StreamCursor* cursor, PlxSnap snap);
int plxResolveForReading(ProgramInstance* instance, StreamCursor* cursor, PlxSnap snap);
int plxResolveForTesting(ProgramInstance* instance, StreamCursor* cursor);
int plxResolvePlain(ProgramInstance* instance, StreamCursor* cursor);
int plxResolveAtNode(ProgramInstance* instance, StreamCursor* cursor, PlxSnap snap);
int plxResolveStepOver(ProgramInstance* instance, StreamCursor* cursor, bool forward);

}  // namespace plx
