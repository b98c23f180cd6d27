// Many devices and thousands of buffers, each callback queuing the next:
// no buffer is lost or returned twice.
#include "audio/tests/audlinkclient.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace audlink {

namespace {

// Puts the completion path under load in two ways. The first test lets callbacks queue their own
// buffer again until a per-stream budget runs out, then compares how often each buffer was queued
// with how often it came back. The second lets two threads stop or reset the same device while
// slow callbacks hold up completion. The counters shared with callbacks are atomic, and a device
// is closed before its buffers and collector go away.
class audioLoad : public AudLinkTest {};

struct Stream {
    uint32_t type = 0;
    DilDevice* device = nullptr;
    Collector collector;
    std::unique_ptr<Buffers> buffers;
    // One counter per buffer, sized once in the constructor, because atomics can be neither copied
    // nor moved and the vector could not grow later.
    std::vector<std::atomic<uint32_t>> queued;
    std::atomic<int> budget{0};
    std::atomic<uint32_t> refused{0};
    explicit Stream(size_t n) : queued(n) {}
};

// Expected callbacks per stream: 8 first queuings plus 1000 requeues make 1008. The first 1000
// callbacks find a budget of 1000 down to 1 and queue again; the last 8 find 0 or less and let
// their buffer rest.
TEST_F(audioLoad, EveryBufferComesBackOncePerQueuing) {
    useScenario("speed fast\nwavein 2\nwaveout 2\ntopology single");
    openLayer();
    constexpr size_t kBuffers = 8;
    constexpr int kRequeues = 1000;
    std::vector<std::unique_ptr<Stream>> streams;
    for (uint32_t i = 0; i < 4; ++i) {
        auto s = std::make_unique<Stream>(kBuffers);
        s->type = i < 2 ? DIL_TYPE_RECORD : DIL_TYPE_PLAYBACK;
        // Lengths are 64, 66, 68 and 70 bytes, so streams differ in size yet hold whole 16-bit
        // samples.
        s->buffers = std::make_unique<Buffers>(kBuffers, 64 + 2 * i);
        s->budget = kRequeues;
        // The callback outlives this loop pass and s is moved into the vector below; the heap
        // object itself stays put, so its plain pointer remains valid.
        Stream* raw = s.get();
        s->collector.onDone = [this, raw](AudioBuffer* b) {
            if (raw->budget.fetch_sub(1) <= 0) return;
            // The buffers lie in one contiguous array, so pointer subtraction gives the index.
            size_t index = static_cast<size_t>(b - raw->buffers->buffers.data());
            raw->queued[index]++;
            FacilityCode rc =
                raw->type == DIL_TYPE_RECORD ? a.dilDevRead(raw->device, b) : a.dilDevWrite(raw->device, b);
            if (rc != DIL_OK) raw->refused++;
        };
        s->device = openDevice(s->type, kMono16k11, s->collector, i % 2);
        ASSERT_NE(s->device, nullptr);
        streams.push_back(std::move(s));
    }
    for (auto& s : streams)
        for (size_t i = 0; i < kBuffers; ++i) {
            s->queued[i]++;
            AudioBuffer* b = &s->buffers->buffers[i];
            ASSERT_EQ(s->type == DIL_TYPE_RECORD ? a.dilDevRead(s->device, b) : a.dilDevWrite(s->device, b), DIL_OK);
        }
    for (auto& s : streams)
        ASSERT_EQ(s->type == DIL_TYPE_RECORD ? a.dilDevReadStart(s->device) : a.dilDevWriteStart(s->device), DIL_OK);
    for (auto& s : streams) {
        ASSERT_TRUE(s->collector.waitDone(kBuffers + kRequeues));
        ASSERT_EQ(s->refused.load(), 0u);
        std::vector<uint32_t> returned(kBuffers, 0);
        for (const auto& d : s->collector.done()) {
            size_t index = static_cast<size_t>(d.buffer - s->buffers->buffers.data());
            // A pointer below the array would wrap to a huge unsigned value, so this one
            // comparison catches both ends.
            ASSERT_LT(index, kBuffers);
            ++returned[index];
            EXPECT_EQ(d.status, DIL_BUFFER_DONE);
            EXPECT_EQ(d.bytesDone, s->buffers->buffers[index].length);
        }
        for (size_t i = 0; i < kBuffers; ++i) EXPECT_EQ(returned[i], s->queued[i].load()) << "buffer " << i;
    }
    for (auto& s : streams) {
        if (s->type == DIL_TYPE_RECORD) {
            EXPECT_EQ(a.dilDevReadStop(s->device), DIL_OK);
            EXPECT_EQ(a.dilDevReadReset(s->device), DIL_OK);
        } else {
            EXPECT_EQ(a.dilDevWriteStop(s->device), DIL_OK);
            EXPECT_EQ(a.dilDevWriteReset(s->device), DIL_OK);
        }
        // The reset would hand back anything still queued, so an unchanged count shows that the
        // queues were already empty.
        EXPECT_EQ(s->collector.done().size(), kBuffers + kRequeues) << "nothing more came back";
        EXPECT_EQ(a.dilDevClose(s->device), DIL_OK);
    }
}

// Stops and resets may come from several threads at once: every one of them
// returns once the buffers it waits for came back (a slow callback widens
// the window in which both wait).
TEST_F(audioLoad, StopsAndResetsFromTwoThreadsAtOnceAllReturn) {
    useScenario("speed 1\ntopology single");
    openLayer();
    constexpr size_t kBuffers = 400;
    for (const bool withReset : {false, true}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(withReset ? "stop and reset" : "two stops") + ", round " + std::to_string(round));
            Collector c;
            c.onDone = [](AudioBuffer*) { std::this_thread::sleep_for(std::chrono::microseconds(300)); };
            DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
            ASSERT_NE(d, nullptr);
            // Two bytes are one frame, about 91 µs at 11025 Hz, while a callback sleeps 300 µs.
            // After the 5 ms pause some 55 buffers are filled but at most about 16 callbacks have
            // run, so both calls below meet a backlog.
            Buffers b(kBuffers, 2);
            for (auto& buf : b.buffers) ASSERT_EQ(a.dilDevRead(d, &buf), DIL_OK);
            ASSERT_EQ(a.dilDevReadStart(d), DIL_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            FacilityCode first = 1, second = 1;
            std::thread one([&] { first = a.dilDevReadStop(d); });
            std::thread two([&] { second = withReset ? a.dilDevReadReset(d) : a.dilDevReadStop(d); });
            one.join();
            two.join();
            EXPECT_EQ(first, DIL_OK);
            EXPECT_EQ(second, DIL_OK);
            // Buffers that a stop left queued come back here, which brings the total to all 400 in
            // both variants.
            ASSERT_EQ(a.dilDevReadReset(d), DIL_OK);
            EXPECT_EQ(c.done().size(), kBuffers);
            ASSERT_EQ(a.dilDevClose(d), DIL_OK);
        }
    }
}

}  // namespace

}  // namespace audlink
