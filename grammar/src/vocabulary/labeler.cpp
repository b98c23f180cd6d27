/*
 * Turns phones into leafemes by walking binary decision trees held in one flat block. bind checks
 * the header and takes the context widths; translate then goes from a cell's value to its run of
 * tree numbers, from each tree to its root node, and down the nodes by asking about cells around
 * it. Only where the tables begin is settled at binding, so each later lookup checks its own
 * offset against the block size and a bad index ends in -1.
 */
#include "grammar/src/vocabulary/labeler.h"

#include <cstring>
#include <initializer_list>

#include "grammar/src/support/kruvocbytes.h"

namespace grammar {

bool Labeler::readWord(size_t offset, int32_t* value) const {
    // The offset is tested before the subtraction, which would wrap if it were larger. With 10
    // bytes, offset 7 leaves 3 and is refused.
    if (offset > bytes_ || bytes_ - offset < 4) return false;
    const uint8_t* p = block_ + offset;
    *value = int32_t(endian::read32le(p));
    return true;
}

bool Labeler::readShort(size_t offset, int16_t* value) const {
    if (offset > bytes_ || bytes_ - offset < 2) return false;
    *value = int16_t(endian::read16le(block_ + offset));
    return true;
}

int32_t Labeler::word(int index) const {
    int32_t v = 0;
    // An unbound block and an index past its end both read as 0, so a caller can't tell them from
    // a stored 0.
    return block_ != nullptr && readWord(size_t(index) * 4, &v) ? v : 0;
}

int Labeler::bind(const void* block, size_t bytes) {
    block_ = nullptr;
    bytes_ = 0;
    if (block == nullptr || bytes < size_t(LBL_HEADER_WORDS) * 4) return -1;
    const uint8_t* saved = static_cast<const uint8_t*>(block);
    // Set before the checks because word and the readers work on the members; fail has to undo it.
    block_ = saved;
    bytes_ = bytes;
    auto fail = [this]() {
        block_ = nullptr;
        bytes_ = 0;
        return -1;
    };
    for (int w : {LBL_TREE_LISTS, LBL_QUESTIONS, LBL_NODES, LBL_ROOTS, LBL_LIST_STARTS})
        if (word(w) < 0 || uint32_t(word(w)) >= bytes) return fail();
    const int32_t phones = word(LBL_PHONES);
    if (phones < 1 || phones > 65536 || word(LBL_SILENCE) < 0 || word(LBL_SILENCE) >= phones || word(LBL_PERIOD) < 0 ||
        word(LBL_PERIOD) >= phones || word(LBL_BOUNDARY) < 0 || word(LBL_BOUNDARY) > 0xFFFF)
        return fail();
    // A start entry for every phone and the one after it.
    int16_t s = 0;
    // Reading the last entry proves that the whole array fits: with 50 phones it is entry 50, at
    // byte 100 of the table.
    if (!readShort(size_t(word(LBL_LIST_STARTS)) + size_t(phones) * 2, &s)) return fail();
    int32_t l = 0;
    int32_t r = 0;
    const size_t nodes = size_t(word(LBL_NODES));
    // Node 0 is no tree node: its first two words hold the context range, so -3 and 2 give widths
    // 3 and 2.
    if (bytes - nodes < 16 || !readWord(nodes, &l) || !readWord(nodes + 4, &r)) return fail();
    if (l > 0 || l < -LBL_MAX_CONTEXT || r < 0 || r > LBL_MAX_CONTEXT) return fail();
    left_ = -l;
    right_ = r;
    // Whole 16-byte records up to the end of the block, so this is an upper bound that may take in
    // tables lying behind the nodes.
    nodeCount_ = uint32_t((bytes - nodes) / 16);
    return 0;
}

void Labeler::contextWidths(int* left, int* right) const {
    if (left != nullptr) *left = left_;
    if (right != nullptr) *right = right_;
}

bool Labeler::rootOf(int32_t t, int32_t* root) const {
    return t >= 0 && readWord(size_t(word(LBL_ROOTS)) + size_t(t) * 4, root);
}

bool Labeler::walk(int32_t root, int index, const uint16_t* window, int windowCells, uint16_t* leafeme) const {
    const size_t nodes = size_t(word(LBL_NODES));
    const size_t questions = size_t(word(LBL_QUESTIONS));
    int32_t node = root;
    // A walk longer than the node count must be a loop.
    for (uint32_t steps = 0; steps <= nodeCount_; ++steps) {
        if (node < 0 || uint32_t(node) >= nodeCount_) return false;
        int32_t w[4];
        for (int k = 0; k < 4; ++k)
            if (!readWord(nodes + size_t(node) * 16 + size_t(k) * 4, &w[k])) return false;
        // A question offset of -1 marks a leaf, whose last word is the leafeme.
        if (w[2] == -1) {
            *leafeme = uint16_t(w[3]);
            return true;
        }
        // For index 5 and w[3] = -2 the question is about cell 3; if that cell holds 7, byte w[2]
        // + 7 of the questions picks the child.
        const int64_t at = int64_t(index) + w[3];
        if (at < 0 || at >= windowCells || w[2] < 0) return false;
        const size_t q = questions + size_t(w[2]) + window[at];
        if (q >= bytes_) return false;
        node = block_[q] != 0 ? w[1] : w[0];
    }
    return false;
}

int Labeler::translate(int first, int count, const uint16_t* window, int windowCells, uint16_t* out,
                       int capacity) const {
    if (block_ == nullptr || first < 0 || count < 0 || first > windowCells || windowCells - first < count) return -1;
    const size_t lists = size_t(word(LBL_TREE_LISTS));
    const size_t starts = size_t(word(LBL_LIST_STARTS));
    int written = 0;
    for (int c = first; c < first + count; ++c) {
        const uint16_t v = window[c];
        int16_t from = 0;
        int16_t to = 0;
        if (!readShort(starts + size_t(v) * 2, &from) || !readShort(starts + size_t(v) * 2 + 2, &to) || from < 0)
            return -1;
        int32_t previousTree = -1;
        uint16_t previousLeafeme = 0;
        int32_t i = from;
        // The first entry is read even when from equals to, so a cell is silent only if that entry
        // has no tree or no root.
        do {
            int16_t t = 0;
            if (!readShort(lists + size_t(i) * 2, &t)) return -1;
            uint16_t leafeme = 0;
            bool have = false;
            // The same tree at the same cell must reach the same leaf, so the walk is skipped:
            // trees 4, 4, 9 take two walks for three leafemes. The test on i keeps a first entry
            // of -1 from matching the initial previousTree.
            if (i != from && t == previousTree) {
                leafeme = previousLeafeme;
                have = true;
            } else {
                int32_t root = 0;
                if (t >= 0 && !rootOf(t, &root)) return -1;
                if (t < 0 || root == 0) {
                    if (i == from) break;  // the cell yields nothing
                } else {
                    if (!walk(root, c, window, windowCells, &leafeme)) return -1;
                    have = true;
                }
            }
            if (have) {
                if (written >= capacity) return -1;
                out[written++] = leafeme;
                previousLeafeme = leafeme;
            }
            previousTree = t;
            ++i;
        } while (i < to);
    }
    return written;
}

}  // namespace grammar
