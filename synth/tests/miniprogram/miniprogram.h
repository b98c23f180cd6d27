// A small rule program for testing the run-time before the real one exists:
// a program instance, a four-stream schema, the twelve logical-file names
// of the real program and a three-entry lexicon, with rule procedures
// written by hand the way generated ones are.
#pragma once

#include <atomic>

#include "synth/runtime/program.h"
#include "synth/runtime/rules.h"

namespace plx::mini {

enum Stream : uint8_t { kCharCount = 0, kInp = 1, kWord = 2, kMs = 3, kStreamCount = 4 };

constexpr int kLfileCount = 12;
constexpr int kLexiconEntries = 3;
constexpr int kInpRecordSize = 2;

// The program's rule variables.
struct Variables {
    TypedSlot value;      // int16
    TypedSlot seen;       // int16
    TypedSlot condition;  // int16
    TypedSlot marker;     // int16
    TypedSlot total;      // int32
    TypedSlot first;      // pointer: first node of the structure
    TypedSlot last;       // pointer: last node
    TypedSlot cursor;     // pointer: a token loop's position
    TypedSlot mark;       // pointer: a stored cursor node; null ends no loop
    alignas(TypedSlot) unsigned char inpToken[plxRecordSlotSize(kInpRecordSize)];
};

Variables& vars(ProgramInstance* instance);
TypedSlot* inpToken(ProgramInstance* instance);
const unsigned char* lexiconData();

// Fault injection for the constructor: the allocation with this number
// (counted from 1) fails; 0 turns it off.
void failAllocation(int number);

// Rule procedures. Each returns PLX_DONE or PLX_FAILED.

// Statement 1 trails `value`, sets it to 5 and fails a test; statement 2
// copies `value` into `seen`.
int trailThenFail(ProgramInstance* instance);
// A branch statement: takes the branch (marker := 2) when `condition` is
// nonzero, otherwise resumes at the statement's own alternative
// (marker := 1).
int branchOnCondition(ProgramInstance* instance);
// outer -> middle -> inner; inner raises. Each frame adds its bit to
// `marker` before its call and its bit << 4 after it.
int raiseThreeDeep(ProgramInstance* instance);
// Loops by failing back to its statement's alternative; counts each turn
// in `beats` until the abort flag ends it.
int loopUntilAborted(ProgramInstance* instance, std::atomic<int>* beats);
// Calls itself `depth` times, one failure alternative per frame.
int recurse(ProgramInstance* instance, int depth);
// Pushes `count` values on the value stack.
int pushValues(ProgramInstance* instance, int count);
// Fails a test in statement 1 after pushing a retry point 7; alternative 7
// sets marker := 7, the statement's alternative 1 sets marker := 1.
int retryPointThenFail(ProgramInstance* instance);

// Rule procedures over the multi-stream structure and the logical files.

// Reads the values of a logical file into inp, each appended at the end of
// the stream; `value` counts them. Ends at the end of the values.
int readIntoInp(ProgramInstance* instance, uint8_t file);
// Counts the tokens of inp with a token loop from the first node into
// `seen`.
int countInpTokens(ProgramInstance* instance);
// Scans inp from the first node and matches the symbol codes; marker := 1
// on a match, 0 otherwise.
int matchInpAtStart(ProgramInstance* instance, const uint8_t* symbols, int length);
// Prints the names of inp's tokens with the separator ", ".
int printInp(ProgramInstance* instance, uint8_t file);
// Encoded values into a stream between the first and the last node, in a
// new sync node after the first node or before the last one.
int insertEncoded(ProgramInstance* instance, int stream, const uint8_t* list, int length, bool before);
// Replaces everything between the first and the last node of the stream by
// one token per symbol code.
int replaceAll(ProgramInstance* instance, int stream, const uint8_t* symbols, int length);
// Scales the Ms tokens between the first and the last node to `total`.
int scaleMs(ProgramInstance* instance, int32_t total);
// Stores the Ms position `offset` after the first node into `mark`,
// splitting the token there.
int storeMsOffset(ProgramInstance* instance, int16_t offset);

}  // namespace plx::mini
