// User dictionaries: three independent key/value tables per dictionary,
// loaded from and saved to tab-separated text files. Keys and values consist
// of characters that are one-character symbol names of the dictionary
// stream (the rule program's input stream).
#pragma once

#include <cstdint>

#include "synth/runtime/program.h"
#include "synth/stringhash.h"

namespace synth {

using plx::ProgramInstance;
using plx::TypedSlot;

constexpr int DICT_SUBDICTIONARIES = 3;
constexpr int DICT_KEY_MAX = 128;
constexpr int DICT_VALUE_MAX = 512;
constexpr int DICT_NO_STREAM = 255;

// Results (as the host sees them).
constexpr int DICT_OK = 0;
constexpr int DICT_NOT_FOUND = 1;
constexpr int DICT_NO_MEMORY = 2;
constexpr int DICT_BAD_ARGUMENT = 3;
constexpr int DICT_END = 4;

struct SubDictionary {
    StrHashTable* table = nullptr;  // made when first needed
    HashCursor cursor;
};

struct UserDictionary {
    SubDictionary subs[DICT_SUBDICTIONARIES];
    void** activeWord = nullptr;  // the owner's active-dictionary word
    ProgramInstance* owner = nullptr;
    int32_t status = 0;
};

// Null when out of memory.
UserDictionary* dictCreate(ProgramInstance* owner);
// Null allowed; clears the active-dictionary word when it names dict.
int dictDestroy(UserDictionary* dict);
// 1 file not found, 2 out of memory, 3 bad argument, else 0 (also for an
// empty file and while there is no dictionary stream). A key loaded again
// replaces its earlier value.
int dictLoad(UserDictionary* dict, int32_t index, const char* file);
// 1 when the file cannot be written, 3 bad argument, else 0.
int dictSave(UserDictionary* dict, int32_t index, const char* file);
// A null value only removes the key. 2 out of memory, 3 bad argument.
int dictUpdate(UserDictionary* dict, int32_t index, const char* key, const char* value);
// 4 when there is no (further) entry.
int dictFirst(UserDictionary* dict, int32_t index, const char** key, const char** value);
int dictNext(UserDictionary* dict, int32_t index, const char** key, const char** value);
// Null for a missing entry or a bad argument.
const char* dictLookup(UserDictionary* dict, int32_t index, const char* key);

// The parsed entry of one file line; false when the line holds none.
struct DictLine {
    const char* key;
    int32_t keyLength;
    const char* value;
    int32_t valueLength;
};
// Parses `line` in place (white space in the value becomes blanks).
bool dictParseLine(char* line, DictLine* out);

// Rule external: makes the stream "inp" the dictionary stream and writes the
// sub-dictionary numbers 0, 1 and 2 into the three int16 operands.
int setDictionaryStream(ProgramInstance* instance, TypedSlot* first, TypedSlot* second, TypedSlot* third);
// Stores the stream named `name` as the dictionary stream. 3 for a null or
// empty name, an unknown stream or one that is not a symbol stream (its
// index is stored all the same), else 0.
int dictSelectStream(ProgramInstance* instance, const char* name);

}  // namespace synth
