// Takes an image the compiler hands out into a vector and frees the
// compiler's buffer; tests compare and decode the bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

inline std::vector<uint8_t> facadeImage(KruCompiler& c, int32_t kind, const char* name, int* result = nullptr) {
    CompilerBuffer image;
    const int r = c.getImage(kind, name, &image.data, &image.size);
    if (result != nullptr) *result = r;
    const auto* bytes = static_cast<const uint8_t*>(image.data);
    return std::vector<uint8_t>(bytes, bytes + image.size);
}

}  // namespace grammar
