// The WAV writer and reader of the kit's hosts and tests.
#include "synth/klatt/wavfile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "syslayer/byteorder.h"

namespace klatt {

namespace {

void appendText(std::vector<uint8_t>& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

// Compares without a length check, so the caller must know that b reaches past the compared text.
// In wavRead the 44-byte size test stands first in the condition for that reason.
bool startsWith(const std::vector<uint8_t>& b, size_t at, const char* text) {
    return std::memcmp(b.data() + at, text, std::strlen(text)) == 0;
}

}  // namespace

bool wavWrite(const std::string& path, const std::vector<int32_t>& words, int32_t rate, size_t* clipped) {
    const uint32_t dataBytes = static_cast<uint32_t>(words.size() * 2);
    std::vector<uint8_t> b;
    b.reserve(44 + dataBytes);
    endian::Writer w(b, endian::Order::little);
    appendText(b, "RIFF");
    // This size leaves out the first 8 bytes of the file: 100 words make 200 data bytes, so 236 is
    // stored and the file is 244 bytes long.
    w.u32(36 + dataBytes);
    appendText(b, "WAVEfmt ");
    w.u32(16);
    w.u16(1);  // PCM
    w.u16(1);  // mono
    w.u32(static_cast<uint32_t>(rate));
    w.u32(static_cast<uint32_t>(rate) * 2);
    w.u16(2);
    w.u16(16);
    appendText(b, "data");
    w.u32(dataBytes);
    size_t clips = 0;
    for (int32_t v32 : words) {
        // A word of 40000 is written as 32767 and counted once in clips.
        const int32_t v = std::clamp<int32_t>(v32, INT16_MIN, INT16_MAX);
        clips += v != v32;
        w.u16(static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    if (clipped) *clipped = clips;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    f.close();
    // Buffered data may reach the disk only at close, so the stream state is tested after it.
    return !f.fail();
}

bool wavRead(const std::string& path, std::vector<int16_t>& samples, int32_t& rate, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The data chunk must start at byte 36, so a file with another chunk ahead of it is rejected.
    if (b.size() < 44 || !startsWith(b, 0, "RIFF") || !startsWith(b, 8, "WAVEfmt ") || !startsWith(b, 36, "data")) {
        error = "not a 16-bit PCM WAV file: " + path;
        return false;
    }
    if (endian::read16le(b, 20) != 1 || endian::read16le(b, 22) != 1 || endian::read16le(b, 34) != 16) {
        error = "not mono 16-bit PCM: " + path;
        return false;
    }
    const uint32_t bytes = endian::read32le(b, 40);
    if (bytes % 2 != 0 || bytes > b.size() - 44) {
        error = "truncated data chunk: " + path;
        return false;
    }
    // The rate and samples are set only after every check has passed, so a failed read leaves both
    // as they were.
    rate = static_cast<int32_t>(endian::read32le(b, 24));
    samples.resize(bytes / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(endian::read16le(b, 44 + 2 * i));
    return true;
}

}  // namespace klatt
