// Log-domain weights: log10 of a probability in units of 1e-8, with the
// conversions and the table-driven log-add and log-subtract; and the two
// sets of state numbers of the automaton algorithms.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace grammar {

using Weight = int32_t;
// Probability 0; never produced by arithmetic on other values.
inline constexpr Weight LOG_ZERO = INT32_MIN;
inline constexpr Weight WEIGHT_ONE = 100000000;  // one decade

// 32-bit two's-complement arithmetic where weights are combined by plain
// integer addition or subtraction.
inline int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// Sums and differences of weights held to the range arithmetic may give,
// above log zero: a drifting weight that wrapped would turn into a large
// positive one.
inline Weight saturatedWeight(int64_t w) { return Weight(std::clamp<int64_t>(w, int64_t(INT32_MIN) + 1, INT32_MAX)); }
inline Weight saturatingAdd(Weight a, Weight b) { return saturatedWeight(int64_t(a) + b); }
inline Weight saturatingSub(Weight a, Weight b) { return saturatedWeight(int64_t(a) - b); }

// Sizes the log tables must have: M is read at 0..900, A and S at 0..8000.
inline constexpr int32_t WARITH_M_SIZE = 901;
inline constexpr int32_t WARITH_A_SIZE = 8001;
inline constexpr int32_t WARITH_S_SIZE = 8001;

// Records the log tables of a labeler block (32-bit little-endian words;
// words 20 to 22 the lengths of M, A and S, words 37 to 39 their byte
// offsets in the block). A null block gives 0 and leaves the tables as they
// were. A block without the tables, with a table shorter than the
// arithmetic reads or lying outside the block, leaves the tables absent and
// gives -62.
int warithInit(const void* labelerBlock, size_t blockBytes);
bool warithTablesPresent();

// A decimal number in the given string mode: its Weight (scale 0) or the
// integer number x scale (scale not 0); LOG_ZERO for malformed text. With
// scale 0 and no log tables the result is LOG_ZERO.
Weight warithParse(int mode, const void* text, int32_t scale);
// log10(n); LOG_ZERO for n <= 0 (and without log tables).
Weight warithFromInt(int32_t n);
// x = log10(10^x + 10^y). Without log tables the larger value stands in
// where the table would be read.
void warithLogAdd(Weight* x, Weight y);
// result = log10(10^x - 10^y); LOG_ZERO when y > x. Without log tables x
// stands in where the table would be read.
void warithLogSub(Weight x, Weight* result, Weight y);
// The same into x, which stays LOG_ZERO when it is LOG_ZERO.
void warithLogSubInPlace(Weight* x, Weight y);
double warithToDouble(Weight w);
// Weights at most this far apart count as one.
constexpr int64_t kCloseWeights = 9999;
bool weightsClose(Weight a, Weight b);
// The lowest weight close to w: where a search of weights in order starts.
inline Weight lowestClose(Weight w) { return Weight(std::max<int64_t>(int64_t(w) - kCloseWeights, INT32_MIN)); }

struct LabelPair {
    int32_t label;
    int32_t tag;
};
bool labelPairEquals(int32_t label, int32_t tag, const LabelPair& pair);

// Entry [p * 256 + b]: distance from bit p to the lowest set bit of b at or
// above p, or -8 when there is none.
constexpr std::array<int8_t, 8 * 256> warithMakeNextBit() {
    std::array<int8_t, 8 * 256> t{};
    for (int p = 0; p < 8; ++p)
        for (int b = 0; b < 256; ++b) {
            int8_t d = -8;
            for (int q = p; q < 8; ++q)
                if (b & (1 << q)) {
                    d = int8_t(q - p);
                    break;
                }
            t[size_t(p * 256 + b)] = d;
        }
    return t;
}
inline constexpr std::array<int8_t, 8 * 256> warithNextBit = warithMakeNextBit();

// A bit vector that can be emptied while it is read.
class BitSet {
public:
    explicit BitSet(int32_t capacityBits = 0);
    ~BitSet();
    BitSet(const BitSet&) = delete;
    BitSet& operator=(const BitSet&) = delete;

    // Resets minimum and maximum; a larger capacity grows the arrays.
    // False when memory runs out (size 0 if there were no arrays yet).
    bool init(int32_t capacityBits);
    // False for a bit outside the capacity (nothing is stored).
    bool add(int32_t bit);
    bool contains(int32_t bit) const;
    void clear();

    int32_t sizeBytes() const { return size_; }
    int32_t count() const { return count_; }
    int32_t minimum() const { return min_; }
    int32_t maximum() const { return max_; }

private:
    friend class BitSetIterator;
    int32_t size_ = 0;
    int32_t count_ = 0;
    uint8_t* bits_ = nullptr;
    uint8_t* presence_ = nullptr;
    int32_t min_ = 0;
    int32_t max_ = 0;
};

// Reads set bits in ascending order; in clear mode the set is empty (and
// reusable) once next has returned -1.
class BitSetIterator {
public:
    BitSetIterator(BitSet& set, bool clearMode);
    int32_t next();

private:
    void finishByte();

    BitSet* set_;
    int32_t byte_ = 0;
    int32_t base_ = 0;
    uint16_t position_ = 9;
    uint8_t clear_;
    bool empty_;
    int32_t remaining_ = 0;
};

// A growable sorted set of state numbers (ascending unsigned order, no
// duplicates) in a heap block of a multiple of 16 words whose first word
// is the count.
class SortedIntSet {
public:
    SortedIntSet();
    // Takes the bits of the set, which is emptied.
    explicit SortedIntSet(BitSet& bits);
    ~SortedIntSet();
    SortedIntSet(const SortedIntSet&) = delete;
    SortedIntSet& operator=(const SortedIntSet&) = delete;

    // 1-based position of the value, inserting it when absent; 0 when the
    // block cannot grow (out-of-memory flag set).
    int32_t insert(int32_t value);
    // 1-based position, or 0.
    int32_t find(int32_t value) const;
    // Inserts at index (0-based); false when the block cannot grow.
    bool insertAt(int32_t value, int32_t index);
    // 0 when absent, else the new count plus one.
    int32_t remove(int32_t value);
    // False when memory runs out (the set is unchanged).
    bool assign(const SortedIntSet& other);
    void clear();
    // The element at index, advancing index; -1 after the last.
    int32_t next(int32_t& index) const;

    int32_t count() const { return block_ != nullptr ? int32_t(block_[0]) : 0; }
    int32_t at(int32_t index) const { return int32_t(block_[1 + index]); }
    // Words of the block, the count word included.
    int32_t blockWords() const { return words_; }

private:
    // Bisection: 1-based position when found, else 0 with *slot the
    // insertion index.
    int32_t search(uint32_t value, int32_t* slot) const;
    bool replaceBlock(int32_t words);

    uint32_t* block_ = nullptr;
    int32_t words_ = 0;
};

}  // namespace grammar
