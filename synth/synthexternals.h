// The synthesis and parameter-track externals as the rule program calls
// them: TypedSlot operands over the plain functions of synthdriver.h and
// paramtrack.h. int16 operands are read from their 16-bit value and int32
// operands from their 32-bit value (a field selector is honoured and
// released, as for every typed operand).
#pragma once

#include "synth/runtime/program.h"

namespace synth {

using plx::ProgramInstance;
using plx::TypedSlot;

// (x unused, start, end, announced, position: int32; rate, step, formant
// count, overall, aspiration, frication and voicing offsets, gain: int16;
// then (parameter number, value) int16 pairs ended by the number 0).
// 0 on success, 1 on failure.
int synthesizeExternal(ProgramInstance* instance, TypedSlot* x, TypedSlot* start, TypedSlot* end, TypedSlot* announced,
                       TypedSlot* position, TypedSlot* rate, TypedSlot* step, TypedSlot* formantCount,
                       TypedSlot* overall, TypedSlot* aspiration, TypedSlot* frication, TypedSlot* voicing,
                       TypedSlot* gain, ...);
int setSynthContinuous(ProgramInstance* instance);
int trackRegisterAll(ProgramInstance* instance);
// (track: int16, value: int16, time: int32); a further mode operand may
// follow and is not read.
int trackAddPoint(ProgramInstance* instance, TypedSlot* track, TypedSlot* value, TypedSlot* time, ...);
// (track: int16, value: int16, start: int32, end: int32).
int trackAddSpan(ProgramInstance* instance, TypedSlot* track, TypedSlot* value, TypedSlot* start, TypedSlot* end);
int trackClearAll(ProgramInstance* instance);

}  // namespace synth
