// The boundary between the rule run-time and a compiled rule program: the
// program instance with its variable tables and module states, the stream
// schema that the program supplies, typed slots, and the entry points that
// every rule program defines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klatt {
struct AudioContext;
}
namespace synth {
struct EngineState;
}

namespace plx {

using klatt::AudioContext;
using synth::EngineState;

struct TraceState;
struct InterpState;
struct ControlState;
struct LogicalFileTable;

// Type tags of operands and values; 0 .. stream count - 1 is a token record
// of that stream.
enum : int16_t {
    PLX_TAG_POINTER = -6,
    PLX_TAG_SHORT = -4,
    PLX_TAG_LONG = -3,
    PLX_TAG_SYMBOL16 = -2,
    PLX_TAG_SYMBOL = -1,
};

// Result of a rule procedure or entry point.
constexpr int PLX_DONE = 0;
constexpr int PLX_FAILED = 94;

// A rule variable or operand. Scalars and pointers live in `value`; a record
// variable's token record starts at `value` and runs on for the stream's
// record size (such slots are allocated with room for it, see
// plxRecordSlotSize).
struct TypedSlot {
    int16_t tag;
    int16_t field;  // selected field of a record slot, -1 for the whole record
    union {
        int16_t i16;
        int32_t i32;
        void* ptr;
        unsigned char bytes[8];
    } value;
};

constexpr size_t plxRecordSlotSize(size_t recordSize) {
    return offsetof(TypedSlot, value) + recordSize > sizeof(TypedSlot) ? offsetof(TypedSlot, value) + recordSize
                                                                       : sizeof(TypedSlot);
}

inline unsigned char* plxSlotRecord(TypedSlot* slot) {
    return reinterpret_cast<unsigned char*>(slot) + offsetof(TypedSlot, value);
}

using FieldGetter = void* (*)(void* record);
using FieldSetter = void (*)(void* record, const void* value);

struct FieldDesc {
    const char* name;
    const char* format;             // printf format of numeric fields
    const char* const* valueNames;  // symbol fields, else null
    int16_t valueCount;
    int16_t kind;  // PLX_TAG_SYMBOL, PLX_TAG_SYMBOL16, PLX_TAG_LONG or PLX_TAG_SHORT
    uint8_t key;   // 1 for the key field (field 0)
};

// One row of the program's stream table. The run-time writes only
// `resetWord`; the program writes the feature sizes at control set-up.
struct StreamDesc {
    const char* name;
    const FieldDesc* fields;
    const FieldGetter* getters;
    const FieldSetter* setters;
    const unsigned char* featureTable;   // rows by key symbol, or null
    const unsigned char* defaultRecord;  // template of new tokens
    const unsigned char* initialToken;   // token a reset puts back, or null
    int32_t resetWord;
    int32_t fieldCount;
    int32_t recordSize;
    int32_t featureRowSize;
    int32_t featureLength;
    int32_t textMode;
    char openQuote;
    char closeQuote;
    uint8_t timeAxis;
};

struct StreamCursor {
    void* node;
    uint8_t stream;
    int32_t offset;
    uint8_t flags;  // bit 0 resolved, bit 1 relative
};

// Lexicon and value descriptors; each instance owns copies.
struct LexiconDescriptor {
    const unsigned char* data;
    int32_t keyStream;
    int32_t entryCount;
    int32_t offsetBytes;
    int32_t keyWidth;
    int32_t undefinedKey;
};

struct ValueDescriptor {
    const void* data;
    int32_t keyStream;
    int32_t entryCount;
    int32_t offsetBytes;
};

struct RecordVariable {
    TypedSlot* slot;
    int16_t defaultTag;
    int32_t recordSize;
};

struct ProgramInstance {
    // Registered variables.
    int32_t recordVarCount;
    RecordVariable* recordVars;
    int32_t longVarCount;
    TypedSlot** longVars;
    int32_t shortVarCount;
    TypedSlot** shortVars;
    int32_t pointerVarCount;
    TypedSlot** pointerVars;

    ValueDescriptor* valueDescriptors;
    LexiconDescriptor* lexiconDescriptors;
    const int32_t** trueCells;
    TypedSlot* firstNodeVar;
    TypedSlot* lastNodeVar;
    int32_t pendingAlternative;
    StreamCursor leftCursor;
    StreamCursor rightCursor;
    const unsigned char** constCells;

    // Module states, owned; made by plxInitModules.
    TraceState* trace;
    InterpState* interp;
    ControlState* control;
    AudioContext* audio;
    LogicalFileTable* files;
    EngineState* engine;

    uint8_t frameSize;
    // Current stream selection: the running rule frame's arrays, or the owned
    // ones below before any rule runs.
    uint8_t* selectedStreams;
    uint8_t* streamPositions;
    uint8_t* crossingFlags;
    uint8_t* ownedSelected;
    uint8_t* ownedPositions;
    uint8_t* ownedCrossing;

    uint8_t streamCount;
    const char* const* lfileNames;
    uint8_t lfileCount;
    const char* programName;
    int16_t valueDescriptorCount;
    int16_t lexiconDescriptorCount;

    // The program's schema and its start-up hook, reached through the
    // instance so that the run-time links no program symbol.
    StreamDesc* streams;
    void (*initStreamKeyOffsets)();
};

}  // namespace plx

// Entry points of a rule program; each returns PLX_DONE or PLX_FAILED. They
// are the link contract between the run-time and every rule program, so
// they stay global, as main does.
plx::ProgramInstance* newProgramInstance();
void freeProgramInstance(plx::ProgramInstance* instance);
int init_entry(plx::ProgramInstance* instance);
int terminate_entry(plx::ProgramInstance* instance);
int add_text_entry(plx::ProgramInstance* instance);
int add_text_flush_entry(plx::ProgramInstance* instance);
int clear_pending_entry(plx::ProgramInstance* instance);
