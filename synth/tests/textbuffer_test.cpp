/*
 * Drives a growable text buffer, a pair of such buffers, a linked list of number pairs and a queue
 * of marks through short call sequences with known results. Buffer tests start from a text, set
 * the write position, make a call, then compare text and position and often the layout of the
 * block. The position is state that carries over from one call to the next, so the order of calls
 * within a test matters. List tests edit through an iterator and then walk the list afresh to see
 * the links. Mark tests follow how consuming and popping change a running total.
 */
#include "synth/textbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "synth/klatt/pairlist.h"

using namespace synth;
using namespace klatt;

namespace {

// Lets a unique_ptr own the buffer, so a test that leaves early through an ASSERT still releases
// it.
struct BufferDeleter {
    void operator()(TextBuffer* b) const { tbufFree(b); }
};
using Buffer = std::unique_ptr<TextBuffer, BufferDeleter>;

// Leaves the position behind the appended text, at 3 for "abc", so tests that work elsewhere set
// it first. The checks are EXPECT because gtest's fatal ASSERT needs a function returning void.
Buffer make(const char* text) {
    Buffer b(tbufCreate(0));
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(tbufAppend(b.get(), text, 0), 1);
    return b;
}

// Takes the size from the stored length instead of searching for the terminator, so a wrong length
// shows up as a wrong string.
std::string str(const TextBuffer* b) { return std::string(tbufData(b), static_cast<size_t>(tbufLength(b))); }

// The block always holds length + 1 bytes with the terminator in place.
void expectInvariant(const TextBuffer* b) {
    // Blocks come in units of 16 bytes. Fifteen characters and the terminator fill one unit; a
    // sixteenth character needs a second.
    EXPECT_EQ(b->capacity % 16, 0);
    EXPECT_GE(b->capacity, b->length + 1);
    EXPECT_EQ(b->data[b->length], '\0');
}

TEST(TextBufferTest, RoundSizeAndCreateCapacity) {
    // Rounds up to a multiple of 16 with 16 as the minimum: 0 gives 16, an exact 16 stays, 17
    // gives 32.
    const struct { int32_t n, rounded; } round[] = {{0, 16}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}};
    for (const auto& c : round) EXPECT_EQ(tbufRoundSize(c.n), c.rounded) << c.n;
    // The argument counts characters, and the terminator is added before rounding: 15 becomes 16
    // and stays in one unit, 16 becomes 17 and takes 32 bytes.
    const struct { int32_t n, capacity; } create[] = {{0, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48}};
    for (const auto& c : create) {
        Buffer b(tbufCreate(c.n));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->capacity, c.capacity) << c.n;
        EXPECT_EQ(b->length, 0);
        EXPECT_EQ(b->position, 0);
        EXPECT_STREQ(tbufData(b.get()), "");
    }
    EXPECT_EQ(tbufFree(nullptr), nullptr);
}

TEST(TextBufferTest, AppendOverwriteAndInsert) {
    // In both modes the position ends at pos plus the text's length. Overwriting lengthens the
    // text just by the part that runs past the end: three characters at 3 in "abcd" end at 6, two
    // of them new.
    const struct {
        const char* start;
        int32_t pos;
        const char* text;
        int insert;
        const char* result;
        int32_t endPos;
    } cases[] = {
        {"abcd", 1, "xyz", 0, "axyz", 4},     // replaces characters 1..3
        {"abcd", 3, "xyz", 0, "abcxyz", 6},   // runs past the end
        {"abcd", 4, "xyz", 0, "abcdxyz", 7},  // at the end
        {"abcd", 1, "xyz", 1, "axyzbcd", 4},  // insertion moves the tail
        {"abcd", 0, "", 0, "abcd", 0},        // nothing written
        {"", 0, "hello", 1, "hello", 5},
    };
    for (const auto& c : cases) {
        Buffer b = make(c.start);
        tbufSetPos(b.get(), c.pos);
        EXPECT_EQ(tbufAppend(b.get(), c.text, c.insert), 1);
        EXPECT_EQ(str(b.get()), c.result) << c.start << " @" << c.pos << " " << c.text;
        EXPECT_EQ(b->position, c.endPos);
        expectInvariant(b.get());
    }
}

TEST(TextBufferTest, PutCharInsertsOrOverwrites) {
    Buffer b = make("abc");
    tbufSetPos(b.get(), 1);
    EXPECT_EQ(tbufPutChar(b.get(), 'X', 1), 1);
    EXPECT_EQ(str(b.get()), "aXbc");
    // The insertion moved the position to 2, so this overwrites the 'b' and not the 'X'.
    EXPECT_EQ(tbufPutChar(b.get(), 'Y', 0), 1);
    EXPECT_EQ(str(b.get()), "aXYc");
    // A negative position stands for the end of the text.
    tbufSetPos(b.get(), -1);
    EXPECT_EQ(tbufPutChar(b.get(), 'Z', 0), 1);  // overwrite at the end extends
    EXPECT_EQ(str(b.get()), "aXYcZ");
    expectInvariant(b.get());
}

TEST(TextBufferTest, GrowsInSixteenByteStepsAndNeverShrinks) {
    Buffer b(tbufCreate(0));
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(tbufPutChar(b.get(), static_cast<char>('a' + i % 26), 0), 1);
        expected += static_cast<char>('a' + i % 26);
        // Capacity is checked after each character to catch growth that comes too early or too
        // late: 15 characters still fit in 16 bytes, the 16th brings 32, and 100 characters end at
        // 112.
        EXPECT_EQ(b->capacity, tbufRoundSize(b->length + 1));
    }
    EXPECT_EQ(str(b.get()), expected);
    const int32_t capacity = b->capacity;
    // Clearing resets length and position but keeps the block for reuse.
    tbufClear(b.get());
    EXPECT_EQ(b->capacity, capacity);
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(b->position, 0);
    EXPECT_STREQ(tbufData(b.get()), "");
}

TEST(TextBufferTest, DeleteAtPosition) {
    // The count is cut to what follows the position: 10 at position 1 removes the four characters
    // left. Zero, a negative count or a position at the end removes nothing.
    const struct {
        int32_t pos, n;
        const char* result;
    } cases[] = {{1, 2, "ade"}, {1, 10, "a"}, {1, 4, "a"}, {1, 0, "abcde"}, {5, 3, "abcde"}, {0, -1, "abcde"}};
    for (const auto& c : cases) {
        Buffer b = make("abcde");
        tbufSetPos(b.get(), c.pos);
        tbufDelete(b.get(), c.n);
        EXPECT_EQ(str(b.get()), c.result) << c.pos << "," << c.n;
        expectInvariant(b.get());
    }
}

TEST(TextBufferTest, PositionMovesAndReads) {
    Buffer b = make("abcde");
    tbufSetPos(b.get(), 3);
    // Relative moves are clamped to the range 0 to length: 3 - 10 stops at 0 and 3 + 10 at 5.
    EXPECT_EQ(tbufMove(b.get(), -10), 0);
    tbufSetPos(b.get(), 3);
    EXPECT_EQ(tbufMove(b.get(), 10), 5);
    EXPECT_EQ(tbufAtEnd(b.get()), 1);
    EXPECT_EQ(tbufSetPos(b.get(), -7), 5);
    EXPECT_EQ(tbufSetPos(b.get(), 2), 2);
    EXPECT_EQ(tbufAtEnd(b.get()), 0);
    // The last argument chooses between peeking (0) and reading with an advance (1).
    EXPECT_EQ(tbufReadChar(b.get(), 0), 'c');
    EXPECT_EQ(b->position, 2);
    EXPECT_EQ(tbufReadChar(b.get(), 1), 'c');
    EXPECT_EQ(b->position, 3);
    tbufSetPos(b.get(), -1);
    EXPECT_EQ(tbufReadChar(b.get(), 1), '\0');  // at the end: no advance
    EXPECT_EQ(b->position, 5);
    EXPECT_EQ(tbufCharAt(b.get(), 0), 'a');
    // Index 5 is the terminator itself; 6 and -1 lie outside the text and give the same NUL, so a
    // caller can't tell them apart by the result.
    EXPECT_EQ(tbufCharAt(b.get(), 5), '\0');
    EXPECT_EQ(tbufCharAt(b.get(), 6), '\0');
    EXPECT_EQ(tbufCharAt(b.get(), -1), '\0');
}

// An explicit position is kept as set, but no write may run past the text.
TEST(TextBufferTest, PositionPastTheTextIsClampedOnWrite) {
    Buffer b = make("abc");
    EXPECT_EQ(tbufSetPos(b.get(), 100), 100);
    EXPECT_EQ(tbufAppend(b.get(), "xy", 0), 1);
    EXPECT_EQ(str(b.get()), "abcxy");
    tbufSetPos(b.get(), 50);
    EXPECT_EQ(tbufPutChar(b.get(), 'z', 1), 1);
    EXPECT_EQ(str(b.get()), "abcxyz");
    tbufSetPos(b.get(), 50);
    // With the position past the text there is nothing to remove, and the count of 3 must not
    // reach back into it.
    tbufDelete(b.get(), 3);
    EXPECT_EQ(str(b.get()), "abcxyz");
    EXPECT_EQ(tbufReadChar(b.get(), 1), '\0');
    expectInvariant(b.get());
}

TEST(TextBufferTest, CopyOut) {
    Buffer b = make("hello");
    char dst[16];
    // The copy is terminated, so dst needs one byte more than the count.
    EXPECT_EQ(tbufCopyOut(b.get(), 1, dst, 3), dst);
    EXPECT_STREQ(dst, "ell");
    EXPECT_EQ(tbufCopyOut(b.get(), 3, dst, 10), dst);  // stops at the length
    EXPECT_STREQ(dst, "lo");
    // A start equal to the length is valid and gives an empty string; one beyond it gives null.
    EXPECT_EQ(tbufCopyOut(b.get(), 5, dst, 10), dst);
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(tbufCopyOut(b.get(), 6, dst, 1), nullptr);
    EXPECT_EQ(tbufCopyOut(b.get(), -1, dst, 1), nullptr);
}

TEST(TextBufferTest, ReserveAndGrow) {
    Buffer b = make("ab");
    // Reserving sets the length as well as the space: 40 characters plus the terminator round up
    // to 48 bytes.
    ASSERT_EQ(tbufReserve(b.get(), 40), 1);
    EXPECT_EQ(b->length, 40);
    EXPECT_EQ(b->capacity, 48);
    EXPECT_EQ(tbufReserve(b.get(), -1), 0);
    EXPECT_EQ(tbufGrow(b.get(), 0), 0);
    // A smaller block keeps the text terminated inside it.
    ASSERT_EQ(tbufGrow(b.get(), 16), 1);
    // A 16-byte block has room for 15 characters, so the length of 40 has to come down too or the
    // invariant check below fails.
    EXPECT_EQ(b->capacity, 16);
    expectInvariant(b.get());
}

TEST(TextBufferPairTest, PutInputReplacesTheText) {
    TextBufferPair* pair = tpairCreate();
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(tpairPutInput(pair, "first text"), 1);
    // The second, shorter text must leave nothing of the first behind, and the position returns to
    // 0 so that reading starts at its beginning.
    EXPECT_EQ(tpairPutInput(pair, "ka"), 1);
    EXPECT_STREQ(tbufData(pair->input), "ka");
    EXPECT_EQ(pair->input->position, 0);
    // A null text keeps the earlier input and still reports 1, as does a null pair.
    EXPECT_EQ(tpairPutInput(pair, nullptr), 1);
    EXPECT_STREQ(tbufData(pair->input), "ka");
    EXPECT_EQ(tpairPutInput(nullptr, "x"), 1);
    EXPECT_EQ(tpairFree(pair), nullptr);
    EXPECT_EQ(tpairFree(nullptr), nullptr);
}

TEST(TextBufferPairTest, TakeOutputFromTheFront) {
    TextBufferPair* pair = tpairCreate();
    ASSERT_NE(pair, nullptr);
    tbufAppend(pair->output, "abcdef", 0);
    char dst[8];
    int32_t len = -1;
    // The steps share one pair, so each starts from what the last one left. Size 7 is the most
    // that fits the 8-byte dst with its terminator, and it takes just the four characters
    // remaining.
    const struct {
        int32_t size;
        const char* taken;
        const char* left;
    } steps[] = {{0, "", "abcdef"}, {2, "ab", "cdef"}, {7, "cdef", ""}, {3, "", ""}};
    for (const auto& s : steps) {
        // Filling dst with 'x' makes a missing terminator visible in the comparison.
        std::memset(dst, 'x', sizeof dst);
        EXPECT_EQ(tpairTakeOutput(pair, dst, s.size, &len), 1);
        EXPECT_STREQ(dst, s.taken);
        EXPECT_EQ(len, static_cast<int32_t>(std::strlen(s.taken)));
        EXPECT_STREQ(tbufData(pair->output), s.left);
        EXPECT_EQ(pair->output->position, 0);
    }
    EXPECT_EQ(tpairTakeOutput(nullptr, dst, 3, &len), 0);
    tpairFree(pair);
}

// Copies the nodes out in order from the front, so a test can compare the whole chain at once.
std::vector<std::pair<int32_t, int32_t>> contents(PairList& list) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (PairIterator it = list.makeIterator(); it.valid(); it.advance()) {
        out.emplace_back(it.current()->value, it.current()->second);
    }
    return out;
}

TEST(PairListTest, PushInsertPopAndRemove) {
    PairList list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.listPushBack(2, 20), 1);
    EXPECT_EQ(list.listPushFront(1, 10), 1);
    EXPECT_EQ(list.listPushBack(4, 40), 1);
    PairIterator it = list.makeIterator();
    it.advance();  // on 2
    EXPECT_EQ(list.insertAfter(it, 3, 30), 1);
    using V = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(contents(list), (V{{1, 10}, {2, 20}, {3, 30}, {4, 40}}));
    EXPECT_EQ(list.count(), 4);
    it.toBack();
    EXPECT_TRUE(it.atBack());
    EXPECT_EQ(list.insertAfter(it, 5, 50), 1);  // at the back: a push
    EXPECT_EQ(list.back()->value, 5);
    // Removing after the back's predecessor makes it the back.
    it.rewind();
    while (it.peekNext() != list.back()) it.next();
    EXPECT_EQ(it.current()->value, 4);
    // Removes node 5, the one behind the iterator, while the iterator stays on 4.
    list.removeAfter(it);
    EXPECT_EQ(list.back()->value, 4);
    EXPECT_TRUE(it.atBack());
    EXPECT_EQ(list.listPushBack(6, 60), 1);  // the back link was kept right
    EXPECT_EQ(contents(list), (V{{1, 10}, {2, 20}, {3, 30}, {4, 40}, {6, 60}}));
    while (list.count() > 1) list.listPopFront();
    list.listPopFront();
    EXPECT_EQ(list.front(), nullptr);
    EXPECT_EQ(list.back(), nullptr);
    // Both end links were cleared with the last node, so a push now has to set both to the same
    // new node.
    EXPECT_EQ(list.listPushBack(7, 70), 1);
    EXPECT_EQ(list.front(), list.back());
}

TEST(PairListTest, IteratorAdvanceResults) {
    PairList list;
    list.listPushBack(1, 0);
    list.listPushBack(2, 0);
    PairIterator it = list.makeIterator();
    // Both calls step forward but return different nodes: advance() the one left behind, next()
    // the one reached.
    EXPECT_EQ(it.advance()->value, 1);  // the node it left
    EXPECT_EQ(it.current()->value, 2);
    it.rewind();
    EXPECT_EQ(it.next()->value, 2);  // the new current node
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_FALSE(it.valid());
}

TEST(MarkQueueTest, ConsumeAndPopKeepTheTotal) {
    MarkQueue q;
    EXPECT_FALSE(q.markDue());
    EXPECT_EQ(q.appendMark(11, 120), 1);
    EXPECT_EQ(q.appendMark(12, 300), 1);
    EXPECT_EQ(q.total(), 420);
    // One call takes no more than the front mark still holds: of 500 asked, 120 are consumed. Mark
    // 11 is then at zero and due, and mark 12 keeps its 300.
    EXPECT_EQ(q.consume(500), 120);
    EXPECT_EQ(q.total(), 300);
    EXPECT_TRUE(q.markDue());
    EXPECT_EQ(q.popMark(), 11);
    EXPECT_FALSE(q.markDue());
    EXPECT_EQ(q.consume(100), 100);
    EXPECT_EQ(q.total(), 200);
    // Mark 12 still holds 300 - 100 = 200, which must leave the total along with it.
    EXPECT_EQ(q.popMark(), 12);  // popping an undue mark drops its remainder
    EXPECT_EQ(q.total(), 0);
    EXPECT_TRUE(q.isEmpty());
    q.appendMark(13, 5);
    q.clear();
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(q.total(), 0);
}

}  // namespace
