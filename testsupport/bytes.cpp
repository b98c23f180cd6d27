// Whole-file reads and writes and the hex dump of the test helpers.
#include "testsupport/bytes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace testsupport {

// Moves whole files in and out in binary mode, so bytes pass without line-end changes; the text
// forms are thin layers over the byte forms. A file that can't be opened reads like an empty one.
// The dump and repeat helpers only build strings.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const std::string& path) {
    const Bytes b = readBytes(path);
    return {b.begin(), b.end()};
}

bool writeBytes(const std::string& path, std::span<const uint8_t> bytes) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A folder that could not be made shows up as a failed open, and the stream then turns the
    // result false.
    std::error_code ignored;
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

bool writeText(const std::string& path, std::string_view text) {
    return writeBytes(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string hexDump(std::span<const uint8_t> bytes, size_t from, size_t max) {
    std::string out;
    // A `from` past the end gives no lines. Otherwise 20 bytes from 0 give end 20 and two lines,
    // the second padded with twelve blank fields to keep the characters aligned.
    const size_t end = from + std::min(max, bytes.size() > from ? bytes.size() - from : 0);
    for (size_t line = from; line < end; line += 16) {
        char field[32];
        std::snprintf(field, sizeof field, "%08zx ", line);
        out += field;
        std::string chars;
        for (size_t i = line; i < line + 16; ++i) {
            if (i < end) {
                std::snprintf(field, sizeof field, " %02x", bytes[i]);
                out += field;
                chars += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
            } else {
                out += "   ";
            }
        }
        out += "  " + chars + "\n";
    }
    // With 300 bytes and the default limit this reports 44.
    if (end < bytes.size()) out += "... " + std::to_string(bytes.size() - end) + " more bytes\n";
    return out;
}

std::string repeated(std::string_view text, int n) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

}  // namespace testsupport
