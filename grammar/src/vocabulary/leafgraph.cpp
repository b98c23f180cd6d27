/*
 * Turns a generated automaton into a grammar's network record and word table. Builder::run packs
 * the words, then expands states breadth first from the start: each expanded state gets one list
 * of link slots, and makeNode folds chains of leafeme arcs and a following word boundary into
 * single nodes. finish sorts the links, renumbers the nodes by class and fills the record, so it
 * must wait until the queue is empty. leafgraphBuild puts the text parsing before this and the
 * append to the image after it.
 */
#include "grammar/src/vocabulary/leafgraph.h"

#include <algorithm>
#include <deque>
#include <new>
#include <unordered_map>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/vocabulary/leafemeindex.h"

namespace grammar {

namespace {

// first and count name a slice of leafemes_, list is an index into lists_, and word is an offset
// into the word strings or, with VOC_HOMOPHONE_REF set, an index into homophones_.
struct Node {
    int32_t first = 0;
    int32_t count = 0;
    int32_t list = -1;
    uint8_t flags = 0;
    uint32_t word = 0xFFFFFFFFu;
    int32_t finalCost = 0;
};

struct List {
    int32_t first = 0;
    int32_t count = 0;
};

// A weight of -30000 at scale 5000 gives 3 * 5000 / 10000 = 1, the fraction dropped; the product
// is taken in 64 bits to leave room before the division.
int32_t scaled(Weight w, int32_t scale) { return int32_t(int64_t(w / -10000) * scale / 10000); }

class Builder {
public:
    Builder(const LeafGraphSettings& s, FsmSource& source) : s_(s), src_(source) {
        maxLength_ = s.maxNodeLength < 0 || s.maxNodeLength >= 256 ? 255 : s.maxNodeLength;
        scale_ = s.weightScale == -1 ? 10000 : s.weightScale;
        width_ = compilerStringMode() == 1 ? 2 : 1;
    }
    int run(VocGrammar& g, bool* homophones);

private:
    FsmState* fsm(FaState* s) const { return static_cast<FsmState*>(s); }
    int32_t makeNode(FaArc* arc, FsmState** end);
    int32_t appendRun(const std::vector<uint16_t>& run);
    void finish(VocGrammar& g);
    void packWords(VocWordTable& t);

    const LeafGraphSettings& s_;
    FsmSource& src_;
    int32_t maxLength_ = 255;
    int32_t scale_ = 10000;
    uint32_t width_ = 1;
    std::vector<uint32_t> wordOffsets_;
    std::vector<Node> nodes_;
    std::vector<uint16_t> leafemes_;
    std::vector<List> lists_;
    std::vector<int32_t> links_;
    // Runs parallel to links_: the arc behind each slot, null for slot 0 and the terminators. Both
    // must grow together.
    std::vector<FaArc*> slotArcs_;
    std::vector<int32_t> homophones_;
    std::vector<char> done_, expanded_;
    std::vector<int32_t> listOf_, remembered_;
    std::unordered_map<const FaArc*, int32_t> arcNodes_;
    LeafemeIndex index_;
};

int32_t Builder::appendRun(const std::vector<uint16_t>& run) {
    return leafemeAppendRun(leafemes_, index_, s_.runSharing != 0, run);
}

// Makes the node for one arc and sets end to the state where the node stops, which can lie well
// past the arc's target because following arcs are folded in. The caller must go on from end.
int32_t Builder::makeNode(FaArc* arc, FsmState** end) {
    Node n;
    FsmState* e = fsm(arc->target);
    if (arc->label == FSM_LABEL_SPECIAL) {
        n.flags = LG_ENTRY;
    } else if (arc->label == FSM_LABEL_WORD) {
        n.flags = LG_WORD_END;
        n.word = wordOffsets_[size_t(arc->tag)];
    } else if (arc->label == FSM_LABEL_LEAFEME) {
        std::vector<uint16_t> run = {uint16_t(arc->tag)};
        for (;;) {
            const FaArc* b = e->arcs;
            // The chain stops where folding would lose something: at a branch, a next state
            // entered from elsewhere too, a final state, an arc that is no leafeme, a weight, or a
            // full node.
            if (e->outgoing != 1 || b == nullptr || fsm(b->target)->incoming != 1 || e->isFinal() ||
                b->label != FSM_LABEL_LEAFEME || b->weight != 0 || int32_t(run.size()) >= maxLength_)
                break;
            run.push_back(uint16_t(b->tag));
            e = fsm(b->target);
        }
        n.count = int32_t(run.size());
        n.first = appendRun(run);
        const FaArc* only = e->outgoing == 1 ? e->arcs : nullptr;
        // Several arcs fold into the node only if all are word arcs with the same target and
        // weight as the first; otherwise they get nodes of their own later.
        bool allWords = e->outgoing >= 2;
        for (const FaArc* b = e->arcs; b != nullptr && allWords; b = b->next)
            allWords = b->label == FSM_LABEL_WORD && b->target == e->arcs->target && b->weight == e->arcs->weight;
        if (only != nullptr && e->has(FSM_HAS_SPECIAL_ARC)) {
            n.flags = LG_ENTRY;
            e = fsm(only->target);
        } else if (only != nullptr && only->label == FSM_LABEL_WORD && only->weight == 0) {
            n.flags = LG_WORD_END;
            n.word = wordOffsets_[size_t(only->tag)];
            e = fsm(only->target);
        } else if (allWords) {
            n.flags = LG_WORD_END;
            // The reference is the index of the group's count cell, which is followed by two cells
            // per word. A first group of two words fills cells 0 to 4, so the next group gets
            // reference 5.
            n.word = VOC_HOMOPHONE_REF | uint32_t(homophones_.size());
            homophones_.push_back(e->outgoing);
            for (const FaArc* b = e->arcs; b != nullptr; b = b->next) {
                homophones_.push_back(int32_t(wordOffsets_[size_t(b->tag)]));
                homophones_.push_back(-1);
            }
            e = fsm(e->arcs->target);
        }
    }
    // e is the state after folding, so a run that absorbed its word arc takes the finality of the
    // state behind that arc.
    if (e->isFinal()) {
        n.flags |= LG_FINAL;
        n.finalCost = scaled(e->finalWeight, scale_);
    }
    *end = e;
    nodes_.push_back(n);
    return int32_t(nodes_.size()) - 1;
}

void Builder::packWords(VocWordTable& t) {
    const int count = src_.words.count();
    t.wordCount = count;
    for (int i = 0; i < count; ++i) {
        const uint8_t* w = static_cast<const uint8_t*>(src_.words.get(i));
        wordOffsets_.push_back(uint32_t(t.wordStrings.size()));
        for (size_t k = 0;; k += width_) {
            // In two-byte mode a single zero byte does not end the string; both bytes of the unit
            // must be zero. The terminator is copied as well.
            const bool end = w[k] == 0 && (width_ == 1 || w[k + 1] == 0);
            t.wordStrings.insert(t.wordStrings.end(), w + k, w + k + width_);
            if (end) break;
        }
    }
}

int Builder::run(VocGrammar& g, bool* homophones) {
    packWords(g.words);
    const size_t states = size_t(src_.automaton->stateCount);
    done_.assign(states, 0);
    expanded_.assign(states, 0);
    listOf_.assign(states, -1);
    remembered_.assign(states, -1);
    links_.push_back(0);
    slotArcs_.push_back(nullptr);
    nodes_.push_back(Node{});
    std::deque<std::pair<FsmState*, int32_t>> queue;
    if (src_.start != nullptr) {
        queue.emplace_back(src_.start, 0);
    } else {
        // No arcs at all: the root gets an empty list.
        lists_.push_back(List{int32_t(links_.size()), 0});
        links_.push_back(1);
        slotArcs_.push_back(nullptr);
        nodes_[0].list = 0;
    }
    while (!queue.empty()) {
        FsmState* p = queue.front().first;
        const int32_t n = queue.front().second;
        queue.pop_front();
        const size_t id = size_t(p->id);
        // Nodes that end in the same state share its list, which also keeps a cycle from being
        // expanded again.
        if (expanded_[id]) {
            nodes_[size_t(n)].list = listOf_[id];
            continue;
        }
        List list;
        list.first = int32_t(links_.size());
        for (FaArc* a = p->arcs; a != nullptr; a = a->next) {
            links_.push_back(0);
            slotArcs_.push_back(a);
            ++list.count;
        }
        lists_.push_back(list);
        const int32_t index = int32_t(lists_.size()) - 1;
        links_.push_back(index + 1);  // the terminator's serial
        slotArcs_.push_back(nullptr);
        expanded_[id] = 1;
        listOf_[id] = index;
        nodes_[size_t(n)].list = index;
        for (FaArc* a = p->arcs; a != nullptr; a = a->next) {
            const size_t t = size_t(a->target->id);
            // Only leafeme arcs share the node made for their target.
            if (a->label == FSM_LABEL_LEAFEME && done_[t]) continue;
            FsmState* end = nullptr;
            const int32_t m = makeNode(a, &end);
            if (a->label != FSM_LABEL_LEAFEME) arcNodes_[a] = m;
            done_[t] = 1;
            remembered_[t] = m;
            // Queued even if end is already expanded, because the node still needs its list:
            // finish reads it for every node.
            queue.emplace_back(end, m);
        }
    }
    *homophones = !homophones_.empty();
    finish(g);
    return 0;
}

void Builder::finish(VocGrammar& g) {
    // Links by descending arc weight, each naming its node.
    std::vector<int32_t> weights(links_.size(), 0);
    // Sorting moves only arcs within the list's own slots, so terminators stay put; links and
    // weights are then filled from the sorted arcs. Equal weights keep their arc order.
    for (const List& l : lists_) {
        std::stable_sort(slotArcs_.begin() + l.first, slotArcs_.begin() + l.first + l.count,
                         [](const FaArc* a, const FaArc* b) { return a->weight > b->weight; });
        for (int32_t k = l.first; k < l.first + l.count; ++k) {
            const FaArc* a = slotArcs_[size_t(k)];
            links_[size_t(k)] = a->label == FSM_LABEL_LEAFEME ? remembered_[size_t(a->target->id)] : arcNodes_[a];
            weights[size_t(k)] = scaled(a->weight, scale_);
        }
    }
    const size_t count = nodes_.size();
    std::vector<uint8_t> flags;
    const uint32_t paths = leafgraphCountListPaths(nodes_, lists_, links_, LG_WORD_END | LG_FINAL, flags);

    std::vector<int32_t> order, position;
    VocNetwork& net = g.network;
    const bool anyFinal = vocOrderByClass(flags, order, position, net.bounds);

    // Slots inside lists name positions; the others (slot 0 and the
    // terminators) each hand the complement of their value to the one before.
    std::vector<char> inside(links_.size(), 0);
    for (const List& l : lists_)
        for (int32_t k = l.first; k < l.first + l.count; ++k) {
            inside[size_t(k)] = 1;
            links_[size_t(k)] = position[size_t(links_[size_t(k)])];
        }
    // With two lists the slots outside them hold 0, 1 and 2 and become ~1 = -2, ~2 = -3 and, for
    // the last, -2. All are negative, which tells them from the node positions inside lists.
    size_t previous = 0;
    for (size_t k = 1; k < links_.size(); ++k)
        if (!inside[k]) {
            links_[previous] = ~links_[k];
            previous = k;
        }
    links_[previous] = previous == 0 ? ~links_[0] : -int32_t(lists_.size());

    net.type = s_.generationMode != 0 ? 2 : 0;
    net.root = position[0];
    for (size_t p = 0; p < count; ++p) {
        const Node& n = nodes_[size_t(order[p])];
        net.nodes.push_back({uint32_t(n.count), uint32_t(n.first), uint32_t(lists_[size_t(n.list)].first)});
    }
    if (s_.predecessorFlag != 0) {
        net.hasPredecessors = true;
        // The predecessor kept is the lowest position that links to the node; -1 stays where
        // nothing does.
        net.predecessors.assign(count, -1);
        for (size_t p = 0; p < count; ++p) {
            const List& l = lists_[size_t(nodes_[size_t(order[p])].list)];
            for (int32_t k = l.first; k < l.first + l.count; ++k)
                if (net.predecessors[size_t(links_[size_t(k)])] == -1)
                    net.predecessors[size_t(links_[size_t(k)])] = int32_t(p);
        }
    }
    net.leafemes = leafemes_;
    net.links = links_;
    net.weighted = true;
    net.linkWeights = weights;
    if (anyFinal) {
        net.hasFinalCosts = true;
        for (int32_t p = net.bounds[1]; p <= net.bounds[2]; ++p)
            net.finalCosts.push_back(nodes_[size_t(order[size_t(p)])].finalCost);
    }
    net.terminatorSpan = int32_t(lists_.size()) + 1;
    net.crossWordPenalty = s_.crossWordPenalty;
    net.weightMode = 1;
    net.predecessorFlag = s_.predecessorFlag;
    // Halving the unsigned count before the cast makes it fit: at most 2^32 - 1 becomes 2^31 - 1.
    net.halfPathCount = int32_t(paths / 2);
    for (int32_t p = 0; p <= net.bounds[0] && p < int32_t(count); ++p)
        g.words.wordEndMap.push_back(nodes_[size_t(order[size_t(p)])].word);
    g.words.homophones = homophones_;
    g.id = s_.grammarId;
    g.name = s_.name;
}

}  // namespace

uint32_t leafgraphCountPaths(const std::vector<std::vector<int32_t>>& children, const std::vector<uint8_t>& flags,
                             uint8_t stopFlags) {
    auto childrenOf = [&](size_t n) { return std::span<const int32_t>(children[n]); };
    return leafgraphCountPathsOf(children.size(), childrenOf, flags, stopFlags);
}

// Running out of memory is recorded in the compiler state and becomes -50; grammar may then be
// partly filled.
int leafgraphNetwork(const LeafGraphSettings& settings, FsmSource& source, VocGrammar& grammar, bool* homophones) {
    try {
        Builder b(settings, source);
        return b.run(grammar, homophones);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return -50;
    }
}

int leafgraphBuild(const LeafGraphSettings& settings, const void* text, uint32_t lengthBytes,
                   std::vector<uint8_t>& image) {
    FsmSource source;
    SString name;
    int rc = fsmGenerate(source, text, lengthBytes, &name, false);
    if (rc != 0) return rc;
    VocGrammar grammar;
    bool homophones = false;
    // The network comes before the settings because only it shows whether homophone groups exist.
    // A failure up to here returns with image untouched.
    rc = leafgraphNetwork(settings, source, grammar, &homophones);
    if (rc != 0) return rc;
    VocSettings vs;
    vs.taskId = settings.taskId;
    vs.name = settings.vocabularyName;
    vs.stringMode = compilerStringMode();
    vs.homophones = homophones ? 1 : 0;
    return vocAppendGrammar(image, vs, grammar);
}

}  // namespace grammar
