/*
 * Walks and edits the links that join sync nodes and tokens, both inside each stream and along one
 * time chain through the nodes. The low-level helpers rewrite neighbour links, time links and
 * membership flags; the navigation functions read those links to find adjacent sync nodes, the
 * nearest member of a stream or the order of two nodes. timeLink and timeUnlink raise a change
 * counter in the interest record, and plxPrecedes compares it with a stored version to decide
 * whether its cached answers still hold. Without interest mode, order is found by walking streams
 * instead.
 */
#include "synth/runtime/multistream.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "synth/runtime/msnode.h"
#include "synth/runtime/nodepool.h"

namespace plx {

using namespace plxms;

namespace {

struct Membership {
    int count = 0;
    bool allInterest = true;  // every stream holding the node is an interest stream
};

// allInterest stays true for a node that is in no stream, so a caller to whom that case matters
// must test count too, as recomputeMembership does.
Membership tallyMembership(const ProgramInstance* instance, const void* node) {
    Membership m;
    for (int s = 0; s < streams(instance); ++s) {
        if (!member(instance, node, s)) continue;
        ++m.count;
        if (!isInterestStream(instance, s)) m.allInterest = false;
    }
    return m;
}

}  // namespace

namespace plxms {

// A sync node has a separate link word for each stream, while a token has just two neighbours,
// left in word 0 and right in word 1. A null element is ignored, so callers can join up to the end
// of a stream without a test of their own.
void setNextElement(const ProgramInstance* instance, void* element, int s, void* next) {
    if (element == nullptr) return;
    if (isSync(element)) {
        setAddress(words(element)[nextLink(instance, s)], next);
    } else {
        setAddress(words(element)[1], next);
    }
}

void setPrevElement(void* element, int s, void* prev) {
    if (element == nullptr) return;
    if (isSync(element)) {
        setAddress(words(element)[prevLink(s)], prev);
    } else {
        setAddress(words(element)[0], prev);
    }
}

// Raising the counter makes the order cache stale, because plxPrecedes clears it when its version
// differs. Without an interest record there is no cache to invalidate.
void countChange(ProgramInstance* instance) {
    auto* interest = static_cast<PlxInterest*>(instance->control->interestList);
    if (interest != nullptr) ++interest->changeCounter;
}

// Puts node directly behind after, which must not be null. The old successor is read first, since
// the forward link of after is overwritten below; at the end of the chain it is null and needs no
// back link.
void timeLink(ProgramInstance* instance, void* node, void* after) {
    const int fwd = timeForward(instance);
    void* next = address(words(after)[fwd]);
    setAddress(words(node)[timeBack()], after);
    setAddress(words(node)[fwd], next);
    setAddress(words(after)[fwd], node);
    if (next != nullptr) setAddress(words(next)[timeBack()], node);
    countChange(instance);
}

void timeUnlink(ProgramInstance* instance, void* node) {
    const int fwd = timeForward(instance);
    void* prev = address(words(node)[timeBack()]);
    void* next = address(words(node)[fwd]);
    // With no neighbour on either side there is nothing to detach, and the order cache stays valid
    // because the counter is not raised.
    if (prev == nullptr && next == nullptr) return;
    if (prev != nullptr) setAddress(words(prev)[fwd], next);
    if (next != nullptr) setAddress(words(next)[timeBack()], prev);
    setAddress(words(node)[timeBack()], nullptr);
    setAddress(words(node)[fwd], nullptr);
    countChange(instance);
}

int memberCount(const ProgramInstance* instance, const void* node) {
    int n = 0;
    for (int s = 0; s < streams(instance); ++s) n += member(instance, node, s) ? 1 : 0;
    return n;
}

// The flags share a word with the backward time link, so just the flag bits are cleared and set
// again and the address survives. A node in one interest stream gets both marks; a node in no
// stream gets neither.
void recomputeMembership(const ProgramInstance* instance, void* node) {
    const Membership m = tallyMembership(instance, node);
    Word& w = words(node)[timeBack()];
    w &= ~kFlags;
    if (m.count == 1) w |= kSolo;
    if (m.count > 0 && m.allInterest) w |= kInterestOnly;
}

bool shareStream(const ProgramInstance* instance, const void* a, const void* b) {
    if (a == nullptr || b == nullptr) return false;
    for (int s = 0; s < streams(instance); ++s) {
        if (member(instance, a, s) && member(instance, b, s)) return true;
    }
    return false;
}

// The stored flags serve as a cheap filter: a node with neither mark fails at once. For the others
// the streams are counted afresh, so the answer does not rest on a mark that has gone stale.
bool checkPasses(const ProgramInstance* instance, const void* node) {
    if (!solo(node) && !interestOnly(node)) return false;
    const Membership m = tallyMembership(instance, node);
    return m.allInterest || m.count < 2;
}

// No links are undone here. An element still linked to its neighbours would leave them pointing at
// memory the pool can hand out again.
void freeElement(ProgramInstance* instance, void* element) { nodePoolFree(&instance->control->pool, element); }

}  // namespace plxms

// --- Elements ---------------------------------------------------------------

bool plxIsSyncNode(const void* element) { return element != nullptr && isSync(element); }
void* plxTokenLeft(const void* token) { return tokenLeft(token); }
void* plxTokenRight(const void* token) { return tokenRight(token); }
unsigned char* plxTokenRecord(void* token) { return record(token); }
int plxIsMember(const ProgramInstance* instance, const void* node, int stream) {
    return node != nullptr && member(instance, node, stream) ? 1 : 0;
}
void* plxPrevElement(const ProgramInstance*, const void* node, int stream) { return prevOf(node, stream); }
void* plxNextElement(const ProgramInstance* instance, const void* node, int stream) {
    return nextOf(instance, node, stream);
}
int plxIsFloating(const void* node) { return floating(node) ? 1 : 0; }
int plxIsSolo(const void* node) { return solo(node) ? 1 : 0; }
int plxIsInterestOnly(const void* node) { return interestOnly(node) ? 1 : 0; }
void* plxTimePrev(const void* node) { return address(words(node)[timeBack()]); }
void* plxTimeNext(const ProgramInstance* instance, const void* node) {
    return address(words(node)[timeForward(instance)]);
}

// The key is field 0 of the stream's record: its getter locates the value inside the token and the
// field's kind tells how to read it.
bool plxTokenNumericKey(const ProgramInstance* instance, void* token, int stream, int32_t* key) {
    const StreamDesc& desc = instance->streams[stream];
    PlxOperand k = plxValueOperand(desc.getters[0](record(token)), desc.fields[0].kind);
    return plxNumericValue(k, key);
}

// --- Navigation -------------------------------------------------------------

void* plxPrevSync(const ProgramInstance*, const void* node, int stream) {
    // One hop over a token is enough because a token's own neighbours are taken to be sync nodes;
    // two tokens in a row would break this.
    void* e = prevOf(node, stream);
    if (e != nullptr && !isSync(e)) e = tokenLeft(e);
    return e;
}

void* plxNextSync(const ProgramInstance* instance, const void* node, int stream) {
    void* e = nextOf(instance, node, stream);
    if (e != nullptr && !isSync(e)) e = tokenRight(e);
    return e;
}

namespace {

// Breadth-first search through the streams, then a race between the
// candidates along the stream: the one that meets no other candidate on
// its way toward the search's side is the nearest.
void* searchNearest(ProgramInstance* instance, void* x, int s, bool backward) {
    std::vector<void*> queue{x};
    std::unordered_set<void*> seen{x};
    std::vector<void*> candidates;
    for (size_t i = 0; i < queue.size(); ++i) {
        void* n = queue[i];
        if (member(instance, n, s)) {
            candidates.push_back(n);
            // A member is not expanded further, since anything found through it would lie beyond
            // it.
            continue;
        }
        for (int t = 0; t < streams(instance); ++t) {
            if (!member(instance, n, t)) continue;
            void* m = backward ? plxPrevSync(instance, n, t) : plxNextSync(instance, n, t);
            if (m != nullptr && seen.insert(m).second) queue.push_back(m);
        }
    }
    if (candidates.size() <= 1) return candidates.empty() ? nullptr : candidates[0];
    std::unordered_set<void*> starts(candidates.begin(), candidates.end());
    std::vector<void*> walkers = candidates;
    std::vector<bool> alive(candidates.size(), true);
    size_t left = candidates.size();
    while (left > 1) {
        for (size_t i = 0; i < walkers.size() && left > 1; ++i) {
            if (!alive[i]) continue;
            // Walkers move against the search direction, back toward the starting node. In a
            // backward search with candidates at positions 2 and 5 of the stream, the walker from
            // 2 runs into 5 and drops out, so 5 is returned as the nearest.
            void* next = backward ? plxNextSync(instance, walkers[i], s) : plxPrevSync(instance, walkers[i], s);
            // Running off the stream without meeting a candidate proves that none lies closer, so
            // the race can stop early.
            if (next == nullptr) return candidates[i];
            walkers[i] = next;
            if (starts.count(next) != 0) {
                alive[i] = false;
                --left;
            }
        }
    }
    for (size_t i = 0; i < alive.size(); ++i) {
        if (alive[i]) return candidates[i];
    }
    return nullptr;
}

}  // namespace

void* plxNearestMember(ProgramInstance* instance, void* node, int stream, bool backward) {
    if (node == nullptr) return nullptr;
    // In interest mode a node that is not floating reaches a stream outside the interest list
    // along the time chain, starting with itself and passing over floating nodes. Other cases
    // search through the stream links.
    if (interestMode(instance) && !floating(node) && !isInterestStream(instance, stream)) {
        for (void* n = node; n != nullptr; n = backward ? plxTimePrev(n) : plxTimeNext(instance, n)) {
            if (member(instance, n, stream) && !floating(n)) return n;
        }
        return nullptr;
    }
    if (member(instance, node, stream)) return node;
    return searchNearest(instance, node, stream, backward);
}

// Walks back from B along the highest-numbered stream the two share and looks for A. If they share
// none, it takes A's lowest stream and starts at the nearest member behind B, which may be A
// itself. A node A in no stream gives 0.
int plxPrecedesByStreams(ProgramInstance* instance, const void* a, const void* b) {
    if (a == b || a == nullptr || b == nullptr) return 0;
    int common = -1;
    for (int s = streams(instance) - 1; s >= 0 && common < 0; --s) {
        if (member(instance, a, s) && member(instance, b, s)) common = s;
    }
    const void* start = nullptr;
    int walk = common;
    if (common >= 0) {
        start = plxPrevSync(instance, b, common);
    } else {
        for (int s = 0; s < streams(instance) && walk < 0; ++s) {
            if (member(instance, a, s)) walk = s;
        }
        if (walk < 0) return 0;
        start = plxNearestMember(instance, const_cast<void*>(b), walk, true);
    }
    for (const void* n = start; n != nullptr; n = plxPrevSync(instance, n, walk)) {
        if (n == a) return 1;
    }
    return 0;
}

// Both nodes must be non-null, because a null A would compare equal to a cursor that has run off
// the chain; plxPrecedes filters nulls beforehand. If A is not in the chain, both cursors run out
// and the answer is 0.
int plxPrecedesUncached(const ProgramInstance* instance, const void* a, const void* b) {
    if (a == b) return 0;
    // Both ways from B at once: finding A ahead settles the answer as well as finding it
    // behind, so a test costs the distance between the two, not the way back to the
    // chain's start (span lengths ask with the later node first).
    const void* back = plxTimePrev(b);
    const void* ahead = plxTimeNext(instance, b);
    while (back != nullptr || ahead != nullptr) {
        if (back == a) return 1;
        if (ahead == a) return 0;
        if (back != nullptr) back = plxTimePrev(back);
        if (ahead != nullptr) ahead = plxTimeNext(instance, ahead);
    }
    return 0;
}

int plxPrecedes(ProgramInstance* instance, const void* a, const void* b) {
    if (a == b || a == nullptr || b == nullptr) return 0;
    auto* interest = static_cast<PlxInterest*>(instance->control->interestList);
    if (!interestMode(instance) || interest == nullptr || floating(a) || floating(b)) {
        return plxPrecedesByStreams(instance, a, b);
    }
    int32_t& version = instance->control->orderCache[0];
    int32_t& cursor = instance->control->orderCache[1];
    int slot = 0;
    if (version == interest->changeCounter) {
        for (PlxOrderEntry& e : interest->cache) {
            if (e.a == a && e.b == b) {
                ++e.hits;
                return e.result;
            }
        }
        // The cursor moves on before it is used, so after a clear that filled slot 0 the next miss
        // fills slot 1. An entry starts with 1 hit and is passed over above 12, that is, once it
        // has been asked for 13 times. If all 50 are that busy, the cursor comes round to where it
        // began and that entry is replaced.
        cursor = (cursor + 1) % PLX_ORDER_CACHE_SIZE;
        // Keep entries that are asked for often, for at most one full turn.
        for (int turn = 0; turn < PLX_ORDER_CACHE_SIZE && interest->cache[cursor].hits > 12; ++turn) {
            cursor = (cursor + 1) % PLX_ORDER_CACHE_SIZE;
        }
        slot = cursor;
    } else {
        // The chain has changed, so every stored answer may be wrong. Zeroed entries hold null
        // nodes and cannot match a later question, as nulls were turned away above.
        std::memset(interest->cache, 0, sizeof interest->cache);
        cursor = 0;
        version = interest->changeCounter;
    }
    int result = plxPrecedesUncached(instance, a, b);
    interest->cache[slot] = PlxOrderEntry{a, b, result, 1};
    return result;
}

// Tests whether the stretch of the stream around node has no numeric key other than 0: keys 0 and
// 0 give 1, keys 0 and 5 give 0. A member of the stream is its own neighbour on both sides, so the
// stretch is empty and the result is 1. Keys that are not numeric do not count against it.
int plxZeroSpan(ProgramInstance* instance, void* node, int stream) {
    void* from = plxNearestMember(instance, node, stream, true);
    void* to = plxNearestMember(instance, node, stream, false);
    if (from == nullptr || to == nullptr) return 0;
    for (void* n = from; n != to && n != nullptr;) {
        void* e = nextOf(instance, n, stream);
        if (e == nullptr) return 0;
        if (!isSync(e)) {
            int32_t key = 0;
            if (plxTokenNumericKey(instance, e, stream, &key) && key != 0) return 0;
            e = tokenRight(e);
        }
        n = e;
    }
    return 1;
}

namespace {

// Two sync nodes with no token between them are a zero step in any stream, but a token qualifies
// just on a time axis and with a numeric key of 0. The null at the end of a stream is no step,
// which ends the loops below.
bool zeroStep(const ProgramInstance* instance, int stream, void* e) {
    if (e == nullptr) return false;
    if (isSync(e)) return true;
    int32_t key = 0;
    return instance->streams[stream].timeAxis != 0 && plxTokenNumericKey(instance, e, stream, &key) && key == 0;
}

}  // namespace

void* plxSkipZeroBackward(const ProgramInstance* instance, int stream, void* node) {
    // The loop body moves node before the step expression reads it, so each pass looks at the
    // neighbour of the new position. If the first step is not zero, the node passed in comes back.
    for (void* e = prevOf(node, stream); zeroStep(instance, stream, e); e = prevOf(node, stream)) {
        node = isSync(e) ? e : tokenLeft(e);
    }
    return node;
}

void* plxSkipZeroForward(const ProgramInstance* instance, int stream, void* node) {
    for (void* e = nextOf(instance, node, stream); zeroStep(instance, stream, e); e = nextOf(instance, node, stream)) {
        node = isSync(e) ? e : tokenRight(e);
    }
    return node;
}

}  // namespace plx
