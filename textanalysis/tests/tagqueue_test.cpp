// The tag queue: ring order, capacity, drop-after, newest-of-kind and flush.
#include "textanalysis/tagqueue.h"

#include <gtest/gtest.h>

#include <string>

#include "synth/textbuffer.h"

namespace dic {
using synth::tbufCreate;

namespace {

// Fills a fresh queue per test or case through push, which fails the test on a refused tag, then
// reads it back by index, by position or through flush. Flushed text lands in a TextBuffer owned
// by Buffer, so tbufFree runs even when an assertion leaves the test early.
struct BufferFree {
    void operator()(TextBuffer* b) const { tbufFree(b); }
};
using Buffer = std::unique_ptr<TextBuffer, BufferFree>;

void push(TagQueue& q, const std::string& tag, int16_t position) {
    ASSERT_EQ(q.push(tag.data(), tag.size(), position), 1) << tag;
}

TEST(DicTagQueueTest, KindsAndRingOrderSurviveWrapping) {
    TagQueue q;
    // Three rounds pass 300 tags through a queue that never holds more than 100, so slots have to
    // be reused.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i) push(q, "`v" + std::to_string(i), static_cast<int16_t>(i));
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(std::string(q.at(0).text.get()), "`v" + std::to_string(i));
            q.pop();
        }
    }
    push(q, "`ts1", 0);
    push(q, "`ui", 1);
    // A longer tag with the same beginning still counts as the ui kind.
    push(q, "`uix", 2);
    EXPECT_EQ(q.at(0).kind, TagQueue::kKindTs);
    EXPECT_EQ(q.at(1).kind, TagQueue::kKindUi);
    EXPECT_EQ(q.at(2).kind, TagQueue::kKindUi);
}

TEST(DicTagQueueTest, HoldsAt128Tags) {
    TagQueue q;
    for (int i = 0; i < TagQueue::kCapacity; ++i) push(q, "`a", 0);
    EXPECT_EQ(q.push("`a", 2, 0), 0);
    q.pop();
    EXPECT_EQ(q.push("`a", 2, 0), 1);
}

TEST(DicTagQueueTest, DropAfterAndNewestOfKind) {
    TagQueue q;
    push(q, "`ts1", 0);
    push(q, "`v1", 3);
    push(q, "`ts2", 5);
    push(q, "`ts3", 9);
    ASSERT_NE(q.newestOfKind(6, TagQueue::kKindTs), nullptr);
    EXPECT_STREQ(q.newestOfKind(6, TagQueue::kKindTs)->text.get(), "`ts2");
    EXPECT_STREQ(q.newestOfKind(5, TagQueue::kKindTs)->text.get(), "`ts1");  // below, not at
    EXPECT_EQ(q.newestOfKind(0, TagQueue::kKindTs), nullptr);
    // Positions 5 and 9 go, 0 and 3 stay; -1 lies below them both and empties the queue.
    q.dropAfter(4);
    ASSERT_EQ(q.count(), 2);
    EXPECT_STREQ(q.at(1).text.get(), "`v1");
    q.dropAfter(-1);
    EXPECT_EQ(q.count(), 0);
}

TEST(DicTagQueueTest, FlushEscapesByModeAndKind) {
    // An escaped tag gets a space and two backslashes before it; plain or escaped, a space
    // follows. Mode 1 still escapes the ui tag.
    const struct {
        int mode;
        bool omitPauses;
        const char* want;
    } cases[] = {
        {0, false, " \\\\`v2  \\\\`p100  \\\\`ui "},
        {1, false, "`v2 `p100  \\\\`ui "},
        {1, true, "`v2  \\\\`ui "},
    };
    for (const auto& c : cases) {
        TagQueue q;
        push(q, "`v2", 0);
        push(q, "`p100", 1);
        push(q, "`ui", 2);
        Buffer out(tbufCreate(16));
        ASSERT_EQ(q.flush(c.mode, out.get(), c.omitPauses), 1);
        EXPECT_STREQ(tbufData(out.get()), c.want) << c.mode;
        EXPECT_EQ(q.count(), 0);
    }
}

}  // namespace
}  // namespace dic
