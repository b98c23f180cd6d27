/*
 * Builds and releases one program instance: a single block holding the run-time's view and the
 * rule variables, plus small tables that point into that block or at constant data. Creation tags
 * the variables, lists them in tables, adds the stream and lexicon tables and the cells, and
 * starts the run-time modules last. A failure at any step passes the half-built instance to the
 * normal release function, which works because fresh memory is zeroed and tables not yet taken are
 * null.
 */
#include "rules/programinstance.h"

#include <cstdlib>

#include "rules/japaneseschema.h"
#include "rules/readingclasses.h"
#include "rules/variables.h"
#include "synth/runtime/plxstate.h"

namespace jp {

// The position of a name is its file index, so the order matters. Too many names do not compile,
// while too few leave null pointers at the end.
const char* const kJpLfileNames[JP_LFILE_COUNT] = {"pgmin",   "pgmout",  "cmdin",  "cmdout",    "prompt",   "prmout",
                                                   "wordsin", "cmdfile", "sprout", "consprout", "execfile", "errorout"};

namespace {

constexpr uint8_t kSelectionBytes = JP_STREAM_COUNT;
// One byte more than the other two buffers. The size is held in 8 bits, so the stream count can be
// at most 254.
constexpr uint8_t kCrossingBytes = JP_STREAM_COUNT + 1;
constexpr uint8_t kFrameSize = 25;

// The word the auxiliary table's data cell points at; nothing reads it.
const int32_t kAuxiliaryWord = 1;

// Keeping both parts in one block lets the tables point into vars for as long as the instance
// lives, and one free releases both.
struct JpProgram {
    ProgramInstance instance;  // first: the run-time sees only this
    JpVariables vars;
};

// Valid only for an instance that jpNewProgramInstance made, since the cast relies on the
// variables following it in the same block.
JpProgram* program(ProgramInstance* instance) { return reinterpret_cast<JpProgram*>(instance); }

// Zero filling matters: the release code and the untouched slot members count on starting as null
// or 0.
void* heapAllocate(void*, size_t bytes) { return std::calloc(1, bytes); }

// No constructor runs, so T must be usable as plain zeroed bytes. Returns null when the allocator
// does.
template <class T> T* take(const JpAllocator& allocator, size_t count) {
    return static_cast<T*>(allocator.allocate(allocator.context, count * sizeof(T)));
}

void writeTags(JpVariables& v) {
#define JP_TAG_POINTER(name) v.name.tag = PLX_TAG_POINTER;
#define JP_TAG_SHORT(name) v.name.tag = PLX_TAG_SHORT;
#define JP_TAG_LONG(name) v.name.tag = PLX_TAG_LONG;
// A record variable carries its stream number as the tag, where the scalar variables carry a
// PLX_TAG kind.
#define JP_TAG_RECORD(name, stream) \
    v.name.slot()->tag = stream;    \
    v.name.slot()->field = -1;
    JP_POINTER_VARIABLES(JP_TAG_POINTER)
    JP_SHORT_VARIABLES(JP_TAG_SHORT)
    JP_LONG_VARIABLES(JP_TAG_LONG)
    JP_RECORD_VARIABLES(JP_TAG_RECORD)
#undef JP_TAG_POINTER
#undef JP_TAG_SHORT
#undef JP_TAG_LONG
#undef JP_TAG_RECORD
    for (auto& voice : v.voices) {
        for (TypedSlot& slot : voice) slot.tag = PLX_TAG_SHORT;
    }
    for (auto& set : v.voice_constants) {
        for (TypedSlot& slot : set) slot.tag = PLX_TAG_SHORT;
    }
}

bool makeVariableTables(ProgramInstance* pi, JpVariables& v, const JpAllocator& allocator) {
    pi->pointerVars = take<TypedSlot*>(allocator, JP_POINTER_COUNT);
    if (pi->pointerVars == nullptr) return false;
    pi->recordVars = take<RecordVariable>(allocator, JP_RECORD_COUNT);
    if (pi->recordVars == nullptr) return false;
    pi->longVars = take<TypedSlot*>(allocator, JP_LONG_COUNT);
    if (pi->longVars == nullptr) return false;
    // JP_SHORT_COUNT has to cover the named shorts and also all slots of voices and
    // voice_constants, which are appended to the same table below.
    pi->shortVars = take<TypedSlot*>(allocator, JP_SHORT_COUNT);
    if (pi->shortVars == nullptr) return false;

    int n = 0;
#define JP_LIST_POINTER(name) pi->pointerVars[n++] = &v.name;
    JP_POINTER_VARIABLES(JP_LIST_POINTER)
#undef JP_LIST_POINTER
    pi->pointerVarCount = n;
    n = 0;
#define JP_LIST_RECORD(name, stream) pi->recordVars[n++] = {v.name.slot(), stream, kJpRecordSize[stream]};
    JP_RECORD_VARIABLES(JP_LIST_RECORD)
#undef JP_LIST_RECORD
    pi->recordVarCount = n;
    n = 0;
#define JP_LIST_LONG(name) pi->longVars[n++] = &v.name;
    JP_LONG_VARIABLES(JP_LIST_LONG)
#undef JP_LIST_LONG
    pi->longVarCount = n;
    n = 0;
#define JP_LIST_SHORT(name) pi->shortVars[n++] = &v.name;
    JP_SHORT_VARIABLES(JP_LIST_SHORT)
#undef JP_LIST_SHORT
    for (auto& voice : v.voices) {
        for (TypedSlot& slot : voice) pi->shortVars[n++] = &slot;
    }
    // The index runs on from the loops before. With 10 named shorts and 2 voices of 3 slots, the
    // voices take 10 to 15 and the constants start at 16.
    for (auto& set : v.voice_constants) {
        for (TypedSlot& slot : set) pi->shortVars[n++] = &slot;
    }
    pi->shortVarCount = n;
    // These point into the variable block and are not freed on their own.
    pi->firstNodeVar = &v.stream_begin;
    pi->lastNodeVar = &v.stream_end;
    return true;
}

bool makeProgramTables(ProgramInstance* pi, const JpAllocator& allocator) {
    pi->frameSize = kFrameSize;
    pi->streamCount = JP_STREAM_COUNT;
    pi->lfileNames = kJpLfileNames;
    pi->lfileCount = JP_LFILE_COUNT;
    pi->programName = JP_PROGRAM_NAME;
    pi->streams = StreamTable;
    pi->initStreamKeyOffsets = initStreamKeyOffsets;
    pi->valueDescriptorCount = 1;
    pi->lexiconDescriptorCount = 1;
    pi->ownedSelected = take<uint8_t>(allocator, kSelectionBytes);
    if (pi->ownedSelected == nullptr) return false;
    pi->ownedPositions = take<uint8_t>(allocator, kSelectionBytes);
    if (pi->ownedPositions == nullptr) return false;
    pi->ownedCrossing = take<uint8_t>(allocator, kCrossingBytes);
    if (pi->ownedCrossing == nullptr) return false;
    // The working pointers start at the owned buffers, but release goes through the owned ones, so
    // redirecting a working pointer does not lose its buffer.
    pi->selectedStreams = pi->ownedSelected;
    pi->streamPositions = pi->ownedPositions;
    pi->crossingFlags = pi->ownedCrossing;
    pi->valueDescriptors = take<ValueDescriptor>(allocator, 1);
    if (pi->valueDescriptors == nullptr) return false;
    *pi->valueDescriptors = {nullptr, JP_INP, 1, 2};
    pi->lexiconDescriptors = take<LexiconDescriptor>(allocator, 1);
    if (pi->lexiconDescriptors == nullptr) return false;
    *pi->lexiconDescriptors = {nullptr, JP_INP, JP_READING_ENTRIES, JP_READING_OFFSET_BYTES, 0, 0};
    return true;
}

// Only the two one-element arrays belong to the instance; the word and the lexicon bytes they
// point at are not freed with it.
bool makeCells(ProgramInstance* pi, const JpAllocator& allocator) {
    pi->trueCells = take<const int32_t*>(allocator, 1);
    if (pi->trueCells == nullptr) return false;
    pi->trueCells[0] = &kAuxiliaryWord;
    pi->constCells = take<const unsigned char*>(allocator, 1);
    if (pi->constCells == nullptr) return false;
    pi->constCells[0] = kJpReadingLexicon.data();
    return true;
}

void freeProgramTables(ProgramInstance* pi) {
    std::free(pi->ownedSelected);
    std::free(pi->ownedPositions);
    std::free(pi->ownedCrossing);
    std::free(pi->valueDescriptors);
    std::free(pi->lexiconDescriptors);
    // Cleared because plxFreeModules still receives this instance afterwards and must not find
    // dangling pointers.
    pi->ownedSelected = pi->ownedPositions = pi->ownedCrossing = nullptr;
    pi->selectedStreams = pi->streamPositions = pi->crossingFlags = nullptr;
    pi->valueDescriptors = nullptr;
    pi->lexiconDescriptors = nullptr;
}

}  // namespace

const JpAllocator& jpHeapAllocator() {
    static const JpAllocator heap{heapAllocate, plxInitModules, nullptr};
    return heap;
}

JpVariables& jpVars(ProgramInstance* instance) { return program(instance)->vars; }

ProgramInstance* jpNewProgramInstance(const JpAllocator& allocator) {
    auto* p = take<JpProgram>(allocator, 1);
    if (p == nullptr) return nullptr;
    ProgramInstance* pi = &p->instance;
    writeTags(p->vars);
    // The order is fixed by short-circuiting: initModules runs only once all tables are filled,
    // and it reports success as 0.
    if (!makeVariableTables(pi, p->vars, allocator) || !makeProgramTables(pi, allocator) || !makeCells(pi, allocator) ||
        allocator.initModules(pi) != 0) {
        // Release uses std::free whatever allocator was passed, so a custom one must hand out
        // zeroed memory that std::free accepts.
        freeProgramInstance(pi);
        return nullptr;
    }
    return pi;
}

}  // namespace jp

// The program's link contract with the engine; global, as main is.
plx::ProgramInstance* newProgramInstance() { return jp::jpNewProgramInstance(jp::jpHeapAllocator()); }

void freeProgramInstance(plx::ProgramInstance* instance) {
    using namespace jp;
    if (instance == nullptr) return;
    freeProgramTables(instance);
    std::free(const_cast<int32_t**>(instance->trueCells));
    std::free(instance->constCells);
    instance->trueCells = nullptr;
    instance->constCells = nullptr;
    // The modules go while the variable tables and the block still exist.
    plxFreeModules(instance);
    std::free(instance->pointerVars);
    std::free(instance->recordVars);
    std::free(instance->shortVars);
    std::free(instance->longVars);
    // Last, because the instance itself lies in this block; references from jpVars end here too.
    std::free(program(instance));
}
