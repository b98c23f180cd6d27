/*
 * Keeps the value stack in the instance's control state: push writes above the top entry, pop
 * copies that entry out and lowers the top. The top is a one-byte index with a reserved mark for
 * the empty stack, since 0 is the index of the first entry.
 */
#include "synth/runtime/valuestack.h"

#include "synth/runtime/rules.h"

namespace plx {

void plxValuePush(ProgramInstance* instance, const PlxValue& value) {
    ControlState* control = instance->control;
    const int next = control->valueTop == PLX_VALUE_STACK_EMPTY ? 0 : control->valueTop + 1;
    if (control->valueStack == nullptr || next >= PLX_VALUE_STACK_CAPACITY) plxRaise(instance);
    control->valueStack[next] = value;
    control->valueTop = static_cast<uint8_t>(next);
}

PlxValue plxValuePop(ProgramInstance* instance) {
    ControlState* control = instance->control;
    if (control->valueStack == nullptr || control->valueTop == PLX_VALUE_STACK_EMPTY) plxRaise(instance);
    const PlxValue value = control->valueStack[control->valueTop];
    // Popping entry 0 has to store the empty mark, as there is no index below it.
    control->valueTop = control->valueTop == 0 ? PLX_VALUE_STACK_EMPTY : static_cast<uint8_t>(control->valueTop - 1);
    return value;
}

int plxValueDepth(const ProgramInstance* instance) {
    const uint8_t top = instance->control->valueTop;
    return top == PLX_VALUE_STACK_EMPTY ? 0 : top + 1;
}

}  // namespace plx
