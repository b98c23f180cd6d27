// The library's exported factory and entry routine.
#include "synth/moduleobject.h"
#include "textanalysis/romobject.h"

extern "C" __attribute__((visibility("default"))) int32_t getRomObject(int32_t type, void** out, int32_t /*reserved*/,
                                                                       const char* name) {
    synth::ModuleObject& module = synth::moduleObject();
    if (out == nullptr) return 0;
    *out = nullptr;
    dic::RomObject* fresh = nullptr;
    synth::ObjectInterface* chosen = nullptr;
    if (type == kRomObjectNew || type == kRomObjectNewAlt) {
        if (module.available() != 0) fresh = dic::newRomObject(name);
        chosen = fresh;
    } else if (type == kRomObjectModule) {
        chosen = &module;
    }
    if (chosen == nullptr) return 0;
    chosen->query(type, out);
    if (*out == nullptr && fresh != nullptr) dic::discardRomObject(fresh);
    return *out != nullptr ? 1 : 0;
}

namespace {

// Stands in for the entry routine the loader calls on process attach.
__attribute__((constructor)) void dicjajpAttach() { synth::engDllMain(reinterpret_cast<const void*>(&getRomObject)); }

}  // namespace
