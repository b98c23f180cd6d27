// 16-bit mono PCM WAV files: the format the hosts write synthesized audio
// words in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace klatt {

// Mono 16-bit PCM, little-endian, words clipped to 16 bits. Returns false when
// the file cannot be written; *clipped counts the clipped words.
bool wavWrite(const std::string& path, const std::vector<int32_t>& words, int32_t rate, size_t* clipped);
// Reads a file as wavWrite writes it; false (with a message) otherwise.
bool wavRead(const std::string& path, std::vector<int16_t>& samples, int32_t& rate, std::string& error);

}  // namespace klatt
