// The five-entry value stack of the rule operations. Overflow and underflow
// raise.
#pragma once

#include "synth/runtime/plxstate.h"
#include "synth/runtime/program.h"

namespace plx {

void plxValuePush(ProgramInstance* instance, const PlxValue& value);
PlxValue plxValuePop(ProgramInstance* instance);
// Entries held.
int plxValueDepth(const ProgramInstance* instance);

}  // namespace plx
