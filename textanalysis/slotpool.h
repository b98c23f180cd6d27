// A fixed pool of records whose slots form one list linked by slot
// numbers: the slots in use first, in the order they were taken, then the
// free ones.
#pragma once

#include <cstdint>

namespace dic {

// R needs an `int16_t slot` member; taking a slot resets the record to R{}.
template <typename R, int N> class SlotPool {
public:
    static constexpr int kSlots = N;
    static constexpr int kNone = N;

    SlotPool() { reset(); }

    // Every slot free, in slot order. Slots from touched_ on still are,
    // but for the stray ones.
    void reset() {
        for (int s = 0; s < touched_; ++s) restore(s);
        for (int k = 0; k < strayCount_; ++k) restore(strays_[k]);
        strayCount_ = 0;
        head_ = 0;
        lastUsed_ = kNone;
        firstFree_ = 0;
        lastFree_ = N - 1;
        used_ = 0;
        touched_ = 0;
    }

    // The first free slot, made the last slot in use; null when none is free.
    R* take() {
        if (firstFree_ == kNone) return nullptr;
        const int s = firstFree_;
        firstFree_ = next_[s];
        if (firstFree_ == kNone) lastFree_ = kNone;
        lastUsed_ = s;
        touch(s);
        inUse_[s] = true;
        ++used_;
        records_[s] = kFresh;
        records_[s].slot = static_cast<int16_t>(s);
        return &records_[s];
    }

    // Unlinks a slot in use and appends it after the last free slot.
    void release(int s) {
        if (s < 0 || s >= N || !inUse_[s]) return;
        if (s == lastUsed_) lastUsed_ = prev_[s];  // kNone when it was the head
        touch(prev_[s]);
        touch(next_[s]);
        unlink(s);
        const int tail = lastFree_ != kNone ? lastFree_ : lastUsed_;
        touch(tail);
        prev_[s] = static_cast<int16_t>(tail);
        next_[s] = static_cast<int16_t>(kNone);
        if (tail != kNone) {
            next_[tail] = static_cast<int16_t>(s);
        } else {
            head_ = s;
        }
        if (firstFree_ == kNone) firstFree_ = s;
        lastFree_ = s;
        inUse_[s] = false;
        --used_;
    }

    R& at(int s) { return records_[s]; }
    const R& at(int s) const { return records_[s]; }
    int used() const { return used_; }
    bool inUse(int s) const { return s >= 0 && s < N && inUse_[s]; }
    int firstFree() const { return firstFree_; }
    int lastUsed() const { return lastUsed_; }
    // The slots in use, in the order they were taken.
    int firstUsed() const { return used_ > 0 ? head_ : kNone; }
    int nextUsed(int s) const { return s == lastUsed_ ? kNone : next_[s]; }

private:
    // Copied whole into a slot taken: fewer steps than building R{} field by field.
    static constexpr R kFresh{};

    // A release links the last slot, far beyond the slots taken: it is kept
    // as a stray so that reset() need not restore every slot before it.
    void touch(int s) {
        if (s < 0 || s >= N || s < touched_) return;
        if (s == touched_) {
            touched_ = s + 1;
            return;
        }
        for (int k = 0; k < strayCount_; ++k) {
            if (strays_[k] == s) return;
        }
        if (strayCount_ < kStrays) {
            strays_[strayCount_++] = static_cast<int16_t>(s);
        } else {
            touched_ = s + 1;
        }
    }
    void restore(int s) {
        prev_[s] = static_cast<int16_t>(s == 0 ? kNone : s - 1);
        next_[s] = static_cast<int16_t>(s + 1);
        inUse_[s] = false;
    }
    void unlink(int s) {
        const int p = prev_[s];
        const int n = next_[s];
        if (p != kNone) {
            next_[p] = static_cast<int16_t>(n);
        } else {
            head_ = n;
        }
        if (n != kNone && n < N) prev_[n] = static_cast<int16_t>(p);
    }

    R records_[N];
    int16_t prev_[N];
    int16_t next_[N];
    bool inUse_[N];
    int head_ = 0;  // first slot of the list (in use or, with none in use, free)
    int lastUsed_ = kNone;
    int firstFree_ = 0;
    int lastFree_ = N - 1;
    int used_ = 0;
    int touched_ = N;  // slots from here on are as reset() leaves them, but for the strays
    static constexpr int kStrays = 8;
    int16_t strays_[kStrays] = {};
    int strayCount_ = 0;
};

}  // namespace dic
