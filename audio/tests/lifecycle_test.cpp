// The layer's lifecycle, device counts, the completion thread and the
// library's export list.
#include "audio/tests/audlinkclient.h"
#include "testsupport/exports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

namespace audlink {

namespace {

// Checks the layer's open and close calls by their outside effects: the process's thread count
// shows whether a completion thread was started, and preset output values show whether a failing
// call wrote anything. Fixture tests choose a scenario first, because the simulated device counts
// come from it. Tests with devices then queue buffers, start, wait for the callbacks, stop and
// close, in that order. The export check stands apart and needs neither a scenario nor an open
// layer.
class audioLifecycle : public AudLinkTest {};

// Linux keeps one entry per live thread under /proc/self/task, so threads started inside the
// library are counted along with the test's own.
size_t threadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST_F(audioLifecycle, NoWaveDevicesMeansNoLayerAndNoThread) {
    useScenario("wavein 0\nwaveout 0");
    size_t before = threadCount();
    EXPECT_EQ(a.dilOpen(0), DIL_ERR_NO_WAVE_DEVICES);
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(a.dilClose(), DIL_ERR_NOT_OPEN);
}

TEST_F(audioLifecycle, DeviceCounts) {
    const struct {
        const char* scenario;
        uint32_t type;
        FacilityCode code;
        uint32_t count;
    } cases[] = {
        {"", DIL_TYPE_PLAYBACK, DIL_OK, 1},
        {"", DIL_TYPE_RECORD, DIL_OK, 1},
        {"wavein 0\nwaveout 2", DIL_TYPE_PLAYBACK, DIL_OK, 2},
        {"wavein 0\nwaveout 2", DIL_TYPE_RECORD, DIL_ERR_NO_WAVE_DEVICES, 0},
        {"wavein 12", DIL_TYPE_RECORD, DIL_OK, 12},
        {"", 3, DIL_ERR_BAD_TYPE, 1234},
        {"", 0, DIL_ERR_BAD_TYPE, 1234},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.scenario) + " type " + std::to_string(k.type));
        useScenario(k.scenario);
        // 1234 marks an unwritten result: a bad type must leave it alone, whereas a valid type
        // without devices returns an error and still writes 0.
        uint32_t n = 1234;
        EXPECT_EQ(a.dilQueryDevCount(k.type, &n), k.code);
        EXPECT_EQ(n, k.count);
    }
    EXPECT_EQ(a.dilQueryDevCount(DIL_TYPE_RECORD, nullptr), DIL_ERR_NULL_POINTER);
}

TEST_F(audioLifecycle, OpenTwiceIsHarmlessAndCloseTwiceIsRefused) {
    useScenario("topology single");
    EXPECT_EQ(a.dilClose(), DIL_ERR_NOT_OPEN) << "never opened";
    size_t before = threadCount();
    ASSERT_EQ(a.dilOpen(0), DIL_OK);
    size_t opened = threadCount();
    EXPECT_GT(opened, before);
    EXPECT_EQ(a.dilOpen(0), DIL_OK);
    EXPECT_EQ(threadCount(), opened) << "no second completion thread";
    EXPECT_EQ(a.dilClose(), DIL_OK);
    EXPECT_EQ(a.dilClose(), DIL_ERR_NOT_OPEN);
    // And the layer opens again afterwards.
    EXPECT_EQ(a.dilOpen(1024), DIL_OK);
    EXPECT_EQ(a.dilClose(), DIL_OK);
}

TEST_F(audioLifecycle, CallbacksOfAllDevicesRunOnTheOneCompletionThread) {
    useScenario("speed fast\nwavein 2\nwaveout 1\ntopology single");
    openLayer();
    std::mutex m;
    std::set<std::thread::id> threads;
    Collector c;
    c.onDone = [&](AudioBuffer*) {
        // The lock is needed because the test cannot presume the single thread it sets out to
        // prove; callbacks from several threads would race on the set.
        std::lock_guard<std::mutex> lk(m);
        threads.insert(std::this_thread::get_id());
    };
    DilDevice* r0 = openDevice(DIL_TYPE_RECORD, kMono16k11, c, 0);
    DilDevice* r1 = openDevice(DIL_TYPE_RECORD, kMono16k11, c, 1);
    DilDevice* p0 = openDevice(DIL_TYPE_PLAYBACK, kMono16k11, c, 0);
    ASSERT_TRUE(r0 && r1 && p0);
    Buffers b(6, 256);
    // Two buffers per device, record devices first, which is why i < 4 selects the read call and
    // the last two entries the write call.
    DilDevice* order[] = {r0, r0, r1, r1, p0, p0};
    for (size_t i = 0; i < 6; ++i)
        ASSERT_EQ(i < 4 ? a.dilDevRead(order[i], &b.buffers[i]) : a.dilDevWrite(order[i], &b.buffers[i]), DIL_OK);
    ASSERT_EQ(a.dilDevReadStart(r0), DIL_OK);
    ASSERT_EQ(a.dilDevReadStart(r1), DIL_OK);
    ASSERT_EQ(a.dilDevWriteStart(p0), DIL_OK);
    ASSERT_TRUE(c.waitDone(6));
    EXPECT_EQ(a.dilDevReadStop(r0), DIL_OK);
    EXPECT_EQ(a.dilDevReadStop(r1), DIL_OK);
    EXPECT_EQ(a.dilDevWriteStop(p0), DIL_OK);
    {
        std::lock_guard<std::mutex> lk(m);
        EXPECT_EQ(threads.size(), 1u);
        // A single id could still be the test's own thread, so this rules out callbacks run inside
        // a call made from here.
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    }
    for (DilDevice* d : {r0, r1, p0}) EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST_F(audioLifecycle, ASmallCompletionStackIsRoundedUp) {
    useScenario("speed fast\ntopology single");
    ASSERT_EQ(a.dilOpen(0), DIL_OK);
    // The layer was opened directly, to pass 0, and not through openLayer(), so the fixture's flag
    // is set by hand to match.
    layerOpen_ = true;
    Collector c;
    DilDevice* d = openDevice(DIL_TYPE_RECORD, kMono16k11, c);
    ASSERT_NE(d, nullptr);
    Buffers b(1, 256);
    ASSERT_EQ(a.dilDevRead(d, &b.buffers[0]), DIL_OK);
    ASSERT_EQ(a.dilDevReadStart(d), DIL_OK);
    // A finished callback shows that the thread created for a stack request of 0 can really do its
    // work.
    ASSERT_TRUE(c.waitDone(1));
    EXPECT_EQ(a.dilDevReadStop(d), DIL_OK);
    EXPECT_EQ(a.dilDevClose(d), DIL_OK);
}

TEST(audioExports, ExactlyTheTwentyEightNames) {
    const std::vector<std::string> names = testsupport::exportedSymbols(audlinkPath());
    const std::vector<std::string> expected = {
        "dilClose",
        "dilDevClose",
        "dilDevOpen",
        "dilDevRead",
        "dilDevReadReset",
        "dilDevReadStart",
        "dilDevReadStop",
        "dilDevWrite",
        "dilDevWriteReset",
        "dilDevWriteStart",
        "dilDevWriteStop",
        "dilGetMute",
        "dilGetVolume",
        "dilOpen",
        "dilQueryDevCaps",
        "dilQueryDevCount",
        "dilQueryDevInfo",
        "dilSetMute",
        "dilSetVolume",
        "jvqPuxAudioGetAGCState",
        "jvqPuxAudioGetMicVol",
        "jvqPuxAudioGetMicVolChan",
        "jvqPuxAudioInit",
        "jvqPuxAudioInitChan",
        "jvqPuxAudioSetAGCState",
        "jvqPuxAudioSetMicVol",
        "jvqPuxAudioSetMicVolChan",
        "jvqPuxAudioUninit",
    };
    // Vector equality compares length, content and order, so a missing, extra or misplaced name
    // fails; a new export belongs at its alphabetical place in the list.
    EXPECT_EQ(names, expected);
}

}  // namespace

}  // namespace audlink
