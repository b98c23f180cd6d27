// Finds the earliest occurrence of a run in a growing leafeme array in time
// linear in the run (a suffix automaton over the array that keeps, per
// state, the first end position of its strings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class LeafemeIndex {
public:
    LeafemeIndex();
    // Appends one unit at the next position.
    void append(uint16_t unit);
    // The first position at which run occurs, or -1.
    int32_t find(const uint16_t* run, size_t length) const;

private:
    struct State {
        int32_t length;
        int32_t link;
        int32_t firstEnd;
        std::vector<std::pair<uint16_t, int32_t>> next;
    };
    int32_t target(int32_t state, uint16_t unit) const;
    void setTarget(int32_t state, uint16_t unit, int32_t to);

    std::vector<State> states_;
    int32_t last_ = 0;
    int32_t size_ = 0;
};
