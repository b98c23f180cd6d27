// Reporting what a rule program cannot accept: the "Error: module: "
// message on the interactive output, the inspector that lets a user on an
// interactive window re-enter a bad line, and the escaping of control
// characters in reported texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "synth/runtime/program.h"

namespace plx {

// Writes "Error: <module>: " and the formatted message (bounded, no line
// end) to cmdout when `file` is cmdin, else to pgmout. Returns 0.
int plxReportError(ProgramInstance* instance, uint8_t file, const char* module, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// 0 when the file reads from the window "cmdwin" or "pgmwin" and the user
// was asked to re-enter the line (its input buffer is emptied); 1 when there
// is no such window.
int plxInspector(ProgramInstance* instance, uint8_t file, const char* text);

// Copies `text` into `out` (of `size` bytes) with every byte outside 32..126
// written as '\t' or '\x%2x'; stops once fewer than 9 bytes are left. The
// output always ends with NUL when size > 0.
void plxEscapeChar(const char* text, char* out, size_t size);

}  // namespace plx
