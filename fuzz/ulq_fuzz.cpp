// The language module's engine object over the test rule program: a user
// dictionary loaded from the first part of the input (before "\xFF\xFF"),
// made active, and the rest added as text, then read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzfile.h"
#include "synth/engineobject.h"

using namespace synth;

namespace {

EngineObject* newEngine() {
    void* out = nullptr;
    if (engGetObject(ULQ_OBJECT_ENGINE, &out) != 1) return nullptr;
    return static_cast<EngineObject*>(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\xFF\xFF");
    const std::string dictionary = split == std::string::npos ? input : input.substr(0, split);
    // The engine takes NUL-terminated text: cut at the first NUL.
    std::string text = split == std::string::npos ? input : input.substr(split + 2);
    text = text.c_str();

    EngineObject* e = newEngine();
    if (e == nullptr) return 0;
    if (e->initialize() == 0) {
        fuzz::MemoryFile file(reinterpret_cast<const uint8_t*>(dictionary.data()), dictionary.size());
        UserDictionary* dict = e->dictNew();
        if (dict != nullptr && file.ok()) {
            const int index = size > 0 ? data[0] % 3 : 0;
            if (e->dictLoad(dict, index, file.path()) == 0) {
                const char* key = nullptr;
                const char* value = nullptr;
                int entries = 0;
                for (int r = e->dictFirst(dict, index, &key, &value); r == 0 && entries < 100000;
                     r = e->dictNext(dict, index, &key, &value), ++entries)
                    if (key != nullptr) e->dictLookup(dict, index, key);
                e->dictSetActive(dict);
            }
        }
        e->addTextFlush(text.c_str());
        char buffer[512];
        int32_t length = 0;
        for (int n = 0; n < 1000 && e->readPhonetic(buffer, sizeof buffer - 1, &length) == 0 && length > 0; ++n) {}
        e->dictSetActive(nullptr);
        if (dict != nullptr) e->dictDelete(dict);
    }
    e->release();
    return 0;
}
