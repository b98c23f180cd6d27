// The workers behind the engine object's operations. Each takes the program
// instance; workers that end with the status word return 1 when it is not 0.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"
#include "synth/ulqjajp.h"

namespace synth {

using plx::ProgramInstance;

// Status 0 and the abort flag cleared.
void engBeginOp(ProgramInstance* instance);
int engInitialize(ProgramInstance* instance);
int engTerminate(ProgramInstance* instance);
int engAddText(ProgramInstance* instance, const char* text);
int engAddTextFlush(ProgramInstance* instance, const char* text);
int engReset(ProgramInstance* instance);
int engReadPhonetic(ProgramInstance* instance, char* buf, int32_t size, int32_t* len);
int engReadConcat(ProgramInstance* instance, char* buf, int32_t size, int32_t* len);
int engReadError(ProgramInstance* instance, char* buf, int32_t size, int32_t* len);
int engStop(ProgramInstance* instance, int32_t on);
int engClearPending(ProgramInstance* instance);
int engAbort(ProgramInstance* instance);
int engIsBusy(ProgramInstance* instance);
int engSetOutputFile(ProgramInstance* instance, const char* name);
int engSetAudioCallback(ProgramInstance* instance, UlqAudioFn fn, void* user);
int engInsertIndex(ProgramInstance* instance, int32_t value);
int engFreeResources(ProgramInstance* instance);

}  // namespace synth
