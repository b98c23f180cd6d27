// Reduction of automata by merging states that behave alike: partition
// refinement over the inverse transitions (minimal automaton of a
// deterministic automaton, cyclic or not) and the bottom-up merge (exact
// for acyclic automata, no determinism needed).
#pragma once

#include <atomic>
#include <cstdint>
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
        // The ring's symbols in tables_ (minimize only).
        uint32_t tableOff = 0, tableLen = 0;
    };
    // A symbol the members of a ring have incoming arcs of.
    struct RingSymbol {
        int32_t symbol;
        int32_t count;  // incoming arcs of the members; 0 once none has any
        // The members with such arcs, in ring order, in members_; entries
        // of members that left since are dropped when next read.
        uint32_t membersOff, membersLen;
        bool pending;  // the ring's block waits as splitter for the symbol
    };
    struct Block {
        FaState* state = nullptr;
        int32_t ring = -1;
        int32_t partner = -1;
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
    // Appends the ring's symbols to tables_, none pending.
    void buildTable(int32_t ring);
    // The first entry of tables_ in [from, to) whose symbol is not below `symbol`.
    size_t lowerSymbol(size_t from, size_t to, int32_t symbol) const;
    // The entry of the symbol in the ring's table, or -1.
    int64_t findSymbol(int32_t ring, int32_t symbol) const;
    void addPending(int32_t symbol, int32_t block);
    void updatePending(int32_t b, int32_t p, int32_t splitRing);
    // The predecessors by the entry's symbol of the ring's members, in ring
    // order of the members.
    void collectPredecessors(int32_t ring, size_t entry, std::vector<int32_t>& x, std::vector<uint8_t>& inX);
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
    // Incoming arcs (symbol, predecessor id), per state by symbol and then
    // in the order of the predecessors' arcs; a state's from inStart_[id].
    std::vector<std::pair<int32_t, int32_t>> inArcs_;
    std::vector<uint32_t> inStart_;
    std::vector<RingSymbol> tables_;
    // (member, its first incoming arc of the symbol).
    std::vector<std::pair<int32_t, uint32_t>> members_;
    // Per symbol a min-heap of pending blocks (a block whose entry is gone
    // from its table is skipped), and a bit per symbol with any.
    std::vector<std::vector<int32_t>> pending_;
    std::vector<uint64_t> active_;
    // Per symbol scratch of buildTable.
    std::vector<int32_t> arcsOfSymbol_, slotOfSymbol_;
};

// The number of states reachable from the start state; marks[id] is 1 for
// each of them.
int32_t countReachable(const Automaton& automaton, std::vector<uint8_t>& marks);

inline int prepareMinimization(MinAutomaton& m) { return m.prepare(); }
inline int faMinimize(MinAutomaton& m) { return m.minimize(); }
inline int faMergeEquivalent(MinAutomaton& m) { return m.mergeEquivalent(); }

}  // namespace grammar
