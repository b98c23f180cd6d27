/*
 * Gives rule programs one way to reach values, whether they sit in a slot or in a field of a
 * stream record, and converts, compares, adds and assigns them. plxDecodeOperand turns a TypedSlot
 * into an address and a kind, and the plxTyped functions then work on that pair. A record slot's
 * field selector serves one access, so decoding must come before plxReleaseOperand. While
 * trailFlag is set, the plain, literal and record assignments hand the old bytes to plxTrailBytes
 * before writing. Comparisons leave their result in the interpreter's comparison state.
 */
#include "synth/runtime/typedvalue.h"

#include <cstring>

#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"

namespace plx {

namespace {

// The shared bounds check of the schema queries; a negative type tag yields null.
const StreamDesc* streamAt(const ProgramInstance* instance, int stream) {
    if (instance == nullptr || instance->streams == nullptr || stream < 0 || stream >= instance->streamCount) {
        return nullptr;
    }
    return &instance->streams[stream];
}

int16_t load16(const void* address) {
    int16_t v;
    std::memcpy(&v, address, 2);
    return v;
}

int32_t load32(const void* address) {
    int32_t v;
    std::memcpy(&v, address, 4);
    return v;
}

void store16(void* address, int16_t v) { std::memcpy(address, &v, 2); }
void store32(void* address, int32_t v) { std::memcpy(address, &v, 4); }

int sign(int32_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Pushes the address of the slot itself, not the pointer in it, so the slot must stay where it is
// while the entry is on the register stack. A full stack or a missing interpreter gives false and
// pushes nothing.
bool registerSlot(ProgramInstance* instance, TypedSlot* slot) {
    InterpState* interp = instance->interp;
    if (interp == nullptr || interp->registerTop >= PLX_REGISTER_CAPACITY) return false;
    interp->registers[interp->registerTop++] = reinterpret_cast<uintptr_t>(slot);
    return true;
}

// The value of a record-field operand as a 32-bit number (16-bit fields
// sign-extended); false when src is no numeric field.
bool readField(ProgramInstance* instance, TypedSlot* src, int32_t* out) {
    if (src->tag < 0 || src->field < 0) return false;
    PlxOperand field;
    plxDecodeOperand(instance, &field, src);
    plxReleaseOperand(src);
    return plxNumericValue(field, out);
}

}  // namespace

int plxStreamCount(const ProgramInstance* instance) {
    return instance != nullptr && instance->streams != nullptr ? instance->streamCount : 0;
}

const char* plxStreamName(const ProgramInstance* instance, int stream) {
    const StreamDesc* desc = streamAt(instance, stream);
    return desc != nullptr ? desc->name : nullptr;
}

int16_t plxKeyKind(const ProgramInstance* instance, int stream) {
    const StreamDesc* desc = streamAt(instance, stream);
    return desc != nullptr && desc->fieldCount > 0 ? desc->fields[0].kind : 0;
}

int plxTextMode(const ProgramInstance* instance, int stream) {
    const StreamDesc* desc = streamAt(instance, stream);
    return desc != nullptr ? desc->textMode : 0;
}

uint8_t plxTimeAxis(const ProgramInstance* instance, int stream) {
    const StreamDesc* desc = streamAt(instance, stream);
    return desc != nullptr ? desc->timeAxis : 0;
}

int plxIsSymbolField(const ProgramInstance* instance, int stream, int field) {
    const StreamDesc* desc = streamAt(instance, stream);
    if (desc == nullptr || field < 0 || field >= desc->fieldCount) return 0;
    int16_t kind = desc->fields[field].kind;
    return kind == PLX_TAG_SYMBOL || kind == PLX_TAG_SYMBOL16 ? 1 : 0;
}

int plxFindStream(const ProgramInstance* instance, const char* name) {
    if (name == nullptr) return -1;
    for (int s = 0; s < plxStreamCount(instance); ++s) {
        if (std::strcmp(instance->streams[s].name, name) == 0) return s;
    }
    return -1;
}

int plxFindField(const ProgramInstance* instance, int stream, const char* name) {
    const StreamDesc* desc = streamAt(instance, stream);
    if (desc == nullptr || name == nullptr) return -1;
    for (int f = 0; f < desc->fieldCount; ++f) {
        if (std::strcmp(desc->fields[f].name, name) == 0) return f;
    }
    return -1;
}

int32_t plxKindWidth(const ProgramInstance* instance, int16_t kind) {
    switch (kind) {
    case PLX_TAG_POINTER: return static_cast<int32_t>(sizeof(void*));
    case PLX_TAG_SHORT:
    case PLX_TAG_SYMBOL16: return 2;
    case PLX_TAG_LONG: return 4;
    case PLX_TAG_SYMBOL: return 1;
    default: {
        const StreamDesc* desc = streamAt(instance, kind);
        return desc != nullptr ? desc->recordSize : 0;
    }
    }
}

// Resolves a slot in one of three ways: a scalar tag points into the slot's own value, a record
// slot without a usable selector gives the whole record with the stream number as kind, and a
// selector within range gives the getter's address with the field's kind. The slot is not changed,
// so the caller releases the selector when done. Writing through the address changes the slot or
// record.
void plxDecodeOperand(ProgramInstance* instance, PlxOperand* out, TypedSlot* slot) {
    out->key = 0;
    if (slot->tag < 0) {
        out->kind = slot->tag;
        out->address = slot->tag == PLX_TAG_POINTER ? static_cast<void*>(&slot->value.ptr)
                       : slot->tag == PLX_TAG_SHORT ? static_cast<void*>(&slot->value.i16)
                                                    : static_cast<void*>(&slot->value.i32);
        return;
    }
    const StreamDesc* desc = streamAt(instance, slot->tag);
    unsigned char* record = plxSlotRecord(slot);
    if (slot->field < 0 || desc == nullptr || slot->field >= desc->fieldCount) {
        out->kind = slot->tag;
        out->address = record;
        return;
    }
    out->address = desc->getters[slot->field](record);
    out->kind = desc->fields[slot->field].kind;
    out->key = desc->fields[slot->field].key;
}

void plxReleaseOperand(TypedSlot* slot) {
    if (slot != nullptr && slot->tag >= 0) slot->field = -1;
}

PlxOperand plxValueOperand(void* address, int16_t kind) { return PlxOperand{address, kind, 0}; }

bool plxNumericValue(const PlxOperand& value, int32_t* out) {
    if (value.kind == PLX_TAG_SHORT) {
        *out = load16(value.address);
        return true;
    }
    if (value.kind == PLX_TAG_LONG) {
        *out = load32(value.address);
        return true;
    }
    return false;
}

int32_t plxNumericArgument(ProgramInstance* instance, TypedSlot* slot) {
    PlxOperand value;
    plxDecodeOperand(instance, &value, slot);
    int32_t out = 0;
    if (!plxNumericValue(value, &out)) plxRaise(instance);
    plxReleaseOperand(slot);
    return out;
}

// The destination's kind picks the conversion. Numeric destinations take only numeric sources, and
// records need the same stream on both sides; other mixes in those cases leave the destination as
// it was. Symbol and pointer destinations copy their own width without looking at the source's
// kind, so the source must have that many readable bytes.
void plxTypedCopy(const ProgramInstance* instance, const PlxOperand& dst, const PlxOperand& src) {
    switch (dst.kind) {
    case PLX_TAG_POINTER: std::memcpy(dst.address, src.address, sizeof(void*)); return;
    case PLX_TAG_SHORT:
        // The low half of a 32-bit value; symbols do not convert.
        if (plxIsNumericKind(src.kind)) std::memcpy(dst.address, src.address, 2);
        return;
    case PLX_TAG_SYMBOL16: std::memcpy(dst.address, src.address, 2); return;
    case PLX_TAG_LONG:
        // Sign extension matters here: the 16-bit value -5 is stored as -5, not as 65531.
        if (src.kind == PLX_TAG_SHORT) store32(dst.address, load16(src.address));
        if (src.kind == PLX_TAG_LONG) std::memcpy(dst.address, src.address, 4);
        return;
    case PLX_TAG_SYMBOL: std::memcpy(dst.address, src.address, 1); return;
    default: {
        int32_t size = plxKindWidth(instance, dst.kind);
        if (size > 0 && src.kind == dst.kind) std::memmove(dst.address, src.address, static_cast<size_t>(size));
        return;
    }
    }
}

// Adds modulo the destination's width. The sum is formed in unsigned arithmetic because signed
// overflow is undefined: a 16-bit 32767 plus 1 becomes 32768 and is stored as -32768. A
// non-numeric operand on either side leaves the destination unchanged.
void plxTypedAdd(const PlxOperand& dst, const PlxOperand& src) {
    int32_t addend = 0;
    if (!plxNumericValue(src, &addend)) return;
    if (dst.kind == PLX_TAG_SHORT) {
        store16(dst.address,
                static_cast<int16_t>(static_cast<uint16_t>(load16(dst.address)) + static_cast<uint16_t>(addend)));
    } else if (dst.kind == PLX_TAG_LONG) {
        store32(dst.address,
                static_cast<int32_t>(static_cast<uint32_t>(load32(dst.address)) + static_cast<uint32_t>(addend)));
    }
}

int plxIsNegative(const PlxOperand& value) {
    if (value.kind == PLX_TAG_SHORT) return load16(value.address) < 0 ? 1 : 0;
    if (value.kind == PLX_TAG_LONG) return load32(value.address) < 0 ? 1 : 0;
    return 0;
}

// Pointers give only 0 or 1, where 1 means different and not greater; a record against any other
// kind also gives 1. The kind of a picks the case, so for pointers and symbols b must be of the
// same kind, since its bytes are read as that kind.
void plxTypedCompare(ProgramInstance* instance, const PlxOperand& a, const PlxOperand& b) {
    int8_t& state = instance->interp->comparison;
    switch (a.kind) {
    case PLX_TAG_POINTER: {
        // The two low bits are masked off, so 0x1001 and 0x1000 compare as equal.
        auto pa = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(a.address)) & ~uintptr_t{3};
        auto pb = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(b.address)) & ~uintptr_t{3};
        state = pa == pb ? 0 : 1;
        return;
    }
    case PLX_TAG_SHORT:
    case PLX_TAG_LONG: {
        int32_t va = 0, vb = 0;
        if (plxNumericValue(a, &va) && plxNumericValue(b, &vb))
            state = static_cast<int8_t>(va < vb ? -1 : (va > vb ? 1 : 0));
        return;
    }
    case PLX_TAG_SYMBOL16: state = static_cast<int8_t>(sign(load16(a.address) - load16(b.address))); return;
    case PLX_TAG_SYMBOL:
        state = static_cast<int8_t>(
            sign(*static_cast<const unsigned char*>(a.address) - *static_cast<const unsigned char*>(b.address)));
        return;
    default:
        if (b.kind == a.kind) {
            int32_t size = plxKindWidth(instance, a.kind);
            state = static_cast<int8_t>(sign(std::memcmp(a.address, b.address, static_cast<size_t>(size))));
        } else {
            state = 1;
        }
        return;
    }
}

// Changes dst's tag before the value is known, so after a type error dst already carries the new
// tag with its old value bits. Numbers convert between 16 and 32 bits; a record field used as the
// source loses its selector through readField.
int plxAssignTyped(ProgramInstance* instance, TypedSlot* dst, TypedSlot* src, int16_t tag) {
    dst->tag = tag;
    int32_t field = 0;
    switch (tag) {
    // A slot that receives a pointer here is also listed in the registers, so a full stack makes
    // the assignment fail although the pointer is already stored.
    case PLX_TAG_POINTER: dst->value.ptr = src->value.ptr; return registerSlot(instance, dst) ? 0 : 1;
    case PLX_TAG_SHORT:
        if (src->tag == PLX_TAG_SHORT) {
            dst->value.i16 = src->value.i16;
        } else if (src->tag == PLX_TAG_LONG) {
            dst->value.i16 = static_cast<int16_t>(src->value.i32);
        } else if (readField(instance, src, &field)) {
            dst->value.i16 = static_cast<int16_t>(field);
        } else {
            return 1;
        }
        return 0;
    case PLX_TAG_LONG:
        if (src->tag == PLX_TAG_SHORT) {
            dst->value.i32 = src->value.i16;
        } else if (src->tag == PLX_TAG_LONG) {
            dst->value.i32 = src->value.i32;
        } else if (readField(instance, src, &field)) {
            dst->value.i32 = field;
        } else {
            return 1;
        }
        return 0;
    default: return 1;
    }
}

// Both operands are decoded before either selector is released, since releasing first would turn a
// field into its whole record. The old bytes go to the trail before the copy overwrites them.
void plxAssign(ProgramInstance* instance, TypedSlot* dst, TypedSlot* src) {
    PlxOperand to, from;
    plxDecodeOperand(instance, &to, dst);
    plxDecodeOperand(instance, &from, src);
    if (instance->interp->trailFlag != 0) {
        plxTrailBytes(instance, to.kind, to.address, to.kind == PLX_TAG_SYMBOL16 ? 2 : plxKindWidth(instance, to.kind));
    }
    plxTypedCopy(instance, to, from);
    plxReleaseOperand(dst);
    plxReleaseOperand(src);
}

void plxAssignLiteral(ProgramInstance* instance, TypedSlot* operand, int32_t literal) {
    PlxOperand to;
    plxDecodeOperand(instance, &to, operand);
    // A record slot whose decoded kind is negative has resolved to a field; a decoded kind of 0 or
    // more means the whole record, which cannot take a literal.
    bool recordField = operand->tag >= 0 && to.kind < 0;
    if (operand->tag != PLX_TAG_POINTER && operand->tag != PLX_TAG_LONG && operand->tag != PLX_TAG_SHORT &&
        !recordField) {
        plxRaise(instance);
    }
    if (instance->interp->trailFlag != 0) {
        plxTrailBytes(instance, to.kind, to.address, to.kind == PLX_TAG_SYMBOL16 ? 2 : plxKindWidth(instance, to.kind));
    }
    if (operand->tag == PLX_TAG_POINTER) {
        operand->value.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(literal));
    } else if (operand->tag == PLX_TAG_LONG) {
        operand->value.i32 = literal;
    } else if (operand->tag == PLX_TAG_SHORT) {
        operand->value.i16 = static_cast<int16_t>(literal);
    } else {
        int16_t value = static_cast<int16_t>(literal);
        // Going through plxTypedCopy fits the literal to the field's kind, so -1 reaches a 32-bit
        // field sign-extended as -1.
        plxTypedCopy(instance, to, plxValueOperand(&value, PLX_TAG_SHORT));
        plxReleaseOperand(operand);
    }
}

void plxAssignRecord(ProgramInstance* instance, TypedSlot* slot, const PlxOperand& key) {
    if (slot->tag < 0 || slot->tag >= instance->streamCount) plxRaise(instance);
    if (instance->interp->trailFlag != 0) {
        plxTrailBytes(instance, slot->tag, plxSlotRecord(slot), instance->streams[slot->tag].recordSize);
    }
    plxFillRecord(instance, slot->tag, plxSlotRecord(slot), key);
    slot->field = -1;
}

// The order matters: defaults overwrite the whole record, so the key has to follow them, and the
// feature row comes last over the start of the record. Without a default record the base is all
// zero bytes. A stream without fields leaves the record untouched.
void plxFillRecord(const ProgramInstance* instance, int stream, unsigned char* record, const PlxOperand& key) {
    const StreamDesc* desc = streamAt(instance, stream);
    if (desc == nullptr || desc->fieldCount <= 0) return;
    if (desc->defaultRecord != nullptr) {
        std::memcpy(record, desc->defaultRecord, static_cast<size_t>(desc->recordSize));
    } else {
        std::memset(record, 0, static_cast<size_t>(desc->recordSize));
    }
    // Convert the key to the key field's own kind first so that the setter
    // never reads past a narrower value.
    const int16_t keyKind = desc->fields[0].kind;
    // Wide enough for every kind the copy writes, a pointer included.
    alignas(void*) unsigned char converted[sizeof(void*)] = {};
    plxTypedCopy(instance, plxValueOperand(converted, keyKind), key);
    desc->setters[0](record, converted);
    if (desc->featureTable == nullptr || (keyKind != PLX_TAG_SYMBOL && keyKind != PLX_TAG_SYMBOL16)) return;
    // A 16-bit code is read as unsigned, so code 40000 stays a positive row number instead of
    // turning negative and passing the check below.
    int32_t row = keyKind == PLX_TAG_SYMBOL ? converted[0] : static_cast<uint16_t>(load16(converted));
    // A code beyond the table has no feature row.
    if (row >= desc->fields[0].valueCount || desc->featureLength <= 0) return;
    // Rows are featureRowSize apart but only featureLength bytes are copied: with a row size of 8,
    // code 3 starts at byte 24 of the table.
    std::memcpy(record, desc->featureTable + static_cast<size_t>(row) * static_cast<size_t>(desc->featureRowSize),
                static_cast<size_t>(desc->featureLength));
}

}  // namespace plx
