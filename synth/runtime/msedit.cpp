// Resetting streams, projecting nodes into further streams, splitting and
// merging tokens, and the interest structures.
#include <cstdlib>
#include <cstring>

#include "synth/runtime/msnode.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/nodepool.h"

namespace plx {

using namespace plxms;

namespace {

// Zeroing leaves the node outside every stream, with no flags and null links; the sync mark in
// word 0 is what tells it from a token.
void* newNode(ProgramInstance* instance) {
    int32_t size = nodeBytes(instance);
    void* node = nodePoolAllocate(&instance->control->pool, size);
    if (node != nullptr) {
        std::memset(node, 0, static_cast<size_t>(size));
        words(node)[0] = kSyncKind;
    }
    return node;
}

// Step 2 of a full reset: first and last in every stream, next to each
// other, with the streams' initial tokens when asked for.
int linkEnds(ProgramInstance* instance, int withDefaults) {
    ControlState* control = instance->control;
    void* first = control->firstNode;
    void* last = control->lastNode;
    // A quick reset reuses the same two nodes, so links and flags from the previous run have to be
    // wiped here.
    std::memset(first, 0, static_cast<size_t>(control->nodeSize));
    std::memset(last, 0, static_cast<size_t>(control->nodeSize));
    words(first)[0] = words(last)[0] = kSyncKind;
    for (int s = 0; s < streams(instance); ++s) {
        // The first node points at the last, while the last is a member with a null next address.
        // That null ends forward walks, and the null previous link of the first node ends backward
        // ones.
        words(first)[nextLink(instance, s)] = reinterpret_cast<Word>(last) | kMember;
        words(last)[nextLink(instance, s)] = kMember;
        setAddress(words(last)[prevLink(s)], first);
        // The schema may be shared by instances: write only what changes.
        if (instance->streams[s].resetWord != 0) instance->streams[s].resetWord = 0;
    }
    recomputeMembership(instance, first);
    recomputeMembership(instance, last);
    // The end nodes must not count as solo, whatever their streams gave: placeInTime may set solo
    // nodes floating. The recomputation therefore has to come before this clearing.
    words(first)[timeBack()] &= ~kSolo;
    words(last)[timeBack()] &= ~kSolo;
    // setAddress keeps the flag bits below the address, so the flags settled above survive the
    // linking of the time chain.
    setAddress(words(first)[timeForward(instance)], last);
    setAddress(words(last)[timeBack()], first);
    countChange(instance);
    if (withDefaults != 0) {
        for (int s = 0; s < streams(instance); ++s) {
            if (plxResetStream(instance, s) == 0) return 0;
        }
    }
    instance->interp->scan = ScanPosition{};
    return 1;
}

// Links X between the neighbour elements `before` and `after` of stream s.
int linkBetween(ProgramInstance* instance, void* x, int s, void* before, void* after) {
    // Two tokens are always separated by a sync node, so at least one neighbour has to be a node.
    // The null tests come first because isSync reads the element.
    if (before == nullptr || after == nullptr || (!isSync(before) && !isSync(after))) return 0;
    // The plain assignment sets the member flag and drops any old address; setAddress then fills
    // in the address and keeps the flag.
    words(x)[nextLink(instance, s)] = kMember;
    setAddress(words(x)[prevLink(s)], before);
    setAddress(words(x)[nextLink(instance, s)], after);
    setNextElement(instance, before, s, x);
    setPrevElement(after, s, x);
    recomputeMembership(instance, x);
    instance->interp->pristine = 0;
    return 1;
}

// When X already stands directly before the target, the time predecessor passed in is X itself.
// Unlinking X and then linking it after itself would break the chain, so that case returns early.
void moveInTime(ProgramInstance* instance, void* x, void* after) {
    if (after == nullptr || after == x) return;
    timeUnlink(instance, x);
    timeLink(instance, x, after);
}

}  // namespace

// Empties the stream between the end nodes and then puts its initial token there, if it has one.
// The operand carries the stream number as its kind, which makes plxInsertTokenAt copy the whole
// record instead of filling it from a single value.
int plxResetStream(ProgramInstance* instance, int stream) {
    ControlState* control = instance->control;
    plxDeleteBetween(instance, stream, control->firstNode, control->lastNode);
    const StreamDesc& desc = instance->streams[stream];
    if (desc.initialToken == nullptr) return 1;
    PlxOperand token = plxValueOperand(const_cast<unsigned char*>(desc.initialToken), static_cast<int16_t>(stream));
    return plxInsertTokenAt(instance, stream, control->firstNode, control->lastNode, token);
}

// Starts the pool afresh, so every node and token address obtained earlier becomes invalid. The
// end pointers are nulled first; if the pool reset then fails, plxResetStreamsQuick refuses to run
// on them.
int plxResetStreamsAll(ProgramInstance* instance, int withDefaults) {
    ControlState* control = instance->control;
    control->nodeSize = nodeBytes(instance);
    control->firstNode = control->lastNode = nullptr;
    if (nodePoolReset(&control->pool) == 0) return 0;
    control->firstNode = newNode(instance);
    control->lastNode = newNode(instance);
    // The mark is set once both end nodes exist and before any token does, so that a later
    // rollback can keep the ends and drop the rest.
    if (control->firstNode == nullptr || control->lastNode == nullptr || nodePoolMark(&control->pool) < 0) return 0;
    if (linkEnds(instance, withDefaults) == 0) return 0;
    // Set last, because inserting the initial tokens clears pristine.
    instance->interp->pristine = 1;
    return 1;
}

// Keeps the two end nodes and drops what was allocated after them. It needs an earlier
// plxResetStreamsAll with the same stream count, since the node size worked out there is used
// again.
int plxResetStreamsQuick(ProgramInstance* instance, int withDefaults) {
    ControlState* control = instance->control;
    if (control->lastNode == nullptr || nodePoolRollback(&control->pool, control->lastNode, false) == 0) return 0;
    return linkEnds(instance, withDefaults);
}

// Makes the node a member of the stream between its nearest members P and Q. Whatever lies between
// those two, such as a token spanning the node's place, is deleted and not divided. A node that is
// already a member counts as success.
int plxProject(ProgramInstance* instance, void* node, int stream) {
    if (member(instance, node, stream)) return 1;
    void* p = plxNearestMember(instance, node, stream, true);
    if (p == nullptr) return 0;
    // With checks on, Q is searched for from the node itself; otherwise it is simply the sync node
    // that follows P in the stream.
    void* q = checksOn(instance) ? plxNearestMember(instance, node, stream, false) : plxNextSync(instance, p, stream);
    if (q == nullptr) return 0;
    if (plxDeleteBetween(instance, stream, p, q) == 0) return 0;
    if (linkBetween(instance, node, stream, p, q) == 0) return 0;
    // A floating node has no fixed place in time, so it is moved to stand directly before Q.
    if (floating(node) && interestMode(instance)) moveInTime(instance, node, plxTimePrev(q));
    return 1;
}

// The element that followed `after` now follows the node, and nothing is deleted. It fails at the
// last node, which has no next element. A floating node also moves in time to just before its next
// sync node in the stream.
int plxLinkAfter(ProgramInstance* instance, void* node, void* after, int stream) {
    if (member(instance, node, stream)) return 1;
    if (linkBetween(instance, node, stream, after, nextOf(instance, after, stream)) == 0) return 0;
    if (floating(node) && interestMode(instance)) {
        void* next = plxNextSync(instance, node, stream);
        if (next != nullptr && plxTimePrev(next) != node) moveInTime(instance, node, plxTimePrev(next));
    }
    return 1;
}

// Mirror of plxLinkAfter: it fails at the first node, and a floating node moves to just behind its
// previous sync node.
int plxLinkBefore(ProgramInstance* instance, void* node, void* before, int stream) {
    if (member(instance, node, stream)) return 1;
    if (linkBetween(instance, node, stream, prevOf(before, stream), before) == 0) return 0;
    if (floating(node) && interestMode(instance)) {
        void* prev = plxPrevSync(instance, node, stream);
        if (prev != nullptr) moveInTime(instance, node, prev);
    }
    return 1;
}

// Gives the node every stream that `like` has and it lacks, directly beside `like`. A token on
// that side then borders on the node, with nothing between the node and `like`. The time chain is
// not changed, and on failure the streams linked so far stay linked.
int plxProjectLike(ProgramInstance* instance, void* node, void* like, bool before) {
    for (int s = 0; s < streams(instance); ++s) {
        if (!member(instance, like, s) || member(instance, node, s)) continue;
        int ok = before ? linkBetween(instance, node, s, prevOf(like, s), like)
                        : linkBetween(instance, node, s, like, nextOf(instance, like, s));
        if (ok == 0) return 0;
    }
    return 1;
}

// A negative offset cuts the token left of the node, a positive one the token right of it, and the
// piece always ends up next to the node. For a left token of key 100 and offset -30, a new node
// goes between token and node, the token's key becomes 70 and a token of 30 fills the gap up to
// the node. Returns the new node.
void* plxSplit(ProgramInstance* instance, int stream, void* node, int32_t offset) {
    if (offset == 0) return nullptr;
    void* token = offset < 0 ? prevOf(node, stream) : nextOf(instance, node, stream);
    if (token == nullptr || isSync(token)) return nullptr;
    int32_t key = 0;
    if (!plxTokenNumericKey(instance, token, stream, &key)) return nullptr;
    const int32_t piece = offset < 0 ? -offset : offset;
    void* n = offset < 0 ? plxInsertSync(instance, stream, token, node) : plxInsertSync(instance, stream, node, token);
    if (n == nullptr) return nullptr;
    const int16_t kind = instance->streams[stream].fields[0].kind;
    int32_t rest = key - piece;
    // An operand refers to its value by address, so the storage must have the width of the key's
    // kind; a short key needs real 16-bit copies.
    int16_t rest16 = static_cast<int16_t>(rest);
    int16_t piece16 = static_cast<int16_t>(piece);
    PlxOperand restKey = kind == PLX_TAG_LONG ? plxValueOperand(&rest, kind) : plxValueOperand(&rest16, PLX_TAG_SHORT);
    PlxOperand pieceKey = kind == PLX_TAG_LONG ? plxValueOperand(const_cast<int32_t*>(&piece), kind)
                                               : plxValueOperand(&piece16, PLX_TAG_SHORT);
    plxFillRecord(instance, stream, record(token), restKey);
    int ok = offset < 0 ? plxInsertTokenAt(instance, stream, n, node, pieceKey)
                        : plxInsertTokenAt(instance, stream, node, n, pieceKey);
    return ok != 0 ? n : nullptr;
}

// Adds the right token's key to the left one and removes the right token: keys 70 and 30 leave a
// left token of 100. The node stays in the stream, now directly followed by the node beyond.
// Without two tokens or a time axis nothing happens, and that too returns 1.
int plxMerge(ProgramInstance* instance, int stream, void* node) {
    void* left = prevOf(node, stream);
    void* right = nextOf(instance, node, stream);
    if (left == nullptr || right == nullptr || isSync(left) || isSync(right) ||
        instance->streams[stream].timeAxis == 0) {
        return 1;
    }
    const StreamDesc& desc = instance->streams[stream];
    const int16_t kind = desc.fields[0].kind;
    unsigned char sum[4] = {};
    PlxOperand total = plxValueOperand(sum, kind);
    plxTypedCopy(instance, total, plxValueOperand(desc.getters[0](record(left)), kind));
    plxTypedAdd(total, plxValueOperand(desc.getters[0](record(right)), kind));
    plxFillRecord(instance, stream, record(left), total);
    // Read before the right token is freed, since its own link word holds this address.
    void* beyond = tokenRight(right);
    setAddress(words(node)[nextLink(instance, stream)], beyond);
    setPrevElement(beyond, stream, node);
    freeElement(instance, right);
    return 1;
}

// The end nodes and nodes outside the stream are refused.
int plxRemoveNode(ProgramInstance* instance, int stream, void* node) {
    ControlState* control = instance->control;
    if (node == control->firstNode || node == control->lastNode || !member(instance, node, stream)) return 0;
    void* left = prevOf(node, stream);
    void* right = nextOf(instance, node, stream);
    bool tokensBoth = left != nullptr && right != nullptr && !isSync(left) && !isSync(right);
    // Without a time axis two tokens cannot become one.
    if (tokensBoth && instance->streams[stream].timeAxis == 0) return 0;
    // Merging first keeps the total: A, 70, node, 30, B becomes A, 100, node, B, and deleting the
    // node leaves A, 100, B. With a token on one side or none, the merge changes nothing.
    plxMerge(instance, stream, node);
    deleteNode(instance, stream, node);
    return 1;
}

// --- Interest structures ------------------------------------------------------

int plxCreateInterest(ProgramInstance* instance) {
    // Releases earlier structures first, so a repeated call starts with an empty list and cleared
    // flags.
    plxFreeInterest(instance);
    auto* flags = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(streams(instance)) + 1, 1));
    auto* interest = static_cast<PlxInterest*>(std::calloc(1, sizeof(PlxInterest)));
    // Both blocks are attached or neither is; free accepts the null one.
    if (flags == nullptr || interest == nullptr) {
        std::free(flags);
        std::free(interest);
        return 0;
    }
    interest->list[0] = PLX_LIST_END;
    instance->interp->interestFlags = flags;
    instance->control->interestList = interest;
    return 1;
}

// The pointers are nulled because isInterestStream takes missing flags to mean that no stream is
// an interest stream.
void plxFreeInterest(ProgramInstance* instance) {
    if (instance->interp != nullptr) {
        std::free(instance->interp->interestFlags);
        instance->interp->interestFlags = nullptr;
    }
    if (instance->control != nullptr) {
        std::free(instance->control->interestList);
        instance->control->interestList = nullptr;
    }
}

// Streams out of range, already listed or beyond the list's room are ignored without a report. The
// flag of the stream is separate and is set by plxSetInterestFlag.
void plxAddInterestStream(ProgramInstance* instance, int stream) {
    auto* interest = static_cast<PlxInterest*>(instance->control->interestList);
    if (interest == nullptr || stream < 0 || stream >= streams(instance)) return;
    int n = 0;
    while (interest->list[n] != PLX_LIST_END) {
        if (interest->list[n] == stream) return;
        ++n;
    }
    // The list holds at most S - 1 streams and its end mark.
    if (n >= streams(instance) - 1) return;
    interest->list[n] = static_cast<uint8_t>(stream);
    interest->list[n + 1] = PLX_LIST_END;
}

// Moving the end mark to the front is enough to empty the list; the interest flags keep their
// values.
void plxClearInterestList(ProgramInstance* instance) {
    auto* interest = static_cast<PlxInterest*>(instance->control->interestList);
    if (interest != nullptr) interest->list[0] = PLX_LIST_END;
}

void plxSetInterestFlag(ProgramInstance* instance, int stream, bool on) {
    if (instance->interp->interestFlags == nullptr || stream < 0 || stream >= streams(instance)) return;
    instance->interp->interestFlags[stream] = on ? 1 : 0;
}

}  // namespace plx
