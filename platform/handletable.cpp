// The process-wide handle table: slots with a generation so that a closed
// handle stays invalid even after its slot is used again.
#include "platform/kernelobject.h"

#include <deque>
#include <new>

using pk::PkObjectPtr;
using pk::pkTableErase;
using pk::pkTableInsert;
using pk::pkTableLock;
using pk::pkTableLookup;

namespace {

constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
// 11 generation bits keep every handle positive as a signed 32-bit value,
// the way callers store and print it.
constexpr uint32_t kGenerationLimit = 1u << 11;

struct Slot {
    PkObjectPtr object;
    uint32_t generation = 1;
};

struct HandleTable {
    std::mutex lock;
    std::vector<Slot> slots{1};      // index 0 is never issued
    std::deque<uint32_t> freeSlots;  // oldest first, to delay reuse
};

// Immortal: threads may still use handles while the process exits.
HandleTable& table() {
    static HandleTable* instance = new HandleTable;
    return *instance;
}

uint32_t indexOf(PkHandle handle) { return handle & kIndexMask; }
uint32_t generationOf(PkHandle handle) { return handle >> kIndexBits; }

Slot* liveSlot(PkHandle handle) {
    HandleTable& t = table();
    const uint32_t index = indexOf(handle);
    if (index == 0 || index >= t.slots.size()) return nullptr;
    Slot& slot = t.slots[index];
    if (!slot.object || slot.generation != generationOf(handle)) return nullptr;
    return &slot;
}

void freeSlot(Slot& slot, uint32_t index) {
    slot.object.reset();
    slot.generation = slot.generation + 1 < kGenerationLimit ? slot.generation + 1 : 1;
    table().freeSlots.push_back(index);
}

}  // namespace

namespace pk {

std::mutex& pkTableLock() { return table().lock; }

PkHandle pkTableInsert(const PkObjectPtr& object) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    uint32_t index = 0;
    try {
        if (!t.freeSlots.empty()) {
            index = t.freeSlots.front();
            t.freeSlots.pop_front();
        } else {
            if (t.slots.size() > kIndexMask) return 0;
            t.slots.emplace_back();
            index = static_cast<uint32_t>(t.slots.size() - 1);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    Slot& slot = t.slots[index];
    slot.object = object;
    return (slot.generation << kIndexBits) | index;
}

PkObjectPtr pkTableLookup(PkHandle handle) {
    Slot* slot = liveSlot(handle);
    return slot ? slot->object : nullptr;
}

void pkTableErase(PkHandle handle) {
    std::lock_guard<std::mutex> guard(table().lock);
    if (Slot* slot = liveSlot(handle)) freeSlot(*slot, indexOf(handle));
}

}  // namespace pk

bool pkCloseHandle(PkHandle object) {
    std::lock_guard<std::mutex> guard(table().lock);
    Slot* slot = liveSlot(object);
    if (!slot) {
        pkSetLastError(PK_ERROR_INVALID_HANDLE);
        return false;
    }
    freeSlot(*slot, indexOf(object));
    return true;
}
