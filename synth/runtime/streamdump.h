// Text pictures of the multi-stream structure for tests and inspection:
// "name: |k|a|", a "|" for every sync node and each token's key text.
#pragma once

#include <string>

#include "synth/runtime/program.h"

namespace plx {

std::string plxDumpStream(const ProgramInstance* instance, int stream);
// One line per stream, each ended by "\n".
std::string plxDumpStreams(const ProgramInstance* instance);

}  // namespace plx
