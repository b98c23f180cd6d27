// The Shift-JIS <-> UTF-16 converter that the host calls directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dic {

class RomSettings;

class RomUnicode {
public:
    explicit RomUnicode(RomSettings* settings) : settings_(settings) {}

    // UTF-16 to Shift-JIS; *out stays valid until the next call. Unmapped
    // characters give a blank; U+005C gives 0x5C unless backslashFlag is set.
    // 0, or 1 (error 1 raised) when the buffer cannot be made.
    int32_t unicodeToLocal(const char16_t* text, char** out, int32_t backslashFlag);

    // Shift-JIS to UTF-16; *out stays valid until the next call. Unmapped
    // codes give U+FFFD. 0, or 1 (error 1 raised) when the buffer cannot be made.
    int32_t localToUnicode(const char* text, char16_t** out);

private:
    bool reserveLocal(size_t bytes);
    bool reserveUnicode(size_t units);

    std::unique_ptr<char[]> local_;
    size_t localSize_ = 0;
    std::unique_ptr<char16_t[]> unicode_;
    size_t unicodeSize_ = 0;
    RomSettings* settings_;
};

}  // namespace dic
