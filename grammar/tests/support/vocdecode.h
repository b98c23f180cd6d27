// A test-side reader of vocabulary images (little-endian), independent of
// the writer, and a text form of what it read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace grammar {

struct DecodedNode {
    std::vector<uint16_t> leafemes;
    uint32_t firstLeafeme = 0;
    uint32_t firstLink = 0;
    std::vector<int32_t> links;    // node positions up to the terminator
    std::vector<int32_t> weights;  // their link weights (when present)
    std::string words;             // "" or the word(s) at a word-end node
};

struct DecodedGrammar {
    uint32_t id = 0;
    std::string name;
    int32_t record[28] = {};
    int32_t table[13] = {};
    std::vector<DecodedNode> nodes;
    std::vector<int32_t> links;
    std::vector<int32_t> finalCosts;
    std::vector<int32_t> predecessors;
    std::vector<std::string> words;
    std::vector<int32_t> homophones;
};

struct DecodedVocab {
    bool ok = false;
    std::string error;
    std::string text;  // the text header without its zero bytes
    uint32_t headerBytes = 0;
    uint32_t length = 0;  // the "VOCS" length word
    int32_t body[6] = {};
    std::string taskId;
    std::vector<DecodedGrammar> grammars;
};

DecodedVocab vocDecode(const std::vector<uint8_t>& image);
// One line per node: "p: [leafemes] -> links @weights word=... F(cost)".
std::string vocText(const DecodedGrammar& g);

}  // namespace grammar
