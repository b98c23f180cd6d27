// Spans measured by numeric keys and the resolution of relative cursors.
#include "synth/runtime/msnode.h"
#include "synth/runtime/multistream.h"

namespace plx {

using namespace plxms;

namespace {

// A numeric key can hold the undefined value of its kind, which must not be counted as a length.
bool definedKey(const ProgramInstance* instance, void* token, int s, int32_t* v) {
    if (!plxTokenNumericKey(instance, token, s, v)) return false;
    int16_t kind = instance->streams[s].fields[0].kind;
    return kind == PLX_TAG_SHORT ? *v != PLX_UNDEFINED_SHORT : *v != PLX_UNDEFINED_LONG;
}

bool zeroToken(const ProgramInstance* instance, void* e, int s) {
    int32_t v = 0;
    return e != nullptr && !isSync(e) && plxTokenNumericKey(instance, e, s, &v) && v == 0;
}

// Where a walk ended. Code 1 is beyond the first or last node, 2 an offset that could not be used
// up, usually because it ends inside a token, 3 an exact hit with a sync node or zero-length token
// just behind it, and 4 any other exact hit.
struct Resolution {
    void* node;
    int32_t offset;
    int code;
};

// Uses up the offset token by token. Offset 5 over keys 3 and 4 crosses the first, keeps 2 and
// stops before the second, which gives code 2. Offset -5 over the same keys going left ends with
// -2. The stream must be a valid one for the cursor's node.
Resolution walk(ProgramInstance* instance, const StreamCursor& cursor) {
    const int s = cursor.stream;
    void* x = cursor.node;
    int32_t o = cursor.offset;
    const bool backward = o < 0;
    for (;;) {
        void* e = backward ? prevOf(x, s) : nextOf(instance, x, s);
        if (e == nullptr) break;
        if (isSync(e)) {
            x = e;
            continue;
        }
        int32_t v = 0;
        if (!definedKey(instance, e, s, &v)) break;
        // The comparison is strict, so a walk whose offset has reached 0 still passes sync nodes
        // and zero-length tokens and ends at the far side of them.
        if (backward ? o + v > 0 : o - v < 0) break;
        o = backward ? o + v : o - v;
        x = backward ? tokenLeft(e) : tokenRight(e);
    }
    Resolution r{x, o, 4};
    const ControlState* control = instance->control;
    // Tested before the plain leftover case, since an offset remaining at either end of the chain
    // is out of range and not inside a token.
    if ((x == control->firstNode && o < 0) || (x == control->lastNode && o > 0)) {
        r.code = 1;
    } else if (o != 0) {
        r.code = 2;
    } else {
        // Looks back against the walk direction. A sync node or zero-length token there means
        // several nodes share this position, and the caller's snap may choose another one.
        void* from = backward ? nextOf(instance, x, s) : prevOf(x, s);
        const int16_t kind = instance->streams[s].fields[0].kind;
        const bool numeric = kind == PLX_TAG_SHORT || kind == PLX_TAG_LONG;
        if (from != nullptr && (isSync(from) || (numeric && zeroToken(instance, from, s)))) r.code = 3;
    }
    return r;
}

void store(StreamCursor* cursor, const Resolution& r, bool resolved) {
    cursor->node = r.node;
    cursor->offset = r.offset;
    cursor->flags = resolved ? PLX_CURSOR_RESOLVED : PLX_CURSOR_RELATIVE;
}

// The stream number is checked before the membership test, which uses it.
bool valid(const ProgramInstance* instance, const StreamCursor* cursor) {
    return cursor->node != nullptr && cursor->stream < instance->streamCount &&
           member(instance, cursor->node, cursor->stream);
}

bool alreadyResolved(const StreamCursor* cursor) { return (cursor->flags & PLX_CURSOR_RESOLVED) != 0; }

// With PlxSnap::None the node stays where the walk left it.
void* skipZero(const ProgramInstance* instance, int s, void* node, PlxSnap snap) {
    if (snap == PlxSnap::Backward) return plxSkipZeroBackward(instance, s, node);
    if (snap == PlxSnap::Forward) return plxSkipZeroForward(instance, s, node);
    return node;
}

}  // namespace

// Stores the new node and offset but leaves the flags alone. The result is the walk code, or 0 for
// an unusable cursor.
int plxResolve(ProgramInstance* instance, StreamCursor* cursor) {
    if (!valid(instance, cursor)) return 0;
    Resolution r = walk(instance, *cursor);
    cursor->node = r.node;
    cursor->offset = r.offset;
    return r.code;
}

// Marks the cursor resolved whatever the walk code, so an offset that was not used up stays in the
// cursor and later resolve calls return early.
int plxResolvePlain(ProgramInstance* instance, StreamCursor* cursor) {
    if (alreadyResolved(cursor)) return 1;
    if (!valid(instance, cursor)) return 0;
    store(cursor, walk(instance, *cursor), true);
    return 1;
}

int plxResolveForInsertion(ProgramInstance* instance, StreamCursor* cursor, PlxSnap snap) {
    if (alreadyResolved(cursor)) return 1;
    if (!valid(instance, cursor)) return 0;
    Resolution r = walk(instance, *cursor);
    if (r.code == 2) {
        // An insertion needs a node, so the token is split at the remaining offset. If the split
        // yields no node, the cursor keeps its old position.
        void* n = plxSplit(instance, cursor->stream, r.node, r.offset);
        if (n == nullptr) return 0;
        r.node = n;
        r.offset = 0;
        r.code = 4;
    } else if (r.code == 3) {
        r.node = skipZero(instance, cursor->stream, r.node, snap);
    }
    store(cursor, r, true);
    return 1;
}

int plxResolveForReading(ProgramInstance* instance, StreamCursor* cursor, PlxSnap snap) {
    if (alreadyResolved(cursor)) return 1;
    if (!valid(instance, cursor)) return 0;
    Resolution r = walk(instance, *cursor);
    if (r.code == 1) return 0;
    if (r.code == 2) {
        // A position inside a token is fine for reading: the cursor moves to the nearest node
        // reached and stays relative with the rest as its offset. Snapping applies only to exact
        // hits.
        store(cursor, r, false);
        return 1;
    }
    if (r.code == 3) r.node = skipZero(instance, cursor->stream, r.node, snap);
    store(cursor, r, true);
    return 1;
}

int plxResolveForTesting(ProgramInstance* instance, StreamCursor* cursor) {
    return plxResolveForReading(instance, cursor, PlxSnap::None);
}

int plxResolveAtNode(ProgramInstance* instance, StreamCursor* cursor, PlxSnap snap) {
    if (alreadyResolved(cursor)) return 1;
    if (!valid(instance, cursor)) return 0;
    Resolution r = walk(instance, *cursor);
    // Only an exact node will do here; a position inside a token or beyond the ends fails and
    // leaves the cursor unchanged.
    if (r.code == 1 || r.code == 2) return 0;
    if (r.code == 3) r.node = skipZero(instance, cursor->stream, r.node, snap);
    store(cursor, r, true);
    return 1;
}

int plxResolveStepOver(ProgramInstance* instance, StreamCursor* cursor, bool forward) {
    if (alreadyResolved(cursor)) return 1;
    if (!valid(instance, cursor)) return 0;
    Resolution r = walk(instance, *cursor);
    if (r.code == 1) return 0;
    if (r.code == 2) {
        // Inside the token next to the node: move past it.
        const int s = cursor->stream;
        void* token = r.offset > 0 ? nextOf(instance, r.node, s) : prevOf(r.node, s);
        int32_t v = 0;
        if (token == nullptr || isSync(token) || !definedKey(instance, token, s, &v)) return 0;
        // The position stays the same but is measured from the token's other side: offset 2 in a
        // token of length 4 becomes -2 from its right node. Going backward, -2 becomes 2 from its
        // left node. An offset already measured from the wanted side is kept.
        if (forward && r.offset > 0) {
            r.node = tokenRight(token);
            r.offset -= v;
        } else if (!forward && r.offset < 0) {
            r.node = tokenLeft(token);
            r.offset += v;
        }
        store(cursor, r, false);
        return 1;
    }
    store(cursor, r, true);
    return 1;
}

int32_t plxSpanLength(ProgramInstance* instance, const StreamCursor* a, const StreamCursor* b, int stream,
                      bool ordered) {
    if (a->node == b->node) return b->offset - a->offset;
    const StreamCursor* from = a;
    const StreamCursor* to = b;
    bool swapped = false;
    // With ordered set the caller vouches that a does not come after b; otherwise the ends are
    // exchanged as needed and the sum is negated on return.
    if (!ordered && plxPrecedes(instance, b->node, a->node) != 0) {
        from = b;
        to = a;
        swapped = true;
    }
    void* start = from->node;
    void* end = to->node;
    // An end outside the stream is replaced by a member node, but only if the span in between
    // counts as zero; otherwise the length is undefined.
    for (void** n : {&start, &end}) {
        if (member(instance, *n, stream)) continue;
        if (plxZeroSpan(instance, *n, stream) == 0) return PLX_UNDEFINED_LONG;
        *n = plxNearestMember(instance, *n, stream, n == &end);
        if (*n == nullptr) return PLX_UNDEFINED_LONG;
    }
    int32_t sum = 0;
    bool passed = false;
    for (void* n = start; n != end;) {
        void* e = nextOf(instance, n, stream);
        if (e == nullptr) return PLX_UNDEFINED_LONG;
        if (!isSync(e)) {
            int32_t v = 0;
            // A token without a numeric key adds nothing yet still counts as passed.
            if (plxTokenNumericKey(instance, e, stream, &v)) sum += v;
            passed = true;
            e = tokenRight(e);
        }
        n = e;
    }
    // Offsets count only for relative cursors. With keys 3 and 4 between the nodes, a start offset
    // of 1 and an end offset of -2, the length is 7 - 1 - 2 = 4.
    if ((from->flags & PLX_CURSOR_RELATIVE) != 0) sum -= from->offset;
    if ((to->flags & PLX_CURSOR_RELATIVE) != 0) sum += to->offset;
    // Different nodes with no token between them and no net offset have no measurable length, as
    // opposed to a length of 0 made up of tokens.
    if (!passed && sum == 0) return PLX_UNDEFINED_LONG;
    return swapped ? -sum : sum;
}

}  // namespace plx
