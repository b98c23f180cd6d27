// Word layout of sync nodes and tokens, shared by the structure's sources.
// Link words hold an 8-byte aligned address with two flag bits below it.
#pragma once

#include <cstdint>

#include "synth/runtime/plxstate.h"
#include "synth/runtime/program.h"

namespace plx {

namespace plxms {

using Word = uintptr_t;
constexpr Word kFlags = 3;
constexpr Word kSyncKind = 2;  // word 0 of a sync node
constexpr Word kSolo = 1;      // time backward link
constexpr Word kInterestOnly = 2;
constexpr Word kFloating = 2;  // scratch word
constexpr Word kMember = 1;    // next links
constexpr int kTokenHeader = 2 * static_cast<int>(sizeof(Word));

inline Word* words(const void* node) { return static_cast<Word*>(const_cast<void*>(node)); }
inline void* address(Word w) { return reinterpret_cast<void*>(w & ~kFlags); }
inline void setAddress(Word& w, const void* p) { w = (w & kFlags) | reinterpret_cast<Word>(p); }

inline int streams(const ProgramInstance* instance) { return instance->streamCount; }
inline int timeBack() { return 1; }
inline int scratch() { return 2; }
inline int prevLink(int s) { return 3 + s; }
inline int timeForward(const ProgramInstance* instance) { return streams(instance) + 4; }
inline int nextLink(const ProgramInstance* instance, int s) { return streams(instance) + 6 + s; }
inline int32_t nodeBytes(const ProgramInstance* instance) {
    return (2 * streams(instance) + 6) * static_cast<int32_t>(sizeof(Word));
}

inline bool isSync(const void* e) { return (words(e)[0] & kSyncKind) != 0; }
inline bool member(const ProgramInstance* instance, const void* n, int s) {
    return (words(n)[nextLink(instance, s)] & kMember) != 0;
}
inline void* prevOf(const void* n, int s) { return address(words(n)[prevLink(s)]); }
inline void* nextOf(const ProgramInstance* instance, const void* n, int s) {
    return address(words(n)[nextLink(instance, s)]);
}
inline void* tokenLeft(const void* t) { return address(words(t)[0]); }
inline void* tokenRight(const void* t) { return address(words(t)[1]); }
inline unsigned char* record(void* t) { return static_cast<unsigned char*>(t) + kTokenHeader; }
inline bool floating(const void* n) { return (words(n)[scratch()] & kFloating) != 0; }
inline bool solo(const void* n) { return (words(n)[timeBack()] & kSolo) != 0; }
inline bool interestOnly(const void* n) { return (words(n)[timeBack()] & kInterestOnly) != 0; }

inline bool interestMode(const ProgramInstance* instance) { return instance->interp->interestMode != 0; }
inline bool checksOn(const ProgramInstance* instance) { return instance->interp->consistencyChecks != 0; }
inline bool isInterestStream(const ProgramInstance* instance, int s) {
    return instance->interp->interestFlags != nullptr && instance->interp->interestFlags[s] != 0;
}

// Element links: a sync node through its stream links, a token through its
// left or right node.
void setNextElement(const ProgramInstance* instance, void* element, int s, void* next);
void setPrevElement(void* element, int s, void* prev);
// Time chain.
void timeLink(ProgramInstance* instance, void* node, void* after);
void timeUnlink(ProgramInstance* instance, void* node);
void countChange(ProgramInstance* instance);
// Solo and interest-only from the node's streams.
void recomputeMembership(const ProgramInstance* instance, void* node);
int memberCount(const ProgramInstance* instance, const void* node);
bool shareStream(const ProgramInstance* instance, const void* a, const void* b);
// The consistency check named by the codes i1, i5 and d8.
bool checkPasses(const ProgramInstance* instance, const void* node);
void freeElement(ProgramInstance* instance, void* element);
// Removes the single sync node X from stream s.
void deleteNode(ProgramInstance* instance, int s, void* x);

}  // namespace plxms

}  // namespace plx
