// BitSet and SortedIntSet of the weight unit.
#include <cstring>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/warith.h"

namespace grammar {

// ---- BitSet ------------------------------------------------------------

BitSet::BitSet(int32_t capacityBits) { init(capacityBits); }

BitSet::~BitSet() {
    grammarFree(bits_);
    grammarFree(presence_);
}

bool BitSet::init(int32_t capacityBits) {
    if (capacityBits < 0) capacityBits = 0;
    // Rounds up to whole bytes, so 10 bits take 2; the 64-bit sum keeps capacities near INT32_MAX
    // from overflowing.
    const int32_t bytes = int32_t((int64_t(capacityBits) + 7) / 8);
    if (bits_ == nullptr || bytes > size_) {
        // A larger capacity than the arrays hold needs new arrays; the bits
        // already set are kept.
        auto* bits = static_cast<uint8_t*>(grammarAlloc(size_t(bytes)));
        auto* presence = static_cast<uint8_t*>(grammarAlloc(size_t(bytes)));
        // Either allocation may have failed, so both are released and the arrays in use stay in
        // place.
        if (bits == nullptr || presence == nullptr) {
            grammarFree(bits);
            grammarFree(presence);
            compilerSetOutOfMemory();
            if (bits_ == nullptr) size_ = 0;
            min_ = size_ * 8;
            max_ = 0;
            return false;
        }
        std::memset(bits, 0, size_t(bytes));
        std::memset(presence, 0, size_t(bytes));
        if (bits_ != nullptr) {
            std::memcpy(bits, bits_, size_t(size_));
            std::memcpy(presence, presence_, size_t(size_));
        }
        grammarFree(bits_);
        grammarFree(presence_);
        bits_ = bits;
        presence_ = presence;
        size_ = bytes;
    }
    min_ = capacityBits;
    max_ = 0;
    return true;
}

// The limit is the allocated bytes, not the capacity asked for: a set made for 10 bits accepts 0
// to 15. Bit 19 lands in byte 2 under mask 8. Adding a bit twice succeeds without raising count_,
// on which SortedIntSet relies to size its block.
bool BitSet::add(int32_t bit) {
    if (bit < 0 || bit >= size_ * 8) return false;
    const int32_t byte = bit / 8;
    const uint8_t mask = uint8_t(1u << (bit % 8));
    if (bits_[byte] & mask) return true;
    bits_[byte] |= mask;
    // Marks the byte as occupied, which lets BitSetIterator pass over empty bytes without looking
    // at their bits.
    presence_[byte] = 1;
    ++count_;
    if (bit < min_) min_ = bit;
    if (bit > max_) max_ = bit;
    return true;
}

bool BitSet::contains(int32_t bit) const {
    return bit >= 0 && bit < size_ * 8 && (bits_[bit / 8] & (1u << (bit % 8))) != 0;
}

void BitSet::clear() {
    if (count_ != 0) {
        // add() widens min_ and max_ around each new bit, so the bytes outside that range need no
        // clearing.
        for (int32_t b = min_ / 8; b <= max_ / 8 && b < size_; ++b) bits_[b] = presence_[b] = 0;
    }
    count_ = 0;
    min_ = size_ * 8;
    max_ = 0;
}

// An empty set has min_ above max_, except at zero capacity where both are 0; hence the extra test
// of size_. Otherwise iteration starts right at the lowest bit: for min_ 19 that is byte 2, base
// 16, position 3.
BitSetIterator::BitSetIterator(BitSet& set, bool clearMode)
    : set_(&set), clear_(clearMode ? 1 : 0), empty_(set.max_ < set.min_ || set.size_ == 0) {
    if (!empty_) {
        byte_ = set.min_ / 8;
        base_ = byte_ * 8;
        position_ = uint16_t(set.min_ % 8);
        remaining_ = set.count_;
    }
}

void BitSetIterator::finishByte() {
    if (clear_ && !empty_) set_->bits_[byte_] = set_->presence_[byte_] = 0;
}

// Returns the bits in ascending order, then -1. In clear mode a byte is zeroed once its last bit
// has been handed out.
int32_t BitSetIterator::next() {
    if (empty_) return -1;
    for (;;) {
        const uint8_t bits = set_->bits_[byte_];
        if (position_ < 8) {
            // The table has one row of 256 byte values for each start position and gives the
            // distance to the next set bit, negative when there is none. From position 3, a
            // distance of 2 yields bit 5 and the next search starts at 6.
            const int8_t d = warithNextBit[size_t(position_) * 256 + bits];
            if (d >= 0) {
                const int32_t bit = position_ + d;
                position_ = uint16_t(bit + 1);
                if (remaining_ > 0) --remaining_;
                return base_ + bit;
            }
        }
        finishByte();
        // The set's maximum is read live, so bits added meanwhile are seen.
        const int32_t last = set_->max_ / 8 < set_->size_ ? set_->max_ / 8 : set_->size_ - 1;
        int32_t b = byte_ + 1;
        while (b <= last && set_->presence_[b] != 1) ++b;
        if (b > last) {
            // The visited bytes are zero by now, so the count and range are reset to match. A
            // caller that stops before -1 leaves them as they were.
            if (clear_) {
                set_->count_ = 0;
                set_->min_ = set_->size_ * 8;
                set_->max_ = 0;
            }
            position_ = 9;
            return -1;
        }
        byte_ = b;
        base_ = b * 8;
        position_ = 0;
    }
}

// ---- SortedIntSet ------------------------------------------------------

namespace {

constexpr int32_t kClassWords = 16;

// Words for the values plus the count word, rounded up to a multiple of 16: 15 values fit 16
// words, 16 values need 32.
int32_t wordsFor(int32_t count) { return (count + 16) / kClassWords * kClassWords; }

}  // namespace

SortedIntSet::SortedIntSet() { replaceBlock(kClassWords); }

// Drains the bit set: the iterator runs in clear mode, so bits is empty afterwards. If the block
// cannot be allocated, bits is left alone. The iterator's ascending order means no sorting is
// needed.
SortedIntSet::SortedIntSet(BitSet& bits) {
    if (!replaceBlock(wordsFor(bits.count()))) return;
    BitSetIterator it(bits, true);
    int32_t n = 0;
    for (int32_t b = it.next(); b >= 0; b = it.next()) {
        if (1 + n >= words_) break;  // cannot happen: the count bounds the bits
        block_[1 + n++] = uint32_t(b);
    }
    block_[0] = uint32_t(n);
}

SortedIntSet::~SortedIntSet() { grammarFree(block_); }

// Discards the old values and starts with count 0; on failure the old block remains. Word 0 of a
// block is the count, and the values follow in ascending order.
bool SortedIntSet::replaceBlock(int32_t words) {
    auto* fresh = static_cast<uint32_t*>(grammarAlloc(size_t(words) * 4));
    if (fresh == nullptr) {
        compilerSetOutOfMemory();
        return false;
    }
    fresh[0] = 0;
    grammarFree(block_);
    block_ = fresh;
    words_ = words;
    return true;
}

// Returns the 1-based position of the value, or 0 with its insertion index in slot, which is not
// written on a hit. Values compare as unsigned, so negative ones sort last. Looking for 8 in {3,
// 7, 9} probes 7, then 9, and leaves slot 2.
int32_t SortedIntSet::search(uint32_t value, int32_t* slot) const {
    int32_t lo = 0, hi = count();
    while (lo < hi) {
        const int32_t probe = int32_t(uint32_t(hi + lo - 1) >> 1);
        const uint32_t e = block_[1 + probe];
        if (e == value) return probe + 1;
        if (e > value)
            hi = probe;
        else
            lo = probe + 1;
    }
    *slot = hi;
    return 0;
}

int32_t SortedIntSet::find(int32_t value) const {
    int32_t slot = 0;
    return count() == 0 ? 0 : search(uint32_t(value), &slot);
}

// Returns the 1-based position whether the value was already there or is new; 0 means the
// allocation failed.
int32_t SortedIntSet::insert(int32_t value) {
    int32_t slot = 0;
    const int32_t found = count() == 0 ? 0 : search(uint32_t(value), &slot);
    if (found != 0) return found;
    return insertAt(value, slot) ? slot + 1 : 0;
}

// Does not check the order, so index must be the slot from search() or the binary search breaks.
bool SortedIntSet::insertAt(int32_t value, int32_t index) {
    const int32_t n = count();
    if (index < 0 || index > n) return false;
    // A block is full when n + 1 reaches a multiple of 16: the 15th value still fits 16 words, the
    // 16th moves the set to 32.
    if (block_ != nullptr && (n == 0 || (n + 1) % kClassWords != 0) && n + 1 < words_) {
        std::memmove(block_ + 1 + index + 1, block_ + 1 + index, size_t(n - index) * 4);
    } else {
        const int32_t words = (n + 17) / kClassWords * kClassWords;
        auto* fresh = static_cast<uint32_t*>(grammarAlloc(size_t(words) * 4));
        if (fresh == nullptr) {
            compilerSetOutOfMemory();
            return false;
        }
        if (n > 0) {
            // Copies around the new value, leaving a gap at index.
            std::memcpy(fresh + 1, block_ + 1, size_t(index) * 4);
            std::memcpy(fresh + 1 + index + 1, block_ + 1 + index, size_t(n - index) * 4);
        }
        grammarFree(block_);
        block_ = fresh;
        words_ = words;
    }
    block_[1 + index] = uint32_t(value);
    block_[0] = uint32_t(n + 1);
    return true;
}

int32_t SortedIntSet::remove(int32_t value) {
    int32_t slot = 0;
    const int32_t found = count() == 0 ? 0 : search(uint32_t(value), &slot);
    if (found == 0) return 0;
    const int32_t n = count();
    // found is 1-based, so block_ + found is the removed value itself, and the n - found values
    // behind it move down one word.
    std::memmove(block_ + found, block_ + found + 1, size_t(n - found) * 4);
    block_[0] = uint32_t(n - 1);
    return n;  // the new count plus one
}

bool SortedIntSet::assign(const SortedIntSet& other) {
    if (&other == this) return true;
    const int32_t n = other.count();
    // The block is also replaced when the counts fall in different groups of 16, so copying a
    // 3-value set over a 40-value one returns to 16 words.
    if (block_ == nullptr || count() / kClassWords != n / kClassWords || words_ < n + 1) {
        if (!replaceBlock(wordsFor(n))) return false;
    }
    if (n > 0) std::memcpy(block_ + 1, other.block_ + 1, size_t(n) * 4);
    block_[0] = uint32_t(n);
    return true;
}

void SortedIntSet::clear() {
    if (block_ == nullptr) return;
    if (count() > kClassWords) replaceBlock(kClassWords);  // on failure the old block stays
    block_[0] = 0;
}

// index is the caller's cursor, starting at 0. Removing the value just returned shifts the rest
// down, so the next call would skip one.
int32_t SortedIntSet::next(int32_t& index) const {
    if (index < 0 || index >= count()) return -1;
    return int32_t(block_[1 + index++]);
}

}  // namespace grammar
