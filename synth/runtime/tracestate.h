// Trace bookkeeping of a rule program instance. The module writes no trace
// output; the state only carries the start-up values.
#pragma once

#include <cstdint>

namespace plx {

constexpr int32_t TRACE_STATEMENT_LIMIT = 14000;
constexpr int TRACE_CATEGORY_COUNT = 5;

struct TraceState {
    const char* categories[TRACE_CATEGORY_COUNT];  // "STATEMENT", "TEST", "NULL", "LOOP", "COMMAND"
    int32_t statementCount;
    int32_t statementLimit;
    int32_t extraLogicalFiles;  // granted beyond the program's own
    int32_t startArgumentCount;
    const char* startArgument;
};

// Zeroed state with the category names; null when out of memory.
TraceState* traceCreate();
void traceFree(TraceState* trace);

}  // namespace plx
