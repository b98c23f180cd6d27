// Takes an image the compiler hands out into a vector and frees the
// compiler's buffer; tests compare and decode the bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "grammar/src/compiler.h"
#include "grammar/src/compilerstate.h"

inline std::vector<uint8_t> facadeImage(KruCompiler& c, int32_t kind, const char* name, int* result = nullptr)
{
    void* buffer = nullptr;
    uint32_t size = 0;
    const int r = c.getImage(kind, name, &buffer, &size);
    if (result != nullptr)
        *result = r;
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    grammarFree(buffer);
    return bytes;
}
