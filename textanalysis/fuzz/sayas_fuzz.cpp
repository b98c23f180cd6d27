// Arbitrary bytes as host text with typed fields: the expansion either
// fails or hands back NUL-terminated text of the length it reports.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "textanalysis/sayas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dic::SayAsExpander expander;
    std::unique_ptr<char[]> out;
    size_t length = 0;
    // Twice, as the analyser keeps its expander (and field buffer) between texts.
    for (int pass = 0; pass < 2; ++pass) {
        if (expander.expand(reinterpret_cast<const char*>(data), size, &out, &length) != 0) continue;
        if (out == nullptr || out[length] != '\0') __builtin_trap();
    }
    return 0;
}
