#include "synth/runtime/rules.h"

// Moves across sync nodes belong to the scan operations of the multi-stream
// structure, which this layer does not have: a retry point cannot move here
// and is dropped.
int plxStepScanToAdjacentSync(ProgramInstance* /*instance*/) { return 0; }
