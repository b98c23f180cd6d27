/*
 * Checks lexicon binding, key lookup and the decoding of encoded lists on small token streams.
 * makeLexicon builds the byte image, a table of 16-bit offsets followed by the entries, and the
 * Lexicon fixture binds it through the instance's cell tables and lays a, k, i on the inp stream.
 * A lookup takes its key from the tokens between the two cursors that between() sets, and leaves
 * the entry's value for the resume calls, which must come after it. The Encoded fixture reuses
 * that set-up but points the cursors at the whole Ms stream, whose gap the decoder fills.
 */
#include <gtest/gtest.h>

#include <vector>

#include "synth/runtime/lexicon.h"
#include "synth/tests/streamfixture.h"
#include "syslayer/byteorder.h"

using namespace plx;

using fixture::kInp;
using fixture::kMs;
using fixture::kWord;

namespace {

// Keys over the inp codes a = 1, k = 2, i = 3; each entry: key, NUL, count
// A, count B, 16-bit LE value.
std::vector<unsigned char> makeLexicon() {
    struct Entry {
        std::vector<unsigned char> key;
        unsigned char a, b;
        uint16_t value;
    };
    // The keys stand in ascending order, a prefix before the longer key. Entries take 6 or 7
    // bytes, so the stored offsets, counted from the start of the entry area, are 0, 6, 13, 19 and
    // 26.
    const Entry entries[] = {
        {{1}, 1, 255, 11}, {{1, 2}, 1, 255, 21}, {{2}, 255, 255, 12}, {{2, 3}, 2, 0, 23}, {{3, 3}, 9, 255, 33}};
    std::vector<unsigned char> area;
    std::vector<unsigned char> data;
    for (const Entry& e : entries) {
        endian::append16le(data, static_cast<uint16_t>(area.size()));
        area.insert(area.end(), e.key.begin(), e.key.end());
        area.insert(area.end(), {0, e.a, e.b});
        endian::append16le(area, e.value);
    }
    data.insert(data.end(), area.begin(), area.end());
    return data;
}

struct Lexicon : fixture::Structure {
    std::vector<unsigned char> data = makeLexicon();
    const unsigned char* cell = nullptr;
    const int32_t* trueCell = nullptr;
    int32_t one = 1;
    LexiconDescriptor lexicons[2]{};
    ValueDescriptor values[1]{};
    void* n1 = nullptr;
    void* n2 = nullptr;

    void SetUp() override {
        fixture::Structure::SetUp();
        cell = data.data();
        trueCell = &one;
        // The cells are members and not locals of SetUp, because pi holds their addresses after it
        // returns.
        pi.constCells = &cell;
        pi.trueCells = &trueCell;
        // 5 is the number of entries and 10 the size of the offset table, 5 * 2 bytes, after which
        // the entry area starts. Both must follow a change in makeLexicon.
        lexicons[0] = {nullptr, kInp, 5, 10, 0, 0};
        lexicons[1] = {nullptr, kWord, 0, 0, 0, 0};
        values[0] = {nullptr, kInp, 1, 2};
        pi.lexiconDescriptors = lexicons;
        pi.lexiconDescriptorCount = 1;
        pi.valueDescriptors = values;
        pi.valueDescriptorCount = 1;
        ASSERT_EQ(plxBindDescriptors(&pi), 1);
        // inp: |a|k|i| over first, n1, n2, last.
        n2 = syncAtEnd(kInp);
        // n2 has to exist first, as n1 is inserted between first() and n2.
        n1 = plxInsertSync(&pi, kInp, first(), n2);
        symbol(kInp, first(), n1, 1);
        symbol(kInp, n1, n2, 2);
        symbol(kInp, n2, last(), 3);
        ASSERT_EQ(dump(kInp), "inp: |a|k|i|");
    }

    void between(void* left, void* right) {
        pi.leftCursor = StreamCursor{left, kInp, 0, PLX_CURSOR_RESOLVED};
        pi.rightCursor = StreamCursor{right, kInp, 0, PLX_CURSOR_RESOLVED};
    }
};

TEST_F(Lexicon, BindingTakesWidthsFromTheKeyKind) {
    EXPECT_EQ(lexicons[0].data, data.data());
    EXPECT_EQ(lexicons[0].keyWidth, 1);
    EXPECT_EQ(lexicons[0].undefinedKey, 0);
    EXPECT_EQ(values[0].data, &one);
    pi.lexiconDescriptorCount = 2;
    const unsigned char* cells[2] = {data.data(), nullptr};
    pi.constCells = cells;
    ASSERT_EQ(plxBindDescriptors(&pi), 1);
    EXPECT_EQ(lexicons[1].keyWidth, 2);
    EXPECT_EQ(lexicons[1].undefinedKey, PLX_UNDEFINED_SHORT);
}

TEST_F(Lexicon, HitDispatchesToTheEntrysAlternative) {
    between(first(), n2);  // "ak"
    TypedSlot a{PLX_TAG_POINTER, -1, {}};
    TypedSlot b{PLX_TAG_POINTER, -1, {}};
    b.value.ptr = last();
    // 0 is a hit and 1 a miss. The matched entry is {1, 2} with counts 1 and 255: slot a moves one
    // token on, b keeps its old pointer, and the resume calls then yield 2 and the entry's value
    // 21.
    ASSERT_EQ(plxLexiconLookup(&pi, 0, &a, &b), 0);
    EXPECT_EQ(a.value.ptr, n1);      // one token on from the left cursor
    EXPECT_EQ(b.value.ptr, last());  // count 255 leaves it alone
    EXPECT_EQ(plxLexiconResume(&pi), 2);
    int skip = 0;
    EXPECT_EQ(plxResume(&pi, &skip), 21);
    EXPECT_EQ(pi.pendingAlternative, 0);

    struct Case {
        void* left;
        void* right;
        int result;
        uint16_t value;
    } cases[] = {
        {first(), n1, 0, 11},     // "a"
        {n1, n2, 0, 12},          // "k", smaller than "ki"
        {n1, last(), 0, 23},      // "ki"
        {first(), last(), 1, 0},  // "aki": longer than every key
        {n2, last(), 1, 0},       // "i": no such key
        {first(), first(), 1, 0},
    };
    for (const Case& c : cases) {
        between(c.left, c.right);
        EXPECT_EQ(plxLexiconLookup(&pi, 0, nullptr, nullptr), c.result);
        if (c.result == 0) {
            EXPECT_EQ(pi.interp->lastLexiconValue, c.value);
        }
    }
}

TEST_F(Lexicon, CountsStopAtTheLastNode) {
    void* n3 = syncAtEnd(kInp);
    symbol(kInp, n3, last(), 3);
    between(n2, last());  // "ii", count A 9
    TypedSlot a{PLX_TAG_POINTER, -1, {}};
    ASSERT_EQ(plxLexiconLookup(&pi, 0, &a, nullptr), 0);
    // Only two tokens follow n2, so the count of 9 stops at last().
    EXPECT_EQ(a.value.ptr, last());
    // Count 0 stays at the left cursor; count 2 passes two tokens.
    between(n1, n3);
    TypedSlot b{PLX_TAG_POINTER, -1, {}};
    ASSERT_EQ(plxLexiconLookup(&pi, 0, &a, &b), 0);
    EXPECT_EQ(a.value.ptr, n3);
    EXPECT_EQ(b.value.ptr, n1);
}

TEST_F(Lexicon, CollectKeysWantsMembersAndBoundsTheText) {
    unsigned char out[8];
    EXPECT_EQ(plxCollectKeys(&pi, first(), last(), kInp, out, sizeof out, 1), 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 0);
    void* foreign = syncAtEnd(fixture::kSyl);
    EXPECT_EQ(plxCollectKeys(&pi, foreign, last(), kInp, out, sizeof out, 1), -1);
    // Three bytes hold two keys and the ending 0, so the third key is dropped.
    EXPECT_EQ(plxCollectKeys(&pi, first(), last(), kInp, out, 3, 1), 2);
    // Keys of a 16-bit stream are two bytes each.
    token(kMs, first(), last(), 0x0102);
    // The result counts bytes, not tokens: one token gives 2, low byte first.
    EXPECT_EQ(plxCollectKeys(&pi, first(), last(), kMs, out, sizeof out, 2), 2);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    // A lexicon over a stream without a symbol key finds nothing.
    LexiconDescriptor numeric{data.data(), kMs, 5, 10, 2, PLX_UNDEFINED_SHORT};
    EXPECT_EQ(plxLexiconSearch(&pi, first(), last(), &numeric), nullptr);
}

struct Encoded : Lexicon {
    void SetUp() override {
        Lexicon::SetUp();
        pi.leftCursor = StreamCursor{first(), kMs, 0, PLX_CURSOR_RESOLVED};
        pi.rightCursor = StreamCursor{last(), kMs, 0, PLX_CURSOR_RESOLVED};
    }
};

TEST_F(Encoded, ListsInsertTokensSeparatedByNewNodes) {
    // The first byte picks the element size: 199 takes one byte, 200 and 202 two, 201 four. Bytes
    // run high first, and under 201 and 202 the top bit is a sign over a plain magnitude: 0x80
    // 0x05 is -5. A later case replaces what an earlier one left in the same stream.
    struct Case {
        std::vector<unsigned char> list;
        int stream;
        const char* dump;
    } cases[] = {
        {{202, 0x80, 0x05}, kMs, "Ms: |-5|"},
        {{202, 0x00, 0x03, 0x80, 0x02, 0x7F, 0xFF}, kMs, "Ms: |3|-2|32767|"},
        {{201, 0x80, 0x00, 0x00, 0x01}, kMs, "Ms: |-1|"},
        {{201, 0x00, 0x01, 0x00, 0x01}, kMs, "Ms: |1|"},  // low half of 65537
        {{199, 1, 2}, kInp, "inp: |a|k|"},
        {{200, 0x00, 0x03}, kInp, "inp: |i|"},
        {{202}, kMs, "Ms: ||"},  // no values: the gap is emptied
    };
    for (const Case& c : cases) {
        ASSERT_EQ(plxDecodeEncoded(&pi, c.stream, c.list.data(), static_cast<int>(c.list.size())), 1) << c.dump;
        EXPECT_EQ(dump(c.stream), c.dump);
    }
}

TEST_F(Encoded, MalformedListsInsertNothing) {
    // An unknown first byte, half of a two-byte value, three bytes of a four-byte value, and an
    // empty list.
    const std::vector<unsigned char> bad[] = {{150, 1, 2}, {202, 0x80}, {201, 0, 0, 1}, {}};
    for (const auto& list : bad) {
        EXPECT_EQ(plxDecodeEncoded(&pi, kMs, list.data(), static_cast<int>(list.size())), 0);
        EXPECT_EQ(dump(kMs), "Ms: ||");
    }
}

}  // namespace
