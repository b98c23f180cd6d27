/*
 * Allocates the trace state zeroed, so that only the category names need setting, and on release
 * blanks it before deletion; null is accepted there.
 */
#include "synth/runtime/tracestate.h"

#include <new>

namespace plx {

TraceState* traceCreate() {
    auto* trace = new (std::nothrow) TraceState{};
    if (trace == nullptr) return nullptr;
    trace->categories[0] = "STATEMENT";
    trace->categories[1] = "TEST";
    trace->categories[2] = "NULL";
    trace->categories[3] = "LOOP";
    trace->categories[4] = "COMMAND";
    return trace;
}

void traceFree(TraceState* trace) {
    if (trace == nullptr) return;
    *trace = TraceState{};
    delete trace;
}

}  // namespace plx
