// Process-wide state shared by every compiler object: the string mode, the
// out-of-memory flag, the three process-wide options and the allocator that
// every compiler unit takes its heap memory from.
#pragma once

#include <cstddef>
#include <cstdint>

// String mode of all compiler texts: 0 single-byte, 1 UTF-16.
int compilerStringMode();
void compilerSetStringMode(int mode);

// Set by any failed allocation anywhere in the compiler.
bool compilerOutOfMemory();
void compilerSetOutOfMemory();
void compilerClearOutOfMemory();

// Options 7 (report messages), 13 (arena block size) and 14 (arena growth);
// any other number reads -1 and is not stored.
int compilerGlobalOption(int option);
void compilerSetGlobalOption(int option, int value);

// Next instance number (0 for the first compiler of the process).
int compilerNextInstance();

// Heap memory of the compiler units; null when memory runs out (the caller
// sets the out-of-memory flag).
void* grammarAlloc(size_t bytes);
void grammarFree(void* p);

// Test hook: the allocation after `successes` more successful ones fails,
// and every later one too while `sticky`; -1 turns failures off.
void grammarTestFailAllocations(long successes, bool sticky = false);
