// The object's word operations on a user dictionary: host text in its
// encoding turned into a normalised key and a reading record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textanalysis/userdict.h"

namespace dic {

// Results of the word operations.
inline constexpr int32_t kUserOk = 0;
inline constexpr int32_t kUserNotFound = 5;
inline constexpr int32_t kUserNoMemory = -2;
inline constexpr int32_t kUserKeyTooLong = -3;
inline constexpr int32_t kUserRefused = -15;

// Converts host text in `encoding` into Shift-JIS (as queued text is); false
// when the encoding is unknown or memory runs out.
bool toShiftJis(int32_t encoding, const char* text, size_t length, OwnedBytes* out);

// The object's word operations on one dictionary (results above).
int32_t userDictAddWord(RomUserDictionary& dict, const char* key, int32_t keyLength, const char* reading,
                        int32_t readingLength, int32_t kind, int32_t encoding);
int32_t userDictLookupWord(RomUserDictionary& dict, const char* key, int32_t keyLength, const char** reading,
                           int32_t* readingLength, int32_t* kind, int32_t encoding);

}  // namespace dic
