// Leveled tool messages and console printing in a string mode.
#pragma once

#include <cstdarg>

constexpr int TOOL_DEFAULT_VERBOSITY = 6;
constexpr int TOOL_QUIET_VERBOSITY = 4;
constexpr int TOOL_MESSAGE_MAX = 2047;  // longer messages are cut

// Prints the message when level is at most the verbosity limit and returns
// 0; returns -1 without printing otherwise. Levels 1 and 2 are headed by a
// new line, the tool name and "_ERR:  ", levels 3 and 4 by a new line, the
// tool name and "_WARN:  ".
int toolLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void toolSetVerbosity(int limit);
int toolGetVerbosity();
// The pointer is stored, not copied.
void toolSetName(const char* name);
const char* toolGetName();

// Console printing regardless of the verbosity limit. In mode 1 format and
// %s arguments are UTF-16 (const char16_t*) and the text is written in the
// selected code page; in every other mode they are single-byte text.
int toolPrint(int mode, const void* format, ...);
int toolVPrint(int mode, const void* format, va_list args);
