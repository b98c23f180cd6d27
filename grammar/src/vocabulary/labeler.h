// Phone-to-leafeme translation by the decision trees of a labeler block
// (32-bit little-endian words; table offsets are bytes from the block start).
#pragma once

#include <cstddef>
#include <cstdint>

namespace grammar {

// Block words the system reads.
inline constexpr int LBL_PHONES = 1;
inline constexpr int LBL_SILENCE = 7;
inline constexpr int LBL_PERIOD = 8;
inline constexpr int LBL_BOUNDARY = 9;
inline constexpr int LBL_PAIR_MODE = 10;
inline constexpr int LBL_TREE_LISTS = 24;
inline constexpr int LBL_QUESTIONS = 29;
inline constexpr int LBL_NODES = 30;
inline constexpr int LBL_ROOTS = 31;
inline constexpr int LBL_LIST_STARTS = 32;
inline constexpr int LBL_HEADER_WORDS = 40;
// Context widths above this are refused at binding.
inline constexpr int LBL_MAX_CONTEXT = 255;

class Labeler {
public:
    // Records the block (which must stay in memory). 0, or -1 when the
    // block is too short for its header, a table offset lies outside it,
    // node 0 or the list starts do not fit, or a header value is out of range.
    int bind(const void* block, size_t bytes);
    bool bound() const { return block_ != nullptr; }
    const void* block() const { return block_; }
    size_t blockBytes() const { return bytes_; }

    void contextWidths(int* left, int* right) const;
    int32_t word(int index) const;
    int32_t phoneCount() const { return word(LBL_PHONES); }
    int32_t silencePhone() const { return word(LBL_SILENCE); }
    int32_t periodPhone() const { return word(LBL_PERIOD); }
    uint16_t boundaryValue() const { return uint16_t(word(LBL_BOUNDARY)); }
    bool pairMode() const { return word(LBL_PAIR_MODE) != 0; }

    // Translates cells [first, first + count) of a window of windowCells
    // cells; context questions may look anywhere inside the window. Writes
    // at most capacity leafemes; their count, or -1 when the data is
    // malformed (an index outside the block or the window, a looping tree)
    // or the output does not fit.
    int translate(int first, int count, const uint16_t* window, int windowCells, uint16_t* out, int capacity) const;

private:
    bool readWord(size_t offset, int32_t* value) const;
    bool readShort(size_t offset, int16_t* value) const;
    // Leafeme of tree t for the cell at index; false on malformed data.
    bool walk(int32_t root, int index, const uint16_t* window, int windowCells, uint16_t* leafeme) const;
    // The root node of tree t (0 = none); false when outside the block.
    bool rootOf(int32_t t, int32_t* root) const;

    const uint8_t* block_ = nullptr;
    size_t bytes_ = 0;
    int left_ = 0;
    int right_ = 0;
    uint32_t nodeCount_ = 0;
};

}  // namespace grammar
