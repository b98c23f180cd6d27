// Field values as text: printing by format or value name, reading a value
// from its text, writing typed values to a logical file, node numbers and
// the escape decoder of value texts.
#pragma once

#include <cstdint>
#include <string>

#include "synth/runtime/program.h"

namespace plx {

// The text of a field of `record`; symbol codes without a name give "".
std::string plxFormatField(const ProgramInstance* instance, const unsigned char* record, int stream, int field);

struct PlxFieldValue {
    std::string name;  // the text, the value name or "---"
    int32_t value;     // the number or the symbol code
};

// 1 when `text` names a value of the field.
int plxFieldValueFromText(const ProgramInstance* instance, int stream, int field, const char* text, PlxFieldValue* out);

// Writes the value with a flush; returns lfWrite's result (1 when nothing
// is printed).
int plxPrintValue(ProgramInstance* instance, uint8_t file, TypedSlot* slot);

// Position of a node in the node pool; -2 for a node in a spare chunk, -1
// for null or a node the pool does not hold.
int plxNodeNumber(const ProgramInstance* instance, const void* node);

// Decodes `text` in place; the number of characters produced, or -1 when
// `open` is set and the text does not start with it.
int plxUnescape(char* text, char open, char terminator);

}  // namespace plx
