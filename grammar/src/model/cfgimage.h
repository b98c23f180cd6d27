// The CFG image of a grammar (header, rule, alternative, item, tag and
// translation tables, four string tables; 32-bit words in the writer's
// little-endian order) and the byte-order conversion of CFG images and of
// CFGS containers. Reading an image back is CfgGrammar::loadImage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grammar/src/model/cfggen.h"

namespace grammar {

inline constexpr uint32_t CFG_HEADER_BYTES = 104;
inline constexpr int32_t CFG_WRITER_REVISION = 47;
inline constexpr uint32_t CFGS_MAGIC = 0x53474643;
inline constexpr uint32_t CFGS_HEADER_BYTES = 48;

// Header word numbers.
enum CfgHeaderWord : int {
    CFGW_GRAMMAR_NAME = 2,
    CFGW_SOURCE_NAME = 3,
    CFGW_TOTAL_SIZE = 4,
    CFGW_VERSION = 5,
    CFGW_REVISION = 6,
    CFGW_KIND_FLAGS = 7,
    CFGW_VERSION_MAJOR = 8,
    CFGW_VERSION_MINOR = 9,
    CFGW_CODE_PAGE = 10,
    CFGW_LANGUAGE = 11,
    CFGW_HEADER_TAGS = 14,
    CFGW_START_RULE = 15,
    CFGW_RULES = 16,
    CFGW_ALTERNATIVES = 17,
    CFGW_ITEMS = 18,
    CFGW_TAG_REFS = 19,
    CFGW_TRANSLATIONS = 20,
    CFGW_GRAMMAR_STRINGS_BYTES = 21,
    CFGW_TERMINAL_COUNT = 22,
    CFGW_TERMINALS_BYTES = 23,
    CFGW_TAGS_BYTES = 24,
    CFGW_RULE_NAMES_BYTES = 25,
};

// Writes the image of the grammar's visited rules that are not merged away
// and gives each its record index. The image size, -1 when the buffer is
// too small, or the negative result of packing a string table.
int cfgWriteImage(CfgGrammar* grammar, void* buffer, uint32_t bufferSize);

// Reverse the bytes of each whole 32-bit word / swap each whole 16-bit
// unit within the first byteCount bytes.
void swapBytes32(void* buffer, size_t byteCount);
void swapBytes16(void* buffer, size_t byteCount);

// Converts a CFG image to the other byte order in place: 0, -103 when the
// version reads wrong in both orders, -104 when the counts do not fit size.
int cfgSwapImage(void* image, uint32_t size);

// Descriptors (kind 32 or 64): one heap block (grammarFree) of 32-bit
// little-endian words and packed strings, whose text words hold byte
// offsets from the block start. Kind 32: 19 words, then the terminals and
// the header texts as one packed string set; kind 64: 5 words, one 19-word
// descriptor per image, then the strings of each image. 0, -102 (bad
// signature or magic), -104 (malformed) or -50. size gets the block size.
int cfgReadDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor, uint32_t* size);

// Converts a CFGS container and its images in place: 0, -45 for a bad
// magic, -104 when tables or images do not fit, or an image's result.
int cfgSwapContainer(void* container, uint32_t size);

}  // namespace grammar
