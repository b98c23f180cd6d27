// A six-stream test schema and an instance with a freshly reset structure,
// for the tests of typed values, the multi-stream structure and lexicons.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/program.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/streamdump.h"
#include "synth/runtime/typedvalue.h"
#include "synth/runtime/valuenames.h"

namespace plx::fixture {

// Sets up a small program instance with six streams for tests to edit. The tables describe each
// record's fields and pair them, index by index, with getters and setters that address raw record
// bytes; makeRow joins them into a stream description. Structure::SetUp fills the schema, which
// these enum values index, hangs it and the flag arrays on the instance, initialises the modules
// and then resets the streams. Tests insert tokens and sync nodes between the first and last node
// through the short helpers, and TearDown releases what SetUp created.
enum Stream : uint8_t { kInp = 0, kWord = 1, kSyl = 2, kPhr = 3, kTone = 4, kMs = 5, kStreams = 6 };

// inp: class feature at byte 0, key at byte 1; the default record holds
// class 3 so that the feature row visibly replaces it.
inline const char* const kInpNames[] = {"GAP", "a", "k", "i", ".", " ", "u", "\\101\\t"};
inline const char* const kClassNames[] = {"undefined", "vow", "con", "punct", "conditional"};
// One class per inp name, in the same order: key 2 (\"k\") has class 2, \"con\", and key 4 (\".\")
// has class 3, \"punct\".
inline const unsigned char kInpFeatures[] = {0, 1, 2, 1, 3, 3, 1, 3};
inline const unsigned char kInpDefault[2] = {3, 0};

inline void* at0(void* r) { return r; }
inline void* at1(void* r) { return static_cast<unsigned char*>(r) + 1; }
inline void* at2(void* r) { return static_cast<unsigned char*>(r) + 2; }
inline void* at4(void* r) { return static_cast<unsigned char*>(r) + 4; }
// The setters copy bytes, so neither the record nor the value has to be aligned for its type.
inline void put1At0(void* r, const void* v) { std::memcpy(r, v, 1); }
inline void put1At1(void* r, const void* v) { std::memcpy(at1(r), v, 1); }
inline void put2At0(void* r, const void* v) { std::memcpy(r, v, 2); }
inline void put2At2(void* r, const void* v) { std::memcpy(at2(r), v, 2); }
inline void put4At4(void* r, const void* v) { std::memcpy(at4(r), v, 4); }

inline const FieldDesc kInpFields[] = {{"name", "%d", kInpNames, 8, PLX_TAG_SYMBOL, 1},
                                       {"class", "%d", kClassNames, 5, PLX_TAG_SYMBOL, 0}};
// Must stay in the order of kInpFields: the name lies at byte 1 and the class at byte 0, hence the
// reversed offsets here and in the setters.
inline const FieldGetter kInpGet[] = {at1, at0};
inline const FieldSetter kInpSet[] = {put1At1, put1At0};

// word: int16 key, int16 count, int32 total ("%ld").
inline const FieldDesc kWordFields[] = {{"name", "%d", nullptr, 0, PLX_TAG_SHORT, 1},
                                        {"count", "%d", nullptr, 0, PLX_TAG_SHORT, 0},
                                        {"total", "%ld", nullptr, 0, PLX_TAG_LONG, 0}};
inline const FieldGetter kWordGet[] = {at0, at2, at4};
inline const FieldSetter kWordSet[] = {put2At0, put2At2, put4At4};
// Bytes 2 and 3 hold the count, which reads as 7 on a little-endian machine.
inline const unsigned char kWordDefault[8] = {0, 0, 7, 0, 0, 0, 0, 0};
// The token every reset puts back into word: key 9, count 7.
inline const unsigned char kWordInitial[8] = {9, 0, 7, 0, 0, 0, 0, 0};

inline const FieldDesc kShortFields[] = {{"name", "%d", nullptr, 0, PLX_TAG_SHORT, 1}};
inline const FieldGetter kShortGet[] = {at0};
inline const FieldSetter kShortSet[] = {put2At0};
// Eight bytes, enough for the largest record in this schema, since makeRow uses it as the default
// record of any size.
inline const unsigned char kZero[8] = {};

inline StreamDesc makeRow(const char* name, const FieldDesc* fields, const FieldGetter* get, const FieldSetter* set,
                          int fieldCount, int size, uint8_t timeAxis) {
    // Value-initialised, so whatever is not set here, such as the feature table or initial token,
    // stays null or zero until SetUp fills it in.
    StreamDesc d{};
    d.name = name;
    d.fields = fields;
    d.getters = get;
    d.setters = set;
    d.defaultRecord = kZero;
    d.fieldCount = fieldCount;
    d.recordSize = size;
    d.openQuote = d.closeQuote = '\'';
    d.timeAxis = timeAxis;
    return d;
}

// The instance holds pointers into the arrays of this object, so they must live, unmoved, for as
// long as the instance is used.
struct Structure : ::testing::Test {
    StreamDesc schema[kStreams];
    ProgramInstance pi{};
    uint8_t selected[kStreams + 2]{};
    uint8_t positions[kStreams + 2]{};
    uint8_t crossing[kStreams + 2]{};

    void SetUp() override {
        schema[kInp] = makeRow("inp", kInpFields, kInpGet, kInpSet, 2, 2, 0);
        schema[kInp].featureTable = kInpFeatures;
        schema[kInp].defaultRecord = kInpDefault;
        // One byte per row, matching the single class byte per key in kInpFeatures.
        schema[kInp].featureRowSize = schema[kInp].featureLength = 1;
        schema[kInp].textMode = 1;
        schema[kInp].openQuote = schema[kInp].closeQuote = '|';
        schema[kWord] = makeRow("word", kWordFields, kWordGet, kWordSet, 3, 8, 0);
        schema[kWord].defaultRecord = kWordDefault;
        schema[kWord].initialToken = kWordInitial;
        schema[kSyl] = makeRow("syl", kShortFields, kShortGet, kShortSet, 1, 2, 0);
        schema[kPhr] = makeRow("phr", kShortFields, kShortGet, kShortSet, 1, 2, 0);
        schema[kTone] = makeRow("tone", kShortFields, kShortGet, kShortSet, 1, 2, 0);
        schema[kMs] = makeRow("Ms", kShortFields, kShortGet, kShortSet, 1, 2, 1);
        pi.streams = schema;
        pi.streamCount = kStreams;
        pi.frameSize = 25;
        pi.selectedStreams = selected;
        pi.streamPositions = positions;
        pi.crossingFlags = crossing;
        // The schema and arrays must be attached before these calls. A failed ASSERT leaves SetUp
        // at once, so pi.interp is not touched unless the set-up steps before it succeeded.
        ASSERT_EQ(plxInitModules(&pi), 0);
        ASSERT_EQ(plxControlSetup(&pi), 1);
        ASSERT_EQ(plxCreateInterest(&pi), 1);
        pi.interp->consistencyChecks = 1;
        ASSERT_EQ(plxResetStreamsAll(&pi, 1), 1);
    }

    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so both calls can meet a
        // partly built instance.
        plxFreeInterest(&pi);
        plxFreeModules(&pi);
    }

    void* first() { return pi.control->firstNode; }
    void* last() { return pi.control->lastNode; }
    std::string dump(int s) { return plxDumpStream(&pi, s); }

    // Inserts a token of int16 key `key` between the sync nodes a and b.
    void token(int s, void* a, void* b, int16_t key) {
        // On failure ASSERT leaves just this helper; the calling test carries on with the token
        // missing.
        ASSERT_EQ(plxInsertTokenAt(&pi, s, a, b, plxValueOperand(&key, PLX_TAG_SHORT)), 1);
    }
    // Like token, but tagged as a symbol, which is the type of the inp key.
    void symbol(int s, void* a, void* b, uint8_t code) {
        ASSERT_EQ(plxInsertTokenAt(&pi, s, a, b, plxValueOperand(&code, PLX_TAG_SYMBOL)), 1);
    }
    // A sync node of s right before the last node.
    void* syncAtEnd(int s) { return plxInsertSync(&pi, s, plxPrevElement(&pi, last(), s), last()); }
    void* tokenAfter(void* node, int s) { return plxNextElement(&pi, node, s); }
};

}  // namespace plx::fixture
