/*
 * Finds lower-cased spellings in a pool by binary search and hands out pointers into its blocks,
 * copying nothing but the query. open checks the offsets up front, and the readers then index the
 * blocks without bounds checks. search leaves a cursor on the first match, and next moves it
 * through the neighbours that share the spelling. Spellings must be stored in ascending order of
 * their units, or the search misses entries.
 */
#include "grammar/src/vocabulary/rbsfpool.h"

#include <cstring>
#include <new>

#include "grammar/src/support/kruvocbytes.h"
#include "syslayer/ralchar.h"

namespace grammar {

uint32_t BaseformPool::offsetAt(const uint8_t* table, int32_t index) const {
    return endian::read32le(table + size_t(index) * 4);
}

// offset counts bytes while i counts units, and memcpy allows a two-byte unit to start at an odd
// address.
unsigned BaseformPool::spellingUnit(uint32_t offset, uint32_t i) const {
    if (mode_ == 1) {
        uint16_t u;
        std::memcpy(&u, spellings_ + offset + 2 * i, 2);
        return u;
    }
    return spellings_[offset + i];
}

int BaseformPool::open(const EduCollection* collection, int mode) {
    if (open_) return POOL_ALREADY_OPEN;
    uint32_t sizes[4] = {};
    const uint8_t* blocks[4] = {};
    const uint32_t ids[4] = {POOL_BLOCK_SPELLINGS, POOL_BLOCK_SPELLING_OFFSETS, POOL_BLOCK_BASEFORMS,
                             POOL_BLOCK_BASEFORM_OFFSETS};
    for (int i = 0; i < 4; ++i)
        if (collection == nullptr || eduGetBlockByID(collection, ids[i], &sizes[i], &blocks[i]) != EDU_RC_OK)
            return POOL_MISSING_BLOCK;
    if (sizes[1] != sizes[3] || sizes[1] % 4 != 0) return POOL_MALFORMED;
    const int32_t n = int32_t(sizes[1] / 4);
    const uint32_t width = mode == 1 ? 2 : 1;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t at = endian::read32le(blocks[1] + size_t(i) * 4);
        for (;; at += width) {
            // Comparing the remainder rather than at + width keeps the test free of wrap-around
            // near the 32-bit limit.
            if (at >= sizes[0] || sizes[0] - at < width) return POOL_MALFORMED;
            if (blocks[0][at] == 0 && (width == 1 || blocks[0][at + 1] == 0)) break;
        }
        const uint32_t b = endian::read32le(blocks[3] + size_t(i) * 4);
        // The length byte and its phones must both fit: with a block of 10 bytes and b at 7, the
        // length may be at most 2.
        if (b >= sizes[2] || sizes[2] - b - 1 < blocks[2][b]) return POOL_MALFORMED;
    }
    // Members change only after the checks have passed, so a failed open leaves the pool closed
    // and open may be called again.
    spellings_ = blocks[0];
    spellingBytes_ = sizes[0];
    spellingOffsets_ = blocks[1];
    baseforms_ = blocks[2];
    baseformBytes_ = sizes[2];
    baseformOffsets_ = blocks[3];
    count_ = n;
    mode_ = mode;
    open_ = true;
    current_ = -1;
    return POOL_OK;
}

int BaseformPool::compareAt(int32_t position) const {
    const uint32_t offset = offsetAt(spellingOffsets_, position);
    for (uint32_t i = 0;; ++i) {
        // The end of the query counts as a zero unit, so ab sorts before abc, and two spellings
        // are equal only when they end together.
        const unsigned q = i < query_.size() ? query_[i] : 0;
        const unsigned s = spellingUnit(offset, i);
        if (q != s) return q < s ? -1 : 1;
        if (q == 0) return 0;
    }
}

bool BaseformPool::sameSpelling(int32_t a, int32_t b) const {
    const uint32_t oa = offsetAt(spellingOffsets_, a);
    const uint32_t ob = offsetAt(spellingOffsets_, b);
    for (uint32_t i = 0;; ++i) {
        const unsigned x = spellingUnit(oa, i);
        if (x != spellingUnit(ob, i)) return false;
        if (x == 0) return true;
    }
}

int BaseformPool::search(const void* spelling, int mode, int32_t* position) {
    query_.clear();
    // The cursor is dropped first, so after a failed search next reports not found and does not
    // continue an older run.
    current_ = -1;
    if (position != nullptr) *position = -1;
    if (!open_ || spelling == nullptr) return POOL_NOT_FOUND;
    try {
        for (const void* p = spelling; ralCharGet(mode, p) != 0; p = ralCharNext(mode, p))
            query_.push_back(uint16_t(ralToLower(mode, ralCharGet(mode, p))));
    } catch (const std::bad_alloc&) {
        query_.clear();
        return POOL_NO_MEMORY;
    }
    int32_t lo = 0;
    int32_t hi = count_ - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int c = compareAt(mid);
        if (c == 0) {
            // The hit may land inside a run of equal spellings. With 4, 5 and 6 equal and mid at
            // 6, this steps back to 4, so that next can then yield 5 and 6.
            int32_t first = mid;
            while (first > 0 && sameSpelling(first - 1, mid)) --first;
            current_ = first;
            if (position != nullptr) *position = first;
            return POOL_OK;
        }
        if (c > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    query_.clear();
    return POOL_NOT_FOUND;
}

int BaseformPool::next(int32_t* position) {
    if (position != nullptr) *position = -1;
    if (current_ < 0) return POOL_NOT_FOUND;
    if (current_ + 1 >= count_ || !sameSpelling(current_, current_ + 1)) {
        current_ = -1;
        query_.clear();
        return POOL_NOT_FOUND;
    }
    ++current_;
    if (position != nullptr) *position = current_;
    return POOL_OK;
}

const uint8_t* BaseformPool::baseformAt(int32_t position) const {
    if (!open_ || position < 0 || position >= count_) return nullptr;
    return baseforms_ + offsetAt(baseformOffsets_, position);
}

int BaseformPool::entry(int32_t index, const void** spelling, const uint8_t** baseform) const {
    if (!open_ || index < 0 || index >= count_) return POOL_OUT_OF_RANGE;
    if (spelling != nullptr) *spelling = spellings_ + offsetAt(spellingOffsets_, index);
    if (baseform != nullptr) *baseform = baseformAt(index);
    return POOL_OK;
}

}  // namespace grammar
