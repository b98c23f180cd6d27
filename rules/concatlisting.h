// The concatenative listing's entry points that the commands call besides
// the prosody chain.
#pragma once

#include "rules/runtimenames.h"
#include "synth/runtime/program.h"

namespace jp {

// The start position of the utterance (and its pauses while the utterance
// end flag is 1) written to consprout.
int consprout_utterance_start(ProgramInstance* pi);
// The accent digit of the syllable token s that starts at p, as the
// phonetic listing writes it.
int jp_phrase_boundary_value(ProgramInstance* pi, void* p, void* s);

}  // namespace jp
