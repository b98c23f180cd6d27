// Arbitrary bytes as host text for a whole engine: the annotation scanner,
// the sentence analysis, prosody and the formatter. The first byte picks
// the annotation mode and where the text is split into two additions.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textanalysis/analysisengine.h"
#include "textanalysis/romsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static dic::RomSettings settings("fuzz");
    static dic::AnalysisEngine engine(&settings);
    const int32_t mode = data[0] & 1;
    const size_t split = 1 + (static_cast<size_t>(data[0] >> 1) * (size - 1)) / 128;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t parts[2][2] = {{0, split - 1}, {split - 1, size - 1}};
    for (const auto& part : parts) {
        if (part[1] > part[0]) engine.addText(text + part[0], static_cast<int32_t>(part[1] - part[0]), mode);
        for (int call = 0;; ++call) {
            if (call > 100000) __builtin_trap();  // process must end
            char* out = nullptr;
            const int32_t status = engine.process(&out, &part == &parts[1] ? 1 : 0);
            if (status == 2 && (out == nullptr || std::strlen(out) > 1u << 20)) __builtin_trap();
            if (status != 2) break;
        }
    }
    // Drain what is left.
    for (int call = 0; call < 100000; ++call) {
        char* out = nullptr;
        if (engine.process(&out, 1) == 0) break;
    }
    settings.clearError();
    return 0;
}
