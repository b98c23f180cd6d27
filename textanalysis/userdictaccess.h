// Between the host's words and the analysis: key normalisation, kana
// readings turned into reading records, and the lattice's prefix lookup in
// the active user dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "textanalysis/userdict.h"

namespace dic {

class SentenceBuffer;
class OverflowReadings;
struct MorphCandidate;
struct GivenWord;

inline constexpr size_t kUserMaxKeyBytes = 32;
inline constexpr size_t kUserMaxWrittenBytes = 2 * kUserMaxKeyBytes;
inline constexpr size_t kUserMaxReadingBytes = 51;
inline constexpr int kUserMaxMorae = 25;
inline constexpr int kUserKinds = 4;

// The full-width Shift-JIS written form of a key: double-byte characters
// copied, printable ASCII and half-width katakana widened, other bytes
// skipped. False when white space refuses the key or nothing is left.
bool normaliseWrittenForm(const uint8_t* text, size_t length, std::string* out);
// The same into a fixed buffer of kUserMaxWrittenBytes; the byte length, or
// -1 when refused. Keys of at most kUserMaxKeyBytes always fit.
int normaliseKey(const uint8_t* text, size_t length, uint8_t* out);

struct KanaReading {
    uint8_t codes[kUserMaxMorae] = {};
    uint8_t count = 0;
    uint8_t accent = 0;     // morae before "^" (after a geminate or long vowel one less)
    bool accented = false;  // a "^" was seen
};

// Reads hiragana, katakana, ー and "^" as mora codes. False for any other
// character, more than kUserMaxReadingBytes bytes, no mora or more than
// kUserMaxMorae.
bool parseKanaReading(const uint8_t* reading, size_t length, KanaReading* out);

// Fills the 31-byte reading record of a word; false when the kind or the
// reading is refused.
bool makeReadingRecord(const uint8_t* reading, size_t length, int32_t kind, size_t writtenBytes, uint8_t* record);

// The engine's side: which dictionary analysis consults. A dictionary that
// is deleted detaches every access that has it active.
class UserDictAccess {
public:
    UserDictAccess() = default;
    ~UserDictAccess() { activate(nullptr); }
    UserDictAccess(const UserDictAccess&) = delete;
    UserDictAccess& operator=(const UserDictAccess&) = delete;

    void activate(RomUserDictionary* dict);
    RomUserDictionary* active() const { return active_; }

    // Appends a candidate (source kind 8) from `first` on for every key that
    // is a prefix of the piece from `position`; with a word whose reading
    // the text gives there, only entries of its spelling and mora count.
    // The number added (the array ends at kCandidateSlots); allocates
    // nothing, so it cannot fail.
    int prefixEntries(const SentenceBuffer& sentence, int position, MorphCandidate* slots, int first,
                      OverflowReadings& overflow, const GivenWord* given) const;

private:
    friend class RomUserDictionary;
    RomUserDictionary* active_ = nullptr;
    UserDictAccess* nextWatcher_ = nullptr;  // other accesses of the same dictionary
};

}  // namespace dic
