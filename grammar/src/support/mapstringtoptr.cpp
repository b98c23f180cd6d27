/*
 * Maps typed keys to pointers on top of a hash container. An insert copies the key's bytes into
 * the arena, builds a key element over that copy and adds it to the container; a lookup copies the
 * bytes into the scratch buffer and searches with a temporary key. Memory failures show as null
 * results plus the process-wide out-of-memory flag, and while that flag is set neither operation
 * does any work.
 */
#include "grammar/src/support/mapstringtoptr.h"

#include <cstring>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace {

// Rounds up to 16 buckets, which double once more than 14 elements are stored.
constexpr uint32_t kMapSize = 10;
// Doubling stops when twice the bucket count reaches this limit, so the table ends at 67108864
// buckets.
constexpr uint32_t kMapLimit = 100000000;

}  // namespace

TypedKeyMap::TypedKeyMap(int32_t kind)
    : arena_(compilerGlobalOption(OPT_ARENA_BLOCK_SIZE), compilerGlobalOption(OPT_ARENA_GROWTH)), kind_(kind) {
    container_ = new (nullptr) HashContainer(&arena_);
    if (container_ == nullptr || container_->setSize(kMapSize, kMapLimit) != SET_OK) compilerSetOutOfMemory();
}

TypedKeyMap::~TypedKeyMap() {
    // Buckets and cells live in arena_, which is destroyed after this body, so the container must
    // go first.
    delete container_;
    grammarFree(scratch_);
}

TypedMapKey TypedKeyMap::makeKey(const void* copy) const {
    if (kind_ == 0 || kind_ > 4 || kind_ < 0) {
        uint32_t v;
        std::memcpy(&v, copy, sizeof v);
        return TypedMapKey(kind_, v, nullptr);
    }
    return TypedMapKey(kind_, copy, nullptr);
}

TypedMapKey* TypedKeyMap::find(const void* key, void** value) {
    if (value != nullptr) *value = nullptr;
    const int64_t length = TypedMapKey::keyByteLength(kind_, key);
    if (key == nullptr || length < 0 || container_ == nullptr) return nullptr;
    // With the flag already set no search takes place, so a null result then does not prove the
    // key absent.
    if (compilerOutOfMemory() || scratchCapacity_ < length) {
        if (!compilerOutOfMemory()) {
            grammarFree(scratch_);
            scratchCapacity_ = 0;
            // A 5-byte key gets 210 bytes and records a capacity of 105, so later keys up to 105
            // bytes reuse the buffer.
            scratch_ = static_cast<uint8_t*>(grammarAlloc(size_t(2 * (length + 100))));
        }
        if (scratch_ == nullptr || compilerOutOfMemory()) {
            compilerSetOutOfMemory();
            return nullptr;
        }
        scratchCapacity_ = uint32_t(length + 100);
    }
    std::memcpy(scratch_, key, size_t(length));
    const TypedMapKey probe = makeKey(scratch_);
    SetElement* found = nullptr;
    if (container_->find(&probe, &found) != SET_OK || found == nullptr) return nullptr;
    auto* stored = static_cast<TypedMapKey*>(found);
    if (value != nullptr) *value = stored->value();
    return stored;
}

TypedMapKey* TypedKeyMap::insert(const void* key, void* value) {
    const int64_t length = TypedMapKey::keyByteLength(kind_, key);
    if (key == nullptr || length < 0) return nullptr;
    if (compilerOutOfMemory() || container_ == nullptr) {
        compilerSetOutOfMemory();
        return nullptr;
    }
    void* copy = arena_.allocate(size_t(length));
    if (copy == nullptr) {
        compilerSetOutOfMemory();
        return nullptr;
    }
    std::memcpy(copy, key, size_t(length));
    TypedMapKey* element;
    if (kind_ == 0 || kind_ > 4 || kind_ < 0) {
        uint32_t v;
        std::memcpy(&v, copy, sizeof v);
        element = new (&arena_) TypedMapKey(kind_, v, value, false);
    } else {
        element = new (&arena_) TypedMapKey(kind_, copy, value, false);
    }
    if (element == nullptr) {
        compilerSetOutOfMemory();
        return nullptr;
    }
    // When the container refuses a duplicate, the key copy and the new element stay in the arena
    // until the map is destroyed.
    const SetResult r = container_->add(element);
    if (r == SET_OK) return element;
    if (r == SET_NO_MEMORY) compilerSetOutOfMemory();
    return nullptr;
}

void* TypedKeyMap::setValue(TypedMapKey* element, void* value) {
    if (element == nullptr) return nullptr;
    void* previous = element->value();
    // The mapped pointer takes no part in hash or comparison, so the element can stay in its
    // bucket.
    element->setValue(value);
    return previous;
}

}  // namespace grammar
