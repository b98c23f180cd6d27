/*
 * Keeps an automaton over an array that grows by one unit at a time, so that a run is looked up
 * with one transition per unit. Appending extends it from last_, the state of the whole array, and
 * finding walks it from state 0. States refer to each other by index, because growing states_ may
 * move them.
 */
#include "grammar/src/leafemeindex.h"

LeafemeIndex::LeafemeIndex() { states_.push_back({0, -1, -1, {}}); }

int32_t LeafemeIndex::target(int32_t state, uint16_t unit) const
{
    for (const auto& t : states_[size_t(state)].next)
        if (t.first == unit)
            return t.second;
    return -1;
}

void LeafemeIndex::setTarget(int32_t state, uint16_t unit, int32_t to)
{
    for (auto& t : states_[size_t(state)].next)
        if (t.first == unit) {
            t.second = to;
            return;
        }
    states_[size_t(state)].next.emplace_back(unit, to);
}

void LeafemeIndex::append(uint16_t unit)
{
    const int32_t position = size_++;
    const int32_t cur = int32_t(states_.size());
    states_.push_back({states_[size_t(last_)].length + 1, -1, position, {}});
    int32_t p = last_;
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
            const int32_t clone = int32_t(states_.size());
            // The clone keeps q's firstEnd: in 1 2 2 the third append splits off the run 2 with
            // length 1 and firstEnd 1.
            State copy = states_[size_t(q)];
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

int32_t LeafemeIndex::find(const uint16_t* run, size_t length) const
{
    if (length == 0)
        return -1;
    int32_t s = 0;
    for (size_t i = 0; i < length; ++i) {
        s = target(s, run[i]);
        if (s == -1)
            return -1;
    }
    // For run 5 7 in 5 7 5 7, firstEnd is 1 and 1 - 2 + 1 gives position 0.
    return states_[size_t(s)].firstEnd - int32_t(length) + 1;
}
