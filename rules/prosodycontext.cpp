/*
 * Answers questions about neighbouring phones and about time by walking the run-time's streams. A
 * stream is met as sync nodes and tokens, and the phone scans tell the two apart with
 * plxIsSyncNode. Times between nodes are summed from the Ms tokens there. Measuring, rescaling and
 * splitting Ms go through cursors held by the instance, so a caller must not expect its own cursor
 * positions to survive those calls.
 */
#include "rules/prosodycontext.h"

#include <cstring>

#include "rules/streamwalk.h"
#include "synth/runtime/cursors.h"
#include "synth/runtime/edits.h"
#include "synth/runtime/multistream.h"

namespace jp {

namespace jpp {

namespace {

// The bound is tested only at sync nodes reached after leaving n, so n itself may belong to the
// bounding stream without ending the scan.
void* phoneScan(ProgramInstance* pi, void* n, int bound, bool forward) {
    if (n == nullptr || !jpw::member(pi, n, JP_PHONE)) return nullptr;
    for (void* e = forward ? plxNextElement(pi, n, JP_PHONE) : plxPrevElement(pi, n, JP_PHONE); e != nullptr;) {
        if (!plxIsSyncNode(e)) return e;
        if (bound != kUnbounded && jpw::member(pi, e, bound)) return nullptr;
        e = forward ? plxNextElement(pi, e, JP_PHONE) : plxPrevElement(pi, e, JP_PHONE);
    }
    return nullptr;
}

}  // namespace

void* phoneAfter(ProgramInstance* pi, void* n, int bound) { return phoneScan(pi, n, bound, true); }
void* phoneBefore(ProgramInstance* pi, void* n, int bound) { return phoneScan(pi, n, bound, false); }

// Only the direct neighbour is looked at: a sync node next to n, with no phone token between them,
// is what counts as a gap.
void* gapEndAfter(ProgramInstance* pi, void* n) {
    if (n == nullptr || !jpw::member(pi, n, JP_PHONE)) return nullptr;
    void* e = plxNextElement(pi, n, JP_PHONE);
    return e != nullptr && plxIsSyncNode(e) ? e : nullptr;
}

void* gapStartBefore(ProgramInstance* pi, void* n) {
    if (n == nullptr || !jpw::member(pi, n, JP_PHONE)) return nullptr;
    void* e = plxPrevElement(pi, n, JP_PHONE);
    return e != nullptr && plxIsSyncNode(e) ? e : nullptr;
}

// The -1 lets the equality tests in the header take a null token and answer false. A negated test
// would turn true on it, which is why unvoiced checks for null itself.
int ph(ProgramInstance* pi, void* t, int f) { return t == nullptr ? -1 : jpw::field(pi, JP_PHONE, t, f); }

int32_t msSum(ProgramInstance* pi, void* a, void* b) {
    if (a == nullptr || b == nullptr || a == b) return 0;
    TypedSlot l = jpw::node(a), r = jpw::node(b);
    plxSetCursors(pi, &l, &r);
    TypedSlot sum{};
    sum.tag = PLX_TAG_LONG;
    sum.field = -1;
    plxSpanLength(pi, JP_MS, &sum);
    return sum.value.i32;
}

bool layMs(ProgramInstance* pi, void* a, void* b, int32_t length) {
    if (a == nullptr || b == nullptr || a == b) return false;
    jpw::link(pi, a, {JP_MS});
    jpw::link(pi, b, {JP_MS});
    // Without the cap the cast would wrap: 40000 would become -25536, where 32767 is laid instead.
    const int16_t name = length > INT16_MAX ? INT16_MAX : static_cast<int16_t>(length);
    return jpw::insertNumber(pi, JP_MS, a, b, name);
}

bool scaleMs(ProgramInstance* pi, void* a, void* b, int32_t total) {
    if (a == nullptr || b == nullptr || a == b) return false;
    TypedSlot l = jpw::node(a), r = jpw::node(b);
    plxSetCursors(pi, &l, &r);
    TypedSlot value{};
    value.tag = PLX_TAG_LONG;
    value.field = -1;
    value.value.i32 = total;
    return plxScaleSpan(pi, JP_MS, &value, PLX_SPAN_AS_IS) == 0;
}

// With Ms tokens of 30 and 50 after a, offset 80 returns the existing node after the second token.
// Offset 60 passes from 30 to 80 without a match, so the walk ends and the cursor calls below make
// the node.
void* msPoint(ProgramInstance* pi, void* a, int32_t offset) {
    if (a == nullptr) return nullptr;
    if (offset == 0) return a;
    // A point on a token boundary is that node: no zero-length piece.
    if (jpw::member(pi, a, JP_MS)) {
        int32_t at = 0;
        for (void* e = plxNextElement(pi, a, JP_MS); e != nullptr && at < offset;) {
            if (plxIsSyncNode(e)) {
                e = plxNextElement(pi, e, JP_MS);
                continue;
            }
            at += jpw::field(pi, JP_MS, e, 0);
            if (at == offset) return jpw::rightOf(e);
            e = jpw::rightOf(e);
        }
    }
    TypedSlot l = jpw::node(a);
    plxSetLeftCursor(pi, &l);
    TypedSlot count{};
    count.tag = PLX_TAG_LONG;
    count.field = -1;
    count.value.i32 = offset;
    plxSetLeftCursorOffset(pi, JP_MS, &count);
    // Starts as null, so a store that leaves the slot untouched is reported as failure.
    TypedSlot made = jpw::node(nullptr);
    plxStoreLeftCursor(pi, &made);
    return made.value.ptr;
}

bool fetchRecord(ProgramInstance* pi, TypedSlot* record, int stream, void* token) {
    if (token == nullptr) return false;
    // The copy takes the record size of `stream`, so the variable must have been declared for that
    // same stream.
    std::memcpy(plxSlotRecord(record), plxTokenRecord(token), static_cast<size_t>(pi->streams[stream].recordSize));
    return true;
}

int32_t fieldAfter(ProgramInstance* pi, void* n, int s, int f, int32_t otherwise) {
    void* t = jpw::tokenAfter(pi, n, s);
    return t == nullptr ? otherwise : jpw::field(pi, s, t, f);
}

void* tokenEndingAt(ProgramInstance* pi, void* n, int s) { return jpw::tokenBefore(pi, n, s); }

}  // namespace jpp

}  // namespace jp
