// The simulated card's wave devices, driven in-process.
#include "platform/wave/wave.h"
#include "platform/wave/wavesim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace pk;

namespace {

// Driver messages as the callback saw them.
struct Messages {
    // A copy taken at delivery, so the byte count stays what the callback saw even if the header
    // is used again later.
    struct Msg {
        uint32_t message;
        PkWaveHdr* header;
        uint32_t bytes;
        std::thread::id thread;
    };
    // Guards the list, which the driver thread appends to while the test thread counts.
    std::mutex m;
    std::condition_variable cv;
    std::vector<Msg> list;
    // Optional: runs inside the callback (for the re-entry check).
    PkWaveHandle reenter = 0;
    // Written before the data message is listed, so a test that has waited for that message under
    // the lock can read it.
    PkMmResult reenterResult = 0;

    // The instance value carries the Messages object, which must therefore outlive the open
    // device.
    static void callback(PkWaveHandle, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t) {
        auto* self = reinterpret_cast<Messages*>(instance);
        auto* h = reinterpret_cast<PkWaveHdr*>(p1);
        // Calls back into the driver before taking the lock, and stores the result before the
        // message becomes visible to waiting tests.
        if (message == PK_WIM_DATA && self->reenter) self->reenterResult = pkWaveInStop(self->reenter);
        std::lock_guard<std::mutex> lk(self->m);
        // Open and close messages carry no header, so their pointer is null and their byte count
        // is 0.
        self->list.push_back({message, h, h ? h->bytesRecorded : 0, std::this_thread::get_id()});
        self->cv.notify_all();
    }
    // Takes a snapshot without waiting. It suits checks made after a stop, reset or close has
    // returned, because those deliver their messages first.
    size_t count(uint32_t message) {
        std::lock_guard<std::mutex> lk(m);
        size_t n = 0;
        for (const auto& x : list) n += x.message == message;
        return n;
    }
    // Counts from the start of the list, not from the call, so waiting for the second data message
    // needs n = 2 even if the first has been seen. The 60 seconds only bound a hang; a timeout
    // returns false.
    bool waitFor(uint32_t message, size_t n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(60), [&] {
            size_t k = 0;
            for (const auto& x : list) k += x.message == message;
            return k >= n;
        });
    }
    uintptr_t instance() { return reinterpret_cast<uintptr_t>(this); }
};

// Builds a consistent format: 16 bits and 2 channels give a block of 4 bytes, and at 11025 frames
// a second 44100 bytes a second. Tests that need a bad format alter one field afterwards.
PkWaveFormat pcm(uint32_t rate, uint16_t bits, uint16_t channels) {
    PkWaveFormat f{};
    f.formatTag = PK_WAVE_FORMAT_PCM;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<uint16_t>(bits * channels / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

class audioWaveDevice : public ::testing::Test {
protected:
    // Must run while no device is open, as a scenario is refused otherwise. The log is cleared
    // last so that a test sees only lines from its own calls.
    void configure(const std::string& text) {
        PkWaveSimScenario sc;
        std::string error;
        ASSERT_TRUE(pkWaveSimParse(text, sc, error)) << error;
        ASSERT_TRUE(pkWaveSimConfigure(sc));
        pkWaveSimClearLog();
    }
    // A header together with the memory it points to. A copy would still point into the first
    // object's vector, so the tests pass these by reference or pointer. It has to stay alive while
    // its header is queued.
    struct Hdr {
        explicit Hdr(uint32_t length) : data(length), h{} {
            h.data = data.data();
            h.bufferLength = length;
        }
        std::vector<char> data;
        PkWaveHdr h;
    };
};

// Checks the format rules through queries first, then ownership and handle lifetime with a real
// open.
TEST_F(audioWaveDevice, OpenChecksDeviceFormatAndOwnership) {
    // Gives two ways to be accepted: 11025 mono 16 bit through the format flags, and 8000 through
    // the separate accept list.
    configure("speed fast\nin 0 channels=1 formats=0x004\naccept 8000");
    const struct {
        const char* name;
        uint32_t id;
        PkWaveFormat format;
        PkMmResult result;
    } cases[] = {
        {"11025 mono 16 flagged", 0, pcm(11025, 16, 1), 0},
        {"8000 accepted", 0, pcm(8000, 8, 1), 0},
        {"22050 not flagged", 0, pcm(22050, 16, 1), PK_WAVERR_BADFORMAT},
        {"stereo on a mono device", 0, pcm(11025, 16, 2), PK_WAVERR_BADFORMAT},
        {"bits", 0, pcm(11025, 24, 1), PK_WAVERR_BADFORMAT},
        {"block align 0", 0,
         [] {
             auto f = pcm(11025, 16, 1);
             f.blockAlign = 0;
             return f;
         }(),
         PK_WAVERR_BADFORMAT},
        {"tag", 0,
         [] {
             auto f = pcm(11025, 16, 1);
             f.formatTag = 2;
             return f;
         }(),
         PK_WAVERR_BADFORMAT},
        {"device id", 1, pcm(11025, 16, 1), PK_MMSYSERR_BADDEVICEID},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A query only asks whether the open would work. It needs no handle or callback and leaves
        // the device free, so the cases can follow one another and the real open below still
        // succeeds.
        EXPECT_EQ(pkWaveInOpen(nullptr, k.id, &k.format, nullptr, 0, PK_WAVE_FORMAT_QUERY), k.result);
    }
    Messages msgs;
    PkWaveHandle h = 0, second = 0;
    auto f = pcm(11025, 16, 1);
    ASSERT_EQ(pkWaveInOpen(&h, 0, &f, &Messages::callback, msgs.instance(), PK_CALLBACK_FUNCTION), 0u);
    EXPECT_GE(h, 0x10000u) << "handles never look like device numbers";
    EXPECT_EQ(pkWaveInOpen(&second, 0, &f, &Messages::callback, msgs.instance(), PK_CALLBACK_FUNCTION),
              PK_MMSYSERR_ALLOCATED);
    EXPECT_FALSE(pkWaveSimConfigure(pkWaveSimDefaultScenario())) << "refused while a device is open";
    // The open message comes from the driver thread and may arrive after the open call has
    // returned, so it is waited for.
    ASSERT_TRUE(msgs.waitFor(PK_WIM_OPEN, 1));
    EXPECT_EQ(pkWaveInClose(h), 0u);
    EXPECT_EQ(msgs.count(PK_WIM_CLOSE), 1u) << "delivered before close returns";
    EXPECT_EQ(pkWaveInClose(h), PK_MMSYSERR_INVALHANDLE);
}

// Follows one header through prepare, queue, record and unprepare, checking the flags at each
// stage and the calls that are refused while it is queued.
TEST_F(audioWaveDevice, HeaderFlagsAndQueueRules) {
    configure("speed fast");
    Messages msgs;
    PkWaveHandle h = 0;
    auto f = pcm(11025, 16, 1);
    ASSERT_EQ(pkWaveInOpen(&h, 0, &f, &Messages::callback, msgs.instance(), PK_CALLBACK_FUNCTION), 0u);
    Hdr a(100), b(100);
    EXPECT_EQ(pkWaveInAddBuffer(h, &a.h, sizeof a.h), PK_WAVERR_UNPREPARED);
    EXPECT_EQ(pkWaveInPrepareHeader(h, &a.h, 32), PK_MMSYSERR_INVALPARAM) << "a full-size header is required";
    ASSERT_EQ(pkWaveInPrepareHeader(h, &a.h, sizeof a.h), 0u);
    EXPECT_EQ(a.h.flags, PK_WHDR_PREPARED);
    // Recording has not started, so the driver leaves the buffer queued and the flag checks below
    // cannot race with its completion.
    ASSERT_EQ(pkWaveInAddBuffer(h, &a.h, sizeof a.h), 0u);
    EXPECT_EQ(a.h.flags, PK_WHDR_PREPARED | PK_WHDR_INQUEUE);
    EXPECT_EQ(pkWaveInAddBuffer(h, &a.h, sizeof a.h), PK_WAVERR_STILLPLAYING);
    EXPECT_EQ(pkWaveInUnprepareHeader(h, &a.h, sizeof a.h), PK_WAVERR_STILLPLAYING);
    // The refused close leaves the device open, and the same handle goes on working below.
    EXPECT_EQ(pkWaveInClose(h), PK_WAVERR_STILLPLAYING);
    ASSERT_EQ(pkWaveInPrepareHeader(h, &b.h, sizeof b.h), 0u);
    ASSERT_EQ(pkWaveInAddBuffer(h, &b.h, sizeof b.h), 0u);
    ASSERT_EQ(pkWaveInStart(h), 0u);
    // Both headers belong to the driver until their data messages arrive; their fields are read
    // only after this wait.
    ASSERT_TRUE(msgs.waitFor(PK_WIM_DATA, 2));
    // Finishing swaps the queued flag for the done flag and leaves the prepared flag, which only
    // the unprepare call clears.
    EXPECT_EQ(a.h.flags, PK_WHDR_PREPARED | PK_WHDR_DONE);
    EXPECT_EQ(a.h.bytesRecorded, 100u);
    EXPECT_EQ(pkWaveInUnprepareHeader(h, &a.h, sizeof a.h), 0u);
    EXPECT_EQ(a.h.flags, PK_WHDR_DONE);
    EXPECT_EQ(pkWaveInUnprepareHeader(h, &b.h, sizeof b.h), 0u);
    {
        std::lock_guard<std::mutex> lk(msgs.m);
        for (const auto& m : msgs.list) EXPECT_NE(m.thread, std::this_thread::get_id()) << "driver thread only";
    }
    EXPECT_EQ(pkWaveInClose(h), 0u);
}

// The limit of 150 frames fixes where recording ends: the first buffer takes 100 frames, the
// second 50, and the third stays empty.
TEST_F(audioWaveDevice, StopReturnsOnlyThePartialBufferAndResetTheRest) {
    configure("speed fast\nrecord-limit 150");
    Messages msgs;
    PkWaveHandle h = 0;
    auto f = pcm(11025, 16, 1);
    ASSERT_EQ(pkWaveInOpen(&h, 0, &f, &Messages::callback, msgs.instance(), PK_CALLBACK_FUNCTION), 0u);
    Hdr a(200), b(200), c(200);  // 100 frames each
    for (Hdr* x : {&a, &b, &c}) {
        ASSERT_EQ(pkWaveInPrepareHeader(h, &x->h, sizeof x->h), 0u);
        ASSERT_EQ(pkWaveInAddBuffer(h, &x->h, sizeof x->h), 0u);
    }
    ASSERT_EQ(pkWaveInStart(h), 0u);
    // Stop waits until the limited frames are in and the partial buffer is delivered, so the
    // counts below need no wait of their own.
    ASSERT_EQ(pkWaveInStop(h), 0u);
    EXPECT_EQ(msgs.count(PK_WIM_DATA), 2u);
    EXPECT_EQ(a.h.bytesRecorded, 200u);
    // 50 frames of 2 bytes, returned early because the stop found the head partly filled.
    EXPECT_EQ(b.h.bytesRecorded, 100u);
    EXPECT_TRUE(c.h.flags & PK_WHDR_INQUEUE);
    // Recording is already off, so this stop does not wait for the limit, and with no bytes in the
    // head it returns no buffer.
    ASSERT_EQ(pkWaveInStop(h), 0u);
    EXPECT_EQ(msgs.count(PK_WIM_DATA), 2u) << "an empty head stays queued";
    // A new start records the limit again, into the buffer left queued.
    ASSERT_EQ(pkWaveInStart(h), 0u);
    // The last buffer holds only 100 of the 150 frames. The reset lets it fill, then waits out the
    // one second grace with an empty queue before it completes.
    ASSERT_EQ(pkWaveInReset(h), 0u);
    EXPECT_EQ(msgs.count(PK_WIM_DATA), 3u);
    EXPECT_EQ(c.h.bytesRecorded, 200u);
    EXPECT_EQ(pkWaveInClose(h), 0u);
}

// A client whose completion thread lags adds its next buffer late: a stop
// under a record limit still returns the limited frames, not what the
// queue held when the stop came.
TEST_F(audioWaveDevice, StopUnderARecordLimitWaitsForALateBuffer) {
    // 300 frames are exactly three buffers, so the stop can end at the limit only if the two late
    // ones are recorded too.
    configure("speed fast\nrecord-limit 300");
    Messages msgs;
    PkWaveHandle h = 0;
    auto f = pcm(11025, 16, 1);
    ASSERT_EQ(pkWaveInOpen(&h, 0, &f, &Messages::callback, msgs.instance(), PK_CALLBACK_FUNCTION), 0u);
    Hdr a(200), b(200), c(200);  // 100 frames each
    for (Hdr* x : {&a, &b, &c}) ASSERT_EQ(pkWaveInPrepareHeader(h, &x->h, sizeof x->h), 0u);
    ASSERT_EQ(pkWaveInAddBuffer(h, &a.h, sizeof a.h), 0u);
    ASSERT_EQ(pkWaveInStart(h), 0u);
    std::thread late([&] {
        // Long enough for the stop to find the queue empty, and well inside the one second that
        // the driver waits for more buffers.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(pkWaveInAddBuffer(h, &b.h, sizeof b.h), 0u);
        EXPECT_EQ(pkWaveInAddBuffer(h, &c.h, sizeof c.h), 0u);
    });
    // Blocks while the other thread supplies the missing buffers. The grace runs from this
    // request, not from the last finished buffer.
    ASSERT_EQ(pkWaveInStop(h), 0u);
    // The thread uses the local headers by reference, so it has to end before they are checked and
    // go out of scope.
    late.join();
    EXPECT_EQ(msgs.count(PK_WIM_DATA), 3u);
    for (Hdr* x : {&a, &b, &c}) EXPECT_EQ(x->h.bytesRecorded, 200u);
    EXPECT_EQ(pkWaveInClose(h), 0u);
}

// Unlike recording, playback needs no start call: the first buffer finishes by itself, and a pause
// is what keeps the second one queued.
TEST_F(audioWaveDevice, PlaybackPlaysFromOpenUntilPausedAndResetReturnsTheQueue) {
    configure("speed fast");
    Messages msgs;
    PkWaveHandle h = 0;
    auto f = pcm(22050, 8, 2);
    ASSERT_EQ(pkWaveOutOpen(&h, 0, &f, &Messages::callback, msgs.instance(), PK_CALLBACK_FUNCTION), 0u);
    Hdr a(64), b(64);
    ASSERT_EQ(pkWaveOutPrepareHeader(h, &a.h, sizeof a.h), 0u);
    ASSERT_EQ(pkWaveOutWrite(h, &a.h, sizeof a.h), 0u);
    ASSERT_TRUE(msgs.waitFor(PK_WOM_DONE, 1));
    // Paused before the second write; otherwise fast mode could finish that buffer before the
    // refused close is checked.
    ASSERT_EQ(pkWaveOutPause(h), 0u);
    ASSERT_EQ(pkWaveOutPrepareHeader(h, &b.h, sizeof b.h), 0u);
    ASSERT_EQ(pkWaveOutWrite(h, &b.h, sizeof b.h), 0u);
    EXPECT_EQ(pkWaveOutClose(h), PK_WAVERR_STILLPLAYING);
    // Reset hands back the unplayed buffer as done, and the driver logs it as played just like the
    // first.
    ASSERT_EQ(pkWaveOutReset(h), 0u);
    EXPECT_EQ(msgs.count(PK_WOM_DONE), 2u);
    auto log = pkWaveSimLog();
    size_t played = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    for (const auto& line : log) played += line.rfind("played", 0) == 0;
    EXPECT_EQ(played, 2u);
    EXPECT_EQ(pkWaveOutClose(h), 0u);
    EXPECT_EQ(msgs.count(PK_WOM_CLOSE), 1u);
}

TEST_F(audioWaveDevice, PlaybackVolumeByHandleOrIdAndWithoutSeparateChannels) {
    configure("waveout 2\nout 1 lrvolume=0");
    uint32_t v = 0;
    EXPECT_EQ(pkWaveOutGetVolume(0, &v), 0u);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    // The first argument may be a device number or an open handle. Handles start above the device
    // numbers, so the two cannot be confused.
    EXPECT_EQ(pkWaveOutSetVolume(0, 0x12345678), 0u);
    EXPECT_EQ(pkWaveSimOutVolume(0), 0x12345678u);
    EXPECT_EQ(pkWaveOutSetVolume(1, 0x12345678), 0u);
    // The low word 0x5678 is copied into the high word, as this device has no separate channel
    // volumes.
    EXPECT_EQ(pkWaveSimOutVolume(1), 0x56785678u) << "the low word sets both";
    // 7 is neither one of the two devices nor an open handle.
    EXPECT_EQ(pkWaveOutSetVolume(7, 1), PK_MMSYSERR_INVALHANDLE);
    PkWaveOutCaps caps{};
    ASSERT_EQ(pkWaveOutGetDevCaps(1, &caps), 0u);
    EXPECT_EQ(caps.support & PK_WAVECAPS_LRVOLUME, 0u);
    Messages msgs;
    PkWaveHandle h = 0;
    auto f = pcm(11025, 16, 2);
    ASSERT_EQ(pkWaveOutOpen(&h, 0, &f, &Messages::callback, msgs.instance(), PK_CALLBACK_FUNCTION), 0u);
    // Starts at a wrong value, so the check for 0 proves that the call wrote it.
    uint32_t id = 9;
    EXPECT_EQ(pkWaveOutGetID(h, &id), 0u);
    EXPECT_EQ(id, 0u);
    // Reading by handle finds the volume set by device number above: both name the same device
    // state.
    EXPECT_EQ(pkWaveOutGetVolume(h, &v), 0u);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(pkWaveOutClose(h), 0u);
}

TEST_F(audioWaveDevice, FaultsFailTheNamedCallAfterAndForTheirCounts) {
    configure("fault waveOutGetVolume 7 after=2 times=2");
    std::vector<PkMmResult> results;
    uint32_t v = 0;
    for (int i = 0; i < 6; ++i) results.push_back(pkWaveOutGetVolume(0, &v));
    // Calls 1 and 2 pass, 3 and 4 get the injected result 7, and from call 5 on the fault is used
    // up.
    EXPECT_EQ(results, (std::vector<PkMmResult>{0, 0, 7, 7, 0, 0}));
}

// Starts recording one buffer with a callback that calls pkWaveInStop.
void recordReentering(Messages& msgs, PkWaveHandle& h, std::vector<char>& data, PkWaveHdr& hdr) {
    auto f = pcm(11025, 16, 1);
    ASSERT_EQ(pkWaveInOpen(&h, 0, &f, &Messages::callback, msgs.instance(), PK_CALLBACK_FUNCTION), 0u);
    // The handle exists only after the open, and it must be set before recording starts so that
    // the first data message already triggers the nested call.
    msgs.reenter = h;
    hdr = PkWaveHdr{};
    hdr.data = data.data();
    hdr.bufferLength = static_cast<uint32_t>(data.size());
    ASSERT_EQ(pkWaveInPrepareHeader(h, &hdr, sizeof hdr), 0u);
    ASSERT_EQ(pkWaveInAddBuffer(h, &hdr, sizeof hdr), 0u);
    ASSERT_EQ(pkWaveInStart(h), 0u);
    // Once this returns, the nested stop has run and its result is stored.
    ASSERT_TRUE(msgs.waitFor(PK_WIM_DATA, 1));
}

// Debug builds abort on the nested call, so the death test runs it in a child process; other
// builds return an error and log it, which is checked directly.
TEST_F(audioWaveDevice, CallingBackFromADriverCallbackIsRefused) {
    configure("speed fast");
    Messages msgs;
    PkWaveHandle h = 0;
    std::vector<char> data(100);
    PkWaveHdr hdr{};
#ifndef NDEBUG
    // This style runs the test binary again for the child instead of continuing from a plain fork,
    // which matters because the driver uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(recordReentering(msgs, h, data, hdr), "");
#else
    recordReentering(msgs, h, data, hdr);
    EXPECT_EQ(msgs.reenterResult, PK_MMSYSERR_ERROR);
    bool logged = false;
    for (const auto& line : pkWaveSimLog()) logged |= line.find("reentered waveInStop") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(pkWaveInReset(h), 0u);
    EXPECT_EQ(pkWaveInClose(h), 0u);
#endif
}

TEST_F(audioWaveDevice, ScenarioTextErrorsNameTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"wavein 2\nbogus 1", "line 2: unknown statement bogus"},
        {"speed -1", "line 1: bad speed"},
        {"in 0 colour=blue", "line 1: bad number \"blue\""},
        {"in 0 channels", "line 1: expected key=value, got channels"},
        {"source 0 curve=10", "line 1: bad curve point \"10\""},
        {"source 0 shape=triangle", "line 1: unknown shape triangle"},
        {"topology ring", "line 1: unknown topology"},
        {"fault waveInStart", "line 1: fault CALL RESULT"},
        {"source 0 volume=70000", "line 1: bad number \"70000\""},
    };
    for (const auto& k : cases) {
        // Fresh for each case, so nothing from an earlier failed parse can carry over.
        PkWaveSimScenario sc;
        std::string error;
        EXPECT_FALSE(pkWaveSimParse(k.text, sc, error)) << k.text;
        EXPECT_EQ(error, k.error);
    }
    PkWaveSimScenario sc;
    std::string error;
    // One text covers the accepted syntax: comments on their own line and after a statement,
    // quoted values with spaces, hexadecimal numbers and a curve of several points.
    ASSERT_TRUE(
        pkWaveSimParse("# comment\nwavein 3 # three\nin 1 name=\"A B\" mid=0x10\nspeed fast\n"
                       "record-limit 99\nsource 1 curve=0:5,50:100,100:200 hysteresis=3.5 shape=square\n"
                       "fault mixerGetID 6 times=1\n",
                       sc, error))
        << error;
    ASSERT_EQ(sc.in.size(), 3u);
    EXPECT_EQ(sc.in[1].name, "A B");
    EXPECT_EQ(sc.in[1].manufacturerId, 0x10);
    // The word fast is stored as speed 0, which the driver thread takes as no clock at all.
    EXPECT_EQ(sc.speed, 0.0);
    EXPECT_EQ(sc.recordLimit, 99u);
    ASSERT_EQ(sc.sources.size(), 2u);
    EXPECT_EQ(sc.sources[1].curve.size(), 3u);
    EXPECT_EQ(sc.sources[1].hysteresis, 3.5);
    EXPECT_EQ(sc.sources[1].shape, PkWaveSimShape::Square);
    ASSERT_EQ(sc.faults.size(), 1u);
    EXPECT_EQ(sc.faults[0].result, 6u);
    EXPECT_EQ(sc.faults[0].times, 1u);
}

}  // namespace
