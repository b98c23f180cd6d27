// Start-up of a program instance: trace values, logical files, control
// stack and node pool, the multi-stream structure and descriptor binding.
#pragma once

#include "synth/runtime/program.h"

namespace plx {

// 1 when start-up and the run-state reset succeed; a second call fails.
int plxStart(ProgramInstance* instance, int argumentCount, const char* const* arguments);
// 1 on success, 0 at the first failing step (what was set up stays).
int plxStartProgram(ProgramInstance* instance);

}  // namespace plx
