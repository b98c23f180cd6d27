/*
 * Positions the left and right cursors of a program instance and uses them to store nodes, mark
 * boundaries and link nodes into streams. A cursor is first loaded from a pointer variable, or the
 * left one is made relative, and the aligning and skipping functions then resolve it to a node and
 * move it along a stream. The forms with Try return 1 when the cursor does not resolve, where the
 * plain forms raise. Both cursors live in the instance, so each call works on what the previous
 * one left there.
 */
#include "synth/runtime/cursors.h"

#include "synth/runtime/msnode.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/scans.h"
#include "synth/runtime/typedvalue.h"

namespace plx {

using namespace plxms;

namespace {

void checkStream(ProgramInstance* instance, int stream) {
    if (stream < 0 || stream >= instance->streamCount) plxRaise(instance);
}

// Checks the variable's tag but not the pointer in it. A null node can therefore enter a cursor
// here, and requireNode raises when the cursor is used.
void* pointerNode(ProgramInstance* instance, const TypedSlot* variable) {
    if (variable == nullptr || variable->tag != PLX_TAG_POINTER) plxRaise(instance);
    return variable->value.ptr;
}

void setFrom(ProgramInstance* instance, StreamCursor* cursor, const TypedSlot* variable) {
    cursor->node = pointerNode(instance, variable);
    cursor->offset = 0;
    cursor->flags = PLX_CURSOR_RESOLVED;
}

// A resolved cursor with a node, or a raise.
void* requireNode(ProgramInstance* instance, StreamCursor* cursor, int resolved) {
    if (resolved == 0 || cursor->node == nullptr) plxRaise(instance);
    return cursor->node;
}

// A node that already belongs to the stream is kept. Otherwise the cursor moves to the nearest
// node that does, searching in the given direction, and raises when there is none.
void align(ProgramInstance* instance, StreamCursor* cursor, int stream, bool backward) {
    checkStream(instance, stream);
    void* node = requireNode(instance, cursor, plxResolveForTesting(instance, cursor));
    if (member(instance, node, stream)) return;
    void* nearest = plxNearestMember(instance, node, stream, backward);
    if (nearest == nullptr) plxRaise(instance);
    cursor->node = nearest;
}

int tryAlign(ProgramInstance* instance, StreamCursor* cursor, int stream, bool backward) {
    checkStream(instance, stream);
    // The last argument is true for a forward search, the opposite sense of backward.
    if (plxResolveStepOver(instance, cursor, !backward) == 0 || cursor->node == nullptr) return 1;
    if (member(instance, cursor->node, stream)) return 0;
    void* nearest = plxNearestMember(instance, cursor->node, stream, backward);
    // No member lies in that direction: the caller gets 1 and the node is not replaced. A stream
    // number out of range still raises, in this form too.
    if (nearest == nullptr) return 1;
    cursor->node = nearest;
    return 0;
}

// Moves over a run of adjacent syncs and rests on the last one, not on the element after it. Going
// forward from S1 in S1 S2 S3 T, the cursor ends at S3. A node outside the stream stays where it
// is.
void skipSyncs(const ProgramInstance* instance, StreamCursor* cursor, int stream, bool backward) {
    void* node = cursor->node;
    if (node == nullptr || !member(instance, node, stream)) return;
    for (;;) {
        void* e = backward ? prevOf(node, stream) : nextOf(instance, node, stream);
        if (e == nullptr || !isSync(e)) break;
        node = e;
    }
    cursor->node = node;
}

// skipSyncs on a cursor that must resolve to a node; raises otherwise.
void skipSyncsRequired(ProgramInstance* instance, StreamCursor* cursor, int stream, bool backward) {
    checkStream(instance, stream);
    requireNode(instance, cursor, plxResolvePlain(instance, cursor));
    skipSyncs(instance, cursor, stream, backward);
}

// skipSyncs on a cursor that may not resolve: 1 then, else 0.
int trySkipSyncs(ProgramInstance* instance, StreamCursor* cursor, int stream, bool backward) {
    checkStream(instance, stream);
    if (plxResolveAtNode(instance, cursor, PlxSnap::None) == 0 || cursor->node == nullptr) return 1;
    skipSyncs(instance, cursor, stream, backward);
    return 0;
}

void store(ProgramInstance* instance, StreamCursor* cursor, TypedSlot* variable) {
    // The variable is checked before the cursor is resolved, because resolving for insertion may
    // split a token and a wrong variable should raise before that.
    if (variable == nullptr || variable->tag != PLX_TAG_POINTER) plxRaise(instance);
    void* node = requireNode(instance, cursor, plxResolveForInsertion(instance, cursor, PlxSnap::None));
    // The trail call has to come before the assignment, since backtracking can only restore the
    // old pointer if it was saved first.
    plxTrailOperand(instance, variable);
    variable->value.ptr = node;
}

void markBoundary(ProgramInstance* instance, int stream, bool set) {
    checkStream(instance, stream);
    // The node is used as it stands, without resolving, so the left cursor must have been set or
    // aligned beforehand.
    void* node = instance->leftCursor.node;
    if (node == nullptr) plxRaise(instance);
    Word& link = words(node)[nextLink(instance, stream)];
    // The mark shares a word with the link to the next element, so only its own bit is changed and
    // the link survives.
    link = set ? (link | PLX_BOUNDARY_MARK) : (link & ~PLX_BOUNDARY_MARK);
}

}  // namespace

void plxSetCursors(ProgramInstance* instance, TypedSlot* left, TypedSlot* right) {
    setFrom(instance, &instance->leftCursor, left);
    setFrom(instance, &instance->rightCursor, right);
}

void plxSetLeftCursor(ProgramInstance* instance, TypedSlot* variable) {
    setFrom(instance, &instance->leftCursor, variable);
}

void plxSetRightCursor(ProgramInstance* instance, TypedSlot* variable) {
    setFrom(instance, &instance->rightCursor, variable);
}

void plxSetLeftCursorOffset(ProgramInstance* instance, int stream, TypedSlot* count) {
    checkStream(instance, stream);
    // The count is read before the cursor is touched, so a count of the wrong kind raises with the
    // cursor unchanged. The cursor's node is left as it was; only stream, offset and flags are
    // replaced.
    const int32_t offset = plxNumericArgument(instance, count);
    StreamCursor& left = instance->leftCursor;
    left.stream = static_cast<uint8_t>(stream);
    left.offset = offset;
    left.flags = PLX_CURSOR_RELATIVE;
}

void plxAlignLeftBackward(ProgramInstance* instance, int stream) {
    align(instance, &instance->leftCursor, stream, true);
}
void plxAlignRightBackward(ProgramInstance* instance, int stream) {
    align(instance, &instance->rightCursor, stream, true);
}
void plxAlignLeftForward(ProgramInstance* instance, int stream) {
    align(instance, &instance->leftCursor, stream, false);
}
void plxAlignRightForward(ProgramInstance* instance, int stream) {
    align(instance, &instance->rightCursor, stream, false);
}
int plxTryAlignLeftBackward(ProgramInstance* instance, int stream) {
    return tryAlign(instance, &instance->leftCursor, stream, true);
}
int plxTryAlignLeftForward(ProgramInstance* instance, int stream) {
    return tryAlign(instance, &instance->leftCursor, stream, false);
}

void plxLeftSkipSyncsBack(ProgramInstance* instance, int stream) {
    skipSyncsRequired(instance, &instance->leftCursor, stream, true);
}

void plxRightSkipSyncsBack(ProgramInstance* instance, int stream) {
    skipSyncsRequired(instance, &instance->rightCursor, stream, true);
}

void plxLeftSkipSyncsForward(ProgramInstance* instance, int stream) {
    skipSyncsRequired(instance, &instance->leftCursor, stream, false);
}

int plxTryLeftSkipSyncsBack(ProgramInstance* instance, int stream) {
    return trySkipSyncs(instance, &instance->leftCursor, stream, true);
}

int plxTryLeftSkipSyncsForward(ProgramInstance* instance, int stream) {
    return trySkipSyncs(instance, &instance->leftCursor, stream, false);
}

void plxStoreLeftCursor(ProgramInstance* instance, TypedSlot* variable) {
    store(instance, &instance->leftCursor, variable);
}

void plxStoreRightCursor(ProgramInstance* instance, TypedSlot* variable) {
    store(instance, &instance->rightCursor, variable);
}

// The return value tells whether a comparison took place, and its outcome goes to
// interp->comparison. When this returns 1, comparison keeps its earlier value, so callers must
// test the return value first.
int plxCompareCursors(ProgramInstance* instance) {
    StreamCursor* left = &instance->leftCursor;
    StreamCursor* right = &instance->rightCursor;
    if (plxResolveForTesting(instance, left) == 0 || plxResolveForTesting(instance, right) == 0 ||
        left->node == nullptr || right->node == nullptr) {
        return 1;
    }
    // The offset counts as well: the same node with offsets 0 and 3 gives 1, for different.
    const bool same = left->node == right->node && left->offset == right->offset;
    instance->interp->comparison = same ? 0 : 1;
    return 0;
}

void plxSetBoundary(ProgramInstance* instance, int stream) { markBoundary(instance, stream, true); }
void plxClearBoundary(ProgramInstance* instance, int stream) { markBoundary(instance, stream, false); }

void plxLinkIntoStreams(ProgramInstance* instance, int count, const uint8_t* streams, TypedSlot* variable) {
    if (count > 0 && streams == nullptr) plxRaise(instance);
    for (int i = 0; i < count; ++i) {
        // The cursor is loaded again for each stream, so every link starts from the variable's
        // node whatever the previous one did to the cursor. With a count of 0 nothing happens and
        // streams may be null.
        plxSetLeftCursor(instance, variable);
        plxLinkIntoStream(instance, streams[i]);
    }
}

void plxLinkIntoStream(ProgramInstance* instance, int stream) {
    checkStream(instance, stream);
    StreamCursor* left = &instance->leftCursor;
    // Resolving for insertion may split a token, so that the cursor has a node of its own to link.
    void* node = requireNode(instance, left, plxResolveForInsertion(instance, left, PlxSnap::None));
    if (plxProject(instance, node, stream) == 0) plxRaise(instance);
}

void plxLinkRightBeforeLeft(ProgramInstance* instance, int stream) {
    checkStream(instance, stream);
    StreamCursor* right = &instance->rightCursor;
    void* node = requireNode(instance, right, plxResolveForInsertion(instance, right, PlxSnap::None));
    void* before = instance->leftCursor.node;
    // The right cursor is resolved, but the left one's node is taken as it is and must already be
    // in the stream. Nothing may go before the first node. The link call stands last, so it runs
    // only when these checks have passed.
    if (before == nullptr || !member(instance, before, stream) || before == instance->control->firstNode ||
        plxLinkBefore(instance, node, before, stream) == 0) {
        plxRaise(instance);
    }
}

void plxLinkRightAfterLeft(ProgramInstance* instance, int stream) {
    checkStream(instance, stream);
    StreamCursor* left = &instance->leftCursor;
    void* after = requireNode(instance, left, plxResolveForInsertion(instance, left, PlxSnap::None));
    // The roles are swapped against plxLinkRightBeforeLeft: the left cursor is resolved as the
    // anchor, and the right one's node is taken unresolved. The last node is refused as an anchor,
    // so it remains the end.
    void* node = instance->rightCursor.node;
    if (node == nullptr || !member(instance, after, stream) || after == instance->control->lastNode ||
        plxLinkAfter(instance, node, after, stream) == 0) {
        plxRaise(instance);
    }
}

}  // namespace plx
