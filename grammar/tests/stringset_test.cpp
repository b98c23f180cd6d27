/*
 * Checks StringSet, which gives each distinct text an index in order of arrival and can pack its
 * texts into one byte run and read them back. Most tests run twice through a parameter, once per
 * string mode, and build their input with modeText so that one list of texts serves both widths.
 * They cover growth, lookup after unpacking, pointers that must stay valid, and failed
 * allocations. The string mode has to be set before a set is used, which SetUp or the test's first
 * line does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/stringset.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

// Test texts as bytes of the compiler mode (with terminator).
std::vector<uint8_t> modeText(int mode, const std::string& s) {
    std::vector<uint8_t> out;
    for (unsigned char c : s) {
        out.push_back(c);
        if (mode == 1) out.push_back(c >= 0x80 ? 0x30 : 0);  // some non-ASCII units too
    }
    out.push_back(0);
    if (mode == 1) out.push_back(0);
    return out;
}

class StringSetModes : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        compilerSetStringMode(GetParam());
        compilerClearOutOfMemory();
    }
    // Later tests in this program expect single-byte mode, so the parameter's mode must not
    // linger.
    void TearDown() override { compilerSetStringMode(0); }
    int mode() const { return GetParam(); }
};

TEST_P(StringSetModes, AddReturnsOneIndexPerTextAndPackRoundTrips) {
    const std::vector<std::string> texts = {"abc", "", "abcd", "a", "\x80\xff\x81", "abc", "zz top", "a"};
    StringSet set(2);  // forces the entry array to grow
    std::vector<int> indices;
    for (const auto& t : texts) indices.push_back(set.add(modeText(mode(), t).data()));
    // The repeated "abc" and "a" return their first indices 0 and 3 and use up no number, so "zz
    // top" gets 5.
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 4, 0, 5, 3}));
    ASSERT_EQ(set.count(), 6);

    std::vector<uint8_t> packed(size_t(set.packedSize()));
    ASSERT_EQ(set.pack(packed.data(), packed.size()), int(packed.size()));
    // A buffer that is too small is refused with -1 instead of being filled in part.
    EXPECT_EQ(set.pack(packed.data(), packed.size() - 1), -1);  // one byte short

    const std::vector<std::string> distinct = {"abc", "", "abcd", "a", "\x80\xff\x81", "zz top"};
    // The offsets follow the packed layout.
    std::vector<uint8_t> table(size_t(set.count()) * 4);
    // The third argument is the base added to each offset. In single-byte mode the table reads
    // 100, 104, 105, 110, 112, 116; in UTF-16 mode the texts take twice the bytes.
    ASSERT_EQ(set.offsets(table.data(), table.size(), 100), int(table.size()));
    EXPECT_EQ(set.offsets(table.data(), table.size() - 1, 100), -1);
    uint32_t expected = 100;
    for (int i = 0; i < set.count(); ++i) {
        const uint32_t got = endian::read32le(table, size_t(i) * 4);
        EXPECT_EQ(got, expected) << i;
        expected += uint32_t(modeText(mode(), distinct[size_t(i)]).size());
    }

    StringSet copy(0);
    // unpack must rebuild the lookup as well as the texts, or the add calls below would hand out
    // new indices.
    ASSERT_EQ(copy.unpack(packed.data(), packed.size()), 0);
    ASSERT_EQ(copy.count(), set.count());
    for (int i = 0; i < set.count(); ++i) {
        const std::vector<uint8_t> t = modeText(mode(), distinct[size_t(i)]);
        EXPECT_EQ(std::memcmp(copy.get(i), t.data(), t.size()), 0) << i;
        EXPECT_EQ(copy.add(t.data()), i) << i;  // lookups find the same index
    }
    EXPECT_EQ(copy.count(), set.count());
    EXPECT_EQ(copy.add(modeText(mode(), "new").data()), set.count());  // grows after unpack
}

// unpack keeps every entry, so that indices recorded against the packed form still fit; add then
// finds the lowest match, 0 for "x".
TEST_P(StringSetModes, UnpackKeepsDuplicateEntriesAndFindsTheFirst) {
    std::vector<uint8_t> packed;
    for (const char* t : {"x", "y", "x", "z", "x"}) {
        const auto b = modeText(mode(), t);
        packed.insert(packed.end(), b.begin(), b.end());
    }
    StringSet set;
    ASSERT_EQ(set.unpack(packed.data(), packed.size()), 0);
    ASSERT_EQ(set.count(), 5);
    EXPECT_EQ(set.add(modeText(mode(), "x").data()), 0);
    EXPECT_EQ(set.add(modeText(mode(), "z").data()), 3);
    EXPECT_NE(set.get(4), nullptr);
    EXPECT_EQ(set.count(), 5);
    // A trailing text without terminator is not a string.
    packed.pop_back();
    // In UTF-16 mode one byte of the terminator remains, which does not end a text either, so the
    // last "x" is dropped in both modes. unpack replaces the earlier contents.
    ASSERT_EQ(set.unpack(packed.data(), packed.size()), 0);
    EXPECT_EQ(set.count(), 4);
    ASSERT_EQ(set.unpack(nullptr, 0), 0);
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.add(modeText(mode(), "after empty").data()), 0);
}

TEST_P(StringSetModes, RandomTextsAgainstAReference) {
    std::mt19937 rng(4242);
    StringSet set(1);
    std::vector<std::string> byIndex;
    for (int n = 0; n < 3000; ++n) {
        // Texts of 0 to 8 characters from an alphabet of four repeat often, so both new and known
        // texts come up. Index 0 to 3 never picks the literal's terminator.
        std::string t(rng() % 9, 'a');
        for (auto& c : t) c = char("ab\x80\xfe"[rng() % 4]);
        const auto bytes = modeText(mode(), t);
        const int index = set.add(bytes.data());
        auto it = std::find(byIndex.begin(), byIndex.end(), t);
        if (it == byIndex.end()) {
            ASSERT_EQ(index, int(byIndex.size()));
            byIndex.push_back(t);
        } else {
            ASSERT_EQ(index, int(it - byIndex.begin()));
        }
    }
    // Read back at the end, when growth has happened many times, to show that earlier copies are
    // intact.
    for (size_t i = 0; i < byIndex.size(); ++i) {
        const auto bytes = modeText(mode(), byIndex[i]);
        ASSERT_EQ(std::memcmp(set.get(int(i)), bytes.data(), bytes.size()), 0);
    }
}

// Callers may hold the pointer from get, so growing the set must not move a stored text, even
// after one of 20000 characters and 5000 short ones.
TEST_P(StringSetModes, StoredCopiesStayPutAsTheSetGrows) {
    StringSet set;
    const auto first = modeText(mode(), "first");
    ASSERT_EQ(set.add(first.data()), 0);
    const void* copy = set.get(0);
    // Longer than any block of copies.
    const auto longText = modeText(mode(), std::string(20000, 'q'));
    ASSERT_EQ(set.add(longText.data()), 1);
    for (int n = 0; n < 5000; ++n) {
        std::string word = "w";
        word += std::to_string(n);
        ASSERT_EQ(set.add(modeText(mode(), word).data()), n + 2);
    }
    EXPECT_EQ(set.get(0), copy);
    EXPECT_EQ(std::memcmp(copy, first.data(), first.size()), 0);
    EXPECT_EQ(set.add(longText.data()), 1);
    EXPECT_EQ(std::memcmp(set.get(1), longText.data(), longText.size()), 0);
    EXPECT_EQ(set.add(modeText(mode(), "w4999").data()), 5001);
}

INSTANTIATE_TEST_SUITE_P(BothModes, StringSetModes, ::testing::Values(0, 1));

TEST(StringSet, SingleByteCopiesArePackedTwoBytesToAUnit) {
    compilerSetStringMode(0);
    struct Case {
        const char* text;
        // Single-byte texts take (length + 1) / 2 units rounded down, plus one for the terminator:
        // "abc" gives 2 + 1 = 3 units, or 6 bytes.
        uint32_t units;
    } cases[] = {{"", 1}, {"a", 2}, {"ab", 2}, {"abc", 3}, {"abcd", 3}, {"abcde", 4}};
    for (const Case& c : cases) EXPECT_EQ(StringSet::storedUnits(0, c.text), c.units) << c.text;
    StringSet set;
    set.add("abc");
    const auto* copy = static_cast<const uint8_t*>(set.get(0));
    EXPECT_EQ(std::memcmp(copy, "abc\0\0\0", 6), 0);  // reads back as the text
    EXPECT_EQ(StringSet::storedUnits(1, u"abc"), 4u);
}

TEST(StringSet, AllocationFailuresSetTheFlag) {
    compilerSetStringMode(0);
    compilerClearOutOfMemory();
    StringSet set(1);
    ASSERT_EQ(set.add("first"), 0);
    // The entry array must double for the second text.
    grammarTestFailAllocations(0);
    EXPECT_EQ(set.add("second"), -1);
    EXPECT_TRUE(compilerOutOfMemory());
    EXPECT_EQ(set.count(), 1);
    compilerClearOutOfMemory();
    // The retry gets index 1, so the failed add left no entry behind.
    EXPECT_EQ(set.add("second"), 1);

    std::vector<uint8_t> packed;
    for (int i = 0; i < 200; ++i) {
        const std::string t = "text number " + std::to_string(i);
        packed.insert(packed.end(), t.begin(), t.end());
        packed.push_back(0);
    }
    // The index, the entries, the block list and the first block of copies
    // are granted; the second block is not.
    grammarTestFailAllocations(4, true);
    EXPECT_EQ(set.unpack(packed.data(), packed.size()), -1);
    grammarTestFailAllocations(-1);
    EXPECT_TRUE(compilerOutOfMemory());
    EXPECT_LT(set.count(), 200);
    // Texts unpacked before the failure stay readable and in order; only the rest is absent.
    for (int i = 0; i < set.count(); ++i)
        EXPECT_STREQ(static_cast<const char*>(set.get(i)), ("text number " + std::to_string(i)).c_str());
    compilerClearOutOfMemory();
}

}  // namespace

}  // namespace grammar
