// FSM text that already spells out leafemes ("[n]") and word boundaries,
// turned directly into one grammar's network record, directory entry and
// word table of the vocabulary image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "grammar/src/frontends/fsmgenerate.h"
#include "grammar/src/vocabulary/kruvoc.h"

namespace grammar {

inline constexpr uint8_t LG_WORD_END = VOC_NODE_WORD_END;
inline constexpr uint8_t LG_ENTRY = VOC_NODE_ENTRY;
inline constexpr uint8_t LG_FINAL = VOC_NODE_FINAL;

struct LeafGraphSettings {
    int32_t grammarId = 0;
    std::string taskId;
    std::string vocabularyName;
    std::vector<uint8_t> name;  // the grammar's name in the string mode
    int32_t generationMode = 0;
    int32_t runSharing = 1;
    int32_t maxNodeLength = 255;  // -1 and 256 or more read 255
    int32_t crossWordPenalty = -1;
    int32_t weightScale = 10000;  // -1 reads 10,000
    int32_t predecessorFlag = 0;
};

// Builds the network of the text and appends it to image (a new image when
// empty). 0, -60 for malformed text, -50 without memory, -35 when image is
// not a vocabulary image.
int leafgraphBuild(const LeafGraphSettings& settings, const void* text, uint32_t lengthBytes,
                   std::vector<uint8_t>& image);

// The grammar part alone; homophones is set when a homophone group exists.
int leafgraphNetwork(const LeafGraphSettings& settings, FsmSource& source, VocGrammar& grammar, bool* homophones);

// Paths from node 0 that end at the first node with a flag of stopFlags,
// modulo 2^32; children(n) lists n's successors. Shared sub-paths are
// counted once per path; a link back into the current path is not followed.
uint32_t leafgraphCountPaths(const std::vector<std::vector<int32_t>>& children, const std::vector<uint8_t>& flags,
                             uint8_t stopFlags);

// The same walk over count nodes whose successors childrenOf(n) hands out
// as a span, so that callers holding flat link arrays copy none of them.
template <class ChildrenOf> uint32_t leafgraphCountPathsOf(size_t count, ChildrenOf childrenOf,
                                                           const std::vector<uint8_t>& flags, uint8_t stopFlags) {
    if (count == 0) return 0;
    // Iterative depth-first walk with memoised counts per node.
    enum : uint8_t { NEW, ON_PATH, COUNTED };
    std::vector<uint8_t> state(count, NEW);
    std::vector<uint32_t> memo(count, 0);
    struct Frame {
        int32_t node;
        size_t next;
        uint32_t sum;
    };
    std::vector<Frame> stack = {{0, 0, 0}};
    state[0] = ON_PATH;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const std::span<const int32_t> c = childrenOf(size_t(f.node));
        if (f.next == c.size()) {
            memo[size_t(f.node)] = f.sum;
            state[size_t(f.node)] = COUNTED;
            const uint32_t done = f.sum;
            stack.pop_back();
            if (!stack.empty()) stack.back().sum += done;
            continue;
        }
        const int32_t child = c[f.next++];
        if (child < 0 || size_t(child) >= count) continue;
        if (flags[size_t(child)] & stopFlags)
            f.sum += 1;
        else if (state[size_t(child)] == COUNTED)
            f.sum += memo[size_t(child)];
        else if (state[size_t(child)] == NEW) {
            state[size_t(child)] = ON_PATH;
            stack.push_back({child, 0, 0});
        }
    }
    return memo[0];
}

// The same over built nodes whose successors are the links of their list
// (a Node has flags and list, a List first and count); flags receives each
// node's flags.
template <class Node, class List>
uint32_t leafgraphCountListPaths(const std::vector<Node>& nodes, const std::vector<List>& lists,
                                 const std::vector<int32_t>& links, uint8_t stopFlags, std::vector<uint8_t>& flags) {
    flags.resize(nodes.size());
    for (size_t n = 0; n < nodes.size(); ++n) flags[n] = nodes[n].flags;
    auto childrenOf = [&](size_t n) {
        const List& l = lists[size_t(nodes[n].list)];
        return std::span<const int32_t>(links.data() + l.first, size_t(l.count));
    };
    return leafgraphCountPathsOf(nodes.size(), childrenOf, flags, stopFlags);
}

}  // namespace grammar
