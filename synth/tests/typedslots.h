// Literal operands as the generated rule code passes them.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace plx::slots {

inline TypedSlot pointer(void* node) {
    TypedSlot s{};
    s.tag = PLX_TAG_POINTER;
    s.value.ptr = node;
    return s;
}

inline TypedSlot shortValue(int16_t v) {
    TypedSlot s{};
    s.tag = PLX_TAG_SHORT;
    s.field = -1;
    s.value.i16 = v;
    return s;
}

inline TypedSlot longValue(int32_t v) {
    TypedSlot s{};
    s.tag = PLX_TAG_LONG;
    s.field = -1;
    s.value.i32 = v;
    return s;
}

}  // namespace plx::slots
