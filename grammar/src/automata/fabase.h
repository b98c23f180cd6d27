// The weighted finite automaton of every grammar: states and arcs in owning
// lists allocated from per-automaton arenas, the list operations all
// automaton algorithms share, uniform weighting and expansion into a tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "grammar/src/support/arena.h"
#include "grammar/src/support/sstring.h"
#include "grammar/src/support/warith.h"

namespace grammar {

class Automaton;
class CfgGrammar;
struct FaState;

// State flags.
inline constexpr uint8_t FA_FINAL = 0x01;
inline constexpr uint8_t FA_ON_PATH = 0x02;
inline constexpr uint8_t FA_VISITED = 0x04;
inline constexpr uint8_t FA_SHARED = 0x10;
inline constexpr uint8_t FA_HAS_WORD_CLASS_ARC = 0x20;
inline constexpr uint8_t FA_DELETED = 0x80;

// Automaton flags.
inline constexpr uint32_t FA_CYCLIC = 0x01;

inline constexpr int32_t FA_EPSILON = -1;
inline constexpr int32_t FA_NO_TAG = -1;
inline constexpr int32_t FA_NO_WORD_CLASS = -2;

// Results of the tree size count besides a count.
inline constexpr uint32_t FA_TREE_OVERFLOW = 0xFFFFFFFFu;
inline constexpr uint32_t FA_TREE_LOOP = 0xFFFFFFFEu;
inline constexpr uint32_t FA_TREE_OVER_LIMIT = 0xFFFFFFFDu;
inline constexpr uint32_t FA_TREE_LIMIT = 50000000u;

struct FaArc {
    FaArc* next = nullptr;
    int32_t label = FA_EPSILON;
    int32_t tag = FA_NO_TAG;
    FaState* target = nullptr;
    Weight weight = 0;

    FaArc(int32_t l, int32_t t, Weight w, FaState* to) : label(l), tag(t), target(to), weight(w) {}
    // Arcs live in the automaton's arc arena; nothing is released here.
    virtual ~FaArc() = default;
    virtual void visit(void* context, Automaton* automaton, FaState* state);
};

struct FaState {
    FaState* next = nullptr;
    uint8_t flags = 0;
    uint8_t extra = 0;
    int32_t id = 0;
    FaArc* arcs = nullptr;
    FaArc* arcsTail = nullptr;

    // Appended to the list head..tail.
    FaState(FaState*& head, FaState*& tail, int32_t stateId);
    // Inserted after `after` (at the head when null).
    FaState(FaState*& head, FaState*& tail, FaState* after, int32_t stateId);
    // Destroys the arc list; the memory belongs to the arenas.
    virtual ~FaState();
    FaState(const FaState&) = delete;
    FaState& operator=(const FaState&) = delete;

    // Unlinks the arc (previous null: it is the head) and destroys it.
    virtual void removeArc(FaArc* arc, FaArc* previous);
    virtual void visit(void* context);

    bool isFinal() const { return (flags & FA_FINAL) != 0; }
    void setFinal(bool final) { flags = final ? uint8_t(flags | FA_FINAL) : uint8_t(flags & ~FA_FINAL); }
    bool has(uint8_t flag) const { return (flags & flag) != 0; }
    int arcCount() const;

    // A new arc at the head of the list; returns the target. Without memory
    // (or with the out-of-memory flag already set) nothing is added and the
    // flag is set.
    FaState* addArc(int32_t label, int32_t tag, Weight weight, FaState* target, Automaton& automaton);
    // At the head when it orders before the current first arc (an epsilon
    // arc always does; nothing orders before a first epsilon arc; else the
    // smaller label, or an equal label with a tag not above the first
    // arc's), otherwise at the tail.
    FaState* addArcSorted(int32_t label, int32_t tag, Weight weight, FaState* target, Automaton& automaton);
    // Links an arc of this automaton in the place addArcSorted gives it.
    void linkArcSorted(FaArc* arc);
    // The first arc is redirected when it leads to old and is the only arc;
    // otherwise the last arc when it leads to old. 1 when an arc changed.
    int retargetLastArc(FaState* old, FaState* replacement);
};

// An arc of a state dropped as unreachable, kept in the place it had (in
// front of `before`, or after the last state when null) for the numberings
// that follow the order in which arcs first appear.
struct FaDroppedArc {
    const FaState* before = nullptr;
    int32_t label = FA_EPSILON;
    int32_t tag = FA_NO_TAG;
    Weight weight = 0;
};

// Totals of renumber.
struct FaCounts {
    int32_t states = 0;
    int32_t finals = 0;
    int32_t finalsWithArcs = 0;
    int32_t arcs = 0;
    int32_t epsilonArcs = 0;
    FaState* finalWithoutArcs = nullptr;  // the last one found
    FaState* last = nullptr;              // the last numbered state
};

class Automaton {
public:
    // name may be null (empty name).
    Automaton(CfgGrammar* symbols, const SString* name);
    virtual ~Automaton();
    Automaton(const Automaton&) = delete;
    Automaton& operator=(const Automaton&) = delete;

    // Printable label and tag: "(null)", "--NA--", "word:tag", "EXTERN:name".
    virtual SString symbolName(int32_t label, int32_t tag) const;
    // Every state's hook and, after each state, its arcs' hooks.
    virtual void visit(void* context, const char* text);
    virtual FaState* firstState() const { return head; }

    // Raw storage for a state or an arc; null (out-of-memory flag set)
    // without memory, and for a state past the state budget (the budget
    // also marked spent, with its message).
    void* allocState(size_t bytes);
    // Caps the states this automaton makes (0: no cap); chargeStates
    // counts further units of work against the cap.
    void limitStates(int32_t budget) { stateBudget_ = budget; }
    void chargeStates(int32_t units) {
        statesMade_ = units > INT32_MAX - statesMade_ ? INT32_MAX : statesMade_ + units;
    }
    void* allocArc(size_t bytes);
    // Ends the work as a spent state budget does: its message once, and
    // the out-of-memory flag the work unwinds on.
    void spendBudget();

    // Memory of a destroyed state or arc of this automaton (of the size
    // given) taken again by the next allocation of that size.
    void recycleState(void* memory, size_t bytes);
    void recycleArc(void* memory, size_t bytes);

    // A new state of type T constructed with (head, tail, args...) in the
    // states arena; null without memory.
    template <class T, class... Args> T* make(Args&&... args) {
        void* p = allocState(sizeof(T));
        return p != nullptr ? new (p) T(head, tail, std::forward<Args>(args)...) : nullptr;
    }
    // A plain state appended with the given id.
    FaState* newState(int32_t id) { return make<FaState>(id); }
    // A plain state appended with the last state's id + 1 (0 when empty).
    FaState* newState() { return newState(tail != nullptr ? tail->id + 1 : 0); }

    // Numbers the states 0.. in list order, skipping (purge: destroying)
    // deleted ones, and counts them; sets stateCount and arcCount.
    void renumber(FaCounts* counts, bool purge);
    // Exchanges the list places and then the ids of two states.
    void swapStates(FaState* a, FaState* b);
    static void unlinkState(FaState* state, FaState*& listHead, FaState*& listTail);
    // Unlinks and destroys one state of this automaton.
    void destroyState(FaState* state);

    // Every arc of a state gets log10(1/n), n its arcs plus one for a final
    // state that is not the last (by stateCount).
    void setUniformWeights();
    // States of the tree below s (treeCounters must hold stateCount zeroed
    // counters indexed by id), or FA_TREE_OVERFLOW, _LOOP or _OVER_LIMIT.
    uint32_t treeSize(FaState* s);
    // Unwraps the automaton below s into a tree in place: every state
    // reached again is copied with everything below it, except below
    // word-class arcs. Returns the tree state for s, or null on a loop, the
    // id limit or memory.
    FaState* unwrapToTree(FaState* s, bool share);

    bool isCyclic() const { return (flags & FA_CYCLIC) != 0; }
    int weightMode() const;
    bool weightsUsed() const;
    bool keepsTags() const;  // BNF semantics: tags and externs
    // Takes the symbol source; owned: deleted with the automaton.
    void setSymbols(CfgGrammar* symbols, bool owned);
    CfgGrammar* symbols() const { return symbols_; }

    SString name;
    FaState* head = nullptr;
    FaState* tail = nullptr;
    uint32_t flags = 0;
    int32_t stateCount = 0;
    int32_t arcCount = 0;
    int32_t wordClassLabel = FA_NO_WORD_CLASS;
    // In list order; one arc per (label, tag, weight) of the states dropped.
    std::vector<FaDroppedArc> droppedArcs;
    uint32_t* treeCounters = nullptr;  // owned by the caller of treeSize
    bool wideFormat = false;           // set by the FSG writer and reader

protected:
    void report(int level, const SString& text) const;
    void destroyStates();

private:
    CfgGrammar* symbols_ = nullptr;
    bool ownsSymbols_ = false;
    Arena statesArena_;
    Arena arcsArena_;
    std::vector<void*> recycledStates_, recycledArcs_;
    size_t recycledStateBytes_ = 0, recycledArcBytes_ = 0;
    int32_t stateBudget_ = 0;
    int32_t statesMade_ = 0;
};

}  // namespace grammar
