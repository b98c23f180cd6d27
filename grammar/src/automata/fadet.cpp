/*
 * Builds a deterministic automaton by subset construction: each new state stands for a set of
 * source states, with a leftover weight per member when weights are in use. The run starts from
 * the epsilon closure of the first source state, then walks the list of new states while it grows,
 * merging the members' arcs into transitions and looking up each target subset in a map. With
 * weights, a known subset is reused only when its leftovers are close to the new ones. The scratch
 * arrays describe one subset at a time and have to be emptied before the next is collected.
 */
#include "grammar/src/automata/fadet.h"

#include <algorithm>
#include <functional>
#include <map>
#include <new>
#include <queue>
#include <unordered_map>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace {

// Both the hash and the map's comparison depend on the order of the ids, so a subset has to be
// sorted before it serves as a key.
struct SubsetHash {
    size_t operator()(const std::vector<int32_t>& key) const {
        uint64_t h = 1469598103934665603ull ^ key.size();
        for (int32_t v : key) h = (h ^ uint32_t(v)) * 1099511628211ull;
        return size_t(h);
    }
};

class Determinizer {
public:
    Determinizer(DetAutomaton& det, const DeterminizeOptions& options)
        : det_(det), src_(det.source()), stop_(options.stop) {
        mode_ = src_.weightMode();
        weights_ = mode_ == 1 || mode_ == 2;
    }

    int run();

private:
    // Mode 1 adds the probabilities of paths that meet, otherwise the better path wins: two paths
    // of about -0.602 (one in four each) give about -0.301 in mode 1 and stay at -0.602 in mode 2.
    void combine(Weight& into, Weight x) const {
        if (mode_ == 1)
            warithLogAdd(&into, x);
        else if (x > into)
            into = x;
    }
    bool addMember(int32_t id) {
        if (inSubset_[size_t(id)] != 0) return false;
        inSubset_[size_t(id)] = 1;
        members_.push_back(id);
        return true;
    }
    bool epsilonClosure();
    void followEpsilons(int32_t m, int32_t position,
                        std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>>& pending,
                        bool& final);
    // Sorts the work subset, hands out its members (emptying it) and, with
    // weights, their residuals (reset in the per-source array).
    void takeSubset(std::vector<int32_t>& subset, std::vector<Weight>& residuals);
    DetState* newState(bool final, std::vector<int32_t>&& subset, std::vector<Weight>&& residuals);
    DetState* findOrAddState(bool final, Weight w);
    int buildTransitions(DetState* d);

    DetAutomaton& det_;
    Automaton& src_;
    const std::atomic<int>* stop_;
    int mode_ = 0;
    bool weights_ = false;
    int32_t nextId_ = 0;
    std::vector<FaState*> byId_;
    std::vector<uint8_t> inSubset_;
    std::vector<int32_t> members_;
    // Indexed by source id; LOG_ZERO for ids outside the subset in progress.
    std::vector<Weight> residual_;
    // The states of one subset, in order of creation; with weights, once
    // there are many (residuals that never settle), also by the residual of
    // the member that tells them apart best, chosen anew each time the
    // count doubles.
    struct SameSubset {
        DetState* first = nullptr;
        DetState* last = nullptr;
        size_t count = 0;
        size_t key = 0;
        std::multimap<Weight, DetState*> byKey;
    };
    // Has to be a power of two: addToSubset builds the index from the whole list only at such
    // counts, so the count that first uses the index also fills it.
    static constexpr size_t kIndexFrom = 8;
    DetState* findClose(const SameSubset& same, const std::vector<Weight>& residuals) const;
    void addToSubset(SameSubset& same, DetState* d) const;
    std::unordered_map<std::vector<int32_t>, SameSubset, SubsetHash> map_;
};

// The members are visited in ascending id order, members added above the
// visit position joining the walk; the epsilon arcs of a member added below
// it (already passed) are followed at once, depth first.
bool Determinizer::epsilonClosure() {
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> pending(members_.begin(), members_.end());
    bool final = false;
    while (!pending.empty()) {
        const int32_t m = pending.top();
        pending.pop();
        final = final || byId_[size_t(m)]->isFinal();
        followEpsilons(m, m, pending, final);
    }
    return final;
}

void Determinizer::followEpsilons(int32_t m, int32_t position,
                                  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>>& pending,
                                  bool& final) {
    struct Frame {
        int32_t state;
        const FaArc* arc;
    };
    std::vector<Frame> stack{{m, byId_[size_t(m)]->arcs}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        const FaArc* a = f.arc;
        // Only the leading run of epsilon arcs is followed, so the source must list them in front
        // of all others.
        if (a == nullptr || a->label != FA_EPSILON) {
            stack.pop_back();
            continue;
        }
        f.arc = a->next;
        const int32_t from = f.state;
        const int32_t t = a->target->id;
        // The weight is combined even when the target is already a member, as a second path into
        // it counts too. Its own epsilon arcs are not queued again for that, which also ends
        // epsilon cycles.
        if (weights_) combine(residual_[size_t(t)], saturatingAdd(a->weight, residual_[size_t(from)]));
        if (!addMember(t)) continue;
        final = final || a->target->isFinal();
        if (t < position)
            stack.push_back({t, a->target->arcs});
        else
            pending.push(t);
    }
}

void Determinizer::takeSubset(std::vector<int32_t>& subset, std::vector<Weight>& residuals) {
    // Sorting gives each set a single form and pairs residuals[k] with subset[k]. Only the
    // members' entries are reset, so the cost follows the size of the subset and not that of the
    // source.
    std::sort(members_.begin(), members_.end());
    subset = members_;
    residuals.clear();
    for (int32_t m : members_) {
        inSubset_[size_t(m)] = 0;
        if (weights_) {
            residuals.push_back(residual_[size_t(m)]);
            residual_[size_t(m)] = LOG_ZERO;
        }
    }
    members_.clear();
}

DetState* Determinizer::newState(bool final, std::vector<int32_t>&& subset, std::vector<Weight>&& residuals) {
    DetState* d = det_.make<DetState>(nextId_);
    if (d == nullptr) return nullptr;
    ++nextId_;
    // A subset state costs its members too (the map keeps them): charged
    // to the state budget, so that exploding subsets end it early.
    det_.chargeStates(int32_t(std::min<size_t>(subset.size(), INT32_MAX)));
    d->setFinal(final);
    d->subset = std::move(subset);
    d->residuals = std::move(residuals);
    return d;
}

// The first state made of the subset whose residuals are all close to
// these, or null.
DetState* Determinizer::findClose(const SameSubset& same, const std::vector<Weight>& residuals) const {
    auto close = [&](const DetState* d) {
        for (size_t k = 0; k < residuals.size(); ++k)
            if (!weightsClose(d->residuals[k], residuals[k])) return false;
        return true;
    };
    if (same.count < kIndexFrom || residuals.empty()) {
        for (DetState* d = same.first; d != nullptr; d = d->nextSameSubset)
            if (close(d)) return d;
        return nullptr;
    }
    DetState* best = nullptr;
    const Weight v = residuals[same.key];
    // Walks the keys within reach of v and keeps the lowest id, so that the index yields the same
    // state as the list scan above, which meets the oldest first.
    for (auto it = same.byKey.lower_bound(lowestClose(v)); it != same.byKey.end() && weightsClose(it->first, v); ++it)
        if ((best == nullptr || it->second->id < best->id) && close(it->second)) best = it->second;
    return best;
}

void Determinizer::addToSubset(SameSubset& same, DetState* d) const {
    same.last->nextSameSubset = d;
    same.last = d;
    ++same.count;
    const size_t members = d->residuals.size();
    if (same.count < kIndexFrom || members == 0) return;
    // At 8, 16, 32 and so on the key is chosen anew below; at other counts the state just joins
    // the index.
    if ((same.count & (same.count - 1)) != 0) {
        same.byKey.emplace(d->residuals[same.key], d);
        return;
    }
    // The member whose residuals leave the fewest states within reach of
    // one another tells the states apart best: a lookup scans the states
    // close to it in that member, and residuals that have settled or run
    // down to the floor crowd together in some members but not in others.
    uint64_t bestCost = UINT64_MAX;
    std::vector<Weight> values;
    for (size_t k = 0; k < members; ++k) {
        values.clear();
        for (const DetState* e = same.first; e != nullptr; e = e->nextSameSubset) values.push_back(e->residuals[k]);
        std::sort(values.begin(), values.end());
        uint64_t cost = 0;
        // The window from low up to high holds the values within reach of value i, itself
        // included. With a reach of 10, the values 0, 0, 100 cost 2 + 2 + 1 = 5 and 0, 50, 100
        // cost 3, so the second member would win.
        for (size_t i = 0, low = 0, high = 0; i < values.size(); ++i) {
            while (int64_t(values[i]) - values[low] > kCloseWeights) ++low;
            while (high < values.size() && int64_t(values[high]) - values[i] <= kCloseWeights) ++high;
            cost += high - low;
        }
        if (cost < bestCost) bestCost = cost, same.key = k;
    }
    same.byKey.clear();
    for (DetState* e = same.first; e != nullptr; e = e->nextSameSubset) same.byKey.emplace(e->residuals[same.key], e);
}

// The arc weight w is taken off first, so that the residuals hold only what the arc does not
// carry: in mode 2, path weights -1 and -3 give w = -1 and residuals 0 and -2. This has to precede
// the closure, which passes the residuals on along epsilon arcs.
DetState* Determinizer::findOrAddState(bool final, Weight w) {
    if (weights_)
        for (int32_t m : members_) residual_[size_t(m)] = saturatingSub(residual_[size_t(m)], w);
    final = epsilonClosure() || final;
    std::vector<int32_t> subset;
    std::vector<Weight> residuals;
    takeSubset(subset, residuals);
    auto found = map_.find(subset);
    if (found != map_.end()) {
        SameSubset& same = found->second;
        // Without weights the subset alone identifies a state, so the entry holds just one.
        if (!weights_) return same.first;
        if (DetState* d = findClose(same, residuals)) return d;
        DetState* d = newState(final, std::move(subset), std::move(residuals));
        if (d == nullptr) return nullptr;
        addToSubset(same, d);
        return d;
    }
    // The map needs its own copy, since newState moves the subset into the state and
    // buildTransitions later frees it there.
    std::vector<int32_t> key = subset;
    DetState* d = newState(final, std::move(subset), std::move(residuals));
    if (d != nullptr) map_.emplace(std::move(key), SameSubset{d, d, 1, 0, {}});
    return d;
}

// Merges the members' arc lists: each round takes the smallest label and tag under the cursors and
// gathers its arcs from all members. Lists 2, 5 and 2, 4 give transitions 2, 4 and 5. Each source
// list has to ascend by label and tag after its epsilon arcs, or a pair could turn up in two
// rounds.
int Determinizer::buildTransitions(DetState* d) {
    const size_t n = d->subset.size();
    std::vector<const FaArc*> cursors(n);
    for (size_t k = 0; k < n; ++k) {
        const FaArc* a = byId_[size_t(d->subset[k])]->arcs;
        while (a != nullptr && a->label == FA_EPSILON) a = a->next;
        cursors[k] = a;
    }
    while (true) {
        size_t choice = n;
        for (size_t k = 0; k < n; ++k) {
            const FaArc* a = cursors[k];
            if (a != nullptr && (choice == n || a->label < cursors[choice]->label ||
                                 (a->label == cursors[choice]->label && a->tag < cursors[choice]->tag)))
                choice = k;
        }
        if (choice == n) break;
        const int32_t label = cursors[choice]->label, tag = cursors[choice]->tag;
        bool final = false;
        // Log zero is the neutral start for the sum as well as for the maximum.
        Weight w = LOG_ZERO;
        // choice is the first member with the smallest pair, so no earlier member can hold it.
        for (size_t k = choice; k < n; ++k)
            for (const FaArc* a = cursors[k]; a != nullptr && a->label == label && a->tag == tag;
                 a = cursors[k] = a->next) {
                const int32_t t = a->target->id;
                addMember(t);
                final = final || a->target->isFinal();
                if (weights_) {
                    const Weight x = saturatingAdd(a->weight, d->residuals[k]);
                    combine(w, x);
                    combine(residual_[size_t(t)], x);
                }
            }
        DetState* target = findOrAddState(final, weights_ ? w : 0);
        if (target == nullptr) return CMP_OUT_OF_MEMORY;
        d->addArc(label, tag, weights_ ? w : 0, target, det_);
        if (compilerOutOfMemory()) return CMP_OUT_OF_MEMORY;
    }
    // Swapping with an empty vector gives the memory back. The residuals stay, as later lookups
    // still compare against them.
    std::vector<int32_t>().swap(d->subset);
    return CMP_OK;
}

int Determinizer::run() {
    // Purging and renumbering leave the ids at 0 to stateCount - 1, so they can index the arrays
    // below.
    src_.renumber(nullptr, true);
    FaState* start = src_.firstState();
    if (start == nullptr) return CMP_OK;
    const size_t count = size_t(src_.stateCount);
    byId_.assign(count, nullptr);
    for (FaState* s = src_.head; s != nullptr; s = s->next)
        if (s->id >= 0 && size_t(s->id) < count) byId_[size_t(s->id)] = s;
    inSubset_.assign(count, 0);
    if (weights_) residual_.assign(count, LOG_ZERO);
    addMember(start->id);
    if (weights_) residual_[size_t(start->id)] = 0;
    const bool final = epsilonClosure();
    std::vector<int32_t> subset;
    std::vector<Weight> residuals;
    takeSubset(subset, residuals);
    // The start state stays out of the map: a transition back into its
    // subset makes a second state.
    DetState* d = newState(final, std::move(subset), std::move(residuals));
    // New states are appended to this same list, so the walk reaches them too and ends when no new
    // subset turns up. A start state that could not be made leaves d null, and the flag tested
    // after the loop then gives the result.
    for (; d != nullptr; d = static_cast<DetState*>(d->next)) {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed) != 0) return CMP_STOPPED;
        if (const int r = buildTransitions(d); r != CMP_OK) return r;
    }
    return compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_OK;
}

}  // namespace

DetAutomaton::DetAutomaton(Automaton& source) : Automaton(source.symbols(), &source.name), source_(source) {
    limitStates(compilerStateBudget());
    flags = source.flags & FA_CYCLIC;
    wordClassLabel = source.wordClassLabel;
}

DetAutomaton::~DetAutomaton() { destroyStates(); }

int faDeterminize(DetAutomaton& det, const DeterminizeOptions& options) {
    try {
        Determinizer d(det, options);
        const int r = d.run();
        // The counts are set only after a full run; a stopped or failed one leaves a partial
        // automaton without them.
        if (r == CMP_OK) det.renumber(nullptr, false);
        return r;
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
}

}  // namespace grammar
