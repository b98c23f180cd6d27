// The Japanese module's reading of host text: the input split at the first
// NUL into a text added without flush and one added with flush, the
// listings drained after each.
#include <cstddef>
#include <cstdint>
#include <string>

#include "synth/engineobject.h"

using namespace synth;

namespace {

void drain(EngineObject* e) {
    char buffer[256];
    int32_t length = 0;
    for (int n = 0; n < 100000 && e->readPhonetic(buffer, sizeof buffer - 1, &length) == 0 && length > 0; ++n) {}
    for (int n = 0; n < 100000 && e->readConcat(buffer, sizeof buffer - 1, &length) == 0 && length > 0; ++n) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string first = split == std::string::npos ? input : input.substr(0, split);
    std::string second = split == std::string::npos ? std::string() : input.substr(split + 1);
    second = second.c_str();

    void* out = nullptr;
    if (engGetObject(ULQ_OBJECT_ENGINE, &out) != 1) return 0;
    auto* e = static_cast<EngineObject*>(out);
    if (e->initialize() == 0) {
        e->addText(first.c_str());
        drain(e);
        e->addTextFlush(second.c_str());
        drain(e);
    }
    e->release();
    return 0;
}
