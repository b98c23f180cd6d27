/*
 * Keeps a suffix automaton over the leafemes appended so far, so that a run can be looked up
 * without scanning the array. Appending a unit adds one state, sometimes also a clone, and rewires
 * transitions along the suffix links; a lookup walks transitions from the root, state 0, and turns
 * the reached state's first end into a start position. leafemeAppendRun ties the index to its
 * array: positions agree only while both grow by the same units.
 */
#include "grammar/src/vocabulary/leafemeindex.h"

namespace grammar {

namespace {

constexpr size_t kInPlaceTransitions = 8;

}  // namespace

LeafemeIndex::LeafemeIndex() { states_.push_back({0, -1, -1, {}, nullptr}); }

int32_t LeafemeIndex::target(int32_t state, uint16_t unit) const {
    const State& s = states_[size_t(state)];
    if (s.many != nullptr) {
        const auto it = s.many->find(unit);
        return it == s.many->end() ? -1 : it->second;
    }
    for (const auto& t : s.next)
        if (t.first == unit) return t.second;
    return -1;
}

void LeafemeIndex::setTarget(int32_t state, uint16_t unit, int32_t to) {
    State& s = states_[size_t(state)];
    if (s.many != nullptr) {
        (*s.many)[unit] = to;
        return;
    }
    for (auto& t : s.next)
        if (t.first == unit) {
            t.second = to;
            return;
        }
    s.next.emplace_back(unit, to);
    // The ninth distinct unit moves the transitions into the hash table; next is emptied because
    // target and setTarget consult only many once it exists.
    if (s.next.size() > kInPlaceTransitions) {
        s.many = std::make_unique<std::unordered_map<uint16_t, int32_t>>(s.next.begin(), s.next.end());
        s.next.clear();
        s.next.shrink_to_fit();
    }
}

LeafemeIndex::State LeafemeIndex::copyOf(const State& state) const {
    State copy{state.length, state.link, state.firstEnd, state.next, nullptr};
    if (state.many != nullptr) copy.many = std::make_unique<std::unordered_map<uint16_t, int32_t>>(*state.many);
    return copy;
}

void LeafemeIndex::append(uint16_t unit) {
    const int32_t position = size_++;
    const int32_t cur = int32_t(states_.size());
    states_.push_back({states_[size_t(last_)].length + 1, -1, position, {}, nullptr});
    int32_t p = last_;
    // Suffixes of the old text that lacked this unit now reach cur. The walk stops at the first
    // that already has it, since its shorter suffixes have it too.
    while (p != -1 && target(p, unit) == -1) {
        setTarget(p, unit, cur);
        p = states_[size_t(p)].link;
    }
    if (p == -1) {
        states_[size_t(cur)].link = 0;
    } else {
        const int32_t q = target(p, unit);
        if (states_[size_t(p)].length + 1 == states_[size_t(q)].length) {
            states_[size_t(cur)].link = q;
        } else {
            // q also holds strings longer than p's plus this unit, which do not end here, so the
            // shorter ones split off. The clone keeps q's firstEnd, as its strings first ended
            // there too.
            const int32_t clone = int32_t(states_.size());
            State copy = copyOf(states_[size_t(q)]);
            copy.length = states_[size_t(p)].length + 1;
            states_.push_back(std::move(copy));
            while (p != -1 && target(p, unit) == q) {
                setTarget(p, unit, clone);
                p = states_[size_t(p)].link;
            }
            states_[size_t(q)].link = clone;
            states_[size_t(cur)].link = clone;
        }
    }
    last_ = cur;
}

int32_t LeafemeIndex::find(const uint16_t* run, size_t length) const {
    if (length == 0) return -1;
    int32_t s = 0;
    for (size_t i = 0; i < length; ++i) {
        s = target(s, run[i]);
        if (s == -1) return -1;
    }
    // After 5 7 5 7, the run 5 7 reaches a state whose firstEnd is 1, giving 1 - 2 + 1 = 0.
    return states_[size_t(s)].firstEnd - int32_t(length) + 1;
}

int32_t leafemeAppendRun(std::vector<uint16_t>& leafemes, LeafemeIndex& index, bool sharing,
                         const std::vector<uint16_t>& run) {
    if (sharing && !run.empty()) {
        const int32_t at = index.find(run.data(), run.size());
        if (at >= 0) return at;
    }
    const int32_t first = int32_t(leafemes.size());
    leafemes.insert(leafemes.end(), run.begin(), run.end());
    if (sharing)
        for (uint16_t u : run) index.append(u);
    return first;
}

}  // namespace grammar
