/*
 * Remembers the candidates found for the rest of a piece, from a position to its end, so that the
 * same rest in a later piece need not be looked up again. use() sets the key the results hold for,
 * readPiece() must then take in the current piece, and find() and keep() work on its positions.
 * Slots point into two shared stores, one for character codes and one for hits, which fill up
 * until forget() empties everything at once.
 */
#include "textanalysis/suffixhits.h"

#include <algorithm>
#include <new>

#include "textanalysis/sentencebuffer.h"

namespace dic {

namespace {

constexpr int kSetBits = 13;
static_assert(SuffixHits::kSets == 1 << kSetBits);
static_assert(SuffixHits::kWays == 2, "a set is its front way and the one behind it");
static_assert(SuffixHits::kPositions > SentenceBuffer::kPieceSlots, "a rest's length fits a slot");

// The top 13 bits of the product give a set number from 0 to 8191.
size_t setOf(uint64_t hash) { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15u) >> (64 - kSetBits)); }

}  // namespace

void SuffixHits::use(const Key& key) {
    // Results found under another key do not apply, so a changed key empties the store.
    if (valid_ && key == key_) return;
    forget();
    key_ = key;
    valid_ = true;
}

void SuffixHits::forget() {
    if (slots_ != nullptr) std::fill_n(slots_.get(), kSets * kWays, Slot{});
    codesUsed_ = 0;
    pieceCodesAt_ = -1;
    hits_.clear();
}

bool SuffixHits::allocate() {
    if (allocationFailed_) return false;
    // Zeroed: every slot empty. The codes are written before they are read.
    slots_.reset(new (std::nothrow) Slot[kSets * kWays]());
    keptCodes_.reset(new (std::nothrow) uint32_t[kCodeCapacity]);
    try {
        hits_.reserve(kHitCapacity);
    } catch (const std::bad_alloc&) {
        // Dropping the codes makes the check below treat this as a full failure; find() and keep()
        // then do nothing.
        keptCodes_.reset();
    }
    if (slots_ == nullptr || keptCodes_ == nullptr) {
        slots_.reset();
        keptCodes_.reset();
        allocationFailed_ = true;
    }
    return !allocationFailed_;
}

void SuffixHits::readPiece(const SentenceBuffer& sentence) {
    // The serial tells whether the piece has changed since it was last read.
    if (pieceRead_ && pieceSerial_ == sentence.pieceSerial()) return;
    pieceRead_ = true;
    pieceSerial_ = sentence.pieceSerial();
    pieceCodesAt_ = -1;
    length_ = std::min(sentence.pieceLength(), kPositions);
    pieceKept_ = true;
    // FNV-1a from the end: each rest's hash takes one step from the next.
    uint64_t hash = 14695981039346656037u;
    for (int p = length_ - 1; p >= 0; --p) {
        const int cls = sentence.classAt(p);
        // A class that does not fit 16 bits would be cut short and could match another, so such a
        // piece is neither looked up nor kept.
        if (cls < 0 || cls > 0xFFFF) pieceKept_ = false;
        codes_[p] = static_cast<uint32_t>(sentence.charAt(p)) << 16 | static_cast<uint32_t>(cls & 0xFFFF);
        hash = (hash ^ codes_[p]) * 1099511628211u;
        hashes_[p] = hash;
    }
}

const SuffixHits::Slot* SuffixHits::findSlot(int position) const {
    const uint64_t hash = hashes_[position];
    const int length = length_ - position;
    const Slot* set = slots_.get() + setOf(hash) * kWays;
    for (int way = 0; way < kWays; ++way) {
        const Slot& s = set[way];
        // The codes are compared as well, because different rests can share a hash.
        if (s.length == length && s.hash == hash &&
            std::equal(codes_ + position, codes_ + length_, keptCodes_.get() + s.codesFrom)) {
            return &s;
        }
    }
    return nullptr;
}

// Null means the rest is not known, and count is then left unset.
const MorphCandidate* SuffixHits::find(int position, int* count) const {
    if (!valid_ || !pieceKept_ || slots_ == nullptr || position < 0 || position >= length_) return nullptr;
    const Slot* s = findSlot(position);
    if (s == nullptr) return nullptr;
    *count = s->count;
    return hits_.data() + s->hitsFrom;
}

void SuffixHits::keep(int position, const MorphCandidate* hits, int count) {
    if (!valid_ || !pieceKept_ || position < 0 || position >= length_ || count < 0 || count > 0xFF) return;
    if (slots_ == nullptr && !allocate()) return;
    // forget() also resets pieceCodesAt_, so the codes of the current piece are copied anew below.
    if (hits_.size() + static_cast<size_t>(count) > kHitCapacity) forget();
    // All rests of a piece share one copy of its codes: with 10 codes copied to 200, the rest at 3
    // starts at 203 and has length 7.
    if (pieceCodesAt_ < 0) {
        const size_t length = static_cast<size_t>(length_);
        if (codesUsed_ + length > kCodeCapacity) forget();
        std::copy(codes_, codes_ + length_, keptCodes_.get() + codesUsed_);
        pieceCodesAt_ = static_cast<int64_t>(codesUsed_);
        codesUsed_ += length;
    }
    Slot* set = slots_.get() + setOf(hashes_[position]) * kWays;
    // The newer entry moves back and the older one is lost.
    set[1] = set[0];
    set[0] =
        Slot{hashes_[position], static_cast<uint32_t>(pieceCodesAt_ + position), static_cast<uint32_t>(hits_.size()),
             static_cast<uint8_t>(length_ - position), static_cast<uint8_t>(count)};
    // Within the reserved room: no reallocation moves the kept hits.
    for (int k = 0; k < count; ++k) hits_.push_back(hits[k]);
}

}  // namespace dic
