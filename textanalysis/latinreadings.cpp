/*
 * Caches readings in a two-way set-associative table. A lookup hashes the key to a set, answers
 * from the front slot on a hit, and otherwise brings the back slot forward, computing it first
 * when it holds another key. Keys the table cannot take share one scratch reading.
 */
#include "textanalysis/latinreadings.h"

#include <cstring>
#include <new>
#include <utility>

namespace dic {

void LatinReadings::reset(const AlphaRules* rules) {
    rules_ = rules;
    if (slots_ == nullptr) return;
    // Zero length alone empties a slot: the stale key and reading stay, as no empty key is ever
    // looked up.
    for (int s = 0; s < kSets * kWays; ++s) slots_[s].length = 0;
}

size_t LatinReadings::setOf(const char* key, size_t length) {
    // FNV-1a: cheap, and spreads the short keys well enough.
    uint32_t hash = 2166136261u;
    for (size_t k = 0; k < length; ++k) {
        hash ^= static_cast<unsigned char>(key[k]);
        hash *= 16777619u;
    }
    return hash & (kSets - 1);
}

bool LatinReadings::holds(const Slot& slot, const char* key, size_t length) {
    return slot.length == length && std::memcmp(slot.key, key, length) == 0;
}

void LatinReadings::compute(const char* key, Reading* out) const {
    *out = Reading{};
    out->morae = readLatinKey(key, *rules_, out->codes, kAlphaMaxMorae, &out->accent);
}

const LatinReadings::Reading& LatinReadings::read(const char* key, size_t length) {
    if (length == 0 || length > kMaxKey) {
        compute(key, &scratch_);
        return scratch_;
    }
    if (slots_ == nullptr && !allocationFailed_) {
        slots_.reset(new (std::nothrow) Slot[kSets * kWays]);
        // Remembered so that later calls go straight to the scratch reading instead of trying
        // again.
        allocationFailed_ = slots_ == nullptr;
    }
    if (slots_ == nullptr) {
        compute(key, &scratch_);
        return scratch_;
    }
    static_assert(kWays == 2, "a set is its front way and the one behind it");
    Slot* set = slots_.get() + setOf(key, length) * kWays;
    if (holds(set[0], key, length)) return set[0].reading;
    // The older way gives room, or moves to the front when it holds the key.
    if (!holds(set[1], key, length)) {
        compute(key, &set[1].reading);
        std::memcpy(set[1].key, key, length);
        set[1].length = static_cast<uint8_t>(length);
    }
    // The key just read is now in front, so the set's next miss overwrites the other one.
    std::swap(set[0], set[1]);
    return set[0].reading;
}

}  // namespace dic
