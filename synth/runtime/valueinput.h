// Reading typed values for a stream's key from a logical file: tokens by
// the stream's text mode and quote characters, backslash escapes, numbers
// and value names.
#pragma once

#include <cstdint>
#include <string>

#include "synth/runtime/program.h"
#include "synth/runtime/typedvalue.h"

namespace plx {

// 0 when a value was read and stored into the record `record` (its kind is
// the stream); 1 at the end of the input, on an unterminated quote, a NUL
// or a stop request. A text that names no value is reported and skipped.
int plxReadValueText(ProgramInstance* instance, uint8_t file, const PlxOperand& record);

// Reads one value text into `out`. Returns 0 when no text can be read, '\n'
// for an empty line, else the character that ended the text (the last one
// stored, or the blank that ended a word).
int plxReadToken(ProgramInstance* instance, int stream, uint8_t file, std::string* out);

// The character that the sequence after a backslash stands for (0..255),
// or -1 at the end of the input. Octal and hex values are taken modulo 256.
int plxReadEscape(ProgramInstance* instance, uint8_t file);

// 1 for a sign or digit followed by digits only; a lone sign is accepted.
int plxIsIntegerText(const char* text);

// Reports `text` as no value of the stream and runs the inspector; 1 when
// the line cannot be re-entered.
int plxCheckTokenName(ProgramInstance* instance, uint8_t file, int stream, const char* text);

}  // namespace plx
