/*
 * Checks the containers beneath the grammar compiler, from single keys up to the complete map. A
 * TypedMapKey hashes and compares a key of one of several kinds, a ListSet chains such elements,
 * and a FibHashSet spreads them over buckets that are themselves list sets. HashContainer wraps
 * the hash set and carries the policy for duplicates, and TypedKeyMap adds copies of the keys and
 * an arena. Apart from elements that declare themselves owned, the sets refer to what they are
 * given, so tests declare keys and arenas before the container that uses them. Failed allocations
 * are provoked on purpose and must be switched off again before the test goes on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "grammar/src/support/arena.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/mapstringtoptr.h"
#include "grammar/src/support/sset.h"
#include "grammar/src/support/ssetfb.h"

namespace grammar {

namespace {

// Valid after a successful setSize; until then the inner set is the shared empty placeholder and
// the cast would be wrong.
FibHashSet* hashSetOf(HashContainer& c) { return static_cast<FibHashSet*>(c.inner()); }

// ---- typed keys ----------------------------------------------------------

TEST(TypedMapKey, KindOneTailPacksTrailingBytes) {
    struct Case {
        const char* text;
        int32_t words;
        uint32_t tail;
    } cases[] = {
        {"", 0, 0},
        {"a", 0, 0x610000},    // odd: last byte in bits 16..23
        {"ab", 0, 0x6261},     // bit 1: unit at offset 0
        {"abc", 0, 0x636261},  // both
        {"abcd", 1, 0},
        {"abcde", 1, 0x650000},    // fifth byte in bits 16..23, bits 0..15 stay 0
        {"abcdef", 1, 0x6665},     // bytes 4..5 in bits 0..15
        {"abcdefg", 1, 0x676665},  // both
    };
    // Rebuilds the hash independently as the XOR of all whole words and the tail. For "abcde" that
    // is the word of "abcd" combined with 0x650000.
    for (const Case& c : cases) {
        TypedMapKey k(1, c.text, nullptr);
        EXPECT_EQ(k.wordCount(), c.words) << c.text;
        EXPECT_EQ(k.tail(), c.tail) << c.text;
        uint32_t h = c.tail;
        for (int32_t w = 0; w < c.words; ++w) {
            uint32_t v;
            // Copied bytewise because the text need not be aligned for a 32-bit read.
            std::memcpy(&v, c.text + 4 * w, 4);
            h ^= v;
        }
        EXPECT_EQ(k.hash(), h) << c.text;
    }
}

TEST(TypedMapKey, KindTwoThreeAndFourShapes) {
    const char16_t odd[] = u"abc";  // 3 units: one word and the last unit
    TypedMapKey k2(2, odd, nullptr);
    EXPECT_EQ(k2.wordCount(), 1);
    EXPECT_EQ(k2.tail(), 0x63u);
    // The first two units form the word 0x00620061, and XOR with the tail 0x63 gives 0x00620002.
    EXPECT_EQ(k2.hash(), (0x62u << 16 | 0x61u) ^ 0x63u);

    // The first unit is a count and is itself part of the key: a count of 2 makes three units,
    // that is one word and a tail.
    const uint16_t counted[] = {2, 0x8001, 0x0002};  // u = 3: tail sign-extended
    TypedMapKey k3(3, counted, nullptr);
    EXPECT_EQ(k3.wordCount(), 1);
    EXPECT_EQ(k3.tail(), 0x00000002u);
    const uint16_t countedNeg[] = {1, 0x8001};  // u = 2: no tail
    EXPECT_EQ(TypedMapKey(3, countedNeg, nullptr).tail(), 0u);
    // The last unit 0xFFFE is negative as a 16-bit number, so it widens to 0xFFFFFFFE and not to
    // 0x0000FFFE.
    const uint16_t countedTailNeg[] = {2, 1, 0xFFFE};
    EXPECT_EQ(TypedMapKey(3, countedTailNeg, nullptr).tail(), 0xFFFFFFFEu);

    const int32_t ints[] = {2, 7, 9};
    TypedMapKey k4(4, ints, nullptr);
    EXPECT_EQ(k4.wordCount(), 3);  // the count word is included
    // The count takes part in the hash: 2 ^ 7 ^ 9 is 12.
    EXPECT_EQ(k4.hash(), 2u ^ 7u ^ 9u);
}

TEST(TypedMapKey, EqualityByKindAndContent) {
    TypedMapKey a(0, 42u, reinterpret_cast<void*>(1));
    TypedMapKey b(0, 42u, reinterpret_cast<void*>(2), true);
    EXPECT_EQ(a.compare(b), 0);  // equal integers are equal whatever else
    EXPECT_NE(a.compare(TypedMapKey(0, 43u, nullptr)), 0);

    // Both orders hash to 2 ^ 5 ^ 6 = 1, so equality has to come from comparing the contents. The
    // third array repeats the first at another address, which shows that the address plays no
    // part.
    const int32_t x[] = {2, 5, 6}, y[] = {2, 6, 5}, z[] = {2, 5, 6};
    TypedMapKey kx(4, x, nullptr), ky(4, y, nullptr), kz(4, z, nullptr);
    EXPECT_EQ(kx.hash(), ky.hash());  // XOR hash collides on order
    EXPECT_NE(kx.compare(ky), 0);
    EXPECT_EQ(kx.compare(kz), 0);
    // Keys of different kinds are unequal even when they spell the same text.
    EXPECT_NE(TypedMapKey(1, "ab", nullptr).compare(TypedMapKey(2, u"ab", nullptr)), 0);
    EXPECT_NE(TypedMapKey(1, "abcd", nullptr).compare(TypedMapKey(1, "abce", nullptr)), 0);
}

// ---- list sets -------------------------------------------------------------

TEST(ListSet, FindRemoveAndIteratorContract) {
    // Declared before the list, so they are destroyed after it; the list refers to them and does
    // not copy.
    TypedMapKey k1(0, 1u, nullptr), k2(0, 2u, nullptr), k3(0, 3u, nullptr);
    ListSet list;
    // A non-null start value makes it visible whether a call clears the output or leaves it alone.
    SetElement* out = &k3;
    EXPECT_EQ(list.find(&k1, &out), SET_NOT_FOUND);
    EXPECT_EQ(out, nullptr);  // find clears out on a miss
    out = &k3;
    EXPECT_EQ(list.remove(&k1, &out), SET_NOT_FOUND);
    EXPECT_EQ(out, &k3);  // remove leaves it

    SetIterator* it = nullptr;
    // Created while the list is empty and used again after the insertions: first() starts over on
    // the current contents.
    ASSERT_EQ(list.createIterator(&it), SET_OK);
    EXPECT_EQ(it->first(&out), SET_NOT_FOUND);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(list.insert(&k1, &out), SET_OK);
    EXPECT_EQ(list.add(&k2), SET_OK);
    EXPECT_EQ(list.insert(&k1, &out), SET_DUPLICATE);
    EXPECT_EQ(out, &k1);
    ASSERT_EQ(it->first(&out), SET_OK);
    EXPECT_EQ(out, &k1);
    ASSERT_EQ(it->next(&out), SET_OK);
    EXPECT_EQ(out, &k2);
    EXPECT_EQ(it->next(&out), SET_NOT_FOUND);
    EXPECT_EQ(out, nullptr);
    // The iterator belongs to the caller.
    delete it;

    EXPECT_EQ(list.remove(&k1, &out), SET_OK);
    EXPECT_EQ(out, &k1);
    uint32_t n = 0;
    list.count(&n);
    EXPECT_EQ(n, 1u);
    // Takes out the one element left, so the popFront after it finds nothing.
    EXPECT_EQ(list.popBack(&out), SET_OK);
    EXPECT_EQ(list.popFront(&out), SET_NOT_FOUND);
}

// The list asks its holder what to do when an equal element is already present. It can keep the
// old one, replace it and still report a duplicate, or replace it silently. In each case the
// output names the element that is stored after the call.
TEST(ListSet, DuplicatePolicies) {
    struct Case {
        int32_t policy;
        SetResult result;
        bool newStored;
    } cases[] = {{SET_KEEP_STORED, SET_DUPLICATE, false},
                 {SET_REPLACE_REPORT, SET_DUPLICATE, true},
                 {SET_REPLACE_SILENT, SET_OK, true}};
    for (const Case& c : cases) {
        TypedMapKey stored(0, 5u, nullptr), fresh(0, 5u, nullptr);  // outlive the list
        HashContainer holder(nullptr);
        holder.setPolicy(c.policy);
        ListSet list(&holder);
        ASSERT_EQ(list.add(&stored), SET_OK);
        SetElement* out = nullptr;
        EXPECT_EQ(list.insert(&fresh, &out), c.result) << c.policy;
        EXPECT_EQ(out, c.newStored ? &fresh : &stored) << c.policy;
        SetElement* found = nullptr;
        // Searching with the old key works in all three cases, because the keys are equal; the
        // result shows which object is in the list.
        list.find(&stored, &found);
        EXPECT_EQ(found, c.newStored ? &fresh : &stored) << c.policy;
    }
}

// ---- holder and hash set -----------------------------------------------

TEST(HashContainer, PlaceholderBeforeSetSize) {
    // Before setSize the container forwards to a placeholder that refuses everything and leaves
    // outputs untouched. That differs from a real list set, whose find clears its output on a
    // miss.
    HashContainer c(nullptr);
    uint32_t n = 77;
    EXPECT_EQ(c.count(&n), SET_NO_CONTAINER);
    EXPECT_EQ(n, 77u);
    EXPECT_EQ(c.grow(), SET_NO_CONTAINER);
    TypedMapKey k(0, 1u, nullptr);
    // insert and add fail with different codes here, so a caller should not test for just one of
    // them.
    EXPECT_EQ(c.insert(&k, nullptr), SET_NOT_PROVIDED);
    EXPECT_EQ(c.add(&k), SET_NO_CONTAINER);
    SetElement* out = &k;
    EXPECT_EQ(c.find(&k, &out), SET_NO_CONTAINER);
    EXPECT_EQ(out, &k);
    EXPECT_EQ(c.inner(), EmptySet::instance());
}

TEST(FibHashSet, BucketSizing) {
    // The size is rounded up to a power of two and is at least 2, with bits as its logarithm. In
    // the last row the bucket count can go no higher than 0x80000000 while bits still reaches 32,
    // so the two no longer match.
    struct Case {
        uint32_t size, buckets;
        uint8_t bits;
    } cases[] = {{0, 2, 1},
                 {1, 2, 1},
                 {2, 2, 1},
                 {3, 4, 2},
                 {10, 16, 4},
                 {16, 16, 4},
                 {17, 32, 5},
                 {100000000, 134217728, 27},
                 {0x80000000u, 0x80000000u, 31},
                 {0x80000001u, 0x80000000u, 32}};
    for (const Case& c : cases) {
        uint8_t bits = 0;
        EXPECT_EQ(FibHashSet::bucketsForSize(c.size, &bits), c.buckets) << c.size;
        EXPECT_EQ(bits, c.bits) << c.size;
    }
    HashContainer c(nullptr);
    ASSERT_EQ(c.setSize(10, 100000000), SET_OK);
    // 16 buckets need 4 index bits, so the 32-bit product is shifted right by 32 - 4 = 28.
    EXPECT_EQ(hashSetOf(c)->shift(), 28);
    EXPECT_EQ(hashSetOf(c)->bucketIndex(1), 9u);  // top 4 bits of 0x9E3779B9
}

TEST(FibHashSet, GrowsOnFifteenthInsertAndKeepsEverything) {
    // Elements outlive the container that refers to them.
    std::vector<TypedMapKey> keys;
    // Declared before the container, which keeps the arena alive until the container is gone.
    Arena arena;
    HashContainer c(&arena);
    ASSERT_EQ(c.setSize(10, 100000000), SET_OK);
    keys.reserve(15);
    for (uint32_t i = 0; i < 15; ++i) keys.emplace_back(0, i * 7919u, nullptr);
    for (uint32_t i = 0; i < 14; ++i) ASSERT_EQ(c.add(&keys[i]), SET_OK);
    EXPECT_EQ(hashSetOf(c)->bucketCount(), 16u);  // 14 = 16 / 8 x 7 is not more
    // The fifteenth element exceeds the limit of 14 and doubles the table to 32.
    ASSERT_EQ(c.add(&keys[14]), SET_OK);
    EXPECT_EQ(hashSetOf(c)->bucketCount(), 32u);
    for (auto& k : keys) {
        SetElement* out = nullptr;
        EXPECT_EQ(c.find(&k, &out), SET_OK);
        EXPECT_EQ(out, &k);
    }
    uint32_t n = 0;
    c.count(&n);
    EXPECT_EQ(n, 15u);
}

TEST(FibHashSet, BucketsStopDoublingAtTheLimit) {
    // Growth needs limit > 2 x buckets: with limit 40 the table stops at 32
    // buckets; with the usual limit it doubles whenever the load passes 7/8.
    struct Case {
        // With limit 40, 16 buckets may double because 32 is below 40, but 32 may not because 64
        // is above it. With the large limit, 256 buckets hold 224 elements, and the 225th brings
        // 512.
        uint32_t limit, inserts, buckets;
    } cases[] = {{40, 200, 32}, {100000000, 200, 256}, {100000000, 224, 256}, {100000000, 225, 512}};
    for (const Case& k : cases) {
        std::vector<TypedMapKey> keys;
        // The set keeps pointers to the keys, so the vector must not reallocate while keys are
        // being added.
        keys.reserve(k.inserts);
        HashContainer c(nullptr);
        ASSERT_EQ(c.setSize(2, k.limit), SET_OK);
        for (uint32_t i = 0; i < k.inserts; ++i) {
            keys.emplace_back(0, i, nullptr);
            ASSERT_EQ(c.add(&keys.back()), SET_OK);
        }
        EXPECT_EQ(hashSetOf(c)->bucketCount(), k.buckets) << k.limit << " " << k.inserts;
        for (auto& key : keys) {
            SetElement* out = nullptr;
            ASSERT_EQ(c.find(&key, &out), SET_OK);
        }
    }
}

TEST(FibHashSet, DuplicateIsReportedWhenTheInsertionGrowsTheTable) {
    // Tables of 2 and 4 buckets grow on the next insertion whatever its
    // outcome; the duplicate must still be reported as such.
    for (uint32_t size : {0u, 1u, 2u}) {
        // All three sizes start with 2 buckets. The first add makes 4 and the duplicate makes 8,
        // so the output must still name the stored element after the cells have moved to new
        // buckets.
        TypedMapKey first(0, 11u, nullptr), again(0, 11u, nullptr);
        HashContainer c(nullptr);
        ASSERT_EQ(c.setSize(size, 100000000), SET_OK);
        ASSERT_EQ(c.add(&first), SET_OK);
        const uint32_t before = hashSetOf(c)->bucketCount();
        SetElement* out = nullptr;
        EXPECT_EQ(c.insert(&again, &out), SET_DUPLICATE) << size;
        EXPECT_EQ(out, &first);
        EXPECT_GT(hashSetOf(c)->bucketCount(), before) << "the duplicate insertion did grow";
        uint32_t n = 0;
        c.count(&n);
        EXPECT_EQ(n, 1u);
    }
}

TEST(FibHashSet, GrowthKeepsRelativeOrderWithinBuckets) {
    std::vector<TypedMapKey> keys;
    keys.reserve(64);
    HashContainer c(nullptr);
    // 16 buckets take 14 elements before growing, so the six keys below stay in one bucket until
    // grow() is called.
    ASSERT_EQ(c.setSize(16, 100000000), SET_OK);
    FibHashSet* set = hashSetOf(c);
    // Keys that share bucket 9 of 16; it splits into buckets 18 and 19.
    for (uint32_t h = 0; keys.size() < 6; ++h)
        if (set->bucketIndex(h) == 9) keys.emplace_back(0, h, nullptr);
    // The keys were collected in ascending order, so insertion order and numeric order agree and a
    // sorted bucket proves that the order was kept.
    for (auto& k : keys) ASSERT_EQ(set->add(&k), SET_OK);
    // One more index bit is used after doubling, so bucket 9 can split into 2 x 9 and 2 x 9 + 1
    // and nowhere else.
    ASSERT_EQ(set->grow(), SET_OK);
    // In each of the two new buckets the elements keep their old order.
    for (uint32_t b : {18u, 19u}) {
        std::vector<uint32_t> order;
        for (ListSetCell* cell = set->bucket(b)->head(); cell != nullptr; cell = cell->next) {
            SetElement* e = nullptr;
            cell->get(&e);
            order.push_back(static_cast<TypedMapKey*>(e)->integer());
        }
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << b;
    }
    size_t total = 0;
    for (uint32_t b : {18u, 19u}) {
        uint32_t n = 0;
        set->bucket(b)->count(&n);
        total += n;
    }
    // Equal totals show that no key was lost or landed in a third bucket.
    EXPECT_EQ(total, keys.size());
}

// The new element is linked in before the table tries to grow. SET_NO_MEMORY from add can
// therefore mean that the element is stored all the same, and a caller must not free it as if it
// had been turned away.
TEST(FibHashSet, FailedGrowthKeepsTheSetUsable) {
    TypedMapKey a(0, 1u, nullptr), b(0, 2u, nullptr);
    HashContainer c(nullptr);
    ASSERT_EQ(c.setSize(2, 100000000), SET_OK);
    ASSERT_EQ(c.add(&a), SET_OK);  // grows the 2 buckets to 4
    ASSERT_EQ(hashSetOf(c)->bucketCount(), 4u);
    // The cell of b is allocated, then the growth's bucket array fails.
    grammarTestFailAllocations(1);
    EXPECT_EQ(c.add(&b), SET_NO_MEMORY);
    grammarTestFailAllocations(-1);
    for (TypedMapKey* k : {&a, &b}) {
        SetElement* out = nullptr;
        EXPECT_EQ(c.find(k, &out), SET_OK);
    }
    EXPECT_EQ(hashSetOf(c)->bucketCount(), 4u);  // the old array stayed in place
}

TEST(FibHashSet, HundredThousandKeysAgainstStdSet) {
    // A fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 rng(20261221);
    std::vector<uint32_t> values(100000);
    std::set<uint32_t> reference;
    for (auto& v : values) v = rng() % 150000;  // with repeats
    std::vector<TypedMapKey> keys;
    // Reserved up front because the set holds pointers into this vector.
    keys.reserve(values.size());
    std::vector<std::vector<int32_t>> payloads(values.size());
    Arena arena;
    HashContainer c(&arena);
    ASSERT_EQ(c.setSize(10, 100000000), SET_OK);
    // Derives the second integer from the first, so equal values always make equal keys and the
    // reference set can work on the plain value.
    auto mix = [](uint32_t v) { return int32_t(v * 2654435761u); };
    for (size_t i = 0; i < values.size(); ++i) {
        payloads[i] = {2, int32_t(values[i]), mix(values[i])};
        keys.emplace_back(4, payloads[i].data(), reinterpret_cast<void*>(uintptr_t(i)));
        // The reference decides first whether the value is new, and the container has to agree.
        const bool fresh = reference.insert(values[i]).second;
        SetElement* out = nullptr;
        const SetResult r = c.insert(&keys.back(), &out);
        ASSERT_EQ(r, fresh ? SET_OK : SET_DUPLICATE) << i;
        if (!fresh) {
            // On a duplicate the output must be the element stored earlier, equal in content but a
            // different object.
            ASSERT_NE(out, &keys.back());
            ASSERT_EQ(static_cast<TypedMapKey*>(out)->compare(keys.back()), 0);
        }
    }
    uint32_t n = 0;
    c.count(&n);
    EXPECT_EQ(n, reference.size());
    // Steps through the whole range, so both present and absent values are looked up.
    for (uint32_t v = 0; v < 150000; v += 3) {
        const int32_t probe[] = {2, int32_t(v), mix(v)};
        TypedMapKey k(4, probe, nullptr);
        SetElement* out = nullptr;
        EXPECT_EQ(c.find(&k, &out) == SET_OK, reference.count(v) == 1) << v;
    }
    // Removal against the reference.
    for (uint32_t v = 0; v < 150000; v += 5) {
        // Removal uses a temporary key with the same contents; the stored object itself is not
        // needed.
        const int32_t probe[] = {2, int32_t(v), mix(v)};
        TypedMapKey k(4, probe, nullptr);
        SetElement* out = nullptr;
        EXPECT_EQ(c.remove(&k, &out) == SET_OK, reference.erase(v) == 1) << v;
    }
    c.count(&n);
    EXPECT_EQ(n, reference.size());
}

// ---- tagged allocation and owned elements ------------------------------

struct CountingElement : SetElement {
    // The counter belongs to the test and has to outlive the element, whose destructor writes to
    // it.
    explicit CountingElement(int* deaths) : deaths_(deaths) {}
    ~CountingElement() override { ++*deaths_; }
    // Compares by identity, so two of these elements are not taken for duplicates and both can be
    // stored in one list.
    int32_t compare(const SetElement& o) const override { return this == &o ? 0 : 1; }
    // Makes the list destroy the element along with itself, unlike the keys in the tests above.
    bool isOwned() const override { return true; }
    int* deaths_;
};

TEST(TaggedAllocation, TagsTellArenaFromHeapAndOwnedElementsDie) {
    Arena arena;
    // An arena pointer takes the memory from the arena and null takes it from the heap. The tag
    // recorded with the block lets freeTagged tell them apart later without being told.
    void* a = allocTagged(24, &arena);
    void* h = allocTagged(24, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(taggedKind(a), 0);
    EXPECT_EQ(taggedKind(h), 1);
    // The tag must not cost alignment: the address handed out has to suit any ordinary type.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % alignof(std::max_align_t), 0u);
    freeTagged(a);  // no-op: released with the arena
    freeTagged(h);

    int deaths = 0;
    {
        // The inner scope destroys the list while the arena still exists, so the destructor of the
        // arena element runs on live memory.
        ListSet list;
        ASSERT_EQ(list.add(new (nullptr) CountingElement(&deaths)), SET_OK);
        ASSERT_EQ(list.add(new (&arena) CountingElement(&deaths)), SET_OK);
    }
    EXPECT_EQ(deaths, 2);  // destructors run for heap and arena elements
}

// ---- TypedKeyMap ---------------------------------------------------------

TEST(TypedKeyMap, InsertFindSetValueAndDuplicates) {
    // Needed first, because insert refuses to work while the process-wide flag is set.
    compilerClearOutOfMemory();
    TypedKeyMap map(4);
    const int32_t k1[] = {2, 10, 20}, k2[] = {1, 10}, k1copy[] = {2, 10, 20};
    int v1 = 1, v2 = 2, v3 = 3;
    TypedMapKey* e1 = map.insert(k1, &v1);
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(map.insert(k2, &v2), nullptr);
    // Null means either a duplicate or a lack of memory, and the flag checked on the next line
    // tells which.
    EXPECT_EQ(map.insert(k1copy, &v3), nullptr);  // duplicate
    EXPECT_FALSE(compilerOutOfMemory());
    void* value = nullptr;
    EXPECT_EQ(map.find(k1copy, &value), e1);
    EXPECT_EQ(value, &v1);  // the stored value stayed
    // Replaces the value in place and returns the old one; a null entry is tolerated and yields
    // null.
    EXPECT_EQ(TypedKeyMap::setValue(e1, &v3), &v1);
    map.find(k1, &value);
    EXPECT_EQ(value, &v3);
    EXPECT_EQ(TypedKeyMap::setValue(nullptr, &v3), nullptr);
    const int32_t missing[] = {1, 11};
    value = &v1;
    // A miss clears the value output as well, so an old pointer cannot pass for a hit.
    EXPECT_EQ(map.find(missing, &value), nullptr);
    EXPECT_EQ(value, nullptr);
}

TEST(TypedKeyMap, ScratchGrowsForLongerKeysAndKeysAreCopied) {
    compilerClearOutOfMemory();
    TypedKeyMap map(4);
    std::vector<int32_t> longKey(301);
    // The leading word counts the integers after it, so 300 values take 301 words.
    longKey[0] = 300;
    for (int i = 1; i <= 300; ++i) longKey[size_t(i)] = i * 3;
    int v = 0;
    ASSERT_NE(map.insert(longKey.data(), &v), nullptr);
    std::vector<int32_t> probe = longKey;
    // Overwrites the caller's array after the insertion; the lookup with the saved copy still has
    // to succeed.
    longKey.assign(longKey.size(), 0);  // the map holds its own copy
    void* value = nullptr;
    EXPECT_NE(map.find(probe.data(), &value), nullptr);
    // The lookup buffer grows to the key's size plus 100 bytes, here 1304, and keeps that size for
    // shorter keys.
    EXPECT_EQ(map.scratchCapacity(), 301u * 4 + 100);
    const int32_t small[] = {0};
    map.find(small, &value);
    EXPECT_EQ(map.scratchCapacity(), 301u * 4 + 100);  // not shrunk
}

TEST(TypedKeyMap, OutOfMemoryIsFlaggedAndRefusesWork) {
    compilerClearOutOfMemory();
    TypedKeyMap map(4);
    const int32_t key[] = {1, 5};
    // A key larger than the arena's first block needs a new block.
    std::vector<int32_t> big(4000, 9);
    big[0] = 3999;
    // Stays in force until it is switched off below, so the request for a new arena block fails.
    grammarTestFailAllocations(0, true);
    int v = 0;
    EXPECT_EQ(map.insert(big.data(), &v), nullptr);
    grammarTestFailAllocations(-1);
    EXPECT_TRUE(compilerOutOfMemory());
    // This small key would be accepted otherwise, as the last line shows; it fails here because of
    // the flag left by the big one.
    EXPECT_EQ(map.insert(key, &v), nullptr);  // refuses while the flag is set
    compilerClearOutOfMemory();
    EXPECT_NE(map.insert(key, &v), nullptr);
}

TEST(TypedKeyMap, IntegerKeysAreSupported) {
    // For kind 0 the map is given a pointer to the integer, and the value behind it is the key. So
    // a and b clash although they are separate variables.
    TypedKeyMap map(0);
    const uint32_t a = 7, b = 7, c = 8;
    int v = 0;
    ASSERT_NE(map.insert(&a, &v), nullptr);
    EXPECT_EQ(map.insert(&b, &v), nullptr);
    void* value = nullptr;
    EXPECT_NE(map.find(&b, &value), nullptr);
    EXPECT_EQ(map.find(&c, &value), nullptr);
}

}  // namespace

}  // namespace grammar
