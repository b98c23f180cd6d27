// PRONPACK's spelling reader: pbsp lines read and split in both string
// modes, as the pool builder does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "syslayer/ralchar.h"
#include "tools/pronpack/pbsp.h"

using pronpack::parsePbspLine;
using pronpack::pbspDisplay;
using pronpack::PbspLine;
using pronpack::PbspRead;
using pronpack::readPbspLine;

namespace {

void readAll(int mode, std::string text) {
    FILE* file = fmemopen(text.data(), text.size(), "rb");
    if (file == nullptr) return;
    std::u16string line;
    for (int n = 0; n < 10000; ++n) {
        PbspRead got = readPbspLine(mode, file, line);
        if (got == PbspRead::End) break;
        PbspLine parsed = parsePbspLine(mode, line);
        pbspDisplay(mode, parsed.text);
        pbspDisplay(mode, parsed.spelling);
        if (got == PbspRead::TooLong) break;
    }
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // fmemopen wants a writable buffer and refuses a size of 0.
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    readAll(RAL_MODE_SBCS, text);
    readAll(RAL_MODE_UTF16, text);
    return 0;
}
