// FSM text that already spells out leafemes ("[n]") and word boundaries,
// turned directly into one grammar's network record, directory entry and
// word table of the vocabulary image.
#pragma once

#include <cstdint>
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

// The same over built nodes whose successors are the links of their list
// (a Node has flags and list, a List first and count); flags receives each
// node's flags.
template <class Node, class List>
uint32_t leafgraphCountListPaths(const std::vector<Node>& nodes, const std::vector<List>& lists,
                                 const std::vector<int32_t>& links, uint8_t stopFlags, std::vector<uint8_t>& flags) {
    std::vector<std::vector<int32_t>> children(nodes.size());
    flags.resize(nodes.size());
    for (size_t n = 0; n < nodes.size(); ++n) {
        flags[n] = nodes[n].flags;
        const List& l = lists[size_t(nodes[n].list)];
        children[n].assign(links.begin() + l.first, links.begin() + l.first + l.count);
    }
    return leafgraphCountPaths(children, flags, stopFlags);
}

}  // namespace grammar
