#include "textanalysis/unittable.h"

namespace dic {

size_t UnitIndex::startFor(const UnitTable& units, SjisChar first) {
    if (!built_ || units.data != data_ || units.size != size_) build(units);
    return sorted_ ? starts_[first >> 8] : 0;
}

// Walks the records as a lookup does; a malformed record ends every lookup
// that reaches it, so the buckets past it start there.
void UnitIndex::build(const UnitTable& units) {
    data_ = units.data;
    size_ = units.size;
    built_ = true;
    sorted_ = true;
    const uint8_t* t = units.data;
    size_t off = 0;
    int filled = 0;  // buckets below this one have their start
    SjisChar previous = 0;
    while (t != nullptr && off + 4 <= units.size) {
        const int keyLength = t[off + 2];
        const size_t length = 4 + static_cast<size_t>(keyLength) * 2 + t[off + 3];
        if (keyLength == 0 || off + length > units.size) break;
        const SjisChar first = readBe16(t + off + 4);
        if (first < previous) {
            sorted_ = false;
            return;
        }
        previous = first;
        for (; filled <= (first >> 8); ++filled) starts_[filled] = static_cast<uint32_t>(off);
        off += length;
    }
    for (; filled < kBuckets; ++filled) starts_[filled] = static_cast<uint32_t>(off);
}

}  // namespace dic
