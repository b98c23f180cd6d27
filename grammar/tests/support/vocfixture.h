// Fixtures of the vocabulary builder: voc initialisation files (text header
// and a labeler block with tiny decision trees and the formula log tables)
// and pronunciation pool collections, each with the damaged variants tests
// need.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace grammar {

// The parts of a labeler block. Node 0 is written from left and right.
struct LabelerSpec {
    int32_t phones = 9;
    int32_t silence = 1;
    int32_t period = 1;
    int32_t boundary = 0;
    int32_t pairMode = 1;
    int32_t left = 2;
    int32_t right = 2;
    std::vector<int16_t> treeList;
    std::vector<int16_t> listStarts;
    std::vector<int32_t> roots;
    std::vector<std::array<int32_t, 4>> nodes;  // nodes 1.. (no, yes, question, offset or leafeme)
    std::vector<uint8_t> questions;
    bool logTables = true;
};

// Phone p (1 to 8) becomes leafeme 100 + p; phone 1 is silence and ".".
LabelerSpec standardLabelerSpec();
// Pair mode, L = R = 2, four phones, boundary 5; phone 1 asks whether the
// phone two cells to the left is 2 (yes 11, no 10), phone 2 gives 20,
// phone 3 gives 30.
LabelerSpec questionLabelerSpec();

// The block: 40 header words, then the tables in the order tree list,
// list starts, roots, nodes, questions, M, A, S, each at a 4-byte boundary.
std::vector<uint8_t> makeLabelerBlockFrom(const LabelerSpec& spec);

// header (e.g. "12 RESTR_ T1"), its terminating zero and zero filler up to
// byte n + 12 (n the header's first number), then the block.
std::vector<uint8_t> makeVocFile(const std::string& header, const std::vector<uint8_t>& block);

enum class VocVariant {
    Valid,          // the 68,020-byte standard file, task T1
    NoUnderscore,   // "12 RESTR T1"
    CountTooLarge,  // first word 101
    OtherTask,      // task T2
    NotTriphone,    // word 10 = 0
    NoLogTables,    // word 20 = 0
    Truncated,      // the first 40 bytes
};
std::vector<uint8_t> makeVocFixture(VocVariant variant);
// Byte offset of the labeler block in the standard file.
inline constexpr size_t kVocBlockOffset = 24;

struct PoolEntry {
    std::u16string spelling;  // written as bytes (low byte) or as 16-bit units
    std::vector<uint8_t> phones;
};

enum class PoolVariant {
    Valid,
    ThreeBlocks,            // no baseform offsets block
    SpellingOffsetOutside,  // the last spelling offset past block 5000
    Unterminated,           // block 5000 without its last terminator
    BaseformOffsetOutside,  // the last baseform offset past block 5001
    LengthOutside,          // the last length byte reaching past block 5001
    ShortOffsets,           // block 5003 shorter than 5002
};

// A little-endian pool collection; entries are sorted by spelling here.
std::vector<uint8_t> makePool(std::vector<PoolEntry> entries, bool wide, PoolVariant variant = PoolVariant::Valid);
// hello = 2 3 4 5, world = 6 7 4 8.
std::vector<PoolEntry> standardPoolEntries();

// A baseform text as the Ldfa holds it: each phone plus one.
inline std::u16string plusOne(const std::vector<int>& phones) {
    std::u16string s;
    for (int p : phones) s.push_back(char16_t(p + 1));
    return s;
}

// A collection of the given blocks (ids and contents), each padded to 4.
std::vector<uint8_t> makeCollection(const std::vector<uint32_t>& ids, const std::vector<std::vector<uint8_t>>& blocks);

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace grammar
