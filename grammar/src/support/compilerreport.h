// Compiler messages to standard error.
#pragma once

namespace grammar {

// Writes message (a heap text of the compiler mode) and a new line of the
// same mode to standard error when option 7 is set and shown is not 0; in
// every case frees the message. Context, level, file and line are accepted
// and not written.
void compilerReport(void* context, int level, void* message, const char* file, int line, int shown);

// A heap copy of the text for compilerReport; null without memory.
void* compilerReportText(const class SString& text);

}  // namespace grammar
