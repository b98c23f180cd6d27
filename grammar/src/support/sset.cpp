/*
 * Supplies the building blocks of the hash set: tagged memory, typed keys, the holder that clients
 * talk to, and the linked lists used as buckets. A key boils its bytes down to a hash, a word
 * count and a tail when it is built, and comparisons start from these. A holder passes calls to
 * its inner set, which is a shared placeholder until setSize succeeds; the lists in turn ask their
 * holder for the arena and the duplicate policy. Cells delete the elements that report themselves
 * as owned.
 */
#include "grammar/src/support/sset.h"

#include <cstring>
#include <new>

#include "grammar/src/support/arena.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/ssetfb.h"
#include "syslayer/byteorder.h"

namespace grammar {

// ---- tagged allocation -------------------------------------------------

namespace {

// The tag needs one byte, but the object behind it must stay aligned.
constexpr size_t kTagHeader = alignof(std::max_align_t);
constexpr uint8_t kTagArena = 0;
constexpr uint8_t kTagHeap = 1;

}  // namespace

// With a 16-byte header the tag sits at offset 15 and the object starts at 16, so alignment holds
// and the tag can be found from the object's address alone.
void* allocTagged(size_t size, Arena* arena) {
    // Otherwise the sum would wrap and a huge request would get a tiny block.
    if (size > SIZE_MAX - kTagHeader) return nullptr;
    uint8_t* block =
        static_cast<uint8_t*>(arena != nullptr ? arena->allocate(size + kTagHeader) : grammarAlloc(size + kTagHeader));
    if (block == nullptr) return nullptr;
    block[kTagHeader - 1] = arena != nullptr ? kTagArena : kTagHeap;
    return block + kTagHeader;
}

// Valid only for an address that allocTagged returned; other memory has no tag in front of it.
int taggedKind(const void* object) { return static_cast<const uint8_t*>(object)[-1]; }

void freeTagged(void* object) {
    if (object != nullptr && taggedKind(object) == kTagHeap) grammarFree(static_cast<uint8_t*>(object) - kTagHeader);
}

// ---- TypedMapKey -------------------------------------------------------

TypedMapKey::TypedMapKey(int32_t kind, const void* data, void* value, bool owned)
    : data_(data), value_(value), kind_(kind), owned_(owned) {
    if (isIntegerKind()) {
        // Only an integer travels in the data word of these kinds.
        uint32_t v = 0;
        // The address may be unaligned, and null data gives the integer 0.
        if (data != nullptr) std::memcpy(&v, data, sizeof v);
        integer_ = v;
        data_ = nullptr;
    }
    computeShape();
}

TypedMapKey::TypedMapKey(int32_t kind, uint32_t integer, void* value, bool owned)
    : integer_(integer), value_(value), kind_(kind), owned_(owned) {
    // Kinds 1 to 4 need bytes to read, so they fall back to 0 here; a kind such as 7 is kept and
    // still differs from 0 in compare.
    if (!isIntegerKind()) kind_ = 0;
    computeShape();
}

uint32_t TypedMapKey::word(int32_t index) const {
    return endian::read32le(static_cast<const uint8_t*>(data_) + size_t(index) * 4);
}

// Splits the key into whole 32-bit words and a tail for the rest, then XORs them all into the
// hash. This runs once, at construction, so the bytes must not change while the key is in use.
void TypedMapKey::computeShape() {
    if (isIntegerKind()) {
        hash_ = integer_;
        wordCount_ = 0;
        tail_ = 0;
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data_);
    uint32_t tail = 0;
    int32_t words = 0;
    if (bytes != nullptr) {
        switch (kind_) {
        // The 7 bytes abcdefg give one word for abcd, then ef in the low half of the tail and g
        // above it, which makes 0x676665. String bytes are never zero, so the tail also tells 1, 2
        // and 3 leftover bytes apart.
        case 1: {
            const size_t n = std::strlen(reinterpret_cast<const char*>(bytes));
            words = int32_t(n / 4);
            if (n & 2) tail |= endian::read16le(bytes + (n & ~size_t(1)) - 2);
            if (n & 1) tail |= uint32_t(bytes[n - 1]) << 16;
            break;
        }
        case 2: {
            size_t units = 0;
            while (endian::read16le(bytes + units * 2) != 0) ++units;
            const size_t n = units * 2;
            words = int32_t(n / 4);
            // Three units make 6 bytes: one word, with the third unit as the tail.
            if (n & 2) tail = endian::read16le(bytes + n - 2);
            break;
        }
        case 3: {
            const int16_t c = int16_t(endian::read16le(bytes));
            // The count is itself part of the key: a count of 2 gives 3 units, so one word and a
            // tail. A negative count leaves only the count unit.
            const int32_t u = c + 1 > 0 ? c + 1 : 1;
            words = u / 2;
            if (u & 1) tail = uint32_t(int32_t(int16_t(endian::read16le(bytes + size_t(u - 1) * 2))));
            break;
        }
        case 4: {
            const int32_t c = int32_t(endian::read32le(bytes));
            // The leading count is hashed as a word too, so a count of 2 gives 3 words.
            words = c >= 0 ? c + 1 : 1;
            break;
        }
        default: break;
        }
    }
    wordCount_ = words;
    tail_ = tail;
    uint32_t h = tail;
    for (int32_t i = 0; i < words; ++i) h ^= word(i);
    hash_ = h;
}

namespace {

// Sign of the 32-bit wrapping difference b - a.
int32_t wrapDiff(uint32_t a, uint32_t b) { return int32_t(b - a); }

}  // namespace

// Tests the cheap stored fields before the bytes. The sign comes from other minus this, wrapped to
// 32 bits, so use the result as an equality test, as the lists do. Both elements must be typed
// keys, since the cast is unchecked.
int32_t TypedMapKey::compare(const SetElement& otherElement) const {
    const auto& other = static_cast<const TypedMapKey&>(otherElement);
    if (kind_ != other.kind_) return wrapDiff(uint32_t(kind_), uint32_t(other.kind_));
    if (hash_ != other.hash_) return wrapDiff(hash_, other.hash_);
    // For these kinds the hash is the integer itself, so equal hashes settle it.
    if (isIntegerKind()) return 0;
    if (wordCount_ != other.wordCount_) return wrapDiff(uint32_t(wordCount_), uint32_t(other.wordCount_));
    if (tail_ != other.tail_) return wrapDiff(tail_, other.tail_);
    // XOR ignores order, so two keys with swapped words share a hash and only this loop separates
    // them.
    for (int32_t i = 0; i < wordCount_; ++i) {
        const uint32_t a = word(i), b = other.word(i);
        if (a != b) return wrapDiff(a, b);
    }
    return 0;
}

int64_t TypedMapKey::keyByteLength(int32_t kind, const void* key) {
    const auto* bytes = static_cast<const uint8_t*>(key);
    switch (kind) {
    case 0: return 4;
    case 1: return int64_t(std::strlen(reinterpret_cast<const char*>(bytes))) + 1;
    case 2: {
        // Text of the compiler's string mode plus one terminator.
        const int mode = compilerStringMode();
        if (mode == 1) {
            size_t units = 0;
            while (endian::read16le(bytes + units * 2) != 0) ++units;
            return int64_t(units) * 2 + 2;
        }
        return int64_t(std::strlen(reinterpret_cast<const char*>(bytes))) + 1;
    }
    case 3: {
        const int16_t c = int16_t(endian::read16le(bytes));
        return c >= 0 ? 2 * int64_t(c) + 2 : 2;
    }
    case 4: {
        const int32_t c = int32_t(endian::read32le(bytes));
        // Widened before multiplying, so a large count cannot overflow: 2147483647 gives
        // 8589934592 bytes.
        return c >= 0 ? 4 * int64_t(c) + 4 : 4;
    }
    // TypedKeyMap turns this into a null result, so its lookups and inserts work only for kinds 0
    // to 4.
    default: return -1;
    }
}

// ---- SetBase defaults --------------------------------------------------

SetResult SetBase::insert(SetElement*, SetElement**) { return SET_NOT_PROVIDED; }

SetResult SetBase::createIterator(SetIterator** out) {
    *out = nullptr;
    return SET_NOT_PROVIDED;
}

SetResult SetBase::count(uint32_t*) { return SET_NOT_PROVIDED; }

EmptySet* EmptySet::instance() {
    // Lives until the process ends; never deleted.
    static EmptySet empty;
    return &empty;
}

// ---- holders -----------------------------------------------------------

SetHolder::~SetHolder() {
    // The placeholder is one static object shared by the holders, so it must not be deleted.
    if (inner_ != EmptySet::instance()) {
        inner_->clear();
        delete inner_;
        inner_ = EmptySet::instance();
    }
}

SetResult HashContainer::grow() { return inner_->isValid() ? inner_->grow() : SET_NO_CONTAINER; }

SetResult HashContainer::count(uint32_t* out) { return inner_->isValid() ? inner_->count(out) : SET_NO_CONTAINER; }

SetResult HashContainer::setSize(uint32_t size, uint32_t limit) {
    // The new set is complete before the old one is dropped, so a failure leaves the holder as it
    // was. Elements of the old set are not carried over.
    auto* set = new (arena_) FibHashSet(this, size, limit);
    if (set == nullptr) return SET_NO_MEMORY;
    if (!set->hasBuckets()) {
        delete set;
        return SET_NO_MEMORY;
    }
    if (inner_ != EmptySet::instance()) {
        inner_->clear();
        delete inner_;
    }
    inner_ = set;
    return SET_OK;
}

// ---- cells and lists ---------------------------------------------------

ListSetCell::~ListSetCell() {
    if (element_ != nullptr && element_->isOwned()) delete element_;
}

SetResult ListSetCell::set(SetElement* element) {
    // Storing the same element again must not delete it.
    if (element_ != nullptr && element_ != element && element_->isOwned()) delete element_;
    element_ = element;
    return SET_OK;
}

SetElement* ListSetCell::release() {
    SetElement* e = element_;
    element_ = nullptr;
    return e;
}

ListSet::~ListSet() { clear(); }

ListSetCell* ListSet::newCell(SetElement* element, Arena* arena) { return new (arena) ListSetCell(element); }

// A missing neighbour means the cell was at that end, so head_ or tail_ is updated instead. The
// cell itself is not freed.
void ListSet::unlink(ListSetCell* cell) {
    (cell->previous != nullptr ? cell->previous->next : head_) = cell->next;
    (cell->next != nullptr ? cell->next->previous : tail_) = cell->previous;
    cell->previous = cell->next = nullptr;
    --count_;
}

void ListSet::linkFront(ListSetCell* cell) {
    cell->previous = nullptr;
    cell->next = head_;
    (head_ != nullptr ? head_->previous : tail_) = cell;
    head_ = cell;
    ++count_;
}

void ListSet::linkBack(ListSetCell* cell) {
    cell->next = nullptr;
    cell->previous = tail_;
    (tail_ != nullptr ? tail_->next : head_) = cell;
    tail_ = cell;
    ++count_;
}

// Returns the cell rather than the element so that callers can replace or unlink it without a
// second search.
ListSetCell* ListSet::findCell(const SetElement* key) const {
    for (ListSetCell* c = head_; c != nullptr; c = c->next) {
        SetElement* e = nullptr;
        c->get(&e);
        if (e != nullptr && e->compare(*key) == 0) return c;
    }
    return nullptr;
}

SetResult ListSet::insert(SetElement* element, SetElement** out) {
    Arena* arena = owner_ != nullptr ? owner_->getArena() : nullptr;
    if (ListSetCell* stored = findCell(element)) {
        int32_t policy = SET_KEEP_STORED;
        if (owner_ != nullptr) owner_->getPolicy(&policy);
        // The rejected element is not deleted, even if owned; it stays with the caller.
        if (policy == SET_KEEP_STORED) {
            if (out != nullptr) stored->get(out);
            return SET_DUPLICATE;
        }
        // The cell keeps its place in the list, and the old element is deleted if owned.
        stored->set(element);
        if (out != nullptr) *out = element;
        return policy == SET_REPLACE_REPORT ? SET_DUPLICATE : SET_OK;
    }
    ListSetCell* cell = newCell(element, arena);
    if (cell == nullptr) return SET_NO_MEMORY;
    linkBack(cell);
    if (out != nullptr) *out = element;
    return SET_OK;
}

SetResult ListSet::find(const SetElement* key, SetElement** out) {
    *out = nullptr;
    ListSetCell* c = findCell(key);
    if (c == nullptr) return SET_NOT_FOUND;
    c->get(out);
    return SET_OK;
}

SetResult ListSet::remove(const SetElement* key, SetElement** out) {
    ListSetCell* c = findCell(key);
    // Unlike find, a miss leaves *out untouched.
    if (c == nullptr) return SET_NOT_FOUND;
    return takeCell(c, out);
}

SetResult ListSet::takeCell(ListSetCell* c, SetElement** out) {
    unlink(c);
    // Without the release, deleting the cell would also delete an owned element that is being
    // handed to the caller.
    SetElement* e = c->release();
    if (out != nullptr) *out = e;
    delete c;
    return SET_OK;
}

SetResult ListSet::clear() {
    while (head_ != nullptr) {
        ListSetCell* c = head_;
        unlink(c);
        delete c;
    }
    return SET_OK;
}

// The iterator comes from the heap, so the caller must delete it.
SetResult ListSet::createIterator(SetIterator** out) {
    *out = new (nullptr) ListSetIterator(this);
    return *out != nullptr ? SET_OK : SET_NO_MEMORY;
}

// Both pushes skip the duplicate search and take the cell from the heap even when the holder has
// an arena; the tag lets clear handle either sort.
SetResult ListSet::pushFront(SetElement* element) {
    ListSetCell* cell = newCell(element, nullptr);
    if (cell == nullptr) return SET_NO_MEMORY;
    linkFront(cell);
    return SET_OK;
}

SetResult ListSet::pushBack(SetElement* element) {
    ListSetCell* cell = newCell(element, nullptr);
    if (cell == nullptr) return SET_NO_MEMORY;
    linkBack(cell);
    return SET_OK;
}

SetResult ListSet::popFront(SetElement** out) { return head_ != nullptr ? takeCell(head_, out) : SET_NOT_FOUND; }

SetResult ListSet::popBack(SetElement** out) { return tail_ != nullptr ? takeCell(tail_, out) : SET_NOT_FOUND; }

// Moving A, B, C one by one into an empty list yields C, then B C, then A B C. Both counts follow
// through the link helpers.
bool ListSet::moveBackCellToFront(ListSet& to) {
    if (tail_ == nullptr) return false;
    ListSetCell* c = tail_;
    unlink(c);
    to.linkFront(c);
    return true;
}

SetResult ListSetIterator::first(SetElement** out) {
    current_ = list_->head();
    *out = nullptr;
    if (current_ == nullptr) return SET_NOT_FOUND;
    current_->get(out);
    return SET_OK;
}

// The constructor already sets current_ to the head, so calling this without first skips the first
// element. At the end current_ stays on the last cell, and further calls keep reporting not found.
SetResult ListSetIterator::next(SetElement** out) {
    if (current_ == nullptr || current_->next == nullptr) {
        *out = nullptr;
        return SET_NOT_FOUND;
    }
    current_ = current_->next;
    current_->get(out);
    return SET_OK;
}

}  // namespace grammar
