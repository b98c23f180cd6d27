/*
 * Keeps weighted automata as linked lists of states, each with its own list of arcs, and does the
 * editing, numbering, weighting and tree expansion on them. States and arcs sit in memory from
 * per-automaton arenas, so the code here runs their destructors but does not free them one by one.
 * A failed allocation or a spent state budget raises the global out-of-memory flag, and the work
 * unwinds on that flag. Ids and stateCount are as fresh as the last renumber, which uniform
 * weighting and the tree size count rely on.
 */
#include "grammar/src/automata/fabase.h"

#include <cstdio>
#include <vector>

#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace {

int arenaOption(int option) {
    const int v = compilerGlobalOption(option);
    return v > 0 ? v : -1;
}

SString stateIdentity(const FaState* s) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %s 0x%x:\n", s->id, s->isFinal() ? "F" : "",
                  unsigned(reinterpret_cast<uintptr_t>(s)));
    return SString::fromSbcs(buffer);
}

// Null while the out-of-memory flag is set or without memory.
FaArc* newArc(int32_t label, int32_t tag, Weight weight, FaState* target, Automaton& automaton) {
    if (compilerOutOfMemory()) return nullptr;
    void* p = automaton.allocArc(sizeof(FaArc));
    return p != nullptr ? new (p) FaArc(label, tag, weight, target) : nullptr;
}

SString loopText(const FaState* s) {
    return SString::fromSbcs("Loop detected during unwrapping to tree at state ") + stateIdentity(s);
}

}  // namespace

// ---- arcs and states ---------------------------------------------------

void FaArc::visit(void*, Automaton*, FaState*) {}

FaState::FaState(FaState*& head, FaState*& tail, int32_t stateId) : id(stateId) {
    if (tail != nullptr)
        tail->next = this;
    else
        head = this;
    tail = this;
}

FaState::FaState(FaState*& head, FaState*& tail, FaState* after, int32_t stateId) : id(stateId) {
    if (after == nullptr) {
        next = head;
        head = this;
    } else {
        next = after->next;
        after->next = this;
    }
    // A null next covers an insertion behind the last state as well as one into an empty list; in
    // both the new state is the tail.
    if (next == nullptr) tail = this;
}

FaState::~FaState() {
    for (FaArc* a = arcs; a != nullptr;) {
        FaArc* after = a->next;
        a->~FaArc();
        a = after;
    }
    arcs = arcsTail = nullptr;
}

// The list is not searched, so previous must be the arc directly in front. Removing the only arc
// leaves arcs and arcsTail both null. The arc's next is cleared, so a caller walking the list has
// to read it beforehand.
void FaState::removeArc(FaArc* arc, FaArc* previous) {
    if (previous == nullptr)
        arcs = arc->next;
    else
        previous->next = arc->next;
    if (arcsTail == arc) arcsTail = previous;
    arc->next = nullptr;
    arc->~FaArc();
}

void FaState::visit(void*) {}

int FaState::arcCount() const {
    int n = 0;
    for (const FaArc* a = arcs; a != nullptr; a = a->next) ++n;
    return n;
}

// The target comes back even when no arc could be made, so a caller learns of a failure only from
// the out-of-memory flag. Arcs 1, 2 and 3 added in this order are listed as 3, 2, 1.
FaState* FaState::addArc(int32_t label, int32_t tag, Weight weight, FaState* target, Automaton& automaton) {
    FaArc* a = newArc(label, tag, weight, target, automaton);
    if (a == nullptr) return target;
    a->next = arcs;
    arcs = a;
    if (arcsTail == nullptr) arcsTail = a;
    return target;
}

FaState* FaState::addArcSorted(int32_t label, int32_t tag, Weight weight, FaState* target, Automaton& automaton) {
    FaArc* a = newArc(label, tag, weight, target, automaton);
    if (a != nullptr) linkArcSorted(a);
    return target;
}

// The new arc is compared with the first arc alone: labels 5, 3 and 4 linked in turn give 3, 5, 4,
// so a fully sorted list needs its arcs added in ascending order. Epsilon arcs gather at the front
// as long as only this method adds to the list; the determinizer depends on that, because it stops
// at the first arc that is not epsilon.
void FaState::linkArcSorted(FaArc* a) {
    bool first = false;
    if (arcs != nullptr) {
        if (a->label == FA_EPSILON)
            first = true;
        else if (arcs->label == FA_EPSILON)
            first = false;
        else
            first = a->label < arcs->label || (a->label == arcs->label && a->tag <= arcs->tag);
    }
    if (first) {
        a->next = arcs;
        arcs = a;
    } else {
        a->next = nullptr;
        if (arcsTail != nullptr)
            arcsTail->next = a;
        else
            arcs = a;
        arcsTail = a;
    }
}

int FaState::retargetLastArc(FaState* old, FaState* replacement) {
    if (arcs == nullptr) return 0;
    if (arcs->target == old) {
        if (arcs->next != nullptr) return 0;
        arcs->target = replacement;
        return 1;
    }
    if (arcsTail->target == old) {
        arcsTail->target = replacement;
        return 1;
    }
    return 0;
}

// ---- the automaton -----------------------------------------------------

Automaton::Automaton(CfgGrammar* symbols, const SString* automatonName)
    : symbols_(symbols), statesArena_(arenaOption(OPT_ARENA_BLOCK_SIZE), arenaOption(OPT_ARENA_GROWTH)),
      arcsArena_(arenaOption(OPT_ARENA_BLOCK_SIZE), arenaOption(OPT_ARENA_GROWTH)) {
    if (automatonName != nullptr) name = *automatonName;
}

Automaton::~Automaton() {
    // The states go first because they sit in the arenas, which are members and are released only
    // after this body.
    destroyStates();
    if (ownsSymbols_) delete symbols_;
}

void Automaton::destroyStates() {
    for (FaState* s = head; s != nullptr;) {
        FaState* after = s->next;
        s->~FaState();
        s = after;
    }
    // Emptying the list makes a second call harmless: the determinized automaton's destructor
    // calls this before the base destructor does.
    head = tail = nullptr;
}

void Automaton::setSymbols(CfgGrammar* symbols, bool owned) {
    if (ownsSymbols_ && symbols_ != symbols) delete symbols_;
    symbols_ = symbols;
    ownsSymbols_ = owned;
}

int Automaton::weightMode() const { return symbols_ != nullptr ? symbols_->weightMode : 0; }
bool Automaton::weightsUsed() const { return weightMode() == 1 || weightMode() == 2; }
bool Automaton::keepsTags() const { return symbols_ != nullptr && (symbols_->kindFlags & KIND_BNF) != 0; }

SString Automaton::symbolName(int32_t label, int32_t tag) const {
    if (label == FA_EPSILON) return SString::fromSbcs("(null)");
    if (symbols_ == nullptr || symbols_->terminals.count() == 0) return SString::fromSbcs("--NA--");
    const int words = symbols_->terminals.count();
    if (keepsTags()) {
        // With tags kept, labels from the number of terminals upwards stand for externals: with 10
        // terminals, label 12 names external 2.
        if (label >= words)
            return SString::fromSbcs("EXTERN:") + SString::fromMode(symbols_->externals.get(label - words));
        SString text = SString::fromMode(symbols_->terminals.get(label));
        if (tag != FA_NO_TAG) {
            text.appendSbcs(":");
            text.append(SString::fromMode(symbols_->tags.get(tag)));
        }
        return text;
    }
    return SString::fromMode(symbols_->terminals.get(label));
}

void Automaton::visit(void* context, const char*) {
    for (FaState* s = head; s != nullptr; s = s->next) {
        s->visit(context);
        for (FaArc* a = s->arcs; a != nullptr; a = a->next) a->visit(context, this, s);
    }
}

void Automaton::spendBudget() {
    if (!compilerBudgetSpent()) {
        compilerSetBudgetSpent();
        compilerReport(nullptr, 4, compilerReportText(SString::fromSbcs("grammar too large to compile")), __FILE__,
                       __LINE__, 1);
    }
    compilerSetOutOfMemory();
}

void* Automaton::allocState(size_t bytes) {
    // Checked as states are made, so that a runaway expansion or subset
    // construction ends long before the memory does; the work unwinds as
    // from a failed allocation.
    if (stateBudget_ > 0 && statesMade_ >= stateBudget_) {
        spendBudget();
        return nullptr;
    }
    void* p = nullptr;
    if (bytes == recycledStateBytes_ && !recycledStates_.empty()) {
        p = recycledStates_.back();
        recycledStates_.pop_back();
    } else {
        p = statesArena_.allocate(bytes);
    }
    if (p == nullptr)
        compilerSetOutOfMemory();
    else
        ++statesMade_;
    return p;
}

void* Automaton::allocArc(size_t bytes) {
    if (bytes == recycledArcBytes_ && !recycledArcs_.empty()) {
        void* p = recycledArcs_.back();
        recycledArcs_.pop_back();
        return p;
    }
    void* p = arcsArena_.allocate(bytes);
    if (p == nullptr) compilerSetOutOfMemory();
    return p;
}

// Only one size is kept: an automaton recycles one kind of state and arc.
void Automaton::recycleState(void* memory, size_t bytes) {
    // Blocks of another size are forgotten, not released; they stay with the arena. This keeps
    // every listed block at the one recorded size, which allocState checks against.
    if (bytes != recycledStateBytes_) {
        recycledStates_.clear();
        recycledStateBytes_ = bytes;
    }
    try {
        recycledStates_.push_back(memory);
    } catch (const std::bad_alloc&) {
        // Not reused then; the arena still releases it.
    }
}

void Automaton::recycleArc(void* memory, size_t bytes) {
    if (bytes != recycledArcBytes_) {
        recycledArcs_.clear();
        recycledArcBytes_ = bytes;
    }
    try {
        recycledArcs_.push_back(memory);
    } catch (const std::bad_alloc&) {
        // Not reused then; the arena still releases it.
    }
}

void Automaton::report(int level, const SString& text) const {
    compilerReport(nullptr, level, compilerReportText(text), "src/fabase", 0, 0);
}

// Deleted states keep their old ids and are left out of the counts, their arcs included: for A, a
// deleted B and C, A becomes 0, C becomes 1 and stateCount 2. Purging does not look for arcs into
// the destroyed states, so the states that stay must have none.
void Automaton::renumber(FaCounts* counts, bool purge) {
    FaCounts c;
    int32_t nextId = 0;
    FaState* previous = nullptr;
    for (FaState* s = head; s != nullptr;) {
        FaState* after = s->next;
        if (s->has(FA_DELETED)) {
            if (purge) {
                if (previous == nullptr)
                    head = after;
                else
                    previous->next = after;
                if (tail == s) tail = previous;
                s->~FaState();
            } else {
                previous = s;
            }
            s = after;
            continue;
        }
        s->id = nextId++;
        c.last = s;
        if (s->isFinal()) {
            ++c.finals;
            if (s->arcs != nullptr)
                ++c.finalsWithArcs;
            else
                c.finalWithoutArcs = s;
        }
        for (const FaArc* a = s->arcs; a != nullptr; a = a->next) {
            ++c.arcs;
            if (a->label == FA_EPSILON) ++c.epsilonArcs;
        }
        previous = s;
        s = after;
    }
    c.states = nextId;
    stateCount = c.states;
    arcCount = c.arcs;
    if (counts != nullptr) *counts = c;
}

void Automaton::swapStates(FaState* a, FaState* b) {
    if (a == b || a == nullptr || b == nullptr) return;
    FaState* pa = nullptr;
    FaState* pb = nullptr;
    bool foundA = false, foundB = false;
    // One walk finds both predecessors. A null predecessor means the state is the head, so
    // separate flags record whether it was found at all.
    for (FaState *p = nullptr, *s = head; s != nullptr; p = s, s = s->next) {
        if (s == a) pa = p, foundA = true;
        if (s == b) pb = p, foundB = true;
    }
    if (!foundA || !foundB) return;
    // After this exchange a stands in front whenever the two are neighbours, so the next branch
    // handles a single order.
    if (b->next == a) {
        std::swap(a, b);
        std::swap(pa, pb);
    }
    if (a->next == b) {
        FaState* after = b->next;
        (pa == nullptr ? head : pa->next) = b;
        b->next = a;
        a->next = after;
        if (tail == b) tail = a;
    } else {
        (pa == nullptr ? head : pa->next) = b;
        (pb == nullptr ? head : pb->next) = a;
        std::swap(a->next, b->next);
        if (tail == a)
            tail = b;
        else if (tail == b)
            tail = a;
    }
    // Ids belong to the places, not to the states: x 0, a 1, b 2 becomes x 0, b 1, a 2, and the
    // numbers still rise along the list.
    std::swap(a->id, b->id);
}

void Automaton::unlinkState(FaState* state, FaState*& listHead, FaState*& listTail) {
    FaState* previous = nullptr;
    for (FaState* s = listHead; s != nullptr; previous = s, s = s->next) {
        if (s != state) continue;
        if (previous == nullptr)
            listHead = s->next;
        else
            previous->next = s->next;
        if (listTail == s) listTail = previous;
        s->next = nullptr;
        return;
    }
}

void Automaton::destroyState(FaState* state) {
    unlinkState(state, head, tail);
    state->~FaState();
}

// A final state with 3 arcs that is not last gives n = 4, so each arc gets about -0.602; in the
// last place n is 3 and each gets about -0.477. Places are counted along the list and compared
// with stateCount, so renumber has to have run and no deleted state may still be listed.
void Automaton::setUniformWeights() {
    int32_t i = 0;
    for (FaState* s = head; s != nullptr; s = s->next, ++i) {
        int32_t n = s->arcCount();
        if (s->isFinal() && i != stateCount - 1) ++n;
        const Weight w = wrapSub(0, warithFromInt(n));
        for (FaArc* a = s->arcs; a != nullptr; a = a->next) a->weight = w;
    }
}

// Both tree walks keep an explicit stack: their depth is the longest path.
uint32_t Automaton::treeSize(FaState* start) {
    struct Frame {
        FaState* state;
        FaArc* arc;
    };
    // A depth-first walk: a counter starts at 1 for the state itself and takes in the subtree of
    // each arc's target. A counter above zero marks a state counted before, whose total is added
    // again without a new walk. If S leads to A and B and both lead to C, the counters are C 1, A
    // 2, B 2 and S 5.
    std::vector<Frame> stack;
    auto enter = [&](FaState* s) -> bool {
        if (s->has(FA_ON_PATH)) {
            report(4, loopText(s));
            return false;
        }
        treeCounters[s->id] = 1;
        s->flags |= FA_ON_PATH;
        stack.push_back({s, s->arcs});
        return true;
    };
    // Adds a subtree count to the top frame's counter for its current arc.
    auto add = [&](Frame& f, uint32_t n) -> uint32_t {
        if (n > FA_TREE_LIMIT) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "Too many states in requested FA wurst: %u max. allowed: %u", n,
                          FA_TREE_LIMIT);
            report(5, SString::fromSbcs(buffer));
            return FA_TREE_OVER_LIMIT;
        }
        // Below a word-class arc unwrapToTree shares the target instead of copying it, so it
        // counts as one state however large its subtree is.
        if (f.arc->label == wordClassLabel) n = 1;
        uint32_t& counter = treeCounters[f.state->id];
        const uint32_t sum = counter + n;
        // Unsigned addition wraps, and a sum below its operand shows it. With subtrees of 50000000
        // states this happens at the 86th arc.
        if (sum < counter) {
            report(4, SString::fromSbcs("Overflow when calculating number of states in FM tree at state") +
                          stateIdentity(f.state));
            return FA_TREE_OVERFLOW;
        }
        counter = sum;
        f.arc = f.arc->next;
        return 0;
    };
    try {
        if (!enter(start)) return FA_TREE_LOOP;
        while (true) {
            Frame& f = stack.back();
            if (f.arc == nullptr) {
                f.state->flags &= uint8_t(~FA_ON_PATH);
                const uint32_t n = treeCounters[f.state->id];
                stack.pop_back();
                if (stack.empty()) return n;
                if (const uint32_t e = add(stack.back(), n); e != 0) return e;
                continue;
            }
            FaState* t = f.arc->target;
            // A state on the path has a counter above zero too, but it is only a partial sum; it
            // has to go to enter, which reports the loop.
            if (!t->has(FA_ON_PATH) && treeCounters[t->id] != 0) {
                if (const uint32_t e = add(f, treeCounters[t->id]); e != 0) return e;
            } else if (!enter(t)) {
                return FA_TREE_LOOP;
            }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory shares the overflow result; the flag tells the two apart.
        compilerSetOutOfMemory();
        return FA_TREE_OVERFLOW;
    }
}

// The first visit keeps the state itself in the tree, later visits make copies. If S leads to A
// and B and both lead to C, C stays below A and a copy goes below B: five states, the number
// treeSize gives. FA_VISITED is left set, so a state marked before the call is treated as already
// used.
FaState* Automaton::unwrapToTree(FaState* start, bool share) {
    struct Frame {
        FaState* given;
        FaState* copy;
        FaArc* arc;
    };
    std::vector<Frame> stack;
    FaState* result = nullptr;
    // Entering a state: a loop back onto the path fails; a state reached
    // before is shared (below a word-class arc) or copied, the copy keeping
    // its finality. True when a frame was pushed, else `result` holds the
    // answer (null on failure).
    auto enter = [&](FaState* s, bool shareIt) -> bool {
        // Cleared first, because a false return with null means failure and one with a state means
        // that the state is shared.
        result = nullptr;
        if (s->has(FA_ON_PATH)) {
            report(4, loopText(s));
            return false;
        }
        s->flags |= FA_ON_PATH;
        FaState* copy = nullptr;
        if (s->has(FA_VISITED)) {
            if (shareIt) {
                // No frame is pushed for a shared state, so nothing later would take its path mark
                // off; it has to go here.
                s->flags = uint8_t((s->flags & ~FA_ON_PATH) | FA_SHARED);
                result = s;
                return false;
            }
            // Checked before adding 1, which would overflow the 32-bit id. The new id is unique
            // only while the last state carries the highest one.
            if (tail->id >= 2147483647) {
                report(4, SString::fromSbcs("Too many states in FM tree. Maximum is 2147483647"));
                return false;
            }
            copy = newState(tail->id + 1);
            if (copy == nullptr) return false;
            copy->setFinal(s->isFinal());
        }
        (copy != nullptr ? copy : s)->flags |= FA_VISITED;
        // A copy starts without arcs. The frame walks the arcs of the given state, whose targets
        // may be tree states from its first visit and are then copied in turn.
        stack.push_back({s, copy, s->arcs});
        return true;
    };
    try {
        if (!enter(start, share)) return result;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.arc == nullptr) {
                // The path mark sits on the given state even when a copy is being built, since
                // loops are recognised by the given states.
                f.given->flags &= uint8_t(~FA_ON_PATH);
                result = f.copy != nullptr ? f.copy : f.given;
                stack.pop_back();
                if (stack.empty()) return result;
            } else {
                const bool wordClass = f.arc->label == wordClassLabel;
                if (wordClass) f.given->flags |= FA_HAS_WORD_CLASS_ARC;
                if (enter(f.arc->target, wordClass)) continue;
                if (result == nullptr) return nullptr;
            }
            // Deliver the unwrapped target to the frame whose arc led to it.
            Frame& p = stack.back();
            if (p.copy != nullptr) {
                p.copy->addArcSorted(p.arc->label, p.arc->tag, p.arc->weight, result, *this);
                // addArcSorted returns the target even when no arc was made, so the flag is the
                // only sign of failure.
                if (compilerOutOfMemory()) return nullptr;
            } else {
                p.arc->target = result;
            }
            p.arc = p.arc->next;
        }
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
    }
    return nullptr;
}

}  // namespace grammar
