/*
 * Converts a user dictionary between its skip list in memory and a flat file image. Saving
 * measures the image, then writes the nodes in key order and replaces their pointers by file
 * indexes. Loading first parses and checks the nodes in an array that merely points into the
 * image, and builds dictionary nodes once the whole image has passed. Since a loaded node must
 * equal what adding the word would have produced, changes to the layout, the key normalisation or
 * the reading record affect both directions.
 */
#include "textanalysis/userdictfile.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "synth/filesearch.h"
#include "syslayer/byteorder.h"
#include "textanalysis/userdictaccess.h"

namespace dic {

namespace {

// Key, record, written-form and reading lengths, kind and link count.
constexpr size_t kNodeFixedBytes = 6 * 4;
// A node has at least the link of level 0, which makes 24 + 4 = 28 bytes.
constexpr size_t kMinNodeBytes = kNodeFixedBytes + 4;

// Must match field for field what serialiseUserDictionary writes, because the buffer is allocated
// from this sum. A 4-byte key with its 4-byte written form, a 31-byte record, a 6-byte reading and
// 2 links take 24 + 4 + 31 + 4 + 6 + 8 = 77 bytes.
size_t nodeBytes(const SkipListNode& node) {
    return kNodeFixedBytes + node.keyLength() + static_cast<size_t>(node.entry().recordLength) +
           node.entry().written.length() + node.entry().reading.length() + 4 * static_cast<size_t>(node.linkCount());
}

// Appends at a moving offset without knowing the size of the buffer; the caller must have measured
// the image beforehand.
class ImageWriter {
public:
    explicit ImageWriter(uint8_t* out) : out_(out) {}
    void u32(uint32_t v) {
        endian::write32le(out_ + at_, v);
        at_ += 4;
    }
    void bytes(const void* data, size_t n) {
        // An empty field may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n > 0) std::memcpy(out_ + at_, data, n);
        at_ += n;
    }
    size_t at() const { return at_; }
    // Overwrites a word already written and leaves the append position alone; used for links whose
    // target was not yet known.
    void patch(size_t at, uint32_t v) { endian::write32le(out_ + at, v); }

private:
    uint8_t* out_;
    size_t at_ = 0;
};

// Bounds-checked reads of the image; any read past the end fails the parse.
class ImageReader {
public:
    ImageReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool u32(uint32_t* v) {
        // at_ never passes size_, so the subtraction cannot wrap, whereas at_ + 4 compared with
        // size_ could.
        if (size_ - at_ < 4) return false;
        *v = endian::read32le(data_ + at_);
        at_ += 4;
        return true;
    }
    bool i32(int32_t* v) {
        uint32_t u = 0;
        if (!u32(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    // A length field of at most `limit` followed by that many bytes.
    bool counted(size_t limit, const uint8_t** bytes, size_t* length) {
        uint32_t n = 0;
        if (!u32(&n) || n > limit || size_ - at_ < n) return false;
        *bytes = data_ + at_;
        *length = n;
        at_ += n;
        return true;
    }
    size_t left() const { return size_ - at_; }
    const uint8_t* here() const { return data_ + at_; }
    // Does no check of its own: callers compare left() with the same byte count first.
    void skip(size_t n) { at_ += n; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The pointers borrow from the image, which therefore has to outlive the nodes; buildFrom hands
// the bytes to the dictionary.
struct ParsedNode {
    const uint8_t* key = nullptr;
    size_t keyLength = 0;
    const uint8_t* record = nullptr;
    const uint8_t* reading = nullptr;
    size_t readingLength = 0;
    int32_t kind = 0;
    int level = 0;
    const uint8_t* links = nullptr;  // level + 1 little-endian words
};

// Reads one node and checks that add could have made it: a normalised key
// equal to its written form, and the record that its reading and kind give.
bool readNode(ImageReader& in, ParsedNode* node) {
    const uint8_t* record = nullptr;
    const uint8_t* written = nullptr;
    size_t recordLength = 0;
    size_t writtenLength = 0;
    int32_t linkCount = 0;
    // The fields are read in the order in which they are written, and each limit is applied before
    // the length is used.
    if (!in.counted(kUserMaxWrittenBytes, &node->key, &node->keyLength) ||
        !in.counted(kUserRecordBytes, &record, &recordLength) ||
        !in.counted(kUserMaxWrittenBytes, &written, &writtenLength) ||
        !in.counted(kUserMaxReadingBytes, &node->reading, &node->readingLength) || !in.i32(&node->kind) ||
        !in.i32(&linkCount)) {
        return false;
    }
    if (recordLength != kUserRecordBytes || writtenLength != node->keyLength || node->keyLength == 0 ||
        std::memcmp(written, node->key, writtenLength) != 0 || linkCount < 1 || linkCount > kUserHeadLinks ||
        in.left() < 4 * static_cast<size_t>(linkCount)) {
        return false;
    }
    node->record = record;
    // Links run from level 0 upwards, so a node with 3 links has level 2.
    node->level = linkCount - 1;
    node->links = in.here();
    in.skip(4 * static_cast<size_t>(linkCount));

    uint8_t normalised[kUserMaxWrittenBytes];
    // Normalising a normalised key gives the same bytes. A key holding a single-byte "A" would
    // widen to two bytes and fail here, and no lookup could ever have found it.
    const int n = normaliseKey(node->key, node->keyLength, normalised);
    if (n != static_cast<int>(node->keyLength) || std::memcmp(normalised, node->key, node->keyLength) != 0)
        return false;
    // The record is computed again from reading, kind and key length, so the stored mora count,
    // codes and accent can be used later without further range checks.
    uint8_t expected[kUserRecordBytes];
    return makeReadingRecord(node->reading, node->readingLength, node->kind, node->keyLength, expected) &&
           std::memcmp(expected, record, kUserRecordBytes) == 0;
}

bool readHead(ImageReader& in, ParsedNode* head) {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    int32_t linkCount = 0;
    // The head carries no word: a limit of 0 accepts just an empty key, record, written form and
    // reading.
    for (int field = 0; field < 4; ++field) {
        if (!in.counted(0, &bytes, &length)) return false;
    }
    if (!in.i32(&head->kind) || head->kind != 0 || !in.i32(&linkCount) || linkCount != kUserHeadLinks ||
        in.left() < 4 * static_cast<size_t>(kUserHeadLinks)) {
        return false;
    }
    head->level = kUserMaxLevel;
    head->links = in.here();
    in.skip(4 * static_cast<size_t>(kUserHeadLinks));
    return true;
}

// The links must be the ones the levels imply: on each level, the index of
// the next node that reaches it, or 0.
bool linksConsistent(const ParsedNode* nodes, size_t count) {
    // Walks backwards so that next[l] already names the nearest later node on level l. With node 1
    // on level 0 and node 2 on level 1, node 2 must link to 0 and 0, node 1 to 2, and the head to
    // 1 and 2. Index 0 can mark the end because no node links back to the head.
    uint32_t next[kUserHeadLinks] = {};
    for (size_t k = count; k-- > 0;) {
        for (int l = 0; l <= nodes[k].level; ++l) {
            if (endian::read32le(nodes[k].links + 4 * l) != next[l]) return false;
            next[l] = static_cast<uint32_t>(k);
        }
    }
    return true;
}

// Expects nodes that are fully checked and in ascending key order. Index 0 is the head, which the
// dictionary already has, so building starts at 1; tails is carried from one append to the next.
int32_t buildFrom(const ParsedNode* nodes, size_t count, RomUserDictionary& dict) {
    SkipListNode* tails[kUserHeadLinks] = {};
    for (size_t k = 1; k < count; ++k) {
        const ParsedNode& p = nodes[k];
        UserDictEntry entry;
        std::memcpy(entry.record, p.record, kUserRecordBytes);
        entry.recordLength = kUserRecordBytes;
        entry.kind = p.kind;
        entry.valid = true;
        if (!entry.written.assign(p.key, p.keyLength) || !entry.reading.assign(p.reading, p.readingLength) ||
            !dict.appendInOrder(p.key, p.keyLength, entry, p.level, tails)) {
            // Memory may run out halfway; the words added so far are dropped so that the caller
            // sees an empty dictionary and not part of one.
            dict.clear();
            return kUserFileBad;
        }
    }
    return kUserFileOk;
}

}  // namespace

bool serialiseUserDictionary(const RomUserDictionary& dict, UserDictImage* out) {
    const SkipListNode& head = dict.head();
    // Two words precede the nodes: the node count and the current level. The count includes the
    // head, so an empty dictionary is saved as these 8 bytes alone.
    size_t size = 8;
    if (dict.nodeCount() > 1) {
        for (const SkipListNode* n = &head; n != nullptr; n = n->link(0)) size += nodeBytes(*n);
    }
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes) return false;
    ImageWriter w(bytes.get());
    w.u32(static_cast<uint32_t>(dict.nodeCount()));
    w.u32(static_cast<uint32_t>(dict.currentLevel()));
    if (dict.nodeCount() > 1) {
        // The link field of the last node seen on each level waits for the
        // index of the next node that reaches that level.
        size_t pending[kUserHeadLinks] = {};
        uint32_t index = 0;
        for (const SkipListNode* n = &head; n != nullptr; n = n->link(0), ++index) {
            // The head has nothing before it to patch. Without the index test its pass would patch
            // offset 0, where the node count stands.
            for (int l = 0; l < n->linkCount() && index > 0; ++l) w.patch(pending[l], index);
            const UserDictEntry& e = n->entry();
            w.u32(static_cast<uint32_t>(n->keyLength()));
            w.bytes(n->key(), n->keyLength());
            w.u32(static_cast<uint32_t>(e.recordLength));
            w.bytes(e.record, static_cast<size_t>(e.recordLength));
            w.u32(static_cast<uint32_t>(e.written.length()));
            w.bytes(e.written.data(), e.written.length());
            w.u32(static_cast<uint32_t>(e.reading.length()));
            w.bytes(e.reading.data(), e.reading.length());
            w.u32(static_cast<uint32_t>(e.kind));
            w.u32(static_cast<uint32_t>(n->linkCount()));
            for (int l = 0; l < n->linkCount(); ++l) {
                // The zero written here remains if no later node reaches this level, and so marks
                // the end of the level.
                pending[l] = w.at();
                w.u32(0);
            }
        }
    }
    out->bytes = std::move(bytes);
    out->size = size;
    return true;
}

int32_t parseUserDictionary(const uint8_t* data, size_t size, RomUserDictionary& dict) {
    // Cleared before the first check, so each failure below leaves the dictionary empty.
    dict.clear();
    ImageReader in(data, size);
    int32_t count = 0;
    if (!in.i32(&count)) return kUserFileBad;
    // A count of 1 is the head alone; the rest of the image is then not looked at.
    if (count <= 1) return kUserFileOk;
    int32_t level = 0;
    if (!in.i32(&level) || level < 0 || level > kUserMaxLevel) return kUserFileBad;
    // Every node takes at least kMinNodeBytes: a count the file cannot hold
    // is refused before anything is allocated for it.
    if (static_cast<size_t>(count) > in.left() / kMinNodeBytes) return kUserFileBad;
    const auto total = static_cast<size_t>(count);
    std::unique_ptr<ParsedNode[]> nodes(new (std::nothrow) ParsedNode[total]);
    if (!nodes) return kUserFileBad;
    if (!readHead(in, &nodes[0])) return kUserFileBad;
    int highest = 0;
    for (size_t k = 1; k < total; ++k) {
        if (!readNode(in, &nodes[k])) return kUserFileBad;
        // Keys must rise strictly, which also refuses duplicates. The comparison starts with the
        // second word because node 0 is the head and has no key.
        if (k > 1 && compareKeys(nodes[k - 1].key, nodes[k - 1].keyLength, nodes[k].key, nodes[k].keyLength) >= 0) {
            return kUserFileBad;
        }
        if (nodes[k].level > highest) highest = nodes[k].level;
    }
    // Bytes left over, a level that differs from the highest one found, or a wrong link all refuse
    // the image.
    if (in.left() != 0 || level != highest || !linksConsistent(nodes.get(), total)) return kUserFileBad;
    return buildFrom(nodes.get(), total, dict);
}

int32_t loadUserDictionary(RomUserDictionary& dict, const char* path) {
    char found[synth::FS_PATH_MAX + 1];
    const int64_t size = synth::fileSizeOnPath(path, found);
    // Here and when the file cannot be opened the dictionary keeps its content; from the read
    // onwards a failure empties it.
    if (size <= 0) return kUserFileNotFound;
    std::FILE* file = std::fopen(found, "rb");
    if (file == nullptr) return kUserFileCannotOpen;
    const auto bytes = static_cast<size_t>(size);
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[bytes]);
    const size_t read = data ? std::fread(data.get(), 1, bytes, file) : 0;
    std::fclose(file);
    if (!data || read != bytes) {
        dict.clear();
        return kUserFileBad;
    }
    return parseUserDictionary(data.get(), bytes, dict);
}

int32_t saveUserDictionary(const RomUserDictionary& dict, const char* path) {
    UserDictImage image;
    // The image is finished before the file is opened, since opening for writing truncates it:
    // running out of memory must not cost the old file.
    if (!serialiseUserDictionary(dict, &image)) return kUserFileBad;
    if (path == nullptr) return kUserFileCannotOpen;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return kUserFileCannotOpen;
    // Buffered bytes may reach the disk only on closing, so the result of fclose counts too. It is
    // evaluated first below, which closes the file even after a short write.
    const bool written = std::fwrite(image.bytes.get(), 1, image.size, file) == image.size;
    // A file that could not be written out in full is no saved dictionary.
    return std::fclose(file) == 0 && written ? kUserFileOk : kUserFileCannotOpen;
}

}  // namespace dic
