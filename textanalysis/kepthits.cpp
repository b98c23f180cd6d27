#include "textanalysis/kepthits.h"

#include <algorithm>
#include <new>

namespace dic {

void KeptHits::use(const Key& key) {
    if (valid_ && key == key_) return;
    forget();
    key_ = key;
    valid_ = true;
}

void KeptHits::forget() {
    valid_ = false;
    std::fill(std::begin(spans_), std::end(spans_), Span{});
    used_ = 0;
}

const MorphCandidate* KeptHits::find(int position, int* count) const {
    if (!valid_ || position < 0 || position >= kPositions || spans_[position].from < 0) return nullptr;
    *count = spans_[position].count;
    return store_.get() + spans_[position].from;
}

void KeptHits::keep(int position, const MorphCandidate* hits, int count) {
    if (!valid_ || position < 0 || position >= kPositions || spans_[position].from >= 0) return;
    if (store_ == nullptr && !allocationFailed_) {
        store_.reset(new (std::nothrow) MorphCandidate[kCandidateSlots]);
        allocationFailed_ = store_ == nullptr;
    }
    if (store_ == nullptr || count < 0 || used_ + count > kCandidateSlots) return;
    std::copy(hits, hits + count, store_.get() + used_);
    spans_[position] = {static_cast<int16_t>(used_), static_cast<int16_t>(count)};
    used_ += count;
}

}  // namespace dic
