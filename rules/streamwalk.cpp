/*
 * Walks and edits streams made of sync nodes with tokens between them, for callers that hold nodes
 * and tokens as plain pointers. The walks step from element to element and tell nodes from tokens
 * at each step, because the two are followed in different ways. The edits wrap the pointers in
 * slots, set the run-time's left and right cursors from them and then call an operation that works
 * at those cursors. The cursors are shared state of the program instance, so each edit sets what
 * it needs and overwrites what was there before. Null pointers and nodes outside the stream are
 * mostly answered with a neutral result, such as null, false or -1.
 */
#include "rules/streamwalk.h"

#include <cstring>

#include "synth/runtime/cursors.h"
#include "synth/runtime/edits.h"
#include "synth/runtime/lexicon.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"

namespace jp {

namespace jpw {

namespace {

constexpr uint8_t kNoValues[] = {PLX_ENCODED_SYMBOL};

// A token leads straight to its right neighbour, but a sync node can belong to several streams, so
// its successor is defined only for a stream it is a member of. Null ends a walk.
void* nextOf(ProgramInstance* pi, void* e, int s) {
    if (e == nullptr) return nullptr;
    if (!plxIsSyncNode(e)) return plxTokenRight(e);
    if (plxIsMember(pi, e, s) == 0) return nullptr;
    return plxNextElement(pi, e, s);
}

void* prevOf(ProgramInstance* pi, void* e, int s) {
    if (e == nullptr) return nullptr;
    if (!plxIsSyncNode(e)) return plxTokenLeft(e);
    if (plxIsMember(pi, e, s) == 0) return nullptr;
    return plxPrevElement(pi, e, s);
}

}  // namespace

// The slot holds a copy of the pointer. When the run-time stores a new node into a slot, it must
// be read back from there, as the node makers below do.
TypedSlot node(void* n) {
    TypedSlot slot{};
    slot.tag = PLX_TAG_POINTER;
    slot.field = -1;
    slot.value.ptr = n;
    return slot;
}

// Null counts as no member, which lets the functions that start with this test accept null nodes.
bool member(ProgramInstance* pi, const void* n, int s) { return n != nullptr && plxIsMember(pi, n, s) != 0; }

void* tokenAfter(ProgramInstance* pi, void* n, int s) {
    if (!member(pi, n, s)) return nullptr;
    for (void* e = plxNextElement(pi, n, s); e != nullptr; e = nextOf(pi, e, s)) {
        if (!plxIsSyncNode(e)) return e;
    }
    return nullptr;
}

void* tokenBefore(ProgramInstance* pi, void* n, int s) {
    if (!member(pi, n, s)) return nullptr;
    for (void* e = plxPrevElement(pi, n, s); e != nullptr; e = prevOf(pi, e, s)) {
        if (!plxIsSyncNode(e)) return e;
    }
    return nullptr;
}

void* rightOf(void* token) { return token == nullptr ? nullptr : plxTokenRight(token); }
void* leftOf(void* token) { return token == nullptr ? nullptr : plxTokenLeft(token); }

// Keeps the last sync node reached before a token or the end of the stream. A null n or one
// outside s comes back unchanged, so the result is not proof of membership.
void* skipForward(ProgramInstance* pi, void* n, int s) {
    if (!member(pi, n, s)) return n;
    for (void* e = plxNextElement(pi, n, s); e != nullptr && plxIsSyncNode(e); e = plxNextElement(pi, e, s)) n = e;
    return n;
}

void* skipBack(ProgramInstance* pi, void* n, int s) {
    if (!member(pi, n, s)) return n;
    for (void* e = plxPrevElement(pi, n, s); e != nullptr && plxIsSyncNode(e); e = plxPrevElement(pi, e, s)) n = e;
    return n;
}

// The identity test comes first, so a node is adjacent to itself even outside s, while two nulls
// are not adjacent. Both directions are searched because the caller need not know which node comes
// first, and each search stops at the first token.
bool adjacent(ProgramInstance* pi, void* n, void* m, int s) {
    if (n == m) return n != nullptr;
    if (!member(pi, n, s) || !member(pi, m, s)) return false;
    for (void* e = plxNextElement(pi, n, s); e != nullptr && plxIsSyncNode(e); e = plxNextElement(pi, e, s)) {
        if (e == m) return true;
    }
    for (void* e = plxPrevElement(pi, n, s); e != nullptr && plxIsSyncNode(e); e = plxPrevElement(pi, e, s)) {
        if (e == m) return true;
    }
    return false;
}

void* atOrBefore(ProgramInstance* pi, void* n, int s) { return plxNearestMember(pi, n, s, true); }
void* atOrAfter(ProgramInstance* pi, void* n, int s) { return plxNearestMember(pi, n, s, false); }

bool precedes(ProgramInstance* pi, void* a, void* b) { return a != b && plxPrecedes(pi, a, b) != 0; }

// The field's kind decides how many bytes are read, and f must be a valid field number of the
// stream. The -1 for a null token cannot be confused with a byte field, which yields 0 to 255, but
// a short or long field may hold -1 itself.
int32_t field(ProgramInstance* pi, int s, void* token, int f) {
    if (token == nullptr) return -1;
    const StreamDesc& d = pi->streams[s];
    const void* at = d.getters[f](plxTokenRecord(token));
    switch (d.fields[f].kind) {
    case PLX_TAG_SHORT: {
        int16_t v = 0;
        std::memcpy(&v, at, 2);
        return v;
    }
    case PLX_TAG_LONG: {
        int32_t v = 0;
        std::memcpy(&v, at, 4);
        return v;
    }
    default: return *static_cast<const uint8_t*>(at);
    }
}

// The value is narrowed to the field's kind without a range check: 300 written to a byte field is
// stored as 44. A null token is ignored.
void setField(ProgramInstance* pi, int s, void* token, int f, int32_t value) {
    if (token == nullptr) return;
    const StreamDesc& d = pi->streams[s];
    unsigned char bytes[4] = {};
    switch (d.fields[f].kind) {
    case PLX_TAG_SHORT: {
        const int16_t v = static_cast<int16_t>(value);
        std::memcpy(bytes, &v, 2);
        break;
    }
    case PLX_TAG_LONG: std::memcpy(bytes, &value, 4); break;
    default: bytes[0] = static_cast<uint8_t>(value);
    }
    d.setters[f](plxTokenRecord(token), bytes);
}

int nameAfter(ProgramInstance* pi, void* n, int s) {
    void* t = tokenAfter(pi, n, s);
    return t == nullptr ? -1 : field(pi, s, t, 0);
}

// Both cursors are put on the same node, and the new node is read back from the left cursor after
// the insertion. Nothing that moves the cursors may come between these steps. newNodeAfter mirrors
// this with the right cursor.
void* newNodeBefore(ProgramInstance* pi, int s, void* before) {
    TypedSlot b = node(before);
    plxSetRightCursor(pi, &b);
    plxSetLeftCursor(pi, &b);
    plxInsertEncodedBefore(pi, s, 1, kNoValues, 0);
    TypedSlot made = node(nullptr);
    plxStoreLeftCursor(pi, &made);
    return made.value.ptr;
}

void* newNodeAfter(ProgramInstance* pi, int s, void* after) {
    TypedSlot a = node(after);
    plxSetLeftCursor(pi, &a);
    plxSetRightCursor(pi, &a);
    plxInsertEncodedAfter(pi, s, 1, kNoValues, 0);
    TypedSlot made = node(nullptr);
    plxStoreRightCursor(pi, &made);
    return made.value.ptr;
}

// An empty span (a == b) is refused, so this cannot insert at a single node. The run-time reports
// success as 0, which is turned into true here.
bool replaceCodes(ProgramInstance* pi, int s, void* a, void* b, const uint8_t* codes, int count) {
    if (a == nullptr || b == nullptr || a == b) return false;
    TypedSlot l = node(a), r = node(b);
    plxSetCursors(pi, &l, &r);
    return plxReplaceSpan(pi, s, count, codes, PLX_SPAN_AS_IS) == 0;
}

bool replace(ProgramInstance* pi, int s, void* a, void* b, std::initializer_list<uint8_t> codes) {
    return replaceCodes(pi, s, a, b, codes.begin(), static_cast<int>(codes.size()));
}

bool insertRecord(ProgramInstance* pi, int s, void* a, void* b, TypedSlot* record) {
    if (a == nullptr || b == nullptr || a == b) return false;
    TypedSlot l = node(a), r = node(b);
    plxSetCursors(pi, &l, &r);
    return plxInsertToken(pi, s, record, PLX_SPAN_AS_IS) == 0;
}

// The number travels as a short slot with field -1, marking a bare value and not a record's field,
// and then follows the same path as a record.
bool insertNumber(ProgramInstance* pi, int s, void* a, void* b, int16_t name) {
    TypedSlot value{};
    value.tag = PLX_TAG_SHORT;
    value.field = -1;
    value.value.i16 = name;
    return insertRecord(pi, s, a, b, &value);
}

bool deleteTokens(ProgramInstance* pi, int s, void* a, void* b) {
    if (a == nullptr || b == nullptr) return false;
    // Nothing to delete counts as success, unlike the replacing and inserting functions, which
    // return false for equal ends.
    if (a == b) return true;
    TypedSlot l = node(a), r = node(b);
    plxSetCursors(pi, &l, &r);
    return plxDeleteSpan(pi, s, PLX_SPAN_AS_IS) == 0;
}

// b must follow a in s: the walk stops only at b or at the end of the stream, so tokens up to the
// end would be set if b were never met.
void setSpan(ProgramInstance* pi, int s, void* a, void* b, int f, int32_t value) {
    if (a == b || !member(pi, a, s)) return;
    for (void* e = plxNextElement(pi, a, s); e != nullptr && e != b; e = nextOf(pi, e, s)) {
        if (!plxIsSyncNode(e)) setField(pi, s, e, f, value);
    }
}

// Streams that already hold n are skipped, so linking twice does no harm. The cursor is set anew
// for each stream, so no link depends on where the previous one left it.
void link(ProgramInstance* pi, void* n, std::initializer_list<uint8_t> streams) {
    TypedSlot slot = node(n);
    for (uint8_t s : streams) {
        if (member(pi, n, s)) continue;
        plxSetLeftCursor(pi, &slot);
        plxLinkIntoStream(pi, s);
    }
}

// The left cursor marks the reference node and the right cursor the node to be linked, here and in
// linkAfter alike; swapping them would link the wrong node.
void linkBefore(ProgramInstance* pi, void* n, void* before, int s) {
    if (member(pi, n, s)) return;
    TypedSlot l = node(before), r = node(n);
    plxSetCursors(pi, &l, &r);
    plxLinkRightBeforeLeft(pi, s);
}

void linkAfter(ProgramInstance* pi, void* n, void* after, int s) {
    if (member(pi, n, s)) return;
    TypedSlot l = node(after), r = node(n);
    plxSetCursors(pi, &l, &r);
    plxLinkRightAfterLeft(pi, s);
}

void unlink(ProgramInstance* pi, void* n, int s) {
    if (!member(pi, n, s)) return;
    TypedSlot l = node(n);
    plxSetLeftCursor(pi, &l);
    plxDeleteAtCursor(pi, s);
}

// Equal ends give 0 before membership is looked at. b is tested before counting, so it ends the
// walk uncounted: a, token, node, token, b gives 2.
int countTokens(ProgramInstance* pi, void* a, void* b, int s) {
    if (a == b) return 0;
    if (!member(pi, a, s)) return -1;
    int count = 0;
    for (void* e = plxNextElement(pi, a, s); e != nullptr; e = nextOf(pi, e, s)) {
        if (e == b) return count;
        if (!plxIsSyncNode(e)) ++count;
    }
    return -1;
}

}  // namespace jpw

}  // namespace jp
