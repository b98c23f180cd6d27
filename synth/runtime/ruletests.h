// The value stack operations and comparisons of rule procedures. Tests
// return 0 when they hold and 1 when they do not; every comparison sets the
// comparison state (-1, 0 or 1) that the state tests read.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace plx {

// Pushes raise when the five entries are taken, pops when none is left. A
// pointer or record keeps only its tag on the stack, so it neither compares
// nor pops into a variable.
void plxPushOperand(ProgramInstance* instance, TypedSlot* operand);
void plxPushSymbol(ProgramInstance* instance, uint8_t symbol);
void plxPushLong(ProgramInstance* instance, int32_t value);
void plxPushShort(ProgramInstance* instance, int16_t value);
// The field of the first token next to the scan node in the scan direction
// (in `stream`, from the stream's schema); 1 when there is none.
int plxPushScanField(ProgramInstance* instance, int stream, int field);
void plxPopInto(ProgramInstance* instance, TypedSlot* operand);

void plxCompareSymbol(ProgramInstance* instance, uint8_t symbol);
// Pop y, pop x; the state is the sign of y - x.
int plxTestEq(ProgramInstance* instance);
int plxTestNe(ProgramInstance* instance);
int plxTestLt(ProgramInstance* instance);
int plxTestLe(ProgramInstance* instance);
int plxTestGt(ProgramInstance* instance);
int plxTestGe(ProgramInstance* instance);
// The operand against k.
int plxTestEqShort(ProgramInstance* instance, TypedSlot* operand, int16_t k);
int plxTestNeShort(ProgramInstance* instance, TypedSlot* operand, int16_t k);
int plxTestLtShort(ProgramInstance* instance, TypedSlot* operand, int16_t k);
int plxTestLeShort(ProgramInstance* instance, TypedSlot* operand, int16_t k);
int plxTestGtShort(ProgramInstance* instance, TypedSlot* operand, int16_t k);

void plxCompareOperands(ProgramInstance* instance, TypedSlot* a, TypedSlot* b);
int plxTestOperandsEq(ProgramInstance* instance, TypedSlot* a, TypedSlot* b);
int plxStateEqual(const ProgramInstance* instance);
int plxStateNotEqual(const ProgramInstance* instance);

}  // namespace plx
