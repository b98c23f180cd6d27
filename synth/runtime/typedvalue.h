// Reading the program's stream schema, typed operands and their
// conversions, comparisons and assignments, and filling token records.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace plx {

// Undefined values of the numeric kinds; symbol code 0 is undefined too.
constexpr int16_t PLX_UNDEFINED_SHORT = -32767;
constexpr int32_t PLX_UNDEFINED_LONG = -2147483647;

// The run-time's view of a TypedSlot: where its value is, of which kind.
struct PlxOperand {
    void* address;
    int16_t kind;  // a type tag; 0.. for a whole record of that stream
    uint8_t key;   // 1 when the operand is a key field
};

// Schema queries; a stream number outside the schema gives 0, null or -1.
int plxStreamCount(const ProgramInstance* instance);
const char* plxStreamName(const ProgramInstance* instance, int stream);
int16_t plxKeyKind(const ProgramInstance* instance, int stream);
int plxTextMode(const ProgramInstance* instance, int stream);
uint8_t plxTimeAxis(const ProgramInstance* instance, int stream);
int plxIsSymbolField(const ProgramInstance* instance, int stream, int field);
// Lookups by name for the host side; -1 when absent.
int plxFindStream(const ProgramInstance* instance, const char* name);
int plxFindField(const ProgramInstance* instance, int stream, const char* name);
// Stored width of a value of `kind` (a record kind gives its record size).
int32_t plxKindWidth(const ProgramInstance* instance, int16_t kind);

void plxDecodeOperand(ProgramInstance* instance, PlxOperand* out, TypedSlot* slot);
// Releases a record slot's one-shot field selector.
void plxReleaseOperand(TypedSlot* slot);
// An operand over a plain value of `kind` at `address`.
PlxOperand plxValueOperand(void* address, int16_t kind);

void plxTypedCopy(const ProgramInstance* instance, const PlxOperand& dst, const PlxOperand& src);
void plxTypedAdd(const PlxOperand& dst, const PlxOperand& src);
int plxIsNegative(const PlxOperand& value);
// Sets the comparison state to the sign of a - b, or leaves it when the
// kinds cannot be compared.
void plxTypedCompare(ProgramInstance* instance, const PlxOperand& a, const PlxOperand& b);
// True for the int16 and int32 kinds.
inline bool plxIsNumericKind(int16_t kind) { return kind == PLX_TAG_SHORT || kind == PLX_TAG_LONG; }
// The numeric value of an int16 or int32 operand in `*out`; false for any
// other kind.
bool plxNumericValue(const PlxOperand& value, int32_t* out);
// The numeric value of a rule's argument slot; raises for any other kind.
int32_t plxNumericArgument(ProgramInstance* instance, TypedSlot* slot);

// 0 ok, 1 type error (or a full register stack for pointers).
int plxAssignTyped(ProgramInstance* instance, TypedSlot* dst, TypedSlot* src, int16_t tag);
void plxAssign(ProgramInstance* instance, TypedSlot* dst, TypedSlot* src);
// Raises for a destination that cannot take a literal.
void plxAssignLiteral(ProgramInstance* instance, TypedSlot* operand, int32_t literal);
// Fills a record slot from a key value.
void plxAssignRecord(ProgramInstance* instance, TypedSlot* slot, const PlxOperand& key);
// Default record, key through setter 0, then the key's feature row.
void plxFillRecord(const ProgramInstance* instance, int stream, unsigned char* record, const PlxOperand& key);

}  // namespace plx
