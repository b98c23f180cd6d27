// User dictionaries: the skip list, key normalisation and reading rules,
// the object's word operations and their codes, and the file: byte layout,
// round trips and a loader that refuses what save could not have written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "failingnew.h"
#include "testsupport/bytes.h"
#include "testsupport/tempdir.h"
#include "textanalysis/romobject.h"
#include "textanalysis/userdict.h"
#include "textanalysis/userdictaccess.h"
#include "textanalysis/userdictfile.h"
#include "textanalysis/userdictwords.h"
#include "textfixture.h"

namespace dic {
namespace {

// Checks user dictionaries from the inside out: the skip list against a std::map, then reading and
// key parsing, the word calls with their codes, the file image, and last the whole path through
// RomObject into the analysis. Most tests add words in Shift-JIS through add and read them back
// through lookup or entries. Two helpers carry the structural checks: expectWellFormed walks the
// links at each level, and image gives the saved bytes for exact comparison. Seeds are fixed, so
// the drawn levels and the generated keys repeat from run to run.
constexpr int32_t kShiftJis = 0x80000;
constexpr int32_t kEucJp = 0x80100;

using testsupport::Bytes;

// The pointer is good only as long as the string lives; a temporary passed here lasts until the
// end of the full expression, which is enough for a direct call argument.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// An empty reading still goes in as a non-null pointer with length 0. Deleting a word needs a null
// reading, so the tests that delete call userDictAddWord themselves.
int32_t add(RomUserDictionary& dict, const std::string& key, const std::string& reading, int32_t kind = 0) {
    return userDictAddWord(dict, key.data(), static_cast<int32_t>(key.size()), reading.data(),
                           static_cast<int32_t>(reading.size()), kind, kShiftJis);
}

// The reading stored for the key, or "<5>" etc. for a result other than 0.
std::string lookup(RomUserDictionary& dict, const std::string& key) {
    const char* reading = nullptr;
    int32_t length = 0;
    int32_t kind = -1;
    const int32_t r =
        userDictLookupWord(dict, key.data(), static_cast<int32_t>(key.size()), &reading, &length, &kind, kShiftJis);
    // The code comes back as text, so one string comparison covers both outcomes: "<5>" is a key
    // that is not there, a negative number a key that was refused.
    if (r != 0) return "<" + std::to_string(r) + ">";
    return std::string(reading, static_cast<size_t>(length));
}

// Keys in enumeration order, each with its reading.
std::vector<std::pair<std::string, std::string>> entries(RomUserDictionary& dict) {
    std::vector<std::pair<std::string, std::string>> out;
    // The position of the walk is kept in the dictionary, not in the caller, hence the non-const
    // parameter. Calling this in the middle of another enumeration would move that one too.
    for (const SkipListNode* n = dict.firstNode(); n != nullptr; n = dict.nextNode()) {
        out.emplace_back(std::string(n->entry().written.data(), n->entry().written.length()),
                         std::string(n->entry().reading.data(), n->entry().reading.length()));
    }
    return out;
}

// The bytes are copied because the buffer belongs to the local UserDictImage and goes with it.
Bytes image(const RomUserDictionary& dict) {
    UserDictImage out;
    EXPECT_TRUE(serialiseUserDictionary(dict, &out));
    return Bytes(out.bytes.get(), out.bytes.get() + out.size);
}

// Every level's chain is in key order and holds exactly the nodes of that level.
void expectWellFormed(const RomUserDictionary& dict) {
    // Starts at 1 because nodeCount includes the head, which the walk over level 0 does not visit.
    int count = 1;
    for (const SkipListNode* n = dict.head().link(0); n != nullptr; n = n->link(0)) {
        ++count;
        EXPECT_LE(n->level(), dict.currentLevel());
        const SkipListNode* next = n->link(0);
        if (next != nullptr) {
            // Strictly less, so two nodes with the same key fail here as well as two in the wrong
            // order.
            EXPECT_LT(compareKeys(n->key(), n->keyLength(), next->key(), next->keyLength()), 0);
        }
    }
    EXPECT_EQ(count, dict.nodeCount());
    for (int l = 1; l <= kUserMaxLevel; ++l) {
        // Follows level 0 alongside the chain of level l. Nodes passed over between two links must
        // be of a lower level, or the chain has missed one of its own.
        const SkipListNode* below = dict.head().link(0);
        for (const SkipListNode* n = dict.head().link(l); n != nullptr; n = n->link(l)) {
            while (below != nullptr && below != n) {
                EXPECT_LT(below->level(), l);
                below = below->link(0);
            }
            // A link that goes backwards or repeats a node lets the level 0 walk run to its end,
            // so below is null here. The assertion has to stop the function before below is
            // followed on the next line.
            ASSERT_EQ(below, n) << "level " << l << " skips out of order";
            below = below->link(0);
        }
        // The head has a link at a level exactly when that level is in use: with a current level
        // of 2, links 1 and 2 are set and 3 upwards are null.
        EXPECT_EQ(dict.head().link(l) == nullptr, l > dict.currentLevel()) << l;
    }
}

TEST(DicUserDictSkipList, KeepsKeyOrderThroughInsertAndRemove) {
    auto dict = RomUserDictionary::create(7);
    ASSERT_TRUE(dict);
    std::mt19937 random(11);
    // std::string compares its characters as unsigned bytes, so the map gives the order expected
    // of the list even for Shift-JIS lead bytes of 0x80 and above.
    std::map<std::string, std::string> model;
    for (int i = 0; i < 400; ++i) {
        std::string key = test::sjis("ア");
        // One to four kana, fixed by their number alone: a draw of 3 gives イカイカ. With the 26
        // letters added below, that makes 104 different keys for 400 rounds, so replacing a word
        // and deleting one that exists both come up.
        for (int k = static_cast<int>(random() % 4); k >= 0; --k) key += test::sjis(k % 2 ? "イ" : "カ");
        // The two bytes run from 0x8260 to 0x8279, full-width Ａ to Ｚ. The keys are thus full-width
        // from the start and are stored as the model holds them.
        key += std::string(1, static_cast<char>(0x82)) + static_cast<char>(0x60 + random() % 26);
        const std::string reading = test::sjis(i % 2 ? "か" : "き^く");
        // About a third of the rounds delete. Deleting an absent key must also return 0, just as
        // erase on the model does nothing then.
        if (random() % 3 == 0) {
            ASSERT_EQ(userDictAddWord(*dict, key.data(), static_cast<int32_t>(key.size()), nullptr, 0, 0, kShiftJis),
                      0);
            model.erase(key);
        } else {
            ASSERT_EQ(add(*dict, key, reading), 0);
            model[key] = reading;
        }
    }
    expectWellFormed(*dict);
    const std::vector<std::pair<std::string, std::string>> expected(model.begin(), model.end());
    EXPECT_EQ(entries(*dict), expected);
    for (const auto& [key, reading] : model) EXPECT_EQ(lookup(*dict, key), reading);
    // Removing everything brings the level back to 0.
    for (const auto& entry : model) dict->remove(bytesOf(entry.first), entry.first.size());
    // Only the head is left, and it counts as one node.
    EXPECT_EQ(dict->nodeCount(), 1);
    EXPECT_EQ(dict->currentLevel(), 0);
}

TEST(DicUserDictSkipList, LevelsRiseOneAtATimeAndFollowTheQuarterRule) {
    LevelSource source(3);
    int counts[kUserMaxLevel + 1] = {};
    // A draw above kUserMaxLevel would write past the array, so the counting itself relies on the
    // range of draw.
    for (int i = 0; i < 40000; ++i) ++counts[source.draw()];
    // P(level >= k) = 4^-k.
    EXPECT_NEAR(counts[0] / 40000.0, 0.75, 0.02);
    // Exactly level 1 is 1/4 - 1/16 = 0.1875, and exactly level 0 is 1 - 1/4 = 0.75. Over 40000
    // draws the standard deviation is about 0.002, so the tolerance of 0.02 is wide.
    EXPECT_NEAR(counts[1] / 40000.0, 0.1875, 0.02);
    auto dict = RomUserDictionary::create(5);
    ASSERT_EQ(add(*dict, "A", test::sjis("あ")), 0);
    // The list starts at level 0, and the first word may lift it by one at most, however high the
    // level drawn for it.
    EXPECT_LE(dict->currentLevel(), 1);
}

TEST(DicUserDictSkipList, RemovingTheCursorNodeKeepsEnumerationGoing) {
    auto dict = RomUserDictionary::create(1);
    for (const char* key : {"A", "B", "C"}) ASSERT_EQ(add(*dict, key, test::sjis("え")), 0);
    ASSERT_NE(dict->firstNode(), nullptr);
    // remove takes the key in its stored form, so the A added in half width has to be named here
    // as the two bytes of full-width Ａ.
    dict->remove(bytesOf(test::sjis("Ａ")), 2);
    const SkipListNode* next = dict->nextNode();
    // The cursor stood on the removed node. The enumeration must go on with its successor, neither
    // ending early nor following a node that is gone.
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(std::string(next->entry().written.data()), test::sjis("Ｂ"));
}

// One reading with what the parser must make of it. codes holds one byte per mora, and accent 0
// means that no mora carries the accent.
struct ReadingCase {
    const char* reading;
    int morae;  // 0: refused
    int accent;
    std::vector<uint8_t> codes;
};

TEST(DicUserDictReading, CountsMoraeAndPlacesTheAccent) {
    // The accent is the mora the ^ follows, but after っ or ー it moves back to the mora before:
    // がっ^こう and コー^ヒー both give 1, not 2. A small vowel may join the kana before it, as in ふぁ with
    // its single code, while いぇ stays two morae. The code of ー depends on what precedes it, 244
    // after コ and 241 after ヒ, and ヶ shares 160 with が. Only the ASCII ^ is a mark; the full-width
    // one makes the reading invalid.
    const ReadingCase cases[] = {
        {"は^し", 2, 1, {72, 25}},
        {"きょう", 2, 0, {12, 250}},
        {"がっ^こう", 4, 1, {160, 253, 4, 250}},
        {"コー^ヒー", 4, 1, {4, 244, 73, 241}},
        {"^あ", 1, 0, {248}},
        {"ヴァ^ヵヶ", 3, 1, {200, 0, 160}},
        {"ふぁ", 1, 0, {88}},
        {"いぇ", 2, 0, {249, 251}},
        {"ABC", 0, 0, {}},
        {"は し", 0, 0, {}},
        {"^", 0, 0, {}},
        {"", 0, 0, {}},
        {"＾あ", 0, 0, {}},
    };
    for (const ReadingCase& c : cases) {
        const std::string reading = test::sjis(c.reading);
        KanaReading r;
        const bool ok = parseKanaReading(bytesOf(reading), reading.size(), &r);
        // A morae value of 0 in the table stands for refusal, so this one comparison checks both
        // directions; the other fields of such a row are not looked at.
        ASSERT_EQ(ok, c.morae > 0) << c.reading;
        if (!ok) continue;
        EXPECT_EQ(r.count, c.morae) << c.reading;
        EXPECT_EQ(r.accent, c.accent) << c.reading;
        EXPECT_EQ(std::vector<uint8_t>(r.codes, r.codes + r.count), c.codes) << c.reading;
    }
}

TEST(DicUserDictReading, LimitsOfBytesAndMorae) {
    KanaReading r;
    std::string reading;
    for (int i = 0; i < 25; ++i) reading += test::sjis("か");
    EXPECT_TRUE(parseKanaReading(bytesOf(reading), reading.size(), &r));  // 50 bytes, 25 morae
    EXPECT_EQ(r.count, 25);
    // The mark takes a byte but no mora: 25 kana of two bytes and one ^ make 51 bytes, still
    // accepted, with the accent on the last mora.
    EXPECT_TRUE(parseKanaReading(bytesOf(reading + "^"), 51, &r));
    EXPECT_EQ(r.accent, 25);
    // Every mora takes two bytes, so the byte limit also keeps the 25 morae.
    EXPECT_FALSE(parseKanaReading(bytesOf(reading + "^^"), 52, &r));
    // 26 kana make 52 bytes.
    const std::string more = reading + test::sjis("か");
    EXPECT_FALSE(parseKanaReading(bytesOf(more), more.size(), &r));
}

TEST(DicUserDictReading, RecordCarriesLengthMoraeAccentAndKind) {
    const std::string reading = test::sjis("は^し");
    // The kind only chooses the last three bytes of the record; the morae and the accent are the
    // same in the four rows.
    const struct {
        int32_t kind;
        uint8_t info0, info1, wordClass;
    } kinds[] = {{0, 0, 0, 0}, {1, 24, 0, 0}, {2, 88, 1, 126}, {3, 189, 16, 1}};
    for (const auto& k : kinds) {
        uint8_t record[kUserRecordBytes];
        // The 6 is the key's length in bytes; the record's first byte holds it in characters, 3.
        // Then come the mora count, the codes from byte 2 on, the accent at byte 27 and the three
        // bytes of the kind at 28 to 30, which makes 31 in all.
        ASSERT_TRUE(makeReadingRecord(bytesOf(reading), reading.size(), k.kind, 6, record));
        const uint8_t expected[kUserRecordBytes] = {3, 2, 72, 25, 0, 0, 0,       0,       0,          0, 0,
                                                    0, 0, 0,  0,  0, 0, 0,       0,       0,          0, 0,
                                                    0, 0, 0,  0,  0, 1, k.info0, k.info1, k.wordClass};
        EXPECT_EQ(0, std::memcmp(record, expected, sizeof expected)) << k.kind;
    }
    uint8_t record[kUserRecordBytes];
    // Kinds run from 0 to 3, so 4 and -1 are the nearest values outside at either end.
    EXPECT_FALSE(makeReadingRecord(bytesOf(reading), reading.size(), 4, 6, record));
    EXPECT_FALSE(makeReadingRecord(bytesOf(reading), reading.size(), -1, 6, record));
}

TEST(DicUserDictKeys, NormaliseToFullWidth) {
    // Half-width katakana merge with a following voicing mark, so B6 DE becomes the one character
    // ガ. A control character such as 0x01 is dropped, and a key with nothing else in it is refused
    // as empty. Blanks, tabs and newlines are not dropped but refuse the whole key. The literal
    // with 0x01 is split because the b after it would otherwise be read as a further hex digit.
    const struct {
        std::string key;
        const char* normalised;  // null: refused
    } cases[] = {
        {"ABC", "ＡＢＣ"},
        {test::sjis("ＡＢＣ"), "ＡＢＣ"},
        {"\xB6\xDE\xCA\xDF\xA1", "ガパ。"},  // half-width katakana with their marks
        {"a\x01"
         "b",
         "ａｂ"},
        {"A B", nullptr},
        {"A\tB", nullptr},
        {test::sjis("Ａ　Ｂ"), nullptr},
        {"A\n", nullptr},
        {"\x01", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        uint8_t out[kUserMaxWrittenBytes];
        const int n = normaliseKey(bytesOf(c.key), c.key.size(), out);
        if (c.normalised == nullptr) {
            EXPECT_EQ(n, -1) << c.key;
            continue;
        }
        // The lower bound of 0 turns an unexpected -1 into an empty string, so the comparison
        // fails and names the key instead of asking for a string of enormous size.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(std::max(n, 0))),
                  test::sjis(c.normalised))
            << c.key;
    }
}

TEST(DicUserDictWords, ResultCodes) {
    auto dict = RomUserDictionary::create(2);
    const std::string reading = test::sjis("えー^びーしー");
    EXPECT_EQ(add(*dict, "A B", reading), kUserRefused);
    // The limit applies to the key as passed in: 32 letters are accepted although they grow to 64
    // bytes in full width, and 33 are not.
    EXPECT_EQ(add(*dict, std::string(33, 'A'), reading), kUserKeyTooLong);
    EXPECT_EQ(add(*dict, std::string(32, 'A'), reading), kUserOk);
    EXPECT_EQ(add(*dict, "ABC", reading, 4), kUserRefused);
    EXPECT_EQ(add(*dict, "ABC", "abc"), kUserRefused);
    // The head and the one word of 32 letters.
    EXPECT_EQ(dict->nodeCount(), 2);  // refused words leave it unchanged
    EXPECT_EQ(add(*dict, "ABC", reading), kUserOk);
    // Half-width and full-width ABC normalise to the same key, so this replaces the reading and
    // adds no node: head, long key and ABC make 3.
    EXPECT_EQ(add(*dict, test::sjis("ＡＢＣ"), test::sjis("あ")), kUserOk);  // the same entry
    EXPECT_EQ(dict->nodeCount(), 3);
    EXPECT_EQ(lookup(*dict, "ABC"), test::sjis("あ"));
    // Looking up checks the key as adding does. A valid key that is absent gives 5, while one that
    // could never have been stored gives the error that adding it would.
    EXPECT_EQ(lookup(*dict, "ABD"), "<5>");
    EXPECT_EQ(lookup(*dict, "A B"), "<-15>");
    EXPECT_EQ(lookup(*dict, std::string(33, 'A')), "<-3>");
    EXPECT_EQ(userDictAddWord(*dict, "ABC", 3, nullptr, 0, 0, kShiftJis), kUserOk);  // deletes
    EXPECT_EQ(lookup(*dict, "ABC"), "<5>");
    EXPECT_EQ(userDictAddWord(*dict, "ABC", 3, nullptr, 0, 0, kShiftJis), kUserOk);  // not present
    EXPECT_EQ(userDictAddWord(*dict, "ABC", 3, "x", 1, 0, 0x12345), kUserRefused);   // unknown encoding
}

TEST(DicUserDictWords, KeysAndReadingsArriveInTheirEncoding) {
    auto dict = RomUserDictionary::create(2);
    // ＡＢ and か^な in EUC-JP.
    const std::string key = "\xA3\xC1\xA3\xC2";
    const std::string reading = "\xA4\xAB^\xA4\xCA";
    // The lengths are bytes in the encoding of the caller. The dictionary keeps Shift-JIS, so the
    // word is then found with a Shift-JIS key and its reading comes back in Shift-JIS.
    ASSERT_EQ(userDictAddWord(*dict, key.data(), 4, reading.data(), 5, 0, kEucJp), 0);
    EXPECT_EQ(lookup(*dict, "AB"), test::sjis("か^な"));
}

TEST(DicUserDictWords, NoMemoryLeavesTheDictionaryAsItWas) {
    auto dict = RomUserDictionary::create(4);
    ASSERT_EQ(add(*dict, "A", test::sjis("あ")), 0);
    // Moves the failure one allocation further each round, from the first one on, until add
    // finishes without meeting it. This covers the allocations of add without the test knowing how
    // many there are.
    for (int n = 0;; ++n) {
        int32_t result;
        {
            // Lives only in the inner block, so that the checks after it can allocate again.
            dictest::FailNothrowAfter fail(n);
            result = add(*dict, "B", test::sjis("い"));
            if (!fail.reached()) {
                ASSERT_EQ(result, 0);
                break;
            }
        }
        // Whichever allocation failed, the caller sees the same code. B must not be found, A must
        // keep its reading, and no half-linked node may be left at a level.
        ASSERT_EQ(result, kUserNoMemory) << n;
        EXPECT_EQ(lookup(*dict, "B"), "<5>");
        EXPECT_EQ(lookup(*dict, "A"), test::sjis("あ"));
        expectWellFormed(*dict);
    }
    EXPECT_EQ(lookup(*dict, "B"), test::sjis("い"));
}

TEST(DicUserDictAccess, DeletedDictionaryDetachesEveryAccess) {
    auto dict = RomUserDictionary::create(1);
    UserDictAccess a;
    UserDictAccess b;
    a.activate(dict.get());
    b.activate(dict.get());
    {
        // This access dies before the dictionary does. Were it still listed, the reset below would
        // reach into an object that no longer exists.
        UserDictAccess c;
        c.activate(dict.get());
    }  // c leaves the dictionary's list as it goes
    // Detaching and attaching again must leave b listed properly, so that it is still told when
    // the dictionary goes.
    b.activate(nullptr);
    b.activate(dict.get());
    dict.reset();
    EXPECT_EQ(a.active(), nullptr);
    EXPECT_EQ(b.active(), nullptr);
}

// The file of one node (key ＡＢ, reading は^し, kind 3) at level 1.
TEST(DicUserDictFile, ByteLayout) {
    auto dict = RomUserDictionary::create(1);
    // The empty dictionary is only its two counts: one node, the head, and level 0. The head's own
    // fields are not written.
    EXPECT_EQ(image(*dict), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));

    // The entry is put together by hand because add draws a level at random, while the bytes below
    // need a node of exactly level 1.
    UserDictEntry entry;
    const std::string reading = test::sjis("は^し");
    ASSERT_TRUE(makeReadingRecord(bytesOf(reading), reading.size(), 3, 4, entry.record));
    entry.recordLength = kUserRecordBytes;
    entry.kind = 3;
    const std::string key = test::sjis("ＡＢ");
    ASSERT_TRUE(entry.written.assign(key.data(), key.size()));
    ASSERT_TRUE(entry.reading.assign(reading.data(), reading.size()));
    // Holds the last node of each level so far. With nothing but nulls the new node is linked from
    // the head.
    SkipListNode* tails[kUserHeadLinks] = {};
    ASSERT_TRUE(dict->appendInOrder(bytesOf(key), key.size(), entry, 1, tails));

    Bytes expected;
    auto u32 = [&](uint32_t v) { endian::append32le(expected, v); };
    auto put = [&](const std::string& s) { expected.insert(expected.end(), s.begin(), s.end()); };
    u32(2);                                          // nodes with the head
    u32(1);                                          // level
    for (int field = 0; field < 5; ++field) u32(0);  // head: no key, record, form, reading; kind 0
    // The head has 17 links, for levels 0 to 16. A link is the number of a node in file order with
    // the head as 0, so 1 means the node below and 0 means the end of the chain.
    u32(17);
    u32(1);
    u32(1);
    for (int l = 2; l < 17; ++l) u32(0);
    u32(4);
    put(key);
    u32(31);
    // The first byte is 2 for the two characters of the key, then two morae, their codes, accent 1
    // at byte 27 and the three bytes that belong to kind 3.
    const uint8_t record[] = {2, 2, 72, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0, 0,
                              0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0, 1, 189, 16, 1};
    expected.insert(expected.end(), record, record + sizeof record);
    u32(4);
    put(key);
    // Two kana of two bytes and the one-byte mark.
    u32(5);
    put(reading);
    u32(3);  // kind
    // A node of level 1 has links at levels 0 and 1; as the last node it ends both chains.
    u32(2);  // links
    u32(0);
    u32(0);
    const Bytes actual = image(*dict);
    EXPECT_EQ(actual, expected) << testsupport::hexDump(actual);

    // Another seed on purpose: the same bytes can come out only if the levels are taken from the
    // file and not drawn again.
    auto loaded = RomUserDictionary::create(9);
    ASSERT_EQ(parseUserDictionary(expected.data(), expected.size(), *loaded), 0);
    EXPECT_EQ(image(*loaded), expected);
}

std::unique_ptr<RomUserDictionary> filledDictionary(int words, uint64_t seed) {
    auto dict = RomUserDictionary::create(seed);
    std::mt19937 random(static_cast<uint32_t>(seed));
    for (int i = 0; i < words; ++i) {
        // Two draws can give the same number, and the second then replaces the first word. A test
        // that counts nodes therefore depends on its seed giving different keys.
        const std::string key = "K" + std::to_string(random() % 100000);
        EXPECT_EQ(add(*dict, key, test::sjis(i % 3 ? "き^ょう" : "しんぶんし"), i % kUserKinds), 0);
    }
    return dict;
}

TEST(DicUserDictFile, SaveAndLoadRoundTrip) {
    testsupport::TempDir dir;
    for (int words : {0, 1, 300}) {
        auto dict = filledDictionary(words, 100 + static_cast<uint64_t>(words));
        // A node at the top level, which no random draw is likely to give.
        UserDictEntry top;
        const std::string reading = test::sjis("ん");
        ASSERT_TRUE(makeReadingRecord(bytesOf(reading), reading.size(), 0, 2, top.record));
        top.recordLength = kUserRecordBytes;
        ASSERT_TRUE(top.written.assign("\x82\x9A", 2));  // ｚ: after every K key
        ASSERT_TRUE(top.reading.assign(reading.data(), reading.size()));
        // With no words the file stays the short form of two counts, so that this form makes the
        // round trip too.
        if (words > 0) {
            SkipListNode* tails[kUserHeadLinks] = {};
            for (const SkipListNode* n = dict->head().link(0); n != nullptr; n = n->link(0)) {
                // Going along level 0 and overwriting as it goes leaves the last node of each
                // level in tails. Levels that no node reaches stay null, and there the appended
                // node is linked from the head.
                for (int l = 0; l <= n->level(); ++l) tails[l] = const_cast<SkipListNode*>(n);
            }
            ASSERT_TRUE(dict->appendInOrder(top.written.bytes(), 2, top, kUserMaxLevel, tails));
        }
        const std::string path = dir.file("dict" + std::to_string(words));
        ASSERT_EQ(saveUserDictionary(*dict, path.c_str()), 0);
        auto loaded = RomUserDictionary::create(1);
        // A word already present shows whether the load replaces the content or merges into it.
        ASSERT_EQ(add(*loaded, "OLD", test::sjis("お")), 0);
        ASSERT_EQ(loadUserDictionary(*loaded, path.c_str()), 0) << words;
        EXPECT_EQ(entries(*loaded), entries(*dict));
        EXPECT_EQ(lookup(*loaded, "OLD"), "<5>");  // the load replaces the content
        for (const auto& [key, reading] : entries(*dict)) EXPECT_EQ(lookup(*loaded, key), reading);
        expectWellFormed(*loaded);
        EXPECT_EQ(image(*loaded), testsupport::readBytes(path));  // the levels come back too
    }
}

// The fuzzer's seeds are images built apart from this writer: each loads,
// and saves back to the same bytes.
TEST(DicUserDictFile, SeedImagesLoadAndSaveUnchanged) {
    for (const char* name : {"empty", "one", "three"}) {
        const Bytes seed =
            testsupport::readBytes(std::string(SK_SOURCE_DIR) + "/textanalysis/fuzz/corpus_userdict/" + name);
        ASSERT_FALSE(seed.empty()) << name;
        auto dict = RomUserDictionary::create(1);
        ASSERT_EQ(parseUserDictionary(seed.data(), seed.size(), *dict), 0) << name;
        EXPECT_EQ(image(*dict), seed) << name;
    }
    auto dict = RomUserDictionary::create(1);
    const Bytes three = testsupport::readBytes(std::string(SK_SOURCE_DIR) + "/textanalysis/fuzz/corpus_userdict/three");
    ASSERT_EQ(parseUserDictionary(three.data(), three.size(), *dict), 0);
    EXPECT_EQ(lookup(*dict, "AB"), test::sjis("きょう"));
    // The seed reaches level 2, so reading and writing links above level 0 is covered by an image
    // this writer did not make.
    EXPECT_EQ(dict->currentLevel(), 2);
}

TEST(DicUserDictFile, FileErrors) {
    testsupport::TempDir dir;
    auto dict = filledDictionary(3, 5);
    // A missing file, a null path and an empty file give the same code, and all three are noticed
    // before the content is cleared.
    EXPECT_EQ(loadUserDictionary(*dict, dir.file("missing").c_str()), kUserFileNotFound);
    EXPECT_EQ(loadUserDictionary(*dict, nullptr), kUserFileNotFound);
    ASSERT_TRUE(testsupport::writeBytes(dir.file("empty"), Bytes{}));
    EXPECT_EQ(loadUserDictionary(*dict, dir.file("empty").c_str()), kUserFileNotFound);
    EXPECT_EQ(dict->nodeCount(), 4);  // nothing read, nothing lost
    EXPECT_EQ(saveUserDictionary(*dict, dir.file("no/such/folder").c_str()), kUserFileCannotOpen);
    // Three bytes cannot hold even the node count, but something was read, so this is a bad file
    // and not a missing one.
    ASSERT_TRUE(testsupport::writeBytes(dir.file("short"), Bytes{2, 0, 0}));
    EXPECT_EQ(loadUserDictionary(*dict, dir.file("short").c_str()), kUserFileBad);
    EXPECT_EQ(dict->nodeCount(), 1);  // a refused file leaves it empty
    // A node count of 1 with no level after it is accepted as an empty dictionary.
    ASSERT_TRUE(testsupport::writeBytes(dir.file("one"), Bytes{1, 0, 0, 0}));
    EXPECT_EQ(loadUserDictionary(*dict, dir.file("one").c_str()), 0);
}

// Offsets in the image of filledDictionary(2, ...): the head's fields, then
// the first node's.
struct Layout {
    // Both are the offset of a node's first field, the length of its key.
    size_t firstNode;
    size_t secondNode;
};

Layout layoutOf(const Bytes& b) {
    // The two counts, the head's five empty fields and its link count, and its 17 links: 8 + 24 +
    // 68 puts the first node at 100.
    size_t at = 8 + 6 * 4 + 17 * 4;
    const size_t first = at;
    const uint32_t key = endian::read32le(&b[at]);
    // Passes the key with its length, the length of the record and its fixed 31 bytes. The written
    // form, the reading, the kind and the links follow, so the final offset is where the second
    // node begins.
    at += 4 + key + 4 + 31;
    at += 4 + endian::read32le(&b[at]);
    at += 4 + endian::read32le(&b[at]);
    at += 4;
    at += 4 + 4 * endian::read32le(&b[at]);
    return {first, at};
}

TEST(DicUserDictFile, RefusesCorruptedFields) {
    auto source = filledDictionary(2, 21);
    const Bytes good = image(*source);
    const Layout at = layoutOf(good);
    const size_t key = at.firstNode;
    // Points to the length field in front of the record, so byte n of the record is at record + 4
    // + n.
    const size_t record = key + 4 + endian::read32le(&good[key]);
    const size_t secondLinkCount = [&] {
        size_t p = at.secondNode;
        // Steps over the four fields with a length: key, record, written form and reading. The 4
        // added on return skips the kind.
        p += 4 + endian::read32le(&good[p]);
        p += 4 + endian::read32le(&good[p]);
        p += 4 + endian::read32le(&good[p]);
        p += 4 + endian::read32le(&good[p]);
        return p + 4;
    }();
    // The good image has three nodes with the head, numbered 0 to 2. Counts of 2 and 4 are
    // therefore just wrong, a link of 3 is the first past the end, and 2 in the second node points
    // to itself. A key of 66 bytes is one character over the 32 allowed.
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"node count beyond the file", 0, 0x7FFFFFFF},
        {"node count one short", 0, 2},
        {"node count one more", 0, 4},
        {"negative level", 4, 0xFFFFFFFF},
        {"level above 16", 4, 17},
        {"head key", 8, 1},
        {"head kind", 8 + 4 * 4, 5},
        {"head link count", 8 + 5 * 4, 16},
        {"head link past the nodes", 8 + 6 * 4, 3},
        {"huge key length", key, 0x7FFFFFF0},
        {"key length past the limit", key, 66},
        {"record length 30", record, 30},
        {"mora count 26", record + 4 + 1, 26},
        {"accent", record + 4 + 27, 9},
        {"class", record + 4 + 30, 200},
        {"link count 0", secondLinkCount, 0},
        {"link count 18", secondLinkCount, 18},
        {"link to itself", secondLinkCount + 4, 2},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        // These three are single bytes inside the record. Writing four would change their
        // neighbours too, and the refusal would no longer show that this field is checked.
        if (c.offset == record + 4 + 1 || c.offset == record + 4 + 27 || c.offset == record + 4 + 30) {
            bad[c.offset] = static_cast<uint8_t>(c.value);
        } else {
            endian::write32le(&bad[c.offset], c.value);
        }
        // Starts with a word in it, so a count of 1 afterwards shows that the refused image
        // emptied the dictionary.
        auto dict = filledDictionary(1, 3);
        EXPECT_EQ(parseUserDictionary(bad.data(), bad.size(), *dict), kUserFileBad) << c.what;
        EXPECT_EQ(dict->nodeCount(), 1) << c.what;
    }
    // Keys out of order: the two nodes swapped.
    Bytes swapped(good.begin(), good.begin() + static_cast<long>(at.firstNode));
    swapped.insert(swapped.end(), good.begin() + static_cast<long>(at.secondNode), good.end());
    swapped.insert(swapped.end(), good.begin() + static_cast<long>(at.firstNode),
                   good.begin() + static_cast<long>(at.secondNode));
    auto dict = RomUserDictionary::create(1);
    EXPECT_EQ(parseUserDictionary(swapped.data(), swapped.size(), *dict), kUserFileBad);
    Bytes trailing = good;
    // The image must end exactly with its last node; one byte more is refused.
    trailing.push_back(0);
    EXPECT_EQ(parseUserDictionary(trailing.data(), trailing.size(), *dict), kUserFileBad);
    // The same dictionary has just refused two images and must still take a good one.
    EXPECT_EQ(parseUserDictionary(good.data(), good.size(), *dict), 0);
    EXPECT_EQ(entries(*dict), entries(*source));
}

// Truncations, flipped bytes and changed counts: every result is 0 or -2, an
// accepted image is a well-formed dictionary that saves as it loaded, and a
// refused one leaves the dictionary empty.
TEST(DicUserDictFile, MutatedImagesNeverFault) {
    auto source = filledDictionary(6, 77);
    const Bytes good = image(*source);
    // One dictionary serves for all the changed images, so each load also has to cope with what
    // the one before left behind.
    auto dict = RomUserDictionary::create(1);
    auto check = [&](const Bytes& b, const std::string& what) {
        const int32_t r = parseUserDictionary(b.data(), b.size(), *dict);
        ASSERT_TRUE(r == kUserFileOk || r == kUserFileBad) << what;
        if (r == kUserFileBad) {
            EXPECT_EQ(dict->nodeCount(), 1) << what;
            return;
        }
        expectWellFormed(*dict);
        const Bytes again = image(*dict);
        auto reloaded = RomUserDictionary::create(2);
        EXPECT_EQ(parseUserDictionary(again.data(), again.size(), *reloaded), 0) << what;
    };
    // Lengths from 0 to one byte short of the full image. At 0 the data pointer of the empty
    // vector may be null.
    for (size_t n = 0; n < good.size(); ++n) check(Bytes(good.begin(), good.begin() + static_cast<long>(n)), "cut");
    for (size_t i = 0; i < good.size(); ++i) {
        // The lowest bit gives a value just beside the right one, the highest can make a length or
        // link huge or negative, and 0xFF inverts the whole byte.
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            Bytes b = good;
            b[i] ^= mask;
            check(b, "flip " + std::to_string(i));
        }
    }
    // Six different words and the head make 7, so 6 and 8 are its neighbours; the last two values
    // are negative when taken as signed.
    for (uint32_t count : {0u, 1u, 2u, 6u, 8u, 1000u, 0xFFFFFFFFu, 0x80000000u}) {
        Bytes b = good;
        endian::write32le(b.data(), count);
        check(b, "count " + std::to_string(count));
    }
}

// Through the object: the operations reach the dictionary behind the handle.
TEST(DicUserDictObject, OperationsThroughTheObject) {
    testsupport::TempDir dir;
    RomObject* object = newRomObject(nullptr);
    ASSERT_NE(object, nullptr);
    void* handle = object->newUserDict();
    ASSERT_NE(handle, nullptr);
    const std::string reading = test::sjis("えー^びーしー");
    // The last argument names no encoding here, and the Shift-JIS reading is taken all the same.
    EXPECT_EQ(object->addWord(handle, 0, "ABC", 3, reading.data(), static_cast<int32_t>(reading.size()), 0, 0), 0);
    EXPECT_EQ(object->addWord(handle, 0, "A C", 3, reading.data(), 6, 0, 0), -15);
    const char* key = nullptr;
    const char* got = nullptr;
    int32_t keyLength = 0;
    int32_t gotLength = 0;
    int32_t kind = -1;
    ASSERT_EQ(object->firstWord(handle, 0, &key, &keyLength, &got, &gotLength, &kind, 0), 0);
    EXPECT_EQ(std::string(key, static_cast<size_t>(keyLength)), test::sjis("ＡＢＣ"));
    EXPECT_EQ(std::string(got, static_cast<size_t>(gotLength)), reading);
    // The end of the enumeration has the code of a missing word, and the reading pointer is
    // cleared, so an old reading cannot be taken for a new one.
    EXPECT_EQ(object->nextWord(handle, 0, &key, &keyLength, &got, &gotLength, &kind, 0), 5);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(object->lookupWord(handle, 0, "ABC", 3, &got, &gotLength, &kind, 0), 0);
    const std::string path = dir.file("abc.dic");
    EXPECT_EQ(object->saveUserDict(handle, 0, path.c_str()), 0);
    void* other = object->newUserDict();
    EXPECT_EQ(object->loadUserDict(other, 0, path.c_str()), 0);
    EXPECT_EQ(object->lookupWord(other, 0, "ABC", 3, &got, &gotLength, &kind, 0), 0);
    EXPECT_EQ(object->loadUserDict(other, 0, dir.file("none").c_str()), -3);
    EXPECT_NE(object->activateUserDict(handle), 0);
    // The dictionary is deleted while it is the active one, without being deactivated first.
    EXPECT_NE(object->deleteUserDict(handle), 0);
    EXPECT_NE(object->deleteUserDict(other), 0);
    // Deleting a null handle also reports success.
    EXPECT_NE(object->deleteUserDict(nullptr), 0);
    discardRomObject(object);
}

// Everything process hands out for the text, outputs joined.
std::string analyse(RomObject& object, const std::string& text) {
    EXPECT_EQ(object.addText(text.data(), static_cast<int32_t>(text.size()), 0), 1);
    std::string all;
    char* out = nullptr;
    // The bound on the steps keeps a process that never reports its end from hanging the test.
    for (int step = 0; step < 20; ++step) {
        const int32_t status = object.process(&out, 1);
        // Status 2 comes with output and 1 means go on without any; other values end the loop.
        if (status == 2) all += out;
        if (status != 1 && status != 2) break;
    }
    return all;
}

// 今日 read こんにち overrides the lexicon's 今日 at the start of a piece;
// a deleted dictionary is no longer consulted.
TEST(DicUserDictObject, ActiveEntryReachesTheAnalysis) {
    RomObject* object = newRomObject(nullptr);
    ASSERT_NE(object, nullptr);
    const std::string text = test::sjis("今日。");
    // The output without a user word is the reference for the two states in which the dictionary
    // must have no effect: filled but not active, and deleted.
    const std::string plain = analyse(*object, text);
    EXPECT_EQ(plain.find("koNnitSi"), std::string::npos) << plain;
    void* handle = object->newUserDict();
    const std::string key = test::sjis("今日");
    const std::string reading = test::sjis("こんにち");
    ASSERT_EQ(object->addWord(handle, 0, key.data(), 4, reading.data(), 8, 0, kShiftJis), 0);
    EXPECT_EQ(analyse(*object, text), plain);  // not active yet
    object->activateUserDict(handle);
    const std::string user = analyse(*object, text);
    EXPECT_NE(user.find("koNnitSi'"), std::string::npos) << user;
    // A Latin-letter key is read by its entry: accent 1, six morae.
    const std::string abc = test::sjis("えー^びーしー");
    ASSERT_EQ(object->addWord(handle, 0, "ABC", 3, abc.data(), static_cast<int32_t>(abc.size()), 0, kShiftJis), 0);
    // The text has full-width letters while the key was given in half width; they meet because the
    // key is normalised. The word was added after activation and is used without activating again.
    const std::string letters = analyse(*object, test::sjis("ＡＢＣ。"));
    EXPECT_NE(letters.find("E'bISI"), std::string::npos) << letters;
    // Deleted while active: the analysis that follows must fall back to the built-in reading and
    // not touch the freed entries.
    object->deleteUserDict(handle);
    EXPECT_EQ(analyse(*object, text), plain);
    discardRomObject(object);
}

// The key and reading of addWord are converted in buffers of their own: the
// text queued by addText before it is still there for process.
TEST(DicUserDictObject, AddWordKeepsThePendingText) {
    RomObject* object = newRomObject(nullptr);
    ASSERT_NE(object, nullptr);
    // The return value is the former setting, which was Shift-JIS.
    ASSERT_EQ(object->setParam(2, kEucJp), 0x80000);
    void* handle = object->newUserDict();
    object->activateUserDict(handle);
    const std::string text = "\xBA\xA3\xC6\xFC\xA1\xA3";  // 今日。 in EUC-JP
    // The order matters: the text must be waiting when addWord converts its strings. analyse
    // cannot be used here because it queues the text and processes it in one go.
    ASSERT_EQ(object->addText(text.data(), static_cast<int32_t>(text.size()), 0), 1);
    const std::string key = "\xBA\xA3\xC6\xFC";
    const std::string reading = "\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1";  // こんにち
    ASSERT_EQ(object->addWord(handle, 0, key.data(), 4, reading.data(), 8, 0, kEucJp), 0);
    std::string all;
    char* out = nullptr;
    for (int step = 0; step < 20; ++step) {
        const int32_t status = object->process(&out, 1);
        if (status == 2) all += out;
        if (status != 1 && status != 2) break;
    }
    // This one match shows both that the sentence survived and that a word added after the text
    // was queued still takes part in its analysis.
    EXPECT_NE(all.find("koNnitSi'"), std::string::npos) << all;
    object->deleteUserDict(handle);
    discardRomObject(object);
}

}  // namespace
}  // namespace dic
