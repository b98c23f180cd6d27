// Internal: the layer's own trace lines, gated by its trace level.
#pragma once

#include "syslayer/raltrace.h"

// Traces through module 7 when the layer's level is above the threshold.
#define RAL_TRACE_ABOVE(threshold, ...)                                                       \
    do {                                                                                      \
        if (ralTraceLevel(RAL_TRACE_RAL) > (threshold)) ralTrace(RAL_TRACE_RAL, __VA_ARGS__); \
    } while (0)
