/*
 * Keeps user entries in a fixed set of hash tables, each created on its first load or update and
 * walked with its own cursor. Loading and updating both store through replaceEntry, which keeps
 * one entry per key and cuts long strings. Loading also drops lines with characters that are not
 * symbols of the owner's dictionary stream, so a stream must be selected, as dictSelectStream
 * does, before dictLoad can store anything. Updates skip that check. A nonzero status makes load,
 * save, update and the walk return it at once.
 */
#include "synth/userdict.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "synth/filesearch.h"
#include "synth/klatt/audiocontext.h"
#include "synth/runtime/typedvalue.h"

namespace synth {

using plx::FieldDesc;
using plx::ProgramInstance;
using plx::TypedSlot;

namespace {

constexpr int32_t kUpdateBuckets = 256;
constexpr int64_t kBytesPerBucket = 15;
// Keeps the prime search and the bucket array of a huge file in range.
constexpr int64_t kMaxBuckets = 1 << 24;

// isspace is undefined for negative values, which a plain char can hold for bytes above 127; hence
// the cast.
bool isWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

SubDictionary* subOf(UserDictionary* dict, int32_t index) {
    if (dict == nullptr || index < 0 || index >= DICT_SUBDICTIONARIES) return nullptr;
    return &dict->subs[index];
}

int dictionaryStream(const ProgramInstance* owner) {
    return owner != nullptr && owner->audio != nullptr ? owner->audio->dictionaryStream : DICT_NO_STREAM;
}

// A one-character value name of the stream's key field.
bool isSymbol(const ProgramInstance* owner, int stream, char c) {
    // The stream index is not checked here; dictLoad verifies its range before any line is read.
    const FieldDesc& key = owner->streams[stream].fields[0];
    if (key.valueNames == nullptr) return false;
    for (int16_t i = 0; i < key.valueCount; ++i) {
        const char* name = key.valueNames[i];
        // Testing for an empty name before looking at name[1] keeps the read inside the string.
        if (name != nullptr && name[0] == c && name[0] != '\0' && name[1] == '\0') return true;
    }
    return false;
}

bool allSymbols(const ProgramInstance* owner, int stream, const char* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        // White space passes without being a symbol, so keys and values may contain blanks.
        if (!isWhite(text[i]) && !isSymbol(owner, stream, text[i])) return false;
    }
    return true;
}

char* copyCut(const char* text, size_t length, size_t limit) {
    // The source need not be terminated, which lets slices of a line be copied directly. The
    // caller owns the result.
    const size_t n = length < limit ? length : limit;
    auto* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// Makes `value` the one entry of `key`, both cut as stored (a null value
// removes the entry); a cursor on the entry replaced steps back off it.
// False when out of memory.
bool replaceEntry(SubDictionary* sub, const char* key, size_t keyLength, const char* value, size_t valueLength) {
    // Cutting comes before the delete, so two keys that agree in their first DICT_KEY_MAX bytes
    // share one entry.
    char* k = copyCut(key, keyLength, DICT_KEY_MAX);
    if (k == nullptr) return false;
    // The old entry goes first. If storing the new value then fails, the key is left without an
    // entry.
    htabDelete(sub->table, k, 1, 1, &sub->cursor);
    if (value == nullptr) {
        std::free(k);
        return true;
    }
    char* v = copyCut(value, valueLength, DICT_VALUE_MAX);
    // Ownership of both strings passes to the table only when the insert succeeds; until then they
    // must be freed here.
    if (v == nullptr || htabInsert(sub->table, k, v) == 0) {
        std::free(k);
        std::free(v);
        return false;
    }
    return true;
}

// Reads one whole line (any length) without its newline; false at the end
// of the file with nothing read.
bool readLine(std::FILE* file, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    // A last line without a newline still counts. An empty line in the middle returned true above,
    // so it does not end the loading loop.
    return !line.empty();
}

int loadLines(std::FILE* file, UserDictionary* dict, SubDictionary* sub, int stream) {
    std::string line;
    // Growing the line can throw; the catch turns that into a result code, so dictLoad still
    // closes the file.
    try {
        while (readLine(file, line)) {
            DictLine entry{};
            // Unusable lines are skipped without failing the load. Parsing edits the line in
            // place, and the entry points into it, so it must be stored before the next read.
            if (!dictParseLine(line.data(), &entry)) continue;
            if (!allSymbols(dict->owner, stream, entry.key, entry.keyLength) ||
                !allSymbols(dict->owner, stream, entry.value, entry.valueLength)) {
                continue;
            }
            // A key loaded again replaces the earlier value: one entry per key.
            if (!replaceEntry(sub, entry.key, static_cast<size_t>(entry.keyLength), entry.value,
                              static_cast<size_t>(entry.valueLength))) {
                return DICT_NO_MEMORY;
            }
        }
    } catch (const std::bad_alloc&) {
        return DICT_NO_MEMORY;
    }
    return DICT_OK;
}

}  // namespace

// The key runs to the first tab and may contain blanks. "ab c", space, tab, "x", tab, "y", space
// gives key "ab c" with length 4 and value "x y" with length 3. Neither slice is terminated at its
// end, so callers must use the lengths.
bool dictParseLine(char* line, DictLine* out) {
    char* p = line;
    while (*p != '\0' && isWhite(*p)) ++p;
    if (*p == '\0') return false;
    char* key = p;
    while (*p != '\0' && *p != '\t') ++p;
    char* keyEnd = p;
    while (keyEnd > key && isWhite(keyEnd[-1])) --keyEnd;
    while (*p == '\t' || *p == ' ') ++p;
    // Rejects a line without a tab as well as one with only tabs and spaces after the key; out is
    // then untouched.
    if (*p == '\0') return false;
    char* value = p;
    // Inner tabs and a trailing carriage return become spaces, so the trimming below needs to look
    // for spaces only.
    for (; *p != '\0'; ++p) {
        if (isWhite(*p)) *p = ' ';
    }
    char* valueEnd = p;
    while (valueEnd > value + 1 && valueEnd[-1] == ' ') --valueEnd;
    out->key = key;
    out->keyLength = static_cast<int32_t>(keyEnd - key);
    out->value = value;
    out->valueLength = static_cast<int32_t>(valueEnd - value);
    return true;
}

UserDictionary* dictCreate(ProgramInstance* owner) {
    auto* dict = new (std::nothrow) UserDictionary{};
    if (dict == nullptr) return nullptr;
    dict->owner = owner;
    // Points into the owner's audio context, which must therefore outlive the dictionary:
    // dictDestroy reads and may clear this word.
    dict->activeWord = owner != nullptr && owner->audio != nullptr ? &owner->audio->activeDictionary : nullptr;
    if (dict->status != 0) {
        dictDestroy(dict);
        return nullptr;
    }
    return dict;
}

int dictDestroy(UserDictionary* dict) {
    if (dict == nullptr) return DICT_OK;
    for (SubDictionary& sub : dict->subs) htabFree(sub.table, 1, 1);
    // Cleared only if this dictionary is the active one, so destroying another leaves the
    // selection alone.
    if (dict->activeWord != nullptr && *dict->activeWord == dict) *dict->activeWord = nullptr;
    delete dict;
    return DICT_OK;
}

int dictLoad(UserDictionary* dict, int32_t index, const char* file) {
    SubDictionary* sub = subOf(dict, index);
    if (sub == nullptr || file == nullptr) return DICT_BAD_ARGUMENT;
    if (dict->status != 0) return dict->status;
    char path[FS_PATH_MAX + 1];
    const int64_t size = fileSizeOnPath(file, path);
    if (size < 0) return DICT_NOT_FOUND;
    // An empty file is a successful load that creates no table and keeps existing entries.
    if (size == 0) return DICT_OK;
    // Without a dictionary stream no character is valid, so no line loads.
    const int stream = dictionaryStream(dict->owner);
    if (dict->owner == nullptr || stream < 0 || stream >= dict->owner->streamCount) return DICT_OK;
    // An existing table is kept, so loading a second file merges into it.
    if (sub->table == nullptr) {
        // Sizes the table by the file: 3000 bytes give 200 buckets, while fewer than 15 bytes give
        // 0 and fall back to 256.
        int64_t buckets = size / kBytesPerBucket;
        if (buckets == 0) buckets = kUpdateBuckets;
        if (buckets > kMaxBuckets) buckets = kMaxBuckets;
        sub->table = htabCreate(static_cast<int32_t>(buckets), 1, 1);
        if (sub->table == nullptr) return DICT_NO_MEMORY;
    }
    std::FILE* in = std::fopen(path, "r");
    if (in == nullptr) return DICT_NOT_FOUND;
    // Entries stored before a memory failure stay in the table.
    const int result = loadLines(in, dict, sub, stream);
    std::fclose(in);
    return result;
}

int dictSave(UserDictionary* dict, int32_t index, const char* file) {
    SubDictionary* sub = subOf(dict, index);
    if (sub == nullptr || file == nullptr) return DICT_BAD_ARGUMENT;
    if (dict->status != 0) return dict->status;
    // Opening truncates an existing file, so a sub-dictionary without a table is saved as an empty
    // file.
    std::FILE* out = std::fopen(file, "w");
    if (out == nullptr) return DICT_NOT_FOUND;
    bool ok = true;
    if (sub->table != nullptr) {
        // A separate cursor keeps saving from disturbing a dictFirst/dictNext walk in progress.
        HashCursor cursor;
        for (HashNode* node = htabFirst(sub->table, &cursor); node != nullptr; node = htabNext(sub->table, &cursor)) {
            // The key, tab, value layout is what dictParseLine splits again on loading.
            if (std::fprintf(out, "%s\t%s\n", node->key, node->value) < 0) ok = false;
        }
    }
    // A failed write or close must not be reported as a saved dictionary.
    if (std::fclose(out) != 0) ok = false;
    return ok ? DICT_OK : DICT_NOT_FOUND;
}

int dictUpdate(UserDictionary* dict, int32_t index, const char* key, const char* value) {
    SubDictionary* sub = subOf(dict, index);
    if (sub == nullptr || key == nullptr) return DICT_BAD_ARGUMENT;
    if (dict->status != 0) return dict->status;
    if (sub->table == nullptr) {
        sub->table = htabCreate(kUpdateBuckets, 1, 1);
        if (sub->table == nullptr) return DICT_NO_MEMORY;
    }
    // Null and "" differ: null removes the entry, "" stores an empty value.
    const size_t valueLength = value != nullptr ? std::strlen(value) : 0;
    return replaceEntry(sub, key, std::strlen(key), value, valueLength) ? DICT_OK : DICT_NO_MEMORY;
}

int dictFirst(UserDictionary* dict, int32_t index, const char** key, const char** value) {
    SubDictionary* sub = subOf(dict, index);
    if (sub == nullptr) return DICT_BAD_ARGUMENT;
    if (dict->status != 0) return dict->status;
    if (sub->table == nullptr) return DICT_END;
    // Restarts the walk that dictNext continues. The cursor belongs to the sub-dictionary, so
    // walks over different indexes can interleave, but two over the same one disturb each other.
    const HashNode* node = htabFirst(sub->table, &sub->cursor);
    if (node == nullptr) return DICT_END;
    // Points into the node without copying, so the strings are valid only while the entry stays in
    // the table.
    if (key != nullptr) *key = node->key;
    if (value != nullptr) *value = node->value;
    return DICT_OK;
}

int dictNext(UserDictionary* dict, int32_t index, const char** key, const char** value) {
    SubDictionary* sub = subOf(dict, index);
    if (sub == nullptr) return DICT_BAD_ARGUMENT;
    if (dict->status != 0) return dict->status;
    if (sub->table == nullptr) return DICT_END;
    const HashNode* node = htabNext(sub->table, &sub->cursor);
    if (node == nullptr) return DICT_END;
    if (key != nullptr) *key = node->key;
    if (value != nullptr) *value = node->value;
    return DICT_OK;
}

const char* dictLookup(UserDictionary* dict, int32_t index, const char* key) {
    SubDictionary* sub = subOf(dict, index);
    // Null stands for bad arguments, a failed status and a missing table alike; callers cannot
    // tell them apart.
    if (sub == nullptr || dict->status != 0 || key == nullptr || *key == '\0' || sub->table == nullptr) return nullptr;
    return htabFind(sub->table, key);
}

int dictSelectStream(ProgramInstance* instance, const char* name) {
    if (name == nullptr || *name == '\0') return DICT_BAD_ARGUMENT;
    const int stream = plxFindStream(instance, name);
    if (stream < 0) return DICT_BAD_ARGUMENT;
    // Stored before the field check, so the stream stays selected even if the result is
    // DICT_BAD_ARGUMENT. An unknown name returns earlier and keeps the previous selection.
    instance->audio->dictionaryStream = stream;
    return plxIsSymbolField(instance, stream, 0) ? DICT_OK : DICT_BAD_ARGUMENT;
}

int setDictionaryStream(ProgramInstance* instance, TypedSlot* first, TypedSlot* second, TypedSlot* third) {
    // The result is ignored: the three slots receive 0, 1 and 2 and the call returns 0 even if no
    // such stream exists.
    dictSelectStream(instance, "inp");
    first->value.i16 = 0;
    second->value.i16 = 1;
    third->value.i16 = 2;
    return 0;
}

}  // namespace synth
