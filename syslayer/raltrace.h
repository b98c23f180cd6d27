// The trace sink with per-module trace levels.
#pragma once

#include <cstdint>

// Receives each trace line: kind (always 0), the text, the user value.
using RalTraceSink = void (*)(int kind, const char* text, void* user);

// Module numbers with their own trace level.
inline constexpr int RAL_TRACE_EDU = 4;       // collection reader
inline constexpr int RAL_TRACE_RAL = 7;       // this layer
inline constexpr int RAL_TRACE_MODULES = 32;  // valid numbers are 0..31

// Installs (or, with null, removes) the sink and its user value.
void ralTraceSetSink(RalTraceSink sink, void* user);
// Sets a module's trace level (all start at 0); out-of-range modules are ignored.
void ralTraceSetLevel(int module, int level);
// A module's trace level; 0 for out-of-range modules.
int ralTraceLevel(int module);

// Formats "<tick in lower-case hex> <message>", turns the message's last
// character into a blank and passes the line to the sink. 0, or 6 when the
// format fails; nothing happens without a sink. The module is not looked at.
int ralTrace(int module, const char* format, ...) __attribute__((format(printf, 2, 3)));
