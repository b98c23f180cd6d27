// Inserting and deleting sync nodes and tokens, with the time chain and
// its floating marks.
#include <cstring>
#include <vector>

#include "synth/runtime/msnode.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/nodepool.h"

namespace plx {

using namespace plxms;

namespace {

// Returns a zeroed node that is in no stream and not floating; the caller sets its links and
// flags.
void* newSyncNode(ProgramInstance* instance) {
    int32_t size = nodeBytes(instance);
    void* node = nodePoolAllocate(&instance->control->pool, size);
    if (node == nullptr) return nullptr;
    std::memset(node, 0, static_cast<size_t>(size));
    words(node)[0] = kSyncKind;
    return node;
}

void setFloating(void* node) { words(node)[scratch()] |= kFloating; }

// Places N in the time chain after P; the nodes strictly between P and R
// become floating when only solo or interest-only nodes lie there, else N
// does; N also floats when P does. False when a check refuses a node.
bool placeInTime(ProgramInstance* instance, int s, void* n, void* p, void* r) {
    // When R directly follows P in time, neither branch below applies and N gets a fixed place
    // between them.
    void* successor = plxTimeNext(instance, p);
    if (floating(p)) {
        // After a node without a fixed place N has none either.
        setFloating(n);
    } else if (successor != r) {
        // Take the time chain P, M, R. If M is solo or interest-only, M becomes floating and the
        // order ends as P, N, M, R. If M belongs to ordinary streams, the walk stops before R and
        // N floats instead. For an interest stream the walk is skipped, so N is the one to float.
        bool reached = false;
        std::vector<void*> between;
        if (!isInterestStream(instance, s)) {
            for (void* m = successor; m != nullptr && (m == r || solo(m) || interestOnly(m));
                 m = plxTimeNext(instance, m)) {
                if (m == r) {
                    reached = true;
                    break;
                }
                between.push_back(m);
            }
        }
        if (reached) {
            // All checks run before the first mark is set, so a refusal leaves no node half
            // changed.
            if (checksOn(instance)) {
                for (void* m : between) {
                    if (!solo(m) && !checkPasses(instance, m)) return false;  // "i1"
                }
            }
            for (void* m : between) setFloating(m);
        } else {
            if (checksOn(instance) && !solo(n) && !checkPasses(instance, n)) return false;  // "i5"
            setFloating(n);
        }
    }
    timeLink(instance, n, p);
    return true;
}

}  // namespace

// Puts a new node between the adjacent elements A and B of the stream, each of which may be a sync
// node or a token. It belongs to this one stream, hence solo, and also interest-only when the
// stream is an interest stream. Returns null when allocation or a consistency check fails.
void* plxInsertSync(ProgramInstance* instance, int stream, void* a, void* b) {
    if (a == nullptr || b == nullptr) return nullptr;
    void* n = newSyncNode(instance);
    if (n == nullptr) return nullptr;
    words(n)[timeBack()] |= kSolo;
    if (isInterestStream(instance, stream)) words(n)[timeBack()] |= kInterestOnly;
    words(n)[nextLink(instance, stream)] = kMember;
    setAddress(words(n)[prevLink(stream)], a);
    setAddress(words(n)[nextLink(instance, stream)], b);
    setNextElement(instance, a, stream, n);
    setPrevElement(b, stream, n);
    if (interestMode(instance)) {
        // The time chain holds sync nodes, so a token is replaced by the node on its far side.
        void* p = isSync(a) ? a : tokenLeft(a);
        void* r = isSync(b) ? b : tokenRight(b);
        if (!placeInTime(instance, stream, n, p, r)) {
            // Refused: the structure is left as it was.
            setNextElement(instance, a, stream, b);
            setPrevElement(b, stream, a);
            freeElement(instance, n);
            return nullptr;
        }
    }
    instance->interp->pristine = 0;
    return n;
}

// Fills the gap between the sync nodes A and B with one token, first deleting what lies between
// them if they are not direct neighbours. A kind of zero or more names the stream whose whole
// record is copied; a negative kind is a single value from which plxFillRecord builds the record.
int plxInsertTokenAt(ProgramInstance* instance, int stream, void* a, void* b, const PlxOperand& value) {
    // A whole record must be one of this stream's.
    if (a == nullptr || b == nullptr || (value.kind >= 0 && value.kind != stream)) return 0;
    if ((nextOf(instance, a, stream) != b || prevOf(b, stream) != a) && plxDeleteBetween(instance, stream, a, b) == 0) {
        return 0;
    }
    const StreamDesc& desc = instance->streams[stream];
    void* token = nodePoolAllocate(&instance->control->pool, kTokenHeader + desc.recordSize);
    if (token == nullptr) return 0;
    // Node addresses are 8-byte aligned, so the sync bit in word 0 stays clear, and that is how
    // isSync recognises a token.
    words(token)[0] = reinterpret_cast<Word>(a);
    words(token)[1] = reinterpret_cast<Word>(b);
    setNextElement(instance, a, stream, token);
    setPrevElement(b, stream, token);
    if (value.kind < 0) {
        plxFillRecord(instance, stream, record(token), value);
    } else {
        std::memcpy(record(token), value.address, static_cast<size_t>(desc.recordSize));
    }
    instance->interp->pristine = 0;
    return 1;
}

namespace {

// A run of nodes in the time chain that may become floating, both ends included. Direction 1 walks
// forward, -1 backward, 0 means the start node alone, and 2 stands for a run still to be joined
// from both sides. wide is set when the run holds a node that is not both solo and interest-only.
struct Range {
    int direction;
    void* start;
    void* end;
    bool wide;
};

void* timeStep(const ProgramInstance* instance, void* n, bool forward) {
    return forward ? plxTimeNext(instance, n) : plxTimePrev(n);
}

// Starts beside X, so X itself is not considered; null means the chain ended before a fixed node
// was found.
void* nearestFixed(const ProgramInstance* instance, void* x, bool forward) {
    void* n = timeStep(instance, x, forward);
    while (n != nullptr && floating(n)) n = timeStep(instance, n, forward);
    return n;
}

// Extends the run from its start for as long as the nodes share no stream with the reference, the
// node just behind the start. In the chain P, X, A, B with start X, if X and A share nothing with
// P but B does, the run is X to A. If the start already shares a stream, the run stays that one
// node.
void walkRange(const ProgramInstance* instance, Range& range) {
    range.end = range.start;
    if (range.start == nullptr) return;
    bool forward = range.direction == 1;
    void* reference = timeStep(instance, range.start, !forward);
    if (reference == nullptr) return;
    for (void* n = range.start; n != nullptr && !shareStream(instance, n, reference);
         n = timeStep(instance, n, forward)) {
        range.end = n;
        if (!(solo(n) && interestOnly(n))) range.wide = true;
    }
}

// Marks forward for direction 0 as well, where start and end coincide. A refused check stops the
// marking, and nodes marked before it stay floating.
void markRange(const ProgramInstance* instance, const Range& range) {
    bool forward = range.direction >= 0;
    for (void* n = range.start; n != nullptr; n = timeStep(instance, n, forward)) {
        if (checksOn(instance) && !solo(n) && !checkPasses(instance, n)) return;  // "d8"
        setFloating(n);
        if (n == range.end) return;
    }
}

// After X left stream s: decides from the streams that X, its fixed
// neighbours P and Q share whether X or a run next to it lost its place.
void renewFloating(ProgramInstance* instance, void* x, int s) {
    void* p = nearestFixed(instance, x, false);
    void* q = nearestFixed(instance, x, true);
    // Without a fixed node on both sides there is nothing to compare X with.
    if (p == nullptr || q == nullptr) return;
    const int count = streams(instance);
    int j = 0;
    bool toQ = false;
    bool tied = false;
    for (int i = 0; i < count; ++i) {
        const bool firstPart = i <= count - 1 - s;
        // Visits each stream once, from the highest down to s and then from 0 up to s - 1. With 5
        // streams and s = 2 the order is 4, 3, 2, 0, 1.
        const int t = firstPart ? count - 1 - i : i - (count - s);
        const bool inX = member(instance, x, t);
        const bool inP = member(instance, p, t);
        const bool inQ = member(instance, q, t);
        if (inX && inP) {
            // X shares streams with both P and Q, so it is held on both sides and the marks stay
            // as they are. Otherwise j counts the streams shared with P, and toQ notes one shared
            // with Q.
            if (toQ || inQ) return;
            ++j;
        } else if (inX && firstPart) {
            if (!toQ && inQ) {
                if (j > 0) return;
                toQ = true;
            }
        } else if (inX) {
            if (!toQ) {
                if (j > 0) return;
                if (inQ) toQ = true;
            }
        } else if (!tied && inP && inQ) {
            // P and Q are linked by a stream that X is not in.
            tied = true;
        }
    }
    if (toQ && j > 0) return;
    Range a{}, b{};
    // `a` is the preferred run and `b` the alternative. When P and Q are tied, X alone is
    // preferred. Otherwise `a` starts at the fixed neighbour X shares nothing with, and `b` starts
    // at X and runs the other way.
    if (tied) {
        a = Range{0, x, x, !interestOnly(x) && !solo(x)};
        if (toQ) {
            b = Range{-1, p, p, false};
        } else if (j > 0) {
            b = Range{1, q, q, false};
        } else {
            b = Range{2, nullptr, nullptr, false};
        }
    } else if (toQ) {
        a = Range{-1, p, p, false};
        b = Range{1, x, x, false};
    } else if (j > 0) {
        a = Range{1, q, q, false};
        b = Range{-1, x, x, false};
    } else {
        // X shares nothing with P or Q and they share nothing with each other, so no run is
        // marked.
        return;
    }
    if (a.direction != 0) walkRange(instance, a);
    if (b.direction == 1 || b.direction == -1) {
        walkRange(instance, b);
    } else if (b.direction == 2) {
        Range c{-1, p, p, false};
        walkRange(instance, c);
        b = Range{1, q, q, false};
        walkRange(instance, b);
        // Joins the two walks: the run now goes forward from the far end behind P, through P, X
        // and Q, to the far end beyond Q.
        b.start = c.end;
        b.wide = b.wide || c.wide;
    }
    // The alternative is marked when the preferred run would float a node that counts as wide.
    markRange(instance, a.wide ? b : a);
}

// A sync node leaves stream s; freed when it belonged to s alone.
void leaveStream(ProgramInstance* instance, void* x, int s) {
    bool wasSolo = solo(x);
    // Writing 0 removes the member flag together with the address. The neighbours still point at X
    // until deleteRun joins them.
    words(x)[nextLink(instance, s)] = 0;
    words(x)[prevLink(s)] = 0;
    if (wasSolo || memberCount(instance, x) == 0) {
        // The node must leave the time chain before its memory is freed.
        if (interestMode(instance)) timeUnlink(instance, x);
        freeElement(instance, x);
        return;
    }
    // renewFloating reads the solo and interest-only flags of X, so they have to match its
    // remaining streams first.
    recomputeMembership(instance, x);
    if (interestMode(instance)) renewFloating(instance, x, s);
}

// Removes the elements from first to last, both included, and joins what stood on either side. The
// outer neighbours are read at the start because the run's own links are gone by the end. Callers
// must keep the structure's end nodes out of the run.
void deleteRun(ProgramInstance* instance, int s, void* first, void* last) {
    void* before = isSync(first) ? prevOf(first, s) : tokenLeft(first);
    void* after = isSync(last) ? nextOf(instance, last, s) : tokenRight(last);
    for (void* e = first; e != nullptr;) {
        bool end = e == last;
        // The successor is read before the element is freed or loses its links.
        void* next = isSync(e) ? nextOf(instance, e, s) : tokenRight(e);
        if (isSync(e)) {
            leaveStream(instance, e, s);
        } else {
            freeElement(instance, e);
        }
        if (end) break;
        e = next;
    }
    setNextElement(instance, before, s, after);
    setPrevElement(after, s, before);
}

}  // namespace

// Deletes what lies strictly between A and B; both stay. Returns 1 when there is nothing to delete
// and 0 when B cannot be reached from A.
int plxDeleteBetween(ProgramInstance* instance, int stream, void* a, void* b) {
    if (a == nullptr || b == nullptr) return 0;
    if (a == b) return 1;
    void* first = nextOf(instance, a, stream);
    if (first == nullptr) return 0;
    if (first == b) return 1;
    void* last = prevOf(b, stream);
    if (last == nullptr || last == a) return 1;
    // B must follow A in the stream: never delete the structure's ends.
    for (void* e = first; e != last;) {
        if (e == nullptr || e == instance->control->lastNode) return 0;
        e = isSync(e) ? nextOf(instance, e, stream) : tokenRight(e);
    }
    deleteRun(instance, stream, first, last);
    return 1;
}

namespace plxms {

// Removes the single sync node X from stream s.
void deleteNode(ProgramInstance* instance, int s, void* x) { deleteRun(instance, s, x, x); }

}  // namespace plxms

}  // namespace plx
