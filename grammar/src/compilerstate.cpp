/*
 * Holds the settings, flags and counters that all compiler objects in the process share, and the
 * allocator their units use. A countdown in grammarAlloc can make chosen allocations fail.
 * grammarAlloc only returns null on failure; its callers raise the out-of-memory flag, which stays
 * up until it is cleared.
 */
#include "grammar/src/compilerstate.h"

#include <cstdlib>

namespace {

int gStringMode = 0;
bool gOutOfMemory = false;
int gReportMessages = 0;
int gArenaBlockSize = -1;
int gArenaGrowth = -1;
int gInstanceCounter = 0;

// Successful allocations left before a failure; -1 means none is planned.
long gFailAfter = -1;
bool gFailSticky = false;

}  // namespace

int compilerStringMode() { return gStringMode; }
void compilerSetStringMode(int mode) { gStringMode = mode; }

bool compilerOutOfMemory() { return gOutOfMemory; }
void compilerSetOutOfMemory() { gOutOfMemory = true; }
void compilerClearOutOfMemory() { gOutOfMemory = false; }

int compilerGlobalOption(int option)
{
    switch (option) {
    case 7: return gReportMessages;
    case 13: return gArenaBlockSize;
    case 14: return gArenaGrowth;
    default: return -1;
    }
}

void compilerSetGlobalOption(int option, int value)
{
    switch (option) {
    case 7: gReportMessages = value; break;
    case 13: gArenaBlockSize = value; break;
    case 14: gArenaGrowth = value; break;
    default: break;
    }
}

int compilerNextInstance() { return gInstanceCounter++; }

void* grammarAlloc(size_t bytes)
{
    // With a start value of 2, two calls succeed and the third fails. Unless sticky, the countdown
    // then switches itself off.
    if (gFailAfter == 0) {
        if (!gFailSticky)
            gFailAfter = -1;
        return nullptr;
    }
    if (gFailAfter > 0)
        --gFailAfter;
    // Asks for at least one byte, so a null result means failure even for size 0.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void grammarFree(void* p) { std::free(p); }

void grammarTestFailAllocations(long successes, bool sticky)
{
    gFailAfter = successes;
    gFailSticky = sticky;
}
