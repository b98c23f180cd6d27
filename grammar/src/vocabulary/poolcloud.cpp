/*
 * Searches the loaded pools as one dictionary and hands out a matching entry as a handle, from
 * which getBaseform reads phones or, through the labeler, leafemes. Translation lays the phones
 * into a reusable window with context cells on both sides; the window is sized once from the
 * labeler, so a labeler must be bound before the first translation.
 */
#include "grammar/src/vocabulary/poolcloud.h"

#include <algorithm>
#include <new>

#include "grammar/src/support/compilerstate.h"

namespace grammar {

int PoolCloud::addPool(const EduCollection* collection) {
    if (pools_.size() >= size_t(POOL_MAX_POOLS)) return -2;
    std::unique_ptr<BaseformPool> pool(grammarNew<BaseformPool>());
    if (pool == nullptr) return -2;
    if (pool->open(collection, compilerStringMode()) != POOL_OK) return -3;
    // If the vector cannot grow, pool still owns the object and frees it on return.
    try {
        pools_.push_back(std::move(pool));
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return int(pools_.size()) - 1;
}

BaseformPool* PoolCloud::pool(int index) const {
    return index >= 0 && size_t(index) < pools_.size() ? pools_[size_t(index)].get() : nullptr;
}

int32_t PoolCloud::findSpelling(int mode, const void* spelling) {
    int32_t position = -1;
    if (spelling == nullptr) {
        BaseformPool* p = pool(current_);
        if (p == nullptr || p->next(&position) != POOL_OK) return -1;
        return int32_t(uint32_t(current_) << 24 | uint32_t(position));
    }
    for (int i = int(pools_.size()) - 1; i >= 0; --i)
        if (pools_[size_t(i)]->search(spelling, mode, &position) == POOL_OK) {
            // Changed only on a hit, so a later null spelling continues in this pool even after
            // failed searches.
            current_ = i;
            // Pool 2 at position 5 gives 0x02000005; getBaseform splits it again with a shift by
            // 24 and the mask 0xFFFFFF.
            return int32_t(uint32_t(i) << 24 | uint32_t(position));
        }
    return -1;
}

int PoolCloud::getBaseform(int32_t handle, uint16_t* out, int capacity, int translate) {
    if (handle < 0) return 0;
    const BaseformPool* p = pool(int(uint32_t(handle) >> 24));
    const uint8_t* baseform = p != nullptr ? p->baseformAt(int32_t(handle & 0xFFFFFF)) : nullptr;
    if (baseform == nullptr || baseform[0] == 0) return 0;
    const int n = baseform[0];
    if (translate == 0) {
        if (n > capacity) return -1;
        for (int i = 0; i < n; ++i) out[i] = baseform[1 + i];
        return n;
    }
    return translatePhones(baseform + 1, n, out, capacity);
}

int PoolCloud::prepareContext() {
    if (labeler_ == nullptr || !labeler_->bound()) return -10;
    if (!window_.empty()) return 0;
    labeler_->contextWidths(&left_, &right_);
    cellsPerPhone_ = labeler_->pairMode() ? 2 : 1;
    try {
        // Sized for the longest baseform, so layAndTranslate has no need to grow it. It must be
        // filled before resetContext, which calls back here while the window is empty.
        window_.assign(size_t(left_ + cellsPerPhone_ * POOL_MAX_PHONES + right_), 0);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return -10;
    }
    resetContext();
    return 0;
}

void PoolCloud::resetContext() {
    if (window_.empty() && prepareContext() != 0) return;
    std::fill(window_.begin(), window_.end(), uint16_t(0));
    if (left_ > 0) window_[size_t(left_ - 1)] = labeler_->boundaryValue();
}

int PoolCloud::translatePhones(const uint8_t* phones, int count, uint16_t* out, int capacity) {
    if (window_.empty() && prepareContext() != 0) return -1;
    if (count < 0 || count > POOL_MAX_PHONES || (phones == nullptr && count > 0)) return -1;
    return layAndTranslate(phones, count, out, capacity);
}

int PoolCloud::layAndTranslate(const uint8_t* phones, int count, uint16_t* out, int capacity) {
    resetContext();
    const int32_t phoneLimit = labeler_->phoneCount();
    // With left_ 2 and two cells per phone, phone 1 lands in cell 4 and cell 5 keeps the 0 from
    // resetContext, which also clears what a longer earlier baseform left behind.
    for (int i = 0; i < count; ++i) {
        if (phones[i] >= phoneLimit) return -1;
        window_[size_t(left_ + cellsPerPhone_ * i)] = phones[i];
    }
    return labeler_->translate(left_, cellsPerPhone_ * count, window_.data(), int(window_.size()), out, capacity);
}

}  // namespace grammar
