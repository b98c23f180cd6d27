// The rule readings of Latin-letter keys, kept per engine: text about
// programs repeats its commands, options and file names, and a key's reading
// is a pure function of its letters and the rule sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "textanalysis/alpharules.h"

namespace dic {

class LatinReadings {
public:
    // readLatinKey's answer with room for kAlphaMaxMorae: a smaller room
    // turns a longer reading into a failure and leaves every other answer
    // as it is, so the caller applies its own limit.
    struct Reading {
        int morae = 0;  // > 0: codes[0..morae); else no reading
        int accent = 0;
        uint8_t codes[kAlphaMaxMorae] = {};
    };

    // Two ways per set, the more recent first: a long text uses
    // thousands of distinct keys, most of them again and again.
    static constexpr int kSets = 2048;  // a power of two
    static constexpr int kWays = 2;
    static constexpr size_t kMaxKey = 16;

    // Forgets every reading; the next ones come from `rules`, which must not
    // change while they are in use (null: no reading at all).
    void reset(const AlphaRules* rules);
    const AlphaRules* rules() const { return rules_; }

    // The reading of `key` (`length` letters, NUL-terminated). Keys longer
    // than kMaxKey are read each time. The reference holds until the next call.
    const Reading& read(const char* key, size_t length);

private:
    struct Slot {
        char key[kMaxKey] = {};
        uint8_t length = 0;  // 0: empty
        Reading reading;
    };

    static size_t setOf(const char* key, size_t length);
    static bool holds(const Slot& slot, const char* key, size_t length);
    void compute(const char* key, Reading* out) const;

    const AlphaRules* rules_ = nullptr;
    // kSets * kWays slots, made on first use; without them every key is read.
    std::unique_ptr<Slot[]> slots_;
    bool allocationFailed_ = false;
    Reading scratch_;
};

}  // namespace dic
