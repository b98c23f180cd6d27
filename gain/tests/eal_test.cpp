// The abstraction layer over the simulated card, in process: refused
// requests, the state sequence and buffer hand-back.
#include "gain/eal.h"
#include "platform/wave/wavesim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using pk::pkWaveSimClearLog;
using pk::pkWaveSimConfigure;
using pk::pkWaveSimParse;
using pk::PkWaveSimScenario;

namespace {

// Records every callback in order; waits are bounded only as a safety net.
struct Client {
    // Guards events and errors: the callbacks can add to them from other threads while a test
    // waits or reads.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::vector<FacilityCode> errors;
    // While set, onDone registers each returned buffer again from inside the callback.
    bool reregister = false;
    EalDevice* device = nullptr;

    void add(const std::string& e) {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(e);
        cv.notify_all();
    }
    // Searches everything recorded since the test began, so an event that came before the call
    // counts at once. A text that occurs twice is therefore matched by its first occurrence, and
    // waiting for the second needs another means.
    bool waitFor(const std::string& e) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const auto& x : events)
                if (x == e) return true;
            return false;
        });
    }
    // Hands out a copy, so a test can search and edit it while callbacks still add events.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(m);
        return events;
    }
};

// Writes the state entered, the state left and r, in that order: "state 3 1 1" follows "state 1 0
// 1" because its second number is the first number before it.
void onState(EalDevice*, uint32_t n, uint32_t o, uint32_t r, uintptr_t user) {
    reinterpret_cast<Client*>(user)->add("state " + std::to_string(n) + " " + std::to_string(o) + " " +
                                         std::to_string(r));
}
// The byte count tells a filled buffer ("done 2000") from one handed back unused ("done 0").
void onDone(EalDevice* d, AudioBuffer* b, uintptr_t user) {
    Client* c = reinterpret_cast<Client*>(user);
    c->add("done " + std::to_string(b->bytesDone));
    if (c->reregister) {
        // Must come before the registration: a buffer still marked as returned is refused with
        // EAL_ERR_STATE.
        b->ealState = EAL_BUFFER_FREE;
        if (ealDevRegisterBuffer(d, b) != EAL_OK) c->add("reregister failed");
    }
}
void onError(EalDevice*, FacilityCode code, uintptr_t user) {
    Client* c = reinterpret_cast<Client*>(user);
    {
        // The lock ends with this block because add() takes the same mutex, which is not
        // recursive; holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(c->m);
        c->errors.push_back(code);
    }
    char text[32];
    std::snprintf(text, sizeof text, "error 0x%X", code);
    c->add(text);
}

class gainEal : public ::testing::Test {
protected:
    // Parses and installs a scenario, then empties the simulator's log. A test that needs another
    // card calls it again before create(), so that the layer opens on the new scenario.
    void configure(const std::string& text) {
        PkWaveSimScenario s;
        std::string error;
        ASSERT_TRUE(pkWaveSimParse(text, s, error)) << error;
        ASSERT_TRUE(pkWaveSimConfigure(s));
        pkWaveSimClearLog();
    }
    void SetUp() override { configure("wavein 1\nwaveout 1\ntopology single\nspeed fast\nrecord-limit 2000\n"); }
    // Reset hands back queued buffers, close must precede destroy, and ealClose() succeeds only
    // with no device left. All this runs before the fixture's members go, since the device holds
    // the addresses of the client and the buffers.
    void TearDown() override {
        // Whatever state a test left the device in: the calls that do not
        // apply to it are refused, which is no fault of the test.
        if (device) {
            (void)ealDevReset(device);
            (void)ealDevClose(device);
            (void)ealDevDestroy(&device);
        }
        EXPECT_EQ(ealClose(), EAL_OK);
    }
    // Opens the layer and leaves a closed device with all three callbacks registered, each
    // carrying the address of c as its user value.
    void create(uint32_t index = 0) {
        ASSERT_EQ(ealOpen(), EAL_OK);
        EalTaskInfo task;
        ASSERT_EQ(ealDevCreate(index, EAL_TYPE_RECORD, &device, nullptr, &task), EAL_OK);
        EXPECT_EQ(task.started, 1u);
        uintptr_t u = reinterpret_cast<uintptr_t>(&c);
        ASSERT_EQ(ealDevRegisterStateCB(device, onState, u), EAL_OK);
        ASSERT_EQ(ealDevRegisterBufDoneCB(device, onDone, u), EAL_OK);
        ASSERT_EQ(ealDevRegisterErrorCB(device, onError, u), EAL_OK);
    }
    // Waits for the state event as well as the return code. It suits one opening per test: on a
    // second, the wait would match the first event.
    void open() {
        const AudioFormat f{1, 11025, 16, 1};
        ASSERT_EQ(ealDevOpen(device, &f, 0), EAL_OK);
        ASSERT_TRUE(c.waitFor("state 1 0 1"));
    }
    Client c;
    EalDevice* device = nullptr;
    // 2000 bytes hold 1000 frames of 16-bit mono sound.
    std::vector<uint8_t> data[3] = {std::vector<uint8_t>(2000), std::vector<uint8_t>(2000), std::vector<uint8_t>(2000)};
    AudioBuffer buffers[3] = {};
    void prepare() {
        for (int i = 0; i < 3; ++i) {
            // Clears the state and byte count of the last use, without which a returned buffer
            // could not be registered again.
            buffers[i] = {};
            buffers[i].data = data[i].data();
            buffers[i].length = 2000;
        }
    }
};

TEST_F(gainEal, RefusedRequestsReturnTheirCodes) {
    // The device is still null here, yet the closed layer is what gets reported.
    EXPECT_EQ(ealDevStart(device, 0), EAL_ERR_LAYER_NOT_OPEN);
    create();
    EXPECT_EQ(ealDevStart(device, 0), EAL_ERR_NOT_OPEN);
    EXPECT_EQ(ealDevStop(device), EAL_OK);  // not running: nothing posted
    // The refusal must leave the first registration in place: the unregister call below still
    // yields the address of c, not 0.
    EXPECT_EQ(ealDevRegisterStateCB(device, onState, 0), EAL_ERR_ALREADY_REGISTERED);
    EXPECT_EQ(ealClose(), EAL_ERR_DEVICES_LEFT);
    uint32_t pct = 101;
    // The range is checked ahead of the device state: the same closed device answers
    // EAL_ERR_NOT_OPEN to a valid query below.
    EXPECT_EQ(ealMixSetVolume(0, EAL_TYPE_RECORD, &pct), EAL_ERR_VOLUME_ABOVE_100);
    EXPECT_EQ(ealMixGetVolume(8, EAL_TYPE_RECORD, &pct), EAL_ERR_NO_DEVICE);
    EXPECT_EQ(ealMixGetVolume(0, 3, &pct), EAL_ERR_BAD_TYPE);
    EXPECT_EQ(ealMixGetVolume(0, EAL_TYPE_RECORD, &pct), EAL_ERR_NOT_OPEN);
    EalDevice* other = nullptr;
    // The scenario has one record device, so index 1 is the first one out of range.
    EXPECT_EQ(ealDevCreate(1, EAL_TYPE_RECORD, &other, nullptr, nullptr), EAL_ERR_NO_DEVICE);
    EXPECT_EQ(ealDevCreate(0, 3, &other, nullptr, nullptr), EAL_ERR_BAD_TYPE);
    EXPECT_EQ(ealDevStart(reinterpret_cast<EalDevice*>(&c), 0), EAL_ERR_BAD_HANDLE);
    uintptr_t user = 0;
    EXPECT_EQ(ealDevUnregisterStateCB(device, &user), EAL_OK);
    EXPECT_EQ(user, reinterpret_cast<uintptr_t>(&c));
    EXPECT_EQ(ealDevUnregisterStateCB(device, &user), EAL_ERR_NOT_REGISTERED);
    // Needed again because open() waits for an event that only this callback records.
    ASSERT_EQ(ealDevRegisterStateCB(device, onState, user), EAL_OK);
    open();
    pct = 101;
    EXPECT_EQ(ealMixSetVolume(0, EAL_TYPE_RECORD, &pct), EAL_ERR_VOLUME_ABOVE_100);
    pct = 40;
    EXPECT_EQ(ealMixSetVolume(0, EAL_TYPE_RECORD, &pct), EAL_OK);
    // Cleared so that the 40 checked below can only come from the layer.
    pct = 0;
    EXPECT_EQ(ealMixGetVolume(0, EAL_TYPE_RECORD, &pct), EAL_OK);
    EXPECT_EQ(pct, 40u);
    prepare();
    buffers[0].ealState = EAL_BUFFER_RETURNED;
    EXPECT_EQ(ealDevRegisterBuffer(device, &buffers[0]), EAL_ERR_STATE);
    // The refusal must also leave the pointer set, or TearDown would skip the device and
    // ealClose() would fail.
    EXPECT_EQ(ealDevDestroy(&device), EAL_ERR_STATE);  // open, not closed
}

TEST_F(gainEal, StateSequenceFromOpenToClose) {
    create();
    open();
    ASSERT_EQ(ealDevStart(device, 0), EAL_OK);
    ASSERT_TRUE(c.waitFor("state 3 1 1"));  // started without buffers
    prepare();
    ASSERT_EQ(ealDevRegisterBuffer(device, &buffers[0]), EAL_OK);
    ASSERT_TRUE(c.waitFor("state 2 3 1"));
    // The 1000 frames of a start fill the buffer; the queue then runs dry.
    ASSERT_TRUE(c.waitFor("state 3 2 0"));
    // A started device counts as busy even when its queue is empty; it has to be stopped first.
    EXPECT_EQ(ealDevClose(device), EAL_ERR_BUSY);
    ASSERT_EQ(ealDevStop(device), EAL_OK);
    ASSERT_TRUE(c.waitFor("state 1 3 1"));
    prepare();
    // Registered on a stopped device, the buffers just queue without a state change; close returns
    // them as three "done 0" events before it reports state 0.
    for (auto& b : buffers) ASSERT_EQ(ealDevRegisterBuffer(device, &b), EAL_OK);
    ASSERT_EQ(ealDevClose(device), EAL_OK);
    ASSERT_TRUE(c.waitFor("state 0 1 1"));
    // The snapshot below is taken without a wait, so "state 4 0 1" must have been delivered by the
    // time this call returns.
    ASSERT_EQ(ealDevDestroy(&device), EAL_OK);
    EXPECT_EQ(device, nullptr);
    // The filled buffer's return and the dry queue's report run on two
    // threads: their order is open.
    std::vector<std::string> events = c.snapshot();
    // Takes out one such event, so the rest can be compared in exact order; a second one would
    // stay and fail the comparison.
    auto filled = std::find(events.begin(), events.end(), "done 2000");
    ASSERT_NE(filled, events.end());
    events.erase(filled);
    std::vector<std::string> want = {"state 1 0 1", "state 3 1 1", "state 2 3 1", "state 3 2 0", "state 1 3 1",
                                     "done 0",      "done 0",      "done 0",      "state 0 1 1", "state 4 0 1"};
    EXPECT_EQ(events, want);
    EXPECT_TRUE(c.errors.empty());
}

TEST_F(gainEal, CloseEndsAlthoughTheClientRegistersEveryReturnedBufferAgain) {
    create();
    open();
    prepare();
    for (auto& b : buffers) ASSERT_EQ(ealDevRegisterBuffer(device, &b), EAL_OK);
    c.reregister = true;
    ASSERT_EQ(ealDevReset(device), EAL_OK);
    ASSERT_EQ(ealDevClose(device), EAL_OK);
    ASSERT_TRUE(c.waitFor("state 0 1 1"));
    // Switched off so that the last reset leaves the queue empty.
    c.reregister = false;
    // The buffers registered during close stay queued; a reset returns them.
    ASSERT_EQ(ealDevReset(device), EAL_OK);
    ASSERT_EQ(ealDevDestroy(&device), EAL_OK);
    int done = 0;
    for (const auto& e : c.snapshot()) done += e == "done 0";
    // Three buffers come back three times: from the first reset, from close and from the second
    // reset, 3 * 3 = 9. A failed registration in between would lower the count.
    EXPECT_EQ(done, 9);
}

TEST_F(gainEal, DeviceBeyondTheVolumeTablesOpensButHasNoVolume) {
    configure("wavein 10\nwaveout 1\nspeed fast\n");
    // Ten record devices have indices 0 to 9, so this is the last one.
    create(9);
    const AudioFormat f{1, 11025, 16, 1};
    // The missing volume does not fail the call: it arrives as an error event, and the device
    // still reaches state 1.
    ASSERT_EQ(ealDevOpen(device, &f, 0), EAL_OK);
    ASSERT_TRUE(c.waitFor("error 0x38001"));
    ASSERT_TRUE(c.waitFor("state 1 0 1"));
    uint32_t pct = 0;
    EXPECT_EQ(ealMixGetVolume(9, EAL_TYPE_RECORD, &pct), EAL_ERR_NO_DEVICE);
}

TEST_F(gainEal, DriverFailuresArriveThroughTheErrorCallback) {
    configure("wavein 1\nwaveout 1\ntopology single\nspeed fast\nfault waveInStart 1\n");
    create();
    open();
    // Success here only means the request was accepted; the driver's failure follows as an event.
    ASSERT_EQ(ealDevStart(device, 0), EAL_OK);
    ASSERT_TRUE(c.waitFor("error 0x3005A"));
    EXPECT_EQ(ealDevClose(device), EAL_OK);  // the failed start left it open
    ASSERT_TRUE(c.waitFor("state 0 1 1"));
}

}  // namespace
