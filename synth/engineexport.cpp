// The language module's only export.
#include <cstdint>

#include "synth/engineobject.h"

extern "C" __attribute__((visibility("default"))) int32_t getObject(int32_t type, void** out) {
    return synth::engGetObject(type, out);
}
