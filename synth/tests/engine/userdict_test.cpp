// User dictionaries over the engine's slots, the string hash table behind
// them, the file format and the file search.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "synth/engineobject.h"
#include "synth/filesearch.h"
#include "synth/klatt/audiocontext.h"
#include "synth/stringhash.h"
#include "synth/userdict.h"
#include "testsupport/bytes.h"
#include "testsupport/tempdir.h"

using namespace synth;
using namespace klatt;

namespace fs = std::filesystem;

namespace {

using testsupport::readText;
using testsupport::testDir;
using testsupport::writeText;

// --- String hash table -------------------------------------------------------------

TEST(StringHash, BucketCounts) {
    // A count of zero or less gives 211 buckets. With makePrime set, 200 climbs to 211 (201 to 210
    // are all composite), 7 is prime already and stays, and 1 and 2 both end at 3. Without the
    // flag 100 is taken as it is.
    const struct {
        int32_t n;
        int makePrime;
        int32_t buckets;
    } cases[] = {{0, 1, 211}, {-5, 1, 211}, {100, 1, 101}, {256, 1, 257}, {200, 1, 211},
                 {2, 1, 3},   {7, 1, 7},    {100, 0, 100}, {1, 1, 3}};
    for (const auto& c : cases) {
        StrHashTable* t = htabCreate(c.n, 1, c.makePrime);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->bucketCount, c.buckets) << c.n << " " << c.makePrime;
        htabFree(t, 1, 1);
    }
}

TEST(StringHash, HashFoldsTheTopNibbleOfSignedBytes) {
    EXPECT_EQ(htabHash(""), 0u);
    EXPECT_EQ(htabHash("a"), 97u);
    // The running hash moves up four bits before a character is added: 97 * 16 = 1552, plus 98
    // gives 1650.
    EXPECT_EQ(htabHash("ab"), 97u * 16 + 98);
    // -1 gives 0xFFFFFFFF; the top nibble is folded down and cleared.
    EXPECT_EQ(htabHash("\xFF"), 0x0FFFFF0Fu);
    // Eight characters push the first one into the top nibble.
    uint32_t h = 0;
    // The same hash computed by hand as a reference. With these letters the fold first acts at the
    // seventh, where h is 0x6789ABC7 and becomes 0x0789ABA7. The eighth leaves 0x089ABAA8.
    for (char c : std::string("abcdefgh")) {
        h = (h << 4) + static_cast<uint32_t>(c);
        const uint32_t g = h & 0xF0000000u;
        // g holds just the top nibble, so XOR with g >> 24 mixes it into bits 4 to 7 and XOR with
        // g itself clears it.
        if (g != 0) h = (h ^ (g >> 24)) ^ g;
    }
    EXPECT_EQ(htabHash("abcdefgh"), h);
    EXPECT_EQ(htabHash("abcdefgh") & 0xF0000000u, 0u);
}

TEST(StringHash, InsertFindDeleteAndIterate) {
    // Three buckets for twenty keys force collisions, so find and delete have to walk the chains
    // and not just look at the bucket heads.
    StrHashTable* t = htabCreate(3, 1, 1);
    ASSERT_NE(t, nullptr);
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 20; ++i) {
        const std::string key = "k" + std::to_string(i);
        // The strings built for the call die at the end of the statement, so heap copies are
        // handed over.
        ASSERT_EQ(htabInsert(t, strdup(key.c_str()), strdup(std::to_string(i * i).c_str())), 1);
        expected[key] = std::to_string(i * i);
    }
    // No duplicate check: the newer node comes first in its bucket.
    ASSERT_EQ(htabInsert(t, strdup("k3"), strdup("new")), 1);
    EXPECT_STREQ(htabFind(t, "k3"), "new");
    EXPECT_EQ(htabFind(t, "k99"), nullptr);
    // One delete takes out one node, the newer "new". The older k3 with 3 * 3 = 9 then shows
    // through again, which is why expected needs no change for the comparison below.
    EXPECT_EQ(htabDelete(t, "k3", 1, 1), 1);
    EXPECT_STREQ(htabFind(t, "k3"), "9");
    EXPECT_EQ(htabDelete(t, "k99", 1, 1), 0);

    std::map<std::string, std::string> seen;
    HashCursor cursor;
    for (HashNode* n = htabFirst(t, &cursor); n != nullptr; n = htabNext(t, &cursor)) seen[n->key] = n->value;
    EXPECT_EQ(seen, expected);
    // Past the end the cursor starts over.
    const HashNode* again = htabNext(t, &cursor);
    HashCursor fresh;
    EXPECT_EQ(again, htabFirst(t, &fresh));
    htabFree(t, 1, 1);

    StrHashTable* empty = htabCreate(0, 1, 1);
    // The cursor was last used on the table freed above. htabFirst has to set it up anew, and both
    // calls must cope with a table that has no nodes at all.
    EXPECT_EQ(htabFirst(empty, &cursor), nullptr);
    EXPECT_EQ(htabNext(empty, &cursor), nullptr);
    htabFree(empty, 1, 1);
}

TEST(StringHash, DeletingTheCursorsNodeKeepsTheIteration) {
    // Three buckets for twelve keys: removed nodes sit at the head, in the
    // middle and at the end of their buckets.
    const struct {
        const char* name;
        // Decides from the running visit number whether the node just visited is deleted. The
        // lambdas capture nothing, so they convert to this plain function pointer.
        bool (*removes)(int visit);
    } cases[] = {{"every node", [](int) { return true; }}, {"every second", [](int visit) { return visit % 2 == 0; }}};
    for (const auto& c : cases) {
        StrHashTable* t = htabCreate(3, 1, 1);
        ASSERT_NE(t, nullptr);
        std::set<std::string> all;
        for (int i = 0; i < 12; ++i) {
            const std::string key = "k" + std::to_string(i);
            ASSERT_EQ(htabInsert(t, strdup(key.c_str()), strdup("v")), 1);
            all.insert(key);
        }
        std::set<std::string> visited, kept;
        HashCursor cursor;
        int visit = 0;
        for (HashNode* n = htabFirst(t, &cursor); n != nullptr; n = htabNext(t, &cursor)) {
            // The key is copied because n may be gone after htabDelete. It also keeps the argument
            // of that call from pointing into the node being removed.
            const std::string key = n->key;
            // insert reports false for a name already in the set, so a node handed out twice fails
            // here, while a skipped one fails at the comparison with all.
            EXPECT_TRUE(visited.insert(key).second) << c.name << " " << key;
            if (c.removes(visit++)) {
                // The cursor goes along so that the delete can move it off the dying node.
                // Otherwise the next htabNext would start from freed memory.
                EXPECT_EQ(htabDelete(t, key.c_str(), 1, 1, &cursor), 1);
            } else {
                kept.insert(key);
            }
        }
        EXPECT_EQ(visited, all) << c.name;
        std::set<std::string> left;
        // A second walk from the start shows what the table really holds: nothing in the first
        // case, and in the second the six keys met at the odd visits 1, 3, 5, 7, 9 and 11.
        for (HashNode* n = htabFirst(t, &cursor); n != nullptr; n = htabNext(t, &cursor)) left.insert(n->key);
        EXPECT_EQ(left, kept) << c.name;
        htabFree(t, 1, 1);
    }
}

// --- Line format -----------------------------------------------------------------------

TEST(DictionaryLine, ParsesKeyAndValue) {
    const struct {
        const char* line;
        bool ok;
        const char* key;
        const char* value;
    } cases[] = {
        {"ka\tki", true, "ka", "ki"},        {"  ka \t \t ki  ", true, "ka", "ki"},
        {"ka\tk\ti", true, "ka", "k i"},  // a TAB inside the value becomes a blank
        {"ka\tki\r", true, "ka", "ki"},   // the CR of a CRLF file is cut
        {"k a\tki", true, "k a", "ki"},   // blanks may stand inside a key
        {"ka\t\r", true, "ka", " "},      // at least one character stays
        {"ka", false, nullptr, nullptr},  // no value
        {"ka\t  ", false, nullptr, nullptr}, {"", false, nullptr, nullptr},
        {" \t \r", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The parser takes a writable buffer, and a TAB inside the value comes back as a blank, so
        // it gets a copy. The literal in c.line stays whole for the messages.
        std::string line = c.line;
        DictLine entry{};
        ASSERT_EQ(dictParseLine(line.data(), &entry), c.ok) << c.line;
        // Refused lines have null for the expected key and value, and comparing a std::string with
        // a null pointer is undefined.
        if (!c.ok) continue;
        // The strings are built from pointer and length, so the test does not depend on a
        // terminator behind the key or the value.
        EXPECT_EQ(std::string(entry.key, static_cast<size_t>(entry.keyLength)), c.key) << c.line;
        EXPECT_EQ(std::string(entry.value, static_cast<size_t>(entry.valueLength)), c.value) << c.line;
    }
}

// --- Dictionaries through the engine's slots ----------------------------------------------

class Dictionary : public ::testing::Test {
protected:
    EngineObject* e = nullptr;
    UserDictionary* d = nullptr;
    std::string dir;

    void SetUp() override {
        // Two conventions meet here: engGetObject answers 1 for success, while initialize and the
        // dictionary slots that return a status answer 0.
        void* out = nullptr;
        ASSERT_EQ(engGetObject(1, &out), 1);
        e = static_cast<EngineObject*>(out);
        ASSERT_EQ(e->initialize(), 0);  // makes inp the dictionary stream
        d = e->dictNew();
        ASSERT_NE(d, nullptr);
        dir = testDir();
    }
    // The dictionary is deleted before the engine that made it is released. A test that has
    // already deleted d must set it to null, which dictDelete accepts.
    void TearDown() override {
        e->dictDelete(d);
        e->release();
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Collects a sub-dictionary into a map. The loop stops at any result but 0, so a bad index (3)
    // looks the same as an empty one (4). A key stored twice would merge here, so use listed() to
    // count entries.
    std::map<std::string, std::string> entries(UserDictionary* dict, int index) {
        std::map<std::string, std::string> all;
        const char* k = nullptr;
        const char* v = nullptr;
        for (int r = e->dictFirst(dict, index, &k, &v); r == 0; r = e->dictNext(dict, index, &k, &v)) all[k] = v;
        return all;
    }
    // Entries the iteration visits, a key stored twice counted twice.
    size_t listed(UserDictionary* dict, int index) {
        size_t count = 0;
        const char* k = nullptr;
        const char* v = nullptr;
        for (int r = e->dictFirst(dict, index, &k, &v); r == 0; r = e->dictNext(dict, index, &k, &v)) ++count;
        return count;
    }
};

TEST_F(Dictionary, UpdateSaveAndLoadBack) {
    EXPECT_EQ(e->dictUpdate(d, 0, "ka", "ki"), 0);
    EXPECT_STREQ(e->dictLookup(d, 0, "ka"), "ki");
    const std::string file = path("one.txt");
    EXPECT_EQ(e->dictSave(d, 0, file.c_str()), 0);
    EXPECT_EQ(readText(file), "ka\tki\n");

    // Loading into a second dictionary proves that the value comes from the file and not from the
    // entry still held by d.
    UserDictionary* fresh = e->dictNew();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(e->dictLoad(fresh, 0, file.c_str()), 0);
    EXPECT_STREQ(e->dictLookup(fresh, 0, "ka"), "ki");
    EXPECT_EQ(e->dictLookup(fresh, 1, "ka"), nullptr);  // sub-dictionaries are separate
    e->dictDelete(fresh);
}

TEST_F(Dictionary, RoundTripKeepsEveryEntry) {
    const std::map<std::string, std::string> words = {{"ka", "ki"},     {"kiku", "ka ku"}, {"a", "i.u"},
                                                      {"yuki", "|ku|"}, {"k a", "u"},      {"iiii", "y"}};
    for (const auto& [k, v] : words) ASSERT_EQ(e->dictUpdate(d, 2, k.c_str(), v.c_str()), 0);
    const std::string file = path("round.txt");
    ASSERT_EQ(e->dictSave(d, 2, file.c_str()), 0);
    UserDictionary* back = e->dictNew();
    // Saved from sub-dictionary 2 and loaded into 1: the file holds only key and value lines, so
    // the caller picks the place on loading.
    ASSERT_EQ(e->dictLoad(back, 1, file.c_str()), 0);
    EXPECT_EQ(entries(back, 1), words);
    e->dictDelete(back);
}

TEST_F(Dictionary, LoadingTheFixtures) {
    const std::string longKey(200, 'k');
    const std::string longLine = "ka\t" + std::string(800, 'a');
    // A load returns 0 for all of these files, even when lines are dropped. In "foreign" the x in
    // a key and the z in a value each cost the whole line, and in "novalue" the two lines without
    // a value are skipped.
    const struct {
        const char* name;
        std::string bytes;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"valid", "ka\tki\nku\tka ka\n\n  yu\tki\n", {{"ka", "ki"}, {"ku", "ka ka"}, {"yu", "ki"}}},
        {"crlf", "ka\tki\r\nku\tka ka\r\n\r\nyu\tki\r\n", {{"ka", "ki"}, {"ku", "ka ka"}, {"yu", "ki"}}},
        {"foreign", "ka\tki\nkx\tki\nku\tkz\nyu\tki\n", {{"ka", "ki"}, {"yu", "ki"}}},
        {"longkey", longKey + "\tka\n", {{longKey.substr(0, 128), "ka"}}},
        {"nonewline", "ka\tki\nku\tka", {{"ka", "ki"}, {"ku", "ka"}}},
        // The whole line is one entry; the value is cut to 512 characters.
        {"longline", longLine + "\nku\tki\n", {{"ka", std::string(512, 'a')}, {"ku", "ki"}}},
        {"twice", "ka\tki\nka\tku\n", {{"ka", "ku"}}},
        {"novalue", "ka\nki\t\nku\tka\n", {{"ku", "ka"}}},
    };
    for (const auto& c : cases) {
        const std::string file = path(std::string(c.name) + ".txt");
        writeText(file, c.bytes);
        // A new dictionary for each file keeps the count below free of entries from earlier cases.
        UserDictionary* dict = e->dictNew();
        ASSERT_EQ(e->dictLoad(dict, 0, file.c_str()), 0) << c.name;
        for (const auto& [k, v] : c.expected) {
            const char* found = e->dictLookup(dict, 0, k.c_str());
            // Stops before the comparison, because a null result must not be compared with a
            // std::string.
            ASSERT_NE(found, nullptr) << c.name << " " << k;
            EXPECT_EQ(found, v) << c.name;
        }
        EXPECT_EQ(listed(dict, 0), c.expected.size()) << c.name;  // a key loaded twice is one entry
        e->dictDelete(dict);
    }
}

TEST_F(Dictionary, ALoadedKeyReplacesTheEarlierValue) {
    const std::string file = path("again.txt");
    writeText(file, "ka\tki\nku\ta\nka\tku\n");
    // Stored before the load, so ku checks replacement across an update and a load, while ka
    // checks it within one file.
    ASSERT_EQ(e->dictUpdate(d, 0, "ku", "i"), 0);
    ASSERT_EQ(e->dictLoad(d, 0, file.c_str()), 0);
    EXPECT_EQ(entries(d, 0), (std::map<std::string, std::string>{{"ka", "ku"}, {"ku", "a"}}));
    // Four writes, one from the update and three from the file, must end as two entries. The map
    // above could not show a leftover duplicate.
    EXPECT_EQ(listed(d, 0), 2u);
    // One entry per key: an update replaces it and a removal leaves none.
    ASSERT_EQ(e->dictUpdate(d, 0, "ka", "u"), 0);
    EXPECT_STREQ(e->dictLookup(d, 0, "ka"), "u");
    // A null value removes the key. The hash table itself accepts duplicates, so if loading had
    // left the older ka node in place, its value would turn up again in the next lookup.
    ASSERT_EQ(e->dictUpdate(d, 0, "ka", nullptr), 0);
    EXPECT_EQ(e->dictLookup(d, 0, "ka"), nullptr);
    EXPECT_EQ(entries(d, 0), (std::map<std::string, std::string>{{"ku", "a"}}));
    EXPECT_EQ(listed(d, 0), 1u);
}

TEST_F(Dictionary, LoadResultsAndTableSize) {
    // Result 1 means that the file could not be opened and 3 a bad argument. The next call has
    // both faults and gets 3, so the arguments count first.
    EXPECT_EQ(e->dictLoad(d, 0, path("missing.txt").c_str()), 1);
    EXPECT_EQ(e->dictLoad(nullptr, 0, path("missing.txt").c_str()), 3);
    EXPECT_EQ(e->dictLoad(d, 0, nullptr), 3);
    const std::string empty = path("empty.txt");
    writeText(empty, "");
    EXPECT_EQ(e->dictLoad(d, 0, empty.c_str()), 0);
    // An empty file is a success but makes no table, so code that reads subs[].table has to expect
    // null.
    EXPECT_EQ(d->subs[0].table, nullptr);

    // 3000 bytes: 200 buckets, made prime.
    std::string bytes;
    while (bytes.size() < 3000) bytes += "ka\tki\n";
    // The line has 6 bytes, so 500 of them make exactly 3000 and no line is cut. 3000 / 15 = 200,
    // and the next prime is 211.
    bytes.resize(3000);
    const std::string big = path("big.txt");
    writeText(big, bytes);
    EXPECT_EQ(e->dictLoad(d, 1, big.c_str()), 0);
    ASSERT_NE(d->subs[1].table, nullptr);
    EXPECT_EQ(d->subs[1].table->bucketCount, 211);

    // A tiny file: size / 15 is 0, so 256 buckets, made prime.
    const std::string tiny = path("tiny.txt");
    writeText(tiny, "a\ti\n");
    EXPECT_EQ(e->dictLoad(d, 2, tiny.c_str()), 0);
    EXPECT_EQ(d->subs[2].table->bucketCount, 257);
}

TEST_F(Dictionary, BadArgumentsAndIndexes) {
    const char* k = nullptr;
    const char* v = nullptr;
    // The valid indexes are 0 to 2. The values -1 and 3 lie just outside that range, and 100 lies
    // far outside.
    for (int index : {-1, 3, 100}) {
        EXPECT_EQ(e->dictUpdate(d, index, "ka", "ki"), 3) << index;
        EXPECT_EQ(e->dictLoad(d, index, path("x").c_str()), 3) << index;
        EXPECT_EQ(e->dictSave(d, index, path("x").c_str()), 3) << index;
        EXPECT_EQ(e->dictFirst(d, index, &k, &v), 3) << index;
        EXPECT_EQ(e->dictNext(d, index, &k, &v), 3) << index;
        // A lookup has no result code, so a bad index looks the same as a missing key.
        EXPECT_EQ(e->dictLookup(d, index, "ka"), nullptr) << index;
    }
    EXPECT_EQ(e->dictUpdate(nullptr, 0, "ka", "ki"), 3);
    EXPECT_EQ(e->dictUpdate(d, 0, nullptr, "ki"), 3);
    EXPECT_EQ(e->dictSave(nullptr, 0, path("x").c_str()), 3);
    EXPECT_EQ(e->dictSave(d, 0, nullptr), 3);
    EXPECT_EQ(e->dictFirst(nullptr, 0, &k, &v), 3);
    EXPECT_EQ(e->dictNext(nullptr, 0, &k, &v), 3);
    EXPECT_EQ(e->dictLookup(nullptr, 0, "ka"), nullptr);
    EXPECT_EQ(e->dictSave(d, 0, (dir + "/no/such/dir/x.txt").c_str()), 1);
    // TearDown relies on this when a test has set d to null.
    EXPECT_EQ(e->dictDelete(nullptr), 0);
}

TEST_F(Dictionary, UpdateReplacesCutsAndDeletes) {
    EXPECT_EQ(e->dictUpdate(d, 0, "ka", "ki"), 0);
    EXPECT_EQ(e->dictUpdate(d, 0, "ka", "ku"), 0);
    EXPECT_EQ(entries(d, 0), (std::map<std::string, std::string>{{"ka", "ku"}}));
    // With no file size to go by, the first update makes the table with 256 buckets raised to the
    // prime 257, as for a tiny file.
    EXPECT_EQ(d->subs[0].table->bucketCount, 257);
    EXPECT_EQ(e->dictUpdate(d, 0, "ka", nullptr), 0);
    EXPECT_EQ(e->dictLookup(d, 0, "ka"), nullptr);
    // Removing a key that is not there counts as success.
    EXPECT_EQ(e->dictUpdate(d, 0, "gone", nullptr), 0);

    // Both lengths are over the limits, 128 for a key and 512 for a value. Updates cut them just
    // as loading does.
    const std::string key(300, 'a');
    const std::string value(600, 'k');
    EXPECT_EQ(e->dictUpdate(d, 1, key.c_str(), value.c_str()), 0);
    EXPECT_EQ(e->dictLookup(d, 1, key.substr(0, 128).c_str()), value.substr(0, 512));
    // The 300 characters are cut to the same 128 again, so this hits the existing entry. Without
    // the cut before the search there would be two.
    EXPECT_EQ(e->dictUpdate(d, 1, key.c_str(), "i"), 0);  // replaces the cut key
    EXPECT_EQ(entries(d, 1).size(), 1u);
    EXPECT_EQ(e->dictLookup(d, 1, ""), nullptr);
}

TEST_F(Dictionary, IterationEndsWithFourAndStartsOver) {
    const char* k = nullptr;
    const char* v = nullptr;
    EXPECT_EQ(e->dictFirst(d, 0, &k, &v), 4);  // no table yet
    // Without a table dictNext gives the same end result as dictFirst, so a caller needs no check
    // of its own.
    EXPECT_EQ(e->dictNext(d, 0, &k, &v), 4);
    ASSERT_EQ(e->dictUpdate(d, 0, "ka", "ki"), 0);
    ASSERT_EQ(e->dictUpdate(d, 0, "ku", "ka"), 0);
    // Removing both entries leaves the table in place but empty, a different state from the
    // missing table above with the same result 4.
    ASSERT_EQ(e->dictUpdate(d, 0, "ka", nullptr), 0);
    ASSERT_EQ(e->dictUpdate(d, 0, "ku", nullptr), 0);
    EXPECT_EQ(e->dictFirst(d, 0, &k, &v), 4);  // a table without entries

    ASSERT_EQ(e->dictUpdate(d, 0, "ka", "ki"), 0);
    ASSERT_EQ(e->dictUpdate(d, 0, "ku", "ka"), 0);
    ASSERT_EQ(e->dictFirst(d, 0, &k, &v), 0);
    // Copied, because the next call overwrites k.
    const std::string first = k;
    ASSERT_EQ(e->dictNext(d, 0, &k, &v), 0);
    EXPECT_NE(std::string(k), first);
    EXPECT_EQ(e->dictNext(d, 0, &k, &v), 4);
    // The call after a 4 begins again at the first entry, so a loop must stop at the 4 and not
    // call on.
    ASSERT_EQ(e->dictNext(d, 0, &k, &v), 0);
    EXPECT_EQ(std::string(k), first);
}

TEST_F(Dictionary, RemovingTheVisitedEntryKeepsTheIteration) {
    std::map<std::string, std::string> all;
    for (const char* key : {"ka", "ki", "ku", "kya", "kyu", "a", "i", "u"}) {
        ASSERT_EQ(e->dictUpdate(d, 1, key, "a"), 0);
        all[key] = "a";
    }
    std::map<std::string, std::string> visited;
    const char* k = nullptr;
    const char* v = nullptr;
    for (int r = e->dictFirst(d, 1, &k, &v); r == 0; r = e->dictNext(d, 1, &k, &v)) {
        visited[k] = v;
        // dictUpdate takes no cursor, so the dictionary itself must keep its position valid when
        // the entry just visited goes away. The key is copied first because k may point into that
        // entry. The temporary lives until the call is done.
        ASSERT_EQ(e->dictUpdate(d, 1, std::string(k).c_str(), nullptr), 0);
    }
    EXPECT_EQ(visited, all);
    EXPECT_EQ(e->dictFirst(d, 1, &k, &v), 4);
}

TEST_F(Dictionary, DeletingTheActiveDictionaryClearsIt) {
    UserDictionary* other = e->dictNew();
    EXPECT_EQ(e->dictGetActive(), nullptr);
    EXPECT_EQ(e->dictSetActive(other), 0);
    EXPECT_EQ(e->dictGetActive(), other);
    EXPECT_EQ(e->dictDelete(d), 0);  // not the active one
    // Keeps TearDown from deleting the same dictionary a second time.
    d = nullptr;
    EXPECT_EQ(e->dictGetActive(), other);
    // Deleting the active dictionary must also reset the engine's pointer, or dictGetActive would
    // hand out freed memory.
    EXPECT_EQ(e->dictDelete(other), 0);
    EXPECT_EQ(e->dictGetActive(), nullptr);
}

TEST_F(Dictionary, SelectingTheDictionaryStream) {
    ProgramInstance* pi = e->instance;
    EXPECT_EQ(pi->audio->dictionaryStream, 1);
    EXPECT_EQ(dictSelectStream(pi, nullptr), 3);
    EXPECT_EQ(dictSelectStream(pi, ""), 3);
    // An unknown name is refused without touching the selection, as are a null and an empty one:
    // the stream stays 1.
    EXPECT_EQ(dictSelectStream(pi, "nostream"), 3);
    EXPECT_EQ(pi->audio->dictionaryStream, 1);
    EXPECT_EQ(dictSelectStream(pi, "Ms"), 3);  // found but not a symbol stream: stored anyway
    EXPECT_EQ(pi->audio->dictionaryStream, 3);
    EXPECT_EQ(dictSelectStream(pi, "phone"), 0);
    EXPECT_EQ(pi->audio->dictionaryStream, 2);
    TypedSlot a{}, b{}, c{};
    // 9 is none of the values expected below, so a slot that is not written shows up.
    a.value.i16 = b.value.i16 = c.value.i16 = 9;
    // Brings the selection back from 2 to 1 and fills the three slots with 0, 1 and 2.
    EXPECT_EQ(setDictionaryStream(pi, &a, &b, &c), 0);
    EXPECT_EQ(pi->audio->dictionaryStream, 1);
    EXPECT_EQ(a.value.i16, 0);
    EXPECT_EQ(b.value.i16, 1);
    EXPECT_EQ(c.value.i16, 2);
}

TEST(DictionaryBeforeInitialize, LoadsNothingWithoutADictionaryStream) {
    void* out = nullptr;
    ASSERT_EQ(engGetObject(1, &out), 1);
    auto* e = static_cast<EngineObject*>(out);
    const std::string dir = testDir();
    const std::string file = dir + "/dict.txt";
    writeText(file, "ka\tki\n");
    UserDictionary* d = e->dictNew();
    ASSERT_NE(d, nullptr);
    // Without initialize() there is no stream to check the characters against, so the valid line
    // is dropped and the load still reports 0. A caller can't tell from the result that nothing
    // came in.
    EXPECT_EQ(e->dictLoad(d, 0, file.c_str()), 0);
    EXPECT_EQ(e->dictLookup(d, 0, "ka"), nullptr);
    EXPECT_EQ(e->dictLoad(d, 0, (dir + "/missing").c_str()), 1);
    // Updates do not check characters and work at any time.
    EXPECT_EQ(e->dictUpdate(d, 0, "xyz", "q"), 0);
    // Loading drops lines with an x even on an initialized engine, as the "foreign" file shows,
    // but an update stores them.
    EXPECT_STREQ(e->dictLookup(d, 0, "xyz"), "q");
    e->dictDelete(d);
    e->release();
}

TEST(DictionaryBeforeInitialize, DictionaryWithoutProgramInstanceLoadsNothing) {
    // An engine whose program instance could not be made still hands out
    // dictionaries (the dictionary slots are direct); they have no owner.
    const std::string dir = testDir();
    const std::string file = dir + "/dict.txt";
    writeText(file, "ka\tki\n");
    // The null owner stands for the missing program instance. Loading then yields nothing, while
    // update, lookup and save work without an owner.
    UserDictionary* d = dictCreate(nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dictLoad(d, 0, file.c_str()), 0);
    EXPECT_EQ(dictLookup(d, 0, "ka"), nullptr);
    EXPECT_EQ(dictUpdate(d, 0, "ka", "ki"), 0);
    EXPECT_STREQ(dictLookup(d, 0, "ka"), "ki");
    EXPECT_EQ(dictSave(d, 0, file.c_str()), 0);
    EXPECT_EQ(readText(file), "ka\tki\n");
    EXPECT_EQ(dictDestroy(d), 0);
}

// --- File search ------------------------------------------------------------------------

class FileSearch : public ::testing::Test {
protected:
    std::string dir;
    fs::path saved;
    // The current directory belongs to the whole process. It is saved here and put back in
    // TearDown, which also runs after a failed ASSERT, so later tests are not left in a temporary
    // directory.
    void SetUp() override {
        dir = testDir();
        saved = fs::current_path();
    }
    void TearDown() override { fs::current_path(saved); }
};

TEST_F(FileSearch, NamesWithADirectoryAreUsedAsGiven) {
    const std::string file = dir + "/words.txt";
    writeText(file, "12345");
    char found[FS_PATH_MAX + 1] = {};
    EXPECT_EQ(findOnSearchPath(file.c_str(), found), 1);
    EXPECT_STREQ(found, file.c_str());
    // Without a buffer the call only answers whether the file exists.
    EXPECT_EQ(findOnSearchPath(file.c_str(), nullptr), 1);
    EXPECT_EQ(fileSizeOnPath(file.c_str(), found), 5);
    EXPECT_EQ(findOnSearchPath((dir + "/none.txt").c_str(), found), 0);
    // A missing file gives -1, which cannot be mistaken for a size.
    EXPECT_EQ(fileSizeOnPath((dir + "/none.txt").c_str(), found), -1);
    EXPECT_EQ(findOnSearchPath(dir.c_str(), found), 0);  // a directory is no file
    EXPECT_EQ(findOnSearchPath("", found), 0);
    EXPECT_EQ(findOnSearchPath(nullptr, found), 0);
}

TEST_F(FileSearch, BareNamesAreFoundInTheCurrentDirectoryOnly) {
    writeText(dir + "/bare_words.txt", "ab");
    fs::current_path(dir);
    char found[FS_PATH_MAX + 1] = {};
    EXPECT_EQ(findOnSearchPath("bare_words.txt", found), 1);
    // The system reports the current directory with symbolic links resolved, so the expected path
    // has to be made canonical too.
    EXPECT_EQ(fs::path(found), fs::canonical(dir) / "bare_words.txt");
    EXPECT_EQ(fileSizeOnPath("bare_words.txt", found), 2);
    // Never the program's search path.
    EXPECT_EQ(findOnSearchPath("sh", found), 0);
}

TEST_F(FileSearch, APathTooLongIsNotFound) {
    // The path grows by short names because file systems limit the length of a single name as well
    // as that of the path.
    std::string deep = dir;
    while (deep.size() < FS_PATH_MAX) deep += "/dddddddddddddddddddddddddddddd";
    fs::create_directories(deep);
    const std::string file = deep + "/w.txt";
    // The file really exists, so the 0 and -1 below come from the length of its path alone.
    writeText(file, "x");
    char found[FS_PATH_MAX + 1] = {};
    EXPECT_EQ(findOnSearchPath(file.c_str(), found), 0);
    EXPECT_EQ(fileSizeOnPath(file.c_str(), found), -1);
    fs::current_path(deep);
    // The bare name is short, but joined with the current directory it is over the limit and is
    // refused as well.
    EXPECT_EQ(findOnSearchPath("w.txt", found), 0);
}

}  // namespace
