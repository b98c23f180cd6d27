// The Japanese program's instance: the run-time's ProgramInstance with the
// rule variables behind it, its variable tables, stream-set buffers,
// descriptors and the cells they are bound from.
#pragma once

#include <cstddef>

#include "rules/runtimenames.h"
#include "synth/runtime/program.h"

namespace jp {

constexpr int JP_LFILE_COUNT = 12;
extern const char* const kJpLfileNames[JP_LFILE_COUNT];
constexpr const char* JP_PROGRAM_NAME = "ulqjajp.ddl";

// Where the constructor gets its memory and module states; the default
// takes zeroed heap memory (released with std::free) and plxInitModules.
// Tests substitute failing steps.
struct JpAllocator {
    void* (*allocate)(void* context, size_t bytes);
    int (*initModules)(ProgramInstance* instance);
    void* context;
};

const JpAllocator& jpHeapAllocator();

// newProgramInstance with the allocator's steps: null, with everything made
// so far freed, when one of them fails.
ProgramInstance* jpNewProgramInstance(const JpAllocator& allocator);

}  // namespace jp
