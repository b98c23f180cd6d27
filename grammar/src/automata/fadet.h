// Weighted determinization: the subset construction with epsilon closure;
// with weights each subset state carries a residual weight per member and
// states with the same members but different residuals stay apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "grammar/src/automata/fabase.h"

namespace grammar {

struct DetState : FaState {
    DetState(FaState*& head, FaState*& tail, int32_t stateId) : FaState(head, tail, stateId) {}

    std::vector<int32_t> subset;    // source state ids, ascending; freed once built
    std::vector<Weight> residuals;  // per member, with weights only
    DetState* nextSameSubset = nullptr;
};

struct DeterminizeOptions {
    // Polled once per built state when not null: a set flag ends the
    // construction with -63.
    const std::atomic<int>* stop = nullptr;
};

class DetAutomaton : public Automaton {
public:
    // Same symbol source and name as the source; its cyclic flag is copied.
    explicit DetAutomaton(Automaton& source);
    ~DetAutomaton() override;

    Automaton& source() const { return source_; }

private:
    friend int faDeterminize(DetAutomaton& det, const DeterminizeOptions& options);
    Automaton& source_;
};

// Fills det from its source (renumbered with purging): 0, -63 when the stop
// flag was set, -50 when memory runs out. The source's arcs must be ordered
// by (label, tag) with epsilon arcs first.
int faDeterminize(DetAutomaton& det, const DeterminizeOptions& options = {});

}  // namespace grammar
