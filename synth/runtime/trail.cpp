#include "synth/runtime/rules.h"

namespace plx {

namespace {

int32_t kindWidth(int16_t kind) {
    switch (kind) {
    case PLX_TAG_SYMBOL: return 1;
    case PLX_TAG_SYMBOL16:
    case PLX_TAG_SHORT: return 2;
    case PLX_TAG_LONG: return 4;
    default: return 0;
    }
}

// Where the operand's value lives and how many bytes it has; false when
// the operand designates nothing that can be saved.
bool operandStorage(const ProgramInstance* instance, TypedSlot* operand, void** address, int32_t* width) {
    switch (operand->tag) {
    case PLX_TAG_POINTER:
        *address = &operand->value.ptr;
        *width = static_cast<int32_t>(sizeof(void*));
        return true;
    case PLX_TAG_SHORT:
        *address = &operand->value.i16;
        *width = 2;
        return true;
    case PLX_TAG_LONG:
        *address = &operand->value.i32;
        *width = 4;
        return true;
    default: break;
    }
    if (operand->tag < 0 || operand->tag >= instance->streamCount || instance->streams == nullptr) return false;
    const StreamDesc& stream = instance->streams[operand->tag];
    unsigned char* record = plxSlotRecord(operand);
    if (operand->field < 0) {
        *address = record;
        *width = stream.recordSize;
        return true;
    }
    if (operand->field >= stream.fieldCount || stream.getters == nullptr) return false;
    *address = stream.getters[operand->field](record);
    // A 16-bit symbol field is saved at its stored width so that restoring it
    // never writes past the record.
    *width = kindWidth(stream.fields[operand->field].kind);
    return *width > 0;
}

}  // namespace

void plxTrailOperand(ProgramInstance* instance, TypedSlot* operand) {
    if (operand == nullptr) return;
    void* address = nullptr;
    int32_t width = 0;
    if (instance->interp->trailFlag != 0 && operandStorage(instance, operand, &address, &width)) {
        plxTrailBytes(instance, operand->tag, address, width);
    }
    if (operand->tag >= 0) operand->field = -1;
}

}  // namespace plx
