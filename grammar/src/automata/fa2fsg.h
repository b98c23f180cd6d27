// The FSG image: one automaton with its words, externs and tags packed into
// 32-bit words and strings; the writer, the reader and the byte-order
// conversion.
#pragma once

#include <cstdint>

#include "grammar/src/automata/fabase.h"

namespace grammar {

// log10(1 - sum of 10^weight over the state's arcs); log zero when the
// arcs sum to 1 or more.
Weight fsgExitWeight(const FaState* state);

// The image of the automaton in a new zero-filled heap buffer (grammarFree)
// of *length + extra bytes. The automaton is renumbered (an arc-less final
// state may move last) and records the form. 0, or -50.
int fsgWrite(Automaton& automaton, uint8_t** buffer, uint32_t* length, uint32_t extra);

// Rebuilds states and arcs into the automaton (creating and owning a
// grammar from the image's strings when it has none). 0, -32, -33 for a
// malformed image, or -50.
int fsgRead(Automaton& automaton, const void* image, uint32_t length, int weightMode);

// Converts an image in place to the other byte order, whichever it is in.
// 0, -32 when the header is not recognised, -33 when sections lie outside
// the size.
int fsgSwap(void* image, uint32_t size);

}  // namespace grammar
