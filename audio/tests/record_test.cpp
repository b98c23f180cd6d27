// Recording through libaudlink.so and the simulated card.
#include "audio/tests/audlinkclient.h"
#include "syslayer/byteorder.h"

#include <algorithm>
#include <cstdlib>

namespace audlink {

namespace {

// Follows record buffers from queuing to callback and checks who returns them: the running clock
// returns full ones, a stop the partly filled one, a reset the rest. Stop and reset return only
// after the callbacks they cause have run, so tests read the collector straight afterwards, while
// a plain start needs waitDone. The remaining tests inject driver faults or bad arguments and
// check the returned code, that outputs stay untouched and that driver handles are closed again.
// Closing a device requires that no buffer is queued.
class audioRecord : public AudLinkTest {};

// Returns the largest absolute 16-bit little-endian sample in the first bytes of data, which must
// not exceed its size. The test i + 1 < bytes skips an odd last byte and gives 0 for an empty
// range. The absolute value is taken as int, so -32768 yields 32768 without overflow.
int peakOf(const std::vector<uint8_t>& data, uint32_t bytes) {
    int peak = 0;
    for (uint32_t i = 0; i + 1 < bytes; i += 2)
        peak = std::max(peak, std::abs(static_cast<int16_t>(endian::read16le(data, i))));
    return peak;
}

TEST_F(audioRecord, FourBuffersComeBackFullThenStopResetCloseAllSucceed) {
    useScenario("speed fast\ntopology single");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(4, 2204);
    for (auto& buf : b.buffers) {
        ASSERT_EQ(a.dilDevRead(d, &buf), DIL_OK);
        // Nothing can be filled before the start, so reading the status here does not race with a
        // completion.
        EXPECT_EQ(buf.status, DIL_BUFFER_QUEUED);
    }
    ASSERT_EQ(a.dilDevReadStart(d), DIL_OK);
    ASSERT_TRUE(c.waitDone(4));
    auto done = c.done();
    ASSERT_EQ(done.size(), 4u);
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i].buffer, &b.buffers[i]) << "buffers come back in queue order";
        EXPECT_EQ(done[i].status, DIL_BUFFER_DONE);
        EXPECT_EQ(done[i].bytesDone, 2204u);
    }
    EXPECT_EQ(a.dilDevReadStop(d), DIL_OK);
    EXPECT_EQ(a.dilDevReadReset(d), DIL_OK);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
    EXPECT_TRUE(c.errors().empty());
    EXPECT_EQ(a.dilClose(), DIL_OK);
    // The test closed the layer itself, so the fixture's flag must follow, or it would still claim
    // an open layer.
    layerOpen_ = false;
    EXPECT_EQ(a.dilClose(), DIL_ERR_NOT_OPEN);
}

TEST_F(audioRecord, StopReturnsThePartlyFilledBufferAndKeepsEmptyOnesQueued) {
    // 1000 frames a buffer; the clock holds after 1500 frames.
    useScenario("speed fast\nrecord-limit 1500\ntopology single");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    // 2000 bytes hold 1000 frames. The 1500 recorded frames fill buffer 0, put 500 frames or 1000
    // bytes into buffer 1 and never reach buffer 2.
    Buffers b(3, 2000);
    for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevRead(d, &buf), DIL_OK);
    ASSERT_EQ(a.dilDevReadStart(d), DIL_OK);
    ASSERT_EQ(a.dilDevReadStop(d), DIL_OK);
    // Stop returned only after the reported buffers' callbacks ran.
    auto done = c.done();
    // The stop hands back two buffers: the full one and the half-filled one. The untouched third
    // stays with the driver until the reset returns it with 0 bytes.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].bytesDone, 2000u);
    EXPECT_EQ(done[1].bytesDone, 1000u);
    EXPECT_EQ(b.buffers[2].status, DIL_BUFFER_QUEUED);
    ASSERT_EQ(a.dilDevReadReset(d), DIL_OK);
    done = c.done();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2].buffer, &b.buffers[2]);
    EXPECT_EQ(done[2].status, DIL_BUFFER_DONE);
    EXPECT_EQ(done[2].bytesDone, 0u);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioRecord, ResetReturnsEveryQueuedBufferBeforeItReturns) {
    useScenario("topology single");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a.dilDevReadReset(d), DIL_OK) << "nothing queued: returns at once";
    EXPECT_EQ(a.dilDevReadStop(d), DIL_OK) << "nothing outstanding: returns at once";
    Buffers b(4, 512);
    for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevRead(d, &buf), DIL_OK);
    // The device was never started, so the reset alone brings the buffers back, marked done with 0
    // bytes.
    ASSERT_EQ(a.dilDevReadReset(d), DIL_OK);
    auto done = c.done();
    ASSERT_EQ(done.size(), 4u);
    for (const auto& x : done) {
        EXPECT_EQ(x.status, DIL_BUFFER_DONE);
        EXPECT_EQ(x.bytesDone, 0u);
    }
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioRecord, CloseIsRefusedWhileBuffersAreQueuedAndTheDeviceStaysUsable) {
    useScenario("topology single");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(2, 512);
    for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevRead(d, &buf), DIL_OK);
    // A refused close must change nothing: the volume read and the reset below work on the same
    // device, and the second close succeeds once the queue is empty.
    EXPECT_EQ(a.dilDevClose(d), DIL_ERR_BUSY);
    int32_t percent = 0;
    EXPECT_EQ(a.dilGetVolume(d, 0, &percent), DIL_OK) << "volume block still there after a refused close";
    EXPECT_EQ(a.dilDevReadReset(d), DIL_OK);
    EXPECT_EQ(c.done().size(), 2u);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioRecord, RecordedAmplitudeFollowsTheSourceVolume) {
    // The curve maps volume percent to amplitude, 0 to 0 and 100 to 20000, so 50 percent gives
    // 10000 and a peak near 9898, and 25 percent gives 5000 and a peak near 4949. The bounds leave
    // room for rounding.
    useScenario("speed fast\ntopology single\nsource 0 curve=0:0,100:20000");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    // An 11-sample sine peaks at amplitude × sin(6π/11) = amplitude × 0.9898.
    const struct {
        int32_t percent;
        int low, high;
    } cases[] = {{50, 9850, 9950}, {25, 4900, 5000}, {0, 0, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.percent);
        ASSERT_EQ(a.dilSetVolume(d, 0, &k.percent), DIL_OK);
        // 2200 bytes are 1100 samples, exactly 100 periods of the 11-sample sine, so the peak
        // sample is certain to be in the buffer. The buffer lives for one pass only and has to be
        // back before the pass ends.
        Buffers b(1, 2200);
        // The collector keeps its entries across passes, so the wait is for one more than are
        // already there; waiting for 1 would return at once from the second pass on.
        size_t before = c.done().size();
        ASSERT_EQ(a.dilDevRead(d, &b.buffers[0]), DIL_OK);
        ASSERT_EQ(a.dilDevReadStart(d), DIL_OK);
        ASSERT_TRUE(c.waitDone(before + 1));
        ASSERT_EQ(a.dilDevReadStop(d), DIL_OK);
        int peak = peakOf(b.data[0], b.buffers[0].bytesDone);
        EXPECT_GE(peak, k.low);
        EXPECT_LE(peak, k.high);
    }
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioRecord, StartRefusedByTheDriverIsReported) {
    useScenario("topology single\nfault waveInStart 1");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a.dilDevReadStart(d), DIL_ERR_SYSTEM);
    // A refused start leaves the device open and idle, so it still has to be closed and can be.
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioRecord, QueuingFailureGivesStatusDoneAndNoCallback) {
    // times=1 limits the fault to the first call, so buffer 0 fails and buffer 1 is queued
    // normally.
    useScenario("topology single\nfault waveInAddBuffer 11 times=1");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(2, 512);
    EXPECT_EQ(a.dilDevRead(d, &b.buffers[0]), DIL_ERR_SYSTEM);
    // The caller learns of the failure from the return code and the status alone. Such a buffer is
    // not outstanding: no callback follows, and the caller may use it again at once.
    EXPECT_EQ(b.buffers[0].status, DIL_BUFFER_DONE);
    ASSERT_EQ(a.dilDevRead(d, &b.buffers[1]), DIL_OK);
    ASSERT_EQ(a.dilDevReadReset(d), DIL_OK) << "the failed buffer is not waited for";
    auto done = c.done();
    // Only the second buffer reports back; an entry for the first would mean that a refused buffer
    // still got a callback.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].buffer, &b.buffers[1]);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
    EXPECT_TRUE(logMatching("waveInUnprepare").size() >= 2) << "the failed header was unprepared too";
}

// A buffer queued through the other direction's entry point is refused by
// the driver: a playback buffer must not come back full of recorded samples.
TEST_F(audioRecord, BuffersQueuedForTheOtherDirectionAreRefused) {
    useScenario("speed fast\ntopology single");
    openLayer();
    Collector c;
    DilDevice* record = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    DilDevice* playback = openDevice(DIL_TYPE_PLAYBACK, kMono16k11, c);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(playback, nullptr);
    Buffers b(2, 512);
    // The pattern makes recorded samples visible: if the record device filled this buffer, bytes
    // other than 0xAA would appear.
    std::fill(b.data[0].begin(), b.data[0].end(), uint8_t{0xAA});
    EXPECT_EQ(a.dilDevWrite(record, &b.buffers[0]), DIL_ERR_SYSTEM);
    EXPECT_EQ(b.buffers[0].status, DIL_BUFFER_DONE);
    EXPECT_EQ(a.dilDevRead(playback, &b.buffers[1]), DIL_ERR_SYSTEM);
    EXPECT_EQ(b.buffers[1].status, DIL_BUFFER_DONE);
    // The device is started on purpose. Had the refused buffer slipped into its queue, the fast
    // clock would fill it and the checks below would notice.
    ASSERT_EQ(a.dilDevReadStart(record), DIL_OK);
    EXPECT_EQ(a.dilDevReadReset(record), DIL_OK) << "nothing queued to wait for";
    EXPECT_EQ(a.dilDevWriteReset(playback), DIL_OK);
    EXPECT_TRUE(c.done().empty());
    EXPECT_TRUE(std::all_of(b.data[0].begin(), b.data[0].end(), [](uint8_t x) { return x == 0xAA; }));
    EXPECT_EQ(a.dilDevClose(record), DIL_OK);
    EXPECT_EQ(a.dilDevClose(playback), DIL_OK);
}

TEST_F(audioRecord, OpenFailuresReturnTheirCodesAndTouchNothing) {
    // Each row changes one thing that makes the open fail: an argument, the card's formats or
    // topology, or an injected driver fault. In the widest-fields row 65535 × 65535 is 4294836225,
    // beyond a signed 32-bit int, so block arithmetic done in int would overflow.
    const struct {
        const char* name;
        const char* scenario;
        uint32_t id, type;
        AudioFormat format;
        FacilityCode code;
    } cases[] = {
        {"tag", "", 0, DIL_TYPE_RECORD, {3, 11025, 16, 1}, DIL_ERR_BAD_FORMAT},
        {"device id", "", 1, DIL_TYPE_RECORD, kMono16k11, DIL_ERR_NO_DEVICE},
        {"rate", "", 0, DIL_TYPE_RECORD, {1, 12345, 16, 1}, DIL_ERR_BAD_FORMAT},
        {"bits", "", 0, DIL_TYPE_RECORD, {1, 11025, 12, 1}, DIL_ERR_BAD_FORMAT},
        {"channels", "", 0, DIL_TYPE_RECORD, {1, 11025, 16, 3}, DIL_ERR_BAD_FORMAT},
        {"widest fields", "", 0, DIL_TYPE_RECORD, {1, 11025, 65535, 65535}, DIL_ERR_BAD_FORMAT},
        {"flagged rate off", "in 0 formats=0", 0, DIL_TYPE_RECORD, kMono16k11, DIL_ERR_BAD_FORMAT},
        {"type", "", 0, 3, kMono16k11, DIL_ERR_BAD_TYPE},
        {"no memory", "fault waveInOpen 7", 0, DIL_TYPE_RECORD, kMono16k11, DIL_ERR_NO_MEMORY},
        {"allocated", "fault waveInOpen 4", 0, DIL_TYPE_RECORD, kMono16k11, DIL_ERR_ALLOCATED},
        {"other", "fault waveOutOpen 9", 0, DIL_TYPE_PLAYBACK, kMono16k11, DIL_ERR_SYSTEM},
        {"no mixer", "topology none", 0, DIL_TYPE_RECORD, kMono16k11, DIL_ERR_SYSTEM},
        {"two sources, no list", "topology two", 0, DIL_TYPE_RECORD, kMono16k11, DIL_ERR_SYSTEM},
        {"no volume control", "topology single\nsource 0 control=0", 0, DIL_TYPE_RECORD, kMono16k11, DIL_ERR_SYSTEM},
        {"caps fail", "fault waveOutGetDevCaps 1", 0, DIL_TYPE_PLAYBACK, kStereo16k11, DIL_ERR_SYSTEM},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        useScenario(k.scenario);
        // The layer is opened once, in the first pass; later rows only swap the scenario beneath
        // it.
        if (!layerOpen_) openLayer();
        Collector c;
        // An arbitrary non-null value that is never dereferenced. Finding it unchanged proves that
        // a failed open does not write the device pointer, not even to null it.
        auto* sentinel = reinterpret_cast<DilDevice*>(0x1234);
        DilDevice* d = sentinel;
        // Also a marker: the open must leave the flags at 0x80 when it fails.
        uint32_t flags = 0x80;
        EXPECT_EQ(a.dilDevOpen(k.id, k.type, &d, &k.format, &c.callbacks, &flags), k.code);
        EXPECT_EQ(d, sentinel);
        EXPECT_EQ(flags, 0x80u);
        // Only the first row has tag 3. A wrong tag has to be refused before any call to the
        // driver, so its log must not show an open.
        if (k.format.formatTag == 3) {
            EXPECT_TRUE(logMatching("waveInOpen").empty()) << "driver not touched";
        }
        // Every driver open that succeeded was closed again.
        size_t opened = 0, closed = 0;
        for (const std::string& line : log()) {
            // The suffix " -> 0" is five characters long, and the length test keeps size() - 5
            // from wrapping on short lines. A line ending in " -> 10" does not match, as its last
            // five characters are "-> 10".
            bool ok = line.size() > 5 && line.compare(line.size() - 5, 5, " -> 0") == 0;
            // Only successful opens that produced a handle count, since only those need a matching
            // close.
            if (ok && line.find("Open id=") != std::string::npos && line.find(" h=") != std::string::npos) ++opened;
            if (ok && line.find("Close h=") != std::string::npos) ++closed;
        }
        EXPECT_EQ(opened, closed);
    }
}

TEST_F(audioRecord, AlreadyOpenDeviceAndNullArgumentsAreRefused) {
    useScenario("topology single");
    openLayer();
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    DilDevice* second = nullptr;
    uint32_t flags = 0;
    EXPECT_EQ(a.dilDevOpen(0, DIL_TYPE_RECORD, &second, &kMono16k11, &c.callbacks, &flags), DIL_ERR_ALLOCATED);
    // One missing callback is enough for a refusal, although the other one is set.
    DilCallbacks half{nullptr, c.callbacks.onBufferDone, &c};
    EXPECT_EQ(a.dilDevOpen(0, DIL_TYPE_RECORD, &second, &kMono16k11, &half, &flags), DIL_ERR_NULL_POINTER);
    EXPECT_EQ(a.dilDevOpen(0, DIL_TYPE_RECORD, nullptr, &kMono16k11, &c.callbacks, &flags), DIL_ERR_NULL_POINTER);
    EXPECT_EQ(a.dilDevOpen(0, DIL_TYPE_RECORD, &second, nullptr, &c.callbacks, &flags), DIL_ERR_NULL_POINTER);
    // None of the four refused opens above has written the flags.
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(a.dilDevRead(d, nullptr), DIL_ERR_NULL_POINTER);
    const struct {
        const char* name;
        // A pointer to a data member of AudLink that is itself a function pointer.
        // (a.*k.fn)(nullptr) below fetches the entry from a and calls it, so one loop covers the
        // calls that take just a device.
        FacilityCode (*AudLink::*fn)(DilDevice*);
    } nullDevice[] = {
        {"close", &AudLink::dilDevClose},
        {"read start", &AudLink::dilDevReadStart},
        {"read stop", &AudLink::dilDevReadStop},
        {"read reset", &AudLink::dilDevReadReset},
        {"write start", &AudLink::dilDevWriteStart},
        {"write stop", &AudLink::dilDevWriteStop},
        {"write reset", &AudLink::dilDevWriteReset},
    };
    for (const auto& k : nullDevice) EXPECT_EQ((a.*k.fn)(nullptr), DIL_ERR_NO_DEVICE) << k.name;
    // A real, zeroed buffer is passed so that the null device is the only reason left for the
    // refusal.
    AudioBuffer buf{};
    EXPECT_EQ(a.dilDevRead(nullptr, &buf), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.dilDevWrite(nullptr, &buf), DIL_ERR_NO_DEVICE);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

}  // namespace

}  // namespace audlink
