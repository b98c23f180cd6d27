/*
 * Turns a finished grammar automaton into a vocabulary image: a network of nodes carrying runs of
 * units, a link array, and a table that maps word ends back to words and externs. The automaton is
 * first copied into work states whose arcs are expanded to pronunciations and sorted for prefix
 * sharing. A builder then makes nodes and lists state by state, orders the nodes by class and
 * rewrites its links from node numbers to positions. It hands over pointers to the word-end arcs
 * in network order, from which the word table is written, so the work states must outlive both
 * steps. Failures travel up as negative codes, and a failed allocation becomes -50.
 */
#include "grammar/src/vocabulary/ldfanetwork.h"

#include <algorithm>
#include <new>
#include <utility>

#include "grammar/src/automata/fabase.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilerreport.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/sstring.h"
#include "grammar/src/support/warith.h"
#include "grammar/src/vocabulary/ldfa.h"
#include "grammar/src/vocabulary/ldfawork.h"
#include "grammar/src/vocabulary/leafemeindex.h"
#include "grammar/src/vocabulary/leafgraph.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

inline constexpr uint8_t NODE_WORD_END = VOC_NODE_WORD_END;
inline constexpr uint8_t NODE_WORD_END_FINAL = 0x08;  // kept on the node; classes do not use it
inline constexpr uint8_t NODE_ENTRY = VOC_NODE_ENTRY;
inline constexpr uint8_t NODE_FINAL = VOC_NODE_FINAL;

struct Node {
    // Start and length of the node's run in the leafeme array; the root has an empty run.
    int32_t first = 0;
    int32_t count = 0;
    // Index into the builder's lists, not a link slot: a state's list can be named here before its
    // slots exist.
    int32_t list = -1;
    int32_t arc = -1;  // the arc it ends, numbered across all states
    uint8_t flags = 0;
};

struct List {
    // Link slot of the first entry; the terminator sits at first + count, so an empty list still
    // needs a valid first. It is -1 while a state's list is named but not yet built.
    int32_t first = -1;
    int32_t count = 0;
    bool withFront = false;  // a state's list: its front slot stays in place
};

// One prefix or end node still to be made.
struct Entry {
    // Index within the state's own arcs. A prefix entry names the first arc of its subgroup, whose
    // units from start on supply the run.
    int32_t arc;
    int32_t start;
    int32_t count;
    int32_t list;
    // Weight counted from the state, for a prefix the largest in its subgroup; the parent's share
    // is taken off only when the link is written.
    Weight weight;
};

// A group of arcs next..hi sharing `depth` units, being walked.
struct Frame {
    int32_t depth;
    // Weight already paid on the links leading to this group, subtracted from each entry's weight
    // so that it is not charged twice.
    Weight parent;
    int32_t next;
    int32_t hi;
    std::vector<Entry> entries;
    // The prefix entry waiting for its subgroup's list.
    int32_t pendingArc = -1;
    int32_t pendingCount = 0;
    int32_t pendingEnd = 0;
    Weight pendingWeight = 0;
};

// Holds references to the settings and the work states, so both must outlive it. build() has to
// succeed before output(), which moves the arrays out.
class NetworkBuilder {
public:
    NetworkBuilder(const Ldfa& ldfa, LdfaWork& work, bool weighted)
        : ldfa_(ldfa), s_(ldfa.settings()), work_(work), weighted_(weighted) {
        // At least 1, because buildState cuts long arcs by this length: a cut of 0 units would
        // push the same group again without end.
        maxLength_ = std::max<int32_t>(1, s_.maxNodeLength);
        oneUnitChains_ = s_.enrollment != 0 && s_.granularity <= 1;
    }
    int build();
    // Hands the arrays over to net (the builder is spent afterwards) with
    // the arc of every word-end node in network order.
    void output(VocNetwork& net, std::vector<const LdfaStateArc*>& wordEnds);

private:
    int32_t scaled(Weight w) const;
    int32_t appendRun(const std::vector<uint16_t>& run);
    int32_t addNode(const std::vector<uint16_t>& run, int32_t list);
    int32_t newList(int32_t first, int32_t count, bool withFront = false);
    // Slots for count links and a terminator with the next serial.
    int32_t reserveSlots(int32_t count);
    void setLink(int32_t slot, int32_t node, Weight weight);
    int32_t stateList(int32_t state);
    // A node per unit, each linking to the next (split) or one node; the
    // last one's list is last. The first node.
    int32_t makeChain(const std::vector<uint16_t>& units, bool split, int32_t last);
    void makePauses();
    void buildState(int32_t state);
    int32_t finishGroup(int32_t state, Frame& f, bool top);
    int32_t makeEntryNode(int32_t state, const Entry& e);
    int32_t firstLinked(int32_t node) const;
    int32_t arcNumber(int32_t state, int32_t index) const { return arcBase_[size_t(state)] + index; }
    const LdfaStateArc& arcOf(int32_t number) const;
    // Room up front for a node and a slot per arc and state and a few
    // prefix nodes: grown by doubling, the largest arrays would overshoot.
    void reserveArrays();
    void setFlags();
    // Path count, positions by class and the class bounds.
    void orderByClass();
    void convertLinks();
    void sortLinkWeights();
    // Slots 0, 1, the last and the root's terminator, and the span.
    void fixTerminators();

    const Ldfa& ldfa_;
    const LdfaSettings& s_;
    LdfaWork& work_;
    bool weighted_;
    int32_t maxLength_ = 255;
    bool oneUnitChains_ = false;
    // The number of state s's first arc; one more entry for the total.
    std::vector<int32_t> arcBase_;
    std::vector<Node> nodes_;
    std::vector<uint16_t> leafemes_;
    LeafemeIndex index_;
    std::vector<List> lists_;
    // Runs parallel to weights_ and inside_. A link slot holds a node number until convertLinks
    // makes it a position; a terminator holds its serial until then and a negative value
    // afterwards.
    std::vector<int32_t> links_;
    std::vector<int32_t> weights_;
    // 1 for a link slot, 0 for a terminator or one of the two reserved slots; convertLinks relies
    // on it to tell node numbers from serials.
    std::vector<char> inside_;
    // List index per state, -1 until an arc or the leading pause links to the state or the state
    // is built.
    std::vector<int32_t> stateLists_;
    int32_t serial_ = 0;
    // First node of the trailing pause, the target of a final state's closing link. Its last node
    // is node 1 in either layout.
    int32_t endNode_ = 1;
    int32_t leadLast_ = 2;
    int32_t rootList_ = 0;
    // Results of ordering.
    std::vector<int32_t> order_, position_;
    int32_t bounds_[4] = {0, 0, 0, 0};
    int32_t span_ = 0;
    uint32_t paths_ = 0;
};

int32_t NetworkBuilder::scaled(Weight w) const { return ldfaLinkWeight(w, 0, s_.crossWordPenalty); }

int32_t NetworkBuilder::appendRun(const std::vector<uint16_t>& run) {
    return leafemeAppendRun(leafemes_, index_, s_.runSharing != 0, run);
}

int32_t NetworkBuilder::addNode(const std::vector<uint16_t>& run, int32_t list) {
    Node n;
    n.count = int32_t(run.size());
    // An empty run bypasses appendRun and just points at the current end of the array with count
    // 0.
    n.first = run.empty() ? int32_t(leafemes_.size()) : appendRun(run);
    n.list = list;
    nodes_.push_back(n);
    return int32_t(nodes_.size()) - 1;
}

int32_t NetworkBuilder::newList(int32_t first, int32_t count, bool withFront) {
    lists_.push_back({first, count, withFront});
    return int32_t(lists_.size()) - 1;
}

// The slots and their terminator are appended in one go, so a list stays contiguous as long as its
// full count is known here. A count of 0 yields a terminator alone, and the returned slot is then
// that terminator.
int32_t NetworkBuilder::reserveSlots(int32_t count) {
    const int32_t first = int32_t(links_.size());
    links_.insert(links_.end(), size_t(count), 0);
    weights_.insert(weights_.end(), size_t(count), 0);
    inside_.insert(inside_.end(), size_t(count), 1);
    links_.push_back(serial_++);
    weights_.push_back(scaled(LOG_ZERO));
    inside_.push_back(0);
    return first;
}

void NetworkBuilder::setLink(int32_t slot, int32_t node, Weight weight) {
    links_[size_t(slot)] = node;
    weights_[size_t(slot)] = weight;
}

// Lets an arc point at a state that is not built yet: the list index is fixed on first use and
// finishGroup fills in its slots later, which is how loops and forward arcs are tied.
int32_t NetworkBuilder::stateList(int32_t state) {
    int32_t& l = stateLists_[size_t(state)];
    if (l < 0) l = newList(-1, 0, true);
    return l;
}

int32_t NetworkBuilder::makeChain(const std::vector<uint16_t>& units, bool split, int32_t last) {
    if (!split || units.size() <= 1) return addNode(units, last);
    // All nodes are made before any link, so they are numbered consecutively and first + i + 1 is
    // the successor. Three units give three nodes, two one-link lists, and the caller's list on
    // the third.
    const int32_t first = int32_t(nodes_.size());
    for (uint16_t u : units) addNode({u}, -1);
    const int32_t m = int32_t(units.size());
    for (int32_t i = 0; i + 1 < m; ++i) {
        const int32_t slot = reserveSlots(1);
        setLink(slot, first + i + 1, 0);
        nodes_[size_t(first + i)].list = newList(slot, 1);
    }
    nodes_[size_t(first + m - 1)].list = last;
    return first;
}

// Must run first on empty arrays, because later steps rely on its numbering: node 0 is the root
// and node 1 the end of the trailing pause. Whole pauses make node 1 trailing and node 2 leading,
// two nodes with the same units but different lists.
void NetworkBuilder::makePauses() {
    // Slots 0 and 1 are reserved; slot 1 doubles as the trailing pause's
    // empty list.
    links_ = {-1, -1};
    weights_ = {0, 0};
    inside_ = {0, 0};
    const int32_t rootSlot = reserveSlots(1);
    rootList_ = newList(rootSlot, 1);
    addNode({}, rootList_);
    const std::vector<uint16_t> period = ldfa_.units(ldfa_.periodBaseform()).vector();
    const int32_t empty = newList(1, 0);
    const int32_t start = stateList(work_.start);
    int32_t lead = 0;
    if (!oneUnitChains_ || period.size() <= 1) {
        addNode(period, empty);
        lead = addNode(period, start);
        endNode_ = 1;
        leadLast_ = lead;
    } else {
        // The last unit is made first so that it becomes node 1, the one setFlags marks final.
        // With a three-unit period, node 1 is the third unit, nodes 2 and 3 the first two, and
        // nodes 4 to 6 the leading pause; endNode_ is 2 and leadLast_ is 6.
        addNode({period.back()}, empty);
        const int32_t toPause = reserveSlots(1);
        setLink(toPause, 1, 0);
        const std::vector<uint16_t> trailing(period.begin(), period.end() - 1);
        endNode_ = makeChain(trailing, true, newList(toPause, 1));
        lead = makeChain(period, true, start);
        leadLast_ = int32_t(nodes_.size()) - 1;
    }
    // The root's link weight is 0 whatever the root penalty.
    setLink(rootSlot, lead, 0);
}

int32_t NetworkBuilder::makeEntryNode(int32_t state, const Entry& e) {
    const LdfaStateArc& arc = work_.states[size_t(state)].arcs[size_t(e.arc)];
    const LdfaRun<uint16_t> units = arc.units;
    std::vector<uint16_t> run(units.begin() + e.start, units.begin() + e.start + e.count);
    // Only an entry that reaches the arc's last unit ends a word; a prefix node keeps arc at -1
    // and so gets no word-end flag.
    const bool whole = size_t(e.start + e.count) == units.size();
    const bool period = whole && ldfa_.phonetic() && work_.states[size_t(arc.target)].final;
    const LdfaRun<uint16_t> dot = ldfa_.units(ldfa_.periodBaseform());
    int32_t list = e.list;
    if (period && s_.enrollment == 0) {
        // The period joins the word's own run here, so the word-end node links straight to the
        // final state's list.
        run.insert(run.end(), dot.begin(), dot.end());
    } else if (period) {
        // "." in nodes of its own between the word and the final state.
        const int32_t slot = reserveSlots(1);
        list = newList(slot, 1);
        const int32_t node = addNode(run, list);
        setLink(slot, makeChain(dot.vector(), s_.granularity <= 1, e.list), 0);
        // The word node carries the arc, not the period chain behind it, so the word ends before
        // the period. The node is addressed by index because makeChain may have moved the array.
        nodes_[size_t(node)].arc = arcNumber(state, e.arc);
        return node;
    }
    const int32_t node = addNode(run, list);
    if (whole) nodes_[size_t(node)].arc = arcNumber(state, e.arc);
    return node;
}

int32_t NetworkBuilder::finishGroup(int32_t state, Frame& f, bool top) {
    const LdfaWorkState& s = work_.states[size_t(state)];
    const bool toEnd = top && s.final;
    const int32_t front = top ? 1 : 0;
    const int32_t count = int32_t(f.entries.size()) + front + (toEnd ? 1 : 0);
    // All slots are reserved before any entry node is made, since makeEntryNode can reserve slots
    // of its own and would otherwise split this list.
    const int32_t first = reserveSlots(count);
    int32_t list = -1;
    int32_t silenceList = -1;
    if (top) {
        list = stateList(state);
        lists_[size_t(list)].first = first;
        lists_[size_t(list)].count = count;
        // The silence node's list is the same run of slots without the first one, sharing the
        // terminator. Silence is thereby optional: with entries A and B the state offers silence,
        // A, B, and silence offers A, B.
        silenceList = newList(first + 1, count - 1);
    } else {
        list = newList(first, count);
    }
    int32_t slot = first + front;
    for (const Entry& e : f.entries) {
        const int32_t node = makeEntryNode(state, e);
        // The entry's weight is reduced by the group's parent weight, so the links along a path
        // add up to the arc's weight, apart from rounding in each division.
        setLink(slot++, node, ldfaLinkWeight(e.weight, f.parent, s_.crossWordPenalty));
    }
    if (toEnd) setLink(slot, endNode_, 0);
    if (top) {
        const std::vector<uint16_t> silence = ldfa_.units(ldfa_.silenceBaseform()).vector();
        setLink(first, makeChain(silence, oneUnitChains_, silenceList), 0);
    }
    return list;
}

// Walks the sorted arcs depth first with an explicit stack, so nesting depth does not use the call
// stack. Each frame becomes one list when its arcs are used up, and the bottom frame becomes the
// state's list. Relies on arcs being sorted, with shared holding the number of leading units in
// common with the next arc.
void NetworkBuilder::buildState(int32_t state) {
    const std::vector<LdfaStateArc>& arcs = work_.states[size_t(state)].arcs;
    std::vector<Frame> stack;
    stack.push_back({0, 0, 0, int32_t(arcs.size()) - 1, {}});
    int32_t finished = -1;  // list of the subgroup just completed
    while (!stack.empty()) {
        Frame& f = stack.back();
        // The subgroup pushed for this prefix has just been popped, and finished holds its list;
        // the prefix entry can now be completed and the walk resumes behind the subgroup.
        if (f.pendingArc >= 0) {
            f.entries.push_back({f.pendingArc, f.depth, f.pendingCount, finished, f.pendingWeight});
            f.next = f.pendingEnd + 1;
            f.pendingArc = -1;
        }
        if (f.next > f.hi) {
            finished = finishGroup(state, f, stack.size() == 1);
            stack.pop_back();
            continue;
        }
        const int32_t q = f.next;
        const LdfaStateArc& a = arcs[size_t(q)];
        const int32_t b = f.depth;
        const int32_t remaining = int32_t(a.units.size()) - b;
        // An arc gets its own node when it shares nothing beyond depth b with its successor and
        // its rest fits in one node; under enrollment the rest must be at most one unit.
        if (a.shared <= b && !(s_.enrollment != 0 && remaining > 1) && remaining <= maxLength_) {
            // The arc ends in a node of its own.
            f.entries.push_back({q, b, remaining, stateList(a.target), a.weight});
            ++f.next;
            continue;
        }
        int32_t d = 0;
        if (s_.enrollment != 0) {
            // Enrollment peels off one unit at a time, even from an arc that shares nothing.
            d = 1;
        } else if (remaining <= maxLength_) {
            // The prefix is the shortest overlap in the joined run, so it covers all of it. For
            // abc, abd, ax the shared counts are 2, 1, 0: d starts at 2, drops to 1, and the
            // prefix is a. One level down, abc and abd join again on b.
            d = a.shared - b;
            for (int32_t r = q + 1; r <= f.hi && arcs[size_t(r)].shared > b; ++r)
                d = std::min(d, arcs[size_t(r)].shared - b);
            d = std::min(d, maxLength_);
        } else {
            // The rest is too long for one node, so a full-length piece is cut even if less is
            // shared. With a limit of 3, an unshared arc of 7 units becomes nodes of 3, 3 and 1.
            d = maxLength_;
        }
        // The subgroup: q and every arc joined to it by d more shared units.
        int32_t end = q;
        while (end < f.hi && arcs[size_t(end)].shared >= b + d) ++end;
        // The prefix link carries the subgroup's best weight. Members weighing -20000 and -30000
        // give a prefix of -20000, leaving 0 and -10000 for the links below it.
        Weight best = a.weight;
        for (int32_t r = q + 1; r <= end; ++r) best = std::max(best, arcs[size_t(r)].weight);
        f.pendingArc = q;
        f.pendingCount = d;
        f.pendingEnd = end;
        f.pendingWeight = best;
        // Has to be the last use of f in this pass: growing the stack can move the frames and
        // leave the reference dangling.
        stack.push_back({b + d, best, q, end, {}});
    }
}

// Returns a node number, so it is only meaningful before convertLinks. A negative node or an empty
// list gives -1, which lets calls be chained.
int32_t NetworkBuilder::firstLinked(int32_t node) const {
    if (node < 0) return -1;
    const List& l = lists_[size_t(nodes_[size_t(node)].list)];
    return l.count > 0 ? links_[size_t(l.first)] : -1;
}

void NetworkBuilder::setFlags() {
    nodes_[0].flags |= NODE_ENTRY;
    nodes_[1].flags |= NODE_ENTRY | NODE_FINAL;
    // A state's list starts with its silence link, so the node found is the silence behind the
    // given node. With one-unit chains the flag goes one node further along.
    auto entryAfter = [&](int32_t node) {
        int32_t n = firstLinked(node);
        if (oneUnitChains_) n = firstLinked(n);
        if (n >= 0) nodes_[size_t(n)].flags |= NODE_ENTRY;
    };
    nodes_[size_t(leadLast_)].flags |= NODE_ENTRY;
    entryAfter(leadLast_);
    for (size_t n = 0; n < nodes_.size(); ++n) {
        Node& node = nodes_[n];
        if (node.arc < 0) continue;
        if (node.flags & NODE_WORD_END) {
            SString text = SString::fromSbcs("Setting strap as word second time: ");
            text.appendSbcs(std::to_string(n).c_str());
            compilerReport(nullptr, 0, compilerReportText(text), __FILE__, __LINE__, 0);
        }
        node.flags |= NODE_WORD_END;
        const LdfaWorkState& target = work_.states[size_t(arcOf(node.arc).target)];
        // After ldfaSingleFinalState only the merged state is still final, so for a phonetic
        // grammar the first test means an arc into that state.
        if (target.final || (target.flags & LDFA_WORD_CLASS_TARGET)) node.flags |= NODE_WORD_END_FINAL;
        entryAfter(int32_t(n));
    }
}

const LdfaStateArc& NetworkBuilder::arcOf(int32_t number) const {
    // The first base above the number belongs to the following state, which also steps over states
    // without arcs. With bases 0, 2, 2, 5, arc 2 is found in state 2 as its arc 0, since state 1
    // is empty.
    const auto after = std::upper_bound(arcBase_.begin(), arcBase_.end(), number);
    const size_t state = size_t(after - arcBase_.begin()) - 1;
    return work_.states[state].arcs[size_t(number - arcBase_[state])];
}

void NetworkBuilder::reserveArrays() {
    size_t least = 4;
    for (const LdfaWorkState& s : work_.states) least += s.arcs.size() + 1;
    const size_t room = least + least / 8;
    nodes_.reserve(room);
    links_.reserve(room);
    weights_.reserve(room);
    inside_.reserve(room);
}

int NetworkBuilder::build() {
    // Arc numbers are fixed from here on; adding, removing or reordering arcs in the work states
    // would break every number stored on a node.
    arcBase_.assign(1, 0);
    for (const LdfaWorkState& s : work_.states) arcBase_.push_back(arcBase_.back() + int32_t(s.arcs.size()));
    stateLists_.assign(work_.states.size(), -1);
    reserveArrays();
    makePauses();
    for (int32_t s = 0; s < int32_t(work_.states.size()); ++s) {
        // Checked once per state, so a stop request takes effect between states and leaves the
        // builder half filled; the caller drops it on a nonzero code.
        if (work_.stopped()) return -63;
        // A deleted state keeps no arcs; one still linked gets its silence.
        if (!work_.states[size_t(s)].deleted || stateLists_[size_t(s)] >= 0) buildState(s);
    }
    // The order of these steps matters. Flags are set while links still name nodes, ordering needs
    // the flags, and conversion needs the resulting positions. Sorting moves only links inside
    // lists, and the terminators are fixed last because conversion writes them.
    setFlags();
    orderByClass();
    convertLinks();
    if (weighted_) sortLinkWeights();
    fixTerminators();
    return 0;
}

void NetworkBuilder::orderByClass() {
    std::vector<uint8_t> flags;
    paths_ = leafgraphCountListPaths(nodes_, lists_, links_, NODE_WORD_END | NODE_FINAL, flags);
    vocOrderByClass(flags, order_, position_, bounds_);
}

void NetworkBuilder::convertLinks() {
    // Links name positions; every other slot hands the complement of its
    // value to the one before it, the last one complements its own.
    size_t previous = 0;
    for (size_t k = 0; k < links_.size(); ++k) {
        if (inside_[k]) {
            links_[k] = position_[size_t(links_[k])];
        } else if (k > 0) {
            // Only slots already passed are overwritten, so the serial at k is still intact when
            // read. Serials 0, 1, 2 turn into -2, -3, -3: each takes the complement of the next,
            // and the last two come out equal.
            links_[previous] = ~links_[k];
            previous = k;
        }
    }
    links_[previous] = ~links_[previous];
}

void NetworkBuilder::sortLinkWeights() {
    for (const List& l : lists_) {
        // A state's list keeps its silence link first; the rest of it is
        // its silence node's list.
        const int32_t from = l.first + (l.withFront ? 1 : 0);
        // The terminator at l.first + l.count is left out, so it keeps its place whatever its
        // weight. State and silence lists cover the same slots, and sorting them a second time
        // changes nothing.
        const int32_t to = l.first + l.count;
        if (to - from < 2) continue;
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (int32_t k = from; k < to; ++k) pairs.emplace_back(weights_[size_t(k)], links_[size_t(k)]);
        // Stable: a first link no heavier than the others keeps its place.
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (int32_t k = from; k < to; ++k) {
            weights_[size_t(k)] = pairs[size_t(k - from)].first;
            links_[size_t(k)] = pairs[size_t(k - from)].second;
        }
    }
}

// Finds the lowest terminator o among the lists of nodes 2 and up, then places the special ones
// below it. With o = -5, slot 0 and the last slot become -8, slot 1 becomes -7, the root's
// terminator -6, and the span is 9.
void NetworkBuilder::fixTerminators() {
    int32_t o = -1;
    if (nodes_.size() >= 3) {
        o = 0;
        for (size_t m = 2; m < nodes_.size(); ++m) {
            const List& l = lists_[size_t(nodes_[m].list)];
            o = std::min(o, links_[size_t(l.first + l.count)]);
        }
    }
    links_[0] = o - 3;
    links_.back() = o - 3;
    links_[1] = o - 2;
    links_[size_t(lists_[size_t(rootList_)].first + 1)] = o - 1;
    span_ = 4 - o;
}

void NetworkBuilder::output(VocNetwork& net, std::vector<const LdfaStateArc*>& wordEnds) {
    net.type = ldfa_.phonetic() ? 2 : 0;
    net.nodes.reserve(order_.size());
    for (int32_t node : order_) {
        const Node& n = nodes_[size_t(node)];
        net.nodes.push_back({uint32_t(n.count), uint32_t(n.first), uint32_t(lists_[size_t(n.list)].first)});
    }
    for (int k = 0; k < 4; ++k) net.bounds[k] = bounds_[k];
    // Node 0 is the root, but ordering by class may have moved it.
    net.root = position_[0];
    net.leafemes = std::move(leafemes_);
    net.links = std::move(links_);
    net.weighted = weighted_;
    if (weighted_) net.linkWeights = std::move(weights_);
    net.terminatorSpan = span_;
    net.crossWordPenalty = s_.crossWordPenalty;
    // Halving the unsigned count first guarantees that it fits a signed 32-bit value.
    net.halfPathCount = int32_t(paths_ / 2);
    wordEnds.reserve(size_t(std::clamp<int32_t>(bounds_[0] + 1, 0, int32_t(order_.size()))));
    // Word-end nodes take the positions up to and including bounds_[0]. setFlags gives that class
    // only to nodes with an arc, so arcOf is never asked for -1; a negative bound yields no
    // entries.
    for (int32_t p = 0; p <= bounds_[0] && p < int32_t(order_.size()); ++p)
        wordEnds.push_back(&arcOf(nodes_[size_t(order_[size_t(p)])].arc));
}

// The stored bytes of a text in the string mode with its terminator.
void appendTerminated(std::vector<uint8_t>& out, const void* text, size_t width) {
    if (text != nullptr) {
        const SString s = SString::fromMode(text);
        const auto* p = static_cast<const uint8_t*>(s.data());
        if (p != nullptr) out.insert(out.end(), p, p + s.byteLength());
    }
    // The terminator is one zero per byte of character width and is written for a null text too,
    // so each call leaves a readable, possibly empty, string.
    out.insert(out.end(), width, 0);
}

// The word table of the grammar: words, word ends, homophone groups, externs.
class WordTableWriter {
public:
    WordTableWriter(const Automaton& automaton, const LdfaGrammarInput& input, int32_t words)
        : g_(automaton.symbols()), input_(input), words_(words) {
        width_ = compilerStringMode() == 1 ? 2 : 1;
    }
    void write(const std::vector<const LdfaStateArc*>& wordEnds, VocGrammar& out);

private:
    int32_t tagValue(const LdfaStateArc& arc) const;
    uint32_t reference(const LdfaStateArc& arc) const;
    void externs(VocWordTable& t) const;

    const CfgGrammar* g_;
    const LdfaGrammarInput& input_;
    int32_t words_;
    size_t width_ = 1;
    std::vector<uint32_t> offsets_;
};

// The number comes from the text of the arc's tag; an arc without a tag, or whose tag has no text,
// gives -1.
int32_t WordTableWriter::tagValue(const LdfaStateArc& arc) const {
    // An extern alternative's tag is its number: its annotation stands in.
    if (arc.word >= words_) return arc.annotation;
    const void* text = g_ != nullptr && arc.tag >= 0 ? g_->tags.get(arc.tag) : nullptr;
    return text != nullptr ? ralAtoi(compilerStringMode(), text) : -1;
}

uint32_t WordTableWriter::reference(const LdfaStateArc& arc) const {
    // The tag was set to the alternative's running number across all externs, so with 2
    // alternatives in extern 0, the second one of extern 1 has number 3.
    if (arc.word >= words_) return VOC_EXTERN_REF | uint32_t(arc.tag);
    return offsets_[size_t(arc.word)];
}

void WordTableWriter::externs(VocWordTable& t) const {
    auto addName = [&](int32_t id, const void* text, const std::vector<uint8_t>* bytes) {
        t.externIds.push_back(id);
        t.externNameOffsets.push_back(uint32_t(t.externNames.size()));
        if (bytes != nullptr) {
            t.externNames.insert(t.externNames.end(), bytes->begin(), bytes->end());
            t.externNames.insert(t.externNames.end(), width_, 0);
        } else {
            appendTerminated(t.externNames, text, width_);
        }
    };
    if (input_.externs != nullptr) {
        // Same nesting as the numbering in ldfaPronunciationArcs, so alternative n is the pair at
        // 2n and 2n + 1. Changing the order here would make extern references point at the wrong
        // pair.
        for (const LdfaExtern& x : *input_.externs)
            for (const LdfaExternAlternative& a : x.alternatives) {
                t.externAlternatives.push_back(a.annotation);
                t.externAlternatives.push_back(x.id);
            }
        for (const LdfaExtern& x : *input_.externs) addName(x.id, nullptr, &x.name);
    } else if (g_ != nullptr) {
        // Without word lists the externs are still listed by id and name.
        for (int e = 0; e < g_->externals.count(); ++e)
            addName(ralAtoi(compilerStringMode(), g_->externals.get(e)), g_->externals.get(e), nullptr);
    }
}

void WordTableWriter::write(const std::vector<const LdfaStateArc*>& wordEnds, VocGrammar& out) {
    VocWordTable& t = out.words;
    t.wordCount = words_;
    offsets_.reserve(size_t(std::max<int32_t>(words_, 0)));
    t.wordEndMap.reserve(wordEnds.size());
    // String offsets must be complete before the word ends are handled, because reference() looks
    // them up. Without a symbol table the word count is 0, so g_ is not touched.
    for (int32_t w = 0; w < words_; ++w) {
        offsets_.push_back(uint32_t(t.wordStrings.size()));
        appendTerminated(t.wordStrings, g_->terminals.get(w), width_);
    }
    for (const LdfaStateArc* end : wordEnds) {
        const LdfaStateArc& arc = *end;
        // Tags run parallel to wordEndMap, one per word end; hasTags therefore has to be set
        // before this call.
        if (out.network.hasTags) out.network.tags.push_back(tagValue(arc));
        if (arc.homophones.empty()) {
            t.wordEndMap.push_back(reference(arc));
            continue;
        }
        t.wordEndMap.push_back(VOC_HOMOPHONE_REF | uint32_t(t.homophones.size()));
        // A group is its size, counting the arc itself, followed by a reference and tag value for
        // each member. An arc with two homophones stores 3 and then three pairs, 7 values in all.
        t.homophones.push_back(int32_t(arc.homophones.size()) + 1);
        t.homophones.push_back(int32_t(reference(arc)));
        t.homophones.push_back(tagValue(arc));
        for (const LdfaStateArc& m : arc.homophones) {
            t.homophones.push_back(int32_t(reference(m)));
            t.homophones.push_back(tagValue(m));
        }
    }
    externs(t);
}

// The grammar's network and word table; its work arrays are released on
// return, before the image is written.
int buildGrammar(Ldfa& ldfa, const Automaton& finished, const LdfaGrammarInput& input, VocGrammar& grammar,
                 const std::atomic<int>* stop) {
    if (!ldfa.hasWordLists())
        if (const int rc = ldfa.findBaseforms(finished, nullptr); rc != 0) return rc;
    if (ldfa.silenceBaseform() < 0 || ldfa.periodBaseform() < 0) return -43;
    LdfaWork work;
    work.stop = stop;
    ldfaWorkFromAutomaton(finished, work);
    // The start index is 0 even for an automaton without states, so one empty state is added to
    // give it something to refer to.
    if (work.states.empty()) work.states.emplace_back();
    // Comes before pronunciation expansion because it finds word-class arcs by label, and
    // expansion drops those arcs.
    if (ldfa.phonetic()) ldfaSingleFinalState(work, finished.wordClassLabel);
    if (const int rc = ldfaPronunciationArcs(ldfa, work, input.externs); rc != 0) return rc;
    // Extern alternatives have only just added their baseforms, and ldfaShareArcs reads the units,
    // so translation belongs between the two.
    if (const int rc = ldfa.translateBaseforms(); rc != 0) return rc;
    if (const int rc = ldfaShareArcs(ldfa, work); rc != 0) return rc;

    const bool weighted = finished.weightsUsed();
    VocNetwork& net = grammar.network;
    // Points into the arcs of work, which is why work lives outside the builder's scope and must
    // stay unchanged until the word table is written.
    std::vector<const LdfaStateArc*> wordEnds;
    {
        // The builder's work arrays are gone before the word table grows.
        NetworkBuilder builder(ldfa, work, weighted);
        if (const int rc = builder.build(); rc != 0) return rc;
        builder.output(net, wordEnds);
    }
    grammar.id = input.grammarId;
    grammar.name = input.name;
    const CfgGrammar* g = finished.symbols();
    net.tagCount = g != nullptr ? g->tags.count() : 0;
    net.hasTags = net.tagCount > 0;
    net.weightMode = weighted ? finished.weightMode() : 0;
    // Only ldfaSingleFinalState counts the final states, and it runs for phonetic grammars alone.
    net.finalStates = ldfa.phonetic() ? work.finalStates : 0;
    WordTableWriter(finished, input, work.words).write(wordEnds, grammar);
    return 0;
}

int buildVocabulary(Ldfa& ldfa, const Automaton& finished, const LdfaGrammarInput& input, const VocSettings& voc,
                    std::vector<uint8_t>& image, const std::atomic<int>* stop) {
    VocGrammar grammar;
    // The image is not touched until the whole grammar has been built, so an error up to this
    // point leaves it as it was.
    if (const int rc = buildGrammar(ldfa, finished, input, grammar, stop); rc != 0) return rc;
    return vocAppendGrammar(image, voc, grammar);
}

}  // namespace

int32_t ldfaLinkWeight(int32_t weight, int32_t parent, int32_t crossWordPenalty) {
    // The negative divisor turns a lower weight into a higher cost and drops the remainder: -25000
    // against a parent of 0 gives 2. A penalty of 10000 leaves that 2 unchanged, and 20000 makes
    // it 4. The product is formed unsigned so that an overflow wraps instead of being undefined.
    const int32_t cost = wrapSub(weight, parent) / -10000;
    return int32_t(uint32_t(cost) * uint32_t(crossWordPenalty)) / 10000;
}

int ldfaBuildGrammarVocabulary(Ldfa& ldfa, const Automaton& finished, const LdfaGrammarInput& input,
                               const VocSettings& voc, std::vector<uint8_t>& image, const std::atomic<int>* stop) {
    try {
        const int rc = buildVocabulary(ldfa, finished, input, voc, image, stop);
        // A step may report lack of memory by code instead of by exception; both routes record it
        // in the same way.
        if (rc == -50) compilerSetOutOfMemory();
        return rc;
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return -50;
    }
}

}  // namespace grammar
