// Hash table of NUL-terminated string keys with a prime number of buckets,
// used by the user dictionaries. Keys and values are malloc'd strings that
// the table frees when asked.
#pragma once

#include <cstdint>

namespace synth {

struct HashNode {
    char* key;
    HashNode* next;
    char* value;
};

struct StrHashTable {
    int32_t bucketCount;
    int32_t ownsKeys;
    HashNode** buckets;
};

// Iteration position: a bucket and a node in it (null before the first).
struct HashCursor {
    int32_t bucket = 0;
    HashNode* node = nullptr;
};

constexpr int32_t HTAB_DEFAULT_BUCKETS = 211;

// n <= 0 gives 211 buckets; with makePrime an even n becomes n + 1 and is
// raised to the next prime. Null when out of memory.
StrHashTable* htabCreate(int32_t n, int ownsKeys, int makePrime);
void htabFree(StrHashTable* table, int freeKeys, int freeValues);
// New node at the front of the key's bucket, no duplicate check; the table
// takes both strings. 0 when out of memory.
int htabInsert(StrHashTable* table, char* key, char* value);
// The value of the first node with an equal key, else null.
char* htabFind(const StrHashTable* table, const char* key);
// Unlinks the first node with an equal key; 0 when there is none. A cursor
// on that node moves back to its predecessor, so the next step gives the
// node that followed it.
int htabDelete(StrHashTable* table, const char* key, int freeKey, int freeValue, HashCursor* cursor = nullptr);
// The first node, or null for an empty table.
HashNode* htabFirst(const StrHashTable* table, HashCursor* cursor);
// The node after the cursor; past the last one the cursor restarts at the
// first bucket and the result is null.
HashNode* htabNext(const StrHashTable* table, HashCursor* cursor);
uint32_t htabHash(const char* key);

}  // namespace synth
