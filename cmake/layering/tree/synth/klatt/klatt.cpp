// The synthesizer may not use the run-time nor the engine.
#include "synth/klatt/klatt.h"
#include "synth/runtime/rules.h"
