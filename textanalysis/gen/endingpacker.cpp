// Ending trie layout: each node is followed by its records, then by its
// children's subtrees; its next sibling comes after the whole subtree.
#include "textanalysis/gen/endingpacker.h"

#include <algorithm>
#include <map>
#include <memory>

#include "textanalysis/inflection.h"

namespace dic::gen {

namespace {

// The records point into the caller's entries, so the trie must not outlive them.
struct Node {
    std::vector<const EndingEntry*> records;
    std::map<SjisChar, std::unique_ptr<Node>> children;
};

// Slots count from 1 at 0x82A0, so 0x82A9 gets slot 10 and slot 0 is never handed out. Characters
// from 0x82FF up share the last slot; -1 marks a first character the index cannot hold.
int indexSlot(SjisChar c) {
    if (c >= 0x82A0 && c <= 0x82F1) return c - 0x82A0 + 1;
    if (c >= 0x82FF) return kEndingIndexSlots - 1;
    return -1;
}

class Layout {
public:
    explicit Layout(std::string* error) : error_(error) {}

    // Writes the sibling chain `nodes` at the end of out; the offset of each node.
    bool writeChain(const std::map<SjisChar, std::unique_ptr<Node>>& nodes, std::vector<int>* offsets) {
        int previous = -1;
        for (const auto& [c, node] : nodes) {
            const int at = static_cast<int>(out.size());
            // The distance to the next sibling is known only once the node's whole subtree is
            // written, so it is patched in here. The last node keeps 0, which ends the chain.
            if (previous >= 0 && !setSibling(previous, at)) return false;
            if (offsets != nullptr) offsets->push_back(at);
            if (!writeNode(c, *node)) return false;
            previous = at;
        }
        return true;
    }

    std::vector<uint8_t> out;

private:
    bool fail(const std::string& what) {
        *error_ = what;
        return false;
    }

    bool setSibling(int node, int next) {
        const int distance = next - (node + 3);
        if (distance <= 0 || distance > 0x0FFF) return fail("ending trie: sibling offset past 12 bits");
        // The upper four bits share a byte with the record count, which must survive the patch:
        // node 200 and sibling 500 give 297 (0x129), stored as 1 in the low nibble and 0x29 in the
        // next byte.
        out[node + 3] = static_cast<uint8_t>((out[node + 3] & 0xF0) | (distance >> 8));
        out[node + 4] = static_cast<uint8_t>(distance & 0xFF);
        return true;
    }

    bool writeNode(SjisChar c, const Node& node) {
        if (node.records.size() > 15) return fail("ending trie: more than 15 records at one node");
        const int at = static_cast<int>(out.size());
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(node.records.size() << 4));
        out.push_back(0);
        for (const EndingEntry* e : node.records) {
            if (e->reading.size() > 255 - kEndingRecordHead) return fail("ending trie: reading too long");
            // The length byte covers the head too, and a reader steps to the next record by it, so
            // the six bytes pushed before the reading must match kEndingRecordHead.
            out.push_back(static_cast<uint8_t>(kEndingRecordHead + e->reading.size()));
            out.push_back(e->number);
            out.push_back(e->accentCode);
            out.push_back(static_cast<uint8_t>((e->phraseRow & 0x3F) | (e->standsAlone ? kEndingStandsAlone : 0) |
                                               (e->mayClose ? kEndingMayClose : 0)));
            out.push_back(e->compatibilityMask);
            out.push_back(e->costMask);
            out.insert(out.end(), e->reading.begin(), e->reading.end());
        }
        if (!node.children.empty()) {
            // Counted from the node's third byte, so its records use up the range: one 8-byte
            // record puts the child at 5 + 8 - 2 = 11.
            const int child = static_cast<int>(out.size()) - (at + 2);
            if (child > 255) return fail("ending trie: child offset past 8 bits");
            out[at + 2] = static_cast<uint8_t>(child);
            if (!writeChain(node.children, nullptr)) return false;
        }
        return true;
    }

    std::string* error_;
};

}  // namespace

std::vector<uint8_t> packEndingTable(const std::vector<EndingEntry>& entries, std::string* error) {
    Node root;
    for (const EndingEntry& e : entries) {
        if (e.key.empty() || indexSlot(e.key[0]) < 0 || e.number < 1 || e.number > 112) {
            *error = "ending entry: empty key, key outside the index or number outside 1..112";
            return {};
        }
        Node* node = &root;
        for (SjisChar c : e.key) {
            auto& child = node->children[c];
            if (!child) child = std::make_unique<Node>();
            node = child.get();
        }
        // Entries with the same key gather at one node in input order.
        node->records.push_back(&e);
    }
    Layout layout(error);
    // Room for the index comes first, so offsets count from the table's start and none is 0, the
    // mark of an empty slot.
    layout.out.assign(kEndingTrieStart, 0);
    std::vector<int> offsets;
    if (!layout.writeChain(root.children, &offsets)) return {};
    if (layout.out.size() > 0xFFFE) {
        *error = "ending trie: table past 16-bit offsets";
        return {};
    }
    std::vector<uint8_t> table = std::move(layout.out);
    int i = 0;
    for (const auto& entry : root.children) {
        const int slot = indexSlot(entry.first);
        // Of the characters sharing the last slot only the lowest is entered; the others follow it
        // in the sibling chain.
        if (readBe16(table.data() + slot * 2) == 0)
            writeBe16(table.data() + slot * 2, static_cast<uint16_t>(offsets[i]));
        ++i;
    }
    return table;
}

}  // namespace dic::gen
