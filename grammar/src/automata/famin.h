// Reduction of automata by merging states that behave alike: partition
// refinement over the inverse transitions (minimal automaton of a
// deterministic automaton, cyclic or not) and the bottom-up merge (exact
// for acyclic automata, no determinism needed).
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "grammar/src/automata/fabase.h"

namespace grammar {

struct MinimizeOptions {
    // The merge before determinization: the source may hold epsilon arcs
    // and unreachable states.
    bool preDeterminization = false;
    // Polled in every pass when not null: a set flag ends the reduction
    // with -63.
    const std::atomic<int>* stop = nullptr;
};

class MinAutomaton : public Automaton {
public:
    // Same symbol source and name as the source.
    MinAutomaton(Automaton& source, const MinimizeOptions& options);
    ~MinAutomaton() override;

    // 0, -63 when the stop flag was set, -50 without memory.
    int prepare();
    int minimize();
    int mergeEquivalent();

private:
    struct WorkState {
        bool final = false;
        bool deleted = false;
        std::vector<std::pair<int32_t, int32_t>> out;  // (symbol, target id) in arc order
        std::vector<std::pair<int32_t, int32_t>> in;   // (symbol, predecessor id) by symbol
        int32_t ring = -1;                             // minimize: the member ring; merge: the block
        int32_t ringNext = -1, ringPrev = -1;
        int32_t unclassified = 0;
    };
    struct Symbol {
        int32_t label, tag;
        Weight weight;
    };
    struct Ring {
        int32_t first = -1;
        int32_t size = 0;
        int32_t block = -1;
        // Incoming arcs of the members per symbol (minimize only).
        std::unordered_map<int32_t, int32_t> counts;
        // Per symbol the members with incoming arcs of it, in the order
        // they joined (minimize only). Entries of members that left since
        // are dropped when next read.
        std::unordered_map<int32_t, std::vector<std::pair<int32_t, uint64_t>>> withSymbol;
    };
    struct Block {
        FaState* state = nullptr;
        int32_t ring = -1;
        int32_t partner = -1;
        // Symbols the block has incoming arcs of without being pending for
        // them (minimize only).
        std::unordered_set<int32_t> unpending;
    };

    bool stopRequested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed) != 0; }
    int buildSymbols();
    void fileIncoming();
    int32_t newBlock(FaState* after, bool append);
    void ringAppend(int32_t ring, int32_t state);
    void ringRemove(int32_t ring, int32_t state);
    int32_t blockOf(int32_t state) const { return rings_[size_t(work_[size_t(state)].ring)].block; }
    int32_t firstMember(int32_t block) const { return rings_[size_t(blocks_[size_t(block)].ring)].first; }
    int32_t sizeOf(int32_t block) const { return block < 0 ? 0 : rings_[size_t(blocks_[size_t(block)].ring)].size; }
    // The members' incoming arcs per symbol.
    std::unordered_map<int32_t, int32_t> countIncoming(int32_t ring) const;
    bool isPending(int32_t symbol, int32_t block) const { return pending_[size_t(symbol)].count(block) != 0; }
    void addPending(int32_t symbol, int32_t block);
    void updatePending(int32_t b, int32_t p, int32_t splitRing);
    // The predecessors with the symbol of the splitter's members, in ring
    // order of the members.
    void collectPredecessors(int32_t splitter, int32_t symbol, std::vector<int32_t>& x, std::vector<uint8_t>& inX);
    int refine();
    bool sameArcs(int32_t s, int32_t representative, const std::vector<int32_t>& blockOfState) const;
    // Arcs of the result from each block's first member, then the result
    // renumbered; the result code.
    int buildResult(const std::vector<int32_t>& blockOfState, bool sorted);
    void resultArc(FaState* from, int32_t symbol, FaState* to, bool sorted);

    Automaton& source_;
    bool preDeterminization_;
    const std::atomic<int>* stop_;
    bool table_ = false;
    int32_t symbolCount_ = 0;
    int32_t epsilon_ = -1;
    int32_t start_ = -1;
    std::vector<Symbol> symbols_;
    std::vector<WorkState> work_;
    std::vector<Ring> rings_;
    std::vector<Block> blocks_;
    // Per symbol the pending blocks (smallest first), and the symbols that
    // have any.
    std::vector<std::set<int32_t>> pending_;
    std::set<int32_t> active_;
    // Per state the time it joined its ring, which orders the ring
    // (minimize only).
    std::vector<uint64_t> joined_;
    uint64_t joins_ = 0;
};

// The number of states reachable from the start state; marks[id] is 1 for
// each of them.
int32_t countReachable(const Automaton& automaton, std::vector<uint8_t>& marks);

inline int prepareMinimization(MinAutomaton& m) { return m.prepare(); }
inline int faMinimize(MinAutomaton& m) { return m.minimize(); }
inline int faMergeEquivalent(MinAutomaton& m) { return m.mergeEquivalent(); }

}  // namespace grammar
