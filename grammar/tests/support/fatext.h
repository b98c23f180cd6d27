// Test-side text forms of automata and FSG images, so tests state expected
// structures readably. The FSG decoder reads the bytes on its own (it does
// not use the reader under test).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/automata/fabase.h"
#include "syslayer/byteorder.h"

namespace grammar {

// "id[F]: label/tag>target@weight ..." per state in list order, one line
// each; deleted states are marked "D".
inline std::string faText(const Automaton& a, bool weights = false) {
    std::string out;
    for (const FaState* s = a.head; s != nullptr; s = s->next) {
        out += std::to_string(s->id);
        if (s->isFinal()) out += "F";
        if (s->has(FA_DELETED)) out += "D";
        out += ":";
        for (const FaArc* arc = s->arcs; arc != nullptr; arc = arc->next) {
            out += " " + std::to_string(arc->label);
            if (arc->tag != FA_NO_TAG) out += "/" + std::to_string(arc->tag);
            out += ">" + std::to_string(arc->target->id);
            if (weights) out += "@" + std::to_string(arc->weight);
        }
        out += "\n";
    }
    return out;
}

inline uint32_t fsgWord(const std::vector<uint8_t>& image, size_t at) {
    if (at + 4 > image.size()) return 0xFFFFFFFFu;
    return endian::read32le(image, at);
}

// Single-byte strings of a section, empty ones (padding) skipped.
inline std::vector<std::string> fsgStrings(const std::vector<uint8_t>& image, size_t at, size_t bytes) {
    std::vector<std::string> out;
    std::string current;
    for (size_t k = at; k < at + bytes && k < image.size(); ++k) {
        if (image[k] == 0) {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else if (image[k] != 0x01) {
            current += char(image[k]);
        }
    }
    return out;
}

// A little-endian single-byte FSG image as text: the form, the words, the
// externs, then "state: code>target/tag@weight ..." lines (code 0 is an exit
// record), then the tags.
inline std::string fsgText(const std::vector<uint8_t>& image) {
    if (image.size() < 72) return "short image";
    const bool wide = std::memcmp(image.data() + 8, "SACQVD03", 8) == 0;
    std::string out = wide ? "wide\n" : "narrow\n";
    const size_t net = fsgWord(image, 16) + fsgWord(image, 24);
    const size_t externs = net + fsgWord(image, 32);
    const size_t words = externs + fsgWord(image, 40);
    out += "words:";
    for (const auto& w : fsgStrings(image, words, fsgWord(image, 48))) out += " " + w;
    out += "\nexterns:";
    for (const auto& w : fsgStrings(image, externs, fsgWord(image, 40))) out += " " + w;
    out += "\n";
    const uint32_t states = fsgWord(image, net);
    const uint32_t records = fsgWord(image, net + 4 + 4 * size_t(states));
    const size_t recordsAt = net + 8 + 4 * size_t(states);
    for (uint32_t i = 0; i < states && i < 100000; ++i) {
        const uint32_t first = fsgWord(image, net + 4 + 4 * size_t(i));
        const uint32_t end = i + 1 < states ? fsgWord(image, net + 8 + 4 * size_t(i)) : records;
        out += std::to_string(i) + ":";
        for (uint32_t r = first; r < end && r < records; ++r) {
            uint32_t label, target, tag;
            int16_t weight;
            if (wide) {
                const size_t at = recordsAt + 16 * size_t(r);
                label = fsgWord(image, at), target = fsgWord(image, at + 4), tag = fsgWord(image, at + 8);
                weight = int16_t(fsgWord(image, at + 12) >> 16);
            } else {
                const size_t at = recordsAt + 8 * size_t(r);
                label = fsgWord(image, at) & 0xFFFF, target = fsgWord(image, at) >> 16;
                weight = int16_t(fsgWord(image, at + 4) & 0xFFFF), tag = fsgWord(image, at + 4) >> 16;
            }
            out += " " + std::to_string(label) + ">" + std::to_string(target);
            if (tag != 0) out += "/" + std::to_string(tag);
            if (weight != 0) out += "@" + std::to_string(weight);
        }
        out += "\n";
    }
    const size_t trailer = fsgWord(image, 0);
    out += "tags:";
    for (const auto& t : fsgStrings(image, trailer + fsgWord(image, trailer + 8), fsgWord(image, trailer + 12)))
        out += " " + t;
    out += "\n";
    return out;
}

}  // namespace grammar
