// The first dictionary's CSV reader over arbitrary text: rows split into
// their fields or refused with the line's message, never read past the end.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "textanalysis/gen/unidiccsv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream csv(std::string(reinterpret_cast<const char*>(data), size));
    size_t rows = 0;
    size_t handed = 0;
    std::string error;
    const bool ok = dic::lex::forEachUnidicRow(
        csv,
        [&](const std::vector<std::string>& fields, std::string*) {
            if (fields.size() != dic::lex::kUnidicColumns) __builtin_trap();
            ++handed;
            return true;
        },
        &rows, &error);
    if (ok ? handed != rows : error.empty()) __builtin_trap();
    return 0;
}
