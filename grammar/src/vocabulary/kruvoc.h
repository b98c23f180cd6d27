// The vocabulary image: text header, "VOCS", the body header, one network
// record per grammar, the grammar directory and one word table per grammar;
// its writers, the appending of a grammar, and the byte-order conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace grammar {

inline constexpr uint32_t VOC_MAGIC = 0x53434F56;  // "VOCS"
inline constexpr int32_t VOC_VERSION = 33;
inline constexpr int VOC_RECORD_WORDS = 28;
inline constexpr int VOC_WORD_TABLE_WORDS = 13;
inline constexpr uint32_t VOC_HOMOPHONE_REF = 0x80000000u;
inline constexpr uint32_t VOC_EXTERN_REF = 0xC0000000u;

struct VocNode {
    uint32_t count = 0;         // leafemes, at most 255
    uint32_t firstLeafeme = 0;  // must fit 24 bits
    uint32_t firstLink = 0;
};

// One grammar's finished network, nodes already in position order.
struct VocNetwork {
    int32_t type = 0;  // 2 phonetic, 0 leafemic
    std::vector<VocNode> nodes;
    bool hasTags = false;
    std::vector<int32_t> tags;  // one per word-end node
    bool hasPredecessors = false;
    std::vector<int32_t> predecessors;
    int32_t bounds[4] = {0, 0, 0, 0};  // record words 7 to 10
    int32_t root = 0;
    std::vector<uint16_t> leafemes;
    std::vector<int32_t> links;
    bool weighted = false;
    std::vector<int32_t> linkWeights;
    bool hasFinalCosts = false;
    std::vector<int32_t> finalCosts;
    int32_t terminatorSpan = 0;
    int32_t crossWordPenalty = 10000;
    int32_t finalStates = 0;
    int32_t weightMode = 0;
    int32_t tagCount = 0;
    int32_t predecessorFlag = 0;
    int32_t halfPathCount = 0;
    int32_t nodeCount() const { return int32_t(nodes.size()); }
};

struct VocWordTable {
    std::vector<uint32_t> wordEndMap;  // network word 7 + 1 entries
    std::vector<uint8_t> wordStrings;  // packed, each terminated in the width
    int32_t wordCount = 0;
    std::vector<int32_t> homophones;  // per group: n, then n (offset, value) pairs
    // Externs: (annotation, extern id) per alternative, then per extern its
    // id and the byte offset of its name in the packed, terminated names.
    std::vector<int32_t> externAlternatives;
    std::vector<int32_t> externIds;
    std::vector<uint32_t> externNameOffsets;
    std::vector<uint8_t> externNames;
};

// Everything appended for one grammar.
struct VocGrammar {
    int32_t id = 0;
    std::vector<uint8_t> name;  // in the string mode, without terminator
    VocNetwork network;
    VocWordTable words;
};

struct VocSettings {
    std::string taskId;  // single-byte
    std::string name;    // the vocabulary name (single-byte)
    int stringMode = 0;
    int32_t homophones = 0;  // body word 4 of a new image
};

// Node flags that decide a node's class in a network record.
inline constexpr uint8_t VOC_NODE_WORD_END = 0x04;
inline constexpr uint8_t VOC_NODE_ENTRY = 0x20;
inline constexpr uint8_t VOC_NODE_FINAL = 0x40;

// Orders nodes by class (word ends, final word ends, final entries, entries,
// others, final others; stable inside a class): order[p] is the node at
// position p, position[n] the position of node n. bounds (record words 7
// to 10) are set by the one scan from the first final node; false, with
// bounds untouched, when no node is final.
bool vocOrderByClass(const std::vector<uint8_t>& flags, std::vector<int32_t>& order, std::vector<int32_t>& position,
                     int32_t bounds[4]);

// The 112-byte header and tables of a network record; false when a field
// does not fit (a first-leafeme index beyond 24 bits, a run beyond 255).
bool vocNetworkRecord(const VocNetwork& network, std::vector<uint8_t>& out);
void vocWordTable(const VocWordTable& table, int32_t nodeCount, int stringMode, std::vector<uint8_t>& out);
// The text header (date from Timestamp), "VOCS" and a length word of 0.
void vocTextHeader(const VocSettings& settings, std::vector<uint8_t>& out);

// Starts a new image (image empty) or appends the grammar to it. 0, -35
// when the existing image is not a vocabulary image of this order, -50
// without memory or when a record field overflows.
int vocAppendGrammar(std::vector<uint8_t>& image, const VocSettings& settings, const VocGrammar& grammar);

// Appends one grammar's ready record and word table, with its directory
// entry (name in the string mode, without terminator), as vocAppendGrammar
// does. 0, -35 or -50 as there.
int vocAppendRecord(std::vector<uint8_t>& image, const VocSettings& settings, int32_t id,
                    const std::vector<uint8_t>& name, const std::vector<uint8_t>& record,
                    const std::vector<uint8_t>& wordTable);

// Converts an image in place to the other byte order. 0, or -35 when body
// word 1 is not 33 in either order or a table lies outside the image.
int vocabSwap(uint8_t* image, size_t length);

}  // namespace grammar
