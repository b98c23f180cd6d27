// Completions that go wrong: a header the driver will not release and a
// completion that cannot be posted still bring their buffer back.
#include "audio/tests/audlinkclient.h"

#include <atomic>
#include <set>

namespace audlink {

namespace {

class audioFaults : public AudLinkTest {};

TEST_F(audioFaults, UnprepareRefusedReportsTheErrorThenReturnsTheBuffer) {
    useScenario("speed fast\ntopology single\nfault waveInUnprepare 1 times=1");
    openLayer();
    Collector c;
    std::vector<size_t> errorsSeenAtDone;
    c.onDone = [&](AudioBuffer*) { errorsSeenAtDone.push_back(c.errors().size()); };
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(2, 400);
    for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevRead(d, &buf), DIL_OK);
    ASSERT_EQ(a.dilDevReadStart(d), DIL_OK);
    ASSERT_TRUE(c.waitDone(2));
    ASSERT_EQ(a.dilDevReadStop(d), DIL_OK);
    auto done = c.done();
    ASSERT_EQ(done.size(), 2u);
    for (const auto& x : done) {
        EXPECT_EQ(x.status, DIL_BUFFER_DONE);
        EXPECT_EQ(x.bytesDone, 400u);
    }
    EXPECT_EQ(c.errors(), std::vector<FacilityCode>{DIL_ERR_SYSTEM});
    EXPECT_EQ(errorsSeenAtDone, (std::vector<size_t>{1, 1})) << "the error comes before its buffer";
    // The held header is released once the driver closed (the sanitizer
    // build would report a leak or a double free).
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioFaults, CompletionsThatCannotBePostedAreHandedBackByStop) {
    // The completion thread's queue takes one message; the first callback
    // holds the thread until a buffer came back through the error path.
    useScenario("speed fast\ntopology single\npost-queue-limit 1\nrecord-limit 800");
    openLayer();
    Collector c;
    std::atomic<bool> first{true};
    c.onDone = [&](AudioBuffer*) {
        if (first.exchange(false)) c.waitErrors(1);
    };
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(4, 400);  // 200 frames each: the record limit fills all four
    for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevRead(d, &buf), DIL_OK);
    ASSERT_EQ(a.dilDevReadStart(d), DIL_OK);
    ASSERT_EQ(a.dilDevReadStop(d), DIL_OK);
    auto done = c.done();
    ASSERT_EQ(done.size(), 4u);
    std::set<AudioBuffer*> distinct;
    for (const auto& x : done) {
        distinct.insert(x.buffer);
        EXPECT_EQ(x.status, DIL_BUFFER_DONE);
        EXPECT_EQ(x.bytesDone, 400u);
    }
    EXPECT_EQ(distinct.size(), 4u) << "each buffer exactly once";
    auto errors = c.errors();
    // The third could not be posted while the first callback held the
    // thread; the fourth only if it came before that callback let go (a
    // slow run drains the queue first).
    EXPECT_GE(errors.size(), 1u);
    EXPECT_LE(errors.size(), 3u);
    for (FacilityCode e : errors) EXPECT_EQ(e, DIL_ERR_SYSTEM);
    EXPECT_EQ(a.dilDevReadReset(d), DIL_OK);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioFaults, RefusedCloseKeepsTheVolumeBlockAndARetryFreesItOnce) {
    useScenario("fault waveOutClose 1 times=1");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kStereo16k11, c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a.dilDevClose(d), DIL_ERR_SYSTEM);
    const int32_t p = 42;
    int32_t back = 0;
    EXPECT_EQ(a.dilSetVolume(d, 0, &p), DIL_OK);
    EXPECT_EQ(a.dilGetVolume(d, 0, &back), DIL_OK);
    EXPECT_EQ(back, 42);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioFaults, CompletionsWhileTheLayerIsClosedAreStillReturned) {
    // Without a completion thread nothing can be posted: reset hands the
    // buffers back itself.
    useScenario("topology single");
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(2, 100);
    for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevRead(d, &buf), DIL_OK);
    ASSERT_EQ(a.dilDevReadReset(d), DIL_OK);
    EXPECT_EQ(c.done().size(), 2u);
    EXPECT_EQ(c.errors().size(), 2u);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioFaults, CloseRightAfterTheLastBufferWaitsForItsCompletion) {
    // No stop or reset: close is retried until the driver lets go; once it
    // succeeds every buffer has been handed back and none arrives later.
    useScenario("speed fast");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(64, 32);
    for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevWrite(d, &buf), DIL_OK);
    ASSERT_EQ(a.dilDevWriteStart(d), DIL_OK);
    FacilityCode rc;
    while ((rc = a.dilDevClose(d)) == DIL_ERR_BUSY) {}
    EXPECT_EQ(rc, DIL_OK);
    EXPECT_EQ(c.done().size(), b.buffers.size());
    EXPECT_TRUE(c.errors().empty());
}

}  // namespace

}  // namespace audlink
