/*
 * Keeps the words in a skip list that hangs off a head node without a key, ordered by compareKeys.
 * Insert, remove and find begin with search, which records the last node before the key on each
 * level in use; the node after the level 0 one is then either the match or the successor of a new
 * node. LevelSource draws how many levels a new node joins. Nodes after the head are held by raw
 * links, so remove and clear must delete them. One cursor serves the enumeration and has to stay
 * valid when nodes go away.
 */
#include "textanalysis/userdict.h"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "textanalysis/userdictaccess.h"

namespace dic {

namespace {

// 15 pairs use 30 of the 32 bits in a drawn word; the top two are left unused.
constexpr int kPairsPerWord = 15;

}  // namespace

bool OwnedBytes::assign(const void* data, size_t length) {
    if (length == 0) {
        data_.reset();
        length_ = 0;
        return true;
    }
    // The copy is complete before the old buffer goes, so a failed allocation changes nothing and
    // `data` may even point into the old content.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (!copy) return false;
    std::memcpy(copy.get(), data, length);
    copy[length] = '\0';
    data_ = std::move(copy);
    length_ = length;
    return true;
}

bool UserDictEntry::copyFrom(const UserDictEntry& other) {
    OwnedBytes newWritten;
    OwnedBytes newReading;
    // Both strings are copied before a member is touched; insert needs this to leave an entry
    // unchanged when a replacement fails.
    if (!newWritten.assign(other.written.data(), other.written.length()) ||
        !newReading.assign(other.reading.data(), other.reading.length())) {
        return false;
    }
    std::memcpy(record, other.record, sizeof record);
    recordLength = other.recordLength;
    written = std::move(newWritten);
    reading = std::move(newReading);
    kind = other.kind;
    valid = other.valid;
    return true;
}

std::unique_ptr<SkipListNode> SkipListNode::make(const uint8_t* key, size_t keyLength, const UserDictEntry* entry,
                                                 int level) {
    std::unique_ptr<SkipListNode> node(new (std::nothrow) SkipListNode);
    if (!node) return nullptr;
    // The trailing parentheses set the links to null. search takes a null link as the end of a
    // level, and appendInOrder never sets the links of the node it adds.
    node->links_.reset(new (std::nothrow) SkipListNode*[static_cast<size_t>(level) + 1]());
    if (!node->links_ || !node->key_.assign(key, keyLength)) return nullptr;
    if (entry != nullptr && !node->entry_.copyFrom(*entry)) return nullptr;
    node->linkCount_ = level + 1;
    return node;
}

// The bytes 81 sort before 81 40, as the common part is equal and the first is shorter. With a
// common length of 0 memcmp is skipped, so an empty key may come with a null pointer.
int compareKeys(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
    const size_t common = aLength < bLength ? aLength : bLength;
    const int c = common == 0 ? 0 : std::memcmp(a, b, common);
    if (c != 0) return c;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

uint32_t LevelSource::next() {
    // splitmix64: 32 good bits per draw.
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// A pair is zero one time in four, so three draws in four give level 0. Low bits 01 00 00 are read
// from the right: two zero pairs, then 01 stops at level 2. Unused pairs stay in word_ for the
// next draw.
int LevelSource::draw() {
    int level = 0;
    while (level < kUserMaxLevel) {
        if (pairsLeft_ == 0) {
            word_ = next();
            pairsLeft_ = kPairsPerWord;
        }
        const uint32_t pair = word_ & 3u;
        word_ >>= 2;
        --pairsLeft_;
        if (pair != 0) break;
        ++level;
    }
    return level;
}

std::unique_ptr<RomUserDictionary> RomUserDictionary::create() {
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return create(static_cast<uint64_t>(now));
}

std::unique_ptr<RomUserDictionary> RomUserDictionary::create(uint64_t seed) {
    // The head gets links for the highest level from the start, so the list can grow in height
    // without reallocating it.
    std::unique_ptr<SkipListNode> head = SkipListNode::make(nullptr, 0, nullptr, kUserMaxLevel);
    if (!head) return nullptr;
    return std::unique_ptr<RomUserDictionary>(new (std::nothrow) RomUserDictionary(std::move(head), seed));
}

// Accesses let go before the nodes are freed. The loop ends only because activate(nullptr) is
// expected to take the access off the watchers_ list.
RomUserDictionary::~RomUserDictionary() {
    while (watchers_ != nullptr) watchers_->activate(nullptr);
    clear();
}

void RomUserDictionary::clear() {
    if (!head_) return;
    // Level 0 runs through every node: free them along it, not recursively.
    SkipListNode* node = head_->links_[0];
    while (node != nullptr) {
        SkipListNode* next = node->links_[0];
        delete node;
        node = next;
    }
    for (int l = 0; l < kUserHeadLinks; ++l) head_->links_[l] = nullptr;
    // The head is counted too, so an empty dictionary has 1.
    nodeCount_ = 1;
    level_ = 0;
    cursor_ = head_.get();
}

// The cursor points into the nodes and has to move with them. watchers_ and levels_ stay behind:
// an access remains with its dictionary object and meets the new content there.
void RomUserDictionary::swapContent(RomUserDictionary& other) {
    std::swap(head_, other.head_);
    std::swap(nodeCount_, other.nodeCount_);
    std::swap(cursor_, other.cursor_);
    std::swap(level_, other.level_);
}

// Each level resumes from the node the one above reached, which skips the keys already passed.
// Slots of `before` above level_ are not written, so callers must not follow them.
void RomUserDictionary::search(const uint8_t* key, size_t keyLength, SkipListNode** before) const {
    SkipListNode* node = head_.get();
    for (int l = level_; l >= 0; --l) {
        while (node->links_[l] != nullptr &&
               compareKeys(node->links_[l]->key(), node->links_[l]->keyLength(), key, keyLength) < 0) {
            node = node->links_[l];
        }
        before[l] = node;
    }
}

int RomUserDictionary::insert(const uint8_t* key, size_t keyLength, const UserDictEntry& entry) {
    SkipListNode* before[kUserHeadLinks] = {};
    search(key, keyLength, before);
    SkipListNode* found = before[0]->links_[0];
    if (found != nullptr && compareKeys(found->key(), found->keyLength(), key, keyLength) == 0) {
        // An equal key keeps its node, level and links; only the entry is replaced.
        return found->entry_.copyFrom(entry) ? 0 : -2;
    }
    int level = levels_.draw();
    // The list grows by one level at most: a draw of 5 with level_ at 2 becomes 3. That leaves a
    // single slot of `before` unset, which the head fills below.
    if (level > level_) level = level_ + 1;
    // Made before level_ or a link changes, so running out of memory leaves the list as it was.
    std::unique_ptr<SkipListNode> node = SkipListNode::make(key, keyLength, &entry, level);
    if (!node) return -2;
    if (level > level_) {
        before[level] = head_.get();
        level_ = level;
    }
    SkipListNode* raw = node.release();
    for (int l = 0; l <= level; ++l) {
        // The new node must take over the successor first; the next line overwrites the link that
        // leads to it.
        raw->links_[l] = before[l]->links_[l];
        before[l]->links_[l] = raw;
    }
    ++nodeCount_;
    return 0;
}

void RomUserDictionary::remove(const uint8_t* key, size_t keyLength) {
    SkipListNode* before[kUserHeadLinks] = {};
    search(key, keyLength, before);
    SkipListNode* found = before[0]->links_[0];
    if (found == nullptr || compareKeys(found->key(), found->keyLength(), key, keyLength) != 0) return;
    for (int l = 0; l <= level_; ++l) {
        // On levels above the removed node's own, the link leads elsewhere or is null and is left
        // alone.
        if (before[l]->links_[l] == found) before[l]->links_[l] = found->links_[l];
    }
    // nextNode then goes on with the node that followed the removed one, even when the predecessor
    // is the head.
    if (cursor_ == found) cursor_ = before[0];
    delete found;
    --nodeCount_;
    while (level_ > 0 && head_->links_[level_] == nullptr) --level_;
}

const UserDictEntry* RomUserDictionary::find(const uint8_t* key, size_t keyLength) const {
    SkipListNode* before[kUserHeadLinks] = {};
    search(key, keyLength, before);
    const SkipListNode* found = before[0]->links_[0];
    if (found == nullptr || compareKeys(found->key(), found->keyLength(), key, keyLength) != 0) return nullptr;
    return &found->entry_;
}

void RomUserDictionary::prefixLookup(const uint8_t* text, int chars, const UserDictEntry** out) const {
    // Each length is searched on its own, so a missing short key does not hide a longer one.
    // `text` must hold 2 * chars bytes.
    for (int l = 1; l <= chars; ++l) out[l - 1] = find(text, 2 * static_cast<size_t>(l));
}

const SkipListNode* RomUserDictionary::firstNode() {
    cursor_ = head_->links_[0];
    return cursor_;
}

// Once the end is reached the cursor stays null until firstNode is called again.
const SkipListNode* RomUserDictionary::nextNode() {
    if (cursor_ == nullptr) return nullptr;
    cursor_ = cursor_->links_[0];
    return cursor_;
}

// There is no search here, so a key out of order would go unnoticed and break later lookups.
// `level` may not exceed kUserMaxLevel, the head's highest link, and `tails` needs a slot for each
// level used.
bool RomUserDictionary::appendInOrder(const uint8_t* key, size_t keyLength, const UserDictEntry& entry, int level,
                                      SkipListNode** tails) {
    std::unique_ptr<SkipListNode> node = SkipListNode::make(key, keyLength, &entry, level);
    if (!node) return false;
    SkipListNode* raw = node.release();
    for (int l = 0; l <= level; ++l) {
        SkipListNode* tail = tails[l] != nullptr ? tails[l] : head_.get();
        tail->links_[l] = raw;
        tails[l] = raw;
    }
    if (level > level_) level_ = level;
    ++nodeCount_;
    return true;
}

}  // namespace dic
