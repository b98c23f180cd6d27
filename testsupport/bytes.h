// Whole files as bytes or text, repeated text and a hex dump for failure
// messages; words come and go through syslayer/byteorder.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syslayer/byteorder.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// The file's contents; empty when it cannot be read.
Bytes readBytes(const std::string& path);
std::string readText(const std::string& path);
// Writes the file whole, making its folder; false when that fails.
bool writeBytes(const std::string& path, std::span<const uint8_t> bytes);
bool writeText(const std::string& path, std::string_view text);

// `text` n times over.
std::string repeated(std::string_view text, int n);

// Offset, 16 bytes in hex and as characters per line, from `from` for at
// most `max` bytes.
std::string hexDump(std::span<const uint8_t> bytes, size_t from = 0, size_t max = 256);

}  // namespace testsupport
