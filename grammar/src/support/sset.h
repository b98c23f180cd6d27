// The container family of the compiler: set and element interfaces, typed
// keys, the holder through which clients use a hash set, and the list sets
// that serve as its buckets. Every operation returns a facility code (0 on
// success); nothing is thrown. Objects live in tagged memory: from an arena
// (released with the arena) or from the heap (released on delete).
#pragma once

#include <cstddef>
#include <cstdint>

namespace grammar {

class Arena;

using SetResult = uint32_t;
inline constexpr SetResult SET_OK = 0;
inline constexpr SetResult SET_NOT_PROVIDED = 0xB0027;
inline constexpr SetResult SET_NO_MEMORY = 0xB003F;
inline constexpr SetResult SET_NO_CONTAINER = 0xB0050;
inline constexpr SetResult SET_NOT_FOUND = 0xB00B0;
inline constexpr SetResult SET_DUPLICATE = 0xB00B1;

// size bytes from the arena, or from the heap when arena is null; null when
// memory runs out. The tag byte sits just before the returned address.
void* allocTagged(size_t size, Arena* arena);
// Releases heap blocks; arena blocks go with their arena.
void freeTagged(void* object);
// 0 for arena memory, 1 for heap memory.
int taggedKind(const void* object);

// Base of every tagged object: created with new (arena) T(...), where a null
// arena means the heap; deleting runs the destructor and then freeTagged.
class TaggedObject {
public:
    static void* operator new(size_t size, Arena* arena) noexcept { return allocTagged(size, arena); }
    static void operator delete(void* p) noexcept { freeTagged(p); }
    static void operator delete(void* p, Arena*) noexcept { freeTagged(p); }
};

class SetElement : public TaggedObject {
public:
    virtual ~SetElement() = default;
    // 0 when equal; otherwise negative or positive.
    virtual int32_t compare(const SetElement& other) const = 0;
    // True when the container deletes the element on removal or replacement.
    virtual bool isOwned() const { return false; }
    virtual uint32_t hash() const { return 0; }
};

// A key of one of five kinds carrying a mapped pointer:
// 0 a 32-bit integer, 1 a zero-terminated byte string, 2 a zero-terminated
// 16-bit unit string, 3 a counted array of 16-bit units, 4 a counted array
// of 32-bit integers. Kinds above 4 behave like kind 0.
class TypedMapKey : public SetElement {
public:
    // For kinds 1 to 4 data addresses the key's bytes, which must outlive
    // the key.
    TypedMapKey(int32_t kind, const void* data, void* value, bool owned = false);
    // Kind 0 (or above 4): the integer itself.
    TypedMapKey(int32_t kind, uint32_t integer, void* value, bool owned = false);

    int32_t compare(const SetElement& other) const override;
    bool isOwned() const override { return owned_; }
    uint32_t hash() const override { return hash_; }

    int32_t kind() const { return kind_; }
    const void* data() const { return data_; }
    uint32_t integer() const { return integer_; }
    void* value() const { return value_; }
    void setValue(void* value) { value_ = value; }
    int32_t wordCount() const { return wordCount_; }
    uint32_t tail() const { return tail_; }

    // Bytes of a key of the kind (used to copy keys); -1 for an unknown kind.
    static int64_t keyByteLength(int32_t kind, const void* key);

private:
    void computeShape();
    uint32_t word(int32_t index) const;
    bool isIntegerKind() const { return kind_ == 0 || kind_ > 4 || kind_ < 0; }

    const void* data_ = nullptr;
    uint32_t integer_ = 0;
    void* value_;
    int32_t kind_;
    uint32_t hash_ = 0;
    int32_t wordCount_ = -1;
    uint32_t tail_ = 0;
    bool owned_;
};

class SetIterator : public TaggedObject {
public:
    virtual ~SetIterator() = default;
    virtual SetResult first(SetElement** out) = 0;
    virtual SetResult next(SetElement** out) = 0;
};

class SetBase : public TaggedObject {
public:
    virtual ~SetBase() = default;
    virtual SetResult insert(SetElement* element, SetElement** out);
    virtual SetResult add(SetElement* element) = 0;
    virtual SetResult find(const SetElement* key, SetElement** out) = 0;
    virtual SetResult remove(const SetElement* key, SetElement** out) = 0;
    virtual SetResult get(SetElement** out) = 0;
    virtual SetResult set(SetElement* element) = 0;
    virtual SetResult clear() { return SET_OK; }
    virtual SetResult createIterator(SetIterator** out);
    virtual bool isValid() const { return true; }
    // Hash sets only.
    virtual SetResult grow() { return SET_NOT_PROVIDED; }
    virtual SetResult count(uint32_t* out);
};

// The placeholder a holder keeps until it gets a real set.
class EmptySet final : public SetBase {
public:
    static EmptySet* instance();
    SetResult insert(SetElement*, SetElement**) override { return SET_NOT_PROVIDED; }
    SetResult add(SetElement*) override { return SET_NO_CONTAINER; }
    SetResult find(const SetElement*, SetElement**) override { return SET_NO_CONTAINER; }
    SetResult remove(const SetElement*, SetElement**) override { return SET_NO_CONTAINER; }
    SetResult get(SetElement**) override { return SET_NO_CONTAINER; }
    SetResult set(SetElement*) override { return SET_NO_CONTAINER; }
    SetResult clear() override { return SET_NO_CONTAINER; }
    SetResult createIterator(SetIterator**) override { return SET_NO_CONTAINER; }
    bool isValid() const override { return false; }
    SetResult grow() override { return SET_NO_CONTAINER; }
    SetResult count(uint32_t*) override { return SET_NO_CONTAINER; }
};

// Duplicate policies: what a list does when an equal element is stored.
inline constexpr int32_t SET_KEEP_STORED = 0;     // 0xB00B1, stored element out
inline constexpr int32_t SET_REPLACE_REPORT = 1;  // 0xB00B1, new element out
inline constexpr int32_t SET_REPLACE_SILENT = 2;  // 0, new element out

class SetHolder : public TaggedObject {
public:
    explicit SetHolder(Arena* arena) : arena_(arena) {}
    virtual ~SetHolder();
    SetHolder(const SetHolder&) = delete;
    SetHolder& operator=(const SetHolder&) = delete;

    virtual SetResult insert(SetElement* element, SetElement** out) { return inner_->insert(element, out); }
    virtual SetResult add(SetElement* element) { return inner_->add(element); }
    virtual SetResult find(const SetElement* key, SetElement** out) { return inner_->find(key, out); }
    virtual SetResult remove(const SetElement* key, SetElement** out) { return inner_->remove(key, out); }
    virtual SetResult createIterator(SetIterator** out) { return inner_->createIterator(out); }
    virtual SetResult getPolicy(int32_t* out) {
        *out = policy_;
        return SET_OK;
    }
    virtual SetResult setPolicy(int32_t value) {
        policy_ = value;
        return SET_OK;
    }
    virtual Arena* getArena() { return arena_; }

protected:
    SetBase* inner_ = EmptySet::instance();
    Arena* arena_;
    int32_t policy_ = SET_KEEP_STORED;
};

class HashContainer : public SetHolder {
public:
    explicit HashContainer(Arena* arena) : SetHolder(arena) {}
    virtual SetResult grow();
    virtual SetResult count(uint32_t* out);
    // Replaces the placeholder by a hash set sized for size elements.
    SetResult setSize(uint32_t size, uint32_t limit);
    SetBase* inner() const { return inner_; }
};

class ListSetCell final : public SetBase {
public:
    explicit ListSetCell(SetElement* element) : element_(element) {}
    ~ListSetCell() override;
    SetResult insert(SetElement*, SetElement**) override { return SET_NOT_PROVIDED; }
    SetResult add(SetElement*) override { return SET_NOT_PROVIDED; }
    SetResult find(const SetElement*, SetElement**) override { return SET_NOT_PROVIDED; }
    SetResult remove(const SetElement*, SetElement**) override { return SET_NOT_PROVIDED; }
    SetResult get(SetElement** out) override {
        *out = element_;
        return SET_OK;
    }
    SetResult set(SetElement* element) override;
    // Gives the element up: the cell no longer deletes it.
    SetElement* release();

    ListSetCell* previous = nullptr;
    ListSetCell* next = nullptr;

private:
    SetElement* element_;
};

// A doubly linked list of cells: the bucket type of the hash set.
class ListSet final : public SetBase {
public:
    explicit ListSet(SetHolder* owner = nullptr) : owner_(owner) {}
    ~ListSet() override;
    SetResult insert(SetElement* element, SetElement** out) override;
    SetResult add(SetElement* element) override { return insert(element, nullptr); }
    SetResult find(const SetElement* key, SetElement** out) override;
    SetResult remove(const SetElement* key, SetElement** out) override;
    SetResult get(SetElement** out) override {
        *out = nullptr;
        return SET_NOT_FOUND;
    }
    SetResult set(SetElement*) override { return SET_NOT_FOUND; }
    SetResult clear() override;
    SetResult createIterator(SetIterator** out) override;
    SetResult count(uint32_t* out) override {
        *out = count_;
        return SET_OK;
    }

    SetResult getOwner(SetHolder** out) {
        *out = owner_;
        return SET_OK;
    }
    SetResult setOwner(SetHolder* owner) {
        owner_ = owner;
        return SET_OK;
    }
    SetResult pushFront(SetElement* element);
    SetResult pushBack(SetElement* element);
    SetResult popFront(SetElement** out);
    SetResult popBack(SetElement** out);
    // Moves the last cell to the front of another list without allocating.
    bool moveBackCellToFront(ListSet& to);

    ListSetCell* head() const { return head_; }
    ListSetCell* tail() const { return tail_; }

private:
    ListSetCell* newCell(SetElement* element, Arena* arena);
    void unlink(ListSetCell* cell);
    // Unlinks and frees the cell, handing its element to *out when given.
    SetResult takeCell(ListSetCell* cell, SetElement** out);
    void linkFront(ListSetCell* cell);
    void linkBack(ListSetCell* cell);
    ListSetCell* findCell(const SetElement* key) const;

    ListSetCell* head_ = nullptr;
    ListSetCell* tail_ = nullptr;
    SetHolder* owner_;
    uint32_t count_ = 0;
};

class ListSetIterator final : public SetIterator {
public:
    explicit ListSetIterator(const ListSet* list) : current_(list->head()), list_(list) {}
    SetResult first(SetElement** out) override;
    SetResult next(SetElement** out) override;

private:
    ListSetCell* current_;
    const ListSet* list_;
};

}  // namespace grammar
