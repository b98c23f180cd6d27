/*
 * Turns grammar and vocabulary images into flat descriptors whose addresses are byte offsets. The
 * two public functions lead to describe functions, which check section bounds against the image
 * length and append words to a Block. Nested parts are assembled in Blocks of their own and joined
 * by append, which shifts their offsets to the new start. Only a complete Block reaches emit, so a
 * failed read hands out no descriptor. Positions are held in 64 bits, so that adding 32-bit fields
 * from the image does not wrap.
 */
#include "grammar/src/vocabulary/vocdescriptor.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "grammar/src/model/cfgimage.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/kruvocbytes.h"

namespace grammar {

namespace {

constexpr int kInvalidFormat = -102;
constexpr int kCorrupted = -104;

constexpr uint32_t kFsgHeaderBytes = 64;
constexpr uint32_t kFsgTrailerBytes = 24;
constexpr uint32_t kFsgDescriptorWords = 13;
constexpr uint32_t kPoolsTaskIdAt = 68;
constexpr uint32_t kRecordBytes = 112;
constexpr uint32_t kWordTableBytes = 52;
constexpr uint32_t kNetworkEntryWords = 14;
constexpr uint32_t kVocabHeaderWords = 8;
constexpr uint32_t kSetHeaderWords = 3;
constexpr int32_t kPoolsRecordType = 2;
constexpr uint32_t kCfgsHeaderWords = 5;
constexpr uint32_t kCfgDescriptorWords = 19;
// Words of a CFG descriptor that hold string offsets.
constexpr int kCfgTextWords[] = {5, 6, 7, 8, 10, 11, 18};

// [at, at + bytes) lies inside [0, end).
bool inside(uint64_t at, uint64_t bytes, uint64_t end) { return at <= end && bytes <= end - at; }

// A descriptor being assembled: bytes and the places of the words that
// hold offsets from its start, so that it can be nested in another.
class Block {
public:
    uint32_t size() const { return uint32_t(bytes_.size()); }
    void word(uint32_t v) { endian::append32le(bytes_, v); }
    void offsetWord(uint32_t fromStart) {
        offsets_.push_back(bytes_.size());
        word(fromStart);
    }
    void setWord(uint32_t at, uint32_t v) { endian::write32le(&bytes_[at], v); }
    uint32_t wordAt(uint32_t at) const { return endian::read32le(&bytes_[at]); }
    void bytes(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    void text(const std::string& t) {
        bytes_.insert(bytes_.end(), t.begin(), t.end());
        bytes_.push_back(0);
    }
    // Marks an existing word as an offset.
    void markOffset(uint32_t at) { offsets_.push_back(at); }
    // Joins a finished descriptor to this one and rebases its offsets. With 56 bytes already here,
    // an inner word at 48 holding 52 lands at 104 and then holds 108. The places stay recorded in
    // this Block, so a further append shifts them again.
    void append(const Block& inner) {
        const uint32_t base = size();
        bytes_.insert(bytes_.end(), inner.bytes_.begin(), inner.bytes_.end());
        for (size_t at : inner.offsets_) {
            offsets_.push_back(base + at);
            setWord(uint32_t(base + at), wordAt(uint32_t(base + at)) + base);
        }
    }
    // Hands the bytes out in a heap block (none is made without a target).
    int emit(void** descriptor, uint32_t* size) const {
        // The size is written even when no descriptor is wanted, so a caller can ask for the size
        // alone.
        if (size != nullptr) *size = this->size();
        if (descriptor == nullptr) return CMP_OK;
        void* block = grammarAlloc(bytes_.size());
        if (block == nullptr) {
            compilerSetOutOfMemory();
            return CMP_OUT_OF_MEMORY;
        }
        std::memcpy(block, bytes_.data(), bytes_.size());
        *descriptor = block;
        return CMP_OK;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> offsets_;
};

// The single-byte text at p, when its terminator lies within bytes.
bool terminatedText(const uint8_t* p, uint64_t bytes, std::string* text) {
    const void* zero = std::memchr(p, 0, size_t(bytes));
    if (zero == nullptr) return false;
    text->assign(reinterpret_cast<const char*>(p), size_t(static_cast<const uint8_t*>(zero) - p));
    return true;
}

// The non-empty names of an extern section read as single-byte strings, in
// order, each once; false when the last one runs past the section.
bool externNames(const uint8_t* p, uint64_t bytes, std::vector<std::string>& names) {
    std::unordered_set<std::string> seen;
    uint64_t at = 0;
    while (at < bytes) {
        std::string name;
        if (!terminatedText(p + at, bytes - at, &name)) return false;
        // Empty names still advance by their terminator, so extra zero bytes are stepped over: a,
        // empty, b, a yields a and b.
        at += name.size() + 1;
        if (!name.empty() && seen.insert(name).second) names.push_back(name);
    }
    return true;
}

// A decimal number at the start of the text (sign, digits; 32-bit wrap).
uint32_t decimal(const std::string& text) {
    // Parsing stops at the first other character and never fails: 12ab gives 12, an empty text
    // gives 0, and -5 gives 4294967291.
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) ++i;
    uint32_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10u + uint32_t(text[i] - '0');
    return negative ? 0u - v : v;
}

struct PoolsFields {
    uint32_t taskId = 0;
    uint32_t tagAreaBytes = 0;
    uint32_t baseforms = 0;
};

// The pools block behind the FSG part: it starts after the trailer and its
// areas, rounded up to a multiple of 4.
int readPoolsFields(const uint8_t* p, uint64_t n, PoolsFields* f) {
    const uint64_t trailerAt = endian::read32le(p);
    if (!inside(trailerAt, kFsgTrailerBytes, n)) return CMP_FSG_CORRUPTED;
    f->tagAreaBytes = endian::read32le(p + trailerAt + 12);
    const uint64_t secondBytes = endian::read32le(p + trailerAt + 20);
    // The distance from the trailer is rounded, not the absolute position: areas of 5 and 10 bytes
    // plus the 24 of the trailer make 39, so the block starts 40 bytes after the trailer's start.
    const uint64_t at = trailerAt + ((secondBytes + f->tagAreaBytes + kFsgTrailerBytes + 3) & ~uint64_t(3));
    if (!inside(at, kPoolsTaskIdAt, n) || std::memcmp(p + at, "KRUFSGP\0", 8) != 0) return CMP_FSG_CORRUPTED;
    f->baseforms = endian::read32le(p + at + 52);
    std::string taskId;
    if (!terminatedText(p + at + kPoolsTaskIdAt, n - at - kPoolsTaskIdAt, &taskId)) return CMP_FSG_CORRUPTED;
    f->taskId = decimal(taskId);
    return CMP_OK;
}

// Appends nothing to out until the checks have passed, then writes 13 words and the names. kind
// goes into word 0 and decides whether the pools block is read; otherwise its fields stay 0.
int describeFsg(const uint8_t* p, uint64_t n, int32_t kind, Block& out) {
    if (p == nullptr || n < kFsgHeaderBytes) return CMP_FSG_CORRUPTED;
    if (std::memcmp(p + 8, "SACQVD01", 8) != 0 && std::memcmp(p + 8, "SACQVD03", 8) != 0) return CMP_FSG_CORRUPTED;
    if (endian::read32le(p + 36) != 1) return CMP_FSG_FORMAT;
    // The trailer and its tag area end the FSG part: a shorter image is cut.
    const uint64_t trailerAt = endian::read32le(p);
    // The tag area position is relative to the trailer, and the first test must pass before the
    // trailer's words can be read.
    if (!inside(trailerAt, kFsgTrailerBytes, n) ||
        !inside(trailerAt + endian::read32le(p + trailerAt + 8), endian::read32le(p + trailerAt + 12), n))
        return CMP_FSG_CORRUPTED;
    const uint64_t netAt = uint64_t(endian::read32le(p + 16)) + endian::read32le(p + 24),
                   netBytes = endian::read32le(p + 32);
    if (netBytes < 8 || !inside(netAt, netBytes, n)) return CMP_FSG_CORRUPTED;
    const uint64_t states = endian::read32le(p + netAt);
    // One word for the state count, one per state and a closing word with the arc count must fit:
    // 3 states need 20 bytes, and the arc count is at byte 16.
    if (8 + 4 * states > netBytes) return CMP_FSG_CORRUPTED;
    const uint32_t arcs = endian::read32le(p + netAt + 4 + 4 * states);
    const uint64_t externAt = netAt + netBytes, externBytes = endian::read32le(p + 40);
    std::vector<std::string> names;
    if (!inside(externAt, externBytes, n) || !externNames(p + externAt, externBytes, names)) return CMP_FSG_CORRUPTED;
    PoolsFields pools;
    if (kind == SRC_FSG_WITH_POOLS)
        if (const int r = readPoolsFields(p, n, &pools); r != CMP_OK) return r;

    const uint32_t start = out.size();
    for (uint32_t w : {uint32_t(kind), 4 * kFsgDescriptorWords, 0u, pools.taskId, 0u, 0u, pools.tagAreaBytes,
                       pools.baseforms, uint32_t(states), arcs, 0u, endian::read32le(p + 52)})
        out.word(w);
    out.offsetWord(start + 4 * kFsgDescriptorWords);
    for (const std::string& name : names) out.text(name);
    out.setWord(start + 8, out.size() - start);
    return CMP_OK;
}

// Where "VOCS" begins: at the start, or after the text header and, when
// there is one, the "SETS" word and its length (required for a set).
int locateVocabulary(const uint8_t* p, uint64_t n, bool set, uint64_t* at) {
    if (p == nullptr) return kInvalidFormat;
    uint64_t pos = 0;
    // A set goes through the text header even when its bytes begin with VOCS, because SETS is
    // required there. Input shorter than 4 bytes takes this path too, which keeps memcmp in range.
    if (set || n < 4 || std::memcmp(p, "VOCS", 4) != 0) {
        std::string text;
        if (!terminatedText(p, n, &text)) return kInvalidFormat;
        // The terminator is counted before rounding up to a multiple of 4, so a text of 5
        // characters puts the next word at 8.
        pos = (uint64_t(text.size()) + 1 + 3) & ~uint64_t(3);
        const bool sets = inside(pos, 8, n) && std::memcmp(p + pos, "SETS", 4) == 0;
        if (set && !sets) return kInvalidFormat;
        if (sets) pos += 8;
    }
    if (!inside(pos, 8, n) || std::memcmp(p + pos, "VOCS", 4) != 0) return kInvalidFormat;
    *at = pos;
    return CMP_OK;
}

// The 14 words of a network record and the extern names of its word table.
int describeNetwork(const uint8_t* record, const uint8_t* table, uint32_t tableBytes, Block& out) {
    const uint32_t namesAt = endian::read32le(table + 40), namesEnd = endian::read32le(table + 48);
    // The order test keeps the subtraction below from wrapping; equal offsets mean that no extern
    // names are carried.
    if (namesAt > namesEnd || namesEnd > tableBytes) return kCorrupted;
    const uint32_t start = out.size();
    const uint32_t carried = namesEnd - namesAt;
    const uint32_t type = endian::read32le(record + 4);
    for (uint32_t w :
         {type == 0 ? uint32_t(SRC_VOCAB_SWAP) : uint32_t(SRC_VOCAB_IMAGE), 4 * kNetworkEntryWords,
          4 * kNetworkEntryWords + carried, 0u, 0u, endian::read32le(record + 96), endian::read32le(record + 100),
          endian::read32le(record + 104), endian::read32le(record + 12), endian::read32le(record + 56),
          endian::read32le(record + 48), endian::read32le(table + 8), endian::read32le(table + 28)})
        out.word(w);
    out.offsetWord(start + 4 * kNetworkEntryWords);
    // The bytes are copied as they stand, so unlike in describeFsg empty or repeated names remain.
    out.bytes(table + namesAt, carried);
    return CMP_OK;
}

// The vocabulary image whose "VOCS" word is at pos; end gets the offset
// just behind the image.
int describeVocabulary(const uint8_t* p, uint64_t n, uint64_t pos, Block& out, uint64_t* end) {
    const uint64_t length = endian::read32le(p + pos + 4);
    // The length counts from the tag itself, so it covers at least the 8 bytes of tag and length
    // and the 6 header words.
    if (length < 8 + 24 || !inside(pos, length, n)) return kCorrupted;
    const uint64_t imageEnd = pos + length, body = pos + 8;
    uint32_t header[6];
    for (int k = 0; k < 6; ++k) header[k] = endian::read32le(p + body + 4 * uint64_t(k));
    const uint64_t directory = body + header[0];
    if (header[0] < 24 || !inside(directory, 24, imageEnd)) return kCorrupted;
    const uint64_t directoryBytes = endian::read32le(p + directory), idsAt = endian::read32le(p + directory + 8);
    std::string taskId;
    // The task id must end before idsAt, which itself must lie in the directory. The lower limit
    // is tested first so that idsAt - 24 cannot wrap.
    if (directoryBytes < 24 || !inside(directory, directoryBytes, imageEnd) || idsAt < 24 || idsAt > directoryBytes ||
        !terminatedText(p + directory + 24, idsAt - 24, &taskId))
        return kCorrupted;

    const uint32_t start = out.size();
    out.word(SRC_VOCAB_IMAGE);
    out.word(4 * kVocabHeaderWords);
    out.word(0);
    for (int k = 1; k <= 4; ++k) out.word(header[k]);
    // The value stored here is temporary. The place is marked now, and the real offset is filled
    // in after the entries, when the position of the task id is known.
    out.offsetWord(start);
    // Records and word tables are walked in step, record g with table g. Records must end before
    // the directory, and tables lie between the directory and the image end.
    uint64_t record = body + 24, table = directory + directoryBytes;
    // A count too large for the image ends in kCorrupted, since each round needs at least 112
    // record bytes and 52 table bytes.
    for (uint32_t g = 0; g < header[2]; ++g) {
        if (!inside(record, kRecordBytes, directory) || !inside(table, kWordTableBytes, imageEnd)) return kCorrupted;
        const uint32_t recordBytes = endian::read32le(p + record), tableBytes = endian::read32le(p + table);
        if (recordBytes < kRecordBytes || !inside(record, recordBytes, directory) || tableBytes < kWordTableBytes ||
            !inside(table, tableBytes, imageEnd))
            return kCorrupted;
        if (int32_t(endian::read32le(p + record + 4)) == kPoolsRecordType) {
            // The record embeds an FSG image after its 112 bytes. Its descriptor is built on its
            // own and rebased by append, while describeNetwork writes straight into out.
            Block pools;
            if (const int r =
                    describeFsg(p + record + kRecordBytes, recordBytes - kRecordBytes, SRC_FSG_WITH_POOLS, pools);
                r != CMP_OK)
                return r;
            out.append(pools);
        } else if (const int r = describeNetwork(p + record, p + table, tableBytes, out); r != CMP_OK) {
            return r;
        }
        record += recordBytes;
        table += tableBytes;
    }
    out.setWord(start + 28, out.size());
    out.text(taskId);
    out.setWord(start + 8, out.size() - start);
    *end = imageEnd;
    return CMP_OK;
}

// The CFGS descriptor made by the CFG image unit, its offsets marked.
int describeContainer(const uint8_t* p, uint64_t n, Block& out) {
    void* block = nullptr;
    uint32_t bytes = 0;
    const int r = cfgReadDescriptor(p, uint32_t(n), SRC_CFGS, &block, &bytes);
    if (r != CMP_OK) return r;
    out.bytes(static_cast<const uint8_t*>(block), bytes);
    grammarFree(block);
    // The fixed places used from here on require that out was empty on entry; word 4 of the
    // container descriptor is the image count.
    const uint64_t images = bytes >= 4 * kCfgsHeaderWords ? out.wordAt(16) : 0;
    // Two images need 4 * (5 + 38) = 172 bytes. The check comes before the marking, so that append
    // later finds the marked words inside the block.
    if (4 * (kCfgsHeaderWords + kCfgDescriptorWords * images) > bytes) return kCorrupted;
    for (uint32_t k = 0; k < images; ++k)
        for (int w : kCfgTextWords) out.markOffset(4 * (kCfgsHeaderWords + kCfgDescriptorWords * k + uint32_t(w)));
    return CMP_OK;
}

// The container is read from the byte directly behind the image, so the vocabulary must be
// described first to learn end. Offsets of both parts shift on joining: after a vocabulary
// descriptor of 100 bytes the container part starts at 112.
int describeSet(const uint8_t* p, uint64_t n, uint64_t pos, Block& out) {
    Block vocabulary, container;
    uint64_t end = 0;
    if (const int r = describeVocabulary(p, n, pos, vocabulary, &end); r != CMP_OK) return r;
    if (const int r = describeContainer(p + end, n - end, container); r != CMP_OK) return r;
    const uint32_t start = out.size();
    out.word(SRC_VOCAB_SET);
    out.word(4 * kSetHeaderWords);
    out.word(0);
    out.append(vocabulary);
    out.append(container);
    out.setWord(start + 8, out.size() - start);
    return CMP_OK;
}

}  // namespace

int fsgReadDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor, uint32_t* size) {
    // The vectors and strings may throw, and the handler turns that into the same code as a failed
    // heap block, so no bad_alloc reaches the caller.
    try {
        Block block;
        const int r = describeFsg(static_cast<const uint8_t*>(data), length, kind, block);
        return r != CMP_OK ? r : block.emit(descriptor, size);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
}

int vocReadDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor, uint32_t* size) {
    const auto* p = static_cast<const uint8_t*>(data);
    const bool set = kind == SRC_VOCAB_SET;
    try {
        uint64_t pos = 0;
        if (const int r = locateVocabulary(p, length, set, &pos); r != CMP_OK) return r;
        Block block;
        uint64_t end = 0;
        const int r = set ? describeSet(p, length, pos, block) : describeVocabulary(p, length, pos, block, &end);
        return r != CMP_OK ? r : block.emit(descriptor, size);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return CMP_OUT_OF_MEMORY;
    }
}

}  // namespace grammar
