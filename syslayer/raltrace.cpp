// The trace sink and the per-module trace levels.
#include "syslayer/raltrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "syslayer/ralchar.h"

namespace {

constexpr size_t traceBufferSize = 512;

// Constant-initialised, so tracing works during static initialisation too.
constinit std::atomic<int> traceLevels[RAL_TRACE_MODULES] = {};
constinit std::atomic<RalTraceSink> traceSink{nullptr};
constinit std::atomic<void*> traceUser{nullptr};

}  // namespace

void ralTraceSetSink(RalTraceSink sink, void* user) {
    traceUser.store(user);
    traceSink.store(sink);
}

void ralTraceSetLevel(int module, int level) {
    if (module >= 0 && module < RAL_TRACE_MODULES) traceLevels[module].store(level);
}

int ralTraceLevel(int module) {
    if (module < 0 || module >= RAL_TRACE_MODULES) return 0;
    return traceLevels[module].load(std::memory_order_relaxed);
}

int ralTrace(int /*module*/, const char* format, ...) {
    const RalTraceSink sink = traceSink.load();
    if (sink == nullptr) return 0;
    void* const user = traceUser.load();

    // Each call formats into its own buffer, so concurrent lines never mix.
    char buffer[traceBufferSize];
    const int prefix = std::snprintf(buffer, sizeof buffer, "%x ", static_cast<unsigned>(ralTickCount()));
    if (prefix < 0) return 6;

    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer + prefix, sizeof buffer - prefix, format, args);
    va_end(args);
    if (length < 0) return 6;

    // A message too long for the buffer is cut at its end; the last character
    // kept is the one turned into a blank.
    const size_t room = sizeof buffer - static_cast<size_t>(prefix) - 1;
    const size_t kept = static_cast<size_t>(length) < room ? static_cast<size_t>(length) : room;
    if (kept > 0) buffer[static_cast<size_t>(prefix) + kept - 1] = ' ';

    sink(0, buffer, user);
    return 0;
}
