// Item ring, pending text and fetch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failingnew.h"
#include "textanalysis/inputqueue.h"
#include "textanalysis/romsettings.h"

namespace dic {
namespace {

// The position serves as a serial number, so order and loss can be checked after items have gone
// through the ring.
std::unique_ptr<QueueItem> numbered(int32_t n) { return std::make_unique<IndexMarkItem>(n); }

// Pops everything, returning the positions in order.
std::vector<int32_t> drain(RingQueue& ring) {
    // pop() gives null on an empty ring, which ends the loop; each item is freed before the next
    // is taken.
    std::vector<int32_t> order;
    while (auto item = ring.pop()) order.push_back(item->position());
    return order;
}

// Half open: range(0, 3) is 0, 1, 2.
std::vector<int32_t> range(int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t i = from; i < to; ++i) v.push_back(i);
    return v;
}

TEST(DicRingQueueTest, StartsEmptyAndGrowsWhenFull) {
    RingQueue ring;
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.pop(), nullptr);
    EXPECT_EQ(ring.peek(), nullptr);
    // One slot always stays free, so a capacity of 128 holds 127 items and the 128th push doubles
    // the ring.
    for (int32_t i = 0; i < 127; ++i) ASSERT_TRUE(ring.push(numbered(i)));
    EXPECT_EQ(ring.capacity(), 128u);
    ASSERT_TRUE(ring.push(numbered(127)));
    EXPECT_EQ(ring.capacity(), 256u);
    for (int32_t i = 128; i < 200; ++i) ASSERT_TRUE(ring.push(numbered(i)));
    EXPECT_EQ(ring.peek()->position(), 0);
    EXPECT_EQ(drain(ring), range(0, 200));
    EXPECT_TRUE(ring.empty());
}

TEST(DicRingQueueTest, GrowthKeepsOrderWhenItemsWrapRound) {
    RingQueue ring;
    int32_t next = 0;
    int32_t expected = 0;
    for (; next < 100; ++next) ASSERT_TRUE(ring.push(numbered(next)));
    for (; expected < 90; ++expected) ASSERT_EQ(ring.pop()->position(), expected);
    // Head at 90, 10 items: 117 more wrap round the end and leave one slot free.
    for (; next < 100 + 117; ++next) ASSERT_TRUE(ring.push(numbered(next)));
    EXPECT_EQ(ring.capacity(), 128u);
    ASSERT_TRUE(ring.push(numbered(next++)));
    EXPECT_EQ(ring.capacity(), 256u);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(ring.push(numbered(next++)));
    EXPECT_EQ(drain(ring), range(expected, next));
}

TEST(DicRingQueueTest, ClearDiscardsItems) {
    RingQueue ring;
    for (int32_t i = 0; i < 5; ++i) ring.push(numbered(i));
    ring.clear();
    EXPECT_TRUE(ring.empty());
    // The ring stays usable after clear(), and nothing from before comes out ahead of the new
    // item.
    ring.push(numbered(9));
    EXPECT_EQ(drain(ring), std::vector<int32_t>{9});
}

TEST(DicRingQueueTest, FailedGrowthLeavesTheRingAsItWas) {
    RingQueue ring;
    for (int32_t i = 0; i < 127; ++i) ASSERT_TRUE(ring.push(numbered(i)));
    {
        // While this object lives, the allocation for the larger ring fails. The item itself comes
        // from make_unique, which uses ordinary new, so push() is reached and reports the failure.
        dictest::FailNothrowAfter fail(0);
        EXPECT_FALSE(ring.push(numbered(127)));
    }
    EXPECT_EQ(ring.capacity(), 128u);
    ASSERT_TRUE(ring.push(numbered(128)));
    EXPECT_EQ(ring.capacity(), 256u);
    std::vector<int32_t> expected = range(0, 127);
    // Item 127 was refused and is gone; 128 takes the place after 126 once growth succeeds.
    expected.push_back(128);
    EXPECT_EQ(drain(ring), expected);
}

TEST(DicQueueItemTest, ItemsCarryKindPositionAndText) {
    IndexMarkItem mark(-1);
    EXPECT_EQ(mark.kind(), QueueItem::kIndexMark);
    EXPECT_EQ(mark.position(), -1);
    EXPECT_EQ(mark.text(), "`ui");

    char caller[] = "`v3 tail";
    // Only the first three characters are taken. The copy ends with a zero byte that is not part
    // of its length, as the last check shows.
    auto item = TextItem::make(4, caller, 3);
    ASSERT_NE(item, nullptr);
    caller[0] = 'X';  // the item holds its own copy
    EXPECT_EQ(item->kind(), QueueItem::kText);
    EXPECT_EQ(item->position(), 4);
    EXPECT_EQ(item->text(), "`v3");
    EXPECT_EQ(item->text().data()[3], '\0');
}

// Holds a queue and the settings it works on. fetch() stores its result in out and outLength, and
// handed() turns them into a string.
class DicFetchTest : public ::testing::Test {
protected:
    int32_t fetch(const char* rest = nullptr, size_t restLength = 0) {
        // Cleared before each call, so a test never sees the pointer or length of an earlier
        // fetch.
        out = nullptr;
        outLength = 0;
        return queue.fetch(&out, &outLength, rest, restLength);
    }
    // Null is shown as its own word, which tells no text apart from an empty text.
    std::string handed() const { return out != nullptr ? std::string(out, outLength) : "<null>"; }

    // Declared before the queue, which is given its address and so must not outlive it.
    RomSettings settings{nullptr};
    InputQueue queue{&settings};
    const char* out = nullptr;
    size_t outLength = 0;
};

// Waiting items without text have a result of their own, and out stays null in both cases.
TEST_F(DicFetchTest, NothingAtAllThenOnlyItems) {
    EXPECT_EQ(fetch(), kFetchNothing);
    EXPECT_EQ(out, nullptr);
    queue.push(numbered(-1));
    EXPECT_EQ(fetch(), kFetchOnlyItems);
    EXPECT_EQ(out, nullptr);
}

// Two Shift_JIS characters of two bytes each. Fetching uses the pending text up, so the second
// call finds nothing.
TEST_F(DicFetchTest, PendingTextIsHandedOutOnce) {
    const std::string text = "\x82\xA0\x81\x42";
    queue.setPending(text.data(), text.size(), kEncodingShiftJis);
    EXPECT_EQ(fetch(), kFetchText);
    EXPECT_EQ(handed(), text);
    EXPECT_FALSE(queue.hasPending());
    EXPECT_EQ(fetch(), kFetchNothing);
}

TEST_F(DicFetchTest, RestAloneAndRestJoinedWithPending) {
    const std::string rest = "rest";
    EXPECT_EQ(fetch(rest.data(), rest.size()), kFetchText);
    EXPECT_EQ(handed(), "rest");

    const std::string pending = "more";
    queue.setPending(pending.data(), pending.size(), kEncodingShiftJis);
    EXPECT_EQ(fetch(rest.data(), rest.size()), kFetchText);
    // The rest comes first, as it is the older text. The joined text lies in a buffer other than
    // the caller's and has a zero byte after its length.
    EXPECT_EQ(handed(), "restmore");
    EXPECT_EQ(out[outLength], '\0');
    EXPECT_NE(out, rest.data());
}

TEST_F(DicFetchTest, CarryBufferFailureRaisesErrorOne) {
    const std::string rest = "rest";
    const std::string pending = "more";
    queue.setPending(pending.data(), pending.size(), kEncodingShiftJis);
    {
        // Joining rest and pending text needs a buffer, and the failure is forced there. It is
        // reported twice, as the return value and as an error bit in the settings.
        dictest::FailNothrowAfter fail(0);
        EXPECT_EQ(fetch(rest.data(), rest.size()), kFetchNoMemory);
    }
    EXPECT_EQ(settings.errorBits(), kErrorNoMemory);
    // The pending text is still there for the next try.
    EXPECT_EQ(fetch(rest.data(), rest.size()), kFetchText);
    EXPECT_EQ(handed(), "restmore");
}

// Text in two encodings cannot be joined, so a rest in Shift_JIS is handed out alone first. Until
// then the settings keep Shift_JIS; they switch to EUC-JP only in the call that hands out the
// pending text.
TEST_F(DicFetchTest, EncodingChangedAfterAddText) {
    const std::string pending = "abc";
    queue.setPending(pending.data(), pending.size(), kEncodingEucJp);
    // With a rest the rest is finished first and the text stays pending.
    const std::string rest = "r";
    EXPECT_EQ(fetch(rest.data(), rest.size()), kFetchEncodingChange);
    EXPECT_EQ(handed(), "r");
    EXPECT_TRUE(queue.hasPending());
    EXPECT_EQ(settings.encoding(), kEncodingShiftJis);
    // Without a rest the encoding goes back to that of the pending text.
    EXPECT_EQ(fetch(), kFetchText);
    EXPECT_EQ(handed(), "abc");
    EXPECT_EQ(settings.encoding(), kEncodingEucJp);
}

// Had the item survived, the last fetch would give kFetchOnlyItems; had the text survived,
// kFetchText.
TEST_F(DicFetchTest, ClearDropsItemsAndPendingText) {
    const std::string pending = "abc";
    queue.setPending(pending.data(), pending.size(), kEncodingShiftJis);
    queue.push(numbered(0));
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(fetch(), kFetchNothing);
}

}  // namespace
}  // namespace dic
