// Process-wide state shared by every compiler object: the string mode, the
// out-of-memory flag, the three process-wide options and the allocator that
// every compiler unit takes its heap memory from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace grammar {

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

// The most states one expansion or one determinization may make (a subset
// state counting its members too), and the most items the repeats of one
// ABNF text may copy: grammars that would
// outgrow it end with "grammar too large to compile" instead of taking all
// the memory. The default lies far above every real grammar.
inline constexpr int32_t COMPILER_DEFAULT_STATE_BUDGET = 1000000;
int32_t compilerStateBudget();
void compilerSetStateBudget(int32_t states);
// Set (with the out-of-memory flag, so that the work unwinds) when an
// automaton ran out of its budget; the stored result then becomes -24.
bool compilerBudgetSpent();
void compilerSetBudgetSpent();
void compilerClearBudgetSpent();

// Heap memory of the compiler units; null when memory runs out (the caller
// sets the out-of-memory flag).
void* grammarAlloc(size_t bytes);
void grammarFree(void* p);

// Counts one allocation against the test hook below; false when it is to fail.
bool grammarAllocationAllowed();

// A compiler object on the heap (freed with delete), under the same failure
// hook as grammarAlloc: null when memory runs out (the caller sets the flag).
template <class T, class... Args> T* grammarNew(Args&&... args) {
    if (!grammarAllocationAllowed()) return nullptr;
    return new (std::nothrow) T(std::forward<Args>(args)...);
}

// Test hook: the allocation after `successes` more successful ones fails,
// and every later one too while `sticky`; -1 turns failures off.
void grammarTestFailAllocations(long successes, bool sticky = false);
// Allocations granted since the last grammarTestFailAllocations call.
long grammarTestAllocationCount();

}  // namespace grammar
