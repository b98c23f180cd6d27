#include "grammar/src/automata/famin.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <new>
#include <unordered_map>

#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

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
    // The entries of the (label, tag) being read by weight. Two of them are
    // never close (a close weight joins the older), so at most two can be
    // close to a weight: a lookup instead of a scan of the whole group.
    std::map<Weight, int32_t> group;
    for (size_t k = 0; k < byPair.size(); ++k) {
        const Occurrence& o = occurrences[byPair[k]];
        if (k == 0 || o.label != occurrences[byPair[k - 1]].label || o.tag != occurrences[byPair[k - 1]].tag)
            group.clear();
        int32_t entry = -1;
        for (auto it = group.lower_bound(lowestClose(o.weight)); it != group.end() && weightsClose(it->first, o.weight);
             ++it)
            if (entry < 0 || it->second < entry) entry = it->second;
        if (entry < 0) {
            entry = int32_t(entries.size());
            entries.push_back({o.label == FA_EPSILON ? epsilonLabel : o.label, byPair[k]});
            group.emplace(o.weight, entry);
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

// A counting sort by symbol, then a stable one by target.
void MinAutomaton::fileIncoming() {
    size_t arcs = 0;
    for (const WorkState& w : work_) arcs += w.out.size();
    std::vector<uint32_t> start(size_t(symbolCount_) + 1, 0);
    for (const WorkState& w : work_)
        for (const auto& arc : w.out) ++start[size_t(arc.first) + 1];
    for (size_t j = 1; j < start.size(); ++j) start[j] += start[j - 1];
    std::vector<std::pair<int32_t, int32_t>> bySymbol(arcs);  // (target, predecessor)
    std::vector<int32_t> symbolOf(arcs);
    for (size_t s = 0; s < work_.size(); ++s)
        for (const auto& [symbol, target] : work_[s].out) {
            const uint32_t at = start[size_t(symbol)]++;
            bySymbol[at] = {target, int32_t(s)};
            symbolOf[at] = symbol;
        }
    inStart_.assign(work_.size() + 1, 0);
    for (const auto& e : bySymbol) ++inStart_[size_t(e.first) + 1];
    for (size_t s = 1; s < inStart_.size(); ++s) inStart_[s] += inStart_[s - 1];
    inArcs_.resize(arcs);
    std::vector<uint32_t> next(inStart_.begin(), inStart_.end() - 1);
    for (size_t k = 0; k < arcs; ++k) inArcs_[next[size_t(bySymbol[k].first)]++] = {symbolOf[k], bySymbol[k].second};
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

void MinAutomaton::buildTable(int32_t ring) {
    Ring& r = rings_[size_t(ring)];
    std::vector<int32_t> symbols;
    int32_t m = r.first;
    for (int32_t k = 0; k < r.size; ++k, m = work_[size_t(m)].ringNext)
        for (uint32_t e = inStart_[size_t(m)]; e < inStart_[size_t(m) + 1]; ++e) {
            const int32_t j = inArcs_[e].first;
            if (arcsOfSymbol_[size_t(j)]++ == 0) symbols.push_back(j);
            // Here the count of members with arcs of j.
            if (e == inStart_[size_t(m)] || j != inArcs_[e - 1].first) ++slotOfSymbol_[size_t(j)];
        }
    std::sort(symbols.begin(), symbols.end());
    r.tableOff = uint32_t(tables_.size());
    r.tableLen = uint32_t(symbols.size());
    for (int32_t j : symbols) {
        const size_t withJ = size_t(slotOfSymbol_[size_t(j)]);
        slotOfSymbol_[size_t(j)] = int32_t(tables_.size());
        tables_.push_back({j, arcsOfSymbol_[size_t(j)], uint32_t(members_.size()), 0, false});
        members_.resize(members_.size() + withJ);
        arcsOfSymbol_[size_t(j)] = 0;
    }
    m = r.first;
    for (int32_t k = 0; k < r.size; ++k, m = work_[size_t(m)].ringNext)
        for (uint32_t e = inStart_[size_t(m)]; e < inStart_[size_t(m) + 1]; ++e)
            if (e == inStart_[size_t(m)] || inArcs_[e].first != inArcs_[e - 1].first) {
                RingSymbol& t = tables_[size_t(slotOfSymbol_[size_t(inArcs_[e].first)])];
                members_[t.membersOff + t.membersLen++] = {m, e};
            }
    for (int32_t j : symbols) slotOfSymbol_[size_t(j)] = 0;
}

size_t MinAutomaton::lowerSymbol(size_t from, size_t to, int32_t symbol) const {
    return size_t(std::lower_bound(tables_.begin() + int64_t(from), tables_.begin() + int64_t(to), symbol,
                                   [](const RingSymbol& t, int32_t v) { return t.symbol < v; }) -
                  tables_.begin());
}

int64_t MinAutomaton::findSymbol(int32_t ring, int32_t symbol) const {
    const Ring& r = rings_[size_t(ring)];
    const size_t last = size_t(r.tableOff) + r.tableLen;
    const size_t at = lowerSymbol(r.tableOff, last, symbol);
    // An entry whose members all left is kept with a count of 0.
    return at != last && tables_[at].symbol == symbol && tables_[at].count > 0 ? int64_t(at) : -1;
}

void MinAutomaton::addPending(int32_t symbol, int32_t block) {
    auto& heap = pending_[size_t(symbol)];
    heap.push_back(block);
    std::push_heap(heap.begin(), heap.end(), std::greater<int32_t>());
    active_[size_t(symbol) >> 6] |= uint64_t(1) << (symbol & 63);
}

// After B (number b) split into the halves now numbered b and p: for a
// symbol B was pending for, the half under p becomes pending too when it
// has arcs of the symbol; otherwise, when both halves have such arcs, the
// one with fewer (p on a tie). A half without arcs of the symbol adds no
// splitter: the other half's predecessors are B's, which the partition
// already respects. Only the half with fewer members is scanned: it gets a
// table of its own, the other half keeps B's table less its counts. When
// that other half is under p (block 0 kept the start state in the smaller
// half, which happens at most log n times) B's table is walked once more
// to hand p the symbols B was pending for.
void MinAutomaton::updatePending(int32_t b, int32_t p, int32_t splitRing) {
    const int32_t ringB = blocks_[size_t(b)].ring, ringP = blocks_[size_t(p)].ring;
    const int32_t movedRing = ringB == splitRing ? ringP : ringB;
    const bool largeIsB = rings_[size_t(ringB)].size >= rings_[size_t(ringP)].size;
    const int32_t small = largeIsB ? ringP : ringB, large = largeIsB ? ringB : ringP;
    // B's table, before the small half's is built over it.
    const uint32_t oldOff = rings_[size_t(splitRing)].tableOff, oldLen = rings_[size_t(splitRing)].tableLen;
    buildTable(small);
    if (large == movedRing) {
        rings_[size_t(large)].tableOff = oldOff;
        rings_[size_t(large)].tableLen = oldLen;
    }
    const Ring& rs = rings_[size_t(small)];
    const size_t sBegin = rs.tableOff, sEnd = size_t(rs.tableOff) + rs.tableLen;
    size_t e = oldOff;
    const size_t oldEnd = size_t(oldOff) + oldLen;
    for (size_t t = sBegin; t < sEnd; ++t) {
        RingSymbol& entry = tables_[t];
        const int32_t j = entry.symbol;
        if (largeIsB) {
            // Symbols only the large half has stay as they are: a search.
            e = lowerSymbol(e, oldEnd, j);
        } else {
            // p took them over from B: pending where B was.
            for (; e < oldEnd && tables_[e].symbol != j; ++e)
                if (tables_[e].count > 0 && tables_[e].pending) addPending(tables_[e].symbol, p);
        }
        if (e == oldEnd || tables_[e].symbol != j) break;  // cannot happen: B's table holds all its symbols
        RingSymbol& old = tables_[e++];
        const bool wasPending = old.pending;
        const int32_t nSmall = entry.count, nLarge = old.count - nSmall;
        const int32_t nb = largeIsB ? nLarge : nSmall, np = largeIsB ? nSmall : nLarge;
        const bool pFlag = np > 0 && (wasPending || (nb > 0 && nb >= np));
        const bool bFlag = nb > 0 && (wasPending || (np > 0 && nb < np));
        if (pFlag) addPending(j, p);
        if (bFlag && !wasPending) addPending(j, b);
        old.count = nLarge;
        old.pending = largeIsB ? bFlag : pFlag;
        entry.pending = largeIsB ? pFlag : bFlag;
    }
    if (!largeIsB)
        for (; e < oldEnd; ++e)
            if (tables_[e].count > 0 && tables_[e].pending) addPending(tables_[e].symbol, p);
}

void MinAutomaton::collectPredecessors(int32_t ring, size_t entry, std::vector<int32_t>& x, std::vector<uint8_t>& inX) {
    x.clear();
    RingSymbol& t = tables_[entry];
    // Only the members with arcs of the symbol, in ring order; members that
    // left the ring are dropped on the way.
    const auto first = members_.begin() + t.membersOff;
    uint32_t kept = 0;
    for (uint32_t k = 0; k < t.membersLen; ++k) {
        const auto [m, e0] = first[k];
        if (work_[size_t(m)].ring != ring) continue;
        first[kept++] = {m, e0};
        for (uint32_t e = e0; e < inStart_[size_t(m) + 1] && inArcs_[e].first == t.symbol; ++e) {
            const int32_t pred = inArcs_[e].second;
            if (inX[size_t(pred)] == 0) {
                inX[size_t(pred)] = 1;
                x.push_back(pred);
            }
        }
    }
    t.membersLen = kept;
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
        // Symbols below the cursor wait for the next pass.
        for (size_t cursor = 0; (cursor >> 6) < active_.size();) {
            const size_t word = cursor >> 6;
            const uint64_t ahead = active_[word] & (~uint64_t(0) << (cursor & 63));
            if (ahead == 0) {
                cursor = (word + 1) << 6;
                continue;
            }
            const int32_t i = int32_t(word * 64) + std::countr_zero(ahead);
            cursor = size_t(i) + 1;
            auto& heap = pending_[size_t(i)];
            while (!heap.empty()) {
                std::pop_heap(heap.begin(), heap.end(), std::greater<int32_t>());
                const int32_t splitter = heap.back();
                heap.pop_back();
                const int32_t ring = blocks_[size_t(splitter)].ring;
                const int64_t entry = findSymbol(ring, i);
                if (entry < 0) continue;
                tables_[size_t(entry)].pending = false;
                collectPredecessors(ring, size_t(entry), x, inX);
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
            active_[word] &= ~(uint64_t(1) << (i & 63));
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
    std::vector<std::pair<int32_t, int32_t>>().swap(inArcs_);
    std::vector<uint32_t>().swap(inStart_);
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
        for (size_t s = 0; s < work_.size(); ++s)
            if (!work_[s].deleted) ringAppend(blocks_[work_[s].final == startFinal ? 0 : 1].ring, int32_t(s));
        pending_.assign(size_t(symbolCount_), {});
        active_.assign((size_t(symbolCount_) + 63) / 64, 0);
        arcsOfSymbol_.assign(size_t(symbolCount_), 0);
        slotOfSymbol_.assign(size_t(symbolCount_), 0);
        for (int32_t b = int32_t(blocks_.size()) - 1; b >= 0; --b) {
            const int32_t ring = blocks_[size_t(b)].ring;
            buildTable(ring);
            const Ring& r = rings_[size_t(ring)];
            for (size_t e = r.tableOff; e < size_t(r.tableOff) + r.tableLen; ++e) {
                tables_[e].pending = true;
                addPending(tables_[e].symbol, b);
            }
        }
        if (blocks_.size() == 2 && sizeOf(1) == 0) {
            destroyState(blocks_[1].state);
            blocks_.pop_back();
        }
        const int r = refine();
        std::vector<std::vector<int32_t>>().swap(pending_);
        std::vector<RingSymbol>().swap(tables_);
        std::vector<std::pair<int32_t, uint32_t>>().swap(members_);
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
                    for (uint32_t e = inStart_[size_t(m)]; e < inStart_[size_t(m) + 1]; ++e) {
                        const int32_t pred = inArcs_[e].second;
                        if (--work_[size_t(pred)].unclassified == 0 && !work_[size_t(pred)].deleted)
                            ready.push_back(pred);
                    }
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
