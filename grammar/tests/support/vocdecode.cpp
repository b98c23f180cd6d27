/*
 * Decodes a vocabulary image into plain structures and prints a decoded grammar as text that tests
 * can compare. vocDecode takes the header size from the leading digits, reads six body words and
 * the directory, then walks two chains in step, one record and one table per grammar. Reads past
 * the text header go through a Reader, which turns an access outside the image into a flag that
 * stops the loops and decides the final result. vocText works from the decoded structures alone.
 */
#include "grammar/tests/support/vocdecode.h"
#include "syslayer/byteorder.h"

#include <cstdio>
#include <cstring>

namespace grammar {

namespace {

// A failed read returns 0 and clears ok, which is never set again, so callers can chain reads and
// test the flag later.
struct Reader {
    const std::vector<uint8_t>& b;
    bool ok = true;
    int32_t word(size_t at) {
        if (at + 4 > b.size()) {
            ok = false;
            return 0;
        }
        return int32_t(endian::read32le(b, at));
    }
    uint16_t unit(size_t at) {
        if (at + 2 > b.size()) {
            ok = false;
            return 0;
        }
        return endian::read16le(b, at);
    }
    // Mode 1 reads 16-bit units, other modes single bytes. Running off the image before a zero
    // terminator counts as a failed read, though the text gathered so far is still returned.
    std::string string(size_t at, int mode) {
        std::string s;
        for (size_t k = at; k < b.size(); k += mode == 1 ? 2 : 1) {
            const unsigned c = mode == 1 ? unit(k) : b[k];
            if (c == 0) return s;
            if (c < 0x80) {
                s += char(c);
            } else {
                char hex[12];
                std::snprintf(hex, sizeof hex, "\\u%04X", c);
                s += hex;
            }
        }
        ok = false;
        return s;
    }
};

}  // namespace

DecodedVocab vocDecode(const std::vector<uint8_t>& image) {
    DecodedVocab v;
    Reader r{image};
    if (image.size() < 48) {
        v.error = "short";
        return v;
    }
    // Three digits, or four once the header reaches 1000 bytes.
    v.headerBytes = uint32_t(std::stoi(std::string(image.begin(), image.begin() + 10)));
    v.text = std::string(reinterpret_cast<const char*>(image.data()),
                         strnlen(reinterpret_cast<const char*>(image.data()), v.headerBytes));
    // In little-endian order these bytes spell VOCS.
    if (r.word(v.headerBytes) != 0x53434F56) {
        v.error = "no VOCS";
        return v;
    }
    v.length = uint32_t(r.word(v.headerBytes + 4));
    const size_t body = v.headerBytes + 8;
    for (int k = 0; k < 6; ++k) v.body[k] = r.word(body + size_t(k) * 4);
    const int mode = v.body[3];
    // The directory offset counts from the body, not from the start of the image.
    const size_t dir = body + size_t(v.body[0]);
    // Read as single bytes whatever the string mode of the image.
    v.taskId = r.string(dir + 24, 0);
    const int32_t dirLength = r.word(dir);
    const int32_t g = r.word(dir + 4);
    // Records start right after the six body words, tables right after the directory.
    size_t record = body + 24;
    size_t table = dir + size_t(dirLength);
    for (int32_t i = 0; i < g && r.ok; ++i) {
        DecodedGrammar gr;
        gr.id = uint32_t(r.word(dir + size_t(r.word(dir + 8)) + size_t(i) * 4));
        // Names take two steps: this array gives an offset into the string area that directory
        // word 4 locates.
        const int32_t nameOffset = r.word(dir + size_t(r.word(dir + 12)) + size_t(i) * 4);
        gr.name = r.string(dir + size_t(r.word(dir + 16)) + size_t(nameOffset), mode);
        for (int k = 0; k < 28; ++k) gr.record[k] = r.word(record + size_t(k) * 4);
        for (int k = 0; k < 13; ++k) gr.table[k] = r.word(table + size_t(k) * 4);
        const int32_t n = gr.record[3];
        for (int32_t k = 0; k < gr.record[14]; ++k)
            gr.links.push_back(r.word(record + size_t(gr.record[15]) + size_t(k) * 4));
        // An offset of -1 marks an absent section, here and for words 17 and 18.
        if (gr.record[6] != -1)
            for (int32_t k = 0; k < n; ++k)
                gr.predecessors.push_back(r.word(record + size_t(gr.record[6]) + size_t(k) * 4));
        if (gr.record[18] != -1)
            for (int32_t k = gr.record[8]; k <= gr.record[9]; ++k)
                gr.finalCosts.push_back(r.word(record + size_t(gr.record[18]) + size_t(k - gr.record[8]) * 4));
        // Word strings: from word 4 up to word 6.
        for (size_t at = table + size_t(gr.table[4]); at < table + size_t(gr.table[6]) && r.ok;) {
            const std::string w = r.string(at, mode);
            // Ends at the word count in table word 2 even if bytes remain in the section.
            if (gr.words.size() == size_t(gr.table[2])) break;
            gr.words.push_back(w);
            at += (w.size() + 1) * (mode == 1 ? 2 : 1);
        }
        // Table word 11 is a size in bytes, hence the division.
        for (int32_t k = 0; k < gr.table[11] / 4; ++k)
            gr.homophones.push_back(r.word(table + size_t(gr.table[12]) + size_t(k) * 4));
        for (int32_t p = 0; p < n && r.ok; ++p) {
            DecodedNode node;
            const uint32_t w0 = uint32_t(r.word(record + size_t(gr.record[5]) + size_t(p) * 8));
            node.firstLink = uint32_t(r.word(record + size_t(gr.record[5]) + size_t(p) * 8 + 4));
            // The low 8 bits hold the count and the rest the first index: 0x00000503 means units
            // 5, 6 and 7.
            node.firstLeafeme = w0 >> 8;
            for (uint32_t k = 0; k < (w0 & 0xFF); ++k)
                node.leafemes.push_back(r.unit(record + size_t(gr.record[13]) + (node.firstLeafeme + k) * 2));
            // A negative entry ends the node's links. The weights are a parallel array, so the
            // same k indexes both.
            for (uint32_t k = node.firstLink; k < gr.links.size() && gr.links[k] >= 0; ++k) {
                node.links.push_back(gr.links[k]);
                if (gr.record[17] != -1) node.weights.push_back(r.word(record + size_t(gr.record[17]) + size_t(k) * 4));
            }
            // Only positions up to and including record word 7 have a word reference.
            if (p <= gr.record[7] && gr.record[3] > 0) {
                const uint32_t ref = uint32_t(r.word(table + size_t(gr.table[3]) + size_t(p) * 4));
                // An extern alternative prints as "<alt n>".
                auto wordAt = [&](uint32_t offset) {
                    if ((offset & 0xC0000000u) == 0xC0000000u)
                        return "<alt " + std::to_string(offset & 0x3FFFFFFFu) + ">";
                    return r.string(table + size_t(gr.table[4]) + offset, mode);
                };
                // Tested first because this value also has both top bits set and would otherwise
                // print as an alternative.
                if (ref == 0xFFFFFFFFu) {
                    node.words.push_back('-');
                } else if ((ref & 0xC0000000u) == 0x80000000u) {
                    // The low 30 bits index 32-bit words in the homophone area: 0x80000005 starts
                    // at word 5. A member count comes first, then 8 bytes per member, of which the
                    // first word is the reference.
                    const size_t at = table + size_t(gr.table[12]) + (ref & 0x3FFFFFFF) * 4;
                    const int32_t members = r.word(at);
                    for (int32_t m = 0; m < members && r.ok; ++m) {
                        if (m > 0) node.words += "|";
                        node.words += wordAt(uint32_t(r.word(at + 4 + size_t(m) * 8)));
                    }
                } else {
                    node.words = wordAt(ref);
                }
            }
            gr.nodes.push_back(node);
        }
        // Word 0 of a record and of a table is its own length, which leads to the next grammar's.
        record += size_t(gr.record[0]);
        table += size_t(gr.table[0]);
        v.grammars.push_back(gr);
    }
    // The last table must end exactly at the end of the image, so leftover bytes fail too.
    v.ok = r.ok && table == image.size();
    if (!v.ok) v.error = r.ok ? "length mismatch" : "read outside";
    return v;
}

// One line per node, such as "3: [12 7] -> 4 5@-20 word=yes F(0)": leafemes 12 and 7, links to 4
// and 5, the second weighted -20, and a final cost of 0.
std::string vocText(const DecodedGrammar& g) {
    std::string out;
    auto number = [&out](const char* before, long value) {
        out += before;
        out += std::to_string(value);
    };
    for (size_t p = 0; p < g.nodes.size(); ++p) {
        const DecodedNode& n = g.nodes[p];
        number("", long(p));
        out += ": [";
        for (size_t k = 0; k < n.leafemes.size(); ++k) number(k ? " " : "", n.leafemes[k]);
        out += "] ->";
        for (size_t k = 0; k < n.links.size(); ++k) {
            number(" ", n.links[k]);
            // Zero weights are left out, and the size test covers grammars decoded without
            // weights.
            if (k < n.weights.size() && n.weights[k] != 0) number("@", n.weights[k]);
        }
        if (!n.words.empty()) {
            out += " word=";
            out += n.words;
        }
        const int32_t pos = int32_t(p);
        // The range test comes before the subtraction because finalCosts holds entries only for
        // these positions.
        if (g.record[18] != -1 && pos >= g.record[8] && pos <= g.record[9]) {
            number(" F(", g.finalCosts[size_t(pos - g.record[8])]);
            out += ")";
        }
        out += "\n";
    }
    return out;
}

}  // namespace grammar
