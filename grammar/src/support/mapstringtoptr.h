// A map from typed keys (one kind per map) to pointers. Keys are copied into
// the map's arena; lookups copy the key into one reused scratch buffer.
#pragma once

#include <cstdint>

#include "grammar/src/support/arena.h"
#include "grammar/src/support/sset.h"

namespace grammar {

class TypedKeyMap {
public:
    explicit TypedKeyMap(int32_t kind);
    virtual ~TypedKeyMap();
    TypedKeyMap(const TypedKeyMap&) = delete;
    TypedKeyMap& operator=(const TypedKeyMap&) = delete;

    // The stored key equal to key, or null; value receives its value (null
    // on a miss).
    TypedMapKey* find(const void* key, void** value);
    // The new key element, or null for a duplicate (flag untouched) or when
    // memory ran out (out-of-memory flag set).
    TypedMapKey* insert(const void* key, void* value);
    // The previous value; a null element gives null.
    static void* setValue(TypedMapKey* element, void* value);

    int32_t kind() const { return kind_; }
    HashContainer* container() const { return container_; }
    uint32_t scratchCapacity() const { return scratchCapacity_; }

private:
    TypedMapKey makeKey(const void* copy) const;

    Arena arena_;
    HashContainer* container_ = nullptr;
    int32_t kind_;
    uint8_t* scratch_ = nullptr;
    uint32_t scratchCapacity_ = 0;
};

}  // namespace grammar
