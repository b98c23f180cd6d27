/*
 * Gives access to one static object through the slot interface and keeps the module's file name in
 * a static buffer. engDllMain fills that buffer and engModuleFileName returns a pointer to it, so
 * a later engDllMain call changes the text behind pointers already handed out.
 */
#include "synth/moduleobject.h"

#include <dlfcn.h>

#include <cstring>

namespace synth {

namespace {

constexpr size_t kModuleNameMax = 260;

char* moduleFileNameBuffer() {
    static char name[kModuleNameMax + 1] = {};
    return name;
}

}  // namespace

ModuleObject::ModuleObject() : available_(1) {}

int32_t ModuleObject::query(int32_t type, void** out) {
    if (out == nullptr) return 0;
    if (type == 1 || type == 3) {
        *out = this;
        addRef();
        return 1;
    }
    *out = nullptr;
    return 0;
}

int32_t ModuleObject::addRef() { return 0; }

int32_t ModuleObject::release() { return 0; }

void ModuleObject::reserved3() {}

int32_t ModuleObject::reserved4() { return 0; }

ModuleObject& moduleObject() {
    static ModuleObject object;
    return object;
}

int32_t engDllMain(const void* addressInModule) {
    Dl_info info{};
    if (addressInModule != nullptr && dladdr(addressInModule, &info) != 0 && info.dli_fname != nullptr) {
        char* name = moduleFileNameBuffer();
        // strncpy writes no terminator when the path has 260 characters or more, so the last byte
        // is set separately.
        std::strncpy(name, info.dli_fname, kModuleNameMax);
        name[kModuleNameMax] = '\0';
    }
    return 1;
}

const char* engModuleFileName() { return moduleFileNameBuffer(); }

}  // namespace synth
