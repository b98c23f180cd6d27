#include "grammar/src/support/ssetfb.h"

#include <cstddef>
#include <new>

namespace grammar {

namespace {

// The bucket array is one tagged block: a count word (padded to keep the
// lists aligned), then the lists.
constexpr size_t kArrayHeader = alignof(std::max_align_t);

uint32_t& arrayCount(ListSet* buckets) {
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(buckets) - kArrayHeader);
}

}  // namespace

uint32_t FibHashSet::bucketsForSize(uint32_t size, uint8_t* bits) {
    uint32_t count = 2;
    uint8_t b = 1;
    while (count < size && b < 32) {
        count <<= 1;  // unsigned: wraps to 0 at bits 32
        ++b;
        if (count == 0) break;
    }
    if (count == 0) count = 0x80000000u;
    *bits = b;
    return count;
}

FibHashSet::FibHashSet(SetHolder* owner, uint32_t size, uint32_t limit) : owner_(owner), limit_(limit) {
    bucketCount_ = bucketsForSize(size, &bits_);
    shift_ = uint8_t(32 - bits_);
    buckets_ = allocateBuckets();
}

FibHashSet::~FibHashSet() { deleteBuckets(buckets_); }

ListSet* FibHashSet::allocateBuckets() {
    const uint64_t bytes = kArrayHeader + uint64_t(bucketCount_) * sizeof(ListSet);
    if (bytes > SIZE_MAX) return nullptr;
    Arena* arena = owner_ != nullptr ? owner_->getArena() : nullptr;
    auto* block = static_cast<uint8_t*>(allocTagged(size_t(bytes), arena));
    if (block == nullptr) return nullptr;
    auto* buckets = reinterpret_cast<ListSet*>(block + kArrayHeader);
    arrayCount(buckets) = bucketCount_;
    for (uint32_t i = 0; i < bucketCount_; ++i) ::new (&buckets[i]) ListSet(owner_);
    return buckets;
}

void FibHashSet::deleteBuckets(ListSet* buckets) {
    if (buckets == nullptr) return;
    const uint32_t n = arrayCount(buckets);
    for (uint32_t i = 0; i < n; ++i) buckets[i].~ListSet();
    freeTagged(reinterpret_cast<uint8_t*>(buckets) - kArrayHeader);
}

SetResult FibHashSet::insert(SetElement* element, SetElement** out) {
    const SetResult r = buckets_[bucketIndex(element->hash())].insert(element, out);
    if (r == SET_OK) ++count_;
    if (limit_ > 2 * bucketCount_ && count_ > bucketCount_ / 8 * 7) {
        // The insertion's own result stands unless the growth failed.
        const SetResult g = grow();
        if (g != SET_OK) return g;
    }
    return r;
}

SetResult FibHashSet::find(const SetElement* key, SetElement** out) {
    return buckets_[bucketIndex(key->hash())].find(key, out);
}

SetResult FibHashSet::remove(const SetElement* key, SetElement** out) {
    const SetResult r = buckets_[bucketIndex(key->hash())].remove(key, out);
    if (r == SET_OK) --count_;
    return r;
}

SetResult FibHashSet::get(SetElement** out) {
    if (out != nullptr) *out = nullptr;
    return SET_NOT_PROVIDED;
}

SetResult FibHashSet::createIterator(SetIterator** out) {
    *out = nullptr;
    return SET_NOT_PROVIDED;
}

SetResult FibHashSet::grow() {
    if (2 * bucketCount_ == 0) return SET_OK;
    const uint32_t oldCount = bucketCount_;
    ListSet* old = buckets_;
    ++bits_;
    --shift_;
    bucketCount_ *= 2;
    ListSet* fresh = allocateBuckets();
    if (fresh == nullptr) {
        // Keep the old array: the set stays complete and usable.
        --bits_;
        ++shift_;
        bucketCount_ = oldCount;
        return SET_NO_MEMORY;
    }
    buckets_ = fresh;
    // Taking from the back and pushing to the front keeps the relative order
    // of the elements that share a new bucket. Cells are relinked, not
    // reallocated, so the move cannot fail halfway.
    for (uint32_t i = 0; i < oldCount; ++i) {
        ListSet& from = old[i];
        while (ListSetCell* c = from.tail()) {
            SetElement* e = nullptr;
            c->get(&e);
            from.moveBackCellToFront(fresh[bucketIndex(e->hash())]);
        }
    }
    deleteBuckets(old);
    return SET_OK;
}

}  // namespace grammar
