/*
 * Builds the binary inputs of the vocabulary tests in memory, little-endian, and can write them to
 * disk. A LabelerSpec is laid out as a block whose header words hold the offsets of the tables
 * behind it, and a text header in front of that block makes an initialisation file. Pool entries
 * are sorted, packed into byte blocks and wrapped as a collection. The damaged variants take the
 * same content and alter one part of it, so a reader's refusal can be traced to that part.
 */
#include "grammar/tests/support/vocfixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "grammar/src/support/kruvocbytes.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

LabelerSpec standardLabelerSpec() {
    LabelerSpec s;
    // Phone p uses tree p; phone 0 has no tree (-1).
    s.treeList = {-1, 1, 2, 3, 4, 5, 6, 7, 8};
    // Ten starts for nine phones: list v runs from start v to start v + 1, so the last start
    // closes list 8.
    for (int16_t v = 0; v <= 9; ++v) s.listStarts.push_back(v);
    for (int32_t t = 0; t <= 8; ++t) s.roots.push_back(t);
    // Question -1 marks a leaf, whose fourth number is the leafeme: tree 3 has root node 3, which
    // gives 103.
    for (int32_t t = 1; t <= 8; ++t) s.nodes.push_back({0, 0, -1, 100 + t});
    s.questions = {0, 0, 0, 0};
    return s;
}

LabelerSpec questionLabelerSpec() {
    LabelerSpec s;
    s.phones = 4;
    s.silence = 3;
    s.period = 3;
    s.boundary = 5;
    s.treeList = {-1, 1, 2, 3, -1, -1};
    s.listStarts = {0, 1, 2, 3, 4, 5, 6};
    // Nodes 2 and 3 are the answers of node 1 and so are no roots; trees 2 and 3 start at the
    // leaves 4 and 5.
    s.roots = {0, 1, 4, 5};
    // Node 1 asks about the cell two to the left: yes 3 (leafeme 11), no 2 (10).
    s.nodes = {{2, 3, 0, -2}, {0, 0, -1, 10}, {0, 0, -1, 11}, {0, 0, -1, 20}, {0, 0, -1, 30}};
    // Only byte 2 is set, so question 0 is answered yes by phone 2 alone.
    s.questions = {0, 0, 1, 0, 0, 0, 0, 0};
    return s;
}

std::vector<uint8_t> makeLabelerBlockFrom(const LabelerSpec& spec) {
    std::vector<uint8_t> b(160, 0);
    // The address is taken anew on each call because b grows between calls and may move.
    auto word = [&](int w, int32_t v) { endian::write32le(&b[size_t(w) * 4], uint32_t(v)); };
    word(1, spec.phones);
    word(7, spec.silence);
    word(8, spec.period);
    word(9, spec.boundary);
    word(10, spec.pairMode);
    // Each offset is stored just before its table is appended. In the standard spec the tree list
    // starts at 160, takes 18 bytes and is padded, so the list starts lie at 180.
    word(24, int32_t(b.size()));
    for (int16_t t : spec.treeList) endian::append16le(b, uint16_t(t));
    vocPad4(b);
    word(32, int32_t(b.size()));
    for (int16_t v : spec.listStarts) endian::append16le(b, uint16_t(v));
    vocPad4(b);
    word(31, int32_t(b.size()));
    for (int32_t r : spec.roots) endian::append32le(b, uint32_t(r));
    word(30, int32_t(b.size()));
    // Node 0 holds the context reach, so spec.nodes[0] becomes node 1 and the node numbers in
    // roots and answers count from there.
    endian::append32le(b, uint32_t(-spec.left));
    endian::append32le(b, uint32_t(spec.right));
    endian::append32le(b, 0);
    endian::append32le(b, 0);
    for (const auto& n : spec.nodes)
        for (int32_t v : n) endian::append32le(b, uint32_t(v));
    word(29, int32_t(b.size()));
    b.insert(b.end(), spec.questions.begin(), spec.questions.end());
    vocPad4(b);
    // Words 20 to 22 take the entry counts and 37 to 39 the offsets of M, A and S; without the
    // tables all six stay 0.
    if (spec.logTables) {
        const FormulaLogTables t = makeFormulaLogTables();
        const std::vector<int32_t>* tables[3] = {&t.m, &t.a, &t.s};
        for (int i = 0; i < 3; ++i) {
            word(20 + i, int32_t(tables[i]->size()));
            word(37 + i, int32_t(b.size()));
            for (int32_t v : *tables[i]) endian::append32le(b, uint32_t(v));
        }
    }
    return b;
}

std::vector<uint8_t> makeVocFile(const std::string& header, const std::vector<uint8_t>& block) {
    // For "12 RESTR_ T1" the block starts at 24: 12 characters, the zero and 11 bytes of filler. A
    // header too long for its number is not cut; the block then follows its zero directly.
    const size_t start = size_t(std::atoi(header.c_str())) + 12;
    std::vector<uint8_t> out(header.begin(), header.end());
    out.push_back(0);
    if (out.size() < start) out.resize(start, 0);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

std::vector<uint8_t> makeVocFixture(VocVariant variant) {
    LabelerSpec spec = standardLabelerSpec();
    if (variant == VocVariant::NotTriphone) spec.pairMode = 0;
    std::vector<uint8_t> block = makeLabelerBlockFrom(spec);
    // Only the count is cleared; the tables and their offsets stay in the block.
    if (variant == VocVariant::NoLogTables) endian::write32le(&block[20 * 4], 0);
    std::string header = "12 RESTR_ T1";
    if (variant == VocVariant::NoUnderscore) header = "12 RESTR T1";
    if (variant == VocVariant::OtherTask) header = "12 RESTR_ T2";
    if (variant == VocVariant::CountTooLarge) header = "101 RESTR_ T1";
    std::vector<uint8_t> file = makeVocFile(header, block);
    // 40 bytes keep the 24 before the block and its first four header words.
    if (variant == VocVariant::Truncated) file.resize(40);
    return file;
}

std::vector<PoolEntry> standardPoolEntries() { return {{u"hello", {2, 3, 4, 5}}, {u"world", {6, 7, 4, 8}}}; }

// ids and blocks must be equally long, since the count comes from ids and the sizes from blocks.
// Sizes and total leave out the padding, so the next block is found by rounding a size up to 4.
std::vector<uint8_t> makeCollection(const std::vector<uint32_t>& ids, const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> out = {0x5A, 0x5A, 0x02, 0x00};
    endian::append32le(out, uint32_t(ids.size()));
    endian::append32le(out, 0);
    uint32_t total = 16 + 8 * uint32_t(ids.size());
    for (const auto& b : blocks) total += uint32_t(b.size());
    endian::append32le(out, total);
    for (const auto& b : blocks) endian::append32le(out, uint32_t(b.size()));
    for (uint32_t id : ids) endian::append32le(out, id);
    for (const auto& b : blocks) {
        out.insert(out.end(), b.begin(), b.end());
        vocPad4(out);
    }
    return out;
}

std::vector<uint8_t> makePool(std::vector<PoolEntry> entries, bool wide, PoolVariant variant) {
    // The stable sort keeps entries of one spelling, such as two pronunciations, in the order
    // given.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PoolEntry& a, const PoolEntry& b) { return a.spelling < b.spelling; });
    std::vector<uint8_t> spellings, baseforms, spellingOffsets, baseformOffsets;
    for (const PoolEntry& e : entries) {
        endian::append32le(spellingOffsets, uint32_t(spellings.size()));
        for (char16_t c : e.spelling) {
            if (wide)
                endian::append16le(spellings, uint16_t(c));
            else
                spellings.push_back(uint8_t(c));
        }
        spellings.push_back(0);
        if (wide) spellings.push_back(0);
        endian::append32le(baseformOffsets, uint32_t(baseforms.size()));
        baseforms.push_back(uint8_t(e.phones.size()));
        baseforms.insert(baseforms.end(), e.phones.begin(), e.phones.end());
    }
    // Byte position of the last entry's offset, 4 for two entries. The variants that edit a block
    // need at least one entry.
    const size_t last = entries.empty() ? 0 : (entries.size() - 1) * 4;
    switch (variant) {
    case PoolVariant::SpellingOffsetOutside:
        endian::write32le(&spellingOffsets[last], uint32_t(spellings.size()));
        break;
    case PoolVariant::Unterminated:
        spellings.pop_back();
        if (wide) spellings.pop_back();
        break;
    case PoolVariant::BaseformOffsetOutside:
        endian::write32le(&baseformOffsets[last], uint32_t(baseforms.size()));
        break;
    case PoolVariant::LengthOutside:
        // The last length byte lies just before its phones: for hello and world at 10 - 4 - 1 = 5,
        // where 4 becomes 5 with only four phones behind it.
        baseforms[baseforms.size() - entries.back().phones.size() - 1] = uint8_t(entries.back().phones.size() + 1);
        break;
    case PoolVariant::ShortOffsets: baseformOffsets.resize(baseformOffsets.size() - 4); break;
    default: break;
    }
    if (variant == PoolVariant::ThreeBlocks)
        return makeCollection({5000, 5001, 5002}, {spellings, baseforms, spellingOffsets});
    return makeCollection({5000, 5001, 5002, 5003}, {spellings, baseforms, spellingOffsets, baseformOffsets});
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs first, so the file is closed even after a short write, and a failure to flush
    // counts as an error.
    return std::fclose(f) == 0 && ok;
}

}  // namespace grammar
