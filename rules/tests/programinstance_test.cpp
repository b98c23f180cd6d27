// The Japanese program's instance: construction with every step failing in
// turn, the contract the run-time reads, variable resets and lexicon 0.
#include "rules/programinstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "rules/japaneseschema.h"
#include "rules/procedure.h"
#include "rules/readingclasses.h"
#include "rules/variables.h"
#include "synth/runtime/cursors.h"
#include "synth/runtime/lexicon.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstart.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/typedvalue.h"

using namespace jp;
using namespace plx;

namespace {

// Fails allocation number `failAt` (from 1), or module set-up when failAt
// is one past the allocations; counts the allocations made.
struct FailingSteps {
    // With 0 no allocation fails, because the counter is already 1 when the first comparison is
    // made.
    int failAt = 0;
    int allocations = 0;
    bool failModules = false;
};

void* failingAllocate(void* context, size_t bytes) {
    auto* steps = static_cast<FailingSteps*>(context);
    // Counts before comparing, so the failing request is included: with failAt 5 the counter
    // stands at 5 when null is returned, and any later request would push it past that.
    if (++steps->allocations == steps->failAt) return nullptr;
    return std::calloc(1, bytes);
}

int failingModules(ProgramInstance* pi) {
    // Made as far as the run-time gets, then failed: what exists must be freed.
    plxInitModules(pi);
    return -2;
}

// A first run without failures counts the allocations, and the loop then makes each of them fail
// once. Taking the loop bound from that count keeps the two in step when the constructor changes.
TEST(JpProgramInstance, EveryFailedStepGivesNullAndFreesWhatWasMade) {
    // Freeing a null instance has to be accepted.
    freeProgramInstance(nullptr);
    FailingSteps count;
    ProgramInstance* whole = jpNewProgramInstance({failingAllocate, plxInitModules, &count});
    ASSERT_NE(whole, nullptr);
    freeProgramInstance(whole);
    // Instance, four variable tables, three stream-set buffers, two
    // descriptors, two cells.
    EXPECT_EQ(count.allocations, 12);
    for (int step = 1; step <= count.allocations; ++step) {
        FailingSteps steps;
        steps.failAt = step;
        EXPECT_EQ(jpNewProgramInstance({failingAllocate, plxInitModules, &steps}), nullptr) << step;
        EXPECT_EQ(steps.allocations, step) << "no step after the failed one";
    }
    // All allocations succeed here, so the null result comes from the module set-up alone.
    FailingSteps none;
    EXPECT_EQ(jpNewProgramInstance({failingAllocate, failingModules, &none}), nullptr);
}

// Checks the fields of a fresh instance group by group: identity and streams, file names, the two
// descriptor sets, and the tables that list the variables by kind.
TEST(JpProgramInstance, CarriesTheContractTheRunTimeReads) {
    ProgramInstance* pi = newProgramInstance();
    ASSERT_NE(pi, nullptr);
    EXPECT_STREQ(pi->programName, "ulqjajp.ddl");
    EXPECT_EQ(pi->frameSize, 25);
    EXPECT_EQ(pi->streamCount, JP_STREAM_COUNT);
    EXPECT_EQ(pi->streams, StreamTable);
    EXPECT_EQ(pi->initStreamKeyOffsets, &initStreamKeyOffsets);
    ASSERT_EQ(pi->lfileCount, 12);
    // The position counts as well as the name, since each entry is compared by index.
    const char* names[] = {"pgmin",   "pgmout",  "cmdin",  "cmdout",    "prompt",   "prmout",
                           "wordsin", "cmdfile", "sprout", "consprout", "execfile", "errorout"};
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(pi->lfileNames[i], names[i]) << i;
    // A new instance starts with its working pointers on its own buffers.
    EXPECT_EQ(pi->selectedStreams, pi->ownedSelected);
    EXPECT_EQ(pi->streamPositions, pi->ownedPositions);
    EXPECT_EQ(pi->crossingFlags, pi->ownedCrossing);

    ASSERT_EQ(pi->valueDescriptorCount, 1);
    EXPECT_EQ(pi->valueDescriptors->keyStream, JP_INP);
    EXPECT_EQ(pi->valueDescriptors->entryCount, 1);
    EXPECT_EQ(pi->valueDescriptors->offsetBytes, 2);
    EXPECT_EQ(*pi->trueCells[0], 1);
    ASSERT_EQ(pi->lexiconDescriptorCount, 1);
    EXPECT_EQ(pi->lexiconDescriptors->keyStream, JP_INP);
    EXPECT_EQ(pi->lexiconDescriptors->entryCount, 202);
    // Two bytes of offset for each of the 202 entries make 404.
    EXPECT_EQ(pi->lexiconDescriptors->offsetBytes, 404);
    // The cell holds the address of the shared lexicon data itself, not of a copy made for the
    // instance.
    EXPECT_EQ(pi->constCells[0], kJpReadingLexicon.data());

    JpVariables& v = jpVars(pi);
    // The instance holds the addresses of these two variables, so it refers to the same slots that
    // the rules read as stream_begin and stream_end.
    EXPECT_EQ(pi->firstNodeVar, &v.stream_begin);
    EXPECT_EQ(pi->lastNodeVar, &v.stream_end);
    // Every variable is in its kind's table once, with its tag written.
    std::set<TypedSlot*> seen;
    for (int i = 0; i < pi->pointerVarCount; ++i) {
        EXPECT_EQ(pi->pointerVars[i]->tag, PLX_TAG_POINTER);
        EXPECT_TRUE(seen.insert(pi->pointerVars[i]).second);
    }
    for (int i = 0; i < pi->shortVarCount; ++i) {
        EXPECT_EQ(pi->shortVars[i]->tag, PLX_TAG_SHORT);
        EXPECT_TRUE(seen.insert(pi->shortVars[i]).second);
    }
    for (int i = 0; i < pi->longVarCount; ++i) {
        EXPECT_EQ(pi->longVars[i]->tag, PLX_TAG_LONG);
        EXPECT_TRUE(seen.insert(pi->longVars[i]).second);
    }
    for (int i = 0; i < pi->recordVarCount; ++i) {
        const RecordVariable& r = pi->recordVars[i];
        EXPECT_EQ(r.slot->tag, r.defaultTag);
        EXPECT_EQ(r.slot->field, -1);
        // A record's tag doubles as the index into the size table.
        EXPECT_EQ(r.recordSize, kJpRecordSize[r.defaultTag]);
        EXPECT_TRUE(seen.insert(r.slot).second);
    }
    // No insertion was refused, so a matching total means the tables together hold exactly the
    // declared number of variables.
    EXPECT_EQ(seen.size(), static_cast<size_t>(JP_POINTER_COUNT + JP_SHORT_COUNT + JP_LONG_COUNT + JP_RECORD_COUNT));
    // Samples of the different shapes: plain slots, elements deep inside arrays, and the slot
    // within a record variable.
    EXPECT_EQ(seen.count(&v.dialect), 1u);
    EXPECT_EQ(seen.count(&v.voices[7][7]), 1u);
    EXPECT_EQ(seen.count(&v.voice_constants[1][3]), 1u);
    EXPECT_EQ(seen.count(&v.synthesis_hold), 1u);
    EXPECT_EQ(seen.count(v.current_klatt.slot()), 1u);
    freeProgramInstance(pi);
}

// Dirties each listed variable through the tables, resets, then reads back samples of each kind by
// name.
TEST(JpProgramInstance, ResetVarsReachesEveryVariable) {
    ProgramInstance* pi = newProgramInstance();
    ASSERT_NE(pi, nullptr);
    JpVariables& v = jpVars(pi);
    for (int i = 0; i < pi->pointerVarCount; ++i) pi->pointerVars[i]->value.ptr = &v;
    for (int i = 0; i < pi->shortVarCount; ++i) pi->shortVars[i]->value.i16 = 7;
    // 70000 does not fit in 16 bits: clearing only the low half would leave 65536, which the check
    // on stretch_factor would catch.
    for (int i = 0; i < pi->longVarCount; ++i) pi->longVars[i]->value.i32 = 70000;
    for (int i = 0; i < pi->recordVarCount; ++i) {
        pi->recordVars[i].slot->field = 2;
        plxSlotRecord(pi->recordVars[i].slot)[0] = 9;
    }
    plxResetVars(pi);
    EXPECT_EQ(v.input_end.value.ptr, nullptr);
    EXPECT_EQ(v.dialect.value.i16, 0);
    EXPECT_EQ(v.voices[3][2].value.i16, 0);
    EXPECT_EQ(v.stretch_factor.value.i32, 0);
    // A reset record is not simply zeroed: its tag returns to the record type and its field to -1,
    // while its bytes are cleared.
    EXPECT_EQ(v.current_klatt.slot()->tag, JP_KLATT);
    EXPECT_EQ(v.current_klatt.slot()->field, -1);
    EXPECT_EQ(v.current_klatt.record()[0], 0);
    EXPECT_EQ(v.input_char.slot()->tag, JP_INP);
    freeProgramInstance(pi);
}

// Walks the raw bytes without the run-time. An entry holds its key symbol, a 0, two bytes of 255,
// and then the class in two bytes.
TEST(JpReadingLexicon, EntriesAreSortedOneSymbolKeys) {
    const unsigned char* data = kJpReadingLexicon.data();
    int previous = -1;
    std::set<int> classes;
    for (int i = 0; i < JP_READING_ENTRIES; ++i) {
        // Offsets are stored low byte first, so the bytes 6 and 1 give 6 + 256 = 262.
        const int offset = data[2 * i] | data[2 * i + 1] << 8;
        // Offsets count from the end of the offset table, not from the start of the data.
        const unsigned char* e = data + JP_READING_OFFSET_BYTES + offset;
        // Strictly greater, so duplicate keys fail as well; starting previous at -1 admits a first
        // key of 0.
        EXPECT_GT(e[0], previous) << i;  // unsigned key order
        previous = e[0];
        EXPECT_EQ(e[1], 0);
        EXPECT_EQ(e[2], 255);
        EXPECT_EQ(e[3], 255);
        const int value = e[4] | e[5] << 8;
        EXPECT_EQ(value, jpReadingClass(e[0]));
        classes.insert(value);
    }
    // With 143 different values, a lowest of 1 and a highest of 143, no class number in between is
    // unused.
    EXPECT_EQ(classes.size(), 143u);
    EXPECT_EQ(*classes.begin(), 1);
    EXPECT_EQ(*classes.rbegin(), 143);
}

// Lookups through the run-time on a started instance.
class JpLexiconLookup : public ::testing::Test {
protected:
    void SetUp() override {
        pi_ = newProgramInstance();
        ASSERT_NE(pi_, nullptr);
        ASSERT_EQ(plxStart(pi_, 0, nullptr), 1);
    }
    void TearDown() override { freeProgramInstance(pi_); }

    // The class found for one inp token, or -1 on a miss.
    int lookUp(uint8_t code) {
        JpVariables& v = jpVars(pi_);
        // Both resets come before the insertion, so each lookup sees its own token alone, however
        // many were made earlier on the same instance. The outer nodes are read only after the
        // resets.
        EXPECT_EQ(plxResetStreamsAll(pi_, 1), 1);
        EXPECT_EQ(plxResetRunState(pi_), 1);
        void* first = v.stream_begin.value.ptr;
        void* last = v.stream_end.value.ptr;
        EXPECT_EQ(plxInsertTokenAt(pi_, JP_INP, first, last, plxValueOperand(&code, PLX_TAG_SYMBOL)), 1);
        plxSetCursors(pi_, &v.stream_begin, &v.stream_end);
        // Class numbers start at 1, so -1 cannot be mistaken for a found class.
        int result = -1;
        // A return of 0 means a match, and only then is lastLexiconValue read; after a miss it is
        // not consulted.
        if (plxLexiconLookup(pi_, 0, nullptr, nullptr) == 0) result = pi_->interp->lastLexiconValue;
        return result;
    }

    ProgramInstance* pi_ = nullptr;
};

TEST_F(JpLexiconLookup, SymbolsFindTheirReadingClass) {
    const struct {
        const char* name;
        int expected;
    } cases[] = {{"a", 43},     {"A", 43},    {"0", 42},    {"1", 33},    {"z", 68},     {"!", 1},      {"?", 32},
                 {"`", 17},     {"\xE0", 69}, {"\xC0", 69}, {"\xDF", 98}, {"\x9D", 109}, {"\xA0", 109}, {"\xFE", 143},
                 {"\xDE", 143}, {" ", -1},    {"GAP", -1},  {"\xB4", -1}, {"\x81", -1}};
    for (const auto& c : cases) {
        int code = -1;
        for (int i = 0; i < JP_INP_NAME_COUNT; ++i) {
            // Symbol names are turned into codes by searching the table, and the first match wins.
            // For the backquote, which is there twice, this gives the lower code; the other one is
            // looked up by number after the loop.
            if (std::string(kJpInpNames[i]) == c.name) {
                code = i;
                break;
            }
        }
        ASSERT_GE(code, 0) << c.name;
        EXPECT_EQ(lookUp(static_cast<uint8_t>(code)), c.expected) << c.name;
    }
    // The second backquote has no entry of its own.
    EXPECT_EQ(lookUp(84), -1);
}

TEST_F(JpLexiconLookup, LookupThenResumeContinuesAtTheClass) {
    // Besides checking the class, this call leaves the token k in the streams, where the rule
    // below looks it up again.
    ASSERT_EQ(lookUp(jpInp("k")), 53);
    int branch = 0;
    const int status = jpRule(pi_, {}, {}, {}, [&](RuleLocals& l) {
        JpVariables& v = jpVars(pi_);
        plxBeginStatement(pi_, 1);
        plxSetCursors(pi_, &v.stream_begin, &v.stream_end);
        if (plxLexiconLookup(pi_, 0, nullptr, nullptr) != 0) return false;
        // Makes the class found the next place to resume at, so that a rule can branch on a symbol
        // by using class numbers as alternatives. Without it nothing here would tie the following
        // plxResume to the lookup.
        plxLexiconResume(pi_);
        branch = plxResume(pi_, &l.skip);
        return true;
    });
    EXPECT_EQ(status, PLX_DONE);
    EXPECT_EQ(branch, 53);  // the reading class of k
}

}  // namespace
