// Finds the earliest occurrence of a run in a growing leafeme array in time
// linear in the run (a suffix automaton over the array that keeps, per
// state, the first end position of its strings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace grammar {

class LeafemeIndex {
public:
    LeafemeIndex();
    // Appends one unit at the next position.
    void append(uint16_t unit);
    // The first position at which run occurs, or -1.
    int32_t find(const uint16_t* run, size_t length) const;

private:
    // Few transitions are searched in place; a state with many (the root
    // over a wide fan of distinct units) moves them into a hash table.
    struct State {
        int32_t length;
        int32_t link;
        int32_t firstEnd;
        std::vector<std::pair<uint16_t, int32_t>> next;
        std::unique_ptr<std::unordered_map<uint16_t, int32_t>> many;
    };
    State copyOf(const State& state) const;
    int32_t target(int32_t state, uint16_t unit) const;
    void setTarget(int32_t state, uint16_t unit, int32_t to);

    std::vector<State> states_;
    int32_t last_ = 0;
    int32_t size_ = 0;
};

// The first position of run in leafemes: with sharing the earliest
// identical run already there, else (or when there is none) the run
// appended at the end, and indexed when sharing.
int32_t leafemeAppendRun(std::vector<uint16_t>& leafemes, LeafemeIndex& index, bool sharing,
                         const std::vector<uint16_t>& run);

}  // namespace grammar
