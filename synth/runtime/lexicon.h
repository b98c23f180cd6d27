// Descriptor binding at program start, the sorted-lexicon search over the
// key symbols between the cursors, and the encoded value lists.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace plx {

constexpr int PLX_LEXICON_TEXT_MAX = 254;
constexpr uint8_t PLX_LEXICON_KEEP = 255;  // a count that leaves its variable alone

// Lead bytes of encoded value lists.
constexpr uint8_t PLX_ENCODED_SYMBOL = 199;
constexpr uint8_t PLX_ENCODED_SYMBOL16 = 200;
constexpr uint8_t PLX_ENCODED_LONG = 201;
constexpr uint8_t PLX_ENCODED_SHORT = 202;

int plxBindDescriptors(ProgramInstance* instance);
// 0 hit, 1 miss; raises when a cursor cannot be resolved. The pointer
// variables may be null.
int plxLexiconLookup(ProgramInstance* instance, int lexicon, TypedSlot* a, TypedSlot* b);
// Makes the last lookup's value the pending alternative; returns 2.
int plxLexiconResume(ProgramInstance* instance);
// The hit entry's counts (count A, count B, 16-bit LE value), or null.
const unsigned char* plxLexiconSearch(ProgramInstance* instance, void* left, void* right,
                                      const LexiconDescriptor* descriptor);
// The key bytes of the tokens from `from` toward `to`, NUL-ended in `out`;
// the number of key bytes, or -1 when a node is not in the stream.
int plxCollectKeys(ProgramInstance* instance, void* from, void* to, int stream, unsigned char* out, int capacity,
                   int width);
// 1 done, 0 failed (unknown lead byte, a list cut inside a value, or an
// insertion that could not be made).
int plxDecodeEncoded(ProgramInstance* instance, int stream, const unsigned char* list, int length);

}  // namespace plx
