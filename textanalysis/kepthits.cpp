/*
 * Keeps the hits of one key at a time: a changed key empties the span table and rewinds the store,
 * whose memory is allocated once and then reused.
 */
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

bool KeptHits::allocate() {
    if (!allocationFailed_) {
        store_.reset(new (std::nothrow) MorphCandidate[kCandidateSlots]);
        allocationFailed_ = store_ == nullptr;
    }
    return store_ != nullptr;
}

}  // namespace dic
