/*
 * Changes or measures one stream between the instance's left and right cursors, which carry the
 * place of work from one step to the next. The edits that take a mode first call plxPrepareSpan,
 * which may insert sync nodes and leaves both cursors on nodes of the stream; the edit then walks,
 * deletes or fills what lies between them. The encoded insertions build their own gap beside one
 * cursor instead, and the resets ignore the cursors. Stream and field numbers are checked before
 * they index anything and raise when out of range, whereas a span that cannot be prepared is
 * reported as 1.
 */
#include "synth/runtime/edits.h"

#include <cstring>

#include "synth/runtime/cursors.h"
#include "synth/runtime/msnode.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/lexicon.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/typedvalue.h"
#include "syslayer/byteorder.h"

namespace plx {

using namespace plxms;

namespace {

// Must run before any streams[stream] access. The callers go on to index without another test, so
// they count on plxRaise not coming back.
void checkStream(ProgramInstance* instance, int stream) {
    if (stream < 0 || stream >= instance->streamCount) plxRaise(instance);
}

void checkField(ProgramInstance* instance, int stream, int field) {
    checkStream(instance, stream);
    if (field < 0 || field >= instance->streams[stream].fieldCount) plxRaise(instance);
}

// Offset 0 with the resolved flag means "exactly at this node", so a later preparation takes the
// cursor as it stands without calling plxResolve again.
void placeCursor(StreamCursor* cursor, void* node) {
    cursor->node = node;
    cursor->offset = 0;
    cursor->flags = PLX_CURSOR_RESOLVED;
}

// The comparison comes first: a nonzero return or equal cursors leave no span to work on. Left
// then snaps forward and right backward, so that each end moves toward the other rather than out
// of the span.
bool prepareAsIs(ProgramInstance* instance) {
    if (plxCompareCursors(instance) != 0 || instance->interp->comparison == 0) return false;
    return plxResolveForInsertion(instance, &instance->leftCursor, PlxSnap::Forward) != 0 &&
           plxResolveForInsertion(instance, &instance->rightCursor, PlxSnap::Backward) != 0 &&
           instance->leftCursor.node != nullptr && instance->rightCursor.node != nullptr;
}

// A single node X: a new sync node of s before it (mode -50, or -51 at the
// last node) or after it.
bool openAtNode(ProgramInstance* instance, int s, void* x, int mode) {
    const ControlState* control = instance->control;
    // x must belong to s before prevOf and nextOf can find its neighbours in that stream.
    if (plxProject(instance, x, s) == 0) return false;
    // PLX_SPAN_BOTH prefers the gap after x and turns to the one before it only at the last node,
    // which has nothing behind it.
    const bool before = mode == PLX_SPAN_BACKWARD || (mode == PLX_SPAN_BOTH && x == control->lastNode);
    if (before) {
        if (x == control->firstNode) return false;
        void* n = plxInsertSync(instance, s, prevOf(x, s), x);
        if (n == nullptr) return false;
        // The cursors enclose the new gap only, so x becomes the right end here and the left end
        // in the case below.
        placeCursor(&instance->leftCursor, n);
        placeCursor(&instance->rightCursor, x);
        return true;
    }
    if (x == control->lastNode) return false;
    void* n = plxInsertSync(instance, s, x, nextOf(instance, x, s));
    if (n == nullptr) return false;
    placeCursor(&instance->leftCursor, x);
    placeCursor(&instance->rightCursor, n);
    return true;
}

// Turns the left cursor into a span. Code 2 is a place inside a token, 3 a node that can be used
// directly, and 4 a resolved node not yet in s; any other code fails. The right cursor is only
// written, so its old place does not matter.
bool prepareInsertionPoint(ProgramInstance* instance, int s, int mode) {
    StreamCursor* left = &instance->leftCursor;
    if (left->node == nullptr) return false;
    int code = 0;
    if (member(instance, left->node, s) && (left->offset == 0 || (left->flags & PLX_CURSOR_RESOLVED) != 0)) {
        code = 3;
    } else if ((left->flags & PLX_CURSOR_RESOLVED) != 0) {
        code = 4;
    } else {
        code = plxResolve(instance, left);
    }
    void* x = left->node;
    if (code == 2) {
        // The split is made in the cursor's own stream, which may differ from s; the resulting
        // node is then projected into s. The gap opens after it whatever the mode is.
        x = plxSplit(instance, left->stream, left->node, left->offset);
        if (x == nullptr) return false;
        placeCursor(left, x);
        if (plxProject(instance, x, s) == 0) return false;
        void* n = plxInsertSync(instance, s, x, nextOf(instance, x, s));
        if (n == nullptr) return false;
        placeCursor(&instance->rightCursor, n);
        return true;
    }
    if (code == 3) {
        if (plxProject(instance, x, s) == 0) return false;
        // Each mode holds one end at x or lets both move. If the skips find a run of zero-valued
        // tokens or coincident nodes, that run becomes the span and no node is inserted; if they
        // find none, from equals to and openAtNode makes a gap.
        void* from = mode == PLX_SPAN_FORWARD ? x : plxSkipZeroBackward(instance, s, x);
        void* to = mode == PLX_SPAN_BACKWARD ? x : plxSkipZeroForward(instance, s, x);
        if (from != to) {
            placeCursor(left, from);
            placeCursor(&instance->rightCursor, to);
            return true;
        }
    }
    // Code 4 skips the search above because x is not yet a member of s; openAtNode projects it.
    if (code != 3 && code != 4) return false;
    return openAtNode(instance, s, x, mode);
}

// Runs f(token) for every token of s from the left node toward the right
// node, stopping at the last node.
template <class F> void forEachToken(ProgramInstance* instance, int s, F f) {
    void* to = instance->rightCursor.node;
    // n is a sync node at the start of each round. A token is handed to f before its right node is
    // read, so f may change the record but must not unlink the token. Two sync nodes with no token
    // between them just advance the walk.
    for (void* n = instance->leftCursor.node; n != nullptr && n != to && n != instance->control->lastNode;) {
        void* e = nextOf(instance, n, s);
        if (e == nullptr) return;
        if (!isSync(e)) {
            f(e);
            e = tokenRight(e);
        }
        n = e;
    }
}

// Callers must have checked the field number. The kinds are compared after the preparation, so a
// mismatch returns 1 without touching a field but keeps nodes the preparation inserted. No
// conversion is tried, because the setter reads the raw value at the address.
int setOverSpan(ProgramInstance* instance, int s, int field, const PlxOperand& value, int mode) {
    if (!plxPrepareSpan(instance, s, mode)) return 1;
    const StreamDesc& desc = instance->streams[s];
    if (desc.fields[field].kind != value.kind) return 1;
    forEachToken(instance, s, [&](void* token) { desc.setters[field](record(token), value.address); });
    return 0;
}

// The value in the stream's key kind (a record of the stream as it is).
PlxOperand asKey(ProgramInstance* instance, int s, const PlxOperand& value, unsigned char* scratch) {
    // The converted key lives in scratch, so the caller must keep that buffer until the key has
    // been used. Four bytes hold the widest key, a long.
    const int16_t keyKind = plxKeyKind(instance, s);
    if (value.kind == keyKind || value.kind >= 0) return value;
    PlxOperand key = plxValueOperand(scratch, keyKind);
    plxTypedCopy(instance, key, value);
    return key;
}

// The top bit is the sign and the other 15 the size: bytes 80 05 give -5, 00 05 give 5, and 80 00
// gives 0. The result stays within -32767..32767, so the cast loses nothing.
int16_t signMagnitude(const uint8_t* p) {
    const int magnitude = endian::read16be(p) & 0x7FFF;
    return static_cast<int16_t>((p[0] & 0x80) != 0 ? -magnitude : magnitude);
}

// Fills the span from left to right, the right end staying fixed. Three values give left, token,
// sync, token, sync, token, right. A failure part way returns 1 and leaves the tokens already
// placed.
template <class ValueAt> int replaceSpan(ProgramInstance* instance, int s, int length, ValueAt valueAt, int mode) {
    checkStream(instance, s);
    if (!plxPrepareSpan(instance, s, mode)) return 1;
    void* left = instance->leftCursor.node;
    void* right = instance->rightCursor.node;
    // No values means an empty span, so the contents are deleted and valueAt is not called.
    // plxDeleteBetween reports success as nonzero, which is turned round here.
    if (length <= 0) return plxDeleteBetween(instance, s, left, right) != 0 ? 0 : 1;
    for (int i = 0; i < length; ++i) {
        unsigned char raw[4] = {};
        unsigned char scratch[4] = {};
        const PlxOperand key = asKey(instance, s, valueAt(i, raw), scratch);
        if (plxInsertTokenAt(instance, s, left, right, key) == 0) return 1;
        if (i + 1 < length) {
            // nextOf(left) is the token just inserted. The new sync node goes between it and the
            // right end and becomes the left end for the next value; after the last value none is
            // needed.
            left = plxInsertSync(instance, s, nextOf(instance, left, s), right);
            if (left == nullptr) return 1;
        }
    }
    return 0;
}

// One body for both directions: the anchor is the right cursor when inserting before it, else the
// left one. The first node cannot be an anchor for "before", nor the last for "after", as there is
// no room beyond them.
void insertEncoded(ProgramInstance* instance, int s, int length, const uint8_t* list, int project, bool before) {
    checkStream(instance, s);
    StreamCursor* at = before ? &instance->rightCursor : &instance->leftCursor;
    const ControlState* control = instance->control;
    if (plxResolveForInsertion(instance, at, before ? PlxSnap::Backward : PlxSnap::Forward) == 0 ||
        at->node == nullptr || plxProject(instance, at->node, s) == 0 ||
        at->node == (before ? control->firstNode : control->lastNode)) {
        plxRaise(instance);
    }
    void* x = at->node;
    void* n =
        before ? plxInsertSync(instance, s, prevOf(x, s), x) : plxInsertSync(instance, s, x, nextOf(instance, x, s));
    if (n == nullptr) plxRaise(instance);
    // plxDecodeEncoded takes its bounds from the two cursors, so the new node must be placed in
    // the other cursor before the list is decoded.
    placeCursor(before ? &instance->leftCursor : &instance->rightCursor, n);
    if (project != 0 && plxProjectLike(instance, n, x, before) == 0) plxRaise(instance);
    if (plxDecodeEncoded(instance, s, list, length) == 0) plxRaise(instance);
}

}  // namespace

bool plxPrepareSpan(ProgramInstance* instance, int stream, int mode) {
    checkStream(instance, stream);
    // Callers may pass the mode as a byte or as a negative number: 207 is CF in hex and becomes
    // -49, just as -49 itself does. Values that match no mode fail.
    const int signedMode = static_cast<int8_t>(static_cast<uint8_t>(mode));
    bool ready = false;
    if (signedMode == PLX_SPAN_AS_IS) {
        ready = prepareAsIs(instance);
    } else if (signedMode == PLX_SPAN_FORWARD || signedMode == PLX_SPAN_BACKWARD || signedMode == PLX_SPAN_BOTH) {
        ready = prepareInsertionPoint(instance, stream, signedMode);
    }
    if (!ready) return false;
    // The as-is case resolves the cursors without regard to this stream, so both ends are
    // projected here; the edits that follow walk from them in s.
    return plxProject(instance, instance->leftCursor.node, stream) != 0 &&
           plxProject(instance, instance->rightCursor.node, stream) != 0;
}

void plxResetStreams(ProgramInstance* instance, int count, const uint8_t* streams) {
    const int n = instance->streamCount;
    bool ok = true;
    if (count == 0) {
        for (int s = 0; s < n && ok; ++s) ok = plxResetStream(instance, s) != 0;
    } else if (count == n) {
        ok = plxResetStreamsQuick(instance, 1) != 0;
    } else {
        if (count < 0 || streams == nullptr) plxRaise(instance);
        for (int i = 0; i < count && ok; ++i) {
            // Numbers are checked one at a time, so streams listed before a bad one have already
            // been reset when it raises.
            checkStream(instance, streams[i]);
            ok = plxResetStream(instance, streams[i]) != 0;
        }
    }
    if (!ok) plxRaise(instance);
    instance->interp->scan = ScanPosition{nullptr, 0, 1, 1, 0};
}

// Uses the left cursor only, without snapping. Failure raises, so the 1 returned here is not the
// failure code that the span edits use.
int plxDeleteAtCursor(ProgramInstance* instance, int stream) {
    checkStream(instance, stream);
    StreamCursor* left = &instance->leftCursor;
    if (plxResolveForInsertion(instance, left, PlxSnap::None) == 0 || left->node == nullptr) plxRaise(instance);
    plxRemoveNode(instance, stream, left->node);
    return 1;
}

int plxDeleteSpan(ProgramInstance* instance, int stream, int mode) {
    if (!plxPrepareSpan(instance, stream, mode)) return 1;
    // With an insertion mode the span is the zero-valued run at the left cursor, or a newly opened
    // gap when there is none.
    return plxDeleteBetween(instance, stream, instance->leftCursor.node, instance->rightCursor.node) != 0 ? 0 : 1;
}

// The field number is checked before the slot is decoded, and the slot is released whether
// setOverSpan succeeded or not.
int plxSetFieldSpan(ProgramInstance* instance, int stream, int field, TypedSlot* value, int mode) {
    checkField(instance, stream, field);
    PlxOperand decoded;
    plxDecodeOperand(instance, &decoded, value);
    const int result = setOverSpan(instance, stream, field, decoded, mode);
    plxReleaseOperand(value);
    return result;
}

int plxSetSymbolSpan(ProgramInstance* instance, int stream, int field, uint8_t symbol, int mode) {
    checkField(instance, stream, field);
    // The operand refers to the parameter itself, which lives until the call is over, so there is
    // no slot to decode or release.
    return setOverSpan(instance, stream, field, plxValueOperand(&symbol, PLX_TAG_SYMBOL), mode);
}

int plxSetShortSpan(ProgramInstance* instance, int stream, int field, int16_t value, int mode) {
    checkField(instance, stream, field);
    return setOverSpan(instance, stream, field, plxValueOperand(&value, PLX_TAG_SHORT), mode);
}

int plxInsertToken(ProgramInstance* instance, int stream, TypedSlot* value, int mode) {
    checkStream(instance, stream);
    // A span that cannot be prepared returns 1 before the value is looked at; only a failed
    // insertion raises.
    if (!plxPrepareSpan(instance, stream, mode)) return 1;
    PlxOperand decoded;
    plxDecodeOperand(instance, &decoded, value);
    unsigned char scratch[4] = {};
    const PlxOperand key = asKey(instance, stream, decoded, scratch);
    plxReleaseOperand(value);
    if (plxInsertTokenAt(instance, stream, instance->leftCursor.node, instance->rightCursor.node, key) == 0) {
        plxRaise(instance);
    }
    return 0;
}

void plxInsertEncodedBefore(ProgramInstance* instance, int stream, int length, const uint8_t* list, int project) {
    insertEncoded(instance, stream, length, list, project, true);
}

void plxInsertEncodedAfter(ProgramInstance* instance, int stream, int length, const uint8_t* list, int project) {
    insertEncoded(instance, stream, length, list, project, false);
}

int plxReplaceSpan(ProgramInstance* instance, int stream, int length, const uint8_t* symbols, int mode) {
    return replaceSpan(
        instance, stream, length,
        [symbols](int i, unsigned char* raw) {
            // The byte is offered as a symbol; asKey converts it when the stream's keys are of
            // another kind.
            raw[0] = symbols[i];
            return plxValueOperand(raw, PLX_TAG_SYMBOL);
        },
        mode);
}

int plxReplaceSpanNumbers(ProgramInstance* instance, int stream, int length, const uint8_t* numbers, int mode) {
    return replaceSpan(
        instance, stream, length,
        [numbers](int i, unsigned char* raw) {
            // Value i takes bytes 2i and 2i + 1, so the list must hold twice `length` bytes. The
            // copy puts the number in native order, as the short kind expects.
            const int16_t value = signMagnitude(numbers + 2 * i);
            std::memcpy(raw, &value, 2);
            return plxValueOperand(raw, PLX_TAG_SHORT);
        },
        mode);
}

void plxSpanLength(ProgramInstance* instance, int stream, TypedSlot* result) {
    checkStream(instance, stream);
    StreamCursor* left = &instance->leftCursor;
    StreamCursor* right = &instance->rightCursor;
    if (plxResolveForReading(instance, left, PlxSnap::Forward) == 0 ||
        plxResolveForReading(instance, right, PlxSnap::Backward) == 0 || left->node == nullptr ||
        right->node == nullptr) {
        plxRaise(instance);
    }
    int32_t length = plxSpanLength(instance, left, right, stream, false);
    // The undefined mark is an ordinary long to plxTypedCopy, so it must be replaced before the
    // copy converts the length to the result's kind.
    if (length == PLX_UNDEFINED_LONG) length = 0;
    PlxOperand to;
    plxDecodeOperand(instance, &to, result);
    plxTypedCopy(instance, to, plxValueOperand(&length, PLX_TAG_LONG));
    plxReleaseOperand(result);
}

int plxScaleSpan(ProgramInstance* instance, int stream, TypedSlot* value, int mode) {
    checkStream(instance, stream);
    const int32_t wanted = plxNumericArgument(instance, value);
    // The second, as-is pass requires that the cursors left by the first one differ, so there is a
    // real span to measure.
    if (!plxPrepareSpan(instance, stream, mode) || !plxPrepareSpan(instance, stream, PLX_SPAN_AS_IS)) return 1;
    int32_t total = plxSpanLength(instance, &instance->leftCursor, &instance->rightCursor, stream, false);
    if (total == PLX_UNDEFINED_LONG) total = 0;
    // The factor is in thousandths, worked out in 64 bits so that the product cannot overflow. For
    // a wanted 150 over a total of 100 it is 1500, and a key of 33 becomes (49500 + 500) / 1000 =
    // 50. A zero total gives factor 0 instead of a division by zero.
    const int64_t factor = total == 0 ? 0 : static_cast<int64_t>(wanted) * 1000 / total;
    const int16_t keyKind = plxKeyKind(instance, stream);
    const int64_t rounding = !plxIsNumericKind(keyKind) ? 0 : (factor < 0 ? -500 : 500);
    forEachToken(instance, stream, [&](void* token) {
        int32_t key = 0;
        // Tokens without a numeric key keep their record.
        if (!plxTokenNumericKey(instance, token, stream, &key)) return;
        auto scaled = static_cast<int32_t>((static_cast<int64_t>(key) * factor + rounding) / 1000);
        plxFillRecord(instance, stream, record(token), plxValueOperand(&scaled, PLX_TAG_LONG));
    });
    return 0;
}

}  // namespace plx
