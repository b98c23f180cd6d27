// The module-object protocol that the synthesis modules share: the three-slot
// interface every handed-out object begins with, the reference counting of
// counted objects, the module's static object and the library entry routine.
#pragma once

#include <cstdint>

namespace synth {

// Host-facing base. The host calls through the virtual table by slot number,
// so derived interfaces add their operations strictly after these three and
// no virtual destructor may appear in the chain (it would take table slots).
class ObjectInterface {
public:
    // Slot 0: 1 and *out set, or 0 and *out null.
    virtual int32_t query(int32_t type, void** out) = 0;
    // Slot 1: the new reference count.
    virtual int32_t addRef() = 0;
    // Slot 2: the new reference count.
    virtual int32_t release() = 0;

protected:
    ObjectInterface() = default;
    ~ObjectInterface() = default;
    ObjectInterface(const ObjectInterface&) = default;
    ObjectInterface& operator=(const ObjectInterface&) = default;
};

// Counted objects keep a public 32-bit `refCount`, 0 after construction.
template <class Object> int32_t engAddRef(Object* object) { return ++object->refCount; }

// Drops one reference; at 0 destroys and frees the object (allocated by new)
// and returns 0. A count that was already 0 or below is only decremented.
template <class Object> int32_t engRelease(Object* object) {
    const int32_t count = --object->refCount;
    if (count == 0) delete object;
    return count;
}

// The module's static object: accepts query types 1 and 3 and is never
// counted or freed.
class ModuleObject final : public ObjectInterface {
public:
    ModuleObject();
    int32_t query(int32_t type, void** out) override;
    int32_t addRef() override;
    int32_t release() override;
    // Slots 3 and 4: reserved.
    virtual void reserved3();
    virtual int32_t reserved4();

    // Set by the constructor; factories make new objects only while it is set.
    int32_t available() const { return available_; }

private:
    int32_t available_ = 0;
};

// The static ModuleObject of the calling module, made on the first call.
ModuleObject& moduleObject();

// Library entry routine: on attach, records the file name of the module that
// holds `addressInModule` (at most 260 characters). Returns 1.
int32_t engDllMain(const void* addressInModule);

// The recorded module file name ("" before engDllMain).
const char* engModuleFileName();

}  // namespace synth
