// The FSG image of an automaton as bytes, the writer's buffer freed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "grammar/src/automata/fa2fsg.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

inline std::vector<uint8_t> fsgImageOf(Automaton& a) {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(fsgWrite(a, &buffer, &length, 0), 0);
    std::vector<uint8_t> image(buffer, buffer + length);
    grammarFree(buffer);
    return image;
}

}  // namespace grammar
