// The readings of the number words of a phrase, in groups that each become
// an accent phrase of their own.
#pragma once

#include <cstdint>

#include "textanalysis/morphcandidate.h"
#include "textanalysis/phrasebuilder.h"

namespace dic {

struct NumberSubword {
    uint8_t morae = 0;
    uint16_t accent = 0;
};

struct NumberGroup {
    static constexpr int kSubwords = 5;
    static constexpr int kCodes = 22;
    uint8_t morae = 0;
    uint8_t length = 0;  // characters
    uint8_t subwordCount = 0;
    NumberSubword subwords[kSubwords];
    uint8_t reading[kCodes] = {};
};

struct NumberGroups {
    static constexpr int kGroups = 8;
    int count = 0;
    NumberGroup groups[kGroups];
};

// The engine's number-reading mode (0, 1 or 2) and the spell-out mode,
// which reads numbers digit by digit when the mode is 0.
struct NumberOptions {
    int mode = 0;
    bool spellOut = false;
};

// Reads the `count` words at `words`: number words (their readings hold
// number codes), each with the unit word that follows it; 0, or -1 when
// there is nothing to read or a reading is missing.
int readNumberWords(const CandidateWord* words, int count, const OverflowReadings& overflow, NumberGroups* out,
                    const NumberOptions& options = {});

}  // namespace dic
