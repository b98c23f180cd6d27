// dicjajp through its factory: any text in each input encoding and
// annotation mode, queued in pieces with index marks and text items
// between them, then processed to the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "textanalysis/rominterface.h"

namespace {

constexpr int32_t kEncodings[] = {0, 0x80000, 0x80100, 0x80200, 0x80300, 0x80400, 0x80800};

// The rest of the input, split at each "\xFF\xFF".
std::vector<std::string> pieces(const uint8_t* data, size_t size) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFF) {
            out.emplace_back();
            ++i;
        } else {
            out.back() += static_cast<char>(data[i]);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t encoding = kEncodings[data[0] % (sizeof kEncodings / sizeof kEncodings[0])];
    const int32_t annotationMode = data[1] & 3;
    const int32_t processFlag = (data[1] >> 2) & 1;
    const bool items = data[1] & 8;
    void* out = nullptr;
    if (getRomObject(1, &out, 0, "fuzz") != 1 || out == nullptr) return 0;
    auto* object = static_cast<RomInterface*>(out);
    object->setParam(2, encoding);
    for (const std::string& piece : pieces(data + 2, size - 2)) {
        // Exactly sized copies, so that a read past the length shows.
        std::vector<char> text(piece.begin(), piece.end());
        object->addText(text.empty() ? nullptr : text.data(), static_cast<int32_t>(text.size()), annotationMode);
        object->insertIndexMark();
        if (items) object->addTextItem(text.empty() ? nullptr : text.data(), static_cast<int32_t>(text.size()));
    }
    int32_t status = 1;
    for (int call = 0; call < 100000 && (status == 1 || status == 2); ++call) {
        char* result = nullptr;
        status = object->process(&result, processFlag);
        if (status == 2 && result != nullptr) {
            volatile size_t sink = std::strlen(result);
            (void)sink;
        }
    }
    char errors[256] = "";
    if (object->getErrorBits() != 0) object->getErrorText(errors);
    object->release();
    return 0;
}
