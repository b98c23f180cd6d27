// Only the module framework of synth is open to text analysis.
#include "synth/textbuffer.h"
#include "synth/engine.h"
