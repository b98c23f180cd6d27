/*
 * Gives each distinct text a small, stable index and converts the set to and from one packed run
 * of terminated strings. Texts are handled as arrays of 16-bit units in both string modes;
 * unitKey() brings a caller's text into that form for hashing and comparison. storeAt() copies the
 * units into large blocks, points entries_ at the copy and records the index in an open-addressing
 * hash table. The string mode must stay the same while a set holds texts, because stored units are
 * read back according to it.
 */
#include "grammar/src/support/stringset.h"

#include <algorithm>
#include <cstring>

#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace {

constexpr uint32_t kScratchUnits = 100;
constexpr uint32_t kFirstBlockUnits = 256;
constexpr uint32_t kLargestBlockUnits = 8192;
// The slot count has to stay a power of two, because lookups use slotCount_ - 1 as a mask.
constexpr uint32_t kFirstSlots = 16;

// Bytes of a text of the mode before its terminator, read byte by byte (a
// packed table need not be aligned for 16-bit loads).
size_t textBytes(int mode, const void* text) {
    const auto* p = static_cast<const uint8_t*>(text);
    size_t n = 0;
    if (mode == 1) {
        while (p[n] != 0 || p[n + 1] != 0) n += 2;
    } else {
        while (p[n] != 0) ++n;
    }
    return n;
}

// A unit of a key; a caller's UTF-16 text need not be aligned.
uint16_t unitAt(const uint16_t* units, size_t k) {
    uint16_t u;
    std::memcpy(&u, reinterpret_cast<const uint8_t*>(units) + 2 * k, sizeof u);
    return u;
}

// Runs up to the first zero unit, so keys must end in one whole zero unit even in single-byte
// mode.
uint32_t hashUnits(const uint16_t* units) {
    uint32_t h = 2166136261u;
    for (size_t k = 0; const uint16_t u = unitAt(units, k); ++k) h = (h ^ u) * 16777619u;
    return h;
}

// The mismatch test comes first: a stored text that ends early differs there, and nothing behind
// its terminator is read.
bool sameUnits(const uint16_t* stored, const uint16_t* key) {
    for (size_t k = 0;; ++k) {
        const uint16_t u = unitAt(key, k);
        if (stored[k] != u) return false;
        if (u == 0) return true;
    }
}

// Doubles an array of n elements to `grown`, the new part zeroed; false
// when memory ran out (the array is then unchanged).
template <typename T> bool growArray(T*& array, int n, int grown) {
    auto* fresh = static_cast<T*>(grammarAlloc(sizeof(T) * size_t(grown)));
    if (fresh == nullptr) return false;
    std::memset(static_cast<void*>(fresh), 0, sizeof(T) * size_t(grown));
    if (n > 0) std::memcpy(static_cast<void*>(fresh), array, sizeof(T) * size_t(n));
    grammarFree(array);
    array = fresh;
    return true;
}

}  // namespace

// Counts the closing zero unit. In single-byte mode two characters share a unit: "ab" takes 2
// units, "abc" takes 3 with its last character padded by a zero byte.
uint32_t StringSet::storedUnits(int mode, const void* text) {
    const size_t n = textBytes(mode, text);
    return mode == 1 ? uint32_t(n / 2 + 1) : uint32_t((n + 1) / 2 + 1);
}

StringSet::StringSet(int capacity) {
    scratch_ = static_cast<uint16_t*>(grammarAlloc(kScratchUnits * 2));
    scratchUnits_ = scratch_ != nullptr ? kScratchUnits : 0;
    // capacity just reserves entries, as add() grows them on demand. If the scratch buffer fails,
    // no storage is made and add() returns -1 while slots_ is null.
    if (scratch_ == nullptr || !makeStorage(capacity < 0 ? 0 : capacity, 0)) compilerSetOutOfMemory();
}

StringSet::~StringSet() {
    dropStorage();
    grammarFree(scratch_);
}

bool StringSet::makeStorage(int capacity, uint32_t expected) {
    // Keeps the table at most half full for the expected count: 20 texts lead to 64 slots, since
    // half of 32 is too few.
    uint32_t slots = kFirstSlots;
    while (slots / 2 < expected) slots *= 2;
    slots_ = static_cast<int32_t*>(grammarAlloc(sizeof(int32_t) * slots));
    if (slots_ == nullptr) return false;
    // Filling with 0xFF bytes makes each slot -1, the mark of an empty one.
    std::memset(slots_, 0xFF, sizeof(int32_t) * slots);
    slotCount_ = slots;
    if (capacity > 0) {
        if (!growArray(entries_, 0, capacity)) return false;
        capacity_ = capacity;
    }
    return true;
}

// The blocks own the texts and entries_ merely points into them, so pointers obtained from get()
// die here. The scratch buffer survives because unpack() still needs it.
void StringSet::dropStorage() {
    grammarFree(entries_);
    entries_ = nullptr;
    grammarFree(slots_);
    slots_ = nullptr;
    slotCount_ = 0;
    indexed_ = 0;
    for (int b = 0; b < blockCount_; ++b) grammarFree(blocks_[b]);
    grammarFree(blocks_);
    blocks_ = nullptr;
    blockCount_ = blockCapacity_ = 0;
    blockUnits_ = blockUsed_ = 0;
    capacity_ = 0;
    count_ = 0;
}

// A UTF-16 text is returned as it is, a single-byte one is copied into scratch_. The result is
// thus valid only until the next call, and storeUnits() must copy it to keep it.
const uint16_t* StringSet::unitKey(const void* text) {
    const int mode = compilerStringMode();
    if (mode == 1) return static_cast<const uint16_t*>(text);
    const size_t n = std::strlen(static_cast<const char*>(text));
    const uint32_t units = uint32_t((n + 1) / 2 + 1);
    if (units > scratchUnits_) {
        auto* fresh = static_cast<uint16_t*>(grammarAlloc((units + kScratchUnits) * 2));
        if (fresh == nullptr) {
            compilerSetOutOfMemory();
            return nullptr;
        }
        grammarFree(scratch_);
        scratch_ = fresh;
        scratchUnits_ = units + kScratchUnits;
    }
    // Without the zeroing, the last unit of an odd-length text would carry a leftover byte and
    // equal texts would hash differently.
    std::memset(scratch_, 0, size_t(units) * 2);
    std::memcpy(scratch_, text, n);
    return scratch_;
}

// Probes slot after slot until it meets the text or an empty slot. The loop ends because at least
// half of the slots are empty.
int StringSet::find(const uint16_t* units) const {
    if (slotCount_ == 0) return -1;
    const uint32_t mask = slotCount_ - 1;
    for (uint32_t at = hashUnits(units) & mask;; at = (at + 1) & mask) {
        const int32_t index = slots_[at];
        if (index < 0) return -1;
        if (sameUnits(entries_[index], units)) return index;
    }
}

// Blocks are never moved or resized, so pointers in entries_ stay valid as more texts arrive; the
// unused tail of a full block is left behind.
uint16_t* StringSet::storeUnits(const uint16_t* units, uint32_t unitCount) {
    if (blockCount_ == 0 || blockUnits_ - blockUsed_ < unitCount) {
        if (blockCount_ == blockCapacity_) {
            const int grown = blockCapacity_ > 0 ? 2 * blockCapacity_ : 4;
            if (!growArray(blocks_, blockCount_, grown)) return nullptr;
            blockCapacity_ = grown;
        }
        // Block sizes double from 256 up to 8192 units. A text of 10000 units gets a block of
        // exactly that size, and the next block is 8192 again.
        uint32_t size = blockCount_ == 0 ? kFirstBlockUnits : std::min(2 * blockUnits_, kLargestBlockUnits);
        size = std::max(size, unitCount);
        auto* block = static_cast<uint16_t*>(grammarAlloc(size_t(size) * 2));
        if (block == nullptr) return nullptr;
        blocks_[blockCount_++] = block;
        blockUnits_ = size;
        blockUsed_ = 0;
    }
    uint16_t* copy = blocks_[blockCount_ - 1] + blockUsed_;
    std::memcpy(copy, units, size_t(unitCount) * 2);
    blockUsed_ += unitCount;
    return copy;
}

// Holds the table to half full: 16 slots take 8 texts, and the 9th doubles them to 32. Entries are
// hashed again because the mask has changed.
bool StringSet::ensureSlotRoom() {
    if (2 * uint64_t(indexed_ + 1) <= slotCount_) return true;
    const uint32_t grown = slotCount_ * 2;
    auto* fresh = static_cast<int32_t*>(grammarAlloc(sizeof(int32_t) * size_t(grown)));
    if (fresh == nullptr) return false;
    std::memset(fresh, 0xFF, sizeof(int32_t) * size_t(grown));
    const uint32_t mask = grown - 1;
    for (uint32_t k = 0; k < slotCount_; ++k)
        if (const int32_t index = slots_[k]; index >= 0) {
            uint32_t at = hashUnits(entries_[index]) & mask;
            while (fresh[at] >= 0) at = (at + 1) & mask;
            fresh[at] = index;
        }
    grammarFree(slots_);
    slots_ = fresh;
    slotCount_ = grown;
    return true;
}

// The caller must have made room for entries_[index], and raises count_ itself after success. Both
// allocations come before the entry is written, so a failure leaves entries_ and the indexed texts
// as they were.
bool StringSet::storeAt(int index, const uint16_t* units, uint32_t unitCount) {
    // A duplicate stays out of the index; the first equal text is the one
    // lookups find, but both indices keep their entries.
    const bool duplicate = find(units) >= 0;
    if (!duplicate && !ensureSlotRoom()) return false;
    const uint16_t* copy = storeUnits(units, unitCount);
    if (copy == nullptr) return false;
    entries_[index] = copy;
    if (!duplicate) {
        // The slot is worked out only now, since ensureSlotRoom() may have replaced the table.
        const uint32_t mask = slotCount_ - 1;
        uint32_t at = hashUnits(copy) & mask;
        while (slots_[at] >= 0) at = (at + 1) & mask;
        slots_[at] = index;
        ++indexed_;
    }
    return true;
}

bool StringSet::ensureEntryRoom() {
    if (count_ < capacity_) return true;
    const int grown = capacity_ > 0 ? 2 * capacity_ : 1;
    if (!growArray(entries_, count_, grown)) return false;
    capacity_ = grown;
    return true;
}

// Returns the existing index for a known text, otherwise the next free one. The result is -1 for
// null text, missing storage or a failed allocation, and count_ rises only once the text is
// stored.
int StringSet::add(const void* text) {
    if (text == nullptr || slots_ == nullptr) return -1;
    const uint16_t* units = unitKey(text);
    if (units == nullptr) return -1;
    if (const int found = find(units); found >= 0) return found;
    if (!ensureEntryRoom()) {
        compilerSetOutOfMemory();
        return -1;
    }
    const uint32_t unitCount = storedUnits(compilerStringMode(), text);
    if (!storeAt(count_, units, unitCount)) {
        compilerSetOutOfMemory();
        return -1;
    }
    return count_++;
}

// A string with null data is added as the empty text, unlike a null pointer, which is refused.
int StringSet::add(const SString& text) {
    static const uint16_t kEmpty = 0;
    return add(text.data() != nullptr ? text.data() : &kEmpty);
}

const void* StringSet::get(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    return entries_[index];
}

// Bytes of the packed form, terminator included and without the padding of the stored units. The
// index must be valid, as get() returns null for others.
uint32_t StringSet::stringBytes(int index) const {
    const int mode = compilerStringMode();
    return uint32_t(textBytes(mode, get(index))) + (mode == 1 ? 2 : 1);
}

int StringSet::packedSize() const {
    int total = 0;
    for (int i = 0; i < count_; ++i) total += int(stringBytes(i));
    return total;
}

// Writes the texts back to back and returns the bytes used, or -1 when one does not fit; those
// before it are already written by then. at never exceeds size, so the subtraction cannot wrap.
int StringSet::pack(void* buffer, size_t size) const {
    size_t at = 0;
    for (int i = 0; i < count_; ++i) {
        const uint32_t n = stringBytes(i);
        if (buffer == nullptr || size - at < n) return -1;
        std::memcpy(static_cast<uint8_t*>(buffer) + at, get(i), n);
        at += n;
    }
    return int(at);
}

// Writes where each text starts in the output of pack(), shifted by firstOffset, as 4 bytes with
// the lowest first on any host. For single-byte "ab" and "c" from 10 the entries are 10 and 13,
// and the result is 8.
int StringSet::offsets(void* table, size_t tableBytes, uint32_t firstOffset) const {
    if (size_t(count_) * 4 > tableBytes || (table == nullptr && count_ > 0)) return -1;
    auto* out = static_cast<uint8_t*>(table);
    uint32_t offset = firstOffset;
    for (int i = 0; i < count_; ++i) {
        for (int b = 0; b < 4; ++b) out[size_t(i) * 4 + size_t(b)] = uint8_t(offset >> (8 * b));
        offset += stringBytes(i);
    }
    return count_ * 4;
}

// Replaces the contents. The old storage goes first, so strings must not point into this set.
// length is in bytes.
int StringSet::unpack(const void* strings, size_t length) {
    dropStorage();
    const int mode = compilerStringMode();
    const auto* bytes = static_cast<const uint8_t*>(strings);
    const size_t unitSize = mode == 1 ? 2 : 1;
    const size_t slots = bytes == nullptr ? 0 : length / unitSize;
    int strings_n = 0;
    // Counts terminators, so bytes after the last one are ignored and an empty text counts too.
    // This bounds the loop below: each text it reads is known to end within the input.
    for (size_t i = 0; i < slots; ++i)
        if (bytes[i * unitSize] == 0 && (unitSize == 1 || bytes[i * unitSize + 1] == 0)) ++strings_n;
    if (!makeStorage(strings_n, uint32_t(strings_n))) {
        compilerSetOutOfMemory();
        return -1;
    }
    size_t at = 0;
    for (int index = 0; index < strings_n; ++index) {
        const void* text = bytes + at * unitSize;
        const size_t chars = textBytes(mode, text) / unitSize;
        const uint16_t* units = unitKey(text);
        // storeAt() is used instead of add() so that a repeated text keeps an index of its own and
        // the positions match the packed order.
        if (units == nullptr || !storeAt(index, units, storedUnits(mode, text))) {
            compilerSetOutOfMemory();
            return -1;
        }
        count_ = index + 1;
        at += chars + 1;
    }
    return 0;
}

}  // namespace grammar
