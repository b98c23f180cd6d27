// A user dictionary: a skip list of the host's words ordered by their
// normalised written form, each with the reading record the lattice turns
// into a candidate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dic {

class UserDictAccess;

inline constexpr int kUserRecordBytes = 31;
inline constexpr int kUserMaxLevel = 16;
inline constexpr int kUserHeadLinks = kUserMaxLevel + 1;

// A byte string owned with a NUL after its last byte; length 0 means none.
class OwnedBytes {
public:
    OwnedBytes() = default;
    // False when memory runs out (the old content is kept then).
    [[nodiscard]] bool assign(const void* data, size_t length);
    const char* data() const { return data_ ? data_.get() : ""; }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(data()); }
    size_t length() const { return length_; }
    bool empty() const { return length_ == 0; }

private:
    std::unique_ptr<char[]> data_;
    size_t length_ = 0;
};

struct UserDictEntry {
    uint8_t record[kUserRecordBytes] = {};
    int32_t recordLength = 0;
    OwnedBytes written;  // normalised written form
    OwnedBytes reading;  // the source reading, kana and "^"
    int32_t kind = 0;
    bool valid = false;

    [[nodiscard]] bool copyFrom(const UserDictEntry& other);
};

class SkipListNode {
public:
    // Null when memory runs out.
    static std::unique_ptr<SkipListNode> make(const uint8_t* key, size_t keyLength, const UserDictEntry* entry,
                                              int level);

    const uint8_t* key() const { return key_.bytes(); }
    size_t keyLength() const { return key_.length(); }
    const UserDictEntry& entry() const { return entry_; }
    int linkCount() const { return linkCount_; }
    int level() const { return linkCount_ - 1; }
    SkipListNode* link(int level) const { return links_[level]; }

private:
    friend class RomUserDictionary;
    SkipListNode() = default;

    OwnedBytes key_;
    UserDictEntry entry_;
    int linkCount_ = 0;
    std::unique_ptr<SkipListNode*[]> links_;
};

// Bytewise over the shorter length, the shorter key first: <0, 0, >0.
int compareKeys(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength);

// The level source: a private generator, so the host's rand state is left
// alone; seedable for tests.
class LevelSource {
public:
    explicit LevelSource(uint64_t seed) : state_(seed) {}
    // Zero two-bit pairs before the first non-zero one, at most kUserMaxLevel.
    int draw();

private:
    uint32_t next();

    uint64_t state_;
    uint32_t word_ = 0;
    int pairsLeft_ = 0;
};

class RomUserDictionary {
public:
    // Null when memory runs out. The default seed comes from the clock.
    static std::unique_ptr<RomUserDictionary> create();
    static std::unique_ptr<RomUserDictionary> create(uint64_t seed);
    ~RomUserDictionary();
    RomUserDictionary(const RomUserDictionary&) = delete;
    RomUserDictionary& operator=(const RomUserDictionary&) = delete;

    // Adds the entry or replaces the entry of an equal key; 0, or -2 when
    // memory runs out (nothing changed then).
    int insert(const uint8_t* key, size_t keyLength, const UserDictEntry& entry);
    // Removes the key when present.
    void remove(const uint8_t* key, size_t keyLength);
    const UserDictEntry* find(const uint8_t* key, size_t keyLength) const;
    // For L = 1..chars, slot L - 1 gets the entry whose key is the first
    // 2L bytes of `text` (null when none).
    void prefixLookup(const uint8_t* text, int chars, const UserDictEntry** out) const;
    void clear();
    // Exchanges the contents (nodes, level, cursors) with `other`.
    void swapContent(RomUserDictionary& other);

    // Enumeration in key order; null at the end. A removed node moves the
    // cursor back to its predecessor.
    const SkipListNode* firstNode();
    const SkipListNode* nextNode();

    const SkipListNode& head() const { return *head_; }
    int nodeCount() const { return nodeCount_; }
    int currentLevel() const { return level_; }

    // Appends a node of `level` after every node so far (the caller keeps
    // keys ascending); `tails` holds the last node per level, null for the
    // head, and starts all null. False when memory runs out.
    bool appendInOrder(const uint8_t* key, size_t keyLength, const UserDictEntry& entry, int level,
                       SkipListNode** tails);

private:
    friend class UserDictAccess;

    RomUserDictionary(std::unique_ptr<SkipListNode> head, uint64_t seed)
        : head_(std::move(head)), cursor_(head_.get()), levels_(seed) {}
    // The last node before `key` on every level up to the current one.
    void search(const uint8_t* key, size_t keyLength, SkipListNode** before) const;

    std::unique_ptr<SkipListNode> head_;
    int nodeCount_ = 1;
    SkipListNode* cursor_ = nullptr;  // enumeration
    int level_ = 0;
    LevelSource levels_;
    UserDictAccess* watchers_ = nullptr;  // the accesses that have this one active
};

}  // namespace dic
