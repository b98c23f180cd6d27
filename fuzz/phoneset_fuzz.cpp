// PRONPACK's phone-set reader on any pst text, then lookups of every name.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzzfile.h"
#include "toolkit/tool.h"
#include "toolkit/toollog.h"
#include "tools/pronpack/phoneset.h"

using pronpack::loadPhoneSet;
using pronpack::PhoneSet;
using pronpack::PHONESET_OK;
using tk::Tool;

namespace {

class FuzzTool : public Tool {
public:
    int defineKeys() override { return 0; }
    int validate() override { return 0; }
    void usage() override {}
    void banner() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    toolSetVerbosity(0);
    fuzz::MemoryFile file(data, size);
    if (!file.ok()) return 0;
    FuzzTool tool;
    PhoneSet phones;
    if (loadPhoneSet(&tool, file.path(), phones) != PHONESET_OK) return 0;
    // Entries are numbered from 1: a count of 3 visits 1, 2 and 3, never slot 0.
    for (int i = 1; i <= phones.count; ++i) {
        int number = phones.find(phones.phones[static_cast<size_t>(i)].name);
        // Only the range is checked, not equality with i, so a repeated name may resolve to
        // another entry.
        if (number < 1 || number > phones.count) __builtin_trap();
    }
    return 0;
}
