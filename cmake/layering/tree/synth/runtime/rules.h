// The run-time may use the synthesizer but not the engine.
#pragma once
#include "synth/klatt/klatt.h"
#include "synth/engine.h"
