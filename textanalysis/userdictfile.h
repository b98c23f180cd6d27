// The user-dictionary file: little-endian 32-bit counts and lengths, the
// head node and every node in key order with its links as file indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "textanalysis/userdict.h"

namespace dic {

// Results of load and save.
inline constexpr int32_t kUserFileOk = 0;
inline constexpr int32_t kUserFileCannotOpen = -1;
inline constexpr int32_t kUserFileBad = -2;  // short, malformed, or no memory
inline constexpr int32_t kUserFileNotFound = -3;

struct UserDictImage {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// The file image of the dictionary; false when memory runs out.
bool serialiseUserDictionary(const RomUserDictionary& dict, UserDictImage* out);
// Replaces the dictionary's content with the image's; kUserFileBad (the
// dictionary left empty) for an image that save could not have written.
int32_t parseUserDictionary(const uint8_t* data, size_t size, RomUserDictionary& dict);

// The file is found on the search path; -3 when absent or empty.
int32_t loadUserDictionary(RomUserDictionary& dict, const char* path);
// The file at `path` is created or truncated.
int32_t saveUserDictionary(const RomUserDictionary& dict, const char* path);

}  // namespace dic
