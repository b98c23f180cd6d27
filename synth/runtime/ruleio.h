// Logical-file operations of rule procedures. Files are logical-file entry
// numbers.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace plx {

// Open the logical file for input or output; failure raises.
void plxOpenInput(ProgramInstance* instance, uint8_t file);
void plxOpenOutput(ProgramInstance* instance, uint8_t file);
// Reads one value into a record operand: 0 read, 1 at the end of the values.
int plxReadValue(ProgramInstance* instance, uint8_t file, TypedSlot* record);
// Writes the text with a flush; the write's result.
int plxPrintString(ProgramInstance* instance, uint8_t file, const char* text);
void plxPrintOperand(ProgramInstance* instance, uint8_t file, TypedSlot* operand);
// Writes the field of every token of `stream` between the cursors, each
// followed by `separator`, then one backspace and one blank for every
// character of the separator. Cursors that cannot be resolved raise.
void plxPrintTokens(ProgramInstance* instance, uint8_t file, int stream, int field, const char* separator);

}  // namespace plx
