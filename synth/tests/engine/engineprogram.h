// A small rule program for the engine tests: the twelve logical files of the
// real program, a four-stream schema (char_count, inp, phone, Ms) and entry
// points that use the host-side externals the way the real program does.
// Adding text lists every input line's symbols on sprout, reports one phone
// event of 10 ms per symbol and synthesizes 10 ms of voiced sound per symbol.
// Per line it reports the position (symbols so far) and notifies after the
// listing; a line with "." also reports the index passed, setting 5 with the
// symbol count, and lists the five values of voice 1 after the line.
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"

namespace synth::engprog {

enum Stream : uint8_t { kCharCount = 0, kInp = 1, kPhone = 2, kMs = 3, kStreamCount = 4 };

// Value names of the inp key (index 0 "GAP", then single characters) and
// of the phone key.
extern const char* const kInpNames[];
extern const int kInpNameCount;
extern const char* const kPhoneNames[];
extern const int kPhoneNameCount;

// Runs of init_entry and of clear_pending_entry on the instance.
int initRuns(plx::ProgramInstance* instance);
int clearPendingRuns(plx::ProgramInstance* instance);
// Makes the next n newProgramInstance calls fail (0: none).
void failNewInstances(int n);
// Makes init_entry fail while set.
void failInitEntry(bool on);
// While set, adding text runs out of memory (std::bad_alloc) in a rule that
// the add-text rule calls, after the input has been listed.
void exhaustMemoryInAddText(bool on);
// New instances name "spare" instead of "consprout" while set.
void omitConcatFile(bool on);

}  // namespace synth::engprog
