// All loaded pronunciation pools searched as one dictionary (the pool added
// last first), and the phone window in which baseforms are translated by
// the bound labeler.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "grammar/src/vocabulary/labeler.h"
#include "grammar/src/vocabulary/rbsfpool.h"

namespace grammar {

// Phones a baseform may hold (its length is one byte).
inline constexpr int POOL_MAX_PHONES = 255;
// Pools a cloud can hold: the handle keeps the pool index in its top 8 bits
// and must stay non-negative.
inline constexpr int POOL_MAX_POOLS = 128;

class PoolCloud {
public:
    PoolCloud() = default;
    PoolCloud(const PoolCloud&) = delete;
    PoolCloud& operator=(const PoolCloud&) = delete;

    void setLabeler(Labeler* labeler) { labeler_ = labeler; }
    Labeler* labeler() const { return labeler_; }

    // Opens a pool on the collection (which the caller keeps) in the width
    // of the compiler string mode; its index, -2 without memory (or room),
    // -3 when a block is missing or inconsistent.
    int addPool(const EduCollection* collection);
    int poolCount() const { return int(pools_.size()); }
    BaseformPool* pool(int index) const;

    // Handle of the first entry with the spelling (pool index << 24 |
    // position), or -1. A null spelling continues the last successful
    // search in its pool.
    int32_t findSpelling(int mode, const void* spelling);
    // translate 0: the baseform's phones; translate 1: its leafemes. The
    // count written (at most capacity); 0 for an invalid handle or an empty
    // baseform, -1 when the translation fails or does not fit.
    int getBaseform(int32_t handle, uint16_t* out, int capacity, int translate);
    // Translates count phones (each below the labeler's phone count); the
    // leafeme count, or -1.
    int translatePhones(const uint8_t* phones, int count, uint16_t* out, int capacity);

    // Creates the window once; -10 without a bound labeler or memory.
    int prepareContext();
    // Boundary value next to the first phone, every other context cell 0.
    void resetContext();

private:
    int layAndTranslate(const uint8_t* phones, int count, uint16_t* out, int capacity);

    std::vector<std::unique_ptr<BaseformPool>> pools_;
    int current_ = -1;
    Labeler* labeler_ = nullptr;
    std::vector<uint16_t> window_;
    int left_ = 0;
    int right_ = 0;
    int cellsPerPhone_ = 1;
};

}  // namespace grammar
