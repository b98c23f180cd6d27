/*
 * Keeps the set of selected streams and drives the scan, a position in the interpreter state made
 * of a node, a stream, a direction and a first-step flag. A scan starts at the resolved left
 * cursor or at a loop variable's node, and is then moved by plxScanMove, which applies the
 * boundary rules of the selection. Matching compares the key of each token ahead before crossing
 * it, so a scan has to be started before the stepping and matching calls can succeed. Crossing
 * flags, indexed by selection position, let the scan leave a node that would otherwise stop it.
 */
#include "synth/runtime/scans.h"

#include <cstring>

#include "synth/runtime/msnode.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/typedvalue.h"
#include "syslayer/byteorder.h"

namespace plx {

using namespace plxms;

namespace {

bool validStream(const ProgramInstance* instance, int stream) { return stream >= 0 && stream < instance->streamCount; }

int startScan(ProgramInstance* instance, int stream, uint8_t direction, uint8_t firstStep) {
    if (!validStream(instance, stream)) plxRaise(instance);
    StreamCursor* left = &instance->leftCursor;
    // An already resolved cursor is accepted without a look at its node, hence the null test here.
    // The node must also lie in the requested stream, which may differ from the cursor's own.
    if (plxResolveAtNode(instance, left, PlxSnap::None) == 0 || left->node == nullptr ||
        !member(instance, left->node, stream)) {
        return 1;
    }
    instance->interp->scan = ScanPosition{left->node, static_cast<uint8_t>(stream), direction, firstStep, 0};
    return 0;
}

// An unselected stream has a position no smaller than the selected count, so for it nothing is
// set. The flag is used up by the next successful move.
void setCrossing(ProgramInstance* instance, int stream) {
    const uint8_t position = instance->streamPositions[stream];
    if (position < instance->interp->selectedCount) instance->crossingFlags[position] = 1;
}

// An empty list is satisfied by any node, so a scan to sync with count 0 stays where it is.
bool inAllStreams(const ProgramInstance* instance, const void* node, int count, const uint8_t* streams) {
    for (int i = 0; i < count; ++i) {
        if (!member(instance, node, streams[i])) return false;
    }
    return true;
}

// The first token next to the scan node in `stream` (sync nodes passed
// over), backward or in the scan direction; null when there is none.
void* tokenNextToScan(const ProgramInstance* instance, int stream, bool backward) {
    const ScanPosition& scan = instance->interp->scan;
    if (scan.node == nullptr || !member(instance, scan.node, stream)) return nullptr;
    // A backward request overrides the scan direction, while a backward scan looks backward in
    // either case.
    const bool forward = !backward && scan.direction != 0;
    for (void* node = scan.node;;) {
        void* e = forward ? nextOf(instance, node, stream) : prevOf(node, stream);
        if (e == nullptr || !isSync(e)) return e;
        node = e;
    }
}

// The key of the token against one value; the state must come out 0.
bool keyMatches(ProgramInstance* instance, void* token, const PlxOperand& value) {
    const StreamDesc& desc = instance->streams[instance->interp->scan.stream];
    const PlxOperand key = plxValueOperand(desc.getters[0](record(token)), desc.fields[0].kind);
    // Two byte symbols are compared directly, and this path leaves the comparison state alone.
    if (value.kind == PLX_TAG_SYMBOL && key.kind == PLX_TAG_SYMBOL) {
        return *static_cast<const uint8_t*>(key.address) == *static_cast<const uint8_t*>(value.address);
    }
    // A key that cannot be compared with the value never matches.
    instance->interp->comparison = 1;
    plxTypedCompare(instance, value, key);
    return instance->interp->comparison == 0;
}

// The top bit of the first byte is the sign and the other 15 bits the magnitude: bytes 80 05 give
// -5, where two's complement would give -32763. Bytes 80 00 give plain 0.
int16_t signMagnitude(const uint8_t* p) {
    const int magnitude = endian::read16be(p) & 0x7FFF;
    return static_cast<int16_t>((p[0] & 0x80) != 0 ? -magnitude : magnitude);
}

// Each round passes over sync nodes, compares the next token's key and only then crosses the
// token. A mismatch or a refused crossing returns 1 with the scan left where it got to, past the
// tokens already matched; nothing is put back here.
template <class ValueAt> int matchAlong(ProgramInstance* instance, int stream, int length, ValueAt valueAt) {
    if (!validStream(instance, stream)) plxRaise(instance);
    // Only the scan stream can be matched along; for another stream just the empty pattern
    // succeeds.
    if (instance->interp->scan.stream != stream) return length <= 0 ? 0 : 1;
    for (int i = 0; i < length; ++i) {
        if (!plxScanSkipSyncs(instance, nullptr)) return 1;
        void* token = plxScanNextElement(instance);
        if (token == nullptr || isSync(token)) return 1;
        // The operand built by valueAt points into this buffer, so it has to outlive the key
        // comparison.
        unsigned char scratch[4] = {};
        if (!keyMatches(instance, token, valueAt(i, scratch))) return 1;
        // A matching key is not enough: the boundary rules can still refuse to let the scan leave
        // the node before the token.
        if (plxScanMove(instance, true, true) != PlxMove::Token) return 1;
    }
    return 0;
}

}  // namespace

int plxSelectStreams(ProgramInstance* instance, int count, const uint8_t* streams) {
    const int n = instance->streamCount;
    if (count < 0 || count > n || count > PLX_SELECTION_BYTES || (count > 0 && streams == nullptr)) plxRaise(instance);
    // The whole list is checked before the selection is written.
    for (int i = 0; i < count; ++i) {
        if (streams[i] >= n) plxRaise(instance);
    }
    instance->interp->selectedCount = static_cast<uint8_t>(count);
    // The value n marks a stream as not selected. Since count is at most n, the test position <
    // selectedCount fails for it. With 4 streams and the list 2, 0 the positions become 1, 4, 0,
    // 4. A stream listed twice keeps its later position.
    std::memset(instance->streamPositions, n, static_cast<size_t>(n));
    for (int i = 0; i < count; ++i) {
        instance->selectedStreams[i] = streams[i];
        instance->streamPositions[streams[i]] = static_cast<uint8_t>(i);
    }
    return count;
}

int plxScanBackward(ProgramInstance* instance, int stream) { return startScan(instance, stream, 0, 1); }
int plxScanForward(ProgramInstance* instance, int stream) { return startScan(instance, stream, 1, 1); }
int plxScanForwardStrict(ProgramInstance* instance, int stream) { return startScan(instance, stream, 1, 0); }

// Accepts only a sync node as the next element; with a token next the scan stays put and the
// result is 1.
int plxScanStep(ProgramInstance* instance) { return plxScanMove(instance, false, true) == PlxMove::Refused ? 1 : 0; }

// Passes sync nodes until one token has been crossed. If a move is refused on the way, the nodes
// already passed stay passed.
int plxScanAdvance(ProgramInstance* instance) {
    for (;;) {
        const PlxMove move = plxScanMove(instance, true, true);
        if (move == PlxMove::Refused) return 1;
        if (move == PlxMove::Token) return 0;
    }
}

// Steps over sync nodes only, so a token between the scan node and the cursor ends the search with
// 1. A scan already at the cursor's node succeeds without a move.
int plxScanToCursor(ProgramInstance* instance) {
    StreamCursor* left = &instance->leftCursor;
    if ((left->flags & PLX_CURSOR_RESOLVED) == 0 && plxResolvePlain(instance, left) == 0) return 1;
    if (left->node == nullptr) return 1;
    while (instance->interp->scan.node != left->node) {
        if (plxScanMove(instance, false, true) == PlxMove::Refused) return 1;
    }
    return 0;
}

int plxScanToSync(ProgramInstance* instance, int n, int count, const uint8_t* streams) {
    for (int i = 0; i < count; ++i) {
        if (!validStream(instance, streams[i])) plxRaise(instance);
    }
    if (instance->interp->scan.node == nullptr) return 1;
    while (!inAllStreams(instance, instance->interp->scan.node, count, streams)) {
        if (plxScanMove(instance, false, true) == PlxMove::Refused) return 1;
    }
    plxPushScanRetry(instance, n);
    // The node reached belongs to the listed streams and would stop the next move wherever one is
    // selected; the flags let the scan leave it once.
    for (int i = 0; i < count; ++i) setCrossing(instance, streams[i]);
    return 0;
}

void plxBindScanNode(ProgramInstance* instance, int n, TypedSlot* variable) {
    if (variable == nullptr || variable->tag != PLX_TAG_POINTER) plxRaise(instance);
    // The variable is trailed before the write, while it still holds its old pointer.
    plxTrailOperand(instance, variable);
    variable->value.ptr = instance->interp->scan.node;
    plxPushScanRetry(instance, n);
}

// Reads backward whatever the scan direction, so a forward scan gets the token it has just
// crossed. The slot's tag must equal the scan stream, because a full record of that stream is
// copied into it.
int plxFetchScanToken(ProgramInstance* instance, TypedSlot* slot) {
    const int stream = instance->interp->scan.stream;
    if (slot == nullptr || slot->tag != stream) plxRaise(instance);
    void* token = tokenNextToScan(instance, stream, true);
    if (token == nullptr) return 1;
    if (instance->interp->trailFlag != 0) {
        plxTrailBytes(instance, slot->tag, plxSlotRecord(slot), instance->streams[stream].recordSize);
    }
    std::memcpy(plxSlotRecord(slot), record(token), static_cast<size_t>(instance->streams[stream].recordSize));
    slot->field = -1;
    return 0;
}

// Looks at the next token in the scan direction without moving. The stream may differ from the
// scan stream, as long as the scan node is a member of it.
int plxTestNextField(ProgramInstance* instance, int stream, int field, uint8_t symbol) {
    if (!validStream(instance, stream) || field < 0 || field >= instance->streams[stream].fieldCount) {
        plxRaise(instance);
    }
    void* token = tokenNextToScan(instance, stream, false);
    if (token == nullptr) return 1;
    const StreamDesc& desc = instance->streams[stream];
    const PlxOperand value = plxValueOperand(desc.getters[field](record(token)), desc.fields[field].kind);
    if (value.kind == PLX_TAG_SYMBOL) return *static_cast<const uint8_t*>(value.address) == symbol ? 0 : 1;
    instance->interp->comparison = 1;
    plxTypedCompare(instance, plxValueOperand(&symbol, PLX_TAG_SYMBOL), value);
    return instance->interp->comparison == 0 ? 0 : 1;
}

int plxMatchSequence(ProgramInstance* instance, int stream, int length, const uint8_t* symbols) {
    return matchAlong(instance, stream, length, [symbols](int i, unsigned char* scratch) {
        scratch[0] = symbols[i];
        return plxValueOperand(scratch, PLX_TAG_SYMBOL);
    });
}

int plxMatchNumbers(ProgramInstance* instance, int stream, int length, const uint8_t* numbers) {
    return matchAlong(instance, stream, length, [numbers](int i, unsigned char* scratch) {
        // Entry i starts at byte 2 * i and is converted to native order here, so the scratch bytes
        // form an ordinary short.
        const int16_t value = signMagnitude(numbers + 2 * i);
        std::memcpy(scratch, &value, 2);
        return plxValueOperand(scratch, PLX_TAG_SHORT);
    });
}

// Returns 1 for success, unlike the other scan calls. The statement numbers are stored and the
// trail flag cleared even when the setup fails, and the left cursor is moved to the variable's
// node before that node is checked against the stream.
int plxLoopScanSetup(ProgramInstance* instance, int n, int m, int stream, TypedSlot* variable) {
    InterpState* interp = instance->interp;
    interp->loopStatement = m;
    interp->currentStatement = n;
    interp->trailFlag = 0;
    if (!validStream(instance, stream) || variable == nullptr || variable->tag != PLX_TAG_POINTER) return 0;
    void* node = variable->value.ptr;
    instance->leftCursor.node = node;
    instance->leftCursor.flags = PLX_CURSOR_RESOLVED;
    if (node == nullptr || !member(instance, node, stream)) return 0;
    interp->scan = ScanPosition{node, static_cast<uint8_t>(stream), 1, 1, 0};
    setCrossing(instance, stream);
    return 1;
}

}  // namespace plx
