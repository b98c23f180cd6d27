// GAINPROF's messages: to standard output and, once a log file is named,
// appended to it (opened and closed for every message).
#pragma once

#include <string>

namespace gainprof {

inline constexpr const char* GC_TOOL_NAME = "GAINPROF";

// Formats into a 1024-byte buffer, prints and logs.
void gcMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log file: dir "/" name, or name alone while dir is empty; an empty
// name stops logging.
void gcSetLog(const std::string& dir, const std::string& name);

}  // namespace gainprof
