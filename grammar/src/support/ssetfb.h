// Hash set with Fibonacci hashing: the bucket index is the top `bits` bits
// of hash * 0x9E3779B9; each bucket is a ListSet.
#pragma once

#include <cstdint>

#include "grammar/src/support/sset.h"

namespace grammar {

class FibHashSet final : public SetBase {
public:
    // Bucket count for a requested size: 2, doubled while below size, up to
    // 2^31 (bits 32, whose count wraps and is taken as 0x80000000).
    static uint32_t bucketsForSize(uint32_t size, uint8_t* bits);

    FibHashSet(SetHolder* owner, uint32_t size, uint32_t limit);
    ~FibHashSet() override;

    SetResult insert(SetElement* element, SetElement** out) override;
    SetResult add(SetElement* element) override { return insert(element, nullptr); }
    SetResult find(const SetElement* key, SetElement** out) override;
    SetResult remove(const SetElement* key, SetElement** out) override;
    SetResult get(SetElement** out) override;
    SetResult set(SetElement*) override { return SET_NOT_PROVIDED; }
    SetResult clear() override { return SET_OK; }
    SetResult createIterator(SetIterator** out) override;
    SetResult count(uint32_t* out) override {
        *out = count_;
        return SET_OK;
    }
    SetResult grow() override;

    uint32_t bucketIndex(uint32_t hash) const { return (hash * 0x9E3779B9u) >> shift_; }
    uint32_t bucketCount() const { return bucketCount_; }
    uint8_t bits() const { return bits_; }
    uint8_t shift() const { return shift_; }
    bool hasBuckets() const { return buckets_ != nullptr; }
    ListSet* bucket(uint32_t index) const { return &buckets_[index]; }

private:
    // A new bucket array of bucketCount_ lists; null when memory runs out.
    ListSet* allocateBuckets();
    static void deleteBuckets(ListSet* buckets);

    SetHolder* owner_;
    ListSet* buckets_ = nullptr;
    uint8_t shift_;
    uint8_t bits_;
    uint32_t bucketCount_;
    uint32_t limit_;
    uint32_t count_ = 0;
};

}  // namespace grammar
