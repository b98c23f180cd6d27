/*
 * Copies long readings into a fixed table, leaving the candidate an entry number and the length.
 */
#include "textanalysis/morphcandidate.h"

#include <cstring>

namespace dic {

int OverflowReadings::store(const uint8_t* codes, size_t length) {
    if (count_ >= kEntries || length > static_cast<size_t>(kCodes)) return -1;
    std::memcpy(codes_[count_], codes, length);
    lengths_[count_] = static_cast<uint8_t>(length);
    return count_++;
}

bool setOverflowReading(MorphCandidate& candidate, const uint8_t* codes, size_t length, OverflowReadings& overflow) {
    const int number = overflow.store(codes, length);
    // The candidate is still untouched here, so a caller can retry with a shorter reading.
    if (number < 0) return false;
    candidate.reading[0] = static_cast<uint8_t>(number);
    // A length above kInlineMorae marks reading[0] as an entry number, not a mora code.
    candidate.readingLength = static_cast<uint8_t>(length);
    return true;
}

}  // namespace dic
