/*
 * A chained hash table: a key's hash modulo the bucket count picks a singly linked list, and
 * insertion at its head makes the newest of equal keys the one that find and delete meet first.
 * Walking goes bucket by bucket through a cursor the caller holds, which delete can adjust so that
 * entries may be removed during a walk.
 */
#include "synth/stringhash.h"

#include <cstdlib>
#include <cstring>

namespace synth {

namespace {

bool isPrime(int32_t n) {
    if (n < 2) return false;
    if (n % 2 == 0) return n == 2;
    // Written as a division because d * d could overflow for n near the int32 limit.
    for (int32_t d = 3; d <= n / d; d += 2) {
        if (n % d == 0) return false;
    }
    return true;
}

int32_t nextOddPrime(int32_t n) {
    // From here n is odd, so steps of 2 visit odd numbers only: 8 becomes 9, then 11. An n of 2
    // gives 3.
    if (n % 2 == 0) ++n;
    while (!isPrime(n)) n += 2;
    return n;
}

HashNode* firstFrom(const StrHashTable* table, HashCursor* cursor, int32_t bucket) {
    for (; bucket < table->bucketCount; ++bucket) {
        if (table->buckets[bucket] != nullptr) {
            cursor->bucket = bucket;
            cursor->node = table->buckets[bucket];
            return cursor->node;
        }
    }
    *cursor = HashCursor{};
    return nullptr;
}

}  // namespace

uint32_t htabHash(const char* key) {
    uint32_t h = 0;
    for (const char* p = key; *p != '\0'; ++p) {
        // The byte is sign-extended whatever the platform's plain char is, so keys with bytes
        // above 127 hash alike everywhere.
        h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        const uint32_t g = h & 0xF0000000u;
        // Folds the top four bits back into bits 4 to 7 and then clears them, so the hash stays
        // below 2^28.
        if (g != 0) {
            h ^= g >> 24;
            h ^= g;
        }
    }
    return h;
}

StrHashTable* htabCreate(int32_t n, int ownsKeys, int makePrime) {
    int32_t buckets = HTAB_DEFAULT_BUCKETS;
    if (n > 0) buckets = makePrime ? nextOddPrime(n) : n;
    auto* table = static_cast<StrHashTable*>(std::malloc(sizeof(StrHashTable)));
    if (table == nullptr) return nullptr;
    table->buckets = static_cast<HashNode**>(std::calloc(static_cast<size_t>(buckets), sizeof(HashNode*)));
    if (table->buckets == nullptr) {
        std::free(table);
        return nullptr;
    }
    table->bucketCount = buckets;
    table->ownsKeys = ownsKeys;
    return table;
}

void htabFree(StrHashTable* table, int freeKeys, int freeValues) {
    if (table == nullptr) return;
    for (int32_t b = 0; b < table->bucketCount; ++b) {
        HashNode* node = table->buckets[b];
        while (node != nullptr) {
            HashNode* next = node->next;
            // A key is freed only when the caller asks and the table was created as owner; values
            // depend on the caller's flag alone.
            if (freeKeys && table->ownsKeys) std::free(node->key);
            if (freeValues) std::free(node->value);
            std::free(node);
            node = next;
        }
    }
    std::free(table->buckets);
    std::free(table);
}

int htabInsert(StrHashTable* table, char* key, char* value) {
    auto* node = static_cast<HashNode*>(std::malloc(sizeof(HashNode)));
    if (node == nullptr) return 0;
    HashNode*& head = table->buckets[htabHash(key) % static_cast<uint32_t>(table->bucketCount)];
    node->key = key;
    node->value = value;
    node->next = head;
    head = node;
    return 1;
}

char* htabFind(const StrHashTable* table, const char* key) {
    for (HashNode* node = table->buckets[htabHash(key) % static_cast<uint32_t>(table->bucketCount)]; node != nullptr;
         node = node->next) {
        if (std::strcmp(node->key, key) == 0) return node->value;
    }
    return nullptr;
}

int htabDelete(StrHashTable* table, const char* key, int freeKey, int freeValue, HashCursor* cursor) {
    HashNode** link = &table->buckets[htabHash(key) % static_cast<uint32_t>(table->bucketCount)];
    HashNode* previous = nullptr;
    // The continue below runs this step too: previous takes the current node before link moves on
    // to its next field. As link points at the pointer itself, a head node and a later one are
    // unlinked the same way.
    for (; *link != nullptr; previous = *link, link = &(*link)->next) {
        HashNode* node = *link;
        if (std::strcmp(node->key, key) != 0) continue;
        *link = node->next;
        // Null in the same bucket: the next step starts at the bucket's head.
        if (cursor != nullptr && cursor->node == node) cursor->node = previous;
        if (freeKey && table->ownsKeys) std::free(node->key);
        if (freeValue) std::free(node->value);
        std::free(node);
        return 1;
    }
    return 0;
}

HashNode* htabFirst(const StrHashTable* table, HashCursor* cursor) { return firstFrom(table, cursor, 0); }

HashNode* htabNext(const StrHashTable* table, HashCursor* cursor) {
    // Without a node the current bucket is still to be read, so the search starts at it and not at
    // the one after.
    if (cursor->node == nullptr) return firstFrom(table, cursor, cursor->bucket);
    if (cursor->node->next != nullptr) {
        cursor->node = cursor->node->next;
        return cursor->node;
    }
    return firstFrom(table, cursor, cursor->bucket + 1);
}

}  // namespace synth
