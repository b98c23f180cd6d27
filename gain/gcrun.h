// GAINPROF's run: the audio steps over the abstraction layer, the set-up
// and sweep phases, and the map step.
#pragma once

#include <cstdint>

namespace gainprof {

// Exit codes.
inline constexpr int GC_EXIT_OK = 0;
inline constexpr int GC_EXIT_HYSTERESIS = 1;
inline constexpr int GC_EXIT_USAGE = 5;
inline constexpr int GC_EXIT_OUTPUT = 11;
inline constexpr int GC_EXIT_AUDIO = 12;

// The next gain of the sweep from the gain set last; turns the direction
// for good below MINGAIN (unsigned, so below 0 too).
int32_t gcNextGain(int32_t current, int32_t step, int32_t minGain, int32_t maxGain, bool* downward);
// Runs the tool on a settings file; returns the exit code.
int gcRun(const char* defFile);

}  // namespace gainprof
