// Playback through libaudlink.so and the simulated card.
#include "audio/tests/audlinkclient.h"

namespace audlink {

namespace {

// Plays buffers through a device that starts out paused, and checks the calls against three
// sources: the collector's record of callbacks, the status field in the buffers and the card's
// log. Writes may come before or after the start; they only play while the device is started.
// Closing needs an empty queue, so a test waits for its callbacks or resets first.
class audioPlayback : public AudLinkTest {};

TEST_F(audioPlayback, QueuedBuffersWaitForStartThenComeBackWhole) {
    useScenario("speed fast");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(3, 1000);
    for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevWrite(d, &buf), DIL_OK);
    // Opened paused: nothing played although the clock is instant.
    EXPECT_TRUE(logMatching("played").empty());
    EXPECT_TRUE(c.done().empty());
    // The single pause comes from opening the device, as the test has not stopped anything itself.
    ASSERT_EQ(logMatching("waveOutPause").size(), 1u);
    ASSERT_EQ(a.dilDevWriteStart(d), DIL_OK);
    ASSERT_TRUE(c.waitDone(3));
    auto done = c.done();
    ASSERT_EQ(done.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(done[i].buffer, &b.buffers[i]);
        EXPECT_EQ(done[i].status, DIL_BUFFER_DONE);
        EXPECT_EQ(done[i].bytesDone, 1000u);
    }
    EXPECT_EQ(logMatching("played").size(), 3u);
    EXPECT_EQ(a.dilDevWriteStop(d), DIL_OK);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioPlayback, StopPausesAndBuffersQueuedWhileStoppedPlayAfterRestart) {
    useScenario("speed fast");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kStereo16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(2, 400);
    ASSERT_EQ(a.dilDevWriteStart(d), DIL_OK);
    ASSERT_EQ(a.dilDevWrite(d, &b.buffers[0]), DIL_OK);
    ASSERT_TRUE(c.waitDone(1));
    ASSERT_EQ(a.dilDevWriteStop(d), DIL_OK);
    ASSERT_EQ(a.dilDevWrite(d, &b.buffers[1]), DIL_OK);
    EXPECT_EQ(c.done().size(), 1u);
    // The status is read from the buffer itself: the fast clock would have finished it at once had
    // the stop not held the device.
    EXPECT_EQ(b.buffers[1].status, DIL_BUFFER_QUEUED);
    ASSERT_EQ(a.dilDevWriteStart(d), DIL_OK);
    ASSERT_TRUE(c.waitDone(2));
    EXPECT_EQ(c.done()[1].bytesDone, 400u);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioPlayback, CloseWithQueuedBuffersIsRefusedUntilReset) {
    useScenario("");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(3, 2205);
    // The device is never started, so the three buffers are certain to be still queued when the
    // close is tried.
    for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevWrite(d, &buf), DIL_OK);
    EXPECT_EQ(a.dilDevClose(d), DIL_ERR_BUSY);
    // Still usable: volume works and a reset hands every buffer back.
    const int32_t p = 37;
    EXPECT_EQ(a.dilSetVolume(d, 0, &p), DIL_OK);
    EXPECT_EQ(a.dilDevWriteReset(d), DIL_OK);
    // No waitDone is needed, because the reset returns only after the callbacks have run.
    auto done = c.done();
    ASSERT_EQ(done.size(), 3u);
    for (const auto& x : done) EXPECT_EQ(x.status, DIL_BUFFER_DONE);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioPlayback, RealTimeClockPlaysAtTheSampleRateTimesTheSpeed) {
    // 100 ms buffers at speed 50: a few milliseconds each, in order.
    useScenario("speed 50");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    // 2204 bytes are 1102 frames, 100 ms at 11025 Hz and about 2 ms at speed 50. Only the order is
    // checked, not the time, so a busy machine cannot fail the test.
    Buffers b(4, 2204);
    for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevWrite(d, &buf), DIL_OK);
    ASSERT_EQ(a.dilDevWriteStart(d), DIL_OK);
    ASSERT_TRUE(c.waitDone(4));
    auto done = c.done();
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(done[i].buffer, &b.buffers[i]);
    EXPECT_EQ(a.dilDevWriteStop(d), DIL_OK);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioPlayback, RestartAndPauseRefusalsAreMapped) {
    // after=1 lets one pause through, the one made by the open, and fails the later ones. Code 33
    // surfaces as DIL_ERR_BUSY, while 5 becomes the general DIL_ERR_SYSTEM.
    useScenario("fault waveOutRestart 5\nfault waveOutPause 33 after=1");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_PLAYBACK, kMono16k11, c);  // takes the first pause
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a.dilDevWriteStart(d), DIL_ERR_SYSTEM);
    EXPECT_EQ(a.dilDevWriteStop(d), DIL_ERR_BUSY);
    // With nothing queued, the close succeeds even though the start and the stop were both
    // refused.
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

}  // namespace

}  // namespace audlink
