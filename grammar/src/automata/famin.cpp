#include "grammar/src/automata/famin.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace {

// Entries of a state's incoming list with the symbol.
std::pair<size_t, size_t> symbolRange(const std::vector<std::pair<int32_t, int32_t>>& in, int32_t symbol) {
    auto lo = std::lower_bound(in.begin(), in.end(), symbol,
                               [](const std::pair<int32_t, int32_t>& e, int32_t v) { return e.first < v; });
    auto hi = std::upper_bound(lo, in.end(), symbol,
                               [](int32_t v, const std::pair<int32_t, int32_t>& e) { return v < e.first; });
    return {size_t(lo - in.begin()), size_t(hi - in.begin())};
}

}  // namespace

int32_t countReachable(const Automaton& automaton, std::vector<uint8_t>& marks) {
    marks.assign(size_t(std::max(automaton.stateCount, 0)), 0);
    FaState* start = automaton.firstState();
    if (start == nullptr || start->id < 0 || start->id >= automaton.stateCount) return 0;
    int32_t count = 0;
    std::vector<const FaState*> stack{start};
    marks[size_t(start->id)] = 1;
    while (!stack.empty()) {
        const FaState* s = stack.back();
        stack.pop_back();
        ++count;
        for (const FaArc* a = s->arcs; a != nullptr; a = a->next) {
            const int32_t t = a->target->id;
            if (t >= 0 && t < automaton.stateCount && marks[size_t(t)] == 0) {
                marks[size_t(t)] = 1;
                stack.push_back(a->target);
            }
        }
    }
    return count;
}

MinAutomaton::MinAutomaton(Automaton& source, const MinimizeOptions& options)
    : Automaton(source.symbols(), &source.name), source_(source), preDeterminization_(options.preDeterminization),
      stop_(options.stop) {
    flags = source.flags & FA_CYCLIC;
    wordClassLabel = source.wordClassLabel;
}

MinAutomaton::~MinAutomaton() { destroyStates(); }

// Symbols: with tags or weights, classes of equal label and tag and close
// weights, ordered by label (epsilon last) and first occurrence; else the
// label itself.
int MinAutomaton::buildSymbols() {
    int32_t labels = 0;
    if (CfgGrammar* g = symbols(); g != nullptr) labels = g->terminals.count() + g->externals.count();
    for (const FaState* s = source_.head; s != nullptr; s = s->next)
        for (const FaArc* a = s->arcs; a != nullptr; a = a->next) labels = std::max(labels, a->label + 1);
    for (const FaDroppedArc& d : source_.droppedArcs) labels = std::max(labels, d.label + 1);
    const int32_t epsilonLabel = labels;
    table_ = source_.keepsTags() || source_.weightsUsed();
    bool hasEpsilon = false;
    if (!table_) {
        for (auto& w : work_)
            for (auto& [symbol, target] : w.out)
                if (symbol == FA_EPSILON) {
                    symbol = epsilonLabel;
                    hasEpsilon = true;
                }
        symbolCount_ = labels + (hasEpsilon ? 1 : 0);
        epsilon_ = hasEpsilon ? epsilonLabel : -1;
        return CMP_OK;
    }
    // Every (label, tag, weight) in list order, the arcs of states the
    // expansion dropped in their place; `real` marks the arcs of the source.
    struct Occurrence {
        int32_t label, tag;
        Weight weight;
        bool real;
    };
    std::vector<Occurrence> occurrences;
    const std::vector<FaDroppedArc>& dropped = source_.droppedArcs;
    size_t arcs = dropped.size();
    for (const WorkState& w : work_) arcs += w.out.size();
    occurrences.reserve(arcs);
    size_t nextDropped = 0;
    for (const FaState* s = source_.head; s != nullptr; s = s->next) {
        for (; nextDropped < dropped.size() && dropped[nextDropped].before == s; ++nextDropped)
            occurrences.push_back(
                {dropped[nextDropped].label, dropped[nextDropped].tag, dropped[nextDropped].weight, false});
        for (const FaArc* a = s->arcs; a != nullptr; a = a->next) {
            if (stopRequested()) return CMP_STOPPED;
            occurrences.push_back({a->label, a->tag, a->weight, true});
        }
    }
    for (; nextDropped < dropped.size(); ++nextDropped)
        occurrences.push_back(
            {dropped[nextDropped].label, dropped[nextDropped].tag, dropped[nextDropped].weight, false});
    // An occurrence takes the first entry of its label and tag (in order of
    // creation) with a close weight, else makes one: decided per (label,
    // tag) group in list order, with flat arrays instead of a map of them.
    std::vector<uint32_t> byPair(occurrences.size());
    for (size_t k = 0; k < byPair.size(); ++k) byPair[k] = uint32_t(k);
    std::stable_sort(byPair.begin(), byPair.end(), [&](uint32_t x, uint32_t y) {
        const Occurrence& a = occurrences[x];
        const Occurrence& b = occurrences[y];
        return a.label != b.label ? a.label < b.label : a.tag < b.tag;
    });
    struct Entry {
        int32_t label;   // epsilon as epsilonLabel
        uint32_t first;  // the occurrence that made it
    };
    std::vector<Entry> entries;
    std::vector<int32_t> entryOf(occurrences.size());
    std::vector<int32_t> group;  // entries of the (label, tag) being read
    for (size_t k = 0; k < byPair.size(); ++k) {
        const Occurrence& o = occurrences[byPair[k]];
        if (k == 0 || o.label != occurrences[byPair[k - 1]].label || o.tag != occurrences[byPair[k - 1]].tag)
            group.clear();
        int32_t entry = -1;
        for (int32_t e : group)
            if (weightsClose(occurrences[entries[size_t(e)].first].weight, o.weight)) {
                entry = e;
                break;
            }
        if (entry < 0) {
            entry = int32_t(entries.size());
            entries.push_back({o.label == FA_EPSILON ? epsilonLabel : o.label, byPair[k]});
            group.push_back(entry);
        }
        entryOf[byPair[k]] = entry;
    }
    if (stopRequested()) return CMP_STOPPED;
    std::vector<uint32_t>().swap(byPair);
    // Symbols by label (epsilon last), then in order of creation.
    std::vector<int32_t> order(entries.size());
    for (size_t e = 0; e < order.size(); ++e) order[e] = int32_t(e);
    std::sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
        const Entry& a = entries[size_t(x)];
        const Entry& b = entries[size_t(y)];
        return a.label != b.label ? a.label < b.label : a.first < b.first;
    });
    std::vector<int32_t> code(entries.size());
    symbols_.reserve(order.size());
    for (int32_t e : order) {
        const Occurrence& o = occurrences[entries[size_t(e)].first];
        code[size_t(e)] = int32_t(symbols_.size());
        symbols_.push_back({o.label, o.tag, o.weight});
    }
    if (!order.empty() && entries[size_t(order.back())].label == epsilonLabel) {
        // The first epsilon entry made is the first of the last label.
        size_t k = order.size();
        while (k > 0 && entries[size_t(order[k - 1])].label == epsilonLabel) --k;
        epsilon_ = code[size_t(order[k])];
    }
    size_t next = 0;
    for (auto& w : work_)
        for (auto& arc : w.out) {
            while (!occurrences[next].real) ++next;
            arc.first = code[size_t(entryOf[next++])];
        }
    symbolCount_ = int32_t(symbols_.size());
    return CMP_OK;
}

void MinAutomaton::fileIncoming() {
    for (size_t s = 0; s < work_.size(); ++s)
        for (const auto& [symbol, target] : work_[s].out) work_[size_t(target)].in.push_back({symbol, int32_t(s)});
    for (auto& w : work_)
        std::stable_sort(w.in.begin(), w.in.end(),
                         [](const std::pair<int32_t, int32_t>& x, const std::pair<int32_t, int32_t>& y) {
                             return x.first < y.first;
                         });
}

int MinAutomaton::prepare() {
    try {
        FaCounts counts;
        source_.renumber(&counts, true);
        work_.assign(size_t(counts.states), WorkState{});
        std::vector<uint8_t> reachable;
        if (preDeterminization_) countReachable(source_, reachable);
        for (FaState* s = source_.head; s != nullptr; s = s->next) {
            WorkState& w = work_[size_t(s->id)];
            w.final = s->isFinal();
            w.deleted = s->has(FA_DELETED) || (preDeterminization_ && reachable[size_t(s->id)] == 0);
            w.out.reserve(size_t(s->arcCount()));
            for (const FaArc* a = s->arcs; a != nullptr; a = a->next) w.out.push_back({a->label, a->target->id});
        }
        if (FaState* start = source_.firstState(); start != nullptr) start_ = start->id;
        if (const int r = buildSymbols(); r != CMP_OK) return r;
        if (stopRequested()) return CMP_STOPPED;
        fileIncoming();
        return CMP_OK;
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
}

// ---- blocks and member rings ---------------------------------------------

int32_t MinAutomaton::newBlock(FaState* after, bool append) {
    const int32_t number = int32_t(blocks_.size());
    FaState* s = append ? make<FaState>(number) : make<FaState>(after, number);
    if (s == nullptr) throw std::bad_alloc();
    Ring ring;
    ring.block = number;
    rings_.push_back(std::move(ring));
    Block block;
    block.state = s;
    block.ring = int32_t(rings_.size() - 1);
    blocks_.push_back(std::move(block));
    return number;
}

void MinAutomaton::ringAppend(int32_t ring, int32_t state) {
    Ring& r = rings_[size_t(ring)];
    WorkState& w = work_[size_t(state)];
    w.ring = ring;
    if (!joined_.empty()) {
        joined_[size_t(state)] = ++joins_;
        for (size_t e = 0; e < w.in.size(); ++e)
            if (e == 0 || w.in[e].first != w.in[e - 1].first) r.withSymbol[w.in[e].first].push_back({state, joins_});
    }
    if (r.first < 0) {
        r.first = w.ringNext = w.ringPrev = state;
    } else {
        const int32_t last = work_[size_t(r.first)].ringPrev;
        w.ringNext = r.first;
        w.ringPrev = last;
        work_[size_t(last)].ringNext = state;
        work_[size_t(r.first)].ringPrev = state;
    }
    ++r.size;
}

void MinAutomaton::ringRemove(int32_t ring, int32_t state) {
    Ring& r = rings_[size_t(ring)];
    WorkState& w = work_[size_t(state)];
    if (--r.size == 0) {
        r.first = -1;
    } else {
        work_[size_t(w.ringPrev)].ringNext = w.ringNext;
        work_[size_t(w.ringNext)].ringPrev = w.ringPrev;
        if (r.first == state) r.first = w.ringNext;
    }
    w.ring = w.ringNext = w.ringPrev = -1;
}

std::unordered_map<int32_t, int32_t> MinAutomaton::countIncoming(int32_t ring) const {
    std::unordered_map<int32_t, int32_t> counts;
    const Ring& r = rings_[size_t(ring)];
    int32_t m = r.first;
    for (int32_t k = 0; k < r.size; ++k, m = work_[size_t(m)].ringNext)
        for (const auto& [symbol, pred] : work_[size_t(m)].in) ++counts[symbol];
    return counts;
}

void MinAutomaton::addPending(int32_t symbol, int32_t block) {
    if (pending_[size_t(symbol)].insert(block).second) active_.insert(symbol);
    blocks_[size_t(block)].unpending.erase(symbol);
}

// After B (number b) split into the halves now numbered b and p: B's
// pending symbols take p along; otherwise the half with fewer incoming arcs
// of a symbol (p on a tie) becomes pending. Only p's members are scanned:
// b's counts are the split ring's counts less p's, and the symbols only b
// has are those it was not pending for, which it becomes pending for.
void MinAutomaton::updatePending(int32_t b, int32_t p, int32_t splitRing) {
    std::unordered_map<int32_t, int32_t> countsP = countIncoming(blocks_[size_t(p)].ring);
    std::unordered_map<int32_t, int32_t> countsB = std::move(rings_[size_t(splitRing)].counts);
    for (const auto& [j, np] : countsP) {
        auto it = countsB.find(j);
        if (it != countsB.end() && (it->second -= np) == 0) countsB.erase(it);
    }
    Block& blockB = blocks_[size_t(b)];
    std::vector<int32_t> onlyB;
    for (int32_t j : blockB.unpending)
        if (countsP.count(j) == 0) onlyB.push_back(j);
    for (const auto& [j, np] : countsP) {
        auto it = countsB.find(j);
        const int32_t nb = it != countsB.end() ? it->second : 0;
        if (isPending(j, b))
            addPending(j, p);
        else if (nb > 0)
            addPending(j, nb >= np ? p : b);
        else
            addPending(j, p);
        if (nb > 0 && !isPending(j, b))
            blocks_[size_t(b)].unpending.insert(j);
        else
            blocks_[size_t(b)].unpending.erase(j);
        if (!isPending(j, p)) blocks_[size_t(p)].unpending.insert(j);
    }
    for (int32_t j : onlyB) addPending(j, b);
    rings_[size_t(blocks_[size_t(b)].ring)].counts = std::move(countsB);
    rings_[size_t(blocks_[size_t(p)].ring)].counts = std::move(countsP);
}

void MinAutomaton::collectPredecessors(int32_t splitter, int32_t symbol, std::vector<int32_t>& x,
                                       std::vector<uint8_t>& inX) {
    x.clear();
    const int32_t ring = blocks_[size_t(splitter)].ring;
    Ring& r = rings_[size_t(ring)];
    const auto list = r.withSymbol.find(symbol);
    if (list == r.withSymbol.end()) return;
    // Only the members with arcs of the symbol, in ring order; members that
    // left the ring are dropped on the way.
    auto& members = list->second;
    size_t kept = 0;
    for (const auto& [m, stamp] : members) {
        if (work_[size_t(m)].ring != ring || joined_[size_t(m)] != stamp) continue;
        members[kept++] = {m, stamp};
        const auto& in = work_[size_t(m)].in;
        const auto [lo, hi] = symbolRange(in, symbol);
        for (size_t e = lo; e < hi; ++e)
            if (inX[size_t(in[e].second)] == 0) {
                inX[size_t(in[e].second)] = 1;
                x.push_back(in[e].second);
            }
    }
    members.resize(kept);
    if (kept == 0) r.withSymbol.erase(list);
}

// Passes over the symbols in ascending order, each taken until it has no
// pending block; symbols that gain pending blocks behind the pass wait for
// the next one.
int MinAutomaton::refine() {
    std::vector<int32_t> x, countInX, touchedBlocks;
    std::vector<uint8_t> inX(work_.size(), 0);
    bool collected = true;
    while (collected) {
        collected = false;
        if (stopRequested()) return CMP_STOPPED;
        for (int32_t cursor = 0;;) {
            const auto next = active_.lower_bound(cursor);
            if (next == active_.end()) break;
            const int32_t i = *next;
            cursor = i + 1;
            auto& set = pending_[size_t(i)];
            while (!set.empty()) {
                const int32_t splitter = *set.begin();
                set.erase(set.begin());
                const Ring& r = rings_[size_t(blocks_[size_t(splitter)].ring)];
                if (r.counts.count(i) != 0) blocks_[size_t(splitter)].unpending.insert(i);
                collectPredecessors(splitter, i, x, inX);
                if (x.empty()) continue;
                collected = true;
                countInX.resize(blocks_.size(), 0);
                for (int32_t s : x) {
                    if (countInX[size_t(blockOf(s))]++ == 0) touchedBlocks.push_back(blockOf(s));
                }
                for (int32_t s : x) {
                    const int32_t b = blockOf(s);
                    if (countInX[size_t(b)] >= sizeOf(b) + sizeOf(blocks_[size_t(b)].partner)) continue;
                    if (blocks_[size_t(b)].partner < 0) {
                        const int32_t p = newBlock(nullptr, true);
                        blocks_[size_t(b)].partner = p;
                        countInX.resize(blocks_.size(), 0);
                    }
                    const int32_t p = blocks_[size_t(b)].partner;
                    ringRemove(blocks_[size_t(b)].ring, s);
                    ringAppend(blocks_[size_t(p)].ring, s);
                    if (sizeOf(p) != countInX[size_t(b)]) continue;
                    blocks_[size_t(b)].partner = -1;
                    const int32_t splitRing = blocks_[size_t(b)].ring;
                    const bool exchange = b != 0 ? sizeOf(p) >= sizeOf(b) : blockOf(start_) != 0;
                    if (exchange) {
                        std::swap(blocks_[size_t(b)].ring, blocks_[size_t(p)].ring);
                        rings_[size_t(blocks_[size_t(b)].ring)].block = b;
                        rings_[size_t(blocks_[size_t(p)].ring)].block = p;
                    }
                    updatePending(b, p, splitRing);
                }
                for (int32_t s : x) inX[size_t(s)] = 0;
                for (int32_t b : touchedBlocks) countInX[size_t(b)] = 0;
                touchedBlocks.clear();
            }
            active_.erase(i);
        }
    }
    return CMP_OK;
}

void MinAutomaton::resultArc(FaState* from, int32_t symbol, FaState* to, bool sorted) {
    int32_t label = symbol, tag = FA_NO_TAG;
    Weight weight = 0;
    if (table_) {
        const Symbol& s = symbols_[size_t(symbol)];
        label = s.label, tag = s.tag, weight = s.weight;
    } else if (symbol == epsilon_) {
        label = FA_EPSILON;
    }
    if (sorted) {
        from->addArcSorted(label, tag, weight, to, *this);
        return;
    }
    // Appended: the member's arc order is kept.
    FaArc* tailBefore = from->arcsTail;
    from->addArc(label, tag, weight, to, *this);
    FaArc* added = from->arcs;
    if (compilerOutOfMemory() || tailBefore == nullptr || added == tailBefore) return;
    from->arcs = added->next;
    added->next = nullptr;
    tailBefore->next = added;
    from->arcsTail = added;
}

int MinAutomaton::buildResult(const std::vector<int32_t>& blockOfState, bool sorted) {
    for (const Block& blk : blocks_) {
        if (blk.state == nullptr) continue;
        const int32_t rep = rings_[size_t(blk.ring)].first;
        if (rep < 0) continue;
        const WorkState& w = work_[size_t(rep)];
        blk.state->setFinal(w.final);
        int32_t previousSymbol = -1;
        FaState* previousTarget = nullptr;
        for (const auto& [symbol, target] : w.out) {
            FaState* to = blocks_[size_t(blockOfState[size_t(target)])].state;
            if (preDeterminization_ && !sorted && symbol == previousSymbol && to == previousTarget) continue;
            previousSymbol = symbol;
            previousTarget = to;
            resultArc(blk.state, symbol, to, sorted);
        }
    }
    // The work is done; the result may live on (the vocabulary build reads
    // it), so its arrays go now.
    std::vector<Symbol>().swap(symbols_);
    std::vector<WorkState>().swap(work_);
    std::vector<Ring>().swap(rings_);
    std::vector<Block>().swap(blocks_);
    renumber(nullptr, false);
    return compilerOutOfMemory() ? CMP_OUT_OF_MEMORY : CMP_OK;
}

int MinAutomaton::minimize() {
    try {
        if (start_ < 0) return CMP_OK;
        const bool startFinal = work_[size_t(start_)].final;
        int32_t live = 0;
        for (const auto& w : work_) live += w.deleted ? 0 : 1;
        newBlock(nullptr, true);
        if (live >= 2) newBlock(nullptr, true);
        joined_.assign(work_.size(), 0);
        for (size_t s = 0; s < work_.size(); ++s)
            if (!work_[s].deleted) ringAppend(blocks_[work_[s].final == startFinal ? 0 : 1].ring, int32_t(s));
        pending_.assign(size_t(symbolCount_), {});
        active_.clear();
        for (int32_t b = int32_t(blocks_.size()) - 1; b >= 0; --b) {
            Ring& r = rings_[size_t(blocks_[size_t(b)].ring)];
            r.counts = countIncoming(blocks_[size_t(b)].ring);
            for (const auto& [j, n] : r.counts) addPending(j, b);
        }
        if (blocks_.size() == 2 && sizeOf(1) == 0) {
            destroyState(blocks_[1].state);
            blocks_.pop_back();
        }
        const int r = refine();
        pending_.clear();
        active_.clear();
        joined_.clear();
        if (r != CMP_OK) return r;
        std::vector<int32_t> blockOfState(work_.size(), 0);
        for (size_t s = 0; s < work_.size(); ++s)
            if (!work_[s].deleted) blockOfState[s] = blockOf(int32_t(s));
        return buildResult(blockOfState, true);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
}

bool MinAutomaton::sameArcs(int32_t s, int32_t representative, const std::vector<int32_t>& blockOfState) const {
    const WorkState& a = work_[size_t(s)];
    const WorkState& b = work_[size_t(representative)];
    if (a.final != b.final || a.out.size() != b.out.size()) return false;
    for (size_t k = 0; k < a.out.size(); ++k)
        if (a.out[k].first != b.out[k].first ||
            blockOfState[size_t(a.out[k].second)] != blockOfState[size_t(b.out[k].second)])
            return false;
    return true;
}

// Bottom-up: a state is classified once all its successors are; states of
// one pass with equal signatures are compared arc by arc. States that
// never become ready (on or above a cycle) keep blocks of their own.
int MinAutomaton::mergeEquivalent() {
    try {
        std::vector<int32_t> blockOfState(work_.size(), -1);
        std::vector<int32_t> ready, opened;
        for (size_t s = 0; s < work_.size(); ++s) {
            work_[s].unclassified = int32_t(work_[s].out.size());
            if (work_[s].out.empty() && !work_[s].deleted) ready.push_back(int32_t(s));
        }
        std::unordered_map<uint32_t, std::vector<int32_t>> chains;
        auto open = [&](int32_t s, FaState* after, bool append) {
            const int32_t b = newBlock(after, append);
            opened.push_back(b);
            ringAppend(blocks_[size_t(b)].ring, s);
            blockOfState[size_t(s)] = b;
            return b;
        };
        while (!ready.empty()) {
            opened.clear();
            for (int32_t s : ready) {
                const WorkState& w = work_[size_t(s)];
                uint32_t sum = 0;
                for (const auto& [symbol, target] : w.out)
                    sum += uint32_t(blockOfState[size_t(target)]) + uint32_t(symbol);
                const uint32_t signature = ((uint32_t(w.out.size()) | (sum << 7)) << 1) | (w.final ? 1u : 0u);
                auto& chain = chains[signature];
                bool joined = false;
                for (int32_t b : chain)
                    if (sameArcs(s, firstMember(b), blockOfState)) {
                        ringAppend(blocks_[size_t(b)].ring, s);
                        blockOfState[size_t(s)] = b;
                        joined = true;
                        break;
                    }
                if (!joined)
                    chain.push_back(chain.empty() ? open(s, nullptr, true)
                                                  : open(s, blocks_[size_t(chain.back())].state, false));
            }
            chains.clear();
            ready.clear();
            for (int32_t b : opened) {
                const Ring& r = rings_[size_t(blocks_[size_t(b)].ring)];
                int32_t m = r.first;
                for (int32_t k = 0; k < r.size; ++k, m = work_[size_t(m)].ringNext)
                    for (const auto& [symbol, pred] : work_[size_t(m)].in)
                        if (--work_[size_t(pred)].unclassified == 0 && !work_[size_t(pred)].deleted)
                            ready.push_back(pred);
            }
            if (stopRequested()) return CMP_STOPPED;
        }
        for (size_t s = 0; s < work_.size(); ++s)
            if (!work_[s].deleted && blockOfState[s] < 0) open(int32_t(s), nullptr, true);
        // The start state's block (classified last) goes first.
        if (start_ >= 0 && head != nullptr) {
            FaState* startBlock = blocks_[size_t(blockOfState[size_t(start_)])].state;
            swapStates(head, startBlock);
        }
        return buildResult(blockOfState, false);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
}

}  // namespace grammar
