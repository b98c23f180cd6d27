// The FSG-with-pools image: an FSG image followed by a block carrying the
// baseforms of its words, so that a recogniser can build the network
// itself; its writer, its reader, its byte-order conversion, and the pools
// record that carries it inside a vocabulary image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "grammar/src/vocabulary/kruvoc.h"

namespace grammar {

class Automaton;
class Ldfa;
struct LdfaExtern;
struct LdfaSettings;

inline constexpr char FSGP_MAGIC[8] = {'K', 'R', 'U', 'F', 'S', 'G', 'P', 0};
inline constexpr uint32_t FSGP_HEADER_BYTES = 72;  // fields and the task id's first bytes
inline constexpr int32_t FSGP_INCOMPATIBLE = -34;

// What the pools block records besides the baseforms.
struct FsgPoolsSettings {
    int32_t stringMode = 0;
    int32_t homophones = 0;            // option 1
    int32_t granularity = 1;           // option 4
    int32_t generationMode = 2;        // option 0
    int32_t option5 = 0;               // option 5, recorded only
    int32_t crossWordPenalty = 10000;  // option 8
    std::string taskId;                // single-byte
};

// The block's settings from a leafeme automaton's settings, the compiler
// string mode and the task id (null: empty).
FsgPoolsSettings fsgPoolsSettings(const LdfaSettings& settings, const char* taskId);

// The FSG image of the finished automaton (renumbered as fsgWrite does),
// zero bytes up to a multiple of 4, then the pools block holding the
// Ldfa's baseforms, silence and "." baseforms and per-word lists over the
// automaton's words. 0, the FSG writer's result, or -50 without memory or
// when a count does not fit its 16-bit field.
int writeFsgWithPools(const Ldfa& ldfa, Automaton& finished, const FsgPoolsSettings& settings,
                      std::vector<uint8_t>& out);

// Reads the FSG part into out (fsgRead) and the pools block into ldfa
// (adoptBaseforms). current holds the compiler's settings (string mode,
// task id, ...): a differing string mode or task id refuses the image
// (-34); differing homophone, granularity, generation-mode and cross-word
// penalty values are reported and the block's values are adopted into
// current. 0, the FSG reader's results, -33 for a missing or malformed
// block (nothing adopted then), -34, -50, or adoptBaseforms' results.
int readFsgWithPools(const void* image, uint32_t length, int weightMode, FsgPoolsSettings& current, Automaton& out,
                     Ldfa& ldfa);

// Converts an FSG-with-pools image in place to the other byte order,
// whichever it is in. 0, -34 when FSG header word 16 is not 64 in either
// order, the FSG swap's results, or -33 when the block is missing or lies
// outside the length (the image is then left unchanged).
int fsgPoolsSwap(uint8_t* image, size_t length);

// Appends a grammar compiled with generation mode 2 to a vocabulary image
// (a new one when vocImage is empty): the pools record (network type from
// the block's generation mode, the cross-word penalty with -1 read as
// 10,000, then the image), its directory entry (name in the string mode,
// without terminator) and a word table holding only the externs' ids and
// names (their alternatives are not written: the words are in the image).
// 0, -33 when fsgWithPools has no pools block, or the results of
// vocAppendRecord.
int vocAppendPoolsRecord(std::vector<uint8_t>& vocImage, const VocSettings& settings, int32_t grammarId,
                         const std::vector<uint8_t>& name, const std::vector<LdfaExtern>& externs,
                         int32_t crossWordPenalty, const std::vector<uint8_t>& fsgWithPools);

}  // namespace grammar
