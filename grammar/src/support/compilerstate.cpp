/*
 * Holds the compiler's process-wide state: string mode, three options, state budget, instance
 * counter and two flags that stay set until they are cleared. It also wraps heap allocation so
 * that tests can make chosen requests fail. These are plain variables without locking, so threads
 * must not change them while others use them.
 */
#include "grammar/src/support/compilerstate.h"

#include <cstdlib>

#include "grammar/src/support/compilercodes.h"

namespace grammar {

namespace {

int gStringMode = 0;
bool gOutOfMemory = false;
int gReportMessages = 0;
int gArenaBlockSize = -1;
int gArenaGrowth = -1;
int gInstanceCounter = 0;
int32_t gStateBudget = COMPILER_DEFAULT_STATE_BUDGET;
bool gBudgetSpent = false;

// Grants left before a refusal; 0 refuses the next request and -1 plans none.
long gFailAfter = -1;
bool gFailSticky = false;
long gGranted = 0;

}  // namespace

int compilerStringMode() { return gStringMode; }
void compilerSetStringMode(int mode) { gStringMode = mode; }

bool compilerOutOfMemory() { return gOutOfMemory; }
void compilerSetOutOfMemory() { gOutOfMemory = true; }
void compilerClearOutOfMemory() { gOutOfMemory = false; }

int compilerGlobalOption(int option) {
    switch (option) {
    case OPT_REPORT_MESSAGES: return gReportMessages;
    case OPT_ARENA_BLOCK_SIZE: return gArenaBlockSize;
    case OPT_ARENA_GROWTH: return gArenaGrowth;
    // Other options are not kept here and read as -1, which is also the initial value of both
    // arena options.
    default: return -1;
    }
}

void compilerSetGlobalOption(int option, int value) {
    switch (option) {
    case OPT_REPORT_MESSAGES: gReportMessages = value; break;
    case OPT_ARENA_BLOCK_SIZE: gArenaBlockSize = value; break;
    case OPT_ARENA_GROWTH: gArenaGrowth = value; break;
    default: break;
    }
}

int compilerNextInstance() { return gInstanceCounter++; }

int32_t compilerStateBudget() { return gStateBudget; }
void compilerSetStateBudget(int32_t states) { gStateBudget = states; }
bool compilerBudgetSpent() { return gBudgetSpent; }
void compilerSetBudgetSpent() { gBudgetSpent = true; }
void compilerClearBudgetSpent() { gBudgetSpent = false; }

// After grammarTestFailAllocations(2, false) two requests are granted, the third is refused and
// later ones are granted again. With sticky set, the counter stays at 0 and refusals continue.
bool grammarAllocationAllowed() {
    if (gFailAfter == 0) {
        if (!gFailSticky) gFailAfter = -1;
        return false;
    }
    if (gFailAfter > 0) --gFailAfter;
    ++gGranted;
    return true;
}

void* grammarAlloc(size_t bytes) {
    if (!grammarAllocationAllowed()) return nullptr;
    // malloc may return null for 0 bytes; asking for 1 lets callers take null as a failure.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void grammarFree(void* p) { std::free(p); }

void grammarTestFailAllocations(long successes, bool sticky) {
    gFailAfter = successes;
    gFailSticky = sticky;
    gGranted = 0;
}

long grammarTestAllocationCount() { return gGranted; }

}  // namespace grammar
