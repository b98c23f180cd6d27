/*
 * Builds a rule program instance by hand and supplies rule procedures that drive the run-time
 * through it. newProgramInstance allocates one zeroed block, binds the variables inside it, then
 * attaches tables, lexicon cells and run-time modules; freeProgramInstance undoes this, also for a
 * half-built instance. Rule bodies run inside plxRunRule. Where a body switches on `alt`, that
 * number is its program counter: plxBeginStatement names the alternative to fall back to,
 * plxResume yields the one to go on with, and a number without a case fails the rule. Results stay
 * in the variables reached through vars(). The schema and the fault counters are shared by all
 * instances.
 */
#include "synth/tests/miniprogram/miniprogram.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "synth/runtime/cursors.h"
#include "synth/runtime/edits.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/loops.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/ruleio.h"
#include "synth/runtime/scans.h"
#include "synth/runtime/valuestack.h"
#include "synth/textbuffer.h"

using namespace plx;
using namespace synth;

namespace plx::mini {
namespace {

// --- Schema ---------------------------------------------------------------

const char* const kInpNames[] = {"GAP", "a", "k", "i", ".", " ", "u", "|"};
// The position in this list is the class number stored in kInpFeatures. Code 2, "k", has feature 2
// there and so is a "con"; code 4, ".", has 3 and is a "punct".
const char* const kClassNames[] = {"undefined", "vow", "con", "punct"};
const char* const kWordNames[] = {"undefined", "word"};

// inp records: class feature at byte 0, key at byte 1.
const unsigned char kInpFeatures[] = {0, 1, 2, 1, 3, 3, 1, 3};

void* fieldAt0(void* record) { return record; }
void* fieldAt1(void* record) { return static_cast<unsigned char*>(record) + 1; }
void* fieldAt2(void* record) { return static_cast<unsigned char*>(record) + 2; }
// The setters copy bytes with memcpy, so a record needs no particular alignment even for the
// two-byte fields. The digit after "set" is the number of bytes written, the one after "At" the
// offset.
void set1At0(void* record, const void* value) { std::memcpy(fieldAt0(record), value, 1); }
void set1At1(void* record, const void* value) { std::memcpy(fieldAt1(record), value, 1); }
void set2At0(void* record, const void* value) { std::memcpy(fieldAt0(record), value, 2); }
void set2At2(void* record, const void* value) { std::memcpy(fieldAt2(record), value, 2); }

const FieldDesc kCharCountFields[] = {{"name", "%d", nullptr, 0, PLX_TAG_SHORT, 1}};
const FieldDesc kInpFields[] = {{"name", nullptr, kInpNames, 8, PLX_TAG_SYMBOL, 1},
                                {"class", nullptr, kClassNames, 4, PLX_TAG_SYMBOL, 0}};
const FieldDesc kWordFields[] = {{"name", nullptr, kWordNames, 2, PLX_TAG_SYMBOL, 1},
                                 {"count", "%d", nullptr, 0, PLX_TAG_SHORT, 0}};
const FieldDesc kMsFields[] = {{"name", "%d", nullptr, 0, PLX_TAG_SHORT, 1}};

const FieldGetter kShortKeyGetters[] = {fieldAt0};
const FieldSetter kShortKeySetters[] = {set2At0};
// The order follows kInpFields, not the record layout: field 0, the name, lives at byte 1 and
// field 1, the class, at byte 0. Getters, setters and field descriptions must be reordered
// together.
const FieldGetter kInpGetters[] = {fieldAt1, fieldAt0};
const FieldSetter kInpSetters[] = {set1At1, set1At0};
// A word record has its name in byte 0 and its 16-bit count in bytes 2 and 3. Byte 1 is not
// touched by these accessors, which is why the record takes 4 bytes and not 3.
const FieldGetter kWordGetters[] = {fieldAt0, fieldAt2};
const FieldSetter kWordSetters[] = {set1At0, set2At2};

// Shared by the four streams, so it must be as long as the largest record, the 4 bytes of word;
// the other records are 2 bytes long.
const unsigned char kZeroRecord[4] = {};

// The rows must stand in the order of the Stream enum, which indexes them. The table is writable
// because initStreamKeyOffsets fills in two fields of inp, and as every instance points at this
// one table, a change made through one is seen by the others.
StreamDesc gSchema[kStreamCount] = {
    {"char_count", kCharCountFields, kShortKeyGetters, kShortKeySetters, nullptr, kZeroRecord, nullptr, 0, 1, 2, 0, 0,
     0, '\'', '\'', 0},
    {"inp", kInpFields, kInpGetters, kInpSetters, kInpFeatures, kZeroRecord, nullptr, 0, 2, kInpRecordSize, 0, 0, 1,
     '|', '|', 0},
    {"word", kWordFields, kWordGetters, kWordSetters, nullptr, kZeroRecord, nullptr, 0, 2, 4, 0, 0, 0, '\'', '\'', 0},
    {"Ms", kMsFields, kShortKeyGetters, kShortKeySetters, nullptr, kZeroRecord, nullptr, 0, 1, 2, 0, 0, 0, '\'', '\'',
     1},
};

// The run-time calls this through the instance's initStreamKeyOffsets pointer. Both values are 1
// because kInpFeatures holds one feature byte for each key code. Running it again is harmless,
// since it stores constants.
void initStreamKeyOffsets() {
    gSchema[kInp].featureRowSize = 1;
    gSchema[kInp].featureLength = 1;
}

// --- Tables -----------------------------------------------------------------

const char* const kLfileNames[kLfileCount] = {"pgmin",   "pgmout",  "cmdin",  "cmdout",    "prompt",   "prmout",
                                              "wordsin", "cmdfile", "sprout", "consprout", "execfile", "errorout"};

// Offsets (16-bit little-endian) of three entries "a", "k", "i" (codes 1, 2,
// 3), each: key, NUL, two counts, 16-bit little-endian value.
const unsigned char kLexicon[] = {0, 0, 6,   0,   12, 0,  //
                                  1, 0, 255, 255, 11, 0,  //
                                  2, 0, 255, 255, 12, 0,  //
                                  3, 0, 255, 255, 13, 0};

// Needs static storage: trueCells keeps its address for the life of the instance.
const int32_t kTrue = 1;

struct MiniProgram {
    ProgramInstance instance;
    Variables variables;
    TypedSlot* pointerTable[4];
    TypedSlot* longTable[1];
    TypedSlot* shortTable[4];
    RecordVariable recordTable[1];
};

int gFailAt = 0;
int gAllocations = 0;

// Used for the allocations made in this file, so that a test can make a chosen one fail. The
// memory is zeroed, and the cleanup of a half-built instance depends on that: pointers not yet set
// are null and can be passed to free.
void* allocate(size_t n) {
    // The counter advances only while injection is on. With gFailAt 3 the first two calls succeed,
    // the third returns null, and later calls succeed again because the comparison is for
    // equality.
    if (gFailAt != 0 && ++gAllocations == gFailAt) return nullptr;
    return std::calloc(1, n);
}

// The cast holds only while `instance` is the first member of MiniProgram and the instance came
// from newProgramInstance. freeProgramInstance relies on the same layout when it releases the
// whole block through the instance pointer.
MiniProgram* program(ProgramInstance* instance) { return reinterpret_cast<MiniProgram*>(instance); }

// Tags the variables and lists their addresses by type for the run-time. The lists point into the
// same block as the variables, so a MiniProgram must not be copied or moved afterwards. A new
// variable needs its tag, a table entry, a larger table and a matching count.
void bindVariables(MiniProgram* p) {
    Variables& v = p->variables;
    v.value.tag = v.seen.tag = v.condition.tag = v.marker.tag = PLX_TAG_SHORT;
    v.total.tag = PLX_TAG_LONG;
    v.first.tag = v.last.tag = v.cursor.tag = v.mark.tag = PLX_TAG_POINTER;
    // The token is raw storage sized by plxRecordSlotSize, since the record's bytes need room in
    // the slot too. The alignas on the array is what makes this view of it valid.
    auto* token = reinterpret_cast<TypedSlot*>(v.inpToken);
    token->tag = kInp;
    token->field = -1;
    p->pointerTable[0] = &v.first;
    p->pointerTable[1] = &v.last;
    p->pointerTable[2] = &v.cursor;
    p->pointerTable[3] = &v.mark;
    p->longTable[0] = &v.total;
    p->shortTable[0] = &v.value;
    p->shortTable[1] = &v.seen;
    p->shortTable[2] = &v.condition;
    p->shortTable[3] = &v.marker;
    p->recordTable[0] = {token, kInp, kInpRecordSize};
    ProgramInstance& pi = p->instance;
    pi.pointerVarCount = 4;
    pi.pointerVars = p->pointerTable;
    pi.longVarCount = 1;
    pi.longVars = p->longTable;
    pi.shortVarCount = 4;
    pi.shortVars = p->shortTable;
    pi.recordVarCount = 1;
    pi.recordVars = p->recordTable;
    pi.firstNodeVar = &v.first;
    pi.lastNodeVar = &v.last;
}

// Tries all five allocations before testing any of them. On false the ones that succeeded stay in
// the instance, and the caller must release them with freeProgramInstance.
bool initProgramTables(ProgramInstance* pi) {
    pi->frameSize = 25;
    pi->streamCount = kStreamCount;
    pi->ownedSelected = static_cast<uint8_t*>(allocate(kStreamCount));
    pi->ownedPositions = static_cast<uint8_t*>(allocate(kStreamCount));
    // One byte more than there are streams: 5 for the 4 streams here.
    pi->ownedCrossing = static_cast<uint8_t*>(allocate(kStreamCount + 1));
    pi->selectedStreams = pi->ownedSelected;
    pi->streamPositions = pi->ownedPositions;
    pi->crossingFlags = pi->ownedCrossing;
    pi->lfileNames = kLfileNames;
    pi->lfileCount = kLfileCount;
    pi->programName = "minijp.ddl";
    pi->valueDescriptorCount = 1;
    pi->lexiconDescriptorCount = 1;
    pi->valueDescriptors = static_cast<ValueDescriptor*>(allocate(sizeof(ValueDescriptor)));
    // The 2 * kLexiconEntries stored in this descriptor below is 6, the size in bytes of the three
    // 16-bit offsets at the head of kLexicon. The entries start right behind them, and the offsets
    // 0, 6 and 12 count from there.
    pi->lexiconDescriptors = static_cast<LexiconDescriptor*>(allocate(sizeof(LexiconDescriptor)));
    pi->streams = gSchema;
    pi->initStreamKeyOffsets = initStreamKeyOffsets;
    // Must come before the two descriptors are filled in, as that writes through the new pointers.
    if (pi->ownedSelected == nullptr || pi->ownedPositions == nullptr || pi->ownedCrossing == nullptr ||
        pi->valueDescriptors == nullptr || pi->lexiconDescriptors == nullptr) {
        return false;
    }
    *pi->valueDescriptors = {nullptr, kInp, 1, 2};
    *pi->lexiconDescriptors = {nullptr, kInp, kLexiconEntries, 2 * kLexiconEntries, 0, 0};
    return true;
}

// Works on partly filled tables because free ignores null. selectedStreams, streamPositions and
// crossingFlags are second names for the owned arrays, so they are cleared but not freed again.
void freeProgramTables(ProgramInstance* pi) {
    std::free(pi->ownedSelected);
    std::free(pi->ownedPositions);
    std::free(pi->ownedCrossing);
    std::free(pi->valueDescriptors);
    std::free(pi->lexiconDescriptors);
    pi->ownedSelected = pi->ownedPositions = pi->ownedCrossing = nullptr;
    pi->selectedStreams = pi->streamPositions = pi->crossingFlags = nullptr;
    pi->valueDescriptors = nullptr;
    pi->lexiconDescriptors = nullptr;
}

// Allocates just the two one-element pointer arrays; what they point at is static and must not be
// freed. If the second allocation fails, the first is left for freeProgramInstance.
bool initCells(ProgramInstance* pi) {
    pi->constCells = static_cast<const unsigned char**>(allocate(sizeof(const unsigned char*)));
    pi->trueCells = static_cast<const int32_t**>(allocate(sizeof(const int32_t*)));
    if (pi->constCells == nullptr || pi->trueCells == nullptr) return false;
    pi->constCells[0] = kLexicon;
    pi->trueCells[0] = &kTrue;
    return true;
}

// --- Rule procedures --------------------------------------------------------

uint8_t lfile(ProgramInstance* pi, const char* name) { return lfFind(pi, name); }

// Reads wordsin line by line and copies each line to sprout; ends at the
// end of the input.
int copyInputToListing(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals& l) {
        int alt = 0;
        for (;;) {
            switch (alt) {
            case 0:
                plxBeginStatement(pi, 2);
                // A read that does not return 1 is the normal end of the loop: the resume leads to
                // alternative 2, named by the statement above, and the rule succeeds. An empty
                // input therefore also ends in success.
                if (lfRead(pi, lfile(pi, "wordsin"), "") != 1) {
                    alt = plxResume(pi, &l.skip);
                    continue;
                }
                // The length includes the line's end, so the lines "ka ki \n" and "ku \n" add 7
                // and 4 to give 11. The sum is not reset here and runs on over several calls.
                vars(pi).total.value.i32 += tbufLength(lfLine(pi, lfile(pi, "wordsin")));
                // A failed write is raised instead of resumed, so it does not end up in
                // alternative 2 and pass for the end of the input.
                if (lfWrite(pi, lfile(pi, "sprout"), tbufData(lfLine(pi, lfile(pi, "wordsin"))), 0) == 0) plxRaise(pi);
                continue;  // next turn of the loop
            case 2: return true;
            default: return false;
            }
        }
    });
}

// Reads until lfRead stops returning 1 and drops the lines, leaving `total` and sprout alone. It
// begins no statement because the end of the input is its only outcome.
int drainInput(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals&) {
        while (lfRead(pi, lfile(pi, "wordsin"), "") == 1) {}
        return true;
    });
}

int innerRaises(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals&) -> bool {
        plxBeginStatement(pi, 1);
        vars(pi).marker.value.i16 |= 4;
        // Control does not come back from the raise, which is why this body has no return value
        // after it.
        plxRaise(pi);
    });
}

int middleCalls(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals& l) {
        plxBeginStatement(pi, 1);
        vars(pi).marker.value.i16 |= 2;
        if (innerRaises(pi) != PLX_DONE) {
            // The result of the resume is not needed: this body has no other alternative to go to,
            // so it fails at once and hands the failure to its caller.
            plxResume(pi, &l.skip);
            return false;
        }
        vars(pi).marker.value.i16 |= 2 << 4;
        return true;
    });
}

}  // namespace

Variables& vars(ProgramInstance* instance) { return program(instance)->variables; }

TypedSlot* inpToken(ProgramInstance* instance) {
    return reinterpret_cast<TypedSlot*>(program(instance)->variables.inpToken);
}

const unsigned char* lexiconData() { return kLexicon; }

// Restarting the count makes the numbering begin with the next allocation, whatever ran before.
void failAllocation(int number) {
    gFailAt = number;
    gAllocations = 0;
}

int trailThenFail(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals& l) {
        int alt = 0;
        for (;;) {
            switch (alt) {
            case 0:
                plxBeginStatement(pi, 1);
                // The operand has to be trailed before it is overwritten; afterwards the trail
                // would record the 5 and the old value would be lost.
                plxTrailOperand(pi, &vars(pi).value);
                vars(pi).value.value.i16 = 5;
                if (vars(pi).condition.value.i16 == 0) {
                    alt = plxResume(pi, &l.skip);
                    continue;
                }
                return true;
            case 1:
                plxBeginStatement(pi, 2);
                vars(pi).seen.value.i16 = vars(pi).value.value.i16;
                return true;
            default: return false;
            }
        }
    });
}

int branchOnCondition(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals& l) {
        int alt = 0;
        for (;;) {
            switch (alt) {
            case 0:
                plxBeginStatement(pi, 1);
                // This alternative lies on top of the statement's own 1. With a nonzero condition
                // the resume takes 10 and sets marker to 2; with condition 0, skip is 1, so the
                // resume passes over 10 and arrives at 1.
                plxPushSkipAlternative(pi, 10);
                if (vars(pi).condition.value.i16 == 0) l.skip = 1;
                alt = plxResume(pi, &l.skip);
                continue;
            case 10: vars(pi).marker.value.i16 = 2; return true;
            case 1: vars(pi).marker.value.i16 = 1; return true;
            default: return false;
            }
        }
    });
}

// Starting from marker 0, the run leaves 7, which is 1 + 2 + 4. A 16 or 32 in the result would
// mean that a frame went on after its call as if it had succeeded.
int raiseThreeDeep(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals& l) {
        plxBeginStatement(pi, 1);
        vars(pi).marker.value.i16 |= 1;
        if (middleCalls(pi) != PLX_DONE) {
            plxResume(pi, &l.skip);
            return false;
        }
        vars(pi).marker.value.i16 |= 1 << 4;
        return true;
    });
}

int loopUntilAborted(ProgramInstance* pi, std::atomic<int>* beats) {
    return plxRunRule(pi, [pi, beats](RuleLocals& l) {
        int alt = 0;
        for (;;) {
            switch (alt) {
            // The first turn enters at 0 and later ones at 1, the alternative the statement names
            // for itself, so both share the code. The statement is begun again on each turn to
            // have an alternative for the next failure.
            case 0:
            case 1:
                plxBeginStatement(pi, 1);
                beats->fetch_add(1);
                alt = plxResume(pi, &l.skip);  // the test of the loop body fails
                continue;
            default: return false;
            }
        }
    });
}

// A depth of 3 makes four frames, for 3, 2, 1 and 0; zero or a negative depth makes one. A failure
// in a deeper frame is passed up through each caller.
int recurse(ProgramInstance* pi, int depth) {
    return plxRunRule(pi, [pi, depth](RuleLocals& l) {
        plxBeginStatement(pi, 1);
        if (depth > 0 && recurse(pi, depth - 1) != PLX_DONE) {
            plxResume(pi, &l.skip);
            return false;
        }
        return true;
    });
}

int pushValues(ProgramInstance* pi, int count) {
    return plxRunRule(pi, [pi, count](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        for (int i = 0; i < count; ++i) {
            PlxValue value{};
            value.tag = PLX_TAG_SHORT;
            // Copies two of the four bytes of i. On a little-endian machine these are the low
            // half, so counts above 32768 wrap into negative values.
            std::memcpy(value.data, &i, 2);
            plxValuePush(pi, value);
        }
        while (plxValueDepth(pi) > 0) plxValuePop(pi);
        return true;
    });
}

int retryPointThenFail(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals& l) {
        int alt = 0;
        for (;;) {
            switch (alt) {
            case 0:
                plxBeginStatement(pi, 1);
                // Pushed after the statement's alternative 1, so it is the newer of the two when
                // the resume chooses. The marker, 7 or 1, shows which one was taken.
                plxPushScanRetry(pi, 7);
                alt = plxResume(pi, &l.skip);
                continue;
            case 7: vars(pi).marker.value.i16 = 7; return true;
            case 1: vars(pi).marker.value.i16 = 1; return true;
            default: return false;
            }
        }
    });
}

// Each turn begins a statement, reads a value and inserts it, with `alt` staying 0. The end of the
// values is success. A failed insertion resumes at 1, which has no case here, so the rule fails.
// `value` is not reset, so the caller must start it at 0.
int readIntoInp(ProgramInstance* pi, uint8_t file) {
    return plxRunRule(pi, [pi, file](RuleLocals& l) {
        int alt = 0;
        for (;;) {
            switch (alt) {
            case 0:
                plxBeginStatement(pi, 1);
                if (plxReadValue(pi, file, inpToken(pi)) != 0) return true;
                // Both cursors are put on the last node before each insertion; together with the
                // backward span this appends the token, so the stream keeps the order of the file.
                plxSetCursors(pi, &vars(pi).last, &vars(pi).last);
                if (plxInsertToken(pi, kInp, inpToken(pi), PLX_SPAN_BACKWARD) != 0) {
                    alt = plxResume(pi, &l.skip);
                    continue;
                }
                ++vars(pi).value.value.i16;
                continue;  // next value
            default: return false;
            }
        }
    });
}

int countInpTokens(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals& l) {
        Variables& v = vars(pi);
        int alt = 0;
        for (;;) {
            switch (alt) {
            case 0:
                plxBeginStatement(pi, 1);
                v.cursor.value.ptr = v.first.value.ptr;
                v.mark.value.ptr = nullptr;
                v.seen.value.i16 = 0;
                alt = 3;
                continue;
            case 3:  // loop head; a turn's end resumes here
                // Each found token resumes at 3 for the next turn, and 0 means that no token is
                // left. `seen` is counted without being trailed here, so resuming does not take
                // the count back.
                switch (plxForNextToken(pi, 2, 3, 3, kInp, &v.cursor, &v.mark)) {
                case PLX_LOOP_CONTINUE:
                    ++v.seen.value.i16;
                    alt = plxResume(pi, &l.skip);
                    continue;
                case 0: return true;
                default: alt = plxResume(pi, &l.skip); continue;
                }
            default: return false;
            }
        }
    });
}

int matchInpAtStart(ProgramInstance* pi, const uint8_t* symbols, int length) {
    return plxRunRule(pi, [pi, symbols, length](RuleLocals& l) {
        int alt = 0;
        for (;;) {
            switch (alt) {
            case 0:
                plxBeginStatement(pi, 1);
                plxSetLeftCursor(pi, &vars(pi).first);
                // The match runs only when the scan succeeded, as it needs the position the scan
                // set up. Either failure leads to alternative 1, so a mismatch still returns
                // PLX_DONE and shows only as marker 0.
                if (plxScanForward(pi, kInp) != 0 || plxMatchSequence(pi, kInp, length, symbols) != 0) {
                    alt = plxResume(pi, &l.skip);
                    continue;
                }
                vars(pi).marker.value.i16 = 1;
                return true;
            case 1: vars(pi).marker.value.i16 = 0; return true;
            default: return false;
            }
        }
    });
}

int printInp(ProgramInstance* pi, uint8_t file) {
    return plxRunRule(pi, [pi, file](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        plxSetCursors(pi, &vars(pi).first, &vars(pi).last);
        plxPrintTokens(pi, file, kInp, 0, ", ");
        return true;
    });
}

int insertEncoded(ProgramInstance* pi, int stream, const uint8_t* list, int length, bool before) {
    return plxRunRule(pi, [=](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        plxSetCursors(pi, &vars(pi).first, &vars(pi).last);
        if (before) {
            // This form works at the right cursor, just before the last node; the other works at
            // the left one, just after the first. Both cursors are set above, so either can be
            // used.
            plxInsertEncodedBefore(pi, stream, length, list, 0);
        } else {
            plxInsertEncodedAfter(pi, stream, length, list, 0);
        }
        return true;
    });
}

int replaceAll(ProgramInstance* pi, int stream, const uint8_t* symbols, int length) {
    return plxRunRule(pi, [=](RuleLocals& l) {
        plxBeginStatement(pi, 1);
        plxSetCursors(pi, &vars(pi).first, &vars(pi).last);
        if (plxReplaceSpan(pi, stream, length, symbols, PLX_SPAN_AS_IS) != 0) {
            plxResume(pi, &l.skip);
            return false;
        }
        return true;
    });
}

int scaleMs(ProgramInstance* pi, int32_t total) {
    return plxRunRule(pi, [pi, total](RuleLocals& l) {
        plxBeginStatement(pi, 1);
        plxSetCursors(pi, &vars(pi).first, &vars(pi).last);
        // The run-time takes the target from a variable, not a plain number. This overwrites the
        // character count that copyInputToListing keeps in the same variable.
        vars(pi).total.value.i32 = total;
        if (plxScaleSpan(pi, kMs, &vars(pi).total, PLX_SPAN_AS_IS) != 0) {
            plxResume(pi, &l.skip);
            return false;
        }
        return true;
    });
}

// The steps depend on each other: the left cursor is set on the first node, moved by the offset,
// and only then stored in `mark`. The offset travels through `value`, whose earlier content is
// lost.
int storeMsOffset(ProgramInstance* pi, int16_t offset) {
    return plxRunRule(pi, [pi, offset](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        plxSetLeftCursor(pi, &vars(pi).first);
        vars(pi).value.value.i16 = offset;
        plxSetLeftCursorOffset(pi, kMs, &vars(pi).value);
        plxStoreLeftCursor(pi, &vars(pi).mark);
        return true;
    });
}

}  // namespace plx::mini

// --- The program's entry points ----------------------------------------------

ProgramInstance* newProgramInstance() {
    auto* p = static_cast<mini::MiniProgram*>(mini::allocate(sizeof(mini::MiniProgram)));
    if (p == nullptr) return nullptr;
    mini::bindVariables(p);
    ProgramInstance* pi = &p->instance;
    // The steps run in this order and stop at the first failure. Zeroed memory lets one cleanup
    // call serve each of these cases, so the caller gets either a complete instance or null.
    if (!mini::initProgramTables(pi) || !mini::initCells(pi) || plxInitModules(pi) != 0) {
        freeProgramInstance(pi);
        return nullptr;
    }
    return pi;
}

// Accepts null and half-built instances. The block itself goes last because the pointers to
// everything else are read from it.
void freeProgramInstance(ProgramInstance* instance) {
    if (instance == nullptr) return;
    mini::freeProgramTables(instance);
    std::free(instance->constCells);
    std::free(const_cast<int32_t**>(instance->trueCells));
    plxFreeModules(instance);
    std::free(instance);
}

int init_entry(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        // A file that does not open is raised, so besides PLX_FAILED the caller finds an abort
        // pending. The loop below treats the three output files the same way.
        if (lfOpen(pi, "wordsin", LF_MODE_INPUT) != 1) plxRaise(pi);
        for (const char* name : {"sprout", "errorout", "consprout"}) {
            if (lfOpen(pi, name, LF_MODE_OUTPUT) != 1) plxRaise(pi);
        }
        return true;
    });
}

int terminate_entry(ProgramInstance* pi) {
    return plxRunRule(pi, [](RuleLocals&) { return true; });
}

int add_text_entry(ProgramInstance* pi) { return mini::copyInputToListing(pi); }

// Does the same copying as add_text_entry but as a nested rule, with a statement and an
// alternative of its own around the call, so a failure of the inner rule passes through this
// frame.
int add_text_flush_entry(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals& l) {
        plxBeginStatement(pi, 1);
        if (mini::copyInputToListing(pi) != PLX_DONE) {
            plxResume(pi, &l.skip);
            return false;
        }
        return true;
    });
}

int clear_pending_entry(ProgramInstance* pi) { return mini::drainInput(pi); }
