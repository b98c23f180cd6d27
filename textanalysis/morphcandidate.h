// The lattice candidate in which every lookup hands its hit to the morpheme
// lattice, and the per-sentence table of readings too long for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dic {

inline constexpr int kCandidateSlots = 710;
inline constexpr int kInlineMorae = 9;
inline constexpr uint8_t kNoReading = 255;  // also the end of a reading

enum SourceKind : uint16_t {
    kSourceUnlisted = 0,  // unlisted kanji and the other built-in readers
    kSourceMain = 1,
    kSourceLexiconB = 2,
    kSourceEnding = 3,
    kSourceTableDMain = 5,  // never requested
    kSourceTableD = 6,
    kSourceUserDictionary = 8,
    kSourceTable = 9,  // table E and the Latin-word table
    kSourceGiven = 10,
};

struct MorphCandidate {
    uint16_t accent = 0;
    uint8_t readingLength = 0;
    uint8_t surfaceLength = 0;
    uint8_t hiraganaCount = 0;
    uint8_t wordClass = 0;
    uint8_t info0 = 0;
    uint8_t info1 = 0;
    // Up to kInlineMorae codes; a longer reading lives in the overflow table
    // and reading[0] holds its entry number.
    uint8_t reading[kInlineMorae] = {};
    int16_t start = -1;  // -1: free slot
    int32_t positionValue = 0;
    int16_t textPosition = 0;
    uint16_t sourceKind = kSourceUnlisted;
    uint16_t spare = 0;
};

class OverflowReadings {
public:
    static constexpr int kEntries = 30;
    static constexpr int kCodes = 26;

    // The entry number holding the copied reading, or -1 when the table is
    // full or the reading too long.
    int store(const uint8_t* codes, size_t length);
    const uint8_t* entry(int number) const { return codes_[number]; }
    uint8_t length(int number) const { return lengths_[number]; }
    int count() const { return count_; }
    bool full() const { return count_ >= kEntries; }
    void clear() { count_ = 0; }

private:
    uint8_t codes_[kEntries][kCodes] = {};
    uint8_t lengths_[kEntries] = {};
    int count_ = 0;
};

// Puts a reading longer than kInlineMorae into the candidate through the
// overflow table; false when that is full.
bool setOverflowReading(MorphCandidate& candidate, const uint8_t* codes, size_t length, OverflowReadings& overflow);

// Puts `length` mora codes into the candidate, inline or through the
// overflow table; false when the reading needs the table and it is full.
// Every lattice hit passes through here, so the inline case is inline.
inline bool setCandidateReading(MorphCandidate& candidate, const uint8_t* codes, size_t length,
                                OverflowReadings& overflow) {
    if (length > static_cast<size_t>(kInlineMorae)) return setOverflowReading(candidate, codes, length, overflow);
    for (size_t k = 0; k < length; ++k) candidate.reading[k] = codes[k];
    if (length < static_cast<size_t>(kInlineMorae)) candidate.reading[length] = kNoReading;
    candidate.readingLength = static_cast<uint8_t>(length);
    return true;
}

}  // namespace dic
